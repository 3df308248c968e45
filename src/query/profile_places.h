// Where the inspection finds a value: a profile opened by path for a while,
// and the place of a section or an entry in a profile, as the calling thread
// reads it.
#ifndef RUZIVIR_QUERY_PROFILE_PLACES_H
#define RUZIVIR_QUERY_PROFILE_PLACES_H

#include <cstdint>
#include <string>

#include "port_inspection.h"

namespace ruzivir::inspect {

// A profile opened by path for as long as it lives, to find lines in.
class ProfileByPath {
 public:
  explicit ProfileByPath(const std::string &path);
  ~ProfileByPath();
  ProfileByPath(const ProfileByPath &) = delete;
  ProfileByPath &operator=(const ProfileByPath &) = delete;
  uint32_t hini() const { return open() ? hini_ : 0; }

 private:
  bool open() const;
  uint32_t hini_;
};

// The place of a section (key null) or of an entry, else of its section;
// unknown when the profile has neither.
Place PlaceIn(uint32_t hini, const std::string &file, const std::string &section, const char *key);
// The place of the entry alone.
Place EntryPlace(uint32_t hini, const std::string &file, const std::string &section, const char *key);
// The file behind a profile handle; empty for 0.
std::string PathOf(uint32_t hini);

}  // namespace ruzivir::inspect

#endif
