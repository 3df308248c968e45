// undefine: removes a port's definition, so that its slot is available again.
#include "site_edit.h"

namespace ruzivir::tool {

namespace {

// The definitions opening refuses because they name a port that the PPAT
// file marks not configurable: removing them leaves that port as it is.
std::vector<std::string> RefusedSections(const CopiedSite &site, const std::string &name) {
  std::vector<std::string> sections;
  for (const Finding &finding : site.findings().findings)
    if (finding.kind == Finding::Kind::kNotConfigurable && SameNameKey(finding.subject, name)) sections.push_back(finding.section);
  return sections;
}

EditOutcome UndefineRefused(SiteEdit &edit, const CopiedSite &before, const LocatedPort &port, const std::string &name) {
  std::vector<std::string> sections = RefusedSections(before, name);
  if (sections.empty()) RequireConfigurablePort(before.object(), name);  // refuses: the port is the PPAT file's
  for (const std::string &section : sections)
    edit.Document(EditedProfile::kDefinitions).RemoveSectionWithItsComments(section);
  std::unique_ptr<CopiedSite> after = edit.OpenAfter();
  if (!RefusedSections(*after, name).empty()) Refuse("a definition naming port '" + name + "' would still be refused");
  std::optional<LocatedPort> kept = FindPortByName(after->object(), name);
  if (!kept || kept->node->configurable) Refuse(Describe(port) + " would not stay as the PPAT file gives it");
  return OutcomeOf(*port.node->portName, port, kept, before, *after);
}

EditOutcome Undefine(SiteEdit &edit, const std::string &name) {
  std::unique_ptr<CopiedSite> before = edit.OpenBefore();
  if (std::optional<LocatedPort> found = FindPortByName(before->object(), name); found && !found->node->configurable)
    return UndefineRefused(edit, *before, *found, name);
  LocatedPort port = RequireConfigurablePort(before->object(), name);
  if (port.node->assigned) Refuse(Describe(port) + " is assigned to PCM '" + port.node->pcmName.value_or("") + "': unassign it first");
  const std::string section = *port.node->sectionName;
  // As the administrator would by hand: the comment above the definition
  // speaks of it, and the blank line that set it apart is no longer needed.
  edit.Document(EditedProfile::kDefinitions).RemoveSectionWithItsComments(section);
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
      "undefine", "remove the definition of a port that no PCM uses; its section of the port profile stays. For a port that "
      "the PPAT file marks not configurable, remove the definitions that name it, which opening refuses");
  undefine->add_option("PORT", name, "port name")->required();
  RunsAsEditCommand(undefine, invocation, [](SiteEdit &edit) { return Undefine(edit, name); });
}

}  // namespace ruzivir::tool
