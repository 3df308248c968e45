// ruzivir: shows what the library sees in a site, and why a port is missing.
#include <cstring>
#include <iostream>

#include "tool.h"

using namespace ruzivir::tool;

namespace {

const CommandRegistrar kCommands[] = {
    RegisterReportCommand, RegisterListCommand, RegisterNodeCommand,    RegisterValueCommand, RegisterSectionCommand,
    RegisterPpatCommand,   RegisterNifCommand,  RegisterProfileCommand, RegisterCheckCommand,
};

std::string VersionText() { return std::string("ruzivir ") + RUZIVIR_VERSION; }

// Every command takes these, before or after its name; each command's --help lists them.
void AddGlobalOptions(CLI::App &app, GlobalOptions &global) {
  const char *group = "Global options";
  app.add_option("--site", global.site, "site directory (else $RUZIVIR_SITE, else the current directory)")->group(group);
  app.add_option("--definitions", global.definitions, "definitions profile (default SITE/definitions.ini)")->group(group);
  app.add_option("--nif", global.nif, "NIF directory (default SITE/nif)")->group(group);
  app.add_option("--ppat", global.ppat, "PPAT file (default SITE/ppat)")->group(group);
  app.add_option("--cards", global.cards, "card profile (default SITE/cards.ini)")->group(group);
  app.add_option("--pcm", global.pcm, "PCM profile (default SITE/pcm.ini)")->group(group);
  app.add_option("--ports", global.ports, "port profile (default SITE/ports.ini)")->group(group);
  app.add_flag("--json", global.json, "print JSON for scripts")->group(group);
  app.add_flag("--dry-run", global.dryRun, "change nothing on disk; show what would change")->group(group);
  app.add_flag("--write", global.write, "let opening write the names it chooses back into the site, and list them")
      ->group(group);
  app.add_option("--wait", global.waitSeconds, "give up waiting for another process's port mutex after SECONDS")
      ->check(CLI::NonNegativeNumber)
      ->type_name("SECONDS")
      ->group(group);
}

// The options of the main program that take a value, so that the command
// name can be found among the arguments before parsing.
bool TakesValue(const std::string &argument) {
  for (const char *name : {"--site", "--definitions", "--nif", "--ppat", "--cards", "--pcm", "--ports", "--wait"})
    if (argument == name) return true;
  return false;
}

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

std::string NearestCommand(const CLI::App &app, const std::string &word) {
  std::string best;
  size_t bestDistance = std::string::npos;
  for (const CLI::App *command : app.get_subcommands([](const CLI::App *) { return true; })) {
    size_t distance = EditDistance(word, command->get_name());
    if (distance < bestDistance) {
      bestDistance = distance;
      best = command->get_name();
    }
  }
  return bestDistance <= std::max<size_t>(2, word.size() / 2) ? best : "";
}

bool IsCommand(const CLI::App &app, const std::string &word) {
  return !app.get_subcommands([&word](const CLI::App *command) { return command->check_name(word); }).empty();
}

bool WantsJson(int argc, char **argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--json") == 0) return true;
  return false;
}

// One line of usage for standard error; the whole usage goes to standard output.
std::string UsageLine(const CLI::App &app) {
  std::string commands;
  for (const CLI::App *command : app.get_subcommands([](const CLI::App *) { return true; }))
    commands += (commands.empty() ? "" : "|") + command->get_name();
  return "usage: ruzivir [GLOBAL OPTIONS] " + commands + " [ARGUMENTS] (ruzivir COMMAND --help for a command's)";
}

int UsageError(const CLI::App &app, const std::string &message, bool json) {
  PrintError(message);
  PrintError(UsageLine(app));
  if (json) PrintJson({{"error", message}, {"status", kUsage}});
  else std::cout << app.help();
  return kUsage;
}

// The command name among the arguments, empty when there is none; a usage
// error for "help" and for a word that names no command.
int CheckCommandWord(const CLI::App &app, int argc, char **argv) {
  bool json = WantsJson(argc, argv);
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument == "--help" || argument == "-h" || argument == "--version") return -1;
    if (argument == "--") break;
    if (TakesValue(argument)) {
      ++i;
      continue;
    }
    if (!argument.empty() && argument[0] == '-') {
      bool known = argument == "--json" || argument == "--dry-run" || argument == "--write" ||
                   (argument.find('=') != std::string::npos && TakesValue(argument.substr(0, argument.find('='))));
      if (!known) return UsageError(app, "unknown option '" + argument + "'", json);
      continue;
    }
    if (argument == "help") return UsageError(app, "'help' takes no command; use 'ruzivir COMMAND --help'", json);
    if (IsCommand(app, argument)) return -1;
    std::string nearest = NearestCommand(app, argument);
    return UsageError(app, "unknown command '" + argument + "'" + (nearest.empty() ? "" : "; did you mean '" + nearest + "'?"),
                      json);
  }
  return UsageError(app, "no command given", json);
}

void PrintWriteLines(const std::string &title, const std::vector<ProfileWrite> &writes) {
  PrintError(title);
  for (const ProfileWrite &w : writes)
    PrintError("  " + w.file + " [" + w.section + "] " + w.key + ": " + (w.existed ? "'" + w.oldValue + "'" : "(none)") +
               " -> '" + w.newValue + "'");
}

std::string FilesOf(const std::vector<ProfileWrite> &writes) {
  std::string files;
  for (const ProfileWrite &w : writes)
    if (files.find("'" + w.file + "'") == std::string::npos) files += (files.empty() ? "'" : ", '") + w.file + "'";
  return files;
}

// Says on standard error what opening wrote or would have written, once.
// Returns the exit status, made 1 when a write did not reach the disk.
int ReportOpenWrites(const Invocation &invocation, int status) {
  const OpenWrites &open = LastOpenWrites();
  const GlobalOptions &global = invocation.global;
  if (!open.opened || !invocation.hintsAtWrites) return status;
  std::string count = std::to_string(open.writes.size()) + " entr" + (open.writes.size() == 1 ? "y" : "ies");
  if (open.onCopies) {
    if (open.writes.empty()) return status;
    if (global.dryRun) {
      if (!invocation.listsItsWrites) PrintWriteLines("--dry-run: opening would write " + count + ":", open.writes);
    } else {
      PrintError("opening would write " + count + " into " + FilesOf(open.writes) +
                 "; it ran on copies and wrote nothing (--write lets it, --dry-run lists them)");
    }
    return status;
  }
  if (!open.writes.empty() && !invocation.listsItsWrites) PrintWriteLines("opening wrote " + count + ":", open.writes);
  if (open.failed.empty()) return status;
  PrintWriteLines("opening could not write " + std::to_string(open.failed.size()) + " entr" +
                      (open.failed.size() == 1 ? "y" : "ies") + " (run 'ruzivir check' for the reason):",
                  open.failed);
  return status == kOk ? kNotFound : status;
}

}  // namespace

int main(int argc, char **argv) {
  CLI::App app{"ruzivir: the communication ports of a site, as the RUZIVIR library sees them", "ruzivir"};
  Invocation invocation;
  AddGlobalOptions(app, invocation.global);
  app.set_version_flag("--version", VersionText());
  app.require_subcommand(1);
  for (CommandRegistrar registrar : kCommands) registrar(app, invocation);
  for (CLI::App *command : app.get_subcommands([](CLI::App *) { return true; }))
    AddGlobalOptions(*command, invocation.global);
  if (int status = CheckCommandWord(app, argc, argv); status >= 0) return status;
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp &e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp &e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion &e) {
    return app.exit(e);
  } catch (const CLI::ParseError &e) {
    std::string message = e.what();
    const CLI::App *command = nullptr;
    for (CLI::App *each : app.get_subcommands([](CLI::App *) { return true; }))
      if (each->parsed()) command = each;
    std::string help = command != nullptr ? "ruzivir " + command->get_name() + " --help" : "ruzivir --help";
    PrintError(message + " (see '" + help + "')");
    if (invocation.global.json || WantsJson(argc, argv)) PrintJson({{"error", message}, {"status", kUsage}});
    else std::cout << (command != nullptr ? command->help() : app.help());
    return kUsage;
  }
  int status = kUsage;
  try {
    MutexWaitWatch watch(invocation.global.waitSeconds, invocation.global.json);
    status = invocation.run ? invocation.run() : kUsage;
    status = ReportOpenWrites(invocation, status);
  } catch (const ToolError &e) {
    PrintError(e.message);
    if (invocation.global.json) PrintJson({{"error", e.message}, {"status", e.status}});
    status = e.status;
  } catch (const std::exception &e) {
    PrintError(e.what());
    if (invocation.global.json) PrintJson({{"error", e.what()}, {"status", kNotFound}});
    status = kNotFound;
  }
  RemoveAllTempDirs();
  return status;
}
