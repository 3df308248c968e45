// Writing a thread's changes of one profile to disk.
#ifndef RUZIVIR_PLATFORM_PROFILE_PROFILE_COMMIT_H
#define RUZIVIR_PLATFORM_PROFILE_PROFILE_COMMIT_H

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "../file_system.h"
#include "disk_version.h"
#include "profile_document.h"
#include "profile_view.h"

namespace ruzivir::platform {

// Edits of one profile not yet on disk, and the document they make of the
// disk version they were made on.
struct PendingChange {
  std::shared_ptr<ProfileView> view;
  DiskVersion base;          // the disk version working was made from
  ProfileDocument working;   // base with the edits made
  std::vector<ProfileEdit> edits;
  bool changed = false;      // some edit changed working
  // NameKey of a section -> NameKey of a key -> the edit that last set it,
  // while no later edit removed the key or the section: a later value of
  // the key takes that edit's place instead of adding one.
  std::unordered_map<std::string, std::unordered_map<std::string, size_t>> lastSet;

  // Starts from what the view holds.
  explicit PendingChange(std::shared_ptr<ProfileView> of);
  void Make(ProfileEdit edit);
};

// Writes the change: under the writer lock of the file, on the file as it is
// on disk then (a change that another process made since the edits is kept,
// and the edits are made again on top of it), redone when another program
// replaces the file meanwhile. Writes nothing when the edits change nothing.
// Afterwards the view holds what is on disk, whether the write succeeded or
// not. Result: PROT_NO_ERROR or PROT_ERROR_WRITE_FAILED.
uint32_t CommitChange(PendingChange &change, FileSystem &fs);

}  // namespace ruzivir::platform

#endif
