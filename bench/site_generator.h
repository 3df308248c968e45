// Sites for the benchmarks, generated into a directory.
#ifndef RUZIVIR_BENCH_SITE_GENERATOR_H
#define RUZIVIR_BENCH_SITE_GENERATOR_H

#include <string>
#include <vector>

namespace ruzivir::bench {

struct SitePaths {
  std::string dir, definitions, nif, ppat, cards, pcm, ports;
  explicit SitePaths(const std::string &directory);
  // Every file that opening reads.
  std::vector<std::string> InputFiles() const;
  // Those of them that are profiles: all but the PPAT file.
  std::vector<std::string> ProfileFiles() const;
};

// The large site (scale 1): 8 COM, 8 cards with 64 card port definitions,
// 400 driver port definitions (half left to the library, some clashing), 60
// NIF files, 200 PPAT entries, 40 REMOTELAN sections binding 300 ports.
// Scale 10 (scaled) and 100 (huge) have ten and a hundred times the driver
// definitions, NIF files and PCM sections.
void GenerateSite(const std::string &directory, int scale);

// The generated sites by name, smallest first, and the scale of each.
struct SiteScale {
  const char *name;
  int scale;
};
constexpr SiteScale kGeneratedSites[] = {{"large", 1}, {"scaled", 10}, {"huge", 100}};
int ScaleOf(const std::string &siteName);  // 0 when the name is none of them
// A directory and everything in it, copied.
void CopyTree(const std::string &source, const std::string &directory);

std::string MakeTempDir(const char *what);  // under $TMPDIR, else /tmp
void RemoveTree(const std::string &directory);
std::string ReadAll(const std::string &path);

}  // namespace ruzivir::bench

#endif
