// The PCM profile as the binding step reads it: REMOTELAN sections naming PCM
// sections, and each PCM's "PortName" list of comma-separated port names.
#include "site_edit.h"

namespace ruzivir::tool {

std::string Quoted(const std::string &name) { return "\"" + name + "\""; }

std::vector<PcmBinding> PcmBindings(const platform::ProfileDocument &pcm) {
  std::vector<PcmBinding> bindings;
  for (std::string_view section : pcm.SectionNames()) {
    std::string name = platform::NameKey(section);
    if (name.compare(0, 9, "REMOTELAN") != 0) continue;
    std::string_view value;
    if (!pcm.FindValue(section, "PCMNAME", &value) || Trimmed(value).empty()) continue;
    bindings.push_back({std::string(section), Trimmed(value)});
  }
  return bindings;
}

std::vector<std::string> PortListItems(const std::string &value) {
  std::vector<std::string> items;
  std::string list = value.substr(0, value.find('\n'));
  if (Trimmed(list).empty()) return items;
  size_t start = 0;
  for (;;) {
    size_t comma = list.find(',', start);
    items.push_back(Trimmed(std::string_view(list).substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return items;
}

std::string PortListName(const std::string &item) {
  std::string name = item;
  for (char &c : name)
    if (c == '"') c = ' ';
  return Trimmed(name);
}

std::string JoinPortList(const std::vector<std::string> &items) {
  std::string list;
  for (const std::string &item : items) list += (list.empty() ? "" : ", ") + item;
  return list;
}

}  // namespace ruzivir::tool
