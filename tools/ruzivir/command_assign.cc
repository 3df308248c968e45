// assign: gives a port to a PCM, through the PCM profile's REMOTELAN and PCM
// sections that the binding step of opening reads.
#include "site_edit.h"

namespace ruzivir::tool {

namespace {

struct AssignOptions {
  std::string port, pcm;
  bool create = false;
};

// The first REMOTELAN section free to be made: REMOTELAN1, REMOTELAN2, ...
std::string FreeRemoteLanSection(const platform::ProfileDocument &pcm) {
  for (int k = 1;; ++k)
    if (pcm.SectionLine("REMOTELAN" + std::to_string(k)) == 0) return "REMOTELAN" + std::to_string(k);
}

// The PCM section the binding step reads for that PCM, made with --create.
std::string PcmSection(SiteEdit &edit, const AssignOptions &o) {
  const platform::ProfileDocument &pcm = edit.Document(EditedProfile::kPcm);
  for (const PcmBinding &binding : PcmBindings(pcm))
    if (SameNameKey(binding.pcmSection, o.pcm)) return binding.pcmSection;
  if (!o.create) Refuse("PCM '" + o.pcm + "' is unknown: no REMOTELAN section of the PCM profile names it (--create makes one)");
  std::string remoteLan = FreeRemoteLanSection(pcm);
  edit.EndWithBlankLine(EditedProfile::kPcm);
  edit.Document(EditedProfile::kPcm).SetValue(remoteLan, "PCMNAME", o.pcm);
  if (edit.Document(EditedProfile::kPcm).SectionLine(o.pcm) == 0) edit.EndWithBlankLine(EditedProfile::kPcm);
  return o.pcm;
}

void AddToPortList(platform::ProfileDocument &pcm, const std::string &section, const std::string &name) {
  std::string_view raw;
  std::string list = pcm.FindValue(section, "PortName", &raw) ? Trimmed(raw) : "";
  // New items follow the list's own style: quoted when it quotes.
  bool quoted = list.empty() || list.find('"') != std::string::npos;
  std::string item = quoted ? Quoted(name) : name;
  pcm.SetValue(section, "PortName", list.empty() ? item : list + ", " + item);
}

EditOutcome Assign(SiteEdit &edit, const AssignOptions &o) {
  if (!platform::CanStoreSectionName(o.pcm.c_str()))
    throw ToolError{"PCM: '" + o.pcm + "' cannot be a section name", kUsage};
  std::unique_ptr<CopiedSite> before = edit.OpenBefore();
  LocatedPort port = RequireConfigurablePort(before->object(), o.port);
  const std::string name = *port.node->portName;
  if (port.node->assigned) {
    std::string current = port.node->pcmName.value_or("");
    if (SameNameKey(current, o.pcm)) Refuse(Describe(port) + " is assigned to PCM '" + current + "' already");
    Refuse(Describe(port) + " is assigned to PCM '" + current + "': unassign it first");
  }
  const std::string section = PcmSection(edit, o);
  AddToPortList(edit.Document(EditedProfile::kPcm), section, name);
  std::unique_ptr<CopiedSite> after = edit.OpenAfter();
  std::optional<LocatedPort> bound = FindPortBySection(after->object(), *port.node->sectionName);
  if (!bound || !bound->node->assigned || !SameNameKey(bound->node->pcmName.value_or(""), o.pcm)) {
    if (const Finding *unknown = after->findings().About(section, {Finding::Kind::kPcmPortUnknown})) RefuseFor(*unknown);
    Refuse(Describe(port) + " would not come out assigned to PCM '" + o.pcm + "'");
  }
  return OutcomeOf(name, port, bound, *before, *after);
}

}  // namespace

void RegisterAssignCommand(CLI::App &app, Invocation &invocation) {
  static AssignOptions options;
  CLI::App *assign = app.add_subcommand("assign", "give a present, defined port to a PCM (its PortName list in the PCM profile)");
  assign->add_option("PORT", options.port, "port name")->required();
  // A positional name: --pcm names the PCM profile, for every command alike.
  assign->add_option("PCM", options.pcm, "the PCM section's name")->required();
  assign->add_flag("--create", options.create, "make the PCM (a REMOTELAN section and the PCM section) when there is none");
  RunsAsEditCommand(assign, invocation, [](SiteEdit &edit) { return Assign(edit, options); });
}

}  // namespace ruzivir::tool
