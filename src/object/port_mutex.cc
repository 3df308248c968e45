#include "port_mutex.h"

#include <atomic>
#include <memory>

#include "host_kernel.h"
#include "profile_batch.h"

namespace ruzivir {

const char kPortMutexName[] = "\\SEM32\\ACCESSMUTEXPORTOBJ";

namespace {
// The process mutex handle: null until the port mutex is made in this process.
std::atomic<platform::SystemMutex *> g_processMutex{nullptr};
// Guarded by the process critical section.
std::string g_problem;
}  // namespace

bool BringPortMutexIntoBeing() {
  // A thread that holds the port mutex never waits here for the critical
  // section: once made the mutex stays.
  if (g_processMutex.load(std::memory_order_acquire) != nullptr) return true;
  platform::EnterCritSec();
  if (g_processMutex.load() == nullptr) {
    std::string problem;
    std::unique_ptr<platform::SystemMutex> made = platform::SystemMutex::OpenOrCreate(kPortMutexName, &problem);
    g_problem = made == nullptr ? problem : std::string();
    g_processMutex.store(made.release(), std::memory_order_release);
  }
  bool made = g_processMutex.load() != nullptr;
  platform::ExitCritSec();
  return made;
}

std::string PortMutexProblem() {
  platform::EnterCritSec();
  std::string problem = g_problem;
  platform::ExitCritSec();
  return problem;
}

// Profile writes of a hold are batched, so that each changed file is
// replaced once and the next holder sees all of them; the batch ends before
// the mutex is given up.
PortMutexHold::PortMutexHold() : taken_(nullptr) {
  if (BringPortMutexIntoBeing()) {
    platform::SystemMutex *mutex = g_processMutex.load(std::memory_order_acquire);
    if (mutex->Lock()) taken_ = mutex;
  }
  platform::BeginProfileBatch();
}

// Ending the batch never throws; a write it could not make is told by
// ProfileBatchResult to whoever asks.
PortMutexHold::~PortMutexHold() {
  platform::EndProfileBatch();
  if (taken_ != nullptr) taken_->Unlock();
}

}  // namespace ruzivir
