#include "profile_access.h"

#include <cstdlib>

#include "c_boundary.h"
#include "cfg_string.h"
#include "ruzivir.h"

namespace ruzivir {

namespace {

// A name list as CfPortGetHiniKeyValues hands it out, taken apart name by name.
class NameList {
 public:
  NameList(uint32_t hini, const char *section) {
    CfPortGetHiniKeyValues(hini, section, nullptr, &list_, &size_);
    remaining_ = size_ > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size_);
    if (list_ == nullptr) remaining_ = 0;
  }
  ~NameList() { std::free(list_); }
  NameList(const NameList &) = delete;
  NameList &operator=(const NameList &) = delete;

  bool Next(std::string *name) {
    if (remaining_ <= 0) return false;
    char *taken = CFPortParseMultSections(&list_, &remaining_);
    if (taken == nullptr) throw std::bad_alloc();
    name->assign(taken);
    std::free(taken);
    return true;
  }

 private:
  char *list_ = nullptr;
  uint32_t size_ = 0;
  int32_t remaining_ = 0;
};

}  // namespace

ProfileValue ReadProfileValue(uint32_t hini, const char *section, const char *key) {
  ProfileValue value;
  char *text = nullptr;
  value.result = CfPortGetHiniKeyValues(hini, section, key, &text, &value.size);
  if (text == nullptr) throw std::bad_alloc();
  value.text.assign(text);
  std::free(text);
  return value;
}

std::vector<std::string> ReadNameList(uint32_t hini, const char *section) {
  std::vector<std::string> names;
  NameList list(hini, section);
  std::string name;
  while (list.Next(&name))
    if (!name.empty()) names.push_back(name);
  return names;
}

std::string ReadFirstName(uint32_t hini, const char *section) {
  NameList list(hini, section);
  std::string name;
  list.Next(&name);
  return name;
}

void WriteProfileValue(uint32_t hini, const char *section, const char *key, const char *value) {
  CfPortPutHiniKeyValues(hini, section, key, value);
}

std::string WithoutQuotes(std::string text) {
  CFPortRemoveQuotes(text.data());
  text.resize(std::char_traits<char>::length(text.c_str()));
  return text;
}

std::string PreparedName(std::string text) {
  text = WithoutQuotes(std::move(text));
  platform::CfgRemoveSpace(text.data());
  text.resize(std::char_traits<char>::length(text.c_str()));
  return text;
}

}  // namespace ruzivir
