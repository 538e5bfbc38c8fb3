// Listings read the whole folder at once, so the order is stable (readdir's is not) and no
// directory handle outlives the call that made the listing, unless its caller asks to keep it.
#include "qor/platform/fs/Listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <tuple>

#include "qor/platform/fs/Descriptor.h"
#include "qor/platform/fs/FsError.h"
#include "qor/platform/fs/Paths.h"
#include "qor/platform/fs/Wildcard.h"

namespace qor::platform {
namespace {

int32_t AttributesFromStat(const struct stat& st, const std::string& leaf) {
  int32_t a = attr::kNormal;
  if (S_ISDIR(st.st_mode)) {
    a |= attr::kFolder;
  } else if (!S_ISREG(st.st_mode)) {
    a |= attr::kSystem;
  }
  if (!(st.st_mode & S_IWUSR)) a |= attr::kReadOnly;
  if (leaf.size() > 1 && leaf[0] == '.' && leaf != "..") a |= attr::kHidden;
  return a;
}

bool Qualifies(int32_t attributes, int32_t mask) {
  if ((attributes & attr::kFolder) && !(mask & attr::kFolder)) return false;
  if ((attributes & attr::kHidden) && !(mask & attr::kHidden)) return false;
  if ((attributes & attr::kSystem) && !(mask & attr::kSystem)) return false;
  return true;
}

}  // namespace

int32_t AttributesOf(const std::string& native) {
  struct stat st {};
  if (::stat(native.c_str(), &st) != 0) RaiseFileError(errno, native);
  return AttributesFromStat(st, NativeLeaf(native));
}

namespace {

// The folder and the name pattern of a listing pattern.
struct ListingTarget {
  std::string folder;  // native, with its trailing "/"; empty for the current folder
  Text namePattern;
};

ListingTarget SplitPattern(TextView pattern) {
  CheckNoNul(pattern);  // a C string would end there: the listing would be of another pattern
  size_t sep = LastSeparator(pattern);
  ListingTarget t;
  t.namePattern = Text(sep == TextView::npos ? pattern : pattern.substr(sep + 1));
  t.folder = sep == TextView::npos ? std::string() : NativePath(pattern.substr(0, sep + 1));
  if (t.namePattern.empty()) t.namePattern.push_back(u'*');
  return t;
}

// One qualifying entry, under the listing's sort key: "." and ".." first, then case-insensitive
// order, then exact order between names that differ only in case.
struct Entry {
  bool other;
  Text upper;
  Text name;
  std::string leaf;
  int32_t attributes;
  bool operator<(const Entry& e) const {
    return std::tie(other, upper, name, leaf) < std::tie(e.other, e.upper, e.name, e.leaf);
  }
};

bool IsDotEntry(const Text& name) { return name == u"." || name == u".."; }

// Calls `visit(entry)` for every qualifying entry of the open folder `fd`, in the folder's
// own order, until it returns false. The descriptor stays the caller's.
template <class Visit>
void ScanOpenFolder(int fd, const ListingTarget& target, int32_t mask, Visit visit) {
  const int copy = ::dup(fd);
  DIR* dir = copy < 0 ? nullptr : ::fdopendir(copy);
  if (!dir) {
    const int failure = errno;
    if (copy >= 0) ::close(copy);
    RaiseFileError(failure, target.folder);
  }
  ::rewinddir(dir);  // the copy shares the position of any earlier reading
  while (const dirent* entry = ::readdir(dir)) {
    std::string leaf = entry->d_name;
    Text name = FromUtf8(leaf);
    if (!WildcardMatch(target.namePattern, name)) continue;
    struct stat st {};
    int32_t attributes =
        ::fstatat(fd, leaf.c_str(), &st, 0) == 0 ? AttributesFromStat(st, leaf) : attr::kSystem;  // a link to nothing
    if (!Qualifies(attributes, mask)) continue;
    bool dot = IsDotEntry(name);
    Text upper = UpperCase(name);
    if (!visit(Entry{!dot, std::move(upper), std::move(name), std::move(leaf), attributes})) break;
  }
  ::closedir(dir);
}

int OpenFolder(const ListingTarget& target) {
  return ::open(target.folder.empty() ? "." : target.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// The same for the pattern's folder, opened here into `folder`. A missing folder has no
// entries (and `folder` stays -1); an unreadable one raises.
template <class Visit>
void ScanFolder(const ListingTarget& target, int32_t mask, Descriptor& folder, Visit visit) {
  folder.fd = OpenFolder(target);
  if (folder.fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return;
    RaiseFileError(errno, target.folder);
  }
  ScanOpenFolder(folder.fd, target, mask, visit);
}

// The entries in the listing's order, into its parallel lists.
void StoreSorted(std::vector<Entry> entries, std::vector<Text>& names, std::vector<std::string>& leaves,
                 std::vector<int32_t>& attributes) {
  std::sort(entries.begin(), entries.end());
  for (Entry& e : entries) {
    names.push_back(std::move(e.name));
    leaves.push_back(std::move(e.leaf));
    attributes.push_back(e.attributes);
  }
}

}  // namespace

PatternListing::PatternListing(TextView pattern, int32_t mask) {
  Descriptor folder;
  *this = PatternListing(pattern, mask, folder);
}

PatternListing::PatternListing(TextView pattern, int32_t mask, Descriptor& folder) {
  const ListingTarget target = SplitPattern(pattern);
  folder_ = target.folder;
  std::vector<Entry> entries;
  ScanFolder(target, mask, folder, [&](Entry e) {
    entries.push_back(std::move(e));
    return true;
  });
  StoreSorted(std::move(entries), names_, leaves_, attributes_);
}

Text PatternListing::First(TextView pattern, int32_t mask) {
  std::optional<Entry> best;
  Descriptor folder;
  ScanFolder(SplitPattern(pattern), mask, folder, [&](Entry e) {
    bool stop = e.name == u".";  // nothing comes before it
    if (!best || e < *best) best = std::move(e);
    return !stop;
  });
  return best ? best->name : Text();
}

Text PatternListing::Next() { return next_ < names_.size() ? names_[next_++] : Text(); }

}  // namespace qor::platform
