// Changing a site as an administrator would by hand, but checked first: the
// change is made on copies, the copies are opened with the library, and only
// a change whose port comes out as asked reaches the site's files.
#ifndef RUZIVIR_TOOL_SITE_EDIT_H
#define RUZIVIR_TOOL_SITE_EDIT_H

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pcm_port_list.h"
#include "port_inspection.h"
#include "disk_version.h"
#include "port_view.h"
#include "profile_document.h"
#include "tool.h"

namespace ruzivir::tool {

using inspect::kCardPort;
using inspect::kComPort;
using inspect::kDriverPort;
using inspect::kNoPortType;
using inspect::PortKind;

// The three profiles that editing commands change.
enum class EditedProfile { kDefinitions = 0, kPcm = 1, kPorts = 2 };

// Lines that a file gains and loses, numbered in the old and the new file.
struct NumberedLine {
  int line;
  std::string text;
};
struct FileChange {
  std::string file;
  std::vector<NumberedLine> lost, gained;
};
// The lines of after that are not in before and the reverse.
FileChange ChangeOf(const std::string &file, const std::string &before, const std::string &after);

// A port as a site shows it: its node, where it lives, and its view.
struct LocatedPort {
  const inspect::Node *node = nullptr;
  PortKind kind = kNoPortType;
  std::string slot;  // COMn, a card port name, or "driver"
  PortView view() const;
};
// The first present, defined port of that name (any case): COM, card, driver.
std::optional<LocatedPort> FindPortByName(const inspect::Inspection &site, const std::string &name);
// The present, defined port that a definition section made.
std::optional<LocatedPort> FindPortBySection(const inspect::Inspection &site, const std::string &section);
// The node of a fixed slot (COMn, ZANTO0cc0p), defined or not.
std::optional<LocatedPort> FindSlot(const inspect::Inspection &site, const std::string &slot);

// "port 'NAME' (COM1, section [COM1])", for messages.
std::string Describe(const LocatedPort &port);
// The port of that name, else a refusal; refuses too a port that the PPAT
// file marks not configurable, which no command may change.
LocatedPort RequireConfigurablePort(const inspect::Inspection &site, const std::string &name);

// Refuses a name that a present, defined port other than own carries, or
// that a present slot other than own's gives its port when the port's name
// is left to the library. own: the port the name is for, null for none yet.
void RequireFreeName(const inspect::Inspection &site, const std::string &name, const inspect::Node *own);
// Refuses a site in which more than one present, defined port carries name.
void RequireOneCarrier(const inspect::Inspection &site, const std::string &name);

// A name a command may give a port: one that opening reads back unchanged
// and that port lists and PCM lists can carry. Else a usage error.
void CheckNewPortName(const std::string &name);

// Everything opening a site noticed.
class FindingCollector {
 public:
  // The first finding of one of kinds about that section, if any.
  const Finding *About(const std::string &section, std::initializer_list<Finding::Kind> kinds) const;
  std::vector<Finding> findings;
};

// A site opened on copies, with the edited profiles given as they would be.
// It keeps only what opening told: the site's files are read and written
// through the file system in use again as soon as it is open, so that sites
// opened before and after a change can live on together.
class CopiedSite {
 public:
  CopiedSite(const SitePaths &real, const std::vector<EditedFile> &profiles);
  ~CopiedSite() = default;
  CopiedSite(const CopiedSite &) = delete;
  CopiedSite &operator=(const CopiedSite &) = delete;
  // The site as opening the copies left it.
  const inspect::Inspection &object() const { return site_->view(); }
  const FindingCollector &findings() const { return collector_; }
  // What opening the copies would still write, named by the real files.
  std::vector<ProfileWrite> writes() const { return site_->writes(); }

 private:
  FindingCollector collector_;
  std::unique_ptr<OpenedSite> site_;
};

// The writes opening would make after the change that it would not make before.
std::vector<ProfileWrite> NewWrites(const CopiedSite &before, const CopiedSite &after);

class SiteEdit {
 public:
  explicit SiteEdit(const SitePaths &paths);
  const SitePaths &paths() const { return paths_; }
  // The edited copy of a profile; roles that name one file share one document.
  platform::ProfileDocument &Document(EditedProfile profile);
  // Ends a profile that has lines with a blank one, so that a section added
  // next stands apart as the file's own sections do.
  void EndWithBlankLine(EditedProfile profile);
  bool SharesFile(EditedProfile a, EditedProfile b) const {
    return fileOfProfile_[static_cast<int>(a)] == fileOfProfile_[static_cast<int>(b)];
  }
  // The site as it is, and as it would be after the change, both from copies.
  std::unique_ptr<CopiedSite> OpenBefore() const;
  std::unique_ptr<CopiedSite> OpenAfter() const;
  std::vector<FileChange> Changes() const;
  // Writes every changed file once, under the port mutex, as one
  // transaction (profile_transaction.h). When one cannot be written the
  // files already written get their old bytes back. Throws ToolError when
  // the site changed since it was read or a write failed.
  void Commit() const;

 private:
  struct File {
    std::string path;
    std::string original;
    platform::DiskVersion version;  // of original, as the commit checks it
    platform::ProfileDocument document;
  };
  std::unique_ptr<CopiedSite> Open(bool changed) const;
  File &FileOf(EditedProfile profile);
  const File &FileOf(EditedProfile profile) const;

  SitePaths paths_;
  std::vector<File> files_;
  size_t fileOfProfile_[3] = {0, 0, 0};
};

// A port's report line and JSON, taken while its site is open.
struct PortState {
  std::vector<std::string> row;
  nlohmann::json json;
};
PortState StateOf(const LocatedPort &port);

// What every editing command reports, as text or JSON.
struct EditOutcome {
  std::string port;
  std::optional<PortState> before, after;
  std::vector<FileChange> changes;
  std::vector<ProfileWrite> openingWrites;  // what opening the changed site would write besides
};

// The outcome of a change whose port was before and is after as given
// (either may be absent), in the sites opened before and after.
EditOutcome OutcomeOf(const std::string &port, const std::optional<LocatedPort> &before,
                      const std::optional<LocatedPort> &after, const CopiedSite &beforeSite, const CopiedSite &afterSite);

// Refuses a change: nothing is written, exit status kRefused.
[[noreturn]] void Refuse(const std::string &message);
// Refuses with the words of the check command for that finding.
[[noreturn]] void RefuseFor(const Finding &finding);

// Makes command an editing command: when chosen it runs prepare on the site,
// prints the outcome (dry run or done), and with --json a refusal as data.
void RunsAsEditCommand(CLI::App *command, Invocation &invocation, std::function<EditOutcome(SiteEdit &)> prepare);

// Helpers the commands share.
using platform::SameNameKey;                  // names as a profile matches them: trimmed, A to Z in either case
std::string Quoted(const std::string &name);                 // as opening writes a port name
// The REMOTELAN sections of a PCM profile and the PCM section each names.
struct PcmBinding {
  std::string remoteLanSection, pcmSection;
};
std::vector<PcmBinding> PcmBindings(const platform::ProfileDocument &pcm);
// A "PortName" list written back from its items' texts.
std::string JoinPortList(const std::vector<PortNameListItem> &items);

}  // namespace ruzivir::tool

#endif
