// undefine: removes a port's definition, so that its slot is available again.
#include "site_edit.h"

namespace ruzivir::tool {

namespace {

enum class LineKind { kBlank, kComment, kHeader, kOther };

LineKind KindOf(std::string_view line) {
  size_t first = line.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return LineKind::kBlank;
  if (line[first] == ';' || line[first] == '#') return LineKind::kComment;
  if (line[first] == '[' && line.find(']', first) != std::string_view::npos) return LineKind::kHeader;
  return LineKind::kOther;
}

// Removes the section's header, its entries and the blank lines after them.
// Comments at its end stay: they speak of the section that follows.
void RemoveDefinition(SiteEdit &edit, const std::string &section) {
  int header = edit.Document(EditedProfile::kDefinitions).SectionLine(section);
  std::string bytes = edit.Bytes(EditedProfile::kDefinitions);
  std::vector<size_t> starts{0};
  for (size_t pos = bytes.find('\n'); pos != std::string::npos; pos = bytes.find('\n', pos + 1)) starts.push_back(pos + 1);
  if (starts.back() != bytes.size()) starts.push_back(bytes.size());
  auto line = [&](size_t i) { return std::string_view(bytes).substr(starts[i], starts[i + 1] - starts[i]); };
  const size_t first = static_cast<size_t>(header - 1), lines = starts.size() - 1;
  size_t end = first + 1;  // one past the last line to remove
  for (size_t i = first + 1; i < lines && KindOf(line(i)) != LineKind::kHeader; ++i)
    if (KindOf(line(i)) != LineKind::kBlank && KindOf(line(i)) != LineKind::kComment) end = i + 1;
  while (end < lines && KindOf(line(end)) == LineKind::kBlank) ++end;
  bytes.erase(starts[first], starts[end] - starts[first]);
  edit.SetBytes(EditedProfile::kDefinitions, std::move(bytes));
}

EditOutcome Undefine(SiteEdit &edit, const std::string &name) {
  std::unique_ptr<CopiedSite> before = edit.OpenBefore();
  LocatedPort port = RequireConfigurablePort(before->object(), name);
  if (port.node->assigned) Refuse(Describe(port) + " is assigned to PCM '" + port.node->pcmName.value_or("") + "': unassign it first");
  const std::string section = *port.node->sectionName;
  RemoveDefinition(edit, section);
  std::unique_ptr<CopiedSite> after = edit.OpenAfter();
  if (std::optional<LocatedPort> still = FindPortByName(after->object(), name))
    Refuse("port '" + name + "' would still be defined, by " + Describe(*still));
  std::optional<LocatedPort> slot = port.kind == kDriverPort ? std::nullopt : FindSlot(after->object(), port.slot);
  return OutcomeOf(*port.node->portName, port, slot, *before, *after);
}

}  // namespace

void RegisterUndefineCommand(CLI::App &app, Invocation &invocation) {
  static std::string name;
  CLI::App *undefine = app.add_subcommand(
      "undefine", "remove the definition of a port that no PCM uses; its section of the port profile stays");
  undefine->add_option("port", name, "port name")->required();
  RunsAsEditCommand(undefine, invocation, [](SiteEdit &edit) { return Undefine(edit, name); });
}

}  // namespace ruzivir::tool
