// The sum of a loaded animation's index counts, which sizes two of the
// animation loader's arrays.
#include <gtest/gtest.h>

#include <cstring>

#include "database/records/db_records.h"

namespace {

TEST(XAnimIndexCounts, SumTheLoadedArray) {
  alignas(8) unsigned char record[216] = {};
  const uint16_t values[3] = {7, 0, 65535};
  const uint16_t count = 3;
  const uint16_t* pointer = values;
  std::memcpy(record + 146, &count, sizeof(count));
  std::memcpy(record + 168, &pointer, sizeof(pointer));
  // No u16 overflow: the sum is wider than the counts.
  EXPECT_EQ(XAnim_SumIndexCounts(reinterpret_cast<const XAnim*>(record)), 65542u);
  const uint16_t zero = 0;
  std::memcpy(record + 146, &zero, sizeof(zero));
  EXPECT_EQ(XAnim_SumIndexCounts(reinterpret_cast<const XAnim*>(record)), 0u);
}

}  // namespace
