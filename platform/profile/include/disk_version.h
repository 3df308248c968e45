// Which version of a file a view or a change was read from, and whether the
// file still holds it. The rule itself is FreshnessOf (file_system.h): a
// stamp proves a version unchanged only once it is older, by a tick of the
// file system's granularity, than the read; until then the bytes tell. Once
// a later read finds the same bytes with the stamp old enough, the stamp
// alone serves again.
#ifndef RUZIVIR_PLATFORM_PROFILE_DISK_VERSION_H
#define RUZIVIR_PLATFORM_PROFILE_DISK_VERSION_H

#include <cstdint>
#include <string>
#include <string_view>

#include "file_system.h"

namespace ruzivir::platform {

class DiskVersion {
 public:
  // The file had stamp and bytes in a read (or after a write) begun at
  // readStartNs. whole: the bytes are known to be a version of the file in
  // full (this process wrote them, or they were read from a version since
  // proved), not what a program saving the file in place had written so
  // far. The bytes are hashed only where the stamp proves nothing; hash, when
  // given, is theirs.
  void Record(const FileStamp &stamp, int64_t readStartNs, std::string_view bytes, bool whole,
              const uint64_t *hash = nullptr);
  // Forgets what the stamp proved: the next check reads the file.
  void Distrust() { stamp_.readStartNs = 0; }

  // The stamp with what its read found: what a replace is asked to check.
  const FileStamp &stamp() const { return stamp_; }
  bool whole() const { return whole_ || StampsSettled(stamp_); }
  // ContentHash of bytes, which are this version's: the hash recorded with
  // them when there is one, so that bytes just written or read are hashed once.
  uint64_t HashOf(std::string_view bytes) const { return stamp_.hashed ? stamp_.contentHash : ContentHash(bytes); }
  // FreshnessOf this version against now, a fresh stat of the file, or a
  // read of it whose bytes hash to nowHash.
  Freshness Check(const FileStamp &now, const uint64_t *nowHash = nullptr) const {
    return FreshnessOf(stamp_, now, nowHash);
  }

 private:
  FileStamp stamp_;
  bool whole_ = true;  // of no file
};

// Reads path for a change to be made on: until its bytes are proven a whole
// version of the file, by stamps old enough, or by being the bytes of known
// when known is whole (the file this process wrote last). Bytes read while
// a program writes the file in place (truncated, half written) are not: the
// read is made again once the stamps settle, or after a pause of a few
// milliseconds at most (stamps of whole seconds take a second to settle),
// until two reads agree, a few times at most; a file found empty within
// 200 ms of its last change is waited for until it is written or that long
// has passed, however settled its stamps look. A version taken before its
// stamps settled has its bytes compared at the replace. ENOENT gives no
// bytes and a version of no file. 0, or an errno value.
int ReadWholeVersion(FileSystem &fs, const std::string &path, const DiskVersion &known, std::string *bytes,
                     DiskVersion *version);

}  // namespace ruzivir::platform

#endif
