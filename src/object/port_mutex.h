// The port mutex "\SEM32\ACCESSMUTEXPORTOBJ": one for the whole machine,
// re-entrant for its owner thread, serialising every locking call.
#ifndef RUZIVIR_OBJECT_PORT_MUTEX_H
#define RUZIVIR_OBJECT_PORT_MUTEX_H

namespace ruzivir {

namespace platform {
class SystemMutex;
}

extern const char kPortMutexName[];

// Makes the port mutex known to this process; done by every open. Once made
// it stays for the life of the process, so objects that stay open after
// another one was closed keep being serialised.
void BringPortMutexIntoBeing();

// Holds the port mutex for a scope. Before the process's first open there is
// no port mutex and the hold takes nothing; the work is done all the same.
class PortMutexHold {
 public:
  PortMutexHold();
  ~PortMutexHold();
  PortMutexHold(const PortMutexHold &) = delete;
  PortMutexHold &operator=(const PortMutexHold &) = delete;

 private:
  platform::SystemMutex *taken_;
};

}  // namespace ruzivir

#endif
