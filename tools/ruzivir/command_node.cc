// node: the port node of a defined port.
#include <cstdlib>
#include <iostream>

#include "port_view.h"
#include "tool.h"

namespace ruzivir::tool {

namespace {

struct NodeOptions {
  std::string name;
  std::string type = "all";
};

int RunNode(const Invocation &invocation, const NodeOptions &options) {
  OpenedSite site(invocation.global.Resolve(), invocation.global.ShowsOnCopies());
  CFPortNode *node = nullptr;
  if (CFPortGetPortNode(site.object(), options.name.c_str(), ParsePortType(options.type), &node) == 0)
    throw ToolError{"no present, defined port is named '" + options.name + "'", kNotFound};
  PortView view = ViewOf(*node, node->sectionName != nullptr ? node->sectionName : "", site.view().NifFileOf(node->nifProfile));
  FreeNode(node);
  nlohmann::json json = PortJson(view);
  json["portType"] = view.portType;
  if (invocation.global.json) {
    PrintJson(json);
    return kOk;
  }
  std::vector<std::vector<std::string>> rows;
  for (auto &[key, value] : json.items()) rows.push_back({key, value.is_string() ? value.get<std::string>() : value.dump()});
  PrintTable(rows);
  return kOk;
}

}  // namespace

void RegisterNodeCommand(CLI::App &app, Invocation &invocation) {
  static NodeOptions options;
  CLI::App *node = app.add_subcommand("node", "the port node of a present, defined port");
  node->add_option("NAME", options.name, "port name")->required();
  node->add_option("--type", options.type, "com, card, driver or all (default all)")
      ->check(CLI::IsMember({"com", "card", "driver", "all"}));
  node->callback([&invocation] { invocation.run = [&invocation] { return RunNode(invocation, options); }; });
}

}  // namespace ruzivir::tool
