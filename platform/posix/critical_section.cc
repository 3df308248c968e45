#include "../host_kernel.h"

#include <mutex>

namespace ruzivir::platform {

namespace {
std::recursive_mutex &ProcessCriticalSection() {
  static std::recursive_mutex section;
  return section;
}
}  // namespace

void EnterCritSec() { ProcessCriticalSection().lock(); }
void ExitCritSec() { ProcessCriticalSection().unlock(); }

}  // namespace ruzivir::platform
