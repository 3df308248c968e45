// Several profile files changed as one: each replaced only while it holds
// what the change was made from, in the order given, and put back when a
// later one fails.
#include <cerrno>

#include "file_system.h"
#include "disk_version.h"
#include "profile_transaction.h"
#include "test_support.h"

namespace ruzivir::test {
namespace {

using platform::DiskVersion;
using platform::ProfileTransaction;

// Refuses the replace of one file, as a full disk would.
class RefusingOne : public platform::FileSystemWrapper {
 public:
  explicit RefusingOne(std::string refused) : FileSystemWrapper(platform::DefaultFileSystem()), refused_(refused) {}
  int ReplaceFile(const std::string &path, const std::string &bytes, platform::FileStamp *stamp) override {
    if (path == refused_) return ENOSPC;
    return FileSystemWrapper::ReplaceFile(path, bytes, stamp);
  }

 private:
  std::string refused_;
};

struct Read {
  std::string bytes;
  DiskVersion version;
};

Read ReadForChange(platform::FileSystem &fs, const std::string &path) {
  Read read;
  EXPECT_EQ(platform::ReadWholeVersion(fs, path, DiskVersion(), &read.bytes, &read.version), 0);
  return read;
}

TEST(ProfileTransactionTest, FilesAreReplacedInOrderOrNotAtAll) {
  TempDir dir;
  std::string a = dir / "a.ini", b = dir / "b.ini", created = dir / "new.ini";
  WriteFile(a, "[A]\nk=1\n");
  WriteFile(b, "[B]\nk=1\n");
  struct Case {
    const char *what;
    std::string refused;  // the file whose replace fails, if any
    bool changeB;         // b is changed by another program before the commit
    int result;
    const char *aAfter, *bAfter;
    bool createdAfter;
  } cases[] = {
      {"all written", "", false, 0, "[A]\nk=2\n", "[B]\nk=2\n", true},
      {"the last refused: the earlier ones put back", b, false, ENOSPC, "[A]\nk=1\n", "[B]\nk=1\n", false},
      {"one changed meanwhile: nothing written", "", true, ESTALE, "[A]\nk=1\n", "[B]\nby another\n", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(a, "[A]\nk=1\n");
    WriteFile(b, "[B]\nk=1\n");
    std::remove(created.c_str());
    RefusingOne fs(c.refused);
    Read readA = ReadForChange(fs, a), readNew = ReadForChange(fs, created), readB = ReadForChange(fs, b);
    if (c.changeB) WriteFile(b, "[B]\nby another\n");
    ProfileTransaction transaction(fs);
    transaction.Add(a, readA.version, readA.bytes, "[A]\nk=2\n");
    transaction.Add(created, readNew.version, readNew.bytes, "[N]\nk=2\n");
    transaction.Add(b, readB.version, readB.bytes, "[B]\nk=2\n");
    EXPECT_EQ(transaction.Commit(), c.result);
    EXPECT_EQ(transaction.Failed(), c.result == 0 ? "" : b);
    EXPECT_TRUE(transaction.Unrestored().empty());
    EXPECT_EQ(ReadFile(a), c.aAfter);
    EXPECT_EQ(ReadFile(b), c.bAfter);
    EXPECT_EQ(FileExists(created), c.createdAfter);
  }
}

// A file the change was made from but does not change: the commit stops at
// its look when another program changed it, and never replaces it.
TEST(ProfileTransactionTest, ARequiredFileIsLookedAtAndLeftAsItIs) {
  TempDir dir;
  std::string a = dir / "a.ini", kept = dir / "kept.ini";
  for (bool changedMeanwhile : {false, true}) {
    SCOPED_TRACE(changedMeanwhile ? "changed meanwhile" : "as read");
    WriteFile(a, "[A]\nk=1\n");
    WriteFile(kept, "[K]\nk=1\n");
    platform::FileSystem &fs = platform::DefaultFileSystem();
    Read readA = ReadForChange(fs, a), readKept = ReadForChange(fs, kept);
    if (changedMeanwhile) WriteFile(kept, "[K]\nby another\n");
    platform::FileStamp before;
    ASSERT_EQ(fs.Stat(kept, &before), 0);
    ProfileTransaction transaction(fs);
    transaction.Require(kept, readKept.version);
    transaction.Add(a, readA.version, readA.bytes, "[A]\nk=2\n");
    EXPECT_EQ(transaction.Commit(), changedMeanwhile ? ESTALE : 0);
    EXPECT_EQ(transaction.FailedInLook(), changedMeanwhile);
    EXPECT_EQ(transaction.Failed(), changedMeanwhile ? kept : "");
    EXPECT_EQ(ReadFile(a), changedMeanwhile ? "[A]\nk=1\n" : "[A]\nk=2\n");
    platform::FileStamp after;
    ASSERT_EQ(fs.Stat(kept, &after), 0);
    EXPECT_EQ(after, before);  // never replaced, not even by its own bytes
  }
}

}  // namespace
}  // namespace ruzivir::test
