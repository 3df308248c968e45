#include "disk_version.h"

#include <algorithm>
#include <functional>

namespace ruzivir::platform {

namespace {
constexpr int64_t kSecondNs = 1'000'000'000;
// A file system whose stamps carry fractions of a second stamps with the
// kernel's coarse clock, a few milliseconds a tick; this leaves a wide margin.
constexpr int64_t kFineGranularityNs = 100'000'000;
constexpr int64_t kCoarsestGranularityNs = 2 * kSecondNs;
}  // namespace

int64_t StampGranularityNs(const FileStamp &stamp) {
  bool fine = stamp.modifiedNs % kSecondNs != 0 || stamp.changedNs % kSecondNs != 0;
  return fine ? kFineGranularityNs : kCoarsestGranularityNs;
}

uint64_t DiskVersion::Fingerprint(std::string_view bytes) { return std::hash<std::string_view>{}(bytes); }

void DiskVersion::Record(const FileStamp &stamp, uint64_t fingerprint, int64_t readStartNs) {
  stamp_ = stamp;
  fingerprint_ = fingerprint;
  int64_t latest = std::max(stamp.modifiedNs, stamp.changedNs);
  racy_ = !stamp.exists || latest + StampGranularityNs(stamp) > readStartNs;
}

}  // namespace ruzivir::platform
