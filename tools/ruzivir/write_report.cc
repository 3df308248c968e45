// What opening wrote, or would have written, told once on standard error.
#include "tool.h"

namespace ruzivir::tool {

namespace {

std::string Entries(size_t count) { return std::to_string(count) + " entr" + (count == 1 ? "y" : "ies"); }

// Notes unless they tell of a failure, which is said even with --quiet.
void PrintWriteLines(const std::string &title, const std::vector<ProfileWrite> &writes, bool failed = false) {
  auto say = [failed](const std::string &line) { failed ? PrintError(line) : PrintNote(line); };
  say(title);
  for (const ProfileWrite &w : writes)
    say("  " + w.file + " [" + w.section + "] " + w.key + ": " + (w.existed ? "'" + w.oldValue + "'" : "(none)") +
               " -> '" + w.newValue + "'");
}

std::string FilesOf(const std::vector<ProfileWrite> &writes) {
  std::string files;
  // The quotes belong to the search: with 'data.ini' listed, a bare a.ini would be found inside it
  // and dropped. Writes to a.ini, b.ini and a.ini give "'a.ini', 'b.ini'".
  for (const ProfileWrite &w : writes)
    if (files.find("'" + w.file + "'") == std::string::npos) files += (files.empty() ? "'" : ", '") + w.file + "'";
  return files;
}

}  // namespace

// Takes the command's status and returns it unchanged unless a real write failed.
int ReportOpenWrites(const Invocation &invocation, int status) {
  const OpenWrites &open = LastOpenWrites();
  if (!open.opened || !invocation.hintsAtWrites) return status;
  // Work on copies ends here, before the failure handling, so it cannot alter the status.
  if (open.onCopies) {
    if (open.writes.empty()) return status;
    if (!invocation.global.dryRun)
      PrintNote("opening would write " + Entries(open.writes.size()) + " into " + FilesOf(open.writes) +
                 "; it ran on copies and wrote nothing (--write lets it, --dry-run lists them)");
    else if (!invocation.listsItsWrites)
      PrintWriteLines("--dry-run: opening would write " + Entries(open.writes.size()) + ":", open.writes);
    return status;
  }
  // A command that lists its own writes skips only this list; failures below are still printed.
  if (!open.writes.empty() && !invocation.listsItsWrites)
    PrintWriteLines("opening wrote " + Entries(open.writes.size()) + ":", open.writes);
  if (open.failed.empty()) return status;
  PrintWriteLines("opening could not write " + Entries(open.failed.size()) + " (run 'ruzivir check' for the reason):",
                  open.failed, true);
  // An earlier error outranks the failed write: only kOk becomes kWriteFailed, so the first cause
  // stays visible to the caller.
  return status == kOk ? kWriteFailed : status;
}

}  // namespace ruzivir::tool
