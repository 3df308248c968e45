// Holding the port mutex "\SEM32\ACCESSMUTEXPORTOBJ" around work that must
// not interleave with another user of the library: one mutex for the whole
// machine, re-entrant for its owner thread.
#ifndef RUZIVIR_PORT_MUTEX_HOLD_H
#define RUZIVIR_PORT_MUTEX_HOLD_H

#include <string>

namespace ruzivir {

namespace platform {
class SystemMutex;
}

extern const char kPortMutexName[];

// Makes the port mutex known to this process; done by every open. Once made
// it stays for the life of the process, so objects that stay open after
// another one was closed keep being serialised. False when it cannot be made
// safely (see PortMutexProblem); a later call tries again.
bool BringPortMutexIntoBeing();
// What kept the last BringPortMutexIntoBeing of the process from making the
// mutex, in a sentence for the user; empty when nothing did.
std::string PortMutexProblem();

// Holds the port mutex for a scope. A process that has no port mutex yet
// makes it here. Where it cannot be made (nor taken: a forked child whose
// lock file was replaced meanwhile) the hold holds nothing and held() is
// false: the caller then changes nothing that another process could be
// changing at the same time. The profile writes of a hold reach the disk
// when the outermost hold ends.
class PortMutexHold {
 public:
  PortMutexHold();
  ~PortMutexHold();
  PortMutexHold(const PortMutexHold &) = delete;
  PortMutexHold &operator=(const PortMutexHold &) = delete;

  bool held() const { return taken_ != nullptr; }

 private:
  platform::SystemMutex *taken_;
};

}  // namespace ruzivir

#endif
