// Telling the listener of an open what opening finds (opening_findings.h)
// and what it writes.
#ifndef RUZIVIR_DISCOVERY_DISCOVERY_OBSERVER_H
#define RUZIVIR_DISCOVERY_DISCOVERY_OBSERVER_H

#include "object/port_object.h"
#include "opening_findings.h"

namespace ruzivir {

// True when someone listens: a finding costs its strings only then.
inline bool Observed(const CFPortObject *object) { return object->observer != nullptr; }

// Tells the object's observer, when it has one.
void Notice(const CFPortObject *object, Finding finding);

}  // namespace ruzivir

#endif
