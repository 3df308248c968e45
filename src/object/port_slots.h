// Which slot of the port object a name gives. COM and card ports live in
// fixed slots that their names choose; every other port is a driver port.
// The kind of a port never comes from its name: a definition's driver gives
// it, and the port type of an add. The rules below read different
// characters on purpose, and each caller keeps the one it has always used:
// a definition's section name "COM12" is COM1, an added node named "COM12"
// is COM2.
#ifndef RUZIVIR_OBJECT_PORT_SLOTS_H
#define RUZIVIR_OBJECT_PORT_SLOTS_H

#include <string>
#include <string_view>

#include "object/port_object.h"

namespace ruzivir {

// The two drivers the library knows by name: COM ports and coprocessor card ports.
constexpr char kComDriver[] = "QTXSERL$";
constexpr char kCardDriver[] = "QTXCOPR$";

// Where a port lives. A COM slot has index 0 to 7 (COM1 is 0) and no card
// or port; a card slot has card and port 0 to 7 and no index; a driver
// port has none of the three, its place is wherever the driver ports have
// room. kind kNoPortType: the name gives no slot of the kind asked for.
struct PortSlot {
  PortType kind = kNoPortType;
  int index = -1;
  int card = -1;
  int port = -1;
  explicit operator bool() const { return kind != kNoPortType; }
};
bool operator==(const PortSlot &a, const PortSlot &b);
inline bool operator!=(const PortSlot &a, const PortSlot &b) { return !(a == b); }

// The kind of port a definition makes, from its prepared driver name
// (quotes and blanks removed, upper case): the two known drivers, else a
// driver port, the empty name too.
PortType DefinitionKindOf(std::string_view driverName);

// The slot a port definition of that kind takes, by its section name as the
// profile gives it. COM: the character at position 3 only, 1 to 8. Card:
// positions 5-6 give the card and 7-8 the port, each read as atoi reads it
// and 0 to 7; a field that runs past the end of the name is cut there, one
// wholly past it gives 0, so "ZANTO01" is card 1, port 0.
PortSlot DefinitionSlotOf(PortType kind, std::string_view sectionName);

// The slot an added node of that port type fills, by its port name as the
// add sees it (the C entry trims a COM port's name first). COM: the last
// character, 1 to 8. Card: the fields of a definition, but only in a name
// of nine characters at least.
PortSlot AddedNodeSlotOf(PortType kind, std::string_view portName);

// The card a card profile section configures: its last character as a
// one-character number, 0 for anything but a digit. 8 and 9 lie outside the
// card table; the caller decides what they mean.
int CardNumberOf(std::string_view cardSectionName);

// The name of a fixed slot, "COM1" or "ZANTO0103"; empty for a driver port
// or no slot.
std::string SlotName(const PortSlot &slot);

}  // namespace ruzivir

#endif
