// The Zip DLL's interface: the records the library hands over and the three functions
// zip32.so exports. Shared by the library (which loads zip32.so at run time) and zip32.so.
#pragma once

#include <cstdint>

extern "C" {

/// Called with a message and its length; returns 0.
typedef int (*ZipMessageRoutine)(const char* text, unsigned long length);
/// Asked for a password (buffer, its size, prompt, file name); 0 supplies none.
typedef int (*ZipPasswordRoutine)(char* buffer, int size, const char* prompt, const char* name);
/// Given a buffer of kZipCommentSize bytes, returns it holding the archive comment.
typedef char* (*ZipCommentRoutine)(char* buffer);
/// Called once per file with its name and size before it is packed; non-zero cancels.
typedef int (*ZipServiceRoutine)(const char* name, unsigned long size);

/// The routine record: four routine addresses in this order.
struct ZipRoutines {
  ZipMessageRoutine message;
  ZipPasswordRoutine password;
  ZipCommentRoutine comment;
  ZipServiceRoutine service;
};

/// The option record: 120 bytes. All zero means the defaults: deflate (or stored, for data
/// that deflate does not shrink), names stored as the disk has them, no password, no comment,
/// create or update (an entry whose file has the size and time it records is kept as it is),
/// a named folder refused.
struct ZipOptions {
  /// Non-zero: a named folder is packed with everything below it, under names relative to
  /// the current folder (hidden entries, names beginning with ".", left out as a listing
  /// leaves them out).
  unsigned char recurse;
  /// Non-zero: the archive is made new, replacing the old one only once complete, instead
  /// of being updated (an entry of the old archive that is not named again does not stay).
  unsigned char fresh;
  unsigned char reserved[118];
};

/// The name record: the names of the files to pack, then null pointers.
enum { kZipMaxNames = 1001, kZipCommentSize = 4097 };
struct ZipNames {
  const char* name[kZipMaxNames];
};

/// Results of the three functions.
enum ZipResult {
  kZipOk = 0,
  kZipNothingToDo = 1,     // no names
  kZipBadArgument = 2,     // a null record, a count out of range
  kZipFileUnreadable = 3,  // a named file is missing or cannot be read: nothing was written
  kZipArchiveError = 4,    // the archive cannot be opened, is not a ZIP file, or cannot be written
  kZipCancelled = 5,       // the service routine asked to stop: nothing was written
  kZipPartial = 6,         // files named or found were left out for their names (a "." or ".." level,
                           // each reported through the message routine); the archive holds the rest
};

typedef int (*ZpInitFunction)(ZipRoutines* routines);
typedef int (*ZpSetOptionsFunction)(ZipOptions* options);
typedef int (*ZpArchiveFunction)(int32_t count, const char* archive, ZipNames* names);

/// Texts are in the system's single-byte code page (Windows-1252).
int ZpInit(ZipRoutines* routines);
int ZpSetOptions(ZipOptions* options);
/// Creates or updates `archive` with the named files, found relative to the current folder.
/// A link is packed as the file it points to when that file lies inside the current
/// folder; any other link is left out and reported through the message routine.
int ZpArchive(int32_t count, const char* archive, ZipNames* names);

}  // extern "C"

static_assert(sizeof(ZipOptions) == 120);
static_assert(sizeof(ZipNames) == kZipMaxNames * sizeof(const char*));
