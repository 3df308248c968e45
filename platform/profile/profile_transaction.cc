/*
 * Replaces several files as one unit. Commit first looks at each file under its lock to see that
 * it still has the version its step was based on, then replaces the files in the order added; when
 * a replacement fails, PutBack undoes those already made. The steps share lock_ and target_, which
 * Lock sets, so StillHolds and Replace work on the path locked last.
 */
#include "profile_transaction.h"

#include <cerrno>

namespace ruzivir::platform {

int ProfileTransaction::Lock(const std::string &path) {
  // Let go before the next lock is asked for: two transactions naming the same files in opposite
  // order cannot block each other.
  lock_.reset();
  target_ = fs_.WriteTarget(path);
  return fs_.LockForReplace(target_, &lock_);
}

int ProfileTransaction::Replace(const std::string &bytes, const DiskVersion &basedOn, FileStamp *written) {
  *written = basedOn.stamp();
  return fs_.ReplaceFile(target_, bytes, written);
}

void ProfileTransaction::Add(const std::string &path, const DiskVersion &basedOn, std::string original,
                             std::string bytes) {
  steps_.push_back({path, basedOn, std::move(original), std::move(bytes), FileStamp{}, true});
}

void ProfileTransaction::Require(const std::string &path, const DiskVersion &basedOn) {
  steps_.push_back({path, basedOn, "", "", FileStamp{}, false});
}

bool ProfileTransaction::StillHolds(const DiskVersion &version) {
  FileStamp now;
  fs_.Stat(target_, &now);
  Freshness freshness = version.Check(now);
  // The stamp decides alone unless only the bytes can tell; a file that cannot be read then counts
  // as changed.
  if (freshness != Freshness::kBytesTell) return freshness == Freshness::kSame;
  std::string bytes;
  if (fs_.ReadFile(target_, &bytes, &now) != 0) return false;
  uint64_t hash = ContentHash(bytes);
  return version.Check(now, &hash) == Freshness::kSame;
}

int ProfileTransaction::Commit() {
  failed_.clear();
  failedInLook_ = false;
  unrestored_.clear();
  for (Step &step : steps_) {
    int error = Lock(step.path);
    if (error == 0 && !StillHolds(step.basedOn)) error = ESTALE;
    if (error != 0) {
      failed_ = step.path;
      // Nothing has been replaced yet, so there is nothing to put back.
      failedInLook_ = true;
      lock_.reset();
      return error;
    }
  }
  std::vector<Step *> replaced;
  for (Step &step : steps_) {
    if (!step.replaced) continue;
    int error = Lock(step.path);
    if (error == 0) error = Replace(step.bytes, step.basedOn, &step.written);
    if (error != 0) {
      failed_ = step.path;
      PutBack(replaced);
      return error;
    }
    replaced.push_back(&step);
  }
  lock_.reset();
  return 0;
}

void ProfileTransaction::PutBack(const std::vector<Step *> &replaced) {
  for (auto it = replaced.rbegin(); it != replaced.rend(); ++it) {
    Step &step = **it;
    DiskVersion ours;
    ours.Record(step.written, 0, step.bytes, true);
    int error = Lock(step.path);
    // A file that did not exist before is removed, but only while it still holds the bytes written
    // here.
    if (error == 0 && !step.basedOn.stamp().exists) error = StillHolds(ours) ? fs_.RemoveFile(target_) : ESTALE;
    FileStamp again;
    if (error == 0 && step.basedOn.stamp().exists) error = Replace(step.original, ours, &again);
    if (error != 0) unrestored_.push_back(step.path);
  }
  lock_.reset();
}

}  // namespace ruzivir::platform
