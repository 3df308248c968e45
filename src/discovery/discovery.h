// The discovery steps that opening runs, in this order, and the readers
// they share.
#ifndef RUZIVIR_DISCOVERY_DISCOVERY_H
#define RUZIVIR_DISCOVERY_DISCOVERY_H

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "object/port_object.h"
#include "object/port_slots.h"
#include "profile/profile_access.h"

namespace ruzivir {

// A "PORTNAME" (prepared) that leaves the port's name to the library.
bool LeftToLibrary(const std::string &givenName);

// Cuts the loaded PPAT list into tokens and indexes them.
void IndexPpatList(CFPortObject *object);
// PPAT list readers; none changes the list or its index.
int32_t IsPortInPPATList(const CFPortObject *object, const char *portName);
int32_t IsPortInPPATConfigurableUnlocked(const CFPortObject *object, const char *portName);
// The names marked "CONFIGURABLE = N", ESC-separated, appended to *list.
std::string &GetPPATNotConfigurableList(const CFPortObject *object, std::string *list);

void ScanNifFiles(CFPortObject *object);
// The first name of a NIF profile's section list, untrimmed ("" for none),
// and the "TITLE" of that section, read again only when the profile reads
// differently.
std::string NifFirstSection(CFPortObject *object, uint32_t nifProfile);
std::string NifTitle(CFPortObject *object, uint32_t nifProfile);
// The same for a profile whose content serial the caller has just read.
std::string NifTitleAt(CFPortObject *object, uint32_t nifProfile, uint64_t serial);
void ConfigureCards(CFPortObject *object, const char *cardProfile);
void ConfigureCard(CFPortObject *object, const std::string &sectionName, uint32_t cardProfile);
// bindsToCome: how many driver ports binding may move after it (each move
// appends a node), so that the table is made once with room for all.
void LoadPortDefinitions(CFPortObject *object, size_t bindsToCome);
void AddNotConfigurablePort(CFPortObject *object, const char *portName);

// What the reading of the definitions profile keeps while it runs.
struct DefinitionLoad {
  // The entries of the definition section being read, all read in one hold
  // when the walk comes to it. Writes made for the section touch only its
  // "PORTNAME" and other sections, so these keys read the same all along.
  enum Entry { kPortName, kDriverName, kConnType, kLineProtocol, kEntryCount };
  ProfileValue entries[kEntryCount];
  std::string givenPortName;  // entries[kPortName], prepared
  // The port profile section's "PORTNAME" and "TITLE", read for a driver port.
  ProfileValue portEntries[2];

  // A driver's NIF profile for driver ports, as CFPortGetNifFileHandle
  // finds it, with its content serial and, once read, its "TITLE".
  struct DriverNif {
    uint32_t profile = 0;
    uint64_t serial = 0;
    std::optional<std::string> title;
  };
  std::unordered_map<std::string, DriverNif> drivers;  // by upper-cased driver name
  // False when a NIF profile reads the content of the definitions or the
  // port profile: the load's own writes could change its "TITLE" then, so
  // it is read again for every port, as the writes go.
  bool titlesStay = true;
};

void ClassifyDefinition(CFPortObject *object, DefinitionLoad &load, const std::string &sectionName);
void ReadComPortDefinition(CFPortObject *object, DefinitionLoad &load, const std::string &sectionName,
                           const std::string &driverName);
void ReadCardPortDefinition(CFPortObject *object, DefinitionLoad &load, const std::string &sectionName,
                            const std::string &driverName);
void ReadDriverPortDefinition(CFPortObject *object, DefinitionLoad &load, const std::string &sectionName,
                              const std::string &driverName);
// Fills load.drivers from the NIF table, and load.titlesStay.
void KnowDriverNifs(CFPortObject *object, DefinitionLoad &load);
// A REMOTELAN section's PCM and the names its "PortName" list holds.
struct PcmPorts {
  std::string pcmName;
  std::vector<std::string> portNames;
};
// What the REMOTELAN sections list, read before the definitions so that the
// driver port table has room for the ports that binding moves.
struct RemoteLanLists {
  std::vector<PcmPorts> sections;
  // False when the definitions' writes could change the lists (the PCM
  // profile is the definitions or the port profile): binding reads them again.
  bool stay = false;
  // At least as many as the names the lists hold.
  size_t PortCount() const;
};
RemoteLanLists ReadRemoteLanLists(CFPortObject *object);
// Uses the lists up.
void BindRemoteLanPorts(CFPortObject *object, RemoteLanLists &readBefore);
// Binds the ports a "PortName" value names to the PCM section.
void BindPcmPorts(CFPortObject *object, const std::string &pcmSection, const char *portNames);
char *PreparePortNameList(char *text);

// Shared by the COM, card and driver port readers: reads a port profile
// "PORTNAME" and writes it when the profile has none.
void MakePortProfileEntry(CFPortObject *object, const std::string &portName);
// Writes a chosen name back as the section's quoted "PORTNAME".
void WriteQuotedPortName(CFPortObject *object, const std::string &sectionName, const std::string &portName);

}  // namespace ruzivir

#endif
