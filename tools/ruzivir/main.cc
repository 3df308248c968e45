// ruzivir: shows what the library sees in a site, and why a port is missing.
#include <iostream>

#include "tool.h"

using namespace ruzivir::tool;

namespace {

const CommandRegistrar kCommands[] = {
    RegisterReportCommand, RegisterListCommand, RegisterNodeCommand,    RegisterValueCommand, RegisterSectionCommand,
    RegisterPpatCommand,   RegisterNifCommand,  RegisterProfileCommand, RegisterCheckCommand,
};

void AddGlobalOptions(CLI::App &app, GlobalOptions &global) {
  app.add_option("--site", global.site, "site directory (else $RUZIVIR_SITE, else the current directory)");
  app.add_option("--definitions", global.definitions, "definitions profile (default SITE/definitions.ini)");
  app.add_option("--nif", global.nif, "NIF directory (default SITE/nif)");
  app.add_option("--ppat", global.ppat, "PPAT file (default SITE/ppat)");
  app.add_option("--cards", global.cards, "card profile (default SITE/cards.ini)");
  app.add_option("--pcm", global.pcm, "PCM profile (default SITE/pcm.ini)");
  app.add_option("--ports", global.ports, "port profile (default SITE/ports.ini)");
  app.add_flag("--json", global.json, "print JSON for scripts");
  app.add_flag("--dry-run", global.dryRun, "change nothing on disk; list what opening would write");
}

}  // namespace

int main(int argc, char **argv) {
  CLI::App app{"ruzivir: the communication ports of a site, as the RUZIVIR library sees them"};
  Invocation invocation;
  AddGlobalOptions(app, invocation.global);
  app.set_version_flag("--version", "ruzivir " RUZIVIR_VERSION "\nlock directory: " RUZIVIR_LOCK_DIR_DEFAULT
                                    " (built in; $RUZIVIR_LOCK_DIR overrides it)");
  app.fallthrough();
  app.require_subcommand(1);
  for (CommandRegistrar registrar : kCommands) registrar(app, invocation);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp &e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp &e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion &e) {
    return app.exit(e);
  } catch (const CLI::ParseError &e) {
    app.exit(e);
    return kUsage;
  }
  try {
    int status = invocation.run ? invocation.run() : kUsage;
    // Commands other than report list the writes of a dry run on standard
    // error, so that their own output stays as it is.
    if (invocation.global.dryRun && !invocation.listsItsWrites && !LastOpenWrites().empty()) {
      std::cerr << "--dry-run: opening would write:\n";
      for (const ProfileWrite &w : LastOpenWrites())
        std::cerr << "  " << w.file << " [" << w.section << "] " << w.key << ": "
                  << (w.existed ? "'" + w.oldValue + "'" : "(none)") << " -> '" << w.newValue << "'\n";
    }
    return status;
  } catch (const ToolError &e) {
    std::cerr << "ruzivir: " << e.message << "\n";
    return e.status;
  } catch (const std::exception &e) {
    std::cerr << "ruzivir: " << e.what() << "\n";
    return kNotFound;
  }
}
