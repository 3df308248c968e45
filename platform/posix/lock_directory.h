// The files of the lock directory: the port mutex's lock file, its queue and
// turnstile, and the replace lock. One home for opening them safely and for
// telling whether a name still names the file a lock was taken on.
#ifndef RUZIVIR_PLATFORM_POSIX_LOCK_DIRECTORY_H
#define RUZIVIR_PLATFORM_POSIX_LOCK_DIRECTORY_H

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace ruzivir::platform {

// $RUZIVIR_LOCK_DIR, else the built-in default.
std::string LockDirectory();

// Why a file of the lock directory could not be opened.
enum class LockFileRefusal {
  kNone,
  // The caller may not reach it (no such directory, no permission, a
  // read-only file system): the caller is outside the lock directory's users.
  kOutOfReach,
  // Something sits there that the library does not trust: planted, linked,
  // another user's, or a directory that lets other users replace its files.
  kUntrusted,
};

struct LockFileRequest {
  bool writable = false;  // opened for reading and writing, else for reading
  mode_t modeWhenMade = 0644;
};

// The clock of every wait on the lock directory's files, in nanoseconds: a
// futex's absolute timeouts are on it too.
int64_t MonotonicNowNs();

// How long opening or taking a lock file keeps going while other processes
// remove, rename or replace it under the taker: a few attempts at least, and
// for a second at least, since on a loaded machine one attempt may be
// preempted past several such changes. After that the take is refused.
class LockFileRetries {
 public:
  LockFileRetries();
  // Whether one more attempt is due; counts it.
  bool Another();

 private:
  static constexpr int kAtLeast = 8;
  static constexpr int64_t kForAtLeastNs = 1'000'000'000;
  int attempts_ = 0;
  int64_t startNs_;
};

// Opens (or makes) directory/file without ever following a symbolic link,
// opening a device or FIFO, or writing, truncating or changing the mode of
// anything found in its place. -1 when that cannot be done safely: *refusal
// says which way, *problem why, in a sentence for the user.
int OpenLockDirectoryFile(const std::string &directory, const std::string &file, const LockFileRequest &request,
                          std::string *problem, LockFileRefusal *refusal);

// Whether path names, without following a link, the file held open whose
// fstat is held, and that file has no other name. Once a lock is granted on
// a file whose name was removed or replaced meanwhile, the next taker opens
// the new file and excludes nobody: the lock then has to be taken again.
bool StillNamedBy(const std::string &path, const struct stat &held);
// The same for file in the directory open as directoryFd: a walk of one name,
// for a check made on every take.
bool StillNamedIn(int directoryFd, const std::string &file, const struct stat &held);
// The lock directory open for looking names up in it; -1 when it cannot be.
int OpenForLookUps(const std::string &directory);

// Counts the waits of this process for a lock of the lock directory, for a
// tool that tells its user that it waits (the kernel's lock table does not
// name the waiter of every kind of lock).
enum class LockWaitKind { kPortMutex = 0, kReplace = 1 };
class LockWaitNotice {
 public:
  explicit LockWaitNotice(LockWaitKind kind);
  ~LockWaitNotice();
  LockWaitNotice(const LockWaitNotice &) = delete;
  LockWaitNotice &operator=(const LockWaitNotice &) = delete;

 private:
  LockWaitKind kind_;
};
// How many threads of this process wait for that kind of lock now.
int LockWaitsUnderWay(LockWaitKind kind);

}  // namespace ruzivir::platform

#endif
