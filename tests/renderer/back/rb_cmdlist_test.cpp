// The backend's walks over a render command list: which commands each walk
// hands to its handlers (ordinary, one UI panel, the post-blur group), the
// dispatch table, and damaged lists (a size below a header, one running
// past the list, no end marker), which end the walk with one warning.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/print.h"
#include "renderer/back/frame/rb_frame.h"

namespace {

// A list under construction: commands of a type, group and size, then the
// end marker unless asked not to.
struct ListBuilder {
  std::vector<uint8_t> bytes;
  ListBuilder& cmd(uint8_t type, uint8_t group, uint16_t size = 8) {
    const size_t at = bytes.size();
    bytes.resize(at + (size < 4 ? 4 : size));
    std::memcpy(&bytes[at], &size, 2);
    bytes[at + 2] = type;
    bytes[at + 3] = group;
    return *this;
  }
  ListBuilder& end() { return cmd(0, 0, 4); }
  RenderCmdList list() const { return RenderCmdList{bytes.data(), uint32_t(bytes.size())}; }
};

// The drawer sees each command handed to a handler: its type and group.
std::vector<std::pair<int, int>> g_seen;
void seeCmd(const uint8_t* cmd) { g_seen.emplace_back(cmd[2], cmd[3]); }

// Warnings of the walk, counted through the print sink.
int g_walkWarnings = 0;
void countWarnings(int32_t, const char* text) {
  if (std::strstr(text, "Render command list")) ++g_walkWarnings;
}

class CmdWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen.clear();
    R_SetRenderCmdDrawer(seeCmd);
    Com_SetPrintSink(countWarnings);
  }
  void TearDown() override {
    R_SetRenderCmdDrawer(nullptr);
    Com_SetPrintSink(nullptr);
  }
};

ListBuilder mixedList() {
  ListBuilder b;
  b.cmd(10, 0x00).cmd(10, 0x85).cmd(20, 0x40).cmd(6, 0x00).cmd(10, 0x83).cmd(19, 0x85).cmd(12, 0xC5).end();
  return b;
}

struct CategoryCase {
  int32_t panel;
  bool postBlur;
  std::vector<std::pair<int, int>> expected;
};

TEST_F(CmdWalk, EachWalkTakesOnlyItsGroup) {
  const CategoryCase cases[] = {
      {-1, false, {{10, 0x00}, {6, 0x00}}},
      {5, false, {{10, 0x85}, {19, 0x85}}},
      {3, false, {{10, 0x83}}},
      {-1, true, {{20, 0x40}, {12, 0xC5}}},
  };
  const ListBuilder list = mixedList();
  for (const CategoryCase& c : cases) {
    g_seen.clear();
    const int32_t handled = R_ExecuteCategoryCmds(list.list(), c.panel, c.postBlur);
    EXPECT_EQ(g_seen, c.expected) << "panel " << c.panel << " post-blur " << c.postBlur;
    EXPECT_EQ(handled, int32_t(c.expected.size()));
  }
  g_seen.clear();
  R_WalkRenderCmds(list.list());
  EXPECT_EQ(g_seen, (std::vector<std::pair<int, int>>{{10, 0x00}, {6, 0x00}})) << "the 2D step's own walk";
}

TEST_F(CmdWalk, AnEmptyListRunsNothingAndHoldsNoPostBlurCommand) {
  ListBuilder b;
  b.end();
  EXPECT_EQ(R_WalkRenderCmds(b.list()), 0);
  EXPECT_EQ(R_ExecuteCategoryCmds(b.list(), -1, true), 0);
  EXPECT_FALSE(R_ListHasPostBlurCmds(b.list()));
  EXPECT_EQ(R_WalkRenderCmds(RenderCmdList{nullptr, 0}), 0);
  EXPECT_TRUE(g_seen.empty());
  EXPECT_TRUE(R_ListHasPostBlurCmds(mixedList().list()));
  ListBuilder after;
  after.cmd(10, 0).end().cmd(10, 0x40);
  EXPECT_FALSE(R_ListHasPostBlurCmds(after.list())) << "a post-blur command after the end marker is not in the list";
}

TEST_F(CmdWalk, TheDispatchTableHasTwentyNineSlotsAndTypeFourteenOnlyAdvances) {
  const RenderCmdHandler* table = R_GetRenderCmdTable();
  EXPECT_EQ(table[0], nullptr);
  for (int type = 1; type < R_RENDER_CMD_SLOTS; ++type) EXPECT_NE(table[type], nullptr) << type;
  EXPECT_STREQ(R_GetRenderCmdName(1), "R_SetMaterialColorCmd");
  EXPECT_STREQ(R_GetRenderCmdName(20), "R_DrawTextCmd");
  EXPECT_STREQ(R_GetRenderCmdName(28), "R_SetViewModeCmd");
  ListBuilder b;
  b.cmd(14, 0, 12).cmd(9, 0).end();
  EXPECT_EQ(R_WalkRenderCmds(b.list()), 2);
  EXPECT_EQ(g_seen, (std::vector<std::pair<int, int>>{{9, 0}})) << "type 14 draws nothing";
}

struct DamagedCase {
  const char* what;
  ListBuilder list;
  size_t handledBefore;
};

TEST_F(CmdWalk, ADamagedListEndsTheWalkWithOneWarning) {
  std::vector<DamagedCase> cases;
  {
    ListBuilder b;
    b.cmd(10, 0).cmd(10, 0, 0);  // size 0: would never advance
    b.cmd(10, 0).end();
    cases.push_back({"size 0", b, 1});
  }
  {
    ListBuilder b;
    b.cmd(10, 0).cmd(10, 0, 2);  // below a header
    b.end();
    cases.push_back({"size 2", b, 1});
  }
  {
    ListBuilder b;
    b.cmd(10, 0).cmd(6, 0, 8);
    b.end();
    const uint16_t tooLong = 0x200;  // runs past the list's bytes
    std::memcpy(&b.bytes[8], &tooLong, 2);
    cases.push_back({"past the end", b, 1});
  }
  {
    ListBuilder b;
    b.cmd(10, 0).cmd(6, 0, 10);  // not a whole number of words
    b.end();
    cases.push_back({"size 10", b, 1});
  }
  {
    ListBuilder b;
    b.cmd(10, 0).cmd(6, 0);  // no end marker
    cases.push_back({"no end marker", b, 2});
  }
  {
    ListBuilder b;
    b.cmd(10, 0).cmd(40, 0).end();  // no such type
    cases.push_back({"type 40", b, 1});
  }
  for (const DamagedCase& c : cases) {
    g_seen.clear();
    const uint32_t damagedBefore = R_GetDamagedCmdListCount();
    g_walkWarnings = 0;
    R_WalkRenderCmds(c.list.list());
    EXPECT_EQ(g_seen.size(), c.handledBefore) << c.what;
    EXPECT_EQ(R_GetDamagedCmdListCount() - damagedBefore, 1u) << c.what;
    EXPECT_EQ(g_walkWarnings, 1) << c.what;
    // The group walks stop at the same place.
    const uint32_t damaged = R_GetDamagedCmdListCount();
    R_ExecuteCategoryCmds(c.list.list(), 5, false);
    EXPECT_EQ(R_GetDamagedCmdListCount() - damaged, 1u) << c.what;
    EXPECT_FALSE(R_ListHasPostBlurCmds(c.list.list())) << c.what;
  }
}

}  // namespace
