// Everything callers can learn of a generated site of the benchmark's kind
// (lists, node copies, key values through the whole chain, section names and
// the bytes opening writes), after a first and a second open, digested and
// compared with the digest of the answers as they were before opening was
// made faster. A change of any answer changes the digest.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "object/port_object.h"
#include "site_generator.h"
#include "test_support.h"

namespace ruzivir::test {
namespace {

// FNV-1a, 64 bits: the same value on every platform and library.
uint64_t Digest(const std::string &text) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

std::string NodeText(CFPortObject *object, const std::string &name) {
  CFPortNode *node = nullptr;
  if (CFPortGetPortNode(object, name.c_str(), kAllPortTypes, &node) == 0) return "none";
  auto text = [](const char *s) { return s == nullptr ? std::string("(null)") : std::string(s); };
  std::string line = std::to_string(node->assigned) + " " + std::to_string(node->defined) + " " +
                     std::to_string(node->nifProfile != 0) + " " + text(node->portName) + " " + text(node->sectionName) +
                     " " + std::to_string(node->present) + " " + std::to_string(node->lineProtocolFlag) + " " +
                     std::to_string(node->nonSwitched) + " " + text(node->pcmName) + " " +
                     std::to_string(node->portType) + " " + std::to_string(node->configurable);
  for (const char *key : {"PORTNAME", "LINEPROTOCOL", "CONNTYPE", "TITLE", "WINDOW", "MTU", "TIMEOUT", "NOWHERE"}) {
    char *value = nullptr;
    CFPortGetPortKeyValue(object, node, key, &value);
    line += std::string(" ") + key + "=" + Take(value);
  }
  char *section = nullptr;
  int found = CFPortGetPortSecName(object->hiniDefinitions, name.c_str(), &section);
  line += " section " + std::to_string(found) + ":" + Take(section);
  FreeExternalNode(node);
  return line;
}

// Every list, then every listed port's node and values.
std::string Answers(CFPortObject *object) {
  std::string text;
  std::vector<std::string> names;
  for (int32_t type = 1; type <= 4; ++type) {
    for (auto query : {CFPortGetAvailPorts, CFPortGetXPorts, CFPortGetAssignedPorts, CFPortGetUnAssignedPorts}) {
      char *list = nullptr;
      query(object, type, &list);
      text += Esc(Take(list)) + "\n";
    }
  }
  for (int32_t card = 0; card < kCardCount; ++card) {
    char *list = nullptr;
    CFPortGetAvailZantoPorts(object, card, &list);
    text += Esc(Take(list)) + "\n";
  }
  char *cards = nullptr;
  CFPortGetConfigZantoCards(object, &cards);
  text += Esc(Take(cards)) + "\n";
  for (int32_t type = 1; type <= 3; ++type) {
    char *list = nullptr;
    CFPortGetXPorts(object, type, &list);
    std::string items = Take(list);
    // Past the head: "PORTTYPE", ESC, the type.
    for (size_t at = items.find('\x1b', items.find('\x1b') + 1); at != std::string::npos;) {
      size_t next = items.find('\x1b', at + 1);
      names.push_back(items.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1));
      at = next;
    }
  }
  for (const std::string &name : names) text += name + ": " + NodeText(object, name) + "\n";
  return text;
}

TEST(GeneratedSiteAnswers, StayTheSameAfterFirstAndSecondOpen) {
  Site site;
  bench::GenerateSite(site.dir.path(), 1);
  std::string all;
  for (int open = 0; open < 2; ++open) {
    CFPortObject *object = site.Open();
    all += Answers(object);
    CFPortCloseObject(object, 0);
    all += ReadFile(site.definitions) + ReadFile(site.ports);
  }
  uint64_t digest = Digest(all);
  if (digest != 0xf87d97c472d06a69ull) {
    std::string kept = std::string(::testing::TempDir()) + "generated_site_answers.txt";
    WriteFile(kept, all);
    ADD_FAILURE() << "answers changed; they are in " << kept << std::hex << ", digest 0x" << digest;
  }
}

}  // namespace
}  // namespace ruzivir::test
