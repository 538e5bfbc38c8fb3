// clsCDImage's open dialog end to end, worked by the scripted driver: the preview box it
// adds, lays out and draws into, the result it returns and what it leaves behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TempDir.h"
#include "image_files.h"
#include "qor/core/automation/Dispatch.h"
#include "qor/core/runtime/UserPrompt.h"
#include "qor/imaging/dialog/CDImage.h"
#include "qor/platform/dialog/DialogDriver.h"
#include "qor/platform/raster/ScaleMode.h"
#include "qor/platform/raster/Screen.h"

namespace qor {
namespace {

using platform::DialogAction;
using platform::DialogSession;
using test::TempDir;

constexpr int32_t kImages =
    enumFILTER::PNG | enumFILTER::BMP | enumFILTER::GIF | enumFILTER::JPG | enumFILTER::ICO | enumFILTER::TODOSIMG;

// Gives each test a fresh folder, form, clsCDImage and prompt. Run works one whole dialog from a
// list of actions, and the members outlive it, so a test can look at the form, the selected kind
// and the recorded prompts afterwards.
class ImageDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::WritePng(dir_.File("foto.png"), 40, 30);
    test::WriteBmp(dir_.File("foto.bmp"), 40, 30);
    std::ofstream(dir_.File("notas.txt")) << "texto";
    std::filesystem::create_directory(dir_.Path() / "sub");
    // The dialog works in twips, so a form that starts in millimetres shows whether its own mode
    // is put back.
    form_->SetScaleMode(platform::kScaleMillimeters);
    prompt_ = std::make_shared<ScriptedPrompt>();
  }

  Text Run(std::vector<DialogAction> actions, const std::optional<Text>& file = std::nullopt, bool multi = false,
           int32_t filter = kImages, int32_t index = 6) {
    // Both scopes must be in place before the dialog opens and end with this call. The prompt
    // itself is a member, so its records add up over several runs in one test.
    ScopedPrompt prompt(prompt_);
    platform::ScopedDialogDriver driver(std::make_shared<platform::ScriptedDriver>(std::move(actions)));
    return image_.ShowOpenFileDialog(form_, filter, Folder(), u"Elegir", index, file, multi);
  }

  Text Folder() const { return FromUtf8(dir_.Path().string()); }
  Text In(const char* name) const { return FromUtf8((dir_.Path() / name).string()); }

  // Useful while the dialog is open, from inside a Check action, because the box is taken off the
  // form when the dialog ends. The cast gives null for a control of another kind.
  platform::PictureBoxPtr Preview() const {
    return std::dynamic_pointer_cast<platform::PictureBox>(form_->Controls().Item(u"picImagecd"));
  }

  TempDir dir_;
  platform::FormPtr form_ = platform::Form::Create();
  clsCDImage image_;
  std::shared_ptr<ScriptedPrompt> prompt_;
};

// A pixel of this colour means that nothing is drawn there.
const gdi::ColorRef kButtonFace = gdi::ResolveColor(gdi::kButtonFace);

// True when the box shows the 40 × 30 pattern at (x0, y0), pixel for pixel.
bool ShowsPattern(gdi::HDC dc, int x0, int y0) {
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 40; ++x) {
      if (gdi::GetPixel(dc, x0 + x, y0 + y) != test::AsColorRef(test::PatternPixel(x, y))) return false;
    }
  }
  return true;
}

TEST_F(ImageDialogTest, APngSelectionIsDrawnCentredInThePreviewAndReturned) {
  // The checks run inside the dialog and store what they see here; the expectations follow once it
  // has closed and the box is gone.
  bool drawn = false, kept_after_text = false, placed = false;
  int16_t mode_during = 0;
  const Text chosen =
      Run({DialogAction::Select(u"foto.png"), DialogAction::Check([&](DialogSession& s) {
             // The centred picture has its corner at (264 - 40) / 2 = 112 and (220 - 30) / 2 = 95,
             // while (5, 5) lies well outside it and must show the background.
             platform::PictureBoxPtr box = Preview();
             // A failed ASSERT leaves just this lambda, so the dialog goes on and the flags stay
             // false for the expectations below.
             ASSERT_TRUE(box);
             // 264 × 220 box, 40 × 30 picture: not enlarged, centred.
             drawn = ShowsPattern(box->hDC(), 112, 95) && gdi::GetPixel(box->hDC(), 5, 5) == kButtonFace;
             // Although the form owns the control, its window has to be a child of the dialog's
             // window to appear inside it.
             placed = platform::GetParent(box->hWnd()) == s.DialogWindow() && box->Visible();
             mode_during = form_->ScaleMode();
           }),
           // A file of no image kind leaves the preview as it was.
           DialogAction::Select(u"notas.txt"),
           DialogAction::Check([&](DialogSession&) { kept_after_text = ShowsPattern(Preview()->hDC(), 112, 95); }),
           DialogAction::Select(u"foto.png"), DialogAction::Accept()},
          std::nullopt, false, static_cast<int32_t>(enumFILTER::TODOS), 0);
  EXPECT_TRUE(drawn);
  EXPECT_TRUE(kept_after_text);
  EXPECT_TRUE(placed);
  EXPECT_EQ(mode_during, platform::kScaleTwips);
  EXPECT_EQ(chosen, In("foto.png"));
  EXPECT_EQ(image_.SelectedTypeImage(), ARCHIVO_PNG);
  EXPECT_FALSE(form_->Controls().Contains(u"picImagecd"));
  EXPECT_EQ(form_->ScaleMode(), platform::kScaleMillimeters);
  // Selecting the text file must be silent: having no picture to show is not an error.
  EXPECT_TRUE(prompt_->Records().empty());
}

TEST_F(ImageDialogTest, KindsTheLoadersReadArePreviewedAndAFolderIsNot) {
  bool bmp = false, folder_blank = false;
  Run({DialogAction::Select(u"sub"), DialogAction::Check([&](DialogSession&) {
         // The point (132, 110) is the middle of the area where a centred 40 × 30 picture would
         // be, so background there means no picture.
         folder_blank = gdi::GetPixel(Preview()->hDC(), 132, 110) == kButtonFace;
       }),
       DialogAction::Select(u"foto.bmp"),
       DialogAction::Check([&](DialogSession&) { bmp = ShowsPattern(Preview()->hDC(), 112, 95); }),
       DialogAction::Cancel()});
  EXPECT_TRUE(folder_blank);
  EXPECT_TRUE(bmp);
}

TEST_F(ImageDialogTest, AFileTheLoaderCannotReadIsToldAndClearsThePreview) {
  // The extension promises a PNG but the content is plain text, so the file passes the test by
  // name and fails in the loader.
  std::ofstream(dir_.File("roto.png")) << "no es un PNG";
  bool cleared = false;
  const Text chosen = Run({DialogAction::Select(u"foto.png"), DialogAction::Select(u"roto.png"),
                           DialogAction::Check([&](DialogSession&) {
                             // The box must still have a parent window, so it was emptied and not
                             // removed. The point (130, 110) was covered by the earlier picture,
                             // which spans 112 to 151 across and 95 to 124 down.
                             cleared = platform::GetParent(Preview()->hWnd()) != 0 &&
                                       gdi::GetPixel(Preview()->hDC(), 130, 110) == kButtonFace;
                           }),
                           DialogAction::Select(u"foto.png"), DialogAction::Accept()});
  EXPECT_TRUE(cleared);
  ASSERT_EQ(prompt_->Records().size(), 1u);  // from the thumbnail, which got no picture
  EXPECT_EQ(prompt_->Records()[0].request.message, StandardDescription(err::kObjectNotSet));
  EXPECT_EQ(chosen, In("foto.png"));  // the dialog went on
}

TEST_F(ImageDialogTest, LaysThePreviewBesideTheListAndCentresTheWiderDialog) {
  platform::Rect before, after, list;
  platform::PictureBoxPtr box;
  double left_twips = 0;
  // The windows are measured while the dialog exists. The box is kept through its shared pointer,
  // which lets its inner size be read after the form has dropped it.
  Run({DialogAction::Check([&](DialogSession& s) {
         box = Preview();
         platform::GetWindowRect(s.DialogWindow(), &after);
         platform::GetWindowRect(platform::GetDlgItem(s.DialogWindow(), platform::kFileListId), &list);
         left_twips = box->Left();
       }),
       DialogAction::Cancel()});
  // The platform dialog starts at (100, 100), 440 × 360, its list 300 × 220 at client (8, 40).
  before = {100, 100, 540, 460};
  ASSERT_TRUE(box);
  EXPECT_EQ(box->InnerHeightPixels(), 220);
  EXPECT_EQ(box->InnerWidthPixels(), 264);  // 1.2 times the height
  // Three margins of 8 and the 300 of the list make 324 pixels; at 15 twips per pixel that is
  // 4860.
  EXPECT_DOUBLE_EQ(left_twips, (3 * 8 + 300) * 15.0);
  // Width: the preview, the list's right edge (411) and four margins, less the dialog's left;
  // x = (1920 − 607) / 2 = 656.5, rounded to the even 656.
  EXPECT_EQ(after.Width(), 264 + 411 + 4 * 8 - before.left);
  // The position comes from the widened dialog: 264 + 411 + 32 - 100 = 607 pixels. Centring before
  // widening would give (1920 - 440) / 2 = 740.
  EXPECT_EQ(after.left, 656);
  EXPECT_EQ(after.top, (1080 - 360) / 2);
  EXPECT_EQ(after.Height(), before.Height());
  EXPECT_EQ(list.Width(), 300);
}

TEST_F(ImageDialogTest, CancelGivesTheFileNameBackAndClassifiesIt) {
  // Cancelling returns the name passed in, not the file selected meanwhile, and the kind is taken
  // from that returned name, so the PNG leaves no trace.
  EXPECT_EQ(Run({DialogAction::Select(u"foto.png"), DialogAction::Cancel()}, Text(u"logo.ico")), u"logo.ico");
  EXPECT_EQ(image_.SelectedTypeImage(), ARCHIVO_ICO);
  // Without a name the result is empty and its kind NINGUNO. This second run on the same form and
  // object also shows that the kind is set anew each time.
  EXPECT_EQ(Run({DialogAction::Cancel()}), u"");
  EXPECT_EQ(image_.SelectedTypeImage(), NINGUNO);
  EXPECT_EQ(form_->ScaleMode(), platform::kScaleMillimeters);
  EXPECT_FALSE(form_->Controls().Contains(u"picImagecd"));
}

TEST_F(ImageDialogTest, MultipleSelectionReturnsTheWholeBufferForTheSplitter) {
  test::WritePng(dir_.File("otra.png"), 4, 4);
  Text raw = Run({DialogAction::Select(u"foto.png"), DialogAction::Select(u"otra.png"), DialogAction::Accept()},
                 std::nullopt, true);
  // The result keeps its full length with the NULs behind the names, because the splitter needs
  // the separators and removes the padding itself.
  EXPECT_EQ(raw.size(), 32767u);
  // Two PNG files were chosen, but the result is a buffer and not one path, so it is not
  // classified as PNG.
  EXPECT_EQ(image_.SelectedTypeImage(), NINGUNO);
  const std::vector<Text> paths = clsCDImage::getArrayFilesMultiSelect(raw);
  EXPECT_EQ(paths, (std::vector<Text>{Folder() + u"/", In("foto.png"), In("otra.png")}));
}

// One record means the violation is told once, and the earlier selection of a good file adds none.
TEST_F(ImageDialogTest, ASharingViolationShowsTheGeneralError) {
  Run({DialogAction::Select(u"foto.png"), DialogAction::ShareViolation(), DialogAction::Cancel()});
  ASSERT_EQ(prompt_->Records().size(), 1u);
  const PromptRequest& r = prompt_->Records()[0].request;
  EXPECT_EQ(r.message, u"Error general!");
  EXPECT_EQ(r.icon, PromptIcon::Error);
  EXPECT_EQ(r.buttons, PromptButtons::Ok);
  EXPECT_FALSE(r.title.has_value());
}

TEST_F(ImageDialogTest, AnExistingPreviewBoxIsReplacedAndNoneIsLeft) {
  form_->Controls().Add(u"Qor.PictureBox", u"picImagecd");
  bool drawn = false;
  Run({DialogAction::Select(u"foto.png"),
       DialogAction::Check([&](DialogSession&) { drawn = ShowsPattern(Preview()->hDC(), 112, 95); }),
       DialogAction::Accept()});
  EXPECT_TRUE(drawn);
  EXPECT_FALSE(form_->Controls().Contains(u"picImagecd"));
}

TEST_F(ImageDialogTest, OwnersThatAreNotFormsAndOverlongNamesReachTheCaller) {
  auto expect_error = [&](const ObjectPtr& owner, int32_t number, const Text& file, bool multi) {
    platform::ScopedDialogDriver driver(std::make_shared<platform::CancellingDriver>());
    try {
      (void)image_.ShowOpenFileDialog(owner, kImages, u"", u"t", 0, file, multi);
      ADD_FAILURE() << "no error " << number;
    } catch (const ErrorInfo& e) {
      EXPECT_EQ(e.Number(), number);
    }
  };
  expect_error(form_->Controls().Add(u"Qor.PictureBox", u"p"), err::kTypeMismatch, u"", false);  // has a scale mode
  expect_error(std::make_shared<clsCDImage>(), err::kNoSuchMember, u"", false);
  expect_error(nullptr, err::kObjectNotSet, u"", false);
  expect_error(form_, err::kInvalidArgument, Text(257, u'a'), false);
  expect_error(form_, err::kInvalidArgument, Text(32768, u'a'), true);
  EXPECT_EQ(form_->ScaleMode(), platform::kScaleMillimeters);  // put back on the failure too
  EXPECT_FALSE(form_->Controls().Contains(u"picImagecd"));
}

TEST_F(ImageDialogTest, ANewObjectReportsPngAndLateBoundCallsWork) {
  auto fresh = std::make_shared<clsCDImage>();
  std::vector<Variant> none;
  // The kind arrives as an int32_t, and the expected value must have that type too, since Variants
  // of different kinds are never equal.
  EXPECT_EQ(Invoke(fresh, "SelectedTypeImage", CallType::Method, none), Variant(int32_t{ARCHIVO_PNG}));

  // The NULs are added one by one because a literal would end at the first.
  std::vector<Variant> args{Variant(Text(u"C:\\fotos") + u'\0' + u"a.png" + u'\0' + u'\0')};
  Variant paths = Invoke(fresh, "getArrayFilesMultiSelect", CallType::Method, args);
  EXPECT_EQ(paths, Variant::TextArray({u"C:\\fotos\\", u"C:\\fotos\\a.png"}));
  // The argument vector itself is changed: the shortened buffer is written back, so a late-bound
  // caller sees the same effect as a direct one.
  EXPECT_EQ(args[0], Variant(Text(u"C:\\fotos") + u'\0' + u"a.png"));

  ScopedPrompt prompt(prompt_);
  platform::ScopedDialogDriver driver(std::make_shared<platform::ScriptedDriver>(
      std::vector<DialogAction>{DialogAction::Select(u"foto.bmp"), DialogAction::Accept()}));
  // Only the owner, the filter and the folder are given; the remaining arguments take their
  // defaults.
  std::vector<Variant> open{Variant(ObjectPtr(form_)), Variant(kImages), Variant(Folder())};
  EXPECT_EQ(Invoke(fresh, "ShowOpenFileDialog", CallType::Method, open), Variant(In("foto.bmp")));
  EXPECT_EQ(fresh->SelectedTypeImage(), OTROS);
}

}  // namespace
}  // namespace qor
