// The value operations every class relies on, in one place.
#pragma once

#include <optional>

#include "qor/core/runtime/Export.h"
#include "qor/core/value/Variant.h"

namespace qor {

/// Text form: numbers, dates and booleans by the regional conversion; empty -> "";
/// null -> error 94; arrays and objects -> error 13.
QOR_API Text TextForm(const Variant& v);
/// Blank: the trimmed text form is empty (null counts as blank).
QOR_API bool IsBlank(const Variant& v);
/// Numeric test: numbers, booleans and empty; text the regional number reader accepts.
QOR_API bool IsNumeric(const Variant& v);
/// Date test: dates, and text the regional (or ISO 8601) date reader accepts.
QOR_API bool IsDate(const Variant& v);
/// Leading number: blanks, tabs and line feeds skipped anywhere; sign, digits, one point,
/// exponent; stops at the first other character; no digits give 0.
QOR_API double LeadingNumber(TextView text);
/// Integer rounding, halves to the even neighbour.
QOR_API double RoundHalfEven(double x);
/// Logical conversion (error 13 when the value has none).
QOR_API bool LogicalValue(const Variant& v);
/// Today's date without a time of day.
QOR_API Variant Today();

// Coercions with the runtime's rules: text goes through the regional number reader,
// booleans are -1/0, empty is 0; error 13 on a mismatch, 6 on overflow, 94 on null.

/// The value as a double (the coercion rules above).
QOR_API double ToDouble(const Variant& v);
/// The value as a single (float).
QOR_API float ToSingle(const Variant& v);
/// The value as a 16-bit integer, rounded half to even.
QOR_API int16_t ToInt16(const Variant& v);
/// The value as a 32-bit integer, rounded half to even.
QOR_API int32_t ToInt32(const Variant& v);
/// The value as a byte (0 to 255), rounded half to even.
QOR_API uint8_t ToByte(const Variant& v);
/// A date serial from a date, a number, or a text the date reader accepts (error 13 otherwise).
QOR_API double ToDateSerial(const Variant& v);

/// The regional number reader: sign, digits, thousands and decimal separators, exponent,
/// surrounding blanks; also "&H" hexadecimal. Empty or anything else: nullopt.
QOR_API std::optional<double> ParseNumber(TextView text);
/// The regional date reader (and ISO 8601 "YYYY-MM-DD[THH:MM[:SS]]"): a date serial.
QOR_API std::optional<double> ParseDate(TextView text);

/// Number text as the runtime writes it (up to 15 significant digits, regional decimal sign).
QOR_API Text NumberForm(double value);
/// Date text: the short regional date, then the time when it has one.
QOR_API Text DateForm(double serial);
/// ISO 8601 text of a date serial ("2026-12-22" or "2026-12-22T10:30:00").
QOR_API Text IsoDateForm(double serial);
/// Date serial from a calendar date and time; nullopt when it does not exist.
QOR_API std::optional<double> MakeDateSerial(int year, int month, int day, int hour = 0, int minute = 0,
                                             int second = 0);

}  // namespace qor
