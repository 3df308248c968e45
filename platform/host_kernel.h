// What the library needs of the host kernel: the process critical section,
// the named system-wide mutex and the directory search.
#ifndef RUZIVIR_PLATFORM_HOST_KERNEL_H
#define RUZIVIR_PLATFORM_HOST_KERNEL_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ruzivir::platform {

// No other thread of the process runs its own critical section in between.
void EnterCritSec();
void ExitCritSec();

// Gives every system mutex of a forked child a lock file of its own.
void ReopenSystemMutexesInChild();

// A mutex for the whole machine, named, owned by one thread at a time and
// re-entrant for its owner. It lives as a lock file in the lock directory; the
// kernel frees it when the owning process dies.
class SystemMutex {
 public:
  // Opens the mutex by name, creating its lock file when there is none yet.
  // Null (with *error set to an errno value) when that cannot be done, for
  // instance when the lock file has been replaced by a symbolic link.
  static std::unique_ptr<SystemMutex> OpenOrCreate(const std::string &name, int *error);
  // The lock file's path: $RUZIVIR_LOCK_DIR (else the build's default) and the mutex name.
  static std::string LockFilePath(const std::string &name);

  ~SystemMutex();
  SystemMutex(const SystemMutex &) = delete;
  SystemMutex &operator=(const SystemMutex &) = delete;

  // Waits without a time limit. A nested take by the owner makes no system call.
  void Lock();
  // Gives up one take.
  void Unlock();

 private:
  friend void ReopenSystemMutexesInChild();
  explicit SystemMutex(std::string path, int fd);
  void ReopenAfterFork();

  std::string path_;
  int fd_;
  // A lock file's lock does not exclude a second thread of the same process,
  // so threads first pass this gate, held for the whole outermost take.
  std::unique_ptr<std::mutex> gate_;
  std::atomic<uint64_t> owner_{0};
  int depth_ = 0;
};

// The ordinary files of a directory whose names end in suffix (any letter
// case), one name at a time, in byte order of the names.
class DirectorySearch {
 public:
  // False when the directory cannot be read or holds no such file.
  bool First(const std::string &directory, const std::string &suffix, std::string *name);
  bool Next(std::string *name);

 private:
  std::vector<std::string> names_;
  size_t next_ = 0;
};

}  // namespace ruzivir::platform

#endif
