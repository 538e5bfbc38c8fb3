// QorZip end to end: the real zip32.so packs the files, libzip and unzip read them back.
#include "qor/archive/QorZip.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>

#include "../files/FsFixture.h"
#include "ArchiveReader.h"
#include "TestUtil.h"
#include "qor/archive/ZipDllBinding.h"
#include "qor/core/automation/Dispatch.h"
#include "qor/core/automation/Registry.h"
#include "qor/core/value/StringBuilder.h"
#include "qor/files/AppFolder.h"
#include "qor/platform/fs/FileListBox.h"
#include "qor/platform/fs/FileOps.h"

namespace qor {
namespace {

using test::ReadArchive;
using ::testing::ElementsAre;

// Runs QorZip's Comprimir in two setups. QorZipTest lets the real DLL write an archive next to the
// packed folder and reads it back from disk. QorZipCallsTest swaps in recorder functions that note
// each DLL call and its arguments in the global g_recorder. The current folder is shared by the
// whole process, so many tests also check where a call leaves it. The unzip command gives a second
// opinion only where it is installed.
bool UnzipAvailable() { return std::system("unzip -v >/dev/null 2>&1") == 0; }

class QorZipTest : public test::FsFixture {
 protected:
  void SetUp() override {
    FsFixture::SetUp();
    MakeDir("app");
    files::SetAppFolder(P("app"));
  }
  void TearDown() override {
    // Withdraws the recorder that QorZipCallsTest installs. That fixture has no TearDown of its
    // own, so without this line the recorder would stay set for later tests in the same process.
    archive::testing::UseZipDll(nullptr);
    FsFixture::TearDown();
  }
  // Builds a new control per call, so a test that adds files between two packs does not depend on
  // an earlier control noticing them.
  std::shared_ptr<platform::FileListBox> Box(const std::string& folder, const char16_t* pattern = u"*.*") {
    auto box = std::make_shared<platform::FileListBox>();
    box->SetPattern(pattern);
    box->SetPath(P(folder));
    return box;
  }
  QorZip zip_;
};

TEST_F(QorZipTest, PacksExactlyTheFilesTheControlShows) {
  Write("Fotos/uno.txt", "primero");
  // The explicit length 4 is needed because the literal starts with a zero byte and would
  // otherwise give an empty string. The long run of 'z' makes the entry shrink under deflate.
  Write("Fotos/dos.bin", std::string("\0\1\2\3", 4) + std::string(100000, 'z'));
  Write("Fotos/año ñandú.txt", "acentos");
  Write("Fotos/.oculto", "no se muestra");
  Write("Fotos/sub/dentro.txt", "no se muestra");
  Write("Fotos/fuera.log", "no coincide");
  auto box = Box("Fotos", u"*.txt;*.bin");
  ASSERT_EQ(box->ListCount(), 3);

  EXPECT_TRUE(zip_.Comprimir(box));
  bool utf8 = false;
  auto entries = ReadArchive(N("Fotos.zip"), &utf8);
  // Counted before the lookups below, since operator[] inserts a missing name and would raise the
  // size.
  EXPECT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries["uno.txt"], "primero");
  EXPECT_EQ(entries["dos.bin"], Read("Fotos/dos.bin"));
  EXPECT_EQ(entries["año ñandú.txt"], "acentos");
  EXPECT_TRUE(utf8);
  EXPECT_EQ(platform::CurrentFolder(), P("Fotos"));  // the control's folder stays current

  if (UnzipAvailable()) {
    EXPECT_EQ(std::system(("unzip -tqq '" + N("Fotos.zip") + "'").c_str()), 0);
  }
}

TEST_F(QorZipTest, UpdatesAnExistingArchive) {
  Write("F/a.txt", "1");
  EXPECT_TRUE(zip_.Comprimir(Box("F")));
  Write("F/a.txt", "2");  // the same size, a later time
  const timespec later[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + 10, 0}};
  ::utimensat(AT_FDCWD, N("F/a.txt").c_str(), later, 0);
  Write("F/b.txt", "3");
  EXPECT_TRUE(zip_.Comprimir(Box("F")));
  auto entries = ReadArchive(N("F.zip"));
  EXPECT_EQ(entries["a.txt"], "2");
  EXPECT_EQ(entries["b.txt"], "3");
  EXPECT_EQ(entries.size(), 2u);
}

// Bytes that deflate cannot shrink, so an entry holds them stored, at their full size.
std::string Noise(size_t size) {
  std::string noise(size, '\0');
  uint32_t state = 2027;
  for (char& c : noise) {
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(state >> 24);
  }
  return noise;
}

// An entry kept from the old archive is copied as it is, a large one by the kernel: after an
// update that moves it (the entry before it grew), it and the entry after it read back whole.
TEST_F(QorZipTest, AnUpdateCopiesLargeKeptEntriesWhole) {
  const std::string noise = Noise(3u << 20);
  Write("F/a.txt", "1");
  Write("F/ruido.bin", noise);
  Write("F/z.txt", "último");
  ASSERT_TRUE(zip_.Comprimir(Box("F")));
  Write("F/a.txt", std::string(5000, 'a'));
  ASSERT_TRUE(zip_.Comprimir(Box("F")));
  auto entries = ReadArchive(N("F.zip"));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries["a.txt"], std::string(5000, 'a'));
  EXPECT_TRUE(entries["ruido.bin"] == noise);
  EXPECT_EQ(entries["z.txt"], "último");
  if (UnzipAvailable()) {
    EXPECT_EQ(std::system(("unzip -tqq '" + N("F.zip") + "'").c_str()), 0);
  }
}

// A write that fails part-way (here the file-size limit, as a full disk would) fails the call
// and leaves nothing half-written: no new archive, an old one with its bytes, no temporary file
// beside it. It fails while writing a file's entry and while copying a kept one.
TEST_F(QorZipTest, AWriteThatFailsLeavesNothingHalfWritten) {
  const std::string root = std::filesystem::path(N("F")).parent_path();
  const auto names = [&] {
    std::set<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(root)) found.insert(e.path().filename());
    return found;
  };
  // Packs F in a child whose files cannot grow past 1 MiB: 0 written, 1 refused with the DLL
  // saying the archive could not be written, 2 refused without that reason.
  const auto packUnderLimit = [&] {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::signal(SIGXFSZ, SIG_IGN);  // the write fails instead of ending the process
      rlimit unlimited{}, limited{};
      ::getrlimit(RLIMIT_FSIZE, &unlimited);
      limited = unlimited;
      limited.rlim_cur = 1u << 20;
      ::setrlimit(RLIMIT_FSIZE, &limited);
      const bool written = zip_.Comprimir(Box("F"));
      ::setrlimit(RLIMIT_FSIZE, &unlimited);
      bool reason = false;
      for (const std::string& m : zip_.Messages())
        reason = reason || m.find("no se puede escribir") != std::string::npos;
      test::ExitChild(written ? 0 : reason ? 1 : 2);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  const std::string noise = Noise(3u << 20);
  Write("F/ruido.bin", noise);
  const std::set<std::string> before = names();
  EXPECT_EQ(packUnderLimit(), 1);
  EXPECT_EQ(names(), before);  // no F.zip, nothing else

  ASSERT_TRUE(zip_.Comprimir(Box("F")));
  const std::string archive = Read("F.zip");
  const std::set<std::string> withArchive = names();
  Write("F/b.txt", "nuevo");  // the update must copy the 3 MiB entry past the limit
  EXPECT_EQ(packUnderLimit(), 1);
  EXPECT_TRUE(Read("F.zip") == archive);
  EXPECT_EQ(names(), withArchive);
}

// Whenever the DLL writes nothing, Comprimir says so, and the DLL's message says why.
TEST_F(QorZipTest, NoArchiveWrittenIsFalseWithTheReason) {
  Write("F/a.txt", "1");
  Write("F.zip", "no soy un zip");
  EXPECT_FALSE(zip_.Comprimir(Box("F")));  // a foreign file at the archive's path is left alone
  EXPECT_EQ(Read("F.zip"), "no soy un zip");
  ASSERT_EQ(zip_.Messages().size(), 1u);
  EXPECT_NE(zip_.Messages()[0].find("no es un archivo ZIP"), std::string::npos) << zip_.Messages()[0];

  // A listed file deleted before the call: no archive, or the old one as it was.
  std::filesystem::remove(N("F.zip"));
  Write("G/f1.txt", "uno");
  Write("G/f2.txt", "dos");
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing);
    auto box = Box("G");
    if (existing) {
      ASSERT_TRUE(zip_.Comprimir(box));
      Write("G/f1.txt", "uno cambiado");
    }
    const std::string before = existing ? Read("G.zip") : "";
    std::filesystem::remove(N("G/f2.txt"));
    EXPECT_FALSE(zip_.Comprimir(box));
    EXPECT_EQ(zip_.Messages(), std::vector<std::string>{"zip: no se encontró el archivo f2.txt"});
    EXPECT_EQ(existing ? Read("G.zip") : std::string(), before);
    EXPECT_EQ(Exists("G.zip"), existing);
    Write("G/f2.txt", "dos");
  }
}

TEST_F(QorZipTest, PacksAThousandAndOneFilesButNotOneMore) {
  MakeDir("Mil");
  for (int i = 0; i < 1001; ++i) Write("Mil/f" + std::to_string(i) + ".txt", std::to_string(i));
  EXPECT_TRUE(zip_.Comprimir(Box("Mil")));
  auto entries = ReadArchive(N("Mil.zip"));
  EXPECT_EQ(entries.size(), 1001u);
  EXPECT_EQ(entries["f1000.txt"], "1000");

  Write("Mil/f1001.txt", "1001");
  // Without this removal the archive of the first call would still be there and the check for no
  // archive would fail.
  std::filesystem::remove(N("Mil.zip"));
  EXPECT_FALSE(zip_.Comprimir(Box("Mil")));
  EXPECT_FALSE(Exists("Mil.zip"));
  // The successful call left Mil current, so finding "app" here shows that the refused call had
  // already moved to the application folder.
  EXPECT_EQ(platform::CurrentFolder(), P("app"));
}

TEST_F(QorZipTest, AnEmptyControlAnswersTrueAndWritesNoArchive) {
  MakeDir("Vacia");
  EXPECT_TRUE(zip_.Comprimir(Box("Vacia")));
  EXPECT_FALSE(Exists("Vacia.zip"));
  EXPECT_EQ(platform::CurrentFolder(), P("Vacia"));
}

TEST_F(QorZipTest, NotAFileListControlGivesFalseAndChangesNothing) {
  Text before = platform::CurrentFolder();
  EXPECT_FALSE(zip_.Comprimir(std::make_shared<StringBuilder>()));
  EXPECT_FALSE(zip_.Comprimir(nullptr));
  // Comprimir takes an object pointer in C++, so a text argument can only be tried through the
  // late-bound call.
  std::vector<Variant> args{Variant(u"texto")};
  EXPECT_EQ(Invoke(Registry::Create("QorZip"), "Comprimir", CallType::Method, args), Variant(false));
  EXPECT_EQ(platform::CurrentFolder(), before);
}

TEST_F(QorZipTest, AnEmptyOrMissingApplicationFolderGivesFalse) {
  Write("F/a.txt", "1");
  Text before = platform::CurrentFolder();
  files::SetAppFolder(u"");
  EXPECT_FALSE(zip_.Comprimir(Box("F")));
  files::SetAppFolder(P("no-existe"));
  EXPECT_FALSE(zip_.Comprimir(Box("F")));
  EXPECT_EQ(platform::CurrentFolder(), before);
  EXPECT_FALSE(Exists("F.zip"));
}

TEST_F(QorZipTest, LateBoundCallReachesTheImplicitObject) {
  Write("F/a.txt", "1");
  std::vector<Variant> args{Variant(Box("F"))};
  EXPECT_EQ(Invoke(Registry::Implicit("QorZip"), "Comprimir", CallType::Method, args), Variant(true));
  EXPECT_EQ(ReadArchive(N("F.zip")).size(), 1u);
}

// ---- The DLL's calls, observed through a fake DLL that records them -----------------------

struct Recorder {
  std::vector<std::string> calls;
  int32_t count = -1;
  std::string archive;
  std::vector<std::string> names;
  bool optionsZero = false;
  Text cwdAtArchive;
  bool commentEmpty = false;
  int answer = kZipOk;
};
// Global because the recorder functions are plain function pointers with no argument through which
// a fixture could be passed.
Recorder g_recorder;

int RecordInit(ZipRoutines* r) {
  g_recorder.calls.push_back("ZpInit");
  char buffer[kZipCommentSize] = "basura";
  g_recorder.commentEmpty = r->comment(buffer) == buffer && buffer[0] == '\0' && r->message("x", 1) == 0 &&
                            r->password(buffer, 10, "", "") == 0 && r->service("a", 1) == 0;
  return 0;
}
int RecordOptions(ZipOptions* o) {
  g_recorder.calls.push_back("ZpSetOptions");
  g_recorder.optionsZero = true;
  const auto* bytes = reinterpret_cast<const unsigned char*>(o);
  for (size_t i = 0; i < sizeof *o; ++i) g_recorder.optionsZero &= bytes[i] == 0;
  return 0;
}
int RecordArchive(int32_t count, const char* archive, ZipNames* names) {
  g_recorder.calls.push_back("ZpArchive");
  g_recorder.count = count;
  g_recorder.archive = archive;
  g_recorder.cwdAtArchive = platform::CurrentFolder();
  for (int i = 0; i < kZipMaxNames && names->name[i]; ++i) g_recorder.names.push_back(names->name[i]);
  return g_recorder.answer;
}
const archive::ZipDllFunctions kRecorder{&RecordInit, &RecordOptions, &RecordArchive};

class QorZipCallsTest : public QorZipTest {
 protected:
  void SetUp() override {
    QorZipTest::SetUp();
    // The recorder outlives each fixture, so it is cleared before every test.
    g_recorder = Recorder{};
    archive::testing::UseZipDll(&kRecorder);
  }
  void Files(const std::string& folder, int n) {
    MakeDir(folder);
    for (int i = 0; i < n; ++i) {
      char name[32];
      // Zero padding makes name order match number order: of 1001 files the last is f1000.txt,
      // whereas unpadded f999.txt would sort after it.
      std::snprintf(name, sizeof name, "/f%04d.txt", i);
      std::ofstream(N(folder) + name) << i;
    }
  }
};

TEST_F(QorZipCallsTest, HandsOverRecordsInOrder) {
  Write("F/b.txt", "");
  Write("F/a\xC3\xB1o.txt", "");  // "año": the record holds Windows-1252
  EXPECT_TRUE(zip_.Comprimir(Box("F")));
  EXPECT_THAT(g_recorder.calls, ElementsAre("ZpInit", "ZpSetOptions", "ZpArchive"));
  EXPECT_TRUE(g_recorder.commentEmpty);
  EXPECT_TRUE(g_recorder.optionsZero);
  EXPECT_EQ(g_recorder.count, 2);
  // The names come in sorted order although b.txt was written first, and the two UTF-8 bytes C3 B1
  // have become the single byte F1.
  EXPECT_THAT(g_recorder.names, ElementsAre("a\xF1o.txt", "b.txt"));
  EXPECT_EQ(g_recorder.archive, ToUtf8(P("F")) + ".zip");
  EXPECT_EQ(g_recorder.cwdAtArchive, P("F"));
}

// True only when the DLL wrote or updated the archive (or had nothing to pack).
TEST_F(QorZipCallsTest, TheDllsAnswerDecidesTheResult) {
  Write("F/a.txt", "");
  MakeDir("Vacia");
  struct Case {
    const char* folder;
    int answer;
    bool result;
  };
  for (const Case& c :
       {Case{"F", kZipOk, true}, Case{"F", kZipFileUnreadable, false}, Case{"F", kZipArchiveError, false},
        Case{"F", kZipBadArgument, false}, Case{"F", kZipCancelled, false}, Case{"F", kZipNothingToDo, false},
        Case{"F", kZipPartial, false}, Case{"F", 99, false}, Case{"Vacia", kZipNothingToDo, true}}) {
    SCOPED_TRACE(std::to_string(c.answer) + c.folder);
    g_recorder = Recorder{};
    g_recorder.answer = c.answer;
    EXPECT_EQ(zip_.Comprimir(Box(c.folder)), c.result);
  }
}

TEST_F(QorZipCallsTest, AnEmptyControlStillCallsTheArchiver) {
  MakeDir("Vacia");
  EXPECT_TRUE(zip_.Comprimir(Box("Vacia")));
  EXPECT_EQ(g_recorder.count, 0);
  EXPECT_TRUE(g_recorder.names.empty());
}

TEST_F(QorZipCallsTest, HandsOverAtMost1001Names) {
  Files("Mil", 1001);
  EXPECT_TRUE(zip_.Comprimir(Box("Mil")));
  EXPECT_EQ(g_recorder.count, 1001);
  EXPECT_EQ(g_recorder.names.size(), 1001u);
  EXPECT_EQ(g_recorder.names.back(), "f1000.txt");

  // Drops the calls of the successful pack; otherwise the check for no calls would see them.
  g_recorder = Recorder{};
  Files("MilDos", 1002);
  EXPECT_FALSE(zip_.Comprimir(Box("MilDos")));
  EXPECT_TRUE(g_recorder.calls.empty());  // no DLL function was called
  EXPECT_EQ(platform::CurrentFolder(), P("app"));
}

TEST_F(QorZipCallsTest, ANameOutsideTheCodePageFailsBeforeTheDll) {
  Write("F/\xE6\x97\xA5.txt", "");  // "日": no Windows-1252 byte for it
  EXPECT_FALSE(zip_.Comprimir(Box("F")));
  // Not even ZpInit was called, so the names are converted before the DLL is first used.
  EXPECT_TRUE(g_recorder.calls.empty());
}

TEST_F(QorZipCallsTest, TheRootFolderGivesSlashDotZip) {
  auto box = std::make_shared<platform::FileListBox>();
  // Matches nothing, so no file of the real root folder is handed over; the archive path is still
  // "/" plus ".zip".
  box->SetPattern(u"no-coincide-nada-*.qq");
  box->SetPath(u"/");
  EXPECT_TRUE(zip_.Comprimir(box));
  EXPECT_EQ(g_recorder.archive, "/.zip");
}

// ---- The DLL missing ------------------------------------------------------------------------

TEST_F(QorZipTest, AMissingDllGivesFalse) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: nothing loaded yet
  Write("F/a.txt", "1");
  MakeDir("sin-dll");
  auto box = Box("F");
  // The exit code carries all the results: 10 for error 53, plus 1 if Comprimir gives true, plus
  // 100 if the current folder is not "app". Only 10 passes; a wrong folder alone would give 110.
  // The environment variable is set in the child process, so the other tests keep theirs.
  EXPECT_EXIT(
      {
        ::setenv("QOR_ZIPDLL_PATH", N("sin-dll").c_str(), 1);
        int code = 0;
        try {
          archive::ZipDll();
        } catch (const ErrorInfo& e) {
          code = e.Number() == 53 ? 10 : 11;
        }
        bool result = zip_.Comprimir(box);
        std::_Exit(code + (result ? 1 : 0) + (platform::CurrentFolder() == P("app") ? 0 : 100));
      },
      ::testing::ExitedWithCode(10), "");
  EXPECT_FALSE(Exists("F.zip"));
}

}  // namespace
}  // namespace qor
