// `qorbasic thumb IN OUT --box WxH [--size N]`: draws a picture into a picture box of that
// inner size as the image dialog's thumbnails are drawn (reduced in proportion, centred,
// never enlarged; with --size, into an N × N square at the top-left corner) and saves the
// box's image: OUT.bmp as a 24-bit bitmap, OUT.jpg through the JPEG encoder.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "Command.h"
#include "qor/core/PixelLimit.h"
#include "qor/core/UserPrompt.h"
#include "qor/imaging/dialog/CDImage.h"
#include "qor/imaging/jpeg/cJpeg.h"
#include "qor/platform/pictures/PictureLoader.h"
#include "qor/platform/raster/ScaleMode.h"

namespace qor::tool {

namespace {

constexpr int kMaxSide = 16384;

std::string LowerExtension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

}  // namespace

class ThumbCommand : public Command {
 public:
  const char* Name() const override { return "thumb"; }
  const char* Summary() const override { return "Draw a picture reduced into a box of a given size and save it (.bmp or .jpg)"; }
  void Configure(CLI::App& sub) override {
    sub.add_option("in", in_, "Picture to draw: .png, .bmp, .gif, .jpg or .ico")->required();
    sub.add_option("out", out_, "Image of the box to write: .bmp or .jpg (an existing file is not replaced)")->required();
    sub.add_option("--box", box_, "Inner size of the box in pixels, WxH (such as 120x90)")->required();
    sub.add_option_function<uint64_t>("--max-pixels", &SetMaxPixels, "Largest picture read, in pixels (default 178956970, or QOR_MAX_PIXELS)")
        ->check(CLI::Range(uint64_t{1}, UINT64_MAX));
    sub.add_option("--size", size_, "Draw into an NxN square at the top-left corner instead of centring");
  }

  int Run() override {
    int w = 0, h = 0;
    char x = 0, extra = 0;
    if (std::sscanf(box_.c_str(), "%d%c%d%c", &w, &x, &h, &extra) != 3 || (x != 'x' && x != 'X') || w <= 0 || h <= 0 ||
        w > kMaxSide || h > kMaxSide) {
      throw UsageError("--box takes WxH with sides from 1 to " + std::to_string(kMaxSide) + ", not '" + box_ + "'");
    }
    if (size_ < 0 || size_ > 32767) throw UsageError("--size takes a side from 0 to 32767");
    const std::string ext = LowerExtension(out_);
    if (ext != ".bmp" && ext != ".jpg" && ext != ".jpeg") throw UsageError("OUT must end in .bmp or .jpg");
    std::error_code ec;
    if (std::filesystem::exists(out_, ec)) Raise(err::kFileExists, u"El archivo ya existe: " + FromUtf8(out_));
    if (!std::filesystem::is_regular_file(in_, ec)) Raise(err::kFileNotFound, u"No se encuentra el archivo: " + FromUtf8(in_));

    // The library's prompts are collected and turned into this command's failure.
    auto prompts = std::make_shared<ScriptedPrompt>();
    ScopedPrompt scoped(prompts);

    platform::FormPtr form = platform::Form::Create(u"Thumb", w, h);
    form->SetScaleMode(platform::kScalePixels);
    auto box = std::dynamic_pointer_cast<platform::PictureBox>(form->Controls().Add(u"VB.PictureBox", u"Thumb"));
    box->SetBorderStyle(0);
    box->SetWidth(w);
    box->SetHeight(h);

    clsCDImage image;
    const Text in = FromUtf8(in_);
    platform::PicturePtr picture = Load(image, in, form, std::min(w, h));
    if (!picture) Fail(*prompts, err::kInvalidPicture, u"No se pudo leer la imagen: " + in);
    image.CreateThumbNail(picture, *box, static_cast<int16_t>(size_));
    if (!prompts->Records().empty()) Fail(*prompts, err::kInvalidPicture, u"");

    if (ext == ".bmp") {
      platform::PicturePtr drawn = box->Image();
      if (!drawn) Raise(err::kOutOfMemory);
      platform::SavePicture(*drawn, FromUtf8(out_));
    } else {
      cJpeg jpeg;
      if (jpeg.SampleHDC(box->hDC(), w, h) != 0) Raise(err::kOutOfMemory);
      if (jpeg.SaveFile(FromUtf8(out_)) != 0) Raise(err::kPathFileAccess, u"No se pudo escribir " + FromUtf8(out_));
    }
    std::cout << out_ << '\n';
    return 0;
  }

 private:
  // The loader the dialog's preview would use for the file's kind; any other extension
  // goes to the platform's loader, which knows files by their content.
  static platform::PicturePtr Load(clsCDImage& image, const Text& in, const platform::FormPtr& form, int side) {
    switch (clsCDImage::getExtension(in)) {
      case ARCHIVO_PNG: return image.LoadPng(in, *form);
      case ARCHIVO_ICO: {
        const auto icon_side = static_cast<int16_t>(std::clamp(side, 16, 256));
        return image.LoadIcon(in, form, icon_side, icon_side);
      }
      default: return platform::LoadPicture(in);
    }
  }

  [[noreturn]] static void Fail(const ScriptedPrompt& prompts, int32_t number, const Text& fallback) {
    Raise(number, prompts.Records().empty() ? fallback : prompts.Records().back().request.message);
  }

  std::string in_;
  std::string out_;
  std::string box_;
  int size_ = 0;
};

QOR_TOOL_COMMAND(ThumbCommand);

}  // namespace qor::tool
