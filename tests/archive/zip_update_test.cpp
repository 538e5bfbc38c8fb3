// `qorbasic zip` over an existing archive, with names the disk allows, and run by several
// processes at once: every archive is checked by libzip and, where it is installed, unzip -t.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "../files/FsFixture.h"
#include "ArchiveReader.h"
#include "TestUtil.h"

namespace qor {
namespace {

test::ToolRun Tool(const std::string& arguments) { return test::RunTool("zip " + arguments); }

void Put16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// Raw deflate of `bytes`, as an entry holds it.
std::string Deflate(const std::string& bytes) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, bytes.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// An archive of one deflated entry whose headers say what `recordedSize` says, whatever its
// data inflates to; `localAt` moves the central directory's pointer to the local header.
std::string LyingArchive(const std::string& name, const std::string& data, uint32_t recordedSize,
                         uint32_t localAt = 0) {
  const std::string packed = Deflate(data);
  auto header = [&](bool central) {
    std::string h;
    Put32(h, central ? 0x02014b50 : 0x04034b50);
    if (central) Put16(h, 0x031E);
    Put16(h, 20);
    Put16(h, 0);
    Put16(h, 8);
    Put32(h, 0x00210000);  // 1980-01-01
    Put32(h, 0x12345678);
    Put32(h, static_cast<uint32_t>(packed.size()));
    Put32(h, recordedSize);
    Put16(h, static_cast<uint32_t>(name.size()));
    Put16(h, 0);
    if (central) {
      Put16(h, 0);
      Put16(h, 0);
      Put16(h, 0);
      Put32(h, 0100644u << 16);
      Put32(h, localAt);
    }
    return h + name;
  };
  std::string zip = header(false) + packed;
  const uint32_t directoryAt = static_cast<uint32_t>(zip.size());
  const std::string directory = header(true);
  zip += directory;
  Put32(zip, 0x06054b50);
  Put32(zip, 0);
  Put16(zip, 1);
  Put16(zip, 1);
  Put32(zip, static_cast<uint32_t>(directory.size()));
  Put32(zip, directoryAt);
  Put16(zip, 0);
  return zip;
}

// An archive of stored entries laid out as given: `locals` are the local headers with their
// data, in order; each of `records` is a central record naming one local's offset and sizes
// (so several may point at one local, or claim more data than it has). `padding` bytes follow
// the records inside the directory's recorded size; `centralExtra` goes into every record.
struct StoredLocal {
  std::string name, data;
};
struct CentralListing {
  std::string name;
  size_t local;
  uint32_t extraData = 0;  // bytes claimed beyond the local's data
};
std::string StoredArchive(const std::vector<StoredLocal>& locals, const std::vector<CentralListing>& records,
                          size_t padding = 0, const std::string& centralExtra = "") {
  std::string zip;
  std::vector<uint32_t> offsets;
  auto fixed = [](std::string& h, const StoredLocal& l, uint32_t claimed, size_t nameLength, size_t extraLength) {
    Put16(h, 20);
    Put16(h, 0);
    Put16(h, 0);           // stored
    Put32(h, 0x00210000);  // 1980-01-01
    Put32(h, static_cast<uint32_t>(
                 crc32(0, reinterpret_cast<const Bytef*>(l.data.data()), static_cast<uInt>(l.data.size()))));
    Put32(h, claimed);
    Put32(h, claimed);
    Put16(h, static_cast<uint32_t>(nameLength));
    Put16(h, static_cast<uint32_t>(extraLength));
  };
  for (const StoredLocal& l : locals) {
    offsets.push_back(static_cast<uint32_t>(zip.size()));
    Put32(zip, 0x04034b50);
    fixed(zip, l, static_cast<uint32_t>(l.data.size()), l.name.size(), 0);
    zip += l.name + l.data;
  }
  std::string directory;
  for (const CentralListing& r : records) {
    const StoredLocal& l = locals[r.local];
    Put32(directory, 0x02014b50);
    Put16(directory, 0x031E);
    fixed(directory, l, static_cast<uint32_t>(l.data.size()) + r.extraData, r.name.size(), centralExtra.size());
    Put16(directory, 0);
    Put16(directory, 0);
    Put16(directory, 0);
    Put32(directory, 0100644u << 16);
    Put32(directory, offsets[r.local]);
    directory += r.name + centralExtra;
  }
  directory += std::string(padding, '\0');
  const uint32_t directoryAt = static_cast<uint32_t>(zip.size());
  zip += directory;
  Put32(zip, 0x06054b50);
  Put32(zip, 0);
  Put16(zip, static_cast<uint32_t>(records.size()));
  Put16(zip, static_cast<uint32_t>(records.size()));
  Put32(zip, static_cast<uint32_t>(directory.size()));
  Put32(zip, directoryAt);
  Put16(zip, 0);
  return zip;
}

// Each entry's name as its bytes, and its data as stored (not inflated).
std::map<std::string, std::string> StoredEntries(const std::string& path) {
  std::map<std::string, std::string> entries;
  int error = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  EXPECT_NE(za, nullptr) << path << " " << error;
  if (!za) return entries;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st);
    std::string bytes(st.comp_size, '\0');
    zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), ZIP_FL_COMPRESSED);
    EXPECT_EQ(zip_fread(f, bytes.data(), bytes.size()), static_cast<zip_int64_t>(bytes.size()));
    zip_fclose(f);
    entries[zip_get_name(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW)] = bytes;
  }
  zip_close(za);
  return entries;
}

// One entry's data, inflated by libzip.
std::string ReadEntry(const std::string& path, const std::string& name) {
  int error = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (!za) return "(no archive)";
  std::string bytes;
  zip_stat_t st;
  if (zip_stat(za, name.c_str(), 0, &st) == 0 && st.size < (1u << 20)) {
    bytes.resize(st.size);
    zip_file_t* f = zip_fopen(za, name.c_str(), 0);
    if (!f || zip_fread(f, bytes.data(), bytes.size()) != static_cast<zip_int64_t>(bytes.size()))
      bytes = "(unreadable)";
    if (f) zip_fclose(f);
  }
  zip_close(za);
  return bytes;
}

bool UnzipTestPasses(const std::string& path) {
  if (std::system("unzip -v >/dev/null 2>&1") != 0) return true;
  return std::system(("unzip -tqq '" + path + "' >/dev/null 2>&1").c_str()) == 0;
}

class ZipUpdateTest : public test::FsFixture {
 protected:
  std::string Quoted(const std::string& relative) { return "'" + N(relative) + "'"; }
  void SetTime(const std::string& relative, time_t t) {
    const timespec times[2] = {{t, 0}, {t, 0}};
    ::utimensat(AT_FDCWD, N(relative).c_str(), times, 0);
  }
};

// Entries of the old archive are copied as they are: one that lies about its size is never
// inflated (50 MB of zeros recorded as 1 byte costs its few kilobytes), whether it is left
// alone or named again with its file unchanged. A file that changed is packed anew.
TEST_F(ZipUpdateTest, KeepsOldEntriesAsTheyAreAndNeverInflatesThem) {
  const std::string zeros(50u << 20, '\0');
  struct Case {
    const char* name;    // of the lying entry
    const char* onDisk;  // what the folder holds under that name (null: nothing)
    bool kept;           // the lying entry stays as it was
  };
  for (const Case& c : {Case{"mentira.bin", nullptr, true}, Case{"a.txt", "x", true}, Case{"a.txt", "otro", false}}) {
    SCOPED_TRACE(c.name + std::string(c.onDisk ? c.onDisk : ""));
    std::filesystem::remove_all(N("d"));
    Write("d/b.txt", "nuevo");
    if (c.onDisk) {
      Write(std::string("d/") + c.name, c.onDisk);
      SetTime(std::string("d/") + c.name, 315532800 + 86400 * 366);  // not the entry's 1980 time...
    }
    const std::string lie = LyingArchive(c.name, zeros, 1);
    Write("d.zip", lie);
    if (c.onDisk && c.kept) {
      // ...unless it has the entry's size and time, as an unchanged file has.
      struct tm t {};
      t.tm_year = 80;
      t.tm_mday = 1;
      t.tm_isdst = -1;
      SetTime(std::string("d/") + c.name, std::mktime(&t));
    }
    test::ToolRun run = Tool(Quoted("d"));
    EXPECT_EQ(run.code, 0) << run.out;
    auto stored = StoredEntries(N("d.zip"));
    EXPECT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[c.name] == Deflate(zeros), c.kept);
    EXPECT_LT(std::filesystem::file_size(N("d.zip")), 1u << 20);
    if (!c.kept) {
      EXPECT_EQ(ReadEntry(N("d.zip"), c.name), c.onDisk);
    }
    EXPECT_EQ(ReadEntry(N("d.zip"), "b.txt"), "nuevo");
  }
}

// An archive whose records point outside it, or is no archive at all, is not updated: the
// call fails and the file stays as it was.
TEST_F(ZipUpdateTest, AnArchiveThatCannotBeReadIsAFailureAndStaysAsItWas) {
  Write("d/b.txt", "nuevo");
  const std::string cases[] = {
      LyingArchive("a.txt", "abc", 3, 1000000),         // the local header beyond the file
      LyingArchive("a.txt", "abc", 3, 7),               // not at a local header
      LyingArchive("a.txt", "abc", 3).substr(0, 60),    // cut short
      "PK\x05\x06" + std::string(18, '\0') + "basura",  // an end record that is not at the end
      "no soy un zip",
      // One entry's bytes listed again and again: copied once for each listing, 1 MB would
      // become 200 MB.
      StoredArchive({{"grande", std::string(1u << 20, 'x')}},
                    [] {
                      std::vector<CentralListing> r;
                      for (int i = 0; i < 200; ++i) r.push_back({"e" + std::to_string(i), 0});
                      return r;
                    }()),
      // An entry whose data runs over the next entry's header, which it would copy as its own.
      StoredArchive({{"a.txt", "abc"}, {"c.txt", "cde"}}, {{"a.txt", 0, 20}, {"c.txt", 1}}),
      // A directory longer than its records could be (each at most 46 bytes and three 16-bit
      // lengths), whatever the file holds: a sparse file could make it gigabytes.
      StoredArchive({{"a.txt", "abc"}}, {{"a.txt", 0}}, 200000),
      // Extra fields that leave no room for the ZIP64 field a rewritten record may need.
      StoredArchive({{"a.txt", "abc"}}, {{"a.txt", 0}}, 0, "\x99\x99\xF0\xFF" + std::string(0xFFF0, 'e')),
  };
  for (const std::string& bytes : cases) {
    Write("d.zip", bytes);
    test::ToolRun run = Tool(Quoted("d"));
    EXPECT_EQ(run.code, 1) << run.out;
    EXPECT_EQ(Read("d.zip"), bytes);
  }
}

// The messages name an old archive's entries, whose names may hold any byte: an entry named
// with escape sequences (colour, the window's title) is named with its control characters as
// "?", so the archive cannot command the terminal the messages are read on.
TEST_F(ZipUpdateTest, MessagesShowControlCharactersOfANameAsQuestionMarks) {
  Write("d/b.txt", "nuevo");
  Write("d.zip", LyingArchive("\x1b[31mROJO\x1b]0;titulo\x07", "abc", 3, 7));  // not at its local header
  test::ToolRun run = Tool(Quoted("d"));
  EXPECT_EQ(run.code, 1) << run.out;
  EXPECT_NE(run.out.find("la entrada ?[31mROJO?]0;titulo? del archivo ZIP no es v"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.out;
}

// A name the old archive lists twice is one entry once its file is packed again: readers
// differ on which listing a name means (the last one wins an extraction), so an update that
// replaced only the first could leave the old data as what the name gives.
TEST_F(ZipUpdateTest, ANameListedTwiceBecomesOneEntryWhenItsFileIsPacked) {
  Write("d/a.txt", "nuevo");
  Write("d/b.txt", "b");
  Write("d.zip", StoredArchive({{"a.txt", "viejo1"}, {"z.txt", "z"}, {"a.txt", "viejo2"}},
                               {{"a.txt", 0}, {"z.txt", 1}, {"a.txt", 2}}));
  ASSERT_EQ(Tool(Quoted("d")).code, 0);
  int error = 0;
  zip_t* za = zip_open(N("d.zip").c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  ASSERT_NE(za, nullptr) << error;
  std::vector<std::string> names;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) names.push_back(zip_get_name(za, i, ZIP_FL_ENC_RAW));
  zip_close(za);
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "z.txt", "b.txt"}));
  EXPECT_EQ(ReadEntry(N("d.zip"), "a.txt"), "nuevo");
  EXPECT_EQ(ReadEntry(N("d.zip"), "z.txt"), "z");
  EXPECT_TRUE(UnzipTestPasses(N("d.zip")));
}

// Nothing changed: the archive is not rewritten. One file changed: only it is packed again;
// the other entries are the same bytes as before.
TEST_F(ZipUpdateTest, AnUpdateRewritesOnlyWhatChanged) {
  for (int i = 0; i < 20; ++i) Write("d/sub/f" + std::to_string(i) + ".txt", std::string(5000 + i, 'a' + i % 26));
  Write("d/top.txt", "arriba");
  ASSERT_EQ(Tool(Quoted("d") + " --recursive").code, 0);
  const auto before = StoredEntries(N("d.zip"));
  struct stat first {};
  ::stat(N("d.zip").c_str(), &first);

  ASSERT_EQ(Tool(Quoted("d") + " --recursive").code, 0);
  struct stat second {};
  ::stat(N("d.zip").c_str(), &second);
  EXPECT_EQ(second.st_ino, first.st_ino);  // not replaced

  Write("d/sub/f3.txt", "cambiado");
  ASSERT_EQ(Tool(Quoted("d") + " --recursive").code, 0);
  const auto after = StoredEntries(N("d.zip"));
  ASSERT_EQ(after.size(), before.size());
  for (const auto& [name, bytes] : before) {
    if (name != "sub/f3.txt") {
      EXPECT_EQ(after.at(name), bytes) << name;
    }
  }
  EXPECT_EQ(test::ReadArchive(N("d.zip"))["sub/f3.txt"], "cambiado");
  EXPECT_TRUE(UnzipTestPasses(N("d.zip")));
}

// Names are the disk's bytes: a backslash stays one (beside a folder of the name before it),
// and a name that is not UTF-8 is packed under its own bytes inside a folder walked. At the top
// level, where the name passes through the code page, it cannot be named and is left out: the
// rest is packed and the exit names it.
TEST_F(ZipUpdateTest, NamesAreKeptByteForByte) {
  Write("R/back\\slash.txt", "raya");
  Write("R/back/slash.txt", "carpeta");
  Write("R/a\\b.txt", "ab");
  Write("R/sub/a\xF1o.txt", "latin1");
  test::ToolRun run = Tool(Quoted("R") + " --recursive --fresh");
  EXPECT_EQ(run.code, 0) << run.out;
  auto entries = StoredEntries(N("R.zip"));
  for (const char* name : {"back\\slash.txt", "back/slash.txt", "a\\b.txt", "sub/a\xF1o.txt"}) {
    EXPECT_EQ(entries.count(name), 1u) << name;
  }
  EXPECT_TRUE(UnzipTestPasses(N("R.zip")));

  // A level of ".." however it is separated could leave the folder on extraction: left out
  // by name, the rest packed, and the exit says so.
  Write("U/sub/a\\..\\fuera.txt", "no");
  Write("U/sub/dentro.txt", "si");
  run = Tool(Quoted("U") + " --recursive");
  EXPECT_EQ(run.code, 1) << run.out;
  EXPECT_NE(run.out.find("sub/a\\..\\fuera.txt: nombre no válido"), std::string::npos) << run.out;
  EXPECT_EQ(StoredEntries(N("U.zip")).count("sub/dentro.txt"), 1u);
  EXPECT_EQ(StoredEntries(N("U.zip")).size(), 2u);  // and the folder sub/

  Write("T/a\xF1o.txt", "latin1");
  Write("T/b.txt", "b");
  run = Tool(Quoted("T"));
  EXPECT_EQ(run.code, 1) << run.out;
  EXPECT_NE(run.out.find("a\xEF\xBF\xBDo.txt"), std::string::npos) << run.out;  // named, as it can be
  EXPECT_EQ(test::ReadArchive(N("T.zip"))["b.txt"], "b");
}

// Enough data for several workers: every entry holds its own file, in the walk's order.
TEST_F(ZipUpdateTest, FilesDeflatedOnSeveralThreadsAreWrittenInOrder) {
  std::vector<std::string> names;
  uint32_t noise = 12345;
  for (int i = 0; i < 60; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%03d.txt", i);
    names.push_back(std::string("p/") + name);
    // Text of many sizes, some larger than the blocks small files share, some files empty and
    // some that deflate does not shrink (stored), so packed data lies next to other files'.
    std::string text;
    const size_t size = i % 11 == 0 ? 0 : i % 7 == 0 ? 300000 : 100000u + 997u * static_cast<unsigned>(i);
    if (i % 5 == 0) {
      for (size_t k = 0; k < 3000; ++k) text.push_back(static_cast<char>((noise = noise * 1103515245u + 12345u) >> 24));
    } else {
      while (text.size() < size) text += std::to_string(i * text.size()) + " ";
    }
    Write("d/" + names.back(), text);
  }
  ASSERT_EQ(Tool(Quoted("d") + " --recursive --fresh").code, 0);
  int error = 0;
  zip_t* za = zip_open(N("d.zip").c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  ASSERT_NE(za, nullptr) << error;
  ASSERT_EQ(zip_get_num_entries(za, 0), 61);
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(zip_get_name(za, i + 1, 0), names[i]);  // after the folder's own entry
  }
  zip_close(za);
  const auto entries = test::ReadArchive(N("d.zip"));
  for (const std::string& name : names) EXPECT_TRUE(entries.at(name) == Read("d/" + name)) << name;
}

// Files too large to hold whole are deflated as they are read, or stored when deflate does
// not shrink them, and read back whole.
TEST_F(ZipUpdateTest, LargeFilesAreStreamedAndStoredWhenDeflateDoesNotShrinkThem) {
  std::string text, noise(17u << 20, '\0');
  while (text.size() < (17u << 20)) text += "línea de texto que se repite " + std::to_string(text.size() % 977) + "\n";
  uint32_t state = 12345;
  for (char& c : noise) {
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(state >> 24);
  }
  Write("g/texto.txt", text);
  Write("g/ruido.bin", noise);
  ASSERT_EQ(Tool(Quoted("g")).code, 0);
  int error = 0;
  zip_t* za = zip_open(N("g.zip").c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  ASSERT_NE(za, nullptr) << error;
  zip_stat_t st;
  ASSERT_EQ(zip_stat(za, "texto.txt", 0, &st), 0);
  EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
  EXPECT_LT(st.comp_size, st.size / 4);
  ASSERT_EQ(zip_stat(za, "ruido.bin", 0, &st), 0);
  EXPECT_EQ(st.comp_method, ZIP_CM_STORE);
  zip_close(za);
  const auto entries = test::ReadArchive(N("g.zip"));
  EXPECT_TRUE(entries.at("texto.txt") == text);
  EXPECT_TRUE(entries.at("ruido.bin") == noise);
  EXPECT_TRUE(UnzipTestPasses(N("g.zip")));
}

// More entries than the classic end record counts: the archive ends with the ZIP64 records,
// which libzip and unzip read, and an update reads them back.
TEST_F(ZipUpdateTest, ManyEntriesTakeTheZip64End) {
  MakeDir("d/muchos");
  for (int i = 0; i < 66000; ++i) std::ofstream(N("d/muchos/") + std::to_string(i));
  ASSERT_EQ(Tool(Quoted("d") + " --recursive --fresh").code, 0);
  int error = 0;
  zip_t* za = zip_open(N("d.zip").c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  ASSERT_NE(za, nullptr) << error;
  EXPECT_EQ(zip_get_num_entries(za, 0), 66001);  // and the folder's own entry
  zip_close(za);
  EXPECT_TRUE(UnzipTestPasses(N("d.zip")));
  Write("d/muchos/65999", "cambiado");
  ASSERT_EQ(Tool(Quoted("d") + " --recursive").code, 0);
  EXPECT_EQ(ReadEntry(N("d.zip"), "muchos/65999"), "cambiado");
}

// Two updates of one archive at once, by two processes: both files end up in it, every time.
TEST_F(ZipUpdateTest, ConcurrentUpdatesAreSerialised) {
  Write("d/a.txt", "a");
  Write("d/b.txt", "b");
  Write("d/c.txt", "c");
  const std::string tool = std::string(QOR_BINARY_DIR) + "/qorbasic zip " + Quoted("d");
  for (int attempt = 0; attempt < 8; ++attempt) {
    SCOPED_TRACE(attempt);
    ASSERT_EQ(Tool(Quoted("d") + " --fresh --pattern c.txt").code, 0);
    const std::string both =
        "(" + tool + " --pattern a.txt >/dev/null 2>&1 & " + tool + " --pattern b.txt >/dev/null 2>&1 & wait)";
    ASSERT_EQ(std::system(both.c_str()), 0);
    auto entries = test::ReadArchive(N("d.zip"));
    EXPECT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries["a.txt"], "a");
    EXPECT_EQ(entries["b.txt"], "b");
  }
}

}  // namespace
}  // namespace qor
