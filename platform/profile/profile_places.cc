/*
 * Answers where a handle's profile lives: its path, and the 1-based line of a section or key.
 */
#include "../profile_places.h"

#include "profile_store.h"

namespace ruzivir::platform {

std::string ProfilePathOf(uint32_t hini) { return ProfileStore::Instance().PathOf(hini); }

int ProfileLineOf(uint32_t hini, const char *section, const char *key) {
  return ProfileStore::Instance().LineOf(hini, section, key);
}

}  // namespace ruzivir::platform
