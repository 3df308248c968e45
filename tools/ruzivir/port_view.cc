/*
 * Turns a port into a PortView, and a PortView into a table row or a JSON object. Both ViewOf
 * overloads fill the same fields, one from an inspected node and one from a library record, so
 * PortRow and PortJson need not know where the port came from. What is missing stays an empty
 * string or a negative number in the view and becomes null or "-" only on output. PortJson also
 * depends on the NIF directory that opening a site records, through NifFileAsGiven; before that it
 * shows the path as it stands.
 */
#include "port_view.h"

#include "tool.h"

namespace ruzivir::tool {

namespace {
std::string YesNo(bool value) { return value ? "yes" : "no"; }
// A negative value means not known. Otherwise the sense is turned round: 0 gives "yes" and 1 gives
// "no".
std::string Switched(int32_t nonSwitched) { return nonSwitched < 0 ? "-" : YesNo(nonSwitched == 0); }
}  // namespace

PortView ViewOf(const inspect::Node &node) {
  PortView view;
  view.slot = node.slot;
  view.name = node.NameOrSlot();
  view.section = node.sectionName.value_or("");
  view.pcm = node.pcmName.value_or("");
  view.present = node.present;
  view.defined = node.defined;
  view.assigned = node.assigned;
  view.configurable = node.configurable;
  view.nonSwitched = node.nonSwitched;
  view.lineProtocolFlag = node.lineProtocolFlag;
  view.portType = node.portType;
  view.nifFile = node.nifFile;
  return view;
}

// The record has C strings that may be null and integers for flags, so each string needs a
// fallback before it goes into a std::string. A port without a name takes that of its slot.
PortView ViewOf(const CFPortNode &node, const inspect::Slot &slot, const std::string &nifFile) {
  PortView view;
  view.slot = slot;
  view.name = node.portName != nullptr ? node.portName : slot.Name();
  view.section = node.sectionName != nullptr ? node.sectionName : "";
  view.pcm = node.pcmName != nullptr ? node.pcmName : "";
  view.present = node.present != 0;
  view.defined = node.defined != 0;
  view.assigned = node.assigned != 0;
  view.configurable = node.configurable != 0;
  view.nonSwitched = node.nonSwitched;
  view.lineProtocolFlag = node.lineProtocolFlag;
  view.portType = node.portType;
  view.nifFile = nifFile;
  return view;
}

const char *PortTypeName(int32_t portType) {
  switch (portType) {
    case inspect::kComPort: return "com";
    case inspect::kCardPort: return "card";
    case inspect::kDriverPort: return "driver";
    default: return "";
  }
}

// A port counts as assigned here only if it is defined and present too, and as available only if
// it is present and not defined. Absent texts and an unknown switched state become null, so a
// reader can tell them from real values.
nlohmann::json PortJson(const PortView &port) {
  std::string nif = NifFileAsGiven(port.nifFile);
  return {{"name", port.name},
          {"slot", port.slot.Name()},
          {"type", PortTypeName(port.slot.kind)},
          {"section", port.section.empty() ? nlohmann::json() : nlohmann::json(port.section)},
          {"present", port.present},
          {"available", port.present && !port.defined},
          {"defined", port.defined},
          {"assigned", port.assigned && port.defined && port.present},
          {"pcm", port.pcm.empty() ? nlohmann::json() : nlohmann::json(port.pcm)},
          {"switched", port.nonSwitched < 0 ? nlohmann::json() : nlohmann::json(port.nonSwitched == 0)},
          {"lineProtocolFlag", port.lineProtocolFlag},
          {"configurable", port.configurable},
          {"nifFile", nif.empty() ? nlohmann::json() : nlohmann::json(nif)}};
}

std::vector<std::string> PortHeader() {
  // The headings stand in the order in which PortRow gives its cells, and the two leading blanks
  // match those before each port name. A new column has to go into both at the same place.
  return {"  PORT", "SLOT", "SECTION", "AVAILABLE", "DEFINED", "ASSIGNED", "SWITCHED", "CONFIGURABLE"};
}

std::vector<std::string> PortRow(const PortView &port) {
  std::string assigned = port.assigned && port.defined && port.present ? "yes (" + port.pcm + ")" : "no";
  return {"  " + port.name,
          port.slot.Name(),
          // Such a port carries its name as its section name, but no definition made it.
          !port.configurable ? "(PPAT file)" : port.section.empty() ? "-" : port.section,
          YesNo(port.present && !port.defined),
          YesNo(port.defined),
          assigned,
          Switched(port.nonSwitched),
          YesNo(port.configurable)};
}

}  // namespace ruzivir::tool
