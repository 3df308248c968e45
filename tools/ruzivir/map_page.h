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
  std::vector<MapPort> ports;  // its eight slots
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
  std::vector<ProfileWrite> writes;                      // what opening would write
};

// The states a port is coloured by, in the legend's order.
extern const char *const kMapStates[5];

std::string RenderMapPage(const MapData &data);

}  // namespace ruzivir::tool

#endif
