// File operations of the platform: deletion by pattern, folder creation, whole-file writes
// that never leave a half-written file, copies, and the process's current folder.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "qor/core/value/Text.h"

namespace qor::platform {

/// Deletes every normal file (not a folder, not hidden or system) that matches the pattern's
/// last level in its folder; nothing in any other folder. Error 53 when none matches; error
/// 75 when a match is read-only, before anything is deleted. Links are removed, never followed.
/// The names are removed from the folder they were listed in, by its handle.
/// Returns the number of files deleted.
size_t DeleteByPattern(TextView pattern);

/// Creates one folder level. 75 when something of that name exists, 76 when the parent is missing.
void MakeFolder(TextView path);

/// What a whole-file write does when the target's name is taken.
enum class Existing {
  kReplace,  // the new file takes the name's place (a link there is replaced, not followed)
  kKeep,     // error 58 and the entry is left as it was (a link counts, even a dangling one)
};

/// Writes `bytes` to a new temporary file beside `native` (created exclusively, with the mode
/// of any new file), flushes it to disk and renames it into place, so a reader sees the old
/// file or the whole new one, never a mix. A link at the target is never written through:
/// the rename replaces the link itself. On any failure the temporary file is removed and the
/// earlier entry is left whole. A replaced file keeps its permissions; a read-only target
/// fails with 70, a folder with 75.
void WriteFileAtomically(const std::string& native, std::span<const uint8_t> bytes,
                         Existing existing = Existing::kReplace);
/// The same for a file made of several pieces, written in order (a header and the data it
/// describes, with no joined copy).
void WriteFileAtomically(const std::string& native, std::span<const std::span<const uint8_t>> pieces,
                         Existing existing = Existing::kReplace);

/// The same for a file whose bytes `fill` writes into the temporary file's descriptor, in any
/// order (WriteAllAt). It returns false, with errno set, when a write fails; whatever it
/// throws leaves the earlier entry whole too.
void WriteFileAtomically(const std::string& native, const std::function<bool(int fd)>& fill,
                         Existing existing = Existing::kReplace);
/// Writes all of `bytes` at `offset` of an open file (retrying short writes); false with errno set.
bool WriteAllAt(int fd, uint64_t offset, std::span<const uint8_t> bytes);

/// Copies a file the same way: the destination gets the source's permissions. The source
/// must be a regular file: 53 for a folder, 75 for a pipe or a device (not waited on).
void CopyFileAtomically(const std::string& source, const std::string& destination,
                        Existing existing = Existing::kReplace);

/// What holds a name, without following a link there: a link is kOther whatever it
/// points to, dangling or not.
enum class EntryKind { kNone, kFolder, kOther };
EntryKind EntryAt(const std::string& native);

/// Makes a folder the process's current folder (error 76 when it is not one).
void SetCurrentFolder(TextView path);
/// The process's current folder.
Text CurrentFolder();

namespace testing {
/// Makes the next write of file data on this thread fail with `errnum` (ENOSPC, EACCES...),
/// as a full disk or a revoked permission would. 0 clears it.
void FailNextWrite(int errnum);
/// Runs `action` in DeleteByPattern between the listing and the first removal, as another
/// program could act then; an empty function clears it.
void BeforePatternRemoval(std::function<void()> action);
}  // namespace testing

}  // namespace qor::platform
