// Port list strings: a head, then one ESC before every entry.
#include <string>

#include "c_boundary.h"
#include "object/port_mutex.h"
#include "object/port_object.h"
#include "util/text.h"

namespace ruzivir {

namespace {

// Every choice needs a present node. kAvailable and kDefined split the present nodes by their
// defined flag, and kAssigned and kUnassigned split kDefined again by assigned.
enum class Selection { kAvailable, kDefined, kAssigned, kUnassigned };

bool Selected(const PortNode &node, Selection selection) {
  switch (selection) {
    case Selection::kAvailable: return node.defined == 0 && node.present != 0;
    case Selection::kDefined: return node.present != 0 && node.defined != 0;
    case Selection::kAssigned: return node.assigned != 0 && node.defined != 0 && node.present != 0;
    case Selection::kUnassigned: return node.assigned == 0 && node.defined != 0 && node.present != 0;
  }
  return false;
}

// The ESC goes in even before an empty entry, so a nameless port still takes its place in the
// list.
void AppendEntry(std::string *list, std::string_view entry) {
  list->push_back(kEsc);
  list->append(entry);
}

// Puts one "0" in front instead of padding to a width: 3 gives "03", but 12 would give "012", so
// the number must be 0 to 9.
std::string TwoDigitEntry(int number) { return "0" + std::to_string(number); }

std::string PortTypeHead(int32_t portType) { return std::string("PORTTYPE") + kEsc + std::to_string(portType); }

// With byName a port is listed by the name its node stores, "" if it has none, otherwise by the
// fixed name of its slot: slot 0 is COM1.
void AppendComPorts(const CFPortObject *object, Selection selection, bool byName, std::string *list) {
  for (int i = 0; i < kComPortCount; ++i) {
    const PortNode &node = object->comPorts[static_cast<size_t>(i)];
    if (Selected(node, selection)) AppendEntry(list, byName ? node.portName.value_or("") : ComPortName(i));
  }
}

// Configured-card order: configured cards only, ports 0 to the card's last port.
void AppendConfiguredCardPorts(const CFPortObject *object, Selection selection, std::string *list) {
  for (int card = 0; card < kCardCount; ++card) {
    const PortCard &info = object->cards[static_cast<size_t>(card)];
    if (info.configured == 0) continue;
    // A lastPort of -1 ends the loop before port 0, so the card adds nothing. The second bound
    // keeps the index inside the card's row if lastPort is larger.
    for (int port = 0; port <= info.lastPort && port < kPortsPerCard; ++port)
      if (Selected(object->cardPorts[static_cast<size_t>(card)][static_cast<size_t>(port)], selection))
        AppendEntry(list, CardPortName(card, port));
  }
}

// Unlike the configured-card walk, this one does not look at configured, so a defined port on a
// card that is not configured is listed too.
void AppendAllCardPortsByName(const CFPortObject *object, std::string *list) {
  for (const auto &card : object->cardPorts)
    for (const PortNode &node : card)
      if (Selected(node, Selection::kDefined)) AppendEntry(list, node.portName.value_or(""));
}

// A port without a name is left out, where the COM and card lists by name would add an empty
// entry.
void AppendDriverPorts(const CFPortObject *object, Selection selection, std::string *list) {
  for (const PortNode &node : object->driverPorts)
    if (Selected(node, selection) && node.portName) AppendEntry(list, *node.portName);
}

// A type out of range gives "" without a head. kDriverPort passes the check but has no branch, so
// its list is the head alone.
std::string AvailPorts(const CFPortObject *object, int32_t portType) {
  if (portType < kComPort || portType > kDriverPort) return std::string();
  std::string list = PortTypeHead(portType);
  if (portType == kComPort) AppendComPorts(object, Selection::kAvailable, false, &list);
  if (portType == kCardPort) AppendConfiguredCardPorts(object, Selection::kAvailable, &list);
  return list;
}

std::string XPorts(const CFPortObject *object, int32_t portType) {
  if (portType < kComPort || portType > kDriverPort) return std::string();
  std::string list = PortTypeHead(portType);
  if (portType == kComPort) AppendComPorts(object, Selection::kDefined, true, &list);
  if (portType == kCardPort) AppendAllCardPortsByName(object, &list);
  if (portType == kDriverPort) AppendDriverPorts(object, Selection::kDefined, &list);
  return list;
}

// Callers pass only kAssigned or kUnassigned, since every value but kAssigned gets the second
// head. The type is not range-checked: an unknown one matches no branch and leaves the head alone.
// COM ports come under their slot names, not their stored ones.
std::string AssignmentPorts(const CFPortObject *object, int32_t portType, Selection selection) {
  std::string list = selection == Selection::kAssigned ? "ASSIGNED" : "UNASSIGNED";
  bool all = portType == kAllPortTypes;
  if (all || portType == kComPort) AppendComPorts(object, selection, false, &list);
  if (all || portType == kCardPort) AppendConfiguredCardPorts(object, selection, &list);
  if (all || portType == kDriverPort) AppendDriverPorts(object, selection, &list);
  return list;
}

// Entries are bare port numbers, such as "03" for port 3. A card out of range or not configured
// gives the head alone.
std::string AvailZantoPorts(const CFPortObject *object, int32_t card) {
  std::string list = PortTypeHead(kCardPort);
  if (card < 0 || card >= kCardCount) return list;
  const PortCard &info = object->cards[static_cast<size_t>(card)];
  if (info.configured == 0) return list;
  for (int port = 0; port <= info.lastPort && port < kPortsPerCard; ++port)
    if (Selected(object->cardPorts[static_cast<size_t>(card)][static_cast<size_t>(port)], Selection::kAvailable))
      AppendEntry(&list, TwoDigitEntry(port));
  return list;
}

std::string ConfigZantoCards(const CFPortObject *object) {
  std::string list = "ZANTOCARD";
  for (int card = 0; card < kCardCount; ++card)
    if (object->cards[static_cast<size_t>(card)].configured != 0) AppendEntry(&list, TwoDigitEntry(card));
  return list;
}

// Hands the list out as a malloc'd string, stored through result too; null
// (stored as well) when memory ran out.
template <typename Build>
char *HandOut(CFPortObject *object, char **result, bool locked, Build &&build) {
  char *out = Guarded<char *>(nullptr, [&]() -> char * {
    // Checked here because the build callbacks read through object; a null one gives "", not null.
    if (object == nullptr) return CopyOut("");
    if (!locked) return CopyOut(build());
    // The list is built and copied before hold is destroyed, so the whole read happens under the
    // mutex.
    PortMutexHold hold;
    return CopyOut(build());
  });
  // Both ways out carry the same pointer, so the caller frees it once.
  if (result != nullptr) *result = out;
  return out;
}

}  // namespace

}  // namespace ruzivir

using namespace ruzivir;

extern "C" {

char *CFPortGetAvailPorts(CFPortObject *object, int32_t portType, char **result) {
  return HandOut(object, result, true, [&] { return AvailPorts(object, portType); });
}

char *CFPortGetAvailZantoPorts(CFPortObject *object, int32_t card, char **result) {
  return HandOut(object, result, false, [&] { return AvailZantoPorts(object, card); });
}

char *CFPortGetConfigZantoCards(CFPortObject *object, char **result) {
  return HandOut(object, result, false, [&] { return ConfigZantoCards(object); });
}

char *CFPortGetXPorts(CFPortObject *object, int32_t portType, char **result) {
  return HandOut(object, result, false, [&] { return XPorts(object, portType); });
}

char *CFPortGetAssignedPorts(CFPortObject *object, int32_t portType, char **result) {
  return HandOut(object, result, true, [&] { return AssignmentPorts(object, portType, Selection::kAssigned); });
}

char *CFPortGetUnAssignedPorts(CFPortObject *object, int32_t portType, char **result) {
  return HandOut(object, result, true, [&] { return AssignmentPorts(object, portType, Selection::kUnassigned); });
}

}  // extern "C"
