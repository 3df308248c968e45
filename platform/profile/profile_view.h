// One profile file as this process last saw it on disk, shared by every
// handle that opened the file.
#ifndef RUZIVIR_PLATFORM_PROFILE_PROFILE_VIEW_H
#define RUZIVIR_PLATFORM_PROFILE_PROFILE_VIEW_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "file_system.h"
#include "disk_version.h"
#include "profile_document.h"
#include "view_identity.h"

namespace ruzivir::platform {

struct ProfileView {
  std::string path;      // canonical; where reads and writes go
  ViewIdentity identity;  // its key in the view cache
  DiskVersion version;
  uint64_t checkedInBatch = 0;  // serial of the batch that last checked it against the disk
  uint64_t loads = 0;           // counts every change of what the view holds or of its version
  // FileSystem::Identity of the file system its version was read from: a
  // view kept after its last close is taken again only through that one.
  uint64_t fileSystem = 0;
  int handles = 0;  // parsed_ below shares its word: a site holds thousands of views

  // Makes the view agree with the disk, reading the file only when a stat
  // cannot prove it unchanged.
  void Refresh(FileSystem &fs);
  // The view now holds bytes, read with stamp from a read begun at
  // readStartNs (whole: see DiskVersion::Record).
  void Load(std::string bytes, const FileStamp &stamp, int64_t readStartNs, bool whole = false);
  // Like Load, unless the stamps prove the version the view holds and the
  // bytes are the ones it holds: then its parse stays.
  void Update(std::string bytes, const FileStamp &stamp, int64_t readStartNs);
  // Like Update, for a version already recorded with these bytes (by
  // ReadWholeVersion, or by the commit that wrote them).
  void Update(std::string bytes, const DiskVersion &read);
  // Lets go of the parsed document while a batch's working copy stands for
  // it; the bytes stay (the working copy shares them), to be parsed again
  // when another reader needs them.
  void Forget();
  // Only ever a version that was on disk: writes not yet written live in the
  // batch of the thread that made them. Bytes are parsed at the first read:
  // a file this process has just written, or read again, is often closed
  // before anyone reads it.
  const ProfileDocument &Document();
  // Whether the bytes held are parsed already: only then is the view worth
  // keeping after its last close.
  bool Parsed() const { return parsed_; }
  // How many bytes of the file the view holds.
  size_t HeldBytes() const;

 private:
  void Hold(std::string bytes);
  // The bytes held, parsed or not; null when there are none.
  const std::string *HeldText() const;
  bool HoldsBytes(std::string_view bytes) const;

  bool parsed_ = true;
  ProfileDocument document_;
  std::shared_ptr<const std::string> unparsed_;
};

}  // namespace ruzivir::platform

#endif
