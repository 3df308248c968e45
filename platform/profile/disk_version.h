// Which version of a file a view was read from, and when a stat of the file
// proves that it still holds that version.
//
// A file system stamps a change with a clock of its own granularity (a
// nanosecond, a second on ext4 with small inodes, two seconds on FAT): a
// file changed again within the same tick keeps its stamp. So a stamp proves
// nothing while it is not older, by a whole tick, than the moment the file
// was read; such a version is checked by its content instead. Once a later
// read finds the same content with the stamp old enough, the stamp alone
// serves again.
#ifndef RUZIVIR_PLATFORM_PROFILE_DISK_VERSION_H
#define RUZIVIR_PLATFORM_PROFILE_DISK_VERSION_H

#include <cstdint>
#include <string_view>

#include "../file_system.h"

namespace ruzivir::platform {

// The tick within which a file system may give two changes one stamp: two
// seconds unless the stamp itself shows a finer clock.
int64_t StampGranularityNs(const FileStamp &stamp);

class DiskVersion {
 public:
  static uint64_t Fingerprint(std::string_view bytes);

  // The file had this stamp and content; readStartNs is the clock just before
  // its stat or read began.
  void Record(const FileStamp &stamp, uint64_t fingerprint, int64_t readStartNs);
  // Like Record, with the fingerprint of bytes taken only when the stamp
  // proves nothing yet. Without one, a later read finding the same content
  // under another stamp takes it for a new version: more work, never a
  // change missed.
  void RecordRead(const FileStamp &stamp, std::string_view bytes, int64_t readStartNs);
  // Forgets what the stamp proved: the next check reads the file.
  void Distrust() { racy_ = true; }

  const FileStamp &stamp() const { return stamp_; }
  // True when now, a fresh stat of the file, shows that it is unchanged.
  bool ProvenBy(const FileStamp &now) const { return !racy_ && now == stamp_; }
  // True when the file's content, read again, is the recorded one.
  bool Holds(const FileStamp &read, uint64_t fingerprint) const {
    return fingerprinted_ && read.exists == stamp_.exists && read.size == stamp_.size && fingerprint == fingerprint_;
  }

 private:
  FileStamp stamp_;
  uint64_t fingerprint_ = 0;
  bool fingerprinted_ = false;
  bool racy_ = true;
};

}  // namespace ruzivir::platform

#endif
