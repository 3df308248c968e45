// Telling the listener of an open what opening finds (opening_findings.h)
// and what it writes.
#ifndef RUZIVIR_DISCOVERY_DISCOVERY_OBSERVER_H
#define RUZIVIR_DISCOVERY_DISCOVERY_OBSERVER_H

#include <cstdint>
#include <string>

#include "object/port_object.h"
#include "opening_findings.h"
#include "profile/profile_access.h"

namespace ruzivir {

// Listens to one open: what it finds, each entry it writes with what the
// entry held before, and the object once opening is done, while opening's
// hold of the port mutex (and so its batch of writes) still lasts.
class OpeningListener : public DiscoveryObserver {
 public:
  virtual void Wrote(uint32_t hini, const std::string &section, const std::string &key, const ProfileValue &before,
                     const std::string &value, uint32_t result) = 0;
  virtual void Opened(const CFPortObject *object) = 0;
};

// True when someone listens: a finding costs its strings only then.
inline bool Observed(const CFPortObject *object) { return object->observer != nullptr; }

// Tells the object's observer, when it has one.
void Notice(const CFPortObject *object, Finding finding);

// Every write of opening: WriteProfileValue, told to the listener.
bool WriteForOpening(const CFPortObject *object, uint32_t hini, const char *section, const char *key, const char *value);

}  // namespace ruzivir

#endif
