// Small string helpers shared by the whole library.
#ifndef RUZIVIR_UTIL_TEXT_H
#define RUZIVIR_UTIL_TEXT_H

#include <cstdint>
#include <string>
#include <string_view>

#include "text_rules.h"

namespace ruzivir {

// The rules of blanks, letter case and the ESC separator live in the
// platform layer; the library uses them under these names.
using platform::EqualsIgnoringCase;
using platform::kEsc;
using platform::TrimBlanks;
using platform::UpperCase;
inline std::string Trimmed(std::string_view text) { return std::string(TrimBlanks(text)); }
// Reads a decimal number as the C library's atoi does: leading blanks, an
// optional sign, digits up to the first other character; 0 without digits.
int DecimalValue(std::string_view text);

// A malloc'd, NUL-terminated copy for a caller; null when memory ran out.
char *CopyOut(std::string_view text);

}  // namespace ruzivir

#endif
