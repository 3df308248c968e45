// The edits of one profile made in a batch, kept compactly so that they can be
// made again on the file as another writer left it.
#ifndef RUZIVIR_PLATFORM_PROFILE_EDIT_LOG_H
#define RUZIVIR_PLATFORM_PROFILE_EDIT_LOG_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "profile_document.h"

namespace ruzivir::platform {

class EditLog {
 public:
  // Keeps a copy of edit's texts. Once the values pass a size worth an
  // index, a key set again while no later edit removed it or its section
  // gives its value to the edit that set it first instead of adding one, so
  // that a key written again and again in one batch keeps one edit.
  void Add(const ProfileEdit &edit);
  // Makes every edit, in order; true when the document changed.
  bool ApplyTo(ProfileDocument &document) const;
  size_t size() const { return records_.size(); }

 private:
  // Texts of an edit in text_: section and key at names, the value at value.
  struct Record {
    size_t names = 0, value = 0, valueLength = 0, sectionLength = 0, keyLength = 0;
    ProfileEdit::Kind kind = ProfileEdit::Kind::kSet;
  };
  ProfileEdit EditOf(const Record &record) const;
  size_t Append(std::string_view text);
  void Index(size_t record);
  bool TakesThePlaceOfAnEarlierSet(const ProfileEdit &edit);
  void DropOldValuesWhenWasteful();

  std::string text_;
  std::vector<Record> records_;
  std::unordered_map<uint64_t, size_t> lastSet_;  // hash of section and key -> record
  size_t valueBytes_ = 0;
  size_t replacedBytes_ = 0;  // of values no record refers to any longer
  bool indexed_ = false;
};

}  // namespace ruzivir::platform

#endif
