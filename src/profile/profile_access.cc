#include "profile_access.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "c_boundary.h"
#include "cfg_string.h"
#include "ruzivir.h"
#include "text_rules.h"

namespace ruzivir {

NameWalk::NameWalk(uint32_t hini, const char *section) {
  GetHiniKeyValues(hini, section, nullptr, &text_, &size_);
  // The reported size never exceeds the text: a name list is never longer
  // than what was read, whatever the profile library counted.
  size_t usable = std::min<size_t>(size_, text_.size());
  remaining_ = usable > INT32_MAX ? INT32_MAX : static_cast<int32_t>(usable);
  list_ = text_.data();
}

size_t NameWalk::Bound() const {
  const char *begin = list_ + offset_;
  const char *end = begin + std::max<int32_t>(remaining_, 0);
  return static_cast<size_t>(std::count(begin, end, '\0')) + 1;
}

// Each name is taken off a window that ends right after its NUL, by the
// rule CFPortParseMultSections follows, so that a long list comes apart in
// linear time, with the counts it would have reached on the whole list, and
// without a heap block per name.
bool NameWalk::Next(std::string *name) {
  if (remaining_ <= 0) return false;
  const char *cursor = list_ + offset_;
  size_t length = ::strnlen(cursor, static_cast<size_t>(remaining_));
  int32_t window = static_cast<int32_t>(std::min<size_t>(length + 1, static_cast<size_t>(remaining_)));
  int32_t before = window;
  size_t taken = FirstNameLength(cursor, &window);
  int32_t used = before - window;
  offset_ += static_cast<size_t>(used);
  remaining_ -= used;
  name->assign(cursor, taken);
  return true;
}

ProfileValue ReadProfileValue(uint32_t hini, const char *section, const char *key) {
  ProfileValue value;
  GetHiniEntryValues(hini, section, &key, 1, &value);
  return value;
}

void VisitNameList(uint32_t hini, const char *section, const std::function<bool(const std::string &)> &visit) {
  NameWalk list(hini, section);
  std::string name;
  while (list.Next(&name))
    if (!name.empty() && !visit(name)) return;
}

std::vector<std::string> ReadNameList(uint32_t hini, const char *section) {
  std::vector<std::string> names;
  VisitNameList(hini, section, [&](const std::string &name) {
    names.push_back(name);
    return true;
  });
  return names;
}

std::string ReadFirstName(uint32_t hini, const char *section) {
  NameWalk list(hini, section);
  std::string name;
  list.Next(&name);
  return name;
}

bool WriteProfileValue(uint32_t hini, const char *section, const char *key, const char *value) {
  return PutHiniKeyValues(hini, section, key, value) == 0;
}

namespace {

// A text that none of these would change: no quote, blank or NUL in it.
bool Plain(const std::string &text) {
  for (char c : text)
    if (c == '"' || c == '\0' || platform::IsBlank(c)) return false;
  return true;
}

}  // namespace

std::string WithoutQuotes(std::string text) {
  if (Plain(text)) return text;
  CFPortRemoveQuotes(text.data());
  text.resize(std::char_traits<char>::length(text.c_str()));
  return text;
}

std::string PreparedName(std::string text) {
  // Quotes turned into blanks and then every blank removed: of the text
  // before its first NUL, the other characters stay, in their order.
  size_t kept = 0;
  for (char c : text) {
    if (c == '\0') break;
    if (c != '"' && !platform::IsBlank(c)) text[kept++] = c;
  }
  text.resize(kept);
  return text;
}

}  // namespace ruzivir
