// What opening passes over, refuses, renames or writes without a word. The
// configuration check listens; opening itself never reports anything.
// Published: a program that shows a site (the ruzivir tool) hears the same
// findings through port_inspection.h.
#ifndef RUZIVIR_OPENING_FINDINGS_H
#define RUZIVIR_OPENING_FINDINGS_H

#include <string>

namespace ruzivir {

enum class SiteFile { kDefinitions, kNifFile, kPpat, kCards, kPcm, kPorts };

struct Finding {
  enum class Kind {
    kNoDriverName,          // a port definition without "DRIVERNAME"
    kBadComSlot,            // a COM definition whose section name gives no COM1 to COM8
    kBadCardSlot,           // a card definition whose section name gives no card 0-7, port 0-7
    kNotConfigurable,       // a driver definition refused: the PPAT file marks the name not configurable
    kDriverWithoutNif,      // a driver port whose driver has no admitted NIF file
    kNifNotAdmitted,        // a NIF file left out, and why
    kNifUnreadable,         // a NIF file the profile library cannot open
    kCardTypeUnknown,       // a card type outside 0 to 4
    kInterfaceTypeUnknown,  // an interface type outside 1 to 4
    kCardNumberOutOfRange,  // a card section ending in 8 or 9
    kPcmPortUnknown,        // a PCM port name that names no port
    kPpatOutOfStep,         // a PPAT pair whose value is not a CONFIGURABLE value
    kNameChosen,            // a name left to the library, and the name it gets
    kNameRenamed,           // a driver port name that clashed, and its new name
  };
  Kind kind;
  SiteFile file;
  std::string fileName;  // the path, where one file is meant
  std::string section;
  std::string key;
  std::string subject;   // the port, driver or token concerned
  std::string detail;    // a new name, a reason
};

class DiscoveryObserver {
 public:
  virtual ~DiscoveryObserver() = default;
  virtual void Notice(const Finding &finding) = 0;
};

}  // namespace ruzivir

#endif
