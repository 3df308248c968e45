/*
 * Builds and clears port nodes, converts them to and from the records callers see, and finds
 * driver ports by name. NoteDriverPortName hashes a driver slot's name into DriverNameIndex;
 * FindDriverPortIndex hashes the sought name the same way and checks the slots it gets against the
 * nodes themselves. The index only gains slots, so what it returns are candidates, not answers.
 */
#include "port_object.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "util/text.h"

namespace ruzivir {

PortNode PortNode::NewComPort() { return PortNode{}; }

PortNode PortNode::NewCardPort() {
  PortNode node;
  node.lineProtocolFlag = -1;
  return node;
}

// The driver index keeps a cleared slot under its old name; present = 0 and the missing name make
// Matches turn it down. A cleared COM node gets lineProtocolFlag -1, where a new one has 0.
void PortNode::Reset() {
  assigned = 0;
  defined = 0;
  nifProfile = 0;
  portName.reset();
  present = 0;
  lineProtocolFlag = -1;
  nonSwitched = -1;
  pcmName.reset();
  portType = kNoPortType;
  configurable = 1;
}

bool PortNode::Matches(std::string_view name) const {
  return present != 0 && defined != 0 && portName && EqualsIgnoringCase(*portName, name);
}

namespace {

bool CopyString(char **destination, const NodeText &source) {
  *destination = nullptr;
  if (!source) return true;
  *destination = CopyOut(*source);
  return *destination != nullptr;
}

NodeText FromCString(const char *text) {
  if (text == nullptr) return NodeText();
  return NodeText(text);
}

}  // namespace

// The memset makes the three string pointers null before any copy. If the section name cannot be
// copied, pcmName is still null and the cleanup frees only what was made.
bool FillExternalNode(CFPortNode *destination, const PortNode &source) {
  std::memset(destination, 0, sizeof(*destination));
  destination->assigned = source.assigned;
  destination->defined = source.defined;
  destination->nifProfile = source.nifProfile;
  destination->present = source.present;
  destination->lineProtocolFlag = source.lineProtocolFlag;
  destination->nonSwitched = source.nonSwitched;
  destination->portType = source.portType;
  destination->configurable = source.configurable;
  if (CopyString(&destination->portName, source.portName) &&
      CopyString(&destination->sectionName, source.sectionName) &&
      CopyString(&destination->pcmName, source.pcmName)) {
    return true;
  }
  ReleaseExternalStrings(destination);
  return false;
}

PortNode FromExternalNode(const CFPortNode &source) {
  PortNode node;
  node.assigned = source.assigned;
  node.defined = source.defined;
  node.nifProfile = source.nifProfile;
  node.portName = FromCString(source.portName);
  node.sectionName = FromCString(source.sectionName);
  node.present = source.present;
  node.lineProtocolFlag = source.lineProtocolFlag;
  node.nonSwitched = source.nonSwitched;
  node.pcmName = FromCString(source.pcmName);
  node.portType = source.portType;
  node.configurable = source.configurable;
  return node;
}

void ReleaseExternalStrings(CFPortNode *node) {
  std::free(node->portName);
  std::free(node->sectionName);
  std::free(node->pcmName);
  node->portName = node->sectionName = node->pcmName = nullptr;
}

void FreeExternalNode(CFPortNode *node) {
  if (node == nullptr) return;
  ReleaseExternalStrings(node);
  std::free(node);
}

std::string ComPortName(int index) { return "COM" + std::to_string(index + 1); }

std::string CardPortName(int card, int port) {
  return "ZANTO0" + std::to_string(card) + "0" + std::to_string(port);
}

size_t DriverNameIndex::Home(uint64_t hash) const {
  // The low bits of the name hash alone are not mixed well enough.
  hash ^= hash >> 29;
  hash *= 0xbf58476d1ce4e5b9ull;
  hash ^= hash >> 32;
  return static_cast<size_t>(hash) & (entries_.size() - 1);
}

// Linear probing with wrap-around: from home 15 in a table of 16 it tries 15, 0, 1 and so on.
// Entries are never removed, so a free one proves the hash absent; without a free one the loop
// might not end.
size_t DriverNameIndex::Position(uint64_t hash) const {
  for (size_t i = Home(hash);; i = (i + 1) & (entries_.size() - 1)) {
    const Entry &entry = entries_[i];
    if (entry.first < 0 || entry.hash == hash) return i;
  }
}

void DriverNameIndex::Grow(size_t capacity) {
  // The new table is had before the old one is given up: when it cannot be,
  // every name is still found.
  std::vector<Entry> old(capacity);
  old.swap(entries_);
  // Hashes in the old table are distinct, so each lands in a free entry. rest_ is keyed by hash,
  // not position, and needs no change.
  for (Entry &entry : old) {
    if (entry.first >= 0) entries_[Position(entry.hash)] = entry;
  }
}

// Sixteen entries hold 12 names; a 13th doubles the table to 32. An empty table gets its 16 even
// for no names.
void DriverNameIndex::Reserve(size_t names) {
  size_t capacity = entries_.empty() ? 16 : entries_.size();
  while (capacity / 4 * 3 < names) capacity *= 2;
  if (capacity != entries_.size()) Grow(capacity);
}

void DriverNameIndex::Insert(uint64_t hash, int32_t slot) {
  // Room is made before Position is called, since that needs a table with a free entry.
  Reserve(used_ + 1);
  Entry &entry = entries_[Position(hash)];
  if (entry.first < 0) {
    entry.hash = hash;
    entry.first = slot;
    ++used_;
    return;
  }
  if (slot == entry.first || slot == entry.second) return;
  if (entry.second < 0) {
    entry.second = std::max(slot, entry.first);
    entry.first = std::min(slot, entry.first);
    return;
  }
  // The third slot of a hash and later ones: the two smallest stay in place.
  std::vector<int32_t> &rest = rest_[hash];
  // Noting slots 5, 2, 9, 1 under one hash gives 5, then the pair 2, 5, then 9 in rest; slot 1
  // then pushes 5 out, leaving 1, 2 in place and 5, 9 in rest.
  if (slot < entry.second) std::swap(slot, entry.second);
  if (entry.second < entry.first) std::swap(entry.first, entry.second);
  auto at = std::lower_bound(rest.begin(), rest.end(), slot);
  if (at == rest.end() || *at != slot) rest.insert(at, slot);
}

DriverSlots DriverNameIndex::Find(uint64_t hash) const {
  DriverSlots slots;
  if (entries_.empty()) return slots;
  const Entry &entry = entries_[Position(hash)];
  slots.first_ = entry.first;
  slots.second_ = entry.second;
  if (entry.second >= 0 && !rest_.empty()) {
    auto rest = rest_.find(hash);
    if (rest != rest_.end()) slots.rest_ = &rest->second;
  }
  return slots;
}

void NoteDriverPortName(CFPortObject *object, size_t index) {
  const PortNode &node = object->driverPorts[index];
  if (!node.portName) return;
  object->driverPortIndex.Insert(platform::CaseBlindFnv<uint64_t>(*node.portName), static_cast<int32_t>(index));
}

int32_t FindDriverPortIndex(const CFPortObject *object, std::string_view portName) {
  DriverSlots slots = object->driverPortIndex.Find(platform::CaseBlindFnv<uint64_t>(portName));
  // Slots come in ascending order, so of two ports with one name the lower slot wins. Matches
  // weeds out hash collisions and renamed or cleared nodes.
  for (size_t i = 0; i < slots.size(); ++i)
    if (object->driverPorts[static_cast<size_t>(slots[i])].Matches(portName)) return slots[i];
  return -1;
}

}  // namespace ruzivir

// Every opening makes one: each slot is filled from one new node of its
// kind, copied, rather than from a node made, moved in and destroyed per slot.
CFPortObject::CFPortObject() {
  comPorts.fill(ruzivir::PortNode::NewComPort());
  const ruzivir::PortNode cardPort = ruzivir::PortNode::NewCardPort();
  for (auto &card : cardPorts) card.fill(cardPort);
}
