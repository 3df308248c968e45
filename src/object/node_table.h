#ifndef RUZIVIR_OBJECT_NODE_TABLE_H
#define RUZIVIR_OBJECT_NODE_TABLE_H

#include "object/port_object.h"

namespace ruzivir {

// The node CFPortGetPortNode would copy: the first present, defined node of
// that name in the visiting order of portType (4: COM, card, driver). Null
// when there is none.
PortNode *FindPortNode(CFPortObject *object, const char *portName, int32_t portType);

// The delete and add of CFPortDeletePortNode and CFPortAddPortNode, without
// taking the port mutex. Add may change node.portName (trimmed for COM ports).
bool DeletePortNode(CFPortObject *object, const char *portName, int32_t portType);
bool AddPortNode(CFPortObject *object, int32_t portType, const PortNode &node);

}  // namespace ruzivir

#endif
