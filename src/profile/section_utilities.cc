// Copying and renaming sections, and the quote helpers.
#include <cstdlib>
#include <cstring>

#include "c_boundary.h"
#include "cfg_string.h"
#include "object/port_mutex.h"
#include "profile_document.h"
#include "profile_batch.h"
#include "profile/profile_access.h"
#include "ruzivir.h"
#include "util/text.h"

#include <string>
#include <utility>
#include <vector>

using namespace ruzivir;

extern "C" {

int32_t CFPortCopySection(uint32_t sourceHini, uint32_t targetHini, const char *sourceSection,
                          const char *targetSection) {
  // No hold of its own: each read and each write locks by itself. A write
  // that did not reach the disk makes the result 0.
  return Guarded<int32_t>(0, [&]() -> int32_t {
    bool allWritten = true;
    for (const std::string &key : ReadNameList(sourceHini, sourceSection)) {
      ProfileValue value = ReadProfileValue(sourceHini, sourceSection, key.c_str());
      if (value.Found() && !value.text.empty())
        allWritten &= WriteProfileValue(targetHini, targetSection, key.c_str(), value.text.c_str());
    }
    return allWritten ? 1 : 0;
  });
}

namespace {

bool SectionExists(uint32_t hini, const char *section) {
  for (const std::string &name : ReadNameList(hini, nullptr))
    if (EqualsIgnoringCase(name, section)) return true;
  return false;
}

using KeyValues = std::vector<std::pair<std::string, std::string>>;

// True when every key and value can be written into section as read: the
// move is made whole or not at all.
bool CanMoveInto(const char *section, const KeyValues &moved) {
  if (!platform::CanStoreSectionName(section)) return false;
  for (const auto &[key, value] : moved)
    if (!platform::CanStoreKeyName(key.c_str()) || !platform::CanStoreValue(value.c_str())) return false;
  return true;
}

}  // namespace

int32_t CFPortRenameHiniSection(uint32_t hini, char *oldSection, char *newSection) {
  platform::CfgRemoveSpace(oldSection);
  platform::CfgRemoveSpace(newSection);
  if (EqualsIgnoringCase(oldSection, newSection)) return 0;
  return Guarded<int32_t>(0, [&]() -> int32_t {
    bool allWritten = true;
    {
      // One hold for the whole move: every write reaches the disk in one
      // replace when it ends, so no locking caller sees the section half moved.
      PortMutexHold hold;
      // An old section that does not exist moves nothing, and a mistyped name
      // must not destroy the section it was meant to replace.
      if (!SectionExists(hini, oldSection)) return 1;
      KeyValues moved;
      for (const std::string &key : ReadNameList(hini, oldSection)) {
        ProfileValue value = ReadProfileValue(hini, oldSection, key.c_str());
        if (value.Found()) moved.emplace_back(key, value.text);
      }
      if (!CanMoveInto(newSection, moved)) return 0;
      allWritten &= WriteProfileValue(hini, newSection, nullptr, nullptr);
      for (const auto &[key, value] : moved) allWritten &= WriteProfileValue(hini, newSection, key.c_str(), value.c_str());
      allWritten &= WriteProfileValue(hini, oldSection, nullptr, nullptr);
    }
    // When this hold was the outermost, its end wrote the file.
    return allWritten && platform::ProfileBatchResult() == 0 ? 1 : 0;
  });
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
