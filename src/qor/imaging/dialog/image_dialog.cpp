// The image open dialog of clsCDImage: the open-file record, the preview box added to the
// owner window, the hook that lays the preview out beside the file list and redraws it on
// every selection change, and the result for single and multiple selection.
#include <cmath>

#include "qor/core/runtime/UserPrompt.h"
#include "qor/core/value/ValueOps.h"
#include "qor/imaging/dialog/CDImage.h"
#include "qor/imaging/dialog/filter_text.h"
#include "qor/imaging/dialog/messages.h"
#include "qor/imaging/dialog/owner_form.h"
#include "qor/imaging/loaders/png_loader.h"
#include "qor/platform/dialog/OpenFileDialog.h"
#include "qor/platform/fs/Paths.h"
#include "qor/platform/raster/ScaleMode.h"
#include "qor/platform/raster/Screen.h"

namespace qor {

namespace {

constexpr uint32_t kSingleBuffer = 256;
constexpr uint32_t kMultiBuffer = 32767;
constexpr uint32_t kDialogFlags = platform::ofn::kHideReadOnly | platform::ofn::kEnableHook |
                                  platform::ofn::kPathMustExist | platform::ofn::kFileMustExist |
                                  platform::ofn::kExplorer | platform::ofn::kLongNames;
static_assert(kDialogFlags == 0x281824);
constexpr uint32_t kPathRequestSize = 255;
constexpr uint32_t kShowWindow = 0x40;

// Puts the owner's scale mode back however the dialog ends.
class ScaleModeRestore {
 public:
  ScaleModeRestore(platform::Form& form, int16_t mode) : form_(form), mode_(mode) {}
  ~ScaleModeRestore() {
    try {
      form_.SetScaleMode(mode_);
    } catch (const ErrorInfo&) {
      // The mode was read from the form, so it is one the form accepts.
    }
  }
  ScaleModeRestore(const ScaleModeRestore&) = delete;
  ScaleModeRestore& operator=(const ScaleModeRestore&) = delete;

 private:
  platform::Form& form_;
  int16_t mode_;
};

int RoundToInt(double v) { return static_cast<int>(RoundHalfEven(v)); }

}  // namespace

namespace dialog {

platform::FormPtr OwnerAsForm(const ObjectPtr& owner) {
  if (!owner) Raise(err::kObjectNotSet);
  if (!owner->Class().Find("ScaleMode")) Raise(err::kNoSuchMember);
  auto form = std::dynamic_pointer_cast<platform::Form>(owner);
  if (!form) Raise(err::kTypeMismatch);
  return form;
}

}  // namespace dialog

clsCDImage::clsCDImage() = default;
clsCDImage::~clsCDImage() = default;

Text clsCDImage::ShowOpenFileDialog(const ObjectPtr& OwnerForm, int32_t Filter, const Text& IDir, const Text& Title,
                                    int32_t Index, const std::optional<Text>& sFileName, bool bMultiSelected) {
  // Raises: every failure here reaches the caller.
  selected_type_ = NINGUNO;
  platform::FormPtr form = dialog::OwnerAsForm(OwnerForm);
  ScaleModeRestore restore(*form, form->ScaleMode());
  form->SetScaleMode(platform::kScalePixels);

  const uint32_t size = bMultiSelected ? kMultiBuffer : kSingleBuffer;
  const Text file = sFileName.value_or(Text());
  if (file.size() > size) Raise(err::kInvalidArgument);

  platform::OpenFileName record;
  record.hwndOwner = form->hWnd();
  record.lpstrFilter = dialog::BuildFilterText(Filter) + u'\0';
  record.nFilterIndex = static_cast<uint32_t>(Index);
  record.lpstrFile = file + Text(size - file.size(), u'\0');
  record.nMaxFile = size;
  record.lpstrInitialDir = IDir;
  record.lpstrTitle = Title;
  if (!hook_) {
    hook_ = [this](gdi::HWND w, uint32_t m, uintptr_t wp, intptr_t lp) { return DialogHookProc(w, m, wp, lp); };
  }
  record.lpfnHook = hook_;
  record.Flags = kDialogFlags | (bMultiSelected ? platform::ofn::kAllowMultiSelect : 0);

  owner_ = form;
  CreatePreviewBox();
  platform::GetOpenFileNameA(record);  // its result is not needed: the buffer tells
  ReleaseDialog();                     // already done when the dialog window went

  if (bMultiSelected) return record.lpstrFile;
  Text result = dialog::TrimAtNull(record.lpstrFile);
  selected_type_ = getExtension(result);
  return result;
}

void clsCDImage::CreatePreviewBox() {
  // Neutral: without a preview box the dialog still opens, only without previews.
  auto add = [this] {
    preview_ = std::dynamic_pointer_cast<platform::PictureBox>(
        owner_->Controls().Add(u"Qor.PictureBox", dialog::kPreviewBoxName));
  };
  try {
    try {
      add();
    } catch (const ErrorInfo& e) {
      if (e.Number() != err::kControlExists) throw;
      owner_->Controls().Remove(dialog::kPreviewBoxName);
      add();
    }
    if (!preview_) return;
    preview_->SetBackColor(gdi::kButtonFace);
    preview_->SetAutoRedraw(true);
    preview_->SetBorderStyle(0);
  } catch (const ErrorInfo&) {
    preview_.reset();
  }
}

void clsCDImage::ReleaseDialog() {
  if (owner_ && owner_->Controls().Contains(dialog::kPreviewBoxName)) {
    owner_->Controls().Remove(dialog::kPreviewBoxName);
  }
  preview_.reset();
  owner_.reset();
}

intptr_t clsCDImage::DialogHookProc(gdi::HWND window, uint32_t message, uintptr_t, intptr_t lparam) {
  // Neutral: a failure inside the hook must not stop the dialog.
  try {
    if (message == platform::msg::kDestroy) {
      ReleaseDialog();
    } else if (message == platform::msg::kNotify && lparam != 0) {
      OnDialogNotify(window, lparam);
    }
  } catch (const ErrorInfo&) {
  }
  return 0;
}

intptr_t clsCDImage::OnDialogNotify(gdi::HWND window, intptr_t lparam) {
  const auto* header = reinterpret_cast<const platform::NotifyHeader*>(lparam);
  switch (header->code) {
    case platform::cdn::kInitDone:
      LayoutPreview(window);
      break;
    case platform::cdn::kSelChange: {
      current_path_ = ReadCurrentPath(platform::GetParent(window));
      if (!current_path_.empty() && !platform::PathIsDirectoryA(current_path_) && owner_ && preview_) {
        // Hold both: the preview may run while the dialog is being torn down.
        platform::FormPtr owner = owner_;
        platform::PictureBoxPtr box = preview_;
        try {
          ShowPreview(current_path_, *owner, *box);
        } catch (const ErrorInfo&) {
          // Ignored: the box keeps what it showed.
        }
      }
      break;
    }
    case platform::cdn::kShareViolation:
      ShowPrompt(dialog::kGeneralError, PromptButtons::Ok, PromptIcon::Error);
      break;
    case platform::cdn::kFileOk:
      current_path_ = ReadCurrentPath(platform::GetParent(window));
      break;
    default:  // folder change, help, type change
      break;
  }
  return 0;
}

Text clsCDImage::ReadCurrentPath(gdi::HWND dialog) const {
  Text buffer(kPathRequestSize, u'\0');
  platform::SendMessageA(dialog, platform::msg::kGetFilePath, kPathRequestSize,
                         reinterpret_cast<intptr_t>(buffer.data()));
  return dialog::TrimAtNull(buffer);
}

void clsCDImage::LayoutPreview(gdi::HWND window) {
  if (!preview_ || !owner_) return;
  const gdi::HWND dlg = platform::GetParent(window);
  platform::Rect d, list;
  if (!platform::GetWindowRect(dlg, &d) ||
      !platform::GetWindowRect(platform::GetDlgItem(dlg, platform::kFileListId), &list)) {
    return;
  }
  platform::Point m{list.left, list.top};
  platform::ScreenToClient(dlg, &m);

  // Lengths in pixels: the owner is in pixels while the dialog opens.
  preview_->SetHeight(list.Height());
  preview_->SetWidth(list.Height() * 1.2);
  preview_->SetLeft(3.0 * m.x + list.Width());
  preview_->SetTop(m.y);
  const int right = RoundToInt(preview_->Width() + list.right + 4.0 * m.x);
  platform::SetParent(preview_->hWnd(), dlg);

  const raster::ScreenSettings& screen = raster::Screen();
  const int screen_w =
      RoundToInt(static_cast<double>(screen.width) * screen.twips_per_pixel_x / screen.twips_per_pixel_x);
  const int screen_h =
      RoundToInt(static_cast<double>(screen.height) * screen.twips_per_pixel_y / screen.twips_per_pixel_y);
  const int width = right - d.left;
  platform::SetWindowPos(dlg, 0, RoundToInt((screen_w - width) / 2.0), RoundToInt((screen_h - d.Height()) / 2.0), width,
                         d.Height(), kShowWindow);

  owner_->SetScaleMode(platform::kScaleTwips);
  preview_->SetVisible(true);
}

std::vector<Text> clsCDImage::getArrayFilesMultiSelect(Text& arrFiles) {
  // Raises: nothing here fails on its own.
  Text packed;
  packed.reserve(arrFiles.size());
  for (size_t i = 0; i < arrFiles.size(); ++i) {
    if (arrFiles[i] == u'\0' && i + 1 < arrFiles.size() && arrFiles[i + 1] == u'\0') {
      ++i;  // a doubled NUL goes, scanning from the left
      continue;
    }
    packed += arrFiles[i];
  }
  if (!packed.empty() && packed.back() == u'\0') packed.pop_back();
  arrFiles = packed;
  if (packed.empty()) return {Text()};

  std::vector<Text> parts;
  for (size_t start = 0;;) {
    const size_t nul = packed.find(u'\0', start);
    parts.push_back(packed.substr(start, nul == Text::npos ? Text::npos : nul - start));
    if (nul == Text::npos) break;
    start = nul + 1;
  }
  if (parts.size() == 1) {
    const size_t sep = platform::LastSeparator(parts[0]);
    return {sep == TextView::npos ? Text() : parts[0].substr(0, sep + 1), parts[0]};
  }
  // The folder gets the separator it already uses ("\" for a folder written with none).
  Text folder = parts[0];
  if (!platform::EndsWithSeparator(folder)) folder += folder.find(u'/') != Text::npos ? u'/' : u'\\';
  std::vector<Text> out{folder};
  for (size_t i = 1; i < parts.size(); ++i) out.push_back(folder + parts[i]);
  return out;
}

eSelectTypeImage clsCDImage::getExtension(TextView Path) {
  const size_t dot = Path.rfind(u'.');
  const Text ext = LowerCase(dot == TextView::npos ? Path : Path.substr(dot + 1));
  if (ext == u"png") return ARCHIVO_PNG;
  if (ext == u"ico") return ARCHIVO_ICO;
  if (ext == u"bmp" || ext == u"gif" || ext == u"jpg" || ext == u"jpeg") return OTROS;
  return NINGUNO;
}

}  // namespace qor
