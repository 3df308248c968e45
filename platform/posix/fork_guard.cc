#include "../fork_guard.h"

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
  std::mutex mutex;  // taken before every registered lock and released after them
  std::vector<Entry> entries;  // in rank order, then in order of registration
  ForkRegistration nextId = 1;
};

Registry &TheRegistry() {
  static Registry *registry = new Registry();  // outlives every static destructor
  return *registry;
}

void PrepareFork() {
  Registry &registry = TheRegistry();
  registry.mutex.lock();
  for (Entry &entry : registry.entries) entry.handlers.prepare();
}

void AfterForkInParent() {
  Registry &registry = TheRegistry();
  for (auto it = registry.entries.rbegin(); it != registry.entries.rend(); ++it) it->handlers.parent();
  registry.mutex.unlock();
}

void AfterForkInChild() {
  Registry &registry = TheRegistry();
  for (auto it = registry.entries.rbegin(); it != registry.entries.rend(); ++it) it->handlers.child();
  new (&registry.mutex) std::mutex();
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
  return id;
}

void UnregisterForFork(ForkRegistration registration) {
  Registry &registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.mutex);
  auto &entries = registry.entries;
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [registration](const Entry &entry) { return entry.id == registration; }),
                entries.end());
}

}  // namespace ruzivir::platform
