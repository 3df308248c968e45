// The copies a change is tried on, and the one real write of each file.
#include "site_edit.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <utility>

#include "disk_version.h"
#include "file_system.h"
#include "line_diff.h"
#include "port_mutex_hold.h"
#include "profile_transaction.h"

namespace ruzivir::tool {

namespace {

std::string PathOfProfile(const SitePaths &paths, EditedProfile profile) {
  switch (profile) {
    case EditedProfile::kDefinitions: return paths.definitions;
    case EditedProfile::kPcm: return paths.pcm;
    case EditedProfile::kPorts: return paths.ports;
  }
  return "";
}

// Equal texts are settled first because equivalent fails for a file that does not exist yet, and
// two roles that name the same new file must still count as one. Beyond that, links that lead to
// one file are found as well.
bool SameFile(const std::string &a, const std::string &b) {
  if (a == b) return true;
  std::error_code ignored;
  return std::filesystem::equivalent(a, b, ignored);
}

}  // namespace

CopiedSite::CopiedSite(const SitePaths &real, const std::vector<EditedFile> &profiles) {
  site_ = std::make_unique<OpenedSite>(real, true, profiles);
  // The overlay comes off as soon as the site is open. Otherwise the next CopiedSite would take
  // the copies for the file system to go back to, and a commit would write into memory.
  site_->ReleaseOverlay();
  for (const inspect::PlacedFinding &placed : site_->findings()) collector_.findings.push_back(placed.finding);
}

FileChange ChangeOf(const std::string &file, const std::string &before, const std::string &after) {
  FileChange change{file, {}, {}};
  for (const Hunk &hunk : DiffLines(SplitLines(before), SplitLines(after))) {
    for (size_t i = 0; i < hunk.before.size(); ++i)
      change.lost.push_back({hunk.beforeLine + static_cast<int>(i), hunk.before[i]});
    for (size_t i = 0; i < hunk.after.size(); ++i)
      change.gained.push_back({hunk.afterLine + static_cast<int>(i), hunk.after[i]});
  }
  return change;
}

std::vector<ProfileWrite> NewWrites(const CopiedSite &before, const CopiedSite &after) {
  std::vector<ProfileWrite> known = before.writes(), added;
  for (const ProfileWrite &write : after.writes()) {
    bool seen = false;
    for (const ProfileWrite &old : known)
      seen = seen || (old.file == write.file && old.section == write.section && old.key == write.key &&
                      old.newValue == write.newValue);
    if (!seen) added.push_back(write);
  }
  return added;
}

// Reads each file once, however many profiles it serves. Roles that name one file get the same
// index and so the same document, so that edits made through either end up in a single
// replacement.
SiteEdit::SiteEdit(const SitePaths &paths) : paths_(paths) {
  platform::FileSystem &fs = platform::CurrentFileSystem();
  for (EditedProfile profile : {EditedProfile::kDefinitions, EditedProfile::kPcm, EditedProfile::kPorts}) {
    std::string path = PathOfProfile(paths, profile);
    size_t index = 0;
    while (index < files_.size() && !SameFile(files_[index].path, path)) ++index;
    // When no file matches, index equals the size of files_, which is the place that push_back
    // below gives the new entry.
    fileOfProfile_[static_cast<int>(profile)] = index;
    if (index < files_.size()) continue;
    File file;
    file.path = path;
    int error = platform::ReadWholeVersion(fs, path, platform::DiskVersion(), &file.original, &file.version);
    // A profile that does not exist is no error: it is edited as an empty one, and its version is
    // kept for the commit to check.
    if (error != 0 && error != ENOENT)
      throw ToolError{paths.ArgumentOf(path) + ": cannot read '" + path + "': " + std::strerror(error), kNotFound};
    file.document = platform::ProfileDocument::Parse(file.original);
    files_.push_back(std::move(file));
  }
}

// files_ does not grow after the constructor, so references into it, such as those Document hands
// out, stay valid as long as the SiteEdit does.
SiteEdit::File &SiteEdit::FileOf(EditedProfile profile) { return files_[fileOfProfile_[static_cast<int>(profile)]]; }
const SiteEdit::File &SiteEdit::FileOf(EditedProfile profile) const {
  return files_[fileOfProfile_[static_cast<int>(profile)]];
}

platform::ProfileDocument &SiteEdit::Document(EditedProfile profile) { return FileOf(profile).document; }

void SiteEdit::EndWithBlankLine(EditedProfile profile) { Document(profile).EndWithBlankLine(); }

std::unique_ptr<CopiedSite> SiteEdit::Open(bool changed) const {
  std::vector<EditedFile> profiles;
  // All files are given, changed or not, since the copies in memory are shared by the whole run
  // and may still hold what an earlier open wrote. The unchanged site is built from the bytes
  // first read, not from the disk as it is now.
  for (const File &file : files_) profiles.push_back({file.path, changed ? file.document.Serialize() : file.original});
  return std::make_unique<CopiedSite>(paths_, profiles);
}

std::unique_ptr<CopiedSite> SiteEdit::OpenBefore() const { return Open(false); }
std::unique_ptr<CopiedSite> SiteEdit::OpenAfter() const { return Open(true); }

std::vector<FileChange> SiteEdit::Changes() const {
  std::vector<FileChange> changes;
  for (const File &file : files_) {
    FileChange change = ChangeOf(file.path, file.original, file.document.Serialize());
    if (!change.lost.empty() || !change.gained.empty()) changes.push_back(std::move(change));
  }
  return changes;
}

void SiteEdit::Commit() const {
  // Held until the function returns, so it covers both the check of the versions and the replaces.
  PortMutexHold hold;  // no other user of the library reads or writes the site meanwhile
  if (!hold.held()) throw ToolError{NoPortMutexText() + "; nothing written", kRefused};
  platform::ProfileTransaction transaction(platform::CurrentFileSystem());
  // The definitions profile is replaced last: a change stopped between two
  // replaces then still finds its port by the old name, and the same
  // command run again completes it. A file the change leaves as it is must
  // still hold what the change was made from all the same.
  const File &definitions = FileOf(EditedProfile::kDefinitions);
  // Each file goes into the transaction in one of two ways: with new bytes if its text differs,
  // else only with the demand that it still has the version that was read.
  auto add = [&transaction](const File &file) {
    std::string bytes = file.document.Serialize();
    if (bytes != file.original) transaction.Add(file.path, file.version, file.original, std::move(bytes));
    else transaction.Require(file.path, file.version);
  };
  for (const File &file : files_)
    if (&file != &definitions) add(file);
  add(definitions);
  int error = transaction.Commit();
  if (error == 0) return;
  const std::string &failed = transaction.Failed();
  // A file found changed in the look before any write is a refusal, as nothing was touched and the
  // command can just be run again. The failures below came at another point and end as
  // kWriteFailed.
  if (transaction.FailedInLook() && error == ESTALE)
    throw ToolError{"'" + failed + "' changed while the change was being checked: nothing written; run the command again",
                    kRefused};
  std::string message = error == ESTALE ? "'" + failed + "' changed while it was being written"
                                        : "cannot write '" + failed + "': " + std::strerror(error);
  // Lists the files that still hold the new bytes because the old ones could not be put back. If
  // there are none, the site is as it was before the commit, and the message says so.
  std::string unrestored;
  for (const std::string &path : transaction.Unrestored()) unrestored += " '" + path + "'";
  if (unrestored.empty()) throw ToolError{message + "; nothing changed", kWriteFailed};
  throw ToolError{message + "; these files keep the change and could not be put back:" + unrestored, kWriteFailed};
}

}  // namespace ruzivir::tool
