// clsCDImage: the image class of the applications' dialogs: the image open dialog with its
// live preview box, the thumbnail, miniature and icon drawing, and PNG loading.
//
// Failure patterns: ShowOpenFileDialog and getArrayFilesMultiSelect raise to the caller (438
// or 13 for an owner that is not a form, 5 for an over-long file name); inside the dialog
// every failure is ignored. CreateThumbNail and CreateImgMini tell the user the failure's
// description and return empty. LoadIcon tells a missing or unreadable file and raises the
// rest. LoadPng reports a missing file through the prompt service and otherwise fails
// quietly, giving no picture (Nothing), never raising.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "qor/core/automation/Dispatch.h"
#include "qor/core/runtime/Export.h"
#include "qor/platform/dialog/OpenFileDialog.h"
#include "qor/platform/windows/Form.h"
#include "qor/platform/windows/PictureBox.h"

namespace qor {

namespace png {
class PngLoader;
}

/// The kinds of image file the dialog tells apart.
enum eSelectTypeImage : int32_t {
  ARCHIVO_PNG = 0,
  ARCHIVO_ICO = 1,
  OTROS = 2,    // other pictures the platform loads itself: bmp, gif, jpg, jpeg
  NINGUNO = 3,  // anything else, or no selection
};

/// Entries of the dialog's filter list; the flags combine with "|" into an int32_t.
enum class enumFILTER : int32_t {
  TODOS = 1,  // all files; when set, the only entry
  BMP = 2,
  EMF = 8,
  GIF = 32,
  ICO = 64,
  JPG = 128,
  PNG = 256,
  TODOSIMG = 512,  // every image kind in one entry
  WMF = 2048,
};
/// Two filter kinds together, as the dialog's filter mask.
constexpr int32_t operator|(enumFILTER a, enumFILTER b) { return static_cast<int32_t>(a) | static_cast<int32_t>(b); }
/// One more filter kind added to a mask.
constexpr int32_t operator|(int32_t a, enumFILTER b) { return a | static_cast<int32_t>(b); }

/// The image class of the dialogs: the image open dialog with its live preview, thumbnails,
/// miniatures and icons, and PNG loading.
class QOR_API clsCDImage : public Object {
 public:
  /// The class's member table: its name, identifiers and members, as late binding sees them.
  static const ClassInfo& Info();
  const ClassInfo& Class() const override { return Info(); }

  clsCDImage();
  ~clsCDImage() override;

  // Image open dialog ---------------------------------------------------------------------

  /// The kind of the file the last dialog returned: ARCHIVO_PNG before any dialog, NINGUNO
  /// after a multiple selection.
  [[nodiscard]] eSelectTypeImage SelectedTypeImage() const { return selected_type_; }

  /// Shows the open-file dialog over `OwnerForm` with the filter entries of the `Filter`
  /// flags and a preview box beside the file list. Returns the chosen path; with
  /// `bMultiSelected` the whole file buffer (for getArrayFilesMultiSelect); on cancel
  /// `sFileName` as given. Raises 438 when the owner has no scale mode, 13 when it is not a
  /// form, 5 when `sFileName` does not fit the buffer.
  [[nodiscard]] Text ShowOpenFileDialog(const ObjectPtr& OwnerForm, int32_t Filter, const Text& IDir = u"",
                                        const Text& Title = u"Seleccionar archivo de imagen", int32_t Index = 0,
                                        const std::optional<Text>& sFileName = std::nullopt,
                                        bool bMultiSelected = false);

  /// Paths of a multiple selection: element 0 the folder ending with a separator, then one
  /// full path per file. Rewrites `arrFiles` with its doubled NULs removed.
  [[nodiscard]] static std::vector<Text> getArrayFilesMultiSelect(Text& arrFiles);

  /// The kind of a file by its extension (letter case ignored).
  [[nodiscard]] static eSelectTypeImage getExtension(TextView Path);

  // Previews, thumbnails and icons -----------------------------------------------------------

  /// Draws `img` into the box, centred and never enlarged; with `Tamano` > 0 into a
  /// Tamano × Tamano square at the top-left corner. Tells failures; returns empty.
  Variant CreateThumbNail(const platform::PicturePtr& img, platform::PictureBox& pPicBox, int16_t Tamano = 0);

  /// Makes the box a square whose inner side is the picture's longer side scaled to `HW`
  /// pixels and draws the picture centred in it. Tells failures; returns empty.
  Variant CreateImgMini(const platform::PicturePtr& img, platform::PictureBox& pPicBox, float HW);

  /// An icon file drawn at ANCHO_ICON × ALTO_ICON over `BackColorIcon` (-1: the button
  /// face) as a bitmap picture. Null, told to the user, when the file does not exist.
  [[nodiscard]] platform::PicturePtr LoadIcon(const Text& sPathIco, const ObjectPtr& OwnerForm, int16_t ANCHO_ICON = 32,
                                              int16_t ALTO_ICON = 32, int32_t BackColorIcon = -1);

  // PNG loading ------------------------------------------------------------------------------

  /// The picture of a PNG file, drawn through a temporary control "PicTempPng" on
  /// `OwnerForm` (left in twips), transparency composited over `BackColor` (a colour
  /// 0x00BBGGRR or a system colour; the default is the button face). Null on failure.
  [[nodiscard]] platform::PicturePtr LoadPng(const Text& filenamePng, platform::Form& OwnerForm,
                                             int32_t BackColor = static_cast<int32_t>(gdi::kButtonFace));

 private:
  void CreatePreviewBox();
  intptr_t DialogHookProc(gdi::HWND window, uint32_t message, uintptr_t wparam, intptr_t lparam);
  intptr_t OnDialogNotify(gdi::HWND window, intptr_t lparam);
  void LayoutPreview(gdi::HWND window);
  Text ReadCurrentPath(gdi::HWND dialog) const;
  void ReleaseDialog();
  void ShowPreview(const Text& path, platform::Form& owner, platform::PictureBox& box);

  eSelectTypeImage selected_type_ = ARCHIVO_PNG;
  platform::FormPtr owner_;              // held while a dialog is open
  platform::PictureBoxPtr preview_;      // the preview box, while a dialog is open
  Text current_path_;                    // the last path read from the dialog
  platform::DialogHook hook_;            // routes the dialog's hook to this object, made once
  std::unique_ptr<png::PngLoader> png_;  // made at the first LoadPng; its decoder state carries over
};

}  // namespace qor
