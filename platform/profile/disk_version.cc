#include "disk_version.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace ruzivir::platform {

void DiskVersion::Record(const FileStamp &stamp, int64_t readStartNs, std::string_view bytes, bool whole,
                         const uint64_t *hash) {
  stamp_ = stamp;
  stamp_.readStartNs = readStartNs;
  stamp_.hashed = !StampsSettled(stamp_);
  stamp_.contentHash = !stamp_.hashed ? 0 : hash != nullptr ? *hash : ContentHash(bytes);
  whole_ = whole;
}

int ReadWholeVersion(FileSystem &fs, const std::string &path, const DiskVersion &known, std::string *bytes,
                     DiskVersion *version) {
  constexpr int kSettles = 3;
  // A file found empty and changed lately (a save in place half done) is
  // waited for longer, a tick at a time, until it is written or has stayed
  // empty kLongestEmptySaveNs.
  // Stamps of whole seconds settle only a second or two after a change: no
  // write waits that long. Two reads a short pause apart that find the same
  // stamps and bytes take the file as it is, and the replace compares its
  // bytes again, before and after the names are exchanged.
  constexpr int64_t kLongestPauseNs = 5'000'000;
  const int64_t firstRead = fs.NowNs();
  FileStamp previous;
  uint64_t previousHash = 0;
  for (int settles = 0;; ++settles) {
    int64_t readStart = fs.NowNs();
    FileStamp stamp;
    int error = fs.ReadFile(path, bytes, &stamp);
    if (error == ENOENT) {
      bytes->clear();
      version->Record(FileStamp{}, readStart, *bytes, true);
      return 0;
    }
    if (error != 0) return error;
    stamp.readStartNs = readStart;
    // Stamps lag the change they stamp by up to a tick, so settled stamps
    // may belong to a truncate of a moment ago: an empty file is judged by
    // when it was read, not by them.
    const int64_t tick = StampGranularityNs(stamp);
    int64_t now = fs.NowNs();
    bool emptied = bytes->empty() && std::max(stamp.modifiedNs, stamp.changedNs) + tick + kLongestEmptySaveNs > now &&
                   now - firstRead < kLongestEmptySaveNs;
    if (StampsSettled(stamp) && !emptied) {
      version->Record(stamp, readStart, *bytes, true);
      return 0;
    }
    uint64_t hash = ContentHash(*bytes);
    bool knownWhole = !emptied && known.whole() && known.Check(stamp, &hash) == Freshness::kSame;
    int64_t wait = NsUntilSettled(stamp, now);
    bool steady = settles > 0 && stamp == previous && hash == previousHash;
    if (knownWhole || (!emptied && (wait < 0 || settles >= kSettles || steady))) {
      version->Record(stamp, readStart, *bytes, knownWhole, &hash);
      return 0;
    }
    previous = stamp;
    previousHash = hash;
    std::this_thread::sleep_for(std::chrono::nanoseconds(std::min(wait > 0 ? wait : tick, kLongestPauseNs)));
  }
}

}  // namespace ruzivir::platform
