/*
 * Drives a file list box over real temporary folders: each test writes files, points the box at
 * the folder with SetPath, and reads the rows back through Shown. The rows are a snapshot, so a
 * file added later appears only after Refresh, and a path that cannot be opened leaves both the
 * path and the rows as they were.
 */
#include "qor/platform/fs/FileListBox.h"

#include <gmock/gmock.h>

#include "FsFixture.h"
#include "qor/core/runtime/ErrorInfo.h"

namespace qor::platform {
namespace {

using ::testing::ElementsAre;

class FileListBoxTest : public test::FsFixture {
 protected:
  std::vector<Text> Shown(const FileListBox& box) {
    std::vector<Text> names;
    for (int32_t i = 0; i < box.ListCount(); ++i) names.push_back(box.List(i));
    return names;
  }
};

TEST_F(FileListBoxTest, ShowsTheNormalFilesOfItsFolderThatMatch) {
  Write("F/b.PNG", "");
  Write("F/a.jpg", "");
  Write("F/c.txt", "");
  // Neither the dot file, which counts as hidden, nor the folder e.png may appear.
  Write("F/.d.png", "");
  MakeDir("F/e.png");
  FileListBox box;
  box.SetPath(P("F/"));
  EXPECT_EQ(box.Path(), P("F"));
  EXPECT_THAT(Shown(box), ElementsAre(u"a.jpg", u"b.PNG", u"c.txt"));
  box.SetPattern(u"*.png; *.jpg;*.png");
  EXPECT_THAT(Shown(box), ElementsAre(u"a.jpg", u"b.PNG"));  // merged, in order, once each
  EXPECT_EQ(box.List(-1), u"");
  EXPECT_EQ(box.List(2), u"");

  Write("F/f.jpg", "");
  EXPECT_EQ(box.ListCount(), 2);
  box.Refresh();
  EXPECT_EQ(box.ListCount(), 3);
}

TEST_F(FileListBoxTest, ABadFolderKeepsTheOldList) {
  Write("F/a.txt", "");
  FileListBox box;
  box.SetPath(P("F"));
  try {
    box.SetPath(P("nada"));
    FAIL() << "no error";
  } catch (const ErrorInfo& e) {
    EXPECT_EQ(e.Number(), 76);
  }
  EXPECT_EQ(box.Path(), P("F"));
  EXPECT_THAT(Shown(box), ElementsAre(u"a.txt"));
}

}  // namespace
}  // namespace qor::platform
