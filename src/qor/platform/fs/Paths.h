// Paths as the library's callers write them, and their native form.
#pragma once

#include <string>

#include "qor/core/value/Text.h"

namespace qor::platform {

/// "/" and "\" both separate folder levels.
inline bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }
bool EndsWithSeparator(TextView path);
/// Position of the last separator, or npos.
size_t LastSeparator(TextView path);

/// Error 52 (bad file name) when the path holds a NUL: the system would read the path as
/// ending there and act on another file.
void CheckNoNul(TextView path);

/// The native (UTF-8, "/"-separated) form of a caller's path; error 52 for a NUL in it.
std::string NativePath(TextView path);

/// The native form of a folder the caller names for deletion: ".." levels resolved against
/// the text before them (not through links), "." levels and doubled or trailing separators
/// dropped. Error 75 when the last level is "." or "..": such a name would reach the folder
/// by another route than its text says.
std::string FolderPathForDeletion(TextView path);
/// The library's text for a native path.
Text PathText(const std::string& native);

/// The parent folder of a native path ("." when it has none).
std::string NativeParent(const std::string& native);
/// The last level of a native path.
std::string NativeLeaf(const std::string& native);

/// The absolute, lexically normal form of a native path without a trailing separator
/// (the root stays "/").
std::string AbsoluteFolderPath(const std::string& native);

}  // namespace qor::platform
