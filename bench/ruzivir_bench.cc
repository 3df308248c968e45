// Benchmarks: what opening a site, the queries and the port mutex cost,
// each beside the least that its work can cost, in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "file_system.h"
#include "ini_peers.h"
#include "port_mutex_hold.h"
#include "profile_batch.h"
#include "profile_document.h"
#include "port_inspection.h"
#include "ruzivir.h"
#include "ruzivir_prot.h"
#include "site_generator.h"

namespace ruzivir::bench {
namespace {

// Counts the profile files that opening replaces.
class CountingFileSystem : public platform::FileSystemWrapper {
 public:
  CountingFileSystem() : FileSystemWrapper(platform::DefaultFileSystem()) {}
  // Counted before the call is passed on, so a replace that fails is counted too.
  int ReplaceFile(const std::string &p, const std::string &b, platform::FileStamp *s) override {
    ++replaces;
    return FileSystemWrapper::ReplaceFile(p, b, s);
  }
  long replaces = 0;
};

// Handed to the library by main before a site is opened. The open benchmarks set replaces back to
// 0 themselves before they count.
CountingFileSystem g_counter;

struct Workload {
  std::string pristine;  // as generated: every name still to write
  std::string opened;    // opened once: nothing left to write
};

// Aborts when the open fails, since the figures of a benchmark on a site that did not open would
// mean nothing. The caller closes the object with CFPortCloseObject.
CFPortObject *Open(const SitePaths &site) {
  CFPortObject *object = nullptr;
  if (CFPortOpenObject(&object, site.definitions.c_str(), site.nif.c_str(), 0, site.ppat.c_str(), site.cards.c_str(),
                       site.pcm.c_str(), site.ports.c_str()) != 0) {
    std::abort();
  }
  return object;
}

// Puts back only the two files that ReplaceCost also replaces, which is much cheaper than copying
// the whole site before each iteration. A further file changed by the first open would have to be
// added here and there.
void ResetFirstOpenCopy(const std::string &pristine, const std::string &target) {
  for (const char *name : {"/definitions.ini", "/ports.ini"}) {
    std::string bytes = ReadAll(pristine + name);
    FILE *out = std::fopen((target + name).c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  }
}

std::map<std::string, Workload> g_sites;  // by kind, made when first asked for

// Makes both copies of a site on first use, so a run limited to a few benchmarks generates only
// the sites it needs. The reference stays valid as others are added, because a std::map does not
// move its elements.
Workload &Site(const std::string &kind) {
  auto it = g_sites.find(kind);
  if (it != g_sites.end()) return it->second;
  Workload workload{MakeTempDir(kind.c_str()), MakeTempDir(kind.c_str())};
  // MakeTempDir is used for its unused names here; the directories are removed so that mkdir and
  // CopyTree can create them.
  RemoveTree(workload.pristine);
  RemoveTree(workload.opened);
  if (kind == "empty") {  // eight free COM ports, nothing else
    ::mkdir(workload.pristine.c_str(), 0755);
    ::mkdir((workload.pristine + "/nif").c_str(), 0755);
  } else {
    ::mkdir(workload.pristine.c_str(), 0755);
    GenerateSite(workload.pristine, ScaleOf(kind));
  }
  CopyTree(workload.pristine, workload.opened);
  // Opening and closing once writes what the first open has to write, which leaves this copy ready
  // for the second-open and query benchmarks.
  CFPortCloseObject(Open(SitePaths(workload.opened)), 0);
  return g_sites.emplace(kind, workload).first->second;
}

void RemoveSites() {
  for (const auto &[kind, workload] : g_sites) {
    RemoveTree(workload.pristine);
    RemoveTree(workload.opened);
  }
  g_sites.clear();
}

void Floor(benchmark::State &state, const std::string &kind) {
  std::vector<std::string> files = SitePaths(Site(kind).opened).InputFiles();
  // One 64 KiB buffer serves every file, so the floor holds no allocation. A file of 150,000 bytes
  // takes reads of 65,536, 65,536 and 18,928 bytes and a last one that returns 0.
  std::vector<char> buffer(1 << 16);
  for (auto _ : state) {
    size_t bytes = 0;
    for (const std::string &file : files) {
      int fd = ::open(file.c_str(), O_RDONLY);
      for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) bytes += static_cast<size_t>(n);
      ::close(fd);
    }
    benchmark::DoNotOptimize(bytes);
  }
}

void SecondOpen(benchmark::State &state, const std::string &kind) {
  // Asking for the site may create it, and that includes an open that replaces files, so it comes
  // before the counter is cleared.
  SitePaths site(Site(kind).opened);
  g_counter.replaces = 0;
  for (auto _ : state) CFPortCloseObject(Open(site), 0);
  // An average over the iterations, so even one replace in 1,000 opens shows as 0.001 instead of
  // vanishing.
  state.counters["replaces"] = static_cast<double>(g_counter.replaces) / static_cast<double>(state.iterations());
}

void FirstOpen(benchmark::State &state, const std::string &kind) {
  Workload &workload = Site(kind);
  std::string copy = MakeTempDir("first");
  RemoveTree(copy);
  CopyTree(workload.pristine, copy);
  SitePaths site(copy);
  long replaces = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Without this only the first iteration would be a first open; the later ones would find the
    // names already written. Timing is paused so the rewriting is not counted.
    ResetFirstOpenCopy(workload.pristine, copy);
    g_counter.replaces = 0;
    state.ResumeTiming();
    CFPortCloseObject(Open(site), 0);
    // Taken over in each iteration, so the counter reports the last open alone and not a sum.
    replaces = g_counter.replaces;
  }
  state.counters["replaces"] = static_cast<double>(replaces);
  RemoveTree(copy);
}

// The durable replaces alone: the files that the first open changes,
// replaced by the bytes it writes, the way the profile library commits them.
void ReplaceCost(benchmark::State &state, const std::string &kind) {
  Workload &workload = Site(kind);
  std::string copy = MakeTempDir("replace");
  RemoveTree(copy);
  CopyTree(workload.pristine, copy);
  // Each path in the copy with the bytes it holds after a first open, read in advance so that the
  // timed part does no reading of its own for them.
  std::vector<std::pair<std::string, std::string>> writes;
  for (const char *name : {"/definitions.ini", "/ports.ini"})
    writes.emplace_back(copy + name, ReadAll(workload.opened + name));
  platform::FileSystem &files = platform::DefaultFileSystem();
  for (auto _ : state) {
    state.PauseTiming();
    ResetFirstOpenCopy(workload.pristine, copy);
    state.ResumeTiming();
    for (const auto &[path, bytes] : writes) {
      // As a commit does: the replace lock, a look at the version on disk,
      // then the replace of that version.
      std::unique_ptr<platform::ReplaceLock> lock;
      // The stamp from Stat goes into ReplaceFile as the version expected on disk. The lock is
      // declared inside the loop, so it is released before the next file's turn.
      platform::FileStamp stamp;
      if (files.LockForReplace(path, &lock) != 0 || files.Stat(path, &stamp) != 0 ||
          files.ReplaceFile(path, bytes, &stamp) != 0) {
        state.SkipWithError("replace failed");
        break;
      }
    }
  }
  state.counters["replaces"] = static_cast<double>(writes.size());
  RemoveTree(copy);
}

// Keeps one site open for the length of a benchmark and closes it on every way out, including an
// early return after SkipWithError.
struct OpenObject {
  explicit OpenObject(const std::string &kind) : object(Open(SitePaths(Site(kind).opened))) {}
  ~OpenObject() { CFPortCloseObject(object, 0); }
  CFPortObject *object;
};

void ListQuery(benchmark::State &state, char *(*query)(CFPortObject *, int32_t, char **), int32_t type,
               const std::string &kind) {
  OpenObject open(kind);
  for (auto _ : state) {
    char *list = nullptr;
    // The query hands over a list that the caller frees, so the figure includes allocating and
    // freeing it.
    query(open.object, type, &list);
    std::free(list);
  }
}

void CardQuery(benchmark::State &state, bool cards) {
  OpenObject open("large");
  for (auto _ : state) {
    char *list = nullptr;
    if (cards) CFPortGetConfigZantoCards(open.object, &list);
    else CFPortGetAvailZantoPorts(open.object, 3, &list);
    std::free(list);
  }
}

void GetPortNode(benchmark::State &state, const char *name) {
  OpenObject open("large");
  for (auto _ : state) {
    CFPortNode *node = nullptr;
    // A result of 0 means there is no such port; without this check the benchmark would time
    // failed lookups.
    if (CFPortGetPortNode(open.object, name, 4, &node) == 0) {
      state.SkipWithError("no such port");
      break;
    }
    ruzivir::inspect::FreeNodeCopy(node);
  }
}

// Keys found at each step of the chain for port PORT2 of the large site.
void KeyValue(benchmark::State &state, const char *key) {
  OpenObject open("large");
  CFPortNode *node = nullptr;
  // The node is fetched once before the loop and freed after it, so only the key lookup is timed.
  if (CFPortGetPortNode(open.object, "PORT2", 3, &node) == 0) {
    state.SkipWithError("no such port");
    return;
  }
  for (auto _ : state) {
    char *value = nullptr;
    CFPortGetPortKeyValue(open.object, node, key, &value);
    std::free(value);
  }
  ruzivir::inspect::FreeNodeCopy(node);
}

// What a key value lookup cannot do without: a look at each profile it reads
// (a stat of its path, once per hold of the port mutex).
void ProfileStat(benchmark::State &state) {
  SitePaths site(Site("large").opened);
  for (auto _ : state) {
    struct stat st;
    benchmark::DoNotOptimize(::stat(site.definitions.c_str(), &st));
  }
}

void OutermostHold(benchmark::State &state) {
  // Done before the loop so that creating the mutex is not measured. No hold encloses the loop,
  // which makes the one in each iteration the outermost.
  BringPortMutexIntoBeing();
  for (auto _ : state) {
    PortMutexHold hold;
    benchmark::ClobberMemory();
  }
}

// Two system calls on a lock nobody else wants. The descriptor stays open, so neither opening nor
// closing is counted.
void FlockPair(benchmark::State &state) {
  std::string dir = MakeTempDir("flock");
  int fd = ::open((dir + "/lock").c_str(), O_RDONLY | O_CREAT, 0644);
  for (auto _ : state) {
    ::flock(fd, LOCK_EX);
    ::flock(fd, LOCK_UN);
  }
  ::close(fd);
  RemoveTree(dir);
}

void NestedHold(benchmark::State &state) {
  BringPortMutexIntoBeing();
  // Held for the whole loop, which makes each hold inside it a nested one.
  PortMutexHold outer;
  for (auto _ : state) {
    PortMutexHold hold;
    benchmark::ClobberMemory();
  }
}

void RecursiveMutexPair(benchmark::State &state) {
  std::recursive_mutex mutex;
  for (auto _ : state) {
    mutex.lock();
    mutex.unlock();
    benchmark::ClobberMemory();
  }
}

// The profile store's own costs, each beside the least its work can cost.
//
// A commit: the end of a batch that made one write to the definitions
// profile of a site, which brings it to the disk. The write, and a pause
// that lets the stamps of the last commit settle, are not timed.
void StoreCommit(benchmark::State &state, const std::string &kind) {
  std::string dir = MakeTempDir("commit");
  std::string path = dir + "/definitions.ini";
  {
    std::string bytes = ReadAll(SitePaths(Site(kind).opened).definitions);
    FILE *out = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  }
  uint32_t profile = ProtOpenProfile(0, path.c_str());
  long n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::milliseconds(12));
    // Alternates between "1" and "0", so each write differs from the value before it and the batch
    // has something to commit.
    std::string value = std::to_string(++n % 2);
    // The batch is opened and written to while timing is paused; ending it, which does the commit,
    // is the only step timed.
    platform::BeginProfileBatch();
    ProtWriteProfileString(profile, "COM1", "SPEED", value.c_str());
    state.ResumeTiming();
    if (platform::EndProfileBatch() != PROT_NO_ERROR) {
      state.SkipWithError("commit failed");
      break;
    }
  }
  ProtCloseProfile(profile, 0);
  RemoveTree(dir);
}

// What a commit of those bytes cannot do without: a temporary file written
// and synced, renamed over the profile, the directory synced.
void StoreBareReplace(benchmark::State &state, const std::string &kind) {
  std::string dir = MakeTempDir("bare");
  // The temporary file lies in the same directory as the profile, because rename cannot cross file
  // systems.
  std::string path = dir + "/definitions.ini", temp = dir + "/.definitions.ini.new";
  std::string bytes = ReadAll(SitePaths(Site(kind).opened).definitions);
  for (auto _ : state) {
    state.PauseTiming();
    // The same pause as in StoreCommit, so both benchmarks start an iteration under like
    // conditions.
    std::this_thread::sleep_for(std::chrono::milliseconds(12));
    state.ResumeTiming();
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // write may take fewer bytes than it was given, so the loop goes on from the last byte
    // written.
    for (size_t done = 0; done < bytes.size();) {
      ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::fsync(fd);
    ::close(fd);
    ::rename(temp.c_str(), path.c_str());
    // Syncing the file saves its contents but not the new name; the rename is kept through a crash
    // only once the directory is synced.
    int directory = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::fsync(directory);
    ::close(directory);
  }
  RemoveTree(dir);
}

// The bytes of a profile with one value changed, beside a copy of them.
void StoreSerialize(benchmark::State &state, const std::string &kind) {
  std::string bytes = ReadAll(SitePaths(Site(kind).opened).definitions);
  platform::ProfileDocument document = platform::ProfileDocument::Parse(bytes);
  // Changed once before the loop, so the timed part is the serializing alone, from a document that
  // differs from its source.
  document.SetValue("COM1", "SPEED", "19200");
  for (auto _ : state) benchmark::DoNotOptimize(document.Serialize());
  // Counts the size of the source, not of the output, so the rate can be set against
  // StoreCopyBytes, which counts the same bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void StoreCopyBytes(benchmark::State &state, const std::string &kind) {
  std::string bytes = ReadAll(SitePaths(Site(kind).opened).definitions);
  for (auto _ : state) benchmark::DoNotOptimize(std::string(bytes));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void Register() {
  // bench_table looks these names up as plain text, so renaming a benchmark here means renaming it
  // there.
  for (const SiteScale &site : kGeneratedSites) {
    std::string k = site.name;
    benchmark::RegisterBenchmark(("open/floor/" + k).c_str(), Floor, k)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("open/second/" + k).c_str(), SecondOpen, k)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("open/first/" + k).c_str(), FirstOpen, k)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("open/replace/" + k).c_str(), ReplaceCost, k)->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark("query/avail-com/fresh-site", ListQuery, CFPortGetAvailPorts, 1, std::string("empty"));
  benchmark::RegisterBenchmark("query/xports-com/large", ListQuery, CFPortGetXPorts, 1, std::string("large"));
  benchmark::RegisterBenchmark("query/avail-card/large", ListQuery, CFPortGetAvailPorts, 2, std::string("large"));
  benchmark::RegisterBenchmark("query/xports-driver/large", ListQuery, CFPortGetXPorts, 3, std::string("large"));
  benchmark::RegisterBenchmark("query/assigned-all/large", ListQuery, CFPortGetAssignedPorts, 4, std::string("large"));
  benchmark::RegisterBenchmark("query/unassigned-all/large", ListQuery, CFPortGetUnAssignedPorts, 4, std::string("large"));
  benchmark::RegisterBenchmark("query/avail-zanto/large", CardQuery, false);
  benchmark::RegisterBenchmark("query/config-zanto/large", CardQuery, true);
  benchmark::RegisterBenchmark("query/get-node-com/large", GetPortNode, "SERIAL2");
  benchmark::RegisterBenchmark("query/get-node-driver/large", GetPortNode, "PORT398");
  // The two arrays go together by index: LINEPROTOCOL is reported as 1-definition and NOWHERE as
  // none. An added step needs an entry in both and a higher loop bound.
  const char *steps[] = {"LINEPROTOCOL", "TITLE", "WINDOW", "MTU", "TIMEOUT", "NOWHERE"};
  const char *names[] = {"1-definition", "2-port-profile", "3-pcm-profile", "4-nif", "5-nif-default", "none"};
  for (int i = 0; i < 6; ++i)
    benchmark::RegisterBenchmark((std::string("query/key-value/") + names[i]).c_str(), KeyValue, steps[i]);
  benchmark::RegisterBenchmark("query/key-value/floor-one-stat", ProfileStat);
  for (const SiteScale &site : kGeneratedSites) {
    std::string k = site.name;
    // Syncing spends most of its time waiting for the disk, so the iteration count is settled by
    // wall time and not CPU time. Google Benchmark then adds /real_time to the reported name.
    benchmark::RegisterBenchmark(("store/commit/" + k).c_str(), StoreCommit, k)->Unit(benchmark::kMicrosecond)->UseRealTime();
    benchmark::RegisterBenchmark(("store/bare-replace/" + k).c_str(), StoreBareReplace, k)
        ->Unit(benchmark::kMicrosecond)->UseRealTime();
    benchmark::RegisterBenchmark(("store/serialize/" + k).c_str(), StoreSerialize, k)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("store/copy-bytes/" + k).c_str(), StoreCopyBytes, k)->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark("mutex/outermost-hold", OutermostHold);
  benchmark::RegisterBenchmark("mutex/flock-pair", FlockPair);
  benchmark::RegisterBenchmark("mutex/nested-hold", NestedHold);
  benchmark::RegisterBenchmark("mutex/recursive-mutex-pair", RecursiveMutexPair);
  // The peers read the profiles of the largest site.
  RegisterPeerBenchmarks([] { return Site(std::end(kGeneratedSites)[-1].name).opened; });
}

}  // namespace
}  // namespace ruzivir::bench

int main(int argc, char **argv) {
  std::string lockDir = ruzivir::bench::MakeTempDir("lock");
  ::setenv("RUZIVIR_LOCK_DIR", lockDir.c_str(), 1);
  // Set before the benchmarks run, because the sites are opened from inside them and an open
  // before this line would go uncounted.
  ruzivir::platform::SetFileSystemForTesting(&ruzivir::bench::g_counter);
  ruzivir::bench::Register();
  // Takes the flags it knows out of argv, such as the filter that RunSpecifiedBenchmarks then
  // applies to the registered names.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Cleaning up waits until the last benchmark has ended, since the sites and copies are shared
  // between benchmarks. The lock directory goes last.
  ruzivir::bench::RemovePeerFiles();
  ruzivir::bench::RemoveSites();
  ruzivir::bench::RemoveTree(lockDir);
  return 0;
}
