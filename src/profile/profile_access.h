// How the library itself reads and writes profile entries: with the work of
// the two exported wrappers (the hold, the query or write, the trimming),
// which those wrappers share, straight into strings rather than through the
// wrappers' heap blocks; name lists always taken apart by the rule of
// CFPortParseMultSections (FirstNameLength). Opening and closing profiles, and the content
// serial, go to the profile library directly.
#ifndef RUZIVIR_PROFILE_PROFILE_ACCESS_H
#define RUZIVIR_PROFILE_PROFILE_ACCESS_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ruzivir {

struct ProfileValue {
  std::string text;  // trimmed
  uint32_t size = 0;  // untrimmed size; 0 when the entry does not exist
  uint32_t result = 0;
  bool Found() const { return size != 0; }
};

// The work of CfPortGetHiniKeyValues (hold, query, trimming) into a string.
uint32_t GetHiniKeyValues(uint32_t hini, const char *section, const char *key, std::string *value, uint32_t *size);

// The same for several keys of one section in one hold, each value as
// ReadProfileValue reads it (trimmed, cut at its first NUL); the strings of
// values are reused.
void GetHiniEntryValues(uint32_t hini, const char *section, const char *const *keys, size_t count,
                        ProfileValue *values);

// The work of CfPortPutHiniKeyValues, with the write's result: the error of
// the write, or of the replace when the hold it took was the outermost.
uint32_t PutHiniKeyValues(uint32_t hini, const char *section, const char *key, const char *value);

// A number that changes whenever what a read of the profile would see
// changes; 0 for a handle that is not open. Lets a reader keep what it found
// for as long as the profile reads the same.
uint64_t ProfileContentSerial(uint32_t hini);

// ReadFirstName(hini, nullptr) into *name, with the profile's content serial
// (0 for a handle that is not open), in one hold.
uint64_t ReadSerialAndFirstName(uint32_t hini, std::string *name);

ProfileValue ReadProfileValue(uint32_t hini, const char *section, const char *key);
// A name list as CfPortGetHiniKeyValues hands it out (section names for
// section null, else a section's key names), taken apart name by name as
// CFPortParseMultSections does; empty names included.
class NameWalk {
 public:
  NameWalk(uint32_t hini, const char *section);
  NameWalk(const NameWalk &) = delete;
  NameWalk &operator=(const NameWalk &) = delete;
  // At least as many as the names still to come.
  size_t Bound() const;
  bool Next(std::string *name);

 private:
  std::string text_;
  char *list_ = nullptr;
  uint32_t size_ = 0;
  int32_t remaining_ = 0;
  size_t offset_ = 0;
};

// How CFPortParseMultSections takes the first name off a name list: the
// bytes before the first NUL, or all *remaining bytes when none comes first.
// Returns the name's length; *remaining drops by the name and its NUL.
size_t FirstNameLength(const char *list, int32_t *remaining);

// Section names (section null) or a section's key names, empty names left out.
std::vector<std::string> ReadNameList(uint32_t hini, const char *section);
// The same names, one at a time, without keeping them all: false from visit
// stops the walk.
void VisitNameList(uint32_t hini, const char *section, const std::function<bool(const std::string &)> &visit);
// Only the first name of the list, untrimmed; empty when there is none.
std::string ReadFirstName(uint32_t hini, const char *section);
// True when the write was made (or, inside an outer hold, accepted).
bool WriteProfileValue(uint32_t hini, const char *section, const char *key, const char *value);

// Quotes turned into blanks, then trimmed.
std::string WithoutQuotes(std::string text);
// Quotes removed, then every blank: how port and driver names are compared.
std::string PreparedName(std::string text);

}  // namespace ruzivir

#endif
