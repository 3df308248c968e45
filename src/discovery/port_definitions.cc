// Port definitions: every section of the definitions profile with a
// "PORTNAME" becomes a COM, card or driver port.
#include <cstdlib>
#include <exception>
#include <iterator>

#include "cfg_string.h"
#include "discovery/definition_settings.h"
#include "discovery/discovery.h"
#include "discovery/discovery_observer.h"
#include "object/port_slots.h"
#include "profile/profile_access.h"
#include "ruzivir.h"
#include "util/text.h"

namespace ruzivir {

namespace {

constexpr const char *kDefinitionKeys[] = {"PORTNAME", "DRIVERNAME", kConnTypeKey, kLineProtocolKey};
static_assert(std::size(kDefinitionKeys) == DefinitionLoad::kEntryCount, "one key for each entry of a definition");

// The naming rule of COM and card ports: a name of its own, or the section name.
void NameFixedSlotPort(CFPortObject *object, PortNode &node, const std::string &sectionName,
                       const std::string &given) {
  if (!LeftToLibrary(given)) {
    node.portName = given;
    return;
  }
  node.portName = sectionName;
  Notice(object, {Finding::Kind::kNameChosen, SiteFile::kDefinitions, "", sectionName, "PORTNAME", given, sectionName});
  WriteQuotedPortName(object, sectionName, sectionName);
}

// Room made ahead is only a help: when it cannot be had, the tables grow as
// they are filled, and every definition is still read.
template <typename Reserve>
void MakeRoomIfItCanBeHad(Reserve &&reserve) {
  try {
    reserve();
  } catch (const std::exception &) {
  }
}

}  // namespace

void MakePortProfileEntry(CFPortObject *object, const std::string &portName) {
  if (!ReadProfileValue(object->hiniPorts, portName.c_str(), "PORTNAME").Found())
    WriteForOpening(object, object->hiniPorts, portName.c_str(), "PORTNAME", portName.c_str());
}

bool LeftToLibrary(const std::string &givenName) {
  return givenName.empty() || EqualsIgnoringCase(givenName, "UNSPECIFIED");
}

void WriteQuotedPortName(CFPortObject *object, const std::string &sectionName, const std::string &portName) {
  char *original = CopyOut(portName);
  if (original == nullptr) throw std::bad_alloc();
  char *quoted = original;
  bool made = CFPortPutOnQuotes(&quoted) != nullptr;
  std::free(original);
  if (!made) throw std::bad_alloc();
  WriteForOpening(object, object->hiniDefinitions, sectionName.c_str(), "PORTNAME", quoted);
  std::free(quoted);
}

void AddNotConfigurablePort(CFPortObject *object, const char *portName) {
  PortNode node;
  node.defined = 1;
  node.portName = portName;
  node.sectionName = portName;
  node.present = 1;
  node.lineProtocolFlag = -1;
  node.portType = kDriverPort;
  node.configurable = 0;
  object->driverPorts.push_back(std::move(node));
  NoteDriverPortName(object, object->driverPorts.size() - 1);
  MakePortProfileEntry(object, portName);
}

void ReadComPortDefinition(CFPortObject *object, DefinitionLoad &load, const std::string &sectionName,
                           const std::string &driverName) {
  PortSlot slot = DefinitionSlotOf(kComPort, sectionName);
  if (!slot) {
    Notice(object, {Finding::Kind::kBadComSlot, SiteFile::kDefinitions, "", sectionName, "", "", ""});
    return;
  }
  PortNode &node = object->comPorts[static_cast<size_t>(slot.index)];
  node.nifProfile = CFPortGetNifFileHandle(object, driverName.c_str(), kComPort);
  node.sectionName = sectionName;
  NameFixedSlotPort(object, node, sectionName, load.givenPortName);
  MakePortProfileEntry(object, std::string(*node.portName));
  node.defined = 1;
  node.present = 1;
  node.portType = kComPort;
  const DefinitionSetting &connType = ConnTypeSetting(kComPort);
  node.nonSwitched = connType.Means(ReadProfileValue(object->hiniDefinitions, sectionName.c_str(), connType.key).text) ? 0 : 1;
  if (node.nifProfile == 0)
    Notice(object, {Finding::Kind::kDriverWithoutNif, SiteFile::kDefinitions, "", sectionName, "DRIVERNAME", driverName, ""});
}

void ReadCardPortDefinition(CFPortObject *object, DefinitionLoad &load, const std::string &sectionName,
                            const std::string &driverName) {
  PortSlot slot = DefinitionSlotOf(kCardPort, sectionName);
  if (!slot) {
    Notice(object, {Finding::Kind::kBadCardSlot, SiteFile::kDefinitions, "", sectionName, "", "", ""});
    return;
  }
  // The card table is not consulted: a definition makes its port present even
  // on a card that is not configured.
  PortNode &node = object->cardPorts[static_cast<size_t>(slot.card)][static_cast<size_t>(slot.port)];
  node.nifProfile = CFPortGetNifFileHandle(object, driverName.c_str(), kCardPort);
  node.sectionName = sectionName;
  NameFixedSlotPort(object, node, sectionName, load.givenPortName);
  MakePortProfileEntry(object, std::string(*node.portName));
  node.defined = 1;
  node.present = 1;
  node.portType = kCardPort;
  node.nonSwitched = ConnTypeSetting(kCardPort).Means(load.entries[DefinitionLoad::kConnType].text) ? 0 : 1;
  node.lineProtocolFlag = LineProtocolSetting(kCardPort, driverName).Means(load.entries[DefinitionLoad::kLineProtocol].text) ? 1 : 0;
  if (node.nifProfile == 0)
    Notice(object, {Finding::Kind::kDriverWithoutNif, SiteFile::kDefinitions, "", sectionName, "DRIVERNAME", driverName, ""});
}

void ClassifyDefinition(CFPortObject *object, DefinitionLoad &load, const std::string &sectionName) {
  const ProfileValue &driver = load.entries[DefinitionLoad::kDriverName];
  if (driver.result == 0) {
    Notice(object, {Finding::Kind::kNoDriverName, SiteFile::kDefinitions, "", sectionName, "DRIVERNAME", "", ""});
    return;
  }
  std::string driverName = UpperCase(PreparedName(driver.text));
  switch (DefinitionKindOf(driverName)) {
    case kCardPort: ReadCardPortDefinition(object, load, sectionName, driverName); break;
    case kComPort: ReadComPortDefinition(object, load, sectionName, driverName); break;
    default: ReadDriverPortDefinition(object, load, sectionName, driverName); break;
  }
}

void LoadPortDefinitions(CFPortObject *object, size_t bindsToCome) {
  std::string notConfigurable;
  GetPPATNotConfigurableList(object, &notConfigurable);
  char *items = notConfigurable.data();
  while (items[0] != '\0') AddNotConfigurablePort(object, platform::CfgParseBuffer(&items));
  DefinitionLoad load;
  KnowDriverNifs(object, load);
  NameWalk sections(object->hiniDefinitions, nullptr);
  // Room for a driver port per section and for every move binding makes, at
  // once: growing the table copies every node, and for a while holds both.
  // Room that cannot be had now is only a help missed.
  size_t sectionCount = sections.Bound();
  MakeRoomIfItCanBeHad([&] { object->driverPorts.reserve(object->driverPorts.size() + sectionCount + bindsToCome); });
  MakeRoomIfItCanBeHad([&] { object->driverPortIndex.Reserve(object->driverPorts.size() + sectionCount); });
  std::string section;
  while (sections.Next(&section)) {
    if (section.empty()) continue;
    GetHiniEntryValues(object->hiniDefinitions, section.c_str(), kDefinitionKeys, DefinitionLoad::kEntryCount,
                       load.entries);
    load.givenPortName = PreparedName(load.entries[DefinitionLoad::kPortName].text);
    if (!load.givenPortName.empty()) ClassifyDefinition(object, load, section);
  }
  // Names may be freed from here on: what was taken says nothing any more.
  object->takenNameNumbers.clear();
}

}  // namespace ruzivir
