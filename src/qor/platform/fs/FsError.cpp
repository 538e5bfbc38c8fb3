/*
 * Maps an errno to a runtime error number by a fixed switch; only ENOENT also looks at the disk,
 * at the time of the call, to choose between two numbers.
 */
#include "qor/platform/fs/FsError.h"

#include <sys/stat.h>

#include <cerrno>

#include "qor/platform/fs/Paths.h"

namespace qor::platform {
namespace {

// Follows links, so a link to a folder counts; a stat that fails for whatever reason, a denied
// search included, counts as absent.
bool FolderPresent(const std::string& native) {
  struct stat st {};
  return ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int32_t ErrorNumberForErrno(int errnum, const std::string& native) {
  switch (errnum) {
    case ENOENT:
      // This stat may overwrite errno, which is harmless because the code being mapped was passed
      // by value.
      return FolderPresent(NativeParent(native)) ? err::kFileNotFound : err::kPathNotFound;
    case ENOTDIR:
      return err::kPathNotFound;
    case EACCES:
    case EPERM:
      return err::kPermissionDenied;
    case EEXIST:
      return err::kFileExists;
    case ENOSPC:
    case EDQUOT:
      return err::kDiskFull;
    case EIO:
      return err::kDeviceIo;
    case EMFILE:
    case ENFILE:
      return 67;  // too many files
    case ENAMETOOLONG:
      return err::kBadFileName;
    default:
      // Unlisted codes such as ELOOP land here too, so no errno goes without a number.
      return err::kPathFileAccess;  // EISDIR, EROFS, EBUSY, ENOTEMPTY, EINVAL...
  }
}

void RaiseFileError(int errnum, const std::string& native) { Raise(ErrorNumberForErrno(errnum, native)); }

}  // namespace qor::platform
