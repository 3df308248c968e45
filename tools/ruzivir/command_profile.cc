// profile: the profile utilities on any profile file. A change that finds
// nothing to change is an error; --dry-run makes the change on copies and
// shows the lines before and after; a change is read back from the disk,
// because the library absorbs a write that fails.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>

#include "cfg_string.h"
#include "line_diff.h"
#include "port_mutex_hold.h"
#include "profile_document.h"
#include "ruzivir_prot.h"
#include "tool.h"
#include "user_access.h"

namespace ruzivir::tool {

namespace {

using platform::ProfileDocument;

struct ProfileOptions {
  std::string action, file, to;
  std::vector<std::string> args;
  bool create = false;
  bool replace = false;  // let rename and copy change a section that is there already
};

// How many arguments each action takes after the file.
size_t ArgumentCount(const std::string &action) {
  if (action == "sections") return 0;
  if (action == "keys" || action == "remove-section") return 1;
  if (action == "get" || action == "copy" || action == "rename") return 2;
  return 3;  // set
}

bool Changes(const std::string &action) { return action == "set" || action == "remove-section" || action == "copy" || action == "rename"; }

// A profile open in the library. A dry run opens a copy: its messages name
// the file the user named, never the copy.
class Profile {
 public:
  explicit Profile(const std::string &path, const std::string &shown = "")
      : path_(shown.empty() ? path : shown), hini_(ProtOpenProfile(0, path.c_str())) {
    if (hini_ < PROT_FIRST_HANDLE)
      throw ToolError{"cannot open profile '" + path_ + "': " + ProfileReadFailure(path, hini_), kNotFound};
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

// Names one a line; for scripts, under listKey, each as an object of its own.
void PrintNames(const Invocation &invocation, nlohmann::json out, const char *listKey, const std::vector<std::string> &names) {
  if (!invocation.global.json) {
    for (const std::string &name : names) std::cout << name << "\n";
    return;
  }
  out[listKey] = nlohmann::json::array();
  for (const std::string &name : names) out[listKey].push_back({{"name", name}});
  PrintJson(out);
}

void Write(const Profile &profile, const char *section, const char *key, const char *value) {
  uint32_t rc = ProtWriteProfileString(profile.hini(), section, key, value);
  if (rc != PROT_NO_ERROR) throw ToolError{"cannot write '" + profile.path() + "': " + ProfileErrorText(rc), ProfileErrorStatus(rc)};
}

ProfileDocument OnDisk(const std::string &path) { return ProfileDocument::Parse(ReadBytes(path)); }

bool FileExists(const std::string &path) {
  std::error_code ignored;
  return std::filesystem::exists(path, ignored);
}

// A section name as the rename takes it: every blank removed.
std::string WithoutBlanks(std::string name) {
  platform::CfgRemoveSpace(name.data());
  name.resize(std::strlen(name.c_str()));
  return name;
}

std::string Joined(const std::vector<std::string> &names) {
  std::string text;
  for (const std::string &name : names) text += (text.empty() ? "" : ", ") + name;
  return text.empty() ? "none" : text;
}

// A rename onto a section that is there deletes that section, and a copy
// into one overwrites its entries of the same keys: neither without
// --replace, and the refusal says what would go.
void CheckTarget(const ProfileOptions &options) {
  const std::vector<std::string> &a = options.args;
  const bool rename = options.action == "rename";
  const std::string file = rename || options.to.empty() ? options.file : options.to;
  const std::string source = rename ? WithoutBlanks(a[0]) : a[0], target = rename ? WithoutBlanks(a[1]) : a[1];
  std::error_code ignored;
  const bool sameFile = file == options.file || std::filesystem::equivalent(file, options.file, ignored);
  if (sameFile && platform::SameNameKey(source, target))
    throw ToolError{"'" + a[0] + "' and '" + a[1] + "' name the same section: the " + options.action +
                        " would leave '" + file + "' as it is",
                    kRefused};
  if (options.replace || !FileExists(file)) return;
  ProfileDocument into = OnDisk(file);
  int line = into.SectionLine(target);
  if (line == 0) return;
  std::vector<std::string> keys;
  for (std::string_view key : into.KeyNames(target)) keys.emplace_back(key);
  std::string there = "'" + file + "' has a section [" + target + "] already, at line " + std::to_string(line);
  if (rename)
    throw ToolError{there + ": the rename would delete it and its entries (" + Joined(keys) + "); --replace lets it",
                    kRefused};
  ProfileDocument from = OnDisk(options.file);
  std::vector<std::string> replaced, kept;
  for (const std::string &key : keys) {
    std::string_view value;
    bool copied = from.FindValue(source, key, &value) && !platform::TrimBlanks(value).empty();
    (copied ? replaced : kept).push_back(key);
  }
  std::string merge = replaced.empty() ? "the copy would merge into it, keeping its entries " + Joined(kept)
                                       : "the copy would overwrite its entries " + Joined(replaced) +
                                             (kept.empty() ? "" : " and keep " + Joined(kept));
  throw ToolError{there + ": " + merge + "; --replace lets it", kRefused};
}

// Names and values the profile format cannot store are usage errors, said
// before anything is opened.
void CheckNames(const ProfileOptions &options) {
  const std::vector<std::string> &a = options.args;
  const std::string &action = options.action;
  std::vector<std::pair<const char *, const std::string *>> sections;
  if (action != "sections") sections.push_back({"SECTION", &a[0]});
  if (action == "copy" || action == "rename") sections.push_back({action == "copy" ? "TARGET" : "NEW", &a[1]});
  for (const auto &[what, name] : sections)
    if (!platform::CanStoreSectionName(name->c_str()))
      throw ToolError{std::string(what) + ": '" + *name + "' cannot be a section name: it is empty or holds a bracket or a line break",
                      kUsage};
  if ((action == "get" || action == "set") && !platform::CanStoreKeyName(a[1].c_str()))
    throw ToolError{"KEY: '" + a[1] + "' cannot be a key name", kUsage};
  if (action == "set" && !platform::CanStoreValue(a[2].c_str()))
    throw ToolError{"VALUE: a value cannot hold a line break", kUsage};
}

// A change is refused before it starts when it would find nothing to change.
void CheckChange(const ProfileOptions &options) {
  const std::vector<std::string> &a = options.args;
  const std::string &action = options.action;
  if (!FileExists(options.file) && !(action == "set" && options.create))
    throw ToolError{"profile '" + options.file + "' does not exist" + (action == "set" ? "; --create makes it" : ""),
                    kNotFound};
  if (!options.to.empty() && !FileExists(options.to) && !options.create)
    throw ToolError{"profile '" + options.to + "' does not exist; --create makes it", kNotFound};
  // The library opens the files first, for a dry run as for the change: a
  // missing directory, a directory in a profile's place or a file it cannot
  // read stops both alike.
  Profile opened(options.file);
  if (!options.to.empty()) Profile openedTo(options.to);
  if (action == "set") return;
  std::string section = action == "rename" ? WithoutBlanks(a[0]) : a[0];
  if (OnDisk(options.file).SectionLine(section) == 0)
    throw ToolError{"'" + options.file + "' has no section [" + section + "]: nothing to " +
                        (action == "remove-section" ? "remove" : action),
                    kNotFound};
  if (action == "rename" || action == "copy") CheckTarget(options);
}

// The change itself, on the files named (the originals or their copies).
void MakeChange(const ProfileOptions &options, const std::string &file, const std::string &to) {
  const std::vector<std::string> &a = options.args;
  Profile profile(file, options.file);
  if (options.action == "set") {
    Write(profile, a[0].c_str(), a[1].c_str(), a[2].c_str());
  } else if (options.action == "remove-section") {
    Write(profile, a[0].c_str(), nullptr, nullptr);
  } else if (options.action == "copy") {
    std::unique_ptr<Profile> target = to.empty() || to == file ? nullptr : std::make_unique<Profile>(to, options.to);
    CFPortCopySection(profile.hini(), target ? target->hini() : profile.hini(), a[0].c_str(), a[1].c_str());
  } else if (options.action == "rename") {
    std::string oldName = a[0], newName = a[1];
    if (CFPortRenameHiniSection(profile.hini(), oldName.data(), newName.data()) == 0)
      throw ToolError{"cannot rename [" + std::string(oldName.c_str()) + "] in '" + profile.path() +
                          "': a key or value of it cannot be stored, or the file could not be replaced",
                      kWriteFailed};
  }
}

// Whether the disk holds what the change should have left there.
bool ReachedDisk(const ProfileOptions &options) {
  const std::vector<std::string> &a = options.args;
  ProfileDocument document = OnDisk(options.file);
  std::string_view value;
  if (options.action == "set")
    return document.FindValue(a[0], a[1], &value) && platform::TrimBlanks(value) == platform::TrimBlanks(a[2]);
  if (options.action == "remove-section") return document.SectionLine(a[0]) == 0;
  if (options.action == "rename") return document.SectionLine(WithoutBlanks(a[0])) == 0 && document.SectionLine(WithoutBlanks(a[1])) != 0;
  ProfileDocument target = options.to.empty() ? OnDisk(options.file) : OnDisk(options.to);
  for (std::string_view key : document.KeyNames(a[0])) {
    std::string_view copied;
    document.FindValue(a[0], key, &value);
    if (platform::TrimBlanks(value).empty()) continue;  // empty values are not copied
    if (!target.FindValue(a[1], key, &copied) || platform::TrimBlanks(copied) != platform::TrimBlanks(value)) return false;
  }
  return true;
}

struct FileChange {
  std::string file;
  std::vector<Hunk> hunks;
};

std::vector<std::string> Touched(const ProfileOptions &options) {
  std::vector<std::string> files{options.file};
  std::error_code ignored;
  if (!options.to.empty() && !std::filesystem::equivalent(options.to, options.file, ignored)) files.push_back(options.to);
  return files;
}

// Runs the change on copies in a temporary directory and compares.
std::vector<FileChange> DryRun(const ProfileOptions &options) {
  std::vector<std::string> files = Touched(options);
  std::string dir = MakeTempDir();
  std::vector<std::string> copies;
  for (size_t i = 0; i < files.size(); ++i) {
    copies.push_back(dir + "/" + std::to_string(i) + "-" + std::filesystem::path(files[i]).filename().string());
    std::error_code error;
    if (FileExists(files[i]) && !std::filesystem::copy_file(files[i], copies[i], error)) {
      // Said of the file the user named: the copy is the tool's own affair.
      RemoveTempDir(dir);
      int code = ::access(files[i].c_str(), R_OK) != 0 ? errno : error.value();
      throw ToolError{"cannot read '" + files[i] + "': " + std::strerror(code), code == ENOSPC ? kWriteFailed : kNotFound};
    }
  }
  try {
    MakeChange(options, copies[0], copies.size() > 1 ? copies[1] : (options.to.empty() ? "" : copies[0]));
  } catch (...) {
    RemoveTempDir(dir);
    throw;
  }
  std::vector<FileChange> changes;
  for (size_t i = 0; i < files.size(); ++i)
    changes.push_back({files[i], DiffLines(SplitLines(ReadBytes(files[i])), SplitLines(ReadBytes(copies[i])))});
  RemoveTempDir(dir);
  return changes;
}

// Why a replace of the file failed, in the system's words, where the
// permissions tell; empty where they allow it (a full disk).
std::string WhyNotReplaced(const std::string &file) {
  ReplaceRefusal refusal = WhyReplaceIsRefused(file);
  return refusal ? std::string(": ") + std::strerror(refusal.error) : "";
}

std::vector<FileChange> Apply(const ProfileOptions &options) {
  std::map<std::string, std::string> before;
  for (const std::string &file : Touched(options)) before[file] = ReadBytes(file);
  {
    // Serialised with every other user of the library: its writes reach the
    // disk when the hold ends.
    PortMutexHold hold;
    if (!hold.held()) throw ToolError{NoPortMutexText() + "; nothing written", kRefused};
    MakeChange(options, options.file, options.to);
  }
  if (!ReachedDisk(options)) {
    const std::string &target = options.action == "copy" && !options.to.empty() ? options.to : options.file;
    throw ToolError{"the change did not reach the disk: '" + target + "' could not be replaced" + WhyNotReplaced(target),
                    kWriteFailed};
  }
  std::vector<FileChange> changes;
  for (const auto &[file, bytes] : before) changes.push_back({file, DiffLines(SplitLines(bytes), SplitLines(ReadBytes(file)))});
  return changes;
}

void PrintChanges(const Invocation &invocation, const std::vector<FileChange> &changes) {
  if (invocation.global.json) {
    nlohmann::json files = nlohmann::json::array();
    for (const FileChange &change : changes)
      for (const Hunk &hunk : change.hunks)
        files.push_back({{"file", change.file}, {"line", hunk.beforeLine}, {"before", hunk.before}, {"after", hunk.after}});
    PrintJson({{"dryRun", invocation.global.dryRun}, {"changes", files}});
    return;
  }
  if (!invocation.global.dryRun) return;
  for (const FileChange &change : changes) {
    if (change.hunks.empty()) continue;
    std::cout << "--- " << change.file << "\n+++ " << change.file << " (after the change)\n";
    for (const Hunk &hunk : change.hunks) {
      std::cout << "@@ line " << hunk.beforeLine << " @@\n";
      for (const std::string &line : hunk.before) std::cout << "-" << line << "\n";
      for (const std::string &line : hunk.after) std::cout << "+" << line << "\n";
    }
  }
}

int Show(const Invocation &invocation, const ProfileOptions &options) {
  if (!FileExists(options.file)) throw ToolError{"profile '" + options.file + "' does not exist", kNotFound};
  Profile profile(options.file);
  const std::vector<std::string> &a = options.args;
  if (options.action == "sections") {
    PrintNames(invocation, {{"file", options.file}}, "sections", NameList(profile.hini(), nullptr));
  } else if (options.action == "keys") {
    if (OnDisk(options.file).SectionLine(a[0]) == 0)
      throw ToolError{"'" + profile.path() + "' has no section [" + a[0] + "]", kNotFound};
    PrintNames(invocation, {{"file", options.file}, {"section", a[0]}}, "keys", NameList(profile.hini(), a[0].c_str()));
  } else {
    char *value = nullptr;
    uint32_t size = 0;
    CfPortGetHiniKeyValues(profile.hini(), a[0].c_str(), a[1].c_str(), &value, &size);
    std::string text = TakeString(value);
    if (size == 0) throw ToolError{"'" + profile.path() + "' has no key '" + a[1] + "' in section [" + a[0] + "]", kNotFound};
    // The value is text as the profile holds it, digits and empty values too.
    if (invocation.global.json) PrintJson({{"file", options.file}, {"section", a[0]}, {"key", a[1]}, {"value", text}});
    else std::cout << text << "\n";
  }
  return kOk;
}

int RunProfile(const Invocation &invocation, const ProfileOptions &options) {
  if (options.args.size() != ArgumentCount(options.action))
    throw ToolError{"profile " + options.action + " takes " + std::to_string(ArgumentCount(options.action)) +
                        " argument(s) after the file",
                    kUsage};
  if (!options.to.empty() && options.action != "copy") throw ToolError{"--to goes only with profile copy", kUsage};
  if (options.replace && options.action != "copy" && options.action != "rename")
    throw ToolError{"--replace goes only with profile copy and rename", kUsage};
  // serialise the edits with every other user of the library
  if (!BringPortMutexIntoBeing()) throw ToolError{NoPortMutexText(), kRefused};
  CheckNames(options);
  if (!Changes(options.action)) return Show(invocation, options);
  CheckChange(options);
  PrintChanges(invocation, invocation.global.dryRun ? DryRun(options) : Apply(options));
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
  profile->add_option("ACTION", options.action, "what to do")
      ->required()
      ->check(CLI::IsMember({"sections", "keys", "get", "set", "remove-section", "copy", "rename"}));
  profile->add_option("FILE", options.file, "the profile file")->required();
  profile->add_option("ARGS", options.args, "section, key and value, as the action needs");
  profile->add_option("--to", options.to, "copy into this profile instead of the same one");
  profile->add_flag("--replace", options.replace,
                    "let rename delete, and copy overwrite, a section of the new name that is there already");
  profile->add_flag("--create", options.create, "let set (and copy --to) make a profile that does not exist");
  profile->callback([&invocation] {
    invocation.hintsAtWrites = false;  // opens no site
    invocation.run = [&invocation] { return RunProfile(invocation, options); };
  });
}

}  // namespace ruzivir::tool
