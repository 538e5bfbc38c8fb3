// Small helpers shared by the test programs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "qor/core/runtime/ErrorInfo.h"

// Builds under AddressSanitizer or ThreadSanitizer (GCC says so with a macro, clang through
// __has_feature).
#if defined(__SANITIZE_ADDRESS__)
#define QOR_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QOR_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define QOR_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QOR_TEST_TSAN 1
#endif
#endif

namespace qor::test {

#ifdef QOR_TEST_ASAN
inline constexpr bool kUnderAddressSanitizer = true;
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif
#ifdef QOR_TEST_TSAN
inline constexpr bool kUnderThreadSanitizer = true;
#else
inline constexpr bool kUnderThreadSanitizer = false;
#endif

/// The number of the ErrorInfo `f` raises; 0 when it raises none.
int ErrorNumberOf(const std::function<void()>& f);

/// Runs `fn` and expects an ErrorInfo with this number and, when one is given, this description:
/// EXPECT_TRUE(RaisesError([&] { ... }, 9, u"Subíndice fuera del intervalo")).
template <class Fn>
::testing::AssertionResult RaisesError(Fn&& fn, int32_t number, const char16_t* description = nullptr) {
  try {
    fn();
  } catch (const ErrorInfo& e) {
    if (e.Number() != number) return ::testing::AssertionFailure() << "raised " << e.what() << ", expected " << number;
    if (description != nullptr && e.Description() != description)
      return ::testing::AssertionFailure()
             << "raised " << e.what() << ", expected the description " << ToUtf8(description);
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "nothing raised, expected error " << number;
}

/// What a command printed and how it ended.
struct ToolRun {
  std::string out;  // standard output (and standard error when merged)
  std::string err;  // standard error, when kept apart
  int code = -1;    // exit code, -1 when the command did not exit normally
};

/// Runs a shell command and captures its standard output (`err` stays empty).
ToolRun RunCommand(const std::string& shellCommand);

enum class Stderr { Merge, Separate };

/// Runs the built qorbasic tool with `args` (shell words), standard input from `input`, and
/// `env` words for env(1) before it ("-u LANGUAGE LC_ALL=C"): the one way the tests run it.
ToolRun RunTool(const std::string& args, Stderr err = Stderr::Merge, const std::string& input = "/dev/null",
                const std::string& env = "");

/// Feeds request lines to `qorbasic automation` and returns its response lines, parsed.
std::vector<nlohmann::json> RunHost(const std::vector<std::string>& lines, int* exitCode = nullptr);

/// Ends a forked child at once (no destructors, no atexit handlers of the test program), but
/// first writes what the coverage instrumentation counted in it, so code only children run is
/// counted too.
[[noreturn]] void ExitChild(int code);

}  // namespace qor::test
