// The command word among the arguments, found before parsing so that a
// missing or mistyped command gets the nearest command; "help"; and the
// parser's errors said in the tool's words. A usage error is one or two
// lines on standard error and nothing on standard output: a script that
// reads the output never takes a help text for an answer.
#include <algorithm>
#include <iostream>
#include <regex>
#include <sstream>

#include "tool.h"

namespace ruzivir::tool {

namespace {

// Wrap breaks only lines longer than this, so a line of exactly 80 characters stays whole.
constexpr size_t kHelpWidth = 80;

// Counts the insertions, deletions and substitutions that turn a into b, keeping one row of the
// table instead of all of it. Two swapped letters cost 2: "lsit" is at distance 2 from "list".
size_t EditDistance(const std::string &a, const std::string &b) {
  std::vector<size_t> row(b.size() + 1);
  // Row 0: the first j characters of b are j insertions away from an empty a.
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    // The previous row's entry for j - 1, saved because row[j - 1] is overwritten before the
    // substitution cost needs it.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t above = row[j];
      // At this point row[j] still belongs to the previous row (drop a character of a), while
      // row[j - 1] is already of this row (insert one of b). The diagonal costs nothing when the
      // two characters are equal.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::vector<const CLI::App *> Commands(const CLI::App &app) {
  // The filter that accepts everything is needed: without one, CLI11 returns only the subcommands
  // it has already parsed, and CheckCommandWord runs before parsing.
  return app.get_subcommands([](const CLI::App *) { return true; });
}

// Quotes the names and joins them with commas, with the given word before the final one: three
// names and "or" give 'a', 'b' or 'c', while a single name stands alone.
std::string Listed(const std::vector<std::string> &names, const char *last) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i)
    text += (i == 0 ? "" : i + 1 == names.size() ? std::string(" ") + last + " " : ", ") + "'" + names[i] + "'";
  return text;
}

// The commands a word begins, else the nearest one by edit distance: "rep"
// is the start of "report" although "rename" is as near.
std::vector<std::string> NearestCommands(const CLI::App &app, const std::string &word) {
  // Every command that begins with the word is kept, not just the first. This pass also finds what
  // the distance limit below would drop: "rep" is 3 insertions from "report", but a word of three
  // letters is allowed only 2.
  std::vector<std::string> started;
  for (const CLI::App *command : Commands(app))
    if (!word.empty() && command->get_name().rfind(word, 0) == 0) started.push_back(command->get_name());
  if (!started.empty()) return started;
  std::string best;
  // The largest size_t, so the first command compared always replaces it; on a tie the command met
  // first stays.
  size_t bestDistance = std::string::npos;
  for (const CLI::App *command : Commands(app)) {
    size_t distance = EditDistance(word, command->get_name());
    if (distance < bestDistance) {
      bestDistance = distance;
      best = command->get_name();
    }
  }
  // The limit grows with the word: 2 edits up to five letters, 4 for eight letters. Beyond it no
  // suggestion is made, and UnknownCommand leaves out its "did you mean".
  if (bestDistance <= std::max<size_t>(2, word.size() / 2)) return {best};
  return {};
}

const CLI::App *CommandNamed(const CLI::App &app, const std::string &word) {
  // Asks the parser's own name check, so that a word is a command here exactly when the parser
  // would match it by name.
  for (const CLI::App *command : Commands(app))
    if (command->check_name(word)) return command;
  return nullptr;
}

int UnknownCommand(const CLI::App &app, const std::string &word) {
  std::vector<std::string> nearest = NearestCommands(app, word);
  return ReportUsageError("unknown command '" + word + "'" +
                          (nearest.empty() ? "" : "; did you mean " + Listed(nearest, "or") + "?"));
}

// "help" and "help COMMAND" print to standard output, as --help does.
int Help(const CLI::App &app, int argc, char **argv, int at) {
  // Here at is the index of the word "help" itself, so nothing after it means the general help.
  if (at + 1 >= argc) {
    std::cout << app.help();
    return kOk;
  }
  if (at + 2 < argc) return ReportUsageError("help takes one command at most", "ruzivir help");
  const CLI::App *command = CommandNamed(app, argv[at + 1]);
  if (command == nullptr) return UnknownCommand(app, argv[at + 1]);
  // The program name is passed as a prefix, so that the usage line shows the command as it is
  // typed, after "ruzivir".
  std::cout << command->help("ruzivir");
  return kOk;
}

// Each letter of "-jn" is a flag of its own.
bool AreShortFlags(const CLI::App &app, const std::string &argument, std::string *unknown) {
  for (size_t i = 1; i < argument.size(); ++i) {
    std::string flag = std::string("-") + argument[i];
    const CLI::Option *option = app.get_option_no_throw(flag);
    // A letter whose option takes a value is refused like one that does not exist; unknown is set
    // to the first such letter, and only when the result is false.
    if (option == nullptr || option->get_items_expected_min() > 0) {
      *unknown = flag;
      return false;
    }
  }
  return true;
}

// What is a positional argument in the parser is an upper-case word in the
// tool's help and messages.
std::string ArgumentName(const CLI::App *command, const std::string &name) {
  // Without a command, or for a name the command does not have, the name is returned unchanged;
  // options with dashes also keep their spelling.
  const CLI::Option *option = command != nullptr ? command->get_option_no_throw(name) : nullptr;
  if (option == nullptr || option->nonpositional()) return name;
  return platform::UpperCase(name);
}

// Numbers as a person writes them: 0, not 0.000000.
std::string Number(std::string text) {
  // Whole numbers must leave here, or the loop below would turn "100" into "1". "0.500000" becomes
  // "0.5", and "0.000000" becomes "0." and then "0".
  if (text.find('.') == std::string::npos) return text;
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

std::string Items(const std::string &braced) {
  std::string text;
  std::istringstream items(braced);
  for (std::string item; std::getline(items, item, ',');) text += (text.empty() ? "" : ", ") + item;
  return text;
}

// The parser's texts, one pattern each, in the tool's words.
std::string InToolWords(const CLI::App *command, const CLI::ParseError &error) {
  // The matches in m point into this string, so it has to be a named object that lives until the
  // return.
  const std::string text = error.what();
  std::smatch m;
  auto name = [command](const std::string &raw) { return ArgumentName(command, raw); };
  // Has to come before the general "At Most" pattern, which matches this text too and would word
  // it as "takes 1 values at most".
  if (std::regex_match(text, m, std::regex(R"((\S+): At Most 1 required but received (\d+))")))
    return name(m[1]) + " is given " + std::string(m[2]) + " times; give it once";
  if (std::regex_match(text, m, std::regex(R"((\S+): At Most (\d+) required but received (\d+))")))
    return name(m[1]) + " takes " + std::string(m[2]) + " values at most, not " + std::string(m[3]);
  if (std::regex_match(text, m, std::regex(R"((\S+): At least (\d+) required but received (\d+))")))
    return name(m[1]) + " needs " + std::string(m[2]) + " values at least, not " + std::string(m[3]);
  if (std::regex_match(text, m, std::regex(R"((\S+): \d+ required \S+ missing)")))
    return name(m[1]) + " needs a value";
  if (std::regex_match(text, m, std::regex(R"(Expected exactly (\d+) arguments to (\S+), got (\d+))")))
    return name(m[2]) + " takes " + std::string(m[1]) + " values, not " + std::string(m[3]);
  if (std::regex_match(text, m, std::regex(R"((\S+): Value (.*) not in range (\S+) to (\S+))"))) {
    // The range of a non-negative number ends at the largest double.
    if (m[4].length() > 20) return name(m[1]) + ": '" + std::string(m[2]) + "' is not a number 0 or more";
    return name(m[1]) + ": '" + std::string(m[2]) + "' is not in the range " + Number(m[3]) + " to " + Number(m[4]);
  }
  if (std::regex_match(text, m, std::regex(R"((\S+): (.*) not in \{(.*)\})")))
    return name(m[1]) + ": '" + std::string(m[2]) + "' is not one of " + Items(m[3]);
  if (std::regex_match(text, m, std::regex(R"(Could not convert: (\S+) = (.*))")))
    return name(m[1]) + ": '" + std::string(m[2]) + "' is not a number";
  // Two parser texts for one mistake: a value given to a flag.
  if (std::regex_match(text, m, std::regex(R"((\S+): too many inputs for a flag)")) ||
      std::regex_match(text, m, std::regex(R"((\S+): Should be true/false or a number)")))
    return name(m[1]) + " takes no value";
  if (std::regex_match(text, m, std::regex(R"(The following arguments? (?:was|were) not expected: (.*))"))) {
    std::vector<std::string> extras;
    std::istringstream words(m[1].str());
    for (std::string word; words >> word;) extras.push_back(word);
    std::reverse(extras.begin(), extras.end());  // the parser lists them last first
    // Only a lone leftover is called an unknown option; a single "-" is an unexpected argument, as
    // is anything among several leftovers.
    if (extras.size() == 1 && extras[0].size() > 1 && extras[0][0] == '-') return "unknown option '" + extras[0] + "'";
    return std::string(extras.size() == 1 ? "unexpected argument " : "unexpected arguments ") + Listed(extras, "and");
  }
  if (text == "A subcommand is required") return "no command given";
  if (std::regex_match(text, m, std::regex(R"((\S+) is required)"))) return name(m[1]) + " is missing";
  if (std::regex_match(text, m, std::regex(R"((\S+) excludes (\S+))")))
    return name(m[1]) + " and " + name(m[2]) + " cannot go together";
  if (std::regex_match(text, m, std::regex(R"((\S+) requires (\S+))"))) return name(m[1]) + " needs " + name(m[2]);
  // A text that no pattern matches in full is passed on in the parser's own words.
  return text;
}

// The line a hanging description goes on at: where the option column ends.
size_t HangingIndent(const std::string &line, size_t column) {
  // A description starts at the column when the line is indented, has a blank just before the
  // column and text right at it. The size test comes first because it guards both index accesses.
  if (line.size() > column && line.compare(0, 2, "  ") == 0 && line[column - 1] == ' ' && line[column] != ' ')
    return column;
  // Other lines go on two blanks deeper than they start.
  size_t lead = line.find_first_not_of(' ');
  return lead == std::string::npos ? 0 : lead + 2;
}

void Wrap(const std::string &line, size_t column, std::string *out) {
  std::string rest = line;
  // Taken once from the original line, so that all its continuation lines are aligned alike.
  size_t indent = HangingIndent(line, column);
  while (rest.size() > kHelpWidth) {
    // A blank at index 80 counts too, since the 80 characters before it still fit.
    size_t cut = rest.rfind(' ', kHelpWidth);
    // A blank inside the indent is no place to break: the rest would be rebuilt unchanged and the
    // loop would not end. A word too long for the line is cut at the width instead.
    if (cut == std::string::npos || cut <= indent) cut = kHelpWidth;
    *out += rest.substr(0, cut) + "\n";
    size_t next = rest.find_first_not_of(' ', cut);
    rest = std::string(indent, ' ') + (next == std::string::npos ? "" : rest.substr(next));
  }
  *out += rest + "\n";
}

// CLI11's formatter pads the option column but never wraps: every line
// longer than the width is broken at a blank, going on under the
// description's column.
class NarrowHelp : public CLI::Formatter {
 public:
  // Wrap is given this same width, which keeps continuation lines under the descriptions.
  NarrowHelp() { column_width(26); }
  std::string make_help(const CLI::App *app, std::string name, CLI::AppFormatMode mode) const override {
    std::string wide = CLI::Formatter::make_help(app, std::move(name), mode), narrow;
    std::istringstream lines(wide);
    for (std::string line; std::getline(lines, line);) Wrap(line, get_column_width(), &narrow);
    return narrow;
  }
};

}  // namespace

// Returns kUsage so that callers can report and return in one statement.
int ReportUsageError(const std::string &message, const std::string &help) {
  PrintError(message);
  PrintError("see '" + help + "'");
  return kUsage;
}

std::shared_ptr<CLI::FormatterBase> NarrowFormatter() { return std::make_shared<NarrowHelp>(); }

// Walks over the global options up to the first bare word, which decides the outcome; whatever
// follows a known command is left to the parser.
int CheckCommandWord(const CLI::App &app, int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    // Nothing after "--" is looked at, so the run ends as one without a command.
    if (argument == "--") break;
    if (argument.size() > 2 && argument[0] == '-' && argument[1] != '-') {
      std::string unknown;
      if (!AreShortFlags(app, argument, &unknown)) return ReportUsageError("unknown option '" + unknown + "'");
      continue;
    }
    if (!argument.empty() && argument[0] == '-') {
      // "--wait=5" is looked up as "--wait"; without "=" the whole argument is the name.
      std::string name = argument.substr(0, argument.find('='));
      const CLI::Option *option = app.get_option_no_throw(name);
      if (option == nullptr) return ReportUsageError("unknown option '" + name + "'");
      // The parser answers these itself, so they need no command after them.
      if (name == "--help" || name == "-h" || name == "--version") return -1;
      // In "--wait 5" the 5 must be skipped, or it would be taken for the command word; "--wait=5"
      // carries its value along.
      if (option->get_items_expected_min() > 0 && name == argument) ++i;  // its value follows
      continue;
    }
    if (argument == "help") return Help(app, argc, argv, i);
    if (CommandNamed(app, argument) != nullptr) return -1;
    return UnknownCommand(app, argument);
  }
  return ReportUsageError("no command given", "ruzivir help");
}

int ParseFailure(CLI::App &app, const CLI::ParseError &error) {
  // Stays null when parsing failed before any command was reached; the message then names no
  // command and points to the general help.
  const CLI::App *command = nullptr;
  for (const CLI::App *each : Commands(app))
    if (each->parsed()) command = each;
  std::string message = InToolWords(command, error);
  if (command == nullptr) return ReportUsageError(message);
  return ReportUsageError(command->get_name() + ": " + message, "ruzivir help " + command->get_name());
}

// The text completes ConflictingOptions' message after a colon, so each reason reads on from the
// command's name.
const char *WhyWriteMeansNothing(const std::string &command) {
  if (command == "define" || command == "undefine" || command == "assign" || command == "unassign" || command == "rename")
    return "it writes its own change to the site, checked first";
  if (command == "check") return "it opens the site on copies only";
  if (command == "map") return "a picture never changes the site: it opens on copies only";
  if (command == "profile" || command == "section") return "it opens no site";
  return nullptr;
}

std::string ConflictingOptions(const CLI::App &command, const GlobalOptions &global) {
  // Only the first conflict found is reported, and this one comes before the command is
  // considered.
  if (global.dryRun && global.write) return "--dry-run and --write cannot go together: --dry-run writes nothing";
  if (global.quiet && global.json)
    return "--quiet and --json cannot go together: the JSON is the whole answer, errors included";
  if (const char *why = WhyWriteMeansNothing(command.get_name()); why != nullptr && global.write)
    return "--write does not go with " + command.get_name() + ": " + why;
  return "";
}

}  // namespace ruzivir::tool
