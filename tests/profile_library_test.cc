// The profile library: format, faithful edits, shared views, refusals,
// failed replaces and the batching of a port mutex hold.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "file_system.h"
#include "port_mutex_hold.h"
#include "ruzivir_prot.h"
#include "test_support.h"

namespace ruzivir::test {
namespace {

// Name lists come back with NUL bytes inside, so an expected list needs an explicit length, while
// an absent section or key comes back as the text <missing>.
std::string Query(uint32_t hini, const char *section, const char *key) { return QueryProfile(hini, section, key); }

// Counts replaces and can make the next one fail, as a full disk would.
class CountingFileSystem : public platform::FileSystemWrapper {
 public:
  CountingFileSystem() : FileSystemWrapper(platform::DefaultFileSystem()) {}
  int ReplaceFile(const std::string &p, const std::string &b, platform::FileStamp *s) override {
    // Counted before the failure check, so an attempt that is made to fail counts as well.
    ++replaces;
    if (failNext) {
      // The flag clears itself, so exactly one replace fails and a retry of the same write reaches
      // the disk.
      failNext = false;
      // Returning before the wrapped call leaves the file on disk and the caller's stamp
      // untouched.
      return ENOSPC;
    }
    return FileSystemWrapper::ReplaceFile(p, b, s);
  }
  int replaces = 0;
  bool failNext = false;
};

class ProfileLibraryTest : public ::testing::Test {
 protected:
  // Only a pointer is installed, so TearDown must uninstall it before the fixture, and fs_ with
  // it, is destroyed. Each test gets a new fixture, so replaces starts at 0.
  void SetUp() override { platform::SetFileSystemForTesting(&fs_); }
  void TearDown() override { platform::SetFileSystemForTesting(nullptr); }
  TempDir dir_;
  CountingFileSystem fs_;
};

// The hex escapes of the byte order mark end at the semicolon; a hex digit in its place would be
// taken into the last escape. The repeated speed key and the second [ports] are there to be
// ignored by lookups yet kept by edits.
const char kOddFile[] =
    "\xEF\xBB\xBF; leading comment\r\n"
    "stray line before any section\r\n"
    "[ Ports ]   trailing text\r\n"
    "  Speed = 9600  \r\n"
    "# a comment\r\n"
    "no equals sign here\r\n"
    "speed=duplicate\r\n"
    "Empty=\r\n"
    "\r\n"
    "[Second]\r\n"
    "A==b\r\n"
    "[ports]\r\n"
    "Hidden=1";  // no final line end

TEST_F(ProfileLibraryTest, ReadsTheFormatAsDocumented) {
  WriteFile(dir_ / "odd.ini", kOddFile);
  uint32_t h = ProtOpenProfile(0, (dir_ / "odd.ini").c_str());
  // An open returns either a handle or an error code in the same number, and handles start at
  // PROT_FIRST_HANDLE.
  ASSERT_GE(h, PROT_FIRST_HANDLE);
  struct Case { const char *section, *key, *expected; } cases[] = {
      {"PORTS", "SPEED", " 9600  "},  // names in any case, value exactly as written
      {" ports ", "speed", " 9600  "},
      {"Ports", "Empty", ""},
      {"Second", "A", "=b"},
      {"Ports", "Hidden", "<missing>"},  // a second [ports] does not count
      {"Ports", "no equals sign here", "<missing>"},
      {"Nowhere", "A", "<missing>"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    EXPECT_EQ(Query(h, c.section, c.key), c.expected);
  }
  // A null section lists the section names, each ended by a NUL: 6 bytes for Ports and 7 for
  // Second make 13. The later [ports] is not listed again.
  EXPECT_EQ(Query(h, nullptr, nullptr), std::string("Ports\0Second\0", 13));
  // A null key lists the section's keys, 6 + 6 = 12 bytes. The duplicate speed and the line
  // without an equals sign do not appear.
  EXPECT_EQ(Query(h, "ports", nullptr), std::string("Speed\0Empty\0", 12));
  uint32_t size = 99;
  EXPECT_EQ(ProtQueryProfileSize(h, "Ports", "Speed", &size), 1u);
  // The size includes the terminator: one space, four digits and two spaces are 7 bytes, plus 1.
  // The starting 99 shows that the call really stored a size.
  EXPECT_EQ(size, 8u);
  ProtCloseProfile(h, 0);
}

TEST_F(ProfileLibraryTest, AnEditChangesOnlyItsOwnLine) {
  std::string path = dir_ / "odd.ini";
  WriteFile(path, kOddFile);
  uint32_t h = ProtOpenProfile(0, path.c_str());
  EXPECT_EQ(ProtWriteProfileString(h, "ports", "SPEED", "19200"), PROT_NO_ERROR);
  std::string expected = kOddFile;
  // The 16 bytes are the whole line without its CR LF. The indent and the space before the equals
  // sign stay, and everything after the sign is replaced, trailing spaces included.
  expected.replace(expected.find("  Speed = 9600  "), 16, "  Speed =19200");  // the value exactly
  EXPECT_EQ(ReadFile(path), expected);

  // A new key goes after the section's last entry, a new section at the end.
  EXPECT_EQ(ProtWriteProfileString(h, "Ports", "Parity", "N"), PROT_NO_ERROR);
  // Adding 2 steps over the line end of Empty=, so the new key lands before the blank line and
  // inside the first [Ports], not the later one.
  expected.insert(expected.find("\r\n\r\n[Second]") + 2, "Parity=N\r\n");
  EXPECT_EQ(ReadFile(path), expected);
  EXPECT_EQ(ProtWriteProfileString(h, "New", "K", "v"), PROT_NO_ERROR);
  // The last line had no line end, so one is added before the new header, in the file's own CR LF
  // style, and the new last line again has none.
  EXPECT_EQ(ReadFile(path), expected + "\r\n[New]\r\nK=v");
  ProtCloseProfile(h, 0);
}

TEST_F(ProfileLibraryTest, RemovalsAndUnchangedValuesTouchNothingElse) {
  std::string path = dir_ / "p.ini";
  WriteFile(path, "[A]\nx=1\ny=2\n\n[B]\nz=3\n");
  uint32_t h = ProtOpenProfile(0, path.c_str());
  EXPECT_EQ(ProtWriteProfileString(h, "A", "x", "1"), PROT_NO_ERROR);
  EXPECT_EQ(fs_.replaces, 0);  // the entry already holds the value
  // A null value removes the key; a null key, as in the next write, removes the whole section.
  EXPECT_EQ(ProtWriteProfileString(h, "A", "y", nullptr), PROT_NO_ERROR);
  EXPECT_EQ(ReadFile(path), "[A]\nx=1\n\n[B]\nz=3\n");
  EXPECT_EQ(ProtWriteProfileString(h, "a", nullptr, nullptr), PROT_NO_ERROR);
  EXPECT_EQ(ReadFile(path), "\n[B]\nz=3\n");  // the blank line leads into [B]
  ProtCloseProfile(h, 0);
}

TEST_F(ProfileLibraryTest, AMissingFileOpensEmptyAndIsCreatedByItsFirstWrite) {
  std::string path = dir_ / "new.ini";
  uint32_t h = ProtOpenProfile(0, path.c_str());
  ASSERT_GE(h, PROT_FIRST_HANDLE);
  EXPECT_FALSE(FileExists(path));
  // Listing the sections of a file that does not exist gives the missing result, not an empty
  // list.
  EXPECT_EQ(Query(h, nullptr, nullptr), "<missing>");
  ProtWriteProfileString(h, "COM1", "PORTNAME", "COM1");
  // With no earlier line ends to follow, the new file gets plain LF and a final line end.
  EXPECT_EQ(ReadFile(path), "[COM1]\nPORTNAME=COM1\n");
  ProtCloseProfile(h, 0);
}

TEST_F(ProfileLibraryTest, BadNamesGiveErrorCodes) {
  std::string file = dir_ / "file";
  WriteFile(file, "");
  ::symlink(dir_.path().c_str(), (dir_ / "link-to-dir").c_str());
  ::symlink((dir_ / "nothing").c_str(), (dir_ / "dangling").c_str());
  ::mkfifo((dir_ / "fifo").c_str(), 0600);
  // A parent that is a regular file counts as a missing directory. A dangling link is refused
  // although its target is absent, unlike a plain missing name, which opens empty. The fifo has no
  // writer, so an ordinary blocking open for reading would hang here.
  struct Case { std::string name; uint32_t code; } cases[] = {
      {"", PROT_ERROR_INVALID_NAME},
      {dir_.path(), PROT_ERROR_IS_DIRECTORY},
      {dir_ / "link-to-dir", PROT_ERROR_IS_DIRECTORY},
      {dir_ / "missing-dir/p.ini", PROT_ERROR_DIRECTORY_MISSING},
      {file + "/p.ini", PROT_ERROR_DIRECTORY_MISSING},
      {dir_ / "dangling", PROT_ERROR_NOT_REGULAR},
      {dir_ / "fifo", PROT_ERROR_NOT_REGULAR},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ProtOpenProfile(0, c.name.c_str()), c.code);
  }
  // Checked apart from the table because a std::string cannot supply a null pointer.
  EXPECT_EQ(ProtOpenProfile(0, nullptr), PROT_ERROR_INVALID_NAME);
  if (::geteuid() != 0) {  // root reads every file
    WriteFile(dir_ / "secret", "[A]\nb=1\n");
    ::chmod((dir_ / "secret").c_str(), 0);
    EXPECT_EQ(ProtOpenProfile(0, (dir_ / "secret").c_str()), PROT_ERROR_NOT_READABLE);
  }
  EXPECT_EQ(ProtCloseProfile(0x12345678, 0), PROT_ERROR_INVALID_HANDLE);
  EXPECT_EQ(ProtWriteProfileString(0x12345678, "A", "b", "c"), PROT_ERROR_INVALID_HANDLE);
}

TEST_F(ProfileLibraryTest, WritesThatCannotBeStoredFaithfullyAreRefused) {
  std::string path = dir_ / "p.ini";
  WriteFile(path, "[A]\nb=1\n");
  uint32_t h = ProtOpenProfile(0, path.c_str());
  // Stored as given, these would read back as something else: the first value would add a section,
  // and key k=v with value w would become key k with value v=w. The last case mixes the null key
  // of a section removal with a value.
  struct Case { const char *section, *key, *value; } cases[] = {
      {"A", "b", "1\n[Injected]\nx=1"}, {"A", "b", "line\rbreak"},  {"A]\n[B", "k", "v"},
      {"A[", "k", "v"},                 {"A", "k=v", "w"},           {"A", "[k", "v"},
      {"A", ";k", "v"},                 {"A", "#k", "v"},            {"", "k", "v"},
      {"  ", "k", "v"},                 {"A", "", "v"},              {nullptr, "k", "v"},
      {"A", nullptr, "value without key"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(ProtWriteProfileString(h, c.section, c.key, c.value), PROT_ERROR_REFUSED);
  }
  EXPECT_EQ(ReadFile(path), "[A]\nb=1\n");
  ProtCloseProfile(h, 0);
}

TEST_F(ProfileLibraryTest, AChangeBehindTheLibrarysBackIsSeenAndNotLost) {
  std::string path = dir_ / "p.ini";
  WriteFile(path, "[A]\nb=1\n");
  uint32_t h = ProtOpenProfile(0, path.c_str());
  EXPECT_EQ(Query(h, "A", "b"), "1");
  WriteFile(path, "[A]\nb=2\n");  // same size, same instant: only the bytes differ
  EXPECT_EQ(Query(h, "A", "b"), "2");
  WriteFile(path, "[A]\nb=2\n[Editor]\nkept=yes\n");
  // The view last read b=2, before [Editor] was added. The write must start from the file's
  // present bytes, or the editor's section would vanish.
  ProtWriteProfileString(h, "A", "c", "3");
  EXPECT_EQ(ReadFile(path), "[A]\nb=2\nc=3\n[Editor]\nkept=yes\n");
  ProtCloseProfile(h, 0);
}

TEST_F(ProfileLibraryTest, TwoHandlesOnOneFileShareOneView) {
  std::string path = dir_ / "p.ini";
  WriteFile(path, "");
  ::symlink(path.c_str(), (dir_ / "alias.ini").c_str());
  uint32_t first = ProtOpenProfile(0, path.c_str());
  uint32_t second = ProtOpenProfile(0, (dir_ / "alias.ini").c_str());
  ASSERT_NE(first, second);
  {
    // Nothing needs to be on disk until the hold ends, so the read below through the first handle
    // can find y only in the view that both handles share.
    PortMutexHold hold;  // batched writes through both handles
    ProtWriteProfileString(first, "A", "x", "1");
    ProtWriteProfileString(second, "A", "y", "2");
    EXPECT_EQ(Query(first, "A", "y"), "2");
  }
  EXPECT_EQ(ReadFile(path), "[A]\nx=1\ny=2\n");
  ProtCloseProfile(first, 0);
  // Closing one handle must not take the view away from the other.
  EXPECT_EQ(Query(second, "A", "x"), "1");
  ProtCloseProfile(second, 0);
  struct stat st;
  // lstat looks at the link itself where stat would follow it. A replace that renamed its new file
  // over the alias would have left a regular file here.
  ASSERT_EQ(::lstat((dir_ / "alias.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(ProfileLibraryTest, WritesOfOneHoldReplaceEachFileOnce) {
  std::string path = dir_ / "p.ini";
  WriteFile(path, "[A]\nkeep=1\n");
  ::chmod(path.c_str(), 0640);
  uint32_t h = ProtOpenProfile(0, path.c_str());
  {
    PortMutexHold hold;
    for (int i = 0; i < 100; ++i) ProtWriteProfileString(h, "A", ("k" + std::to_string(i)).c_str(), "v");
    // All 100 writes are still held back; the end of the scope commits them in a single replace.
    EXPECT_EQ(fs_.replaces, 0);
  }
  EXPECT_EQ(fs_.replaces, 1);
  struct stat st;
  ::stat(path.c_str(), &st);
  // The new file takes over the old one's mode. One created with the usual 0666 under a umask of
  // 022 would show 0644.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  ProtCloseProfile(h, 0);
}

TEST_F(ProfileLibraryTest, AFailedReplaceLeavesTheOldFileAndAViewThatAgrees) {
  std::string path = dir_ / "p.ini";
  WriteFile(path, "[A]\nb=1\n");
  uint32_t h = ProtOpenProfile(0, path.c_str());
  fs_.failNext = true;
  EXPECT_EQ(ProtWriteProfileString(h, "A", "b", "2"), PROT_ERROR_WRITE_FAILED);
  EXPECT_EQ(ReadFile(path), "[A]\nb=1\n");
  // The failed value must leave the view too, or reads would report a 2 that the disk never got.
  EXPECT_EQ(Query(h, "A", "b"), "1");
  EXPECT_EQ(ProtWriteProfileString(h, "A", "b", "3"), PROT_NO_ERROR);
  EXPECT_EQ(ReadFile(path), "[A]\nb=3\n");
  ProtCloseProfile(h, 0);
}

TEST_F(ProfileLibraryTest, ARealReplaceFailureInAReadOnlyDirectoryKeepsTheFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write into a read-only directory";
  std::string path = dir_ / "p.ini";
  WriteFile(path, "[A]\nb=1\n");
  uint32_t h = ProtOpenProfile(0, path.c_str());
  ::chmod(dir_.path().c_str(), 0555);
  // The file itself is still writable by its owner, so a write in place would succeed. The failure
  // comes from needing a new directory entry, which mode 0555 forbids.
  EXPECT_EQ(ProtWriteProfileString(h, "A", "b", "2"), PROT_ERROR_WRITE_FAILED);
  ::chmod(dir_.path().c_str(), 0755);
  EXPECT_EQ(ReadFile(path), "[A]\nb=1\n");
  ProtCloseProfile(h, 0);
}

TEST_F(ProfileLibraryTest, ThreadsWriteWithoutLosingEachOthersKeys) {
  std::string path = dir_ / "p.ini";
  uint32_t h = ProtOpenProfile(0, path.c_str());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The loop counter is captured by value, since it moves on while the thread runs. The threads
    // share one handle but write separate sections, and no hold groups their writes.
    threads.emplace_back([h, t] {
      for (int i = 0; i < 25; ++i)
        ProtWriteProfileString(h, ("T" + std::to_string(t)).c_str(), ("k" + std::to_string(i)).c_str(), "v");
    });
  }
  for (auto &thread : threads) thread.join();
  ProtCloseProfile(h, 0);
  // The 4 x 25 keys are checked through a fresh handle, not the one the threads wrote with.
  h = ProtOpenProfile(0, path.c_str());
  for (int t = 0; t < 4; ++t)
    for (int i = 0; i < 25; ++i)
      EXPECT_EQ(Query(h, ("T" + std::to_string(t)).c_str(), ("k" + std::to_string(i)).c_str()), "v");
  ProtCloseProfile(h, 0);
}

}  // namespace
}  // namespace ruzivir::test

namespace ruzivir::test {
namespace {

// Long sections are looked up through an index: duplicates, removals and
// insertions must behave as in short ones.
TEST(LongSectionTest, LookupsEditsAndDuplicatesInASectionOfManyKeys) {
  TempDir dir;
  std::string path = dir / "long.ini";
  std::string text = "[Long]\n";
  for (int i = 0; i < 100; ++i) text += "K" + std::to_string(i) + "=" + std::to_string(i) + "\n";
  // The duplicate is the section's last entry, so removing K5 later also changes where a new key
  // is inserted.
  text += "k5=duplicate\n; trailing comment\n\n[Next]\nA=1\n";
  WriteFile(path, text);
  uint32_t h = ProtOpenProfile(0, path.c_str());
  char buffer[64];
  auto get = [&](const char *key) {
    uint32_t size = 0;
    // The size is asked for first because buffer is shared by all calls and would still hold the
    // previous key's value if this one is missing.
    if (!ProtQueryProfileSize(h, "long", key, &size)) return std::string("<missing>");
    ProtQueryProfileString(h, "long", key, nullptr, buffer, sizeof buffer);
    return std::string(buffer);
  };
  EXPECT_EQ(get("K5"), "5");  // the first of two counts
  EXPECT_EQ(get(" k99 "), "99");
  EXPECT_EQ(ProtWriteProfileString(h, "Long", "K5", nullptr), PROT_NO_ERROR);
  EXPECT_EQ(get("K5"), "<missing>");  // every entry of the key goes
  EXPECT_EQ(ProtWriteProfileString(h, "Long", "NEW", "n"), PROT_NO_ERROR);
  // By now a line before K7 has been removed and one after it added, so an index still holding the
  // old positions would edit the wrong line.
  EXPECT_EQ(ProtWriteProfileString(h, "Long", "K7", "seven"), PROT_NO_ERROR);
  EXPECT_EQ(get("NEW"), "n");
  EXPECT_EQ(get("K7"), "seven");
  EXPECT_EQ(get("K98"), "98");
  ProtCloseProfile(h, 0);
  std::string expected = text;
  expected.replace(expected.find("K5=5\n"), 5, "");
  // The removed duplicate stood right after K99, and NEW goes after the last remaining entry,
  // which is that same place, ahead of the trailing comment.
  expected.replace(expected.find("k5=duplicate\n"), 13, "NEW=n\n");
  // The search text includes the line end and the single digit, so it cannot match K77=77.
  expected.replace(expected.find("K7=7\n"), 5, "K7=seven\n");
  EXPECT_EQ(ReadFile(path), expected);
}

}  // namespace
}  // namespace ruzivir::test
