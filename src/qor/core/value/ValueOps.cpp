/*
 * Converts Variants to text, numbers, dates and truth values, and reads those back from text. The
 * coercions and tests switch on the Variant's kind and hand text to ParseNumber and ParseDate,
 * which answer nullopt for what they cannot read; the coercions turn that into a type mismatch.
 * Dates travel as one double, a day number with the time as its fraction: MakeDateSerial builds it
 * and SplitSerial takes it apart for DateForm and IsoDateForm. Regional() supplies signs, order
 * and words, except in IsoDateForm and LeadingNumber, whose formats are fixed.
 */
#include "qor/core/value/ValueOps.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <string>

#include "qor/core/runtime/ErrorInfo.h"
#include "qor/core/runtime/Regional.h"

namespace qor {

namespace {

// ---- calendar --------------------------------------------------------------------------

// Days from 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // The counted year starts in March, so January and February belong to the year before. The leap
  // day then comes last and shifts no other month.
  y -= m <= 2;
  // Division truncates towards zero; taking 399 off a negative year first makes it round down, so
  // yoe stays within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Months from March on repeat a 153-day pattern every five months, which this integer formula
  // reproduces. For 1 January 1970 the year is 1969, era 4, yoe 369, doy 306 and doe 135080; 4 *
  // 146097 + 135080 - 719468 is 0.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil, with the same March-based year. Day 0 gives doe 135080, yoe 369,
// doy 306 and mp 10, which is 1 January 1970.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The leap days so far are taken out before dividing by 365, so even the last day of an era,
  // 146096, stays in year 399.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

// Serial 0 is 30 December 1899. Add this after DaysFromCivil and subtract it before CivilFromDays.
constexpr int64_t kEpochOffset = 25569;  // 1970-01-01 as a date serial

int DaysInMonth(int y, int m) {
  // Indexed by m - 1 without a check, so callers must pass a month from 1 to 12.
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

struct Clock {
  // Counted as a date serial, not from 1970.
  int64_t days;  // date part
  int hour, minute, second;
};

// Date serials that name a day from 1 January 100 to 31 December 9999, the range the date
// reader accepts; a negative serial's time of day runs back from its date part.
constexpr double kFirstDay = -657434.0;
constexpr double kLastDay = 2958465.0;

// A serial's calendar day and time of day; negative serials count the time backwards
// from the date part, as the automation date does. Overflow (6) outside the date range,
// before any conversion to an integer.
Clock SplitSerial(double serial) {
  // The limits are one day wider than the range because the last day may carry a time, as in
  // 2958465.75. The negated form also catches NaN, which fails both comparisons.
  if (!(serial > kFirstDay - 1 && serial < kLastDay + 1)) Raise(err::kOverflow);
  double whole = std::trunc(serial);
  double frac = std::fabs(serial - whole);
  // A time is rarely an exact binary fraction, so it is rounded to the nearest second rather than
  // cut. The fraction has no sign: -1.25 is day -1 at 06:00:00.
  int64_t secs = static_cast<int64_t>(std::nearbyint(frac * 86400.0));
  if (secs >= 86400) {
    secs -= 86400;
    whole += serial < 0 ? -1 : 1;
    if (whole < kFirstDay || whole > kLastDay) Raise(err::kOverflow);  // rounded past the last second
  }
  return Clock{static_cast<int64_t>(whole), static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60),
               static_cast<int>(secs % 60)};
}

// Widens char by char, so it is right only for ASCII input.
Text Ascii(const std::string& s) { return Text(s.begin(), s.end()); }

// ---- number reader ---------------------------------------------------------------------

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// from_chars ignores the C locale: it expects a point and refuses a leading plus, so callers bring
// the text into that form first. The whole string must be consumed, and a value out of range is
// also nullopt.
std::optional<double> FromAscii(const std::string& s) {
  double v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec == std::errc::result_out_of_range) return std::nullopt;
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<double> ParseRadix(TextView t, int radix) {
  // Sixteen hexadecimal digits fill exactly 64 bits, so v cannot overflow in the loop; the 32-bit
  // limit is applied afterwards.
  if (t.empty() || t.size() > 16) return std::nullopt;
  uint64_t v = 0;
  for (char16_t c : t) {
    // 99 marks a character that is no digit, and is above either radix.
    int d = IsDigit(c)                 ? c - u'0'
            : (c >= u'a' && c <= u'f') ? c - u'a' + 10
            : (c >= u'A' && c <= u'F') ? c - u'A' + 10
                                       : 99;
    if (d >= radix) return std::nullopt;
    v = v * radix + d;
  }
  // &H and &O literals of up to 16 bits are 16-bit integers, wider ones 32-bit, as the runtime reads them.
  if (v <= 0xFFFF) return static_cast<double>(static_cast<int16_t>(v));
  // The width follows the value, not the digits typed: &HFFFF is -1, while &H10000 is 65536.
  if (v <= 0xFFFFFFFFu) return static_cast<double>(static_cast<int32_t>(v));
  return std::nullopt;
}

// ---- date reader -----------------------------------------------------------------------

struct Numbers {
  int value[3];
  // Digits as typed, which tell a four-digit year from a short one.
  int digits[3];
  int count = 0;
};

// Reads "HH:MM[:SS]" (with an optional AM/PM) into a fraction of a day.
std::optional<double> ParseTime(TextView t) {
  // Parts not given stay 0, so "10:30" has zero seconds.
  int parts[3] = {0, 0, 0};
  int n = 0;
  size_t i = 0;
  while (i < t.size() && n < 3) {
    if (!IsDigit(t[i])) return std::nullopt;
    int v = 0, digits = 0;
    while (i < t.size() && IsDigit(t[i]) && digits < 3) v = v * 10 + (t[i++] - u'0'), ++digits;
    parts[n++] = v;
    if (i < t.size() && t[i] == u':')
      ++i;
    else
      break;
  }
  Text rest = Trim(t.substr(i));
  Text upper = UpperCase(rest);
  if (upper == u"PM" || upper == u"P.M.") {
    if (parts[0] > 12) return std::nullopt;
    // 12 PM stays 12 and 12 AM becomes 0; the other PM hours move up by 12.
    if (parts[0] < 12) parts[0] += 12;
  } else if (upper == u"AM" || upper == u"A.M.") {
    if (parts[0] > 12) return std::nullopt;
    if (parts[0] == 12) parts[0] = 0;
  } else if (!rest.empty()) {
    return std::nullopt;
  }
  // Hours and minutes are both required, so "10 PM" is not a time.
  if (n < 2 || parts[0] > 23 || parts[1] > 59 || parts[2] > 59) return std::nullopt;
  // 10:30 is 37800 seconds, or 0.4375 of a day.
  return (parts[0] * 3600 + parts[1] * 60 + parts[2]) / 86400.0;
}

int FullYear(int y, int digits) {
  // Judged by the digits typed: "29" is 2029 and "30" is 1930, but "0029" stays year 29, which
  // MakeDateSerial then refuses.
  if (digits > 2) return y;
  return y < 30 ? 2000 + y : 1900 + y;  // the runtime's two-digit window
}

int CurrentYear() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return tm.tm_year + 1900;
}

std::optional<double> ParseDatePart(TextView t) {
  Numbers n;
  char16_t sep = 0;
  size_t i = 0;
  while (i < t.size()) {
    // Each group must start with a digit, and a fourth group is refused before it could be written
    // past the arrays.
    if (!IsDigit(t[i]) || n.count == 3) return std::nullopt;
    int v = 0, digits = 0;
    while (i < t.size() && IsDigit(t[i])) {
      if (++digits > 4) return std::nullopt;
      v = v * 10 + (t[i++] - u'0');
    }
    n.value[n.count] = v;
    n.digits[n.count++] = digits;
    if (i == t.size()) break;
    char16_t c = t[i];
    if (c != u'/' && c != u'-' && c != u'.') return std::nullopt;
    // One separator throughout: "1/2-2026" is refused.
    if (sep && c != sep) return std::nullopt;
    sep = c;
    // A separator must be followed by another number.
    if (++i == t.size()) return std::nullopt;
  }
  if (n.count < 2) return std::nullopt;
  int y, m, d;
  if (n.count == 3 && n.digits[0] == 4) {  // ISO order whatever the regional one
    y = n.value[0], m = n.value[1], d = n.value[2];
  } else {
    DateOrder order = Regional().dateOrder;
    if (n.count == 2) {
      // Day and month alone mean the current year in local time. An order that puts the year first
      // reads the two as month and day.
      y = CurrentYear();
      if (order == DateOrder::DayMonthYear)
        d = n.value[0], m = n.value[1];
      else
        m = n.value[0], d = n.value[1];
    } else if (order == DateOrder::DayMonthYear) {
      d = n.value[0], m = n.value[1], y = FullYear(n.value[2], n.digits[2]);
    } else if (order == DateOrder::MonthDayYear) {
      m = n.value[0], d = n.value[1], y = FullYear(n.value[2], n.digits[2]);
    } else {
      y = FullYear(n.value[0], n.digits[0]), m = n.value[1], d = n.value[2];
    }
  }
  // The calendar check is left to MakeDateSerial, so 31 February comes back as nullopt.
  auto serial = MakeDateSerial(y, m, d);
  return serial;
}

}  // namespace

// ---- text forms ------------------------------------------------------------------------

namespace {
// %G with `digits` significant digits ("1E+20", "1.5E-05"), the point in the regional sign.
Text GeneralForm(double value, int digits) {
  if (std::isnan(value)) return u"NaN";
  if (std::isinf(value)) return value < 0 ? u"-Infinito" : u"Infinito";
  // Also covers negative zero, which would otherwise print as "-0".
  if (value == 0) return u"0";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*G", digits, value);
  Text out;
  const char16_t dec = Regional().decimal;
  for (const char* c = buf; *c; ++c) out.push_back(*c == '.' ? dec : static_cast<char16_t>(*c));
  return out;
}
}  // namespace

// Fifteen digits hide the binary rounding of a double: 0.1 + 0.2 reads "0.3".
Text NumberForm(double value) { return GeneralForm(value, 15); }

// Seven digits are what a float holds reliably; more would show the noise of widening it, as
// 0.100000001 for 0.1.
static Text SingleForm(float value) { return GeneralForm(static_cast<double>(value), 7); }

static Text CurrencyForm(int64_t scaled) {
  bool neg = scaled < 0;
  // Negating as unsigned also works for the lowest int64_t, whose magnitude does not fit the
  // signed type.
  uint64_t mag = neg ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
  std::string s = std::to_string(mag / 10000);
  unsigned frac = static_cast<unsigned>(mag % 10000);
  Text out = Ascii((neg ? "-" : "") + s);
  if (frac) {
    char buf[8];
    // Four places keep the leading zeros before the trailing ones are cut: 10500 has the fraction
    // 500, written "0500", then "05", so the result is 1 and 5 hundredths.
    std::snprintf(buf, sizeof buf, "%04u", frac);
    std::string f = buf;
    while (!f.empty() && f.back() == '0') f.pop_back();
    out.push_back(Regional().decimal);
    out += Ascii(f);
  }
  return out;
}

Text DateForm(double serial) {
  Clock c = SplitSerial(serial);
  Text out;
  // A time on day 0 is written as a time alone, so 0.5 gives "12:00:00". Serial 0 itself has no
  // time and is written as its date, or the text would be empty.
  if (c.days != 0 || (c.hour == 0 && c.minute == 0 && c.second == 0)) {
    int y, m, d;
    CivilFromDays(c.days - kEpochOffset, y, m, d);
    const RegionalSettings& r = Regional();
    char buf[32];
    char sep = static_cast<char>(r.dateSeparator);
    switch (r.dateOrder) {
      case DateOrder::DayMonthYear:
        std::snprintf(buf, sizeof buf, "%02d%c%02d%c%04d", d, sep, m, sep, y);
        break;
      case DateOrder::MonthDayYear:
        std::snprintf(buf, sizeof buf, "%02d%c%02d%c%04d", m, sep, d, sep, y);
        break;
      case DateOrder::YearMonthDay:
        std::snprintf(buf, sizeof buf, "%04d%c%02d%c%02d", y, sep, m, sep, d);
        break;
    }
    out = Ascii(buf);
  }
  if (c.hour || c.minute || c.second) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%s%02d:%02d:%02d", out.empty() ? "" : " ", c.hour, c.minute, c.second);
    out += Ascii(buf);
  }
  return out;
}

// Unlike DateForm it writes the date even for day 0: 0.5 gives "1899-12-30T12:00:00", which
// ParseDate reads back to the same serial.
Text IsoDateForm(double serial) {
  Clock c = SplitSerial(serial);
  int y, m, d;
  CivilFromDays(c.days - kEpochOffset, y, m, d);
  char buf[40];
  if (c.hour || c.minute || c.second) {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", y, m, d, c.hour, c.minute, c.second);
  } else {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
  }
  return Ascii(buf);
}

std::optional<double> MakeDateSerial(int year, int month, int day, int hour, int minute, int second) {
  // The month is tested before DaysInMonth, which would otherwise index outside its table.
  if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) {
    return std::nullopt;
  }
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return std::nullopt;
  double days = static_cast<double>(DaysFromCivil(year, month, day) + kEpochOffset);
  double time = (hour * 3600 + minute * 60 + second) / 86400.0;
  // On days before serial 0 the time is subtracted, the form SplitSerial expects: 29 December 1899
  // at 06:00 is -1.25.
  return days >= 0 ? days + time : days - time;
}

Text TextForm(const Variant& v) {
  switch (v.Kind()) {
    case VarKind::Empty:
      return Text();
    case VarKind::Null:
      // Null has no text form, so callers that accept it must test for it first, as IsBlank does.
      Raise(err::kInvalidUseOfNull);
    case VarKind::Int16:
    case VarKind::Int32:
    case VarKind::Byte:
      return NumberText(v.IntegerValue());
    case VarKind::Single:
      return SingleForm(static_cast<float>(v.FloatValue()));
    case VarKind::Double:
      return NumberForm(v.FloatValue());
    case VarKind::Currency:
      return CurrencyForm(v.CurrencyValue());
    case VarKind::Date:
      return DateForm(v.DateValue());
    case VarKind::Text:
      return v.TextRef();
    case VarKind::Boolean:
      return v.BoolValue() ? Regional().trueWord : Regional().falseWord;
    case VarKind::Error:
      // Only the low 16 bits of the code are shown, as an unsigned number.
      return u"Error " + NumberText(static_cast<uint32_t>(v.ErrorCode()) & 0xFFFF);
    case VarKind::Object:
    case VarKind::Array:
      Raise(err::kTypeMismatch);
  }
  Raise(err::kTypeMismatch);
}

bool IsBlank(const Variant& v) {
  // Null leaves here because TextForm raises on it. Objects and arrays still raise a type
  // mismatch.
  if (v.IsNull()) return true;
  return Trim(TextForm(v)).empty();
}

// ---- tests and readers -----------------------------------------------------------------

std::optional<double> ParseNumber(TextView text) {
  Text t = Trim(text);
  if (t.empty()) return std::nullopt;
  if (t.size() > 2 && t[0] == u'&') {
    char16_t k = UpperChar(t[1]);
    if (k == u'H') return ParseRadix(TextView(t).substr(2), 16);
    if (k == u'O') return ParseRadix(TextView(t).substr(2), 8);
  }
  const RegionalSettings& r = Regional();
  // The number is rebuilt in the form FromAscii reads: regional decimal sign as a point, grouping
  // signs left out, exponent letter as "e".
  std::string ascii;
  size_t i = 0;
  if (t[i] == u'+' || t[i] == u'-') ascii.push_back(static_cast<char>(t[i++]));
  bool digits = false, point = false;
  for (; i < t.size(); ++i) {
    char16_t c = t[i];
    if (IsDigit(c)) {
      ascii.push_back(static_cast<char>(c));
      digits = true;
    } else if (c == r.decimal && !point) {
      ascii.push_back('.');
      point = true;
    } else if (c == r.thousands && digits && !point) {
      // grouping is accepted between digits, as the runtime's reader does
    } else {
      break;
    }
  }
  if (!digits) return std::nullopt;
  // "D" is accepted as an exponent letter like "E": "1D3" becomes "1e3", which is 1000.
  if (i < t.size() && (t[i] == u'E' || t[i] == u'e' || t[i] == u'D' || t[i] == u'd')) {
    std::string exp = "e";
    size_t j = i + 1;
    if (j < t.size() && (t[j] == u'+' || t[j] == u'-')) exp.push_back(static_cast<char>(t[j++]));
    size_t start = j;
    while (j < t.size() && IsDigit(t[j])) exp.push_back(static_cast<char>(t[j++]));
    // An exponent letter without digits makes the whole text unreadable here, while LeadingNumber
    // just ignores it.
    if (j == start) return std::nullopt;
    ascii += exp;
    i = j;
  }
  // The text must be used up: "12abc" is not a number, though LeadingNumber takes 12 from it.
  if (i != t.size()) return std::nullopt;
  if (ascii[0] == '+') ascii.erase(0, 1);
  if (ascii.back() == '.') ascii.pop_back();
  if (ascii == "-" || ascii.empty()) return std::nullopt;
  return FromAscii(ascii);
}

std::optional<double> ParseDate(TextView text) {
  Text t = Trim(text);
  if (t.empty()) return std::nullopt;
  // ISO 8601 date and time: "2026-12-22T10:30:00".
  size_t tpos = t.find(u'T');
  // Ten characters is the length of a date such as "2026-12-22", so a T elsewhere does not select
  // this form.
  if (tpos == 10) {
    auto d = ParseDatePart(TextView(t).substr(0, tpos));
    auto tm = ParseTime(TextView(t).substr(tpos + 1));
    if (!d || !tm) return std::nullopt;
    // Same rule as in MakeDateSerial: before serial 0 the time runs away from zero.
    return *d >= 0 ? *d + *tm : *d - *tm;
  }
  size_t space = t.find(u' ');
  TextView datePart = t;
  TextView timePart;
  if (space != Text::npos) {
    datePart = TextView(t).substr(0, space);
    timePart = TextView(t).substr(space + 1);
    while (!timePart.empty() && timePart.front() == u' ') timePart.remove_prefix(1);
  }
  // The whole text is passed, not datePart, so that "10:30 PM" keeps its PM.
  if (datePart.find(u':') != TextView::npos) return ParseTime(t);  // a time alone
  auto d = ParseDatePart(datePart);
  if (!d) return std::nullopt;
  if (timePart.empty()) return d;
  auto tm = ParseTime(timePart);
  if (!tm) return std::nullopt;
  return *d >= 0 ? *d + *tm : *d - *tm;
}

bool IsNumeric(const Variant& v) {
  if (v.IsNumberKind()) return true;
  switch (v.Kind()) {
    case VarKind::Empty:
    case VarKind::Boolean:
      return true;
    case VarKind::Text:
      // The text is read in full and the result dropped, so the answer agrees with ParseNumber by
      // construction.
      return ParseNumber(v.TextRef()).has_value();
    default:
      return false;
  }
}

bool IsDate(const Variant& v) {
  if (v.Kind() == VarKind::Date) return true;
  if (v.Kind() == VarKind::Text) return ParseDate(v.TextRef()).has_value();
  return false;
}

// Reads as much of a number as the text starts with and ignores the rest. Blanks, tabs and line
// feeds are skipped even between digits, so "1 2 3abc" is 123. The decimal sign is the point
// whatever the regional settings, and text with no digits gives 0.
double LeadingNumber(TextView text) {
  std::string ascii;
  size_t i = 0;
  auto skip = [&] {
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n')) ++i;
  };
  skip();
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
    if (text[i] == u'-') ascii.push_back('-');
    ++i;
  }
  bool digits = false, point = false;
  for (;; ++i) {
    skip();
    if (i >= text.size()) break;
    char16_t c = text[i];
    if (IsDigit(c)) {
      ascii.push_back(static_cast<char>(c));
      digits = true;
    } else if (c == u'.' && !point) {
      ascii.push_back('.');
      point = true;
    } else {
      break;
    }
  }
  if (!digits) return 0;
  skip();
  if (i < text.size() && (text[i] == u'E' || text[i] == u'e' || text[i] == u'D' || text[i] == u'd')) {
    size_t j = i + 1;
    std::string exp = "e";
    auto skipAt = [&] {
      while (j < text.size() && (text[j] == u' ' || text[j] == u'\t' || text[j] == u'\n')) ++j;
    };
    skipAt();
    if (j < text.size() && (text[j] == u'+' || text[j] == u'-')) exp.push_back(static_cast<char>(text[j++]));
    bool expDigits = false;
    for (;; ++j) {
      skipAt();
      if (j >= text.size() || !IsDigit(text[j])) break;
      exp.push_back(static_cast<char>(text[j]));
      expDigits = true;
    }
    // The exponent joins only when it has digits: "12e" is 12.
    if (expDigits) ascii += exp;
  }
  if (ascii.back() == '.') ascii.pop_back();
  if (ascii == "-" || ascii.empty()) return 0;
  auto v = FromAscii(ascii);
  // The text built here has a valid form, so a failure means a value outside the range of a
  // double, such as "1E999".
  if (!v) Raise(err::kOverflow);
  return *v;
}

double RoundHalfEven(double x) { return std::nearbyint(x); }  // the default rounding mode is to nearest, ties to even

bool LogicalValue(const Variant& v) {
  switch (v.Kind()) {
    case VarKind::Empty:
      return false;
    case VarKind::Null:
      Raise(err::kInvalidUseOfNull);
    case VarKind::Boolean:
      return v.BoolValue();
    case VarKind::Int16:
    case VarKind::Int32:
    case VarKind::Byte:
      return v.IntegerValue() != 0;
    case VarKind::Single:
    case VarKind::Double:
    case VarKind::Date:
      return v.FloatValue() != 0;
    case VarKind::Currency:
      return v.CurrencyValue() != 0;
    case VarKind::Text: {
      Text t = Trim(v.TextRef());
      const RegionalSettings& r = Regional();
      // The regional words and the English ones are both tried, ignoring case, before the text is
      // read as a number.
      if (EqualsNoCase(t, r.trueWord) || EqualsNoCase(t, u"True")) return true;
      if (EqualsNoCase(t, r.falseWord) || EqualsNoCase(t, u"False")) return false;
      if (auto n = ParseNumber(t)) return *n != 0;
      Raise(err::kTypeMismatch);
    }
    default:
      Raise(err::kTypeMismatch);
  }
}

Variant Today() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // The optional is dereferenced unchecked because localtime_r gives a real calendar day; without
  // a time part the serial is a whole number.
  return Variant::Date(*MakeDateSerial(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday));
}

// ---- coercions -------------------------------------------------------------------------

double ToDouble(const Variant& v) {
  switch (v.Kind()) {
    case VarKind::Empty:
      return 0;
    case VarKind::Null:
      Raise(err::kInvalidUseOfNull);
    case VarKind::Boolean:
    case VarKind::Int16:
    case VarKind::Int32:
    case VarKind::Byte:
      return static_cast<double>(v.IntegerValue());
    case VarKind::Single:
    case VarKind::Double:
    case VarKind::Date:
      return v.FloatValue();
    case VarKind::Currency:
      // Currency is an integer count of ten-thousandths: 12500 is 1.25.
      return static_cast<double>(v.CurrencyValue()) / 10000.0;
    case VarKind::Text: {
      // Number first, then date; ToDateSerial tries them the other way round. With a point as
      // decimal sign, "1.5" is 1.5 here, but there it is a day and month of the current year.
      if (auto n = ParseNumber(v.TextRef())) return *n;
      if (auto d = ParseDate(v.TextRef())) return *d;
      Raise(err::kTypeMismatch);
    }
    default:
      Raise(err::kTypeMismatch);
  }
}

float ToSingle(const Variant& v) {
  double d = ToDouble(v);
  // Only a finite value too large for a float raises; infinities and NaN pass through.
  if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()) Raise(err::kOverflow);
  return static_cast<float>(d);
}

namespace {
template <class Int>
Int ToInteger(const Variant& v) {
  // Whole-number kinds are range-checked as integers, without a detour through double.
  if (v.Kind() == VarKind::Int16 || v.Kind() == VarKind::Int32 || v.Kind() == VarKind::Byte ||
      v.Kind() == VarKind::Boolean) {
    int64_t i = v.IntegerValue();
    if (i < std::numeric_limits<Int>::min() || i > std::numeric_limits<Int>::max()) Raise(err::kOverflow);
    return static_cast<Int>(i);
  }
  // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. The range is tested after
  // rounding, so 32767.4 still fits an int16_t and 32767.5 does not.
  double r = RoundHalfEven(ToDouble(v));
  // Written as a negation so that NaN raises too, since casting it to an integer is undefined. The
  // limits of the types used here are exact as doubles.
  if (!(r >= static_cast<double>(std::numeric_limits<Int>::min()) &&
        r <= static_cast<double>(std::numeric_limits<Int>::max()))) {
    Raise(err::kOverflow);
  }
  return static_cast<Int>(r);
}
}  // namespace

int16_t ToInt16(const Variant& v) { return ToInteger<int16_t>(v); }
int32_t ToInt32(const Variant& v) { return ToInteger<int32_t>(v); }
uint8_t ToByte(const Variant& v) { return ToInteger<uint8_t>(v); }

double ToDateSerial(const Variant& v) {
  switch (v.Kind()) {
    case VarKind::Date:
      return v.DateValue();
    case VarKind::Text: {
      // Text is tried as a date before a number, because a date is what the caller wants.
      if (auto d = ParseDate(v.TextRef())) return *d;
      if (auto n = ParseNumber(v.TextRef())) return *n;
      Raise(err::kTypeMismatch);
    }
    case VarKind::Null:
      Raise(err::kInvalidUseOfNull);
    default:
      return ToDouble(v);
  }
}

}  // namespace qor
