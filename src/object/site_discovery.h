// What opening asks of the discovery steps. They read the site into the
// object and so build on it; opening only names them here and runs them.
#ifndef RUZIVIR_OBJECT_SITE_DISCOVERY_H
#define RUZIVIR_OBJECT_SITE_DISCOVERY_H

#include "object/open_site.h"
#include "object/port_object.h"

namespace ruzivir {

// Makes the loaded PPAT text ready for the steps; may throw std::bad_alloc,
// and the object is not made then.
void PrepareDiscovery(CFPortObject *object);

// Runs every discovery step on a new object, in the order opening needs. A
// step that runs out of memory leaves its part of the object as far as it
// got, and the next step still runs.
void DiscoverSite(CFPortObject *object, const SiteFiles &site);

}  // namespace ruzivir

#endif
