/*
 * Passes findings and writes on to the object's observer; without one, findings are dropped and
 * writes go straight to the profile.
 */
#include "discovery/discovery_observer.h"

namespace ruzivir {

void Notice(const CFPortObject *object, Finding finding) {
  if (object->observer != nullptr) object->observer->Notice(finding);
}

bool WriteForOpening(const CFPortObject *object, uint32_t hini, const char *section, const char *key, const char *value) {
  if (object->observer == nullptr) return WriteProfileValue(hini, section, key, value);
  // Must come before the write, which replaces the value reported as before.
  ProfileValue before = ReadProfileValue(hini, section, key);
  uint32_t result = PutHiniKeyValues(hini, section, key, value);
  object->observer->Wrote(hini, section, key, before, value, result);
  return result == 0;
}

}  // namespace ruzivir
