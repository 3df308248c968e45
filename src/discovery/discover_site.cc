// The discovery steps in the order opening runs them.
#include "discovery/discovery.h"
#include "discovery/discovery_observer.h"
#include "object/site_discovery.h"

namespace ruzivir {

namespace {

template <typename Step>
void RunStep(Step &&step) {
  try {
    step();
  } catch (...) {
  }
}

}  // namespace

void PrepareDiscovery(CFPortObject *object) { IndexPpatList(object); }

void DiscoverSite(CFPortObject *object, const SiteFiles &site) {
  if (site.nifDirectory != nullptr) RunStep([&] { ScanNifFiles(object); });
  if (site.cardProfile != nullptr) RunStep([&] { ConfigureCards(object, site.cardProfile); });
  // The PCM lists are read before the definitions so that the driver port
  // table is made once with room for the ports binding moves.
  RemoteLanLists remoteLan;
  RunStep([&] { remoteLan = ReadRemoteLanLists(object); });
  RunStep([&] { LoadPortDefinitions(object, remoteLan.PortCount()); });
  RunStep([&] { BindRemoteLanPorts(object, remoteLan); });
  // While opening's hold lasts, so that a listener sees opening's writes.
  if (object->observer != nullptr) RunStep([&] { object->observer->Opened(object); });
}

}  // namespace ruzivir
