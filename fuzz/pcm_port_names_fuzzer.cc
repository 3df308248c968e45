// Any bytes as the port name list of a PCM section, bound on a small site:
// never a crash, and only present, defined ports end up assigned.
#include <algorithm>
#include <cstring>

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

// The site as the first opening leaves it, after it named the ports: binding
// writes nothing and a later opening finds nothing to write, so every run
// opens the very same files, and a run that changed one would stop here.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string &siteChanges = MadeSite();
  CFPortObject *object = Open();
  std::string names(reinterpret_cast<const char *>(data), size);
  names.erase(std::find(names.begin(), names.end(), '\0'), names.end());
  {
    // As opening binds them: under the port mutex.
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
  CFPortCloseObject(object, 0);
  if (SiteChanges() != siteChanges) std::abort();
  return 0;
}
