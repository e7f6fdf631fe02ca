#include "wallet/builtins.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tovr::wallet {
namespace {

TEST(Builtins, AddsEighteenTypesAndSixSamples) {
  DatabaseStore store;
  add_builtins(store);
  ASSERT_EQ(store.list(kTypes, kCommitted).size(), 18u);
  ASSERT_EQ(store.list(kRecords, kCommitted).size(), 6u);
  EXPECT_TRUE(store.list(kTypes, kPending).empty());
  EXPECT_EQ(store.list(kTypes, kCommitted)[3], "0,2,Combinations,Code,105");
  EXPECT_EQ(store.list(kTypes, kCommitted)[12], "0,22,Notes");
  EXPECT_EQ(store.list(kTypes, kCommitted)[17], "0,2c,Web Logins,Username,0,Password,100,URL,2");
  EXPECT_EQ(
      store.list(kRecords, kCommitted)[3],
      "0,a,1f,sample,Central Airways,This is a sample record.,1343823523,John Doe,05/17/2009");
  EXPECT_EQ(sample_record_line(5).back(), ',');
}

TEST(Builtins, FieldCountsMatchTheTable) {
  // Type line: time, icon, name, then a name and flags per field.
  const int fields[] = {6, 6, 2, 1, 9, 8, 5, 6, 7, 3, 5, 6, 0, 7, 7, 3, 5, 3};
  for (int i = 0; i < kBuiltinTypeCount; ++i) {
    auto line = builtin_type_line(i);
    auto commas = std::count(line.begin(), line.end(), ',');
    EXPECT_EQ(commas, 2 + 2 * fields[i]) << line;
  }
  // Sample records: time, type, icon, tags, name, notes, then one value per field of the type.
  const int types[] = {2, 6, 8, 10, 18, 13};
  for (int i = 0; i < kSampleRecordCount; ++i) {
    auto line = sample_record_line(i);
    int values = fields[types[i] - 1];
    EXPECT_EQ(std::count(line.begin(), line.end(), ','), values == 0 ? 6 : 5 + values) << line;
  }
}

}  // namespace
}  // namespace tovr::wallet
