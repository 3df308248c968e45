#include "profile_commit.h"

#include <cerrno>

#include "ruzivir_prot.h"
#include "profile_transaction.h"

namespace ruzivir::platform {

namespace {

// A program that keeps replacing the file while we write gets this many
// chances before the write gives up.
constexpr int kAttempts = 8;

// Brings change up to the file as it is on disk now: the edits are made
// again on it when it is not their base.
int CatchUp(PendingChange &change, FileSystem &fs, const std::string &target) {
  FileStamp now;
  fs.Stat(target, &now);
  // An empty file is judged by when it is read, never by its stamps: it may be
  // a save in place that truncated a moment ago and writes next.
  if (now.exists && now.size != 0 && change.base.Check(now) == Freshness::kSame && !change.workingGone) return 0;
  std::string bytes;
  DiskVersion read;
  if (int error = ReadWholeVersion(fs, target, change.base, &bytes, &read)) return error;
  Freshness freshness = change.base.Check(read.stamp());
  if (freshness == Freshness::kBytesTell) {
    uint64_t hash = read.HashOf(bytes);
    freshness = change.base.Check(read.stamp(), &hash);
  }
  if (freshness != Freshness::kSame || change.workingGone) {
    change.working = ProfileDocument::Parse(bytes);
    change.changed = change.edits.ApplyTo(change.working);
    change.workingGone = false;
  }
  change.base = read;
  change.found = {true, std::move(bytes), read};
  return 0;
}

}  // namespace

PendingChange::PendingChange(std::shared_ptr<ProfileView> of)
    : view(std::move(of)), path(view->path), base(view->version), working(view->Document().Clone()) {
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
  edits.MergeWhenLarge(working.HeldBytes());
  working.CompactWhenWasteful();
}

void PendingChange::LetGo() noexcept {
  edits = EditLog();
  working = ProfileDocument();
  workingGone = true;
  found = {};
}

uint32_t CommitChange(PendingChange &change, FileSystem &fs) {
  change.found = {};
  if (!change.changed) return PROT_NO_ERROR;
  // A profile that is a symbolic link stays one: the file it points to is replaced.
  ProfileTransaction transaction(fs);
  if (transaction.Lock(change.path) != 0) return PROT_ERROR_WRITE_FAILED;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    change.found = {};
    if (CatchUp(change, fs, transaction.target()) != 0) return PROT_ERROR_WRITE_FAILED;
    if (!change.changed) return PROT_NO_ERROR;
    // The working copy goes once the new bytes are made, and with it the
    // bytes read: the view looks again should the write fail. A retry makes
    // the edits again.
    change.found = {};
    std::string bytes = change.working.Serialize();
    change.working = ProfileDocument();
    change.workingGone = true;
    int64_t writeStart = fs.NowNs();
    FileStamp written;
    int error = transaction.Replace(bytes, change.base, &written);
    if (error == ESTALE) {
      change.base.Distrust();
      continue;
    }
    // EPERM: the file is not the caller's to write, as a write in place would find.
    if (error != 0) return error == EPERM ? PROT_ERROR_REFUSED : PROT_ERROR_WRITE_FAILED;
    // The view, parsed again from the bytes written, keeps no trace of the
    // edits: its memory stays in proportion to its file. This process wrote
    // them whole, and knows them when it reads the file again.
    DiskVersion version;
    version.Record(written, writeStart, bytes, true);
    change.found = {true, std::move(bytes), version};
    return PROT_NO_ERROR;
  }
  return PROT_ERROR_WRITE_FAILED;
}

}  // namespace ruzivir::platform
