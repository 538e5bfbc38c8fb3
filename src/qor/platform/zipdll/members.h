// The members of one archive call, gathered from the names handed over, relative to the
// current folder at the call. Nothing outside that folder gets in: a link is packed as the
// file it points to only when that file lies inside, and a folder is walked without
// following the links in it. Names are kept byte for byte, as the disk has them.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

namespace zipdll {

struct Member {
  std::string path;   // on disk, relative to the current folder, for messages
  std::string below;  // on disk, below the folder, where it is read from; empty when `path`
  std::string entry;  // in the archive
  time_t mtime;
  uint64_t size;
  mode_t mode;
  const std::string& Below() const { return below.empty() ? path : below; }
};

/// Closes a descriptor when the scope ends.
struct Descriptor {
  int fd = -1;
  Descriptor() = default;
  explicit Descriptor(int f) : fd(f) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor();
};

/// Opens the regular file `below` the open folder `root` one level at a time, following no
/// link on the way and not waiting on a pipe: what is read is what the listing saw inside
/// the folder, even if a folder of it has been swapped for a link since. -1 with errno; the
/// file's status into `st` when given.
int OpenBelow(int root, const std::string& below, struct stat* st = nullptr);

/// Results of AddNamed, as the DLL answers them.
enum class Added { kOk, kBadName, kMissing };

class MemberList {
 public:
  using Say = std::function<void(const std::string&)>;
  MemberList(bool recurse, Say say);
  MemberList(const MemberList&) = delete;  // its index points at its own members
  MemberList& operator=(const MemberList&) = delete;

  /// Adds a named file, or a named folder with everything below it when recursing.
  Added AddNamed(const std::string& path);

  const std::vector<Member>& Members() const { return members_; }
  /// The entry names of the folders walked, each ending in "/", with their modes and times.
  const std::vector<Member>& Folders() const { return folders_; }
  /// The folder the members are read from (OpenBelow), open for as long as the list.
  int Root() const { return rootFolder_.fd; }
  /// How many files named or found were left out for their names (each said).
  size_t Refused() const { return refused_; }

 private:
  void AddFile(std::string path, std::string below, std::string entry, const struct stat& st);
  void AddFolder(const std::string& entry, const struct stat& st);
  bool Inside(const std::string& resolved) const;
  void AddLink(const std::string& path, const std::string& entry);
  bool Walk(const std::string& path, const std::string& entry);

  bool recurse_;
  Say say_;
  std::string root_;
  Descriptor rootFolder_;
  std::vector<Member> members_, folders_;
  // The members by entry name, so the same file named twice goes in once.
  struct EntryHash {
    const std::vector<Member>* members;
    size_t operator()(size_t i) const;
  };
  struct SameEntry {
    const std::vector<Member>* members;
    bool operator()(size_t a, size_t b) const;
  };
  std::unordered_set<size_t, EntryHash, SameEntry> seen_;
  size_t refused_ = 0;
};

/// The entry name of a file: no leading separator and no "." or ".." level, whether "/" or
/// "\" separates it, so an archive never writes outside the folder it is extracted into.
bool EntryName(const std::string& path, std::string& entry);

}  // namespace zipdll
