// The PPAT list: pairs of a port name and "CONFIGURABLE = Y" or
// "CONFIGURABLE = N", separated by commas.
#include <string_view>
#include <vector>

#include "c_boundary.h"
#include "discovery/discovery.h"
#include "discovery/discovery_observer.h"
#include "object/port_mutex.h"
#include "util/text.h"

namespace ruzivir {

namespace {

constexpr char kConfigurableYes[] = "CONFIGURABLE = Y";
constexpr char kConfigurableNo[] = "CONFIGURABLE = N";

// Tokens as written (untrimmed), as views into the list; runs of commas and
// commas at either end make no empty token.
std::vector<std::string_view> PpatTokens(const std::string &text) {
  std::vector<std::string_view> tokens;
  std::string_view rest = text;
  while (!rest.empty()) {
    size_t comma = rest.find(',');
    if (comma == std::string_view::npos) comma = rest.size();
    if (comma > 0) tokens.push_back(rest.substr(0, comma));
    rest.remove_prefix(comma == rest.size() ? comma : comma + 1);
  }
  return tokens;
}

// Tokens and names compare trimmed and upper-cased on both sides.
bool SameToken(std::string_view token, std::string_view name) {
  return EqualsIgnoringCase(TrimBlanks(token), TrimBlanks(name));
}

// Index of the first token equal to the name, or -1.
long FindToken(const CFPortObject *object, const char *portName) {
  auto it = object->ppatFirstToken.find(UpperCase(TrimBlanks(portName)));
  return it == object->ppatFirstToken.end() ? -1 : static_cast<long>(it->second);
}

}  // namespace

void IndexPpatList(CFPortObject *object) {
  object->ppatTokens = PpatTokens(object->ppatText);
  object->ppatFirstToken.clear();
  for (size_t i = 0; i < object->ppatTokens.size(); ++i)
    object->ppatFirstToken.emplace(UpperCase(TrimBlanks(object->ppatTokens[i])), static_cast<uint32_t>(i));
}

int32_t IsPortInPPATList(const CFPortObject *object, const char *portName) {
  return FindToken(object, portName) >= 0 ? 1 : 0;
}

int32_t IsPortInPPATConfigurableUnlocked(const CFPortObject *object, const char *portName) {
  const std::vector<std::string_view> &tokens = object->ppatTokens;
  long found = FindToken(object, portName);
  if (found < 0 || static_cast<size_t>(found) + 1 >= tokens.size()) return 0;
  return SameToken(tokens[static_cast<size_t>(found) + 1], kConfigurableYes) ? 1 : 0;
}

std::string &GetPPATNotConfigurableList(const CFPortObject *object, std::string *list) {
  const std::vector<std::string_view> &tokens = object->ppatTokens;
  // Pairs are never re-synchronised: a name without its value shifts every
  // later pair by one token.
  for (size_t i = 0; i + 1 < tokens.size(); i += 2) {
    std::string_view name = TrimBlanks(tokens[i]);
    if (SameToken(tokens[i + 1], kConfigurableNo)) {
      if (!list->empty()) list->push_back(kEsc);
      list->append(name);
    } else if (!SameToken(tokens[i + 1], kConfigurableYes)) {
      Notice(object, {Finding::Kind::kPpatOutOfStep, SiteFile::kPpat, "", "", "", std::string(name),
                      std::string(TrimBlanks(tokens[i + 1]))});
    }
  }
  if (tokens.size() % 2 == 1)
    Notice(object, {Finding::Kind::kPpatOutOfStep, SiteFile::kPpat, "", "", "", std::string(TrimBlanks(tokens.back())), ""});
  return *list;
}

}  // namespace ruzivir

using namespace ruzivir;

extern "C" {

int32_t CFPortCOMInstalled(CFPortObject *object, const char *portName) {
  if (object == nullptr || portName == nullptr) return 0;
  return Guarded<int32_t>(0, [&] { return IsPortInPPATList(object, portName); });
}

int32_t CFPortIsPortInPPATConfigurable(CFPortObject *object, const char *portName) {
  if (object == nullptr || portName == nullptr) return 0;
  return Guarded<int32_t>(0, [&] {
    PortMutexHold hold;
    return IsPortInPPATConfigurableUnlocked(object, portName);
  });
}

}  // extern "C"
