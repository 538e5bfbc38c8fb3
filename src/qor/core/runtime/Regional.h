// Regional settings: number and date conventions, the words for true and false, the code page.
#pragma once

#include "qor/core/runtime/Export.h"
#include "qor/core/value/Text.h"

namespace qor {

/// The order of day, month and year in a date's text.
enum class DateOrder { DayMonthYear, MonthDayYear, YearMonthDay };

/// The conventions numbers, dates and truth values are read and written with.
struct QOR_API RegionalSettings {
  char16_t decimal = u'.';                        ///< the decimal separator
  char16_t thousands = u',';                      ///< the thousands separator
  DateOrder dateOrder = DateOrder::MonthDayYear;  ///< the order of a date's parts
  char16_t dateSeparator = u'/';                  ///< between a date's parts
  Text trueWord = u"True";                        ///< the text form of true
  Text falseWord = u"False";                      ///< the text form of false
  int codePage = 1252;                            ///< the single-byte system code page

  /// Spain's conventions: "1.234,5", 31/12/2026, "Verdadero"/"Falso".
  static RegionalSettings Spanish();
  /// The neutral C conventions: "1,234.5", 12/31/2026, "True"/"False".
  static RegionalSettings Neutral();
};

/// The settings in force on the calling thread.
QOR_API const RegionalSettings& Regional();
/// Where the process default comes from; the platform installs its reader of the user's
/// locale at start-up. Without one (or for null) the default is Neutral().
using RegionalReader = RegionalSettings (*)();
/// Installs the reader of the process default (null: Neutral()).
QOR_API void SetProcessRegionalReader(RegionalReader reader);
/// The process default, read once (at the first call) through the reader.
QOR_API const RegionalSettings& ProcessRegional();
/// Replaces the calling thread's settings.
QOR_API void SetThreadRegional(const RegionalSettings& settings);
/// Goes back to the process default on the calling thread.
QOR_API void ResetThreadRegional();

/// Pins settings for a scope (tests).
class ScopedRegional {
 public:
  /// Makes `s` the calling thread's settings until the scope ends.
  explicit ScopedRegional(const RegionalSettings& s) : previous_(Regional()) { SetThreadRegional(s); }
  ~ScopedRegional() { SetThreadRegional(previous_); }

 private:
  RegionalSettings previous_;
};

}  // namespace qor
