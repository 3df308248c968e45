// The port node queries of the C interface: copy out, store, reset, each
// under the port mutex.
#include <cstdlib>

#include "c_boundary.h"
#include "cfg_string.h"
#include "object/node_table.h"
#include "object/port_mutex.h"

using namespace ruzivir;

extern "C" {

int32_t CFPortGetPortNode(CFPortObject *object, const char *portName, int32_t portType, CFPortNode **node) {
  if (node != nullptr) *node = nullptr;
  if (object == nullptr || portName == nullptr || node == nullptr) return 0;
  return Guarded<int32_t>(0, [&]() -> int32_t {
    PortMutexHold hold;
    const PortNode *found = FindPortNode(object, portName, portType);
    if (found == nullptr) return 0;
    auto *copy = static_cast<CFPortNode *>(std::malloc(sizeof(CFPortNode)));
    if (copy == nullptr) return 0;
    if (!FillExternalNode(copy, *found)) {
      std::free(copy);
      return 0;
    }
    *node = copy;
    return 1;
  });
}

int32_t CFPortAddPortNode(CFPortObject *object, int32_t portType, CFPortNode node) {
  if (object == nullptr || node.portName == nullptr) return 0;
  return Guarded<int32_t>(0, [&]() -> int32_t {
    PortMutexHold hold;
    if (portType == kComPort) {
      // The caller's string is trimmed in place: the stored name is the trimmed one.
      platform::CfgRemoveLeadSpace(node.portName);
      platform::CfgRemoveTrailSpace(node.portName);
    }
    return AddPortNode(object, portType, FromExternalNode(node)) ? 1 : 0;
  });
}

int32_t CFPortDeletePortNode(CFPortObject *object, const char *portName, int32_t portType) {
  if (object == nullptr || portName == nullptr) return 0;
  return Guarded<int32_t>(0, [&]() -> int32_t {
    PortMutexHold hold;
    return DeletePortNode(object, portName, portType) ? 1 : 0;
  });
}

}  // extern "C"
