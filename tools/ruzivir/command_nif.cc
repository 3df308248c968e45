// nif: the NIF file the library uses for a driver and port type.
#include <iostream>

#include "port_view.h"
#include "tool.h"

namespace ruzivir::tool {

namespace {

// Prints the path of the NIF file that the library picks for a driver and one port type. RunNif
// gets a profile handle from the library and has the site's view turn it into a path, so both
// steps need the same open site.
struct NifOptions {
  std::string driver, type;
};

int RunNif(const Invocation &invocation, const NifOptions &options) {
  int32_t type = ParsePortType(options.type);
  // 4 stands for all types, while the lookup needs a single one.
  if (type == 4) throw ToolError{"nif needs one port type: com, card or driver", kUsage};
  OpenedSite site(invocation.global.Resolve(), invocation.global.ShowsOnCopies());
  uint32_t profile = CFPortGetNifFileHandle(site.object(), options.driver.c_str(), type);
  std::string path = NifFileAsGiven(site.view().NifFileOf(profile));
  // An empty path is how a failed lookup shows.
  if (path.empty())
    throw ToolError{"no admitted NIF file serves driver '" + options.driver + "' with port type " + options.type, kNotFound};
  // The type is printed from its parsed number, not echoed as typed.
  if (invocation.global.json) PrintJson({{"driver", options.driver}, {"type", PortTypeName(type)}, {"nifFile", path}});
  else std::cout << path << "\n";
  return kOk;
}

}  // namespace

void RegisterNifCommand(CLI::App &app, Invocation &invocation) {
  static NifOptions options;
  CLI::App *nif = app.add_subcommand("nif", "the NIF file of a driver and port type");
  nif->add_option("DRIVER", options.driver, "driver name")->required();
  nif->add_option("TYPE", options.type, "com, card or driver")->required()->check(CLI::IsMember({"com", "card", "driver", "1", "2", "3"}));
  nif->callback([&invocation] { invocation.run = [&invocation] { return RunNif(invocation, options); }; });
}

}  // namespace ruzivir::tool
