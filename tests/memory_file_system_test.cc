// The file system held in memory: its stamps, the replace's refusal of a
// changed file, listings, paths, and the overlay over the real disk.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>

#include "file_system.h"
#include "memory_file_system.h"
#include "test_support.h"

namespace ruzivir::test {
namespace {

using platform::DirectoryEntry;
using platform::FileKind;
using platform::FileStamp;
using platform::MemoryFileSystem;

// Reads path as the store does: the clock first, then the bytes.
FileStamp ReadVersion(platform::FileSystem &fs, const std::string &path, std::string *bytes = nullptr) {
  std::string read;
  FileStamp stamp;
  // The clock is read before the bytes so that a save landing during or after the read carries a
  // later stamp than this start. Read afterwards, the clock could make such a save look older than
  // the read, and the stamps would vouch for bytes that are already out of date.
  int64_t readStart = fs.NowNs();
  // A failure here is only recorded and the function goes on, because gtest's ASSERT macros cannot
  // be used in a function that returns a value.
  EXPECT_EQ(fs.ReadFile(path, &read, &stamp), 0) << path;
  // Filled in after ReadFile, which is handed the whole stamp and could otherwise overwrite it.
  stamp.readStartNs = readStart;
  if (bytes != nullptr) *bytes = read;
  return stamp;
}

// Puts a listing into one string, in the order ListDirectory gives: a regular file is followed by
// a space, a directory by "/ ", anything else by "? ". An error becomes "errno N", so a test
// compares success and failure alike with one string.
std::string Listing(platform::FileSystem &fs, const std::string &directory) {
  std::vector<DirectoryEntry> entries;
  int error = fs.ListDirectory(directory, &entries);
  if (error != 0) return "errno " + std::to_string(error);
  std::string text;
  for (const DirectoryEntry &entry : entries)
    text += entry.name + (entry.kind == FileKind::kRegular ? " " : entry.kind == FileKind::kDirectory ? "/ " : "? ");
  return text;
}

TEST(MemoryFileSystemTest, EveryReplaceGivesANewVersionThatIsSettledForTheNextRead) {
  MemoryFileSystem fs;
  ASSERT_TRUE(fs.PutFile("/site/a.ini", "[A]\n"));
  FileStamp version = ReadVersion(fs, "/site/a.ini");
  EXPECT_TRUE(platform::StampsSettled(version));
  for (int replace = 0; replace < 3; ++replace) {
    // ReplaceFile takes the version the caller last read and hands back the new file's stamp in
    // the same variable. The copy keeps the old version for the comparisons below.
    FileStamp written = version;
    // The same bytes each time: only the stamps can tell the versions apart.
    ASSERT_EQ(fs.ReplaceFile("/site/a.ini", "[A]\n", &written), 0);
    FileStamp now = ReadVersion(fs, "/site/a.ini");
    EXPECT_EQ(now, written);
    EXPECT_NE(now.inode, version.inode);
    EXPECT_GT(now.modifiedNs, version.modifiedNs);
    EXPECT_GT(now.changedNs, version.changedNs);
    EXPECT_EQ(platform::FreshnessOf(version, now), platform::Freshness::kChanged);
    EXPECT_TRUE(platform::StampsSettled(now));
    EXPECT_EQ(platform::FreshnessOf(now, now), platform::Freshness::kSame);
    // The next round must start from the version just read, since a replace that brings an
    // outdated one is refused.
    version = now;
  }
  // A change after a read began is stamped after that read's start.
  int64_t readStart = fs.NowNs();
  ASSERT_TRUE(fs.PutFile("/site/a.ini", "[B]\n"));
  FileStamp changed;
  ASSERT_EQ(fs.Stat("/site/a.ini", &changed), 0);
  EXPECT_GT(changed.modifiedNs, readStart);
}

TEST(MemoryFileSystemTest, AReplaceOfAChangedOrRemovedFileIsRefusedWithEstale) {
  struct Case {
    const char *what;
    void (*meanwhile)(MemoryFileSystem &);
    int expected;
  };
  // Saving the same bytes again counts as a change too: the version's stamps are settled, so they
  // decide and the equal contents do not excuse it.
  const Case cases[] = {
      {"unchanged", [](MemoryFileSystem &) {}, 0},
      {"saved again, same bytes", [](MemoryFileSystem &fs) { fs.PutFile("/p.ini", "old"); }, ESTALE},
      {"saved with other bytes", [](MemoryFileSystem &fs) { fs.PutFile("/p.ini", "other"); }, ESTALE},
      {"removed", [](MemoryFileSystem &fs) { fs.RemoveFile("/p.ini"); }, ESTALE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFileSystem fs;
    fs.PutFile("/p.ini", "old");
    FileStamp version = ReadVersion(fs, "/p.ini");
    // Runs between the read that gave the version and the replace that relies on it.
    c.meanwhile(fs);
    std::string before;
    FileStamp ignored;
    // Taken after the meddling, so that a refused replace can be shown to leave that state alone:
    // "other" stays "other", and a removed file is not created again. The separate stamp keeps
    // this read from refreshing the version under test.
    int hadIt = fs.ReadFile("/p.ini", &before, &ignored);
    FileStamp stamp = version;
    EXPECT_EQ(fs.ReplaceFile("/p.ini", "new", &stamp), c.expected);
    std::string after;
    int hasIt = fs.ReadFile("/p.ini", &after, &ignored);
    if (c.expected == 0) {
      EXPECT_EQ(after, "new");
    } else {
      EXPECT_EQ(hasIt, hadIt);
      EXPECT_EQ(after, before);
    }
  }
}

TEST(MemoryFileSystemTest, StampsThatCannotTellAreJudgedByTheVersionsBytes) {
  MemoryFileSystem fs;
  fs.PutFile("/p.ini", "old");
  FileStamp version = ReadVersion(fs, "/p.ini");
  version.readStartNs = 0;  // a read whose start is not known proves nothing by its stamps
  ASSERT_FALSE(platform::StampsSettled(version));
  // The wrong hash goes first because its refusal leaves "old" in place for the second try. The
  // other way round, the successful replace would already have changed the file.
  FileStamp wrongHash = version;
  wrongHash.hashed = true;
  wrongHash.contentHash = platform::ContentHash("not the bytes");
  EXPECT_EQ(fs.ReplaceFile("/p.ini", "new", &wrongHash), ESTALE);
  FileStamp rightHash = version;
  rightHash.hashed = true;
  rightHash.contentHash = platform::ContentHash("old");
  EXPECT_EQ(fs.ReplaceFile("/p.ini", "new", &rightHash), 0);
}

TEST(MemoryFileSystemTest, ListingsPathsAndRefusals) {
  MemoryFileSystem fs;
  ASSERT_TRUE(fs.PutFile("/site/nif/b.nif", "b"));
  ASSERT_TRUE(fs.PutFile("/site/nif/A.NIF", "a"));
  ASSERT_TRUE(fs.MakeDirectory("/site/nif/dir.NIF"));
  ASSERT_TRUE(fs.PutOther("/site/nif/pipe.NIF"));
  ASSERT_TRUE(fs.PutFile("/site/nif/dir.NIF/deeper.nif", "not listed with its directory"));
  EXPECT_FALSE(fs.PutFile("/site/nif/b.nif/under-a-file", "x"));
  EXPECT_FALSE(fs.PutFile("/site/nif", "a directory stays one"));
  // Names sort by byte value, so "A.NIF" comes before "b.nif". The slash at the end of the
  // directory's path makes no difference.
  EXPECT_EQ(Listing(fs, "/site/nif/"), "A.NIF b.nif dir.NIF/ pipe.NIF? ");
  EXPECT_EQ(Listing(fs, "/"), "site/ ");
  EXPECT_EQ(Listing(fs, "/nowhere"), "errno " + std::to_string(ENOENT));
  EXPECT_EQ(Listing(fs, "/site/nif/b.nif"), "errno " + std::to_string(ENOTDIR));

  std::string bytes;
  FileStamp stamp;
  EXPECT_EQ(fs.ReadFile("/site/nif/dir.NIF", &bytes, &stamp), EISDIR);
  EXPECT_EQ(fs.ReadFile("/site/nif/pipe.NIF", &bytes, &stamp), EINVAL);
  EXPECT_EQ(fs.ReadStart("/site/nif/pipe.NIF", 10, &bytes), EINVAL);
  EXPECT_EQ(fs.ReadFile("/site/missing", &bytes, &stamp), ENOENT);
  // The path is tidied as text to "/site/nif/b.nif"; "x" does not exist, yet the ".." after it
  // still cancels it.
  EXPECT_EQ(fs.ReadStart("/site//nif/./x/../b.nif", 10, &bytes), 0);
  EXPECT_EQ(bytes, "b");
  FileStamp fresh;
  // Unlike PutFile, which made "/site/nif" on the way to its first file, a replace does not create
  // missing directories.
  EXPECT_EQ(fs.ReplaceFile("/no/such/dir/p.ini", "x", &fresh), ENOENT);
  EXPECT_EQ(fs.ReplaceFile("/site/nif", "x", &fresh), EISDIR);
  EXPECT_EQ(fs.RemoveFile("/site/nif"), EISDIR);
  EXPECT_EQ(fs.RemoveFile("/site/missing"), ENOENT);

  std::string canonical;
  // A relative path is taken from the root. The last name may be missing, but its directory must
  // exist, which is why "/site/nowhere/new.ini" fails below.
  EXPECT_TRUE(fs.Canonical("site/nif/../new.ini", &canonical));
  EXPECT_EQ(canonical, "/site/new.ini");
  EXPECT_FALSE(fs.Canonical("/site/nowhere/new.ini", &canonical));
  EXPECT_EQ(fs.WriteTarget("//site/a.ini"), "/site/a.ini");
}

TEST(MemoryFileSystemTest, AnOverlayReadsTheDiskAndKeepsEveryWriteToItself) {
  TempDir dir;
  ::mkdir((dir / "nif").c_str(), 0755);
  WriteFile(dir / "kept.ini", "[Kept]\n");
  WriteFile(dir / "written.ini", "[Disk]\n");
  WriteFile(dir / "removed.ini", "[Removed]\n");
  WriteFile(dir / "nif/disk.nif", "d");
  ::symlink("written.ini", (dir / "link.ini").c_str());
  MemoryFileSystem overlay(platform::DefaultFileSystem());
  // Files put in this way show up in listings but are not reported by Changes, which tells only of
  // replaces and removals.
  ASSERT_TRUE(overlay.PutFile(dir / "preloaded.ini", "[Edited]\n"));
  ASSERT_TRUE(overlay.PutFile(dir / "nif/memory.nif", "m"));

  std::string bytes;
  FileStamp version = ReadVersion(overlay, dir / "written.ini", &bytes);
  EXPECT_EQ(bytes, "[Disk]\n");
  EXPECT_EQ(overlay.WriteTarget(dir / "link.ini"), dir / "written.ini");
  ASSERT_EQ(overlay.ReplaceFile(dir / "written.ini", "[Memory]\n", &version), 0);
  ASSERT_EQ(overlay.RemoveFile(dir / "removed.ini"), 0);

  EXPECT_EQ(ReadFile(dir / "written.ini"), "[Disk]\n");
  EXPECT_TRUE(FileExists(dir / "removed.ini"));
  EXPECT_FALSE(FileExists(dir / "preloaded.ini"));
  ReadVersion(overlay, dir / "written.ini", &bytes);
  EXPECT_EQ(bytes, "[Memory]\n");
  ReadVersion(overlay, dir / "link.ini", &bytes);  // the link leads to the file written here
  EXPECT_EQ(bytes, "[Memory]\n");
  EXPECT_EQ(overlay.KindOf(dir / "removed.ini"), FileKind::kMissing);
  EXPECT_EQ(overlay.KindOf(dir / "kept.ini"), FileKind::kRegular);
  // Disk and memory entries are merged into one sorted list. "removed.ini" is gone although the
  // disk still has it, and the link carries no mark because it leads to a regular file.
  EXPECT_EQ(Listing(overlay, dir.path()), "kept.ini link.ini nif/ preloaded.ini written.ini ");
  EXPECT_EQ(Listing(overlay, dir / "nif"), "disk.nif memory.nif ");

  std::vector<MemoryFileSystem::Change> changes = overlay.Changes();
  // The changes come in path order, not in the order made: the replace was first, yet
  // "removed.ini" sorts before "written.ini".
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].path, dir / "removed.ini");
  EXPECT_TRUE(changes[0].removed);
  EXPECT_EQ(changes[1].path, dir / "written.ini");
  EXPECT_FALSE(changes[1].removed);
  EXPECT_EQ(changes[1].bytes, "[Memory]\n");
}

TEST(MemoryFileSystemTest, AnOverlayRefusesToReplaceAFileTheDiskChangedMeanwhile) {
  TempDir dir;
  WriteFile(dir / "p.ini", "[Old]\n");
  MemoryFileSystem overlay(platform::DefaultFileSystem());
  FileStamp version = ReadVersion(overlay, dir / "p.ini");
  // Another program saves the file on disk, as an editor does, by rename.
  WriteFile(dir / "p.ini.new", "[Old]\n");
  // The bytes are the same as before, so only the stamps of the renamed file can give the change
  // away.
  ASSERT_EQ(::rename((dir / "p.ini.new").c_str(), (dir / "p.ini").c_str()), 0);
  FileStamp stamp = version;
  EXPECT_EQ(overlay.ReplaceFile(dir / "p.ini", "[New]\n", &stamp), ESTALE);
  EXPECT_TRUE(overlay.Changes().empty());
  // Reading again takes up the version now on disk, and the same replace then goes through.
  version = ReadVersion(overlay, dir / "p.ini");
  EXPECT_EQ(overlay.ReplaceFile(dir / "p.ini", "[New]\n", &version), 0);
}

// The disk's listing says what each name leads to, links followed, as the
// NIF scan needs to pass over all that is not a regular file.
TEST(DiskFileSystemTest, ListingsGiveTheKindBehindEachNameAndReadStartReadsOnlyARegularFilesHead) {
  TempDir dir;
  WriteFile(dir / "b.nif", "0123456789");
  ::mkdir((dir / "a.NIF").c_str(), 0755);
  // A plain open of a pipe waits for a writer, so a listing or ReadStart that opened it that way
  // would hang the test.
  ASSERT_EQ(::mkfifo((dir / "pipe.nif").c_str(), 0644), 0);
  ::symlink("b.nif", (dir / "to-file.nif").c_str());
  ::symlink("a.NIF", (dir / "to-directory.nif").c_str());
  ::symlink("nowhere", (dir / "dangling.nif").c_str());
  platform::FileSystem &disk = platform::DefaultFileSystem();
  // The dangling link is listed with "?" like the pipe, so one broken name does not fail the whole
  // listing.
  EXPECT_EQ(Listing(disk, dir.path() + "/"), "a.NIF/ b.nif dangling.nif? pipe.nif? to-directory.nif/ to-file.nif ");
  EXPECT_EQ(Listing(disk, dir / "missing"), "errno " + std::to_string(ENOENT));
  EXPECT_EQ(Listing(disk, dir / "b.nif"), "errno " + std::to_string(ENOTDIR));

  // maxBytes is a limit, not a demand: 4 of the ten bytes give "0123", 64 give all ten, and 0
  // succeeds with nothing.
  struct Case {
    const char *name;
    size_t maxBytes;
    int error;
    const char *bytes;
  };
  const Case cases[] = {
      {"b.nif", 4, 0, "0123"},         {"to-file.nif", 64, 0, "0123456789"}, {"b.nif", 0, 0, ""},
      {"pipe.nif", 4, EINVAL, ""},     {"a.NIF", 4, EISDIR, ""},             {"dangling.nif", 4, ENOENT, ""},
  };
  for (const Case &c : cases) {
    // Filled beforehand to show that ReadStart replaces what was there, and leaves the string
    // empty when it fails.
    std::string bytes = "left over";
    EXPECT_EQ(disk.ReadStart(dir / c.name, c.maxBytes, &bytes), c.error) << c.name;
    EXPECT_EQ(bytes, c.bytes) << c.name;
  }
}

}  // namespace
}  // namespace ruzivir::test
