// How an editing command runs and what it prints: the port before and after,
// the lines each file gains and loses, and a refusal in the words of check.
#include <iostream>

#include "site_edit.h"

namespace ruzivir::tool {

namespace {

nlohmann::json LinesJson(const std::vector<NumberedLine> &lines) {
  nlohmann::json list = nlohmann::json::array();
  for (const NumberedLine &line : lines) list.push_back({{"line", line.line}, {"text", line.text}});
  return list;
}

nlohmann::json OutcomeJson(const std::string &command, const EditOutcome &outcome, bool dryRun) {
  nlohmann::json files = nlohmann::json::array();
  for (const FileChange &change : outcome.changes)
    files.push_back({{"file", change.file}, {"lost", LinesJson(change.lost)}, {"gained", LinesJson(change.gained)}});
  // A missing port becomes null, so "before" and "after" are in the JSON of every outcome.
  auto state = [](const std::optional<PortState> &s) { return s ? s->json : nlohmann::json(); };
  return {{"command", command},
          {"port", outcome.port},
          {"dryRun", dryRun},
          {"done", !dryRun},
          {"before", state(outcome.before)},
          {"after", state(outcome.after)},
          {"files", files},
          {"writes", WritesJson(outcome.openingWrites)}};
}

void PrintOutcome(const std::string &command, const EditOutcome &outcome, bool dryRun) {
  std::cout << command << " " << outcome.port << ": "
            << (dryRun ? "accepted; nothing written (--dry-run)" : "done") << "\n\n";
  std::vector<std::vector<std::string>> rows;
  // The empty first cell stands over the "before" and "after" labels.
  std::vector<std::string> header{""};
  for (const std::string &column : PortHeader()) header.push_back(column);
  rows.push_back(header);
  auto add = [&rows](const char *label, const std::optional<PortState> &state) {
    // Without a port the row holds just its label and a note, as after undefining a driver port.
    std::vector<std::string> row{label};
    if (state) row.insert(row.end(), state->row.begin(), state->row.end());
    else row.push_back("  (no port)");
    rows.push_back(row);
  };
  add("before", outcome.before);
  add("after", outcome.after);
  PrintTable(rows);
  for (const FileChange &change : outcome.changes) {
    std::cout << "\n" << change.file << "\n";
    for (const NumberedLine &line : change.lost) std::cout << "  -" << line.line << ": " << line.text << "\n";
    for (const NumberedLine &line : change.gained) std::cout << "  +" << line.line << ": " << line.text << "\n";
  }
  if (!outcome.openingWrites.empty()) {
    std::cout << "\nThe next open of the changed site will also write:\n";
    std::vector<std::vector<std::string>> writes{{"  FILE", "SECTION", "KEY", "OLD", "NEW"}};
    // Tells a key that did not exist, shown as (none), from one that existed with an empty value.
    for (const ProfileWrite &w : outcome.openingWrites)
      writes.push_back({"  " + w.file, w.section, w.key, w.existed ? w.oldValue : "(none)", w.newValue});
    PrintTable(writes);
  }
}

}  // namespace

// A rule of the site said no; a write that fails or a site changed meanwhile is no refusal.
const char kRefusedPrefix[] = "refused: ";

// Does not return. Callers depend on that: Unassign, for one, uses the found port right after a
// refusal for its absence.
void Refuse(const std::string &message) { throw ToolError{kRefusedPrefix + message, kRefused}; }

void RefuseFor(const Finding &finding) {
  std::string message = FindingMessage(finding);
  const std::string verdict = ": refused";  // said once is enough
  // Refuse puts the verdict in front, so it is cut from the end: "slot taken: refused" comes out
  // as "refused: slot taken". A message that is nothing but the verdict is kept, since cutting it
  // would leave no text.
  if (message.size() > verdict.size() && message.compare(message.size() - verdict.size(), verdict.size(), verdict) == 0)
    message.resize(message.size() - verdict.size());
  Refuse(message);
}

// Row and JSON are made at once because the port's node belongs to a copied site that is gone by
// the time the outcome is printed.
PortState StateOf(const LocatedPort &port) {
  PortView view = port.view();
  return {PortRow(view), PortJson(view)};
}

// Leaves the file changes empty; RunEditCommand fills them in when the command's edits are
// complete.
EditOutcome OutcomeOf(const std::string &port, const std::optional<LocatedPort> &before,
                      const std::optional<LocatedPort> &after, const CopiedSite &beforeSite, const CopiedSite &afterSite) {
  EditOutcome outcome;
  outcome.port = port;
  if (before) outcome.before = StateOf(*before);
  if (after) outcome.after = StateOf(*after);
  outcome.openingWrites = NewWrites(beforeSite, afterSite);
  return outcome;
}

namespace {

int RunEditCommand(const Invocation &invocation, const std::string &command,
                   const std::function<EditOutcome(SiteEdit &)> &prepare) {
  const GlobalOptions &global = invocation.global;
  SitePaths paths = global.Resolve();
  // Said of the site itself: its copies hold every profile the change edits.
  WarnAboutMissingInputs(paths);
  SiteEdit edit(paths);
  // Refusals and failed checks throw from here, ahead of the commit, so they leave the site's
  // files unwritten.
  EditOutcome outcome = prepare(edit);
  outcome.changes = edit.Changes();
  // An edit can pass all its checks and still give the same text; that is refused, not reported as
  // done.
  if (outcome.changes.empty()) Refuse("the change leaves every file as it is");
  // A dry run takes the same path up to this point, so it meets the same refusals as a real run.
  if (!global.dryRun) edit.Commit();
  // Printed after the commit, so "done" is not claimed for a write that threw. Quiet silences only
  // the text of a real run, never JSON.
  if (global.json) PrintJson(OutcomeJson(command, outcome, global.dryRun));
  else if (global.dryRun || !global.quiet) PrintOutcome(command, outcome, global.dryRun);  // a dry run's outcome is its answer
  return kOk;
}

}  // namespace

void RunsAsEditCommand(CLI::App *command, Invocation &invocation, std::function<EditOutcome(SiteEdit &)> prepare) {
  // The command's name is read at run time through the pointer, and the prepare function is copied
  // along, so one routine serves all editing commands.
  command->callback([&invocation, command, prepare] {
    invocation.listsItsWrites = true;
    invocation.hintsAtWrites = false;  // the outcome says what the next open would write
    invocation.run = [&invocation, command, prepare] { return RunEditCommand(invocation, command->get_name(), prepare); };
  });
}

}  // namespace ruzivir::tool
