// The read-only view of an open object, and an open that tells what it
// found and wrote.
#include "port_inspection.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <utility>

#include "discovery/discovery.h"
#include "discovery/discovery_observer.h"
#include "object/open_site.h"
#include "object/port_mutex.h"
#include "object/port_object.h"
#include "object/port_slots.h"
#include "profile/profile_access.h"
#include "profile_batch.h"
#include "profile_queries.h"
#include "ruzivir_prot.h"
#include "util/text.h"

namespace ruzivir::inspect {

static_assert(kComSlots == kComPortCount && kCards == kCardCount && kPortsPerCard == ruzivir::kPortsPerCard,
              "the view has the object's slots");
static_assert(int{kComPort} == int{ruzivir::kComPort} && int{kCardPort} == int{ruzivir::kCardPort} &&
                  int{kDriverPort} == int{ruzivir::kDriverPort} && int{kAllPortTypes} == int{ruzivir::kAllPortTypes},
              "the view's port kinds are the C interface's port types");

namespace {

// A profile opened by path for as long as it lives, to find lines in.
class ProfileByPath {
 public:
  explicit ProfileByPath(const std::string &path)
      : hini_(path.empty() ? 0 : ProtOpenProfile(0, path.c_str())) {}
  ~ProfileByPath() {
    if (open()) ProtCloseProfile(hini_, 0);
  }
  ProfileByPath(const ProfileByPath &) = delete;
  ProfileByPath &operator=(const ProfileByPath &) = delete;
  bool open() const { return hini_ >= PROT_FIRST_HANDLE; }
  uint32_t hini() const { return open() ? hini_ : 0; }

 private:
  uint32_t hini_;
};

// The place of a section (key null) or of an entry, else of its section.
Place PlaceIn(uint32_t hini, const std::string &file, const std::string &section, const char *key) {
  if (hini == 0 || section.empty()) return {};
  int line = key != nullptr ? platform::ProfileLineOf(hini, section.c_str(), key) : 0;
  if (line == 0) line = platform::ProfileLineOf(hini, section.c_str(), nullptr);
  return line == 0 ? Place{} : Place{file, line};
}

Place EntryPlace(uint32_t hini, const std::string &file, const std::string &section, const char *key) {
  int line = hini == 0 || section.empty() ? 0 : platform::ProfileLineOf(hini, section.c_str(), key);
  return line == 0 ? Place{} : Place{file, line};
}

std::string PathOf(uint32_t hini) { return hini == 0 ? std::string() : platform::ProfilePathOf(hini); }

Node NodeOf(const CFPortObject *object, const Inspection &view, const PortNode &source, Slot slot, bool placed) {
  Node node;
  node.slot = slot;
  node.portName = source.portName;
  node.sectionName = source.sectionName;
  node.pcmName = source.pcmName;
  node.present = source.present != 0;
  node.defined = source.defined != 0;
  node.assigned = source.assigned != 0;
  node.configurable = source.configurable != 0;
  node.nonSwitched = source.nonSwitched;
  node.lineProtocolFlag = source.lineProtocolFlag;
  node.portType = source.portType;
  node.nifProfile = source.nifProfile;
  node.nifFile = PathOf(source.nifProfile);
  bool ofDefinition = node.configurable && node.defined && source.sectionName;
  if (ofDefinition) {
    ProfileValue driver = ReadProfileValue(object->hiniDefinitions, source.sectionName->c_str(), "DRIVERNAME");
    if (driver.Found()) node.driverName = UpperCase(ruzivir::PreparedName(driver.text));
  }
  if (!placed) return node;
  if (!node.configurable) {
    // Made from the PPAT list, not from a definition.
    if (!view.ppatFile.empty()) node.definition = {view.ppatFile, 0};
  } else if (ofDefinition) {
    const std::string &section = *source.sectionName;
    node.definition = PlaceIn(object->hiniDefinitions, view.definitionsFile, section, nullptr);
    node.portNameEntry = EntryPlace(object->hiniDefinitions, view.definitionsFile, section, "PORTNAME");
  }
  if (source.portName) node.portProfileSection = PlaceIn(object->hiniPorts, view.portsFile, *source.portName, nullptr);
  if (source.assigned && source.pcmName)
    node.assignment = PlaceIn(object->hiniPcm, view.pcmFile, *source.pcmName, "PortName");
  return node;
}

// cardProfile 0: no places.
Card CardOf(const PortCard &source, int number, uint32_t cardProfile, const std::string &cardsFile) {
  Card card;
  card.number = number;
  card.configured = source.configured != 0;
  card.cardType = source.cardType;
  card.interfaceType = source.interfaceType;
  card.firstPort = source.firstPort;
  card.lastPort = source.lastPort;
  card.cardText = source.cardText;
  card.interfaceText = source.interfaceText;
  card.microcode = source.microcode;
  card.sectionName = source.sectionName;
  if (card.configured && cardProfile != 0) card.section = PlaceIn(cardProfile, cardsFile, source.sectionName, nullptr);
  return card;
}

DriverGroup GroupOf(const NifDriver &driver) {
  DriverGroup group;
  group.driverName = driver.driverName;
  group.portType = driver.portType;
  group.nifProfile = driver.profile;
  group.nifFile = PathOf(driver.profile);
  if (driver.profile != 0) {
    std::string first = ReadFirstName(driver.profile, nullptr);
    ProfileValue title = ReadProfileValue(driver.profile, first.c_str(), "TITLE");
    if (title.Found()) group.title = title.text;
  }
  return group;
}

// Hears one open. Writes are kept by file and entry; once opening is done
// they are put in the order their files list them, and the findings get
// their places, all while opening's batch still shows its writes.
class Listener final : public OpeningListener {
 public:
  Listener(const SiteFiles &files, OpeningReport *report) : files_(files), report_(report) {}

  void Notice(const Finding &finding) override { report_->findings.push_back({finding, {}}); }

  void Wrote(uint32_t hini, const std::string &section, const std::string &key, const ProfileValue &before,
             const std::string &value, uint32_t result) override {
    std::string entry = platform::NameKey(section) + kEsc + platform::NameKey(key);
    auto [it, added] = index_.emplace(std::make_pair(hini, entry), pending_.size());
    if (added) {
      Pending write;
      write.hini = hini;
      write.write.section = section;
      write.write.key = key;
      write.write.existed = before.Found();
      write.write.oldValue = before.Found() ? before.text : "";
      pending_.push_back(std::move(write));
    }
    Write &write = pending_[it->second].write;
    write.newValue = Trimmed(value);
    if (write.result == 0) write.result = result;
  }

  void Opened(const CFPortObject *object) override {
    PlaceFindings(object);
    OrderWrites(object);
  }

  // After opening's hold has ended: each write's file's replace.
  void NoteResults(bool committed) {
    if (!committed) return;
    const std::vector<platform::ProfileFileResult> &files = platform::LastProfileBatchFiles();
    for (size_t i = 0; i < report_->writes.size(); ++i) {
      Write &write = report_->writes[i];
      if (write.result != 0) continue;
      auto it = std::find_if(files.begin(), files.end(),
                             [&](const platform::ProfileFileResult &f) { return f.path == viewPaths_[i]; });
      // A file the commit never came to (memory ran out on the way) shares the batch's error.
      write.result = it != files.end() ? it->result : platform::ProfileBatchResult();
    }
  }

 private:
  struct Pending {
    uint32_t hini = 0;
    Write write;
  };

  void PlaceFindings(const CFPortObject *object) {
    for (PlacedFinding &placed : report_->findings) {
      const Finding &f = placed.finding;
      switch (f.file) {
        case SiteFile::kDefinitions: placed.place = FindingPlace(object->hiniDefinitions, files_.definitions, f); break;
        case SiteFile::kPcm: placed.place = FindingPlace(object->hiniPcm, files_.pcm, f); break;
        case SiteFile::kPorts: placed.place = FindingPlace(object->hiniPorts, files_.ports, f); break;
        case SiteFile::kCards: placed.place = FindingPlaceByPath(files_.cards, f); break;
        case SiteFile::kNifFile: placed.place = FindingPlaceByPath(f.fileName, f); break;
        case SiteFile::kPpat: placed.place = {files_.ppat, 0}; break;
      }
    }
  }

  // The file always; the line of the entry, else of the section, when there is one.
  static Place FindingPlace(uint32_t hini, const std::string &file, const Finding &f) {
    Place place = PlaceIn(hini, file, f.section, f.key.empty() ? nullptr : f.key.c_str());
    return place.known() ? place : Place{file, 0};
  }
  static Place FindingPlaceByPath(const std::string &file, const Finding &f) {
    ProfileByPath profile(file);
    return FindingPlace(profile.hini(), file, f);
  }

  // The name a write's file goes by: that of the role the object opened it
  // in; a port profile that is the definitions profile goes by the latter.
  std::string FileOf(const CFPortObject *object, uint32_t hini) const {
    std::string view = PathOf(hini);
    if (hini == object->hiniDefinitions || view == PathOf(object->hiniDefinitions)) return files_.definitions;
    if (hini == object->hiniPorts || view == PathOf(object->hiniPorts)) return files_.ports;
    return view;
  }

  // Files in order (the definitions first, then as opening first wrote
  // them), and each file's writes in the order of its sections and keys.
  void OrderWrites(const CFPortObject *object) {
    std::vector<std::string> files;
    std::map<std::string, std::vector<size_t>> byFile;
    for (size_t i = 0; i < pending_.size(); ++i) {
      std::string file = FileOf(object, pending_[i].hini);
      if (byFile.find(file) == byFile.end()) files.push_back(file);
      byFile[file].push_back(i);
    }
    std::stable_partition(files.begin(), files.end(), [&](const std::string &f) { return f == files_.definitions; });
    for (const std::string &file : files) {
      std::vector<size_t> &writes = byFile[file];
      uint32_t hini = pending_[writes.front()].hini;
      std::string viewPath = PathOf(hini);
      std::unordered_map<std::string, size_t> rank;  // entry -> its place in the file
      for (const std::string &section : ReadNameList(hini, nullptr))
        for (const std::string &key : ReadNameList(hini, section.c_str()))
          rank.emplace(platform::NameKey(section) + kEsc + platform::NameKey(key), rank.size());
      std::vector<std::pair<size_t, size_t>> order;  // (rank, write)
      for (size_t i : writes) {
        const Write &w = pending_[i].write;
        auto it = rank.find(platform::NameKey(w.section) + kEsc + platform::NameKey(w.key));
        order.push_back({it == rank.end() ? rank.size() : it->second, i});
      }
      std::stable_sort(order.begin(), order.end(),
                       [](const auto &a, const auto &b) { return a.first < b.first; });
      for (const auto &[position, i] : order) {
        Write write = pending_[i].write;
        if (write.existed && write.oldValue == write.newValue) continue;  // back to what it held
        write.file = file;
        report_->writes.push_back(std::move(write));
        viewPaths_.push_back(viewPath);
      }
    }
  }

  const SiteFiles &files_;
  OpeningReport *report_;
  std::vector<Pending> pending_;
  std::map<std::pair<uint32_t, std::string>, size_t> index_;  // (profile, entry) -> pending_
  std::vector<std::string> viewPaths_;  // for each of report_->writes, the path its commit names
};

const char *OrNull(const std::string &path) { return path.empty() ? nullptr : path.c_str(); }

}  // namespace

std::string Slot::Name() const {
  switch (kind) {
    case kComPort: return ComPortName(index);
    case kCardPort: return CardPortName(card, port);
    case kDriverPort: return "driver";
    default: return "";
  }
}

std::string Node::NameOrSlot() const { return portName ? *portName : slot.Name(); }

bool Node::Matches(std::string_view name) const { return Live() && portName && EqualsIgnoringCase(*portName, name); }

const Node *Inspection::FindByName(std::string_view name) const {
  return Search([name](const Node &node) { return node.Matches(name); });
}

const Node *Inspection::FindSlot(std::string_view slotName) const {
  for (const Node &node : comPorts)
    if (platform::SameNameKey(slotName, node.slot.Name())) return &node;
  for (const Node &node : cardPorts)
    if (platform::SameNameKey(slotName, node.slot.Name())) return &node;
  return nullptr;
}

std::string Inspection::NifFileOf(uint32_t nifProfile) const {
  for (const DriverGroup &group : driverGroups)
    if (nifProfile != 0 && group.nifProfile == nifProfile) return group.nifFile;
  return "";
}

Inspection Inspect(const CFPortObject *object, Places places) {
  const bool placed = places == Places::kTaken;
  PortMutexHold hold;  // where it cannot be had, the view is taken all the same: it changes nothing
  Inspection view;
  view.definitionsProfile = object->hiniDefinitions;
  view.pcmProfile = object->hiniPcm;
  view.portsProfile = object->hiniPorts;
  view.definitionsFile = PathOf(object->hiniDefinitions);
  view.pcmFile = PathOf(object->hiniPcm);
  view.portsFile = PathOf(object->hiniPorts);
  view.cardsFile = object->cardProfile;
  view.ppatFile = object->ppatFile;
  view.nifDirectory = object->nifDirectory;
  for (int i = 0; i < kComPortCount; ++i)
    view.comPorts.push_back(NodeOf(object, view, object->comPorts[static_cast<size_t>(i)], Slot{kComPort, i, -1, -1}, placed));
  for (int c = 0; c < kCardCount; ++c)
    for (int p = 0; p < ruzivir::kPortsPerCard; ++p)
      view.cardPorts.push_back(NodeOf(object, view, object->cardPorts[static_cast<size_t>(c)][static_cast<size_t>(p)],
                                      Slot{kCardPort, -1, c, p}, placed));
  for (size_t i = 0; i < object->driverPorts.size(); ++i)
    view.driverPorts.push_back(NodeOf(object, view, object->driverPorts[i], Slot{kDriverPort, static_cast<int>(i), -1, -1}, placed));
  ProfileByPath cards(placed ? object->cardProfile : std::string());
  for (int n = 0; n < kCardCount; ++n)
    view.cards.push_back(CardOf(object->cards[static_cast<size_t>(n)], n, cards.hini(), view.cardsFile));
  for (const NifDriver &driver : object->nifDrivers) view.driverGroups.push_back(GroupOf(driver));
  return view;
}

uint32_t OpenListening(CFPortObject **object, const SiteFiles &files, OpeningReport *report) {
  Listener listener(files, report);
  ruzivir::SiteFiles site{files.definitions.c_str(), OrNull(files.nifDirectory), OrNull(files.ppat),
                          OrNull(files.cards),       files.pcm.c_str(),          files.ports.c_str()};
  // Inside a caller's hold the writes wait for the end of that hold: their
  // results then tell only whether each was taken.
  bool commits = !platform::InProfileBatch();
  uint32_t result = OpenSite(object, site, &listener);
  if (result == 0) listener.NoteResults(commits);
  return result;
}

std::string PreparedName(std::string_view text) { return ruzivir::PreparedName(std::string(text)); }

bool LeftToLibrary(std::string_view preparedName) { return ruzivir::LeftToLibrary(std::string(preparedName)); }

bool IsComDriver(std::string_view driverName) { return DefinitionKindOf(driverName) == ruzivir::kComPort; }

std::string DefinitionSlotName(std::string_view driverName, std::string_view sectionName) {
  return SlotName(DefinitionSlotOf(DefinitionKindOf(driverName), sectionName));
}

int CardNumberOfSection(std::string_view sectionName) { return CardNumberOf(sectionName); }

}  // namespace ruzivir::inspect
