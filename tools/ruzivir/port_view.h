// One port as the report and the node command show it.
#ifndef RUZIVIR_TOOL_PORT_VIEW_H
#define RUZIVIR_TOOL_PORT_VIEW_H

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ruzivir.h"

namespace ruzivir::tool {

struct PortView {
  std::string name, slot, section, pcm;
  bool present = false, defined = false, assigned = false, configurable = true;
  int32_t nonSwitched = -1, lineProtocolFlag = -1, portType = 0;
  uint32_t nifProfile = 0;
};

PortView ViewOf(const CFPortNode &node, const std::string &slot);
nlohmann::json PortJson(const PortView &port);
std::vector<std::string> PortRow(const PortView &port);
std::vector<std::string> PortHeader();

}  // namespace ruzivir::tool

#endif
