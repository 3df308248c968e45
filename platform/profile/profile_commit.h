// Writing a thread's changes of one profile to disk.
#ifndef RUZIVIR_PLATFORM_PROFILE_PROFILE_COMMIT_H
#define RUZIVIR_PLATFORM_PROFILE_PROFILE_COMMIT_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "file_system.h"
#include "disk_version.h"
#include "edit_log.h"
#include "profile_document.h"
#include "profile_view.h"

namespace ruzivir::platform {

// Edits of one profile not yet on disk, and the document they make of the
// disk version they were made on.
struct PendingChange {
  std::shared_ptr<ProfileView> view;
  std::string path;          // the view's
  DiskVersion base;          // the disk version working was made from
  ProfileDocument working;   // base with the edits made
  EditLog edits;
  bool changed = false;      // some edit changed working
  bool workingGone = false;  // working was let go for the bytes of a write
  // What the commit last found on disk, for the view: the bytes written, or
  // read when nothing needed writing (known false: the commit failed before
  // it knew, and the view must look for itself).
  struct Found {
    bool known = false;
    std::string bytes;
    DiskVersion version;
  } found;

  // Starts from what the view holds, and lets the view forget it. Called
  // with the store's lock held.
  explicit PendingChange(std::shared_ptr<ProfileView> of);
  void Make(const ProfileEdit &edit);
  // Frees the edits and the working copy once the change was committed.
  void LetGo() noexcept;
};

// Writes the change: under the writer lock of the file, on the file as it is
// on disk then (a change that another process made since the edits is kept,
// and the edits are made again on top of it), redone when another program
// replaces the file meanwhile. Writes nothing when the edits change nothing.
// Touches nothing but the change, so that it runs without the store's lock:
// change.found then tells what is on disk, whether the write succeeded or
// not. Result: PROT_NO_ERROR, PROT_ERROR_REFUSED or PROT_ERROR_WRITE_FAILED.
uint32_t CommitChange(PendingChange &change, FileSystem &fs);

}  // namespace ruzivir::platform

#endif
