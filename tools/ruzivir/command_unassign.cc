// unassign: takes a port out of every PCM port list that gives it to a PCM.
#include "site_edit.h"

namespace ruzivir::tool {

namespace {

// Removes the items naming the port; true when the list changed.
bool RemoveFromPortList(platform::ProfileDocument &pcm, const std::string &section, const std::string &name) {
  std::string_view raw;
  if (!pcm.FindValue(section, "PortName", &raw)) return false;
  std::vector<PortNameListItem> kept;
  bool removed = false;
  for (PortNameListItem &item : SplitPortNameList(raw)) {
    if (SameNameKey(item.name, name)) removed = true;
    else kept.push_back(std::move(item));
  }
  if (removed) pcm.SetValue(section, "PortName", JoinPortList(kept));
  return removed;
}

// Whether opening still finds a PCM port list naming a port no present,
// defined port carries.
bool NamedButUnknown(const CopiedSite &site, const std::string &name) {
  for (const Finding &finding : site.findings().findings)
    if (finding.kind == Finding::Kind::kPcmPortUnknown && SameNameKey(finding.subject, name)) return true;
  return false;
}

// A name that PCM port lists carry but no port does (check's "names port
// ..., which no present, defined port carries"): unassign takes it out of
// the lists all the same, as the mend of that finding.
EditOutcome UnassignUnknown(SiteEdit &edit, const CopiedSite &before, const std::string &name) {
  platform::ProfileDocument &pcm = edit.Document(EditedProfile::kPcm);
  bool listed = false;
  for (const PcmBinding &binding : PcmBindings(pcm)) listed = RemoveFromPortList(pcm, binding.pcmSection, name) || listed;
  if (!listed) throw ToolError{"no present, defined port is named '" + name + "', and no PCM port list names it", kNotFound};
  std::unique_ptr<CopiedSite> after = edit.OpenAfter();
  if (NamedButUnknown(*after, name)) Refuse("a PCM port list would still name '" + name + "'");
  return OutcomeOf(name, std::nullopt, std::nullopt, before, *after);
}

EditOutcome Unassign(SiteEdit &edit, const std::string &portName) {
  std::unique_ptr<CopiedSite> before = edit.OpenBefore();
  if (!FindPortByName(before->object(), portName)) return UnassignUnknown(edit, *before, portName);
  LocatedPort port = RequireConfigurablePort(before->object(), portName);
  if (!port.node->assigned) Refuse(Describe(port) + " is not assigned to any PCM");
  const std::string name = *port.node->portName;
  platform::ProfileDocument &pcm = edit.Document(EditedProfile::kPcm);
  for (const PcmBinding &binding : PcmBindings(pcm)) RemoveFromPortList(pcm, binding.pcmSection, name);
  std::unique_ptr<CopiedSite> after = edit.OpenAfter();
  std::optional<LocatedPort> freed = FindPortBySection(after->object(), *port.node->sectionName);
  if (!freed) Refuse(Describe(port) + " would no longer be defined");
  if (freed->node->assigned) Refuse(Describe(port) + " would still be assigned to PCM '" + freed->node->pcmName.value_or("") + "'");
  return OutcomeOf(name, port, freed, *before, *after);
}

}  // namespace

void RegisterUnassignCommand(CLI::App &app, Invocation &invocation) {
  static std::string name;
  CLI::App *unassign = app.add_subcommand("unassign", "take a port out of the port lists of its PCMs, or a name no port carries");
  unassign->add_option("PORT", name, "port name")->required();
  RunsAsEditCommand(unassign, invocation, [](SiteEdit &edit) { return Unassign(edit, name); });
}

}  // namespace ruzivir::tool
