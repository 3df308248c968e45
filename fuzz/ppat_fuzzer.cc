// Any bytes as a PPAT file: loading and the three readers never fail, and
// every name the not-configurable list hands on is one the list names.
#include <algorithm>
#include <vector>

#include "discovery/discovery.h"
#include "fuzz_support.h"
#include "object/port_mutex.h"
#include "object/port_object.h"
#include "object/ppat_loader.h"
#include "ruzivir.h"

namespace {

void Read(CFPortObject *object, std::string_view bytes) {
  std::string list;
  ruzivir::GetPPATNotConfigurableList(object, &list);
  size_t start = 0;
  while (!list.empty() && start <= list.size()) {
    size_t esc = list.find('\x1b', start);
    std::string name = list.substr(start, esc == std::string::npos ? std::string::npos : esc - start);
    if (name.find('\0') == std::string::npos && CFPortCOMInstalled(object, name.c_str()) != 1) std::abort();
    if (esc == std::string::npos) break;
    start = esc + 1;
  }
  for (const char *name : {"COM1", "ZANTO0000", "", " ", "CONFIGURABLE = Y"}) {
    CFPortCOMInstalled(object, name);
    CFPortIsPortInPPATConfigurable(object, name);
  }
  // The input's own words as names asked for.
  std::string asked(bytes.substr(0, 64));
  asked.erase(std::find(asked.begin(), asked.end(), '\0'), asked.end());
  CFPortCOMInstalled(object, asked.c_str());
  CFPortIsPortInPPATConfigurable(object, asked.c_str());
}

// One object over a site of nothing but the NIF directory, kept across
// runs: each run loads its PPAT file into it as opening does, so that the
// load and the readers, not the rest of opening, take a run's time. How
// opening uses the list (ports it marks not configurable) is the site
// fuzzer's.
CFPortObject *KeptObject() {
  static CFPortObject *const object = [] {
    using namespace ruzivir::fuzz;
    FreshSite({});
    std::string none = PathOf("missing.ini");
    CFPortObject *opened = nullptr;
    if (CFPortOpenObject(&opened, none.c_str(), PathOf("nif").c_str(), 0, nullptr, nullptr, none.c_str(),
                         none.c_str()) != 0)
      std::abort();
    return opened;
  }();
  return object;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace ruzivir::fuzz;
  std::string_view bytes(reinterpret_cast<const char *>(data), size);
  CFPortObject *object = KeptObject();
  WriteBytes(PathOf("ppat"), bytes);
  // The readers under one hold, as a caller making many calls in a row
  // holds the port mutex: each call's own take is then nested and makes no
  // system call.
  ruzivir::PortMutexHold hold;
  object->ppatText = ruzivir::LoadPpatList(PathOf("ppat").c_str());
  ruzivir::IndexPpatList(object);
  Read(object, bytes);
  return 0;
}
