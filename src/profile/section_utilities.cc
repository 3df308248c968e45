// Copying and renaming sections, and the quote helpers.
#include <cstdlib>
#include <cstring>

#include "c_boundary.h"
#include "cfg_string.h"
#include "object/port_mutex.h"
#include "profile/profile_access.h"
#include "ruzivir.h"
#include "util/text.h"

using namespace ruzivir;

extern "C" {

int32_t CFPortCopySection(uint32_t sourceHini, uint32_t targetHini, const char *sourceSection,
                          const char *targetSection) {
  // No hold of its own: each read and each write locks by itself.
  Guarded([&] {
    for (const std::string &key : ReadNameList(sourceHini, sourceSection)) {
      ProfileValue value = ReadProfileValue(sourceHini, sourceSection, key.c_str());
      if (value.Found() && !value.text.empty())
        WriteProfileValue(targetHini, targetSection, key.c_str(), value.text.c_str());
    }
  });
  return 1;
}

int32_t CFPortRenameHiniSection(uint32_t hini, char *oldSection, char *newSection) {
  platform::CfgRemoveSpace(oldSection);
  platform::CfgRemoveSpace(newSection);
  if (EqualsIgnoringCase(oldSection, newSection)) return 0;
  Guarded([&] {
    // One hold for the whole move: every write reaches the disk in one
    // replace when it ends, so no locking caller sees the section half moved.
    PortMutexHold hold;
    std::vector<std::string> keys = ReadNameList(hini, oldSection);
    // An old section that does not exist (or holds no key) moves nothing, and
    // a mistyped name must not destroy the section it was meant to replace.
    if (keys.empty()) return;
    std::vector<std::pair<std::string, std::string>> moved;
    for (const std::string &key : keys) {
      ProfileValue value = ReadProfileValue(hini, oldSection, key.c_str());
      if (value.Found()) moved.emplace_back(key, value.text);
    }
    WriteProfileValue(hini, newSection, nullptr, nullptr);
    for (const auto &[key, value] : moved) WriteProfileValue(hini, newSection, key.c_str(), value.c_str());
    WriteProfileValue(hini, oldSection, nullptr, nullptr);
  });
  return 1;
}

char *CFPortRemoveQuotes(char *text) {
  for (char *c = text; *c != '\0'; ++c)
    if (*c == '"') *c = ' ';
  platform::CfgRemoveLeadSpace(text);
  platform::CfgRemoveTrailSpace(text);
  return text;
}

char *CFPortPutOnQuotes(char **text) {
  size_t length = std::strlen(*text);
  char *quoted = static_cast<char *>(std::malloc(length + 3));
  if (quoted == nullptr) return nullptr;
  quoted[0] = '"';
  std::memcpy(quoted + 1, *text, length);
  quoted[length + 1] = '"';
  quoted[length + 2] = '\0';
  *text = quoted;
  return quoted;
}

}  // extern "C"
