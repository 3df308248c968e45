// The configuration string operations. Blanks are the space and the tab.
#ifndef RUZIVIR_PLATFORM_CFG_STRING_H
#define RUZIVIR_PLATFORM_CFG_STRING_H

#include "text_rules.h"

namespace ruzivir::platform {

// Each works in place on a writable, NUL-terminated string.
void CfgRemoveLeadSpace(char *text);
void CfgRemoveTrailSpace(char *text);
void CfgRemoveSpace(char *text);

// Returns the text before the first ESC of *list and moves the rest, after
// that ESC, to the start of the same memory (*list itself is not changed).
// The field lives in storage of the calling thread that stays valid until
// that thread's next call.
char *CfgParseBuffer(char **list);

}  // namespace ruzivir::platform

#endif
