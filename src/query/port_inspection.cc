// The read-only view of an open object.
#include "port_inspection.h"

#include "discovery/definition_settings.h"
#include "discovery/discovery.h"
#include "object/port_mutex.h"
#include "object/port_object.h"
#include "object/port_slots.h"
#include "profile/profile_access.h"
#include "query/profile_places.h"
#include "util/text.h"

namespace ruzivir::inspect {

static_assert(kComSlots == kComPortCount && kCards == kCardCount && kPortsPerCard == ruzivir::kPortsPerCard,
              "the view has the object's slots");
// Inside this namespace the bare names are the view's own and hide the object's, so the two sets
// are compared as int. Slot kinds set here are later held against the library's port types by
// number alone.
static_assert(int{kComPort} == int{ruzivir::kComPort} && int{kCardPort} == int{ruzivir::kCardPort} &&
                  int{kDriverPort} == int{ruzivir::kDriverPort} && int{kAllPortTypes} == int{ruzivir::kAllPortTypes},
              "the view's port kinds are the C interface's port types");

namespace {

// Copies the slot's own fields first, then reads what only the profiles hold. The file paths in
// view must be filled in before the first call, because the places are built from them.
Node NodeOf(const CFPortObject *object, const Inspection &view, const PortNode &source, Slot slot, bool placed) {
  Node node;
  node.slot = slot;
  node.portName = source.portName.Copy();
  node.sectionName = source.sectionName.Copy();
  node.pcmName = source.pcmName.Copy();
  node.present = source.present != 0;
  node.defined = source.defined != 0;
  node.assigned = source.assigned != 0;
  node.configurable = source.configurable != 0;
  node.nonSwitched = source.nonSwitched;
  node.lineProtocolFlag = source.lineProtocolFlag;
  node.portType = source.portType;
  node.nifProfile = source.nifProfile;
  node.nifFile = PathOf(source.nifProfile);
  // The driver name and the definition's places need a section to look in, so a configurable slot
  // that is not defined, or has no section name, gets neither.
  bool ofDefinition = node.configurable && node.defined && source.sectionName;
  if (ofDefinition) {
    ProfileValue driver = ReadProfileValue(object->hiniDefinitions, source.sectionName.c_str(), "DRIVERNAME");
    // An entry reading "Ab c" with its quotes becomes ABC: quotes and blanks go first, then the
    // case is raised.
    if (driver.Found()) node.driverName = UpperCase(ruzivir::PreparedName(driver.text));
  }
  // Everything below searches profiles for lines; without places those fields keep their defaults.
  if (!placed) return node;
  if (!node.configurable) {
    // Made from the PPAT list, not from a definition.
    if (!view.ppatFile.empty()) node.definition = {view.ppatFile, 0};
  } else if (ofDefinition) {
    const std::string &section = *node.sectionName;
    node.definition = PlaceIn(object->hiniDefinitions, view.definitionsFile, section, nullptr);
    node.portNameEntry = EntryPlace(object->hiniDefinitions, view.definitionsFile, section, "PORTNAME");
  }
  // The port profile names its sections after the ports, so this lookup depends on the port name
  // alone and is made for slots of either origin.
  if (node.portName) node.portProfileSection = PlaceIn(object->hiniPorts, view.portsFile, *node.portName, nullptr);
  if (node.assigned && node.pcmName)
    node.assignment = PlaceIn(object->hiniPcm, view.pcmFile, *node.pcmName, "PortName");
  return node;
}

// cardProfile 0: no places.
Card CardOf(const PortCard &source, int number, uint32_t cardProfile, const std::string &cardsFile) {
  Card card;
  card.number = number;
  card.configured = source.configured != 0;
  card.cardType = source.cardType;
  card.interfaceType = source.interfaceType;
  card.firstPort = source.firstPort;
  card.lastPort = source.lastPort;
  card.cardText = source.cardText;
  card.interfaceText = source.interfaceText;
  card.microcode = source.microcode;
  card.sectionName = source.sectionName;
  // A card that is not configured gets no place either, even with the card profile open.
  if (card.configured && cardProfile != 0) card.section = PlaceIn(cardProfile, cardsFile, source.sectionName, nullptr);
  return card;
}

// The title comes from the first section of the driver's profile only. With sections A and B, a
// TITLE found just in B leaves the group's title unset.
DriverGroup GroupOf(const NifDriver &driver) {
  DriverGroup group;
  group.driverName = driver.driverName;
  group.portType = driver.portType;
  group.nifProfile = driver.profile;
  group.nifFile = PathOf(driver.profile);
  if (driver.profile != 0) {
    std::string first = ReadFirstName(driver.profile, nullptr);
    ProfileValue title = ReadProfileValue(driver.profile, first.c_str(), "TITLE");
    if (title.Found()) group.title = title.text;
  }
  return group;
}

}  // namespace

// Each kind reads only its own numbers: index for a COM port, card and port for a card port.
// Driver slots all share one name, so it cannot tell them apart.
std::string Slot::Name() const {
  switch (kind) {
    case kComPort: return ComPortName(index);
    case kCardPort: return CardPortName(card, port);
    case kDriverPort: return "driver";
    default: return "";
  }
}

std::string Node::NameOrSlot() const { return portName ? *portName : slot.Name(); }

// The name is tested before it is dereferenced; a node without one matches nothing, whatever its
// slot is called.
bool Node::Matches(std::string_view name) const { return Live() && portName && EqualsIgnoringCase(*portName, name); }

const Node *Inspection::FindByName(std::string_view name) const {
  return Search([name](const Node &node) { return node.Matches(name); });
}

// COM ports are tried before card ports, and driver slots not at all, since their common name
// would fit each of them. The result points into this view and must not outlive it.
const Node *Inspection::FindSlot(std::string_view slotName) const {
  for (const Node &node : comPorts)
    if (platform::SameNameKey(slotName, node.slot.Name())) return &node;
  for (const Node &node : cardPorts)
    if (platform::SameNameKey(slotName, node.slot.Name())) return &node;
  return nullptr;
}

std::string Inspection::NifFileOf(uint32_t nifProfile) const {
  // The test for 0 keeps a node without a profile from matching a group that has none either.
  for (const DriverGroup &group : driverGroups)
    if (nifProfile != 0 && group.nifProfile == nifProfile) return group.nifFile;
  return "";
}

// Takes the whole picture under one hold. The reads below also lock one by one, but without the
// outer hold another writer could change a profile between two nodes.
Inspection Inspect(const CFPortObject *object, Places places) {
  const bool placed = places == Places::kTaken;
  PortMutexHold hold;  // where it cannot be had, the view is taken all the same: it changes nothing
  Inspection view;
  view.definitionsProfile = object->hiniDefinitions;
  view.pcmProfile = object->hiniPcm;
  view.portsProfile = object->hiniPorts;
  // These paths are set ahead of the loops because NodeOf reads them from the half-built view.
  view.definitionsFile = PathOf(object->hiniDefinitions);
  view.pcmFile = PathOf(object->hiniPcm);
  view.portsFile = PathOf(object->hiniPorts);
  view.cardsFile = object->cardProfile;
  view.ppatFile = object->ppatFile;
  view.nifDirectory = object->nifDirectory;
  // Every slot gets a node, empty or not, so a node's position in the list equals its slot index.
  // The numbers a kind does not use are -1.
  for (int i = 0; i < kComPortCount; ++i)
    view.comPorts.push_back(NodeOf(object, view, object->comPorts[static_cast<size_t>(i)], Slot{kComPort, i, -1, -1}, placed));
  // Cards run outermost, so card 2, port 1 sits at position 2 * kPortsPerCard + 1.
  for (int c = 0; c < kCardCount; ++c)
    for (int p = 0; p < ruzivir::kPortsPerCard; ++p)
      view.cardPorts.push_back(NodeOf(object, view, object->cardPorts[static_cast<size_t>(c)][static_cast<size_t>(p)],
                                      Slot{kCardPort, -1, c, p}, placed));
  for (size_t i = 0; i < object->driverPorts.size(); ++i)
    view.driverPorts.push_back(NodeOf(object, view, object->driverPorts[i], Slot{kDriverPort, static_cast<int>(i), -1, -1}, placed));
  // Declared outside the loop so that one opened profile serves all cards. Without places the path
  // is passed empty, as no card section will be looked up.
  ProfileByPath cards(placed ? object->cardProfile : std::string());
  for (int n = 0; n < kCardCount; ++n)
    view.cards.push_back(CardOf(object->cards[static_cast<size_t>(n)], n, cards.hini(), view.cardsFile));
  for (const NifDriver &driver : object->nifDrivers) view.driverGroups.push_back(GroupOf(driver));
  return view;
}

std::string PreparedName(std::string_view text) { return ruzivir::PreparedName(std::string(text)); }

bool LeftToLibrary(std::string_view preparedName) { return ruzivir::LeftToLibrary(std::string(preparedName)); }

bool IsComDriver(std::string_view driverName) { return DefinitionKindOf(driverName) == ruzivir::kComPort; }

// The driver name decides the kind of port, and the kind decides how the section name is read as a
// slot.
std::string DefinitionSlotName(std::string_view driverName, std::string_view sectionName) {
  return SlotName(DefinitionSlotOf(DefinitionKindOf(driverName), sectionName));
}

namespace {

// Turns the library's pair, one value told apart and its opposite, into a fixed order. With values
// A and B, toldApartMeans set gives A, B; not set gives B, A.
DefinitionSetting Published(const ruzivir::DefinitionSetting &setting) {
  // A null key means there is no such setting for the driver; the default one is returned before
  // the key is used.
  if (setting.key == nullptr) return {};
  std::string toldApart = setting.toldApart, opposite = setting.opposite;
  return setting.toldApartMeans ? DefinitionSetting{setting.key, toldApart, opposite}
                                : DefinitionSetting{setting.key, opposite, toldApart};
}

}  // namespace

// Read() comes first, so a setting that is not read accepts no value; otherwise either spelling
// will do, in any case.
bool DefinitionSetting::Accepts(std::string_view value) const {
  return Read() && (EqualsIgnoringCase(value, on) || EqualsIgnoringCase(value, off));
}

DefinitionSetting ConnTypeSetting(std::string_view driverName) {
  return Published(ruzivir::ConnTypeSetting(DefinitionKindOf(driverName)));
}

// Unlike the connection type, this depends on the driver name itself as well as on the kind
// derived from it.
DefinitionSetting LineProtocolSetting(std::string_view driverName) {
  return Published(ruzivir::LineProtocolSetting(DefinitionKindOf(driverName), driverName));
}

int CardNumberOfSection(std::string_view sectionName) { return CardNumberOf(sectionName); }

void FreeNodeCopy(CFPortNode *node) { FreeExternalNode(node); }

}  // namespace ruzivir::inspect
