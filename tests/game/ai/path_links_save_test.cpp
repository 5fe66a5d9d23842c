// The disconnected links through a level save: node groups and entity
// rings written and read back onto a fresh copy of the same graph, and
// damaged saves refused before anything changes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ai_test_env.h"
#include "core/memory/memfile.h"
#include "game/g_save.h"
#include "support/expect_error.h"

namespace {

struct LinkState {
  uint32_t enabled;
  std::vector<std::pair<uint32_t, uint32_t>> links;  // target, disconnect count, in order
  bool operator==(const LinkState&) const = default;
};

class PathLinksSaveTest : public AiTest {
 protected:
  // 0 in the middle, 1..3 around it within 256 units, 4 and 5 beyond a
  // blocker standing between them.
  void SetUp() override {
    AiTest::SetUp();
    installMap();
    b_.AddNode(NODE_PATH, 0, 0, 0);
    for (int i = 1; i <= 3; ++i) {
      b_.AddNode(NODE_PATH, float(i) * 50, 0, 0);
      b_.LinkBoth(0, uint16_t(i));
    }
    b_.AddNode(NODE_PATH, 0, 600, 0);  // 4
    b_.AddNode(NODE_PATH, 200, 600, 0);  // 5
    b_.LinkBoth(4, 5);
    b_.LinkBoth(2, 3);
    install(b_);
  }
  void TearDown() override {
    MemFile_Reset();
    AiTest::TearDown();
  }

  std::vector<LinkState> state() {
    std::vector<LinkState> out;
    for (uint32_t n = 0; n < Path_NodeCount(); ++n) {
      LinkState s{node(n)->enabledLinkCount, {}};
      const PathLink* links = Path_NodeLinks(node(n));
      for (uint32_t l = 0; l < node(n)->linkCount; ++l) s.links.push_back({links[l].nodeNum, links[l].disconnectCount});
      out.push_back(s);
    }
    return out;
  }

  // The level's path part: per-node records, groups, the blocker's ring.
  // Raw words, when given, stand after the per-node records in place of
  // the groups and rings.
  std::vector<uint8_t> save(GameEntity* ent, const std::vector<uint16_t>* raw = nullptr) {
    std::vector<uint8_t> bytes(0x40000);
    MemFile file;
    MemFile_InitForWriting(&file, bytes.size(), bytes.data(), true, false);
    G_WriteLevelPathNodes(&file);
    if (raw) {
      MemFile_WriteData(&file, int32_t(raw->size() * 2), raw->data());
    } else {
      Path_SaveDisconnects(&file);
    }
    if (ent) Path_SaveEntityDisconnects(ent, &file);
    MemFile_StartSegment(&file, -1);
    bytes.resize(file.size);
    return bytes;
  }
  // A fresh level with the same graph, then the save read back.
  void restore(std::vector<uint8_t> bytes, GameEntity* ent, uint16_t head) {
    install(b_);
    Path_ClearDisconnects();
    Path_ResetLinks();
    if (ent) AI_GetEntityState(ent->number)->disconnectHead = head;
    MemFile file;
    MemFile_InitForReading(&file, bytes.size(), bytes.data(), false);
    G_ReadLevelPathNodes(&file);
    Path_LoadDisconnects(&file);
    if (ent) Path_LoadEntityDisconnects(ent, &file);
    MemFile_MoveToSegment(&file, -1);
  }

  PathGraphBuilder b_;
};

TEST_F(PathLinksSaveTest, ASavedLevelRestoresCountsOrderAndRings) {
  GameEntity* blocker = spawn(10, 100, 600, 0);
  blocker->contents = TEST_CONTENTS_SOLID;
  AI_GetEntityState(10)->flags |= AI_ENT_BLOCKS_PATHS;
  Path_DisconnectEntityPaths(blocker);
  Path_DisconnectLinksTo(node(0), nullptr);
  Path_DisconnectLinksTo(node(3), node(2));
  Path_DisconnectLinksTo(node(2), nullptr);  // 0 -> 2 now twice, 3 -> 2 once
  ASSERT_EQ(node(4)->enabledLinkCount, 0u) << "the blocker cuts 4 <-> 5";
  const std::vector<LinkState> before = state();
  const uint32_t records = Path_DisconnectRecordsInUse();
  const uint32_t groups = Path_NodeGroupCount();
  const uint16_t head = AI_GetEntityState(10)->disconnectHead;
  ASSERT_NE(head, 0);

  restore(save(blocker), blocker, head);
  EXPECT_EQ(state(), before);
  EXPECT_EQ(Path_DisconnectRecordsInUse(), records);
  EXPECT_EQ(Path_NodeGroupCount(), groups);

  // The rings work as before: undoing them enables every link.
  EXPECT_EQ(Path_RestoreLinksTo(node(3), node(2)), 1);
  Path_ConnectAllNodeGroups();
  Path_ConnectEntityPaths(blocker);
  EXPECT_EQ(Path_DisconnectRecordsInUse(), 0u);
  for (uint32_t n = 0; n < Path_NodeCount(); ++n) EXPECT_EQ(node(n)->enabledLinkCount, node(n)->linkCount) << n;
  // The free ring is whole again: the pool gives all its records.
  Path_DisconnectLinksTo(node(0), nullptr);
  EXPECT_EQ(Path_DisconnectRecordsInUse(), 3u);
}

// The byte layout after the per-node records: u16 group count, then each
// group {node, source, head} and its 8-byte records {node, target, prev, next}.
struct Damage {
  const char* name;
  std::vector<uint16_t> words;
  const char* expected;
};

TEST_F(PathLinksSaveTest, DamagedGroupsAreRefusedWithNothingChanged) {
  const uint16_t NONE = 0xFFFF;
  const Damage cases[] = {
      {"513 groups", {513}, "513 node groups"},
      {"record 0", {1, 0, NONE, 0}, "names record 0"},
      {"record 8192", {1, 0, NONE, 8192}, "names record 8192"},
      {"node past the count", {1, 0, NONE, 5, 6, 0, 0, 5}, "links node 6"},
      {"target past the count", {1, 0, NONE, 5, 1, 60, 0, 5}, "links node 1 to node 60"},
      {"group node past the count", {1, 9, NONE, 5, 1, 0, 0, 5}, "node group 0 names node 9"},
      {"no such link", {1, 4, NONE, 5, 1, 4, 0, 5}, "node 1 has no link to node 4"},
      {"a ring that runs into itself", {1, 0, NONE, 5, 1, 0, 0, 6, 2, 0, 5, 6}, "names record 6 again"},
      {"two groups sharing a record", {2, 0, 1, 5, 1, 0, 0, 5, 0, 2, 5, 5, 2, 0, 5, 5}, "names record 5 again"},
      {"cut short", {1, 0, NONE, 5, 1, 0}, ""},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = save(nullptr, &c.words);
    std::string text;
    EXPECT_EQ(ExpectComError([&] { restore(bytes, nullptr, 0); }, &text), ERR_DROP);
    EXPECT_NE(text.find(c.expected), std::string::npos) << text;
    MemFile_Reset();
    EXPECT_EQ(Path_DisconnectRecordsInUse(), 0u);
    EXPECT_EQ(Path_NodeGroupCount(), 0u);
    for (uint32_t n = 0; n < Path_NodeCount(); ++n) {
      const PathLink* links = Path_NodeLinks(node(n));
      for (uint32_t l = 0; l < node(n)->linkCount; ++l) EXPECT_EQ(links[l].disconnectCount, 0u) << n;
    }
  }
}

TEST_F(PathLinksSaveTest, AnEntityRingNamingARecordInUseIsRefused) {
  Path_DisconnectLinksTo(node(0), node(1));  // takes record 1
  // The group {0, 1, head 1} with its record, then record 1 again for the
  // entity.
  const std::vector<uint16_t> words = {1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1};
  std::vector<uint8_t> bytes = save(nullptr, &words);
  GameEntity* ent = spawn(10, 0, 0, 0);
  std::string text;
  EXPECT_EQ(ExpectComError([&] { restore(bytes, ent, 1); }, &text), ERR_DROP);
  EXPECT_NE(text.find("names record 1 again"), std::string::npos) << text;
  MemFile_Reset();
  EXPECT_EQ(AI_GetEntityState(10)->disconnectHead, 0) << "the head is not left naming a ring it does not own";
  EXPECT_EQ(Path_DisconnectRecordsInUse(), 1u) << "the groups' record stands";
}

}  // namespace
