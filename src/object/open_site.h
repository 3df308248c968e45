// Opening with a listener: what an inspected open (port_inspection.h) uses
// to hear what opening passes over and writes, through the very same code.
#ifndef RUZIVIR_OBJECT_OPEN_SITE_H
#define RUZIVIR_OBJECT_OPEN_SITE_H

#include <cstdint>

#include "ruzivir.h"

namespace ruzivir {

class OpeningListener;

struct SiteFiles {
  const char *definitionsProfile;
  const char *nifDirectory;  // null: no NIF files
  const char *ppatFile;      // null: an empty PPAT list
  const char *cardProfile;   // null: no card is configured
  const char *pcmProfile;
  const char *portProfile;
};

uint32_t OpenSite(CFPortObject **object, const SiteFiles &site, OpeningListener *listener);
void CloseSite(CFPortObject *object, uint32_t closeOption);

}  // namespace ruzivir

#endif
