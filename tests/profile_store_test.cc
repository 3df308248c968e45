// The profile store against other processes, other threads, coarse file
// stamps, failing disks and editors: every byte written stays, every change
// made elsewhere is seen.
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

#include "file_system.h"
#include "memory_file_system.h"
#include "profile_document.h"
#include "profile_queries.h"
#include "port_mutex_hold.h"
#include "ruzivir_prot.h"
#include "test_support.h"

namespace ruzivir::test {
namespace {

using Clock = std::chrono::steady_clock;

// Stamps of whole seconds, as ext4 with 128-byte inodes gives them.
class WholeSecondStamps : public platform::FileSystemWrapper {
 public:
  WholeSecondStamps() : FileSystemWrapper(platform::DefaultFileSystem()) {}
  int Stat(const std::string &path, platform::FileStamp *stamp) override {
    return Coarse(FileSystemWrapper::Stat(path, stamp), stamp);
  }
  int ReadFile(const std::string &path, std::string *bytes, platform::FileStamp *stamp) override {
    return Coarse(FileSystemWrapper::ReadFile(path, bytes, stamp), stamp);
  }
  int ReplaceFile(const std::string &path, const std::string &bytes, platform::FileStamp *stamp) override {
    return Coarse(FileSystemWrapper::ReplaceFile(path, bytes, stamp), stamp);
  }

 private:
  static platform::FileStamp Truncated(platform::FileStamp stamp) {
    stamp.modifiedNs -= stamp.modifiedNs % 1'000'000'000;
    stamp.changedNs -= stamp.changedNs % 1'000'000'000;
    return stamp;
  }
  static int Coarse(int result, platform::FileStamp *stamp) {
    *stamp = Truncated(*stamp);
    return result;
  }
};

// Waits until the wall clock is early in a second, so that what follows
// happens within that second.
void WaitUntilEarlyInASecond() {
  for (;;) {
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_nsec > 50'000'000 && now.tv_nsec < 400'000'000) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Rewrites a file in place, keeping its inode, as a program without the
// library might.
void RewriteInPlace(const std::string &path, const std::string &bytes) {
  FILE *file = std::fopen(path.c_str(), "r+");
  ASSERT_NE(file, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

// An ext4 file system with 128-byte inodes (whole-second stamps) mounted
// from an image; only root can mount one.
class SmallInodeExt4 {
 public:
  SmallInodeExt4() {
    if (::geteuid() != 0) {
      reason_ = "mounting a file system needs root";
      return;
    }
    std::string image = dir_ / "ext4.img", mount = dir_ / "mnt";
    ::mkdir(mount.c_str(), 0755);
    std::string make = "truncate -s 16M " + image + " && mkfs.ext4 -q -F -I 128 " + image + " >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) {
      reason_ = "mkfs.ext4 -I 128 failed";
      return;
    }
    if (std::system(("mount -o loop " + image + " " + mount + " 2>/dev/null").c_str()) != 0) {
      reason_ = "the loop mount failed (no loop device here?)";
      return;
    }
    path_ = mount;
  }
  ~SmallInodeExt4() {
    if (!path_.empty()) ::umount2(path_.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return !path_.empty(); }
  const std::string &reason() const { return reason_; }
  std::string operator/(const std::string &name) const { return path_ + "/" + name; }

 private:
  TempDir dir_;
  std::string path_, reason_;
};

// A tmpfs mounted for the test; only root can mount one.
class Tmpfs {
 public:
  Tmpfs() {
    if (::geteuid() != 0) {
      reason_ = "mounting a file system needs root";
      return;
    }
    std::string mount = dir_ / "mnt";
    ::mkdir(mount.c_str(), 0755);
    if (::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=64m") != 0) {
      reason_ = std::string("the tmpfs mount failed: ") + std::strerror(errno);
      return;
    }
    path_ = mount;
  }
  ~Tmpfs() {
    if (!path_.empty()) ::umount2(path_.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return !path_.empty(); }
  const std::string &reason() const { return reason_; }
  const std::string &path() const { return path_; }

 private:
  TempDir dir_;
  std::string path_, reason_;
};

// Runs body in a directory of each kind of file system that saves in place
// are tried on: the temporary directory's, ext4 with one-second stamps and
// tmpfs (the last two where the tests run as root; else the reason is
// printed).
void OnEachFileSystem(const std::function<void(const std::string &directory, const char *kind)> &body) {
  {
    TempDir dir;
    SCOPED_TRACE("the temporary directory");
    body(dir.path(), "temporary directory");
  }
  {
    SmallInodeExt4 ext4;
    SCOPED_TRACE("ext4 with one-second stamps");
    if (ext4.Mounted()) body(ext4 / "", "ext4 -I 128");
    else std::printf("ext4 with one-second stamps not tried: %s\n", ext4.reason().c_str());
  }
  {
    Tmpfs tmpfs;
    SCOPED_TRACE("tmpfs");
    if (tmpfs.Mounted()) body(tmpfs.path(), "tmpfs");
    else std::printf("tmpfs not tried: %s\n", tmpfs.reason().c_str());
  }
}

template <typename Body>
int InChild(Body body) {
  pid_t child = ::fork();
  if (child == 0) ::_exit(body());
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

// Another process replaces a.ini by rename, so that its inode number is
// freed, and creates c.ini, which may get that number.
void ReplaceAndCreateElsewhere(const std::string &a, const std::string &c) {
  EXPECT_EQ(InChild([&] {
              WriteFile(a + ".new", "[A]\nwho=a again\n");
              if (::rename((a + ".new").c_str(), a.c_str()) != 0) return 1;
              WriteFile(c, "[A]\nwho=c\n");
              return 0;
            }),
            0);
}

// Makes the new file c.ini report the inode number that a.ini had, as a
// file system that recycles inode numbers at once would.
class RecyclingInodes : public platform::FileSystemWrapper {
 public:
  RecyclingInodes(std::string c, uint64_t inode)
      : FileSystemWrapper(platform::DefaultFileSystem()), c_(std::move(c)), inode_(inode) {}
  int Stat(const std::string &path, platform::FileStamp *stamp) override {
    return Recycle(path, FileSystemWrapper::Stat(path, stamp), stamp);
  }
  int ReadFile(const std::string &path, std::string *bytes, platform::FileStamp *stamp) override {
    return Recycle(path, FileSystemWrapper::ReadFile(path, bytes, stamp), stamp);
  }

  // The replace is asked for on the inode number this double made up.
  int ReplaceFile(const std::string &path, const std::string &bytes, platform::FileStamp *stamp) override {
    if (path == c_) FileSystemWrapper::Stat(path, stamp);
    return FileSystemWrapper::ReplaceFile(path, bytes, stamp);
  }

 private:
  int Recycle(const std::string &path, int result, platform::FileStamp *stamp) {
    if (result == 0 && path == c_) stamp->inode = inode_;
    return result;
  }
  std::string c_;
  uint64_t inode_;
};

void ExpectOpenGetsItsOwnFile(const std::string &a, const std::string &c) {
  uint32_t x = ProtOpenProfile(0, c.c_str());
  ASSERT_GE(x, PROT_FIRST_HANDLE);
  EXPECT_EQ(QueryProfile(x, "A", "who"), "c");
  EXPECT_EQ(ProtWriteProfileString(x, "A", "written", "to c"), PROT_NO_ERROR);
  ProtCloseProfile(x, 0);
  EXPECT_EQ(ReadFile(c), "[A]\nwho=c\nwritten=to c\n");
  EXPECT_EQ(ReadFile(a), "[A]\nwho=a again\n");
}

TEST(ProfileStoreTest, AnOpenGetsThePathsOwnFileWhenAnInodeNumberComesBack) {
  TempDir dir;
  std::string a = dir / "a.ini", c = dir / "c.ini";
  WriteFile(a, "[A]\nwho=a\n");
  uint32_t kept = ProtOpenProfile(0, a.c_str());  // this process keeps a.ini open
  EXPECT_EQ(QueryProfile(kept, "A", "who"), "a");
  struct stat old;
  ::stat(a.c_str(), &old);
  ReplaceAndCreateElsewhere(a, c);
  RecyclingInodes recycling(c, old.st_ino);
  platform::SetFileSystemForTesting(&recycling);
  ExpectOpenGetsItsOwnFile(a, c);
  EXPECT_EQ(QueryProfile(kept, "A", "who"), "a again");
  platform::SetFileSystemForTesting(nullptr);
  ProtCloseProfile(kept, 0);

  SmallInodeExt4 ext4;
  if (!ext4.Mounted()) GTEST_SKIP() << "not tried on a real ext4: " << ext4.reason();
  a = ext4 / "a.ini", c = ext4 / "c.ini";
  WriteFile(a, "[A]\nwho=a\n");
  kept = ProtOpenProfile(0, a.c_str());
  ::stat(a.c_str(), &old);
  ReplaceAndCreateElsewhere(a, c);
  struct stat created;
  ::stat(c.c_str(), &created);
  std::printf("on ext4, c.ini %s a.ini's old inode number\n", created.st_ino == old.st_ino ? "got" : "did not get");
  ExpectOpenGetsItsOwnFile(a, c);
  ProtCloseProfile(kept, 0);
}

// Handles opened by another name of an open file (a hard link, a symbolic
// link) share its view only while that name still names the file.
TEST(ProfileStoreTest, AHandleOpenedByAnotherNameKeepsToThatName) {
  TempDir dir;
  std::string a = dir / "a.ini", b = dir / "b.ini", other = dir / "other.ini", alias = dir / "alias.ini";
  WriteFile(a, "[A]\nwho=first\n");
  uint32_t ha = ProtOpenProfile(0, a.c_str());
  ASSERT_EQ(::link(a.c_str(), b.c_str()), 0);
  uint32_t hb = ProtOpenProfile(0, b.c_str());
  WriteFile(a + ".new", "[A]\nwho=replaced\n");
  ASSERT_EQ(::rename((a + ".new").c_str(), a.c_str()), 0);  // b.ini keeps the first file
  EXPECT_EQ(QueryProfile(hb, "A", "who"), "first");
  EXPECT_EQ(ProtWriteProfileString(hb, "A", "via", "b"), PROT_NO_ERROR);
  EXPECT_EQ(ReadFile(b), "[A]\nwho=first\nvia=b\n");
  EXPECT_EQ(ReadFile(a), "[A]\nwho=replaced\n");
  EXPECT_EQ(QueryProfile(ha, "A", "who"), "replaced");

  WriteFile(other, "[A]\nwho=other\n");
  ASSERT_EQ(::symlink(a.c_str(), alias.c_str()), 0);
  uint32_t hl = ProtOpenProfile(0, alias.c_str());
  EXPECT_EQ(QueryProfile(hl, "A", "who"), "replaced");
  ASSERT_EQ(::unlink(alias.c_str()), 0);
  ASSERT_EQ(::symlink(other.c_str(), alias.c_str()), 0);
  EXPECT_EQ(QueryProfile(hl, "A", "who"), "other");
  EXPECT_EQ(ProtWriteProfileString(hl, "A", "via", "alias"), PROT_NO_ERROR);
  EXPECT_EQ(ReadFile(other), "[A]\nwho=other\nvia=alias\n");
  EXPECT_EQ(ReadFile(a), "[A]\nwho=replaced\n");
  for (uint32_t h : {ha, hb, hl}) EXPECT_EQ(ProtCloseProfile(h, 0), PROT_NO_ERROR);
}

// Another program rewrites the file in place within the second of the last
// read: size and whole-second stamps stay, only the bytes differ.
void ExpectSameSecondRewritesSeen(const std::string &path) {
  WaitUntilEarlyInASecond();
  WriteFile(path, "[A]\nb=1\n");
  uint32_t h = ProtOpenProfile(0, path.c_str());
  EXPECT_EQ(QueryProfile(h, "A", "b"), "1");
  RewriteInPlace(path, "[A]\nb=2\n");
  EXPECT_EQ(QueryProfile(h, "A", "b"), "2");  // a read outside a hold
  RewriteInPlace(path, "[A]\nb=3\n");
  {
    PortMutexHold hold;
    EXPECT_EQ(QueryProfile(h, "A", "b"), "3");  // the first read of a hold
  }
  RewriteInPlace(path, "[A]\nb=4\n");
  EXPECT_EQ(ProtWriteProfileString(h, "A", "c", "x"), PROT_NO_ERROR);  // must not put an old b back
  EXPECT_EQ(ReadFile(path), "[A]\nb=4\nc=x\n");
  ProtCloseProfile(h, 0);
}

TEST(ProfileStoreTest, ChangesWithinOneSecondAreSeenWithWholeSecondStamps) {
  TempDir dir;
  WholeSecondStamps coarse;
  platform::SetFileSystemForTesting(&coarse);
  ExpectSameSecondRewritesSeen(dir / "p.ini");
  platform::SetFileSystemForTesting(nullptr);

  SmallInodeExt4 ext4;
  if (!ext4.Mounted()) GTEST_SKIP() << "not tried on a real ext4 with 128-byte inodes: " << ext4.reason();
  ExpectSameSecondRewritesSeen(ext4 / "p.ini");
}

TEST(ProfileStoreTest, ProcessesWritingWithoutTheMutexLoseNothing) {
  TempDir dir;
  std::string path = dir / "shared.ini";
  constexpr int kProcesses = 4, kKeys = 120;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t child = ::fork();
    if (child == 0) {
      uint32_t h = ProtOpenProfile(0, path.c_str());
      int failures = 0;
      for (int k = 0; k < kKeys; ++k) {
        std::string section = "P" + std::to_string(p), key = "K" + std::to_string(k);
        failures += ProtWriteProfileString(h, section.c_str(), key.c_str(), "v") != PROT_NO_ERROR;
      }
      ProtCloseProfile(h, 0);
      ::_exit(failures > 0);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  uint32_t h = ProtOpenProfile(0, path.c_str());
  int kept = 0;
  for (int p = 0; p < kProcesses; ++p)
    for (int k = 0; k < kKeys; ++k)
      kept += QueryProfile(h, ("P" + std::to_string(p)).c_str(), ("K" + std::to_string(k)).c_str()) == "v";
  ProtCloseProfile(h, 0);
  EXPECT_EQ(kept, kProcesses * kKeys);
  int files = 0;
  for (auto &entry : std::filesystem::directory_iterator(dir.path())) files += entry.exists();
  EXPECT_EQ(files, 1);  // no lock file beside the profile
}

// An editor saves the file by writing a copy and renaming it over the file,
// without any lock, while the library writes the same file: every one of its
// saves must stay (the editor reads the file before each save, so a save the
// library replaced unseen would lose its key for good).
TEST(ProfileStoreTest, AnEditorSavingByRenameKeepsEverySave) {
  TempDir dir;
  std::string path = dir / "edited.ini";
  WriteFile(path, "[Library]\n[Editor]\n");
  constexpr int kSaves = 200;
  pid_t editor = ::fork();
  if (editor == 0) {
    for (int i = 0; i < kSaves; ++i) {
      std::string text = ReadFile(path) + "E" + std::to_string(i) + "=saved\n";
      WriteFile(path + ".editor", text);
      ::rename((path + ".editor").c_str(), path.c_str());
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::_exit(0);
  }
  uint32_t h = ProtOpenProfile(0, path.c_str());
  int writes = 0;
  for (int status = 0; ::waitpid(editor, &status, WNOHANG) == 0; ++writes)
    ProtWriteProfileString(h, "Library", ("L" + std::to_string(writes)).c_str(), "written");
  int lost = 0;
  for (int i = 0; i < kSaves; ++i) lost += QueryProfile(h, "Editor", ("E" + std::to_string(i)).c_str()) != "saved";
  ProtCloseProfile(h, 0);
  std::printf("%d library writes during %d editor saves; editor saves lost: %d\n", writes, kSaves, lost);
  EXPECT_EQ(lost, 0);
}

TEST(ProfileStoreTest, AKilledWritersTemporaryFileIsRemovedByTheNextWriter) {
  TempDir dir;
  std::string path = dir / "big.ini";
  std::string big = "[Big]\n";
  for (int i = 0; i < 20000; ++i) big += "KEY" + std::to_string(i) + "=value " + std::to_string(i) + "\n";
  auto leftovers = [&] {
    int count = 0;
    for (auto &entry : std::filesystem::directory_iterator(dir.path()))
      count += entry.path().filename().string().rfind(".big.ini.", 0) == 0;
    return count;
  };
  int kills = 0;
  for (; kills < 200 && leftovers() == 0; ++kills) {
    WriteFile(path, big);
    pid_t child = ::fork();
    if (child == 0) {
      uint32_t h = ProtOpenProfile(0, path.c_str());
      for (int i = 0;; ++i) ProtWriteProfileString(h, "Big", "KEY0", std::to_string(i).c_str());
    }
    std::this_thread::sleep_for(std::chrono::microseconds(3000 + 997 * kills % 40000));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  std::printf("a temporary file was left after %d kills\n", kills);
  uint32_t h = ProtOpenProfile(0, path.c_str());
  EXPECT_EQ(ProtWriteProfileString(h, "Big", "KEY1", "next writer"), PROT_NO_ERROR);
  ProtCloseProfile(h, 0);
  EXPECT_EQ(leftovers(), 0);
}

// Two threads meet at numbered steps.
class Steps {
 public:
  void Reach(int step) {
    std::lock_guard<std::mutex> guard(mutex_);
    reached_ = step;
    changed_.notify_all();
  }
  void WaitFor(int step) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return reached_ >= step; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int reached_ = 0;
};

TEST(ProfileStoreTest, ABatchBelongsToTheThreadThatHoldsTheMutex) {
  TempDir dir;
  std::string path = dir / "p.ini";
  WriteFile(path, "[A]\nbase=1\n");
  uint32_t h = ProtOpenProfile(0, path.c_str());
  const std::string large(1536 * 1024, 'f');
  Steps steps;
  std::thread holder([&] {
    PortMutexHold hold;
    ProtWriteProfileString(h, "A", "holder", "uncommitted");
    steps.Reach(1);
    steps.WaitFor(2);
    EXPECT_EQ(QueryProfile(h, "A", "holder"), "uncommitted");  // its own writes, still
    // A key written again takes its first write's place, also once the
    // batch is large enough to index its writes.
    ProtWriteProfileString(h, "A", "second", "2");
    ProtWriteProfileString(h, "A", "holder", large.c_str());
  });
  steps.WaitFor(1);
  // Another thread, holding no mutex, sees the disk and writes its own change alone.
  EXPECT_EQ(QueryProfile(h, "A", "holder"), "<missing>");
  EXPECT_EQ(ProtWriteProfileString(h, "A", "other", "alone"), PROT_NO_ERROR);
  EXPECT_EQ(ReadFile(path), "[A]\nbase=1\nother=alone\n");
  steps.Reach(2);
  holder.join();
  // Made again on the file as the other thread left it, in their order.
  EXPECT_EQ(ReadFile(path), "[A]\nbase=1\nother=alone\nholder=" + large + "\nsecond=2\n");
  ProtCloseProfile(h, 0);
}

// Reads that fail once switched on, as when the process runs out of descriptors.
class FailingReads : public platform::FileSystemWrapper {
 public:
  FailingReads() : FileSystemWrapper(platform::DefaultFileSystem()) {}
  int ReadFile(const std::string &path, std::string *bytes, platform::FileStamp *stamp) override {
    if (failing) return EMFILE;
    return FileSystemWrapper::ReadFile(path, bytes, stamp);
  }
  std::atomic<bool> failing{false};
};

TEST(ProfileStoreTest, AFileThatCannotBeReadDuringAnotherThreadsBatchReadsAsItWas) {
  TempDir dir;
  std::string path = dir / "p.ini";
  WriteFile(path, "[A]\nbase=1\n");
  uint32_t h = ProtOpenProfile(0, path.c_str());
  ASSERT_EQ(QueryProfile(h, "A", "base"), "1");
  FailingReads reads;
  platform::SetFileSystemForTesting(&reads);
  Steps steps;
  std::thread holder([&] {
    PortMutexHold hold;
    ProtWriteProfileString(h, "A", "holder", "uncommitted");
    steps.Reach(1);
    steps.WaitFor(2);
  });
  steps.WaitFor(1);
  // The same bytes under a later stamp: the view must look again, and cannot.
  WriteFile(path, "[A]\nbase=1\n");
  struct timespec later[2] = {{::time(nullptr) + 5, 0}, {::time(nullptr) + 5, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), later, 0);
  reads.failing = true;
  EXPECT_EQ(QueryProfile(h, "A", "base"), "1");
  reads.failing = false;
  steps.Reach(2);
  holder.join();
  platform::SetFileSystemForTesting(nullptr);
  EXPECT_EQ(ReadFile(path), "[A]\nbase=1\nholder=uncommitted\n");
  ProtCloseProfile(h, 0);
}

// The edits of a batch large enough to be merged and repacked on the way:
// sets of keys spelled in other cases and spacing, removed keys and
// sections, in an order that a merge must not disturb; then long values of
// other keys, so that the sets before them are merged once more at the end.
std::vector<platform::ProfileEdit> ManyEdits(std::deque<std::string> *texts) {
  using Kind = platform::ProfileEdit::Kind;
  const char *spellings[] = {"Key%d", "KEY%d", " key%d "};
  auto keep = [&](std::string text) -> std::string_view { return texts->emplace_back(std::move(text)); };
  std::vector<platform::ProfileEdit> edits;
  for (int i = 0; i < 6000; ++i) {
    platform::ProfileEdit edit;
    char key[32];
    std::snprintf(key, sizeof key, spellings[i / 30 % 3], i * 7 % 30);
    edit.section = keep("S" + std::to_string(i % 5));
    edit.key = keep(key);
    if (i % 1009 == 0) {
      edit.kind = Kind::kRemoveSection;
      edit.key = {};
    } else if (i % 11 == 0) {
      edit.kind = Kind::kRemoveKey;
    } else {
      edit.value = keep(std::to_string(i) + std::string(40 + i % 300, static_cast<char>('a' + i % 26)));
    }
    edits.push_back(edit);
  }
  // Sets no later edit undoes: one before and one after its section goes,
  // one before and one after its key goes.
  auto set = [&](const char *section, const char *key, const char *value) {
    edits.push_back({Kind::kSet, keep(section), keep(key), keep(value)});
  };
  set("S2", "last", "before its section went");
  edits.push_back({Kind::kRemoveSection, keep("s2"), {}, {}});
  set("S2", "LAST", "after its section went");
  set("S3", "Key1", "before its key went");
  edits.push_back({Kind::kRemoveKey, keep("S3"), keep("key1"), {}});
  set("S3", "KEY1", "after its key went");
  for (int i = 0; i < 400; ++i) {
    platform::ProfileEdit edit;
    edit.section = keep("Long");
    edit.key = keep("L" + std::to_string(i));
    edit.value = keep(std::string(20000 + i, static_cast<char>('a' + i % 26)));  // pages of its own
    edits.push_back(edit);
  }
  return edits;
}

TEST(ProfileStoreTest, ALargeBatchIsMadeAgainInOrderOnTheFileAnotherWriterLeft) {
  TempDir dir;
  std::string path = dir / "p.ini";
  const std::string base = "[S1]\nKEY5=from the disk\n[S4]\nkey8=1\n";
  WriteFile(path, base);
  std::deque<std::string> texts;  // the edits' texts, never moved
  std::vector<platform::ProfileEdit> edits = ManyEdits(&texts);
  uint32_t h = ProtOpenProfile(0, path.c_str());
  Steps steps;
  std::thread holder([&] {
    PortMutexHold hold;
    for (const platform::ProfileEdit &edit : edits) {
      const char *key = edit.kind == platform::ProfileEdit::Kind::kRemoveSection ? nullptr : edit.key.data();
      const char *value = edit.kind == platform::ProfileEdit::Kind::kSet ? edit.value.data() : nullptr;
      ASSERT_EQ(ProtWriteProfileString(h, edit.section.data(), key, value), PROT_NO_ERROR);
    }
    steps.Reach(1);
    steps.WaitFor(2);
  });
  steps.WaitFor(1);
  // Meanwhile another thread, holding no mutex, changes the file alone.
  EXPECT_EQ(ProtWriteProfileString(h, "S4", "other", "alone"), PROT_NO_ERROR);
  EXPECT_EQ(ProtWriteProfileString(h, "S1", "Key5", "changed on disk"), PROT_NO_ERROR);
  std::string other = ReadFile(path);
  steps.Reach(2);
  holder.join();
  ProtCloseProfile(h, 0);
  platform::ProfileDocument expected = platform::ProfileDocument::Parse(other);
  for (const platform::ProfileEdit &edit : edits) edit.ApplyTo(expected);
  EXPECT_TRUE(ReadFile(path) == expected.Serialize()) << "the batch's edits, made again, differ from the edits";
}

TEST(ProfileStoreTest, HandlesClosedInAnyOrderLeaveTheOthersTheirFiles) {
  TempDir dir;
  constexpr int kFiles = 30;
  std::vector<std::string> paths;
  for (int f = 0; f < kFiles; ++f) {
    paths.push_back(dir / ("p" + std::to_string(f) + ".ini"));
    WriteFile(paths.back(), "[A]\nfile=" + std::to_string(f) + "\n");
  }
  std::vector<std::pair<uint32_t, int>> open;  // handle, file
  std::vector<uint32_t> closed;
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245 + 12345, seed >> 8; };
  for (int round = 0; round < 20000; ++round) {
    if (open.size() < 20 || (open.size() < 60 && next() % 2 == 0)) {
      int file = static_cast<int>(next() % kFiles);
      uint32_t h = ProtOpenProfile(0, paths[file].c_str());
      ASSERT_GE(h, 0x10000u);
      open.emplace_back(h, file);
    } else {
      size_t victim = next() % open.size();
      ASSERT_EQ(ProtCloseProfile(open[victim].first, 0), PROT_NO_ERROR);
      closed.push_back(open[victim].first);
      open.erase(open.begin() + static_cast<long>(victim));
    }
  }
  for (auto [h, file] : open) ASSERT_EQ(QueryProfile(h, "A", "file"), std::to_string(file)) << h;
  for (uint32_t h : closed) ASSERT_EQ(ProtCloseProfile(h, 0), PROT_ERROR_INVALID_HANDLE) << h;
  for (auto [h, file] : open) EXPECT_EQ(ProtCloseProfile(h, 0), PROT_NO_ERROR);
}

// Makes every replace fail: by an exception, as out of memory would, or by
// an error, as a full disk would.
class FailingReplaces : public platform::FileSystemWrapper {
 public:
  explicit FailingReplaces(bool throwing) : FileSystemWrapper(platform::DefaultFileSystem()), throwing_(throwing) {}
  int ReplaceFile(const std::string &, const std::string &, platform::FileStamp *) override {
    if (throwing_) throw std::bad_alloc();
    return ENOSPC;
  }

 private:
  bool throwing_;
};

TEST(ProfileStoreTest, AFailedReplaceNeverEndsTheProcessNorPassesForSuccess) {
  for (bool throwing : {false, true}) {
    SCOPED_TRACE(throwing ? "out of memory" : "disk full");
    TempDir dir;
    std::string path = dir / "p.ini";
    const std::string text = "[A]\nb=1\nc=2\n";
    WriteFile(path, text);
    uint32_t h = ProtOpenProfile(0, path.c_str());
    FailingReplaces failing(throwing);
    platform::SetFileSystemForTesting(&failing);
    CfPortPutHiniKeyValues(h, "A", "b", "changed");  // the hold's end writes, and fails
    EXPECT_EQ(QueryProfile(h, "A", "b"), "1");
    EXPECT_NE(ProtWriteProfileString(h, "A", "b", "changed"), PROT_NO_ERROR);
    EXPECT_EQ(CFPortCopySection(h, h, "A", "Copy"), 0);
    char from[] = "A", to[] = "Moved";
    EXPECT_EQ(CFPortRenameHiniSection(h, from, to), 0);
    {
      PortMutexHold hold;
      ProtWriteProfileString(h, "A", "b", "pending");
      EXPECT_NE(ProtCloseProfile(h, 0), PROT_NO_ERROR);  // the last handle writes, and fails
    }
    platform::SetFileSystemForTesting(nullptr);
    EXPECT_EQ(ReadFile(path), text);
  }
}

TEST(ProfileStoreTest, AViewStaysInProportionToItsFileAfterManyWrites) {
  TempDir dir;
  std::string path = dir / "p.ini";
  uint32_t h = ProtOpenProfile(0, path.c_str());
  std::string value(64 * 1024, 'a');
  auto write = [&](int times) {
    for (int i = 0; i < times; ++i) {
      value[0] = static_cast<char>('a' + i % 2);
      ASSERT_EQ(ProtWriteProfileString(h, "A", "big", value.c_str()), PROT_NO_ERROR);
    }
  };
  write(10);
  size_t before = mallinfo2().uordblks;
  write(200);
  size_t after = mallinfo2().uordblks;
  size_t inside = 0;
  {
    PortMutexHold hold;  // and while a hold keeps them all back
    write(400);
    inside = mallinfo2().uordblks;
  }
  ProtCloseProfile(h, 0);
  std::printf("heap in use after 10 writes of 64 KiB: %zu bytes, after 210: %zu, with 400 more in one hold: %zu\n",
              before, after, inside);
  if (before == 0) GTEST_SKIP() << "the allocator in use does not report its heap (a sanitizer's)";
  EXPECT_LT(after, before + 1024 * 1024);
  EXPECT_LT(inside, before + 4 * 1024 * 1024);
}

TEST(ProfileStoreTest, AWrittenValueReadsBackByteForByte) {
  struct Case { const char *line, *value, *written; } cases[] = {
      {"Mode = fast", "slow", "Mode =slow"},
      {"Mode = fast", "", "Mode ="},
      {"Mode=fast", "  padded  ", "Mode=  padded  "},
      {"Mode =\tfast  ", "\tx", "Mode =\tx"},
  };
  TempDir dir;
  std::string path = dir / "p.ini";
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.line) + " <- '" + c.value + "'");
    WriteFile(path, std::string("[A]\n") + c.line + "\n");
    uint32_t h = ProtOpenProfile(0, path.c_str());
    EXPECT_EQ(ProtWriteProfileString(h, "A", "Mode", c.value), PROT_NO_ERROR);
    EXPECT_EQ(QueryProfile(h, "A", "Mode"), c.value);
    ProtCloseProfile(h, 0);
    EXPECT_EQ(ReadFile(path), std::string("[A]\n") + c.written + "\n");
  }
}

TEST(ProfileStoreTest, RemovingASectionKeepsTheLinesThatLeadIntoTheNext) {
  struct Case { const char *before, *removed, *after; } cases[] = {
      {"[A]\nx=1\n\n; about B\n[B]\ny=2\n", "A", "\n; about B\n[B]\ny=2\n"},
      {"; top\n[A]\nx=1\n[B]\ny=2\n# about C\n[C]\nz=3\n", "B", "; top\n[A]\nx=1\n# about C\n[C]\nz=3\n"},
      {"[A]\nx=1\n; about dup\n[Dup]\na=1\n; between\n[dup]\nb=2\n\n[C]\n", "DUP",
       "[A]\nx=1\n; about dup\n; between\n\n[C]\n"},
      {"[A]\nx=1\n\n[B]\ny=2\n; trailing\n", "B", "[A]\nx=1\n\n"},  // nothing follows the last section
  };
  TempDir dir;
  std::string path = dir / "p.ini";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.before);
    WriteFile(path, c.before);
    uint32_t h = ProtOpenProfile(0, path.c_str());
    EXPECT_EQ(ProtWriteProfileString(h, c.removed, nullptr, nullptr), PROT_NO_ERROR);
    ProtCloseProfile(h, 0);
    EXPECT_EQ(ReadFile(path), c.after);
  }
}

// The mode of a new profile follows the umask of the moment: it is read, not
// set for a moment (which would race with other threads) nor kept from the
// first time.
TEST(ProfileStoreTest, ANewProfileTakesTheUmaskInForceWhenItIsWritten) {
  TempDir dir;
  mode_t saved = ::umask(022);
  for (mode_t mask : {077, 022, 027}) {
    SCOPED_TRACE(mask);
    ::umask(mask);
    std::string path = dir / ("new" + std::to_string(mask) + ".ini");
    uint32_t h = ProtOpenProfile(0, path.c_str());
    EXPECT_EQ(ProtWriteProfileString(h, "A", "b", "1"), PROT_NO_ERROR);
    ProtCloseProfile(h, 0);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  }
  ::umask(saved);
}

// Open profiles hold no descriptors: a site of thousands of files must not
// need thousands of them.
TEST(ProfileStoreTest, OpenProfilesHoldNoDescriptors) {
  TempDir dir;
  auto descriptors = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator());
  };
  long before = descriptors();
  std::vector<uint32_t> handles;
  for (int i = 0; i < 200; ++i) {
    std::string path = dir / ("p" + std::to_string(i) + ".ini");
    WriteFile(path, "[A]\nb=1\n");
    handles.push_back(ProtOpenProfile(0, path.c_str()));
    ProtWriteProfileString(handles.back(), "A", "b", "2");
  }
  EXPECT_LT(descriptors(), before + 5);
  for (uint32_t h : handles) ProtCloseProfile(h, 0);
}

TEST(ProfileStoreTest, ASectionRenameMovesEverythingOrNothing) {
  struct Case { const char *before, *newName; int32_t result; const char *after; } cases[] = {
      {"[Old]\na=1\n[Keep]\nk=1\n", "   ", 0, nullptr},  // nothing is left of the name
      {"[Old]\na=1\n[Keep]\nk=1\n", "NEW]", 0, nullptr},
      {"[Old]\na=1\n[Keep]\nk=1\n", "[NEW", 0, nullptr},
      {"[Old]\na=1\nb=x\ry\n[Keep]\nk=1\n", "New", 0, nullptr},  // a value with a CR cannot be written back
      {"[Old]\n[New]\nk=1\n", "New", 1, ""},  // an old section without keys still exists
      {"[Old]\na=1\n[New]\nk=1\n", "New", 1, "[New]\na=1\n"},
  };
  TempDir dir;
  std::string path = dir / "p.ini";
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.before) + " -> '" + c.newName + "'");
    WriteFile(path, c.before);
    uint32_t h = ProtOpenProfile(0, path.c_str());
    char oldName[] = "Old";
    std::string newName = c.newName;
    EXPECT_EQ(CFPortRenameHiniSection(h, oldName, newName.data()), c.result);
    ProtCloseProfile(h, 0);
    EXPECT_EQ(ReadFile(path), c.after != nullptr ? c.after : c.before);
  }
}

// A process of the library that adds keys of its own to section of path
// until it is killed.
pid_t StartLibraryWriter(const std::string &path, const std::string &section) {
  pid_t writer = ::fork();
  if (writer == 0) {
    uint32_t h = ProtOpenProfile(0, path.c_str());
    for (int k = 0;; ++k) ProtWriteProfileString(h, section.c_str(), ("K" + std::to_string(k)).c_str(), "w");
  }
  return writer;
}

void StopLibraryWriter(pid_t writer) {
  ::kill(writer, SIGKILL);
  ::waitpid(writer, nullptr, 0);
}

// A shell saves the profile 200 times the way `cat copy > profile` does
// (the file truncated, then written), each save made from what it read,
// while a library process adds keys: every save must find the one before it.
// (Five are allowed for a machine so loaded that the shell's open waits
// between finding the file and truncating it longer than a replace's second
// look at the file it displaced; unloaded, none is lost.)
TEST(ProfileStoreTest, ASaveByTruncateAndWriteIsNeverUndone) {
  OnEachFileSystem([](const std::string &dir, const char *kind) {
    std::string path = dir + "/p.ini";
    WriteFile(path, "[Library]\n[Shell]\n");
    pid_t writer = StartLibraryWriter(path, "Library");
    ShellRun run = RunShell(dir,
                            "i=0; wiped=0; while [ $i -lt 200 ]; do cat p.ini > copy; "
                            "if [ $i -gt 0 ] && ! grep -q \"^S$((i-1))=saved\\$\" copy; then wiped=$((wiped+1)); fi; "
                            "echo \"S$i=saved\" >> copy; cat copy > p.ini; i=$((i+1)); done; echo $wiped");
    StopLibraryWriter(writer);
    ASSERT_EQ(run.status, 0) << run.err;
    std::printf("%s: cat copy > profile beside a library writer: %d of 200 saves found the one before lost\n", kind,
                std::atoi(run.out.c_str()));
    EXPECT_LE(std::atoi(run.out.c_str()), 5);
  });
}

// A save in place that truncates the file and writes it a moment later
// (`(sleep 0.05; print) > profile`): a write made on the file in between
// waits for the save instead of taking the empty file, whether the file was
// opened before the truncate or after it, on each file system.
TEST(ProfileStoreTest, AWriteWaitsForASaveThatTruncatedFirstAndWritesLater) {
  OnEachFileSystem([](const std::string &dir, const char *kind) {
    for (bool openedBefore : {false, true}) {
      SCOPED_TRACE(std::string(kind) + (openedBefore ? ", opened before the truncate" : ", opened after it"));
      std::string path = dir + "/late.ini";
      WriteFile(path, "[S]\nA=1\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      uint32_t h = openedBefore ? ProtOpenProfile(0, path.c_str()) : 0;
      int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      std::thread saver([fd] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(::write(fd, "[S]\nA=2\n", 8), 8);
        ::close(fd);
      });
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (!openedBefore) h = ProtOpenProfile(0, path.c_str());
      EXPECT_EQ(ProtWriteProfileString(h, "L", "K", "v"), PROT_NO_ERROR);
      ProtCloseProfile(h, 0);
      saver.join();
      std::string saved = ReadFile(path);
      EXPECT_NE(saved.find("A=2"), std::string::npos) << saved;
      EXPECT_NE(saved.find("K=v"), std::string::npos) << saved;
    }
  });
}

// A program saves in place with a millisecond between the truncate and the
// write, 300 times, while a library process adds keys. A save may be lost
// only where its write went into the old file after the library's new file
// had taken the name (the saver sees that: its file no longer has the name).
// Three others are allowed for a machine loaded as a sanitizer build under a
// parallel test run loads it; unloaded, there are none.
TEST(ProfileStoreTest, ASaveInPlaceIsLostOnlyWhereItWritesIntoTheReplacedFile) {
  OnEachFileSystem([](const std::string &dir, const char *kind) {
    std::string path = dir + "/p.ini";
    WriteFile(path, "[Library]\n[Saver]\n");
    pid_t writer = StartLibraryWriter(path, "Library");
    int lost = 0, unexplained = 0, intoOld = 0;
    bool lastIntoOld = false;
    for (int i = 0; i < 300; ++i) {
      std::string text = ReadFile(path);
      if (i > 0 && text.find("\nS" + std::to_string(i - 1) + "=saved\n") == std::string::npos) {
        ++lost;
        unexplained += !lastIntoOld;
      }
      text += "S" + std::to_string(i) + "=saved\n";
      int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
      ASSERT_GE(fd, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
      struct stat mine, named;
      lastIntoOld = ::fstat(fd, &mine) == 0 && (::stat(path.c_str(), &named) != 0 || named.st_ino != mine.st_ino);
      intoOld += lastIntoOld;
      ::close(fd);
    }
    StopLibraryWriter(writer);
    std::printf("%s: truncate, 1 ms, write beside a library writer: %d of 300 saves lost, %d of them not written "
                "into a replaced file; %d writes went into a replaced file\n",
                kind, lost, unexplained, intoOld);
    EXPECT_LE(unexplained, 3);
  });
}

// One byte of a value rewritten in place (same size, pwrite) 2,000 times
// beside two library processes adding keys: a writer that made its file from
// the bytes before a rewrite must never put them back. A rewrite whose pwrite
// went into a file that had already lost the name to a library's new one is
// lost by the rewriter's own doing (it opened the file before the exchange
// and wrote after the library's second look); the rewriter sees that, as the
// saver in place above does, and such a loss is not counted against the
// library.
TEST(ProfileStoreTest, ARewriteInPlaceOfTheSameSizeIsNotUndone) {
  OnEachFileSystem([](const std::string &dir, const char *kind) {
    std::string path = dir + "/p.ini";
    WriteFile(path, "[R]\nv=a\n[W1]\n[W2]\n");
    constexpr off_t kValue = 6;
    pid_t writers[] = {StartLibraryWriter(path, "W1"), StartLibraryWriter(path, "W2")};
    constexpr int kRewrites = 2000;
    int undone = 0, unexplained = 0, intoOld = 0;
    bool lastIntoOld = false;
    char last = 'a';
    for (int i = 0; i < kRewrites; ++i) {
      int fd = ::open(path.c_str(), O_RDWR);
      ASSERT_GE(fd, 0);
      char now = 0;
      ASSERT_EQ(::pread(fd, &now, 1, kValue), 1);
      if (now != last) {
        ++undone;
        unexplained += !lastIntoOld;
      }
      last = static_cast<char>('a' + (now - 'a' + 1) % 26);
      ASSERT_EQ(::pwrite(fd, &last, 1, kValue), 1);
      struct stat mine, named;
      lastIntoOld = ::fstat(fd, &mine) == 0 && (::stat(path.c_str(), &named) != 0 || named.st_ino != mine.st_ino);
      intoOld += lastIntoOld;
      ::close(fd);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    for (pid_t writer : writers) StopLibraryWriter(writer);
    std::printf("%s: same-size rewrites beside two library writers: %d of %d undone, %d of them not written into "
                "a replaced file; %d writes went into a replaced file\n",
                kind, undone, kRewrites, unexplained, intoOld);
    EXPECT_LE(unexplained * 2000, kRewrites);
  });
}

// Replaces that wait until released, as a slow disk's sync or another
// process holding the replace lock would make them.
class BlockingReplaces : public platform::FileSystemWrapper {
 public:
  BlockingReplaces() : FileSystemWrapper(platform::DefaultFileSystem()) {}
  int ReplaceFile(const std::string &path, const std::string &bytes, platform::FileStamp *stamp) override {
    steps_.Reach(1);
    steps_.WaitFor(2);
    return FileSystemWrapper::ReplaceFile(path, bytes, stamp);
  }
  void WaitUntilReplacing() { steps_.WaitFor(1); }
  void Release() { steps_.Reach(2); }

 private:
  Steps steps_;
};

TEST(ProfileStoreTest, ReadsGoOnWhileAnotherThreadCommits) {
  TempDir dir;
  std::string a = dir / "a.ini", b = dir / "b.ini", c = dir / "c.ini";
  WriteFile(a, "[A]\nold=1\n");
  WriteFile(b, "[B]\nk=2\n");
  WriteFile(c, "[C]\nk=3\n");
  uint32_t ha = ProtOpenProfile(0, a.c_str()), hb = ProtOpenProfile(0, b.c_str());
  BlockingReplaces blocking;
  platform::SetFileSystemForTesting(&blocking);
  std::thread writer([&] { EXPECT_EQ(ProtWriteProfileString(ha, "A", "new", "1"), PROT_NO_ERROR); });
  blocking.WaitUntilReplacing();
  auto reads = std::async(std::launch::async, [&] {
    std::string seen = QueryProfile(ha, "A", "old") + QueryProfile(ha, "A", "new") + QueryProfile(hb, "B", "k");
    uint32_t hc = ProtOpenProfile(0, c.c_str());
    seen += QueryProfile(hc, "C", "k");
    ProtCloseProfile(hc, 0);
    return seen;
  });
  bool done = reads.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  blocking.Release();
  writer.join();
  platform::SetFileSystemForTesting(nullptr);
  EXPECT_TRUE(done) << "reads waited for the commit of another thread";
  EXPECT_EQ(reads.get(), "1<missing>23");  // the disk as it was: the write not yet there
  EXPECT_EQ(QueryProfile(ha, "A", "new"), "1");
  EXPECT_EQ(ReadFile(a), "[A]\nold=1\nnew=1\n");
  ProtCloseProfile(ha, 0);
  ProtCloseProfile(hb, 0);
}

// Lets the calling process have at most more bytes of address space than it
// has now. Sanitizers reserve theirs up front: under them it is left unbounded.
bool BoundAddressSpace(rlim_t more) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  (void)more;
  return true;
#else
  long pages = 0;
  if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  if (pages == 0) return false;
  rlim_t bound = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + more;
  struct rlimit limit = {bound, bound};
  return ::setrlimit(RLIMIT_AS, &limit) == 0;
#endif
}

// A file whose size says a terabyte (sparse) is refused without the memory
// it claims; a file whose size says nothing (a /proc file) is read to its end.
TEST(ProfileStoreTest, AFileCostsNoMoreMemoryThanItsBytes) {
  TempDir dir;
  std::string sparse = dir / "sparse.ini";
  WriteFile(sparse, "[A]\nk=1\n");
  ASSERT_EQ(::truncate(sparse.c_str(), off_t{1} << 40), 0);
  auto refused = [&] {
    if (!BoundAddressSpace(rlim_t{256} << 20)) return false;
    uint32_t h = ProtOpenProfile(0, sparse.c_str());
    return h == PROT_ERROR_NOT_READABLE;
  };
  EXPECT_TRUE(InChildProcess(refused));
  std::string bytes;
  platform::FileStamp stamp;
  ASSERT_EQ(platform::DefaultFileSystem().ReadFile("/proc/self/cmdline", &bytes, &stamp), 0);
  std::string expected;
  FILE *cmdline = std::fopen("/proc/self/cmdline", "r");
  ASSERT_NE(cmdline, nullptr);
  for (int c; (c = std::fgetc(cmdline)) != EOF;) expected.push_back(static_cast<char>(c));
  std::fclose(cmdline);
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(bytes, expected);
}

// Where stamps cannot prove a version its bytes are compared by their hash:
// a byte changed anywhere (in the 32-byte steps or the tail after them), or
// one more byte, must give another.
TEST(ProfileStoreTest, TheContentHashTellsEveryByteAndTheLength) {
  for (size_t size : {0, 1, 7, 8, 31, 32, 33, 63, 64, 100}) {
    std::string bytes(size, 'a');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
    const uint64_t hash = platform::ContentHash(bytes);
    EXPECT_EQ(platform::ContentHash(std::string(bytes)), hash);
    EXPECT_NE(platform::ContentHash(bytes + '\0'), hash) << size;
    for (size_t i = 0; i < size; ++i) {
      std::string changed = bytes;
      changed[i] ^= 1;
      EXPECT_NE(platform::ContentHash(changed), hash) << size << " byte " << i;
    }
  }
}

// A profile opened, read and closed: what it read and the content serial of
// its parse.
struct ReadAndClosed {
  std::string b;
  uint64_t serial = 0;
};
ReadAndClosed OpenReadAndClose(const std::string &path) {
  uint32_t h = ProtOpenProfile(0, path.c_str());
  EXPECT_GE(h, PROT_FIRST_HANDLE) << path;
  ReadAndClosed read{QueryProfile(h, "A", "b"), platform::ProfileContentSerialOf(h)};
  ProtCloseProfile(h, 0);
  return read;
}

// Lets the second user reach and rewrite path: the file and the directories
// above it up to the test's own.
void OpenToTheOtherUser(const std::string &path) {
  ::chmod(path.c_str(), 0666);
  for (std::string dir = path.substr(0, path.rfind('/')); dir.size() > 1 && dir != "/tmp";
       dir = dir.substr(0, dir.rfind('/'))) {
    struct stat st;
    if (::stat(dir.c_str(), &st) == 0) ::chmod(dir.c_str(), (st.st_mode & 07777) | 0001);
  }
}

// A closed profile's parse is kept for the next open, and taken only for the
// file as it was: every way another program changes the file between two
// opens is seen by the second. Each is made at once, while the first read's
// stamps are too recent to prove anything, and again once they have settled
// and alone could tell, on each kind of file system (one-second stamps
// included).
TEST(ProfileStoreTest, AProfileChangedBetweenTwoOpensIsReadAnew) {
  const std::string first = "[A]\nb=1\n";
  struct Change {
    const char *how;
    std::function<void(const std::string &path)> make;
    std::string b;  // what the second open reads
  };
  const std::string noSecondUser = WhyNoSecondUser();
  const std::vector<Change> changes = {
      {"a shell's > of the same size",
       [](const std::string &path) { ASSERT_EQ(std::system(("printf '[A]\\nb=2\\n' > " + path).c_str()), 0); }, "2"},
      {"cp onto it",
       [](const std::string &path) {
         WriteFile(path + ".src", "[A]\nb=3\n");
         ASSERT_EQ(std::system(("cp " + path + ".src " + path).c_str()), 0);
       },
       "3"},
      {"one byte rewritten in place", [](const std::string &path) { RewriteInPlace(path, "[A]\nb=4\n"); }, "4"},
      {"replaced by rename",
       [](const std::string &path) {
         WriteFile(path + ".new", "[A]\nb=5\n");
         ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
       },
       "5"},
      {"removed", [](const std::string &path) { ASSERT_EQ(::unlink(path.c_str()), 0); }, "<missing>"},
      {"written by another process through the library",
       [](const std::string &path) {
         EXPECT_EQ(InChild([&] {
                     uint32_t h = ProtOpenProfile(0, path.c_str());
                     return ProtWriteProfileString(h, "A", "b", "6") == PROT_NO_ERROR && ProtCloseProfile(h, 0) == 0 ? 0 : 1;
                   }),
                   0);
       },
       "6"},
      // The child reads through the views it inherited, then sees its own
      // change in place.
      {"rewritten by a forked child after it read the file",
       [](const std::string &path) {
         EXPECT_EQ(InChild([&] {
                     if (OpenReadAndClose(path).b != "1") return 1;
                     RewriteInPlace(path, "[A]\nb=7\n");
                     return OpenReadAndClose(path).b == "7" ? 0 : 2;
                   }),
                   0);
       },
       "7"},
      {"rewritten in place by another user",
       [&](const std::string &path) {
         if (!noSecondUser.empty()) {
           RewriteInPlace(path, "[A]\nb=8\n");
           return;
         }
         OpenToTheOtherUser(path);
         EXPECT_TRUE(InChildProcess(
             [&] {
               FILE *file = std::fopen(path.c_str(), "r+");
               return file != nullptr && std::fputs("[A]\nb=8\n", file) >= 0 && std::fclose(file) == 0;
             },
             true));
       },
       "8"},
  };
  if (!noSecondUser.empty()) std::printf("the other user's change made by this one: %s\n", noSecondUser.c_str());
  OnEachFileSystem([&](const std::string &directory, const char *kind) {
    bool wholeSeconds = std::strcmp(kind, "ext4 -I 128") == 0;
    for (bool settled : {false, true}) {
      SCOPED_TRACE(settled ? "stamps settled" : "stamps too recent");
      std::vector<std::string> paths;
      for (size_t i = 0; i < changes.size(); ++i) {
        paths.push_back(directory + "/" + std::to_string(i) + (settled ? "s" : "r") + ".ini");
        WriteFile(paths.back(), first);
      }
      // Stamps of whole seconds may be of even seconds only: two of them.
      if (settled) std::this_thread::sleep_for(std::chrono::milliseconds(wholeSeconds ? 2100 : 30));
      std::vector<uint64_t> serials;
      for (const std::string &path : paths) {
        ReadAndClosed once = OpenReadAndClose(path), again = OpenReadAndClose(path);
        EXPECT_EQ(once.b, "1");
        EXPECT_EQ(again.serial, once.serial) << "the unchanged file was parsed again: " << path;
        serials.push_back(again.serial);
      }
      for (size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(changes[i].how);
        changes[i].make(paths[i]);
        ReadAndClosed after = OpenReadAndClose(paths[i]);
        EXPECT_EQ(after.b, changes[i].b);
        EXPECT_NE(after.serial, serials[i]);
      }
    }
  });
}

// A file system whose stamps never move, as a clock set back or a file
// system that keeps no stamps would show a file: a reopen still reads the
// bytes, and a parse stays only for the bytes it was made of.
class FrozenStamps : public platform::FileSystemWrapper {
 public:
  FrozenStamps() : FileSystemWrapper(platform::DefaultFileSystem()) {}
  int Stat(const std::string &path, platform::FileStamp *stamp) override {
    return Freeze(path, FileSystemWrapper::Stat(path, stamp), stamp);
  }
  int ReadFile(const std::string &path, std::string *bytes, platform::FileStamp *stamp) override {
    return Freeze(path, FileSystemWrapper::ReadFile(path, bytes, stamp), stamp);
  }

 private:
  int Freeze(const std::string &path, int result, platform::FileStamp *stamp) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (result == 0) *stamp = first_.emplace(path, *stamp).first->second;
    return result;
  }
  std::mutex mutex_;
  std::map<std::string, platform::FileStamp> first_;
};

TEST(ProfileStoreTest, AReopenKeepsAParseOnlyForTheBytesItWasMadeOf) {
  TempDir dir;
  std::string path = dir / "p.ini";
  WriteFile(path, "[A]\nb=1\n");
  FrozenStamps frozen;
  platform::SetFileSystemForTesting(&frozen);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // the stamps settle, and stay
  EXPECT_EQ(OpenReadAndClose(path).b, "1");
  RewriteInPlace(path, "[A]\nb=2\n");
  EXPECT_EQ(OpenReadAndClose(path).b, "2");
  uint32_t h = ProtOpenProfile(0, path.c_str());  // and as long as another handle holds it
  RewriteInPlace(path, "[A]\nb=3\n");
  EXPECT_EQ(OpenReadAndClose(path).b, "3");
  ProtCloseProfile(h, 0);
  platform::SetFileSystemForTesting(nullptr);
}

// File systems in memory give the same inode numbers and stamps to their
// files: a view kept from one never stands for a file of another, whether
// both live or the second one took the first one's place in memory.
TEST(ProfileStoreTest, FileSystemsInMemoryWithEqualInodesNeverShareAView) {
  std::optional<platform::MemoryFileSystem> one, two;
  one.emplace();
  two.emplace();
  ASSERT_TRUE(one->PutFile("/site/p.ini", "[A]\nb=1\n"));
  ASSERT_TRUE(two->PutFile("/site/p.ini", "[A]\nb=2\n"));
  platform::FileStamp a, b;
  one->Stat("/site/p.ini", &a);
  two->Stat("/site/p.ini", &b);
  EXPECT_TRUE(a == b) << "the two file systems no longer give equal stamps: this test shows nothing";
  auto readThrough = [](platform::MemoryFileSystem &fs) {
    platform::SetFileSystemForTesting(&fs);
    std::string read = OpenReadAndClose("/site/p.ini").b;
    platform::SetFileSystemForTesting(nullptr);
    return read;
  };
  EXPECT_EQ(readThrough(*one), "1");
  EXPECT_EQ(readThrough(*two), "2");
  EXPECT_EQ(readThrough(*one), "1");
  const void *where = &*one;
  one.reset();
  one.emplace();
  ASSERT_TRUE(one->PutFile("/site/p.ini", "[A]\nb=3\n"));
  if (&*one != where) std::printf("the new file system did not take the old one's place in memory\n");
  EXPECT_EQ(readThrough(*one), "3");
}

}  // namespace
}  // namespace ruzivir::test
