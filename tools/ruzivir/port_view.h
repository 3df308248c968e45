// One port as every command shows it: a row of the report's tables, and one
// JSON object with the same fields wherever a port appears (report, node,
// list, map and the edits).
#ifndef RUZIVIR_TOOL_PORT_VIEW_H
#define RUZIVIR_TOOL_PORT_VIEW_H

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "port_inspection.h"
#include "ruzivir.h"

namespace ruzivir::tool {

struct PortView {
  std::string name, section, pcm;
  inspect::Slot slot;  // its name: "COM1", "ZANTO0103", or "driver" for every driver port
  bool present = false, defined = false, assigned = false, configurable = true;
  int32_t nonSwitched = -1, lineProtocolFlag = -1, portType = 0;
  std::string nifFile;  // the driver's NIF file, empty for none
};

PortView ViewOf(const inspect::Node &node);
// A record CFPortGetPortNode handed out, which tells no slot: slot is the one
// of the node it copies; nifFile: the file behind its nifProfile.
PortView ViewOf(const CFPortNode &node, const inspect::Slot &slot, const std::string &nifFile);
nlohmann::json PortJson(const PortView &port);
// "com", "card" or "driver": the kind of the port's slot.
const char *PortTypeName(int32_t portType);
std::vector<std::string> PortRow(const PortView &port);
std::vector<std::string> PortHeader();

}  // namespace ruzivir::tool

#endif
