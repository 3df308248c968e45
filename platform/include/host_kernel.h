// What the library needs of the host kernel: the process critical section
// and the named system-wide mutex.
#ifndef RUZIVIR_PLATFORM_HOST_KERNEL_H
#define RUZIVIR_PLATFORM_HOST_KERNEL_H

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace ruzivir::platform {

// No other thread of the process runs its own critical section in between.
void EnterCritSec();
void ExitCritSec();

// A mutex for the whole machine, named, owned by one thread at a time and
// re-entrant for its owner. How it is made is the platform's business.
class SystemMutex {
 public:
  // Opens the mutex by name, making it when it does not exist yet. Null when
  // that cannot be done safely (for instance when something other than a
  // lock file of the library's own sits in its place); *problem then says
  // what is wrong, in a sentence for the user.
  static std::unique_ptr<SystemMutex> OpenOrCreate(const std::string &name, std::string *problem);
  // Where the mutex lives, for messages and tests.
  static std::string LockFilePath(const std::string &name);
  // Every file that a taker may wait on, the lock file first, for tools that
  // watch who waits: the lock file, the queue, the turnstile and the replace
  // lock that profile writers take under the mutex.
  static std::vector<std::string> WaitFilePaths(const std::string &name);
  // Which of them a thread of this process waits for now (the replace lock
  // before the lock file); empty when none does.
  static std::string WaitedForNow(const std::string &name);

  virtual ~SystemMutex() = default;
  SystemMutex(const SystemMutex &) = delete;
  SystemMutex &operator=(const SystemMutex &) = delete;

  // Waits without a time limit; a nested take by the owner makes no system
  // call. A process waiting for the mutex gets it before any other process
  // takes it twice, and a thread before any other thread of its process
  // takes it twice; a fork waits for one hold at most. No holder ever has a
  // second one beside it while the lock file is removed or replaced, short of
  // the lock file and its queue both removed within one hold. A forked child
  // holds nothing of its parent's takes: it opens the lock file and the queue
  // afresh, and takes the mutex as any other process. False, with nothing
  // taken, when the mutex cannot be used in this process (a forked child that
  // could not open the lock file and the queue again, or a process whose lock
  // file was removed and could not be opened again).
  virtual bool Lock() = 0;
  // Gives up one take of the calling thread; does nothing for another thread.
  virtual void Unlock() = 0;

 protected:
  SystemMutex() = default;
};

}  // namespace ruzivir::platform

#endif
