// Which file a view of the store stands for, its key in the view cache: a
// file is known by its device and inode while it exists, by its path before;
// a handle that moved to a view of its own name is known by that name alone,
// outside the cache. Every read outside a hold asks whether the file it just
// looked at is still the view's: that is a compare of two numbers, and a key
// is made only when the answer is no.
#ifndef RUZIVIR_PLATFORM_PROFILE_VIEW_IDENTITY_H
#define RUZIVIR_PLATFORM_PROFILE_VIEW_IDENTITY_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "file_system.h"

namespace ruzivir::platform {

struct ViewIdentity {
  enum class By : uint8_t { kPath, kInode, kOwnName };
  By by = By::kPath;
  uint64_t device = 0, inode = 0;  // by kInode only
  std::string path;                // by kPath and kOwnName only

  // The identity of the file at path, as stamp found it.
  static ViewIdentity Of(const std::string &at, const FileStamp &stamp) {
    ViewIdentity identity;
    if (stamp.exists) {
      identity.by = By::kInode;
      identity.device = stamp.device;
      identity.inode = stamp.inode;
    } else {
      identity.path = at;
    }
    return identity;
  }
  static ViewIdentity OwnName(const std::string &name) {
    ViewIdentity identity;
    identity.by = By::kOwnName;
    identity.path = name;
    return identity;
  }
  // Of(at, stamp) == *this, without making it.
  bool Is(const std::string &at, const FileStamp &stamp) const {
    if (stamp.exists) return by == By::kInode && device == stamp.device && inode == stamp.inode;
    return by == By::kPath && path == at;
  }
  bool operator==(const ViewIdentity &other) const {
    return by == other.by && device == other.device && inode == other.inode && path == other.path;
  }
};

struct ViewIdentityHash {
  size_t operator()(const ViewIdentity &identity) const {
    if (identity.by != ViewIdentity::By::kInode)
      return std::hash<std::string>{}(identity.path) ^ static_cast<size_t>(identity.by);
    // Inode numbers of one device differ in their low bits; devices in their high ones.
    return static_cast<size_t>(identity.inode * 0x9E3779B97F4A7C15ull ^ identity.device);
  }
};

}  // namespace ruzivir::platform

#endif
