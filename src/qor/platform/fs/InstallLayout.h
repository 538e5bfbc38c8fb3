// Where the library's helper files are, in a build tree and in an installed tree that may have
// been moved: every place is found from the running program or the library's own file, never
// from the prefix the build was configured with alone.
#pragma once

#include <string>
#include <vector>

namespace qor::platform {

/// The folders that may hold a helper library (zip32.so, qorbasic-gtk.so), in the order to
/// try them: the folder the environment variable `variable` names (when set); the build tree's
/// output folder when the program or the library runs from it (a build tree keeps helpers
/// beside them); then the helper folder of an installed tree (lib/qorbasic) found from the
/// library's file and from the program's, and last the helper folder of the configured prefix.
/// An installed program never looks in its own folder.
std::vector<std::string> HelperFolders(const char* variable);

/// HelperFolders for the given places: `chosen` the environment's folder (empty: none), the
/// program's and the library's folders, and `build` the build tree's output folder (empty:
/// none).
std::vector<std::string> HelperFoldersFrom(const std::string& chosen, const std::string& program,
                                           const std::string& library, const std::string& build);

/// The folder of the message catalogues of `domain` (folder/<language>/LC_MESSAGES/domain.mo):
/// locale/ beside the program when it runs from the build tree, else the installed share/locale
/// found from the program or from the library's file, else the configured prefix's. A folder
/// with a catalogue that is not trusted (WhyUntrusted) is passed over.
std::string CatalogueFolder(const std::string& domain);

}  // namespace qor::platform
