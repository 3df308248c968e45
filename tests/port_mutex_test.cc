// The port mutex across processes and threads, re-entrancy, owner death,
// fairness, forks, whatever another user plants at the lock file's path or
// does to the lock file meanwhile, and the replace lock beside it.
#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>
#include <utility>
#include <vector>

#include "file_system.h"
#include "host_kernel.h"
#include "port_mutex_hold.h"
#include "ruzivir_prot.h"
#include "test_support.h"

namespace ruzivir::test {
namespace {

void WaitForFile(const std::string &path) {
  while (!FileExists(path)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// A locking query on an open object.
void FreeAvailPorts(CFPortObject *object) {
  char *list = nullptr;
  CFPortGetAvailPorts(object, 4, &list);
  std::free(list);
}

bool ExitedWell(pid_t child, int options = 0) {
  int status = 0;
  return ::waitpid(child, &status, options) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Makes sure this process has the port mutex, as after its first open.
void EnsurePortMutex() { BringPortMutexIntoBeing(); }

// A child process holds the port mutex for a moment: this process's take
// waits for the child's hold to end.
void ExpectAChildsHoldToExcludeThisProcess() {
  MutexHoldingChild child(std::chrono::milliseconds(200));
  {
    PortMutexHold hold;
    EXPECT_TRUE(child.Finished());
  }
  EXPECT_TRUE(child.ExitedWell());
}

TEST(PortMutexTest, ExcludesAnotherProcess) {
  EnsurePortMutex();
  ExpectAChildsHoldToExcludeThisProcess();
}

TEST(PortMutexTest, IsReentrantForItsOwnerAndExcludesOtherThreads) {
  EnsurePortMutex();
  std::atomic<int> stage{0};
  std::atomic<bool> otherGotIt{false};
  std::thread other;
  {
    PortMutexHold outer;
    {
      PortMutexHold nested;  // the owner takes it again at once
      other = std::thread([&] {
        stage = 1;
        PortMutexHold hold;
        otherGotIt = true;
      });
      while (stage.load() == 0) std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_FALSE(otherGotIt.load());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(otherGotIt.load()) << "freed by the inner release";
  }
  other.join();
  EXPECT_TRUE(otherGotIt.load());
}

TEST(PortMutexTest, ADeadOwnerNeverBlocksTheOthers) {
  EnsurePortMutex();
  MutexHoldingChild owner;
  owner.Kill();
  auto taken = std::async(std::launch::async, [] { PortMutexHold hold; });
  EXPECT_EQ(taken.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

// A process queues behind a holder; stopTaking(waiter) keeps it from ever
// taking its turn; once the holder lets go, this process must still get the
// mutex. resume(waiter) then lets it finish, as it may.
void ExpectTheQueueToGoOnPastAWaiter(int stopSignal, const std::function<void(pid_t)> &resume) {
  EnsurePortMutex();
  MutexHoldingChild holder;
  pid_t waiter = ::fork();
  if (waiter == 0) {
    PortMutexHold hold;
    ::_exit(0);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // queued behind the holder by now
  ::kill(waiter, stopSignal);
  holder.Release();
  EXPECT_TRUE(holder.ExitedWell());
  auto taken = std::async(std::launch::async, [] { PortMutexHold hold; });
  EXPECT_EQ(taken.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  resume(waiter);
}

// A process killed while it waits in the queue leaves its turn behind: the
// ones after it move past it once they find its taker gone.
TEST(PortMutexTest, AWaiterKilledInTheQueueNeverBlocksTheOthers) {
  ExpectTheQueueToGoOnPastAWaiter(SIGKILL, [](pid_t waiter) { ::waitpid(waiter, nullptr, 0); });
}

// A waiter stopped in the queue (Ctrl-Z, a debugger) is alive but never
// takes its turn: once the turn has stood untaken a while with the lock file
// free, the next in line goes ahead; the stopped one, resumed, still gets
// the mutex in its turn.
TEST(PortMutexTest, AWaiterStoppedInTheQueueNeverBlocksTheOthers) {
  ExpectTheQueueToGoOnPastAWaiter(SIGSTOP, [](pid_t waiter) {
    ::kill(waiter, SIGCONT);
    EXPECT_TRUE(ExitedWell(waiter));
  });
}

// A cleaner of old files removing the lock file while a process opens it:
// the process opens the file the name names next, never refusing the one it
// caught on its way out as planted (no name left looks like other names).
TEST(PortMutexTest, ALockFileRemovedWhileItIsOpenedIsOpenedAgain) {
  const char *kName = "\\TEST\\CLEANED";
  const std::string lock = platform::SystemMutex::LockFilePath(kName);
  std::atomic<bool> stop{false};
  std::thread cleaner([&] {
    while (!stop.load()) ::unlink(lock.c_str());
  });
  int refused = 0;
  std::string problem;
  for (int open = 0; open < 300; ++open) {
    std::string why;
    if (platform::SystemMutex::OpenOrCreate(kName, &why) == nullptr) {
      ++refused;
      problem = why;
    }
  }
  stop = true;
  cleaner.join();
  EXPECT_EQ(refused, 0) << problem;
}

TEST(PortMutexTest, ALockFileRemovedMeanwhileStillExcludes) {
  EnsurePortMutex();
  { PortMutexHold hold; }  // this process has its lock files open
  // A cleaner of old files removes every file of the lock directory.
  for (const std::string &file : platform::SystemMutex::WaitFilePaths(kPortMutexName)) ::unlink(file.c_str());
  ExpectAChildsHoldToExcludeThisProcess();
}


// --- Whatever sits at the lock file's path, a process is never unserialised.

// Run by a fresh copy of the test binary (see OpenInAFreshProcess): a
// process that has no port mutex yet writes a key, then opens a site.
TEST(PortMutexFreshProcess, DISABLED_WritesAndOpens) {
  const char *lockDir = std::getenv("RUZIVIR_TEST_FRESH_LOCK_DIR");
  const char *siteDir = std::getenv("RUZIVIR_TEST_FRESH_SITE");
  ASSERT_TRUE(lockDir != nullptr && siteDir != nullptr);
  ::setenv("RUZIVIR_LOCK_DIR", lockDir, 1);
  std::string site = siteDir, written = site + "/written.ini";
  uint32_t hini = ProtOpenProfile(0, written.c_str());
  CfPortPutHiniKeyValues(hini, "S", "k", "v");
  ProtCloseProfile(hini, 0);
  int sentinel = 0;
  CFPortObject *object = reinterpret_cast<CFPortObject *>(&sentinel);
  auto in = [&](const char *name) { return site + "/" + name; };
  uint32_t rc = CFPortOpenObject(&object, in("definitions.ini").c_str(), in("nif").c_str(), 0, in("ppat").c_str(),
                                 in("cards.ini").c_str(), in("pcm.ini").c_str(), in("ports.ini").c_str());
  std::printf("rc=%u untouched=%d written=%d\n", rc, object == reinterpret_cast<CFPortObject *>(&sentinel),
              FileExists(written) ? 1 : 0);
  if (rc == 0) CFPortCloseObject(object, 0);
}

std::string ThisBinary() {
  char path[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  path[n < 0 ? 0 : n] = '\0';
  return path;
}

// What a fresh process (as the second user through setpriv when asked) made
// of writing and opening with lockDir as its lock directory.
std::string OpenInAFreshProcess(const std::string &lockDir, const std::string &siteDir, bool asOtherUser) {
  std::string command = "RUZIVIR_TEST_FRESH_LOCK_DIR='" + lockDir + "' RUZIVIR_TEST_FRESH_SITE='" + siteDir + "' " +
                        (asOtherUser ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "") + "'" +
                        ThisBinary() +
                        "' --gtest_also_run_disabled_tests --gtest_filter=PortMutexFreshProcess.DISABLED_WritesAndOpens";
  std::string out = RunShell(siteDir, command).out;
  size_t at = out.find("rc=");
  return at == std::string::npos ? out : out.substr(at, out.find('\n', at) - at);
}

struct PlantedCase {
  const char *what;
  bool asOtherUser;  // the fresh process runs as the second user
  // Puts the thing at lockFile (in lockDir, a world-writable sticky
  // directory); outside is a directory for link targets.
  std::function<void(const std::string &lockDir, const std::string &lockFile, const std::string &outside)> plant;
  const char *problem;  // what the tool says about it; null: nothing wrong
  enum { kLockFile, kDirectory, kQueue } named = kLockFile;  // whose path the tool names
  bool needsSecondUser() const { return asOtherUser || std::string(what).find("another user") != std::string::npos; }
};

std::string LockFileIn(const std::string &lockDir) {
  return lockDir + "/ruzivir.SEM32.ACCESSMUTEXPORTOBJ.lock";
}

std::string QueueFileIn(const std::string &lockDir) {
  return lockDir + "/ruzivir.SEM32.ACCESSMUTEXPORTOBJ.queue";
}

// Another user's file, readable by every user, as that user would make it.
void MakeAsOtherUser(const std::string &path) {
  WriteFile(path, "");
  ::chmod(path.c_str(), 0644);
  if (::chown(path.c_str(), kOtherUser, kOtherUser) != 0) std::abort();
}

const std::vector<PlantedCase> &PlantedCases() {
  static const std::vector<PlantedCase> cases = {
      {"nothing", false, [](auto &, auto &, auto &) {}, nullptr},
      {"nothing, second user", true, [](auto &, auto &, auto &) {}, nullptr},
      {"a symbolic link to a missing file", false,
       [](auto &, auto &lock, auto &outside) { ::symlink((outside + "/created").c_str(), lock.c_str()); },
       "is a symbolic link"},
      {"a symbolic link to a file", false,
       [](auto &, auto &lock, auto &outside) {
         WriteFile(outside + "/victim", "victim");
         ::chmod((outside + "/victim").c_str(), 0600);
         ::symlink((outside + "/victim").c_str(), lock.c_str());
       },
       "is a symbolic link"},
      {"a FIFO", false, [](auto &, auto &lock, auto &) { ::mkfifo(lock.c_str(), 0666); }, "is a FIFO"},
      {"a directory", false, [](auto &, auto &lock, auto &) { ::mkdir(lock.c_str(), 0777); }, "is a directory"},
      {"a second name of another file", false,
       [](auto &, auto &lock, auto &outside) {
         WriteFile(outside + "/victim", "victim");
         ::link((outside + "/victim").c_str(), lock.c_str());
       },
       "has other names"},
      {"another user's 0600 file", false,
       [](auto &, auto &lock, auto &) {
         WriteFile(lock, "");
         ::chmod(lock.c_str(), 0600);
         if (::chown(lock.c_str(), kOtherUser, kOtherUser) != 0) std::abort();
       },
       "is not readable by every user"},
      {"root's 0600 file, second user", true,
       [](auto &, auto &lock, auto &) {
         WriteFile(lock, "");
         ::chmod(lock.c_str(), 0600);
       },
       "Permission denied"},
      {"a missing lock directory", false, [](auto &dir, auto &, auto &) { ::rmdir(dir.c_str()); }, "does not exist",
       PlantedCase::kDirectory},
      // Where another user may remove or rename the lock file, the next taker
      // would make a new one and take the mutex beside its holder.
      {"a lock directory that every user may write, without the sticky bit", false,
       [](auto &dir, auto &, auto &) { ::chmod(dir.c_str(), 0777); }, "has no sticky bit", PlantedCase::kDirectory},
      {"a lock directory of another user", false,
       [](auto &dir, auto &, auto &) {
         if (::chown(dir.c_str(), kOtherUser, kOtherUser) != 0) std::abort();
       },
       "belongs to user 65534", PlantedCase::kDirectory},
      {"another user's readable lock file, in a directory that every user may write", false,
       [](auto &, auto &lock, auto &) { MakeAsOtherUser(lock); }, "in a lock directory that every user may write"},
      {"another user's readable queue, in a directory that every user may write", false,
       [](auto &dir, auto &, auto &) { MakeAsOtherUser(QueueFileIn(dir)); },
       "in a lock directory that every user may write", PlantedCase::kQueue},
      {"a symbolic link as the queue", false,
       [](auto &dir, auto &, auto &outside) { ::symlink((outside + "/created").c_str(), QueueFileIn(dir).c_str()); },
       "is a symbolic link", PlantedCase::kQueue},
  };
  return cases;
}

TEST(PortMutexTest, NothingPlantedAtTheLockFileLeavesAProcessUnserialised) {
  std::string whyNoSecondUser = WhyNoSecondUser();
  for (const PlantedCase &c : PlantedCases()) {
    SCOPED_TRACE(c.what);
    if (c.needsSecondUser() && !whyNoSecondUser.empty()) {
      std::printf("skipped \"%s\": %s\n", c.what, whyNoSecondUser.c_str());
      continue;
    }
    TempDir top, outside;
    std::string site = top / "site", lockDir = top / "locks", lockFile = LockFileIn(lockDir);
    ::mkdir(site.c_str(), 0777);
    ::mkdir(lockDir.c_str(), 0777);
    ::chmod(site.c_str(), 0777);
    ::chmod(lockDir.c_str(), 01777);
    ::chmod(top.path().c_str(), 0755);
    c.plant(lockDir, lockFile, outside.path());
    struct stat before {};
    ::stat((outside / "victim").c_str(), &before);

    std::string result = OpenInAFreshProcess(lockDir, site, c.asOtherUser);
    if (c.problem == nullptr) {
      EXPECT_EQ(result, "rc=0 untouched=0 written=1");
      continue;
    }
    EXPECT_EQ(result, "rc=" + std::to_string(CFPORT_ERROR_PORT_MUTEX) + " untouched=1 written=0");
    // Nothing planted was followed, created through, or changed.
    EXPECT_FALSE(FileExists(outside / "created"));
    struct stat after {};
    ::stat((outside / "victim").c_str(), &after);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(FileExists(lockDir), std::string(c.what) != "a missing lock directory");
#ifdef RUZIVIR_TOOL_PATH
    if (c.asOtherUser) continue;
    std::filesystem::copy(std::string(RUZIVIR_SOURCE_DIR) + "/examples/site", site + "/example",
                          std::filesystem::copy_options::recursive);
    std::string said =
        RunShell(site, "RUZIVIR_LOCK_DIR='" + lockDir + "' '" RUZIVIR_TOOL_PATH "' report --dry-run --site example").err;
    EXPECT_NE(said.find(c.problem), std::string::npos) << said;
    const std::string &named = c.named == PlantedCase::kDirectory ? lockDir
                               : c.named == PlantedCase::kQueue   ? QueueFileIn(lockDir)
                                                                  : lockFile;
    EXPECT_NE(said.find(named), std::string::npos) << said;
#endif
  }
}

// --- Fairness: a waiting process is never passed over for long.

// The state of one open's wait, shared with the looping process: 4k while
// open k has not been seen queued, 4k + 1 from the moment a watching thread
// sees it queued (the mutex says that a thread of this process waits for
// it), 4k + 2 once the open has the mutex (its first file operation, made
// inside its hold). The looper counts the holds it begins at 4k + 1: those
// are the ones that passed the open over. Neither a delay before the open
// queued nor one after its hold ended (a loaded machine) is counted, and a
// watcher that looks late only counts less.
struct OpenWait {
  std::atomic<int> state{0};
  std::atomic<int> begun{0};
};

// The first file operation of an open, seen by the file system, closes its
// wait; what the looper began until then is that open's count.
class OpenWaitEnd : public platform::FileSystemWrapper {
 public:
  explicit OpenWaitEnd(OpenWait *wait) : FileSystemWrapper(platform::DefaultFileSystem()), wait_(wait) {}
  platform::FileKind KindOf(const std::string &path) override {
    End();
    return FileSystemWrapper::KindOf(path);
  }
  int Stat(const std::string &path, platform::FileStamp *stamp) override {
    End();
    return FileSystemWrapper::Stat(path, stamp);
  }
  int ReadFile(const std::string &path, std::string *bytes, platform::FileStamp *stamp) override {
    End();
    return FileSystemWrapper::ReadFile(path, bytes, stamp);
  }
  bool Canonical(const std::string &path, std::string *canonical) override {
    End();
    return FileSystemWrapper::Canonical(path, canonical);
  }
  std::string AbsolutePath(const std::string &path) override {
    End();
    return FileSystemWrapper::AbsolutePath(path);
  }
  // The looper's count for the open just made; -1 when it was not seen queued.
  int TakeCount() { return std::exchange(counted_, -1); }

 private:
  void End() {
    for (int state = wait_->state.load(); state != 0 && state % 4 != 2;) {
      if (wait_->state.compare_exchange_weak(state, state - state % 4 + 2)) {
        if (state % 4 == 1) counted_ = wait_->begun.load();
        return;
      }
    }
  }
  OpenWait *wait_;
  int counted_ = -1;
};

TEST(PortMutexTest, AProcessTakingTheMutexInALoopLetsAWaitingOpenIn) {
  EnsurePortMutex();
  auto *wait = static_cast<OpenWait *>(
      ::mmap(nullptr, sizeof(OpenWait), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(wait, MAP_FAILED);
  new (wait) OpenWait();
  auto *holds = static_cast<std::atomic<int> *>(
      ::mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(holds, MAP_FAILED);
  new (holds) std::atomic<int>(0);
  pid_t child = ::fork();
  if (child == 0) {
    ::alarm(120);
    for (int i = 0; i < 20000; ++i) {
      PortMutexHold hold;
      holds->fetch_add(1);
      if (wait->state.load() % 4 == 1) wait->begun.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::_exit(0);
  }
  while (holds->load() < 3) std::this_thread::yield();
  Site site;
  std::atomic<bool> stop{false};
  std::thread watcher([&] {
    while (!stop.load()) {
      int state = wait->state.load();
      if (state == 0 || state % 4 != 0 || platform::SystemMutex::WaitedForNow(kPortMutexName).empty() ||
          !wait->state.compare_exchange_strong(state, state + 1))
        std::this_thread::yield();
    }
  });
  OpenWaitEnd ends(wait);
  platform::SetFileSystemForTesting(&ends);
  int worst = 0, seenQueued = 0;
  for (int open = 0; open < 200; ++open) {
    wait->begun = 0;
    wait->state = 4 * (open + 1);
    CFPortObject *object = site.Open();
    wait->state = 0;
    if (int count = ends.TakeCount(); count >= 0) {
      ++seenQueued;
      worst = std::max(worst, count);
    }
    CFPortCloseObject(object, 0);
  }
  platform::SetFileSystemForTesting(nullptr);
  stop = true;
  watcher.join();
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // The looper's hold under way when the open queued may see the open queued;
  // any other would have begun after the open's own turn.
  std::printf("200 opens beside a process looping 5 ms holds, %d seen queued: at most %d of its holds began "
              "during one wait\n",
              seenQueued, worst);
  EXPECT_LE(worst, 1) << "an open was passed over by " << worst << " holds of the other process";
  EXPECT_GT(seenQueued, 0) << "no open was seen queued: nothing was measured";
  ::munmap(holds, sizeof(std::atomic<int>));
  ::munmap(wait, sizeof(OpenWait));
}

// --- Forks: a child never inherits a lock, nor a hold.

TEST(PortMutexTest, ChildrenForkedWhileThreadsAreInsideTheLibraryWork) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's allocator is not kept usable across fork(): a child forked while "
                  "another thread allocates can hang in its first allocation";
#endif
  EnsurePortMutex();
  Site site;
  WriteFile(site.definitions, "[P1]\nPORTNAME=COM1\n");
  CFPortObject *object = site.Open();
  std::string profile = site.dir / "busy.ini";
  uint32_t hini = ProtOpenProfile(0, profile.c_str());
  std::atomic<bool> stop{false};
  std::vector<std::thread> busy;
  for (int t = 0; t < 4; ++t) {
    busy.emplace_back([&, t] {
      for (int i = 0; !stop.load(); ++i) {
        CfPortPutHiniKeyValues(hini, "S", ("k" + std::to_string(t)).c_str(), std::to_string(i).c_str());
        char *value = nullptr;
        uint32_t size = 0;
        CfPortGetHiniKeyValues(hini, "S", "k0", &value, &size);
        std::free(value);
        FreeAvailPorts(object);
        // The profile library and the critical section without the port mutex.
        ProtWriteProfileString(hini, "P", ("k" + std::to_string(t)).c_str(), std::to_string(i).c_str());
        platform::EnterCritSec();
        platform::ExitCritSec();
      }
    });
  }
  // Forked one after another while the threads go on. A child that hangs in
  // its first calls (and holds the port mutex meanwhile) is ended by its
  // alarm, and ends the test.
  int hung = 0, forked = 0;
  for (; forked < 40 && hung == 0; ++forked) {
    pid_t child = ::fork();
    if (child == 0) {
      ::alarm(5);
      char *value = nullptr;
      uint32_t size = 0;
      CfPortPutHiniKeyValues(hini, "C", "child", "1");
      CfPortGetHiniKeyValues(hini, "C", "child", &value, &size);
      FreeAvailPorts(object);
      ::_exit(size != 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++hung;
  }
  stop = true;
  for (std::thread &thread : busy) thread.join();
  std::printf("%d children forked beside 4 busy threads, %d hung\n", forked, hung);
  EXPECT_EQ(hung, 0) << "child " << forked << " did not finish its first calls";
  ProtCloseProfile(hini, 0);
  CFPortCloseObject(object, 0);
}

TEST(PortMutexTest, AChildThatCannotOpenTheLockFileAgainWritesNothing) {
  EnsurePortMutex();
  TempDir dir;
  std::string lock = platform::SystemMutex::LockFilePath(kPortMutexName), saved = lock + ".saved";
  std::string profile = dir / "child.ini", link = dir / "link";
  // The lock file is replaced by a link while this process has it open; the
  // same file is put back afterwards for the other tests.
  ASSERT_EQ(::link(lock.c_str(), saved.c_str()), 0);
  ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), link.c_str()), 0);
  ASSERT_EQ(::rename(link.c_str(), lock.c_str()), 0);
  bool wroteNothing = InChildProcess([&] {
    uint32_t hini = ProtOpenProfile(0, profile.c_str());
    CfPortPutHiniKeyValues(hini, "S", "k", "v");
    PortMutexHold hold;
    return !hold.held() && !FileExists(profile) && !FileExists(dir / "elsewhere");
  });
  ASSERT_EQ(::rename(saved.c_str(), lock.c_str()), 0);
  EXPECT_TRUE(wroteNothing);
}

TEST(PortMutexTest, AChildForkedDuringAHoldStartsWithoutIt) {
  EnsurePortMutex();
  TempDir dir;
  std::string released = dir / "released";
  pid_t child;
  {
    PortMutexHold hold;
    PortMutexHold nested;
    child = ::fork();
    if (child == 0) {
      // The copies of the parent's holds are not the child's: its own take
      // waits for the parent, and ending the copies gives nothing up.
      bool ok;
      {
        PortMutexHold inChild;
        ok = inChild.held() && FileExists(released);
      }
      ::_exit(ok ? 0 : 1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    WriteFile(released, "");
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}


// --- Never two holders, whatever happens to the lock file meanwhile.

// Counts, in memory shared with child processes and independently of the
// mutex, how many holders are inside at once.
struct HoldCounter {
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> holds{0};
  std::atomic<int> refused{0};  // takes that held nothing

  static HoldCounter *Make() {
    void *shared = ::mmap(nullptr, sizeof(HoldCounter), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    return shared == MAP_FAILED ? nullptr : new (shared) HoldCounter();
  }
  static void Free(HoldCounter *counter) { ::munmap(counter, sizeof(HoldCounter)); }

  void Hold(std::chrono::microseconds lasting) {
    PortMutexHold hold;
    if (!hold.held()) {
      refused.fetch_add(1);
      return;
    }
    if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
    std::this_thread::sleep_for(lasting);
    inside.fetch_sub(1);
    holds.fetch_add(1);
  }
};

// A child that takes the mutex holds times, opening the lock file by its
// name first as any process that starts would.
pid_t ForkHolder(HoldCounter *counter, int holds) {
  pid_t child = ::fork();
  if (child == 0) {
    ::alarm(60);
    for (int h = 0; h < holds; ++h) counter->Hold(std::chrono::microseconds(300));
    ::_exit(0);
  }
  return child;
}

bool AllExitedWell(const std::vector<pid_t> &children) {
  bool well = true;
  for (pid_t child : children) well = ExitedWell(child) && well;
  return well;
}

TEST(PortMutexTest, NoTwoHoldersWhileTheLockFileIsRemovedRenamedOrReplaced) {
  EnsurePortMutex();
  const std::string lock = platform::SystemMutex::LockFilePath(kPortMutexName);
  const std::string away = lock + ".away", fresh = lock + ".fresh";
  struct Disturbance {
    const char *what;
    bool repeated;  // every 20 ms, else once while the holders are well under way
    std::function<void()> act;
  };
  const std::vector<Disturbance> disturbances = {
      {"removed once (a cleaner of old files)", false, [&] { ::unlink(lock.c_str()); }},
      {"removed every 20 ms", true, [&] { ::unlink(lock.c_str()); }},
      {"renamed away every 20 ms", true, [&] { ::rename(lock.c_str(), away.c_str()); }},
      {"replaced by a new file every 20 ms", true,
       [&] {
         WriteFile(fresh, "");
         ::rename(fresh.c_str(), lock.c_str());
       }},
  };
  for (const Disturbance &d : disturbances) {
    SCOPED_TRACE(d.what);
    HoldCounter *counter = HoldCounter::Make();
    ASSERT_NE(counter, nullptr);
    // Four holders at any time; each takes the mutex a few times and gives
    // its place to a newcomer, which opens whatever the name names then.
    const int kHolders = 4, kHoldsEach = 5, kHolds = 600;
    std::vector<pid_t> children;
    for (int i = 0; i < kHolders; ++i) children.push_back(ForkHolder(counter, kHoldsEach));
    int acts = 0, started = kHolders * kHoldsEach, failed = 0;
    for (int tick = 1; counter->holds.load() + counter->refused.load() < kHolds; ++tick) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      if (d.repeated ? tick % 10 == 0 : acts == 0 && counter->holds.load() > kHolds / 3) {
        d.act();
        ++acts;
      }
      for (pid_t &child : children) {
        int status = 0;
        if (started >= kHolds || ::waitpid(child, &status, WNOHANG) != child) continue;
        failed += WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
        child = ForkHolder(counter, kHoldsEach);
        started += kHoldsEach;
      }
    }
    EXPECT_TRUE(AllExitedWell(children));
    EXPECT_EQ(failed, 0);
    std::printf("lock file %s (%d times) beside %d processes: %d holds, %d overlapping, %d held nothing\n", d.what,
                acts, kHolders, counter->holds.load(), counter->overlaps.load(), counter->refused.load());
    EXPECT_GT(acts, 0);
    EXPECT_EQ(counter->overlaps.load(), 0);
    EXPECT_EQ(counter->refused.load(), 0);
    HoldCounter::Free(counter);
    ::unlink(away.c_str());
  }
  { PortMutexHold hold; }  // this process takes the lock file that the name names now
}

// Removed during a hold, the lock file that a newcomer makes anew excludes
// nobody: the newcomer still waits for the holder, in the queue.
TEST(PortMutexTest, ALockFileRemovedDuringAHoldStillExcludesANewcomer) {
  EnsurePortMutex();
  MutexHoldingChild holder(std::chrono::milliseconds(300));
  ASSERT_EQ(::unlink(platform::SystemMutex::LockFilePath(kPortMutexName).c_str()), 0);
  bool waited = InChildProcess([&] {
    PortMutexHold hold;
    return hold.held() && holder.Finished();
  });
  EXPECT_TRUE(holder.ExitedWell());
  EXPECT_TRUE(waited) << "a newcomer took the mutex beside its holder";
}

// A lock directory set up by an installer where the caller may not write the
// queue: the caller falls back to the turnstile, and is still excluded.
TEST(PortMutexTest, OutOfTheQueuesReachAProcessIsStillExcluded) {
  if (std::string why = WhyNoSecondUser(); !why.empty()) GTEST_SKIP() << why;
  TempDir locks, flags;
  ::chmod(locks.path().c_str(), 0755);
  ::chmod(flags.path().c_str(), 0777);
  const char *kName = "\\TEST\\INSTALLED";
  std::string turnstile = locks / "ruzivir.TEST.INSTALLED.turnstile";
  WriteFile(turnstile, "");
  ::chmod(turnstile.c_str(), 0644);
  std::string holding = flags / "holding", released = flags / "released";
  pid_t holder = ::fork();
  if (holder == 0) {
    ::setenv("RUZIVIR_LOCK_DIR", locks.path().c_str(), 1);
    std::string problem;
    std::unique_ptr<platform::SystemMutex> mutex = platform::SystemMutex::OpenOrCreate(kName, &problem);
    if (mutex == nullptr || !mutex->Lock()) ::_exit(1);
    WriteFile(holding, "");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    WriteFile(released, "");
    mutex->Unlock();
    ::_exit(0);
  }
  WaitForFile(holding);
  bool excluded = InChildProcess(
      [&] {
        ::setenv("RUZIVIR_LOCK_DIR", locks.path().c_str(), 1);
        std::string problem;
        std::unique_ptr<platform::SystemMutex> mutex = platform::SystemMutex::OpenOrCreate(kName, &problem);
        return mutex != nullptr && problem.empty() && mutex->Lock() && FileExists(released);
      },
      /*asOtherUser=*/true);
  EXPECT_TRUE(ExitedWell(holder));
  EXPECT_TRUE(excluded);
}

// --- Fairness: counted in holds that the others began while one waited.

// Shared with the looping child: which wait of the parent is under way
// (twice its number, plus one once it was seen queued), and how many holds
// the child began after that.
struct PassOvers {
  std::atomic<int> wait{0};
  std::atomic<int> begun{0};
  std::atomic<int> stop{0};
};

// A wait is counted from the moment a watching thread sees the waiter queued
// (the mutex says that a thread of this process waits for it), so that a
// delay before it queued (a loaded machine) does not count: the holds begun
// after that are the ones that passed it over.
TEST(PortMutexTest, AProcessWaitingBesideOneTakingTheMutexInALoopOfShortCallsIsNotPassedOver) {
  EnsurePortMutex();
  void *shared = ::mmap(nullptr, sizeof(PassOvers), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  auto *passes = new (shared) PassOvers();
  pid_t looper = ::fork();
  if (looper == 0) {
    ::alarm(60);
    while (passes->stop.load() == 0) {
      PortMutexHold hold;
      if (passes->wait.load() % 2 != 0) passes->begun.fetch_add(1);
    }
    ::_exit(0);
  }
  std::thread watcher([&] {
    while (passes->stop.load() == 0) {
      // Marked queued only while that very wait is under way.
      int wait = passes->wait.load();
      if (wait == 0 || wait % 2 != 0 || platform::SystemMutex::WaitedForNow(kPortMutexName).empty() ||
          !passes->wait.compare_exchange_strong(wait, wait + 1))
        std::this_thread::yield();
    }
  });
  int worst = 0, seenQueued = 0;
  for (int wait = 0; wait < 200; ++wait) {
    std::this_thread::sleep_for(std::chrono::microseconds(500));
    passes->begun = 0;
    passes->wait = 2 * (wait + 1);
    PortMutexHold hold;
    seenQueued += passes->wait.exchange(0) % 2;
    worst = std::max(worst, passes->begun.load());
  }
  passes->stop = 1;
  watcher.join();
  EXPECT_TRUE(ExitedWell(looper));
  // The looper may have drawn its next turn just before this process drew
  // its own.
  std::printf("200 waits beside a process looping short holds, %d seen queued: at most %d holds began after\n",
              seenQueued, worst);
  EXPECT_LE(worst, 1);
  EXPECT_GT(seenQueued, 0) << "no wait was seen queued: nothing was measured";
  ::munmap(shared, sizeof(PassOvers));
}

TEST(PortMutexTest, ThreadsTakeTheMutexInTurn) {
  EnsurePortMutex();
  const int kThreads = 4, kHolds = 60;
  std::atomic<int> begun{0}, worst{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kHolds; ++i) {
        int before = begun.load();
        PortMutexHold hold;
        int passed = begun.fetch_add(1) - before;
        for (int seen = worst.load(); passed > seen && !worst.compare_exchange_weak(seen, passed);) {
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
    });
  }
  for (std::thread &thread : threads) thread.join();
  // Every other thread once, and once more for one that came in between the
  // look at the count and the take.
  std::printf("%d threads taking 100 us holds: at most %d holds of the others began during one wait\n", kThreads,
              worst.load());
  EXPECT_LE(worst.load(), 2 * (kThreads - 1));
}

// Looks at a count of holds just before the library's fork handlers begin
// (a handler registered after the library's runs first before a fork); the
// child's copy of the count is what it was at the fork itself. Whatever
// else a fork does (a sanitizer's own bookkeeping, the parent kept waiting
// for a processor after it) is not counted. Until the library's handler has
// asked for the gate, the busy threads may take holds as they please: a
// forking thread that the machine took off its processor (an involuntary
// switch, which waiting for the gate never is) between the look and the
// fork is told apart, its count being the scheduler's.
struct ForkWindow {
  static std::atomic<std::atomic<int> *> counted;
  static std::atomic<int> before;
  static std::atomic<long> switchesBefore;
  static std::atomic<bool> preempted;
  static long InvoluntarySwitches() {
    struct rusage usage {};
    ::getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nivcsw;
  }
  static void Watch(std::atomic<int> *count) {
    static const bool registered = ::pthread_atfork(
        [] {
          if (std::atomic<int> *c = counted.load()) {
            switchesBefore = InvoluntarySwitches();
            before = c->load();
          }
        },
        [] { preempted = InvoluntarySwitches() != switchesBefore.load(); }, nullptr) == 0;
    ASSERT_TRUE(registered);
    counted = count;
  }
};
std::atomic<std::atomic<int> *> ForkWindow::counted{nullptr};
std::atomic<int> ForkWindow::before{0};
std::atomic<long> ForkWindow::switchesBefore{0};
std::atomic<bool> ForkWindow::preempted{false};

TEST(PortMutexTest, AForkBesideBusyThreadsWaitsForOneHold) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's allocator is not kept usable across fork(): a child forked while "
                  "another thread allocates can hang in its first allocation";
#endif
  EnsurePortMutex();
  std::atomic<bool> stop{false};
  std::atomic<int> begun{0};
  ForkWindow::Watch(&begun);
  std::vector<std::thread> busy;
  for (int t = 0; t < 6; ++t) {
    busy.emplace_back([&] {
      while (!stop.load()) {
        PortMutexHold hold;
        begun.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
    });
  }
  const int kNotHeld = 255, kForks = 60;
  int worst = 0, failed = 0, measured = 0, preempted = 0;
  // 60 forks that the machine left on their processor, out of 600 at most.
  for (int fork = 0; measured < kForks && fork < 10 * kForks; ++fork) {
    pid_t child = ::fork();
    if (child == 0) {
      int began = std::min(begun.load() - ForkWindow::before.load(), 100);
      bool held;
      {
        PortMutexHold hold;
        held = hold.held();
      }
      ::_exit(held ? began : kNotHeld);
    }
    bool taken = ForkWindow::preempted.load();
    int status = 0;
    bool exited = ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) != kNotHeld;
    failed += exited ? 0 : 1;
    if (!exited) continue;
    if (taken) {
      ++preempted;
      continue;
    }
    ++measured;
    worst = std::max(worst, WEXITSTATUS(status));
  }
  ForkWindow::counted = nullptr;
  stop = true;
  for (std::thread &thread : busy) thread.join();
  // The hold under way, counted once inside it; more only for a forking
  // thread kept from running for a whole hold in a way it cannot see.
  std::printf("%d forks beside 6 threads taking 100 us holds: at most %d holds began during one (%d more forks "
              "taken off their processor meanwhile, not counted)\n",
              measured, worst, preempted);
  EXPECT_LE(worst, 3);
  EXPECT_EQ(failed, 0);
  EXPECT_GT(measured, 0) << "every fork was taken off its processor: nothing was measured";
}

// --- The replace lock needs what a write needs.

// A child of the second user (root where there is none) opens dir, which it
// may only read, and holds a flock on it until it is killed.
pid_t HoldAFlockOnADirectoryAsAReader(const std::string &dir, const std::string &holding) {
  bool asOtherUser = WhyNoSecondUser().empty();
  pid_t child = ::fork();
  if (child == 0) {
    if (asOtherUser && (::setgroups(0, nullptr) != 0 || ::setresgid(kOtherUser, kOtherUser, kOtherUser) != 0 ||
                        ::setresuid(kOtherUser, kOtherUser, kOtherUser) != 0))
      ::_exit(2);
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(3);
    ::close(::open(holding.c_str(), O_WRONLY | O_CREAT, 0666));
    ::pause();
    ::_exit(0);
  }
  return child;
}

TEST(PortMutexTest, AReaderHoldingALockOnTheProfilesDirectoryDelaysNoWriter) {
  EnsurePortMutex();
  TempDir site, flags;
  ::chmod(site.path().c_str(), 0755);
  ::chmod(flags.path().c_str(), 0777);
  pid_t reader = HoldAFlockOnADirectoryAsAReader(site.path(), flags / "holding");
  WaitForFile(flags / "holding");
  std::string profile = site / "written.ini";
  auto written = std::async(std::launch::async, [&] {
    uint32_t hini = ProtOpenProfile(0, profile.c_str());
    CfPortPutHiniKeyValues(hini, "S", "through-the-mutex", "1");
    uint32_t rc = ProtWriteProfileString(hini, "S", "without-it", "2");
    ProtCloseProfile(hini, 0);
    return rc;
  });
  bool done = written.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  ::kill(reader, SIGKILL);
  ::waitpid(reader, nullptr, 0);
  ASSERT_TRUE(done) << "a write waited for a reader's lock on the directory";
  EXPECT_EQ(written.get(), 0u);
  EXPECT_NE(ReadFile(profile).find("without-it=2"), std::string::npos);
}

#ifdef RUZIVIR_TOOL_PATH
// A write lock on the replace lock file, as a cooperating program takes it.
int HoldTheReplaceLock() {
  std::string path = platform::SystemMutex::WaitFilePaths(kPortMutexName).back();
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  if (fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &whole) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Every wait of the tool gives up after --wait: in the queue behind a
// holder of the library, and for the replace lock under the mutex.
TEST(PortMutexTest, TheToolGivesUpEveryWaitAfterItsWait) {
  EnsurePortMutex();
  TempDir dir;
  std::string profile = dir / "p.ini";
  WriteFile(profile, "[S]\nk=old\n");
  const std::string set = "'" RUZIVIR_TOOL_PATH "' profile set p.ini S k new --wait 0.5";
  MutexHoldingChild holder;
  const pid_t holderPid = holder.pid();
  ShellRun queued = RunShell(dir.path(), set);
  holder.Kill();
  EXPECT_EQ(queued.status, 5);
  EXPECT_NE(queued.err.find("gave up waiting for the port mutex"), std::string::npos) << queued.err;
  EXPECT_NE(queued.err.find("held by process " + std::to_string(holderPid)), std::string::npos) << queued.err;

  int replaceLock = HoldTheReplaceLock();
  ASSERT_GE(replaceLock, 0);
  ShellRun replacing = RunShell(dir.path(), set);
  ::close(replaceLock);
  EXPECT_EQ(replacing.status, 5);
  EXPECT_NE(replacing.err.find("gave up waiting for the replace lock"), std::string::npos) << replacing.err;
  EXPECT_NE(replacing.err.find(platform::SystemMutex::WaitFilePaths(kPortMutexName).back()), std::string::npos)
      << replacing.err;
  EXPECT_EQ(ReadFile(profile), "[S]\nk=old\n");
  EXPECT_EQ(RunShell(dir.path(), set).status, 0);
}
#endif

}  // namespace
}  // namespace ruzivir::test
