// Finding a port of an open site by its name, its definition section or its slot.
#include "site_edit.h"

#include "discovery/discovery.h"

namespace ruzivir::tool {

namespace {

bool Live(const PortNode &node) { return node.present != 0 && node.defined != 0; }

bool OfSection(const PortNode &node, const std::string &section) {
  return Live(node) && node.sectionName && SameNameKey(*node.sectionName, section);
}

// Visits every node in the order of a search of all port kinds, until visit says stop.
template <typename Visit>
std::optional<LocatedPort> Search(const CFPortObject *object, Visit visit) {
  for (int i = 0; i < kComPortCount; ++i)
    if (visit(object->comPorts[i])) return LocatedPort{&object->comPorts[i], kComPort, "COM" + std::to_string(i + 1)};
  for (int c = 0; c < kCardCount; ++c)
    for (int p = 0; p < kPortsPerCard; ++p)
      if (visit(object->cardPorts[c][p])) return LocatedPort{&object->cardPorts[c][p], kCardPort, CardPortName(c, p)};
  for (const PortNode &node : object->driverPorts)
    if (visit(node)) return LocatedPort{&node, kDriverPort, "driver"};
  return std::nullopt;
}

}  // namespace

PortView LocatedPort::view() const {
  CFPortNode external;
  if (!FillExternalNode(&external, *node)) throw ToolError{"out of memory", kNotFound};
  PortView result = ViewOf(external, slot);
  ReleaseExternalStrings(&external);
  return result;
}

std::optional<LocatedPort> FindPortByName(const CFPortObject *object, const std::string &name) {
  return Search(object, [&](const PortNode &node) { return node.Matches(name); });
}

std::optional<LocatedPort> FindPortBySection(const CFPortObject *object, const std::string &section) {
  // A not-configurable port carries its own name as section name but has no definition.
  return Search(object, [&](const PortNode &node) { return OfSection(node, section) && node.configurable != 0; });
}

std::optional<LocatedPort> FindSlot(const CFPortObject *object, const std::string &slot) {
  for (int i = 0; i < kComPortCount; ++i)
    if (SameNameKey(slot, "COM" + std::to_string(i + 1))) return LocatedPort{&object->comPorts[i], kComPort, slot};
  for (int c = 0; c < kCardCount; ++c)
    for (int p = 0; p < kPortsPerCard; ++p)
      if (SameNameKey(slot, CardPortName(c, p))) return LocatedPort{&object->cardPorts[c][p], kCardPort, CardPortName(c, p)};
  return std::nullopt;
}

std::string Describe(const LocatedPort &port) {
  std::string text = "port '" + port.node->portName.value_or(port.slot) + "' (";
  if (port.kind != kDriverPort) text += port.slot + ", ";
  return text + (port.node->configurable ? "section [" + port.node->sectionName.value_or("") + "])" : "from the PPAT file)");
}

LocatedPort RequireConfigurablePort(const CFPortObject *object, const std::string &name) {
  std::optional<LocatedPort> port = FindPortByName(object, name);
  if (!port) Refuse("no present, defined port is named '" + name + "'");
  if (port->node->configurable == 0) Refuse(Describe(*port) + " is marked not configurable in the PPAT file");
  return *port;
}

void CheckNewPortName(const std::string &name) {
  bool plain = !name.empty();
  for (unsigned char c : name) plain = plain && c > ' ' && c != '"' && c != ',' && c != '[' && c != ']' && c != 0x7f;
  if (!plain)
    throw ToolError{"port name '" + name + "' cannot be used: a name needs one or more characters and no blanks, "
                    "control characters, double quotes, commas or brackets", kUsage};
  if (LeftToLibrary(name)) throw ToolError{"'" + name + "' means that the library names the port; leave --name out", kUsage};
}

const Finding *FindingCollector::About(const std::string &section, std::initializer_list<Finding::Kind> kinds) const {
  for (const Finding &finding : findings)
    if (SameNameKey(finding.section, section))
      for (Finding::Kind kind : kinds)
        if (finding.kind == kind) return &finding;
  return nullptr;
}

}  // namespace ruzivir::tool
