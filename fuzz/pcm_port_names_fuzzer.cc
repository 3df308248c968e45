// Any bytes as the port name list of a PCM section, bound on a small site:
// never a crash, and only present, defined ports end up assigned.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "discovery/discovery.h"
#include "fuzz_support.h"
#include "object/port_mutex.h"
#include "object/port_object.h"
#include "ruzivir.h"

namespace {

constexpr const char kDefinitions[] =
    "[COM1]\nPORTNAME=UNSPECIFIED\nDRIVERNAME=QTXSERL$\n[COM2]\nPORTNAME=\"MY, PORT\"\nDRIVERNAME=QTXSERL$\n"
    "[ZANTO0103]\nPORTNAME=UNSPECIFIED\nDRIVERNAME=QTXCOPR$\n[D1]\nPORTNAME=LINK\nDRIVERNAME=ABC$\n"
    "[D2]\nPORTNAME=LINK\nDRIVERNAME=ABC$\n";

CFPortObject *Open() {
  using namespace ruzivir::fuzz;
  std::string none = PathOf("missing.ini");
  CFPortObject *object = nullptr;
  if (CFPortOpenObject(&object, PathOf("definitions.ini").c_str(), PathOf("nif").c_str(), 0, none.c_str(),
                       none.c_str(), none.c_str(), PathOf("ports.ini").c_str()) != 0)
    std::abort();
  return object;
}

// The site as the first opening leaves it, after it named the ports: a later
// opening finds nothing to write and binding writes nothing, so every run
// binds on the very same files, and a run that changed one would stop here.
std::string SiteChanges() {
  std::string text;
  for (const auto &change : ruzivir::fuzz::Files().Changes())
    text.append(change.path).append(change.removed ? " removed\n" : "\n").append(change.bytes);
  return text;
}

const std::string &MadeSite() {
  static const std::string changes = [] {
    ruzivir::fuzz::FreshSite({{"definitions.ini", kDefinitions}});
    CFPortCloseObject(Open(), 0);
    return SiteChanges();
  }();
  return changes;
}

// The object a later opening of the made site gives, kept across runs, and
// its node tables as that opening left them. Binding changes only the node
// tables (assignments, and driver ports moved to the end of the table), so a
// run that puts them back binds into the very object that opening hands
// over, without the opening: the binding, not the opening, is what a run is
// for, and every opening of the made site reads and writes the same.
struct KeptObject {
  CFPortObject *object = nullptr;
  std::array<ruzivir::PortNode, ruzivir::kComPortCount> comPorts;
  std::array<std::array<ruzivir::PortNode, ruzivir::kPortsPerCard>, ruzivir::kCardCount> cardPorts;
  std::vector<ruzivir::PortNode> driverPorts;
  size_t firstFreeDriverSlot = 0;

  // The driver name index is made again from the names the table holds:
  // after the moves of a run it notes slots that the table no longer has.
  void PutBack() const {
    object->comPorts = comPorts;
    object->cardPorts = cardPorts;
    object->driverPorts = driverPorts;
    object->firstFreeDriverSlot = firstFreeDriverSlot;
    object->driverPortIndex = ruzivir::DriverNameIndex();
    for (size_t slot = 0; slot < object->driverPorts.size(); ++slot) ruzivir::NoteDriverPortName(object, slot);
  }
};

const KeptObject &Kept() {
  static const KeptObject *const kept = [] {
    const std::string &siteChanges = MadeSite();
    auto *made = new KeptObject;
    made->object = Open();
    if (SiteChanges() != siteChanges) std::abort();  // a later opening writes nothing
    made->comPorts = made->object->comPorts;
    made->cardPorts = made->object->cardPorts;
    made->driverPorts = made->object->driverPorts;
    made->firstFreeDriverSlot = made->object->firstFreeDriverSlot;
    return made;
  }();
  return *kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const KeptObject &kept = Kept();
  const std::string &siteChanges = MadeSite();
  kept.PutBack();
  CFPortObject *object = kept.object;
  std::string names(reinterpret_cast<const char *>(data), size);
  names.erase(std::find(names.begin(), names.end(), '\0'), names.end());
  {
    // As opening binds them: under the port mutex. Its end writes whatever
    // the binding changed in a profile, which the check below would see.
    ruzivir::PortMutexHold hold;
    ruzivir::BindPcmPorts(object, "PCMFUZZ", names.data());
  }
  auto check = [](const ruzivir::PortNode &node) {
    if (node.assigned && !(node.present && node.defined && node.pcmName)) std::abort();
  };
  for (const auto &node : object->comPorts) check(node);
  for (const auto &card : object->cardPorts)
    for (const auto &node : card) check(node);
  for (const auto &node : object->driverPorts) check(node);
  char text[] = "\"A\",B\nC";
  ruzivir::PreparePortNameList(text);
  if (SiteChanges() != siteChanges) std::abort();
  return 0;
}
