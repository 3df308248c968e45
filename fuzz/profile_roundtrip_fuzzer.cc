// Any bytes as a profile: read them, write one entry, read again. Every other
// entry and every other line must be unchanged and the written entry present,
// or the write refused and the file untouched.
#include <cstring>
#include <map>
#include <vector>

#include "fuzz_support.h"
#include "profile_batch.h"
#include "ruzivir_prot.h"

namespace {

using Entries = std::map<std::pair<std::string, std::string>, std::string>;

// Reads a profile's entries through the profile library's calls. Asked the
// size first, it reads each list and value as a caller that knows nothing of
// its length does: the size, then the text. Without, it reads the text alone
// into room the whole file bounds (a name with its NUL takes at most twice
// its line, a value less than the file), so that a run, which reads the file
// twice, asks the library half as often the second time and still tries both
// calls every run.
class Reader {
 public:
  Reader(uint32_t h, bool sizeFirst, size_t fileSize)
      : h_(h), sizeFirst_(sizeFirst), room_(sizeFirst ? 0 : 2 * fileSize + 2, '\0') {}

  std::vector<std::string> Names(const char *section) {
    std::vector<std::string> names;
    const char *list = nullptr;
    uint32_t size = 0;
    if (sizeFirst_) {
      if (!ProtQueryProfileSize(h_, section, nullptr, &size)) return names;
      sized_.assign(size + 1, '\0');
      ProtQueryProfileString(h_, section, nullptr, nullptr, sized_.data(), size + 1);
      list = sized_.c_str();
    } else {
      size = ProtQueryProfileString(h_, section, nullptr, nullptr, room_.data(), Room());
      if (size + 1 >= Room()) std::abort();  // the bound above does not hold
      list = room_.c_str();
    }
    for (size_t pos = 0; pos < size; pos += std::strlen(list + pos) + 1) names.emplace_back(list + pos);
    return names;
  }

  std::string Value(const std::string &section, const std::string &key) {
    if (sizeFirst_) {
      uint32_t size = 0;
      if (!ProtQueryProfileSize(h_, section.c_str(), key.c_str(), &size)) return kMissing;
      sized_.assign(size + 1, '\0');
      ProtQueryProfileString(h_, section.c_str(), key.c_str(), nullptr, sized_.data(), size + 1);
      return sized_.c_str();
    }
    uint32_t copied = ProtQueryProfileString(h_, section.c_str(), key.c_str(), nullptr, room_.data(), Room());
    if (copied >= Room()) std::abort();  // the bound above does not hold
    return copied == 0 ? kMissing : room_.c_str();
  }

 private:
  static constexpr const char *kMissing = "\x01missing";
  uint32_t Room() const { return static_cast<uint32_t>(room_.size()); }
  uint32_t h_;
  bool sizeFirst_;
  std::string room_, sized_;
};

// Every entry, read in one batch as a caller that reads many in a row holds
// one: the reads agree with one another and the file is looked at once, not
// once a query.
Entries Snapshot(const std::string &path, bool sizeFirst, size_t fileSize) {
  ruzivir::platform::BeginProfileBatch();
  Entries entries;
  uint32_t h = ProtOpenProfile(0, path.c_str());
  if (h < PROT_FIRST_HANDLE) std::abort();
  Reader read(h, sizeFirst, fileSize);
  for (const std::string &section : read.Names(nullptr))
    for (const std::string &key : read.Names(section.c_str())) entries[{section, key}] = read.Value(section, key);
  ProtCloseProfile(h, 0);
  if (ruzivir::platform::EndProfileBatch() != PROT_NO_ERROR) std::abort();  // reads write nothing
  return entries;
}

std::string Trim(std::string text) {
  size_t begin = text.find_first_not_of(" \t"), end = text.find_last_not_of(" \t");
  return begin == std::string::npos ? "" : text.substr(begin, end - begin + 1);
}

// Upper-cases A to Z, as the profile library compares names.
std::string Key(const std::string &name) {
  std::string key = Trim(name);
  for (char &c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string path = ruzivir::fuzz::PathOf("profile.ini");
  std::string before(reinterpret_cast<const char *>(data), size);
  ruzivir::fuzz::FreshSite({{"profile.ini", before}});
  Entries old = Snapshot(path, true, before.size());

  // The entry to write: an existing one, a new key of an existing section, or a new section.
  std::string section = "FuzzSection", key = "FuzzKey", value = "fuzz value";
  if (!old.empty() && size > 0) {
    auto it = old.begin();
    std::advance(it, data[0] % old.size());
    section = it->first.first;
    if (data[size - 1] % 2) key = it->first.second;
  }
  uint32_t h = ProtOpenProfile(0, path.c_str());
  uint32_t rc = ProtWriteProfileString(h, section.c_str(), key.c_str(), value.c_str());
  ProtCloseProfile(h, 0);
  std::string after = ruzivir::fuzz::ReadBytes(path);
  if (rc != PROT_NO_ERROR) {
    if (after != before) std::abort();  // a refused write touches nothing
    return 0;
  }
  // Every other line is unchanged: what differs lies inside one line, or is
  // inserted between lines.
  size_t prefix = 0;
  while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix]) ++prefix;
  size_t suffix = 0;
  while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
         before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
    ++suffix;
  std::string removed = before.substr(prefix, before.size() - prefix - suffix);
  if (removed.find('\n') != std::string::npos) std::abort();
  Entries now = Snapshot(path, false, after.size());
  bool written = false;
  for (auto &[where, text] : now) {
    if (Key(where.first) == Key(section) && Key(where.second) == Key(key)) {
      if (text != value) std::abort();  // exactly the bytes written
      written = true;
      continue;
    }
    auto was = old.find(where);
    if (was == old.end() || was->second != text) std::abort();
  }
  for (auto &[where, text] : old) {
    bool target = Key(where.first) == Key(section) && Key(where.second) == Key(key);
    if (!target && now.find(where) == now.end()) std::abort();
  }
  if (!written) std::abort();
  return 0;
}
