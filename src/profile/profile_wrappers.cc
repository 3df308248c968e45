// The two profile wrappers and the name-list parser: the only way the
// library reads or writes a profile entry.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "c_boundary.h"
#include "cfg_string.h"
#include "object/port_mutex.h"
#include "profile/profile_access.h"
#include "profile_batch.h"
#include "profile_queries.h"
#include "ruzivir.h"
#include "ruzivir_prot.h"

namespace ruzivir {

namespace {

// The wrapper's trimming: it works on the text before the first NUL, for a
// name list only its first name, and the bytes it frees stay inside the list.
void TrimAsTheWrapperDoes(char *text) {
  platform::CfgRemoveLeadSpace(text);
  platform::CfgRemoveTrailSpace(text);
}

}  // namespace

// CfPortGetHiniKeyValues for the library's own reads: the same hold, query
// and trimming, into a string instead of a new heap block.
uint32_t GetHiniKeyValues(uint32_t hini, const char *section, const char *key, std::string *value, uint32_t *size) {
  value->clear();
  *size = 0;
  if (hini < PROT_FIRST_HANDLE) return PROT_FIRST_HANDLE;
  PortMutexHold hold;
  // The size and the text of the entry, read in one step of the profile library.
  uint32_t result = platform::QueryProfileText(hini, section, key, value, size);
  TrimAsTheWrapperDoes(value->data());
  return result;
}

uint64_t ReadSerialAndFirstName(uint32_t hini, std::string *name) {
  name->clear();
  if (hini < PROT_FIRST_HANDLE) return 0;
  PortMutexHold hold;
  uint64_t serial = platform::ProfileSerialAndFirstSection(hini, name);
  // The first name of the list is the text the trimming works on.
  TrimAsTheWrapperDoes(name->data());
  name->resize(std::char_traits<char>::length(name->c_str()));
  return serial;
}

namespace {

// The text before the first NUL with blanks removed at both ends: what the
// wrapper's trimming and the cut at the NUL leave of a value.
void TrimValue(std::string *text) {
  std::string_view kept = platform::TrimBlanks(std::string_view(*text).substr(0, text->find('\0')));
  size_t begin = static_cast<size_t>(kept.data() - text->data());
  text->resize(begin + kept.size());
  text->erase(0, begin);
}

}  // namespace

void GetHiniEntryValues(uint32_t hini, const char *section, const char *const *keys, size_t count,
                        ProfileValue *values) {
  for (size_t i = 0; i < count; ++i) {
    values[i].text.clear();
    values[i].size = 0;
    values[i].result = PROT_FIRST_HANDLE;
  }
  if (hini < PROT_FIRST_HANDLE) return;
  PortMutexHold hold;
  platform::QueryProfileTexts(
      hini, section, keys, count,
      [](void *context, size_t i, std::string **text, uint32_t **size) -> uint32_t & {
        ProfileValue &value = static_cast<ProfileValue *>(context)[i];
        *text = &value.text;
        *size = &value.size;
        return value.result;
      },
      values);
  for (size_t i = 0; i < count; ++i) TrimValue(&values[i].text);
}

uint32_t PutHiniKeyValues(uint32_t hini, const char *section, const char *key, const char *value) {
  uint32_t result = PROT_NO_ERROR;
  {
    PortMutexHold hold;
    // A write made without the port mutex could undo another process's.
    if (!hold.held()) return PROT_ERROR_REFUSED;
    result = ProtWriteProfileString(hini, section, key, value);
  }
  return result != PROT_NO_ERROR ? result : platform::ProfileBatchResult();
}

uint64_t ProfileContentSerial(uint32_t hini) {
  if (hini < PROT_FIRST_HANDLE) return 0;
  PortMutexHold hold;
  return platform::ProfileContentSerialOf(hini);
}

}  // namespace ruzivir

using namespace ruzivir;

extern "C" {

void CfPortPutHiniKeyValues(uint32_t hini, const char *section, const char *key, const char *value) {
  Guarded([&] { PutHiniKeyValues(hini, section, key, value); });
}

uint32_t CfPortGetHiniKeyValues(uint32_t hini, const char *section, const char *key, char **value,
                                uint32_t *size) {
  *value = static_cast<char *>(std::calloc(1, 1));
  *size = 0;
  if (*value == nullptr) return 0;
  if (hini < PROT_FIRST_HANDLE) return PROT_FIRST_HANDLE;
  return Guarded<uint32_t>(0, [&]() -> uint32_t {
    std::string text;
    uint32_t result = GetHiniKeyValues(hini, section, key, &text, size);
    // Room for the reported size and one NUL more, all of it zero, so that a
    // name list always ends in a NUL whatever was counted.
    char *buffer = static_cast<char *>(std::calloc(std::max<size_t>(*size, text.size()) + 1, 1));
    if (buffer == nullptr) {
      *size = 0;
      return 0;
    }
    std::memcpy(buffer, text.data(), text.size());
    std::free(*value);
    *value = buffer;
    return result;
  });
}

char *CFPortParseMultSections(char **list, int32_t *remaining) {
  return Guarded<char *>(nullptr, [&]() -> char * {
    const char *names = *list;
    size_t taken = 0;
    while (*remaining > 0 && names[taken] != '\0') {
      ++taken;
      --*remaining;
    }
    char *name = static_cast<char *>(std::malloc(taken + 1));
    if (name == nullptr) return nullptr;
    std::memcpy(name, names, taken);
    name[taken] = '\0';
    --*remaining;  // the NUL that ends the name
    if (*remaining > 0) std::memmove(*list, *list + taken + 1, static_cast<size_t>(*remaining));
    return name;
  });
}

}  // extern "C"
