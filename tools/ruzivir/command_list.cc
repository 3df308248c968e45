// list: the library's port lists, one entry per line or as a JSON array.
#include <iostream>

#include "tool.h"

namespace ruzivir::tool {

namespace {

struct ListOptions {
  std::string what;
  int card = -1;
  std::string type = "all";
};

using TypedList = char *(*)(CFPortObject *, int32_t, char **);

// Entries of one list, without its head ("PORTTYPE" ESC digit, or one word).
std::vector<std::string> Entries(char *list) {
  std::vector<std::string> items = SplitEscList(TakeString(list).c_str());
  size_t head = !items.empty() && items[0] == "PORTTYPE" ? 2 : 1;
  if (items.size() <= head) return {};
  return std::vector<std::string>(items.begin() + static_cast<long>(head), items.end());
}

std::vector<std::string> TypedEntries(CFPortObject *object, TypedList query, int32_t type, bool libraryTakesAll) {
  if (type != 4 || libraryTakesAll) {
    char *list = nullptr;
    return Entries(query(object, type, &list));
  }
  std::vector<std::string> all;
  for (int32_t each = 1; each <= 3; ++each) {
    std::vector<std::string> part = TypedEntries(object, query, each, false);
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

int RunList(const Invocation &invocation, const ListOptions &options) {
  OpenedSite site(invocation.global.Resolve(), invocation.global.dryRun);
  CFPortObject *object = site.object();
  int32_t type = ParsePortType(options.type);
  std::vector<std::string> entries;
  char *list = nullptr;
  if (options.what == "avail") entries = TypedEntries(object, CFPortGetAvailPorts, type, false);
  else if (options.what == "defined") entries = TypedEntries(object, CFPortGetXPorts, type, false);
  else if (options.what == "assigned") entries = TypedEntries(object, CFPortGetAssignedPorts, type, true);
  else if (options.what == "unassigned") entries = TypedEntries(object, CFPortGetUnAssignedPorts, type, true);
  else if (options.what == "cards") entries = Entries(CFPortGetConfigZantoCards(object, &list));
  else if (options.what == "card-ports") {
    if (options.card < 0) throw ToolError{"list card-ports needs a card number, 0 to 7", kUsage};
    entries = Entries(CFPortGetAvailZantoPorts(object, options.card, &list));
  }
  if (invocation.global.json) {
    PrintJson(entries);
  } else {
    for (const std::string &entry : entries) std::cout << entry << "\n";
  }
  return kOk;
}

}  // namespace

void RegisterListCommand(CLI::App &app, Invocation &invocation) {
  static ListOptions options;
  CLI::App *list = app.add_subcommand("list", "port lists: avail, defined, assigned, unassigned, card-ports N, cards");
  list->add_option("what", options.what, "which list")
      ->required()
      ->check(CLI::IsMember({"avail", "defined", "assigned", "unassigned", "card-ports", "cards"}));
  list->add_option("card", options.card, "card number, for card-ports")->check(CLI::Range(0, 7));
  list->add_option("--type", options.type, "com, card, driver or all (default all)")
      ->check(CLI::IsMember({"com", "card", "driver", "all"}));
  list->callback([&invocation] { invocation.run = [&invocation] { return RunList(invocation, options); }; });
}

}  // namespace ruzivir::tool
