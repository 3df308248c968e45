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
#include "text_rules.h"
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
std::string_view KeptOf(std::string_view text) { return platform::TrimBlanks(text.substr(0, text.find('\0'))); }

void TrimValue(std::string *text) {
  std::string_view kept = KeptOf(*text);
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
  bool names = section == nullptr || std::any_of(keys, keys + count, [](const char *key) { return key == nullptr; });
  if (names) {
    // A name list is joined and trimmed as the wrapper hands it out.
    for (size_t i = 0; i < count; ++i) {
      values[i].result = platform::QueryProfileText(hini, section, keys[i], &values[i].text, &values[i].size);
      TrimValue(&values[i].text);
    }
    return;
  }
  constexpr size_t kKeysAtOnce = 8;
  std::string_view wanted[kKeysAtOnce];
  for (size_t first = 0; first < count; first += kKeysAtOnce) {
    size_t some = std::min(count - first, kKeysAtOnce);
    for (size_t i = 0; i < some; ++i) {
      wanted[i] = keys[first + i];
      values[first + i].result = 0;  // what the string query gives for an entry that is not there
    }
    // Only the trimmed text is copied, straight from the profile: the value
    // as the wrapper would hand it out, with the size and result it reports.
    platform::VisitProfileValues(
        hini, section, wanted, some,
        [](void *context, size_t i, std::string_view copied, uint32_t size) {
          ProfileValue &value = static_cast<ProfileValue *>(context)[i];
          value.size = value.result = size;
          std::string_view kept = KeptOf(copied);
          value.text.append(kept.data(), kept.size());  // cleared above
        },
        values + first);
  }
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

size_t FirstNameLength(const char *list, int32_t *remaining) {
  size_t taken = 0;
  while (*remaining > 0 && list[taken] != '\0') {
    ++taken;
    --*remaining;
  }
  --*remaining;  // the NUL that ends the name
  return taken;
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
    size_t taken = FirstNameLength(*list, remaining);
    char *name = static_cast<char *>(std::malloc(taken + 1));
    if (name == nullptr) return nullptr;
    std::memcpy(name, *list, taken);
    name[taken] = '\0';
    if (*remaining > 0) std::memmove(*list, *list + taken + 1, static_cast<size_t>(*remaining));
    return name;
  });
}

}  // extern "C"
