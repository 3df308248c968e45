/*
 * Keeps a thread's profile changes together until its outermost batch ends, then hands them to the
 * store in one Commit. Nested begins and ends only move the depth. The batch is thread-local and
 * needs no lock; only the serial counter is shared. Result and file list stay readable until the
 * next outermost begin.
 */
#include "write_batch.h"

#include <atomic>

#include "profile_batch.h"
#include "ruzivir_prot.h"
#include "profile_store.h"

namespace ruzivir::platform {

namespace {
std::atomic<uint64_t> g_batchSerials{0};
}  // namespace

ThreadBatch &CurrentThreadBatch() {
  thread_local ThreadBatch batch;
  return batch;
}

PendingChange *ThreadBatch::Find(const ProfileView *view) {
  for (PendingChange &change : changes)
    if (change.view.get() == view) return &change;
  return nullptr;
}

bool ThreadBatch::Take(const ProfileView *view, std::vector<PendingChange> *into) {
  for (auto it = changes.begin(); it != changes.end(); ++it) {
    if (it->view.get() != view) continue;
    into->push_back(std::move(*it));
    // This ends the loop's iterator, hence the return at once; with one change per file no second
    // match is missed.
    changes.erase(it);
    return true;
  }
  return false;
}

void BeginProfileBatch() {
  ThreadBatch &batch = CurrentThreadBatch();
  if (batch.depth++ > 0) return;
  // The first serial is 1, so a view's initial checkedInBatch of 0 matches no batch.
  batch.serial = g_batchSerials.fetch_add(1) + 1;
  batch.result = PROT_NO_ERROR;
  batch.files.clear();
}

uint32_t EndProfileBatch() noexcept {
  ThreadBatch &batch = CurrentThreadBatch();
  if (batch.depth == 0) return PROT_NO_ERROR;
  if (batch.depth > 1) {
    --batch.depth;
    return PROT_NO_ERROR;
  }
  std::vector<PendingChange> changes;
  // Emptied and closed before the commit, so that even a throw leaves no batch open.
  changes.swap(batch.changes);
  batch.depth = 0;
  uint32_t result = PROT_NO_ERROR;
  try {
    result = ProfileStore::Instance().Commit(changes, &batch.files);
  } catch (...) {
    // Out of memory on the way: the files not yet replaced keep their old
    // text, and the views, only ever set from the disk, agree with them.
    result = PROT_ERROR_NO_MEMORY;
  }
  batch.Note(result);
  return result;
}

uint32_t ProfileBatchResult() { return CurrentThreadBatch().result; }

const std::vector<ProfileFileResult> &LastProfileBatchFiles() { return CurrentThreadBatch().files; }

bool InProfileBatch() { return CurrentThreadBatch().Open(); }

void PrepareProfileStoreForFork() { ProfileStore::Instance().LockForFork(); }

void ResumeProfileStoreAfterFork(bool inChild) {
  // The parent still has these changes to write; the child drops its copies.
  if (inChild) CurrentThreadBatch() = ThreadBatch{};
  ProfileStore::Instance().UnlockAfterFork(inChild);
}

}  // namespace ruzivir::platform
