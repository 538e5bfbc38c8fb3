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

class QOR_API Form : public Object {
 public:
  static const ClassInfo& Info();
  const ClassInfo& Class() const override { return Info(); }

  /// A form with a client area of the given size in pixels.
  static std::shared_ptr<Form> Create(Text name = u"Form1", int client_width_px = 640, int client_height_px = 480);
  ~Form() override;

  const Text& Name() const { return name_; }
  gdi::HWND hWnd() const { return window_; }

  int16_t ScaleMode() const { return scale_mode_; }
  void SetScaleMode(int16_t mode);

  /// Outer size in twips (the client area plus the frame).
  double Width() const;
  double Height() const;
  /// The client area in the form's scale mode.
  double ScaleWidth() const;
  double ScaleHeight() const;
  int ClientWidthPixels() const { return client_w_; }
  int ClientHeightPixels() const { return client_h_; }

  /// A length converted between scale modes (0 as `to`/`from` meaning the form's own).
  double ScaleX(double value, int from, int to) const;
  double ScaleY(double value, int from, int to) const;

  ControlsCollection& Controls() { return *controls_; }
  const std::shared_ptr<ControlsCollection>& ControlsObject() const { return controls_; }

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

using FormPtr = std::shared_ptr<Form>;

}  // namespace qor::platform
