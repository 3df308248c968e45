// The batch of the calling thread: its changes not yet written, one per file.
#ifndef RUZIVIR_PLATFORM_PROFILE_WRITE_BATCH_H
#define RUZIVIR_PLATFORM_PROFILE_WRITE_BATCH_H

#include <cstdint>
#include <vector>

#include "profile_batch.h"
#include "profile_commit.h"

namespace ruzivir::platform {

struct ThreadBatch {
  int depth = 0;
  uint64_t serial = 0;  // unique to each outermost batch of the process
  uint32_t result = 0;  // first failed write of the current or last batch
  // A batch touches a few files: a list is searched fastest.
  std::vector<PendingChange> changes;
  // What the last outermost batch's commit did to each file; cleared when
  // the next one begins.
  std::vector<ProfileFileResult> files;

  bool Open() const { return depth > 0; }
  PendingChange *Find(const ProfileView *view);
  // Takes the change of view out of the batch, when there is one.
  bool Take(const ProfileView *view, std::vector<PendingChange> *into);
  void Note(uint32_t error) {
    if (result == 0) result = error;
  }
};

ThreadBatch &CurrentThreadBatch();

}  // namespace ruzivir::platform

#endif
