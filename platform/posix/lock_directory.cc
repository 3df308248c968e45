#include "lock_directory.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace ruzivir::platform {

namespace {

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

// The caller and root are the only users whose files and directories the
// library relies on without asking more of them.
bool TrustedOwner(uid_t uid) { return uid == ::geteuid() || uid == 0; }

bool EveryUserMayWrite(const struct stat &directory) { return (directory.st_mode & S_IWOTH) != 0; }

// A directory whose files another user may rename or remove lets that user
// take the lock from under its holder: the next taker makes a new file and
// locks that one.
std::string ProblemWithDirectory(const struct stat &st) {
  if (!TrustedOwner(st.st_uid))
    return "belongs to user " + std::to_string(st.st_uid) + ", who may remove or replace its lock files";
  if (EveryUserMayWrite(st) && (st.st_mode & S_ISVTX) == 0)
    return "may be written by every user and has no sticky bit (mode " + Octal(st.st_mode) +
           "), so any user may remove or replace its lock files";
  return "";
}

// Whether every process of every user can share the file as its lock: a
// file that only some users can open would leave the others without the
// mutex. Another user's file is taken only when every user may read it, and
// never in a directory that every user may write: there its maker may remove
// or replace it at any moment, sticky bit or not.
std::string ProblemWithFile(const struct stat &st, const struct stat &directory) {
  if (!S_ISREG(st.st_mode)) return "is " + KindOf(st.st_mode);
  if (st.st_nlink != 1) return "has other names (hard links)";
  if (TrustedOwner(st.st_uid)) return "";
  if ((st.st_mode & 0444) != 0444)
    return "belongs to user " + std::to_string(st.st_uid) + " and is not readable by every user (mode " +
           Octal(st.st_mode) + ")";
  if (EveryUserMayWrite(directory))
    return "was made by user " + std::to_string(st.st_uid) +
           " in a lock directory that every user may write, so that user may remove or replace it";
  return "";
}

LockFileRefusal RefusalFor(int error) {
  return error == ENOENT || error == EACCES || error == EPERM || error == EROFS ? LockFileRefusal::kOutOfReach
                                                                                : LockFileRefusal::kUntrusted;
}

int OpenDirectory(const std::string &directory, struct stat *st, std::string *problem, LockFileRefusal *refusal) {
  int dirFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int error = errno;
  if (dirFd >= 0 && ::fstat(dirFd, st) != 0) {
    error = errno;
    ::close(dirFd);
    dirFd = -1;
  }
  if (dirFd < 0) {
    *refusal = RefusalFor(error);
    *problem = "the lock directory '" + directory + "' " +
               (error == ENOENT    ? std::string("does not exist")
                : error == ENOTDIR ? std::string("is not a directory")
                                   : "cannot be opened: " + std::string(std::strerror(error)));
    return -1;
  }
  if (std::string wrong = ProblemWithDirectory(*st); !wrong.empty()) {
    ::close(dirFd);
    *refusal = LockFileRefusal::kUntrusted;
    *problem = "the lock directory '" + directory + "' " + wrong;
    return -1;
  }
  return dirFd;
}

std::atomic<int> g_waits[2];

}  // namespace

int64_t MonotonicNowNs() {
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

LockFileRetries::LockFileRetries() : startNs_(MonotonicNowNs()) {}

bool LockFileRetries::Another() {
  if (attempts_ >= kAtLeast && MonotonicNowNs() - startNs_ >= kForAtLeastNs) return false;
  ++attempts_;
  return true;
}

std::string LockDirectory() {
  const char *dir = std::getenv("RUZIVIR_LOCK_DIR");
  return (dir != nullptr && dir[0] != '\0') ? dir : RUZIVIR_LOCK_DIR_DEFAULT;
}

// An existing file is opened without O_CREAT first: a sticky directory
// refuses O_CREAT on a file that another user made.
int OpenLockDirectoryFile(const std::string &directory, const std::string &file, const LockFileRequest &request,
                          std::string *problem, LockFileRefusal *refusal) {
  *refusal = LockFileRefusal::kNone;
  problem->clear();
  struct stat dirSt;
  int dirFd = OpenDirectory(directory, &dirSt, problem, refusal);
  if (dirFd < 0) return -1;
  const std::string path = directory + "/" + file;
  const int access = request.writable ? O_RDWR : O_RDONLY;
  int fd = -1;
  LockFileRetries retries;
  while (fd < 0 && problem->empty() && retries.Another()) {
    struct stat st;
    if (::fstatat(dirFd, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (st.st_nlink == 0) continue;  // looked at while a cleaner removed it
      // Look before opening, so that nothing planted (a device, a FIFO) is
      // ever opened at all.
      if (std::string wrong = ProblemWithFile(st, dirSt); !wrong.empty()) {
        *refusal = LockFileRefusal::kUntrusted;
        *problem = "the lock file '" + path + "' " + wrong;
        break;
      }
      fd = ::openat(dirFd, file.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      if (fd < 0 && errno == ENOENT) continue;  // removed just now
    } else if (errno == ENOENT) {
      fd = ::openat(dirFd, file.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                    request.modeWhenMade);
      if (fd < 0 && errno == EEXIST) continue;  // another process made it just now
      // The mode asked for whatever the umask; only of a file made here.
      if (fd >= 0) ::fchmod(fd, request.modeWhenMade);
    }
    if (fd < 0) {
      int error = errno;
      *refusal = RefusalFor(error);
      *problem = "the lock file '" + path + "' cannot be opened: " + std::strerror(error);
      break;
    }
    struct stat opened;
    std::string wrong = ::fstat(fd, &opened) != 0 ? std::strerror(errno) : "";
    if (wrong.empty() && opened.st_nlink == 0) {  // removed by a cleaner just after the open: look again
      ::close(fd);
      fd = -1;
      continue;
    }
    if (wrong.empty()) wrong = ProblemWithFile(opened, dirSt);
    if (!wrong.empty()) {  // replaced between the look and the open
      ::close(fd);
      fd = -1;
      *refusal = LockFileRefusal::kUntrusted;
      *problem = "the lock file '" + path + "' " + wrong;
    }
  }
  if (fd < 0 && problem->empty()) {
    *refusal = LockFileRefusal::kUntrusted;
    *problem = "the lock file '" + path + "' keeps changing";
  }
  ::close(dirFd);
  return fd;
}

bool StillNamedIn(int directoryFd, const std::string &file, const struct stat &held) {
  struct stat named;
  return ::fstatat(directoryFd, file.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
         named.st_ino == held.st_ino && named.st_nlink == 1;
}

bool StillNamedBy(const std::string &path, const struct stat &held) { return StillNamedIn(AT_FDCWD, path, held); }

int OpenForLookUps(const std::string &directory) {
  return ::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

LockWaitNotice::LockWaitNotice(LockWaitKind kind) : kind_(kind) {
  g_waits[static_cast<int>(kind)].fetch_add(1, std::memory_order_relaxed);
}

LockWaitNotice::~LockWaitNotice() { g_waits[static_cast<int>(kind_)].fetch_sub(1, std::memory_order_relaxed); }

int LockWaitsUnderWay(LockWaitKind kind) { return g_waits[static_cast<int>(kind)].load(std::memory_order_relaxed); }

}  // namespace ruzivir::platform
