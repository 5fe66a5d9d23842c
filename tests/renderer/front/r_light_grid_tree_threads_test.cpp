// The light grid's shared caches under eight threads: 100,000 lookups over
// a tree of many blocks give the answers one thread gets alone (threads).
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

#include "renderer/front/r_light_grid_tree.h"
#include "support/renderer/light_grid_bits.h"

namespace {

TEST(LightGridTreeThreads, EightThreadsShareTheCachesAndAgreeWithOne) {
  R_InitLightGridMaskTables();
  R_ClearLightGridCaches();
  const TestBigLightGridTree big;
  constexpr uint32_t POINTS = 100000, THREADS = 8;
  auto cellOf = [](uint32_t i, uint16_t* cell) {
    const uint32_t h = i * 2654435761u;
    cell[0] = uint16_t(h % 32);
    cell[1] = uint16_t((h >> 8) % 32);
    cell[2] = uint16_t((h >> 16) % 8);
  };
  std::vector<LightGridSample> alone(POINTS);
  for (uint32_t i = 0; i < POINTS; ++i) {
    uint16_t cell[3];
    cellOf(i, cell);
    R_LightGridLookupTree(&big.tree, cell, &alone[i]);
  }
  R_ClearLightGridCaches();
  std::vector<LightGridSample> shared(POINTS);
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < THREADS; ++t)
    threads.emplace_back([&, t] {
      for (uint32_t i = t; i < POINTS; i += THREADS) {
        uint16_t cell[3];
        cellOf(i, cell);
        R_LightGridLookupTree(&big.tree, cell, &shared[i]);
      }
    });
  for (std::thread& th : threads) th.join();
  uint32_t found = 0;
  for (uint32_t i = 0; i < POINTS; ++i) {
    ASSERT_EQ(shared[i].entry, alone[i].entry) << i;
    ASSERT_EQ(shared[i].flags, alone[i].flags) << i;
    found += alone[i].entry != 0;
  }
  EXPECT_EQ(found, POINTS) << "every cell of the tree has an entry";
}

// Two lookups racing for one cache slot, round after round from empty
// caches: both in the same block (one decodes and stores while the other
// hits, or loses the lock and decodes itself), and in two blocks whose
// coordinates hash to the same slot (neither may answer from the other's
// block). Every answer is the one a single thread gets.
TEST(LightGridTreeThreads, TwoLookupsRacingForOneSlotEachGetTheirOwnAnswer) {
  R_InitLightGridMaskTables();
  const TestBigLightGridTree big;
  // Blocks of 4 x 4 x 1 cells; major axis 2 hashes (by, bx, z').
  auto slotOf = [](uint32_t bx, uint32_t by, uint32_t bz) { return (by ^ (bx << 11) ^ (bz << 22)) % 509; };
  uint16_t p[3] = {}, q[3] = {};
  bool paired = false;
  for (uint32_t a = 0; a < 512 && !paired; ++a)
    for (uint32_t b = a + 1; b < 512 && !paired; ++b)
      if (slotOf(a % 8, (a / 8) % 8, a / 64) == slotOf(b % 8, (b / 8) % 8, b / 64)) {
        p[0] = uint16_t(4 * (a % 8) + 1), p[1] = uint16_t(4 * ((a / 8) % 8) + 2), p[2] = uint16_t(a / 64);
        q[0] = uint16_t(4 * (b % 8) + 3), q[1] = uint16_t(4 * ((b / 8) % 8)), q[2] = uint16_t(b / 64);
        paired = true;
      }
  ASSERT_TRUE(paired) << "two blocks of the tree share a slot";
  LightGridSample wantP{}, wantQ{};
  R_ClearLightGridCaches();
  ASSERT_TRUE(R_LightGridLookupTree(&big.tree, p, &wantP));
  R_ClearLightGridCaches();
  ASSERT_TRUE(R_LightGridLookupTree(&big.tree, q, &wantQ));
  ASSERT_NE(wantP.entry, wantQ.entry) << "the two cells tell their blocks apart";
  constexpr int ROUNDS = 3000;
  std::barrier sync(2);
  std::atomic<int> wrong{0};
  auto run = [&](int who) {
    for (int round = 0; round < ROUNDS; ++round) {
      if (who == 0) R_ClearLightGridCaches();
      sync.arrive_and_wait();
      // Even rounds: both in the same block; odd rounds: the two blocks.
      const bool mine = who == 1 && (round & 1);
      LightGridSample got{};
      const bool found = R_LightGridLookupTree(&big.tree, mine ? q : p, &got);
      const LightGridSample& want = mine ? wantQ : wantP;
      if (!found || got.entry != want.entry || got.flags != want.flags) wrong.fetch_add(1);
      // Again, now most often from the cache.
      R_LightGridLookupTree(&big.tree, mine ? q : p, &got);
      if (got.entry != want.entry) wrong.fetch_add(1);
      sync.arrive_and_wait();
    }
  };
  std::thread other(run, 1);
  run(0);
  other.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
