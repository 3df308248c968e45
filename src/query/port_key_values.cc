// A port's settings through the lookup chain: definition section, port
// profile, PCM profile, the driver's NIF file, the NIF file's default.
#include <cstdlib>

#include "c_boundary.h"
#include "cfg_string.h"
#include "object/port_mutex.h"
#include "object/port_object.h"
#include "profile/profile_access.h"
#include "ruzivir_prot.h"
#include "util/text.h"

namespace ruzivir {

namespace {

// The definition section's name, "" when none matched.
std::string DefinitionSectionOf(uint32_t hini, const char *portName) {
  char *section = nullptr;
  CFPortGetPortSecName(hini, portName, &section);
  if (section == nullptr) throw std::bad_alloc();
  std::string name(section);
  std::free(section);
  return name;
}

bool LookUp(uint32_t hini, const char *section, const char *key, std::string *value) {
  ProfileValue read = ReadProfileValue(hini, section, key);
  if (!read.Found()) return false;
  *value = read.text;
  return true;
}

bool LookUpPortKey(const CFPortObject *object, const CFPortNode &node, const char *key, std::string *value) {
  const char *portName = node.portName != nullptr ? node.portName : "";
  std::string section = DefinitionSectionOf(object->hiniDefinitions, portName);
  if (LookUp(object->hiniDefinitions, section.c_str(), key, value)) return true;
  if (LookUp(object->hiniPorts, portName, key, value)) return true;
  if (LookUp(object->hiniPcm, portName, key, value)) return true;
  if (node.nifProfile <= PROT_FIRST_HANDLE) return false;
  std::string firstSection = ReadFirstName(node.nifProfile, nullptr);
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
    for (const std::string &listed : ReadNameList(hini, nullptr)) {
      std::string section = Trimmed(listed);
      ProfileValue value = ReadProfileValue(hini, section.c_str(), "PORTNAME");
      if (!value.Found()) continue;
      std::string name = value.text;
      platform::CfgRemoveSpace(name.data());
      CFPortRemoveQuotes(name.data());
      if (!EqualsIgnoringCase(name.c_str(), portName)) continue;
      char *found = CopyOut(section);
      if (found == nullptr) return 0;
      std::free(*sectionName);
      *sectionName = found;
      return 1;
    }
    return 0;
  });
}

int32_t CFPortGetPortKeyValue(CFPortObject *object, const CFPortNode *node, const char *key, char **value) {
  *value = CopyOut("");
  if (*value == nullptr || object == nullptr || node == nullptr || key == nullptr) return 0;
  return Guarded<int32_t>(0, [&]() -> int32_t {
    PortMutexHold hold;
    std::string found;
    if (!LookUpPortKey(object, *node, key, &found)) return 0;
    char *copy = CopyOut(found);
    if (copy == nullptr) return 0;
    std::free(*value);
    *value = copy;
    return 1;
  });
}

}  // extern "C"
