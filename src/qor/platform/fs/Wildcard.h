// Wildcard matching of file names: the one pattern matcher of the library.
#pragma once

#include "qor/core/value/Text.h"

namespace qor::platform {

/// True when `name` matches `pattern`, ignoring letter case. "*" matches any run of
/// characters (none included), "?" exactly one. A pattern ending in ".*" also matches the
/// name without that extension, so "Prueba.*" matches "Prueba" and "*.*" matches every name.
/// Runs in O(pattern × name) time at worst: no exponential backtracking.
bool WildcardMatch(TextView pattern, TextView name);

/// True when the text holds "*" or "?".
bool HasWildcards(TextView text);

}  // namespace qor::platform
