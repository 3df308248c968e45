// section: the section of a profile whose PORTNAME names a port.
#include <iostream>

#include "ruzivir_prot.h"
#include "tool.h"

namespace ruzivir::tool {

namespace {

struct SectionOptions {
  std::string profile, name;
};

// The three words stand for the site's own profiles and win over files of the same name: a file
// called pcm in the current directory has to be given as ./pcm. Any other text is used as a path,
// without resolving the site.
std::string ProfilePath(const Invocation &invocation, const std::string &profile) {
  if (profile == "definitions" || profile == "pcm" || profile == "ports") {
    SitePaths paths = invocation.global.Resolve();
    WarnAboutMissingInputs(paths);
    return profile == "definitions" ? paths.definitions : profile == "pcm" ? paths.pcm : paths.ports;
  }
  return profile;
}

int RunSection(const Invocation &invocation, const SectionOptions &options) {
  std::string path = ProfilePath(invocation, options.profile);
  uint32_t hini = ProtOpenProfile(0, path.c_str());
  // Values below the first handle are error codes, which ProfileErrorText puts into words.
  if (hini < PROT_FIRST_HANDLE) throw ToolError{"cannot open profile '" + path + "': " + ProfileErrorText(hini), kNotFound};
  char *section = nullptr;
  int32_t found = CFPortGetPortSecName(hini, options.name.c_str(), &section);
  // The string is taken and the profile closed before the result is tested, so the throw for a
  // port not found leaves no handle open.
  std::string name = TakeString(section);
  ProtCloseProfile(hini, 0);
  if (!found) throw ToolError{"no section of '" + path + "' names port '" + options.name + "'", kNotFound};
  if (invocation.global.json) PrintJson({{"profile", path}, {"port", options.name}, {"section", name}});
  else std::cout << name << "\n";
  return kOk;
}

}  // namespace

void RegisterSectionCommand(CLI::App &app, Invocation &invocation) {
  // Static because the lambda reads it once parsing is over, when this function has long returned.
  static SectionOptions options;
  CLI::App *section = app.add_subcommand("section", "the section of a profile whose PORTNAME names a port");
  section->add_option("PROFILE", options.profile, "definitions, pcm, ports, or a profile file")->required();
  section->add_option("NAME", options.name, "port name")->required();
  section->callback([&invocation] { invocation.run = [&invocation] { return RunSection(invocation, options); }; });
}

}  // namespace ruzivir::tool
