// report: one readable overview of a site.
#include <iostream>

#include "object/port_object.h"
#include "port_view.h"
#include "tool.h"

namespace ruzivir::tool {

namespace {

PortView View(const PortNode &node, const std::string &slot) {
  CFPortNode external;
  if (!FillExternalNode(&external, node)) throw ToolError{"out of memory", kNotFound};
  PortView view = ViewOf(external, slot);
  ReleaseExternalStrings(&external);
  return view;
}

struct CardReport {
  int number;
  const PortCard *card;
  std::vector<PortView> ports;
};

std::vector<CardReport> Cards(const CFPortObject *object) {
  std::vector<CardReport> cards;
  for (int n = 0; n < kCardCount; ++n) {
    const PortCard &card = object->cards[n];
    CardReport report{n, &card, {}};
    for (int p = 0; p < kPortsPerCard; ++p) {
      const PortNode &node = object->cardPorts[n][p];
      bool inRange = card.configured && p <= card.lastPort;
      // Ports of the card's range, and defined ports wherever they are.
      if ((inRange && node.present) || (node.present && node.defined)) report.ports.push_back(View(node, CardPortName(n, p)));
    }
    if (card.configured || !report.ports.empty()) cards.push_back(std::move(report));
  }
  return cards;
}

std::string CardTitle(const CardReport &report) {
  const PortCard &card = *report.card;
  std::string title = "Card " + std::to_string(report.number) + ": ";
  if (!card.configured) return title + "not configured";
  title += card.cardText ? *card.cardText : "card type " + std::to_string(card.cardType) + " (unknown)";
  title += card.interfaceText ? ", " + *card.interfaceText : "";
  if (card.microcode && !card.microcode->empty()) title += ", microcode " + *card.microcode;
  return title;
}

nlohmann::json CardJson(const CardReport &report) {
  const PortCard &card = *report.card;
  nlohmann::json ports = nlohmann::json::array();
  for (const PortView &port : report.ports) ports.push_back(PortJson(port));
  auto text = [](const std::optional<std::string> &s) { return s ? nlohmann::json(*s) : nlohmann::json(); };
  return {{"card", report.number},       {"configured", card.configured != 0}, {"cardType", card.cardType},
          {"cardText", text(card.cardText)}, {"interfaceType", card.interfaceType},
          {"interfaceText", text(card.interfaceText)}, {"microcode", text(card.microcode)},
          {"firstPort", card.firstPort},  {"lastPort", card.lastPort},         {"ports", ports}};
}

int RunReport(const Invocation &invocation) {
  SitePaths paths = invocation.global.Resolve();
  OpenedSite site(paths, invocation.global.ShowsOnCopies());
  const CFPortObject *object = site.object();
  std::vector<PortView> com, driver;
  for (int i = 0; i < kComPortCount; ++i) com.push_back(View(object->comPorts[i], "COM" + std::to_string(i + 1)));
  for (const PortNode &node : object->driverPorts)
    if (node.present && node.defined) driver.push_back(View(node, "driver"));
  std::vector<CardReport> cards = Cards(object);

  if (invocation.global.json) {
    nlohmann::json out;
    out["site"] = {{"definitions", paths.definitions}, {"nif", paths.nif},   {"ppat", paths.ppat},
                   {"cards", paths.cards},             {"pcm", paths.pcm},   {"ports", paths.ports}};
    for (const char *key : {"comPorts", "driverPorts"}) out[key] = nlohmann::json::array();
    for (const PortView &port : com) out["comPorts"].push_back(PortJson(port));
    out["cards"] = nlohmann::json::array();
    for (const CardReport &card : cards) out["cards"].push_back(CardJson(card));
    for (const PortView &port : driver) out["driverPorts"].push_back(PortJson(port));
    out["dryRun"] = site.onCopies();
    out["writes"] = WritesJson(site.writes());
    out["failedWrites"] = WritesJson(LastOpenWrites().failed);
    PrintJson(out);
    return kOk;
  }
  std::cout << "Site " << paths.site << "\n\nCOM ports\n";
  std::vector<std::vector<std::string>> rows{PortHeader()};
  for (const PortView &port : com) rows.push_back(PortRow(port));
  PrintTable(rows);
  for (const CardReport &card : cards) {
    std::cout << "\n" << CardTitle(card) << "\n";
    rows = {PortHeader()};
    for (const PortView &port : card.ports) rows.push_back(PortRow(port));
    if (card.ports.empty()) std::cout << "  (no ports)\n";
    else PrintTable(rows);
  }
  std::cout << "\nDriver ports\n";
  rows = {PortHeader()};
  for (const PortView &port : driver) rows.push_back(PortRow(port));
  if (driver.empty()) std::cout << "  (none)\n";
  else PrintTable(rows);
  PrintWrites(site.writes(), site.onCopies());
  return kOk;
}

}  // namespace

void RegisterReportCommand(CLI::App &app, Invocation &invocation) {
  CLI::App *report = app.add_subcommand("report", "overview of the site: COM ports, cards and their ports, driver ports");
  report->callback([&invocation] {
    invocation.listsItsWrites = true;
    invocation.run = [&invocation] { return RunReport(invocation); };
  });
}

}  // namespace ruzivir::tool
