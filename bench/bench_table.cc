// Prints the benchmark tables: medians from Google Benchmark's JSON, each
// figure beside what it is compared against and its target, all from one run.
// With a fourth argument, also writes the open times per site as plot data,
// with a fifth the peer comparison.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>

namespace {

// Row order of the per-site tables. Each name ends a benchmark name, as in open/floor/large, and
// is also a key of the memory JSON, so it has to match both.
const char *const kSites[] = {"large", "scaled", "huge"};

nlohmann::json ReadJson(const char *path) {
  // Google Benchmark writes NaN for the spread of a constant counter, which
  // is not JSON.
  std::ifstream in(path);
  // The extra parentheses round the first iterator make this a variable; without them the line
  // would declare a function. A file that cannot be opened leaves the text empty, and parse throws
  // on that.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // For example "replaces": NaN turns into "replaces": null, which parses; the is_number checks in
  // ReadMedians then pass over it.
  text = std::regex_replace(text, std::regex(R"(:\s*-?(nan|NaN|inf|Infinity))"), ": null");
  return nlohmann::json::parse(text);
}

// Figures keyed by benchmark name. Times are held in nanoseconds whatever unit the benchmark
// reported, so Ratio can divide two of them without converting.
struct Medians {
  std::map<std::string, double> ns;  // per iteration
  std::map<std::string, double> replaces;
  std::map<std::string, double> keys, bytes, files;  // the peers' counters
  // A name without a figure gives 0, which the peer functions below read as "did not run". The
  // lookup uses find because operator[] would insert the name and cannot be called on a const map.
  double Of(const std::string &name) const {
    auto it = ns.find(name);
    return it == ns.end() ? 0.0 : it->second;
  }
  double Ms(const std::string &name) const { return Of(name) / 1e6; }
  double Ratio(const std::string &a, const std::string &b) const { return Of(a) / Of(b); }
};

// Google Benchmark writes median entries only when a benchmark is repeated, so the input must come
// from a run with repetitions. The key is run_name, which lacks the _median ending that the
// entry's name carries.
Medians ReadMedians(const nlohmann::json &results) {
  Medians medians;
  for (const auto &b : results["benchmarks"]) {
    if (b.value("aggregate_name", "") != "median") continue;
    std::string name = b["run_name"];
    // A real_time of 2.5 with unit ms becomes 2.5 x 1e6 = 2,500,000 ns. A unit other than us or ms
    // is taken as nanoseconds.
    double factor = b["time_unit"] == "us" ? 1e3 : b["time_unit"] == "ms" ? 1e6 : 1.0;
    medians.ns[name] = b["real_time"].get<double>() * factor;
    if (b.contains("replaces") && b["replaces"].is_number()) medians.replaces[name] = b["replaces"];
    // The first pair names its type, which fixes the element type of the list, so the other two
    // can be plain braces. A benchmark without one of these counters gets no entry in that map,
    // which PrintPeerTable shows as an empty keys cell.
    for (auto [counter, into] :
         {std::pair{"keys", &medians.keys}, {"bytes", &medians.bytes}, {"files", &medians.files}})
      if (b.contains(counter) && b[counter].is_number()) (*into)[name] = b[counter];
  }
  return medians;
}

// A value equal to the target is met, and NaN compares false and so reads as missed. Verdict(2.9,
// 3) gives "met (<= 3)"; the value is not in the text, so callers print it beside the verdict.
std::string Verdict(double value, double target) {
  char text[64];
  std::snprintf(text, sizeof text, "%s (<= %g)", value <= target ? "met" : "**missed**", target);
  return text;
}

// A figure against another way's figure of the same run.
std::string VerdictAgainst(double value, double target, const char *relation, const char *whose) {
  // The relation is compared as text, since comparing the pointers would depend on where the
  // literals lie. "<" is strict and any other relation is tested as <=: a value of 1.5 against a
  // target of 1.5 is missed with "<" and met with "<=".
  bool met = std::string(relation) == "<" ? value < target : value <= target;
  char text[96];
  std::snprintf(text, sizeof text, "%s (%s %s %.2f)", met ? "met" : "**missed**", relation, whose, target);
  return text;
}

// The unit is how many of the given units make one MiB: 1048576 for bytes, 1024 for KiB. So
// 2097152 bytes and 2048 KiB both come out as 2.
double MiB(const nlohmann::json &bytesOrKiB, double unit) { return bytesOrKiB.get<double>() / unit; }

void PrintOpenTable(Medians &m, const nlohmann::json &memory) {
  std::printf("| site | input | floor | second open | second / floor | first open | first - second | "
              "durable replace | (first - second) / replace |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|\n");
  for (const char *site : kSites) {
    std::string s = site;
    double floor = m.Ms("open/floor/" + s), second = m.Ms("open/second/" + s), first = m.Ms("open/first/" + s);
    double replace = m.Ms("open/replace/" + s);
    // What the first open costs beyond an open with nothing to write, judged against the durable
    // replaces alone. With first 30 ms, second 20 ms and replace 8 ms, beyond is 10 ms and 10 / 8
    // = 1.25 meets the 1.5 target.
    double beyond = first - second;
    std::printf("| %s | %.2f MiB | %.2f ms | %.2f ms | %.2f %s | %.2f ms | %.2f ms | %.2f ms | %.2f %s |\n", site,
                MiB(memory[site]["second"]["inputBytes"], 1048576.0), floor, second, second / floor,
                Verdict(second / floor, 3).c_str(), first, beyond, replace, beyond / replace,
                Verdict(beyond / replace, 1.5).c_str());
  }
  std::printf("\n| growth, huge / scaled | floor | open | open growth / floor growth |\n|---|---|---|---|\n");
  // Growth is compared rather than time, to show whether opening scales worse than reading the
  // input. If the floor grows 10 times and an open 11 times, the figure is 1.1 and meets 1.2.
  double floorGrowth = m.Ratio("open/floor/huge", "open/floor/scaled");
  for (const char *which : {"second", "first"}) {
    std::string w = which;
    double growth = m.Ratio("open/" + w + "/huge", "open/" + w + "/scaled");
    std::printf("| %s open | %.2f | %.2f | %.2f %s |\n", which, floorGrowth, growth, growth / floorGrowth,
                Verdict(growth / floorGrowth, 1.2).c_str());
  }
  std::printf("\n| site | files replaced by the first open | by the second open |\n|---|---|---|\n");
  for (const char *site : kSites) {
    std::string s = site;
    // operator[] inserts a 0 for a name without a counter, which is why this function takes the
    // medians by non-const reference.
    std::printf("| %s | %.0f (target 2) | %.0f (target 0) |\n", site, m.replaces["open/first/" + s],
                m.replaces["open/second/" + s]);
  }
}

void PrintMemoryTable(const nlohmann::json &memory) {
  std::printf("\n| peak resident memory, fresh process | input | peak | of which before opening | "
              "target 4 x input + 8 MiB |\n|---|---|---|---|---|\n");
  for (const char *site : kSites) {
    for (const char *which : {"first", "second"}) {
      // The members read here are the ones that memory_probe prints.
      const nlohmann::json &probe = memory[site][which];
      double input = MiB(probe["inputBytes"], 1048576.0);
      double peak = MiB(probe["peakAfterKiB"], 1024.0), before = MiB(probe["peakBeforeKiB"], 1024.0);
      // An input of 2 MiB allows a peak of 4 x 2 + 8 = 16 MiB. The peak is judged whole: the part
      // reached before opening is shown in its own column but not subtracted.
      double target = 4 * input + 8;
      std::printf("| %s, %s open | %.2f MiB | %.2f MiB | %.2f MiB | %.2f MiB: %s |\n", site, which, input, peak, before,
                  target, peak <= target ? "met" : "**missed**");
    }
  }
}

void PrintQueryTable(Medians &m) {
  std::printf("\n| query (large site unless named) | median | target |\n|---|---|---|\n");
  // The map is sorted by name, so the rows come out in alphabetical order, not in the order the
  // benchmarks ran.
  for (const auto &[name, ns] : m.ns) {
    // rfind with position 0 can match only at the start, which makes it a prefix test. The key
    // value floor is left out here because it goes into a row of its own below.
    if (name.rfind("query/", 0) != 0 || name.rfind("query/key-value/floor", 0) == 0) continue;
    bool keyValue = name.rfind("query/key-value/", 0) == 0;
    // Key value lookups are judged in microseconds although the row shows nanoseconds: 4200 ns is
    // 4.2 against a target of 5. The other queries have no figure to meet.
    std::printf("| %s | %.0f ns | %s |\n", name.c_str(), ns, keyValue ? Verdict(ns / 1e3, 5).c_str() : "no regression");
  }
  // A lookup that ends at step n has looked at min(n, 4) profiles once each.
  double stat = m.Of("query/key-value/floor-one-stat"), hold = m.Of("mutex/outermost-hold");
  std::printf("| key value floor: outermost hold + one stat per profile read, 1 / 2 / 3 / 4 profiles | "
              "%.0f / %.0f / %.0f / %.0f ns | |\n", hold + stat, hold + 2 * stat, hold + 3 * stat, hold + 4 * stat);
  std::printf("| locked avail (COM) / unlocked xports (COM) | %.2f | |\n",
              m.Ratio("query/avail-com/fresh-site", "query/xports-com/large"));
  std::printf("| mutex/outermost-hold / mutex/flock-pair | %.1f / %.1f ns = %.2f | %s |\n",
              m.Of("mutex/outermost-hold"), m.Of("mutex/flock-pair"), m.Ratio("mutex/outermost-hold", "mutex/flock-pair"),
              Verdict(m.Ratio("mutex/outermost-hold", "mutex/flock-pair"), 2.5).c_str());
  std::printf("| mutex/nested-hold / mutex/recursive-mutex-pair | %.1f / %.1f ns = %.2f | %s |\n",
              m.Of("mutex/nested-hold"), m.Of("mutex/recursive-mutex-pair"),
              m.Ratio("mutex/nested-hold", "mutex/recursive-mutex-pair"),
              Verdict(m.Ratio("mutex/nested-hold", "mutex/recursive-mutex-pair"), 3).c_str());
}

// One line per site: input MiB, floor, second open and first open in ms.
void WritePlotData(const char *path, const Medians &m, const nlohmann::json &memory) {
  std::ofstream out(path);
  out << "# site input_MiB floor_ms second_ms first_ms\n";
  for (const char *site : kSites) {
    std::string s = site;
    out << site << ' ' << MiB(memory[site]["second"]["inputBytes"], 1048576.0) << ' ' << m.Ms("open/floor/" + s) << ' '
        << m.Ms("open/second/" + s) << ' ' << m.Ms("open/first/" + s) << '\n';
  }
}

// The ways of reading every profile of the huge site, each against the floor
// of reading the bytes of the files it reads.
struct PeerWay {
  // The values index kColours in WritePeerPlotData, so the two have to keep the same order.
  enum Kind { kFloor, kPeer, kOurs };
  // name and floor are benchmark names and must match those given in RegisterPeerBenchmarks; label
  // goes into the table, plotLabel into the plot data.
  const char *name, *label, *plotLabel, *floor;
  Kind kind;
};
const PeerWay kPeerWays[] = {
    {"peers/floor", "floor: every file's bytes read into memory", "floor", "peers/floor", PeerWay::kFloor},
    {"peers/floor-hash-comments", "floor of GKeyFile's copy ('#' for ';' comments, as long)", "floor, # copy",
     "peers/floor-hash-comments", PeerWay::kFloor},
    {"peers/inih-parse", "inih: parse, a handler that counts", "inih parse", "peers/floor", PeerWay::kPeer},
    {"peers/gkeyfile-read-all", "GKeyFile: load, then every key of every group, all freed", "GKeyFile read all",
     "peers/floor-hash-comments", PeerWay::kPeer},
    {"peers/document-parse", "ProfileDocument::Parse", "document parse", "peers/floor", PeerWay::kOurs},
    {"peers/document-read-all", "ProfileDocument: parse, then every key (SectionNames, KeyNames, FindValue)",
     "document read all", "peers/floor", PeerWay::kOurs},
    {"peers/prot-each-key", "ProtQueryProfileString, every key, one call at a time", "Prot each key", "peers/floor",
     PeerWay::kOurs},
    {"peers/prot-one-hold", "ProtQueryProfileString, every key, inside one hold of the port mutex", "Prot one hold",
     "peers/floor", PeerWay::kOurs},
    {"peers/stat-each-key", "one stat of its profile per key", "stat per key", "peers/floor", PeerWay::kFloor},
};

double TimesFloor(const Medians &m, const PeerWay &way) {
  // A floor that did not run gives 0 instead of a division by zero. A way of 30 ms over a floor of
  // 10 ms gives 3.
  return m.Of(way.floor) > 0 ? m.Of(way.name) / m.Of(way.floor) : 0.0;
}

// Two ways have a target, each against a peer; the others get an empty cell. Multiples of the
// floor are compared, not times, because GKeyFile reads its own copy of the files and so has a
// floor of its own.
std::string PeerTarget(const Medians &m, const PeerWay &way) {
  std::string name = way.name;
  auto ratio = [&](const char *other) {
    for (const PeerWay &w : kPeerWays)
      if (other == std::string(w.name)) return TimesFloor(m, w);
    return 0.0;
  };
  if (name == "peers/document-parse") {
    if (m.Of("peers/inih-parse") == 0) return "(inih not built)";
    return VerdictAgainst(TimesFloor(m, way), ratio("peers/inih-parse"), "<", "inih's");
  }
  if (name == "peers/prot-each-key") {
    if (m.Of("peers/gkeyfile-read-all") == 0) return "(GKeyFile not built)";
    return VerdictAgainst(TimesFloor(m, way), ratio("peers/gkeyfile-read-all"), "<=", "GKeyFile's");
  }
  return "";
}

void PrintPeerTable(const Medians &m) {
  // Returning here also keeps the at() calls below from throwing, since the floor benchmark sets
  // both the files and the bytes counter.
  if (m.Of("peers/floor") == 0) {
    std::printf("\n(no peer figures: the peers/ benchmarks did not run)\n");
    return;
  }
  std::printf("\n| every profile of the huge site: %.0f files, %.2f MiB | median | x floor | keys | target |\n"
              "|---|---|---|---|---|\n",
              m.files.at("peers/floor"), m.bytes.at("peers/floor") / 1048576.0);
  for (const PeerWay &way : kPeerWays) {
    if (m.Of(way.name) == 0) {
      // The empty cells keep the row at the five columns of the header.
      std::printf("| %s | not built | | | |\n", way.label);
      continue;
    }
    auto keys = m.keys.find(way.name);
    std::string keyText = keys == m.keys.end() ? "" : std::to_string(static_cast<long>(keys->second));
    std::printf("| %s | %.2f ms | %.2f | %s | %s |\n", way.label, m.Ms(way.name), TimesFloor(m, way),
                keyText.c_str(), PeerTarget(m, way).c_str());
  }
}

// One line per way that ran: its label, its median, its ratio to its floor
// and the colour of its kind (floors grey, the peers orange, ours blue).
void WritePeerPlotData(const char *path, const Medians &m) {
  // Indexed by PeerWay::Kind. The stream writes them in decimal, so the grey 0x9a9a9a appears as
  // 10132122.
  const long kColours[] = {0x9a9a9a, 0xe08a2c, 0x3a78b5};
  std::ofstream out(path);
  out << "# way median_ms times_floor rgb\n";
  for (const PeerWay &way : kPeerWays)
    if (m.Of(way.name) > 0)
      out << '"' << way.plotLabel << "\" " << m.Ms(way.name) << ' ' << TimesFloor(m, way) << ' ' << kColours[way.kind]
          << '\n';
}

}  // namespace

int main(int argc, char **argv) {
  // argc counts the program name, so 4 means the three required inputs are there; the plot files
  // are the fifth and sixth entries.
  if (argc < 4) {
    std::fprintf(stderr, "usage: ruzivir_bench_table BENCH.json MEMORY.json PROCESSES.json [PLOT.dat [PEERS.dat]]\n");
    return 2;
  }
  Medians medians = ReadMedians(ReadJson(argv[1]));
  nlohmann::json memory = ReadJson(argv[2]);
  nlohmann::json processes = ReadJson(argv[3]);
  PrintOpenTable(medians, memory);
  PrintMemoryTable(memory);
  PrintQueryTable(medians);
  // This row and the next continue the table that PrintQueryTable began, so nothing may be printed
  // in between.
  std::printf("| 4 processes x 10,000 locked calls: calls per second | %.0f | |\n",
              processes["callsPerSecond"].get<double>());
  std::printf("| writes missing afterwards | %d | 0 |\n", processes["missingWrites"].get<int>());
  PrintPeerTable(medians);
  if (argc > 4) WritePlotData(argv[4], medians, memory);
  if (argc > 5) WritePeerPlotData(argv[5], medians);
  return 0;
}
