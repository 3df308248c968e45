// The PCM profile's lists of ports: which sections are REMOTELAN sections,
// and how a PCM section's "PortName" value is taken apart into the names
// that remote LAN binding looks up. Published so that programs editing a
// list (the ruzivir tool) split it exactly as the binding does.
#ifndef RUZIVIR_PCM_PORT_LIST_H
#define RUZIVIR_PCM_PORT_LIST_H

#include <string>
#include <string_view>
#include <vector>

namespace ruzivir {

// A section of the PCM profile whose name, blanks trimmed and upper-cased,
// begins with "REMOTELAN"; its "PCMNAME" names a PCM section.
bool IsRemoteLanSection(std::string_view section);

// One item of a "PortName" list.
struct PortNameListItem {
  std::string text;  // as written, blanks trimmed: what an edit writes back
  std::string name;  // the port the binding looks for: quotes blanked, trimmed
};

// The items of a "PortName" value, in order. Items are split at commas, and
// at ESC bytes, up to the first line feed; what follows a line feed stays in
// the last item. A value that is blank once its quotes are blanked has no
// items; otherwise every comma makes one more item, empty ones included.
std::vector<PortNameListItem> SplitPortNameList(std::string_view value);

}  // namespace ruzivir

#endif  // RUZIVIR_PCM_PORT_LIST_H
