// A port's name, section name or PCM name as its node keeps it.
//
// A site holds tens of thousands of nodes, each with three such texts, and
// nearly every one is a short name: a text keeps up to kInPlace bytes inside
// its 16 bytes, and only a longer one has a block of its own. Absent differs
// from empty, as in the records handed to callers.
//
// Layout (bytes_, 16):
//   [15]        tag: kAbsent, kInBlock, or the length of a text in place
//   in place    [0, length) the text, [length] a NUL
//   in a block  [0, 8) the block (new char[size + 1], NUL-terminated),
//               [8, 12) its size as uint32
#ifndef RUZIVIR_OBJECT_NODE_TEXT_H
#define RUZIVIR_OBJECT_NODE_TEXT_H

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ruzivir {

class NodeText {
 public:
  NodeText() noexcept { bytes_[kTag] = kAbsent; }
  // Implicit, as a std::optional<std::string> takes a string.
  NodeText(std::string_view text) : NodeText() { Assign(text); }
  NodeText(const NodeText &other) : NodeText() {
    if (other) Assign(*other);
  }
  NodeText(NodeText &&other) noexcept;
  NodeText &operator=(const NodeText &other);
  NodeText &operator=(NodeText &&other) noexcept;
  NodeText &operator=(std::string_view text);
  ~NodeText() { reset(); }

  bool has_value() const noexcept { return Tag() != kAbsent; }
  explicit operator bool() const noexcept { return has_value(); }
  std::string_view operator*() const noexcept {
    assert(has_value());
    return {c_str(), size()};
  }
  // The text, NUL-terminated; only of a text that is present.
  const char *c_str() const noexcept;
  size_t size() const noexcept;
  std::string_view value_or(std::string_view absent) const noexcept { return has_value() ? **this : absent; }
  std::optional<std::string> Copy() const;
  void reset() noexcept;

 private:
  static constexpr size_t kTag = 15;
  static constexpr size_t kInPlace = kTag - 1;  // room for the NUL
  static constexpr uint8_t kAbsent = 0xFF;
  static constexpr uint8_t kInBlock = 0xFE;
  static_assert(kInPlace < kInBlock, "a length in place is told from both kept tags");

  uint8_t Tag() const noexcept { return bytes_[kTag]; }
  char *Block() const noexcept;
  // Replaces the text; nothing changed when it throws.
  void Assign(std::string_view text);

  alignas(char *) unsigned char bytes_[16];
};

static_assert(sizeof(NodeText) == 16, "a node text is 16 bytes");

}  // namespace ruzivir

#endif
