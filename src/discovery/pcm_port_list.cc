// How the PCM profile lists its ports: REMOTELAN sections, and the items of
// a PCM section's "PortName" value.
#include "pcm_port_list.h"

#include <cassert>
#include <cstring>

#include "discovery/discovery.h"
#include "util/text.h"

namespace ruzivir {

namespace {

constexpr char kRemoteLan[] = "REMOTELAN";

}  // namespace

bool IsRemoteLanSection(std::string_view section) {
  return UpperCase(Trimmed(section)).compare(0, std::strlen(kRemoteLan), kRemoteLan) == 0;
}

std::vector<PortNameListItem> SplitPortNameList(std::string_view value) {
  // The prepared copy has a separator exactly where the value has an item's
  // end, so both are cut at the same places.
  std::string prepared(value);
  PreparePortNameList(prepared.data());
  std::vector<PortNameListItem> items;
  if (TrimBlanks(prepared).empty()) return items;
  size_t start = 0;
  for (;;) {
    size_t end = prepared.find(kEsc, start);
    size_t length = end == std::string::npos ? std::string::npos : end - start;
    items.push_back({Trimmed(value.substr(start, length)), Trimmed(std::string_view(prepared).substr(start, length))});
    if (end == std::string::npos) break;
    start = end + 1;
  }
  assert(!items.empty());
  return items;
}

}  // namespace ruzivir
