// The badplace table through a level save: the records and their names come
// back, their link counts are applied again, and damaged records are refused
// with the current table left as it was.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "ai_test_env.h"
#include "core/memory/memfile.h"
#include "game/g_save.h"
#include "support/expect_error.h"

namespace {

class BadplaceSaveTest : public AiTest {
 protected:
  // 0 (-200) <-> 1 (0) <-> 2 (200) <-> 3 (600).
  void SetUp() override {
    AiTest::SetUp();
    PathGraphBuilder b;
    b.AddNode(NODE_PATH, -200, 0, 0);
    b.AddNode(NODE_PATH, 0, 0, 0);
    b.AddNode(NODE_PATH, 200, 0, 0);
    b.AddNode(NODE_PATH, 600, 0, 0);
    b.LinkBoth(0, 1);
    b.LinkBoth(1, 2);
    b.LinkBoth(2, 3);
    install(b);
    pit_ = ScrString_Intern("pit", 0);
  }
  void TearDown() override {
    BadPlace_ClearAll();
    ScrString_RemoveRefToString(pit_);
    MemFile_Reset();
    AiTest::TearDown();
  }
  template <typename Fn>
  std::vector<uint8_t> write(Fn fn) {
    std::vector<uint8_t> bytes(0x10000);
    MemFile file;
    MemFile_InitForWriting(&file, bytes.size(), bytes.data(), true, false);
    fn(&file);
    MemFile_StartSegment(&file, -1);
    bytes.resize(file.size);
    return bytes;
  }
  void load(std::vector<uint8_t> bytes) {
    MemFile file;
    MemFile_InitForReading(&file, bytes.size(), bytes.data(), false);
    BadPlace_Load(&file);
    MemFile_MoveToSegment(&file, -1);
  }
  // Team counts of every link, node by node.
  std::vector<int> counts() {
    std::vector<int> out;
    for (uint32_t n = 0; n < Path_NodeCount(); ++n) {
      const PathLink* links = Path_NodeLinks(node(n));
      for (uint32_t l = 0; l < node(n)->linkCount; ++l)
        for (uint8_t c : links[l].badplaceCounts) out.push_back(c);
      out.push_back(node(n)->badplaceTeams);
    }
    return out;
  }
  ScrString pit_ = 0;
};

// Fills a stretch of the stack below the caller: what the next call leaves
// unset reads as the byte.
[[gnu::noinline]] void fillStack(uint8_t value) {
  volatile uint8_t block[16 * 1024];
  for (size_t i = 0; i < sizeof(block); ++i) block[i] = value;
}

// A brush record goes into the save whole: the bytes its fields do not use
// are zero, whatever the stack held when it was made.
TEST_F(BadplaceSaveTest, ABrushRecordCarriesNoStrayBytes) {
  GameEntity* brush = spawn(20, 200, 0, 0);
  brush->box = bounds{{0, 0, 0}, {30, 30, 30}};
  fillStack(0xA5);
  ASSERT_EQ(BadPlace_AddBrush(0, 5000, 1u << TEAM_AXIS, 0, brush), 1);
  const BadPlace* bp = BadPlace_Get(0);
  ASSERT_EQ(bp->kind, BADPLACE_BRUSH);
  const auto* raw = reinterpret_cast<const uint8_t*>(bp);
  const size_t used = offsetof(BadPlace, brush.radius) + sizeof(float);
  for (size_t i = used; i < sizeof(BadPlace); ++i) EXPECT_EQ(raw[i], 0) << "byte " << i;
  // As the save holds it: the kind byte, then the record.
  std::vector<uint8_t> bytes = write([](MemFile* f) { BadPlace_Save(f); });
  MemFile file;
  MemFile_InitForReading(&file, bytes.size(), bytes.data(), false);
  uint8_t saved[1 + sizeof(BadPlace)];
  MemFile_ReadData(&file, sizeof(saved), saved);
  MemFile_Reset();
  for (size_t i = used; i < sizeof(BadPlace); ++i) EXPECT_EQ(saved[1 + i], 0) << "saved byte " << i;
}

TEST_F(BadplaceSaveTest, TheTableComesBackWithItsLinkCounts) {
  G_SetTime(1000);
  ASSERT_EQ(BadPlace_AddArc(pit_, 0, 1u << TEAM_AXIS, 0, BadPlaceArc{{0, 0, 0}, 50, 100, 0, 360}), 1);
  GameEntity* brush = spawn(20, 200, 0, 0);
  brush->box = bounds{{0, 0, 0}, {30, 30, 30}};
  ASSERT_EQ(BadPlace_AddBrush(0, 5000, BADPLACE_NEUTRAL_BIT, 0, brush), 1);
  const std::vector<int> marked = counts();
  const std::vector<uint8_t> bytes = write([](MemFile* f) { BadPlace_Save(f); });

  // A fresh level: no badplaces, no counts.
  BadPlace_ClearAll();
  Path_ResetLinks();
  AI_GetEntityState(20)->flags = 0;
  load(bytes);
  EXPECT_EQ(counts(), marked);
  const BadPlace* arc = BadPlace_Get(0);
  EXPECT_EQ(arc->kind, BADPLACE_ARC);
  EXPECT_EQ(arc->name, pit_);
  EXPECT_EQ(arc->endTime, BADPLACE_NEVER_EXPIRES);
  EXPECT_FLOAT_EQ(arc->arc.radius, 50.0f);
  const BadPlace* b = BadPlace_Get(1);
  EXPECT_EQ(b->kind, BADPLACE_BRUSH);
  EXPECT_EQ(b->brush.entity, brush);
  EXPECT_EQ(b->endTime, 6000);
  EXPECT_EQ(b->teamMask, BADPLACE_TEAM3_BIT);
  EXPECT_TRUE(AI_GetEntityState(20)->flags & AI_ENT_BADPLACE_BRUSH) << "freeing the entity still removes it";
  // The restored records take their counts away again when they go.
  BadPlace_RemoveByName(pit_);
  AI_EntityFreed(brush);
  for (int c : counts()) EXPECT_EQ(c, 0);
}

TEST_F(BadplaceSaveTest, DamagedRecordsAreRefusedAndTheTableStands) {
  ASSERT_EQ(BadPlace_AddArc(pit_, 0, 1u << TEAM_AXIS, 0, BadPlaceArc{{0, 0, 0}, 50, 100, 0, 360}), 1);
  const std::vector<int> marked = counts();
  const SaveField arcFields[] = {{offsetof(BadPlace, name), SAVE_FIELD_SCR_STRING}, {0, SAVE_FIELD_END}};
  const SaveField brushFields[] = {{offsetof(BadPlace, name), SAVE_FIELD_SCR_STRING},
                                   {offsetof(BadPlace, brush.entity), SAVE_FIELD_ENTITY},
                                   {0, SAVE_FIELD_END}};
  struct Case {
    const char* name;
    uint8_t kindByte;
    uint8_t recordKind;  // 0: no record follows
    GameEntity* entity;
    const char* expected;
  };
  const Case cases[] = {
      {"unknown kind", 3, 0, nullptr, "unknown kind (3)"},
      {"kind byte and record disagree", BADPLACE_ARC, BADPLACE_BRUSH, nullptr, "does not keep its kind (2)"},
      // (A brush badplace whose entity is gone is left out, not refused:
      // the level body's own tests show it.)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = write([&](MemFile* f) {
      // A good named record first: its name must not be left referenced.
      BadPlace good{};
      good.kind = BADPLACE_ARC;
      good.name = pit_;
      MemFile_WriteData(f, 1, &good.kind);
      WriteField(arcFields, &good, sizeof(good), f);
      MemFile_WriteData(f, 1, &c.kindByte);
      if (c.recordKind) {
        BadPlace bp{};
        bp.kind = c.recordKind;
        if (c.recordKind == BADPLACE_BRUSH) bp.brush.entity = c.entity;
        WriteField(c.kindByte == BADPLACE_BRUSH ? brushFields : arcFields, &bp, sizeof(bp), f);
      }
    });
    if (c.entity) c.entity->inUse = false;
    std::string text;
    EXPECT_EQ(ExpectComError([&] { load(bytes); }, &text), ERR_DROP);
    EXPECT_NE(text.find(c.expected), std::string::npos) << text;
    MemFile_Reset();
    if (c.entity) c.entity->inUse = true;
    EXPECT_EQ(BadPlace_Get(0)->kind, BADPLACE_ARC);
    EXPECT_EQ(BadPlace_Get(1)->kind, BADPLACE_FREE);
    EXPECT_EQ(counts(), marked);
  }
  EXPECT_EQ(ScrString_GetRefCount(pit_), 2u) << "ours and the live badplace's";
}

}  // namespace
