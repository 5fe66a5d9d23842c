// The light grid through the engine's start-up: "map test_level" loads the
// level's trees from its world record; every cell they cover decodes (with
// the shared caches) as a plain decoder of the map format reads it and as
// the level wrote it, and the player's model lighting finds its cell's
// entry through the backend's grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "bgame/bg_player_state.h"
#include "cgame/cg_predicted.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/back/model/r_light_grid.h"
#include "renderer/back/model/r_model_lighting.h"
#include "renderer/front/r_light_grid_tree.h"
#include "renderer/front/r_probes.h"
#include "renderer/front/r_world.h"
#include "renderer/front/r_sh_lighting.h"
#include "test_level_content.h"
#include "test_light_grid.h"

namespace {

// ---- a plain decoder of the map format, bit by bit ----

struct Bits {
  // Borrowed bytes: the reader neither copies nor frees them, so they must outlive it.
  const uint8_t* data;
  uint32_t size;
  uint32_t bit = 0;
  // Sticky: get() sets it on a read past the end and nothing clears it, so a caller can do a run
  // of reads and test it once afterwards.
  bool bad = false;
  // Reads n bits, lowest bit first, with n at most 32. From the byte 0xB5 (1011 0101), get(3)
  // gives 101, or 5. A read that runs out returns 0, not the bits gathered so far, and leaves the
  // cursor at the end.
  uint32_t get(uint32_t n) {
    uint32_t v = 0;
    for (uint32_t k = 0; k < n; ++k, ++bit) {
      if (bit / 8 >= size) {
        bad = true;
        return 0;
      }
      v |= uint32_t((data[bit / 8] >> (bit % 8)) & 1) << k;
    }
    return v;
  }
  // Rounds up to the next byte boundary: bit 9 goes to 16, and 16 stays where it is.
  void align() { bit = (bit + 7) / 8 * 8; }
};

// widthOf(16) is 4 and widthOf(3) is 2; widthOf(1) is 1, so a one-item list still spends a bit on
// each index. The n < 32 test keeps the shift within the type's width.
uint32_t widthOf(uint32_t v) {  // bits for v - 1, at least 1; 0 for 0
  if (v == 0) return 0;
  uint32_t n = 1;
  while (n < 32 && ((v - 1) >> n) != 0) ++n;
  return n;
}

// Each row names four slots of a 4 x 4 block: codes 0-3 are the rows of constant y, 4-7 the
// columns of constant x, 8-15 squares of 2 x 2. The order inside a row matters, because selection
// bit j picks its j-th slot.
constexpr uint32_t PATTERN[16][4] = {{0, 1, 4, 5},  {2, 3, 6, 7},   {8, 9, 12, 13}, {10, 11, 14, 15},
                                     {0, 2, 8, 10}, {1, 3, 9, 11},  {4, 6, 12, 14}, {5, 7, 13, 15},
                                     {0, 1, 2, 3},  {1, 4, 3, 6},   {4, 5, 6, 7},   {2, 3, 8, 9},
                                     {6, 7, 12, 13}, {8, 9, 10, 11}, {9, 12, 11, 14}, {12, 13, 14, 15}};
uint32_t pattern(Bits& b) {
  const uint32_t code = b.get(4), select = b.get(4);
  uint32_t m = 0;
  for (uint32_t j = 0; j < 4; ++j)
    if (select & (1u << j)) m |= 1u << PATTERN[code][j];
  return m;
}
// The invert bit lies between the code and the selection, so pattern() can't be used here. Code 0
// with selection 0101 picks slots 0 and 4, mask 0x0011; inverted it is 0xFFEE.
uint32_t maskA(Bits& b) {
  if (!b.get(1)) return b.get(16);
  const uint32_t code = b.get(4), invert = b.get(1), select = b.get(4);
  uint32_t m = 0;
  for (uint32_t j = 0; j < 4; ++j)
    if (select & (1u << j)) m |= 1u << PATTERN[code][j];
  return invert ? ~m & 0xFFFF : m;
}
// Two bits choose the form: raw, all slots, a pattern, or its complement. Code 4 with selection
// 0011 gives 0x0005, and complemented 0xFFFA.
uint32_t maskB(Bits& b) {
  switch (b.get(2)) {
    case 0: return b.get(16);
    case 1: return 0xFFFF;
    case 2: return pattern(b);
    default: return ~pattern(b) & 0xFFFF;
  }
}

// What a leaf's header shares among its child blocks for one channel. A count and listBits of 0
// mean that the header has no list.
struct Palette {
  uint32_t base = 0, width = 0, defaultIndex = 0, count = 0, listBits = 0;
  std::vector<uint32_t> list;
  // Index 0 is kept for the value 0, so real values start at index 1: with base 10, index 7 is 16.
  // With base 0, index i is i - 1.
  uint32_t resolved(uint32_t i) const { return i == 0 ? 0 : base - 1 + i; }
};
// Reads the optional header fields in their stored order: base and width, default, list. The order
// is fixed, since the default and the list values are read with the width that the base field may
// just have changed.
Palette palette(Bits& b, uint8_t flags, uint32_t bits, uint8_t fBase, uint8_t fDefault, uint8_t fList, uint32_t width) {
  Palette p;
  p.width = width;
  if (flags & fBase) {
    p.base = b.get(bits);
    // Stored as width - 1, in just enough bits for the largest width: for 8-bit values a 3-bit
    // field, where 3 means a width of 4.
    p.width = b.get(widthOf(bits)) + 1;
  }
  if (flags & fDefault) p.defaultIndex = b.get(p.width);
  if (flags & fList) {
    p.count = b.get(4) + 1;
    // The list's first item is an implied 0 and takes no bits, so a stored count of 2 means three
    // items, of which only two follow.
    p.list.push_back(0);
    for (uint32_t k = 1; k < p.count; ++k) p.list.push_back(b.get(p.width));
    p.listBits = widthOf(p.count);
  }
  return p;
}

// One channel of a child block: 16 values by slot.
bool channel(Bits& b, const Palette& p, uint8_t flags, uint8_t fOffset, uint8_t fDefault, uint8_t fRuns,
             uint32_t* out) {
  uint32_t offset, width, def;
  // An offset of the child's own takes precedence over the header's list when the index width is
  // chosen.
  const bool useList = !(flags & fOffset) && p.count;
  if (flags & fOffset) {
    offset = b.get(p.width);
    width = b.get(widthOf(p.width)) + 1;
  } else if (useList) {
    offset = 1;
    width = p.listBits;
  } else {
    offset = p.base ? 1 : 0;
    width = p.width;
  }
  // The value that index 1 stands for. With base 10, offset 1 gives 10 and offset 3 gives 12, so
  // index 2 is then 13.
  const uint32_t o = offset == 0 ? 0 : offset - 1 + p.base;
  if (p.count && p.defaultIndex >= p.count) return false;
  // The header's default as a final value. Without a default of its own or a list, the child needs
  // it as an index relative to o: value 16 with o = 12 becomes index 5, which resolves back to 5 -
  // 1 + 12 = 16.
  const uint32_t headerDefault = p.count ? p.resolved(p.list[p.defaultIndex]) : p.resolved(p.defaultIndex);
  if (flags & fDefault)
    def = b.get(width);
  else if (useList)
    def = p.defaultIndex;
  else
    def = headerDefault ? headerDefault - o + 1 : 0;
  uint32_t idx[16];
  // Slots that no run names keep the default; where runs overlap, the later one wins.
  for (uint32_t& v : idx) v = def;
  if (flags & fRuns) {
    for (bool more = true; more && !b.bad;) {
      switch (b.get(2)) {
        case 0:
          for (uint32_t& v : idx) v = b.get(width);
          // Kinds 0 and 2 end the runs without a continuation bit; kinds 1 and 3 read one.
          more = false;
          break;
        case 1: {
          // One bit gives two or three slots, which is why slots[] holds three.
          const uint32_t n = b.get(1) + 2;
          uint32_t slots[3];
          for (uint32_t k = 0; k < n; ++k) slots[k] = b.get(4);
          const uint32_t v = b.get(width);
          for (uint32_t k = 0; k < n; ++k) idx[slots[k]] = v;
          more = b.get(1);
          break;
        }
        case 2: {
          // One value for each set slot, in ascending slot order; the default case below reads a
          // single value for the whole mask.
          const uint32_t m = maskA(b);
          for (uint32_t s = 0; s < 16; ++s)
            if (m & (1u << s)) idx[s] = b.get(width);
          more = false;
          break;
        }
        default: {
          const uint32_t m = maskA(b);
          const uint32_t v = b.get(width);
          for (uint32_t s = 0; s < 16; ++s)
            if (m & (1u << s)) idx[s] = v;
          more = b.get(1);
          break;
        }
      }
    }
  }
  // Indices go through the list only if they are wide enough to name all of it. A list of three
  // needs 2 bits, so a child with an offset and 1-bit indices bypasses it.
  const bool throughList = p.listBits && p.listBits <= width;
  for (uint32_t s = 0; s < 16; ++s) {
    if (throughList) {
      if (idx[s] >= p.count) return false;
      out[s] = p.resolved(p.list[idx[s]]);
    } else {
      out[s] = idx[s] == 0 ? 0 : idx[s] - 1 + o;
    }
  }
  return !b.bad;
}

// The cell's entry, sub-entry and flags by walking the tree (entry 0: none).
LightGridSample referenceLookup(const LightGridTree& t, uint32_t x, uint32_t y, uint32_t z) {
  // Zeroed, so each early return below reports "no entry".
  LightGridSample s{};
  if (!t.present) return s;
  const int32_t c[3] = {int32_t(x), int32_t(y), int32_t(z)};
  for (int k = 0; k < 3; ++k)
    if (c[k] < t.minimum[k] || c[k] > t.maximum[k]) return s;
  // A block is 4 x 4 x 1 cells, so x and y are divided by four and z is not.
  const uint32_t bx = uint32_t(c[0] - t.minimum[0]) >> 2, by = uint32_t(c[1] - t.minimum[1]) >> 2;
  const uint32_t bz = uint32_t(c[2] - t.minimum[2]);
  uint32_t node = 0, octant = 0;
  // One level for each bit from depth down to 0, so a tree of depth 0 still visits one node.
  for (uint32_t bit = 1u << t.depth;; bit >>= 1) {
    if (node >= t.nodeCount) return s;
    octant = ((bz & bit) ? 4 : 0) | ((by & bit) ? 2 : 0) | ((bx & bit) ? 1 : 0);
    // The high byte says which octants exist; the low 24 bits are the first child's index or, at
    // the last level, a byte offset into the data.
    const uint32_t mask = t.nodes[node] >> 24;
    if (!(mask & (1u << octant))) return s;
    if (bit == 1) break;
    // Only existing children are stored, side by side, so the child's place is the number of
    // existing octants below it. With mask 1010, octant 3 is the second child.
    uint32_t below = 0;
    for (uint32_t o = 0; o < octant; ++o) below += (mask >> o) & 1;
    node = (t.nodes[node] & 0xFFFFFF) + below;
  }
  const uint32_t mask = t.nodes[node] >> 24, offset = t.nodes[node] & 0xFFFFFF;
  if (offset >= t.dataSize) return s;
  Bits b{t.data + offset, t.dataSize - offset};
  const uint8_t flags = uint8_t(b.get(8));
  // Sizes are stored for existing octants only. The others stay 0 and add nothing to the sum that
  // finds the child's bytes.
  uint32_t sizes[8] = {};
  for (uint32_t o = 0; o < 8; ++o)
    if (mask & (1u << o)) sizes[o] = b.get(7);
  const Palette pe = palette(b, flags, t.entryBits, 1, 2, 4, 16);
  const Palette ps = palette(b, flags, t.subEntryBits, 8, 16, 32, 1);
  // Child blocks start on a whole byte after the header.
  b.align();
  uint32_t at = b.bit / 8;
  for (uint32_t o = 0; o < octant; ++o) at += sizes[o];
  if (b.bad || at + sizes[octant] > b.size) return s;
  // Bounded by the child's own size, so a read that strays into the next child counts as an
  // overrun.
  Bits cb{b.data + at, sizes[octant]};
  // An empty child has no flag byte: its cells take the header's defaults.
  const uint8_t cf = sizes[octant] ? uint8_t(cb.get(8)) : 0;
  uint32_t entries[16], subs[16];
  // Both channels and the flag masks share one cursor, so the entries must be read before the
  // sub-entries.
  if (!channel(cb, pe, cf, 1, 2, 4, entries) || !channel(cb, ps, cf, 8, 16, 32, subs)) return s;
  uint32_t flagMask = 0;
  if (cf & 64) flagMask |= maskB(cb);
  if (cf & 128) flagMask |= maskB(cb) << 16;
  if (cb.bad) return s;
  const uint32_t lx = x & 3, ly = y & 3;
  // Interleaves the low bits of x and y: x = 3, y = 1 gives 1 + 2 + 4 = slot 7. It uses the
  // absolute coordinates while blocks count from the minimum, so the tree's minimum x and y must
  // be multiples of 4.
  const uint32_t slot = (lx & 1) | ((ly & 1) << 1) | ((lx >> 1) << 2) | ((ly >> 1) << 3);
  s.entry = entries[slot];
  s.subEntry = uint16_t(subs[slot]);
  s.flags = uint8_t(((flagMask >> slot) & 1) | (((flagMask >> (slot + 16)) & 1) << 1));
  return s;
}

// A failed ASSERT leaves only this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
// as well.
void startLevel() {
  Cbuf_ExecuteText(0, 0, "map test_level\n");
  ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
  for (int i = 0; i < 6; ++i) {
    ShimClock_AdvanceMs(50);
    Com_Frame();
    ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
  }
}

#if ENGINE_CASE == 1
TEST(LightGridStartup, EveryCellOfTheLevelsTreesDecodesAsThePlainDecoderReadsIt) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    ASSERT_NO_FATAL_FAILURE(startLevel());
    const GfxWorldFront* world = R_GetWorld();
    ASSERT_NE(world, nullptr);
    ASSERT_TRUE(world->lightGridTrees[0].present);
    ASSERT_TRUE(world->lightGridTrees[1].present);
    EXPECT_FALSE(world->lightGridTrees[2].present);
    // Twice over: first decoding, then from the block cache.
    for (int pass = 0; pass < 2; ++pass)
      for (uint32_t layer = 0; layer < 2; ++layer) {
        const LightGridTree& t = world->lightGridTrees[layer];
        uint32_t checked = 0;
        // Starts and ends one cell outside the bounds, to cover cells that must have no entry. The
        // minimum must be at least 1, or the unsigned start wraps and the loop never runs.
        for (uint32_t z = TEST_LEVEL_LIGHT_GRID_MIN[2] - 1; z <= TEST_LEVEL_LIGHT_GRID_MAX[2] + 1u; ++z)
          for (uint32_t y = TEST_LEVEL_LIGHT_GRID_MIN[1] - 1; y <= TEST_LEVEL_LIGHT_GRID_MAX[1] + 1u; ++y)
            for (uint32_t x = TEST_LEVEL_LIGHT_GRID_MIN[0] - 1; x <= TEST_LEVEL_LIGHT_GRID_MAX[0] + 1u; ++x) {
              const uint16_t cell[3] = {uint16_t(x), uint16_t(y), uint16_t(z)};
              LightGridSample got{};
              const bool found = R_LightGridLookupTree(&t, cell, &got);
              const LightGridSample want = referenceLookup(t, x, y, z);
              ASSERT_EQ(got.entry, want.entry) << layer << ": " << x << " " << y << " " << z;
              ASSERT_EQ(found, want.entry != 0);
              // Compared with the written level too, since two decoders could agree on the same
              // mistake.
              ASSERT_EQ(got.entry, TestLevel_LightGridEntry(layer, x, y, z)) << x << " " << y << " " << z;
              if (!want.entry) continue;
              ASSERT_EQ(got.subEntry, want.subEntry);
              ASSERT_EQ(got.subEntry, 1 + x % 2);
              ASSERT_EQ(got.flags, want.flags);
              ASSERT_EQ(got.flags, 3);
              ++checked;
            }
        // Shows that the loop met every written cell; comparisons of empty cells alone would also
        // pass.
        EXPECT_EQ(checked, TestLevel_LightGridCells(layer).size());
      }
  });
}
#endif

#if ENGINE_CASE == 2
TEST(LightGridStartup, ThePlayersModelLightingFindsTheEntryOfItsCell) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    ASSERT_NO_FATAL_FAILURE(startLevel());
    const GfxLightGrid* grid = R_GetLightGrid();
    ASSERT_NE(grid, nullptr) << "the world's trees make the backend's grid";
    // The same array, not a copy with equal contents.
    ASSERT_EQ(grid->trees, R_GetWorld()->lightGridTrees);
    const PlayerState* ps = CG_GetPredictedPlayerState(0);
    ASSERT_NE(ps, nullptr);
    // The model's lighting origin a little above the feet, inside the grid.
    const float origin[3] = {ps->origin[0], ps->origin[1], ps->origin[2] + 8.0f};
    int32_t cell[3];
    R_LightGridCellOf(origin, true, cell);
    const uint32_t want = TestLevel_LightGridEntry(0, uint32_t(cell[0]), uint32_t(cell[1]), uint32_t(cell[2]));
    ASSERT_NE(want, 0u) << "the player stands inside the level's grid: " << cell[0] << " " << cell[1] << " " << cell[2];
    float weights[8];
    GfxLightGridCorner corners[8];
    uint16_t inRange = 0;
    const uint16_t set = R_LightGridSamplePoint(grid, origin, 0, weights, corners, &inRange, 1);
    // Corner 0 is the cell itself; the others add 1 along the axes given by their number's bits, x
    // in bit 2, y in bit 1 and z in bit 0, so corner 5 is x + 1, z + 1.
    EXPECT_EQ(corners[0].entry, want);
    // The level writes 1 + x % 2 as the sub-entry, and the sampler hands it on as the light set.
    EXPECT_EQ(corners[0].lightSet, 1 + cell[0] % 2);
    EXPECT_NE(set, 0);
    // Every corner that weighs in (the sampler drops the others) is its
    // grid point's entry.
    for (int32_t k = 0; k < 8; ++k) {
      if (weights[k] > 0.0f) {
        EXPECT_EQ(corners[k].entry, TestLevel_LightGridEntry(0, uint32_t(cell[0] + ((k >> 2) & 1)),
                                                           uint32_t(cell[1] + ((k >> 1) & 1)), uint32_t(cell[2] + (k & 1))))
          << k;
      }
    }
    // Its reflection probe: the one whose volume holds it, though the
    // probe its cell lists is nearer; in cell 2, outside the volume, the
    // cell's own.
    const GfxWorldFront* world = R_GetWorld();
    ASSERT_EQ(world->probes.probeCount, 3u);
    ASSERT_EQ(world->probes.probes[TEST_LEVEL_VOLUME_PROBE].volumeCount, 1u);
    EXPECT_EQ(R_ProbeForPoint(origin), TEST_LEVEL_VOLUME_PROBE);
    const float inCell2[3] = {300.0f, 0.0f, 40.0f};
    EXPECT_EQ(R_CellForPoint(inCell2), 2);
    EXPECT_EQ(R_ProbeForPoint(inCell2), TEST_LEVEL_NEAR_PROBE);
    // The model lighting cache's own sample of the player: a slot, and the
    // light set the grid gave (the record's low half).
    uint16_t handle = 0;
    uint64_t record = 0;
    EXPECT_NE(R_AllocModelLightingAtPoint(origin, &handle, &record, true), 0);
    EXPECT_NE(handle, 0);
    EXPECT_NE(uint32_t(record & 0xFFFF), 0u) << "the grid's light set reached the model";
  });
}
#endif


#if ENGINE_CASE == 3
// The grid's irradiance in a direction, in the entry's coefficient places
// (1; y, z, x; xy, yz, 3z^2 - 1, xz, x^2 - y^2).
float entryIrradiance(const GfxLightGridEntry& e, int32_t j, const float* d) {
  const float x = d[0], y = d[1], z = d[2];
  // There are no normalising constants here, so the coefficients must already contain them. The
  // 3z^2 - 1 term assumes a direction of unit length.
  const float basis[9] = {1, y, z, x, x * y, y * z, 3 * z * z - 1, x * z, x * x - y * y};
  float sum = 0;
  for (int32_t k = 0; k < 9; ++k) sum += e.coeffs[k][j] * basis[k];
  return sum;
}

// The map's coefficient blocks become the grid's entries at the load: the
// entry of the player's cell lights every direction as the coefficients
// the level was written with, within the blocks' steps.
TEST(LightGridStartup, TheGridsEntriesAreTheMapsCoefficientBlocks) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    ASSERT_NO_FATAL_FAILURE(startLevel());
    const GfxLightGrid* grid = R_GetLightGrid();
    ASSERT_NE(grid, nullptr);
    ASSERT_NE(grid->entries, nullptr) << "the level's grid has its entries";
    const PlayerState* ps = CG_GetPredictedPlayerState(0);
    ASSERT_NE(ps, nullptr);
    const float origin[3] = {ps->origin[0], ps->origin[1], ps->origin[2] + 8.0f};
    int32_t cell[3];
    R_LightGridCellOf(origin, true, cell);
    const uint32_t player = TestLevel_LightGridEntry(0, uint32_t(cell[0]), uint32_t(cell[1]), uint32_t(cell[2]));
    ASSERT_NE(player, 0u);
    ASSERT_GT(grid->entryCount, player);
    // The first real entry, the player's and the last; 0 means "no entry" and is left out.
    for (const uint32_t e : {1u, player, grid->entryCount - 1}) {
      const ShCoefficients want = TestLightGrid_EntryCoefficients(e);
      for (int32_t j = 0; j < 3; ++j) {
        float m = 0;
        // The channel's largest coefficient sets the scale of its steps. With exponent 0 the
        // tolerance is 9 * 2 / 256, about 0.07, and it doubles with each step of the exponent.
        for (int32_t k = 0; k < R_SH_COEFFS; ++k) m = std::max(m, std::fabs(want.c[k][j]));
        // Nine coefficients, each within one 8-bit step of its scale.
        const float tolerance = 9.0f * std::ldexp(2.0f / 256.0f, R_ShChannelExponent(m));
        for (int32_t d = 0; d < R_SH_DIRECTIONS; ++d) {
          const float* dir = R_GetShDirections()[d];
          EXPECT_NEAR(entryIrradiance(grid->entries[e], j, dir), R_EvaluateSh(want, j, dir), tolerance)
              << "entry " << e << " channel " << j << " direction " << d;
        }
      }
    }
  });
}
#endif

}  // namespace
