#include "disk_version.h"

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
  constexpr int kSettles = 2;
  // A save in place truncates the file first (a shell's `>`, O_TRUNC) and
  // writes it a moment later: a file found empty is waited for longer, a
  // tick at a time, until it is written or settles.
  constexpr int64_t kLongestEmptyWaitNs = 200'000'000;
  int64_t firstRead = fs.NowNs();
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
    if (StampsSettled(stamp)) {
      version->Record(stamp, readStart, *bytes, true);
      return 0;
    }
    uint64_t hash = ContentHash(*bytes);
    bool knownWhole = known.whole() && known.Check(stamp, &hash) == Freshness::kSame;
    int64_t now = fs.NowNs();
    int64_t wait = NsUntilSettled(stamp, now);
    bool emptied = bytes->empty() && now - firstRead < kLongestEmptyWaitNs;
    if (emptied && wait <= 0) wait = StampGranularityNs(stamp);
    if (knownWhole || wait < 0 || (settles >= kSettles && !emptied)) {
      version->Record(stamp, readStart, *bytes, knownWhole, &hash);
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
  }
}

}  // namespace ruzivir::platform
