// ppat: what the PPAT file says of a port.
#include <iostream>

#include "tool.h"

namespace ruzivir::tool {

namespace {

std::string g_ppatName;

int RunPpat(const Invocation &invocation) {
  OpenedSite site(invocation.global.Resolve(), invocation.global.ShowsOnCopies());
  bool listed = CFPortCOMInstalled(site.object(), g_ppatName.c_str()) == 1;
  bool configurable = CFPortIsPortInPPATConfigurable(site.object(), g_ppatName.c_str()) == 1;
  if (invocation.global.json) {
    PrintJson({{"port", g_ppatName}, {"listed", listed}, {"configurable", configurable}});
  } else {
    // The PPAT query and a port's configurable flag differ for a port the
    // file does not list: the query answers no, the flag stays yes (only a
    // port marked N loses it). Both are said apart, as report says the flag.
    std::cout << g_ppatName << ": " << (listed ? "listed in the PPAT file" : "not listed in the PPAT file")
              << "; the PPAT query answers " << (configurable ? "configurable" : "not configurable")
              << (listed ? "" : " (report's CONFIGURABLE only says the file does not mark it N)") << "\n";
  }
  return listed ? kOk : kNotFound;
}

}  // namespace

void RegisterPpatCommand(CLI::App &app, Invocation &invocation) {
  CLI::App *ppat = app.add_subcommand("ppat", "whether the PPAT file lists a port, and what the PPAT query answers");
  ppat->add_option("NAME", g_ppatName, "port name")->required();
  ppat->callback([&invocation] { invocation.run = [&invocation] { return RunPpat(invocation); }; });
}

}  // namespace ruzivir::tool
