// The edits of one profile made in a batch, kept compactly so that they can be
// made again on the file as another writer left it.
//
// Record (12 bytes): three positions of texts, one record an edit, in the
// order of the edits (the merge pass drops a set of a key set before, whose
// value goes to the earlier record).
//   section  uint32  the section's name; never kNone
//   key      uint32  the key's name; kNone: the edit removes the section
//                    (value is kNone too)
//   value    uint32  the value; kNone: the edit removes the key
// Records stand in chunks of kChunk (2048) that never move as the log grows:
// records [0, count_) are live and there are exactly as many chunks as they
// fill, whole or in part.
//
// Position (uint32): bits 31 to 16 a page number, bits 15 to 0 the place in
// that page. Page numbers go from 0 to kPageCount - 1 (65534), so that no
// position of a text lies on page 65535, which holds the two kept values:
// kNone (0xFFFFFFFF, no text) and Texts::kEmpty (0xFFFFFFFE, the empty text,
// which takes no room).
//
// Text (in the pages): its length in 7-bit groups, lowest first, the top bit
// of each byte set when another follows (1 to 5 bytes), then its bytes; no
// terminator. A text whose length and bytes take at most kLongText (16 KiB)
// goes in a shared page of kPageSize (64 KiB): the page being filled (page_,
// its first pageUsed_ bytes taken) when the rest of it holds the text, else a
// new one, and it always ends inside its page. A longer text gets a block of
// exactly its size, at place 0 of a new page number; the other numbers it
// spans are taken too, with null pages, so that the page count bounds the
// bytes held. Pages and the places taken in them only grow, but for Undo,
// which takes back the last Add's, and the repack, which copies the texts
// still used into fresh pages.
//
// Texts are shared: a record's section, and its key, may be the position an
// earlier record placed, when the same name was one of the recent names
// (the last section, the last two keys); its value may be its section's. RecentName keeps such a position
// with a view of its text, valid while its page is held.
#ifndef RUZIVIR_PLATFORM_PROFILE_EDIT_LOG_H
#define RUZIVIR_PLATFORM_PROFILE_EDIT_LOG_H

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "profile_document.h"

namespace ruzivir::platform {

class EditLog {
 public:
  // A name of a record just before, kept once for a run of writes: where it
  // stands in the pages, and its text there.
  struct RecentName {
    uint32_t at = UINT32_MAX;
    std::string_view text;
  };
  // Where the log stood before an Add, to take that Add back.
  struct Mark {
    size_t records = 0;
    size_t pages = 0, page = 0, pageUsed = 0;
    bool filling = false;
    RecentName section, keys[2];
  };

  // Keeps a copy of edit's texts. Nothing is changed when it throws.
  Mark Add(const ProfileEdit &edit);
  // Takes back the Add that returned mark, the last one made.
  void Undo(const Mark &mark);
  // Once the log has grown to a size worth a pass, a key set again while no
  // later edit removed it or its section gives its value to the edit that
  // set it first, so that a key written again and again in one batch keeps
  // one edit. A log of edits of something new each holds about the texts of
  // the document it makes (documentBytes): only past twice that is a pass
  // worth its cost.
  // Never throws: a pass without the memory for it waits.
  void MergeWhenLarge(size_t documentBytes) noexcept;
  // Makes every edit, in order; true when the document changed.
  bool ApplyTo(ProfileDocument &document) const;
  size_t size() const { return count_; }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  static constexpr unsigned kPageBits = 16;
  static constexpr uint32_t kPlaceMask = (1u << kPageBits) - 1;
  static constexpr size_t kPageSize = size_t{1} << kPageBits;
  static constexpr size_t kPageCount = (size_t{1} << (32 - kPageBits)) - 1;
  static constexpr size_t kLongText = kPageSize / 4;
  static_assert(((kPageCount - 1) << kPageBits | kPlaceMask) < kNone - 1,
                "no position of a text reaches the two kept values");
  struct Record {
    uint32_t section, key, value;
  };
  static_assert(sizeof(Record) == 12 && offsetof(Record, key) == 4 && offsetof(Record, value) == 8,
                "a record is three positions, packed");

  class Texts {
   public:
    static constexpr uint32_t kEmpty = kNone - 1;

    uint32_t Place(std::string_view text);
    std::string_view At(uint32_t at) const {
      assert(at != kNone);
      if (at == kEmpty) return {};
      size_t page = at >> kPageBits, place = at & kPlaceMask;
      assert(page < pages_.size() && pages_[page] != nullptr);
      const auto *start = reinterpret_cast<const unsigned char *>(pages_[page].get() + place);
      const unsigned char *bytes = start;
      size_t length = 0;
      for (int shift = 0;; shift += 7) {
        length |= static_cast<size_t>(*bytes & 0x7F) << shift;
        if ((*bytes++ & 0x80) == 0) break;
      }
      // A text past place 0 is in a shared page and ends inside it, inside
      // the part taken when it is the page being filled.
      assert(place == 0 || place + static_cast<size_t>(bytes - start) + length <= kPageSize);
      assert(!(filling_ && page == page_) || place + static_cast<size_t>(bytes - start) + length <= pageUsed_);
      return {reinterpret_cast<const char *>(bytes), length};
    }
    size_t Bytes() const;
    void Save(EditLog::Mark *mark) const;
    void Restore(const EditLog::Mark &mark);

   private:
    std::vector<std::unique_ptr<char[]>> pages_;
    size_t page_ = 0;         // the page being filled, when pageUsed_ < its size
    size_t pageUsed_ = 0;
    bool filling_ = false;
  };

  Record &At(size_t i) { return chunks_[i / kChunk][i % kChunk]; }
  const Record &At(size_t i) const { return chunks_[i / kChunk][i % kChunk]; }
  ProfileEdit EditOf(const Record &record) const;
  // Where text stands among the recent names, moved to the front; placed
  // there first when it is none of them.
  uint32_t SharedOrPlaced(RecentName *recent, size_t count, std::string_view text);
  size_t Bytes() const;
  void MergeRepeatedSets();
  void RepackTexts();

  static constexpr size_t kMergeFrom = 1 << 20;  // bytes of log before the first pass
  static constexpr size_t kChunk = 2048;  // records per chunk: no copy as the log grows
  std::vector<std::unique_ptr<Record[]>> chunks_;
  size_t count_ = 0;
  Texts texts_;
  // Writes come in runs on one section, and a run sets the same few keys in
  // each section.
  RecentName recentSection_, recentKeys_[2];
  size_t mergeAt_ = kMergeFrom;
};

}  // namespace ruzivir::platform

#endif
