// report: one readable overview of a site.
#include <iostream>

#include "card_view.h"
#include "check.h"
#include "port_view.h"
#include "tool.h"

namespace ruzivir::tool {

namespace {

PortView View(const inspect::Node &node) { return ViewOf(node); }

// The card pointer refers into the inspection, so a report must not outlive the opened site.
struct CardReport {
  int number;
  const inspect::Card *card;
  std::vector<PortView> ports;
};

std::vector<CardReport> Cards(const inspect::Inspection &site) {
  std::vector<CardReport> cards;
  for (const inspect::Card &card : site.cards) {
    CardReport report{card.number, &card, {}};
    for (int p = 0; p < inspect::kPortsPerCard; ++p) {
      const inspect::Node &node = site.CardPort(card.number, p);
      // A port inside the range is listed once it is present, even if undefined. Outside the range
      // only a live one is, so a definition beyond the card's last port still shows up.
      bool inRange = card.HasPort(p);
      // Ports of the card's range, and defined ports wherever they are.
      if ((inRange && node.present) || node.Live()) report.ports.push_back(View(node));
    }
    // A card that is not configured is dropped unless ports were found on it; then it stays, and
    // CardTitle marks it as not configured.
    if (card.configured || !report.ports.empty()) cards.push_back(std::move(report));
  }
  return cards;
}

// Falls back step by step: card 1 of type 7 without a text gives "Card 1: card type 7 (unknown)".
// Interface and microcode are added only where known, and an unconfigured card gets neither.
std::string CardTitle(const CardReport &report) {
  const inspect::Card &card = *report.card;
  std::string title = "Card " + std::to_string(report.number) + ": ";
  if (!card.configured) return title + "not configured";
  title += card.cardText ? *card.cardText : "card type " + std::to_string(card.cardType) + " (unknown)";
  title += card.interfaceText ? ", " + *card.interfaceText : "";
  if (card.microcode && !card.microcode->empty()) title += ", microcode " + *card.microcode;
  return title;
}

nlohmann::json CardReportJson(const CardReport &report) {
  nlohmann::json card = CardJson(*report.card);
  card["ports"] = nlohmann::json::array();
  for (const PortView &port : report.ports) card["ports"].push_back(PortJson(port));
  return card;
}

// Definitions that opening refuses because the port they name comes from
// the PPAT file, not configurable: the port stays, the definition is not read.
std::vector<inspect::PlacedFinding> RefusedDefinitions(const OpenedSite &site) {
  std::vector<inspect::PlacedFinding> refused;
  for (const inspect::PlacedFinding &placed : site.findings())
    if (placed.finding.kind == Finding::Kind::kNotConfigurable) refused.push_back(placed);
  return refused;
}

// Each as check gives it, with the port it names.
nlohmann::json RefusedJson(const std::vector<inspect::PlacedFinding> &refused) {
  // Starts as an array so that a site without refused definitions gives [] and not null.
  nlohmann::json out = nlohmann::json::array();
  for (const inspect::PlacedFinding &placed : refused) {
    nlohmann::json finding = ProblemJson(ProblemOf(placed));
    finding["port"] = placed.finding.subject;
    out.push_back(finding);
  }
  return out;
}

void PrintRefused(const std::vector<inspect::PlacedFinding> &refused) {
  if (refused.empty()) return;
  std::cout << "\nRefused definitions\n";
  // A place without a line number has 0 there and prints as the file alone: "file: message"
  // instead of "file:12: message".
  for (const inspect::PlacedFinding &placed : refused)
    std::cout << "  " << placed.place.file << (placed.place.line > 0 ? ":" + std::to_string(placed.place.line) : "")
              << ": " << FindingMessage(placed.finding) << "\n";
}

// Gathers the ports, cards and refused definitions once, then prints them either as JSON or as
// text, so both forms rest on the same data.
int RunReport(const Invocation &invocation) {
  SitePaths paths = invocation.global.Resolve();
  // Must live until the printing is done: the card reports point into its inspection, and its
  // writes are read at the end.
  OpenedSite site(paths, invocation.global.ShowsOnCopies());
  const inspect::Inspection &object = site.view();
  std::vector<PortView> com, driver;
  // COM ports are listed whether defined or not, whereas driver ports count only when live.
  for (const inspect::Node &node : object.comPorts) com.push_back(View(node));
  for (const inspect::Node &node : object.driverPorts)
    if (node.Live()) driver.push_back(View(node));
  std::vector<CardReport> cards = Cards(object);
  std::vector<inspect::PlacedFinding> refused = RefusedDefinitions(site);

  if (invocation.global.json) {
    nlohmann::json out;
    out["site"] = {{"definitions", paths.definitions}, {"nif", paths.nif},   {"ppat", paths.ppat},
                   {"cards", paths.cards},             {"pcm", paths.pcm},   {"ports", paths.ports}};
    // Set up front so that a site without such ports still has both keys, each with an empty
    // array.
    for (const char *key : {"comPorts", "driverPorts"}) out[key] = nlohmann::json::array();
    for (const PortView &port : com) out["comPorts"].push_back(PortJson(port));
    out["cards"] = nlohmann::json::array();
    for (const CardReport &card : cards) out["cards"].push_back(CardReportJson(card));
    for (const PortView &port : driver) out["driverPorts"].push_back(PortJson(port));
    out["refusedDefinitions"] = RefusedJson(refused);
    out["dryRun"] = site.onCopies();
    out["writes"] = WritesJson(site.writes());
    out["failedWrites"] = WritesJson(LastOpenWrites().failed);
    PrintJson(out);
    // Leaves before the text output, so that standard output holds the JSON alone.
    return kOk;
  }
  std::cout << "Site " << paths.site << "\n\nCOM ports\n";
  // The header is the first row of the table. The COM table is printed even with no ports, while
  // the tables below give way to a short note.
  std::vector<std::vector<std::string>> rows{PortHeader()};
  for (const PortView &port : com) rows.push_back(PortRow(port));
  PrintTable(rows);
  for (const CardReport &card : cards) {
    std::cout << "\n" << CardTitle(card) << "\n";
    // Assigning a fresh header drops the previous card's rows; without it each table would repeat
    // the ones before.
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
  std::cout << "\nCONFIGURABLE: not marked N in the PPAT file; a port the file does not list is configurable\n"
               "too ('ruzivir ppat NAME' tells whether the file lists it)\n";
  PrintRefused(refused);
  PrintWrites(site.writes(), site.onCopies());
  return kOk;
}

}  // namespace

void RegisterReportCommand(CLI::App &app, Invocation &invocation) {
  CLI::App *report = app.add_subcommand("report", "overview of the site: COM ports, cards and their ports, driver ports");
  // Parsing only stores what to run. Both lambdas hold the invocation by reference, so it must
  // outlive the parsing and the run.
  report->callback([&invocation] {
    // The report shows the writes of its own open, in the JSON as well as through PrintWrites.
    invocation.listsItsWrites = true;
    invocation.run = [&invocation] { return RunReport(invocation); };
  });
}

}  // namespace ruzivir::tool
