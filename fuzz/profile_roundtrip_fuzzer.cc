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

std::vector<std::string> Names(uint32_t h, const char *section) {
  std::vector<std::string> names;
  uint32_t size = 0;
  if (!ProtQueryProfileSize(h, section, nullptr, &size)) return names;
  std::string list(size + 1, '\0');
  ProtQueryProfileString(h, section, nullptr, nullptr, list.data(), size + 1);
  for (size_t pos = 0; pos < size; pos += std::strlen(list.c_str() + pos) + 1) names.emplace_back(list.c_str() + pos);
  return names;
}

std::string Value(uint32_t h, const std::string &section, const std::string &key) {
  uint32_t size = 0;
  if (!ProtQueryProfileSize(h, section.c_str(), key.c_str(), &size)) return "\x01missing";
  std::string value(size + 1, '\0');
  ProtQueryProfileString(h, section.c_str(), key.c_str(), nullptr, value.data(), size + 1);
  return value.c_str();
}

// Every entry, read in one batch as a caller that reads many in a row holds
// one: the reads agree with one another and the file is looked at once, not
// once a query.
Entries Snapshot(const std::string &path) {
  ruzivir::platform::BeginProfileBatch();
  Entries entries;
  uint32_t h = ProtOpenProfile(0, path.c_str());
  if (h < PROT_FIRST_HANDLE) std::abort();
  for (const std::string &section : Names(h, nullptr))
    for (const std::string &key : Names(h, section.c_str())) entries[{section, key}] = Value(h, section, key);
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
  Entries old = Snapshot(path);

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
  Entries now = Snapshot(path);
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
