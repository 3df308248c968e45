// The port mutex "\SEM32\ACCESSMUTEXPORTOBJ": one for the whole machine,
// re-entrant for its owner thread, serialising every locking call.
#ifndef RUZIVIR_OBJECT_PORT_MUTEX_H
#define RUZIVIR_OBJECT_PORT_MUTEX_H

#include "port_mutex_hold.h"

namespace ruzivir {

// Makes the port mutex known to this process; done by every open. Once made
// it stays for the life of the process, so objects that stay open after
// another one was closed keep being serialised. False when it cannot be made
// safely (see PortMutexProblem); a later call tries again.
bool BringPortMutexIntoBeing();

}  // namespace ruzivir

#endif
