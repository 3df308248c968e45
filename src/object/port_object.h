// The port object and its records, as the library keeps them inside.
#ifndef RUZIVIR_OBJECT_PORT_OBJECT_H
#define RUZIVIR_OBJECT_PORT_OBJECT_H

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "object/node_text.h"
#include "ruzivir.h"

namespace ruzivir {

constexpr int kComPortCount = 8;
constexpr int kCardCount = 8;
constexpr int kPortsPerCard = 8;

enum PortType : int32_t { kNoPortType = 0, kComPort = 1, kCardPort = 2, kDriverPort = 3, kAllPortTypes = 4 };

// One port, in 80 bytes. A string that is absent differs from an empty one:
// the copies handed to callers keep the difference. The numbers come first,
// together, so that no padding is left between them: a site can hold tens of
// thousands of nodes.
struct PortNode {
  int32_t assigned = 0;
  int32_t defined = 0;
  uint32_t nifProfile = 0;
  int32_t present = 1;
  int32_t lineProtocolFlag = 0;
  int32_t nonSwitched = -1;
  int32_t portType = kNoPortType;
  int32_t configurable = 1;
  NodeText portName;
  NodeText sectionName;
  NodeText pcmName;

  static PortNode NewComPort();
  static PortNode NewCardPort();
  // Clears the node as a delete does; the section name stays.
  void Reset();
  bool Matches(std::string_view name) const;  // present, defined, same name in any case
};
static_assert(sizeof(PortNode) == 8 * sizeof(int32_t) + 3 * sizeof(NodeText), "a node is its numbers and three texts");

struct PortCard {
  int32_t firstPort = -1;
  int32_t lastPort = -1;
  int32_t interfaceType = -1;
  int32_t cardType = -1;
  int32_t configured = 0;
  std::optional<std::string> interfaceText;
  std::optional<std::string> cardText;
  std::optional<std::string> microcode;
  std::string sectionName;  // the card profile section that configured the card
};

struct NifDriver {
  uint32_t profile = 0;
  std::string driverName;
  int32_t portType = kNoPortType;
};

// The definition section of each port name, as a walk through the
// definitions profile finds it, built at the first lookup of a key value and
// kept while the profile reads the same. Used under the port mutex.
struct DefinitionSectionIndex {
  uint32_t hini = 0;
  uint64_t serial = 0;  // of the profile's content the index was built from
  // Upper-cased "PORTNAME" as compared (blanks and quotes removed) -> the
  // first section, in profile order, that carries it, trimmed.
  std::unordered_map<std::string, std::string> firstSection;
};

// The driver slots noted under one name hash, in ascending order, as a
// lookup reads them; valid until the next insert.
class DriverSlots {
 public:
  size_t size() const { return first_ < 0 ? 0 : second_ < 0 ? 1 : 2 + (rest_ != nullptr ? rest_->size() : 0); }
  int32_t operator[](size_t i) const { return i == 0 ? first_ : i == 1 ? second_ : (*rest_)[i - 2]; }

 private:
  friend class DriverNameIndex;
  int32_t first_ = -1, second_ = -1;
  const std::vector<int32_t> *rest_ = nullptr;
};

// Driver slots by the 64-bit CaseBlindFnv of the names they carried, in one flat
// table: a lookup touches one entry, not a chain of nodes. A name has one
// slot, or two once binding moved its port: an entry keeps two in place, and
// only a hash with more gets a list of the rest.
class DriverNameIndex {
 public:
  // Room for that many names in all without growing.
  void Reserve(size_t names);
  void Insert(uint64_t hash, int32_t slot);
  // The slots noted under hash; none when size() is 0.
  DriverSlots Find(uint64_t hash) const;

 private:
  struct Entry {
    uint64_t hash = 0;
    int32_t first = -1;   // -1: the entry is free
    int32_t second = -1;  // -1: one slot only; else first < second < every slot of rest_
  };
  static_assert(sizeof(Entry) == 16, "an entry is a hash and two slots");
  size_t Home(uint64_t hash) const;
  // Where hash is, or the free entry where it would go.
  size_t Position(uint64_t hash) const;
  void Grow(size_t capacity);

  std::vector<Entry> entries_;  // a power of two in size, at most three quarters used
  size_t used_ = 0;
  std::unordered_map<uint64_t, std::vector<int32_t>> rest_;  // ascending, of hashes with more than two slots
};

struct NifFileText {
  uint64_t serial = 0;
  std::string firstSection;  // the first name of the section list, untrimmed
  std::optional<std::string> title;  // "TITLE" of that section, once read
};

class OpeningListener;

}  // namespace ruzivir

struct CFPortObject {
  uint32_t hiniDefinitions = 0;
  uint32_t hiniPcm = 0;
  uint32_t hiniPorts = 0;
  std::string nifDirectory;
  std::array<ruzivir::PortNode, ruzivir::kComPortCount> comPorts;
  std::array<std::array<ruzivir::PortNode, ruzivir::kPortsPerCard>, ruzivir::kCardCount> cardPorts;
  std::vector<ruzivir::PortNode> driverPorts;  // only grows
  // CaseBlindFnv<uint64_t> of a port name -> every driver slot, in ascending order,
  // that has carried a name of that hash: a superset of the matches (a
  // search checks each slot's name), which keeps name searches linear in
  // the site's size. Kept by NoteDriverPortName.
  ruzivir::DriverNameIndex driverPortIndex;
  // No driver slot below this index is present but undefined (free for an
  // add); only an add of such a record makes one.
  size_t firstFreeDriverSlot = 0;
  // While the definitions are read, for each upper-cased stem of a generated
  // driver port name, numbers [first, second) whose names are all taken.
  // Reading definitions only ever adds names, so a later search for a free
  // name with that stem need not try them again.
  std::unordered_map<std::string, std::pair<size_t, size_t>> takenNameNumbers;
  std::array<ruzivir::PortCard, ruzivir::kCardCount> cards;
  std::string ppatText;
  // The PPAT list's tokens (views into ppatText, untrimmed) and, for each
  // trimmed, upper-cased token, the index of its first occurrence. Built once
  // when the list is loaded; read-only afterwards, so threads may share it.
  std::vector<std::string_view> ppatTokens;
  std::unordered_map<std::string, uint32_t> ppatFirstToken;
  std::vector<ruzivir::NifDriver> nifDrivers;  // only grows
  // Upper-cased driver name -> for port types 1 to 3, the profile of the
  // first record that carries the name and the type (0 for none).
  std::unordered_map<std::string, std::array<uint32_t, 3>> nifDriverIndex;
  // What every driver port definition and key value lookup reads of a NIF
  // profile again, by profile, with the content serial it was read at.
  std::unordered_map<uint32_t, ruzivir::NifFileText> nifFileTexts;
  // Told about everything opening passes over, refuses or writes; null
  // except for an open that is inspected.
  ruzivir::OpeningListener *observer = nullptr;
  std::string cardProfile;  // the paths opening read the cards and the PPAT list from; empty for none
  std::string ppatFile;
  ruzivir::DefinitionSectionIndex definitionSections;

  CFPortObject();
};

namespace ruzivir {

// Records that driver slot index now carries its portName.
void NoteDriverPortName(CFPortObject *object, size_t index);
// The first present, defined driver port of that name (any case), or -1.
int32_t FindDriverPortIndex(const CFPortObject *object, std::string_view portName);

// Node fill in both directions between the library's node and the record
// callers see. The record's strings are malloc'd; false when memory ran out
// (the record then holds no strings).
bool FillExternalNode(CFPortNode *destination, const PortNode &source);
PortNode FromExternalNode(const CFPortNode &source);
// Releases the strings of a record made by FillExternalNode.
void ReleaseExternalStrings(CFPortNode *node);
// Releases a record handed out by CFPortGetPortNode: each string, then the record.
void FreeExternalNode(CFPortNode *node);

// The name of the COM port in comPorts[index]: "COM", index + 1.
std::string ComPortName(int index);
// The name of port p of card n: "ZANTO0", n, "0", p (ZANTO0103 is card 1, port 3).
std::string CardPortName(int card, int port);

}  // namespace ruzivir

#endif
