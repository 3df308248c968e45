// Tables for people, JSON for scripts, and the helpers both share.
#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <iostream>

#include "tool.h"

namespace ruzivir::tool {

// Prints answers on standard output, as aligned tables or as JSON, and errors and notes on
// standard error, so that scripts can read the one without the other. Notes depend on a quiet flag
// shared by the whole process, which SetQuiet must set before the first note; errors ignore it.
// The remaining helpers turn the library's C strings and nodes into C++ values or free them.
std::vector<std::string> SplitEscList(const char *list) {
  std::vector<std::string> items;
  if (list == nullptr || list[0] == '\0') return items;
  std::string text(list);
  size_t pos = 0;
  for (;;) {
    size_t esc = text.find(platform::kEsc, pos);
    // Two separators in a row, or one at the end, yield an empty item.
    items.push_back(text.substr(pos, esc == std::string::npos ? std::string::npos : esc - pos));
    if (esc == std::string::npos) break;
    pos = esc + 1;
  }
  return items;
}

// Takes ownership: the text must come from malloc and may not be used afterwards.
std::string TakeString(char *text) {
  if (text == nullptr) throw ToolError{"out of memory", kNotFound};
  std::string copy(text);
  std::free(text);
  return copy;
}

// The strings go first, since their pointers are read from the node.
void FreeNode(CFPortNode *node) {
  if (node == nullptr) return;
  for (char *text : {node->portName, node->sectionName, node->pcmName}) std::free(text);
  std::free(node);
}

void PrintTable(const std::vector<std::vector<std::string>> &rows) {
  std::vector<size_t> widths;
  for (const auto &row : rows)
    for (size_t i = 0; i < row.size(); ++i) {
      // Rows may differ in length; as i rises from 0, one new column at a time is enough.
      if (widths.size() <= i) widths.push_back(0);
      widths[i] = std::max(widths[i], row[i].size());
    }
  for (const auto &row : rows) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      // Pads to the column's width plus two: a cell of 3 in a column of 5 gets 4 spaces. The last
      // cell gets none, so lines have no padding at their end.
      if (i + 1 < row.size()) line += std::string(widths[i] - row[i].size() + 2, ' ');
    }
    std::cout << line << "\n";
  }
}

void PrintJson(const nlohmann::json &object) {
  // The version is added here for all output, so callers must not use that key.
  assert(object.is_object() && !object.contains("version"));
  nlohmann::json out = object;
  out["version"] = kJsonVersion;
  std::cout << out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

// Each line of a message carries the prefix, also one that a quoted name breaks.
void PrintError(const std::string &message) {
  std::string text = "ruzivir: ";
  for (char c : message) text += c == '\n' ? std::string("\nruzivir: ") : std::string(1, c);
  std::cerr << text << "\n";
}

int ReportFailure(const std::string &message, int status, bool json) {
  PrintError(message);
  if (json) PrintJson({{"error", {{"message", message}, {"status", status}}}});
  return status;
}

namespace {
bool g_quiet = false;
}  // namespace

void SetQuiet(bool quiet) { g_quiet = quiet; }

void PrintNote(const std::string &message) {
  if (!g_quiet) PrintError(message);
}

nlohmann::json WritesJson(const std::vector<ProfileWrite> &writes) {
  nlohmann::json list = nlohmann::json::array();
  for (const ProfileWrite &w : writes) {
    // The old value is null when the key did not exist, and "" when it was empty.
    list.push_back({{"file", w.file}, {"section", w.section}, {"key", w.key},
                    {"old", w.existed ? nlohmann::json(w.oldValue) : nlohmann::json()}, {"new", w.newValue}});
  }
  return list;
}

void PrintWrites(const std::vector<ProfileWrite> &writes, bool dryRun) {
  if (writes.empty()) return;
  std::cout << "\n" << (dryRun ? "Opening would write:" : "Opening wrote:") << "\n";
  std::vector<std::vector<std::string>> rows{{"  FILE", "SECTION", "KEY", "OLD", "NEW"}};
  for (const ProfileWrite &w : writes)
    rows.push_back({"  " + w.file, w.section, w.key, w.existed ? w.oldValue : "(none)", w.newValue});
  PrintTable(rows);
}

int32_t ParsePortType(const std::string &type) {
  if (type == "com" || type == "1") return 1;
  if (type == "card" || type == "2") return 2;
  if (type == "driver" || type == "3") return 3;
  if (type == "all" || type == "4") return 4;
  throw ToolError{"unknown port type '" + type + "' (com, card, driver or all)", kUsage};
}

}  // namespace ruzivir::tool
