// The script VM stand-in: the engine core's calls are recorded in order and
// leave the state their callers observe.
#include "script/scr_vm_standin.h"

#include <gtest/gtest.h>

#include "core/calllog.h"
#include "core/memory/hunk.h"
#include "script/scr_vm.h"

namespace {

class ScrVmStandinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ScrVmStandin_Reset();
    CallLog_Clear();
    CallLog_Enable(true);
  }
  void TearDown() override {
    CallLog_Enable(false);
    CallLog_Clear();
    ScrVmStandin_Reset();
  }
};

TEST_F(ScrVmStandinTest, StartUpAndQuitAreRecordedAndTracked) {
  Scr_InitHunkUsers();
  ScrVmStandin_SetInitFlag();
  Scr_SetAnimCheck(true);
  ScrVmStandinState s = ScrVmStandin_GetState();
  // The two user hunks are real ones of their chunk sizes, growable, and
  // hand out memory.
  HunkUser* program = Scr_GetProgramHunkUser();
  HunkUser* canonical = Scr_GetCanonicalStringHunkUser();
  ASSERT_NE(program, nullptr);
  ASSERT_NE(canonical, nullptr);
  EXPECT_STREQ(program->name, "scrVarPub.programHunkUser");
  EXPECT_STREQ(canonical->name, "scrVarPub.canonicalStringHunkUser");
  EXPECT_EQ(program->maxSize, 65536u);
  EXPECT_EQ(canonical->maxSize, 196608u);
  EXPECT_EQ(program->fixed, 0);
  EXPECT_EQ(canonical->fixed, 0);
  EXPECT_EQ(program->type, SCR_HUNK_USER_TYPE);
  EXPECT_EQ(canonical->type, SCR_HUNK_USER_TYPE);
  EXPECT_STREQ(Hunk_CopyString(program, "main"), "main");
  EXPECT_STREQ(Hunk_CopyString(canonical, "zone_tr"), "zone_tr");
  EXPECT_TRUE(s.initFlag);
  EXPECT_TRUE(s.hunkUsersCreated);
  EXPECT_TRUE(s.animCheck);

  Scr_ClearInitFlag();
  Scr_FreeHunkUsers();
  Scr_SetAnimCheck(false);
  // The state is a copy taken at the moment of the call, so it has to be fetched again after the
  // quit calls.
  s = ScrVmStandin_GetState();
  EXPECT_FALSE(s.initFlag);
  EXPECT_FALSE(s.hunkUsersCreated);
  EXPECT_FALSE(s.animCheck);

  EXPECT_EQ(Scr_GetProgramHunkUser(), nullptr);
  EXPECT_EQ(Scr_GetCanonicalStringHunkUser(), nullptr);

  // The comparison is exact in order and count: the hunk getters and ScrVmStandin_SetInitFlag also
  // ran above and must leave no entry.
  const std::vector<std::string> expected = {
      "Scr_InitHunkUsers",
      "Scr_SetAnimCheck",
      "Scr_ClearInitFlag",
      "Scr_FreeHunkUsers",
      "Scr_SetAnimCheck"};
  EXPECT_EQ(CallLog_Entries(), expected);
}

}  // namespace
