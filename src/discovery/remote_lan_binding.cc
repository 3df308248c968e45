// Remote LAN binding: the ports that the PCM profile's REMOTELAN sections
// name, through their PCM sections, become assigned to those PCMs.
#include <cstring>

#include "cfg_string.h"
#include "discovery/discovery.h"
#include "discovery/discovery_observer.h"
#include "profile/profile_access.h"
#include "query/port_nodes.h"
#include "util/text.h"

namespace ruzivir {

namespace {

constexpr char kRemoteLan[] = "REMOTELAN";

void BindPort(CFPortObject *object, PortNode *found, const std::string &pcmSection) {
  if (found->portType == kDriverPort) {
    // A driver port is rewritten by delete and add: it moves to the end of
    // the driver ports (or into a free slot a caller left).
    PortNode copy = *found;
    copy.pcmName = pcmSection;
    copy.assigned = 1;
    DeletePortNode(object, copy.portName->c_str(), copy.portType);
    AddPortNode(object, copy.portType, copy);
    return;
  }
  // COM and card ports stay in their own slots: a port with a name of its own
  // would otherwise lose its node, or overwrite another port's.
  found->pcmName = pcmSection;
  found->assigned = 1;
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
  PreparePortNameList(portNames);
  platform::CfgRemoveLeadSpace(portNames);
  platform::CfgRemoveTrailSpace(portNames);
  while (portNames[0] != '\0') {
    std::string name = Trimmed(platform::CfgParseBuffer(&portNames));
    PortNode *found = FindPortNode(object, name.c_str(), kAllPortTypes);
    if (found == nullptr) {
      Notice(object, {Finding::Kind::kPcmPortUnknown, SiteFile::kPcm, "", pcmSection, "PortName", name, ""});
      continue;
    }
    BindPort(object, found, pcmSection);
  }
}

void BindRemoteLanSection(CFPortObject *object, const std::string &remoteLanSection) {
  ProfileValue pcmName = ReadProfileValue(object->hiniPcm, remoteLanSection.c_str(), "PCMNAME");
  if (!pcmName.Found()) return;
  ProfileValue portNames = ReadProfileValue(object->hiniPcm, pcmName.text.c_str(), "PortName");
  if (portNames.Found()) BindPcmPorts(object, pcmName.text, portNames.text.data());
}

void BindRemoteLanPorts(CFPortObject *object) {
  VisitNameList(object->hiniPcm, nullptr, [object](const std::string &section) {
    std::string name = UpperCase(Trimmed(section));
    if (name.compare(0, std::strlen(kRemoteLan), kRemoteLan) == 0) BindRemoteLanSection(object, name);
    return true;
  });
}

}  // namespace ruzivir
