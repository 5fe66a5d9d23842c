// What the vehicle code reads of a loaded alias record.
#include <gtest/gtest.h>

#include <cstring>

#include "sound/snd_public.h"

namespace {

TEST(SoundAliasFields, TheLevelsAndTheFadeFlagAreReadAtTheirPlaces) {
  alignas(8) unsigned char record[SND_ALIAS_RECORD_SIZE];
  // The 0xEE fill makes a level or flag read from any other offset come out wrong, so the test
  // pins the levels to bytes 60 and 64.
  std::memset(record, 0xEE, sizeof(record));
  const float first = 0.75f, second = 1.5f;
  std::memcpy(record + 60, &first, 4);
  std::memcpy(record + 64, &second, 4);
  const SoundAlias* alias = reinterpret_cast<const SoundAlias*>(record);
  struct Case {
    uint8_t flags;
    // 0xFE sets every bit but the lowest and must still give false, so bit 0 alone decides.
    bool fades;
  } cases[] = {{0x00, false}, {0x01, true}, {0xFE, false}, {0xFF, true}};
  for (const Case& c : cases) {
    record[92] = c.flags;
    EXPECT_EQ(SND_AliasUsesVehicleFade(alias), c.fades) << int(c.flags);
  }
  float a = -1, b = -1;
  EXPECT_TRUE(SND_GetAliasLevels(alias, &a, &b));
  EXPECT_EQ(a, 0.75f);
  EXPECT_EQ(b, 1.5f);
  // A null alias returns false yet still writes the output, replacing 0.75 with 0.
  EXPECT_FALSE(SND_GetAliasLevels(nullptr, &a, &b));
  EXPECT_EQ(a, 0.0f);
  EXPECT_FALSE(SND_AliasUsesVehicleFade(nullptr));
}

}  // namespace
