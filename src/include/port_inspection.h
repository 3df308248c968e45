// A read-only view of an open port object, for programs that show a site
// (the ruzivir tool, tests): its slots and their nodes, its cards, its
// driver groups, the file and line each value was read from, what opening
// found and what it wrote, with each write's result. Nothing here changes
// the object or a profile, and nothing here depends on how the library lays
// the object out: a view is a copy, taken under the port mutex.
#ifndef RUZIVIR_PORT_INSPECTION_H
#define RUZIVIR_PORT_INSPECTION_H

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "opening_findings.h"
#include "ruzivir.h"

namespace ruzivir::inspect {

constexpr int kComSlots = 8;     // COM1 to COM8
constexpr int kCards = 8;        // cards 0 to 7
constexpr int kPortsPerCard = 8; // ports 0 to 7 of each card

// The port types of the C interface: CFPortNode::portType and the portType
// arguments (kAllPortTypes only as an argument).
enum PortKind : int32_t { kNoPortType = 0, kComPort = 1, kCardPort = 2, kDriverPort = 3, kAllPortTypes = 4 };

// Where a value was read: a file, and the 1-based line of its entry or its
// section's header; line 0 when it stands for the file as a whole (the PPAT
// file). No file: the value was read from no file (a default of the
// library, or an entry the file no longer holds).
struct Place {
  std::string file;
  int line = 0;
  bool known() const { return !file.empty(); }
};

// A slot of the object. A COM slot has index 0 to 7 (COM1 is 0); a card
// slot has card and port 0 to 7; a driver slot has the index of the node in
// the driver table (a table that only grows: a moved port leaves its old
// slot behind, neither present nor defined).
struct Slot {
  PortKind kind = kNoPortType;
  int index = -1;
  int card = -1;
  int port = -1;
  // "COM1", "ZANTO0103", or "driver".
  std::string Name() const;
};

// One node as the object holds it. A string that is absent differs from an
// empty one, as in the records CFPortGetPortNode hands out.
struct Node {
  Slot slot;
  std::optional<std::string> portName, sectionName, pcmName;
  bool present = false, defined = false, assigned = false, configurable = true;
  int32_t nonSwitched = -1;       // 1 not switched, 0 switched, -1 not set
  int32_t lineProtocolFlag = 0;
  int32_t portType = kNoPortType;
  uint32_t nifProfile = 0;        // the driver's NIF profile handle, 0 for none
  std::string nifFile;            // the file behind nifProfile, empty for none
  // The definition's "DRIVERNAME" as opening reads it (quotes and blanks
  // removed, upper case); empty without a definition.
  std::string driverName;
  // Where the node's values come from: its definition section (the header
  // line), the definition's "PORTNAME", its port profile section, and the
  // PCM section whose "PortName" list gives the port to its PCM.
  Place definition, portNameEntry, portProfileSection, assignment;

  // Present and defined: a port that lists, searches and the PCMs see.
  bool Live() const { return present && defined; }
  // The name users see, or the slot's name for a slot without one.
  std::string NameOrSlot() const;
  // The name as a search for it matches it: present, defined, the same
  // name in any case of A to Z.
  bool Matches(std::string_view name) const;
};

struct Card {
  int number = -1;
  bool configured = false;
  int32_t cardType = -1, interfaceType = -1;
  int32_t firstPort = -1, lastPort = -1;  // -1: the card has no ports
  std::optional<std::string> cardText, interfaceText, microcode;
  std::string sectionName;  // the card profile section that configured it
  Place section;            // that section's header
  // Whether port p lies in the card's range of ports.
  bool HasPort(int p) const { return configured && firstPort >= 0 && p >= firstPort && p <= lastPort; }
};

// A driver's NIF file that opening admitted, for one port type.
struct DriverGroup {
  std::string driverName;  // upper case
  int32_t portType = kNoPortType;
  uint32_t nifProfile = 0;
  std::string nifFile;
  std::optional<std::string> title;  // "TITLE" of the file's first section, when it has one
};

// A finding of opening with the place it speaks of (the entry's line, else
// the section's; line 0 for the PPAT file and a file as a whole).
struct PlacedFinding {
  Finding finding;
  Place place;
};

// An entry opening wrote into a profile, with the value it replaced. A
// write reaches the disk when opening's hold of the port mutex ends, with
// every other write of its file: result is PROT_NO_ERROR, or the error of
// that file's replace (PROT_ERROR_WRITE_FAILED: the file was left as it
// was). Entries written twice are told once, with their last value; an
// entry written back to the value it had is not told.
struct Write {
  std::string file, section, key;
  std::string oldValue;  // trimmed, as a read gives it; empty when !existed
  std::string newValue;
  bool existed = false;
  uint32_t result = 0;
  bool Written() const { return result == 0; }
};

// A site's inputs by path. An empty NIF directory, PPAT file or card
// profile is left out, as a null path of CFPortOpenObject.
struct SiteFiles {
  std::string definitions, nifDirectory, ppat, cards, pcm, ports;
};

// What an open told: its findings in the order opening made them, and its
// writes in the order of the files (the definitions, then the others as
// opening first wrote them) and of their lines.
struct OpeningReport {
  std::vector<PlacedFinding> findings;
  std::vector<Write> writes;
};

// Opens the site as CFPortOpenObject does, listening. Result: 0 with
// *object set (the caller closes it with CFPortCloseObject), or the error
// CFPortOpenObject would give (*object untouched, report as far as it got).
// Called inside the caller's own hold of the port mutex, the writes reach
// the disk only when that hold ends: each write's result then tells only
// whether the write was taken.
uint32_t OpenListening(CFPortObject **object, const SiteFiles &files, OpeningReport *report);

// The view of an open object. Each slot has its node: the COM slots in
// order, card n's slots at n * kPortsPerCard + p, then the driver table.
struct Inspection {
  std::vector<Node> comPorts;    // kComSlots
  std::vector<Node> cardPorts;   // kCards * kPortsPerCard
  std::vector<Node> driverPorts; // the driver table, in slot order
  std::vector<Card> cards;       // kCards
  std::vector<DriverGroup> driverGroups;
  // The site's inputs as opening was given them, and the handles of the
  // three profiles the object keeps open (for CfPortGetHiniKeyValues and
  // CFPortGetPortSecName).
  std::string definitionsFile, pcmFile, portsFile, cardsFile, ppatFile, nifDirectory;
  uint32_t definitionsProfile = 0, pcmProfile = 0, portsProfile = 0;

  const Node &CardPort(int card, int port) const { return cardPorts[static_cast<size_t>(card * kPortsPerCard + port)]; }
  // The first live node that carries name, in the order of a search of all
  // port kinds (COM, card, driver), as CFPortGetPortNode finds it; null
  // when none.
  const Node *FindByName(std::string_view name) const;
  // The node of a fixed slot named "COMn" or "ZANTO0cc0p" (any case),
  // defined or not; null for any other name.
  const Node *FindSlot(std::string_view slotName) const;
  // The file behind the NIF profile handle of a node (CFPortNode::nifProfile)
  // or a driver group; empty for 0 and for a handle of no driver group.
  std::string NifFileOf(uint32_t nifProfile) const;
  // Visits every node in search order until visit returns true; that node, else null.
  template <typename Visit>
  const Node *Search(Visit visit) const {
    for (const std::vector<Node> *table : {&comPorts, &cardPorts, &driverPorts})
      for (const Node &node : *table)
        if (visit(node)) return &node;
    return nullptr;
  }
};

// Takes the view; the object stays as it is. Under the port mutex where it
// can be had, so that no locking call of another thread changes the object
// meanwhile. Without places, every Place of the nodes and cards is left
// unknown: finding a line walks the profile's sections, which for every node
// of a site of tens of thousands costs more than the rest of the view.
enum class Places { kTaken, kLeftOut };
Inspection Inspect(const CFPortObject *object, Places places = Places::kTaken);

// The rules opening reads names by, for programs that check a site's files
// the way opening reads them.
// A "PORTNAME" or a "DRIVERNAME" as opening compares it: double quotes
// and blanks removed.
std::string PreparedName(std::string_view text);
// Whether a prepared "PORTNAME" leaves the port's name to the library.
bool LeftToLibrary(std::string_view preparedName);
// Whether a prepared, upper-cased driver name is the COM port driver's.
bool IsComDriver(std::string_view driverName);
// The fixed slot ("COM3", "ZANTO0103") a port definition takes by its
// section name, for its prepared, upper-cased driver name; empty for a
// driver port and for a section name that gives no slot.
std::string DefinitionSlotName(std::string_view driverName, std::string_view sectionName);
// A setting of a port definition as opening reads it: the key, and the two
// values a definition writes it with; opening tells one of them apart (any
// case, double quotes removed) and reads every other value, and an absent
// entry, as the other. No key: opening reads no such setting for the port.
struct DefinitionSetting {
  std::string key;
  std::string on, off;  // switched or not; the line protocol flag set or not
  bool Read() const { return !key.empty(); }
  // Whether value is one of the two, in any case: a value that says what
  // opening reads it as.
  bool Accepts(std::string_view value) const;
};
// The connection type of a port definition, for its prepared, upper-cased
// driver name: whether the port is switched.
DefinitionSetting ConnTypeSetting(std::string_view driverName);
// Its line protocol: whether the port's line protocol flag is set.
DefinitionSetting LineProtocolSetting(std::string_view driverName);
// The card (0 to 9) a card profile section configures; 8 and 9 lie outside
// the card table, and opening skips them.
int CardNumberOfSection(std::string_view sectionName);

// Releases a record that CFPortGetPortNode handed out, as every caller
// must: each string, then the record. Null is no record.
void FreeNodeCopy(CFPortNode *node);

}  // namespace ruzivir::inspect

#endif
