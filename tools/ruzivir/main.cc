// ruzivir: shows what the library sees in a site, and why a port is missing.
#include <cmath>
#include <iostream>
#include <limits>

#include "tool.h"

using namespace ruzivir::tool;

namespace {

// Builds one command line parser, lets each registrar add its command to it, and then runs the
// command the user picked. Parsing fills a single Invocation: global options land in its global
// member whether given before or after the command's name, and its run member holds the work to
// do. That work starts only once parsing and the check for conflicting options have passed. From
// then on failures arrive as exceptions, which main turns into a message and an exit status.
const CommandRegistrar kCommands[] = {
    RegisterReportCommand, RegisterListCommand, RegisterNodeCommand,    RegisterValueCommand, RegisterSectionCommand,
    RegisterPpatCommand,   RegisterNifCommand,  RegisterProfileCommand, RegisterCheckCommand,
    RegisterDefineCommand, RegisterUndefineCommand, RegisterAssignCommand, RegisterUnassignCommand,
    RegisterRenameCommand, RegisterMapCommand,
};

std::string VersionText() {
  return std::string("ruzivir ") + RUZIVIR_VERSION + "\nlock directory: " + RUZIVIR_LOCK_DIR_DEFAULT +
         " (built in; $RUZIVIR_LOCK_DIR overrides it)";
}

// A number of seconds, 0 or more. CLI11's range check lets NaN through, as
// it compares neither below nor above the range: say it as out of range.
const CLI::Validator kSeconds(
    [](std::string &text) {
      // CLI11 validators answer with an empty string for a good value and with the error text
      // otherwise. "-1" already gets its text here; "nan" gets none, so it is converted and tested
      // below.
      std::string outOfRange = CLI::NonNegativeNumber(text);
      double seconds = 0;
      if (outOfRange.empty() && CLI::detail::lexical_cast(text, seconds) && std::isnan(seconds))
        outOfRange = "Value " + text + " not in range 0 to " + std::to_string(std::numeric_limits<double>::max());
      return outOfRange;
    },
    "NONNEGATIVE");

// Every command takes these, before or after its name; each command's --help
// lists them, but --write only where it lets opening write.
void AddGlobalOptions(CLI::App &app, GlobalOptions &global) {
  const char *group = "Global options";
  app.add_option("--site", global.site, "site directory (else $RUZIVIR_SITE, else the current directory)")->group(group);
  app.add_option("--definitions", global.definitions, "definitions profile (default SITE/definitions.ini)")->group(group);
  app.add_option("--nif", global.nif, "NIF directory (default SITE/nif)")->group(group);
  app.add_option("--ppat", global.ppat, "PPAT file (default SITE/ppat)")->group(group);
  app.add_option("--cards", global.cards, "card profile (default SITE/cards.ini)")->group(group);
  app.add_option("--pcm", global.pcm, "PCM profile (default SITE/pcm.ini)")->group(group);
  app.add_option("--ports", global.ports, "port profile (default SITE/ports.ini)")->group(group);
  app.add_flag("-j,--json", global.json, "print JSON for scripts")->group(group);
  app.add_flag("-n,--dry-run", global.dryRun, "change nothing on disk; show what would change")->group(group);
  app.add_flag("-q,--quiet", global.quiet, "on success print only the answer: no notes, no outcome of a change")
      ->group(group);
  // The root app has no parent and keeps --write in its help. For a command, a reason from
  // WhyWriteMeansNothing puts the option in the empty group, which CLI11 leaves out of the help
  // but still parses.
  bool writes = app.get_parent() == nullptr || WhyWriteMeansNothing(app.get_name()) == nullptr;
  app.add_flag("--write", global.write, "let opening write the names it chooses back into the site, and list them")
      ->group(writes ? group : "");  // hidden where it is a usage error
  app.add_option("--wait", global.waitSeconds, "give up waiting for another process's port mutex after SECONDS")
      ->check(kSeconds)
      ->type_name("SECONDS")
      ->group(group);
}

}  // namespace

int main(int argc, char **argv) {
  CLI::App app{"ruzivir: the communication ports of a site, as the RUZIVIR library sees them", "ruzivir"};
  app.formatter(NarrowFormatter());
  Invocation invocation;
  AddGlobalOptions(app, invocation.global);
  app.set_version_flag("--version", VersionText());
  app.require_subcommand(1);
  for (CommandRegistrar registrar : kCommands) registrar(app, invocation);
  // The filter that accepts everything makes CLI11 return the registered commands; without it the
  // call returns the parsed ones, as it does further down. This has to follow the registration
  // loop, or there would be no commands to extend.
  for (CLI::App *command : app.get_subcommands([](CLI::App *) { return true; })) {
    command->formatter(app.get_formatter());
    AddGlobalOptions(*command, invocation.global);
  }
  // A negative status means that parsing may go on.
  if (int status = CheckCommandWord(app, argc, argv); status >= 0) return status;
  try {
    // The help and version requests derive from ParseError in CLI11, so their handlers must stand
    // before the general one, or asking for help would be reported as a failure.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp &e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp &e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion &e) {
    return app.exit(e);
  } catch (const CLI::ParseError &e) {
    return ParseFailure(app, e);
  }
  for (const CLI::App *command : app.get_subcommands())
    if (std::string conflict = ConflictingOptions(*command, invocation.global); !conflict.empty())
      return ReportUsageError(conflict, "ruzivir help " + command->get_name());
  SetQuiet(invocation.global.quiet);
  int status = kUsage;
  try {
    // The watch lives as long as this block. Its destructor stops and joins the thread before a
    // handler below runs, so no waiting note can mix with the failure report.
    MutexWaitWatch watch(invocation.global.waitSeconds, invocation.global.json);
    status = invocation.run ? invocation.run() : kUsage;
    status = ReportOpenWrites(invocation, status);
  } catch (const ToolError &e) {
    // A usage error found while running is said like the parser's: where
    // help is, and no JSON.
    if (e.status == kUsage) {
      status = ReportUsageError(e.message, "ruzivir help " + app.get_subcommands().front()->get_name());
    } else {
      status = ReportFailure(e.message, e.status, invocation.global.json);
    }
  } catch (const std::exception &e) {
    status = ReportFailure(e.what(), kNotFound, invocation.global.json);
  }
  // Reached after success and after a caught failure alike. A wait that is given up ends the
  // process from the watch's thread and removes the directories itself.
  RemoveAllTempDirs();
  return status;
}
