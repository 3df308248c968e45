// The edits of one profile made in a batch, kept compactly so that they can be
// made again on the file as another writer left it.
#ifndef RUZIVIR_PLATFORM_PROFILE_EDIT_LOG_H
#define RUZIVIR_PLATFORM_PROFILE_EDIT_LOG_H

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
  // one edit. Never throws: a pass without the memory for it waits.
  void MergeWhenLarge() noexcept;
  // Makes every edit, in order; true when the document changed.
  bool ApplyTo(ProfileDocument &document) const;
  size_t size() const { return count_; }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  static constexpr unsigned kPageBits = 16;  // a position: page number, then the place in it
  static constexpr uint32_t kPlaceMask = (1u << kPageBits) - 1;
  static constexpr size_t kPageSize = size_t{1} << kPageBits;
  // What a 32-bit position reaches, short of the two it keeps for no text and the empty one.
  static constexpr size_t kPageCount = (size_t{1} << (32 - kPageBits)) - 1;
  // A text longer than this gets pages of its own rather than waste the rest of one.
  static constexpr size_t kLongText = kPageSize / 4;
  // An edit's texts, as positions in the pages. A key of kNone removes the
  // section, a value of kNone the key.
  struct Record {
    uint32_t section, key, value;
  };

  // Texts packed into pages of one size, each after its length; a position
  // is a page number and the place in that page. A long text gets pages of
  // its own, held by the first of its numbers.
  class Texts {
   public:
    static constexpr uint32_t kEmpty = kNone - 1;  // the empty text takes no room

    uint32_t Place(std::string_view text);
    std::string_view At(uint32_t at) const {
      if (at == kEmpty) return {};
      const auto *bytes = reinterpret_cast<const unsigned char *>(pages_[at >> kPageBits].get() + (at & kPlaceMask));
      size_t length = 0;
      for (int shift = 0;; shift += 7) {
        length |= static_cast<size_t>(*bytes & 0x7F) << shift;
        if ((*bytes++ & 0x80) == 0) break;
      }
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
