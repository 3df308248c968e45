// undefine: removes a port's definition, so that its slot is available again.
#include "site_edit.h"

namespace ruzivir::tool {

namespace {

EditOutcome Undefine(SiteEdit &edit, const std::string &name) {
  std::unique_ptr<CopiedSite> before = edit.OpenBefore();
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
      "undefine", "remove the definition of a port that no PCM uses; its section of the port profile stays");
  undefine->add_option("port", name, "port name")->required();
  RunsAsEditCommand(undefine, invocation, [](SiteEdit &edit) { return Undefine(edit, name); });
}

}  // namespace ruzivir::tool
