// Where an open profile's values are: the file behind a handle, and the line
// of a section or an entry, as a read of the calling thread sees the profile
// (its own batch's changes included). For programs that tell a person where
// to look, never for reading values.
#ifndef RUZIVIR_PLATFORM_PROFILE_PLACES_H
#define RUZIVIR_PLATFORM_PROFILE_PLACES_H

#include <cstdint>
#include <string>

namespace ruzivir::platform {

// The path the profile's file was opened by; empty for a handle that is not open.
std::string ProfilePathOf(uint32_t hini);
// The 1-based line of the section's header (key null) or of the entry of
// key in it; 0 when the profile has none, or the handle is not open.
int ProfileLineOf(uint32_t hini, const char *section, const char *key);

}  // namespace ruzivir::platform

#endif
