// The PPAT list: pairs of a port name and "CONFIGURABLE = Y" or
// "CONFIGURABLE = N", separated by commas.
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

// Tokens as written (untrimmed); runs of commas and commas at either end
// make no empty token.
std::vector<std::string> PpatTokens(const std::string &text) {
  std::vector<std::string> tokens;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t comma = text.find(',', pos);
    if (comma == std::string::npos) comma = text.size();
    if (comma > pos) tokens.push_back(text.substr(pos, comma - pos));
    pos = comma + 1;
  }
  return tokens;
}

std::string Prepared(const std::string &token) { return UpperCase(Trimmed(token)); }

// Index of the first token equal to the name, or -1.
long FindToken(const std::vector<std::string> &tokens, const char *portName) {
  std::string wanted = Prepared(portName);
  for (size_t i = 0; i < tokens.size(); ++i)
    if (Prepared(tokens[i]) == wanted) return static_cast<long>(i);
  return -1;
}

}  // namespace

int32_t IsPortInPPATList(const CFPortObject *object, const char *portName) {
  return FindToken(PpatTokens(object->ppatText), portName) >= 0 ? 1 : 0;
}

int32_t IsPortInPPATConfigurableUnlocked(const CFPortObject *object, const char *portName) {
  std::vector<std::string> tokens = PpatTokens(object->ppatText);
  long found = FindToken(tokens, portName);
  if (found < 0 || static_cast<size_t>(found) + 1 >= tokens.size()) return 0;
  return Prepared(tokens[static_cast<size_t>(found) + 1]) == kConfigurableYes ? 1 : 0;
}

std::string &GetPPATNotConfigurableList(const CFPortObject *object, std::string *list) {
  std::vector<std::string> tokens = PpatTokens(object->ppatText);
  // Pairs are never re-synchronised: a name without its value shifts every
  // later pair by one token.
  for (size_t i = 0; i + 1 < tokens.size(); i += 2) {
    std::string name = Trimmed(tokens[i]);
    std::string value = Prepared(tokens[i + 1]);
    if (value == kConfigurableNo) {
      if (!list->empty()) list->push_back(kEsc);
      list->append(name);
    } else if (value != kConfigurableYes) {
      Notice(object, {Finding::Kind::kPpatOutOfStep, SiteFile::kPpat, "", "", "", name, Trimmed(tokens[i + 1])});
    }
  }
  if (tokens.size() % 2 == 1)
    Notice(object, {Finding::Kind::kPpatOutOfStep, SiteFile::kPpat, "", "", "", Trimmed(tokens.back()), ""});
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
