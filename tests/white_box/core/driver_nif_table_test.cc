// The drivers' NIF profiles of a definitions load, by upper-cased driver
// name. White-box: the table is the load's own.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "discovery/driver_nif_table.h"

namespace ruzivir {
namespace {

// Far more drivers than the room reserved, so that the table grows several
// times: every driver keeps its record, and where it stands, all along.
TEST(DriverNifTableTest, KeepsEveryDriverInPlaceAsItGrows) {
  DriverNifTable table;
  table.Reserve(3);
  std::vector<DriverNif *> records;
  for (uint32_t i = 0; i < 5000; ++i) {
    DriverNif &driver = table.Of("DRV" + std::to_string(i) + "$");
    EXPECT_EQ(driver.profile, 0u);
    driver.profile = i + 1;
    records.push_back(&driver);
  }
  EXPECT_EQ(table.size(), 5000u);
  for (uint32_t i = 0; i < 5000; i += 7) {
    DriverNif &again = table.Of("DRV" + std::to_string(i) + "$");
    EXPECT_EQ(&again, records[i]);
    EXPECT_EQ(again.profile, i + 1);
  }
  EXPECT_EQ(table.size(), 5000u);
}

// Names are compared exactly (the caller upper-cases them): a prefix, a
// longer name, another case and the empty name are drivers of their own.
TEST(DriverNifTableTest, TellsNamesApartByEveryByte) {
  DriverNifTable table;
  const std::vector<std::string> names = {"ABC", "AB", "ABCD", "abc", "", "ABC ", std::string("AB\0C", 4)};
  for (size_t i = 0; i < names.size(); ++i) table.Of(names[i]).serial = i + 1;
  EXPECT_EQ(table.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(table.Of(names[i]).serial, i + 1) << i;
}

}  // namespace
}  // namespace ruzivir
