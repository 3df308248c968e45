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
    int64_t wait = NsUntilSettled(stamp, fs.NowNs());
    if (knownWhole || wait < 0 || settles == kSettles) {
      version->Record(stamp, readStart, *bytes, knownWhole, &hash);
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
  }
}

}  // namespace ruzivir::platform
