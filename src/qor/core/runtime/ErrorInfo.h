// ErrorInfo: a failure as a 32-bit number and a description, thrown as an exception.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "qor/core/runtime/Export.h"
#include "qor/core/value/Text.h"

namespace qor {

/// Runtime error numbers the library raises or tests.
namespace err {
inline constexpr int32_t kInvalidArgument = 5;
inline constexpr int32_t kOverflow = 6;
inline constexpr int32_t kOutOfMemory = 7;
inline constexpr int32_t kSubscriptOutOfRange = 9;
inline constexpr int32_t kDivisionByZero = 11;
inline constexpr int32_t kTypeMismatch = 13;
inline constexpr int32_t kBadFileName = 52;
inline constexpr int32_t kFileNotFound = 53;
inline constexpr int32_t kFileAlreadyOpen = 55;
inline constexpr int32_t kDeviceIo = 57;
inline constexpr int32_t kFileExists = 58;
inline constexpr int32_t kDiskFull = 61;
inline constexpr int32_t kPermissionDenied = 70;
inline constexpr int32_t kPathFileAccess = 75;
inline constexpr int32_t kPathNotFound = 76;
inline constexpr int32_t kObjectNotSet = 91;
inline constexpr int32_t kInvalidUseOfNull = 94;
inline constexpr int32_t kInvalidPropertyValue = 380;
inline constexpr int32_t kObjectRequired = 424;
inline constexpr int32_t kCannotCreateObject = 429;
inline constexpr int32_t kNoSuchMember = 438;
inline constexpr int32_t kArgumentNotOptional = 449;
inline constexpr int32_t kWrongArgumentCount = 450;
inline constexpr int32_t kDuplicateKey = 457;
inline constexpr int32_t kInvalidPicture = 481;
inline constexpr int32_t kControlExists = 727;
}  // namespace err

/// The runtime's standard Spanish wording for a platform error number.
/// Unknown numbers read "Error definido por la aplicación o el objeto".
QOR_API Text StandardDescription(int32_t number);

/// A failure raised at the failing step. Catch by const reference.
///
/// **Example**:
///   throw ErrorInfo(err::kTypeMismatch);              // standard description
///   throw ErrorInfo(1, u"Invalid sampling factors");  // library's own text
class QOR_API ErrorInfo : public std::exception {
 public:
  explicit ErrorInfo(int32_t number);
  ErrorInfo(int32_t number, Text description);

  int32_t Number() const noexcept { return number_; }
  const Text& Description() const noexcept { return description_; }
  /// "N: description" in UTF-8, for logs and the tool.
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  int32_t number_;
  Text description_;
  std::string what_;
};

/// Throws ErrorInfo(number) with the standard description.
[[noreturn]] QOR_API void Raise(int32_t number);
[[noreturn]] QOR_API void Raise(int32_t number, Text description);

}  // namespace qor
