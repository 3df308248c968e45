// profile: the profile utilities on any profile file.
#include <cstdlib>
#include <iostream>

#include "object/port_mutex.h"
#include "ruzivir_prot.h"
#include "tool.h"

namespace ruzivir::tool {

namespace {

struct ProfileOptions {
  std::string action, file, to;
  std::vector<std::string> args;
};

// How many arguments each action takes after the file.
size_t ArgumentCount(const std::string &action) {
  if (action == "sections") return 0;
  if (action == "keys" || action == "remove-section") return 1;
  if (action == "get" || action == "copy" || action == "rename") return 2;
  return 3;  // set
}

class Profile {
 public:
  explicit Profile(const std::string &path) : path_(path), hini_(ProtOpenProfile(0, path.c_str())) {
    if (hini_ < PROT_FIRST_HANDLE)
      throw ToolError{"cannot open profile '" + path + "': " + ProfileErrorText(hini_), kNotFound};
  }
  ~Profile() { ProtCloseProfile(hini_, 0); }
  uint32_t hini() const { return hini_; }
  const std::string &path() const { return path_; }

 private:
  std::string path_;
  uint32_t hini_;
};

std::vector<std::string> NameList(uint32_t hini, const char *section) {
  char *list = nullptr;
  uint32_t size = 0;
  CfPortGetHiniKeyValues(hini, section, nullptr, &list, &size);
  int32_t remaining = static_cast<int32_t>(size);
  std::vector<std::string> names;
  while (remaining > 0) {
    std::string name = TakeString(CFPortParseMultSections(&list, &remaining));
    if (!name.empty()) names.push_back(name);
  }
  std::free(list);
  return names;
}

void Print(const Invocation &invocation, const std::vector<std::string> &lines) {
  if (invocation.global.json) PrintJson(lines);
  else
    for (const std::string &line : lines) std::cout << line << "\n";
}

void Write(const Profile &profile, const char *section, const char *key, const char *value) {
  uint32_t rc = ProtWriteProfileString(profile.hini(), section, key, value);
  if (rc != PROT_NO_ERROR) throw ToolError{"cannot write '" + profile.path() + "': " + ProfileErrorText(rc), kNotFound};
}

int RunProfile(const Invocation &invocation, const ProfileOptions &options) {
  if (options.args.size() != ArgumentCount(options.action))
    throw ToolError{"profile " + options.action + " takes " + std::to_string(ArgumentCount(options.action)) +
                        " argument(s) after the file; see ruzivir profile --help",
                    kUsage};
  // serialise the edits with every other user of the library
  if (!BringPortMutexIntoBeing()) throw ToolError{ProfileErrorText(CFPORT_ERROR_PORT_MUTEX), kNotFound};
  Profile profile(options.file);
  const std::vector<std::string> &a = options.args;
  const std::string &action = options.action;
  if (action == "sections" || action == "keys") {
    Print(invocation, NameList(profile.hini(), action == "keys" ? a[0].c_str() : nullptr));
  } else if (action == "get") {
    char *value = nullptr;
    uint32_t size = 0;
    CfPortGetHiniKeyValues(profile.hini(), a[0].c_str(), a[1].c_str(), &value, &size);
    std::string text = TakeString(value);
    if (size == 0) throw ToolError{"'" + profile.path() + "' has no key '" + a[1] + "' in section '" + a[0] + "'", kNotFound};
    Print(invocation, {text});
  } else if (action == "set") {
    Write(profile, a[0].c_str(), a[1].c_str(), a[2].c_str());
  } else if (action == "remove-section") {
    Write(profile, a[0].c_str(), nullptr, nullptr);
  } else if (action == "copy") {
    std::unique_ptr<Profile> target = options.to.empty() ? nullptr : std::make_unique<Profile>(options.to);
    CFPortCopySection(profile.hini(), target ? target->hini() : profile.hini(), a[0].c_str(), a[1].c_str());
  } else if (action == "rename") {
    std::string oldName = a[0], newName = a[1];
    if (CFPortRenameHiniSection(profile.hini(), oldName.data(), newName.data()) == 0)
      throw ToolError{"'" + a[0] + "' and '" + a[1] + "' name the same section", kNotFound};
  }
  return kOk;
}

}  // namespace

void RegisterProfileCommand(CLI::App &app, Invocation &invocation) {
  static ProfileOptions options;
  CLI::App *profile = app.add_subcommand(
      "profile",
      "profile utilities on any profile file:\n"
      "  sections FILE | keys FILE SECTION | get FILE SECTION KEY | set FILE SECTION KEY VALUE\n"
      "  remove-section FILE SECTION | copy FILE SOURCE TARGET [--to FILE] | rename FILE OLD NEW");
  profile->add_option("action", options.action, "what to do")
      ->required()
      ->check(CLI::IsMember({"sections", "keys", "get", "set", "remove-section", "copy", "rename"}));
  profile->add_option("file", options.file, "the profile file")->required();
  profile->add_option("args", options.args, "section, key and value, as the action needs");
  profile->add_option("--to", options.to, "copy into this profile instead of the same one");
  profile->callback([&invocation] { invocation.run = [&invocation] { return RunProfile(invocation, options); }; });
}

}  // namespace ruzivir::tool
