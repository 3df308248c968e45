// Changing profile files on disk, one file or several as one change: under
// the replace lock of each file, only while each still holds the version the
// change was made from (FreshnessOf), replaced in a stated order, and put
// back when a later one fails.
//
// One file, read and replaced under its lock (a commit of the store):
//
//   ProfileTransaction transaction(fs);
//   if (transaction.Lock(path) != 0) ...;       // the lock of the file path writes
//   for (;;) {
//     ReadWholeVersion(fs, transaction.target(), known, &bytes, &version);
//     ... make the change on bytes ...
//     int error = transaction.Replace(changed, version, &written);
//     if (error != ESTALE) break;                // ESTALE: another program saved
//   }                                            // meanwhile: read it again
//   // the lock goes with the transaction
//
// Several files, made from versions read before (with ReadWholeVersion):
//
//   ProfileTransaction transaction(fs);
//   transaction.Add(path, version, original, changed);  // in the order of replacing
//   transaction.Require(other, otherVersion);           // read for the change, left as it is
//   ...
//   int error = transaction.Commit();
//
// Commit first looks at every file, each under its lock, and writes nothing
// when one no longer holds its version (ESTALE; FailedInLook() then). It then replaces the files
// in the order they were added, each under its lock and each only while it
// still holds its version. When one fails, the files already replaced get
// their original bytes back (a file that did not exist is removed again),
// newest first, each only while it still holds what this transaction wrote;
// Unrestored() names those that could not be. Callers put the file that
// finds the others by name (the definitions) last, so that a change stopped
// halfway still finds them under the old names.
//
// A transaction holds one lock at a time: two files may share a lock (that
// of their directory), and a second take of it would wait for ever.
#ifndef RUZIVIR_PLATFORM_PROFILE_PROFILE_TRANSACTION_H
#define RUZIVIR_PLATFORM_PROFILE_PROFILE_TRANSACTION_H

#include <memory>
#include <string>
#include <vector>

#include "file_system.h"
#include "disk_version.h"

namespace ruzivir::platform {

class ProfileTransaction {
 public:
  explicit ProfileTransaction(FileSystem &fs) : fs_(fs) {}

  // Takes the replace lock of the file a write of path replaces (a
  // symbolic link's target), letting go of any lock held before. 0, or an
  // errno value.
  int Lock(const std::string &path);
  const std::string &target() const { return target_; }
  // Replaces the locked file by bytes while it still holds basedOn. 0,
  // ESTALE, or an errno value; *written then describes the new file.
  int Replace(const std::string &bytes, const DiskVersion &basedOn, FileStamp *written);

  void Add(const std::string &path, const DiskVersion &basedOn, std::string original, std::string bytes);
  // A file the change was made from but leaves as it is: looked at with the
  // others, never replaced.
  void Require(const std::string &path, const DiskVersion &basedOn);
  // 0, ESTALE, or the errno value of the replace that failed; Failed() names
  // the file that changed or failed.
  int Commit();
  const std::string &Failed() const { return failed_; }
  // Whether the commit stopped at its first look, before any replace.
  bool FailedInLook() const { return failedInLook_; }
  const std::vector<std::string> &Unrestored() const { return unrestored_; }

 private:
  struct Step {
    std::string path;
    DiskVersion basedOn;
    std::string original, bytes;
    FileStamp written;
    bool replaced = true;  // false: only required to hold its version
  };
  bool StillHolds(const DiskVersion &version);
  void PutBack(const std::vector<Step *> &replaced);

  FileSystem &fs_;
  std::unique_ptr<ReplaceLock> lock_;
  std::string target_;
  std::vector<Step> steps_;
  std::string failed_;
  bool failedInLook_ = false;
  std::vector<std::string> unrestored_;
};

}  // namespace ruzivir::platform

#endif
