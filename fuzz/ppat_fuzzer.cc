// Any bytes as a PPAT file: loading and the three readers never fail, and
// every name the not-configurable list hands on is one the list names.
#include <algorithm>
#include <vector>

#include "discovery/discovery.h"
#include "fuzz_support.h"
#include "object/port_object.h"
#include "ruzivir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace ruzivir::fuzz;
  std::string_view bytes(reinterpret_cast<const char *>(data), size);
  FreshSite({{"ppat", bytes}});
  CFPortObject *object = nullptr;
  std::string none = PathOf("missing.ini");
  if (CFPortOpenObject(&object, none.c_str(), PathOf("nif").c_str(), 0, PathOf("ppat").c_str(), none.c_str(),
                       none.c_str(), none.c_str()) != 0)
    std::abort();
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
  CFPortCloseObject(object, 0);
  return 0;
}
