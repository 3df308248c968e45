// The coprocessor cards: one card profile section per configured card.
#include "discovery/discovery.h"
#include "discovery/discovery_observer.h"
#include "object/port_slots.h"
#include "profile/profile_access.h"
#include "ruzivir_prot.h"
#include "util/text.h"

namespace ruzivir {

namespace {

struct CardTypeInfo {
  int32_t firstPort, lastPort;
  const char *text;
};

// Card type codes 0 to 4. "Duoline  card" has two blanks: it is the text the
// configuration programs have always shown.
constexpr CardTypeInfo kCardTypes[] = {
    {0, 1, "Duoline  card"},
    {0, 7, "Octoline Model 2"},
    {0, 7, "Octoline/S card"},
    {0, 7, "Linebank/C"},
    {0, 0, "Zanto Solo card or an X.25 Uniport card"},
};

// Interface type codes 1 to 4.
constexpr const char *kInterfaceTexts[] = {"RS232 interface", "RS422 interface", "V.35 interface", "X.21 interface"};

constexpr size_t kCardTextBuffer = 60;

std::string CardTextBuffer(const char *text) {
  std::string buffer(text);
  buffer.reserve(kCardTextBuffer);
  return buffer;
}

}  // namespace

void ConfigureCard(CFPortObject *object, const std::string &sectionName, uint32_t cardProfile) {
  int n = CardNumberOf(sectionName);
  if (n >= kCardCount) {
    // Cards 8 and 9 have no place in the card table: nothing is read or written.
    Notice(object, {Finding::Kind::kCardNumberOutOfRange, SiteFile::kCards, "", sectionName, "", "", ""});
    return;
  }
  PortCard &card = object->cards[static_cast<size_t>(n)];
  card.configured = 1;
  card.sectionName = sectionName;
  const char *section = sectionName.c_str();
  card.cardType = DecimalValue(ReadProfileValue(cardProfile, section, "KOPCARDTYPE").text);
  card.microcode = ReadProfileValue(cardProfile, section, "KOPMICROCODE").text;
  if (card.cardType >= 0 && card.cardType <= 4) {
    const CardTypeInfo &info = kCardTypes[card.cardType];
    card.firstPort = info.firstPort;
    card.lastPort = info.lastPort;
    card.cardText = CardTextBuffer(info.text);
  } else {
    Notice(object, {Finding::Kind::kCardTypeUnknown, SiteFile::kCards, "", sectionName, "KOPCARDTYPE",
                    std::to_string(card.cardType), ""});
  }
  // A card port the PPAT file lists but the port profile does not know is not
  // there; ports the PPAT file does not list keep their presence.
  for (int p = card.firstPort; p >= 0 && p <= card.lastPort && p < kPortsPerCard; ++p) {
    std::string portName = CardPortName(n, p);
    if (IsPortInPPATList(object, portName.c_str()) == 1 &&
        !ReadProfileValue(object->hiniPorts, portName.c_str(), "PORTNAME").Found()) {
      object->cardPorts[static_cast<size_t>(n)][static_cast<size_t>(p)].present = 0;
    }
  }
  card.interfaceType = DecimalValue(ReadProfileValue(cardProfile, section, "KOPPORTTYPE").text);
  if (card.interfaceType >= 1 && card.interfaceType <= 4) {
    card.interfaceText = CardTextBuffer(kInterfaceTexts[card.interfaceType - 1]);
  } else {
    Notice(object, {Finding::Kind::kInterfaceTypeUnknown, SiteFile::kCards, "", sectionName, "KOPPORTTYPE",
                    std::to_string(card.interfaceType), ""});
  }
}

void ConfigureCards(CFPortObject *object, const char *cardProfile) {
  uint32_t profile = ProtOpenProfile(0, cardProfile);
  if (profile < PROT_FIRST_HANDLE) return;
  try {
    for (const std::string &section : ReadNameList(profile, nullptr)) ConfigureCard(object, section, profile);
  } catch (...) {
    ProtCloseProfile(profile, 0);
    throw;
  }
  ProtCloseProfile(profile, 0);
}

}  // namespace ruzivir
