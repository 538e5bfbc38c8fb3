// `qorbasic thumb IN OUT --box WxH [--size N]`: draws a picture into a picture box of that
// inner size as the image dialog's thumbnails are drawn (reduced in proportion, centred,
// never enlarged; with --size, into an N × N square at the top-left corner) and saves the
// box's image: OUT.bmp as a 24-bit bitmap, OUT.jpg through the JPEG encoder. "-" reads the
// picture from standard input or writes the image to standard output (with --format).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "Command.h"
#include "jpeg_output.h"
#include "messages.h"
#include "picture_files.h"
#include "qor/core/runtime/PixelLimit.h"
#include "qor/core/runtime/UserPrompt.h"
#include "qor/imaging/dialog/CDImage.h"
#include "qor/imaging/dib/cImage.h"
#include "qor/imaging/io/picture_size.h"
#include "qor/imaging/loaders/png_loader.h"
#include "qor/platform/pictures/PictureLoader.h"
#include "qor/platform/raster/ScaleMode.h"

namespace qor::tool {

namespace {

constexpr int kMaxSide = 16384;

}  // namespace

class ThumbCommand : public Command {
 public:
  const char* Name() const override { return "thumb"; }
  const char* Summary() const override {
    return Tr("Draw a picture reduced into a box of a given size and save it (.bmp or .jpg)");
  }
  void Configure(CLI::App& sub) override {
    sub.add_option(
           "in", in_,
           Tr("Picture to draw: a PNG, BMP, GIF, JPEG or ICO file, known by its content; - reads standard input"))
        ->required();
    sub.add_option("out", out_,
                   Tr("Image of the box to write: .bmp or .jpg/.jpeg (JPEG quality 75, sampling 2x2,1x1,1x1); - writes "
                      "standard output (then --format is required)"))
        ->required();
    sub.add_option("--box", box_, Tr("Inner size of the box in pixels, WxH (such as 120x90); required"))->required();
    sub.add_option("--size", size_,
                   Tr("Draw into an NxN square at the top-left corner instead of centring (default 0: centred)"));
    sub.add_option(
        "--format", format_,
        Tr("Output format jpg or bmp: required for standard output, else it must agree with OUT's extension"));
    AddPictureCommandOptions(sub, force_);
  }

  std::string Subject() const override { return in_; }
  int Run() override {
    int w = 0, h = 0;
    char x = 0, extra = 0;
    if (std::sscanf(box_.c_str(), "%d%c%d%c", &w, &x, &h, &extra) != 3 || (x != 'x' && x != 'X') || w <= 0 || h <= 0 ||
        w > kMaxSide || h > kMaxSide) {
      throw UsageError(Fmt(Tr("--box takes WxH with sides from 1 to %d, not '%s'"), kMaxSide, box_.c_str()));
    }
    if (size_ < 0 || size_ > 32767) throw UsageError(Tr("--size takes a side from 0 to 32767"));
    const OutputFormat format = OutputFormatFor(out_, format_);
    CheckOutput(out_, force_);
    const InputFile input(in_);
    const PictureKind kind = input.Kind();

    // The library's prompts are collected and turned into this command's failure.
    auto prompts = std::make_shared<ScriptedPrompt>();
    ScopedPrompt scoped(prompts);

    platform::FormPtr form = platform::Form::Create(u"Thumb", w, h);
    form->SetScaleMode(platform::kScalePixels);
    auto box = std::dynamic_pointer_cast<platform::PictureBox>(form->Controls().Add(u"Qor.PictureBox", u"Thumb"));
    box->SetBorderStyle(0);
    box->SetWidth(w);
    box->SetHeight(h);

    clsCDImage image;
    const Text in = FromUtf8(input.Path());
    // The picture is drawn fitted into the box (or its longer side into the square).
    const int fit_w = size_ > 0 ? size_ : w, fit_h = size_ > 0 ? size_ : h;
    platform::PicturePtr picture;
    try {
      picture = Load(image, in, kind, form, std::min(w, h), fit_w, fit_h);
    } catch (const ErrorInfo& e) {
      if (e.Number() != err::kInvalidPicture) throw;  // told below, with the file and any limit
    }
    if (!picture) {
      Fail(*prompts, err::kInvalidPicture,
           StandardDescription(err::kInvalidPicture) + u": " + FromUtf8(in_) + FromUtf8(PastLimit(input.Path())));
    }
    image.CreateThumbNail(picture, *box, static_cast<int16_t>(size_));
    if (!prompts->Records().empty()) Fail(*prompts, err::kInvalidPicture, u"");

    std::vector<uint8_t> bytes;
    if (format == OutputFormat::kBmp) {
      platform::PicturePtr drawn = box->Image();
      if (!drawn) Raise(err::kOutOfMemory);
      bytes = platform::EncodeBmp24(*drawn);
      if (bytes.empty()) Raise(err::kInvalidPicture);
    } else {
      platform::PicturePtr drawn = box->Image();
      cImage box_image;
      int16_t bits = 24;
      if (!drawn || !box_image.CopyStdPicture(drawn.get(), bits)) Raise(err::kOutOfMemory);
      bytes = EncodeImage(box_image, JpegOptions{});
    }
    WriteOutput(out_, bytes, force_);
    if (out_ != "-") std::cout << out_ << '\n';
    return 0;
  }

 private:
  // The loader the dialog's preview would use for the file's kind (read from its first
  // bytes); the others go to the platform's loader.
  static platform::PicturePtr Load(clsCDImage& image, const Text& in, PictureKind kind, const platform::FormPtr& form,
                                   int side, int fit_w, int fit_h) {
    switch (kind) {
      case PictureKind::kUnknown:
        return nullptr;
      case PictureKind::kPng: {
        png::PngLoader loader;  // what the dialog's loader does, telling a lack of memory apart
        platform::PicturePtr picture = loader.LoadPng(in, *form);
        if (!picture && loader.RanOutOfMemory()) Raise(err::kOutOfMemory);
        return picture;
      }
      case PictureKind::kIcon: {
        const auto icon_side = static_cast<int16_t>(std::clamp(side, 16, 256));
        return image.LoadIcon(in, form, icon_side, icon_side);
      }
      case PictureKind::kJpeg:
        return platform::LoadPictureToFit(in, fit_w, fit_h);  // decoded no larger than the drawing needs
      default:
        return platform::LoadPicture(in);
    }
  }

  // " (W × H pixels, ...; --max-pixels ...)" when the file's header declares a picture past
  // the pixel limit, else nothing.
  static std::string PastLimit(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> head(size_t{1} << 16);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(in.gcount()));
    const auto size = io::DeclaredSizeOf(head);
    if (!size || size->width <= 0 || size->height <= 0 || WithinPixelLimit(size->width, size->height)) return {};
    return " (" +
           Fmt(Tr("%lld × %lld pixels, more than the limit of %llu pixels; --max-pixels N raises the limit"),
               static_cast<long long>(size->width), static_cast<long long>(size->height),
               static_cast<unsigned long long>(MaxPixels())) +
           ")";
  }

  [[noreturn]] static void Fail(const ScriptedPrompt& prompts, int32_t number, const Text& fallback) {
    Raise(number, prompts.Records().empty() ? fallback : prompts.Records().back().request.message);
  }

  std::string in_;
  std::string out_;
  std::string box_;
  std::string format_;
  int size_ = 0;
  bool force_ = false;
};

QOR_TOOL_COMMAND(ThumbCommand);

}  // namespace qor::tool
