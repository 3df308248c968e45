// The NIF profile each driver's ports take, by upper-cased driver name, for
// the reading of the definitions profile: every driver port definition looks
// its driver up, so the drivers stand in one array, found through an
// open-addressing table of name hashes.
#ifndef RUZIVIR_DISCOVERY_DRIVER_NIF_TABLE_H
#define RUZIVIR_DISCOVERY_DRIVER_NIF_TABLE_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ruzivir {

// A driver's NIF profile for driver ports, as CFPortGetNifFileHandle finds
// it, with its content serial and, once read, its "TITLE".
struct DriverNif {
  uint32_t profile = 0;
  uint64_t serial = 0;
  std::optional<std::string> title;
};

class DriverNifTable {
 public:
  // Room for that many drivers without growing.
  void Reserve(size_t drivers);
  // The driver of that name, added with no profile when it is not there yet;
  // it stays where it is while the table lives.
  DriverNif &Of(std::string_view upperCasedName);
  size_t size() const { return drivers_.size(); }

 private:
  struct Named {
    std::string name;
    DriverNif driver;
  };
  struct Slot {
    uint32_t hash = 0;   // the name hash's high half
    uint32_t index = 0;  // 1 + the driver's place in drivers_; 0: the slot is free
  };
  void Grow(size_t capacity);
  size_t Mask() const { return slots_.size() - 1; }

  std::deque<Named> drivers_;  // a deque: adding moves none
  std::vector<Slot> slots_;  // a power of two in size, at most half used
};

}  // namespace ruzivir

#endif
