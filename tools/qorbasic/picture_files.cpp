/*
 * Brings pictures in from a file or standard input and puts encoded bytes out to a file or
 * standard output. Input from a pipe is spooled to a temporary file, so the later steps deal with
 * a path in both cases. On the way out the format is settled first, then the destination is
 * checked, and the write for a file repeats that check before handing over to the atomic writer.
 * Library errors get the path concerned added to their description, which keeps the command from
 * naming its input instead.
 */
#include "picture_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "Command.h"
#include "messages.h"
#include "qor/core/runtime/ErrorInfo.h"
#include "qor/core/runtime/PixelLimit.h"
#include "qor/core/value/Text.h"
#include "qor/platform/fs/FileOps.h"
#include "qor/platform/fs/FsError.h"
#include "qor/platform/imagefiles/ico_reader.h"

namespace qor::tool {

namespace {

// The result keeps its dot (".jpg"), and is empty for a name without an extension.
std::string LowerExtension(const std::string& path) {
  const std::string ext = std::filesystem::path(path).extension().string();
  return ToUtf8(LowerCase(FromUtf8(ext)));
}

// Writes all of `bytes` to `fd`; false (errno set) when a write fails.
bool WriteAll(int fd, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // A pipe may take only part of the bytes, so each round goes on from what was accepted.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // A signal that interrupts the call before anything was written is no failure; the same piece
    // is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

[[noreturn]] void RaiseExists(const std::string& out) {
  Raise(err::kFileExists, StandardDescription(err::kFileExists) + u": " + FromUtf8(out) + u" (" +
                              FromUtf8(Tr("--force replaces it")) + u")");
}

std::filesystem::path FolderOf(const std::string& out) {
  const std::filesystem::path folder = std::filesystem::path(out).parent_path();
  // A bare name such as "a.jpg" has an empty parent path, which would not pass as a directory; "."
  // stands for the current folder.
  return folder.empty() ? std::filesystem::path(".") : folder;
}

}  // namespace

void RaiseFileErrorAt(int error, const std::string& path) {
  const int32_t number = platform::ErrorNumberForErrno(error, path);
  Raise(number, StandardDescription(number) + u": " + FromUtf8(path));
}

void RaiseNotAFile(const std::string& path, bool folder) {
  Raise(err::kPathFileAccess, StandardDescription(err::kPathFileAccess) + u": " + FromUtf8(path) + u" (" +
                                  FromUtf8(folder ? Tr("a folder, not a file") : Tr("not a regular file")) + u")");
}

PictureKind KindOfBytes(std::span<const uint8_t> head) {
  static constexpr uint8_t kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // Each signature test looks at the length first, so a short or empty head is not read past its
  // end.
  if (head.size() >= sizeof kPng && std::memcmp(head.data(), kPng, sizeof kPng) == 0) return PictureKind::kPng;
  if (head.size() >= 2 && head[0] == 'B' && head[1] == 'M') return PictureKind::kBmp;
  if (head.size() >= 4 && std::memcmp(head.data(), "GIF8", 4) == 0) return PictureKind::kGif;
  if (head.size() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return PictureKind::kJpeg;
  if (platform::LooksLikeIcon(head)) return PictureKind::kIcon;
  return PictureKind::kUnknown;
}

std::vector<uint8_t> ReadStandardInput() {
  // The cap follows the pixel limit, so --max-pixels raises or lowers it as well.
  const uint64_t limit = MaxPictureFileBytes();
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> buffer(1 << 16);
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) platform::RaiseFileError(errno, "-");
    if (n == 0) return bytes;
    // Tested before the block is appended, so the collected bytes never pass the limit and an
    // endless pipe is stopped.
    if (bytes.size() + static_cast<uint64_t>(n) > limit) {
      Raise(err::kInvalidPicture,
            StandardDescription(err::kInvalidPicture) + u": " +
                FromUtf8(Fmt(Tr("standard input holds more than %llu bytes, more than any picture within the pixel "
                                "limit (--max-pixels)"),
                             static_cast<unsigned long long>(limit))));
    }
    bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + n);
  }
}

InputFile::InputFile(const std::string& name) : path_(name) {
  // A named file is not opened here; if it is missing, that shows when Kind or a loader opens it.
  if (name != "-") return;
  const std::vector<uint8_t> bytes = ReadStandardInput();
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkstemp overwrites the X's in this string, so the path is
  // taken from it only after the call.
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qorbasic-stdin-XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) platform::RaiseFileError(errno, pattern);
  path_ = pattern;
  temporary_ = true;
  const bool written = WriteAll(fd, bytes);
  // Saved at once, because close may change errno before the error is raised.
  const int error = errno;
  ::close(fd);
  if (!written) {
    ::unlink(path_.c_str());  // the destructor does not run for a constructor that throws
    platform::RaiseFileError(error, path_);
  }
}

InputFile::~InputFile() {
  // Only the spooled copy is removed; a file the user named stays.
  if (temporary_) ::unlink(path_.c_str());
}

PictureKind InputFile::Kind() const {
  // Non-blocking, so a pipe named as the input is refused below rather than waited on.
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) RaiseFileErrorAt(errno, path_);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    // If fstat itself failed, st is still zeroed, so the message says "not a regular file" and not
    // "a folder".
    RaiseNotAFile(path_, S_ISDIR(st.st_mode));
  }
  uint8_t head[16] = {};
  ssize_t n;
  do {
    n = ::read(fd, head, sizeof head);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  // An empty file gives an empty span, not 16 zero bytes that could be taken for content.
  return KindOfBytes(std::span(head, n > 0 ? static_cast<size_t>(n) : 0));
}

std::optional<OutputFormat> FormatOfName(const std::string& path) {
  // Compared in lower case, so "A.JPG" is a JPEG too.
  const std::string ext = LowerExtension(path);
  if (ext == ".bmp") return OutputFormat::kBmp;
  if (ext == ".jpg" || ext == ".jpeg") return OutputFormat::kJpeg;
  return std::nullopt;
}

OutputFormat ParseFormat(const std::string& text) {
  const std::string lower = ToUtf8(LowerCase(FromUtf8(text)));
  if (lower == "jpg" || lower == "jpeg") return OutputFormat::kJpeg;
  if (lower == "bmp") return OutputFormat::kBmp;
  throw UsageError(Fmt(Tr("--format takes jpg or bmp, not '%s'"), text.c_str()));
}

OutputFormat OutputFormatFor(const std::string& out, const std::string& format_option) {
  if (out == "-") {
    if (format_option.empty()) throw UsageError(Tr("writing to standard output (-) needs --format jpg or bmp"));
    return ParseFormat(format_option);
  }
  const std::optional<OutputFormat> named = FormatOfName(out);
  if (!named) {
    std::error_code ec;
    // A missing folder is reported ahead of a bad extension. The error_code overload makes a
    // failed lookup return false where the other would throw.
    if (!std::filesystem::is_directory(FolderOf(out), ec)) {
      Raise(err::kPathNotFound, StandardDescription(err::kPathNotFound) + u": " + FromUtf8(FolderOf(out).string()));
    }
    throw UsageError(Fmt(Tr("OUT must end in .bmp, .jpg or .jpeg: %s"), out.c_str()));
  }
  // The parsed formats are compared, not the words, so "--format jpeg" agrees with "a.jpg".
  if (!format_option.empty() && ParseFormat(format_option) != *named) {
    throw UsageError(Fmt(Tr("--format %s contradicts the extension of %s"), format_option.c_str(), out.c_str()));
  }
  return *named;
}

void CheckOutput(const std::string& out, bool force) {
  if (out == "-") {
    // As compressors do: a picture's bytes would only garble the terminal.
    if (!force && ::isatty(STDOUT_FILENO)) {
      throw UsageError(Tr("a picture is not written to a terminal: redirect standard output, or use --force"));
    }
    return;
  }
  std::error_code ec;
  const std::filesystem::path folder = FolderOf(out);
  if (!std::filesystem::is_directory(folder, ec)) {
    Raise(err::kPathNotFound, StandardDescription(err::kPathNotFound) + u": " + FromUtf8(folder.string()));
  }
  // symlink_status does not follow links, so a link whose target is gone still counts as an
  // existing file and needs --force. The next test does follow them: a link to a folder is refused
  // like the folder itself, with --force or without.
  const auto status = std::filesystem::symlink_status(out, ec);
  if (std::filesystem::is_directory(std::filesystem::status(out, ec))) {
    Raise(err::kPathFileAccess, StandardDescription(err::kPathFileAccess) + u": " + FromUtf8(out));
  }
  if (!force && std::filesystem::exists(status)) RaiseExists(out);
}

void WriteOutput(const std::string& out, std::span<const uint8_t> bytes, bool force) {
  const std::span<const uint8_t> pieces[] = {bytes};
  WriteOutput(out, pieces, force);
}

void WriteOutput(const std::string& out, std::span<const std::span<const uint8_t>> pieces, bool force) {
  if (out == "-") {
    // The pieces go straight to the descriptor, without CheckOutput. The terminal test therefore
    // takes place only if the caller ran CheckOutput beforehand.
    for (const std::span<const uint8_t> piece : pieces) {
      if (!WriteAll(STDOUT_FILENO, piece)) RaiseFileErrorAt(errno, "-");
    }
    return;
  }
  WriteOutputFile(out, force, [&](platform::Existing existing) {
    platform::WriteFileAtomically(out, pieces, existing);
    // The callback type asks for a result, which this overload does not use.
    return true;
  });
}

bool WriteOutputFile(const std::string& out, bool force, const std::function<bool(platform::Existing)>& write) {
  CheckOutput(out, force);
  try {
    // CheckOutput only saw the state a moment ago. Without --force the writer is told to keep an
    // existing file, so one that appeared in between is not overwritten and comes back as
    // kFileExists.
    return write(force ? platform::Existing::kReplace : platform::Existing::kKeep);
  } catch (const ErrorInfo& e) {
    if (e.Number() == err::kFileExists) RaiseExists(out);  // taken since the check
    // A description with more than the standard wording already says what it is about and passes
    // unchanged. Only a bare one gets the output's path.
    if (e.Description() != StandardDescription(e.Number())) throw;
    Raise(e.Number(), e.Description() + u": " + FromUtf8(out));  // the output, not the command's input
  }
}

void AddPictureCommandOptions(CLI::App& sub, bool& force) {
  sub.add_flag("--force", force,
               Tr("Replace an existing output file, whole (default: an existing file is never replaced)"));
  // The parser calls SetMaxPixels while it reads the arguments, so the limit is in force before
  // the command runs. The range check refuses 0, and its empty description keeps the range out of
  // the help text.
  sub.add_option_function<uint64_t>("--max-pixels", &SetMaxPixels,
                                    Tr("Largest picture read, in pixels (default 178956970, or QOR_MAX_PIXELS)"))
      ->check(CLI::Range(uint64_t{1}, UINT64_MAX).description(""));
}

}  // namespace qor::tool
