// The per-user settings store: one INI file per application, sections of key=value lines,
// at $XDG_CONFIG_HOME/qorbasic/<application>.ini ($HOME/.config when XDG_CONFIG_HOME is unset).
// Section and key names are compared without regard to letter case; values are kept as written.
#pragma once

#include <string>

#include "qor/core/value/Text.h"

namespace qor::platform {

/// The file that holds an application's settings. Error 5 for an empty application name or
/// one that holds a separator or is "." or "..".
std::string SettingsFile(TextView application);

/// The file is read only when it is a regular file of its own, of at most 4 MiB: a link, a
/// pipe, a device or a folder at its name, or a longer file, holds no settings.

/// The stored value, or `fallback` when the file, the section or the key is absent or the
/// file cannot be read.
Text GetSetting(TextView application, TextView section, TextView key, TextView fallback = {});

/// Stores a value, creating the file and its folders as needed; the file is replaced whole,
/// so a failure leaves the earlier settings intact. A file that cannot be read (as above, or
/// for its permissions) is left as it is, with error 75 (70 for permissions). Error 5 for a value with a line break or
/// a name with "=", "[", "]" or a line break.
void SaveSetting(TextView application, TextView section, TextView key, TextView value);

}  // namespace qor::platform
