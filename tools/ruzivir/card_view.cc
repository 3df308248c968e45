/*
 * Turns a card into one JSON object; a text the card lacks becomes null instead of dropping its
 * field, so scripts can rely on the same keys for every card.
 */
#include "card_view.h"

namespace ruzivir::tool {

nlohmann::json CardJson(const inspect::Card &card) {
  auto text = [](const std::optional<std::string> &s) { return s ? nlohmann::json(*s) : nlohmann::json(); };
  return {{"card", card.number},           {"configured", card.configured},
          {"cardType", card.cardType},     {"cardText", text(card.cardText)},
          {"interfaceType", card.interfaceType}, {"interfaceText", text(card.interfaceText)},
          {"microcode", text(card.microcode)},   {"firstPort", card.firstPort},
          {"lastPort", card.lastPort}};
}

}  // namespace ruzivir::tool
