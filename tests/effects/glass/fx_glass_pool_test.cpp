// The glass pool on a map record built here: start and the map's limits,
// allocation and freeing, compaction, the budget and a freed piece's hinge
// and object.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "effects/fx_physics_hooks.h"
#include "effects/glass/fx_glass.h"
#include "support/effects/glass_map_fixture.h"

namespace {

const float ORIGIN[3] = {0, 0, 0};

// A shard of the given area, broken, at x.
uint32_t makeShard(GlassSystem& gs, uint32_t outline, float area, float x, uint32_t support = 0) {
  // A full pool hands back GLASS_NO_PIECE before any field is touched. The refill loops further
  // down rely on that to stop.
  const uint32_t slot = Glass_AllocPiece(outline, 0, 0, 0);
  if (slot == GLASS_NO_PIECE) return slot;
  gs.states[slot].flags = GLASS_PIECE_BROKEN;
  gs.states[slot].area = area;
  gs.states[slot].glassIndex = 0;
  gs.states[slot].supportMask = support;
  gs.places[slot].origin[0] = x;
  // Each point packs its slot and its index in the outline, so a block that is moved later still
  // shows which piece it belongs to.
  for (uint32_t k = 0; k < outline; ++k) gs.geoData[gs.states[slot].geoDataStart + k] = Glass_PackPoint(int32_t(slot), int32_t(k));
  return slot;
}

}  // namespace

// Two panes of four outline points take slots 0 and 1 and geometry units 0 to 7, which leaves
// slots 2 to 7 free.
TEST(GlassPool, StartResetsToTheInitialPanesAndTheFreeList) {
  GlassMapFixture m(2, 8, 64);
  Glass_StartWith(&m.gs, "mp_test");
  EXPECT_EQ(m.gs.active, 1);
  EXPECT_EQ(m.gs.activePieceCount, 2u);
  EXPECT_EQ(m.gs.firstFreePiece, 2u);
  EXPECT_EQ(m.gs.geoDataCount, 8u);
  // Slots count down from the top bit of a word: slot 0 is bit 31 and slot 1 bit 30, so two live
  // panes read 0xc0000000.
  EXPECT_EQ(m.gs.inUse[0], 0xc0000000u);
  EXPECT_EQ(m.gs.states[1].geoDataStart, 4u);
  EXPECT_EQ(m.gs.states[1].glassIndex, 1u);
  EXPECT_EQ(m.gs.halfThickness[1], 0.5f);
  EXPECT_EQ(m.geo[5], Glass_PackPoint(1, 1));
  EXPECT_EQ(Glass_FindGlassPiece(1), 1u);
  // The free list runs 2..7 and ends.
  uint32_t slot = m.gs.firstFreePiece, n = 0;
  // The bound on n ends the walk even if the list loops back on itself; the count below would then
  // be 16, not 6.
  while (slot != GLASS_NO_PIECE && n < 16) {
    uint32_t next;
    // A free slot has no orientation, so the index of the next free slot is kept in the raw bits
    // of its first component. It has to be copied out as bits, not converted from float.
    std::memcpy(&next, &m.gs.places[slot].orientation[0], sizeof(next));
    slot = next;
    ++n;
  }
  EXPECT_EQ(n, 6u);
}

TEST(GlassPool, AMapWithoutGlassOrBreakingTheLimitsDoesNothing) {
  struct Case {
    const char* what;
    uint32_t initCount, limit, geoLimit;
  };
  // Each row is meant to break a single limit. 1537 panes get the 1537 x 4 units they need, so
  // only their number is wrong; in the last row, 4 panes need 16 units and get 15.
  const Case cases[] = {
      {"no glass", 0, 8, 64},
      {"1537 initial pieces", 1537, 2048, 1537 * 4},
      {"2049 slots", 4, 2049, 64},
      {"slots not above the initial pieces", 4, 4, 64},
      {"geometry below the initial geometry", 4, 8, 15},
  };
  for (const Case& c : cases) {
    GlassMapFixture m(c.initCount, c.limit, c.geoLimit);
    Glass_StartWith(&m.gs, "mp_test");
    EXPECT_EQ(m.gs.initPieceCount, 0u) << c.what;
    EXPECT_EQ(m.gs.activePieceCount, 0u) << c.what;
    // Requests can still arrive on a map whose glass did not start. They must find no piece and
    // leave both the slot bits and the geometry at zero.
    Glass_ShatterGlass(0, ORIGIN, nullptr, nullptr);
    Glass_RemoveGlass(0);
    Glass_MarkGlassDamaged(0);
    Glass_ResetToInitial();
    EXPECT_EQ(Glass_FindGlassPiece(0), GLASS_NO_PIECE) << c.what;
    EXPECT_TRUE(std::all_of(m.inUse.begin(), m.inUse.end(), [](uint32_t w) { return w == 0; })) << c.what;
    EXPECT_TRUE(std::all_of(m.geo.begin(), m.geo.end(), [](uint32_t w) { return w == 0; })) << c.what;
    // Ends the system while this pass's fixture still exists, as the next pass builds another one.
    Glass_Shutdown();
  }
}

// Both limits are met exactly and then passed. The pane holds 4 of the 20 units and the first
// shard brings that to 14.
TEST(GlassPool, AllocationFailsBeyondTheSlotsOrTheGeometry) {
  GlassMapFixture m(1, 4, 20);
  Glass_StartWith(&m.gs, "mp_test");
  EXPECT_EQ(Glass_AllocPiece(10, 0, 0, 0), 1u);
  EXPECT_EQ(Glass_AllocPiece(7, 0, 0, 0), GLASS_NO_PIECE) << "4 + 10 + 7 units pass 20";
  // The refused request used up neither a slot nor units: this one gets slot 2, and its 3 + 1 + 1
  // + 1 units fill the pool to exactly 20.
  EXPECT_EQ(Glass_AllocPiece(3, 1, 1, 1), 2u);
  EXPECT_EQ(m.gs.geoDataCount, 20u);
  // A piece without geometry needs only a slot, so it still fits when no unit is left.
  EXPECT_EQ(Glass_AllocPiece(0, 0, 0, 0), 3u);
  EXPECT_EQ(Glass_AllocPiece(0, 0, 0, 0), GLASS_NO_PIECE) << "no slot left";
  EXPECT_EQ(m.gs.activePieceCount, 4u);
}

// The blocks start as 4 + 4 units for the panes and 3 to 8 for the shards, 41 in all. Freeing 4, 4
// and 7 of them leaves 26 units with holes at the front and in the middle.
TEST(GlassPool, CompactionLeavesTheLiveBlocksBackToBackInOrder) {
  GlassMapFixture m(2, 16, 128);
  Glass_StartWith(&m.gs, "mp_test");
  std::vector<uint32_t> shards;
  for (uint32_t i = 0; i < 6; ++i) shards.push_back(makeShard(m.gs, 3 + i, 10.0f, 0.0f));
  Glass_FreePiece(0);          // a leading pane
  Glass_FreePiece(shards[1]);  // and two shards between others
  Glass_FreePiece(shards[4]);
  Glass_CompactGeometry();
  std::vector<std::pair<uint32_t, uint32_t>> blocks;
  uint32_t sum = 0;
  for (uint32_t s = 0; s < 16; ++s)
    if (Glass_IsSlotLive(&m.gs, s)) {
      blocks.push_back({m.gs.states[s].geoDataStart, s});
      sum += Glass_PieceUnits(m.gs.states[s]);
      // Each block kept its points.
      for (uint32_t k = 0; k < m.gs.states[s].outlineCount; ++k)
        ASSERT_EQ(m.geo[m.gs.states[s].geoDataStart + k], Glass_PackPoint(s == 1 ? 1 : int32_t(s), int32_t(k)));
    }
  std::sort(blocks.begin(), blocks.end());
  uint32_t at = 0;
  // Sorted by start, each block must begin where the one before it ended, which rules out both
  // gaps and overlaps. Here the starts are 0, 4, 7, 12 and 18.
  for (auto [start, s] : blocks) {
    EXPECT_EQ(start, at);
    at += Glass_PieceUnits(m.gs.states[s]);
  }
  EXPECT_EQ(m.gs.geoDataCount, sum);
  EXPECT_EQ(m.gs.needToCompact, 0);
  Glass_FreeAllPieces();
  EXPECT_EQ(m.gs.geoDataCount, 0u);
  EXPECT_EQ(m.gs.activePieceCount, 0u);
}

// Slots are what runs short here: 252 of 256 are taken, while the geometry uses only 760 of 4096
// units.
TEST(GlassPool, TheBudgetFreesBrokenPiecesOnlyOncePerGlassMillisecond) {
  GlassMapFixture m(4, 256, 4096);
  Glass_StartWith(&m.gs, "mp_test");
  const float view[3] = {0, 0, 0};
  // Far small shards first to go, near large ones last.
  std::vector<uint32_t> shards;
  // Area grows and distance shrinks with i: shard 0 has area 0 at x 2000, the last one area 247 at
  // x 1753. Both measures therefore agree on which shard matters least.
  for (uint32_t i = 0; i < 248; ++i) shards.push_back(makeShard(m.gs, 3, float(i), 2000.0f - float(i)));
  ASSERT_EQ(m.gs.activePieceCount, 252u);
  GlassFrameShatterInfo info{1, 3000.0f, view};
  m.gs.time = 5;
  Glass_EnforceBudget(&info);
  const uint32_t after = m.gs.activePieceCount;
  EXPECT_LT(after, 252u);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_TRUE(Glass_IsSlotLive(&m.gs, i)) << "intact pane " << i;
  EXPECT_FALSE(Glass_IsSlotLive(&m.gs, shards[0])) << "the smallest far shard goes first";
  EXPECT_TRUE(Glass_IsSlotLive(&m.gs, shards.back()));
  // Refill; the same millisecond does nothing.
  while (makeShard(m.gs, 3, 1.0f, 0.0f) != GLASS_NO_PIECE) {
  }
  const uint32_t full = m.gs.activePieceCount;
  // The glass clock still reads 5, the time of the last run, so nothing is freed although the pool
  // is completely full.
  Glass_EnforceBudget(&info);
  EXPECT_EQ(m.gs.activePieceCount, full);
  m.gs.time = 6;
  Glass_EnforceBudget(&info);
  EXPECT_LT(m.gs.activePieceCount, full);
}

// The 120 panes leave room for just 8 shards, so freeing every shard would still leave the pool
// nearly full. The budget must stop there and not turn to the panes.
TEST(GlassPool, IntactPanesAreNeverFreedHoweverFullThePool) {
  GlassMapFixture m(120, 128, 4096);
  Glass_StartWith(&m.gs, "mp_test");
  while (makeShard(m.gs, 3, 1.0f, 0.0f) != GLASS_NO_PIECE) {
  }
  GlassFrameShatterInfo info{1, 100000.0f, ORIGIN};
  m.gs.time = 1;
  Glass_EnforceBudget(&info);
  for (uint32_t i = 0; i < 120; ++i) ASSERT_TRUE(Glass_IsSlotLive(&m.gs, i)) << i;
}

namespace {
// The hooks below capture nothing, so they record their calls here, in the order they arrive.
std::vector<std::string> g_physCalls;
}  // namespace

TEST(GlassPool, FreeingAPieceDestroysItsHingeBeforeItsObject) {
  const FxPhysicsHooks saved = FX_GetPhysicsHooks();
  FxPhysicsHooks hooks{};
  hooks.objDestroy = [](int32_t world, uint64_t h) {
    g_physCalls.push_back("object " + std::to_string(world) + " " + std::to_string(h));
  };
  hooks.jointDestroy = [](int32_t world, uint64_t h) {
    g_physCalls.push_back("joint " + std::to_string(world) + " " + std::to_string(h));
  };
  FX_SetPhysicsHooks(&hooks);
  GlassMapFixture m(1, 8, 64);
  Glass_StartWith(&m.gs, "mp_test");
  const uint32_t slot = makeShard(m.gs, 3, 1.0f, 0.0f);
  // Made-up handles, different from each other so that the log shows which one went to which hook.
  // Zero stands for no object or hinge.
  m.gs.motions[slot].physicsObject = 77;
  m.gs.motions[slot].hingeJoint = 78;
  // Drops whatever was logged before, so the comparison covers the calls of this one free.
  g_physCalls.clear();
  Glass_FreePiece(slot);
  EXPECT_EQ(g_physCalls, (std::vector<std::string>{"joint 1 78", "object 1 77"}));
  EXPECT_EQ(m.gs.motions[slot].physicsObject, 0u);
  EXPECT_EQ(m.gs.motions[slot].hingeJoint, 0u);
  // A freed slot goes to the head of the free list and is the next one handed out.
  EXPECT_EQ(m.gs.firstFreePiece, slot);
  // The hooks are shared by the whole process, so they are put back for the tests that follow.
  FX_SetPhysicsHooks(&saved);
}

// Both shards carry glass index 0, like the pane in slot 0. That glass thus has slots 0, 2 and 3,
// and the other glass only slot 1.
TEST(GlassPool, RequestsReachEveryLivePieceOfTheirGlass) {
  GlassMapFixture m(2, 8, 64);
  Glass_StartWith(&m.gs, "mp_test");
  const uint32_t a = makeShard(m.gs, 3, 1.0f, 0.0f);
  const uint32_t b = makeShard(m.gs, 3, 1.0f, 0.0f);
  Glass_MarkGlassDamaged(0);
  EXPECT_TRUE(m.gs.states[0].flags & GLASS_PIECE_DAMAGED);
  EXPECT_TRUE(m.gs.states[a].flags & GLASS_PIECE_DAMAGED);
  EXPECT_FALSE(m.gs.states[1].flags & GLASS_PIECE_DAMAGED);
  EXPECT_EQ(Glass_FindGlassPiece(0), b) << "the highest slot of the glass";
  Glass_RemoveGlass(0);
  // All three pieces of glass 0 are gone, not just the one the lookup returns.
  EXPECT_EQ(m.gs.activePieceCount, 1u);
  EXPECT_TRUE(Glass_IsSlotLive(&m.gs, 1));
  Glass_ResetToInitial();
  EXPECT_EQ(m.gs.activePieceCount, 2u);
  EXPECT_EQ(m.gs.geoDataCount, 8u);
}
