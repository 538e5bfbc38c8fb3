/*
 * Turns the names handed to an archive call into a list of members and opens those members for
 * reading. A name is first checked and cut to its entry name, then looked up without following
 * links and handed on as a file, link or folder; folders recurse back into the same steps. Files
 * named directly, found by a walk or reached through a link end in one list whose index drops
 * repeated entries. Reading happens later, through the root descriptor opened at construction.
 */
#include "qor/platform/zipdll/members.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string_view>

namespace zipdll {

Descriptor::~Descriptor() {
  if (fd >= 0) ::close(fd);
}

namespace {

// No level of `entry` is "." or "..", and none but the last is empty, whether "/" or "\"
// separates them; it does not end in "/".
bool ValidEntry(std::string_view entry) {
  // Running to pos == size lets a last empty level be seen: "a\" passes, while "a//b" fails at its
  // middle level.
  for (size_t pos = 0; pos <= entry.size();) {
    size_t end = entry.find_first_of("/\\", pos);
    if (end == std::string_view::npos) end = entry.size();
    const std::string_view level = entry.substr(pos, end - pos);
    if (level == "." || level == ".." || (level.empty() && end != entry.size())) return false;
    pos = end + 1;
  }
  return !entry.empty() && entry.back() != '/';
}

}  // namespace

// Leading slashes are dropped, so "//docs/a" gives "docs/a"; a name of slashes alone is refused.
// On failure `entry` is left untouched.
bool EntryName(const std::string& path, std::string& entry) {
  const size_t start = path.find_first_not_of('/');
  if (start == std::string::npos || !ValidEntry(std::string_view(path).substr(start))) return false;
  entry = path.substr(start);
  return true;
}

int OpenBelow(int root, const std::string& below, struct stat* st) {
  Descriptor level;
  int at = root;  // the folder the next level is opened in
  size_t start = 0;
  for (size_t slash; (slash = below.find('/', start)) != std::string::npos; start = slash + 1) {
    if (slash == start) continue;
    const std::string name = below.substr(start, slash - start);
    Descriptor next{::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (next.fd < 0) return -1;
    // The parent's descriptor moves into `next` and closes with this pass, so a deep path holds
    // few open. `root` never enters `level` and stays the caller's.
    std::swap(level.fd, next.fd);
    at = level.fd;
  }
  const int fd = ::openat(at, below.c_str() + start, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat own {};
  if (!st) st = &own;
  if (fd >= 0 && (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode))) {
    ::close(fd);
    // Set after the close, which may itself change errno.
    errno = EINVAL;
    return -1;
  }
  return fd;
}

// The index holds positions, not strings, and looks names up through the vector, so it survives
// the vector's reallocation.
size_t MemberList::EntryHash::operator()(size_t i) const { return std::hash<std::string>()((*members)[i].entry); }
bool MemberList::SameEntry::operator()(size_t a, size_t b) const { return (*members)[a].entry == (*members)[b].entry; }

MemberList::MemberList(bool recurse, Say say)
    : recurse_(recurse), say_(std::move(say)), seen_(0, EntryHash{&members_}, SameEntry{&members_}) {
  char* root = ::realpath(".", nullptr);
  if (root) root_ = root;
  std::free(root);
  rootFolder_.fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // With an empty root, AddNamed answers kMissing for every valid name.
  if (rootFolder_.fd < 0) root_.clear();
}

Added MemberList::AddNamed(const std::string& path) {
  std::string entry;
  if (!EntryName(path, entry)) {
    say_("zip: se omite " + path + ": nombre no válido");
    ++refused_;
    return Added::kBadName;
  }
  struct stat st {};
  if (root_.empty() || ::lstat(path.c_str(), &st) != 0) {
    say_("zip: no se encontró el archivo " + path);
    return Added::kMissing;
  }
  if (S_ISLNK(st.st_mode)) {
    // Still answers kOk when the link is left out; the message is the sole sign, and Refused does
    // not count it.
    AddLink(path, entry);
  } else if (S_ISREG(st.st_mode)) {
    AddFile(path, std::string(), std::move(entry), st);
  } else if (S_ISDIR(st.st_mode) && recurse_) {
    AddFolder(entry + "/", st);
    // What was gathered before the failure stays in the list.
    if (!Walk(path, entry)) return Added::kMissing;
  } else {
    say_("zip: no es un archivo: " + path);
    return Added::kMissing;
  }
  return Added::kOk;
}

void MemberList::AddFile(std::string path, std::string below, std::string entry, const struct stat& st) {
  members_.push_back({std::move(path), std::move(below), std::move(entry), st.st_mtime,
                      static_cast<uint64_t>(st.st_size), st.st_mode});
  // The member must be in the vector before the insert, since hashing reads it by position. The
  // first one stays.
  if (!seen_.insert(members_.size() - 1).second) members_.pop_back();  // the same entry named twice
}

void MemberList::AddFolder(const std::string& entry, const struct stat& st) {
  folders_.push_back({entry, entry, entry, st.st_mtime, 0, st.st_mode});
}

bool MemberList::Inside(const std::string& resolved) const {
  // The added slash keeps siblings out: with root "/home/u", "/home/user/x" does not match.
  return root_ == "/" || resolved.compare(0, root_.size() + 1, root_ + "/") == 0;
}

// A link inside the folder to a file inside it is packed as that file, read through its
// resolved path; every other link is left out and said so.
void MemberList::AddLink(const std::string& path, const std::string& entry) {
  char* target = ::realpath(path.c_str(), nullptr);
  std::string resolved = target ? target : "";
  std::free(target);
  struct stat st {};
  if (resolved.empty() || ::stat(resolved.c_str(), &st) != 0) {
    say_("zip: se omite " + path + ": el enlace no lleva a ningún archivo");
  } else if (!Inside(resolved)) {
    say_("zip: se omite " + path + ": el enlace apunta fuera de la carpeta (" + resolved + ")");
  } else if (!S_ISREG(st.st_mode)) {
    say_("zip: se omite " + path + ": el enlace no apunta a un archivo");
  } else {
    // Root "/home/u" and target "/home/u/docs/a.txt" give "docs/a.txt", cut from position 8. The
    // entry keeps the link's name, with the target's size, time and mode.
    AddFile(path, resolved.substr(root_ == "/" ? 1 : root_.size() + 1), entry, st);
  }
}

// Adds everything below a folder except hidden entries, links not followed.
bool MemberList::Walk(const std::string& path, const std::string& entry) {
  Descriptor fd{::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
  DIR* dir = fd.fd >= 0 ? ::fdopendir(fd.fd) : nullptr;
  if (!dir) {
    say_("zip: no se puede leer la carpeta " + path);
    return false;
  }
  fd.fd = -1;  // the stream owns it now
  std::vector<std::string> leaves;
  while (const dirent* e = ::readdir(dir)) {
    // This also drops "." and "..", which would make the walk endless.
    if (e->d_name[0] != '.') leaves.push_back(e->d_name);
  }
  std::sort(leaves.begin(), leaves.end());  // the archive's order does not depend on the disk's
  bool ok = true;
  for (const std::string& leaf : leaves) {
    std::string childPath = path + "/" + leaf, childEntry = entry + "/" + leaf;
    if (!ValidEntry(childEntry)) {  // a "\.." level
      say_("zip: se omite " + childPath + ": nombre no válido");
      ++refused_;
      continue;
    }
    struct stat st {};
    // An entry that vanished since the listing is skipped without a message.
    if (::fstatat(::dirfd(dir), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      AddLink(childPath, childEntry);
    } else if (S_ISREG(st.st_mode)) {
      AddFile(std::move(childPath), std::string(), std::move(childEntry), st);
    } else if (S_ISDIR(st.st_mode)) {
      AddFolder(childEntry + "/", st);
      // Walk stands first so that the remaining folders are still walked after one has failed.
      ok = Walk(childPath, childEntry) && ok;
    } else {
      say_("zip: se omite " + childPath + ": no es un archivo");
    }
  }
  ::closedir(dir);
  return ok;
}

}  // namespace zipdll
