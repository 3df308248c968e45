// Small string helpers shared by the whole library.
#ifndef RUZIVIR_UTIL_TEXT_H
#define RUZIVIR_UTIL_TEXT_H

#include <cstdint>
#include <string>
#include <string_view>

namespace ruzivir {

constexpr char kEsc = '\x1b';

// Letter case of A to Z only, as every name comparison of the library.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);
std::string UpperCase(std::string_view text);
// A hash that names equal in that comparison share (FNV-1a of the upper-cased bytes).
uint64_t CaseBlindHash(std::string_view text);
// Leading and trailing blanks removed (the configuration string library's blanks).
std::string Trimmed(std::string_view text);
std::string_view TrimmedView(std::string_view text);
// Reads a decimal number as the C library's atoi does: leading blanks, an
// optional sign, digits up to the first other character; 0 without digits.
int DecimalValue(std::string_view text);

// A malloc'd, NUL-terminated copy for a caller; null when memory ran out.
char *CopyOut(std::string_view text);

}  // namespace ruzivir

#endif
