#include "port_mutex.h"

#include <atomic>
#include <memory>

#include "host_kernel.h"
#include "profile_batch.h"

namespace ruzivir {

const char kPortMutexName[] = "\\SEM32\\ACCESSMUTEXPORTOBJ";

namespace {
// The process mutex handle: null until the first open of the process.
std::atomic<platform::SystemMutex *> g_processMutex{nullptr};
}  // namespace

void BringPortMutexIntoBeing() {
  platform::EnterCritSec();
  if (g_processMutex.load() == nullptr) {
    int error = 0;
    // A mutex that cannot be made (say, its lock file was replaced by a
    // symbolic link) leaves the process without a lock, as before.
    std::unique_ptr<platform::SystemMutex> made = platform::SystemMutex::OpenOrCreate(kPortMutexName, &error);
    g_processMutex.store(made.release());
  }
  platform::ExitCritSec();
}

// Profile writes of a hold are batched, so that each changed file is
// replaced once and the next holder sees all of them; the batch ends before
// the mutex is given up.
PortMutexHold::PortMutexHold() : taken_(g_processMutex.load()) {
  if (taken_ != nullptr) taken_->Lock();
  platform::BeginProfileBatch();
}

// Ending the batch never throws; a write it could not make is told by
// ProfileBatchResult to whoever asks.
PortMutexHold::~PortMutexHold() {
  platform::EndProfileBatch();
  if (taken_ != nullptr) taken_->Unlock();
}

}  // namespace ruzivir
