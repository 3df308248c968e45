// A port's settings through the lookup chain: definition section, port
// profile, PCM profile, the driver's NIF file, the NIF file's default.
#include <cstdlib>

#include "c_boundary.h"
#include "discovery/discovery.h"
#include "cfg_string.h"
#include "object/port_mutex.h"
#include "object/port_object.h"
#include "profile/profile_access.h"
#include "ruzivir_prot.h"
#include "util/text.h"

namespace ruzivir {

namespace {

// The "PORTNAME" of a listed section as port names are compared with it:
// the section name trimmed, the value without blanks, then without quotes.
// False when the section has no "PORTNAME".
bool ComparedPortName(uint32_t hini, const std::string &listed, std::string *section, std::string *portName) {
  *section = Trimmed(listed);
  ProfileValue value = ReadProfileValue(hini, section->c_str(), "PORTNAME");
  if (!value.Found()) return false;
  platform::CfgRemoveSpace(value.text.data());
  CFPortRemoveQuotes(value.text.data());
  portName->assign(value.text.c_str());
  return true;
}

void RebuildDefinitionSections(DefinitionSectionIndex &index, uint32_t hini, uint64_t serial) {
  index.firstSection.clear();
  std::string section, portName;
  VisitNameList(hini, nullptr, [&](const std::string &listed) {
    if (ComparedPortName(hini, listed, &section, &portName)) index.firstSection.emplace(UpperCase(portName), section);
    return true;
  });
  index.hini = hini;
  index.serial = serial;
}

// The definition section's name as CFPortGetPortSecName finds it, "" when
// none matched: by a walk through the profile.
std::string WalkForDefinitionSection(uint32_t hini, const char *portName) {
  char *section = nullptr;
  CFPortGetPortSecName(hini, portName, &section);
  if (section == nullptr) throw std::bad_alloc();
  std::string name(section);
  std::free(section);
  return name;
}

// The same from the index while the definitions profile reads the same.
std::string DefinitionSectionOf(CFPortObject *object, const char *portName) {
  uint32_t hini = object->hiniDefinitions;
  uint64_t serial = ProfileContentSerial(hini);
  if (serial == 0) return std::string();
  DefinitionSectionIndex &index = object->definitionSections;
  if (index.hini != hini || index.serial != serial) RebuildDefinitionSections(index, hini, serial);
  auto found = index.firstSection.find(UpperCase(portName));
  return found == index.firstSection.end() ? std::string() : found->second;
}

bool LookUp(uint32_t hini, const char *section, const char *key, std::string *value) {
  ProfileValue read = ReadProfileValue(hini, section, key);
  if (!read.Found()) return false;
  *value = read.text;
  return true;
}

// The object's indexes are used only under the port mutex: without it
// another thread could be changing them.
bool LookUpPortKey(CFPortObject *object, const CFPortNode &node, const char *key, bool locked, std::string *value) {
  const char *portName = node.portName != nullptr ? node.portName : "";
  std::string section =
      locked ? DefinitionSectionOf(object, portName) : WalkForDefinitionSection(object->hiniDefinitions, portName);
  if (LookUp(object->hiniDefinitions, section.c_str(), key, value)) return true;
  if (LookUp(object->hiniPorts, portName, key, value)) return true;
  if (LookUp(object->hiniPcm, portName, key, value)) return true;
  if (node.nifProfile <= PROT_FIRST_HANDLE) return false;
  std::string firstSection =
      locked ? NifFirstSection(object, node.nifProfile) : ReadFirstName(node.nifProfile, nullptr);
  if (LookUp(node.nifProfile, firstSection.c_str(), key, value)) return true;
  return LookUp(node.nifProfile, key, "Default", value);
}

}  // namespace

}  // namespace ruzivir

using namespace ruzivir;

extern "C" {

int32_t CFPortGetPortSecName(uint32_t hini, const char *portName, char **sectionName) {
  *sectionName = CopyOut("");
  if (*sectionName == nullptr || portName == nullptr || hini < PROT_FIRST_HANDLE) return 0;
  return Guarded<int32_t>(0, [&]() -> int32_t {
    std::string section, name;
    int32_t result = 0;
    VisitNameList(hini, nullptr, [&](const std::string &listed) {
      if (!ComparedPortName(hini, listed, &section, &name) || !EqualsIgnoringCase(name, portName)) return true;
      char *found = CopyOut(section);
      if (found == nullptr) return false;
      std::free(*sectionName);
      *sectionName = found;
      result = 1;
      return false;
    });
    return result;
  });
}

int32_t CFPortGetPortKeyValue(CFPortObject *object, const CFPortNode *node, const char *key, char **value) {
  *value = CopyOut("");
  if (*value == nullptr || object == nullptr || node == nullptr || key == nullptr) return 0;
  return Guarded<int32_t>(0, [&]() -> int32_t {
    PortMutexHold hold;
    std::string found;
    if (!LookUpPortKey(object, *node, key, hold.held(), &found)) return 0;
    char *copy = CopyOut(found);
    if (copy == nullptr) return 0;
    std::free(*value);
    *value = copy;
    return 1;
  });
}

}  // extern "C"
