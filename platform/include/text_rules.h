// The text rules every layer shares: blanks, the letter case of names, the
// ESC that separates the names of a list, and the hash of a name.
#ifndef RUZIVIR_PLATFORM_TEXT_RULES_H
#define RUZIVIR_PLATFORM_TEXT_RULES_H

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace ruzivir::platform {

// Separates the names of the library's lists (port lists, PPAT names, the
// prepared "PortName" lists).
constexpr char kEsc = '\x1b';

// Blanks are the space and the tab, nothing else.
constexpr bool IsBlank(char c) { return c == ' ' || c == '\t'; }

constexpr std::string_view TrimLeadingBlanks(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size() && IsBlank(text[begin])) ++begin;
  return text.substr(begin);
}
constexpr std::string_view TrimTrailingBlanks(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && IsBlank(text[end - 1])) --end;
  return text.substr(0, end);
}
constexpr std::string_view TrimBlanks(std::string_view text) { return TrimLeadingBlanks(TrimTrailingBlanks(text)); }

// Names are compared without regard to the case of A to Z, and of nothing
// else: other bytes, those of other alphabets included, compare as they are.
constexpr char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

inline bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0) return true;  // most names come as written
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}

std::string UpperCase(std::string_view text);

// A profile's names match trimmed and without regard to case: NameKey is the
// form both sides of such a match share, SameNameKey the match itself.
std::string NameKey(std::string_view name);
inline bool SameNameKey(std::string_view a, std::string_view b) {
  return EqualsIgnoringCase(TrimBlanks(a), TrimBlanks(b));
}

// FNV-1a, in the width a table needs.
template <typename Hash>
struct Fnv;
template <>
struct Fnv<uint32_t> {
  static constexpr uint32_t kOffset = 2166136261u, kPrime = 16777619u;
};
template <>
struct Fnv<uint64_t> {
  static constexpr uint64_t kOffset = 14695981039346656037ull, kPrime = 1099511628211ull;
};
template <typename Hash>
constexpr Hash FnvStep(Hash hash, uint32_t value) {
  return static_cast<Hash>((hash ^ value) * Fnv<Hash>::kPrime);
}
// The hash that names equal without regard to case share: FNV-1a of the
// bytes with A to Z upper-cased, from hash on.
template <typename Hash>
constexpr Hash CaseBlindFnv(std::string_view text, Hash hash = Fnv<Hash>::kOffset) {
  for (char c : text) hash = FnvStep(hash, static_cast<unsigned char>(UpperAscii(c)));
  return hash;
}

}  // namespace ruzivir::platform

#endif
