// One lock file for every profile, not one per directory nor a few striped
// by file: most writers hold the port mutex already, which serialises them
// all, so more files would only spread the writers that do not; and one file
// is one entry for the packaging to make with the group's write permission.
//
// The lock is a write lock (an open-file-description lock on the whole
// file), which only a process that may open the file for writing can take:
// a user who may merely read the lock directory, or a profile's directory,
// cannot hold every writer up. A cooperating program takes the same lock
// with fcntl(F_OFD_SETLKW) or a classic fcntl/lockf write lock on the whole
// file, which the kernel makes conflict with it.
#include "replace_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>

#include "lock_directory.h"

namespace ruzivir::platform {

const char kReplaceLockFileName[] = "ruzivir.replace.lock";

namespace {

thread_local int t_held = 0;

class ReplaceLockFile final : public ReplaceLock {
 public:
  explicit ReplaceLockFile(int fd) : fd_(fd) { ++t_held; }
  ~ReplaceLockFile() override {
    --t_held;
    ::close(fd_);  // the last descriptor of the description: the lock goes with it
  }

 private:
  int fd_;
};

struct flock WholeFile() {
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  whole.l_start = 0;
  whole.l_len = 0;
  return whole;
}

int Lock(int fd) {
  struct flock whole = WholeFile();
  if (::fcntl(fd, F_OFD_SETLK, &whole) == 0) return 0;
  if (errno != EAGAIN && errno != EACCES) return errno;
  LockWaitNotice waiting(LockWaitKind::kReplace);
  while (::fcntl(fd, F_OFD_SETLKW, &whole) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace

int TakeReplaceLock(std::unique_ptr<ReplaceLock> *lock) {
  lock->reset();
  const std::string directory = LockDirectory(), path = directory + "/" + kReplaceLockFileName;
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string problem;
    LockFileRefusal refusal;
    int fd = OpenLockDirectoryFile(directory, kReplaceLockFileName, {true, 0600}, &problem, &refusal);
    // Out of reach or untrusted alike, the replace goes on without the lock:
    // refusing the write would let whoever plants a file there stop every
    // writer, and the store's look at the file just before and just after
    // the names are exchanged guards an unlocked replace all the same.
    (void)refusal;
    if (fd < 0) return 0;
    struct stat held;
    int error = ::fstat(fd, &held) != 0 ? errno : Lock(fd);
    if (error != 0) {
      ::close(fd);
      return error;
    }
    // Granted on a file whose name was removed or replaced meanwhile, the
    // lock excludes nobody who opens the name now.
    if (StillNamedBy(path, held)) {
      lock->reset(new ReplaceLockFile(fd));
      return 0;
    }
    ::close(fd);
  }
  return EAGAIN;
}

int ReplaceLocksHeldByThisThread() {
  assert(t_held >= 0);
  return t_held;
}

}  // namespace ruzivir::platform
