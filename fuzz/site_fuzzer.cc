// A whole site assembled from one input (definitions, PCM, port and card
// profiles, PPAT file and one NIF file, separated by "=====" lines), opened,
// queried and closed.
#include "fuzz_support.h"
#include "port_inspection.h"
#include "port_mutex_hold.h"
#include "ruzivir.h"

namespace {

void Query(CFPortObject *object) {
  char *list = nullptr;
  for (int32_t type = 0; type <= 5; ++type) {
    std::free(CFPortGetAvailPorts(object, type, &list));
    std::free(CFPortGetXPorts(object, type, &list));
    std::free(CFPortGetAssignedPorts(object, type, &list));
    std::free(CFPortGetUnAssignedPorts(object, type, &list));
  }
  for (int32_t card = -1; card <= 8; ++card) std::free(CFPortGetAvailZantoPorts(object, card, &list));
  std::free(CFPortGetConfigZantoCards(object, &list));
  for (const char *name : {"COM1", "COM2", "ZANTO0000", "ZANTO0103", "LINK", "ABC$1"}) {
    CFPortNode *node = nullptr;
    if (CFPortGetPortNode(object, name, 4, &node)) {
      char *value = nullptr;
      CFPortGetPortKeyValue(object, node, "TITLE", &value);
      std::free(value);
      ruzivir::inspect::FreeNodeCopy(node);
    }
    CFPortIsPortInPPATConfigurable(object, name);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace ruzivir::fuzz;
  std::string_view rest(reinterpret_cast<const char *>(data), size);
  std::string_view parts[6];
  for (std::string_view &part : parts) part = NextPart(&rest);
  FreshSite({{"definitions.ini", parts[0]},
             {"pcm.ini", parts[1]},
             {"ports.ini", parts[2]},
             {"cards.ini", parts[3]},
             {"ppat", parts[4]},
             {"nif/driver.nif", parts[5]}});
  CFPortObject *object = nullptr;
  if (CFPortOpenObject(&object, PathOf("definitions.ini").c_str(), PathOf("nif").c_str(), 0, PathOf("ppat").c_str(),
                       PathOf("cards.ini").c_str(), PathOf("pcm.ini").c_str(), PathOf("ports.ini").c_str()) != 0)
    std::abort();
  {
    // The queries under one hold, as a caller making many in a row holds
    // the port mutex: each query's own take is then nested and makes no
    // system call. Opening and closing take it as always.
    ruzivir::PortMutexHold hold;
    Query(object);
  }
  CFPortCloseObject(object, 0);
  return 0;
}
