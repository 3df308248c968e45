// The node tables' own find, add and delete, which the node queries and
// the binding of PCM ports share; the caller holds the port mutex.
#include "object/node_table.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "cfg_string.h"
#include "object/port_slots.h"
#include "util/text.h"

namespace ruzivir {

namespace {

PortNode *FindComPort(CFPortObject *object, std::string_view portName) {
  for (PortNode &node : object->comPorts)
    if (node.Matches(portName)) return &node;
  return nullptr;
}

// With configuredCardsOnly, cards that are not configured are skipped and the search stops at the
// card's lastPort: a lastPort of 3 visits ports 0 to 3, and -1 visits none. Without it, all slots
// are searched.
PortNode *FindCardPort(CFPortObject *object, std::string_view portName, bool configuredCardsOnly) {
  for (int card = 0; card < kCardCount; ++card) {
    const PortCard &info = object->cards[static_cast<size_t>(card)];
    if (configuredCardsOnly && info.configured == 0) continue;
    int last = configuredCardsOnly ? info.lastPort : kPortsPerCard - 1;
    // The second bound keeps the index inside the card's row even when lastPort is larger than the
    // table allows.
    for (int port = 0; port <= last && port < kPortsPerCard; ++port) {
      PortNode &node = object->cardPorts[static_cast<size_t>(card)][static_cast<size_t>(port)];
      if (node.Matches(portName)) return &node;
    }
  }
  return nullptr;
}

PortNode *FindDriverPortNode(CFPortObject *object, std::string_view portName) {
  int32_t index = FindDriverPortIndex(object, portName);
  return index < 0 ? nullptr : &object->driverPorts[static_cast<size_t>(index)];
}

// The name alone picks the slot, and whatever node was there is overwritten. A name that gives no
// slot changes nothing and returns false.
bool AddComPort(CFPortObject *object, const PortNode &node) {
  PortSlot slot = AddedNodeSlotOf(kComPort, *node.portName);
  if (!slot) return false;
  object->comPorts[static_cast<size_t>(slot.index)] = node;
  return true;
}

bool AddCardPort(CFPortObject *object, const PortNode &node) {
  PortSlot slot = AddedNodeSlotOf(kCardPort, *node.portName);
  if (!slot) return false;
  object->cardPorts[static_cast<size_t>(slot.card)][static_cast<size_t>(slot.port)] = node;
  return true;
}

// Free means present but not defined. A slot with both flags at zero does not count, so adds pass
// over it.
bool IsFreeDriverSlot(const PortNode &node) { return node.defined == 0 && node.present != 0; }

bool AddDriverPort(CFPortObject *object, const PortNode &node) {
  auto &ports = object->driverPorts;
  // The search starts at the remembered slot, so a free slot below it is not seen. The clamp keeps
  // the start within the table.
  size_t slot = std::min(object->firstFreeDriverSlot, ports.size());
  while (slot < ports.size() && !IsFreeDriverSlot(ports[slot])) ++slot;
  if (slot == ports.size()) {
    ports.push_back(node);
  } else {
    ports[slot] = node;
  }
  // With a start of 2, slots 2 and 3 taken and 4 free, the node goes into 4 and the next search
  // starts at 5. A node that itself counts as free leaves its slot open to the next add.
  object->firstFreeDriverSlot = IsFreeDriverSlot(node) ? slot : slot + 1;
  NoteDriverPortName(object, slot);
  return true;
}

}  // namespace

// The name must not be null, since its length is measured here. An unknown port type finds
// nothing.
PortNode *FindPortNode(CFPortObject *object, const char *name, int32_t portType) {
  std::string_view portName = name;
  switch (portType) {
    case kComPort: return FindComPort(object, portName);
    case kCardPort: return FindCardPort(object, portName, false);
    case kDriverPort: return FindDriverPortNode(object, portName);
    case kAllPortTypes: {
      if (PortNode *node = FindComPort(object, portName)) return node;
      if (PortNode *node = FindCardPort(object, portName, false)) return node;
      return FindDriverPortNode(object, portName);
    }
    default: return nullptr;
  }
}

// Card ports are searched more narrowly here than in FindPortNode, so a node found there on an
// unconfigured card is not deleted. kAllPortTypes deletes nothing. The node is reset in place,
// which leaves the other slots' indexes as they were.
bool DeletePortNode(CFPortObject *object, const char *name, int32_t portType) {
  std::string_view portName = name;
  PortNode *node = nullptr;
  switch (portType) {
    case kComPort: node = FindComPort(object, portName); break;
    case kCardPort: node = FindCardPort(object, portName, true); break;
    case kDriverPort: node = FindDriverPortNode(object, portName); break;
    default: break;
  }
  if (node == nullptr) return false;
  node->Reset();
  return true;
}

bool AddPortNode(CFPortObject *object, int32_t portType, const PortNode &node) {
  // The COM and card adds dereference the name to choose a slot, so a node without one is refused
  // first.
  if (!node.portName) return false;
  switch (portType) {
    case kComPort: return AddComPort(object, node);
    case kCardPort: return AddCardPort(object, node);
    case kDriverPort: return AddDriverPort(object, node);
    default: return false;
  }
}

}  // namespace ruzivir
