// Remote LAN binding: the ports that the PCM profile's REMOTELAN sections
// name, through their PCM sections, become assigned to those PCMs.
#include <cstring>
#include <unordered_map>

#include "cfg_string.h"
#include "discovery/discovery.h"
#include "discovery/discovery_observer.h"
#include "profile/profile_access.h"
#include "query/port_nodes.h"
#include "util/text.h"

namespace ruzivir {

namespace {

constexpr char kRemoteLan[] = "REMOTELAN";

// The COM and card ports by upper-cased name, each name to the first node
// that the search of all port kinds visits. Binding changes neither their
// names nor whether they are present and defined, so the index answers as
// that search would for as long as the step runs.
class FixedSlotPorts {
 public:
  explicit FixedSlotPorts(CFPortObject *object) : object_(object) {
    for (PortNode &node : object->comPorts) Note(node);
    for (auto &card : object->cardPorts)
      for (PortNode &node : card) Note(node);
  }
  // What FindPortNode with all port kinds finds.
  PortNode *Find(const std::string &name) {
    auto it = byName_.find(UpperCase(name));
    if (it != byName_.end()) return it->second;
    return FindPortNode(object_, name.c_str(), kDriverPort);
  }

 private:
  void Note(PortNode &node) {
    if (node.present != 0 && node.defined != 0 && node.portName) byName_.emplace(UpperCase(*node.portName), &node);
  }
  CFPortObject *object_;
  std::unordered_map<std::string, PortNode *> byName_;
};

void BindPort(CFPortObject *object, PortNode *found, const std::string &pcmSection) {
  if (found->portType == kDriverPort) {
    // A driver port is rewritten by delete and add: it moves to the end of
    // the driver ports (or into a free slot a caller left).
    PortNode copy = *found;
    copy.pcmName = pcmSection;
    copy.assigned = 1;
    // The delete by name would find this very node: the first present,
    // defined driver port of the name.
    found->Reset();
    AddPortNode(object, copy.portType, copy);
    return;
  }
  // COM and card ports stay in their own slots: a port with a name of its own
  // would otherwise lose its node, or overwrite another port's.
  found->pcmName = pcmSection;
  found->assigned = 1;
}

void BindListedPorts(CFPortObject *object, FixedSlotPorts &ports, const std::string &pcmSection, char *portNames) {
  PreparePortNameList(portNames);
  platform::CfgRemoveLeadSpace(portNames);
  platform::CfgRemoveTrailSpace(portNames);
  while (portNames[0] != '\0') {
    std::string name = Trimmed(platform::CfgParseBuffer(&portNames));
    PortNode *found = ports.Find(name);
    if (found == nullptr) {
      Notice(object, {Finding::Kind::kPcmPortUnknown, SiteFile::kPcm, "", pcmSection, "PortName", name, ""});
      continue;
    }
    BindPort(object, found, pcmSection);
  }
}

void BindSection(CFPortObject *object, FixedSlotPorts &ports, const std::string &remoteLanSection) {
  ProfileValue pcmName = ReadProfileValue(object->hiniPcm, remoteLanSection.c_str(), "PCMNAME");
  if (!pcmName.Found()) return;
  ProfileValue portNames = ReadProfileValue(object->hiniPcm, pcmName.text.c_str(), "PortName");
  if (portNames.Found()) BindListedPorts(object, ports, pcmName.text, portNames.text.data());
}

}  // namespace

char *PreparePortNameList(char *text) {
  for (char *c = text; *c != '\0' && *c != '\n'; ++c) {
    if (*c == '"') *c = ' ';
    else if (*c == ',') *c = kEsc;
  }
  return text;
}

void BindPcmPorts(CFPortObject *object, const std::string &pcmSection, char *portNames) {
  FixedSlotPorts ports(object);
  BindListedPorts(object, ports, pcmSection, portNames);
}

void BindRemoteLanSection(CFPortObject *object, const std::string &remoteLanSection) {
  FixedSlotPorts ports(object);
  BindSection(object, ports, remoteLanSection);
}

void BindRemoteLanPorts(CFPortObject *object) {
  FixedSlotPorts ports(object);
  VisitNameList(object->hiniPcm, nullptr, [object, &ports](const std::string &section) {
    std::string name = UpperCase(Trimmed(section));
    if (name.compare(0, std::strlen(kRemoteLan), kRemoteLan) == 0) BindSection(object, ports, name);
    return true;
  });
}

}  // namespace ruzivir
