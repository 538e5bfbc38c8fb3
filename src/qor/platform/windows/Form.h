// Form: a window of the application with its controls collection and scale mode. The
// library adds picture boxes to it (previews, temporary drawing surfaces) and reads and
// restores its scale mode. Errors are raised: 380 for a scale mode outside 1..8.
#pragma once

#include <memory>

#include "qor/core/automation/Dispatch.h"
#include "qor/core/runtime/Export.h"
#include "qor/platform/gdi/Gdi.h"
#include "qor/platform/windows/ControlsCollection.h"

namespace qor::platform {

/// A window with a controls collection and a scale mode; 380 for a scale mode outside 1..8.
class QOR_API Form : public Object {
 public:
  /// The class's member table: its name, identifiers and members, as late binding sees them.
  static const ClassInfo& Info();
  const ClassInfo& Class() const override { return Info(); }

  /// A form with a client area of the given size in pixels.
  static std::shared_ptr<Form> Create(Text name = u"Form1", int client_width_px = 640, int client_height_px = 480);
  ~Form() override;

  /// The form's name.
  const Text& Name() const { return name_; }
  /// The form's window; valid while the form lives.
  gdi::HWND hWnd() const { return window_; }

  /// The unit of its inner lengths: 1 twips, 2 points, 3 pixels, 4 characters, 5 inches,
  /// 6 millimetres, 7 centimetres, 8 HIMETRIC; twips at first.
  int16_t ScaleMode() const { return scale_mode_; }
  /// Sets the scale mode; 380 for a code outside 1..8, changing nothing.
  void SetScaleMode(int16_t mode);

  /// Outer size in twips (the client area plus the frame).
  double Width() const;
  /// Outer height in twips (the client area plus the frame).
  double Height() const;
  /// The client area in the form's scale mode.
  double ScaleWidth() const;
  /// The client area's height in the form's scale mode.
  double ScaleHeight() const;
  /// The client area's width in pixels.
  int ClientWidthPixels() const { return client_w_; }
  /// The client area's height in pixels.
  int ClientHeightPixels() const { return client_h_; }

  /// A horizontal length converted between scale modes (0 as `to`/`from` meaning the form's
  /// own); 380 for another code outside 1..8.
  double ScaleX(double value, int from, int to) const;
  /// The same for a vertical length.
  double ScaleY(double value, int from, int to) const;

  /// The controls on the form. A form made by its constructor gets its collection here, at
  /// the first use, when a shared pointer owns it; otherwise error 91 (there is no owner for
  /// the controls to refer back to).
  ControlsCollection& Controls() { return *ControlsObject(); }
  /// The controls collection as an object, to hand to late-bound callers; made as Controls says.
  const std::shared_ptr<ControlsCollection>& ControlsObject();

  /// A form whose controls collection is made at its first use; Create makes it at once. A
  /// size below 1 pixel counts as 1.
  Form(Text name, int client_width_px, int client_height_px);

 private:
  Text name_;
  int client_w_;
  int client_h_;
  int16_t scale_mode_ = kTwipsMode;
  gdi::HWND window_ = 0;
  std::shared_ptr<ControlsCollection> controls_;
  static constexpr int16_t kTwipsMode = 1;
};

/// A shared reference to a form.
using FormPtr = std::shared_ptr<Form>;

}  // namespace qor::platform
