// map --html: a picture of every port of a site, coloured by state.
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

#include "map_page.h"
#include "port_view.h"

namespace ruzivir::tool {

namespace {

// Draws the ports of a site as one HTML page. RunMap opens the site on copies, Gather turns its
// nodes into MapData through PortOf and CardOf, and RenderMapPage makes the text, which goes to
// standard output or a file, or is only measured on a dry run. A port's state is the first test
// that fits, so an absent port counts as not-present even if it is assigned. Gather builds the PCM
// index last, from the ports already collected, so a port left out of the picture is missing there
// too.
std::string StateOf(const PortView &port) {
  if (!port.present) return "not-present";
  if (!port.configurable) return "not-configurable";
  if (!port.defined) return "available";
  return port.assigned ? "assigned" : "defined";
}

// The PCM name is passed on only for a port that is assigned, defined and present; otherwise it
// stays empty, which keeps the port out of Gather's PCM index.
MapPort PortOf(const inspect::Node &node) {
  PortView view = ViewOf(node);
  MapPort port{view.name, view.slot.Name(), StateOf(view), view.assigned && view.defined && view.present ? view.pcm : "", {}};
  // Held in a variable because items() refers to the json it walks, which must outlive the loop.
  // Strings are taken with get, since dump would put quotes round them.
  const nlohmann::json json = PortJson(view);
  // The page shows the port's name and its box's place already.
  for (auto &[key, value] : json.items())
    if (key != "name" && key != "type") port.fields.push_back({key, value.is_string() ? value.get<std::string>() : value.dump()});
  return port;
}

// The title is also the grouping key in Gather, so ports that are not configurable share one group
// whatever their driver.
std::string DriverOf(const inspect::Node &node) {
  if (!node.configurable) return "Not configurable (PPAT file)";
  return "Driver " + node.driverName;
}

MapCard CardOf(const inspect::Inspection &site, int n) {
  const inspect::Card &card = site.cards[static_cast<size_t>(n)];
  MapCard map;
  map.number = n;
  map.title = "Card " + std::to_string(n) + (card.configured ? "" : " (not configured)");
  if (card.configured) {
    map.texts = card.cardText ? *card.cardText : "card type " + std::to_string(card.cardType) + " (unknown)";
    if (card.interfaceText) map.texts += ", " + *card.interfaceText;
    if (card.microcode && !card.microcode->empty()) map.texts += ", microcode " + *card.microcode;
  }
  for (int p = 0; p < inspect::kPortsPerCard; ++p) {
    const inspect::Node &node = site.CardPort(n, p);
    // A port defined beyond the card's own range, or on a card that is not configured, is still
    // drawn.
    if (!card.HasPort(p) && !node.defined) continue;  // no such port on this card
    map.ports.push_back(PortOf(node));
  }
  return map;
}

MapData Gather(const OpenedSite &site) {
  const inspect::Inspection &object = site.view();
  MapData data;
  data.site = site.paths().site;
  for (const inspect::Node &node : object.comPorts) data.com.push_back(PortOf(node));
  for (int n = 0; n < inspect::kCards; ++n) {
    bool anyDefined = false;
    // One live port is enough to show a card that is not configured.
    for (int p = 0; p < inspect::kPortsPerCard; ++p) anyDefined = anyDefined || object.CardPort(n, p).Live();
    if (object.cards[static_cast<size_t>(n)].configured || anyDefined) data.cards.push_back(CardOf(object, n));
  }
  std::map<std::string, size_t> groupOf;
  for (const inspect::Node &node : object.driverPorts) {
    if (!node.Live()) continue;  // a slot left behind by a move
    std::string title = DriverOf(node);
    // The size is read before the push, so a new title is stored with the index its group is about
    // to get: with two groups present it gets 2 and becomes driverGroups[2]. A known title leaves
    // the map alone and yields its earlier index. Indexes stay valid when the vector grows, as
    // pointers would not.
    auto [it, added] = groupOf.emplace(title, data.driverGroups.size());
    if (added) data.driverGroups.push_back({title, {}});
    data.driverGroups[it->second].ports.push_back(PortOf(node));
  }
  auto collect = [&data](const std::vector<MapPort> &ports) {
    for (const MapPort &port : ports)
      if (!port.pcm.empty()) data.pcms[port.pcm].push_back(port.name);
  };
  collect(data.com);
  for (const MapCard &card : data.cards) collect(card.ports);
  for (const MapGroup &group : data.driverGroups) collect(group.ports);
  data.writes = site.writes();
  return data;
}

int RunMap(const Invocation &invocation, const std::string &file) {
  // Refused before the site is opened, as the page and the JSON answer would both land on standard
  // output.
  if (file == "-" && invocation.global.json)
    throw ToolError{"--json does not go with --html -: the page is the whole answer on standard output", kUsage};
  OpenedSite site(invocation.global.Resolve(), true);  // on copies: a picture never changes the site
  MapData data = Gather(site);
  // The names of PCM port lists that opening binds to no port.
  for (const inspect::PlacedFinding &placed : site.findings())
    if (placed.finding.kind == Finding::Kind::kPcmPortUnknown)
      data.unknownPcmPorts[placed.finding.section].push_back(placed.finding.subject);
  std::string page = RenderMapPage(data);
  if (file == "-") {
    std::cout << page;
    return kOk;
  }
  bool dryRun = invocation.global.dryRun;
  if (dryRun) {
    // The page is rendered on a dry run too, so this is its real size.
    PrintError("would write " + std::to_string(page.size()) + " bytes to '" + file + "'; nothing written (--dry-run)");
  } else {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << page;
    // Flushing first brings buffered write errors out here; a file that could not be opened also
    // fails this test.
    if (!out.flush()) throw ToolError{"--html: cannot write '" + file + "': " + std::strerror(errno), kWriteFailed};
  }
  if (invocation.global.json) PrintJson({{"file", file}, {"bytes", page.size()}, {"dryRun", dryRun}});
  return kOk;
}

}  // namespace

void RegisterMapCommand(CLI::App &app, Invocation &invocation) {
  static std::string file;
  CLI::App *map = app.add_subcommand("map", "a picture of the site's ports: one self-contained HTML page");
  map->add_option("--html", file, "the page to write, - for standard output")->required();
  map->callback([&invocation] {
    invocation.listsItsWrites = true;
    invocation.hintsAtWrites = false;  // the page lists the write-backs
    invocation.run = [&invocation] { return RunMap(invocation, file); };
  });
}

}  // namespace ruzivir::tool
