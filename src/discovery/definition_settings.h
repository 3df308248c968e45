// How opening reads the two settings of a port definition, its connection
// type and its line protocol: each tells one value apart, and every other
// value, an absent entry too, reads as the opposite.
#ifndef RUZIVIR_DISCOVERY_DEFINITION_SETTINGS_H
#define RUZIVIR_DISCOVERY_DEFINITION_SETTINGS_H

#include <string>
#include <string_view>

#include "object/port_object.h"

namespace ruzivir {

// The keys: a COM port's connection type has a key of its own.
constexpr char kComConnTypeKey[] = "CONN_TYPE";
constexpr char kConnTypeKey[] = "CONNTYPE";
constexpr char kLineProtocolKey[] = "LINEPROTOCOL";

struct DefinitionSetting {
  const char *key = nullptr;  // null: opening reads no such setting for the port
  const char *toldApart = "";  // the value opening looks for (any case, quotes removed)
  bool toldApartMeans = false; // what it means: switched, or the line protocol flag set
  const char *opposite = "";   // how a definition writes the other meaning
  // What the entry's value means, read as opening reads it.
  bool Means(std::string_view value) const;
};

// Switched or not, by the kind of port the definition makes.
const DefinitionSetting &ConnTypeSetting(PortType kind);
// The line protocol flag, by the kind and the prepared, upper-cased driver
// name: COM ports have none, and one driver's flag is always set.
const DefinitionSetting &LineProtocolSetting(PortType kind, std::string_view driverName);
// Whether a driver's line protocol flag is set whatever its definitions say.
bool LineProtocolIsFixed(std::string_view driverName);

}  // namespace ruzivir

#endif
