// Four processes, each with its own object on one shared site, each doing
// 10,000 locked calls; every hundredth call writes a key of its own. Prints
// one JSON object with the throughput and whether every write is there.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "port_inspection.h"
#include "ruzivir.h"
#include "ruzivir_prot.h"
#include "site_generator.h"

using namespace ruzivir::bench;

namespace {

constexpr int kProcesses = 4;
constexpr int kCalls = 10000;
constexpr int kWriteEvery = 100;

// Returns 1 when the site does not open, which the parent sees as an exit status and reports as
// allExited false.
int Worker(const SitePaths &site, int id) {
  CFPortObject *object = nullptr;
  if (CFPortOpenObject(&object, site.definitions.c_str(), site.nif.c_str(), 0, site.ppat.c_str(), site.cards.c_str(),
                       site.pcm.c_str(), site.ports.c_str()) != 0)
    return 1;
  uint32_t scratch = ProtOpenProfile(0, (site.dir + "/scratch.ini").c_str());
  for (int call = 0; call < kCalls; ++call) {
    // Of every 100 calls, one writes (0, 100, 200 and so on), the 50 odd ones list ports and the
    // other 49 fetch a node.
    if (call % kWriteEvery == 0) {
      std::string key = "K" + std::to_string(call);
      // The section carries the process id, so no two processes write the same key and a lost
      // write shows up as a missing one.
      CfPortPutHiniKeyValues(scratch, ("P" + std::to_string(id)).c_str(), key.c_str(), "written");
    } else if (call % 2) {
      char *list = nullptr;
      CFPortGetAvailPorts(object, 1, &list);
      std::free(list);
    } else {
      CFPortNode *node = nullptr;
      if (CFPortGetPortNode(object, "COM2", 4, &node)) {
        ruzivir::inspect::FreeNodeCopy(node);
      }
    }
  }
  ProtCloseProfile(scratch, 0);
  CFPortCloseObject(object, 0);
  return 0;
}

}  // namespace

int main() {
  std::string lock = MakeTempDir("lock");
  ::setenv("RUZIVIR_LOCK_DIR", lock.c_str(), 1);
  std::string dir = MakeTempDir("processes");
  GenerateSite(dir, 1);
  SitePaths site(dir);
  CFPortObject *object = nullptr;
  CFPortOpenObject(&object, site.definitions.c_str(), site.nif.c_str(), 0, site.ppat.c_str(), site.cards.c_str(),
                   site.pcm.c_str(), site.ports.c_str());
  CFPortCloseObject(object, 0);  // names written back before the clock starts
  auto start = std::chrono::steady_clock::now();
  pid_t children[kProcesses];
  for (int id = 0; id < kProcesses; ++id) {
    children[id] = ::fork();
    // _exit leaves without running the exit handlers or flushing the stdio buffers that the child
    // inherited from the parent.
    if (children[id] == 0) ::_exit(Worker(site, id));
  }
  bool allExited = true;
  for (pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal or with a nonzero status clears the flag, but the loop still waits
    // for the rest.
    allExited = allExited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  // Covers the forks and each worker's own open and close besides its calls.
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  int missing = 0;
  uint32_t scratch = ProtOpenProfile(0, (dir + "/scratch.ini").c_str());
  // Walks the same ids and call numbers as the workers did: 4 processes x 100 keys = 400 lookups.
  for (int id = 0; id < kProcesses; ++id)
    for (int call = 0; call < kCalls; call += kWriteEvery) {
      uint32_t size = 0;
      std::string section = "P" + std::to_string(id), key = "K" + std::to_string(call);
      if (!ProtQueryProfileSize(scratch, section.c_str(), key.c_str(), &size)) ++missing;
    }
  ProtCloseProfile(scratch, 0);
  RemoveTree(dir);
  RemoveTree(lock);
  // The rate is 4 x 10,000 calls over the elapsed time, so 2 seconds give 20,000 per second.
  std::printf("{\"processes\": %d, \"callsPerProcess\": %d, \"seconds\": %.3f, \"callsPerSecond\": %.0f, "
              "\"writes\": %d, \"missingWrites\": %d, \"allExited\": %s}\n",
              kProcesses, kCalls, seconds, kProcesses * kCalls / seconds, kProcesses * kCalls / kWriteEvery, missing,
              allExited ? "true" : "false");
  return missing == 0 && allExited ? 0 : 1;
}
