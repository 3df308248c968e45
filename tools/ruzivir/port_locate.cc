// Finding a port of an open site by its name, its definition section or its slot.
#include "site_edit.h"

namespace ruzivir::tool {

namespace {

// Names are compared as a profile matches them, trimmed and with A to Z in either case, so "com1"
// finds [COM1]. A node without a section name matches nothing.
bool OfSection(const inspect::Node &node, const std::string &section) {
  return node.Live() && node.sectionName && SameNameKey(*node.sectionName, section);
}

// Turns a lookup's null into nullopt, so callers have one thing to test. The result keeps the
// node's pointer and no copy of it, so it must not be used after the inspection it came from is
// gone.
std::optional<LocatedPort> Located(const inspect::Node *node) {
  if (node == nullptr) return std::nullopt;
  return LocatedPort{node, node->slot.kind, node->slot.Name()};
}

}  // namespace

PortView LocatedPort::view() const { return ViewOf(*node); }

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

// Every driver port has the same slot name, so that name is left out as it would tell nothing. A
// port without a name is shown by its slot.
std::string Describe(const LocatedPort &port) {
  std::string text = "port '" + port.node->portName.value_or(port.slot) + "' (";
  if (port.kind != kDriverPort) text += port.slot + ", ";
  return text + (port.node->configurable ? "section [" + port.node->sectionName.value_or("") + "])" : "from the PPAT file)");
}

LocatedPort RequireConfigurablePort(const inspect::Inspection &site, const std::string &name) {
  std::optional<LocatedPort> port = FindPortByName(site, name);
  if (!port) throw ToolError{"no present, defined port is named '" + name + "'", kNotFound};  // no rule said no
  if (port->node->configurable == 0) Refuse(Describe(*port) + " is marked not configurable in the PPAT file");
  return *port;
}

void CheckNewPortName(const std::string &name) {
  bool plain = !name.empty();
  // The bytes are taken as unsigned char so that those from 0x80 up pass; as signed values they
  // would be negative and fail the test against ' '. That test stops blanks, tabs and the other
  // control characters below 0x20, and 0x7f is named apart. A comma would split the name in a port
  // list.
  for (unsigned char c : name) plain = plain && c > ' ' && c != '"' && c != ',' && c != '[' && c != ']' && c != 0x7f;
  if (!plain)
    throw ToolError{"port name '" + name + "' cannot be used: a name needs one or more characters and no blanks, "
                    "control characters, double quotes, commas or brackets", kUsage};
  if (inspect::LeftToLibrary(name)) throw ToolError{"'" + name + "' means that the library names the port; leave --name out", kUsage};
}

// own is compared by address, so it must be a node of this same site. With own null, any port that
// carries the name is a reason to refuse.
void RequireFreeName(const inspect::Inspection &site, const std::string &name, const inspect::Node *own) {
  if (const inspect::Node *carrier = site.FindByName(name); carrier != nullptr && carrier != own) {
    LocatedPort taken = *Located(carrier);
    Refuse("port name '" + name + "' is taken by " + Describe(taken) +
           (carrier->configurable ? "" : ", which the PPAT file marks not configurable"));
  }
  // A present slot gives its own name to a port defined in it without one.
  const inspect::Node *slot = site.FindSlot(name);
  // If COM1 is present, even with no port defined in it, a port in COM2 cannot be named COM1, but
  // the port in COM1 itself can. An absent slot blocks nothing.
  if (slot != nullptr && slot->present && slot != own && !(own != nullptr && own->slot.Name() == slot->slot.Name()))
    Refuse("port name '" + name + "' is the name of slot " + slot->slot.Name() + ", which its port carries by default");
}

// The callback returns false for each node, so the search does not stop at the first match and the
// message can name all the carriers. No carrier at all passes as well as one does.
void RequireOneCarrier(const inspect::Inspection &site, const std::string &name) {
  std::vector<std::string> carriers;
  site.Search([&](const inspect::Node &node) {
    if (node.Matches(name)) carriers.push_back(Describe(*Located(&node)));
    return false;
  });
  if (carriers.size() < 2) return;
  std::string list;
  for (const std::string &carrier : carriers) list += (list.empty() ? "" : " and ") + carrier;
  Refuse("opening the changed site would give the name '" + name + "' to " + list);
}

// The order of findings decides, not the order of kinds: asked for kinds A and B where B was
// noticed first, it returns B. The pointer leads into findings, so adding to that vector can make
// it invalid.
const Finding *FindingCollector::About(const std::string &section, std::initializer_list<Finding::Kind> kinds) const {
  for (const Finding &finding : findings)
    if (SameNameKey(finding.section, section))
      for (Finding::Kind kind : kinds)
        if (finding.kind == kind) return &finding;
  return nullptr;
}

}  // namespace ruzivir::tool
