#include "qor/platform/fs/TrustedFile.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace qor::platform {
namespace {

// The user and group databases are read through calls that share state (getpwent).
std::mutex g_accounts;

// True when the group `gid` has exactly one member and it is the user `owner`: the user's own
// group, which lets nobody else write. Members are the users whose primary group it is and
// those the group lists.
bool OnlyMemberIs(gid_t gid, uid_t owner) {
  std::lock_guard<std::mutex> lock(g_accounts);
  const group* g = ::getgrgid(gid);
  if (!g) return false;
  const gid_t wanted = g->gr_gid;
  std::vector<std::string> listed;
  for (char** m = g->gr_mem; m && *m; ++m) listed.emplace_back(*m);
  const passwd* own = ::getpwuid(owner);
  if (!own) return false;
  const std::string owner_name = own->pw_name;
  int members = 0;
  bool others = false;
  ::setpwent();
  while (const passwd* p = ::getpwent()) {
    if (p->pw_gid != wanted) continue;
    ++members;
    if (p->pw_uid != owner) others = true;
  }
  ::endpwent();
  if (others) return false;
  for (const std::string& name : listed) {
    if (name != owner_name) return false;
  }
  return members > 0 || !listed.empty();
}

// Why the file or folder `path` (with its status `st`) is not trusted; empty when it is.
std::string Check(const std::string& path, const struct stat& st, const char* what) {
  const uid_t me = ::geteuid();
  if (st.st_uid != 0 && st.st_uid != me) {
    return std::string(what) + " " + path + " pertenece a otro usuario (" + std::to_string(st.st_uid) + ")";
  }
  if (st.st_mode & S_IWOTH) return std::string("otros usuarios pueden escribir en ") + what + " " + path;
  if ((st.st_mode & S_IWGRP) && !OnlyMemberIs(st.st_gid, st.st_uid)) {
    return std::string("otros usuarios del grupo ") + std::to_string(st.st_gid) + " pueden escribir en " + what + " " +
           path;
  }
  return {};
}

}  // namespace

std::string WhyUntrusted(const std::string& path, std::string* real) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return "no se puede examinar " + path + ": " + std::strerror(errno);
  const std::string file(resolved);
  std::free(resolved);
  if (real) *real = file;
  const size_t slash = file.find_last_of('/');
  const std::string folder = slash == 0 ? std::string("/") : file.substr(0, slash);
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return "no se puede examinar " + file + ": " + std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return file + " no es un archivo";
  if (std::string why = Check(file, st, "el archivo"); !why.empty()) return why;
  if (::stat(folder.c_str(), &st) != 0) return "no se puede examinar " + folder + ": " + std::strerror(errno);
  return Check(folder, st, "la carpeta");
}

}  // namespace qor::platform
