#include "fork_guard.h"

#include <pthread.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace ruzivir::platform {

namespace {

struct Entry {
  ForkRegistration id;
  ForkLockRank rank;
  ForkHandlers handlers;
};

struct Registry {
  // Lets one fork at a time take the locks.
  std::mutex forking;
  // Guards entries only. Locks register while the library holds others (the
  // critical section, the port mutex), so this one is always taken last.
  std::mutex mutex;
  std::vector<Entry> entries;  // in rank order, then in order of registration
  uint64_t generation = 0;     // changed by every registration and removal
  ForkRegistration nextId = 1;
  std::vector<Entry> taken;  // what the fork under way took, in order
};

Registry &TheRegistry() {
  static Registry *registry = new Registry();  // outlives every static destructor
  return *registry;
}

void PrepareFork() {
  Registry &registry = TheRegistry();
  registry.forking.lock();
  for (;;) {
    registry.mutex.lock();
    registry.taken = registry.entries;
    uint64_t generation = registry.generation;
    registry.mutex.unlock();
    for (Entry &entry : registry.taken) entry.handlers.prepare();
    // Held until after the fork, so that the list cannot change meanwhile.
    registry.mutex.lock();
    if (registry.generation == generation) return;
    // A lock registered while the others were being taken: start again.
    registry.mutex.unlock();
    for (auto it = registry.taken.rbegin(); it != registry.taken.rend(); ++it) it->handlers.parent();
  }
}

void AfterForkInParent() {
  Registry &registry = TheRegistry();
  registry.mutex.unlock();
  for (auto it = registry.taken.rbegin(); it != registry.taken.rend(); ++it) it->handlers.parent();
  registry.forking.unlock();
}

void AfterForkInChild() {
  Registry &registry = TheRegistry();
  new (&registry.mutex) std::mutex();
  for (auto it = registry.taken.rbegin(); it != registry.taken.rend(); ++it) it->handlers.child();
  new (&registry.forking) std::mutex();
}

}  // namespace

ForkRegistration RegisterForFork(ForkLockRank rank, ForkHandlers handlers) {
  static const bool installed = [] { return ::pthread_atfork(PrepareFork, AfterForkInParent, AfterForkInChild) == 0; }();
  (void)installed;
  Registry &registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.mutex);
  auto after = std::upper_bound(registry.entries.begin(), registry.entries.end(), rank,
                                [](ForkLockRank r, const Entry &entry) { return r < entry.rank; });
  ForkRegistration id = registry.nextId++;
  registry.entries.insert(after, Entry{id, rank, std::move(handlers)});
  ++registry.generation;
  return id;
}

void UnregisterForFork(ForkRegistration registration) {
  Registry &registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.mutex);
  auto &entries = registry.entries;
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [registration](const Entry &entry) { return entry.id == registration; }),
                entries.end());
  ++registry.generation;
}

}  // namespace ruzivir::platform
