#include "discovery/discovery_observer.h"

namespace ruzivir {

void Notice(const CFPortObject *object, Finding finding) {
  if (object->observer != nullptr) object->observer->Notice(finding);
}

}  // namespace ruzivir
