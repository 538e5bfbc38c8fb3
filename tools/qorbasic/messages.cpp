/*
 * Looks up the tool's messages in a gettext catalogue and formats them. SetUpMessages has to run
 * before the first lookup, since it sets the locale and binds the domain that both lookups name.
 */
#include "messages.h"

#include <libintl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdarg>
#include <cstdio>

#include "qor/platform/fs/InstallLayout.h"

namespace qor::tool {

namespace {
constexpr char kDomain[] = "qorbasic";
}  // namespace

void SetUpMessages() {
  // Only the message category follows the user: numbers and text handling stay as the
  // library's regional settings define them.
  std::setlocale(LC_MESSAGES, "");
  const std::string folder = platform::CatalogueFolder(kDomain);
  ::bindtextdomain(kDomain, folder.c_str());
  ::bind_textdomain_codeset(kDomain, "UTF-8");
  ::textdomain(kDomain);
}

const char* Tr(const char* english) { return ::dgettext(kDomain, english); }

const char* NTr(const char* singular, const char* plural, unsigned long count) {
  return ::dngettext(kDomain, singular, plural, count);
}

std::string Fmt(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  // The first pass only measures: "%zu failed" with 3 gives 8. It uses up its argument list, hence
  // the copy for the second pass.
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  // The extra byte is for the terminator, which lands on the string's own final null.
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, format, again);
  va_end(again);
  return out;
}

}  // namespace qor::tool
