// Names that give a slot other than they seem to, by the slot rules that
// opening reads them with (port_inspection.h), and names that give one
// slot, of which only the later one counts.
#include <map>
#include <optional>

#include "check.h"
#include "port_inspection.h"
#include "profile_document.h"

namespace ruzivir::tool {

namespace {

using platform::NameKey;
using platform::ProfileDocument;

std::string Value(const ProfileDocument &document, const std::string &section, const char *key) {
  std::string_view value;
  return document.FindValue(section, key, &value) ? inspect::PreparedName(value) : "";
}

// The slot a port definition takes, empty for a driver port or a bad slot.
std::string SlotOf(const ProfileDocument &definitions, const std::string &section) {
  if (Value(definitions, section, "PORTNAME").empty()) return "";
  return inspect::DefinitionSlotName(platform::UpperCase(Value(definitions, section, "DRIVERNAME")), section);
}

struct Named {
  std::string section, slot;
  std::string misread;  // why the name gives another slot than it seems to; empty when it does not
};

void CheckNames(const std::string &path, const ProfileDocument &document, const std::vector<Named> &names,
                const std::string &what, std::vector<Problem> *problems) {
  std::map<std::string, std::pair<std::string, int>> taken;  // slot -> section and line
  for (const Named &named : names) {
    int line = document.SectionLine(named.section);
    if (!named.misread.empty()) problems->push_back({"slot-misread", path, line, named.section, named.misread});
    auto [first, added] = taken.emplace(named.slot, std::make_pair(named.section, line));
    if (added) continue;
    const auto &[earlier, earlierLine] = first->second;
    problems->push_back({"slot-shared", path, line, named.section,
                         what + " [" + named.section + "] takes " + named.slot + ", as [" + earlier + "] of line " +
                             std::to_string(earlierLine) + " does: the later one counts, [" + earlier + "] is lost"});
    first->second = {named.section, line};
  }
}

}  // namespace

void CheckSlots(const SitePaths &paths, std::vector<Problem> *problems) {
  ProfileDocument definitions = ProfileDocument::Parse(ReadBytes(paths.definitions));
  std::vector<Named> ports;
  for (std::string_view name : definitions.SectionNames()) {
    // Opening reads no section of an empty name, so neither does the check.
    if (name.empty()) continue;
    std::string section(name), slot = SlotOf(definitions, section);
    if (slot.empty()) continue;
    ports.push_back({section, slot, NameKey(section) == slot ? "" : "port definition [" + section + "] is read as " + slot});
  }
  CheckNames(paths.definitions, definitions, ports, "port definition", problems);

  // A card section is read by its last character only: "CARD3" and "X3" both are card 3.
  ProfileDocument cards = ProfileDocument::Parse(ReadBytes(paths.cards));
  std::vector<Named> configured;
  for (std::string_view name : cards.SectionNames()) {
    if (name.empty()) continue;
    std::string section(name);
    int card = inspect::CardNumberOfSection(section);
    if (card >= inspect::kCards) continue;  // opening reports cards 8 and 9 itself
    bool endsInItsDigit = section.back() == '0' + card;
    configured.push_back({section, "card " + std::to_string(card),
                          endsInItsDigit ? "" : "card section [" + section + "] ends in no digit: it configures card 0"});
  }
  CheckNames(paths.cards, cards, configured, "card section", problems);
}

void CheckListedCardPorts(CFPortObject *object, const inspect::Inspection &site, const SitePaths &paths,
                          std::vector<Problem> *problems) {
  for (const inspect::Card &card : site.cards) {
    for (int p = 0; p < inspect::kPortsPerCard; ++p) {
      if (!card.HasPort(p)) continue;
      const inspect::Node &node = site.CardPort(card.number, p);
      std::string name = node.slot.Name();
      if (node.present || CFPortCOMInstalled(object, name.c_str()) != 1) continue;
      problems->push_back({"card-port-not-in-port-profile", paths.ports, 0, name,
                           "card port '" + name + "' is listed in the PPAT file, but the port profile has no [" + name +
                               "] with a PORTNAME: the port is left out"});
    }
  }
}

void CheckDefinedSlots(const inspect::Inspection &site, const SitePaths &paths, std::vector<Problem> *problems) {
  std::optional<ProfileDocument> definitions;  // read for a line only when there is a problem
  auto add = [&](const inspect::Node &node, const std::string &message) {
    if (!definitions) definitions = ProfileDocument::Parse(ReadBytes(paths.definitions));
    const std::string section = node.sectionName.value_or("");
    problems->push_back({"slot-not-given", paths.definitions, definitions->SectionLine(section), section, message});
  };
  for (const inspect::Node &node : site.cardPorts) {
    if (!node.Live()) continue;
    const inspect::Card &card = site.cards[static_cast<size_t>(node.slot.card)];
    if (card.HasPort(node.slot.port)) continue;
    std::string where = "card port definition [" + node.sectionName.value_or("") + "] is port " +
                        std::to_string(node.slot.port) + " of card " + std::to_string(node.slot.card);
    if (!card.configured) add(node, where + ", which the card profile does not configure");
    else if (card.firstPort < 0) add(node, where + ", which has no ports");
    else
      add(node, where + ", which has ports " + std::to_string(card.firstPort) + " to " + std::to_string(card.lastPort) + " only");
  }
  // A name that a present slot gives its port when defined without one:
  // defining that slot makes two ports of one name.
  site.Search([&](const inspect::Node &node) {
    if (!node.Live() || !node.configurable || !node.portName) return false;
    const inspect::Node *slot = site.FindSlot(*node.portName);
    if (slot != nullptr && slot != &node && slot->present)
      add(node, "definition [" + node.sectionName.value_or("") + "]: port name '" + *node.portName + "' is the name of slot " +
                    slot->slot.Name() + ", which its port carries by default");
    return false;
  });
  for (const inspect::Node &node : site.driverPorts) {
    if (!node.Live() || !node.configurable || !node.sectionName) continue;
    if (const inspect::Node *slot = site.FindSlot(*node.sectionName))
      add(node, "definition [" + *node.sectionName + "] of driver '" + node.driverName + "' makes driver port '" +
                    node.portName.value_or("") + "', not a port in slot " + slot->slot.Name() + ": that slot stays " +
                    (slot->Live() ? "as it is" : "available"));
  }
}

}  // namespace ruzivir::tool
