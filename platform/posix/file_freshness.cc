// When a stamp proves that a file still holds the version once read.
#include <time.h>

#include <algorithm>
#include <cstring>

#include "file_system.h"

namespace ruzivir::platform {

namespace {

constexpr int64_t kSecondNs = 1'000'000'000;
constexpr int64_t kMillisecondNs = 1'000'000;

// A file system with stamps finer than a second stamps a change with the
// kernel's coarse clock, which lags the wall clock by less than one of its
// ticks: a change made after a read began is stamped no earlier than a tick
// before it. A millisecond more covers the clock's own reading.
int64_t FineGranularityNs() {
  static const int64_t granularity = [] {
    struct timespec tick;
    int64_t tickNs = 10 * kMillisecondNs;  // the coarsest common tick, where the kernel cannot say
    if (::clock_getres(CLOCK_REALTIME_COARSE, &tick) == 0)
      tickNs = std::clamp<int64_t>(tick.tv_sec * kSecondNs + tick.tv_nsec, kMillisecondNs, 100 * kMillisecondNs);
    return tickNs + kMillisecondNs;
  }();
  return granularity;
}

bool WholeSecond(int64_t ns) { return ns % kSecondNs == 0; }
bool WholeSeconds(const FileStamp &stamp) { return WholeSecond(stamp.modifiedNs) && WholeSecond(stamp.changedNs); }

// A stamp of whole seconds may have been seen through a coarser view of the
// file (a file system double, a copy's) and still matches the finer stamp of
// the same change; two stamps of whole seconds match only when equal.
bool SameStamp(int64_t version, int64_t now) {
  if (!WholeSecond(version) || WholeSecond(now)) return now == version;
  return now >= version && now - version < kSecondNs;
}

int64_t LatestChange(const FileStamp &stamp) { return std::max(stamp.modifiedNs, stamp.changedNs); }

}  // namespace

int64_t StampGranularityNs(const FileStamp &stamp) {
  if (!WholeSeconds(stamp)) return FineGranularityNs();
  // Only a file system of two-second stamps (FAT) gives none but even seconds.
  bool odd = (stamp.modifiedNs / kSecondNs) % 2 != 0 || (stamp.changedNs / kSecondNs) % 2 != 0;
  return (odd ? kSecondNs : 2 * kSecondNs) + FineGranularityNs();
}

// Four lanes of 64-bit multiply-rotate rounds, 32 bytes a step, then the
// tail and a final mix: the bytes a commit has just written, or a read has
// just read, are hashed at close to the speed of memory, and two versions
// that differ in any byte or in their length get different hashes but by
// chance.
uint64_t ContentHash(std::string_view bytes) {
  constexpr uint64_t kP1 = 0x9E3779B185EBCA87ull, kP2 = 0xC2B2AE3D27D4EB4Full, kP3 = 0x165667B19E3779F9ull,
                     kP4 = 0x85EBCA77C2B2AE63ull, kP5 = 0x27D4EB2F165667C5ull;
  auto rotl = [](uint64_t x, int r) { return (x << r) | (x >> (64 - r)); };
  auto load = [](const char *at) {
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
  };
  auto round = [&](uint64_t lane, uint64_t word) { return rotl(lane + word * kP2, 31) * kP1; };
  const char *at = bytes.data();
  const char *end = at + bytes.size();
  uint64_t hash = kP5;
  if (bytes.size() >= 32) {
    uint64_t a = kP1 + kP2, b = kP2, c = 0, d = 0 - kP1;
    for (; end - at >= 32; at += 32) {
      a = round(a, load(at));
      b = round(b, load(at + 8));
      c = round(c, load(at + 16));
      d = round(d, load(at + 24));
    }
    hash = rotl(a, 1) + rotl(b, 7) + rotl(c, 12) + rotl(d, 18);
    for (uint64_t lane : {a, b, c, d}) hash = (hash ^ round(0, lane)) * kP1 + kP4;
  }
  hash += bytes.size();
  for (; end - at >= 8; at += 8) hash = rotl(hash ^ round(0, load(at)), 27) * kP1 + kP4;
  for (; at < end; ++at) hash = rotl(hash ^ (static_cast<uint64_t>(static_cast<unsigned char>(*at)) * kP5), 11) * kP1;
  hash ^= hash >> 33;
  hash *= kP2;
  hash ^= hash >> 29;
  hash *= kP3;
  hash ^= hash >> 32;
  return hash;
}

bool StampsSettled(const FileStamp &version) {
  if (!version.exists) return true;
  return version.readStartNs != 0 && LatestChange(version) + StampGranularityNs(version) <= version.readStartNs;
}

int64_t NsUntilSettled(const FileStamp &version, int64_t nowNs) {
  if (StampsSettled(version)) return 0;
  int64_t granularity = StampGranularityNs(version);
  int64_t wait = LatestChange(version) + granularity - nowNs;
  // No change is stamped later than the clock: stamps further ahead were set
  // by hand or by a clock since set back, and waiting would not settle them.
  if (wait > granularity + kMillisecondNs) return -1;
  return std::max<int64_t>(wait, 0);
}

Freshness FreshnessOf(const FileStamp &version, const FileStamp &now, const uint64_t *nowHash, SeenAt seenAt) {
  if (!version.exists) return now.exists ? Freshness::kChanged : Freshness::kSame;
  // A write in place moves the modification stamp; the move of a displaced
  // file moved its change stamp, which then tells nothing.
  bool changeStampTells = seenAt == SeenAt::kItsName;
  if (!now.exists || now.device != version.device || now.inode != version.inode || now.size != version.size ||
      !SameStamp(version.modifiedNs, now.modifiedNs) ||
      (changeStampTells ? !SameStamp(version.changedNs, now.changedNs) : now.changedNs < version.changedNs))
    return Freshness::kChanged;
  if (StampsSettled(version)) return Freshness::kSame;
  if (nowHash == nullptr) return Freshness::kBytesTell;
  return version.hashed && *nowHash == version.contentHash ? Freshness::kSame : Freshness::kChanged;
}

}  // namespace ruzivir::platform
