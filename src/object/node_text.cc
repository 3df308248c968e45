/*
 * Stores an optional string in a small byte buffer, with short texts in place and longer ones in
 * an owned heap block. One tag byte tells the state: absent, in a block, or else the length of the
 * text in place. Assign builds both forms, and moves hand the raw bytes over.
 */
#include "object/node_text.h"

#include <cstring>
#include <limits>
#include <stdexcept>

namespace ruzivir {

char *NodeText::Block() const noexcept {
  assert(Tag() == kInBlock);
  char *block = nullptr;
  std::memcpy(&block, bytes_, sizeof(block));
  return block;
}

const char *NodeText::c_str() const noexcept {
  assert(has_value());
  return Tag() == kInBlock ? Block() : reinterpret_cast<const char *>(bytes_);
}

size_t NodeText::size() const noexcept {
  assert(has_value());
  if (Tag() != kInBlock) return Tag();
  uint32_t size = 0;
  // In block form the 32-bit length lies directly behind the pointer.
  std::memcpy(&size, bytes_ + sizeof(char *), sizeof(size));
  return size;
}

void NodeText::reset() noexcept {
  if (Tag() == kInBlock) delete[] Block();
  bytes_[kTag] = kAbsent;
}

void NodeText::Assign(std::string_view text) {
  if (text.size() <= kInPlace) {
    // text may be this very one's: memmove, and the tag only afterwards.
    char *old = Tag() == kInBlock ? Block() : nullptr;
    if (!text.empty()) std::memmove(bytes_, text.data(), text.size());  // an empty view may have no data
    bytes_[text.size()] = '\0';
    bytes_[kTag] = static_cast<unsigned char>(text.size());
    // Freed last, because text may be a view into this block.
    delete[] old;
    return;
  }
  // Checked before anything changes, so a text too long for the 32-bit length leaves the old value
  // intact.
  if (text.size() > std::numeric_limits<uint32_t>::max()) throw std::length_error("node text");
  char *block = new char[text.size() + 1];
  std::memcpy(block, text.data(), text.size());
  block[text.size()] = '\0';
  // The old block goes only after the copy: text may point into it, and a failed allocation must
  // not lose the old value.
  reset();
  auto size = static_cast<uint32_t>(text.size());
  std::memcpy(bytes_, &block, sizeof(block));
  std::memcpy(bytes_ + sizeof(char *), &size, sizeof(size));
  bytes_[kTag] = kInBlock;
}

NodeText::NodeText(NodeText &&other) noexcept {
  std::memcpy(bytes_, other.bytes_, sizeof(bytes_));
  // Marking the source absent leaves a single owner for the block.
  other.bytes_[kTag] = kAbsent;
}

NodeText &NodeText::operator=(const NodeText &other) {
  if (this == &other) return *this;
  if (!other) {
    reset();
    return *this;
  }
  Assign(*other);
  return *this;
}

NodeText &NodeText::operator=(NodeText &&other) noexcept {
  // Without this check, reset would free the very block about to be taken over.
  if (this == &other) return *this;
  reset();
  std::memcpy(bytes_, other.bytes_, sizeof(bytes_));
  other.bytes_[kTag] = kAbsent;
  return *this;
}

NodeText &NodeText::operator=(std::string_view text) {
  Assign(text);
  return *this;
}

std::optional<std::string> NodeText::Copy() const {
  if (!has_value()) return std::nullopt;
  return std::string(**this);
}

}  // namespace ruzivir
