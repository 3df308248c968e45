// Driver ports: ports of drivers other than the COM and card drivers, each
// with a name no other driver port carries.
#include "discovery/definition_settings.h"
#include "discovery/discovery.h"
#include "discovery/discovery_observer.h"
#include "profile/profile_access.h"
#include "ruzivir.h"
#include "util/text.h"

namespace ruzivir {

namespace {

constexpr size_t kClashNameStem = 10;

// The first of stem + first, stem + (first + 1), ... that no driver port
// carries. Numbers an earlier search of the same stem found taken are passed
// over: they are taken still, so the answer is the same.
std::string FirstFreeName(CFPortObject *object, const std::string &stem, size_t first) {
  auto [known, fresh] = object->takenNameNumbers.try_emplace(UpperCase(stem), first, first);
  std::pair<size_t, size_t> &taken = known->second;
  if (fresh || first < taken.first || first > taken.second) taken = {first, first};
  for (size_t k = taken.second;; ++k) {
    std::string candidate = stem + std::to_string(k);
    if (FindDriverPortIndex(object, candidate) == -1) {
      taken.second = k + 1;  // the caller takes this one
      return candidate;
    }
  }
}

// The NIF table does not change while the definitions are read: a driver
// that KnowDriverNifs did not find has no NIF profile for driver ports.
DefinitionLoad::DriverNif &DriverOf(DefinitionLoad &load, const std::string &driverName) {
  return load.drivers[driverName];
}

// True when the entry holds exactly text: a write of text would change nothing.
bool HoldsExactly(const ProfileValue &value, const std::string &text) {
  return value.Found() && value.size == text.size() + 1 && value.text == text;
}

// The port profile entries of a driver port: its "PORTNAME" when the profile
// has none, and the "TITLE" of its driver's NIF file.
void MakeDriverPortProfileEntry(CFPortObject *object, DefinitionLoad &load, DefinitionLoad::DriverNif &driver,
                                const std::string &portName) {
  if (driver.profile == 0) {
    MakePortProfileEntry(object, portName);
    return;
  }
  if (!load.titlesStay) {
    // The writes may change what the NIF file reads: each step in its turn.
    MakePortProfileEntry(object, portName);
    WriteForOpening(object, object->hiniPorts, portName.c_str(), "TITLE", NifTitle(object, driver.profile).c_str());
    return;
  }
  if (!driver.title) driver.title = NifTitleAt(object, driver.profile, driver.serial);
  static constexpr const char *kPortKeys[] = {"PORTNAME", "TITLE"};
  GetHiniEntryValues(object->hiniPorts, portName.c_str(), kPortKeys, 2, load.portEntries);
  if (!load.portEntries[0].Found())
    WriteForOpening(object, object->hiniPorts, portName.c_str(), "PORTNAME", portName.c_str());
  // A write that changes nothing costs as much as one that does.
  if (!HoldsExactly(load.portEntries[1], *driver.title))
    WriteForOpening(object, object->hiniPorts, portName.c_str(), "TITLE", driver.title->c_str());
}

}  // namespace

void KnowDriverNifs(CFPortObject *object, DefinitionLoad &load) {
  uint64_t definitions = ProfileContentSerial(object->hiniDefinitions);
  uint64_t ports = ProfileContentSerial(object->hiniPorts);
  load.drivers.reserve(object->nifDriverIndex.size());
  for (const auto &[upperCasedName, profiles] : object->nifDriverIndex) {
    uint32_t profile = profiles[kDriverPort - 1];
    if (profile == 0) continue;
    DefinitionLoad::DriverNif &driver = load.drivers[upperCasedName];
    driver.profile = profile;
    driver.serial = ProfileContentSerial(profile);
    // Two handles read one content exactly when they read the same file.
    if (driver.serial == definitions || driver.serial == ports) load.titlesStay = false;
  }
}

void ReadDriverPortDefinition(CFPortObject *object, DefinitionLoad &load, const std::string &sectionName,
                              const std::string &driverName) {
  DefinitionLoad::DriverNif &driver = DriverOf(load, driverName);
  const std::string &given = load.givenPortName;
  int32_t existing = FindDriverPortIndex(object, given);
  if (existing != -1 && object->driverPorts[static_cast<size_t>(existing)].configurable == 0) {
    Notice(object, {Finding::Kind::kNotConfigurable, SiteFile::kDefinitions, "", sectionName, "PORTNAME", given, ""});
    return;
  }
  // The new node takes no part in its own name search until it is defined.
  PortNode appended;
  appended.nifProfile = driver.profile;
  appended.sectionName = sectionName;
  appended.present = 0;
  appended.lineProtocolFlag = -1;
  object->driverPorts.push_back(std::move(appended));
  size_t index = object->driverPorts.size() - 1;
  size_t count = object->driverPorts.size();

  std::string portName;
  if (!LeftToLibrary(given) && existing == -1) {
    portName = given;
  } else {
    // Numbers are written as they are, however many digits they take.
    portName = LeftToLibrary(given) ? FirstFreeName(object, driverName, count)
                                    : FirstFreeName(object, given.substr(0, kClashNameStem) + ".", 1);
    if (Observed(object)) {
      Notice(object, {LeftToLibrary(given) ? Finding::Kind::kNameChosen : Finding::Kind::kNameRenamed,
                      SiteFile::kDefinitions, "", sectionName, "PORTNAME", given, portName});
    }
    WriteQuotedPortName(object, sectionName, portName);
  }
  object->driverPorts[index].portName = portName;
  NoteDriverPortName(object, index);
  MakeDriverPortProfileEntry(object, load, driver, portName);
  if (driver.profile == 0)
    Notice(object, {Finding::Kind::kDriverWithoutNif, SiteFile::kDefinitions, "", sectionName, "DRIVERNAME", driverName, ""});

  PortNode &node = object->driverPorts[index];
  node.defined = 1;
  node.present = 1;
  node.portType = kDriverPort;
  node.nonSwitched = ConnTypeSetting(kDriverPort).Means(load.entries[DefinitionLoad::kConnType].text) ? 0 : 1;
  if (LineProtocolIsFixed(driverName)) {
    node.lineProtocolFlag = 1;
  } else {
    node.lineProtocolFlag =
        LineProtocolSetting(kDriverPort, driverName).Means(load.entries[DefinitionLoad::kLineProtocol].text) ? 1 : 0;
  }
}

}  // namespace ruzivir
