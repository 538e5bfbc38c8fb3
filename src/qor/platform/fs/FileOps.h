// File operations of the platform: deletion by pattern, folder creation, whole-file writes
// that never leave a half-written file, copies, and the process's current folder.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "qor/core/Text.h"

namespace qor::platform {

/// Deletes every normal file (not a folder, not hidden or system) that matches the pattern's
/// last level in its folder; nothing in any other folder. Error 53 when none matches; error
/// 75 when a match is read-only, before anything is deleted. Links are removed, never followed.
/// Returns the number of files deleted.
size_t DeleteByPattern(TextView pattern);

/// Creates one folder level. 75 when something of that name exists, 76 when the parent is missing.
void MakeFolder(TextView path);

/// Replaces `native` with `bytes` through a temporary file in the same folder and a rename:
/// on any failure the earlier file is left whole and the temporary file is removed.
/// An existing target keeps its permissions; a read-only target fails with 70.
void WriteFileAtomically(const std::string& native, std::span<const uint8_t> bytes);

/// Copies a file the same way: the destination gets the source's permissions.
void CopyFileAtomically(const std::string& source, const std::string& destination);

/// Makes a folder the process's current folder (error 76 when it is not one).
void SetCurrentFolder(TextView path);
/// The process's current folder.
Text CurrentFolder();

namespace testing {
/// Makes the next write of file data on this thread fail with `errnum` (ENOSPC, EACCES...),
/// as a full disk or a revoked permission would. 0 clears it.
void FailNextWrite(int errnum);
}  // namespace testing

}  // namespace qor::platform
