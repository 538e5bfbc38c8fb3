// The wildcard matcher on arbitrary patterns and names: it must never crash or hang, and on
// plain ASCII it must agree with fnmatch(FNM_CASEFOLD) wherever their rules coincide (no
// bracket or escape characters, no trailing ".*", which also matches a bare name here).
#include <fnmatch.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "qor/platform/fs/Wildcard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t cut = input.find('\n');
  if (cut == std::string::npos) return 0;
  std::string pattern = input.substr(0, cut), name = input.substr(cut + 1);
  if (pattern.size() > 256 || name.size() > 4096) return 0;

  bool matched = qor::platform::WildcardMatch(qor::FromUtf8(pattern), qor::FromUtf8(name));

  bool comparable = pattern.find_first_of("[]\\") == std::string::npos &&
                    !(pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0);
  for (char c : pattern + name) comparable &= c > 0 && c < 0x7F;
  if (comparable && matched != (::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0)) std::abort();
  return 0;
}
