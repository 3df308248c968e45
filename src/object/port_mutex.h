// The port mutex "\SEM32\ACCESSMUTEXPORTOBJ", as the port core includes it:
// the core publishes it whole (port_mutex_hold.h), for the tool's edits.
#ifndef RUZIVIR_OBJECT_PORT_MUTEX_H
#define RUZIVIR_OBJECT_PORT_MUTEX_H

#include "port_mutex_hold.h"

#endif
