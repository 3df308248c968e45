// Waiting for the port mutex, or for the replace lock taken under it. The
// library counts the waits of this process (a waiter of the queue sleeps on
// no lock of the kernel's); the kernel's lock table (/proc/locks) names who
// holds the lock file, and who is queued behind it, so the tool can tell that
// it waits, and for whom, without touching the mutex itself.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include "host_kernel.h"
#include "port_mutex_hold.h"
#include "tool.h"

namespace ruzivir::tool {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPollInterval = std::chrono::milliseconds(50);
constexpr double kQuietSeconds = 1.0;

struct LockState {
  bool waiting = false;
  long holder = 0;  // 0: not known
};

// "MAJOR:MINOR:INODE" as the lock table writes a file: hexadecimal device numbers.
bool SameFile(const std::string &text, const struct stat &st) {
  unsigned major = 0, minor = 0;
  unsigned long long inode = 0;
  if (std::sscanf(text.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3) return false;
  return inode == st.st_ino && major == major(st.st_dev) && minor == minor(st.st_dev);
}

// False when the system keeps no readable lock table.
bool ReadLockTable(const struct stat &lockFile, LockState *state) {
  std::ifstream table("/proc/locks");
  if (!table) return false;
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string number, kind, advisory, mode, pid, file;
    fields >> number >> kind;
    bool queued = kind == "->";
    if (queued) fields >> kind;
    fields >> advisory >> mode >> pid >> file;
    if ((kind != "FLOCK" && kind != "OFDLCK" && kind != "POSIX") || !SameFile(file, lockFile)) continue;
    long process = std::max(0L, std::atol(pid.c_str()));  // -1 for a lock of no one process
    if (queued && process == static_cast<long>(::getpid())) state->waiting = true;
    if (!queued) state->holder = process;
  }
  return true;
}

// Without a lock table: the lock is taken by someone, perhaps by this very
// process, which is the best the system tells.
bool LockIsTaken(const std::string &path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  bool taken = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return taken;
}

LockState LookAt(const std::string &path) {
  LockState state;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return state;
  if (!ReadLockTable(st, &state)) state.waiting = LockIsTaken(path);
  return state;
}

// A taker waits in the queue, on the lock file, on the turnstile in front of
// it, or, under the mutex, on the replace lock; *path becomes the file waited
// for.
LockState Look(std::string *path) {
  std::string waited = platform::SystemMutex::WaitedForNow(kPortMutexName);
  if (!waited.empty()) *path = waited;
  LockState state = LookAt(*path);
  for (const std::string &queue : platform::SystemMutex::WaitFilePaths(kPortMutexName))
    if (queue != *path && !state.waiting) state.waiting = LookAt(queue).waiting;
  state.waiting = state.waiting || !waited.empty();
  return state;
}

std::string Seconds(double seconds) {
  std::ostringstream text;
  text << seconds << " second" << (seconds == 1.0 ? "" : "s");
  return text.str();
}

// The replace lock is the last of the files a taker may wait on.
std::string LockNamed(const std::string &path) {
  return path == platform::SystemMutex::WaitFilePaths(kPortMutexName).back() ? "the replace lock" : "the port mutex";
}

std::string Holder(long pid) { return pid > 0 ? "held by process " + std::to_string(pid) : "held by another process"; }

}  // namespace

struct MutexWaitWatch::State {
  double limit;
  bool json;
  std::mutex mutex;
  std::condition_variable stop;
  bool stopping = false;
  std::thread thread;

  [[noreturn]] void GiveUp(const LockState &state, const std::string &path) const {
    std::string message = "gave up waiting for " + LockNamed(path) + " after " + Seconds(limit) + " (" +
                          Holder(state.holder) + ", lock file " + path + "); nothing was changed";
    ReportFailure(message, kGaveUp, json);
    std::cout.flush();  // the process ends without unwinding
    RemoveAllTempDirs();
    std::_Exit(kGaveUp);
  }

  void Watch() {
    const std::string lockFile = platform::SystemMutex::LockFilePath(kPortMutexName);
    bool told = false;
    Clock::time_point since;
    bool waiting = false;
    std::unique_lock<std::mutex> lock(mutex);
    while (!stop.wait_for(lock, kPollInterval, [this] { return stopping; })) {
      std::string path = lockFile;
      LockState state = Look(&path);
      if (!state.waiting) {
        waiting = false;
        continue;
      }
      if (!waiting) since = Clock::now() - kPollInterval;
      waiting = true;
      double waited = std::chrono::duration<double>(Clock::now() - since).count();
      if (!told && waited >= kQuietSeconds) {
        PrintNote("waiting for " + LockNamed(path) + ", " + Holder(state.holder) + " (lock file " + path + ")" +
                   (limit >= 0 ? "; giving up after " + Seconds(limit) : "; --wait SECONDS gives up"));
        told = true;
      }
      if (limit >= 0 && waited >= limit) GiveUp(state, path);
    }
  }
};

MutexWaitWatch::MutexWaitWatch(double limitSeconds, bool json) : state_(std::make_unique<State>()) {
  state_->limit = limitSeconds;
  state_->json = json;
  state_->thread = std::thread([state = state_.get()] { state->Watch(); });
}

MutexWaitWatch::~MutexWaitWatch() {
  {
    std::lock_guard<std::mutex> guard(state_->mutex);
    state_->stopping = true;
  }
  state_->stop.notify_one();
  state_->thread.join();
}

}  // namespace ruzivir::tool
