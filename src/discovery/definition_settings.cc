#include "discovery/definition_settings.h"

#include <cassert>

#include "text_rules.h"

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
  // The value as WithoutQuotes leaves it, without a copy: the told-apart
  // values hold no blank or quote, so a value with quotes turned into blanks
  // and trimmed equals one exactly when it does with the blanks and quotes
  // at both ends left out.
  assert(std::string_view(toldApart).find_first_of("\" \t") == std::string_view::npos);
  value = value.substr(0, value.find('\0'));
  auto outer = [](char c) { return c == '"' || platform::IsBlank(c); };
  while (!value.empty() && outer(value.front())) value.remove_prefix(1);
  while (!value.empty() && outer(value.back())) value.remove_suffix(1);
  return EqualsIgnoringCase(value, toldApart) ? toldApartMeans : !toldApartMeans;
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
