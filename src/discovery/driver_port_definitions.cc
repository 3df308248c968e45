// Driver ports: ports of drivers other than the COM and card drivers, each
// with a name no other driver port carries.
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
    if (FindDriverPort(object, candidate.c_str()) == -1) {
      taken.second = k + 1;  // the caller takes this one
      return candidate;
    }
  }
}

void CopyDriverTitle(CFPortObject *object, uint32_t nifProfile, const std::string &portName) {
  WriteProfileValue(object->hiniPorts, portName.c_str(), "TITLE", NifTitle(object, nifProfile).c_str());
}

}  // namespace

int32_t FindDriverPort(const CFPortObject *object, const char *portName) {
  return FindDriverPortIndex(object, portName);
}

void ReadDriverPortDefinition(CFPortObject *object, const std::string &sectionName, const std::string &driverName,
                              const std::string *preparedPortName) {
  const char *section = sectionName.c_str();
  uint32_t nifProfile = CFPortGetNifFileHandle(object, driverName.c_str(), kDriverPort);
  std::string given = GivenPortName(object, sectionName, preparedPortName);
  int32_t existing = FindDriverPort(object, given.c_str());
  if (existing != -1 && object->driverPorts[static_cast<size_t>(existing)].configurable == 0) {
    Notice(object, {Finding::Kind::kNotConfigurable, SiteFile::kDefinitions, "", sectionName, "PORTNAME", given, ""});
    return;
  }
  // The new node takes no part in its own name search until it is defined.
  PortNode appended;
  appended.nifProfile = nifProfile;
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
    Notice(object, {LeftToLibrary(given) ? Finding::Kind::kNameChosen : Finding::Kind::kNameRenamed,
                    SiteFile::kDefinitions, "", sectionName, "PORTNAME", given, portName});
    WriteQuotedPortName(object, sectionName, portName);
  }
  object->driverPorts[index].portName = portName;
  NoteDriverPortName(object, index);
  MakePortProfileEntry(object, portName);
  if (nifProfile != 0) {
    CopyDriverTitle(object, nifProfile, portName);
  } else {
    Notice(object, {Finding::Kind::kDriverWithoutNif, SiteFile::kDefinitions, "", sectionName, "DRIVERNAME", driverName, ""});
  }

  PortNode &node = object->driverPorts[index];
  node.defined = 1;
  node.present = 1;
  node.portType = kDriverPort;
  node.nonSwitched = WithoutQuotes(ReadProfileValue(object->hiniDefinitions, section, "CONNTYPE").text) == "0" ? 1 : 0;
  if (EqualsIgnoringCase(driverName, "XPLDLC$")) {
    node.lineProtocolFlag = 1;
  } else {
    node.lineProtocolFlag =
        WithoutQuotes(ReadProfileValue(object->hiniDefinitions, section, "LINEPROTOCOL").text) == "0" ? 1 : 0;
  }
}

}  // namespace ruzivir
