// map --html: a picture of every port of a site, coloured by state.
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "discovery/discovery_observer.h"
#include "map_page.h"
#include "object/port_object.h"
#include "port_view.h"
#include "util/text.h"

namespace ruzivir::tool {

namespace {

std::string StateOf(const PortView &port) {
  if (!port.present) return "not-present";
  if (!port.configurable) return "not-configurable";
  if (!port.defined) return "available";
  return port.assigned ? "assigned" : "defined";
}

MapPort PortOf(const PortNode &node, const std::string &slot) {
  CFPortNode external;
  if (!FillExternalNode(&external, node)) throw ToolError{"out of memory", kNotFound};
  PortView view = ViewOf(external, slot);
  ReleaseExternalStrings(&external);
  MapPort port{view.name, slot, StateOf(view), view.assigned && view.defined && view.present ? view.pcm : "", {}};
  const nlohmann::json json = PortJson(view);
  for (auto &[key, value] : json.items())
    if (key != "name") port.fields.push_back({key, value.is_string() ? value.get<std::string>() : value.dump()});
  return port;
}

std::string DriverOf(const CFPortObject *object, const PortNode &node) {
  if (!node.configurable) return "Not configurable (PPAT file)";
  char *value = nullptr;
  uint32_t size = 0;
  CfPortGetHiniKeyValues(object->hiniDefinitions, node.sectionName.value_or("").c_str(), "DRIVERNAME", &value, &size);
  std::string driver;
  for (char c : TakeString(value))
    if (c != '"' && c != ' ') driver += c;
  return "Driver " + UpperCase(driver);
}

MapCard CardOf(const CFPortObject *object, int n) {
  const PortCard &card = object->cards[n];
  MapCard map;
  map.number = n;
  map.title = "Card " + std::to_string(n) + (card.configured ? "" : " (not configured)");
  if (card.configured) {
    map.texts = card.cardText ? *card.cardText : "card type " + std::to_string(card.cardType) + " (unknown)";
    if (card.interfaceText) map.texts += ", " + *card.interfaceText;
    if (card.microcode && !card.microcode->empty()) map.texts += ", microcode " + *card.microcode;
  }
  for (int p = 0; p < kPortsPerCard; ++p) {
    const PortNode &node = object->cardPorts[n][p];
    bool inRange = card.configured && p >= card.firstPort && p <= card.lastPort;
    if (!inRange && !node.defined) continue;  // no such port on this card
    map.ports.push_back(PortOf(node, CardPortName(n, p)));
  }
  return map;
}

MapData Gather(const OpenedSite &site) {
  const CFPortObject *object = site.object();
  MapData data;
  data.site = site.paths().site;
  for (int i = 0; i < kComPortCount; ++i) data.com.push_back(PortOf(object->comPorts[i], "COM" + std::to_string(i + 1)));
  for (int n = 0; n < kCardCount; ++n) {
    bool anyDefined = false;
    for (const PortNode &node : object->cardPorts[n]) anyDefined = anyDefined || (node.present && node.defined);
    if (object->cards[n].configured || anyDefined) data.cards.push_back(CardOf(object, n));
  }
  std::map<std::string, size_t> groupOf;
  for (const PortNode &node : object->driverPorts) {
    if (!node.present || !node.defined) continue;  // a slot left behind by a move
    std::string title = DriverOf(object, node);
    auto [it, added] = groupOf.emplace(title, data.driverGroups.size());
    if (added) data.driverGroups.push_back({title, {}});
    data.driverGroups[it->second].ports.push_back(PortOf(node, "driver"));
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

// The names of PCM port lists that opening binds to no port.
class UnknownPcmPorts : public DiscoveryObserver {
 public:
  void Notice(const Finding &finding) override {
    if (finding.kind == Finding::Kind::kPcmPortUnknown) names[finding.section].push_back(finding.subject);
  }
  std::map<std::string, std::vector<std::string>> names;
};

int RunMap(const Invocation &invocation, const std::string &file) {
  UnknownPcmPorts unknown;
  OpenedSite site(invocation.global.Resolve(), true, &unknown);  // on copies: a picture never changes the site
  MapData data = Gather(site);
  data.unknownPcmPorts = std::move(unknown.names);
  std::string page = RenderMapPage(data);
  if (file == "-") {
    std::cout << page;
    return kOk;
  }
  bool dryRun = invocation.global.dryRun;
  if (dryRun) {
    PrintError("would write " + std::to_string(page.size()) + " bytes to '" + file + "'; nothing written (--dry-run)");
  } else {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << page;
    if (!out.flush()) throw ToolError{"cannot write '" + file + "'", kNotFound};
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
