// PictureBox: a control with a drawing surface (its inner area), a device context on it,
// a background colour (system colours allowed), a border, a current picture and a
// persistent image, painted into with PaintPicture and cleared with Cls. Width, Height,
// Left and Top are in the container's scale mode; ScaleWidth and ScaleHeight give the inner
// area in the box's own. Errors are raised: 380 for a bad scale mode, border or size.
#pragma once

#include <memory>
#include <optional>

#include "qor/core/automation/Dispatch.h"
#include "qor/core/runtime/Export.h"
#include "qor/platform/gdi/Gdi.h"
#include "qor/platform/pictures/Picture.h"

namespace qor::raster {
struct Bitmap;
}

namespace qor::platform {
class PictureBox;
// The library's own way to hand a box a whole drawing (box_drawing.h); not exported.
bool ShowBitmap(PictureBox& box, std::shared_ptr<raster::Bitmap> drawing);

class Form;

class QOR_API PictureBox : public Object {
 public:
  static const ClassInfo& Info();
  const ClassInfo& Class() const override { return Info(); }

  PictureBox(std::weak_ptr<Form> container, Text name);
  ~PictureBox() override;

  const Text& Name() const { return name_; }
  gdi::HWND hWnd() const { return window_; }
  /// The context drawing on the box's surface; valid while the box lives.
  gdi::HDC hDC() const { return dc_; }

  bool AutoRedraw() const { return auto_redraw_; }
  void SetAutoRedraw(bool on) { auto_redraw_ = on; }
  gdi::ColorRef BackColor() const { return back_colour_; }
  /// Sets the background and clears the box to it.
  void SetBackColor(gdi::ColorRef colour);
  /// 0 none, 1 fixed single (2 pixels on each side).
  int16_t BorderStyle() const { return border_style_; }
  void SetBorderStyle(int16_t style);
  bool Visible() const { return visible_; }
  void SetVisible(bool on) { visible_ = on; }

  // Position and outer size, in the container's scale mode.
  double Left() const;
  double Top() const;
  double Width() const;
  double Height() const;
  void SetLeft(double v);
  void SetTop(double v);
  void SetWidth(double v);
  void SetHeight(double v);

  int16_t ScaleMode() const { return scale_mode_; }
  void SetScaleMode(int16_t mode);
  /// The inner area in the box's scale mode.
  double ScaleWidth() const;
  double ScaleHeight() const;
  int InnerWidthPixels() const;
  int InnerHeightPixels() const;
  /// Length conversion by the box (0 as a mode: the box's own).
  double ScaleX(double value, int from, int to) const;
  double ScaleY(double value, int from, int to) const;
  /// Length conversion by the box's container (0: the container's scale mode).
  double ContainerScaleX(double value, int from, int to) const;
  double ContainerScaleY(double value, int from, int to) const;

  const PicturePtr& Picture() const { return picture_; }
  /// Sets the picture and draws it at the top-left corner; null removes it (the drawing stays).
  void SetPicture(PicturePtr picture);
  /// The drawing on the box as a new bitmap picture, independent of the box (it shares the
  /// drawing's memory until either is drawn on).
  PicturePtr Image() const;
  // The library's own way to hand a box a whole drawing (qor/platform/windows/box_drawing.h).
  friend bool ShowBitmap(PictureBox& box, std::shared_ptr<raster::Bitmap> drawing);
  /// Draws a picture at (x, y) sized w × h (its own size when omitted), in the box's scale mode.
  void PaintPicture(const platform::Picture& picture, double x, double y, std::optional<double> width = std::nullopt,
                    std::optional<double> height = std::nullopt);
  /// Fills the surface with the background colour, then draws the picture if there is one.
  void Cls();

  /// The container, null once it is gone.
  std::shared_ptr<Form> Container() const { return container_.lock(); }

 private:
  int ContainerMode() const;
  int BorderPixels() const { return border_style_ == 1 ? 2 : 0; }
  void Resize();

  std::weak_ptr<Form> container_;
  Text name_;
  gdi::HWND window_ = 0;
  gdi::HDC dc_ = 0;
  bool auto_redraw_ = false;
  gdi::ColorRef back_colour_ = gdi::kButtonFace;
  int16_t border_style_ = 1;
  bool visible_ = false;
  double left_twips_ = 0;
  double top_twips_ = 0;
  double width_twips_ = 1500;
  double height_twips_ = 1500;
  int16_t scale_mode_ = 1;
  PicturePtr picture_;
};

using PictureBoxPtr = std::shared_ptr<PictureBox>;

}  // namespace qor::platform
