// The ruzivir command-line tool: shared pieces of its commands.
#ifndef RUZIVIR_TOOL_TOOL_H
#define RUZIVIR_TOOL_TOOL_H

#include <CLI/CLI.hpp>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ruzivir.h"

namespace ruzivir {
class DiscoveryObserver;
struct Finding;
}

namespace ruzivir::tool {

enum ExitStatus { kOk = 0, kNotFound = 1, kUsage = 2 };

// A failure to report on standard error with an exit status.
struct ToolError {
  std::string message;
  int status = kNotFound;
};

// Where a site's six inputs are.
struct SitePaths {
  std::string site;
  std::string definitions, nif, ppat, cards, pcm, ports;
};

// One write that opening made (or, with --dry-run, would have made).
struct ProfileWrite {
  std::string file, section, key, oldValue, newValue;
  bool existed = false;
};

// Options every command shares.
struct GlobalOptions {
  std::string site, definitions, nif, ppat, cards, pcm, ports;
  bool json = false;
  bool dryRun = false;
  SitePaths Resolve() const;
};

// An open site. With dry-run the profiles that opening writes are opened as
// copies in a temporary directory, so nothing of the site changes on disk.
class OpenedSite {
 public:
  OpenedSite(const SitePaths &paths, bool dryRun, DiscoveryObserver *observer = nullptr);
  ~OpenedSite();
  OpenedSite(const OpenedSite &) = delete;
  OpenedSite &operator=(const OpenedSite &) = delete;
  CFPortObject *object() const { return object_; }
  const SitePaths &paths() const { return paths_; }
  const std::vector<ProfileWrite> &writes() const { return writes_; }

 private:
  SitePaths paths_;
  std::string tempDir_;
  CFPortObject *object_ = nullptr;
  std::vector<ProfileWrite> writes_;
};

struct Invocation {
  GlobalOptions global;
  std::function<int()> run;
  bool listsItsWrites = false;  // the command shows what opening wrote itself
};

// What the last site opened by this process wrote (or would have written).
const std::vector<ProfileWrite> &LastOpenWrites();

// Each command adds itself to the application.
using CommandRegistrar = void (*)(CLI::App &app, Invocation &invocation);
void RegisterReportCommand(CLI::App &app, Invocation &invocation);
void RegisterListCommand(CLI::App &app, Invocation &invocation);
void RegisterNodeCommand(CLI::App &app, Invocation &invocation);
void RegisterValueCommand(CLI::App &app, Invocation &invocation);
void RegisterSectionCommand(CLI::App &app, Invocation &invocation);
void RegisterPpatCommand(CLI::App &app, Invocation &invocation);
void RegisterNifCommand(CLI::App &app, Invocation &invocation);
void RegisterProfileCommand(CLI::App &app, Invocation &invocation);
void RegisterCheckCommand(CLI::App &app, Invocation &invocation);
void RegisterDefineCommand(CLI::App &app, Invocation &invocation);
void RegisterUndefineCommand(CLI::App &app, Invocation &invocation);
void RegisterAssignCommand(CLI::App &app, Invocation &invocation);
void RegisterUnassignCommand(CLI::App &app, Invocation &invocation);
void RegisterRenameCommand(CLI::App &app, Invocation &invocation);
void RegisterMapCommand(CLI::App &app, Invocation &invocation);

// What check says about a finding of opening.
std::string FindingMessage(const Finding &finding);

// Output helpers.
std::vector<std::string> SplitEscList(const char *list);  // head included
std::string TakeString(char *text);                       // frees text
void PrintTable(const std::vector<std::vector<std::string>> &rows);
void PrintJson(const nlohmann::json &value);
nlohmann::json WritesJson(const std::vector<ProfileWrite> &writes);
void PrintWrites(const std::vector<ProfileWrite> &writes, bool dryRun);
int32_t ParsePortType(const std::string &type);  // com|card|driver|all, or 1-4
std::string ProfileErrorText(uint32_t code);

}  // namespace ruzivir::tool

#endif
