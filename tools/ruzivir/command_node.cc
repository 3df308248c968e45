// node: the port node of a defined port.
#include <cstdlib>
#include <iostream>
#include <memory>

#include "port_view.h"
#include "tool.h"

namespace ruzivir::tool {

namespace {

struct NodeOptions {
  std::string name;
  std::string type = "all";
};

// The slot of the node the library handed out: the first live node of that
// name and type, in the order the library searches.
inspect::Slot SlotOf(const inspect::Inspection &site, const std::string &name, int32_t type) {
  const inspect::Node *node = site.Search([&](const inspect::Node &each) {
    return each.Matches(name) && (type == inspect::kAllPortTypes || each.slot.kind == type);
  });
  if (node == nullptr) throw ToolError{"the library hands out port '" + name + "', which the site's view lacks", kNotFound};
  return node->slot;
}

int RunNode(const Invocation &invocation, const NodeOptions &options) {
  OpenedSite site(invocation.global.Resolve(), invocation.global.ShowsOnCopies());
  CFPortNode *node = nullptr;
  const int32_t type = ParsePortType(options.type);
  if (CFPortGetPortNode(site.object(), options.name.c_str(), type, &node) == 0)
    throw ToolError{"no present, defined port is named '" + options.name + "'", kNotFound};
  std::unique_ptr<CFPortNode, void (*)(CFPortNode *)> owned(node, FreeNode);
  PortView view = ViewOf(*node, SlotOf(site.view(), options.name, type), site.view().NifFileOf(node->nifProfile));
  nlohmann::json json = PortJson(view);
  if (invocation.global.json) {
    PrintJson(json);
    return kOk;
  }
  // The table people read names the library's port type by its number.
  json.erase("type");
  json["portType"] = view.portType;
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
