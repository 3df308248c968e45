// list: the library's port lists, one entry per line, or each as the port or card it names.
#include <iostream>

#include "card_view.h"
#include "port_view.h"
#include "tool.h"

namespace ruzivir::tool {

namespace {

// Answers the list subcommand by asking the library for one of six lists and printing what comes
// back. RegisterListCommand binds the command line to one static set of options and stores a
// closure; RunList, called through it later, opens the site, picks the query and cuts the raw
// answer into entries. With --json each entry is resolved to a card or port of the site's view;
// otherwise the entries become table rows or bare lines. Query and lookup share one OpenedSite, so
// an entry is looked up in the same site the library was asked about.
struct ListOptions {
  std::string what;
  int card = -1;
  std::string type = "all";
};

using TypedList = char *(*)(CFPortObject *, int32_t, char **);

std::string NameOr(const inspect::Node &node, const std::string &slot) { return node.portName.value_or(slot); }

// Entries of one list, without its head ("PORTTYPE" ESC digit, or one word).
std::vector<std::string> Entries(char *list) {
  std::vector<std::string> items = SplitEscList(TakeString(list).c_str());
  // PORTTYPE and its digit split into two items, so "PORTTYPE", "1", "COM1" has a head of 2 and
  // leaves "COM1"; a one-word head leaves everything after the first item.
  size_t head = !items.empty() && items[0] == "PORTTYPE" ? 2 : 1;
  // Covers an empty answer as well as a head with nothing after it; without this, begin() + head
  // could pass the end.
  if (items.size() <= head) return {};
  return std::vector<std::string>(items.begin() + static_cast<long>(head), items.end());
}

// Type 4 means all types. Where the query does not take it, types 1, 2 and 3 are asked in turn and
// their entries joined in that order. The recursion is one level deep, since those calls never
// pass 4.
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

// The node that a list entry stands for: the defined lists give port names,
// the others slots, and driver ports by their names; null for none. No two
// present, defined ports share a name: opening renames the later one.
const inspect::Node *NodeOf(const inspect::Inspection &site, const std::string &what, const std::string &entry) {
  // A defined entry skips the slot lookup, or a port named like another port's slot would resolve
  // to that slot.
  if (what != "defined")
    if (const inspect::Node *slot = site.FindSlot(entry)) return slot;
  return site.FindByName(entry);
}

std::vector<std::string> SlotAndName(const inspect::Inspection &site, const std::string &what, const std::string &entry) {
  const inspect::Node *node = NodeOf(site, what, entry);
  // An entry that resolves to nothing still gets a row here, whereas ListJson throws for it.
  if (node == nullptr) return {"-", entry};
  // The columns are slot, then port. A driver port's entry is already its name, so it goes second,
  // behind the section name; any other entry here is a slot and goes first.
  if (node->slot.kind == inspect::kDriverPort) return {node->sectionName.value_or("-"), entry};
  return {entry, NameOr(*node, entry)};
}

// Each entry as the port it stands for; a card's list names its ports by number.
nlohmann::json ListJson(const inspect::Inspection &site, const ListOptions &options, const std::vector<std::string> &entries) {
  nlohmann::json items = nlohmann::json::array();
  for (const std::string &entry : entries) {
    if (options.what == "cards") {
      // The remainder keeps the index inside the array whatever number the entry holds; std::stoi
      // throws if it holds none.
      items.push_back(CardJson(site.cards[static_cast<size_t>(std::stoi(entry)) % inspect::kCards]));
      continue;
    }
    // For card-ports the entry is only a port number, which means nothing without options.card;
    // RunList has checked that card before it comes here.
    const inspect::Node *node = options.what == "card-ports" ? &site.CardPort(options.card, std::stoi(entry) % inspect::kPortsPerCard)
                                                             : NodeOf(site, options.what, entry);
    if (node == nullptr) throw ToolError{"the library lists '" + entry + "', which is no port of the site", kNotFound};
    items.push_back(PortJson(ViewOf(*node)));
  }
  return options.what == "cards" ? nlohmann::json{{"cards", items}} : nlohmann::json{{"ports", items}};
}

void PrintCards(const inspect::Inspection &site, const std::vector<std::string> &entries) {
  std::vector<std::vector<std::string>> rows{{"CARD", "TYPE", "INTERFACE", "PORTS"}};
  for (const std::string &entry : entries) {
    const inspect::Card &card = site.cards[static_cast<size_t>(std::stoi(entry)) % inspect::kCards];
    // A negative firstPort means the card has no port range; otherwise first 0 and last 7 print as
    // "0-7".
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
  // The last argument decides how "all" is asked: avail and defined take three calls, one per
  // type, while assigned and unassigned hand 4 straight to the library. The two card lists ignore
  // --type.
  if (what == "avail") entries = TypedEntries(object, CFPortGetAvailPorts, type, false);
  else if (what == "defined") entries = TypedEntries(object, CFPortGetXPorts, type, false);
  else if (what == "assigned") entries = TypedEntries(object, CFPortGetAssignedPorts, type, true);
  else if (what == "unassigned") entries = TypedEntries(object, CFPortGetUnAssignedPorts, type, true);
  else if (what == "cards") entries = Entries(CFPortGetConfigZantoCards(object, &list));
  else if (what == "card-ports") {
    // -1 is the default and means that no CARD was given. It has to be refused before the next
    // check, where the cast to size_t would turn it into a huge index.
    if (options.card < 0) throw ToolError{"list card-ports needs a card number, 0 to 7", kUsage};
    if (!site.view().cards[static_cast<size_t>(options.card)].configured)
      throw ToolError{"card " + std::to_string(options.card) + " is not configured in '" + site.paths().cards + "'",
                      kNotFound};
    entries = Entries(CFPortGetAvailZantoPorts(object, options.card, &list));
  }
  if (invocation.global.json) {
    PrintJson(ListJson(site.view(), options, entries));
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
    for (const std::string &entry : entries) rows.push_back(SlotAndName(site.view(), what, entry));
    PrintTable(rows);
  } else {
    for (const std::string &entry : entries) std::cout << entry << "\n";
  }
  return kOk;
}

}  // namespace

void RegisterListCommand(CLI::App &app, Invocation &invocation) {
  // Static because the stored closure reads it after this function has returned; the lambdas use
  // it without capturing it.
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
