/*
 * Serialises callers on one process-wide recursive mutex, built on first use and registered with
 * the fork guard before anyone can lock it.
 */
#include "fork_guard.h"
#include "host_kernel.h"

#include <mutex>

namespace ruzivir::platform {

namespace {
std::recursive_mutex &ProcessCriticalSection() {
  static std::recursive_mutex *section = [] {
    auto *made = new std::recursive_mutex();  // outlives every static destructor
    GuardAcrossFork(*made, ForkLockRank::kCriticalSection);
    return made;
  }();
  return *section;
}
}  // namespace

// A thread may nest calls: the lock is free again only after as many ExitCritSec calls on that
// same thread.
void EnterCritSec() { ProcessCriticalSection().lock(); }
void ExitCritSec() { ProcessCriticalSection().unlock(); }

}  // namespace ruzivir::platform
