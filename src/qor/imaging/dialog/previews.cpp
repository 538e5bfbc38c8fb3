// The drawing half of clsCDImage: the dialog's preview, thumbnails, miniatures and icons.
//
// Pictures are copied with a halftone StretchBlt from a memory context holding their
// bitmap; icons are painted through the box instead, since an icon is not a bitmap a
// context can hold. Lengths are pixels; computed ones round halves to even.
#include <algorithm>
#include <cmath>

#include "qor/core/runtime/UserPrompt.h"
#include "qor/core/value/ValueOps.h"
#include "qor/imaging/dialog/CDImage.h"
#include "qor/imaging/dialog/messages.h"
#include "qor/imaging/dialog/owner_form.h"
#include "qor/platform/fs/Listing.h"
#include "qor/platform/pictures/PictureLoader.h"
#include "qor/platform/raster/ScaleMode.h"

namespace qor {

namespace {

int RoundToInt(double v) { return static_cast<int>(RoundHalfEven(v)); }

// A memory context holding a picture's bitmap for the length of one copy.
class SourceContext {
 public:
  explicit SourceContext(const platform::Picture& picture) : dc_(gdi::CreateCompatibleDC(0)) {
    if (dc_ != 0) previous_ = gdi::SelectObject(dc_, picture.Handle());
  }
  ~SourceContext() {
    if (dc_ == 0) return;
    if (previous_ != 0) gdi::SelectObject(dc_, previous_);
    gdi::DeleteDC(dc_);
  }
  SourceContext(const SourceContext&) = delete;
  SourceContext& operator=(const SourceContext&) = delete;

  /// False when the bitmap could not be selected (held by another context, say).
  bool Ready() const { return dc_ != 0 && previous_ != 0; }
  gdi::HDC Dc() const { return dc_; }

 private:
  gdi::HDC dc_;
  gdi::HGDIOBJ previous_ = 0;
};

// Copies `source` (sw × sh pixels from its top-left) into (x, y, w, h) of the box.
void DrawScaled(const platform::Picture& picture, platform::PictureBox& box, int x, int y, int w, int h, int sw,
                int sh) {
  if (picture.Type() == platform::Picture::kIcon) {
    box.PaintPicture(picture, x, y, w, h);
    return;
  }
  gdi::SetStretchBltMode(box.hDC(), gdi::kHalftone);
  SourceContext source(picture);
  if (source.Ready()) {
    gdi::StretchBlt(box.hDC(), x, y, w, h, source.Dc(), 0, 0, sw, sh, gdi::kSrcCopy);
  } else {
    picture.Render(box.hDC(), x, y, w, h);  // the bitmap is busy elsewhere: let the picture draw itself
  }
}

const platform::Picture& Require(const platform::PicturePtr& img) {
  if (!img) Raise(err::kObjectNotSet);
  return *img;
}

void TellFailure(const ErrorInfo& e) { ShowPrompt(e.Description(), PromptButtons::Ok, PromptIcon::None); }

// Puts a form's scale mode back and removes a temporary control, whatever happens.
class TemporaryBox {
 public:
  TemporaryBox(platform::Form& owner, const char16_t* name) : owner_(owner), name_(name), mode_(owner.ScaleMode()) {}
  ~TemporaryBox() {
    try {
      if (added_ && owner_.Controls().Contains(name_)) owner_.Controls().Remove(name_);
      owner_.SetScaleMode(mode_);
    } catch (const ErrorInfo&) {
      // Removing a control that is there and a mode read from the form do not fail.
    }
  }
  TemporaryBox(const TemporaryBox&) = delete;
  TemporaryBox& operator=(const TemporaryBox&) = delete;

  platform::PictureBoxPtr Add() {
    auto box = std::dynamic_pointer_cast<platform::PictureBox>(owner_.Controls().Add(u"Qor.PictureBox", name_));
    added_ = true;
    if (!box) Raise(err::kTypeMismatch);
    return box;
  }

 private:
  platform::Form& owner_;
  const char16_t* name_;
  int16_t mode_;
  bool added_ = false;
};

}  // namespace

void clsCDImage::ShowPreview(const Text& path, platform::Form& owner, platform::PictureBox& box) {
  // Neutral: the loaders report their own failures; CreateThumbNail reports no picture.
  platform::PicturePtr picture;
  switch (getExtension(path)) {
    case ARCHIVO_PNG:
      picture = LoadPng(path, owner, static_cast<int32_t>(gdi::kButtonFace));
      break;
    case ARCHIVO_ICO:
      picture = LoadIcon(path, std::static_pointer_cast<platform::Form>(owner.shared_from_this()), 64, 64, -1);
      break;
    case OTROS:
      // A JPEG comes decoded no larger than the box needs (1/2, 1/4 or 1/8 of its size).
      picture = platform::LoadPictureToFit(path, box.InnerWidthPixels(), box.InnerHeightPixels());
      break;
    case NINGUNO:
      return;  // the box keeps what it shows
  }
  CreateThumbNail(picture, box, 0);
}

Variant clsCDImage::CreateThumbNail(const platform::PicturePtr& img, platform::PictureBox& pPicBox, int16_t Tamano) {
  // Tells the user: any failure shows its description; what was drawn stays.
  try {
    pPicBox.SetPicture(nullptr);  // first, so that clearing leaves the background alone
    pPicBox.Cls();
    pPicBox.SetScaleMode(platform::kScalePixels);
    pPicBox.SetAutoRedraw(true);
    const platform::Picture& picture = Require(img);

    int w = RoundToInt(pPicBox.ContainerScaleX(picture.Width(), platform::kScaleHimetric, platform::kScalePixels));
    int h = RoundToInt(pPicBox.ContainerScaleY(picture.Height(), platform::kScaleHimetric, platform::kScalePixels));
    const int picture_w = w, picture_h = h;
    if (Tamano > 0) w = h = std::max(w, h);

    int x = 0, y = 0, dw = Tamano, dh = Tamano;
    if (Tamano == 0) {
      const double inner_w = pPicBox.InnerWidthPixels(), inner_h = pPicBox.InnerHeightPixels();
      const double rw = w >= inner_w ? inner_w / w : 1.0;  // never enlarged
      const double rh = h >= inner_h ? inner_h / h : 1.0;
      const double r = rh >= rw ? rw : rh;
      dw = RoundToInt(w * r);
      dh = RoundToInt(h * r);
      x = RoundToInt((inner_w - dw) / 2.0);
      y = RoundToInt((inner_h - dh) / 2.0);
      DrawScaled(picture, pPicBox, x, y, dw, dh, w, h);
    } else if (Tamano > 0 && w > 0) {
      // The square of side max(w, h) maps onto Tamano × Tamano; only the picture's own part
      // of it is drawn, so the rest of the square shows the box's background.
      const double scale = static_cast<double>(Tamano) / w;
      DrawScaled(picture, pPicBox, 0, 0, RoundToInt(picture_w * scale), RoundToInt(picture_h * scale), picture_w,
                 picture_h);
    }
    // A negative Tamano draws nothing: there is no square of that side.
  } catch (const ErrorInfo& e) {
    TellFailure(e);
  }
  return Variant();
}

Variant clsCDImage::CreateImgMini(const platform::PicturePtr& img, platform::PictureBox& pPicBox, float HW) {
  // Tells the user: any failure shows its description.
  try {
    pPicBox.SetScaleMode(platform::kScalePixels);
    pPicBox.SetAutoRedraw(true);
    pPicBox.SetPicture(nullptr);
    const platform::Picture& picture = Require(img);

    const float wp =
        static_cast<float>(pPicBox.ScaleX(picture.Width(), platform::kScaleHimetric, platform::kScalePixels));
    const float hp =
        static_cast<float>(pPicBox.ScaleY(picture.Height(), platform::kScaleHimetric, platform::kScalePixels));
    if (!(wp > 0 && hp > 0)) Raise(err::kInvalidPicture);
    float w, h;
    if (wp > hp) {
      w = HW;
      h = hp / wp * HW;
    } else {
      h = HW;
      w = wp / hp * HW;
    }

    // The box's inner area becomes a square of the longer side, in pixels.
    const int side = RoundToInt(std::max(w, h));
    if (side <= 0) Raise(err::kInvalidPropertyValue);
    const int frame_w =
        RoundToInt(pPicBox.ContainerScaleX(pPicBox.Width(), 0, platform::kScalePixels)) - pPicBox.InnerWidthPixels();
    const int frame_h =
        RoundToInt(pPicBox.ContainerScaleY(pPicBox.Height(), 0, platform::kScalePixels)) - pPicBox.InnerHeightPixels();
    pPicBox.SetWidth(pPicBox.ContainerScaleX(side + frame_w, platform::kScalePixels, 0));
    pPicBox.SetHeight(pPicBox.ContainerScaleY(side + frame_h, platform::kScalePixels, 0));

    const int x = RoundToInt((side - w) / 2.0), y = RoundToInt((side - h) / 2.0);
    DrawScaled(picture, pPicBox, x, y, RoundToInt(w), RoundToInt(h), RoundToInt(wp), RoundToInt(hp));
  } catch (const ErrorInfo& e) {
    TellFailure(e);
  }
  return Variant();
}

platform::PicturePtr clsCDImage::LoadIcon(const Text& sPathIco, const ObjectPtr& OwnerForm, int16_t ANCHO_ICON,
                                          int16_t ALTO_ICON, int32_t BackColorIcon) {
  // Tells a missing or unreadable file; anything else is raised to the caller.
  if (platform::PatternListing(sPathIco, platform::attr::kNormal).Names().empty()) {
    ShowPrompt(dialog::kIconNotFound + sPathIco, PromptButtons::Ok, PromptIcon::Error);
    return nullptr;
  }
  platform::FormPtr owner = dialog::OwnerAsForm(OwnerForm);
  TemporaryBox temporary(*owner, dialog::kIconBoxName);
  owner->SetScaleMode(platform::kScalePixels);

  platform::PictureBoxPtr box = temporary.Add();
  box->Cls();
  box->SetScaleMode(platform::kScalePixels);
  box->SetWidth(ANCHO_ICON);
  box->SetHeight(ALTO_ICON);
  box->SetBorderStyle(0);
  box->SetAutoRedraw(true);
  if (BackColorIcon != -1) box->SetBackColor(static_cast<gdi::ColorRef>(BackColorIcon));

  const gdi::HICON icon =
      gdi::LoadImageA(0, ToUtf8(sPathIco), gdi::kImageIcon, ANCHO_ICON, ALTO_ICON, gdi::kLrLoadFromFile);
  if (icon != 0) {
    gdi::DrawIconEx(box->hDC(), 0, 0, icon, 0, 0, 0, 0, gdi::kDiNormal);
    gdi::DestroyIcon(icon);
  } else {
    ShowPrompt(dialog::kIconUnreadable, PromptButtons::Ok, PromptIcon::Error);
  }
  return box->Image();
}

}  // namespace qor
