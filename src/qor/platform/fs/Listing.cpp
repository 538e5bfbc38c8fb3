// Listings read the whole folder at once, so the order is stable (readdir's is not) and no
// directory handle outlives the call that made the listing.
#include "qor/platform/fs/Listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <tuple>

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

// Case-insensitive order, exact order between names that differ only in case.
void SortNames(std::vector<Text>& names) {
  std::vector<std::pair<Text, Text>> keyed;
  keyed.reserve(names.size());
  for (Text& n : names) keyed.emplace_back(UpperCase(n), std::move(n));
  std::sort(keyed.begin(), keyed.end());
  names.clear();
  for (auto& k : keyed) names.push_back(std::move(k.second));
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
  size_t sep = LastSeparator(pattern);
  ListingTarget t;
  t.namePattern = Text(sep == TextView::npos ? pattern : pattern.substr(sep + 1));
  t.folder = sep == TextView::npos ? std::string() : NativePath(pattern.substr(0, sep + 1));
  if (t.namePattern.empty()) t.namePattern.push_back(u'*');
  return t;
}

// Calls `visit(name)` for every qualifying entry in the folder's own order, until it
// returns false. A missing folder has no entries; an unreadable one raises.
template <class Visit>
void ScanFolder(const ListingTarget& target, int32_t mask, Visit visit) {
  DIR* dir = ::opendir(target.folder.empty() ? "." : target.folder.c_str());
  if (!dir) {
    if (errno == ENOENT || errno == ENOTDIR) return;
    RaiseFileError(errno, target.folder);
  }
  int fd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    std::string leaf = entry->d_name;
    Text name = FromUtf8(leaf);
    if (!WildcardMatch(target.namePattern, name)) continue;
    struct stat st {};
    int32_t attributes = ::fstatat(fd, leaf.c_str(), &st, 0) == 0 ? AttributesFromStat(st, leaf)
                                                                  : attr::kSystem;  // a link to nothing
    if (!Qualifies(attributes, mask)) continue;
    if (!visit(std::move(name))) break;
  }
  ::closedir(dir);
}

bool IsDotEntry(const Text& name) { return name == u"." || name == u".."; }

}  // namespace

PatternListing::PatternListing(TextView pattern, int32_t mask) {
  ListingTarget target = SplitPattern(pattern);
  folder_ = target.folder;
  std::vector<Text> dots, others;
  ScanFolder(target, mask, [&](Text name) {
    (IsDotEntry(name) ? dots : others).push_back(std::move(name));
    return true;
  });
  std::sort(dots.begin(), dots.end());  // "." before ".."
  SortNames(others);
  names_ = std::move(dots);
  names_.insert(names_.end(), std::make_move_iterator(others.begin()), std::make_move_iterator(others.end()));
}

Text PatternListing::First(TextView pattern, int32_t mask) {
  // Listing order: "." and ".." first, then case-insensitive, then exact.
  struct Key {
    bool other;
    Text upper;
    Text name;
    bool operator<(const Key& k) const {
      return std::tie(other, upper, name) < std::tie(k.other, k.upper, k.name);
    }
  };
  std::optional<Key> best;
  ScanFolder(SplitPattern(pattern), mask, [&](Text name) {
    bool stop = name == u".";  // nothing comes before it
    Key key{!IsDotEntry(name), UpperCase(name), std::move(name)};
    if (!best || key < *best) best = std::move(key);
    return !stop;
  });
  return best ? best->name : Text();
}

Text PatternListing::Next() { return next_ < names_.size() ? names_[next_++] : Text(); }

}  // namespace qor::platform
