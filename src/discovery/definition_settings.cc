#include "discovery/definition_settings.h"

#include "profile/profile_access.h"
#include "util/text.h"

namespace ruzivir {

namespace {

constexpr char kFixedLineProtocolDriver[] = "XPLDLC$";

const DefinitionSetting kNone{};
const DefinitionSetting kComConnType{kComConnTypeKey, "SWITCHED", true, "LEASED"};
const DefinitionSetting kCardConnType{kConnTypeKey, "1", true, "0"};
// A driver port is switched unless its definition says otherwise.
const DefinitionSetting kDriverConnType{kConnTypeKey, "0", false, "1"};
const DefinitionSetting kLineProtocol{kLineProtocolKey, "0", true, "1"};

}  // namespace

bool DefinitionSetting::Means(std::string_view value) const {
  return EqualsIgnoringCase(WithoutQuotes(std::string(value)), toldApart) ? toldApartMeans : !toldApartMeans;
}

const DefinitionSetting &ConnTypeSetting(PortType kind) {
  switch (kind) {
    case kComPort: return kComConnType;
    case kCardPort: return kCardConnType;
    case kDriverPort: return kDriverConnType;
    default: return kNone;
  }
}

bool LineProtocolIsFixed(std::string_view driverName) { return EqualsIgnoringCase(driverName, kFixedLineProtocolDriver); }

const DefinitionSetting &LineProtocolSetting(PortType kind, std::string_view driverName) {
  if (kind == kCardPort || (kind == kDriverPort && !LineProtocolIsFixed(driverName))) return kLineProtocol;
  return kNone;
}

}  // namespace ruzivir
