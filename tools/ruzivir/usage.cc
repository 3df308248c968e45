// The command word among the arguments, found before parsing so that a
// missing or mistyped command gets the usage and the nearest command.
#include <algorithm>
#include <cstring>
#include <iostream>

#include "tool.h"

namespace ruzivir::tool {

namespace {

size_t EditDistance(const std::string &a, const std::string &b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::vector<const CLI::App *> Commands(const CLI::App &app) {
  return app.get_subcommands([](const CLI::App *) { return true; });
}

std::string NearestCommand(const CLI::App &app, const std::string &word) {
  std::string best;
  size_t bestDistance = std::string::npos;
  for (const CLI::App *command : Commands(app)) {
    size_t distance = EditDistance(word, command->get_name());
    if (distance < bestDistance) {
      bestDistance = distance;
      best = command->get_name();
    }
  }
  return bestDistance <= std::max<size_t>(2, word.size() / 2) ? best : "";
}

bool IsCommand(const CLI::App &app, const std::string &word) {
  for (const CLI::App *command : Commands(app))
    if (command->check_name(word)) return true;
  return false;
}

// One line of usage for standard error; the whole usage goes to standard output.
std::string UsageLine(const CLI::App &app) {
  std::string commands;
  for (const CLI::App *command : Commands(app)) commands += (commands.empty() ? "" : "|") + command->get_name();
  return "usage: ruzivir [GLOBAL OPTIONS] " + commands + " [ARGUMENTS] (ruzivir COMMAND --help for a command's)";
}

int UsageError(const CLI::App &app, const std::string &message, bool json) {
  PrintError(message);
  PrintError(UsageLine(app));
  if (json) PrintJson({{"error", message}, {"status", kUsage}});
  else std::cout << app.help();
  return kUsage;
}

}  // namespace

bool WantsJson(int argc, char **argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--json") == 0) return true;
  return false;
}

int CheckCommandWord(const CLI::App &app, int argc, char **argv) {
  bool json = WantsJson(argc, argv);
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument == "--") break;
    if (!argument.empty() && argument[0] == '-') {
      std::string name = argument.substr(0, argument.find('='));
      const CLI::Option *option = app.get_option_no_throw(name);
      if (option == nullptr) return UsageError(app, "unknown option '" + name + "'", json);
      if (name == "--help" || name == "-h" || name == "--version") return -1;
      if (option->get_items_expected_min() > 0 && name == argument) ++i;  // its value follows
      continue;
    }
    if (argument == "help") return UsageError(app, "'help' is no command; 'ruzivir COMMAND --help' shows a command's usage", json);
    if (IsCommand(app, argument)) return -1;
    std::string nearest = NearestCommand(app, argument);
    return UsageError(app, "unknown command '" + argument + "'" + (nearest.empty() ? "" : "; did you mean '" + nearest + "'?"),
                      json);
  }
  return UsageError(app, "no command given", json);
}

int ParseFailure(CLI::App &app, const CLI::ParseError &error, bool json) {
  const CLI::App *command = nullptr;
  for (const CLI::App *each : app.get_subcommands([](CLI::App *) { return true; }))
    if (each->parsed()) command = each;
  std::string help = command != nullptr ? "ruzivir " + command->get_name() + " --help" : "ruzivir --help";
  PrintError(std::string(error.what()) + " (see '" + help + "')");
  if (json) PrintJson({{"error", error.what()}, {"status", kUsage}});
  else std::cout << (command != nullptr ? command->help("ruzivir") : app.help());
  return kUsage;
}

}  // namespace ruzivir::tool
