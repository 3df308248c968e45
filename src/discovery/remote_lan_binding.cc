// Remote LAN binding: the ports that the PCM profile's REMOTELAN sections
// name, through their PCM sections, become assigned to those PCMs.
#include <unordered_map>
#include <vector>

#include "discovery/discovery.h"
#include "discovery/discovery_observer.h"
#include "profile/profile_access.h"
#include "object/node_table.h"
#include "pcm_port_list.h"
#include "util/text.h"

namespace ruzivir {

namespace {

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

void BindName(CFPortObject *object, FixedSlotPorts &ports, const std::string &pcmSection, const std::string &name) {
  PortNode *found = ports.Find(name);
  if (found == nullptr) {
    Notice(object, {Finding::Kind::kPcmPortUnknown, SiteFile::kPcm, "", pcmSection, "PortName", name, ""});
    return;
  }
  BindPort(object, found, pcmSection);
}

std::vector<std::string> ListedNames(std::string_view portNames) {
  // The lists of every REMOTELAN section are held at once while the
  // definitions are read: each takes the room of its names only.
  std::vector<PortNameListItem> items = SplitPortNameList(portNames);
  std::vector<std::string> names;
  names.reserve(items.size());
  for (PortNameListItem &item : items) names.push_back(std::move(item.name));
  return names;
}

// Binds the names of a list, in its order.
void BindNames(CFPortObject *object, FixedSlotPorts &ports, const std::string &pcmSection,
               const std::vector<std::string> &names) {
  for (const std::string &name : names) BindName(object, ports, pcmSection, name);
}

// False when the section names no PCM, or its PCM lists no ports.
bool ReadSection(CFPortObject *object, const std::string &remoteLanSection, PcmPorts *read) {
  ProfileValue pcmName = ReadProfileValue(object->hiniPcm, remoteLanSection.c_str(), "PCMNAME");
  if (!pcmName.Found()) return false;
  ProfileValue portNames = ReadProfileValue(object->hiniPcm, pcmName.text.c_str(), "PortName");
  if (!portNames.Found()) return false;
  read->pcmName = std::move(pcmName.text);
  read->portNames = ListedNames(portNames.text);
  return true;
}

std::vector<PcmPorts> ReadLists(CFPortObject *object) {
  std::vector<PcmPorts> sections;
  VisitNameList(object->hiniPcm, nullptr, [object, &sections](const std::string &section) {
    if (!IsRemoteLanSection(section)) return true;
    PcmPorts read;
    if (ReadSection(object, UpperCase(Trimmed(section)), &read)) sections.push_back(std::move(read));
    return true;
  });
  return sections;
}

}  // namespace

char *PreparePortNameList(char *text) {
  for (char *c = text; *c != '\0' && *c != '\n'; ++c) {
    if (*c == '"') *c = ' ';
    else if (*c == ',') *c = kEsc;
  }
  return text;
}

void BindPcmPorts(CFPortObject *object, const std::string &pcmSection, const char *portNames) {
  FixedSlotPorts ports(object);
  BindNames(object, ports, pcmSection, ListedNames(portNames));
}

size_t RemoteLanLists::PortCount() const {
  size_t count = 0;
  for (const PcmPorts &section : sections) count += section.portNames.size();
  return count;
}

RemoteLanLists ReadRemoteLanLists(CFPortObject *object) {
  RemoteLanLists lists;
  uint64_t pcm = ProfileContentSerial(object->hiniPcm);
  // Two handles read one content exactly when they read the same file.
  lists.stay = pcm != ProfileContentSerial(object->hiniDefinitions) && pcm != ProfileContentSerial(object->hiniPorts);
  lists.sections = ReadLists(object);
  return lists;
}

void BindRemoteLanPorts(CFPortObject *object, RemoteLanLists &readBefore) {
  FixedSlotPorts ports(object);
  // Binding writes nothing: the lists read the same now as when they were
  // read, unless the definitions' writes went into the PCM profile.
  if (!readBefore.stay) readBefore.sections = ReadLists(object);
  for (const PcmPorts &section : readBefore.sections) BindNames(object, ports, section.pcmName, section.portNames);
}

}  // namespace ruzivir
