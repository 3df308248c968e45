// The ruzivir command-line tool: shared pieces of its commands.
#ifndef RUZIVIR_TOOL_TOOL_H
#define RUZIVIR_TOOL_TOOL_H

#include <CLI/CLI.hpp>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "file_system.h"
#include "port_inspection.h"
#include "ruzivir.h"
#include "text_rules.h"

namespace ruzivir::tool {

// What a run ended in, by kind: scripts tell the kinds apart by the exit
// status alone. The manual page and the README list them.
enum ExitStatus {
  kOk = 0,
  kNotFound = 1,     // no such port, section, key, file or card; check found problems
  kUsage = 2,        // the command line cannot mean anything
  kRefused = 3,      // a rule said no: the library would read the edit otherwise, a name
                     // taken, --replace needed, the lock group keeping the user out
  kWriteFailed = 4,  // a write did not reach the disk: a replace failed, a full disk
  kGaveUp = 5,       // --wait ran out while another process held the port mutex
};

// A failure to report on standard error with an exit status.
struct ToolError {
  std::string message;
  int status = kNotFound;
};

// Where a site's six inputs are.
struct SitePaths {
  std::string site;
  std::string definitions, nif, ppat, cards, pcm, ports;
  std::vector<std::pair<std::string, std::string>> given;  // option and path, of those named on the command line
  // The argument a message about that input names: its option ("--ports")
  // where one named it, else the site it was found in.
  std::string ArgumentOf(const std::string &path) const;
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
  bool quiet = false;        // say nothing on success but what the command exists to print
  bool write = false;        // let opening write its chosen names back
  double waitSeconds = -1;   // give up waiting for the port mutex after this long; < 0: never
  // The site's inputs; a usage error when the directory is no site at all.
  SitePaths Resolve() const;
  // Commands that only show open the site on copies unless --write is given.
  bool ShowsOnCopies() const { return dryRun || !write; }
};

// A profile as an edit not yet made would leave it.
struct EditedFile {
  std::string path, bytes;
};

// An open site. On copies, the site is opened through the run's file system
// held in memory over the disk (platform::MemoryFileSystem), which keeps
// every write of opening, and the edited files given, from the disk; while
// the site is open, the tool's profile reads go through it too, unless it is
// released. Opened for real, the library tells which of opening's writes
// reached the disk.
class OpenedSite {
 public:
  OpenedSite(const SitePaths &paths, bool onCopies, const std::vector<EditedFile> &edited = {});
  ~OpenedSite();
  OpenedSite(const OpenedSite &) = delete;
  OpenedSite &operator=(const OpenedSite &) = delete;
  CFPortObject *object() const { return object_; }
  // The object as opening left it.
  const inspect::Inspection &view() const { return view_; }
  const SitePaths &paths() const { return paths_; }
  const std::vector<ProfileWrite> &writes() const { return writes_; }
  // What opening noticed, each with its place in the site's files.
  const std::vector<inspect::PlacedFinding> &findings() const { return findings_; }
  bool onCopies() const { return onCopies_; }
  // Goes back to the file system in use before the site was opened, as
  // sites opened one after the other that live on together must: what
  // view() and writes() tell stays. The object must not be asked anything
  // that reads a profile afterwards.
  void ReleaseOverlay();

 private:
  void Open();

  SitePaths paths_;
  bool onCopies_;
  platform::FileSystem *previous_ = nullptr;  // while the copies are in use
  CFPortObject *object_ = nullptr;
  inspect::Inspection view_;
  std::vector<ProfileWrite> writes_;
  std::vector<inspect::PlacedFinding> findings_;
};

// What the last site opened by this process wrote (or, on copies, would have
// written), and which of its writes did not reach the disk.
struct OpenWrites {
  std::vector<ProfileWrite> writes, failed;
  bool opened = false, onCopies = true;
};
const OpenWrites &LastOpenWrites();

// A NIF file of the site, under the NIF directory as the user named it;
// empty for none.
std::string NifFileAsGiven(const std::string &nifFile);

// Temporary directories of this process (the profile command's dry runs),
// removed also when the tool gives up waiting and ends at once.
std::string MakeTempDir();
void RemoveTempDir(const std::string &path);
void RemoveAllTempDirs();

// Inputs of a site that are missing or cannot be read, each with the reason.
struct InputProblem {
  std::string what, path, reason;
  bool stopsOpening = false;  // a profile that opening opens but cannot read
  std::string Consequence() const { return stopsOpening ? "opening fails" : "opening goes on without it"; }
};
std::vector<InputProblem> MissingInputs(const SitePaths &paths);
// Says once on standard error which inputs are missing, as opening does;
// check reports them as findings instead.
void WarnAboutMissingInputs(const SitePaths &paths);
void SuppressInputWarnings();
bool Readable(const std::string &path);
std::string ReadBytes(const std::string &path);  // empty when unreadable

struct Invocation {
  GlobalOptions global;
  std::function<int()> run;
  bool listsItsWrites = false;  // the command shows what opening wrote itself
  bool hintsAtWrites = true;    // say on standard error what opening would write
};

// The command word among the arguments: -1 to go on parsing, else the exit
// status of a run that is over: "help" and "help COMMAND" print a help,
// no command, an unknown command or option is a usage error, reported.
int CheckCommandWord(const CLI::App &app, int argc, char **argv);
// Reports an error of the argument parser in the tool's words, naming the
// option or argument that is wrong; returns kUsage.
int ParseFailure(CLI::App &app, const CLI::ParseError &error);
// The usage error of global options that cannot go together, or with the
// command chosen (--write where nothing opens for writing); empty for none.
std::string ConflictingOptions(const CLI::App &command, const GlobalOptions &global);
// Why --write means nothing for a command (it edits files itself, it never
// opens for writing); null where it lets opening write.
const char *WhyWriteMeansNothing(const std::string &command);
// A usage error in one or two lines on standard error; nothing on standard
// output, JSON neither. Returns kUsage.
int ReportUsageError(const std::string &message, const std::string &help = "ruzivir --help");
// Help texts that fit 80 columns, descriptions wrapped.
std::shared_ptr<CLI::FormatterBase> NarrowFormatter();
// Says a note on standard error (a hint, what opening wrote, a wait) unless --quiet.
void PrintNote(const std::string &message);
void SetQuiet(bool quiet);
// Says on standard error what opening wrote or would have written, once.
// Returns the exit status, made kWriteFailed when a write did not reach the disk.
int ReportOpenWrites(const Invocation &invocation, int status);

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

// While it lives, watches whether this process waits for the port mutex that
// another process holds: after a second it says so on standard error, and
// after limitSeconds (when not negative) it gives up and ends the tool with
// exit status kGaveUp (with json, an error object on standard output too). Nothing
// has been written when it gives up: every write of the library happens
// under that mutex.
class MutexWaitWatch {
 public:
  MutexWaitWatch(double limitSeconds, bool json);
  ~MutexWaitWatch();
  MutexWaitWatch(const MutexWaitWatch &) = delete;
  MutexWaitWatch &operator=(const MutexWaitWatch &) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Text as a profile reads it: without its leading and trailing blanks.
inline std::string Trimmed(std::string_view text) { return std::string(platform::TrimBlanks(text)); }

// Output helpers.
std::vector<std::string> SplitEscList(const char *list);  // head included
std::string TakeString(char *text);                       // frees text
void FreeNode(CFPortNode *node);  // a record CFPortGetPortNode handed out: its strings, then itself
void PrintTable(const std::vector<std::vector<std::string>> &rows);
// The shape of every JSON output, as docs/schema/ writes it down: a change
// of shape that a script could trip over takes the next number.
constexpr int kJsonVersion = 1;
// One JSON object on standard output, with "version" added; bytes that are
// not UTF-8 are printed as U+FFFD.
void PrintJson(const nlohmann::json &object);
// Says an error that is no usage error: its message on standard error and,
// with --json, {"error": {"message", "status"}, "version"} on standard
// output. Returns status.
int ReportFailure(const std::string &message, int status, bool json);
void PrintError(const std::string &message);  // "ruzivir: " + message, on standard error
nlohmann::json WritesJson(const std::vector<ProfileWrite> &writes);
void PrintWrites(const std::vector<ProfileWrite> &writes, bool dryRun);
int32_t ParsePortType(const std::string &type);  // com|card|driver|all, or 1-4
std::string ProfileErrorText(uint32_t code);
// The error of a profile that cannot be opened, with the system's reason
// where it cannot be read.
std::string ProfileReadFailure(const std::string &path, uint32_t code);
// The exit status of an error code of the profile library: kRefused for a
// name or value the format cannot store and for no port mutex,
// kWriteFailed for a replace that failed, else kNotFound.
int ProfileErrorStatus(uint32_t code);
// Why this process has no port mutex, in a sentence for the user: the
// library's reason, and for a user outside the lock directory's group, the
// group's name and how to join it.
std::string NoPortMutexText();

}  // namespace ruzivir::tool

#endif
