// Static-model streams: groups, delayed entries, sorting, batches, the
// instancing rule and a checker over random worlds of static models.
#include "renderer/front/r_smodel_lists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <tuple>
#include <vector>

namespace {

// One decoded group: the key as stored in the stream, count field included, and a copy of its
// surface numbers in stream order.
struct Group {
  StaticModelKey key;
  std::vector<uint16_t> surfs;
};

// Decodes a finished stream by handing the walker a callback that appends to the vector passed as
// its context. A malformed stream records a failure but does not stop the test, so callers assert
// on the number of groups before they index into the result.
std::vector<Group> readStream(const uint8_t* stream, uint32_t bytes) {
  std::vector<Group> out;
  uint32_t bad = 0;
  const bool ok = R_WalkStaticModelStream(
      stream, bytes,
      [](void* ctx, StaticModelKey key, const uint16_t* surfs, uint32_t n) {
        static_cast<std::vector<Group>*>(ctx)->push_back(Group{key, std::vector<uint16_t>(surfs, surfs + n)});
      },
      &out, &bad);
  EXPECT_TRUE(ok) << "malformed at " << bad;
  return out;
}

// Owns the memory that the bucket under test writes into. The bucket is given raw pointers into
// both vectors, so they must not be resized, and a copied Bucket would still write into the
// buffers of the one it came from.
struct Bucket {
  std::vector<uint8_t> stream;
  std::vector<StaticModelDelayedEntry> delayed;
  StaticModelBucket b{};
  Bucket(uint32_t bytes, uint32_t delayedCap) : stream(bytes), delayed(delayedCap) {
    R_InitStaticModelBucket(&b, stream.data(), bytes, delayed.data(), delayedCap);
  }
  // Finishing closes the last group and yields the number of bytes used. The walk needs that
  // number, since the rest of the buffer holds no groups. Add nothing to the bucket after this.
  std::vector<Group> finish() { return readStream(stream.data(), R_FinishStaticModelStream(&b)); }
};

// The count is stored inside the key itself, so a key read back from a stream equals the key that
// was added only after these bits are masked off.
StaticModelKey withoutCount(StaticModelKey k) { return k & ~SMODEL_KEY_COUNT_MASK; }

// Surfaces are numbered in the order they are added, so a lost, doubled or reordered one shows up
// as a break in the running number, wherever the group borders fall.
TEST(StaticModelStreamTest, GroupsSplitAtSixteenAndAtAKeyChange) {
  struct Case {
    std::vector<uint32_t> keysBySurf;  // key index per appended surface
    std::vector<uint32_t> groupSizes;
  };
  // In the mixed case the last surface returns to the first key and still gets a group of its own:
  // sizes 2, 3, 1 and not 3, 3. Only the open group can grow; a closed one is never reopened. The
  // case of exactly 16 makes sure that no empty group follows a full one.
  const Case cases[] = {
      {std::vector<uint32_t>(17, 0), {16, 1}},
      {std::vector<uint32_t>(16, 0), {16}},
      {{0}, {1}},
      {{0, 0, 1, 1, 1, 0}, {2, 3, 1}},
      {std::vector<uint32_t>(33, 0), {16, 16, 1}},
  };
  // The keys differ in the material alone, which is enough to close a group.
  const StaticModelKey keys[2] = {R_MakeStaticModelKey(3, 5, 10, 0), R_MakeStaticModelKey(3, 5, 11, 0)};
  for (const Case& c : cases) {
    Bucket bucket(4096, 16);
    for (size_t i = 0; i < c.keysBySurf.size(); ++i)
      ASSERT_TRUE(R_AddStaticModelToGroup(&bucket.b, keys[c.keysBySurf[i]], static_cast<uint16_t>(i)));
    const std::vector<Group> groups = bucket.finish();
    ASSERT_EQ(groups.size(), c.groupSizes.size());
    uint16_t next = 0;
    for (size_t g = 0; g < groups.size(); ++g) {
      EXPECT_EQ(groups[g].surfs.size(), c.groupSizes[g]);
      // The field holds the size minus one, so a full group of 16 is stored as 15 and a single
      // surface as 0.
      EXPECT_EQ((groups[g].key & SMODEL_KEY_COUNT_MASK) >> SMODEL_KEY_COUNT_SHIFT, c.groupSizes[g] - 1);
      for (uint16_t s : groups[g].surfs) EXPECT_EQ(s, next++);
      // The loop above has moved next past this group, so next - 1 is the group's last surface. In
      // the mixed case next is 5 after the second group, and surface 4 was added under key index
      // 1.
      EXPECT_EQ(withoutCount(groups[g].key), keys[c.keysBySurf[next - 1]]);
    }
  }
}

TEST(StaticModelStreamTest, AFullStreamDropsTheSurfaceAndStaysWellFormed) {
  // Room for one header and three entries (16 bytes) and a little more.
  Bucket bucket(17, 4);
  const StaticModelKey a = R_MakeStaticModelKey(1, 0, 1, 0), b = R_MakeStaticModelKey(1, 0, 2, 0);
  EXPECT_TRUE(R_AddStaticModelToGroup(&bucket.b, a, 1));
  EXPECT_TRUE(R_AddStaticModelToGroup(&bucket.b, a, 2));
  EXPECT_TRUE(R_AddStaticModelToGroup(&bucket.b, a, 3));
  EXPECT_FALSE(R_AddStaticModelToGroup(&bucket.b, b, 4));  // a new header does not fit
  EXPECT_FALSE(R_AddStaticModelToGroup(&bucket.b, a, 5));  // the group was closed: a header again
  // Both refused surfaces must leave no partial header behind, or this walk would fail or report a
  // second group.
  const std::vector<Group> groups = bucket.finish();
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].surfs, (std::vector<uint16_t>{1, 2, 3}));
  // Three surfaces, stored as 2: the refused ones were not counted.
  EXPECT_EQ((groups[0].key & SMODEL_KEY_COUNT_MASK) >> SMODEL_KEY_COUNT_SHIFT, 2u);
}

// The refused surface has the smallest key of the three. The minimum must stay at 4, because it
// describes the entries that are really held; taking it from a dropped surface would announce an
// entry that no flush could find.
TEST(StaticModelStreamTest, AFullDelayedListDropsTheSurface) {
  Bucket bucket(256, 2);
  EXPECT_TRUE(R_DelayStaticModelSurf(&bucket.b, R_MakeStaticModelKey(0, 0, 9, 0), 1));
  EXPECT_TRUE(R_DelayStaticModelSurf(&bucket.b, R_MakeStaticModelKey(0, 0, 4, 0), 2));
  EXPECT_FALSE(R_DelayStaticModelSurf(&bucket.b, R_MakeStaticModelKey(0, 0, 1, 0), 3));
  EXPECT_EQ(bucket.b.minDelayedKey, R_MakeStaticModelKey(0, 0, 4, 0));
}

TEST(StaticModelStreamTest, KeysOrderBySortValueFirst) {
  // The left key has large values in every field but the sort value and still orders first, since
  // 0 is below 1 in the field that decides.
  EXPECT_TRUE(R_StaticModelKeyLess(R_MakeStaticModelKey(0xFF, 0x3FFFF, 0x1FFF, 0), R_MakeStaticModelKey(0, 0, 0, 1)));
  EXPECT_TRUE(R_StaticModelKeyLess(R_MakeStaticModelKey(0, 0, 1, 7), R_MakeStaticModelKey(0, 0, 2, 7)));
  // The order is strict: a key is not less than itself, as a sort comparison requires.
  EXPECT_FALSE(R_StaticModelKeyLess(R_MakeStaticModelKey(0, 0, 2, 7), R_MakeStaticModelKey(0, 0, 2, 7)));
  // An oversized sort value is cut to its field and does not spill into the top five bits.
  EXPECT_EQ(R_MakeStaticModelKey(0, 0, 0, 0xFFFF) >> 59, 0u);
}

// The range is half open, from entry 1 up to but not including entry 4. The entries outside it are
// chosen to be out of place, with the highest key in front and the lowest at the end, so a sort
// that touched them would move them.
TEST(StaticModelStreamTest, SortOrdersByKeyThenSurface) {
  std::vector<StaticModelDelayedEntry> e(5);
  const std::pair<StaticModelKey, uint16_t> in[] = {{R_MakeStaticModelKey(0, 0, 3, 1), 2},
                                                    {R_MakeStaticModelKey(0, 0, 3, 0), 9},
                                                    {R_MakeStaticModelKey(0, 0, 3, 0), 4},
                                                    {R_MakeStaticModelKey(0, 0, 1, 0), 7},
                                                    {R_MakeStaticModelKey(0, 0, 0, 0), 1}};
  for (size_t i = 0; i < e.size(); ++i) {
    e[i].key = in[i].first;
    e[i].surf = in[i].second;
  }
  // Only entries 1 to 3 are sorted.
  R_SortStaticModelEntries(e.data(), 1, 4);
  // Inside the range material 1 comes first (surface 7), then the two entries of material 3 with
  // equal keys, which fall back to the surface number: 4 before 9.
  const uint16_t want[] = {2, 7, 4, 9, 1};
  for (size_t i = 0; i < e.size(); ++i) EXPECT_EQ(e[i].surf, want[i]) << i;
}

// Delayed entries must enter the stream before any surface whose key orders after theirs. The test
// adds them out of order and checks what each flush takes and what it leaves behind.
TEST(StaticModelStreamTest, DelayedFlushMovesOnlyWhatOrdersBeforeTheKey) {
  Bucket bucket(1024, 16);
  const auto key = [](uint32_t material) { return R_MakeStaticModelKey(2, 0, material, 0); };
  R_DelayStaticModelSurf(&bucket.b, key(8), 80);
  R_DelayStaticModelSurf(&bucket.b, key(3), 30);
  R_DelayStaticModelSurf(&bucket.b, key(5), 50);
  R_DelayStaticModelSurf(&bucket.b, key(3), 31);
  // The key's own material is replaced by 5: entries of 3 and 5 go.
  R_FlushDelayedStaticModelSurfs(&bucket.b, 1, key(1) | 0x0, 5);
  EXPECT_EQ(bucket.b.delayedCount, 1u);
  // The smallest key is worked out again from what remains, here the single entry of material 8.
  EXPECT_EQ(bucket.b.minDelayedKey, key(8));
  // Materials 3 and 5 are already in the stream and 8 is still held back, so 6 can be added
  // directly without breaking the order.
  R_AddStaticModelToGroup(&bucket.b, key(6), 60);
  // Nothing orders before material 6 any more.
  R_FlushDelayedStaticModelSurfs(&bucket.b, 1, key(6), 6);
  EXPECT_EQ(bucket.b.delayedCount, 1u);
  R_FlushAllDelayedStaticModelSurfs(&bucket.b, 1);
  EXPECT_EQ(bucket.b.delayedCount, 0u);
  // With no entries left the minimum returns to the marker for none, not to the key of the last
  // entry flushed.
  EXPECT_EQ(bucket.b.minDelayedKey, SMODEL_KEY_NONE);
  const std::vector<Group> groups = bucket.finish();
  ASSERT_EQ(groups.size(), 4u);
  // Surfaces 30 and 31 were delayed with another material between them. Sorting brings them
  // together, so they share one group.
  EXPECT_EQ(groups[0].surfs, (std::vector<uint16_t>{30, 31}));
  EXPECT_EQ(groups[1].surfs, (std::vector<uint16_t>{50}));
  EXPECT_EQ(groups[2].surfs, (std::vector<uint16_t>{60}));
  EXPECT_EQ(groups[3].surfs, (std::vector<uint16_t>{80}));
}

TEST(StaticModelStreamTest, TheWalkRejectsAStreamCutShort) {
  Bucket bucket(256, 1);
  for (uint16_t i = 0; i < 5; ++i) R_AddStaticModelToGroup(&bucket.b, R_MakeStaticModelKey(0, 0, 1, 0), i);
  const uint32_t bytes = R_FinishStaticModelStream(&bucket.b);
  // One header of 8 bytes and five surface numbers of 2 bytes each.
  ASSERT_EQ(bytes, 8u + 10u);
  // A start value the walk would not report here, so the 0 below must have been written by the
  // walk.
  uint32_t bad = 99;
  // Two bytes less leaves four surface numbers under a header that promises five. Without a
  // callback the walk only checks the stream.
  EXPECT_FALSE(R_WalkStaticModelStream(bucket.stream.data(), bytes - 2, nullptr, nullptr, &bad));
  // The position reported is the start of the broken group, not the place where the bytes run out.
  EXPECT_EQ(bad, 0u);
  EXPECT_TRUE(R_WalkStaticModelStream(bucket.stream.data(), bytes, nullptr, nullptr, &bad));
}

// ---- batches ---------------------------------------------------------------

struct EmitLog {
  std::vector<std::pair<uint64_t, uint32_t>> calls;  // mask, count of the first position
  uint32_t queued = 0;
  // How many queue calls had returned when each emit happened, which shows the call that triggered
  // it.
  std::vector<uint32_t> queuedAtEmit;
};

// Queues 129 models at one position and records each emit from inside the callback, where the
// batch still holds its models.
TEST(StaticModelBatchTest, ABatchOf128IsEmittedBeforeThe129th) {
  EmitLog log;
  StaticModelBatchSet* set = new StaticModelBatchSet;
  R_InitStaticModelBatchSet(
      set,
      [](void* ctx, StaticModelBatchSet* s, uint64_t mask) {
        auto* l = static_cast<EmitLog*>(ctx);
        // Position 0 is the highest bit of the mask, so the leading zeros give the first position
        // set. The builtin is undefined for 0, so this relies on emits coming with at least one
        // bit set.
        const int32_t position = __builtin_clzll(mask);
        l->calls.push_back({mask, s->batches[position].count});
        l->queuedAtEmit.push_back(l->queued);
      },
      &log);
  const int32_t pos = R_CameraBatchPosition(1, 1, true);
  for (uint32_t i = 0; i < 129; ++i) {
    R_QueueStaticModelInstance(set, pos, static_cast<uint16_t>(i), 0);
    // Counted after the call returns, so an emit during a call sees only the earlier ones.
    ++log.queued;
  }
  ASSERT_EQ(log.calls.size(), 1u);
  EXPECT_EQ(log.calls[0].first, R_StaticModelPositionBit(pos));
  EXPECT_EQ(log.calls[0].second, 128u);
  EXPECT_EQ(log.queuedAtEmit[0], 127u);  // during the 128th queue call
  // The full batch was emptied by its emit, and the last model, number 128, starts the next one in
  // slot 0.
  EXPECT_EQ(set->batches[pos].count, 1u);
  EXPECT_EQ(set->batches[pos].models[0], 128u);
  // A batch that is not full waits until this call, so whoever queues models must end with it or
  // the remainder is never emitted.
  R_EmitAllStaticModelBatches(set);
  ASSERT_EQ(log.calls.size(), 2u);
  EXPECT_EQ(log.calls[1].second, 1u);
  EXPECT_EQ(set->mask, 0u);
  delete set;
}

TEST(StaticModelBatchTest, InstancingRule) {
  GfxStaticModelDrawInst inst{};
  inst.firstInstancedLod = 1;
  GfxStaticModelLighting lit{};
  struct Case {
    bool on;
    int32_t lod;
    bool subdiv;
    uint16_t flags;
    uint32_t entry;
    bool want;
  };
  // The last four rows pair each flag with a lighting entry that blocks instancing and one that
  // does not. Entry 5 blocks under both flags; the first flag lets entry 0 through, the second
  // lets the marker for no entry through.
  const Case cases[] = {
      {true, 1, false, 0, R_SMODEL_NO_LIGHTING_ENTRY, true},
      {false, 1, false, 0, R_SMODEL_NO_LIGHTING_ENTRY, false},  // instancing off
      {true, 0, false, 0, R_SMODEL_NO_LIGHTING_ENTRY, false},   // below the first instanced level
      {true, 2, true, 0, R_SMODEL_NO_LIGHTING_ENTRY, false},    // subdivision level
      {true, 1, false, SMODEL_FLAG_NO_INSTANCE_LIT, 5, false},
      {true, 1, false, SMODEL_FLAG_NO_INSTANCE_LIT, 0, true},
      {true, 1, false, SMODEL_FLAG_NO_INSTANCE_ENTRY, 5, false},
      {true, 1, false, SMODEL_FLAG_NO_INSTANCE_ENTRY, R_SMODEL_NO_LIGHTING_ENTRY, true},
  };
  for (const Case& c : cases) {
    inst.flags = c.flags;
    // The rule reads the lighting entry from this word. The query holds pointers to inst and lit,
    // so both must be set before the call.
    lit.words[4] = c.entry;
    const StaticModelInstanceQuery q{c.on, c.lod, c.subdiv, &inst, &lit};
    EXPECT_EQ(R_CanInstanceStaticModel(q), c.want) << c.lod << " " << c.flags << " " << c.entry;
  }
  // Instancing off: only modes 0 and 2.
  for (uint8_t s : {0, 1, 3}) {
    const int32_t mode = R_StaticModelDrawMode(s, R_CanInstanceStaticModel({false, 1, false, &inst, &lit}));
    EXPECT_TRUE(mode == 0 || mode == 2);
  }
}

TEST(StaticModelBatchTest, DistanceFactorTable) {
  EXPECT_FLOAT_EQ(R_StaticModelDistanceFactor(0), 0.25f);
  EXPECT_FLOAT_EQ(R_StaticModelDistanceFactor(6), 1.0f);
  EXPECT_FLOAT_EQ(R_StaticModelDistanceFactor(0x40F), 4.0f);
}

// ---- random worlds ---------------------------------------------------------

// A random world's visible models, each with up to four surfaces of
// random materials; the leading material goes straight to the stream in
// model order, the others through the delayed entries, as the emitters do.
TEST(StaticModelStreamTest, RandomWorldsGiveSortedStreamsWithEverySurfaceOnce) {
  // A fixed seed gives the same worlds on each run, so a failure can be repeated.
  std::mt19937 rng(162);
  for (int32_t world = 0; world < 20; ++world) {
    // The first world has the largest size outright. Even then there are at most 20000 surfaces,
    // which fit a 16-bit surface number, and at most 15000 of them are delayed, well below the
    // 65536 entries available.
    const uint32_t models = world == 0 ? 5000 : 1 + rng() % 5000;
    const uint32_t materials = 2 + rng() % 60;
    std::vector<uint8_t> stream(256 * 1024);
    std::vector<StaticModelDelayedEntry> delayed(65536);
    StaticModelBucket b;
    R_InitStaticModelBucket(&b, stream.data(), static_cast<uint32_t>(stream.size()), delayed.data(),
                            static_cast<uint32_t>(delayed.size()));
    std::map<uint16_t, uint32_t> expected;  // surface number -> times
    uint16_t nextSurf = 0;
    // Models come in the order of their leading key, as the camera walk
    // meets them; a model's other materials order after its leading one.
    std::vector<std::pair<uint32_t, uint8_t>> leading(models);
    for (auto& l : leading) l = {rng() % materials, static_cast<uint8_t>(rng() % 3)};
    // Pairs sort by material and then by the low key field, the same order the keys have.
    std::sort(leading.begin(), leading.end());
    for (uint32_t m = 0; m < models; ++m) {
      const uint32_t surfaces = 1 + rng() % 4;
      const StaticModelKey batchKey = R_MakeStaticModelKey(leading[m].second, 0, 0, 0);
      for (uint32_t s = 0; s < surfaces; ++s) {
        const uint32_t lead = leading[m].first;
        // The modulus is at least 1 because lead is below materials. With 10 materials and a lead
        // of 7 the result is 7 to 9, never a material before the leading one, which could already
        // have been passed in the stream.
        const uint32_t mat = s == 0 ? lead : lead + rng() % (materials - lead);
        const StaticModelKey key = batchKey | (static_cast<uint64_t>(mat) << SMODEL_KEY_MATERIAL_SHIFT);
        const uint16_t surf = nextSurf++;
        // Entered as 0 before it is added, so a lost surface stays at 0 and a doubled one reaches
        // 2.
        expected[surf] = 0;
        if (s == 0) {
          // The flush has to come before the add. Otherwise delayed entries with smaller keys
          // would land behind this surface and the order check below would fail.
          R_FlushDelayedStaticModelSurfs(&b, 1, key, mat);
          ASSERT_TRUE(R_AddStaticModelToGroup(&b, key, surf));
        } else {
          ASSERT_TRUE(R_DelayStaticModelSurf(&b, key, surf));
        }
      }
    }
    // Entries that order after the last leading key are still waiting here.
    R_FlushAllDelayedStaticModelSurfs(&b, 1);
    const std::vector<Group> groups = readStream(stream.data(), R_FinishStaticModelStream(&b));
    // Every group in key order, counts that match, every surface once.
    StaticModelKey last = 0;
    for (const Group& g : groups) {
      ASSERT_GE(g.surfs.size(), 1u);
      ASSERT_LE(g.surfs.size(), R_SMODEL_GROUP_MAX);
      EXPECT_EQ((g.key & SMODEL_KEY_COUNT_MASK) >> SMODEL_KEY_COUNT_SHIFT, g.surfs.size() - 1);
      const StaticModelKey k = withoutCount(g.key);
      // Equal neighbours are allowed, since a run of more than 16 surfaces with one key is split
      // over several groups.
      ASSERT_FALSE(R_StaticModelKeyLess(k, last));
      last = k;
      for (uint16_t s : g.surfs) ++expected[s];
    }
    for (const auto& [surf, times] : expected) ASSERT_EQ(times, 1u) << "surface " << surf;
  }
}

}  // namespace
