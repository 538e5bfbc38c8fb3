// The platform's open-file dialog on its own: what it lists, the notifications it sends in
// order, the current-path request, the flags it keeps and what it writes in the buffer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TempDir.h"
#include "qor/core/runtime/UserPrompt.h"
#include "qor/platform/dialog/DialogDriver.h"
#include "qor/platform/dialog/OpenFileDialog.h"

namespace qor::platform {
namespace {

using test::TempDir;

// The hook's view of a run: every message and notification, and what the current-path
// request answered at each selection change.
struct HookLog {
  // Messages and notifications go into one list, so a test can check their order against each
  // other, such as "init" before "initdone" and "destroy" last.
  std::vector<std::string> events;
  std::vector<Text> paths;

  // The returned hook keeps a pointer to this log, so the log must outlive the run. Two runs in
  // one test append to the same lists.
  DialogHook Hook() {
    return [this](gdi::HWND window, uint32_t message, uintptr_t, intptr_t lparam) -> intptr_t {
      if (message == msg::kInitDialog) events.push_back("init");
      if (message == msg::kDestroy) events.push_back("destroy");
      // The lparam is read as a pointer to a notification record only for kNotify, so the other
      // messages must leave here before the cast.
      if (message != msg::kNotify) return 0;
      const auto* n = reinterpret_cast<const OpenFileNotify*>(lparam);
      switch (n->hdr.code) {
        case cdn::kInitDone:
          events.push_back("initdone");
          break;
        case cdn::kFolderChange:
          events.push_back("folder");
          break;
        case cdn::kTypeChange:
          events.push_back("type");
          break;
        case cdn::kHelp:
          events.push_back("help");
          break;
        case cdn::kShareViolation:
          events.push_back("share:" + ToUtf8(n->pszFile));
          break;
        case cdn::kFileOk:
          events.push_back("fileok");
          break;
        case cdn::kSelChange: {
          events.push_back("sel");
          // The buffer starts full of NULs, so if the request writes nothing, the search below
          // still finds an end and an empty path is logged. The request goes to the parent because
          // the hook is given a child window of the dialog.
          Text buffer(255, u'\0');
          SendMessageA(GetParent(window), msg::kGetFilePath, 255, reinterpret_cast<intptr_t>(buffer.data()));
          paths.push_back(buffer.substr(0, buffer.find(u'\0')));
          break;
        }
      }
      return 0;
    };
  }
};

class OpenFileDialogTest : public ::testing::Test {
 protected:
  // The names cover the listing rules: two dot names to be hidden, capitals to test the filter's
  // matching, a text file the first filter drops, and d.png, found only inside sub.
  void SetUp() override {
    for (const char* name : {"b.png", "A.PNG", "c.jpg", "notas.txt", ".oculta.png"})
      std::ofstream(dir_.File(name)) << "x";
    std::filesystem::create_directory(dir_.Path() / "sub");
    std::filesystem::create_directory(dir_.Path() / ".git");
    std::ofstream(dir_.File("sub/d.png")) << "x";
  }

  // The buffer length and nMaxFile come from the same size, so the record never claims more room
  // than it has.
  OpenFileName Record(uint32_t extra_flags = 0, uint32_t size = 256) {
    OpenFileName r;
    // The filter is a run of description and pattern pairs, each part ended by a NUL. The pattern
    // *.JPG has to list c.jpg and *.png has to list A.PNG, so matching must ignore case.
    r.lpstrFilter = Text(u"Imágenes") + u'\0' + u"*.png;*.JPG" + u'\0' + u"Todo" + u'\0' + u"*.*" + u'\0';
    r.lpstrFile = Text(size, u'\0');
    r.nMaxFile = size;
    r.lpstrInitialDir = FromUtf8(dir_.Path().string());
    r.Flags = ofn::kEnableHook | ofn::kFileMustExist | ofn::kPathMustExist | ofn::kExplorer | extra_flags;
    r.lpfnHook = log_.Hook();
    return r;
  }

  // The driver's scope object lives until the return, so the script is in force for the whole
  // call. The record is taken by reference because the tests read the results from it.
  bool Run(OpenFileName& r, std::vector<DialogAction> actions) {
    ScopedDialogDriver driver(std::make_shared<ScriptedDriver>(std::move(actions)));
    return GetOpenFileNameA(r);
  }

  // Only joins the path and never looks at the disk, so it also serves for names that do not
  // exist, such as falta.png.
  Text In(const std::string& name) const { return FromUtf8((dir_.Path() / name).string()); }

  TempDir dir_;
  HookLog log_;
};

TEST_F(OpenFileDialogTest, ListsFoldersThenFilteredFilesAndSkipsHiddenOnes) {
  OpenFileName r = Record();
  std::vector<Text> first, second;
  // Built here and not through Run, because the test asks the driver afterwards which actions did
  // not take.
  auto driver = std::make_shared<ScriptedDriver>(
      std::vector<DialogAction>{DialogAction::Check([&](DialogSession& s) {
                                  for (const auto& e : s.Entries()) first.push_back(e.name);
                                }),
                                DialogAction::Select(u"notas.txt"),  // filtered out: the action does not take
                                DialogAction::SetType(1), DialogAction::Check([&](DialogSession& s) {
                                  for (const auto& e : s.Entries()) second.push_back(e.name);
                                }),
                                DialogAction::Select(u"NOTAS.TXT"), DialogAction::Cancel()});
  {
    ScopedDialogDriver scoped(driver);
    GetOpenFileNameA(r);
  }
  // Positions count from 0: the Check is 0 and the first Select is 1, the one that missed. The
  // later Select, at 4, works because SetType(1) has changed the filter by then.
  EXPECT_EQ(driver->Missed(), (std::vector<size_t>{1}));
  // One path alone: a Select that misses sends no selection change. The answer carries the
  // spelling on disk, not the one asked for.
  EXPECT_EQ(log_.paths, (std::vector<Text>{In("notas.txt")}));  // found ignoring case
  EXPECT_EQ(first, (std::vector<Text>{u"sub", u"A.PNG", u"b.png", u"c.jpg"}));
  EXPECT_EQ(second, (std::vector<Text>{u"sub", u"A.PNG", u"b.png", u"c.jpg", u"notas.txt"}));
  // The action counts types from 0 and the record from 1, so SetType(1) comes back as 2, even
  // though the dialog was cancelled.
  EXPECT_EQ(r.nFilterIndex, 2u);  // the type chosen goes back in the record
}

TEST_F(OpenFileDialogTest, SingleSelectionSendsTheNotificationsInOrderAndWritesThePath) {
  OpenFileName r = Record();
  ASSERT_TRUE(Run(r, {DialogAction::Select(u"sub"), DialogAction::Select(u"b.png"), DialogAction::Accept()}));
  // Selecting a folder also sends "sel" but does not open it, so "folder" appears once, for the
  // initial folder.
  EXPECT_EQ(log_.events, (std::vector<std::string>{"init", "initdone", "folder", "sel", "sel", "fileok", "destroy"}));
  EXPECT_EQ(log_.paths, (std::vector<Text>{In("sub"), In("b.png")}));
  const Text expected = In("b.png");
  // The buffer keeps its full length and the path ends at the first NUL inside it, which is why
  // the next check cuts there.
  EXPECT_EQ(r.lpstrFile.size(), 256u);
  EXPECT_EQ(r.lpstrFile.substr(0, r.lpstrFile.find(u'\0')), expected);
  // Both offsets count from the start of the path. With "/tmp/x/b.png", 12 units long, the name
  // starts at 7 and the extension, after its dot, at 9.
  EXPECT_EQ(r.nFileOffset, expected.size() - 5);
  EXPECT_EQ(r.nFileExtension, expected.size() - 3);
}

TEST_F(OpenFileDialogTest, MultipleSelectionWritesFolderThenNamesWithADoubleNul) {
  OpenFileName r = Record(ofn::kAllowMultiSelect, 32767);
  // With kAllowMultiSelect the second Select adds to the first. Without it, as in the single
  // selection test, it replaces it.
  ASSERT_TRUE(Run(r, {DialogAction::Select(u"b.png"), DialogAction::Select(u"c.jpg"), DialogAction::Accept()}));
  const Text folder = FromUtf8(dir_.Path().string());
  const Text expected = folder + u'\0' + u"b.png" + u'\0' + u"c.jpg" + u'\0' + u'\0';
  EXPECT_EQ(r.lpstrFile.size(), 32767u);
  EXPECT_EQ(r.lpstrFile.substr(0, expected.size()), expected);
  // The first name starts just after the NUL that ends the folder: a folder of 6 units gives
  // offset 7.
  EXPECT_EQ(r.nFileOffset, folder.size() + 1);

  // One file of a multiple selection comes back as its full path.
  OpenFileName one = Record(ofn::kAllowMultiSelect, 32767);
  ASSERT_TRUE(Run(one, {DialogAction::Select(u"c.jpg"), DialogAction::Accept()}));
  // Cutting at the first NUL tells the two forms apart: the list form would leave just the folder
  // here.
  EXPECT_EQ(one.lpstrFile.substr(0, one.lpstrFile.find(u'\0')), In("c.jpg"));
}

TEST_F(OpenFileDialogTest, CancelLeavesTheBufferAsItCame) {
  OpenFileName r = Record();
  // 8 units of name and 248 NULs make the 256 that nMaxFile announces.
  r.lpstrFile = u"logo.ico" + Text(248, u'\0');
  EXPECT_FALSE(Run(r, {DialogAction::Select(u"b.png"), DialogAction::Cancel()}));
  EXPECT_EQ(r.lpstrFile, u"logo.ico" + Text(248, u'\0'));
  // Both a cancel and a failure return false; kNone is what marks this one as a cancel.
  EXPECT_EQ(DialogExtendedError(), fnerr::kNone);
  EXPECT_EQ(log_.events.back(), "destroy");
  // A driver that stops early cancels too.
  OpenFileName idle = Record();
  EXPECT_FALSE(Run(idle, {}));
}

TEST_F(OpenFileDialogTest, OpeningAFolderListsItAndAcceptOnAFolderOpensIt) {
  OpenFileName r = Record();
  ASSERT_TRUE(Run(r, {DialogAction::Select(u"sub"), DialogAction::Accept(),  // opens sub
                      DialogAction::Select(u"d.png"), DialogAction::Accept()}));
  EXPECT_EQ(r.lpstrFile.substr(0, r.lpstrFile.find(u'\0')), In("sub/d.png"));
  // One for the initial folder and one for sub. It must be counted before the second run, which
  // adds to the same log.
  EXPECT_EQ(std::count(log_.events.begin(), log_.events.end(), "folder"), 2);

  OpenFileName up = Record();
  up.lpstrInitialDir = In("sub");
  // A.PNG exists only in the parent, so selecting it proves that ".." left sub.
  ASSERT_TRUE(Run(up, {DialogAction::OpenFolder(u".."), DialogAction::Select(u"A.PNG"), DialogAction::Accept()}));
  EXPECT_EQ(up.lpstrFile.substr(0, up.lpstrFile.find(u'\0')), In("A.PNG"));
}

TEST_F(OpenFileDialogTest, TypedNamesMustExistWhenTheFlagsSaySo) {
  // The prompt has to be in place before the dialog runs, since a missing file is told to the user
  // through it.
  auto prompt = std::make_shared<ScriptedPrompt>();
  ScopedPrompt scoped(prompt);
  OpenFileName r = Record();
  std::vector<Text> asked;
  // Accepting a missing name leaves the dialog open: the Check after it still runs, and the Cancel
  // is what ends the session with false.
  EXPECT_FALSE(Run(
      r, {DialogAction::TypeName(u"falta.png"), DialogAction::Accept(),
          DialogAction::Check([&](DialogSession& s) { asked.push_back(s.CurrentPath()); }), DialogAction::Cancel()}));
  ASSERT_EQ(prompt->Records().size(), 1u);
  EXPECT_NE(prompt->Records()[0].request.message.find(u"falta.png"), Text::npos);
  EXPECT_EQ(asked, (std::vector<Text>{In("falta.png")}));  // the request answers the typed name

  // Without the flag the name is taken as typed; a typed folder is opened instead.
  OpenFileName free = Record();
  free.Flags &= ~(ofn::kFileMustExist);
  // The first Accept opens sub, so nuevo.png, which does not exist, is joined to sub and not to
  // the initial folder.
  ASSERT_TRUE(Run(free, {DialogAction::TypeName(u"sub"), DialogAction::Accept(), DialogAction::TypeName(u"nuevo.png"),
                         DialogAction::Accept()}));
  EXPECT_EQ(free.lpstrFile.substr(0, free.lpstrFile.find(u'\0')), In("sub/nuevo.png"));
}

TEST_F(OpenFileDialogTest, ASelectionThatDoesNotFitTheBufferFailsWithoutWriting) {
  OpenFileName r = Record(0, 8);
  r.lpstrFile = Text(8, u'\0');
  EXPECT_FALSE(Run(r, {DialogAction::Select(u"b.png"), DialogAction::Accept()}));
  // The return value alone looks like a cancel; the extended error is what tells the caller to
  // come back with a larger buffer.
  EXPECT_EQ(DialogExtendedError(), fnerr::kBufferTooSmall);
  EXPECT_EQ(r.lpstrFile, Text(8, u'\0'));
}

TEST_F(OpenFileDialogTest, PathRequestAnswersOnlyWhatFitsAndNotifiesTheRest) {
  OpenFileName r = Record();
  intptr_t small = 0, fits = 0;
  // Filled with x and not NUL, so that even a lone terminator written by mistake would show.
  Text buffer(255, u'\0'), tiny(4, u'x');
  Run(r, {DialogAction::Select(u"b.png"), DialogAction::Check([&](DialogSession& s) {
            // Sent from inside a Check because the window and its selection exist only while the
            // dialog runs.
            fits = SendMessageA(s.DialogWindow(), msg::kGetFilePath, 255, reinterpret_cast<intptr_t>(buffer.data()));
            small = SendMessageA(s.DialogWindow(), msg::kGetFilePath, 4, reinterpret_cast<intptr_t>(tiny.data()));
          }),
          DialogAction::ShareViolation(), DialogAction::Help(), DialogAction::Cancel()});
  // Both answers are the length needed, terminator included, so a caller whose buffer was too
  // small learns what size to ask with.
  EXPECT_EQ(static_cast<size_t>(fits), In("b.png").size() + 1);
  EXPECT_EQ(static_cast<size_t>(small), In("b.png").size() + 1);
  EXPECT_EQ(tiny, u"xxxx");  // nothing written when it does not fit
  // The log ends with share, help and destroy, hence the third and second places from the end.
  EXPECT_EQ(log_.events[log_.events.size() - 3], "share:" + ToUtf8(In("b.png")));
  EXPECT_EQ(log_.events[log_.events.size() - 2], "help");
  EXPECT_EQ(SendMessageA(0, msg::kGetFilePath, 255, reinterpret_cast<intptr_t>(buffer.data())), -1);
}

TEST_F(OpenFileDialogTest, WindowsAreGoneAfterTheDialog) {
  OpenFileName r = Record();
  gdi::HWND dialog = 0, list = 0;
  Rect rect;
  Run(r, {DialogAction::Check([&](DialogSession& s) {
            dialog = s.DialogWindow();
            list = GetDlgItem(dialog, kFileListId);
            EXPECT_TRUE(GetWindowRect(list, &rect));
          }),
          DialogAction::Cancel()});
  // The handles were copied while the dialog was open, so a zero further down means the window has
  // gone and not that it was never there.
  EXPECT_NE(list, 0u);
  // This must come before the next check, which passes the same rectangle to another call.
  EXPECT_GT(rect.Width(), 0);
  EXPECT_FALSE(GetWindowRect(dialog, &rect));
  EXPECT_EQ(GetDlgItem(dialog, kFileListId), 0u);
}

}  // namespace
}  // namespace qor::platform
