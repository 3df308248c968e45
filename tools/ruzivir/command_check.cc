// check: everything that opening would silently ignore, refuse, rename or
// write. Opening itself finds each problem; check only listens and explains.
#include <dirent.h>

#include <algorithm>
#include <iostream>

#include "check.h"
#include "tool.h"

namespace ruzivir::tool {

namespace {

using Kind = Finding::Kind;

// These names go out as "kind" in the JSON output, so changing one breaks scripts that match on
// it. The switch has no default, which lets a compiler warn when a new kind is left out; "unknown"
// remains for a value outside the listed ones.
const char *KindName(Kind kind) {
  switch (kind) {
    case Kind::kNoDriverName: return "no-driver-name";
    case Kind::kBadComSlot: return "bad-com-slot";
    case Kind::kBadCardSlot: return "bad-card-slot";
    case Kind::kNotConfigurable: return "not-configurable";
    case Kind::kDriverWithoutNif: return "driver-without-nif";
    case Kind::kNifNotAdmitted: return "nif-not-admitted";
    case Kind::kNifUnreadable: return "nif-unreadable";
    case Kind::kCardTypeUnknown: return "card-type-unknown";
    case Kind::kInterfaceTypeUnknown: return "interface-type-unknown";
    case Kind::kCardNumberOutOfRange: return "card-number-out-of-range";
    case Kind::kPcmPortUnknown: return "pcm-port-unknown";
    case Kind::kPpatOutOfStep: return "ppat-out-of-step";
    case Kind::kNameChosen: return "name-chosen";
    case Kind::kNameRenamed: return "name-renamed";
  }
  return "unknown";
}

// What subject and detail hold depends on the kind: detail is a reason for a NIF file not
// admitted, an error number for an unreadable one, and the resulting port name for a chosen or
// changed name. A new kind needs its case both here and in KindName.
std::string Message(const Finding &f) {
  const std::string section = "[" + f.section + "]";
  switch (f.kind) {
    case Kind::kNoDriverName: return "definition " + section + " has no DRIVERNAME: ignored";
    case Kind::kBadComSlot: return "COM port definition " + section + ": the section name gives no slot COM1 to COM8: ignored";
    case Kind::kBadCardSlot:
      return "card port definition " + section + ": the section name gives no card 0-7 and port 0-7 (ZANTO0cc0p): ignored";
    case Kind::kNotConfigurable:
      return "definition " + section + " names port '" + f.subject + "', which the PPAT file marks not configurable: refused";
    case Kind::kDriverWithoutNif:
      return "definition " + section + ": driver '" + f.subject + "' has no admitted NIF file (no TITLE, no NIF values)";
    case Kind::kNifNotAdmitted: return "NIF file of driver '" + f.subject + "' is not admitted: " + f.detail;
    // The detail must be a decimal number, as std::stoul throws on any other text.
    case Kind::kNifUnreadable: return "NIF file cannot be opened: " + ProfileErrorText(static_cast<uint32_t>(std::stoul(f.detail)));
    case Kind::kCardTypeUnknown:
      return "card section " + section + ": card type " + f.subject + " is none of 0 to 4: the card has no ports";
    case Kind::kInterfaceTypeUnknown:
      return "card section " + section + ": interface type " + f.subject + " is none of 1 to 4: no interface text";
    case Kind::kCardNumberOutOfRange: return "card section " + section + " names card 8 or 9; only cards 0 to 7 exist: skipped";
    case Kind::kPcmPortUnknown:
      return "PCM section " + section + " names port '" + f.subject + "', which no present, defined port carries";
    case Kind::kPpatOutOfStep:
      // An empty detail means the name was the last item, with no value following; otherwise
      // detail is the value that was found in the wrong form.
      return f.detail.empty() ? "PPAT name '" + f.subject + "' has no CONFIGURABLE value after it"
                              : "PPAT pair '" + f.subject + "', '" + f.detail +
                                    "': the value is not \"CONFIGURABLE = Y\" or \"CONFIGURABLE = N\"; later pairs are out of step";
    case Kind::kNameChosen: return "definition " + section + " leaves its name to the library: it is named '" + f.detail + "'";
    case Kind::kNameRenamed:
      return "definition " + section + ": port name '" + f.subject + "' is taken; the port is renamed '" + f.detail + "'";
  }
  return "";
}

// The NIF files of the directory, as opening looks for them: names ending
// in ".NIF" in any letter case.
std::vector<std::string> NifFiles(const std::string &directory) {
  std::vector<std::string> files;
  DIR *dir = ::opendir(directory.c_str());
  // A directory that cannot be opened counts as one without NIF files.
  if (dir == nullptr) return files;
  while (const struct dirent *entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    // The length test comes first and keeps the subtraction from wrapping around on short names.
    // "A.NIF" has 5 characters, so its suffix starts at 1; a file named just ".nif" is passed
    // over.
    if (name.size() > 4 && platform::EqualsIgnoringCase(name.substr(name.size() - 4), ".nif")) files.push_back(directory + "/" + name);
  }
  ::closedir(dir);
  // readdir gives entries in no fixed order; sorting keeps the output the same from run to run.
  std::sort(files.begin(), files.end());
  return files;
}

void LintProfiles(const SitePaths &paths, std::vector<Problem> *problems) {
  std::vector<std::string> files{paths.definitions, paths.cards, paths.pcm, paths.ports};
  for (const std::string &nif : NifFiles(paths.nif)) files.push_back(nif);
  std::vector<std::string> seen;
  for (const std::string &file : files) {
    // One file may serve as several profiles, and its problems should be listed once. Paths are
    // compared as text, so two spellings of one file count as two. Unreadable files are passed
    // over here, as there are no lines to look at.
    if (std::find(seen.begin(), seen.end(), file) != seen.end() || !Readable(file)) continue;
    seen.push_back(file);
    LintProfile(file, problems);
  }
}

void Print(const Invocation &invocation, const std::vector<Problem> &problems) {
  if (invocation.global.json) {
    nlohmann::json list = nlohmann::json::array();
    for (const Problem &p : problems) list.push_back(ProblemJson(p));
    PrintJson({{"problems", list}});
    return;
  }
  for (const Problem &p : problems)
    std::cout << p.file << (p.line > 0 ? ":" + std::to_string(p.line) : "") << ": " << p.message << "\n";
  std::cout << (problems.empty() ? "no problems found" : std::to_string(problems.size()) + " problem(s) found") << "\n";
}

// Gathers problems from independent sources into one list, in the order they are printed: missing
// inputs, findings of opening, the lines of the files, shared slots, write-backs. Any problem at
// all turns the exit status from kOk into kNotFound.
int RunCheck(const Invocation &invocation) {
  SitePaths paths = invocation.global.Resolve();
  std::vector<Problem> problems;
  for (const InputProblem &input : MissingInputs(paths))
    problems.push_back({"missing-input", input.path, 0, "", "the " + input.what + " " + input.reason + ": " + input.Consequence()});
  SuppressInputWarnings();
  // Declared outside the try so that it outlives the opened site. When opening fails it stays
  // empty, and CheckWriteBacks then has nothing to report, while the problems collected before the
  // exception are kept.
  std::vector<ProfileWrite> writes;
  try {
    OpenedSite site(paths, true);  // on copies: check never changes the site
    for (const inspect::PlacedFinding &placed : site.findings()) problems.push_back(ProblemOf(placed));
    CheckListedCardPorts(site.object(), site.view(), paths, &problems);
    CheckDefinedSlots(site.view(), paths, &problems);
    writes = site.writes();
  } catch (const ToolError &e) {
    // Without the port mutex nothing of the site was looked at: that is no
    // problem of the site, and check is refused as every command is.
    if (e.status == kRefused) throw;
    // A profile that cannot be opened makes no object; the lines of the
    // others can be checked all the same.
    problems.push_back({"open-fails", paths.site, 0, "", e.message});
  }
  LintProfiles(paths, &problems);
  CheckSlots(paths, &problems);
  CheckWriteBacks(writes, &problems);
  Print(invocation, problems);
  return problems.empty() ? kOk : kNotFound;
}

}  // namespace

// Message is local to this file; this gives other commands the same wording for a finding.
std::string FindingMessage(const Finding &finding) { return Message(finding); }

Problem ProblemOf(const inspect::PlacedFinding &placed) {
  const Finding &finding = placed.finding;
  return {KindName(finding.kind), placed.place.file, placed.place.line, finding.section, Message(finding)};
}

// A problem of a whole file has null for its line, and one outside any section null for its
// section, so all five keys are present whatever the problem.
nlohmann::json ProblemJson(const Problem &p) {
  return {{"kind", p.kind},
          {"file", p.file},
          {"line", p.line == 0 ? nlohmann::json() : nlohmann::json(p.line)},
          {"section", p.section.empty() ? nlohmann::json() : nlohmann::json(p.section)},
          {"message", p.message}};
}

void RegisterCheckCommand(CLI::App &app, Invocation &invocation) {
  CLI::App *check = app.add_subcommand("check", "what opening the site would ignore, refuse, rename or write; exit 1 if any");
  // The callback runs only when check is the command chosen, so the changed hint setting touches
  // no other command. It stores the work in invocation.run instead of doing it during parsing;
  // invocation is held by reference and must outlive both closures.
  check->callback([&invocation] {
    invocation.hintsAtWrites = false;  // its findings say what opening would write
    invocation.run = [&invocation] { return RunCheck(invocation); };
  });
}

}  // namespace ruzivir::tool
