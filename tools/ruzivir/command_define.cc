// define: adds a port definition, in the form opening reads and writes it.
#include <cstring>

#include "check.h"
#include "site_edit.h"

namespace ruzivir::tool {

namespace {

// The strings are filled in by the parser. The option pointers are set at registration and belong
// to the CLI::App, so they must not be deleted here or used after it is gone.
struct DefineOptions {
  std::string section, driver, name, connType, lineProtocol;
  // Whether each was given: an empty value given is no value left out.
  const CLI::Option *nameGiven = nullptr, *connTypeGiven = nullptr, *lineProtocolGiven = nullptr;
};

using Kind = Finding::Kind;

// The driver name as opening compares it.
std::string PreparedDriver(const std::string &driver) { return platform::UpperCase(inspect::PreparedName(driver)); }

// A value of a setting must be one that opening tells apart or its
// opposite: any other is read as one of them without a word.
void CheckSetting(const char *option, const std::string &value, const CLI::Option *given,
                  const inspect::DefinitionSetting &setting) {
  // An option left out passes unchecked, while one given with an empty value goes on to the tests
  // below.
  if (given->count() == 0) return;
  if (!platform::CanStoreValue(value.c_str())) throw ToolError{"a value cannot hold a line break", kUsage};
  if (!setting.Accepts(value))
    throw ToolError{std::string(option) + " '" + value + "' is not read as a " + setting.key + " value: give " +
                        setting.on + " or " + setting.off,
                    kUsage};
}

// Checks what can be judged without opening the site, so a mistake on the command line ends as a
// usage error before any copy is made. Section and driver arrive in their trimmed and prepared
// forms; the message quotes the section as it was typed.
void CheckOptions(const DefineOptions &o, const std::string &section, const std::string &driver) {
  if (!platform::CanStoreSectionName(section.c_str()))
    throw ToolError{"section name '" + o.section + "' cannot be stored: it is empty or holds a bracket or a line break",
                    kUsage};
  if (driver.empty()) throw ToolError{"--driver needs a driver name", kUsage};
  if (o.nameGiven->count() > 0) CheckNewPortName(o.name);
  // Asked before the value is checked, so that a driver without a line protocol is told so, and
  // not that its value is wrong.
  if (o.lineProtocolGiven->count() > 0 && !inspect::LineProtocolSetting(driver).Read())
    throw ToolError{std::string(inspect::IsComDriver(driver) ? "COM ports have" : "driver '" + driver + "' has") +
                        " no line protocol: leave --line-protocol out",
                    kUsage};
  CheckSetting("--conn-type", o.connType, o.connTypeGiven, inspect::ConnTypeSetting(driver));
  CheckSetting("--line-protocol", o.lineProtocol, o.lineProtocolGiven, inspect::LineProtocolSetting(driver));
}

// The settings as opening read them from the changed site: a value that
// comes out otherwise would be written in vain.
void CheckSettingsRead(const LocatedPort &port, const DefineOptions &o, const std::string &driver) {
  // Each test compares two yes-or-no answers: does the port have the state, and was the "on" value
  // given? They must agree. If "on" is 1 for the connection type, giving 0 requires nonSwitched to
  // be other than 0. Empty values are skipped because Define does not write them.
  const inspect::DefinitionSetting connType = inspect::ConnTypeSetting(driver), protocol = inspect::LineProtocolSetting(driver);
  if (!o.connType.empty() && (port.node->nonSwitched == 0) != SameNameKey(o.connType, connType.on))
    Refuse(connType.key + "=" + o.connType + " would not be read as given");
  if (!o.lineProtocol.empty() && (port.node->lineProtocolFlag == 1) != SameNameKey(o.lineProtocol, protocol.on))
    Refuse(protocol.key + "=" + o.lineProtocol + " would not be read as given");
}

// The name the port will carry: the one asked for, else the one opening
// would choose, which is then written as opening would write it.
std::string SettleName(SiteEdit &edit, const std::string &section, const std::string &asked, const CopiedSite &after) {
  // Looks the port up by section, since its name is the very thing in question. An asked name must
  // come out exactly, letter case included. With none asked, the chosen name replaces UNSPECIFIED
  // in the edited document; the site passed in was opened before that edit and does not show it.
  std::optional<LocatedPort> port = FindPortBySection(after.object(), section);
  if (!port) Refuse("definition [" + section + "] makes no port");
  const std::string name = *port->node->portName;
  if (!asked.empty() && name != asked) Refuse("the port would be named '" + name + "', not '" + asked + "'");
  if (asked.empty()) edit.Document(EditedProfile::kDefinitions).SetValue(section, "PORTNAME", Quoted(name));
  return name;
}

// Writes the definition first and judges it by opening the result: the site is opened before and
// after the edit, and a refusal at any step throws, so no outcome is returned. The checks on the
// first opening come before SettleName, which may edit the document again.
EditOutcome Define(SiteEdit &edit, const DefineOptions &o) {
  const std::string section = Trimmed(o.section), driver = PreparedDriver(o.driver);
  CheckOptions(o, section, driver);
  if (edit.Document(EditedProfile::kDefinitions).SectionLine(section) != 0)
    Refuse("the definitions profile has a section [" + section + "] already; undefine or rename its port instead");
  std::unique_ptr<CopiedSite> before = edit.OpenBefore();
  edit.EndWithBlankLine(EditedProfile::kDefinitions);
  platform::ProfileDocument &definitions = edit.Document(EditedProfile::kDefinitions);
  // UNSPECIFIED leaves the choice of a name to the library; SettleName later puts the chosen one
  // in its place.
  definitions.SetValue(section, "PORTNAME", Quoted(o.name.empty() ? "UNSPECIFIED" : o.name));
  definitions.SetValue(section, "DRIVERNAME", driver);
  if (!o.connType.empty()) definitions.SetValue(section, inspect::ConnTypeSetting(driver).key, o.connType);
  if (!o.lineProtocol.empty()) definitions.SetValue(section, inspect::LineProtocolSetting(driver).key, o.lineProtocol);

  std::unique_ptr<CopiedSite> after = edit.OpenAfter();
  // Being renamed counts as a refusal here, although opening itself would accept the port under
  // its other name.
  if (const Finding *refusal = after->findings().About(
          section, {Kind::kBadComSlot, Kind::kBadCardSlot, Kind::kNotConfigurable, Kind::kDriverWithoutNif, Kind::kNameRenamed}))
    RefuseFor(*refusal);
  std::vector<Problem> misplaced;
  CheckDefinedSlots(after->object(), edit.paths(), &misplaced);
  // Problems that other sections already had do not stand in the way; only those of the new
  // section do.
  for (const Problem &problem : misplaced)
    if (SameNameKey(problem.section, section)) Refuse(problem.message);
  const std::string name = SettleName(edit, section, o.name, *after);
  std::optional<LocatedPort> port = FindPortBySection(after->object(), section);
  RequireFreeName(before->object(), name, port->node);
  // Stays empty for a driver port, which takes no fixed slot. For the other kinds it holds the
  // slot as it was before the edit, which must not be defined yet, and later serves as the earlier
  // state in the outcome.
  std::optional<LocatedPort> slot;
  if (port->kind != kDriverPort) {
    slot = FindSlot(before->object(), port->slot);
    if (slot->node->defined) Refuse("slot " + port->slot + " is defined already, by " + Describe(*slot));
  }
  if (o.name.empty()) after = edit.OpenAfter();  // the settled name is written: open once more
  // The second opening replaces the site that port pointed into, so port has to be looked up again
  // before it is used. The slot found earlier belongs to the untouched first site and stays valid.
  port = FindPortBySection(after->object(), section);
  if (!port || *port->node->portName != name) Refuse("definition [" + section + "] does not come out as port '" + name + "'");
  RequireOneCarrier(after->object(), name);
  CheckSettingsRead(*port, o, driver);
  return OutcomeOf(name, slot, port, *before, *after);
}

}  // namespace

void RegisterDefineCommand(CLI::App &app, Invocation &invocation) {
  // Static because the parser and the command's closure use it after this function has returned;
  // the closure can therefore do without a capture.
  static DefineOptions options;
  CLI::App *define = app.add_subcommand(
      "define",
      "add a port definition: a COM port (driver QTXSERL$, section COM1 to COM8), a card port (QTXCOPR$, section "
      "ZANTO0cc0p) or a driver port (any other driver, any section name); made only when opening the changed "
      "site gives the port as asked");
  define->add_option("SECTION", options.section, "the definition's section name")->required();
  define->add_option("--driver", options.driver, "DRIVERNAME of the port")->required();
  // The returned option is kept because its count tells an empty name that was given from a name
  // left out.
  options.nameGiven = define->add_option("--name", options.name, "the port's name (default: the one the library would choose)");
  options.connTypeGiven = define->add_option("--conn-type", options.connType, "CONN_TYPE of a COM port (SWITCHED or LEASED), CONNTYPE of other ports (1 switched, 0 not)");
  options.lineProtocolGiven = define->add_option("--line-protocol", options.lineProtocol, "LINEPROTOCOL of a card or driver port (0 sets the line protocol flag, 1 does not)");
  RunsAsEditCommand(define, invocation, [](SiteEdit &edit) { return Define(edit, options); });
}

}  // namespace ruzivir::tool
