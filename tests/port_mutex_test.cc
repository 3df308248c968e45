// The port mutex across processes and threads, re-entrancy, owner death and
// a lock file that someone replaced by a symbolic link.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "host_kernel.h"
#include "object/port_mutex.h"
#include "test_support.h"

namespace ruzivir::test {
namespace {

void WaitForFile(const std::string &path) {
  while (!FileExists(path)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// Makes sure this process has the port mutex, as after its first open.
void EnsurePortMutex() { BringPortMutexIntoBeing(); }

TEST(PortMutexTest, ExcludesAnotherProcess) {
  EnsurePortMutex();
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

TEST(PortMutexTest, TheLockFileIsReadableByAllAndNeverFollowedAsALink) {
  TempDir dir;
  std::string saved = std::getenv("RUZIVIR_LOCK_DIR");
  ::setenv("RUZIVIR_LOCK_DIR", dir.path().c_str(), 1);
  int error = 0;
  auto made = platform::SystemMutex::OpenOrCreate("\\SEM32\\READABLE", &error);
  ASSERT_NE(made, nullptr);
  struct stat st;
  ASSERT_EQ(::stat(platform::SystemMutex::LockFilePath("\\SEM32\\READABLE").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  std::string target = dir / "target";
  std::string link = platform::SystemMutex::LockFilePath("\\SEM32\\LINKED");
  ::symlink(target.c_str(), link.c_str());
  EXPECT_EQ(platform::SystemMutex::OpenOrCreate("\\SEM32\\LINKED", &error), nullptr);
  EXPECT_FALSE(FileExists(target));
  ::setenv("RUZIVIR_LOCK_DIR", saved.c_str(), 1);
}

}  // namespace
}  // namespace ruzivir::test
