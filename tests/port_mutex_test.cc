// The port mutex across processes and threads, re-entrancy, owner death,
// fairness, forks, and whatever another user plants at the lock file's path.
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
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
#include <vector>

#include "host_kernel.h"
#include "object/port_mutex.h"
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

// Makes sure this process has the port mutex, as after its first open.
void EnsurePortMutex() { BringPortMutexIntoBeing(); }

// A child process holds the port mutex for a moment (opening the lock file
// again by its name, as any other process would): this process's take
// waits for the child's hold to end.
void ExpectAChildsHoldToExcludeThisProcess() {
  TempDir dir;
  std::string started = dir / "started", log = dir / "log";
  pid_t child = ::fork();
  if (child == 0) {
    {
      PortMutexHold hold;
      WriteFile(started, "");
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      WriteFile(log, "child done");
    }
    ::_exit(0);
  }
  WaitForFile(started);
  {
    PortMutexHold hold;
    EXPECT_EQ(ReadFile(log), "child done");
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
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
  TempDir dir;
  std::string holding = dir / "holding";
  pid_t child = ::fork();
  if (child == 0) {
    PortMutexHold hold;
    WriteFile(holding, "");
    ::pause();
    ::_exit(0);
  }
  WaitForFile(holding);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  auto taken = std::async(std::launch::async, [] { PortMutexHold hold; });
  EXPECT_EQ(taken.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(PortMutexTest, ALockFileRemovedMeanwhileStillExcludes) {
  EnsurePortMutex();
  { PortMutexHold hold; }  // this process has its lock files open
  for (const std::string &file : platform::SystemMutex::WaitFilePaths(kPortMutexName)) ::unlink(file.c_str());
  // A removal is looked for at most every 50 ms of takes.
  ::usleep(100 * 1000);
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
  bool needsSecondUser() const { return asOtherUser || std::string(what).find("another user") != std::string::npos; }
};

std::string LockFileIn(const std::string &lockDir) {
  return lockDir + "/ruzivir.SEM32.ACCESSMUTEXPORTOBJ.lock";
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
      {"a missing lock directory", false, [](auto &dir, auto &, auto &) { ::rmdir(dir.c_str()); }, "does not exist"},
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
    EXPECT_NE(said.find(c.what == std::string("a missing lock directory") ? lockDir : lockFile), std::string::npos) << said;
#endif
  }
}

// --- Fairness: a waiting process is never passed over for long.

TEST(PortMutexTest, AProcessTakingTheMutexInALoopLetsAWaitingOpenIn) {
  EnsurePortMutex();
  // Holds that the looping child has begun, shared with it.
  auto *holds = static_cast<std::atomic<int> *>(
      ::mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(holds, MAP_FAILED);
  new (holds) std::atomic<int>(0);
  pid_t child = ::fork();
  if (child == 0) {
    for (int i = 0; i < 2000; ++i) {
      PortMutexHold hold;
      holds->fetch_add(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::_exit(0);
  }
  while (holds->load() < 3) std::this_thread::yield();
  Site site;
  int worst = 0;
  for (int open = 0; open < 200; ++open) {
    int before = holds->load();
    CFPortObject *object = site.Open();
    worst = std::max(worst, holds->load() - before);
    CFPortCloseObject(object, 0);
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // The hold under way when an open began, and at most one that the other
  // process began after the open had given the mutex up again.
  std::printf("200 opens beside a process looping 5 ms holds: the longest waited for %d of its holds\n", worst);
  EXPECT_LE(worst, 2) << "an open waited for " << worst << " holds of the other process";
  ::munmap(holds, sizeof(std::atomic<int>));
}

// --- Forks: a child never inherits a lock, nor a hold.

TEST(PortMutexTest, ChildrenForkedWhileThreadsAreInsideTheLibraryWork) {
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

}  // namespace
}  // namespace ruzivir::test
