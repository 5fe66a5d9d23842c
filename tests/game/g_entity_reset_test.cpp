// The entity array's reset: every record used since start-up is cleared
// and lets go of its strings, records never handed out read as cleared
// ones, and entities come back with the numbers a first start gave.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/g_entity.h"
#include "script/scr_vm_test.h"

namespace {

class EntityResetTest : public ScrVmTest {
 protected:
  void SetUp() override {
    ScrVmTest::SetUp();
    G_InitEntities();
  }
  void TearDown() override {
    G_InitEntities();
    ScrVmTest::TearDown();
  }
};

// Every record as a reset leaves it: zero but its number.
void expectEveryRecordCleared() {
  std::vector<unsigned char> cleared(sizeof(GameEntity));
  for (uint32_t n = 0; n < MAX_GENTITIES; ++n) {
    const GameEntity* ent = G_GetEntity(n);
    ASSERT_EQ(ent->number, n);
    const uint16_t number = static_cast<uint16_t>(n);
    std::memset(cleared.data(), 0, cleared.size());
    const auto at = reinterpret_cast<const unsigned char*>(&ent->number) - reinterpret_cast<const unsigned char*>(ent);
    std::memcpy(cleared.data() + at, &number, sizeof(number));
    ASSERT_EQ(std::memcmp(ent, cleared.data(), sizeof(GameEntity)), 0) << "record " << n;
  }
}

TEST_F(EntityResetTest, ARecordNeverHandedOutCarriesItsNumber) {
  EXPECT_EQ(EntHandle_GetEnt(3901)->number, 3900u);
  EXPECT_EQ(G_GetEntity(3777)->number, 3777u);
  EXPECT_EQ(G_GetEntity(3777)->inUse, 0);
}

TEST_F(EntityResetTest, AResetClearsEveryRecordWrittenAndReleasesItsStrings) {
  GameEntity* named = G_InitEntity(5);
  const ScrString classname = ScrString_Intern("reset_test_class", 0);
  ScrString_Set(&named->classname, classname);
  ScrString_Set(&named->attachments[1].tagName, classname);
  ScrString_RemoveRefToString(classname);  // the record holds the string now
  G_GetEntity(3000)->health = 7;           // never taken, written through its pointer
  EntHandle_GetEnt(102)->health = 8;
  G_InitEntity(ENTITYNUM_WORLD)->health = 1;
  // A pointer taken before a reset and written after it: the next reset
  // clears that record too.
  GameEntity* kept = G_GetEntity(2500);
  G_InitEntities();
  kept->health = 9;
  G_InitEntities();
  EXPECT_EQ(ScrString_Find("reset_test_class"), 0u) << "the strings went with the records";
  EXPECT_EQ(G_GetEntityCount(), 0u);
  expectEveryRecordCleared();
}

TEST_F(EntityResetTest, SpawnsAfterAResetTakeTheNumbersTheFirstStartGave) {
  const auto spawnNumbers = [] {
    std::vector<uint32_t> numbers;
    G_InitEntity(0);
    for (int i = 0; i < 40; ++i) numbers.push_back(G_Spawn()->number);
    G_InitEntity(ENTITYNUM_WORLD);
    for (int i = 0; i < 10; ++i) numbers.push_back(G_Spawn()->number);
    return numbers;
  };
  const std::vector<uint32_t> first = spawnNumbers();
  EXPECT_EQ(first.front(), G_MAX_CLIENTS);
  G_InitEntities();
  EXPECT_EQ(spawnNumbers(), first);
}

}  // namespace
