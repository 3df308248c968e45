// The PCM profile's REMOTELAN sections and "PortName" lists, taken apart by
// the library's own rules and written back as the tool edits them.
#include "site_edit.h"

namespace ruzivir::tool {

std::string Quoted(const std::string &name) { return "\"" + name + "\""; }

std::vector<PcmBinding> PcmBindings(const platform::ProfileDocument &pcm) {
  std::vector<PcmBinding> bindings;
  for (std::string_view section : pcm.SectionNames()) {
    if (!IsRemoteLanSection(section)) continue;
    std::string_view value;
    if (!pcm.FindValue(section, "PCMNAME", &value) || Trimmed(value).empty()) continue;
    bindings.push_back({std::string(section), Trimmed(value)});
  }
  return bindings;
}

std::string JoinPortList(const std::vector<PortNameListItem> &items) {
  std::string list;
  for (const PortNameListItem &item : items) list += (list.empty() ? "" : ", ") + item.text;
  return list;
}

}  // namespace ruzivir::tool
