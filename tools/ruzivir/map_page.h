// The ports of a site as one self-contained HTML page.
#ifndef RUZIVIR_TOOL_MAP_PAGE_H
#define RUZIVIR_TOOL_MAP_PAGE_H

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tool.h"

namespace ruzivir::tool {

struct MapPort {
  std::string name, slot, state, pcm;
  std::vector<std::pair<std::string, std::string>> fields;  // shown in the tooltip and the side panel
};

struct MapCard {
  int number = 0;
  std::string title, texts;
  std::vector<MapPort> ports;  // the slots the card has, and defined ports beyond them
};

struct MapGroup {
  std::string title;
  std::vector<MapPort> ports;
};

struct MapData {
  std::string site;
  std::vector<MapPort> com;
  std::vector<MapCard> cards;
  std::vector<MapGroup> driverGroups;
  std::map<std::string, std::vector<std::string>> pcms;  // PCM -> its ports
  // PCM -> the names its port list gives that no present, defined port carries:
  // opening binds nothing to them, and the page marks them.
  std::map<std::string, std::vector<std::string>> unknownPcmPorts;
  std::vector<ProfileWrite> writes;                      // what opening would write
};

// The states a port is coloured by, in the legend's order.
extern const char *const kMapStates[5];

// Driver groups (those of the not-configurable ports first) and PCMs come in
// natural order: DRV2$ before DRV10$.
std::string RenderMapPage(const MapData &data);

}  // namespace ruzivir::tool

#endif
