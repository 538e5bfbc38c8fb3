// Forms, their controls collection, scale modes and picture boxes.
#include <gtest/gtest.h>

#include "TestUtil.h"
#include "dc_fixture.h"
#include "qor/core/automation/Dispatch.h"
#include "qor/platform/fs/FileListBox.h"
#include "qor/platform/pictures/PictureLoader.h"
#include "qor/platform/raster/ScaleMode.h"
#include "qor/platform/windows/Form.h"
#include "qor/platform/windows/PictureBox.h"

namespace qor::platform {
namespace {

using test::ErrorNumberOf;
using test::Rgb;

// Takes one collection through adding, lookup, refusal and removal. Error 727 means the name is
// taken, 711 that the class is unknown, 730 that no control has the name.
TEST(ControlsCollection, AddsAndRemovesByNameIgnoringCase) {
  FormPtr form = Form::Create();
  ObjectPtr box = form->Controls().Add(u"Qor.PictureBox", u"picImagecd");
  ASSERT_TRUE(std::dynamic_pointer_cast<PictureBox>(box));
  EXPECT_EQ(form->Controls().Item(u"PICIMAGECD"), box);
  EXPECT_EQ(ErrorNumberOf([&] { form->Controls().Add(u"Qor.PictureBox", u"PicImageCD"); }), 727);
  EXPECT_EQ(ErrorNumberOf([&] { form->Controls().Add(u"Qor.Nothing", u"x"); }), 711);
  // Still one: neither refused Add left an entry behind.
  EXPECT_EQ(form->Controls().Count(), 1);
  form->Controls().Remove(u"picimagecd");
  EXPECT_EQ(form->Controls().Count(), 0);
  EXPECT_EQ(ErrorNumberOf([&] { form->Controls().Remove(u"picImagecd"); }), 730);
  // A control made elsewhere (a file list, say) joins under its name.
  form->Controls().AddExisting(u"lista", std::make_shared<PictureBox>(form, u"lista"));
  // AddExisting makes the same case-blind check as Add, against the names in the collection,
  // whatever name the control was made with.
  EXPECT_EQ(ErrorNumberOf([&] { form->Controls().AddExisting(u"LISTA", box); }), 727);
  EXPECT_TRUE(form->Controls().Contains(u"Lista"));
  EXPECT_TRUE(std::dynamic_pointer_cast<FileListBox>(form->Controls().Add(u"qor.filelistbox", u"File1")));
}

// A form made by its public constructor has its controls once a shared pointer owns it, and
// refuses them (91) when nothing does, instead of following a null collection.
TEST(ControlsCollection, AFormFromItsConstructorGetsItsControlsAtFirstUse) {
  auto owned = std::make_shared<Form>(u"Propio", 100, 80);
  ObjectPtr box = owned->Controls().Add(u"Qor.PictureBox", u"Pic1");
  EXPECT_EQ(owned->Controls().Item(u"pic1"), box);
  // Both accessors lead to the same collection object, not to a copy.
  EXPECT_EQ(owned->ControlsObject().get(), &owned->Controls());
  Form alone(u"Suelto", 100, 80);
  EXPECT_EQ(ErrorNumberOf([&] { alone.Controls(); }), 91);
}

// Each call works on the Variant the one before returned: the form gives its collection, Add gives
// the box, and the box takes and returns BackColor.
TEST(ControlsCollection, ReachableByNameThroughLateBinding) {
  FormPtr form = Form::Create();
  std::vector<Variant> args = {Variant(u"Qor.PictureBox"), Variant(u"Pic1")};
  std::vector<Variant> none;
  Variant controls = Invoke(form, "Controls", CallType::Method, none);
  Variant box = Invoke(controls.ObjectValue(), "Add", CallType::Method, args);
  std::vector<Variant> set_colour = {Variant(int32_t{0x0000FF})};
  Invoke(box.ObjectValue(), "BackColor", CallType::Let, set_colour);
  EXPECT_EQ(Invoke(box.ObjectValue(), "BackColor", CallType::Method, none), Variant(int32_t{0x0000FF}));
  EXPECT_EQ(Invoke(form, "ScaleMode", CallType::Method, none), Variant(int16_t{1}));
}

// Expected values follow from 96 pixels, 1440 twips, 72 points and 2540 himetric units to the
// inch: 100 pixels are 100 / 96 × 2540 = 2645.8333 himetric.
TEST(ScaleModes, ConvertBetweenUnits) {
  struct Case {
    double value;
    int from, to;
    double expected;
  };
  const Case cases[] = {
      {1, kScalePixels, kScaleTwips, 15},
      {1440, kScaleTwips, kScaleInches, 1},
      {100, kScalePixels, kScaleHimetric, 2645.833333},
      {2540, kScaleHimetric, kScaleTwips, 1440},
      {20, kScaleTwips, kScalePoints, 1},
      {10, kScaleMillimeters, kScaleCentimeters, 1},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(ConvertScale(c.value, c.from, c.to, false), c.expected, 1e-3) << c.from << "->" << c.to;
  }
  // The whole-number helpers round: 2645.83 becomes 2646, and 2646 × 96 / 2540 = 100.006 comes
  // back as 100.
  EXPECT_EQ(PixelsToHimetric(100, false), 2646);
  EXPECT_EQ(HimetricToPixels(2646, false), 100);
  EXPECT_EQ(ErrorNumberOf([] { ConvertScale(1, 0, 1, false); }), 380);
  FormPtr form = Form::Create();
  EXPECT_EQ(ErrorNumberOf([&] { form->SetScaleMode(9); }), 380);
}

TEST(PictureBox, SizeFollowsTheContainerScaleAndTheBorder) {
  FormPtr form = Form::Create();
  auto box = std::dynamic_pointer_cast<PictureBox>(form->Controls().Add(u"Qor.PictureBox", u"p"));
  // Width and Height are read in the form's scale mode, so it has to be pixels before the sizes
  // are set.
  form->SetScaleMode(kScalePixels);
  box->SetWidth(100);
  box->SetHeight(50);
  EXPECT_DOUBLE_EQ(box->Width(), 100);
  EXPECT_EQ(box->InnerWidthPixels(), 96);  // fixed single border: 2 pixels a side
  box->SetBorderStyle(0);
  EXPECT_EQ(box->InnerWidthPixels(), 100);
  EXPECT_EQ(box->InnerHeightPixels(), 50);
  form->SetScaleMode(kScaleTwips);
  // Changing the form's mode does not resize the box, it only restates its width: 100 pixels × 15
  // = 1500 twips.
  EXPECT_DOUBLE_EQ(box->Width(), 1500);
  box->SetScaleMode(kScalePixels);
  // ScaleWidth answers in the box's own mode, while the form stays in twips.
  EXPECT_DOUBLE_EQ(box->ScaleWidth(), 100);
  box->SetScaleMode(kScaleHimetric);
  EXPECT_NEAR(box->ScaleWidth(), 2645.83, 0.01);
  EXPECT_EQ(ErrorNumberOf([&] { box->SetWidth(-1); }), 380);
}

TEST(PictureBox, BackgroundClearsAndSurvivesResizing) {
  FormPtr form = Form::Create();
  auto box = std::dynamic_pointer_cast<PictureBox>(form->Controls().Add(u"Qor.PictureBox", u"p"));
  // With the default border taking 2 pixels a side, a box 4 pixels wide would have no inside left
  // to draw on.
  box->SetBorderStyle(0);
  form->SetScaleMode(kScalePixels);
  box->SetWidth(4);
  box->SetHeight(4);
  // A new box shows the button face; setting a colour clears to it.
  EXPECT_EQ(gdi::GetPixel(box->hDC(), 3, 3), gdi::GetSysColor(15));
  box->SetBackColor(Rgb(0, 0, 255));
  EXPECT_EQ(gdi::GetPixel(box->hDC(), 0, 0), Rgb(0, 0, 255));
  gdi::SetPixel(box->hDC(), 1, 1, Rgb(1, 2, 3));
  // Enlarging keeps the drawing and shows the background in the new part.
  box->SetWidth(8);
  EXPECT_EQ(gdi::GetPixel(box->hDC(), 1, 1), Rgb(1, 2, 3));
  EXPECT_EQ(gdi::GetPixel(box->hDC(), 7, 0), Rgb(0, 0, 255));
  box->Cls();
  EXPECT_EQ(gdi::GetPixel(box->hDC(), 1, 1), Rgb(0, 0, 255));
}

TEST(PictureBox, ImageIsAPictureThatOutlivesTheBox) {
  PicturePtr image;
  {
    // The form and the box are gone when this scope ends, so the checks after it can only be
    // reading what the picture itself keeps.
    FormPtr form = Form::Create();
    auto box = std::dynamic_pointer_cast<PictureBox>(form->Controls().Add(u"Qor.PictureBox", u"PicTempPng"));
    box->SetBorderStyle(0);
    box->SetAutoRedraw(true);
    box->SetWidth(480);  // twips: 32 pixels
    box->SetHeight(480);
    box->SetBackColor(Rgb(10, 20, 30));
    gdi::SetPixel(box->hDC(), 5, 6, Rgb(200, 100, 50));
    image = box->Image();
    form->Controls().Remove(u"PicTempPng");
  }
  ASSERT_TRUE(image);
  EXPECT_EQ(image->Type(), Picture::kBitmap);
  EXPECT_EQ(image->PixelWidth(), 32);
  // 32 / 96 × 2540 = 846.67, which rounds to 847.
  EXPECT_EQ(image->Width(), PixelsToHimetric(32, false));
  EXPECT_EQ(test::BitmapPixel(image->Handle(), 5, 6), Rgb(200, 100, 50));
  EXPECT_EQ(test::BitmapPixel(image->Handle(), 0, 0), Rgb(10, 20, 30));
}

TEST(PictureBox, PaintPictureScalesIntoTheBox) {
  FormPtr form = Form::Create();
  auto box = std::dynamic_pointer_cast<PictureBox>(form->Controls().Add(u"Qor.PictureBox", u"p"));
  box->SetBorderStyle(0);
  form->SetScaleMode(kScalePixels);
  box->SetWidth(8);
  box->SetHeight(8);
  box->SetScaleMode(kScalePixels);
  raster::BitmapPtr b = raster::MakeBitmap(2, 1, 24, true, raster::BitmapKind::kDevice);
  // Samples go blue, green, red. Two pixels take 6 bytes, and the row is padded to 8, hence the
  // two zeros at the end.
  b->pixels = {0, 0, 255, 255, 0, 0, 0, 0};  // red, blue
  PicturePtr pic = PictureFromBitmap(b);
  // Stretching 2 × 1 to 4 × 2 makes each source pixel a 2 × 2 block: columns 0 and 1 red, 2 and 3
  // blue, column 4 untouched.
  box->PaintPicture(*pic, 0, 0, 4.0, 2.0);
  EXPECT_EQ(gdi::GetPixel(box->hDC(), 1, 1), Rgb(255, 0, 0));
  EXPECT_EQ(gdi::GetPixel(box->hDC(), 3, 0), Rgb(0, 0, 255));
  EXPECT_EQ(gdi::GetPixel(box->hDC(), 4, 0), gdi::GetSysColor(15));
  // The picture property draws at the corner; removing it keeps what was drawn.
  box->SetPicture(pic);
  EXPECT_EQ(gdi::GetPixel(box->hDC(), 0, 3), gdi::GetSysColor(15));
  box->SetPicture(nullptr);
  // PaintPicture had left (1, 0) red. It is blue now because SetPicture drew the bitmap at its own
  // size, putting its second pixel there.
  EXPECT_EQ(gdi::GetPixel(box->hDC(), 1, 0), Rgb(0, 0, 255));
}

TEST(PictureBox, FreesItsHandles) {
  // Counted as a difference, since handles may already be live when this test starts.
  const size_t before = gdi::LiveHandleCount();
  {
    FormPtr form = Form::Create();
    form->Controls().Add(u"Qor.PictureBox", u"a");
    form->Controls().Add(u"Qor.PictureBox", u"b");
    // Shows that the boxes do hold handles; without it the final comparison would also pass if
    // none were ever made.
    EXPECT_GT(gdi::LiveHandleCount(), before);
  }
  // Nobody removed the boxes, so letting go of the form has to release them. A box and a form that
  // kept each other alive would fail here.
  EXPECT_EQ(gdi::LiveHandleCount(), before);
}

}  // namespace
}  // namespace qor::platform
