// The platform's file-system layer against real temporary folders.
#include <gmock/gmock.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "FsFixture.h"
#include "TestUtil.h"
#include "qor/core/runtime/ErrorInfo.h"
#include "qor/platform/fs/FileOps.h"
#include "qor/platform/fs/FileSystemObject.h"
#include "qor/platform/fs/FileView.h"
#include "qor/platform/fs/FsError.h"
#include "qor/platform/fs/Listing.h"
#include "qor/platform/fs/Paths.h"
#include "qor/platform/fs/RemovalFault.h"

namespace qor::platform {
namespace {

using test::ErrorNumberOf;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Each test starts with the same five entries: three plain files, one hidden by its leading dot,
// and an empty folder. Tests that compare whole listings or count entries, such as
// ConcurrentAtomicWritesNeverMix, rely on this set, so adding to it changes their expected values.
class PlatformFsTest : public test::FsFixture {
 protected:
  void SetUp() override {
    // The base has to run as well: its TearDown restores the current folder and the
    // XDG_CONFIG_HOME value that are saved here.
    FsFixture::SetUp();
    Write("b.txt", "b");
    Write("A.txt", "a");
    Write("c.dat", "c");
    Write(".oculto", "h");
    MakeDir("sub");
  }
  std::vector<Text> List(const std::string& pattern, int32_t mask) { return PatternListing(P(pattern), mask).Names(); }
};

// A mask adds kinds to the plain files instead of selecting one kind: kFolder brings in sub and
// the two dot entries, kHidden brings in .oculto, and plain files stay in both. Names match and
// sort without regard to case, which is why A.txt comes before b.txt and *.TXT finds both.
TEST_F(PlatformFsTest, ListingSelectsByMask) {
  EXPECT_THAT(List("*.*", attr::kNormal), ElementsAre(u"A.txt", u"b.txt", u"c.dat"));
  EXPECT_THAT(List("*.txt", attr::kArchive), ElementsAre(u"A.txt", u"b.txt"));
  EXPECT_THAT(List("*", attr::kFolder), ElementsAre(u".", u"..", u"A.txt", u"b.txt", u"c.dat", u"sub"));
  EXPECT_THAT(List("*", attr::kHidden), ElementsAre(u".oculto", u"A.txt", u"b.txt", u"c.dat"));
  EXPECT_THAT(List("*.TXT", attr::kNormal), ElementsAre(u"A.txt", u"b.txt"));
}

TEST_F(PlatformFsTest, FirstNameAgreesWithTheFullListing) {
  Write("sub/Zeta.txt", "");
  Write("sub/alfa.txt", "");
  // This name differs from the one before only in case, so the two compare equal when case is
  // ignored. First and the full listing must settle that tie the same way, or they disagree on
  // sub/.
  Write("sub/ALFA.txt", "");
  for (const char* pattern : {"*.*", "*.txt", "*.dat", "*.none", "sub/", "sub/*.TXT", "sub", "nada/"}) {
    for (int32_t mask : {attr::kNormal, attr::kFolder, attr::kHidden, attr::kArchive}) {
      SCOPED_TRACE(std::string(pattern) + " mask " + std::to_string(mask));
      std::vector<Text> all = List(pattern, mask);
      // An empty listing has no front, and First reports that case as empty text.
      EXPECT_EQ(PatternListing::First(P(pattern), mask), all.empty() ? Text() : all.front());
    }
  }
}

TEST_F(PlatformFsTest, ListingOfAFolderPathStartsWithDot) {
  // A trailing separator asks for the contents of the folder, and sub is empty, so only the dot
  // entries remain. Without the separator, sub is itself the name to match, and it needs the
  // folder mask to show.
  EXPECT_THAT(List("sub/", attr::kFolder), ElementsAre(u".", u".."));
  EXPECT_THAT(List("sub\\", attr::kNormal), IsEmpty());  // "\" separates too
  EXPECT_THAT(List("sub", attr::kFolder), ElementsAre(u"sub"));
  EXPECT_THAT(List("sub", attr::kNormal), IsEmpty());
}

TEST_F(PlatformFsTest, ListingOfAMissingFolderIsEmpty) {
  EXPECT_THAT(List("nada/*.*", attr::kFolder), IsEmpty());
  EXPECT_THAT(List("b.txt/*", attr::kFolder), IsEmpty());  // a file is not a folder
}

TEST_F(PlatformFsTest, ListingHandsOutNamesThenEmptyText) {
  PatternListing listing(P("*.txt"), attr::kNormal);
  EXPECT_EQ(listing.Next(), u"A.txt");
  EXPECT_EQ(listing.Next(), u"b.txt");
  EXPECT_EQ(listing.Next(), u"");
  // Asking again past the end keeps giving empty text; the listing does not start over.
  EXPECT_EQ(listing.Next(), u"");
}

TEST_F(PlatformFsTest, AttributesFollowThePlatformConventions) {
  ::chmod(N("c.dat").c_str(), 0444);
  EXPECT_EQ(AttributesOf(N("b.txt")), attr::kNormal);
  EXPECT_EQ(AttributesOf(N("c.dat")), attr::kReadOnly);
  EXPECT_EQ(AttributesOf(N(".oculto")), attr::kHidden);
  EXPECT_EQ(AttributesOf(N("sub")), attr::kFolder);
  // The two errors tell what is missing: 53 when the folder exists but the name in it does not, 76
  // when a folder on the way is absent.
  EXPECT_EQ(ErrorNumberOf([&] { AttributesOf(N("nada")); }), 53);
  EXPECT_EQ(ErrorNumberOf([&] { AttributesOf(N("nada/x")); }), 76);
}

TEST_F(PlatformFsTest, DeleteByPatternDeletesOnlyMatchingNormalFiles) {
  Write("sub/d.txt", "d");
  Write(".x.txt", "hidden");
  EXPECT_EQ(DeleteByPattern(P("*.txt")), 2u);
  EXPECT_FALSE(Exists("A.txt"));
  EXPECT_FALSE(Exists("b.txt"));
  EXPECT_TRUE(Exists("c.dat"));
  EXPECT_TRUE(Exists(".x.txt"));     // hidden
  EXPECT_TRUE(Exists("sub/d.txt"));  // another folder
  EXPECT_TRUE(Exists("sub"));
}

TEST_F(PlatformFsTest, DeleteByPatternRefusesWhatItMustNotDelete) {
  EXPECT_EQ(ErrorNumberOf([&] { DeleteByPattern(P("*.xyz")); }), 53);
  // Finding nothing that may be deleted is an error, not a count of zero, and an existing folder
  // counts as nothing found.
  EXPECT_EQ(ErrorNumberOf([&] { DeleteByPattern(P("sub")); }), 53);   // a folder is not deleted
  EXPECT_EQ(ErrorNumberOf([&] { DeleteByPattern(P("sub/")); }), 53);  // nor its contents by an empty name
  ::chmod(N("b.txt").c_str(), 0444);
  EXPECT_EQ(ErrorNumberOf([&] { DeleteByPattern(P("*.txt")); }), 75);
  EXPECT_TRUE(Exists("A.txt"));  // checked before anything went
}

TEST_F(PlatformFsTest, DeleteByPatternDeletesNamesThatAreNotUtf8) {
  MakeDir("raros");
  // The byte FF is not valid UTF-8 and reads as U+FFFD, which the next name really contains, so
  // both files have the same text. Going back from text to a file name would reach only one of
  // them; the count of 2 and the empty folder show that the names are removed by their own bytes.
  Write("raros/a\xFF.bin", "not UTF-8");
  Write("raros/a\xEF\xBF\xBD.bin", "U+FFFD, what the other one reads as");
  EXPECT_EQ(DeleteByPattern(P("raros/a*.bin")), 2u);
  EXPECT_TRUE(std::filesystem::is_empty(N("raros")));
}

TEST_F(PlatformFsTest, DeleteByPatternRemovesLinksNotTheirTargets) {
  MakeDir("other");
  Write("other/keep.txt", "keep");
  std::filesystem::create_symlink(N("other/keep.txt"), N("link.txt"));
  // A link takes the kind of what it points to, so this one counts as a folder and survives
  // although its name matches the pattern.
  std::filesystem::create_directory_symlink(N("other"), N("dirlink.txt"));
  DeleteByPattern(P("*.txt"));
  EXPECT_FALSE(Exists("link.txt"));
  EXPECT_TRUE(Exists("dirlink.txt"));  // a folder by its target
  EXPECT_EQ(Read("other/keep.txt"), "keep");
}

// The folder is swapped for a link to another between the listing and the removals, as
// another program could: the files removed are the listed ones, in the folder now renamed.
TEST_F(PlatformFsTest, DeleteByPatternRemovesFromTheFolderItListed) {
  Write("cajon/a.txt", "listed");
  Write("fuera/a.txt", "outside");
  // The hook runs after the names are collected and before the first removal. By then the path
  // cajon leads to fuera, so removing by path would delete fuera/a.txt; the removal has to hold on
  // to the folder it listed.
  testing::BeforePatternRemoval([&] {
    std::filesystem::rename(N("cajon"), N("cajon.viejo"));
    std::filesystem::create_directory_symlink(N("fuera"), N("cajon"));
  });
  EXPECT_EQ(DeleteByPattern(P("cajon/*.txt")), 1u);
  // The hook captures this test's fixture, so it must be cleared before the fixture is gone and
  // another test deletes by pattern.
  testing::BeforePatternRemoval(nullptr);
  EXPECT_EQ(Read("fuera/a.txt"), "outside");
  EXPECT_FALSE(Exists("cajon.viejo/a.txt"));
}

// A pipe or a device as the source of a copy is refused at once (a pipe was waited on, a
// device copied until the disk was full), and nothing is written.
TEST_F(PlatformFsTest, CopiesOnlyRegularFiles) {
  // The pipe's writer supplies bytes to a reader that waits, so a copy that blocked here would
  // finish and leave copia behind: the test would fail instead of hanging.
  PlantPipe("tubo", "from the pipe");
  std::filesystem::create_symlink("/dev/zero", N("cero"));
  for (const char* source : {"tubo", "cero"}) {
    SCOPED_TRACE(source);
    EXPECT_EQ(ErrorNumberOf([&] { CopyFileAtomically(N(source), N("copia")); }), err::kPathFileAccess);
    EXPECT_FALSE(Exists("copia"));
  }
}

// The whole rest of a text file is read only up to a limit; a longer file is error 7 before
// any of it is held (a sparse file, so the test writes nothing of that size).
TEST_F(PlatformFsTest, ReadAllRefusesATextLongerThanItsLimit) {
  Write("largo.txt", "abc");
  // One byte past the limit is the smallest size that must be refused.
  ASSERT_EQ(::truncate(N("largo.txt").c_str(), static_cast<off_t>(TextStream::kMaxReadAllBytes + 1)), 0);
  FileSystemObject fso;
  TextStream stream = fso.OpenTextFile(P("largo.txt"));
  EXPECT_FALSE(stream.AtEndOfStream());
  EXPECT_EQ(ErrorNumberOf([&] { stream.ReadAll(); }), err::kOutOfMemory);
  Write("corto.txt", "abc");
  EXPECT_EQ(fso.OpenTextFile(P("corto.txt")).ReadAll(), u"abc");
  // Cut by another program below the position read to: the rest is empty, not too long.
  TextStream cut = fso.OpenTextFile(P("corto.txt"));
  // To answer, the stream reads one character ahead and keeps it. That is why ReadAll still
  // returns the "a" after the file has been emptied, and nothing more.
  EXPECT_FALSE(cut.AtEndOfStream());
  ASSERT_EQ(::truncate(N("corto.txt").c_str(), 0), 0);
  EXPECT_EQ(cut.ReadAll(), u"a");
}

// A mapped file shortened while it is read (by another program, or here by this one) would
// end the process with SIGBUS at the first page past its new end.
TEST_F(PlatformFsTest, AMappedFileThatShrinksReadsAsZerosAndSaysSo) {
  // 5 × 65,536 = 327,680 bytes, so that cutting the file to 100 bytes leaves whole pages past its
  // end, even with 64 KiB pages. The tail of the first page reads as zeros without any signal;
  // only the later pages raise SIGBUS.
  const std::string body(size_t{5} << 16, 'a');
  Write("mapped.ini", body);
  Write("other.ini", body);
  FileView view, other;
  ASSERT_EQ(view.Open(N("mapped.ini"), ReadRules{}), 0);
  ASSERT_EQ(other.Open(N("other.ini"), ReadRules{}), 0);
  const std::string_view bytes = view.Bytes();
  ASSERT_EQ(bytes.size(), body.size());
  EXPECT_EQ(bytes[0], 'a');
  ASSERT_EQ(::truncate(N("mapped.ini").c_str(), 100), 0);
  size_t zeros = 0;
  // Touches every byte, which forces the faults on the lost pages. The first 100 bytes are still
  // 'a', so 327,680 − 100 = 327,580 zeros are expected.
  for (char c : bytes) zeros += c == 0;
  EXPECT_TRUE(view.Changed());
  EXPECT_EQ(zeros, body.size() - 100);  // what the file still holds reads as it is
  // A fault in one mapping must change neither the contents nor the flag of another view that is
  // open at the same time.
  EXPECT_EQ(other.Bytes(), body);
  EXPECT_FALSE(other.Changed());
  // A file shortened before it is mapped is read at its length, unchanged.
  FileView again;
  ASSERT_EQ(again.Open(N("mapped.ini"), ReadRules{}), 0);
  EXPECT_EQ(again.Bytes(), body.substr(0, 100));
  EXPECT_FALSE(again.Changed());
}

TEST_F(PlatformFsTest, AtomicWriteReplacesWholeOrNotAtAll) {
  std::vector<uint8_t> bytes{1, 2, 3};
  // The old contents are longer than the new, so overwriting in place without truncating would
  // leave seven x's behind and be noticed.
  Write("t.bin", std::string(10, 'x'));
  ::chmod(N("t.bin").c_str(), 0640);
  WriteFileAtomically(N("t.bin"), bytes);
  EXPECT_EQ(Read("t.bin"), std::string("\1\2\3", 3));
  struct stat st {};
  ::stat(N("t.bin").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the permissions survive the replacement

  // Makes the write fail as on a full disk. The three bytes from the successful write must still
  // be there afterwards, and the directory scan below checks that the failed attempt removed its
  // temporary file.
  testing::FailNextWrite(ENOSPC);
  try {
    WriteFileAtomically(N("t.bin"), std::vector<uint8_t>(100, 7));
    FAIL() << "no error";
  } catch (const ErrorInfo& e) {
    EXPECT_EQ(e.Number(), 61);
    EXPECT_EQ(e.Description(), u"Disco lleno");
  }
  EXPECT_EQ(Read("t.bin"), std::string("\1\2\3", 3));
  for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << "temporary file left behind";
  }
}

TEST_F(PlatformFsTest, AtomicWriteRefusesReadOnlyFilesAndFolders) {
  ::chmod(N("c.dat").c_str(), 0444);
  // Renaming over a file needs write permission on its folder, not on the file, so a read-only
  // target is not refused by the rename itself and has to be checked for. The error numbers differ
  // by cause: 70 for a read-only file, 75 for a folder, 76 for a missing parent.
  EXPECT_EQ(ErrorNumberOf([&] { WriteFileAtomically(N("c.dat"), std::vector<uint8_t>{1}); }), 70);
  EXPECT_EQ(Read("c.dat"), "c");
  EXPECT_EQ(ErrorNumberOf([&] { WriteFileAtomically(N("sub"), std::vector<uint8_t>{1}); }), 75);
  EXPECT_EQ(ErrorNumberOf([&] { WriteFileAtomically(N("nada/x"), std::vector<uint8_t>{1}); }), 76);
}

TEST_F(PlatformFsTest, AtomicWriteReplacesALinkAtTheTargetNeverItsTarget) {
  MakeDir("outside");
  Write("outside/keep.txt", "keep");
  std::filesystem::create_symlink(N("outside/keep.txt"), N("to_file.bin"));
  std::filesystem::create_symlink(N("outside/new.txt"), N("dangling.bin"));
  for (const char* name : {"to_file.bin", "dangling.bin"}) {
    SCOPED_TRACE(name);
    // kKeep sees the link itself as an existing entry, even when its target is missing, and raises
    // 58. This call has to come before the plain write, which replaces the link with a regular
    // file.
    EXPECT_EQ(ErrorNumberOf([&] { WriteFileAtomically(N(name), std::vector<uint8_t>{1}, Existing::kKeep); }), 58);
    EXPECT_TRUE(std::filesystem::is_symlink(N(name)));
    WriteFileAtomically(N(name), std::vector<uint8_t>{'n', 'e', 'w'});
    EXPECT_FALSE(std::filesystem::is_symlink(N(name)));
    EXPECT_EQ(Read(name), "new");
  }
  EXPECT_EQ(Read("outside/keep.txt"), "keep");
  // Writing through the dangling link would have created this file.
  EXPECT_FALSE(Exists("outside/new.txt"));

  // A copy that may overwrite follows the same rule: the link is replaced, and the file it pointed
  // to keeps its text.
  std::filesystem::create_symlink(N("outside/keep.txt"), N("copy.txt"));
  FileSystemObject fso;
  fso.GetFile(P("b.txt")).Copy(P("copy.txt"), true);
  EXPECT_EQ(Read("copy.txt"), "b");
  EXPECT_EQ(Read("outside/keep.txt"), "keep");
}

TEST_F(PlatformFsTest, AtomicWriteKeepsAnExistingFileWhenAsked) {
  EXPECT_EQ(ErrorNumberOf([&] { WriteFileAtomically(N("b.txt"), std::vector<uint8_t>{9}, Existing::kKeep); }), 58);
  EXPECT_EQ(Read("b.txt"), "b");
  WriteFileAtomically(N("nuevo.bin"), std::vector<uint8_t>{9}, Existing::kKeep);
  EXPECT_EQ(Read("nuevo.bin"), "\x09");
  struct stat st {};
  ::stat(N("nuevo.bin").c_str(), &st);
  // The mask can be read only by setting it, so it is set to 0 and put back at once. With a mask
  // of 022, for example, the new file must have mode 0644.
  mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);  // the mode of any new file
}

// Two writers replacing one file while a reader reads it: the reader only ever sees one
// writer's bytes whole (a header that promises a size the file does not have is the fault).
TEST_F(PlatformFsTest, ConcurrentAtomicWritesNeverMix) {
  // The two contents differ in length and in letter, so a truncated file, a wrong length or a
  // mixture of both writers equals neither string.
  const std::vector<uint8_t> large(400000, 'L'), small(6000, 's');
  // The file must exist before the reader starts; otherwise Read would return an empty string,
  // which counts as not whole.
  WriteFileAtomically(N("race.bmp"), small);
  std::atomic<bool> stop{false};
  auto writer = [&](const std::vector<uint8_t>& bytes) {
    for (int i = 0; i < 40; ++i) WriteFileAtomically(N("race.bmp"), bytes);
  };
  std::thread a(writer, std::cref(large)), b(writer, std::cref(small));
  std::thread reader([&] {
    while (!stop) {
      std::string seen = Read("race.bmp");
      bool whole = seen == std::string(large.begin(), large.end()) || seen == std::string(small.begin(), small.end());
      EXPECT_TRUE(whole) << seen.size() << " bytes";
      // One torn read is enough to fail; going on would repeat the message for every further read.
      if (!whole) return;
    }
  });
  a.join();
  b.join();
  // Set only after both writers are done, so the reader keeps checking throughout the
  // replacements.
  stop = true;
  reader.join();
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_.Path())) ++entries;
  // The five entries from SetUp and race.bmp.
  EXPECT_EQ(entries, 6u) << "a temporary file was left behind";
}

TEST_F(PlatformFsTest, ErrnoMapsToRuntimeNumbers) {
  struct Case {
    int errnum;
    int32_t number;
  };
  const Case cases[] = {{ENOTDIR, 76}, {EACCES, 70}, {EPERM, 70},  {EEXIST, 58}, {ENOSPC, 61},
                        {EDQUOT, 61},  {EIO, 57},    {EISDIR, 75}, {EROFS, 75},  {ENAMETOOLONG, 52}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.errnum);
    EXPECT_EQ(ErrorNumberForErrno(c.errnum, N("b.txt")), c.number);
  }
  // ENOENT alone does not say which part of the path is missing, so the number also depends on the
  // path given: 53 if the parent folder exists, 76 if it does not.
  EXPECT_EQ(ErrorNumberForErrno(ENOENT, N("nada.txt")), 53);
  EXPECT_EQ(ErrorNumberForErrno(ENOENT, N("nada/x.txt")), 76);
}

TEST_F(PlatformFsTest, FileSystemObjectFindsFilesAndFolders) {
  FileSystemObject fso;
  FileObject f = fso.GetFile(P("b.txt"));
  EXPECT_EQ(f.Size(), 1u);
  EXPECT_EQ(ErrorNumberOf([&] { fso.GetFile(P("sub")); }), 53);
  EXPECT_EQ(ErrorNumberOf([&] { fso.GetFile(P("nada/b.txt")); }), 76);
  // Paths come back in a plain form: the trailing slash is dropped and ".." is resolved, but the
  // root keeps its only slash.
  EXPECT_EQ(fso.GetFolder(P("sub/")).Path(), P("sub"));
  EXPECT_EQ(fso.GetFolder(P("sub/../sub")).Path(), P("sub"));
  EXPECT_EQ(fso.GetFolder(u"/").Path(), u"/");
  EXPECT_EQ(ErrorNumberOf([&] { fso.GetFolder(P("b.txt")); }), 76);
  EXPECT_EQ(ErrorNumberOf([&] { fso.CreateFolder(P("sub")); }), 58);
  // CreateFolder makes a single level, so a missing parent is an error and is not created on the
  // way.
  EXPECT_EQ(ErrorNumberOf([&] { fso.CreateFolder(P("x/y")); }), 76);
}

TEST_F(PlatformFsTest, CopyKeepsTheDestinationWholeOnFailure) {
  FileSystemObject fso;
  Write("dest.txt", "earlier");
  EXPECT_EQ(ErrorNumberOf([&] { fso.GetFile(P("b.txt")).Copy(P("dest.txt"), false); }), 58);
  // Armed only after the copy that is refused for an existing destination. One failed write uses
  // the fault up, so the last copy goes through without any reset.
  testing::FailNextWrite(ENOSPC);
  EXPECT_EQ(ErrorNumberOf([&] { fso.GetFile(P("b.txt")).Copy(P("dest.txt"), true); }), 61);
  EXPECT_EQ(Read("dest.txt"), "earlier");
  fso.GetFile(P("b.txt")).Copy(P("dest.txt"), true);
  EXPECT_EQ(Read("dest.txt"), "b");
}

// A copy the kernel starts and cannot finish (the destination reaches the file-size limit, as
// on a full disk) is an error, and the destination keeps its bytes with no temporary file left.
TEST_F(PlatformFsTest, ACopyThatFailsPartWayLeavesTheDestinationAsItWas) {
  Write("grande.bin", std::string(3u << 20, 'g'));
  Write("dest.txt", "earlier");
  // The file-size limit and the signal setting apply to a whole process, so the copy runs in a
  // child and the test program keeps its own.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);  // the write fails instead of ending the process
    rlimit unlimited{};
    ::getrlimit(RLIMIT_FSIZE, &unlimited);
    rlimit limited = unlimited;
    // The source is 3 MiB and the limit 1 MiB, so the copy starts and then stops part way. Only
    // the soft limit is lowered: a process may raise it again up to the hard limit without
    // privileges, as the child does after the copy.
    limited.rlim_cur = 1u << 20;
    ::setrlimit(RLIMIT_FSIZE, &limited);
    const int number = ErrorNumberOf([&] { CopyFileAtomically(N("grande.bin"), N("dest.txt")); });
    ::setrlimit(RLIMIT_FSIZE, &unlimited);
    // The sense is inverted: status 1 means that the copy raised an error, which the parent
    // expects, and 0 that it went through.
    test::ExitChild(number == 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "the copy did not fail: " << status;
  EXPECT_EQ(Read("dest.txt"), "earlier");
  for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << "temporary file left behind";
  }
}

TEST_F(PlatformFsTest, DeleteFolderRemovesTheTreeButNeverFollowsLinks) {
  FileSystemObject fso;
  MakeDir("tree/deep/deeper");
  Write("tree/deep/f.txt", "f");
  Write("tree/ro.txt", "r");
  ::chmod(N("tree/ro.txt").c_str(), 0444);
  MakeDir("outside");
  Write("outside/keep.txt", "keep");
  std::filesystem::create_directory_symlink(N("outside"), N("tree/link"));

  // The read-only entry is found before anything is removed, so the rest of the tree is still
  // complete after the error.
  EXPECT_EQ(ErrorNumberOf([&] { fso.DeleteFolder(P("tree"), false); }), 70);  // read-only entry without force
  EXPECT_TRUE(Exists("tree/deep/f.txt"));
  fso.DeleteFolder(P("tree"), true);
  EXPECT_FALSE(Exists("tree"));
  EXPECT_EQ(Read("outside/keep.txt"), "keep");

  std::filesystem::create_directory_symlink(N("outside"), N("alias"));
  fso.DeleteFolder(P("alias"), true);  // the link goes, the folder stays
  EXPECT_FALSE(Exists("alias"));
  EXPECT_TRUE(Exists("outside/keep.txt"));

  EXPECT_EQ(ErrorNumberOf([&] { fso.DeleteFolder(P("nada"), true); }), 76);
  // The root is refused even with force.
  EXPECT_EQ(ErrorNumberOf([&] { fso.DeleteFolder(u"/", true); }), 75);
}

TEST_F(PlatformFsTest, DeleteFolderWalksNoLinkAndReadsDotsByTheText) {
  FileSystemObject fso;
  MakeDir("outside/inner");
  Write("outside/inner/keep.txt", "keep");
  MakeDir("tree/a/b");
  std::filesystem::create_directory_symlink(N("outside"), N("tree/a/b/up"));
  // A relative target is resolved from the folder that holds the link, here tree/a, so this one
  // reaches outside/inner. A walk that followed it, or the absolute link above, would delete
  // keep.txt.
  std::filesystem::create_directory_symlink("../../outside/inner", N("tree/a/rel"));
  std::filesystem::create_symlink(N("outside/inner/keep.txt"), N("tree/a/b/file_link"));
  MakeDir("tree/c");
  fso.DeleteFolder(P("tree/c/../a"), true);  // ".." by the text: tree/a, not through a link
  EXPECT_FALSE(Exists("tree/a"));
  EXPECT_TRUE(Exists("tree/c"));
  EXPECT_EQ(Read("outside/inner/keep.txt"), "keep");

  EXPECT_EQ(FolderPathForDeletion(u"x/./y//z/"), "x/y/z");
  // The first ".." cancels a, and the second has nothing left to cancel at the root and is
  // dropped. In the relative path below, a leading ".." has to stay, while b and the ".." after it
  // cancel each other.
  EXPECT_EQ(FolderPathForDeletion(u"/a/../../b"), "/b");
  EXPECT_EQ(FolderPathForDeletion(u"../a/b/../c"), "../a/c");
}

TEST_F(PlatformFsTest, DeleteFolderThatStopsSaysWhatRemains) {
  FileSystemObject fso;
  Write("tree/one/1.txt", "1");
  Write("tree/one/2.txt", "2");
  Write("tree/two/3.txt", "3");
  // Lets one removal succeed and fails the next with EBUSY, which is reported as 75. The tree
  // holds two folders and three files, so 5 − 1 = 4 entries remain; tree itself is not counted,
  // neither in the message nor by the iterator below.
  testing::FailRemovalAfter(1, EBUSY);
  try {
    fso.DeleteFolder(P("tree"), true);
    FAIL() << "no error";
  } catch (const ErrorInfo& e) {
    EXPECT_EQ(e.Number(), 75);
    EXPECT_THAT(ToUtf8(e.Description()), ::testing::HasSubstr("Error de acceso a la ruta o el archivo ("));
    EXPECT_THAT(ToUtf8(e.Description()),
                ::testing::HasSubstr("No se borró " + N("tree") + " y quedan en él 4 entradas"));
  }
  size_t left = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::recursive_directory_iterator(N("tree"))) ++left;
  EXPECT_EQ(left, 4u);
  // Turns the fault off, so that the second deletion can finish the tree and later tests are not
  // affected.
  testing::FailRemovalAfter(0, 0);
  fso.DeleteFolder(P("tree"), true);
  EXPECT_FALSE(Exists("tree"));
}

TEST_F(PlatformFsTest, TextStreamReadsTheSystemCodePage) {
  // The byte F1 is ñ and 80 is €. The second tells Windows-1252 from Latin-1, where 80 is a
  // control character.
  Write("cp.txt", "a\xF1o\r\n\x80");
  FileSystemObject fso;
  TextStream s = fso.OpenTextFile(P("cp.txt"));
  // Checking for the end must not lose the character it looks at: ReadAll still starts with "a".
  EXPECT_FALSE(s.AtEndOfStream());
  EXPECT_EQ(s.ReadAll(), u"año\r\n€");
  EXPECT_TRUE(s.AtEndOfStream());
  EXPECT_EQ(ErrorNumberOf([&] { fso.OpenTextFile(P("nada.txt")); }), 53);
}

TEST_F(PlatformFsTest, CurrentFolderChanges) {
  // This changes the folder of the whole process; the fixture's TearDown puts the earlier one
  // back. The two refused changes below must leave sub as the current folder.
  SetCurrentFolder(P("sub"));
  EXPECT_EQ(CurrentFolder(), P("sub"));
  EXPECT_EQ(ErrorNumberOf([&] { SetCurrentFolder(P("nada")); }), 76);
  EXPECT_EQ(ErrorNumberOf([&] { SetCurrentFolder(u""); }), 76);
  EXPECT_EQ(CurrentFolder(), P("sub"));
}

}  // namespace
}  // namespace qor::platform
