/*
 * Strips blanks and splits ESC-separated lists within the caller's own buffer, whose text never
 * grows.
 */
#include "cfg_string.h"

#include <cstring>
#include <string>

namespace ruzivir::platform {

void CfgRemoveLeadSpace(char *text) {
  size_t skip = 0;
  while (IsBlank(text[skip])) ++skip;
  // The ranges can overlap, which memcpy does not allow; + 1 moves the NUL too.
  if (skip > 0) std::memmove(text, text + skip, std::strlen(text + skip) + 1);
}

void CfgRemoveTrailSpace(char *text) {
  size_t length = std::strlen(text);
  while (length > 0 && IsBlank(text[length - 1])) --length;
  text[length] = '\0';
}

void CfgRemoveSpace(char *text) {
  char *out = text;
  for (const char *in = text; *in != '\0'; ++in) {
    // out never passes in, so no unread character is overwritten.
    if (!IsBlank(*in)) *out++ = *in;
  }
  *out = '\0';
}

char *CfgParseBuffer(char **list) {
  thread_local std::string field;
  char *text = *list;
  char *esc = std::strchr(text, kEsc);
  if (esc == nullptr) {
    field.assign(text);
    // The last field leaves the list empty, and further calls then return empty fields.
    text[0] = '\0';
  } else {
    field.assign(text, static_cast<size_t>(esc - text));
    std::memmove(text, esc + 1, std::strlen(esc + 1) + 1);
  }
  return field.data();
}

}  // namespace ruzivir::platform
