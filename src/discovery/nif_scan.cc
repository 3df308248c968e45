// The NIF driver table: one record per NIF file of a driver the library can
// serve, holding the file's open profile.
#include <string>
#include <string_view>
#include <vector>

#include "c_boundary.h"
#include "discovery/discovery.h"
#include "discovery/discovery_observer.h"
#include "file_system.h"
#include "object/port_mutex.h"
#include "profile/profile_access.h"
#include "ruzivir_prot.h"
#include "util/text.h"

namespace ruzivir {

namespace {

void AppendNifDriver(CFPortObject *object, uint32_t profile, const std::string &driverName, int32_t portType) {
  object->nifDrivers.push_back(NifDriver{profile, driverName, portType});
  uint32_t &first = object->nifDriverIndex[UpperCase(driverName)][static_cast<size_t>(portType - 1)];
  if (first == 0) first = profile;  // the first file counts
}

// The texts known of a NIF profile at content serial, read again when its
// content changed.
NifFileText &KnownTextsAt(CFPortObject *object, uint32_t nifProfile, uint64_t serial) {
  NifFileText &known = object->nifFileTexts[nifProfile];
  if (known.serial != serial) {
    known = NifFileText();
    known.serial = serial;
    known.firstSection = ReadFirstName(nifProfile, nullptr);
  }
  return known;
}

// The texts known of a NIF profile, forgotten when its content changed; null
// for a handle that is not open.
NifFileText *KnownTexts(CFPortObject *object, uint32_t nifProfile) {
  uint64_t serial = ProfileContentSerial(nifProfile);
  if (serial == 0) return nullptr;
  return &KnownTextsAt(object, nifProfile, serial);
}

constexpr const char *kFirstSectionKeys[] = {"DriverName", "NoBind", "TITLE"};

// KnownTexts for a profile whose serial and first section name were just
// read together.
NifFileText *KnownTextsRead(CFPortObject *object, uint32_t nifProfile, uint64_t serial,
                            const std::string &firstSection) {
  if (serial == 0) return nullptr;
  NifFileText &known = object->nifFileTexts[nifProfile];
  if (known.serial != serial) {
    known = NifFileText();
    known.serial = serial;
    known.firstSection = firstSection;
  }
  return &known;
}

// True when the file was admitted and its profile stays open.
bool AdmitNifFile(CFPortObject *object, uint32_t profile, const std::string &path) {
  std::string firstSection;
  uint64_t serial = ReadSerialAndFirstName(profile, &firstSection);
  NifFileText *known = KnownTextsRead(object, profile, serial, firstSection);
  if (known != nullptr) firstSection = known->firstSection;
  // The first section's entries in one hold; the title is what driver ports
  // of the file take.
  ProfileValue entries[3];
  GetHiniEntryValues(profile, firstSection.c_str(), kFirstSectionKeys, 3, entries);
  if (known != nullptr) known->title = entries[2].text;
  std::string driverName = Trimmed(entries[0].text);
  if (EqualsIgnoringCase(driverName, kCardDriver)) {
    AppendNifDriver(object, profile, driverName, kCardPort);
    return true;
  }
  if (EqualsIgnoringCase(driverName, kComDriver)) {
    AppendNifDriver(object, profile, driverName, kComPort);
    return true;
  }
  std::string noBind = Trimmed(entries[1].text);
  if (EqualsIgnoringCase(noBind, "YES")) {
    AppendNifDriver(object, profile, driverName, kDriverPort);
    return true;
  }
  std::string why = firstSection.empty() ? "it has no section"
                    : noBind.empty()     ? "its first section has no \"NoBind\" = \"YES\""
                                         : "its \"NoBind\" is \"" + noBind + "\", not \"YES\"";
  Notice(object, {Finding::Kind::kNifNotAdmitted, SiteFile::kNifFile, path, firstSection, "NoBind", driverName, why});
  return false;
}

}  // namespace

std::string NifFirstSection(CFPortObject *object, uint32_t nifProfile) {
  NifFileText *known = KnownTexts(object, nifProfile);
  return known != nullptr ? known->firstSection : ReadFirstName(nifProfile, nullptr);
}

std::string NifTitleAt(CFPortObject *object, uint32_t nifProfile, uint64_t serial) {
  if (serial == 0) return NifTitle(object, nifProfile);
  NifFileText &known = KnownTextsAt(object, nifProfile, serial);
  if (!known.title) known.title = ReadProfileValue(nifProfile, known.firstSection.c_str(), "TITLE").text;
  return *known.title;
}

std::string NifTitle(CFPortObject *object, uint32_t nifProfile) {
  NifFileText *known = KnownTexts(object, nifProfile);
  if (known == nullptr) return ReadProfileValue(nifProfile, ReadFirstName(nifProfile, nullptr).c_str(), "TITLE").text;
  if (!known->title) known->title = ReadProfileValue(nifProfile, known->firstSection.c_str(), "TITLE").text;
  return *known->title;
}

namespace {

// The regular files of the NIF directory whose names end in ".NIF" (any
// letter case), in byte order of the names; none when the directory cannot
// be read. The directory's name is followed by "/", so an empty one lists
// the root directory.
std::vector<std::string> NifFileNames(const std::string &nifDirectory) {
  constexpr std::string_view kSuffix = ".NIF";
  std::vector<platform::DirectoryEntry> entries;
  std::vector<std::string> names;
  if (platform::CurrentFileSystem().ListDirectory(nifDirectory + "/", &entries) != 0) return names;
  for (platform::DirectoryEntry &entry : entries) {
    const std::string &name = entry.name;
    if (entry.kind == platform::FileKind::kRegular && name.size() >= kSuffix.size() &&
        EqualsIgnoringCase(std::string_view(name).substr(name.size() - kSuffix.size()), kSuffix))
      names.push_back(std::move(entry.name));
  }
  return names;
}

}  // namespace

void ScanNifFiles(CFPortObject *object) {
  std::vector<std::string> names = NifFileNames(object->nifDirectory);
  // Room for every file at once: the tables are not grown and copied on the way.
  object->nifDrivers.reserve(object->nifDrivers.size() + names.size());
  object->nifDriverIndex.reserve(object->nifDriverIndex.size() + names.size());
  object->nifFileTexts.reserve(object->nifFileTexts.size() + names.size());
  for (const std::string &name : names) {
    std::string path = object->nifDirectory + "/" + name;
    uint32_t profile = ProtOpenProfile(0, path.c_str());
    if (profile < PROT_FIRST_HANDLE) {
      Notice(object, {Finding::Kind::kNifUnreadable, SiteFile::kNifFile, path, "", "", "", std::to_string(profile)});
      continue;
    }
    bool admitted = false;
    try {
      admitted = AdmitNifFile(object, profile, path);
    } catch (...) {
      ProtCloseProfile(profile, 0);
      throw;
    }
    if (!admitted) {
      object->nifFileTexts.erase(profile);
      ProtCloseProfile(profile, 0);
    }
  }
}

}  // namespace ruzivir

using namespace ruzivir;

extern "C" uint32_t CFPortGetNifFileHandle(CFPortObject *object, const char *driverName, int32_t portType) {
  if (object == nullptr || driverName == nullptr) return 0;
  return Guarded<uint32_t>(0, [&]() -> uint32_t {
    PortMutexHold hold;
    if (portType < kComPort || portType > kDriverPort) return 0u;  // the table holds no other type
    auto it = object->nifDriverIndex.find(UpperCase(driverName));
    return it == object->nifDriverIndex.end() ? 0u : it->second[static_cast<size_t>(portType - 1)];
  });
}
