// rename: gives a port a new name everywhere the site names it: its
// definition, the PCM port lists and the PCM's and port profile's sections of
// the port.
#include "site_edit.h"

namespace ruzivir::tool {

namespace {

struct RenameOptions {
  std::string port, newName;
};

// Renames the sections so named in their headers alone, so that each keeps
// its place, its comments and its entries.
void RenameSection(SiteEdit &edit, EditedProfile profile, const std::string &from, const std::string &to,
                   const char *what) {
  platform::ProfileDocument &document = edit.Document(profile);
  // A port need not have a section of its own here, so a missing one is no error and leaves the
  // profile untouched.
  if (document.SectionLine(from) == 0) return;
  // When both names have the same key, the section found under the new name can be the very one
  // being renamed, so it is no clash.
  if (document.SectionLine(to) != 0 && !SameNameKey(from, to))
    Refuse("the " + std::string(what) + " has a section [" + to + "] already");
  document.RenameSection(from, to);
}

// Renames the port in every "PortName" list of the PCM profile.
void RenameInPortLists(platform::ProfileDocument &pcm, const std::string &from, const std::string &to) {
  for (std::string_view sectionName : pcm.SectionNames()) {
    std::string section(sectionName);
    std::string_view raw;
    if (!pcm.FindValue(section, "PortName", &raw)) continue;
    std::vector<PortNameListItem> items = SplitPortNameList(raw);
    bool renamed = false;
    for (PortNameListItem &item : items)
      if (SameNameKey(item.name, from)) {
        // An item keeps its quoting style: "COM5" in quotes becomes "COM7" in quotes, and a bare
        // COM5 becomes a bare COM7. The other items go back with the text they came with.
        item.text = item.text.find('"') != std::string::npos ? Quoted(to) : to;
        renamed = true;
      }
    // A list without the port is not set again, so it does not turn up as a change.
    if (renamed) pcm.SetValue(section, "PortName", JoinPortList(items));
  }
}

// The comparison is exact, so a new spelling with the same key still counts as a rename.
void CheckRename(const CopiedSite &before, const LocatedPort &port, const std::string &newName) {
  const std::string &oldName = *port.node->portName;
  if (oldName == newName) Refuse(Describe(port) + " carries that name already");
  RequireFreeName(before.object(), newName, port.node);
}

// Edits the documents first, then opens the edited copies and tests the result. Any refusal throws
// out of here before RunEditCommand reaches its commit.
EditOutcome Rename(SiteEdit &edit, const RenameOptions &o) {
  CheckNewPortName(o.newName);
  std::unique_ptr<CopiedSite> before = edit.OpenBefore();
  LocatedPort port = RequireConfigurablePort(before->object(), o.port);
  CheckRename(*before, port, o.newName);
  // The definition's section keeps its name through a rename, so it identifies the port in both
  // the old and the new site.
  const std::string oldName = *port.node->portName, section = *port.node->sectionName;
  edit.Document(EditedProfile::kDefinitions).SetValue(section, "PORTNAME", Quoted(o.newName));
  RenameInPortLists(edit.Document(EditedProfile::kPcm), oldName, o.newName);
  RenameSection(edit, EditedProfile::kPcm, oldName, o.newName, "PCM profile");
  // If both profiles are one file, the call above has renamed the section already.
  if (!edit.SharesFile(EditedProfile::kPcm, EditedProfile::kPorts))
    RenameSection(edit, EditedProfile::kPorts, oldName, o.newName, "port profile");
  platform::ProfileDocument &ports = edit.Document(EditedProfile::kPorts);
  std::string_view recorded;
  // Looked up under the new name because the section has been renamed by now. Only a PORTNAME that
  // repeats the old name follows; any other value stays.
  if (ports.FindValue(o.newName, "PORTNAME", &recorded) && SameNameKey(std::string(recorded), oldName))
    ports.SetValue(o.newName, "PORTNAME", o.newName);

  std::unique_ptr<CopiedSite> after = edit.OpenAfter();
  std::optional<LocatedPort> renamed = FindPortBySection(after->object(), section);
  if (!renamed || renamed->node->portName != o.newName)
    Refuse("definition [" + section + "] does not come out as port '" + o.newName + "'");
  RequireOneCarrier(after->object(), o.newName);
  // A port that had a PCM must still have the same one, which fails if a port list was missed. A
  // port without a PCM skips this test.
  if (port.node->assigned &&
      (!renamed->node->assigned || !SameNameKey(renamed->node->pcmName.value_or(""), port.node->pcmName.value_or(""))))
    Refuse("port '" + o.newName + "' would lose its PCM '" + port.node->pcmName.value_or("") + "'");
  return OutcomeOf(oldName, port, renamed, *before, *after);
}

}  // namespace

void RegisterRenameCommand(CLI::App &app, Invocation &invocation) {
  // Static because the parser fills it and the command reads it after this function has returned.
  static RenameOptions options;
  CLI::App *rename = app.add_subcommand(
      "rename", "rename a port in its definition, the PCM port lists and its sections of the PCM and port profiles");
  rename->add_option("PORT", options.port, "the port's name")->required();
  rename->add_option("NEWNAME", options.newName, "its new name")->required();
  RunsAsEditCommand(rename, invocation, [](SiteEdit &edit) { return Rename(edit, options); });
}

}  // namespace ruzivir::tool
