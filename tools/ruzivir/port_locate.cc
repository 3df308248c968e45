// Finding a port of an open site by its name, its definition section or its slot.
#include "site_edit.h"

namespace ruzivir::tool {

namespace {

bool OfSection(const inspect::Node &node, const std::string &section) {
  return node.Live() && node.sectionName && SameNameKey(*node.sectionName, section);
}

std::optional<LocatedPort> Located(const inspect::Node *node) {
  if (node == nullptr) return std::nullopt;
  return LocatedPort{node, node->slot.kind, node->slot.Name()};
}

}  // namespace

PortView LocatedPort::view() const { return ViewOf(*node, slot); }

std::optional<LocatedPort> FindPortByName(const inspect::Inspection &site, const std::string &name) {
  return Located(site.FindByName(name));
}

std::optional<LocatedPort> FindPortBySection(const inspect::Inspection &site, const std::string &section) {
  // A not-configurable port carries its own name as section name but has no definition.
  return Located(site.Search([&](const inspect::Node &node) { return OfSection(node, section) && node.configurable; }));
}

std::optional<LocatedPort> FindSlot(const inspect::Inspection &site, const std::string &slot) {
  std::optional<LocatedPort> found = Located(site.FindSlot(slot));
  // A COM slot goes by the name it was asked by, a card slot by its own.
  if (found && found->kind == kComPort) found->slot = slot;
  return found;
}

std::string Describe(const LocatedPort &port) {
  std::string text = "port '" + port.node->portName.value_or(port.slot) + "' (";
  if (port.kind != kDriverPort) text += port.slot + ", ";
  return text + (port.node->configurable ? "section [" + port.node->sectionName.value_or("") + "])" : "from the PPAT file)");
}

LocatedPort RequireConfigurablePort(const inspect::Inspection &site, const std::string &name) {
  std::optional<LocatedPort> port = FindPortByName(site, name);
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
  if (inspect::LeftToLibrary(name)) throw ToolError{"'" + name + "' means that the library names the port; leave --name out", kUsage};
}

const Finding *FindingCollector::About(const std::string &section, std::initializer_list<Finding::Kind> kinds) const {
  for (const Finding &finding : findings)
    if (SameNameKey(finding.section, section))
      for (Finding::Kind kind : kinds)
        if (finding.kind == kind) return &finding;
  return nullptr;
}

}  // namespace ruzivir::tool
