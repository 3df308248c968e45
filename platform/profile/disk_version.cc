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

namespace {
// True when a stamp can prove nothing yet about a read begun at readStartNs.
bool Racy(const FileStamp &stamp, int64_t readStartNs) {
  int64_t latest = std::max(stamp.modifiedNs, stamp.changedNs);
  return !stamp.exists || latest + StampGranularityNs(stamp) > readStartNs;
}
}  // namespace

void DiskVersion::Record(const FileStamp &stamp, uint64_t fingerprint, int64_t readStartNs) {
  stamp_ = stamp;
  fingerprint_ = fingerprint;
  fingerprinted_ = true;
  racy_ = Racy(stamp, readStartNs);
}

void DiskVersion::RecordRead(const FileStamp &stamp, std::string_view bytes, int64_t readStartNs) {
  if (Racy(stamp, readStartNs)) {
    Record(stamp, Fingerprint(bytes), readStartNs);
    return;
  }
  stamp_ = stamp;
  fingerprinted_ = false;
  racy_ = false;
}

}  // namespace ruzivir::platform
