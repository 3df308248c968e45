#include "profile_queries.h"

#include "profile_store.h"

namespace ruzivir::platform {

uint32_t QueryProfileText(uint32_t hini, const char *section, const char *key, std::string *text, uint32_t *size) {
  return ProfileStore::Instance().QueryText(hini, section, key, text, size);
}

void QueryProfileTexts(uint32_t hini, const char *section, const char *const *keys, size_t count,
                       EntryDestination where, void *context) {
  ProfileStore::Instance().QueryTexts(hini, section, keys, count,
                                      [where, context](size_t i, std::string **text, uint32_t **size) -> uint32_t & {
                                        return where(context, i, text, size);
                                      });
}

uint64_t ProfileContentSerialOf(uint32_t hini) { return ProfileStore::Instance().ContentSerial(hini); }

uint64_t ProfileSerialAndFirstSection(uint32_t hini, std::string *name) {
  return ProfileStore::Instance().SerialAndFirstSection(hini, name);
}

std::string ProfilePathOf(uint32_t hini) { return ProfileStore::Instance().PathOf(hini); }

int ProfileLineOf(uint32_t hini, const char *section, const char *key) {
  return ProfileStore::Instance().LineOf(hini, section, key);
}

}  // namespace ruzivir::platform
