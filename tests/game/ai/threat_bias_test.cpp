// Threat-bias groups: the directional matrix, whole rows, and the block's
// trip through the level save with its refusals of corrupt counts and
// group indexes.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "ai_test_env.h"
#include "core/memory/memfile.h"
#include "game/g_save.h"
#include "support/expect_error.h"

namespace {

// Exercises the one global threat-bias block through its calls and through a save image held in
// memory. A test fills the block, save() turns it into bytes, the test resets or alters the block,
// and load() reads the bytes back into that same block. Group 0 is in use from the start, so the
// first group a test creates gets index 1.
class ThreatBiasTest : public AiTest {
 protected:
  // Runs even when an ASSERT ends a test early, so a file left open by a failed load does not
  // reach the next test.
  void TearDown() override {
    MemFile_Reset();
    AiTest::TearDown();
  }
  std::vector<uint8_t> save() {
    std::vector<uint8_t> bytes(0x4000);
    MemFile file;
    MemFile_InitForWriting(&file, bytes.size(), bytes.data(), true, true);
    ThreatBias_Save(&file);
    MemFile_StartSegment(&file, -1);
    bytes.resize(file.size);
    return bytes;
  }
  void load(std::vector<uint8_t>& bytes) {
    MemFile file;
    MemFile_InitForReading(&file, bytes.size(), bytes.data(), true);
    ThreatBias_Load(&file);
    MemFile_MoveToSegment(&file, -1);
  }
  // Lets a test plant a count directly, without creating that many groups.
  ThreatBiasGroups& block() { return const_cast<ThreatBiasGroups&>(ThreatBias_GetGroups()); }
};

TEST_F(ThreatBiasTest, BiasesAreDirectionalAndARowIgnoresAGroupForEveryone) {
  ThreatBias_CreateGroup(ScrString_Intern("a", 0));
  ThreatBias_CreateGroup(ScrString_Intern("b", 0));
  ASSERT_EQ(ThreatBias_GetGroups().count, 3);
  // Runs to the matrix limit rather than to count, so rows and columns of unused groups must read
  // 0 too.
  for (int32_t a = 0; a < MAX_THREAT_BIAS_GROUPS; ++a)
    for (int32_t b = 0; b < MAX_THREAT_BIAS_GROUPS; ++b) ASSERT_EQ(ThreatBias_Get(a, b), 0);
  ThreatBias_Set(1, 2, 500);
  EXPECT_EQ(ThreatBias_Get(1, 2), 500);
  EXPECT_EQ(ThreatBias_Get(2, 1), 0) << "the other direction is its own";
  ThreatBias_SetRow(2, INT_MIN);
  for (int32_t b = 0; b < MAX_THREAT_BIAS_GROUPS; ++b) EXPECT_EQ(ThreatBias_Get(2, b), INT_MIN) << b;
  EXPECT_EQ(ThreatBias_Get(1, 2), 500) << "ignoring group 2 leaves what group 2 thinks of others";
  EXPECT_EQ(ThreatBias_FindGroup(ScrString_Intern("b", 0)), 2);
  EXPECT_EQ(ThreatBias_FindGroup(0), 0);
  EXPECT_EQ(ThreatBias_FindGroup(ScrString_Intern("none", 0)), -1);
}

TEST_F(ThreatBiasTest, TheBlockComesBackFromTheSave) {
  ThreatBias_CreateGroup(ScrString_Intern("squad", 0));
  ThreatBias_CreateGroup(ScrString_Intern("snipers", 0));
  ThreatBias_Set(2, 1, -250);
  ThreatBias_SetIgnore(1, 0);
  std::vector<uint8_t> bytes = save();
  // Clear leaves count 0 where Init leaves 1, so the 3 expected below can only come from the
  // loaded bytes.
  ThreatBias_Clear();
  ASSERT_EQ(ThreatBias_GetGroups().count, 0);
  load(bytes);
  EXPECT_EQ(ThreatBias_GetGroups().count, 3);
  EXPECT_EQ(ThreatBias_FindGroup(ScrString_Intern("snipers", 0)), 2);
  EXPECT_EQ(ThreatBias_Get(2, 1), -250);
  EXPECT_EQ(ThreatBias_Get(1, 0), INT_MIN);
}

TEST_F(ThreatBiasTest, ACorruptGroupCountFailsTheLoadInsteadOfIndexingPastTheMatrix) {
  // 17 is one past the largest accepted count, and -1 would slip through a check of the upper
  // bound alone.
  for (const int32_t count : {17, 1000, -1}) {
    ThreatBias_Init();
    // A marker that travels in the refused bytes: reading 0 afterwards shows the matrix was not
    // copied before the count was rejected.
    ThreatBias_Set(0, 0, 42);
    block().count = count;
    std::vector<uint8_t> bytes = save();
    ThreatBias_Init();
    std::string message;
    EXPECT_EQ(ExpectComError([&] { load(bytes); }, &message), ERR_DROP) << count;
    MemFile_Reset();  // the refused load left its file open
    EXPECT_NE(message.find("threat-bias groups"), std::string::npos) << message;
    EXPECT_EQ(ThreatBias_GetGroups().count, 1) << "the refused block is not taken";
    EXPECT_EQ(ThreatBias_Get(0, 0), 0);
  }
  ThreatBias_Init();
  block().count = 16;
  std::vector<uint8_t> bytes = save();
  load(bytes);
  EXPECT_EQ(ThreatBias_GetGroups().count, 16);
}

TEST_F(ThreatBiasTest, ARestoredSentientMustBeInAGroupInUse) {
  ThreatBias_CreateGroup(ScrString_Intern("squad", 0));
  // One created group makes the count 2, so 0 and 1 pass, while 2 is refused although it lies
  // inside the matrix.
  for (const auto& [group, refused] : {std::pair{0, false}, std::pair{1, false}, std::pair{2, true},
                                       std::pair{16, true}, std::pair{-1, true}}) {
    if (refused) {
      std::string message;
      // The init capture is needed because C++17 lambdas cannot capture a structured binding by
      // name.
      EXPECT_EQ(ExpectComError([group = group] { ThreatBias_CheckLoadedGroup(group); }, &message), ERR_DROP) << group;
      EXPECT_NE(message.find("threat-bias group"), std::string::npos) << message;
    } else {
      ThreatBias_CheckLoadedGroup(group);
    }
  }
}

}  // namespace
