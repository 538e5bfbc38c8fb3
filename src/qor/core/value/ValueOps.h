// The value operations every class relies on, in one place.
#pragma once

#include <optional>

#include "qor/core/runtime/Export.h"
#include "qor/core/value/Variant.h"

QOR_API_BEGIN

namespace qor {

/// Text form: numbers, dates and booleans by the regional conversion; empty -> "";
/// null -> error 94; arrays and objects -> error 13.
Text TextForm(const Variant& v);
/// Blank: the trimmed text form is empty (null counts as blank).
bool IsBlank(const Variant& v);
/// Numeric test: numbers, booleans and empty; text the regional number reader accepts.
bool IsNumeric(const Variant& v);
/// Date test: dates, and text the regional (or ISO 8601) date reader accepts.
bool IsDate(const Variant& v);
/// Leading number: blanks, tabs and line feeds skipped anywhere; sign, digits, one point,
/// exponent; stops at the first other character; no digits give 0.
double LeadingNumber(TextView text);
/// Integer rounding, halves to the even neighbour.
double RoundHalfEven(double x);
/// Logical conversion (error 13 when the value has none).
bool LogicalValue(const Variant& v);
/// Today's date without a time of day.
Variant Today();

// Coercions with the runtime's rules: text goes through the regional number reader,
// booleans are -1/0, empty is 0; error 13 on a mismatch, 6 on overflow, 94 on null.
double ToDouble(const Variant& v);
float ToSingle(const Variant& v);
int16_t ToInt16(const Variant& v);
int32_t ToInt32(const Variant& v);
uint8_t ToByte(const Variant& v);
/// A date serial from a date, a number, or a text the date reader accepts (error 13 otherwise).
double ToDateSerial(const Variant& v);

/// The regional number reader: sign, digits, thousands and decimal separators, exponent,
/// surrounding blanks; also "&H" hexadecimal. Empty or anything else: nullopt.
std::optional<double> ParseNumber(TextView text);
/// The regional date reader (and ISO 8601 "YYYY-MM-DD[THH:MM[:SS]]"): a date serial.
std::optional<double> ParseDate(TextView text);

/// Number text as the runtime writes it (up to 15 significant digits, regional decimal sign).
Text NumberForm(double value);
/// Date text: the short regional date, then the time when it has one.
Text DateForm(double serial);
/// ISO 8601 text of a date serial ("2026-12-22" or "2026-12-22T10:30:00").
Text IsoDateForm(double serial);
/// Date serial from a calendar date and time; nullopt when it does not exist.
std::optional<double> MakeDateSerial(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

}  // namespace qor

QOR_API_END
