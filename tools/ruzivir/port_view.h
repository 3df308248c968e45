// One port as the report and the node command show it.
#ifndef RUZIVIR_TOOL_PORT_VIEW_H
#define RUZIVIR_TOOL_PORT_VIEW_H

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "port_inspection.h"
#include "ruzivir.h"

namespace ruzivir::tool {

struct PortView {
  std::string name, slot, section, pcm;
  bool present = false, defined = false, assigned = false, configurable = true;
  int32_t nonSwitched = -1, lineProtocolFlag = -1, portType = 0;
  std::string nifFile;  // the driver's NIF file, empty for none
};

PortView ViewOf(const inspect::Node &node, const std::string &slot);
// A record CFPortGetPortNode handed out; nifFile: the file behind its nifProfile.
PortView ViewOf(const CFPortNode &node, const std::string &slot, const std::string &nifFile);
nlohmann::json PortJson(const PortView &port);
std::vector<std::string> PortRow(const PortView &port);
std::vector<std::string> PortHeader();

}  // namespace ruzivir::tool

#endif
