// Open profiles: handles, one shared view per file, and the writes of a port
// mutex hold that reach the disk together when the hold ends.
#ifndef RUZIVIR_PLATFORM_PROFILE_STORE_H
#define RUZIVIR_PLATFORM_PROFILE_STORE_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "../file_system.h"
#include "profile_document.h"

namespace ruzivir::platform {

// Writes that a thread makes inside a batch reach the disk together, one
// replace per changed file, when its outermost batch ends; other writes are
// written at once. Inside a batch each file is checked against the disk once,
// at its first use. The port mutex holds a batch for as long as it is held.
void BeginWriteBatch();
void EndWriteBatch();

class ProfileStore {
 public:
  static ProfileStore &Instance();

  uint32_t Open(const char *fileName);
  uint32_t Close(uint32_t hini);
  uint32_t QuerySize(uint32_t hini, const char *section, const char *key, uint32_t *size);
  uint32_t QueryString(uint32_t hini, const char *section, const char *key, const char *defaultValue,
                       char *buffer, uint32_t bufferLength);
  uint32_t Write(uint32_t hini, const char *section, const char *key, const char *value);
  // ProtQueryProfileSize and ProtQueryProfileString in one lookup, for the
  // profile wrapper: the entry's text (a name list with its NULs) and size.
  // Returns what the string query would.
  uint32_t QueryText(uint32_t hini, const char *section, const char *key, std::string *text, uint32_t *size);

  // A number that changes whenever what a read of the profile would see
  // changes; 0 for a handle that is not open.
  uint64_t ContentSerial(uint32_t hini);

  // Writes every profile that the ending batch changed.
  void FlushPending();

  // For diagnostics: the file behind a handle, and 1-based line numbers
  // (0 when unknown) of a section (key null) or an entry.
  std::string PathOf(uint32_t hini);
  int LineOf(uint32_t hini, const char *section, const char *key);

 private:
  struct Edit {
    enum class Kind { kSet, kRemoveKey, kRemoveSection } kind;
    std::string section, key, value;
  };
  struct View {
    std::string path;      // where writes go
    std::string identity;  // its key in views_
    FileStamp stamp;  // the disk version the document was built on
    size_t contentHash = 0;
    bool racy = true;  // stamp too recent to prove the file unchanged
    ProfileDocument document;
    std::vector<Edit> pending;  // edits not yet on disk
    uint64_t validatedEpoch = 0;
    int handles = 0;
    bool dirty = false;
  };

  ProfileStore();
  // The view behind a handle, null when there is none; valid while mutex_ is held.
  const std::shared_ptr<View> *ViewOf(uint32_t hini);
  void Validate(const std::shared_ptr<View> &view, bool force);
  void Rebuild(View &view, std::string bytes, const FileStamp &stamp);
  // A file is known by its device and inode while it exists, by its path before.
  static std::string IdentityOf(const std::string &path, const FileStamp &stamp);
  void Rekey(const std::shared_ptr<View> &view);
  static bool Apply(ProfileDocument &document, const Edit &edit);
  uint32_t Flush(const std::shared_ptr<View> &view);
  // Finds an entry, or a name list: *found false when there is none.
  uint32_t Lookup(uint32_t hini, const char *section, const char *key, std::string *list, std::string_view *text,
                  bool *isList, bool *found);
  bool ListOrValue(const std::shared_ptr<View> &view, const char *section, const char *key, std::string *list,
                   std::string_view *value, bool *isList);

  std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<View>> views_;  // by identity
  std::unordered_map<uint32_t, std::shared_ptr<View>> handles_;
  std::vector<std::shared_ptr<View>> dirty_;
  uint32_t nextHandle_ = 0x10000;
};

}  // namespace ruzivir::platform

#endif
