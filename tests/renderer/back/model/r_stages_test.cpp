// Stage lookups and the remap table: a point outside every shape is stage
// 0, remaps and their removal keep the table packed, a ninth remap finds
// no room, and the table's save and restore, where a hostile table (stages
// the map does not have, gaps, repeats) comes back as the packed table of
// its valid entries.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/memory/memfile.h"
#include "renderer/back/model/r_stages.h"
#include "stage_fixture.h"

// This stands outside the unnamed namespace because the vector comparison finds it by
// argument-dependent lookup, which searches the namespace of GfxStageRemap.
bool operator==(const GfxStageRemap& a, const GfxStageRemap& b) { return a.from == b.from && a.to == b.to; }

namespace {

// A from of 0 marks a free entry. Free entries are left out wherever they stand, so a gap does not
// show in the result and packed() has to be checked as well.
std::vector<GfxStageRemap> used() {
  std::vector<GfxStageRemap> out;
  for (const GfxStageRemap& e : R_GetStageRemaps()->entries)
    if (e.from) out.push_back(e);
  return out;
}
// False as soon as a used entry follows a free one: from values 1, 0, 3 fail, while 1, 3, 0 pass.
// An empty table and a full one both count as packed.
bool packed() {
  bool gap = false;
  for (const GfxStageRemap& e : R_GetStageRemaps()->entries) {
    if (e.from == 0) gap = true;
    else if (gap) return false;
  }
  return true;
}

class Stages : public ::testing::Test {
 protected:
  // Twelve stages make 0 to 11 the valid numbers, which the restore test relies on for its edge
  // cases.
  void SetUp() override { StageFixture::install(12); }
  void TearDown() override {
    R_ClearStageRemaps();
    R_SetStageHooks(nullptr);
  }
  // R_RemapStage takes points, not stage numbers, so a and b are turned into a point inside each
  // stage. The table then holds the numbers found for those points.
  static void remap(bool remove, uint32_t a, uint32_t b) { R_RemapStage(remove, StageFixture::in(a), StageFixture::in(b)); }
};

TEST_F(Stages, PointsFindTheirStageAndOutsideEveryShapeIsStageZero) {
  StageFixture::install(2);
  EXPECT_EQ(R_FindStageAtPoint(StageFixture::in(1)), 1u);
  const float outside[3] = {100.0f, 50.0f, 0.0f};
  EXPECT_EQ(R_FindStageAtPoint(outside), 0u);
  StageFixture::install(1);
  EXPECT_EQ(R_FindStageAtPoint(StageFixture::in(0)), 0u) << "fewer than two stages";
  GfxStageAtPoint at;
  R_GetStageAtPoint(&at, StageFixture::in(0));
  EXPECT_EQ(at.valid, 1u);
  StageFixture::install(0);
  // at still says valid from the call before, so reading 0 shows that the flag is written even
  // when there is no record to copy.
  R_GetStageAtPoint(&at, StageFixture::in(0));
  EXPECT_EQ(at.valid, 0u) << "no stages: nothing to copy";
  EXPECT_EQ(R_GetStageRecord(0), nullptr);
}

TEST_F(Stages, RemapTable) {
  struct Step {
    bool remove;
    uint32_t a, b;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<GfxStageRemap> want;
  };
  // Stage 0 may be a target, as the ninth-remap case shows, but not a source: a from of 0 would
  // look like a free entry.
  const Case cases[] = {
      {"add two", {{false, 1, 2}, {false, 3, 4}}, {{1, 2}, {3, 4}}},
      {"update keeps the place", {{false, 1, 2}, {false, 3, 4}, {false, 1, 5}}, {{1, 5}, {3, 4}}},
      {"removing the first of three keeps the others in order",
       {{false, 1, 2}, {false, 3, 4}, {false, 5, 6}, {true, 1, 0}},
       {{3, 4}, {5, 6}}},
      {"removing an unmapped stage changes nothing", {{false, 1, 2}, {true, 7, 0}}, {{1, 2}}},
      {"a ninth remap is ignored",
       {{false, 1, 0}, {false, 2, 0}, {false, 3, 0}, {false, 4, 0}, {false, 5, 0}, {false, 6, 0}, {false, 7, 0},
        {false, 8, 0}, {false, 9, 0}},
       {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}}},
      {"the whole map is never redirected", {{false, 0, 3}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    R_ClearStageRemaps();
    for (const Step& s : c.steps) remap(s.remove, s.a, s.b);
    EXPECT_EQ(used(), c.want);
    EXPECT_TRUE(packed());
  }
  R_ClearStageRemaps();
  remap(false, 1, 2);
  // The point lies in stage 1, yet the answer is 2. The point in stage 3, which has no remap,
  // keeps its own number.
  EXPECT_EQ(R_GetRemappedStage(StageFixture::in(1)), 2u);
  EXPECT_EQ(R_GetRemappedStage(StageFixture::in(3)), 3u);
  GfxStageAtPoint at;
  R_GetStageAtPoint(&at, StageFixture::in(1));
  EXPECT_EQ(at.valid, 1u);
  EXPECT_EQ(at.record.origin[0], 200.0f) << "the remapped stage's record";
}

// Writes a table straight into a save image without going through R_RemapStage, so it can hold
// entries that function would refuse. The buffer is cut to f.size only after the segment call.
std::vector<uint8_t> saved(const GfxStageRemapTable& table) {
  std::vector<uint8_t> buffer(4096);
  MemFile f;
  MemFile_InitForWriting(&f, buffer.size(), buffer.data(), false, false);
  MemFile_WriteData(&f, int32_t(sizeof(table)), &table);
  MemFile_StartSegment(&f, -1);
  buffer.resize(f.size);
  return buffer;
}
// The image is taken by value because the reader is given a writable pointer; the caller's bytes
// stay as they were.
void restore(std::vector<uint8_t> image) {
  MemFile f;
  MemFile_InitForReading(&f, image.size(), image.data(), false);
  R_ArchiveStageRemaps(&f);
  MemFile_MoveToSegment(&f, -1);
}

TEST_F(Stages, SaveAndRestoreRoundTrips) {
  remap(false, 4, 1);
  remap(false, 2, 9);
  std::vector<uint8_t> buffer(4096);
  MemFile f;
  MemFile_InitForWriting(&f, buffer.size(), buffer.data(), false, false);
  R_ArchiveStageRemaps(&f);
  MemFile_StartSegment(&f, -1);
  buffer.resize(f.size);
  const std::vector<GfxStageRemap> before = used();
  // With the table emptied first, the entries compared below can only have come from the saved
  // bytes.
  R_ClearStageRemaps();
  restore(buffer);
  EXPECT_EQ(used(), before);
}

TEST_F(Stages, AHostileTableRestoresAsThePackedValidEntries) {
  GfxStageRemapTable hostile{};
  hostile.entries[0] = {200, 1};  // no such stage
  hostile.entries[1] = {0, 7};    // a gap
  hostile.entries[2] = {3, 4};
  hostile.entries[3] = {3, 5};    // the same stage again
  hostile.entries[4] = {5, 0xFFFFFFFFu};  // to no such stage
  hostile.entries[6] = {11, 2};
  hostile.entries[7] = {12, 2};  // one past the last stage
  restore(saved(hostile));
  // The first entry for stage 3 wins over its repeat. Stage 11 is the last of the twelve, so it
  // stays while 12 goes. The two survivors move from places 2 and 6 to 0 and 1, in their old
  // order.
  const std::vector<GfxStageRemap> want = {{3, 4}, {11, 2}};
  EXPECT_EQ(used(), want);
  EXPECT_TRUE(packed());
  // A remap that is kept must also lead to a stage the map has, or later lookups would ask for a
  // record that is not there.
  for (const GfxStageRemap& e : R_GetStageRemaps()->entries) {
    if (e.from) {
      EXPECT_NE(R_GetStageRecord(e.to), nullptr);
    }
  }
}

}  // namespace
