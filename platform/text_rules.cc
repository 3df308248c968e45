/*
 * Builds the upper-case keys names are compared by, and checks the folding and trimming rules at
 * compile time.
 */
#include "text_rules.h"

namespace ruzivir::platform {

static_assert(CaseBlindFnv<uint32_t>("Port") == CaseBlindFnv<uint32_t>("PORT") &&
                  CaseBlindFnv<uint64_t>("Port") == CaseBlindFnv<uint64_t>("pORT"),
              "names equal without regard to case share their hash");
// Bytes beyond ASCII keep their case, so these two stay different names.
static_assert(CaseBlindFnv<uint32_t>("\xe9") != CaseBlindFnv<uint32_t>("\xc9"), "only A to Z fold");
static_assert(TrimBlanks(" \tA B\t ") == "A B", "blanks are the space and the tab");

std::string UpperCase(std::string_view text) {
  std::string upper(text);
  for (char &c : upper) c = UpperAscii(c);
  return upper;
}

// Inner blanks stay: " Com 1\t" gives "COM 1".
std::string NameKey(std::string_view name) { return UpperCase(TrimBlanks(name)); }

}  // namespace ruzivir::platform
