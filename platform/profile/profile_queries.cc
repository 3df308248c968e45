/*
 * Lets callers holding only a handle number query the one process-wide ProfileStore.
 */
#include "profile_queries.h"

#include "profile_store.h"

namespace ruzivir::platform {

// A value's size is one more than text holds; a name list's size counts its NULs.
uint32_t QueryProfileText(uint32_t hini, const char *section, const char *key, std::string *text, uint32_t *size) {
  return ProfileStore::Instance().QueryText(hini, section, key, text, size);
}

void VisitProfileValues(uint32_t hini, const char *section, const std::string_view *keys, size_t count,
                        FoundValue found, void *context) {
  // The store's callback carries no context, so the lambda captures it.
  ProfileStore::Instance().VisitValues(
      hini, section, keys, count,
      [found, context](size_t i, std::string_view value, uint32_t size) { found(context, i, value, size); });
}

uint64_t ProfileContentSerialOf(uint32_t hini) { return ProfileStore::Instance().ContentSerial(hini); }

// Both come from one locked read, so the name belongs to that serial.
uint64_t ProfileSerialAndFirstSection(uint32_t hini, std::string *name) {
  return ProfileStore::Instance().SerialAndFirstSection(hini, name);
}

void SetKeptProfileViewBudget(size_t bytes) { ProfileStore::Instance().SetKeptViewBudget(bytes); }

std::string ProfilePathOf(uint32_t hini) { return ProfileStore::Instance().PathOf(hini); }

// A null key asks for the section's line.
int ProfileLineOf(uint32_t hini, const char *section, const char *key) {
  return ProfileStore::Instance().LineOf(hini, section, key);
}

}  // namespace ruzivir::platform
