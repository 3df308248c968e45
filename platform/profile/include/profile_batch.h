// Batches of profile writes. The writes that a thread makes while it holds a
// batch reach the disk together, one replace per changed file, when its
// outermost batch ends; until then only that thread sees them. Other threads
// read the disk and write their own changes alone. The port mutex holds a
// batch for as long as it is held.
#ifndef RUZIVIR_PLATFORM_PROFILE_BATCH_H
#define RUZIVIR_PLATFORM_PROFILE_BATCH_H

#include <cstdint>
#include <string>
#include <vector>

namespace ruzivir::platform {

// Begins a batch of the calling thread; batches nest.
void BeginProfileBatch();

// Ends one level of the calling thread's batch; the outermost level writes
// every profile the batch changed. Never throws. Result: PROT_NO_ERROR, or the
// error of the first profile that could not be written (that file is left as
// it was, and reads agree with it).
uint32_t EndProfileBatch() noexcept;

// The first error of the writes of the calling thread's current batch, or of
// its last one once that has ended; PROT_NO_ERROR when there was none. Lets a
// function that ends its own hold tell whether its writes reached the disk.
uint32_t ProfileBatchResult();

// The files the calling thread's last outermost batch replaced, or tried to,
// each by the path its profile was opened by, with the result of its
// replace (PROT_NO_ERROR, or the error that left the file as it was). Empty
// while a batch is open and the batch before it wrote nothing.
struct ProfileFileResult {
  std::string path;
  uint32_t result = 0;
};
const std::vector<ProfileFileResult> &LastProfileBatchFiles();
// Whether the calling thread is inside a batch: its writes then wait for
// the end of the outermost one.
bool InProfileBatch();

// For the fork handler. Prepare takes the store's lock, after every lock that
// a thread may hold while it calls the store (the port mutex), so that no
// replace is under way at the fork: its directory lock would otherwise stay
// shared with the child. After the fork the parent releases it; the child
// releases it too and starts with no batch (the parent writes the batch of
// the forking thread, never the child).
void PrepareProfileStoreForFork();
void ResumeProfileStoreAfterFork(bool inChild);

}  // namespace ruzivir::platform

#endif
