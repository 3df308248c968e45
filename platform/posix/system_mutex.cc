// The system mutex as a pair of lock files in the lock directory: the lock
// file proper, whose flock is the mutex, and a turnstile that every taker
// passes through first. The kernel frees both when a holder dies.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "../fork_guard.h"
#include "../host_kernel.h"

namespace ruzivir::platform {

namespace {

// A value that no other thread of the process ever has, 0 meaning "no owner".
uint64_t ThisThreadOwnerId() {
  static std::atomic<uint64_t> issued{0};
  static thread_local const uint64_t id = issued.fetch_add(1, std::memory_order_relaxed) + 1;
  return id;
}

std::string LockDirectory() {
  const char *dir = std::getenv("RUZIVIR_LOCK_DIR");
  return (dir != nullptr && dir[0] != '\0') ? dir : RUZIVIR_LOCK_DIR_DEFAULT;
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

// The turnstile lives beside the lock file, named like it.
std::string TurnstileNameFor(const std::string &lockFileName) {
  return lockFileName.substr(0, lockFileName.size() - std::strlen(".lock")) + ".turnstile";
}

std::string KindOf(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a regular file";
}

std::string Octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Whether every process of every user can share the file as its lock: a
// file that only some users can open would leave the others without the
// mutex. Another user's file is taken only when every user may read it.
std::string ProblemWithLockFile(const struct stat &st) {
  if (!S_ISREG(st.st_mode)) return "is " + KindOf(st.st_mode);
  if (st.st_nlink != 1) return "has other names (hard links)";
  bool ownerTrusted = st.st_uid == ::geteuid() || st.st_uid == 0;
  if (!ownerTrusted && (st.st_mode & 0444) != 0444)
    return "belongs to user " + std::to_string(st.st_uid) + " and is not readable by every user (mode " +
           Octal(st.st_mode) + ")";
  return "";
}

// Opens (or makes) one lock file without ever following a symbolic link,
// writing, truncating or changing the mode of anything found in its place.
// An existing file is opened without O_CREAT first: a sticky directory
// refuses O_CREAT on a file that another user made.
int OpenLockFile(const std::string &directory, const std::string &file, std::string *problem) {
  const std::string path = directory + "/" + file;
  int dirFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) {
    int error = errno;
    *problem = "the lock directory '" + directory + "' " +
               (error == ENOENT    ? std::string("does not exist")
                : error == ENOTDIR ? std::string("is not a directory")
                                   : "cannot be opened: " + std::string(std::strerror(error)));
    return -1;
  }
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    struct stat st;
    if (::fstatat(dirFd, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      // Look before opening, so that nothing planted (a device, a FIFO) is
      // ever opened at all.
      if (std::string wrong = ProblemWithLockFile(st); !wrong.empty()) {
        *problem = "the lock file '" + path + "' " + wrong;
        break;
      }
      fd = ::openat(dirFd, file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      if (fd < 0 && errno == ENOENT) continue;  // removed just now
    } else if (errno == ENOENT) {
      fd = ::openat(dirFd, file.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
      if (fd < 0 && errno == EEXIST) continue;  // another process made it just now
      // Readable by every user whatever the umask; only a file made here.
      if (fd >= 0) ::fchmod(fd, 0644);
    }
    if (fd < 0) {
      *problem = "the lock file '" + path + "' cannot be opened: " + std::strerror(errno);
      break;
    }
    struct stat opened;
    std::string wrong = ::fstat(fd, &opened) != 0 ? std::strerror(errno) : ProblemWithLockFile(opened);
    if (!wrong.empty()) {  // replaced between the look and the open
      ::close(fd);
      fd = -1;
      *problem = "the lock file '" + path + "' " + wrong;
      break;
    }
  }
  if (fd < 0 && problem->empty()) *problem = "the lock file '" + path + "' keeps changing";
  ::close(dirFd);
  return fd;
}

// The turnstile only orders the takers; where it cannot be had (a lock
// directory that only an installer may write, with no turnstile made in it),
// the mutex still excludes, without the ordering: -1 then.
int OpenTurnstile(const std::string &directory, const std::string &lockFile) {
  std::string ignored;
  return OpenLockFile(directory, TurnstileNameFor(lockFile), &ignored);
}

bool TakeFileLock(int fd) {
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

void GiveUpFileLock(int fd) { ::flock(fd, LOCK_UN); }

class LockFileMutex final : public SystemMutex {
 public:
  LockFileMutex(std::string directory, std::string lockFile, int lockFd, int turnstileFd)
      : directory_(std::move(directory)),
        lockFile_(std::move(lockFile)),
        lockFd_(lockFd),
        turnstileFd_(turnstileFd) {
    forkRegistration_ = RegisterForFork(
        ForkLockRank::kSystemMutex, {[this] { BeforeFork(); }, [this] { AfterForkInParent(); },
                                     [this] { AfterForkInChild(); }});
  }

  ~LockFileMutex() override {
    UnregisterForFork(forkRegistration_);
    if (lockFd_ >= 0) ::close(lockFd_);
    if (turnstileFd_ >= 0) ::close(turnstileFd_);
  }

  bool Lock() override {
    uint64_t self = ThisThreadOwnerId();
    if (owner_.load(std::memory_order_relaxed) == self) {
      ++depth_;
      return true;
    }
    // A lock file's lock does not exclude a second thread of the same
    // process, so threads first pass this gate, held for the outermost take.
    gate_.lock();
    for (;;) {
      if (lockFd_ < 0 && !Reopen()) {
        gate_.unlock();
        return false;
      }
      // flock grants no order: a process that gives the mutex up and takes it
      // again at once could keep a waiting process out for ever. Every taker
      // waits for the lock file while holding the turnstile, so whoever gives
      // the mutex up queues behind the waiter that holds it.
      bool queued = turnstileFd_ >= 0 && TakeFileLock(turnstileFd_);
      bool taken = TakeFileLock(lockFd_);
      if (queued) GiveUpFileLock(turnstileFd_);
      if (!taken) {
        gate_.unlock();
        return false;
      }
      if (!RemovalCheckDue() || !Removed(lockFd_)) break;
      // The lock file was removed (or replaced) since it was opened: the next
      // process makes a new one and locks that, so the old one excludes
      // nobody any more. Take the one that the path names now.
      GiveUpFileLock(lockFd_);
      ::close(lockFd_);
      lockFd_ = -1;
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
    gate_.unlock();
  }

 private:
  void BeforeFork() {
    // The forking thread may hold the mutex itself; then the gate is its own.
    gateTakenForFork_ = owner_.load(std::memory_order_relaxed) != ThisThreadOwnerId();
    if (gateTakenForFork_) gate_.lock();
  }

  void AfterForkInParent() {
    if (gateTakenForFork_) gate_.unlock();
  }

  void AfterForkInChild() {
    // The child shares the parent's open lock files, and with them whatever
    // the parent holds: it needs descriptions of its own, and starts with no
    // hold. Giving up a lock through the shared ones would free the parent's,
    // so they are only closed.
    new (&gate_) std::mutex();
    owner_.store(0, std::memory_order_relaxed);
    depth_ = 0;
    if (lockFd_ >= 0) ::close(lockFd_);
    lockFd_ = -1;
    Reopen();
  }

  // Opens the lock files again by name; false when the lock file cannot be
  // had safely now.
  bool Reopen() {
    if (turnstileFd_ >= 0) ::close(turnstileFd_);
    std::string ignored;
    lockFd_ = OpenLockFile(directory_, lockFile_, &ignored);
    turnstileFd_ = lockFd_ >= 0 ? OpenTurnstile(directory_, lockFile_) : -1;
    return lockFd_ >= 0;
  }

  static bool Removed(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && st.st_nlink == 0;
  }

  // An fstat costs about as much as the take itself, so a removed lock file
  // (a cleaner of old files in /tmp) is looked for at most once every
  // kRemovalCheckIntervalNs of takes; the store's replace lock keeps every
  // write whole in the meantime. Called with the gate held.
  bool RemovalCheckDue() {
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    int64_t nowNs = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
    if (nowNs < nextRemovalCheckNs_) return false;
    nextRemovalCheckNs_ = nowNs + kRemovalCheckIntervalNs;
    return true;
  }

  const std::string directory_, lockFile_;
  int lockFd_, turnstileFd_;
  std::mutex gate_;
  std::atomic<uint64_t> owner_{0};
  int depth_ = 0;  // touched by the owner only
  static constexpr int64_t kRemovalCheckIntervalNs = 50 * 1000000;
  int64_t nextRemovalCheckNs_ = 0;  // guarded by the gate
  bool gateTakenForFork_ = false;
  ForkRegistration forkRegistration_ = 0;
};

}  // namespace

std::string SystemMutex::LockFilePath(const std::string &name) {
  return LockDirectory() + "/" + FileNameFor(name);
}

std::vector<std::string> SystemMutex::WaitFilePaths(const std::string &name) {
  std::string lockFile = FileNameFor(name);
  return {LockDirectory() + "/" + lockFile, LockDirectory() + "/" + TurnstileNameFor(lockFile)};
}

std::unique_ptr<SystemMutex> SystemMutex::OpenOrCreate(const std::string &name, std::string *problem) {
  problem->clear();
  std::string directory = LockDirectory(), lockFile = FileNameFor(name);
  int lockFd = OpenLockFile(directory, lockFile, problem);
  if (lockFd < 0) return nullptr;
  int turnstileFd = OpenTurnstile(directory, lockFile);
  return std::make_unique<LockFileMutex>(std::move(directory), std::move(lockFile), lockFd, turnstileFd);
}

}  // namespace ruzivir::platform
