// The INI libraries people use, beside this library's profile reading, on
// the same profiles of a generated site, each against the floor of reading
// those files' bytes into memory.
#ifndef RUZIVIR_BENCH_INI_PEERS_H
#define RUZIVIR_BENCH_INI_PEERS_H

#include <functional>
#include <string>

namespace ruzivir::bench {

// Registers the peers/ benchmarks. site gives the directory of an opened
// site (nothing left for opening to write); it is called once, by the first
// of them that runs.
void RegisterPeerBenchmarks(std::function<std::string()> site);
// Removes the files the peer benchmarks made beside the site.
void RemovePeerFiles();

}  // namespace ruzivir::bench

#endif
