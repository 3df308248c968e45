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

EditOutcome Unassign(SiteEdit &edit, const std::string &portName) {
  std::unique_ptr<CopiedSite> before = edit.OpenBefore();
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
  CLI::App *unassign = app.add_subcommand("unassign", "take a port out of the port lists of its PCMs");
  unassign->add_option("PORT", name, "port name")->required();
  RunsAsEditCommand(unassign, invocation, [](SiteEdit &edit) { return Unassign(edit, name); });
}

}  // namespace ruzivir::tool
