// What the profile library answers beyond its exported C calls, for the
// port core and the tool: an entry's text with its size in one lookup,
// several values of one section read in place, a profile's content serial,
// where a handle's file and an entry's line are, and how much of closed
// profiles is kept.
#ifndef RUZIVIR_PLATFORM_PROFILE_QUERIES_H
#define RUZIVIR_PLATFORM_PROFILE_QUERIES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ruzivir::platform {

// ProtQueryProfileSize and ProtQueryProfileString in one lookup: the
// entry's text (a name list with its NULs) and size. Returns what the
// string query would.
uint32_t QueryProfileText(uint32_t hini, const char *section, const char *key, std::string *text, uint32_t *size);

// QueryProfileText for several keys of one section, the section found once
// and the values read where they stand: found(context, i, value, size) for
// each key i the section holds, in key order, value being the bytes the
// string query copies (all after the '=', blanks and NULs kept) and size
// what it reports, while the profile library's lock keeps the bytes where
// they are. found copies what it keeps and calls nothing of the profile
// library.
using FoundValue = void (*)(void *context, size_t i, std::string_view value, uint32_t size);
void VisitProfileValues(uint32_t hini, const char *section, const std::string_view *keys, size_t count,
                        FoundValue found, void *context);

// A number that changes whenever what a read of the profile would see
// changes; 0 for a handle that is not open.
uint64_t ProfileContentSerialOf(uint32_t hini);
// That serial and the first name of the profile's section list as the string
// query gives it (before its first NUL, untrimmed; "" when there is none),
// in one lookup.
uint64_t ProfileSerialAndFirstSection(uint32_t hini, std::string *name);

// The views of closed profiles kept for the next open of their files: at
// most bytes of the files (64 MiB unless set), the one closed longest ago
// going first. 0 lets go of every view kept and keeps none from then on,
// for a process whose every run starts on files no earlier run can have
// read (a fuzz target) or that wants the memory back.
void SetKeptProfileViewBudget(size_t bytes);

// For diagnostics: the file behind a handle ("" for none), and the 1-based
// line (0 when unknown) of a section (key null) or an entry.
std::string ProfilePathOf(uint32_t hini);
int ProfileLineOf(uint32_t hini, const char *section, const char *key);

}  // namespace ruzivir::platform

#endif
