// Which slot of the port object a name gives.
#include "object/port_slots.h"

#include <cassert>

#include "util/text.h"

namespace ruzivir {

namespace {

// An added card port's name is read only when it can hold both fields.
constexpr size_t kCardFieldsEnd = 9;

// A number field of a name, cut at the name's end; a field wholly past the
// end is empty and gives 0.
int NameField(std::string_view name, size_t position, size_t length) {
  return position < name.size() ? DecimalValue(name.substr(position, length)) : 0;
}

int LastCharacterNumber(std::string_view name) { return name.empty() ? 0 : DecimalValue(name.substr(name.size() - 1)); }

PortSlot ComSlot(int number) {
  if (number < 1 || number > kComPortCount) return {};
  return {kComPort, number - 1, -1, -1};
}

PortSlot CardSlotFromFields(std::string_view name) {
  int card = NameField(name, 5, 2);
  int port = NameField(name, 7, 2);
  if (card < 0 || card >= kCardCount || port < 0 || port >= kPortsPerCard) return {};
  return {kCardPort, -1, card, port};
}

constexpr PortSlot kDriverSlot{kDriverPort, -1, -1, -1};

}  // namespace

bool operator==(const PortSlot &a, const PortSlot &b) {
  return a.kind == b.kind && a.index == b.index && a.card == b.card && a.port == b.port;
}

PortType DefinitionKindOf(std::string_view driverName) {
  if (driverName == kComDriver) return kComPort;
  if (driverName == kCardDriver) return kCardPort;
  return kDriverPort;
}

PortSlot DefinitionSlotOf(PortType kind, std::string_view sectionName) {
  switch (kind) {
    case kComPort: return ComSlot(NameField(sectionName, 3, 1));
    case kCardPort: return CardSlotFromFields(sectionName);
    case kDriverPort: return kDriverSlot;
    default: return {};
  }
}

PortSlot AddedNodeSlotOf(PortType kind, std::string_view portName) {
  switch (kind) {
    case kComPort: return ComSlot(LastCharacterNumber(portName));
    case kCardPort: return portName.size() < kCardFieldsEnd ? PortSlot{} : CardSlotFromFields(portName);
    case kDriverPort: return kDriverSlot;
    default: return {};
  }
}

int CardNumberOf(std::string_view cardSectionName) {
  int card = LastCharacterNumber(cardSectionName);
  assert(card >= 0 && card <= 9);
  return card;
}

std::string SlotName(const PortSlot &slot) {
  switch (slot.kind) {
    case kComPort: return ComPortName(slot.index);
    case kCardPort: return CardPortName(slot.card, slot.port);
    default: return "";
  }
}

}  // namespace ruzivir
