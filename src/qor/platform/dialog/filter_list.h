// The filter text of an open-file dialog: "label NUL patterns NUL" pairs, several
// ";"-separated wildcard patterns per entry, ended by an empty label (two NULs).
#pragma once

#include <vector>

#include "qor/core/value/Text.h"

namespace qor::platform {

struct FilterEntry {
  Text label;
  std::vector<Text> patterns;
};

/// The entries of a filter text, read up to the first empty label. Blanks around each
/// pattern are dropped (an entry of blanks and ";" alone lists no file); an entry without a
/// pattern text ends the list, as a label without its pair would.
std::vector<FilterEntry> ParseFilterText(TextView filter);

/// True when `name` matches one of the entry's patterns (ignoring letter case).
bool MatchesFilter(const FilterEntry& entry, TextView name);

}  // namespace qor::platform
