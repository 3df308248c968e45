/*
 * Times several ways of reading the same set of INI profiles, next to the bare cost of getting
 * their bytes into memory. The first benchmark to run asks for the site and makes a copy of its
 * profiles with changed comment lines; later ones reuse both through one cached object. The ways
 * that parse text read each file with the same routine as the floor, so dividing by the floor
 * shows what parsing adds. The exported-call ways open the profiles and list their names before
 * timing starts, then look up each listed key. Removing the files at the end drops the cache.
 */
#include "ini_peers.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "port_mutex_hold.h"
#include "profile_document.h"
#include "ruzivir_prot.h"
#include "site_generator.h"

#if defined(RUZIVIR_BENCH_WITH_INIH)
#include <ini.h>
#endif
#if defined(RUZIVIR_BENCH_WITH_GLIB)
#include <glib.h>
#endif

namespace ruzivir::bench {
namespace {

// The bytes of a file, read the way every way measured here gets them.
std::string Slurp(const std::string &path) {
  // The string is sized from fstat and filled in place, so the file is read without growing a
  // buffer. A file that cannot be opened gives an empty string, the same as an empty file.
  std::string bytes;
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return bytes;
  struct stat st;
  if (::fstat(fd, &st) == 0) bytes.resize(static_cast<size_t>(st.st_size));
  size_t have = 0;
  // One read may return fewer bytes than asked for, so it goes on from where the last one ended.
  // It stops at the size fstat gave, at end of file or on an error.
  for (ssize_t n; have < bytes.size() && (n = ::read(fd, &bytes[have], bytes.size() - have)) > 0;)
    have += static_cast<size_t>(n);
  // Cuts off the zero bytes left when the file turned out shorter than fstat said.
  bytes.resize(have);
  ::close(fd);
  return bytes;
}

void Spill(const std::string &path, const std::string &bytes) {
  FILE *out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);
}

// GKeyFile takes only '#' for a comment and refuses a file with a ';' line,
// which it finds no entry, group or comment: it reads a copy whose comment
// lines begin with '#' instead, as long as the site's, byte for byte.
std::string WithHashComments(std::string bytes) {
  // True while only spaces and tabs have been seen since the last newline. "  ;note" becomes "
  // #note", while the semicolon in "a=1;2" stays, because the "a" has already cleared the flag.
  bool lineStart = true;
  for (char &c : bytes) {
    if (lineStart && c == ';') c = '#';
    if (c == '\n') lineStart = true;
    else if (c != ' ' && c != '\t') lineStart = false;
  }
  return bytes;
}

struct PeerFiles {
  std::vector<std::string> profiles;      // every profile of the site
  std::vector<std::string> hashComments;  // the same, '#' for ';', for GKeyFile
  std::string copyDir;
};

// Has to be set before a peer benchmark runs; RegisterPeerBenchmarks does so before it registers
// the first one.
std::function<std::string()> g_site;
std::unique_ptr<PeerFiles> g_files;

PeerFiles &Files() {
  // Google Benchmark may call a benchmark function several times while it settles the iteration
  // count, so the copies are kept between calls. The benchmarks here come through this function
  // before their timed loop, which keeps the copying out of the figures.
  if (g_files) return *g_files;
  g_files = std::make_unique<PeerFiles>();
  g_files->profiles = SitePaths(g_site()).ProfileFiles();
  g_files->copyDir = MakeTempDir("peers");
  for (size_t i = 0; i < g_files->profiles.size(); ++i) {
    // Named by index, so profiles with the same file name in different directories do not
    // overwrite each other.
    std::string copy = g_files->copyDir + "/" + std::to_string(i) + ".ini";
    Spill(copy, WithHashComments(Slurp(g_files->profiles[i])));
    g_files->hashComments.push_back(copy);
  }
  return *g_files;
}

void Floor(benchmark::State &state, bool hashComments) {
  const std::vector<std::string> &files = hashComments ? Files().hashComments : Files().profiles;
  size_t bytes = 0;
  for (auto _ : state) {
    // Started afresh in each iteration, so the counter reports one pass over the files and not the
    // sum of them.
    bytes = 0;
    for (const std::string &file : files) {
      std::string text = Slurp(file);
      bytes += text.size();
      benchmark::DoNotOptimize(text.data());
    }
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["files"] = static_cast<double>(files.size());
}

void DocumentParse(benchmark::State &state) {
  const std::vector<std::string> &files = Files().profiles;
  for (auto _ : state) {
    for (const std::string &file : files) {
      // Reading the file is timed together with the parse, as it is for inih and GKeyFile, so each
      // can be divided by a floor that reads too.
      platform::ProfileDocument document = platform::ProfileDocument::Parse(Slurp(file));
      benchmark::DoNotOptimize(&document);
    }
  }
  // The keys are counted in a second, untimed pass, so that listing names does not add to the
  // parse figure.
  size_t keys = 0;
  for (const std::string &file : files) {
    platform::ProfileDocument document = platform::ProfileDocument::Parse(Slurp(file));
    for (std::string_view section : document.SectionNames()) keys += document.KeyNames(section).size();
  }
  state.counters["keys"] = static_cast<double>(keys);
}

// Parse, then every value of every section through the document's lists.
void DocumentReadAll(benchmark::State &state) {
  const std::vector<std::string> &files = Files().profiles;
  size_t keys = 0, valueBytes = 0;
  for (auto _ : state) {
    keys = valueBytes = 0;
    for (const std::string &file : files) {
      platform::ProfileDocument document = platform::ProfileDocument::Parse(Slurp(file));
      for (std::string_view section : document.SectionNames()) {
        for (std::string_view key : document.KeyNames(section)) {
          std::string_view value;
          // FindValue's result is added as 0 or 1, so a listed key that it does not find lowers
          // the count.
          keys += document.FindValue(section, key, &value);
          valueBytes += value.size();
        }
      }
    }
    benchmark::DoNotOptimize(valueBytes);
  }
  state.counters["keys"] = static_cast<double>(keys);
}

// The profiles opened through the exported calls, with their section and
// key names listed through them too.
class OpenProfiles {
 public:
  // Opening and listing happen here, outside the timed loops, so those loops hold lookups alone.
  OpenProfiles() {
    for (const std::string &file : Files().profiles) {
      Profile profile{ProtOpenProfile(0, file.c_str()), {}};
      // A profile that did not open is left out, which shifts the index of those after it.
      // KeysOf(i) therefore belongs to the i-th profile file only once Complete() has returned
      // true.
      if (profile.hini < PROT_FIRST_HANDLE) continue;
      for (std::string &section : List(profile.hini, nullptr)) {
        std::vector<std::string> keys = List(profile.hini, section.c_str());
        profile.sections.emplace_back(std::move(section), std::move(keys));
      }
      profiles_.push_back(std::move(profile));
    }
  }
  ~OpenProfiles() {
    for (const Profile &profile : profiles_) ProtCloseProfile(profile.hini, 0);
  }
  // A copy would close the same handles a second time in its destructor.
  OpenProfiles(const OpenProfiles &) = delete;
  OpenProfiles &operator=(const OpenProfiles &) = delete;

  bool Complete() const { return profiles_.size() == Files().profiles.size(); }

  // Every key, one ProtQueryProfileString each. Result: the keys found.
  size_t ReadEveryKey() {
    size_t found = 0;
    for (const Profile &profile : profiles_) {
      for (const auto &[section, keys] : profile.sections) {
        for (const std::string &key : keys)
          found += ProtQueryProfileString(profile.hini, section.c_str(), key.c_str(), nullptr, value_.data(),
                                          static_cast<uint32_t>(value_.size())) != 0;
      }
    }
    return found;
  }
  size_t KeysOf(size_t profile) const {
    size_t keys = 0;
    for (const auto &section : profiles_[profile].sections) keys += section.second.size();
    return keys;
  }
  size_t Keys() const {
    size_t keys = 0;
    for (size_t i = 0; i < profiles_.size(); ++i) keys += KeysOf(i);
    return keys;
  }

 private:
  struct Profile {
    uint32_t hini;
    std::vector<std::pair<std::string, std::vector<std::string>>> sections;
  };

  // The section names (section null) or a section's key names; also makes
  // the value buffer large enough for the longest value.
  std::vector<std::string> List(uint32_t hini, const char *section) {
    // Asks for the size first, then fetches into a buffer with one zeroed byte to spare, so the
    // last name is terminated even if the call fills all of size.
    uint32_t size = 0;
    ProtQueryProfileSize(hini, section, nullptr, &size);
    std::vector<char> text(size + 1);
    ProtQueryProfileString(hini, section, nullptr, nullptr, text.data(), size + 1);
    std::vector<std::string> names;
    // The names lie one after another, each ended by a zero byte, with an empty one ending the
    // list. In "A", 0, "BC", 0, 0 the names start at 0 and 2, and the zero at 5 - 1 + 1 = 5 or the
    // size stops the loop.
    for (size_t at = 0; at < size && text[at] != '\0'; at += names.back().size() + 1) {
      names.emplace_back(&text[at]);
      if (section == nullptr) continue;
      uint32_t valueSize = 0;
      ProtQueryProfileSize(hini, section, names.back().c_str(), &valueSize);
      // Growing the buffer while listing means ReadEveryKey need not ask for sizes or allocate
      // inside the timed loop.
      if (valueSize > value_.size()) value_.resize(valueSize);
    }
    return names;
  }

  std::vector<Profile> profiles_;
  std::vector<char> value_ = std::vector<char>(256);
};

// Each read outside a hold of the port mutex looks at the file on disk.
void ProtEachKey(benchmark::State &state) {
  OpenProfiles open;
  if (!open.Complete()) {
    state.SkipWithError("a profile did not open");
    return;
  }
  size_t found = 0;
  for (auto _ : state) found = open.ReadEveryKey();
  // Compares the last pass with the number of names listed at the start, so a figure from lookups
  // that failed is not reported as a good one.
  if (found != open.Keys()) state.SkipWithError("a listed key was not found");
  state.counters["keys"] = static_cast<double>(found);
}

// Inside one hold, the first read of each profile looks at the file and the
// later ones read the profile as it was then.
void ProtOneHold(benchmark::State &state) {
  OpenProfiles open;
  // The mutex is made before the loop, so the cost of creating it is not part of the first hold.
  if (!open.Complete() || !BringPortMutexIntoBeing()) {
    state.SkipWithError("a profile did not open, or no port mutex");
    return;
  }
  size_t found = 0;
  for (auto _ : state) {
    // Taken and released once per iteration, so one outermost hold is spread over all the keys
    // read in that pass.
    PortMutexHold hold;
    found = open.ReadEveryKey();
  }
  if (found != open.Keys()) state.SkipWithError("a listed key was not found");
  state.counters["keys"] = static_cast<double>(found);
}

// What a read that looks at the file on disk each time cannot do without:
// one stat of its profile per key.
void StatEachKey(benchmark::State &state) {
  OpenProfiles open;
  if (!open.Complete()) {
    state.SkipWithError("a profile did not open");
    return;
  }
  // The pointers stay valid because the strings belong to the cached PeerFiles, which lives until
  // RemovePeerFiles.
  std::vector<std::pair<const char *, size_t>> paths;  // a profile and its keys
  for (const std::string &file : Files().profiles) paths.emplace_back(file.c_str(), 0);
  for (size_t i = 0; i < paths.size(); ++i) paths[i].second = open.KeysOf(i);
  for (auto _ : state) {
    for (const auto &[path, keys] : paths) {
      for (size_t k = 0; k < keys; ++k) {
        struct stat st;
        benchmark::DoNotOptimize(::stat(path, &st));
      }
    }
  }
  state.counters["keys"] = static_cast<double>(open.Keys());
}

#if defined(RUZIVIR_BENCH_WITH_INIH)
int CountEntry(void *user, const char *, const char *, const char *) {
  // inih calls this once per entry; user is the counter given to ini_parse_string. Returning 0
  // would tell inih that the entry was an error.
  ++*static_cast<size_t *>(user);
  return 1;
}

void InihParse(benchmark::State &state) {
  const std::vector<std::string> &files = Files().profiles;
  size_t keys = 0;
  int errors = 0;
  for (auto _ : state) {
    keys = 0;
    errors = 0;
    // Adds 1 for each file with a nonzero result, so errors counts files and not lines. The
    // temporary string lives until the call has returned.
    for (const std::string &file : files) errors += ini_parse_string(Slurp(file).c_str(), CountEntry, &keys) != 0;
  }
  if (errors != 0) state.SkipWithError("inih found lines it could not parse");
  state.counters["keys"] = static_cast<double>(keys);
}
#endif

#if defined(RUZIVIR_BENCH_WITH_GLIB)
// Loads each file and reads every key of every group, freeing everything.
void GKeyFileReadAll(benchmark::State &state) {
  const std::vector<std::string> &files = Files().hashComments;
  size_t keys = 0, valueBytes = 0;
  for (auto _ : state) {
    keys = valueBytes = 0;
    for (const std::string &file : files) {
      std::string bytes = Slurp(file);
      GKeyFile *keyFile = g_key_file_new();
      GError *error = nullptr;
      if (!g_key_file_load_from_data(keyFile, bytes.data(), bytes.size(), G_KEY_FILE_NONE, &error)) {
        // The message belongs to the error, so it is handed over before the error is freed. The
        // key file is freed here as well, since the return skips the g_key_file_free below.
        state.SkipWithError(error->message);
        g_error_free(error);
        g_key_file_free(keyFile);
        return;
      }
      gchar **groups = g_key_file_get_groups(keyFile, nullptr);
      for (gchar **group = groups; *group != nullptr; ++group) {
        gchar **names = g_key_file_get_keys(keyFile, *group, nullptr, nullptr);
        // The list is null if the keys of a group could not be fetched, hence the extra test;
        // g_strfreev accepts null.
        for (gchar **name = names; name != nullptr && *name != nullptr; ++name) {
          gchar *value = g_key_file_get_value(keyFile, *group, *name, nullptr);
          keys += value != nullptr;
          valueBytes += value != nullptr ? std::char_traits<char>::length(value) : 0;
          g_free(value);
        }
        g_strfreev(names);
      }
      g_strfreev(groups);
      g_key_file_free(keyFile);
    }
    benchmark::DoNotOptimize(valueBytes);
  }
  state.counters["keys"] = static_cast<double>(keys);
}
#endif

}  // namespace

void RegisterPeerBenchmarks(std::function<std::string()> site) {
  g_site = std::move(site);
  auto add = [](const char *name, auto function, auto... arguments) {
    // Reported in milliseconds; bench_table converts by the unit written in the JSON.
    benchmark::RegisterBenchmark(name, function, arguments...)->Unit(benchmark::kMillisecond);
  };
  add("peers/floor", Floor, false);
  add("peers/document-parse", DocumentParse);
  add("peers/document-read-all", DocumentReadAll);
  add("peers/prot-each-key", ProtEachKey);
  add("peers/prot-one-hold", ProtOneHold);
  add("peers/stat-each-key", StatEachKey);
#if defined(RUZIVIR_BENCH_WITH_INIH)
  add("peers/inih-parse", InihParse);
#endif
#if defined(RUZIVIR_BENCH_WITH_GLIB)
  // Registered only with GLib, since GKeyFile is the one way measured against this floor.
  add("peers/floor-hash-comments", Floor, true);
  add("peers/gkeyfile-read-all", GKeyFileReadAll);
#endif
}

void RemovePeerFiles() {
  // Does nothing to the disk when no peer benchmark ran, because the copies are made on first use.
  if (g_files) RemoveTree(g_files->copyDir);
  g_files.reset();
}

}  // namespace ruzivir::bench
