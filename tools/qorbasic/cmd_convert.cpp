// `qorbasic convert IN OUT [--background RRGGBB] [--grey] [--resize WxH] [--mirror h|v]
// [--rotate 90|180|270] [--quality N] [--sampling H1xV1,H2xV2,H3xV3] [--comment TEXT] [--threads N]`:
// a picture file turned into a BMP or JPEG file, with the bitmap class's transforms applied in the
// order they are given. `convert IN... FOLDER [--format jpg|bmp]` converts a batch on every core,
// one image per core with one encoder thread each.
//
// The file is organised as input (one loader per kind of file), transforms and output, so a
// new input or output format is one more function and one more line in its dispatcher.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Command.h"
#include "convert_batch.h"
#include "jpeg_output.h"
#include "qor/core/ErrorInfo.h"
#include "qor/core/PixelLimit.h"
#include "qor/core/Text.h"
#include "qor/imaging/dialog/CDImage.h"
#include "qor/imaging/dib/cImage.h"
#include "qor/platform/gdi/Gdi.h"
#include "qor/platform/pictures/PictureLoader.h"
#include "qor/platform/windows/Form.h"

namespace qor::tool {

namespace {

using ImagePtr = std::shared_ptr<cImage>;

std::string Extension(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return ToUtf8(LowerCase(FromUtf8(path.substr(dot))));
}

// Input ------------------------------------------------------------------------------------

/// A bitmap image holding a picture: bitmaps keep their depth; icons are drawn over the background.
ImagePtr ImageFromPicture(const platform::Picture& picture, gdi::ColorRef background) {
  auto image = std::make_shared<cImage>();
  if (picture.Type() == platform::Picture::kIcon) {
    if (!image->Create(picture.PixelWidth(), picture.PixelHeight(), 24)) Raise(err::kOutOfMemory);
    gdi::FillSolid(image->hdc(), 0, 0, image->Width(), image->Height(), background);
    picture.Render(image->hdc(), 0, 0, image->Width(), image->Height());
    return image;
  }
  int16_t bits = 0;
  if (!image->CopyStdPicture(&picture, bits)) {
    // Depths the bitmap class does not hold (32 bits) come over as 24.
    bits = 24;
    if (!image->CopyStdPicture(&picture, bits)) Raise(err::kInvalidPicture);
  }
  return image;
}

/// BMP, GIF, JPEG and icon files, through the platform's picture loader.
ImagePtr LoadWithPictureLoader(const std::string& path, gdi::ColorRef background) {
  platform::PicturePtr picture = platform::LoadPicture(FromUtf8(path), background);
  if (!picture) Raise(err::kInvalidPicture);
  return ImageFromPicture(*picture, background);
}

/// PNG files, through the library's own decoder (clsCDImage.LoadPng on a form of this
/// thread's), transparent pixels composited over `background`.
ImagePtr LoadWithPngDecoder(const std::string& path, gdi::ColorRef background) {
  const platform::FormPtr form = platform::Form::Create();
  clsCDImage loader;
  const platform::PicturePtr picture = loader.LoadPng(FromUtf8(path), *form, static_cast<int32_t>(background));
  if (!picture) Raise(std::filesystem::is_regular_file(path) ? err::kInvalidPicture : err::kFileNotFound);
  return ImageFromPicture(*picture, background);
}

ImagePtr LoadInput(const std::string& path, gdi::ColorRef background, gdi::ColorRef png_background) {
  const std::string ext = Extension(path);
  if (ext == ".png") return LoadWithPngDecoder(path, png_background);
  if (ext == ".bmp" || ext == ".gif" || ext == ".jpg" || ext == ".jpeg" || ext == ".ico") {
    return LoadWithPictureLoader(path, background);
  }
  throw UsageError("unsupported input file type: " + path);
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
    case Step::kGrey: out = image.Greyscale(); break;
    case Step::kResize: out = image.Resample(step.a, step.b); break;
    case Step::kMirror: out = image.Mirror(step.a != 0); break;
    case Step::kRotate: out = image.Rotate(step.a); break;
  }
  if (!out || out->hdc() == 0) Raise(err::kOutOfMemory);
  return out;
}

Step ParseResize(const std::string& text) {
  int w = 0, h = 0;
  char x = 0, extra = 0;
  if (std::sscanf(text.c_str(), "%d%c%d%c", &w, &x, &h, &extra) != 3 || (x != 'x' && x != 'X') || w <= 0 || h <= 0) {
    throw UsageError("--resize takes WxH with positive whole numbers, not '" + text + "'");
  }
  return Step{Step::kResize, w, h};
}

Step ParseMirror(const std::string& text) {
  if (text == "h") return Step{Step::kMirror, 0, 0};
  if (text == "v") return Step{Step::kMirror, 1, 0};
  throw UsageError("--mirror takes h or v, not '" + text + "'");
}

Step ParseRotate(const std::string& text) {
  if (text == "90" || text == "180" || text == "270") return Step{Step::kRotate, std::stoi(text), 0};
  throw UsageError("--rotate takes 90, 180 or 270, not '" + text + "'");
}

gdi::ColorRef ParseBackground(const std::string& text) {
  unsigned rgb = 0;
  char extra = 0;
  if (text.size() != 6 || std::sscanf(text.c_str(), "%6x%c", &rgb, &extra) != 1) {
    throw UsageError("--background takes RRGGBB in hexadecimal, not '" + text + "'");
  }
  return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}

// Output -----------------------------------------------------------------------------------

void WriteBmp(const cImage& image, const std::string& path) {
  platform::SaveBitmapAsBmp(gdi::GetCurrentObject(image.hdc(), gdi::kObjBitmap), FromUtf8(path));
}

void WriteOutput(const cImage& image, const std::string& path, const JpegOptions& jpeg) {
  const std::string ext = Extension(path);
  if (ext == ".bmp") return WriteBmp(image, path);
  if (ext == ".jpg" || ext == ".jpeg") return WriteJpeg(image, path, jpeg);
  throw UsageError("unsupported output file type: " + path);
}

}  // namespace

class ConvertCommand : public Command {
 public:
  const char* Name() const override { return "convert"; }
  const char* Summary() const override { return "Convert a picture file, applying transforms in the order given"; }
  void Configure(CLI::App& sub) override {
    sub.add_option("paths", paths_, "IN OUT, or IN... FOLDER for a batch (input .png, .bmp, .gif, .jpg, .ico; output .bmp or .jpg)")
        ->required()
        ->expected(2, -1);
    sub.add_option("--quality", quality_, "JPEG quality 1 to 100 (default 75)");
    sub.add_option("--sampling", sampling_, "JPEG sampling factors H1xV1,H2xV2,H3xV3 (default 2x2,1x1,1x1)");
    sub.add_option("--comment", comment_, "JPEG comment");
    sub.add_option("--threads", threads_, "JPEG encoder threads (default: every core from a megapixel up, else 1)")
        ->check(CLI::Range(1, 256));
    sub.add_option("--format", format_, "Output format of a batch: jpg (default) or bmp");
    sub.add_option_function<uint64_t>("--max-pixels", &SetMaxPixels, "Largest picture read, in pixels (default 178956970, or QOR_MAX_PIXELS)")
        ->check(CLI::Range(uint64_t{1}, UINT64_MAX));
    sub.add_option("--background", background_, "Background RRGGBB for transparent pixels (default FFFFFF; for PNG the button face)");
    // Transforms are recorded as they are parsed, so they run in command-line order.
    sub.add_flag_function("--grey", [this](int64_t) { pending_.push_back({"grey", ""}); }, "Greyscale")
        ->trigger_on_parse();
    sub.add_option_function<std::string>("--resize", [this](const std::string& v) { pending_.push_back({"resize", v}); },
                                          "Resample to WxH")
        ->trigger_on_parse();
    sub.add_option_function<std::string>("--mirror", [this](const std::string& v) { pending_.push_back({"mirror", v}); },
                                          "Mirror: h left-right, v top-bottom")
        ->trigger_on_parse();
    sub.add_option_function<std::string>("--rotate", [this](const std::string& v) { pending_.push_back({"rotate", v}); },
                                          "Rotate 90 (counter-clockwise), 180 or 270")
        ->trigger_on_parse();
  }
  int Run() override {
    std::vector<Step> steps;
    for (const auto& [name, value] : pending_) {
      if (name == "grey") steps.push_back(Step{Step::kGrey});
      if (name == "resize") steps.push_back(ParseResize(value));
      if (name == "mirror") steps.push_back(ParseMirror(value));
      if (name == "rotate") steps.push_back(ParseRotate(value));
    }
    const gdi::ColorRef background = background_.empty() ? 0x00FFFFFF : ParseBackground(background_);
    // PNG transparency shows the button face unless a background is given.
    const gdi::ColorRef png_background = background_.empty() ? gdi::kButtonFace : background;
    JpegOptions jpeg = JpegSettings(steps);
    auto convert = [&](const std::string& input, const std::string& output) {
      ImagePtr image = LoadInput(input, background, png_background);
      for (const Step& step : steps) image = ApplyStep(*image, step);
      WriteOutput(*image, output, jpeg);
    };

    const std::string& last = paths_.back();
    if (paths_.size() > 2 || std::filesystem::is_directory(last)) {
      if (format_ != "jpg" && format_ != "bmp") throw UsageError("--format takes jpg or bmp, not '" + format_ + "'");
      if (!std::filesystem::is_directory(last)) Raise(err::kPathNotFound);
      const std::vector<std::string> inputs(paths_.begin(), paths_.end() - 1);
      jpeg.threads = 1;  // the batch already keeps every core busy with one image each
      return RunBatch(inputs, last, "." + format_, convert) == 0 ? 0 : 1;
    }
    const std::string ext = Extension(last);
    if (ext != ".bmp" && ext != ".jpg" && ext != ".jpeg") throw UsageError("unsupported output file type: " + last);
    convert(paths_.front(), last);
    return 0;
  }

 private:
  // The encoder's settings; --grey also makes the file a one-component greyscale JPEG.
  JpegOptions JpegSettings(const std::vector<Step>& steps) const {
    JpegOptions jpeg;
    if (quality_ < 1 || quality_ > 100) throw UsageError("--quality takes 1 to 100, not " + std::to_string(quality_));
    jpeg.quality = quality_;
    jpeg.comment = comment_;
    jpeg.threads = threads_;
    bool grey = false;
    for (const Step& step : steps) grey = grey || step.kind == Step::kGrey;
    if (grey && !sampling_.empty()) throw UsageError("--sampling and --grey exclude each other");
    if (grey) jpeg.sampling = {1, 1, 0, 0, 0, 0};
    if (!sampling_.empty()) jpeg.sampling = ParseSampling(sampling_);
    return jpeg;
  }

  std::vector<std::string> paths_;
  int quality_ = 75;
  std::string sampling_;
  std::string comment_;
  int threads_ = 0;
  std::string format_ = "jpg";
  std::string background_;
  std::vector<std::pair<std::string, std::string>> pending_;
};

QOR_TOOL_COMMAND(ConvertCommand);

}  // namespace qor::tool
