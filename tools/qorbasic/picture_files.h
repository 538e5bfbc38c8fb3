// Where the pictures of `convert` and `thumb` come from and go to: a file or a pipe ("-").
// An input's kind is read from its first bytes, whatever its name; an output's format comes
// from its name (or --format for a pipe). An existing output is replaced only with --force,
// and always whole: the new bytes go to a temporary file beside it that is renamed into place.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "qor/platform/fs/FileOps.h"

namespace CLI {
class App;
}

namespace qor::tool {

enum class PictureKind { kUnknown, kPng, kBmp, kGif, kJpeg, kIcon };
enum class OutputFormat { kBmp, kJpeg };

/// The kind of picture the bytes begin with (the signatures of PNG, BMP, GIF, JPEG and ICO).
PictureKind KindOfBytes(std::span<const uint8_t> head);

/// An input named on the command line, as a file the loaders can open: the file itself, or
/// standard input ("-") copied whole to a temporary file that is removed with this object.
class InputFile {
 public:
  explicit InputFile(const std::string& name);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  const std::string& Path() const { return path_; }
  /// The picture kind found in the file's first bytes; raises 53/76 when the file is missing.
  PictureKind Kind() const;

 private:
  std::string path_;
  bool temporary_ = false;
};

/// Standard input read whole, at most MaxPictureFileBytes() (481 naming --max-pixels past it).
std::vector<uint8_t> ReadStandardInput();

/// Raises the runtime's number for a failed file call on `path`, the path after the description.
[[noreturn]] void RaiseFileErrorAt(int error, const std::string& path);
/// Raises 75 for an input that is a folder (saying so) or another thing that is not a file.
[[noreturn]] void RaiseNotAFile(const std::string& path, bool folder);

/// Declares the options `convert` and `thumb` share: --force (into `force`) and --max-pixels.
void AddPictureCommandOptions(CLI::App& sub, bool& force);

/// The format an output name asks for by its extension (.bmp, .jpg, .jpeg), if any.
std::optional<OutputFormat> FormatOfName(const std::string& path);

/// "jpg"/"jpeg" or "bmp" from --format; a UsageError otherwise.
OutputFormat ParseFormat(const std::string& text);

/// The output format of a single conversion: from the name, or from --format for "-"; a
/// UsageError when neither gives one or when they disagree.
OutputFormat OutputFormatFor(const std::string& out, const std::string& format_option);

/// Checks before any work that `out` can be written: its folder exists (76) and, without
/// `force`, no file of that name exists (58, with a hint at --force). "-" passes unless it is
/// a terminal and `force` is not given (a UsageError).
void CheckOutput(const std::string& out, bool force);

/// Writes `bytes` as `out` (standard output for "-") through the platform's atomic writer:
/// an existing file is replaced whole with `force`, and never without it (58).
void WriteOutput(const std::string& out, std::span<const uint8_t> bytes, bool force);
/// The same for a file made of pieces written in order (a header and rows kept elsewhere).
void WriteOutput(const std::string& out, std::span<const std::span<const uint8_t>> pieces, bool force);
/// The same checks and errors for a file (not "-") that `write` puts in place itself with the
/// platform's atomic writer, told whether an existing file may be replaced; its result is returned.
bool WriteOutputFile(const std::string& out, bool force, const std::function<bool(platform::Existing)>& write);

}  // namespace qor::tool
