/*
 * Builds the settings from the environment's locale: ReadLocaleSettings opens a private locale
 * object for numbers and another for dates, queries each and frees it. FirstChar and
 * ReadDateFormat turn the returned C strings into fields. A category that cannot be opened leaves
 * its fields at their RegionalSettings defaults, and the language of the truth words comes from
 * environment variables instead.
 */
#include "qor/platform/locale/LocaleSettings.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace qor::platform {

namespace {

// First character of a locale string as UTF-16 (separators are single characters).
std::optional<char16_t> FirstChar(const char* s) {
  if (!s || !*s) return std::nullopt;
  Text t = FromUtf8(s);
  if (t.empty()) return std::nullopt;
  return t[0];
}

// The order of day, month and year in a strftime date format such as "%d/%m/%y".
void ReadDateFormat(const char* fmt, RegionalSettings& s) {
  if (!fmt) return;
  std::string order;
  std::optional<char16_t> sep;
  // "%d/%m/%y" gives order "dmy" and separator '/', the first separator found winning. "%e. %B %Y"
  // gives "dy", which matches no order below, so dateOrder keeps its default.
  for (const char* p = fmt; *p; ++p) {
    if (*p == '%' && p[1]) {
      char c = *++p;
      if (c == 'd' || c == 'e') order += 'd';
      if (c == 'm') order += 'm';
      if (c == 'y' || c == 'Y') order += 'y';
      // %D and %F each stand for a whole date, so they replace the order collected so far.
      if (c == 'D') order = "mdy", sep = u'/';
      if (c == 'F') order = "ymd", sep = u'-';
    } else if (!sep && (*p == '/' || *p == '-' || *p == '.')) {
      sep = static_cast<char16_t>(*p);
    }
  }
  if (order == "dmy") s.dateOrder = DateOrder::DayMonthYear;
  if (order == "mdy") s.dateOrder = DateOrder::MonthDayYear;
  if (order == "ymd") s.dateOrder = DateOrder::YearMonthDay;
  if (sep) s.dateSeparator = *sep;
}

// Follows the POSIX precedence, with an empty variable counting as unset.
const char* CategoryName(const char* category) {
  for (const char* var : {"LC_ALL", category, "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) return v;
  }
  return "C";
}

}  // namespace

RegionalSettings ReadLocaleSettings() {
  RegionalSettings s;
  if (locale_t num = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0))) {
    if (auto d = FirstChar(nl_langinfo_l(RADIXCHAR, num))) s.decimal = *d;
    // A locale without digit grouping has an empty separator; the fallback then picks whichever of
    // comma and point is not the decimal.
    if (auto t = FirstChar(nl_langinfo_l(THOUSEP, num)))
      s.thousands = *t;
    else
      s.thousands = s.decimal == u',' ? u'.' : u',';
    freelocale(num);
  }
  if (locale_t time = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0))) {
    ReadDateFormat(nl_langinfo_l(D_FMT, time), s);
    freelocale(time);
  }
  if (std::strncmp(CategoryName("LC_MESSAGES"), "es", 2) == 0) {
    s.trueWord = u"Verdadero";
    s.falseWord = u"Falso";
  }
  return s;
}

}  // namespace qor::platform
