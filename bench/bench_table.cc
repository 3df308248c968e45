// Prints the benchmark table: medians from Google Benchmark's JSON, each
// figure beside what it is compared against, and the targets.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <nlohmann/json.hpp>
#include <string>

int main(int argc, char **argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: ruzivir_bench_table BENCH.json MEMORY.json PROCESSES.json\n");
    return 2;
  }
  // Google Benchmark writes NaN for the spread of a constant counter, which
  // is not JSON.
  std::ifstream in(argv[1]);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  text = std::regex_replace(text, std::regex(R"(:\s*-?(nan|NaN|inf|Infinity))"), ": null");
  nlohmann::json results = nlohmann::json::parse(text);
  std::map<std::string, double> median;  // ns per iteration
  std::map<std::string, double> replaces;
  for (const auto &b : results["benchmarks"]) {
    if (b.value("aggregate_name", "") != "median") continue;
    std::string name = b["run_name"];
    double factor = b["time_unit"] == "us" ? 1e3 : b["time_unit"] == "ms" ? 1e6 : 1.0;
    median[name] = b["real_time"].get<double>() * factor;
    if (b.contains("replaces") && b["replaces"].is_number()) replaces[name] = b["replaces"];
  }
  auto us = [&](const std::string &name) { return median[name] / 1e3; };
  auto ratio = [&](const std::string &a, const std::string &b) { return median[a] / median[b]; };
  std::printf("%-58s %12s  %s\n", "figure", "value", "target");
  for (const char *kind : {"small", "large", "scaled"}) {
    std::string k = kind;
    std::printf("%-58s %10.1f us\n", ("floor: read every input file, " + k).c_str(), us("open/floor/" + k));
    std::printf("%-58s %10.1f us\n", ("second open, " + k).c_str(), us("open/second/" + k));
    std::printf("%-58s %10.1f us\n", ("first open, " + k).c_str(), us("open/first/" + k));
  }
  std::printf("%-58s %12.2f  <= 3\n", "second open / floor, large", ratio("open/second/large", "open/floor/large"));
  std::printf("%-58s %12.0f  2\n", "files replaced by the first open, large", replaces["open/first/large"]);
  std::printf("%-58s %12.0f  0\n", "files replaced by the second open, large", replaces["open/second/large"]);
  std::printf("%-58s %12.2f\n", "first open / second open, large", ratio("open/first/large", "open/second/large"));
  std::printf("%-58s %12.2f  <= 12\n", "second open scaled / second open large", ratio("open/second/scaled", "open/second/large"));
  for (const auto &[name, ns] : median)
    if (name.rfind("query/", 0) == 0) std::printf("%-58s %10.0f ns\n", name.c_str(), ns);
  std::printf("%-58s %12.2f\n", "locked avail (COM) / unlocked xports (COM)",
              ratio("query/avail-com/fresh-site", "query/xports-com/large"));
  std::printf("%-58s %10.1f ns\n", "mutex/outermost-hold", median["mutex/outermost-hold"]);
  std::printf("%-58s %10.1f ns\n", "mutex/flock-pair", median["mutex/flock-pair"]);
  std::printf("%-58s %12.2f  <= 2.5\n", "outermost hold / flock pair", ratio("mutex/outermost-hold", "mutex/flock-pair"));
  std::printf("%-58s %10.1f ns\n", "mutex/nested-hold", median["mutex/nested-hold"]);
  std::printf("%-58s %10.1f ns\n", "mutex/recursive-mutex-pair", median["mutex/recursive-mutex-pair"]);
  std::printf("%-58s %12.2f  <= 3\n", "nested hold / recursive_mutex pair",
              ratio("mutex/nested-hold", "mutex/recursive-mutex-pair"));
  std::ifstream memoryIn(argv[2]);
  nlohmann::json memory = nlohmann::json::parse(memoryIn);
  double inputMiB = memory["first"]["inputBytes"].get<double>() / 1048576.0;
  std::printf("%-58s %9.2f MiB\n", "scaled site input size", inputMiB);
  for (const char *which : {"first", "second"}) {
    double peakMiB = memory[which]["peakAfterKiB"].get<double>() / 1024.0;
    double beforeMiB = memory[which]["peakBeforeKiB"].get<double>() / 1024.0;
    std::printf("%-58s %9.2f MiB  <= %.2f MiB (4 x input + 8)\n",
                (std::string("peak resident memory of a process opening it, ") + which + " open").c_str(), peakMiB,
                4 * inputMiB + 8);
    std::printf("%-58s %9.2f MiB\n", "  of which the process had before opening", beforeMiB);
  }
  std::ifstream processesIn(argv[3]);
  nlohmann::json processes = nlohmann::json::parse(processesIn);
  std::printf("%-58s %12.0f\n", "4 processes x 10,000 locked calls: calls per second", processes["callsPerSecond"].get<double>());
  std::printf("%-58s %12d  0\n", "  writes missing afterwards", processes["missingWrites"].get<int>());
  return 0;
}
