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
/// Shows `drawing` as the box's whole drawing; the library's own (box_drawing.h), not exported.
bool ShowBitmap(PictureBox& box, std::shared_ptr<raster::Bitmap> drawing);

class Form;

/// A control with a drawing surface on a Form; 380 for a bad scale mode, border or size.
class QOR_API PictureBox : public Object {
 public:
  /// The class's member table: its name, identifiers and members, as late binding sees them.
  static const ClassInfo& Info();
  const ClassInfo& Class() const override { return Info(); }

  /// A hidden box named `name` on `container`, 1500 × 1500 twips with a fixed single border.
  PictureBox(std::weak_ptr<Form> container, Text name);
  ~PictureBox() override;

  /// The box's name.
  const Text& Name() const { return name_; }
  /// The box's window; valid while the box lives.
  gdi::HWND hWnd() const { return window_; }
  /// The context drawing on the box's surface; valid while the box lives.
  gdi::HDC hDC() const { return dc_; }

  /// Whether drawings persist (false at first); kept for callers, the surface persists either way.
  bool AutoRedraw() const { return auto_redraw_; }
  /// Sets AutoRedraw.
  void SetAutoRedraw(bool on) { auto_redraw_ = on; }
  /// The background colour: 0x00BBGGRR or a system colour; the button face at first.
  gdi::ColorRef BackColor() const { return back_colour_; }
  /// Sets the background and clears the box to it.
  void SetBackColor(gdi::ColorRef colour);
  /// 0 none, 1 fixed single (2 pixels on each side).
  int16_t BorderStyle() const { return border_style_; }
  /// Sets the border (0 or 1; 380 for another value, changing nothing); the inner area follows.
  void SetBorderStyle(int16_t style);
  /// Whether the box is shown (false at first).
  bool Visible() const { return visible_; }
  /// Shows or hides the box.
  void SetVisible(bool on) { visible_ = on; }

  // Position and outer size, in the container's scale mode (twips once the container is gone).
  /// The left edge.
  double Left() const;
  /// The top edge.
  double Top() const;
  /// The outer width, border included.
  double Width() const;
  /// The outer height, border included.
  double Height() const;
  /// Moves the left edge.
  void SetLeft(double v);
  /// Moves the top edge.
  void SetTop(double v);
  /// Sets the outer width; 380 for a negative one or one past 10^9 twips, changing nothing.
  void SetWidth(double v);
  /// Sets the outer height; 380 for a negative one or one past 10^9 twips, changing nothing.
  void SetHeight(double v);

  /// The unit of the inner area's lengths, as Form::ScaleMode; twips at first.
  int16_t ScaleMode() const { return scale_mode_; }
  /// Sets the scale mode; 380 for a code outside 1..8, changing nothing.
  void SetScaleMode(int16_t mode);
  /// The inner area in the box's scale mode.
  double ScaleWidth() const;
  /// The inner area's height in the box's scale mode.
  double ScaleHeight() const;
  /// The inner area's width in pixels (the outer width less the border, never below 0).
  int InnerWidthPixels() const;
  /// The inner area's height in pixels (the outer height less the border, never below 0).
  int InnerHeightPixels() const;
  /// Horizontal length conversion by the box (0 as a mode: the box's own); 380 for another
  /// code outside 1..8.
  double ScaleX(double value, int from, int to) const;
  /// The same for a vertical length.
  double ScaleY(double value, int from, int to) const;
  /// Horizontal length conversion by the box's container (0: the container's scale mode).
  double ContainerScaleX(double value, int from, int to) const;
  /// The same for a vertical length.
  double ContainerScaleY(double value, int from, int to) const;

  /// The current picture; null when there is none.
  const PicturePtr& Picture() const { return picture_; }
  /// Sets the picture and draws it at the top-left corner; null removes it (the drawing stays).
  void SetPicture(PicturePtr picture);
  /// The drawing on the box as a new bitmap picture, independent of the box (it shares the
  /// drawing's memory until either is drawn on).
  PicturePtr Image() const;
  /// Shows a whole drawing in the box; the library's own (qor/platform/windows/box_drawing.h).
  friend bool ShowBitmap(PictureBox& box, std::shared_ptr<raster::Bitmap> drawing);
  /// Draws a picture at (x, y) sized w × h (its own size when omitted), in the box's scale mode.
  /// 481 when the picture cannot be drawn.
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

/// A shared reference to a picture box.
using PictureBoxPtr = std::shared_ptr<PictureBox>;

}  // namespace qor::platform
