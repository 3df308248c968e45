// The profile library's C entry points. No exception leaves them.
#include <new>

#include "ruzivir_prot.h"
#include "profile_store.h"

using ruzivir::platform::ProfileStore;

extern "C" {

// A failure comes back in place of the handle: compare the result with PROT_FIRST_HANDLE before
// using it.
uint32_t ProtOpenProfile(uint32_t /*reserved*/, const char *fileName) {
  try {
    return ProfileStore::Instance().Open(fileName);
  } catch (...) {
    return PROT_ERROR_NO_MEMORY;
  }
}

uint32_t ProtCloseProfile(uint32_t hini, uint32_t /*closeOption*/) {
  try {
    return ProfileStore::Instance().Close(hini);
  } catch (...) {
    return PROT_ERROR_NO_MEMORY;
  }
}

uint32_t ProtQueryProfileSize(uint32_t hini, const char *section, const char *key, uint32_t *size) {
  uint32_t ignored = 0;
  // With null redirected to a local, the store and the handler below can both write *size
  // unchecked.
  if (size == nullptr) size = &ignored;
  try {
    return ProfileStore::Instance().QuerySize(hini, section, key, size);
  } catch (...) {
    *size = 0;
    return 0;
  }
}

uint32_t ProtQueryProfileString(uint32_t hini, const char *section, const char *key,
                                const char *defaultValue, char *buffer, uint32_t bufferLength) {
  try {
    return ProfileStore::Instance().QueryString(hini, section, key, defaultValue, buffer, bufferLength);
  } catch (...) {
    // The exception may come after part of the text was copied, so the caller gets an empty
    // string, provided there is room for its NUL.
    if (buffer != nullptr && bufferLength > 0) buffer[0] = '\0';
    return 0;
  }
}

uint32_t ProtWriteProfileString(uint32_t hini, const char *section, const char *key, const char *value) {
  try {
    return ProfileStore::Instance().Write(hini, section, key, value);
  } catch (...) {
    // Whatever was thrown, the caller sees this one code, so it does not prove that memory ran
    // out.
    return PROT_ERROR_NO_MEMORY;
  }
}

}  // extern "C"
