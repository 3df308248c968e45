// The system mutex, made of three things.
//
// Exclusion is the flock of the lock file in the lock directory: whoever
// holds it holds the mutex, an outside program that takes it makes the
// library wait, the kernel's lock table shows who holds it, and the kernel
// frees it when its holder dies. Every outermost take, once the flock is
// granted, checks at once that the lock file's name still names the file
// locked; a file removed or replaced since it was opened is let go and the
// file the name names now is opened and taken instead.
//
// Order is the queue (mutex_queue.cc): a ticket drawn before the flock and
// handed on after it is given up, so that a process waiting for the mutex
// gets it before any other process takes it twice, whatever order the
// kernel wakes flock waiters in. The queue also keeps the lock file's
// removal during a hold from letting a second holder in: the next taker
// waits for its ticket before it even looks at the lock file. Where the
// queue file cannot be mapped writable (a lock directory that an installer
// made without a queue the caller may write), the turnstile of old stands in:
// a second flock that every taker holds while it waits for the lock file,
// which orders two processes strictly and three or more as the kernel wakes
// them, and which does nothing against a removal during a hold.
//
// Between threads of one process, which one flock does not tell apart, a
// FIFO gate is held for the outermost hold; a fork takes it ahead of every
// waiting thread, so that fork() waits for one hold at most.
//
// What may not happen: the port mutex taken by a thread that holds a replace
// lock (the replace lock nests inside the mutex, never around it), or a
// hold given up through descriptions shared with a forked child (the child
// only closes its copies, and starts with no hold).
//
// What it cannot promise: a user who can open the lock file can hold its
// flock for ever. One who can write the queue can disorder it, or shrink the
// file and so crash every process that maps it: a queue made here is
// writable by its maker only, the packaging makes it the lock group's. The
// lock file and the queue file both removed within one hold let a process
// that opens them anew take the mutex beside the holder. A taker passed over
// by the queue (its ticket judged dead, its turn left untaken for a second
// by a taker alive but not running, more than 256 tickets in flight, more
// than 1,024 processes with the queue open) or one that uses the turnstile
// has only the flock and the check after it: a removal during its hold lets
// the next taker in beside it.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cassert>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "fork_guard.h"
#include "host_kernel.h"
#include "lock_directory.h"
#include "mutex_queue.h"
#include "replace_lock.h"

namespace ruzivir::platform {

namespace {

// A value that no other thread of the process ever has, 0 meaning "no owner".
uint64_t ThisThreadOwnerId() {
  static std::atomic<uint64_t> issued{0};
  static thread_local const uint64_t id = issued.fetch_add(1, std::memory_order_relaxed) + 1;
  return id;
}

std::string FileNameFor(const std::string &name) {
  std::string file = "ruzivir";
  for (char c : name) {
    if (c == '\\' || c == '/') {
      if (file.back() != '.') file += '.';
    } else {
      file += c;
    }
  }
  return file + ".lock";
}

// The queue and the turnstile live beside the lock file, named like it.
std::string BesideLockFile(const std::string &lockFileName, const char *suffix) {
  return lockFileName.substr(0, lockFileName.size() - std::strlen(".lock")) + suffix;
}
std::string QueueNameFor(const std::string &lockFileName) { return BesideLockFile(lockFileName, ".queue"); }
std::string TurnstileNameFor(const std::string &lockFileName) { return BesideLockFile(lockFileName, ".turnstile"); }

bool TakeFileLock(int fd) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  if (errno != EWOULDBLOCK) return false;
  LockWaitNotice waiting(LockWaitKind::kPortMutex);
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

void GiveUpFileLock(int fd) { ::flock(fd, LOCK_UN); }

// Threads enter in the order they came; a pending fork goes before all of
// them and waits only for the thread inside.
class FifoGate {
 public:
  void Lock() {
    std::unique_lock<std::mutex> lock(mutex_);
    const uint64_t ticket = next_++;
    turn_.wait(lock, [&] { return !held_ && !forkPending_ && serving_ == ticket; });
    held_ = true;
    ++serving_;
  }
  void Unlock() { Release(false); }
  void TakeForFork() {
    std::unique_lock<std::mutex> lock(mutex_);
    forkPending_ = true;
    turn_.wait(lock, [&] { return !held_; });
    held_ = true;
  }
  void GiveBackAfterFork() { Release(true); }
  // In a forked child: the threads that waited are the parent's.
  void StartAfresh() {
    new (&mutex_) std::mutex();
    new (&turn_) std::condition_variable();
    next_ = serving_ = 0;
    held_ = forkPending_ = false;
  }

 private:
  void Release(bool fork) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      assert(held_);
      held_ = false;
      if (fork) forkPending_ = false;
    }
    turn_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable turn_;
  uint64_t next_ = 0, serving_ = 0;  // serving_: the ticket that enters next
  bool held_ = false, forkPending_ = false;
};

class LockFileMutex final : public SystemMutex {
 public:
  LockFileMutex(std::string directory, std::string lockFile)
      : directory_(std::move(directory)), lockFile_(std::move(lockFile)) {
    forkRegistration_ = RegisterForFork(
        ForkLockRank::kSystemMutex, {[this] { BeforeFork(); }, [this] { AfterForkInParent(); },
                                     [this] { AfterForkInChild(); }});
  }

  ~LockFileMutex() override {
    UnregisterForFork(forkRegistration_);
    CloseAll();
  }

  // Opens the lock file and the queue (or, out of the queue's reach, the
  // turnstile); false with *problem when they cannot be had safely.
  bool Open(std::string *problem) { return OpenLockFile(problem) && OpenOrder(problem); }

  bool Lock() override {
    uint64_t self = ThisThreadOwnerId();
    if (owner_.load(std::memory_order_relaxed) == self) {
      ++depth_;
      return true;
    }
    assert(ReplaceLocksHeldByThisThread() == 0);
    gate_.Lock();
    if (!TakeAcrossProcesses()) {
      gate_.Unlock();
      return false;
    }
    owner_.store(self, std::memory_order_relaxed);
    depth_ = 1;
    return true;
  }

  void Unlock() override {
    if (owner_.load(std::memory_order_relaxed) != ThisThreadOwnerId()) return;
    if (--depth_ > 0) return;
    owner_.store(0, std::memory_order_relaxed);
    GiveUpFileLock(lockFd_);
    LeaveQueue();
    gate_.Unlock();
  }

 private:
  // Whether nobody holds the lock file now; tried without waiting, with the
  // gate held, so no thread of this process holds it either.
  bool LockFileFree() {
    if (lockFd_ < 0 || ::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) return false;
    GiveUpFileLock(lockFd_);
    return true;
  }

  // With the gate held.
  bool TakeAcrossProcesses() {
    if (lockFd_ < 0) {
      std::string ignored;
      CloseAll();
      if (!Open(&ignored)) return false;
    }
    if (queue_ != nullptr) turn_ = queue_->Enter([this] { return LockFileFree(); });
    LockFileRetries retries;
    while (retries.Another()) {
      // flock grants no order: where the queue cannot be had, every taker
      // waits for the lock file while holding the turnstile, so whoever gives
      // the mutex up queues behind the waiter that holds it.
      bool turnstile = turnstileFd_ >= 0 && TakeFileLock(turnstileFd_);
      bool taken = TakeFileLock(lockFd_);
      if (turnstile) GiveUpFileLock(turnstileFd_);
      if (!taken) break;
      if (StillNamedIn(directoryFd_, lockFile_, lockStat_)) return true;
      GiveUpFileLock(lockFd_);
      std::string ignored;
      if (!OpenLockFile(&ignored)) break;
    }
    LeaveQueue();
    return false;
  }

  // A queue file removed (a cleaner of old files) or replaced is left for the
  // one its name names now once the turn is handed on: the takers that open
  // it anew queue there.
  void LeaveQueue() {
    if (queue_ == nullptr) return;
    queue_->Leave(turn_);
    turn_ = MutexQueue::Turn();
    if (!queue_->Unlinked()) return;
    std::string problem;
    // Untrusted now: the next take opens everything anew and fails.
    if (!OpenOrder(&problem)) CloseLockFile();
  }

  // Opens the queue or, out of its reach, the turnstile; false with *problem
  // when something untrusted sits at the queue's name.
  bool OpenOrder(std::string *problem) {
    LockFileRefusal refusal;
    queue_ = MutexQueue::Open(directory_, QueueNameFor(lockFile_), problem, &refusal);
    if (queue_ == nullptr && refusal == LockFileRefusal::kUntrusted) return false;
    problem->clear();
    if (turnstileFd_ >= 0) ::close(turnstileFd_);
    turnstileFd_ = -1;
    if (queue_ == nullptr) {
      std::string ignored;  // the turnstile only orders: the mutex still excludes without it
      turnstileFd_ = OpenLockDirectoryFile(directory_, TurnstileNameFor(lockFile_), {}, &ignored, &refusal);
    }
    return true;
  }

  bool OpenLockFile(std::string *problem) {
    CloseLockFile();
    LockFileRefusal refusal;
    lockFd_ = OpenLockDirectoryFile(directory_, lockFile_, {}, problem, &refusal);
    // Opened again with the lock file, so that the names looked up on every
    // take are those of the lock directory that the path names now.
    directoryFd_ = lockFd_ >= 0 ? OpenForLookUps(directory_) : -1;
    if (lockFd_ >= 0 && (directoryFd_ < 0 || ::fstat(lockFd_, &lockStat_) != 0)) CloseLockFile();
    return lockFd_ >= 0;
  }

  void CloseLockFile() {
    if (lockFd_ >= 0) ::close(lockFd_);
    if (directoryFd_ >= 0) ::close(directoryFd_);
    lockFd_ = directoryFd_ = -1;
  }

  // Closes without giving up a lock: in a forked child the descriptions are
  // shared with the parent, and giving up through them would free the
  // parent's hold.
  void CloseAll() {
    CloseLockFile();
    queue_.reset();
    if (turnstileFd_ >= 0) ::close(turnstileFd_);
    turnstileFd_ = -1;
  }

  void BeforeFork() {
    // The forking thread may hold the mutex itself; then the gate is its own.
    gateTakenForFork_ = owner_.load(std::memory_order_relaxed) != ThisThreadOwnerId();
    if (gateTakenForFork_) gate_.TakeForFork();
  }

  void AfterForkInParent() {
    if (gateTakenForFork_) gate_.GiveBackAfterFork();
  }

  // The child starts with no hold and with descriptions and a mapping of
  // its own.
  void AfterForkInChild() {
    gate_.StartAfresh();
    owner_.store(0, std::memory_order_relaxed);
    depth_ = 0;
    turn_ = MutexQueue::Turn();
    CloseAll();
    std::string ignored;
    if (!Open(&ignored)) CloseAll();
  }

  const std::string directory_, lockFile_;
  int lockFd_ = -1, directoryFd_ = -1, turnstileFd_ = -1;
  struct stat lockStat_ {};
  std::unique_ptr<MutexQueue> queue_;
  MutexQueue::Turn turn_;  // the owner's, for the outermost hold
  FifoGate gate_;
  std::atomic<uint64_t> owner_{0};
  int depth_ = 0;  // touched by the owner only
  bool gateTakenForFork_ = false;
  ForkRegistration forkRegistration_ = 0;
};

}  // namespace

std::string SystemMutex::LockFilePath(const std::string &name) { return LockDirectory() + "/" + FileNameFor(name); }

std::vector<std::string> SystemMutex::WaitFilePaths(const std::string &name) {
  std::string directory = LockDirectory(), lockFile = FileNameFor(name);
  return {directory + "/" + lockFile, directory + "/" + QueueNameFor(lockFile),
          directory + "/" + TurnstileNameFor(lockFile), directory + "/" + kReplaceLockFileName};
}

std::string SystemMutex::WaitedForNow(const std::string &name) {
  // A replace lock is waited for under the port mutex, never the other way.
  if (LockWaitsUnderWay(LockWaitKind::kReplace) > 0) return LockDirectory() + "/" + kReplaceLockFileName;
  if (LockWaitsUnderWay(LockWaitKind::kPortMutex) > 0) return LockFilePath(name);
  return "";
}

std::unique_ptr<SystemMutex> SystemMutex::OpenOrCreate(const std::string &name, std::string *problem) {
  problem->clear();
  auto mutex = std::make_unique<LockFileMutex>(LockDirectory(), FileNameFor(name));
  if (!mutex->Open(problem)) return nullptr;
  return mutex;
}

}  // namespace ruzivir::platform
