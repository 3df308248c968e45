// Any bytes as the definitions profile, read into a new object as opening
// reads it, on a site of nothing else: the part of opening that the site
// fuzzer spends most of an opening's time on, with every run's time its
// own. The site fuzzer keeps the whole opening, with the other files.
// Every defined port has a name, and the driver name index finds each
// driver port's name at the first present, defined port of that name.
#include <cstdlib>
#include <memory>
#include <new>

#include "discovery/discovery.h"
#include "fuzz_support.h"
#include "object/port_mutex.h"
#include "object/port_object.h"
#include "ruzivir_prot.h"

namespace {

void Check(const CFPortObject &object) {
  for (const ruzivir::PortNode &node : object.comPorts)
    if (node.present && node.defined && !node.portName) std::abort();
  for (size_t slot = 0; slot < object.driverPorts.size(); ++slot) {
    const ruzivir::PortNode &node = object.driverPorts[slot];
    if (!(node.present && node.defined)) continue;
    if (!node.portName) std::abort();
    int32_t found = ruzivir::FindDriverPortIndex(&object, *node.portName);
    if (found < 0 || static_cast<size_t>(found) > slot || !object.driverPorts[found].Matches(*node.portName))
      std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace ruzivir::fuzz;
  FreshSite({{"definitions.ini", {reinterpret_cast<const char *>(data), size}}});
  auto object = std::make_unique<CFPortObject>();
  bool loaded = true;
  {
    // As opening reads the definitions: under the port mutex, whose end
    // writes the names the load gave back into the port profile.
    ruzivir::PortMutexHold hold;
    if (!hold.held()) std::abort();
    object->hiniDefinitions = ProtOpenProfile(0, PathOf("definitions.ini").c_str());
    object->hiniPorts = ProtOpenProfile(0, PathOf("ports.ini").c_str());
    if (object->hiniDefinitions < PROT_FIRST_HANDLE || object->hiniPorts < PROT_FIRST_HANDLE) std::abort();
    try {
      ruzivir::LoadPortDefinitions(object.get(), 0);
    } catch (const std::bad_alloc &) {
      loaded = false;  // opening goes on without the rest of the step
    }
  }
  if (loaded) Check(*object);
  ProtCloseProfile(object->hiniDefinitions, 0);
  ProtCloseProfile(object->hiniPorts, 0);
  return 0;
}
