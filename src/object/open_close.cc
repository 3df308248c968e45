// Opening a site into a port object, and closing it again.
#include <memory>

#include "c_boundary.h"
#include "object/open_site.h"
#include "object/port_mutex.h"
#include "object/port_object.h"
#include "object/ppat_loader.h"
#include "object/site_discovery.h"
#include "ruzivir.h"
#include "ruzivir_prot.h"

namespace ruzivir {

namespace {

// ProtOpenProfile reports failure as a value below PROT_FIRST_HANDLE, so only values from there up
// are handles that can be closed.
void CloseProfiles(std::initializer_list<uint32_t> profiles, uint32_t closeOption) {
  for (uint32_t profile : profiles)
    if (profile >= PROT_FIRST_HANDLE) ProtCloseProfile(profile, closeOption);
}

}  // namespace

// Returns 0 with *object set, or an error code with *object left as it was. The three profiles
// open in turn, and a failure closes those already open.
uint32_t OpenSite(CFPortObject **object, const SiteFiles &site, OpeningListener *listener) {
  // Without the port mutex the object's work would race with every other
  // process's: no object is made then.
  PortMutexHold hold;
  if (!hold.held()) return CFPORT_ERROR_PORT_MUTEX;
  uint32_t definitions = ProtOpenProfile(0, site.definitionsProfile);
  if (definitions < PROT_FIRST_HANDLE) return definitions;
  uint32_t pcm = ProtOpenProfile(0, site.pcmProfile);
  if (pcm < PROT_FIRST_HANDLE) {
    CloseProfiles({definitions}, 0);
    return pcm;
  }
  uint32_t ports = ProtOpenProfile(0, site.portProfile);
  if (ports < PROT_FIRST_HANDLE) {
    CloseProfiles({definitions, pcm}, 0);
    return ports;
  }
  std::unique_ptr<CFPortObject> made;
  try {
    made = std::make_unique<CFPortObject>();
    made->hiniDefinitions = definitions;
    made->hiniPcm = pcm;
    made->hiniPorts = ports;
    made->observer = listener;
    if (site.nifDirectory != nullptr) made->nifDirectory = site.nifDirectory;
    if (site.cardProfile != nullptr) made->cardProfile = site.cardProfile;
    if (site.ppatFile != nullptr) {
      made->ppatFile = site.ppatFile;
      made->ppatText = LoadPpatList(site.ppatFile);
    }
    PrepareDiscovery(made.get());
  } catch (...) {
    CloseProfiles({definitions, pcm, ports}, 0);
    return PROT_ERROR_NO_MEMORY;
  }
  CFPortObject *open = made.get();
  DiscoverSite(open, site);
  // The listener serves this open only; the object outlives the call and must not keep a pointer
  // to it.
  open->observer = nullptr;
  *object = made.release();
  return 0;
}

// The hold is declared first and so ends last: closing and deletion run inside its profile batch,
// which ends before the mutex is given up. object must not be null.
void CloseSite(CFPortObject *object, uint32_t closeOption) {
  PortMutexHold hold;
  CloseProfiles({object->hiniDefinitions, object->hiniPorts, object->hiniPcm}, closeOption);
  // NIF profiles are closed with option 0; closeOption reaches just the site's own three. A
  // profile of 0 marks a driver without one.
  for (const NifDriver &driver : object->nifDrivers)
    if (driver.profile != 0) ProtCloseProfile(driver.profile, 0);
  delete object;
}

}  // namespace ruzivir

using namespace ruzivir;

extern "C" {

uint32_t CFPortOpenObject(CFPortObject **object, const char *definitionsProfile, const char *nifDirectory,
                          uint32_t /*reserved*/, const char *ppatFile, const char *cardProfile,
                          const char *pcmProfile, const char *portProfile) {
  if (object == nullptr) return PROT_ERROR_INVALID_NAME;
  // Filled by position, and all six fields have the same type: a swapped pair would still compile,
  // so keep the order of SiteFiles.
  SiteFiles site{definitionsProfile, nifDirectory, ppatFile, cardProfile, pcmProfile, portProfile};
  return Guarded<uint32_t>(PROT_ERROR_NO_MEMORY, [&] { return OpenSite(object, site, nullptr); });
}

void CFPortCloseObject(CFPortObject *object, uint32_t closeOption) {
  if (object == nullptr) return;
  Guarded([&] { CloseSite(object, closeOption); });
}

}  // extern "C"
