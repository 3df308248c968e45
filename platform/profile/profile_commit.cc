#include "profile_commit.h"

#include <cerrno>

#include "../ruzivir_prot.h"

namespace ruzivir::platform {

namespace {

// A program that keeps replacing the file while we write gets this many
// chances before the write gives up.
constexpr int kAttempts = 8;

// Brings change up to the file as it is on disk now: the view is loaded with
// it, and the edits are made again on it when it is not their base.
int CatchUp(PendingChange &change, FileSystem &fs, const std::string &target) {
  FileStamp now;
  fs.Stat(target, &now);
  if (now.exists && change.base.ProvenBy(now) && !change.workingGone) return 0;
  int64_t readStart = fs.NowNs();
  std::string bytes;
  FileStamp read;
  int error = fs.ReadFile(target, &bytes, &read);
  if (error == ENOENT) {
    bytes.clear();
    read = FileStamp{};
  } else if (error != 0) {
    return error;
  }
  uint64_t fingerprint = DiskVersion::Fingerprint(bytes);
  bool sameBase = change.base.Holds(read, fingerprint);
  if (!sameBase || change.workingGone) {
    change.working = ProfileDocument::Parse(bytes);
    change.changed = change.edits.ApplyTo(change.working);
    change.workingGone = false;
  }
  change.view->Update(std::move(bytes), read, readStart);
  change.base = change.view->version;
  return 0;
}

}  // namespace

PendingChange::PendingChange(std::shared_ptr<ProfileView> of)
    : view(std::move(of)), base(view->version), working(view->Document().Clone()) {
  // Until the change is written the thread reads working, and the view's
  // parse would be a second copy of the file's lines: it keeps the bytes,
  // which the working copy shares, for another reader to parse again.
  view->Forget();
}

void PendingChange::Make(const ProfileEdit &edit) {
  // The log takes the edit first: out of memory there leaves the working
  // copy as the log would make it again.
  EditLog::Mark mark = edits.Add(edit);
  bool made = false;
  try {
    made = edit.ApplyTo(working);
  } catch (...) {
    edits.Undo(mark);
    throw;
  }
  if (!made) {
    edits.Undo(mark);
    return;
  }
  changed = true;
  edits.MergeWhenLarge();
  working.CompactWhenWasteful();
}

uint32_t CommitChange(PendingChange &change, FileSystem &fs) {
  if (!change.changed) return PROT_NO_ERROR;
  // A profile that is a symbolic link stays one: the file it points to is replaced.
  std::string target = fs.WriteTarget(change.view->path);
  std::unique_ptr<ReplaceLock> lock;
  if (fs.LockForReplace(target, &lock) != 0) return PROT_ERROR_WRITE_FAILED;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (CatchUp(change, fs, target) != 0) return PROT_ERROR_WRITE_FAILED;
    if (!change.changed) return PROT_NO_ERROR;
    // The view keeps only the bytes of its version while the new bytes are
    // made, and the working copy goes once they are. A retry makes the edits
    // again.
    change.view->Forget();
    std::string bytes = change.working.Serialize();
    change.working = ProfileDocument();
    change.workingGone = true;
    FileStamp written = change.base.stamp();
    int error = fs.ReplaceFile(target, bytes, &written);
    if (error == ESTALE) {
      change.base.Distrust();
      continue;
    }
    if (error != 0) {
      change.view->Refresh(fs);  // the view holds the file as it stays
      // EPERM: the file is not the caller's to write, as a write in place would find.
      return error == EPERM ? PROT_ERROR_REFUSED : PROT_ERROR_WRITE_FAILED;
    }
    // Parsed again from the bytes written, the view keeps no trace of the
    // edits: its memory stays in proportion to its file.
    change.view->Load(std::move(bytes), written, fs.NowNs());
    return PROT_NO_ERROR;
  }
  change.view->Refresh(fs);
  return PROT_ERROR_WRITE_FAILED;
}

}  // namespace ruzivir::platform
