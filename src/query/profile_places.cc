/*
 * Opens a profile by path for the life of an object, and turns a section or key into a file and
 * line. A line of 0 stands for not found all through and ends as an empty Place.
 */
#include "query/profile_places.h"

#include "profile_queries.h"
#include "ruzivir_prot.h"

namespace ruzivir::inspect {

ProfileByPath::ProfileByPath(const std::string &path) : hini_(path.empty() ? 0 : ProtOpenProfile(0, path.c_str())) {}

ProfileByPath::~ProfileByPath() {
  if (open()) ProtCloseProfile(hini_, 0);
}

bool ProfileByPath::open() const { return hini_ >= PROT_FIRST_HANDLE; }

Place PlaceIn(uint32_t hini, const std::string &file, const std::string &section, const char *key) {
  if (hini == 0 || section.empty()) return {};
  int line = key != nullptr ? platform::ProfileLineOf(hini, section.c_str(), key) : 0;
  // A missing key falls back to its section's line, which EntryPlace does not do.
  if (line == 0) line = platform::ProfileLineOf(hini, section.c_str(), nullptr);
  return line == 0 ? Place{} : Place{file, line};
}

Place EntryPlace(uint32_t hini, const std::string &file, const std::string &section, const char *key) {
  int line = hini == 0 || section.empty() ? 0 : platform::ProfileLineOf(hini, section.c_str(), key);
  return line == 0 ? Place{} : Place{file, line};
}

std::string PathOf(uint32_t hini) { return hini == 0 ? std::string() : platform::ProfilePathOf(hini); }

}  // namespace ruzivir::inspect
