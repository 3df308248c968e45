// Every exported function runs its body through Guarded, so that no
// exception crosses the C boundary: exhausted memory becomes the fallback
// result instead of a crash.
#ifndef RUZIVIR_C_BOUNDARY_H
#define RUZIVIR_C_BOUNDARY_H

#include <new>

namespace ruzivir {

template <typename Result, typename Body>
Result Guarded(Result fallback, Body &&body) noexcept {
  try {
    return body();
  } catch (...) {
    return fallback;
  }
}

template <typename Body>
void Guarded(Body &&body) noexcept {
  try {
    body();
  } catch (...) {
  }
}

}  // namespace ruzivir

#endif
