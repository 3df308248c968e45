// Keeps the library's locks usable in a forked child. Before a fork every
// registered lock is taken, in the order the library nests them, so that no
// other thread is inside one at the moment of the fork; after it the parent
// releases them and the child starts them afresh, held by nobody.
#ifndef RUZIVIR_PLATFORM_FORK_GUARD_H
#define RUZIVIR_PLATFORM_FORK_GUARD_H

#include <cstdint>
#include <functional>
#include <new>

namespace ruzivir::platform {

// The order in which the library nests its locks, outermost first; a fork
// takes them in this order too.
enum class ForkLockRank { kCriticalSection = 0, kSystemMutex = 1, kProfileStore = 2 };

struct ForkHandlers {
  std::function<void()> prepare;  // take the lock (in the forking thread)
  std::function<void()> parent;   // give it up again in the parent
  std::function<void()> child;    // start it afresh, held by nobody, in the child
};

using ForkRegistration = uint64_t;

ForkRegistration RegisterForFork(ForkLockRank rank, ForkHandlers handlers);
void UnregisterForFork(ForkRegistration registration);

// For a plain lock (std::mutex, std::recursive_mutex, ...) that the forking
// thread never holds itself: one line at the lock's construction.
template <typename Lockable>
ForkRegistration GuardAcrossFork(Lockable &lock, ForkLockRank rank) {
  return RegisterForFork(rank, {[&lock] { lock.lock(); }, [&lock] { lock.unlock(); },
                                [&lock] {
                                  // The child's copy is held by the forking thread's
                                  // predecessor; a fresh one is held by nobody.
                                  new (&lock) Lockable();
                                }});
}

}  // namespace ruzivir::platform

#endif
