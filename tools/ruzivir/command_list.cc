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

bool EqualsSlot(const std::string &a, const std::string &b) { return platform::EqualsIgnoringCase(a, b); }
std::string NameOr(const inspect::Node &node, const std::string &slot) { return node.portName.value_or(slot); }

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

// The port name that a list entry stands for: COM and card lists give slots,
// driver lists port names.
std::vector<std::string> SlotAndName(const inspect::Inspection &site, const std::string &entry) {
  for (const std::vector<inspect::Node> *slots : {&site.comPorts, &site.cardPorts})
    for (const inspect::Node &node : *slots)
      if (EqualsSlot(entry, node.slot.Name())) return {entry, NameOr(node, entry)};
  for (const inspect::Node &node : site.driverPorts)
    if (node.portName && EqualsSlot(entry, *node.portName)) return {node.sectionName.value_or("-"), entry};
  return {"-", entry};
}

void PrintCards(const inspect::Inspection &site, const std::vector<std::string> &entries) {
  std::vector<std::vector<std::string>> rows{{"CARD", "TYPE", "INTERFACE", "PORTS"}};
  for (const std::string &entry : entries) {
    const inspect::Card &card = site.cards[static_cast<size_t>(std::stoi(entry)) % inspect::kCards];
    std::string ports = card.firstPort < 0 ? "-" : std::to_string(card.firstPort) + "-" + std::to_string(card.lastPort);
    rows.push_back({entry, card.cardText ? *card.cardText : "type " + std::to_string(card.cardType) + " (unknown)",
                    card.interfaceText ? *card.interfaceText : "-", ports});
  }
  PrintTable(rows);
}

int RunList(const Invocation &invocation, const ListOptions &options) {
  OpenedSite site(invocation.global.Resolve(), invocation.global.ShowsOnCopies());
  CFPortObject *object = site.object();
  int32_t type = ParsePortType(options.type);
  std::vector<std::string> entries;
  char *list = nullptr;
  const std::string &what = options.what;
  if (what == "avail") entries = TypedEntries(object, CFPortGetAvailPorts, type, false);
  else if (what == "defined") entries = TypedEntries(object, CFPortGetXPorts, type, false);
  else if (what == "assigned") entries = TypedEntries(object, CFPortGetAssignedPorts, type, true);
  else if (what == "unassigned") entries = TypedEntries(object, CFPortGetUnAssignedPorts, type, true);
  else if (what == "cards") entries = Entries(CFPortGetConfigZantoCards(object, &list));
  else if (what == "card-ports") {
    if (options.card < 0) throw ToolError{"list card-ports needs a card number, 0 to 7", kUsage};
    if (!site.view().cards[static_cast<size_t>(options.card)].configured)
      throw ToolError{"card " + std::to_string(options.card) + " is not configured in '" + site.paths().cards + "'",
                      kNotFound};
    entries = Entries(CFPortGetAvailZantoPorts(object, options.card, &list));
  }
  if (invocation.global.json) {
    PrintJson(entries);
    return kOk;
  }
  if (what == "cards") {
    PrintCards(site.view(), entries);
  } else if (what == "card-ports") {
    std::vector<std::vector<std::string>> rows{{"PORT", "SLOT"}};
    for (const std::string &entry : entries)
      rows.push_back({entry, inspect::Slot{inspect::kCardPort, -1, options.card, std::stoi(entry)}.Name()});
    std::cout << "Available ports of card " << options.card << ":\n";
    PrintTable(rows);
  } else if (what == "assigned" || what == "unassigned") {
    std::vector<std::vector<std::string>> rows{{"SLOT", "PORT"}};
    for (const std::string &entry : entries) rows.push_back(SlotAndName(site.view(), entry));
    PrintTable(rows);
  } else {
    for (const std::string &entry : entries) std::cout << entry << "\n";
  }
  return kOk;
}

}  // namespace

void RegisterListCommand(CLI::App &app, Invocation &invocation) {
  static ListOptions options;
  CLI::App *list = app.add_subcommand("list", "port lists: avail, defined, assigned, unassigned, card-ports N, cards");
  list->add_option("WHAT", options.what, "which list")
      ->required()
      ->check(CLI::IsMember({"avail", "defined", "assigned", "unassigned", "card-ports", "cards"}));
  list->add_option("CARD", options.card, "card number, for card-ports")->check(CLI::Range(0, 7));
  list->add_option("--type", options.type, "com, card, driver or all (default all)")
      ->check(CLI::IsMember({"com", "card", "driver", "all"}));
  list->callback([&invocation] { invocation.run = [&invocation] { return RunList(invocation, options); }; });
}

}  // namespace ruzivir::tool
