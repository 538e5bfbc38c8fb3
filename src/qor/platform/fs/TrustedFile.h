// Whether a file may be trusted as code or messages to load into the process: a helper library
// or a message catalogue is loaded only when nobody but its owner (the user or root) can have
// written it or swapped it in its folder.
#pragma once

#include <string>

namespace qor::platform {

/// Why the file `path` may not be loaded, in Spanish ("otros usuarios pueden escribir en la
/// carpeta /tmp/x"); empty when it may. The file (after its links are followed) and the folder
/// holding it must each be owned by root or by the user the process runs as, and be writable by
/// nobody else: neither by others nor by a group with any member but the owner (a user's own
/// group, of which the user is the only member, may write). A file that cannot be examined is
/// not trusted. `real`, when given, receives the file's path with its links followed: the path
/// to open, so a link swapped after the check changes nothing.
std::string WhyUntrusted(const std::string& path, std::string* real = nullptr);

}  // namespace qor::platform
