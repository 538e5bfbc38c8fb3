// `qorbasic convert IN OUT [--background RRGGBB] [--grey] [--resize WxH] [--mirror h|v]
// [--rotate 90|180|270] [--quality N] [--sampling H1xV1,H2xV2,H3xV3] [--comment TEXT]
// [--format jpg|bmp] [--force] [--threads N]`: a picture file turned into a BMP or JPEG file,
// with the transforms applied in the order they are given. `convert IN... FOLDER` converts a
// batch on every core, one image per core with one encoder thread each.
//
// The file is organised as input (one loader per kind of picture, chosen by the file's first
// bytes), transforms and output (the file's bytes built in memory, then put in place whole).
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Command.h"
#include "convert_batch.h"
#include "jpeg_output.h"
#include "messages.h"
#include "picture_files.h"
#include "qor/core/runtime/ErrorInfo.h"
#include "qor/core/value/Text.h"
#include "qor/imaging/dib/cImage.h"
#include "qor/imaging/io/Pictures.h"
#include "qor/imaging/io/jpeg_from_bmp.h"
#include "qor/imaging/io/picture_steps.h"
#include "qor/platform/gdi/Gdi.h"
#include "qor/platform/imagefiles/file_bytes.h"
#include "qor/platform/memory/LargeBlocks.h"
#include "qor/platform/pictures/PictureLoader.h"

namespace qor::tool {

namespace {

using ImagePtr = std::shared_ptr<cImage>;

// Input ------------------------------------------------------------------------------------

/// The picture of `name` ("-": standard input), read as its first bytes say, at 24 bits (what
/// both outputs hold), transparent pixels over `background`; a large file is read on up to
/// `threads` threads (0: as many as suit it).
ImagePtr LoadInput(const std::string& name, gdi::ColorRef background, int threads) {
  const ImageLoadOptions options{background, 24, threads};
  const std::vector<uint8_t> input = name == "-" ? ReadStandardInput() : std::vector<uint8_t>();
  try {
    ImagePtr image = name == "-" ? LoadImageBytes(input, options) : LoadImage(FromUtf8(name), options);
    // The file's bytes and the decoded picture are gone now; their blocks, kept for reuse,
    // would serve none of the later steps (other sizes) and only add to the peak.
    memory::TrimLargeBlocks();
    return image;
  } catch (const ErrorInfo& e) {
    // The library names files; standard input is named here, and the option that moves a limit.
    Text d = e.Description();
    const Text standard = StandardDescription(e.Number());
    if (name == "-" && d.starts_with(standard)) {
      d = standard + u": " + FromUtf8(Tr("standard input")) + d.substr(standard.size());
    }
    if (dynamic_cast<const PictureTooLarge*>(&e)) d += u"; " + FromUtf8(Tr("--max-pixels N raises the limit"));
    if (d == e.Description()) throw;
    Raise(e.Number(), d);
  }
}

/// A JPEG file converted to BMP as it stands (no transform): decoded a band of rows at a time
/// straight into the BMP file, never the whole picture in memory. False, with nothing
/// written, when the input is not a JPEG file the decoder reads: the general path then
/// converts it or tells why it cannot.
bool ConvertJpegToBmp(const std::string& input, const std::string& output, bool force, int threads) {
  if (input == "-" || output == "-") return false;
  // Told by the first bytes before the file is read, so another kind is read only once.
  try {
    if (InputFile(input).Kind() != PictureKind::kJpeg) return false;
  } catch (const ErrorInfo&) {
    return false;  // the general path tells what is wrong with the input
  }
  UninitialisedVector<uint8_t> bytes;  // filled by the read: not zeroed first
  if (!platform::ReadFileBytes(input, bytes, threads)) return false;
  const std::span<const uint8_t> jpeg(bytes.data(), bytes.size());
  if (KindOfBytes(jpeg) != PictureKind::kJpeg) return false;
  return WriteOutputFile(
      output, force, [&](platform::Existing existing) { return platform::WriteJpegAsBmp24(jpeg, output, existing); });
}

/// A BMP file of 24 bits converted to JPEG as it stands (no transform): its rows are read a
/// band at a time as the encoder samples them, never the whole picture in memory. False,
/// with nothing written, for any other input: the general path then converts it or tells why
/// it cannot.
bool ConvertBmpToJpeg(const std::string& input, const std::string& output, const JpegOptions& jpeg, bool force) {
  if (input == "-" || output == "-" || jpeg.grey) return false;
  const std::optional<std::vector<uint8_t>> file = EncodeBmpFileAsJpeg(FromUtf8(input), SettingsOf(jpeg));
  if (!file) return false;
  WriteOutput(output, *file, force);
  return true;
}

// Transforms -------------------------------------------------------------------------------

struct Step {
  enum Kind { kGrey, kResize, kMirror, kRotate } kind;
  int a = 0;  // resize width, mirror 1 for vertical, rotate degrees
  int b = 0;  // resize height
};

ImagePtr ApplyStep(const cImage& image, const Step& step) {
  ImagePtr out;
  switch (step.kind) {
    case Step::kGrey:
      out = LuminanceImage(image);
      break;
    case Step::kResize:
      out = image.Resample(step.a, step.b);
      break;
    case Step::kMirror:
      out = image.Mirror(step.a != 0);
      break;
    case Step::kRotate:
      out = image.Rotate(step.a);
      break;
  }
  if (!out || out->hdc() == 0) Raise(err::kOutOfMemory);
  return out;
}

Step ParseResize(const std::string& text) {
  int w = 0, h = 0;
  char x = 0, extra = 0;
  if (std::sscanf(text.c_str(), "%d%c%d%c", &w, &x, &h, &extra) != 3 || (x != 'x' && x != 'X') || w <= 0 || h <= 0) {
    throw UsageError(Fmt(Tr("--resize takes WxH with positive whole numbers, not '%s'"), text.c_str()));
  }
  return Step{Step::kResize, w, h};
}

Step ParseMirror(const std::string& text) {
  if (text == "h") return Step{Step::kMirror, 0, 0};
  if (text == "v") return Step{Step::kMirror, 1, 0};
  throw UsageError(Fmt(Tr("--mirror takes h or v, not '%s'"), text.c_str()));
}

Step ParseRotate(const std::string& text) {
  if (text == "90" || text == "180" || text == "270") return Step{Step::kRotate, std::stoi(text), 0};
  throw UsageError(Fmt(Tr("--rotate takes 90, 180 or 270, not '%s'"), text.c_str()));
}

gdi::ColorRef ParseBackground(const std::string& text) {
  unsigned rgb = 0;
  char extra = 0;
  if (text.size() != 6 || std::sscanf(text.c_str(), "%6x%c", &rgb, &extra) != 1) {
    throw UsageError(Fmt(Tr("--background takes RRGGBB in hexadecimal, not '%s'"), text.c_str()));
  }
  return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}

// Output -----------------------------------------------------------------------------------

/// Writes the image as `output`: a BMP file straight from the image's rows after its header,
/// a JPEG file as the encoder makes it.
void WriteImage(const cImage& image, const std::string& output, OutputFormat format, const JpegOptions& jpeg,
                bool force) {
  if (format == OutputFormat::kBmp) {
    const platform::Bmp24File file = Bmp24FileOf(image);
    const std::span<const uint8_t> pieces[] = {file.header, file.rows};
    WriteOutput(output, pieces, force);
    return;
  }
  WriteOutput(output, EncodeImage(image, jpeg), force);
}

}  // namespace

class ConvertCommand : public Command {
 public:
  const char* Name() const override { return "convert"; }
  const char* Summary() const override { return Tr("Convert a picture file, applying transforms in the order given"); }
  void Configure(CLI::App& sub) override {
    sub.add_option("paths", paths_,
                   Tr("IN OUT, or IN... FOLDER for a batch. IN is a PNG, BMP, GIF, JPEG or ICO file, known by its "
                      "content whatever its name; - reads standard input. OUT ends in .bmp (24-bit) or .jpg/.jpeg; "
                      "- writes standard output (then --format is required)"))
        ->required()
        ->expected(2, -1);
    sub.add_option("--quality", quality_, Tr("JPEG quality 1 to 100 (default 75)"));
    sub.add_option("--sampling", sampling_,
                   Tr("JPEG sampling factors H1xV1,H2xV2,H3xV3, each 1 to 4 (default 2x2,1x1,1x1)"));
    sub.add_option("--comment", comment_,
                   Tr("JPEG comment, stored in Windows-1252: other characters are refused (default none)"));
    sub.add_option("--threads", threads_,
                   Tr("Threads of the whole conversion, reading the file and encoding, 1 to 256 (default: every core "
                      "from a megapixel up, else 1)"))
        ->check(CLI::Range(1, 256).description(""));  // the range is in the description
    sub.add_option("--format", format_,
                   Tr("Output format jpg or bmp: of a batch (default jpg), of standard output (required), else it "
                      "must agree with OUT's extension"));
    sub.add_option(
        "--background", background_,
        Tr("Colour RRGGBB under transparent pixels, for every kind of input (default F0F0F0, the button face)"));
    AddPictureCommandOptions(sub, force_);
    // Transforms are recorded as they are parsed, so they run in command-line order.
    sub.add_flag_function(
           "--grey",
           [this](int64_t) {
             pending_.push_back({"grey", ""});
           },
           Tr("Luminance Y = 0.299 R + 0.587 G + 0.114 B rounded (not the bitmap class's Greyscale, "
              "which takes the nearest grey of its ramp); a JPEG output becomes a one-component "
              "file whose Y plane is that of the colour encoding"))
        ->trigger_on_parse();
    sub.add_option_function<std::string>(
           "--resize",
           [this](const std::string& v) {
             pending_.push_back({"resize", v});
           },
           Tr("Resample to WxH"))
        ->trigger_on_parse();
    sub.add_option_function<std::string>(
           "--mirror",
           [this](const std::string& v) {
             pending_.push_back({"mirror", v});
           },
           Tr("Mirror: h left-right, v top-bottom"))
        ->trigger_on_parse();
    sub.add_option_function<std::string>(
           "--rotate",
           [this](const std::string& v) {
             pending_.push_back({"rotate", v});
           },
           Tr("Rotate 90 (counter-clockwise), 180 or 270"))
        ->trigger_on_parse();
  }
  std::string Subject() const override { return paths_.size() == 2 ? paths_.front() : std::string(); }
  int Run() override {
    std::vector<Step> steps;
    for (const auto& [name, value] : pending_) {
      if (name == "grey") steps.push_back(Step{Step::kGrey});
      if (name == "resize") steps.push_back(ParseResize(value));
      if (name == "mirror") steps.push_back(ParseMirror(value));
      if (name == "rotate") steps.push_back(ParseRotate(value));
    }
    const gdi::ColorRef background =
        background_.empty() ? gdi::GetSysColor(gdi::kButtonFace & 0xFF) : ParseBackground(background_);
    JpegOptions jpeg = JpegSettings(steps);
    auto convert = [&](const std::string& input, const std::string& output, OutputFormat format) {
      if (steps.empty() && format == OutputFormat::kBmp && ConvertJpegToBmp(input, output, force_, jpeg.threads))
        return;
      if (steps.empty() && format == OutputFormat::kJpeg && ConvertBmpToJpeg(input, output, jpeg, force_)) return;
      ImagePtr image = LoadInput(input, background, jpeg.threads);
      for (const Step& step : steps) {
        // A JPEG output takes the luminance in the encoder, from the colour picture.
        if (step.kind == Step::kGrey && format == OutputFormat::kJpeg) continue;
        image = ApplyStep(*image, step);
      }
      WriteImage(*image, output, format, jpeg, force_);
    };

    const std::string& last = paths_.back();
    std::error_code ec;
    if (paths_.size() > 2 || std::filesystem::is_directory(last, ec)) {
      const OutputFormat format = ParseFormat(format_.empty() ? "jpg" : format_);
      const std::vector<std::string> inputs(paths_.begin(), paths_.end() - 1);
      for (const std::string& in : inputs) {
        if (in == "-") throw UsageError(Tr("standard input (-) cannot be part of a batch"));
      }
      if (last == "-") throw UsageError(Tr("a batch writes into a folder, not to standard output (-)"));
      if (!std::filesystem::is_directory(last, ec)) {
        Raise(err::kPathNotFound, StandardDescription(err::kPathNotFound) + u": " + FromUtf8(last));
      }
      jpeg.threads = 1;  // the batch already keeps every core busy with one image each
      const char* ext = format == OutputFormat::kBmp ? ".bmp" : ".jpg";
      std::vector<BatchJob> jobs = PlanBatch(inputs, last, ext);
      for (BatchJob& job : jobs) {
        if (!job.failure.empty()) continue;
        try {
          CheckOutput(job.output, force_);
        } catch (const ErrorInfo& e) {
          job.failure = "error " + std::to_string(e.Number()) + ": " + ToUtf8(e.Description());
        }
      }
      return RunBatch(jobs, [&](const BatchJob& job) { convert(job.input, job.output, format); }) == 0 ? 0 : 1;
    }
    const OutputFormat format = OutputFormatFor(last, format_);
    CheckOutput(last, force_);
    convert(paths_.front(), last, format);
    return 0;
  }

 private:
  // The encoder's settings, checked before any work.
  JpegOptions JpegSettings(const std::vector<Step>& steps) const {
    JpegOptions jpeg;
    jpeg.quality = quality_;
    jpeg.comment = comment_;
    jpeg.threads = threads_;
    for (const Step& step : steps) jpeg.grey = jpeg.grey || step.kind == Step::kGrey;
    if (jpeg.grey && !sampling_.empty()) throw UsageError(Tr("--sampling and --grey exclude each other"));
    if (!sampling_.empty()) jpeg.sampling = ParseSampling(sampling_);
    CheckJpegOptions(jpeg);
    return jpeg;
  }

  std::vector<std::string> paths_;
  int quality_ = 75;
  std::string sampling_;
  std::string comment_;
  int threads_ = 0;
  std::string format_;
  std::string background_;
  bool force_ = false;
  std::vector<std::pair<std::string, std::string>> pending_;
};

QOR_TOOL_COMMAND(ConvertCommand);

}  // namespace qor::tool
