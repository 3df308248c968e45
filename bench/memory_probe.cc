// Peak resident memory of opening the scaled site, against its input size.
// Prints one JSON object.
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "ruzivir.h"
#include "site_generator.h"

using namespace ruzivir::bench;

namespace {
// On Linux ru_maxrss is in KiB. It is a high-water mark that does not fall when memory is freed,
// so the two readings differ only by growth beyond the earlier peak.
long PeakKiB() {
  struct rusage usage;
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}
}  // namespace

int main() {
  std::string lock = MakeTempDir("lock");
  ::setenv("RUZIVIR_LOCK_DIR", lock.c_str(), 1);
  std::string dir = MakeTempDir("memory");
  GenerateSite(dir, 10);
  SitePaths site(dir);
  long long inputBytes = 0;
  for (const std::string &file : site.InputFiles()) {
    struct stat st;
    if (::stat(file.c_str(), &st) == 0) inputBytes += st.st_size;
  }
  // Taken after the site is generated, so a peak reached while generating is in both readings.
  long before = PeakKiB();
  CFPortObject *object = nullptr;
  int rc = static_cast<int>(CFPortOpenObject(&object, site.definitions.c_str(), site.nif.c_str(), 0, site.ppat.c_str(),
                                             site.cards.c_str(), site.pcm.c_str(), site.ports.c_str()));
  // Read before the close, so that only the open lies between the readings.
  long after = PeakKiB();
  CFPortCloseObject(object, 0);
  RemoveTree(dir);
  RemoveTree(lock);
  std::printf("{\"rc\": %d, \"inputBytes\": %lld, \"peakBeforeKiB\": %ld, \"peakAfterKiB\": %ld}\n", rc, inputBytes,
              before, after);
  return rc;
}
