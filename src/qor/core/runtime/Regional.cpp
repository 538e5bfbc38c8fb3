/*
 * Resolves number and date conventions in two levels: the calling thread's own copy when it has
 * one, otherwise a process default supplied by the installed reader. That default is fixed at its
 * first use, so a reader installed later has no effect.
 */
#include "qor/core/runtime/Regional.h"

#include <atomic>
#include <optional>

namespace qor {

RegionalSettings RegionalSettings::Spanish() {
  RegionalSettings s;
  s.decimal = u',';
  s.thousands = u'.';
  s.dateOrder = DateOrder::DayMonthYear;
  s.dateSeparator = u'/';
  s.trueWord = u"Verdadero";
  s.falseWord = u"Falso";
  return s;
}

RegionalSettings RegionalSettings::Neutral() { return RegionalSettings{}; }

namespace {

RegionalSettings NeutralReader() { return RegionalSettings::Neutral(); }

std::atomic<RegionalReader> g_reader{&NeutralReader};

thread_local std::optional<RegionalSettings> t_settings;

}  // namespace

void SetProcessRegionalReader(RegionalReader reader) { g_reader.store(reader ? reader : &NeutralReader); }

const RegionalSettings& ProcessRegional() {
  static const RegionalSettings settings = g_reader.load()();
  return settings;
}

// The reference into t_settings lasts only until this thread resets its settings or ends.
const RegionalSettings& Regional() { return t_settings ? *t_settings : ProcessRegional(); }

void SetThreadRegional(const RegionalSettings& settings) { t_settings = settings; }

void ResetThreadRegional() { t_settings.reset(); }

}  // namespace qor
