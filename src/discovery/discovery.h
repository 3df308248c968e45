// The discovery steps that opening runs, in this order, and the readers
// they share.
#ifndef RUZIVIR_DISCOVERY_DISCOVERY_H
#define RUZIVIR_DISCOVERY_DISCOVERY_H

#include <cstdint>
#include <string>

#include "object/port_object.h"

namespace ruzivir {

// The two drivers the library knows by name: COM ports and coprocessor card ports.
constexpr char kComDriver[] = "QTXSERL$";
constexpr char kCardDriver[] = "QTXCOPR$";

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
void ConfigureCards(CFPortObject *object, const char *cardProfile);
void ConfigureCard(CFPortObject *object, const std::string &sectionName, uint32_t cardProfile);
void LoadPortDefinitions(CFPortObject *object);
void AddNotConfigurablePort(CFPortObject *object, const char *portName);
// The definition readers read the section's "PORTNAME" themselves, unless
// the caller read and prepared it already in the same hold of the port mutex
// (nothing is written between the two reads, so they would agree).
void ClassifyDefinition(CFPortObject *object, const std::string &sectionName,
                        const std::string *preparedPortName = nullptr);
void ReadComPortDefinition(CFPortObject *object, const std::string &sectionName, const std::string &driverName,
                           const std::string *preparedPortName = nullptr);
void ReadCardPortDefinition(CFPortObject *object, const std::string &sectionName, const std::string &driverName,
                            const std::string *preparedPortName = nullptr);
void ReadDriverPortDefinition(CFPortObject *object, const std::string &sectionName, const std::string &driverName,
                              const std::string *preparedPortName = nullptr);
// The prepared "PORTNAME" of a definition section: given, or read now.
std::string GivenPortName(CFPortObject *object, const std::string &sectionName, const std::string *preparedPortName);
int32_t FindDriverPort(const CFPortObject *object, const char *portName);
void BindRemoteLanPorts(CFPortObject *object);
void BindRemoteLanSection(CFPortObject *object, const std::string &remoteLanSection);
void BindPcmPorts(CFPortObject *object, const std::string &pcmSection, char *portNames);
char *PreparePortNameList(char *text);

// Shared by the COM, card and driver port readers: reads a port profile
// "PORTNAME" and writes it when the profile has none.
void MakePortProfileEntry(CFPortObject *object, const std::string &portName);
// Writes a chosen name back as the section's quoted "PORTNAME".
void WriteQuotedPortName(CFPortObject *object, const std::string &sectionName, const std::string &portName);

}  // namespace ruzivir

#endif
