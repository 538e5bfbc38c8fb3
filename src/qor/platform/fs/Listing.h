// Listing folder entries by wildcard pattern and attribute mask.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qor/core/value/Text.h"
#include "qor/platform/fs/Descriptor.h"

namespace qor::platform {

/// Attribute bits of directory entries.
namespace attr {
inline constexpr int32_t kNormal = 0;
inline constexpr int32_t kReadOnly = 1;  // no write permission for the owner
inline constexpr int32_t kHidden = 2;    // the name begins with "."
inline constexpr int32_t kSystem = 4;    // devices, sockets, pipes, dangling links
inline constexpr int32_t kFolder = 16;
inline constexpr int32_t kArchive = 32;  // selects nothing more than normal files
}  // namespace attr

/// The attribute bits of a native path (following links); error 53/76 when absent.
int32_t AttributesOf(const std::string& native);

/// The entries of one folder that match a pattern, read once and handed out one by one.
///
/// The pattern's last level holds the wildcards; the text before it names the folder (the
/// current folder when there is none). A pattern ending in a separator lists every entry of
/// the folder. Normal files always qualify; folders only with attr::kFolder in the mask;
/// hidden and system entries only with attr::kHidden or attr::kSystem. "." and ".." come
/// first (they are folders), the other names follow in case-insensitive order.
/// A missing folder lists nothing; an unreadable one raises its error (70).
class PatternListing {
 public:
  PatternListing(TextView pattern, int32_t mask);
  /// The same, leaving the folder the names were read from open in `folder` (-1 when it is
  /// missing), so that the caller acts on the very entries listed, by handle: a folder
  /// swapped for a link after the listing does not send it elsewhere.
  PatternListing(TextView pattern, int32_t mask, Descriptor& folder);

  /// The first name the listing would hand out, found in one pass without sorting.
  static Text First(TextView pattern, int32_t mask);

  /// The next bare name, or empty text when the names have run out.
  Text Next();
  /// Every name at once.
  const std::vector<Text>& Names() const { return names_; }
  /// The names as the file system spells them (they differ from ToUtf8(name) only for
  /// names that are not valid UTF-8), and their attribute bits, parallel to Names().
  const std::vector<std::string>& NativeNames() const { return leaves_; }
  const std::vector<int32_t>& Attributes() const { return attributes_; }
  /// The native folder the names are in (with a trailing "/", or empty for the current one).
  const std::string& Folder() const { return folder_; }

 private:
  std::string folder_;
  std::vector<Text> names_;
  std::vector<std::string> leaves_;
  std::vector<int32_t> attributes_;
  size_t next_ = 0;
};

}  // namespace qor::platform
