// One card as every command shows it to scripts: one JSON object
// with the same fields wherever a card appears (list cards, report).
#ifndef RUZIVIR_TOOL_CARD_VIEW_H
#define RUZIVIR_TOOL_CARD_VIEW_H

#include <nlohmann/json.hpp>

#include "port_inspection.h"

namespace ruzivir::tool {

// What the card profile gives of the card: number, card and interface type
// with their texts, microcode and range of ports (-1 when it has none).
nlohmann::json CardJson(const inspect::Card &card);

}  // namespace ruzivir::tool

#endif
