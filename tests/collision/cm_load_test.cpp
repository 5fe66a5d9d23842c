// Collision map data and loading: installing and making a map current, the
// addon models, the accessors, unloading, the refusal of corrupt records and
// the per-thread partition stamps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "collision/cm_local.h"
#include "core/error.h"
#include "script/scr_stringlist.h"
#include "support/expect_error.h"
#include "test_map_builder.h"

namespace {

// Written as midpoint, then half size. The midpoint is zero, so a trace's start and end give the
// box centre and the bottom lies 36 below it. A sweep down onto a floor at z 0 therefore stops
// near z 36, not near 0.
const CmBounds PLAYER_BOX = {{0.0f, 0.0f, 0.0f}, {16.0f, 16.0f, 36.0f}};
const CmBounds POINT = {};

// The engine is started and stopped around each test, so one test's map, addon or thread counters
// don't reach the next. The stamp tests further down depend on this when they expect the first
// trace to be check one.
class CollisionLoad : public ::testing::Test {
 protected:
  void SetUp() override { CmTest_StartEngine(); }
  void TearDown() override { CmTest_StopEngine(); }
};

// A floor, a wall, a door model and a terrain patch over several leafs.
void buildSmallMap(TestMapBuilder& b) {
  b.setName("sp_small");
  b.setChecksum(0xC0FFEE);
  // The two small limits make the builder split this little geometry, so that the map has several
  // leafs and more than one partition. The corruption and stamp tests assert as much. Raising the
  // limits here can take away the records those tests reach for.
  b.setLeafItemLimit(1);
  b.setPartitionTriangleLimit(2);
  b.addFloor(0.0f, -512.0f, -512.0f, 512.0f, 512.0f);
  const float wallMin[3] = {200.0f, -512.0f, 0.0f}, wallMax[3] = {216.0f, 512.0f, 256.0f};
  b.addBox(wallMin, wallMax);
  b.beginPatch(b.addMaterial("dirt", 0x40, 0x1));
  b.addRamp(-512.0f, -256.0f, -512.0f, -256.0f, 8.0f, 64.0f, 3);
  // What is added between beginModel and endModel becomes a model of its own instead of part of
  // the world. The world is model 0, so the door is model 1 and the map has two models, a count
  // that the addon tests rely on.
  b.beginModel();
  const float doorMin[3] = {0.0f, -4.0f, 0.0f}, doorMax[3] = {64.0f, 4.0f, 96.0f};
  b.addBox(doorMin, doorMax);
  b.endModel();
}

// The default mask of 1 and the player box suit sweeps against the solid world. The null last
// argument is passed straight on to CM_BoxTrace. Callers that need another box or mask name them
// explicitly.
TraceResult trace(const float* start, const float* end, const CmBounds& box = PLAYER_BOX, uint32_t mask = 1) {
  TraceResult r;
  CM_BoxTrace(&r, start, end, &box, mask, nullptr);
  return r;
}

TEST_F(CollisionLoad, LoadingMakesTheMapCurrentAndWritesItsChecksum) {
  TestMapBuilder b;
  buildSmallMap(b);
  // The builder's install returns the checksum that the load wrote, so the value set by
  // buildSmallMap has to come back through the engine.
  EXPECT_EQ(b.install(), 0xC0FFEEu);
  EXPECT_STREQ(CM_GetCurrentMapName(), "sp_small");
  CollisionMap* copy = CM_GetColMapGlobalCopy();
  // The copy's geometry pointer, the global tables and the fixed offset from the start of the copy
  // must agree on one place. The checks compare addresses, so equal contents stored elsewhere
  // would still fail.
  EXPECT_EQ(static_cast<void*>(copy->geometry), CM_GetColMapGlobalCollisionTables());
  EXPECT_EQ(reinterpret_cast<unsigned char*>(CM_GetColMapGlobalCollisionTables()) -
                reinterpret_cast<unsigned char*>(copy),
            COLMAP_COLLISION_TABLES_OFFSET);
  // The world's models now use the copy's geometry.
  for (uint32_t i = 0; i < copy->modelCount; ++i) EXPECT_EQ(copy->models[i].geometry, &copy->world) << i;
  // A second load of the same name finds the installed map again.
  uint32_t checksum = 0;
  // The different spelling shows that map names are matched without regard to case. The checksum
  // was set back to 0 just before, so the value checked next must have been written by this second
  // load.
  CM_LoadMap("SP_SMALL", &checksum);
  EXPECT_EQ(checksum, 0xC0FFEEu);
  const float s[3] = {0.0f, 0.0f, 100.0f}, e[3] = {0.0f, 0.0f, -100.0f};
  // The floor lies at z 0 between the two ends, so any fraction below 1 shows that the map can
  // still be traced after the repeated load.
  EXPECT_LT(trace(s, e).fraction, 1.0f);
}

TEST_F(CollisionLoad, ANullOrEmptyOrUnknownNameIsARecoverableError) {
  TestMapBuilder b;
  buildSmallMap(b);
  b.install();
  // A lookup that finds nothing (the database would stop the program).
  const CmAssetHooks none = {[](const char*) -> const CollisionMap* { return nullptr; }, nullptr};
  struct Case {
    const char* name;
    const char* message;
  } cases[] = {{nullptr, "CM_LoadMap: NULL name"}, {"", "CM_LoadMap: NULL name"}, {"sp_other", "Couldn't find the bsp"}};
  // The failing lookup goes in after the install above, which needs a working one. It is taken out
  // again before the test ends.
  CM_SetAssetHooks(&none);
  for (const Case& c : cases) {
    std::string text;
    // The 7 is a marker. A load that fails must leave the caller's checksum untouched, so the
    // marker has to survive the error.
    uint32_t checksum = 7;
    EXPECT_EQ(ExpectComError([&] { CM_LoadMap(c.name, &checksum); }, &text), ERR_DROP);
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
    // Shown as it is, without a localisation look-up.
    EXPECT_EQ(text[0], '\x1f');
    EXPECT_EQ(checksum, 7u);
  }
  CM_SetAssetHooks(nullptr);
  // All three failed loads must leave the earlier map current, since the errors are recoverable
  // and the caller may carry on with it.
  EXPECT_STREQ(CM_GetCurrentMapName(), "sp_small");
}

// The hooks are plain function pointers and cannot carry state, so the names asked for and the
// answer to give are static. They outlive a test: each user sets answer before installing the
// hook, and a test that counts requests clears asked first.
struct AddonLookup {
  static std::vector<std::string> asked;
  static AddonMapEnts* answer;
  static AddonMapEnts* find(const char* name) {
    asked.emplace_back(name);
    return answer;
  }
};
std::vector<std::string> AddonLookup::asked;
AddonMapEnts* AddonLookup::answer;

TEST_F(CollisionLoad, OnlyModePrefixedMapsReadAddonEntities) {
  TestMapBuilder b;
  buildSmallMap(b);
  b.install();
  TestMapBuilder addonBuilder;
  addonBuilder.beginModel();
  const float mins[3] = {-8.0f, -8.0f, 0.0f}, maxs[3] = {8.0f, 8.0f, 16.0f};
  addonBuilder.addBox(mins, maxs);
  addonBuilder.endModel();
  // The argument is the number of models the map already has, here 2. The addon's single box then
  // comes after them as model 2.
  AddonLookup::answer = addonBuilder.buildAddon(CM_GetModelCount());
  const CmAssetHooks hooks = {nullptr, AddonLookup::find};
  CM_SetAssetHooks(&hooks);
  // The table fixes the naming rule. The sp_ prefix is enough by itself, while so_ needs another
  // underscore later in the name: so_a_b reads an addon and so_ab does not.
  struct Case {
    const char* name;
    bool reads;
  } cases[] = {{"sp_small", true}, {"so_a_b", true}, {"so_ab", false}, {"small", false}, {"mp_small", false}};
  for (const Case& c : cases) {
    // Clearing per case makes the size check below count the requests of this one call. Without it
    // the second reading name would see two entries.
    AddonLookup::asked.clear();
    CM_LoadAddonMapEnts(c.name);
    if (c.reads) {
      ASSERT_EQ(AddonLookup::asked.size(), 1u) << c.name;
      EXPECT_EQ(AddonLookup::asked[0], std::string("maps/") + c.name + ".mapents");
      EXPECT_EQ(CM_GetAddonMapEnts(), AddonLookup::answer);
    } else {
      // These names come after two that did load the addon, so the order of the cases matters: the
      // checks also show that an earlier addon is dropped and that the model count falls back from
      // 3 to 2.
      EXPECT_TRUE(AddonLookup::asked.empty()) << c.name;
      EXPECT_EQ(CM_GetAddonMapEnts(), nullptr) << c.name;
      EXPECT_EQ(CM_GetModelCount(), 2u);
    }
  }
  CM_SetAssetHooks(nullptr);
}

TEST_F(CollisionLoad, AddonModelsFollowTheMapsOwnModels) {
  TestMapBuilder b;
  buildSmallMap(b);
  b.install();
  float worldBounds[6];
  // Taken before the addon is loaded, as the reference for the byte comparison below. Loading an
  // addon must leave model 0 as the map's own world.
  CM_GetModelBounds(0, worldBounds);

  TestMapBuilder addonBuilder;
  addonBuilder.beginModel();
  const float mins[3] = {-8.0f, -8.0f, 0.0f}, maxs[3] = {8.0f, 8.0f, 16.0f};
  addonBuilder.addBox(mins, maxs, 0x4);
  addonBuilder.endModel();
  AddonLookup::answer = addonBuilder.buildAddon(2);
  const CmAssetHooks hooks = {nullptr, AddonLookup::find};
  CM_SetAssetHooks(&hooks);
  CM_LoadAddonMapEnts("sp_small");
  // The lookup is needed during the load alone. The addon stays installed after the hook is
  // removed, and the checks below read it in that state.
  CM_SetAssetHooks(nullptr);

  EXPECT_EQ(CM_GetModelCount(), 3u);
  EXPECT_TRUE(CM_IsModelIndexValid(2));
  EXPECT_FALSE(CM_IsModelIndexValid(3));
  float bounds[6];
  CM_GetModelBounds(0, bounds);
  EXPECT_EQ(std::memcmp(bounds, worldBounds, sizeof(bounds)), 0);
  EXPECT_EQ(CM_GetModelContents(2), 0x4u);

  // Model 1 is still the door, model 2 the addon's box.
  const float zero[3] = {0.0f, 0.0f, 0.0f};
  const float s[3] = {32.0f, -100.0f, 40.0f}, e[3] = {32.0f, 100.0f, 40.0f};
  TraceResult r;
  // At x 32 and z 40 the ray passes through the door, whose near face is at y -4. From y -100 that
  // is 96 units, less the 0.125 contact margin, over a sweep of 200: a fraction of 0.479375.
  CM_TransformedBoxTraceInit(&r, s, e, &POINT, 1, 0x1, zero, zero, nullptr, nullptr);
  EXPECT_NEAR(r.fraction, (96.0f - 0.125f) / 200.0f, 1e-6f);
  const float s2[3] = {0.0f, -100.0f, 8.0f}, e2[3] = {0.0f, 100.0f, 8.0f};
  // The addon's box has its near face at y -8, so the distance is 92 and the fraction 0.459375.
  // The mask is 0x4 because the box was built with those contents. The differing fractions would
  // expose swapped model indices.
  CM_TransformedBoxTraceInit(&r, s2, e2, &POINT, 2, 0x4, zero, zero, nullptr, nullptr);
  EXPECT_NEAR(r.fraction, (92.0f - 0.125f) / 200.0f, 1e-6f);
  EXPECT_EQ(r.contents, 0x4u);

  // The next map's own models come back.
  CM_LoadAddonMapEnts("small");
  // Loading for a name that reads no addon removes the previous addon's models. Index 2, valid a
  // moment ago, must then raise an error instead of reaching the old addon.
  EXPECT_EQ(CM_GetModelCount(), 2u);
  EXPECT_EQ(ExpectComError([&] { CM_GetModelContents(2); }), ERR_DROP);
}

TEST_F(CollisionLoad, AnAddonWithoutRoomForTheMapsModelsIsRefused) {
  TestMapBuilder b;
  buildSmallMap(b);
  b.install();
  TestMapBuilder addonBuilder;
  addonBuilder.beginModel();
  const float mins[3] = {-8.0f, -8.0f, 0.0f}, maxs[3] = {8.0f, 8.0f, 16.0f};
  addonBuilder.addBox(mins, maxs);
  addonBuilder.endModel();
  AddonLookup::answer = addonBuilder.buildAddon(0);  // one model: less than the map's two
  const CmAssetHooks hooks = {nullptr, AddonLookup::find};
  CM_SetAssetHooks(&hooks);
  std::string text;
  // The addon's model table has to cover the map's own models as well as its own. Here it holds
  // one entry against the map's two, so the load is refused, and the checks below show that no
  // part of the addon was kept.
  EXPECT_EQ(ExpectComError([] { CM_LoadAddonMapEnts("sp_small"); }, &text), ERR_DROP);
  EXPECT_NE(text.find("no room"), std::string::npos) << text;
  CM_SetAssetHooks(nullptr);
  EXPECT_EQ(CM_GetAddonMapEnts(), nullptr);
  EXPECT_EQ(CM_GetModelCount(), 2u);
}

TEST_F(CollisionLoad, ReservedNamesAreFoundWithoutMakingCanonicalStrings) {
  const ScrString door = ScrString_InternLowercase("Door_A", 0);
  const ScrString lift = ScrString_InternLowercase("lift", 0);
  TestMapBuilder b;
  buildSmallMap(b);
  // A name's index is its place in the order of adding, not the order in which the strings were
  // interned: lift is added first and becomes 0, door follows as 1.
  b.addReservedEntityName(lift);
  b.addReservedEntityName(door);
  b.install();
  EXPECT_EQ(CM_GetReservedEntityNameCount(), 2u);
  EXPECT_EQ(CM_FindReservedEntityName("DOOR_a"), 1);
  EXPECT_EQ(CM_FindReservedEntityName("lift"), 0);
  EXPECT_EQ(CM_FindReservedEntityName("never_named"), -1);
  // This must follow the failed lookup above. Had that lookup interned the name to compare it, the
  // string would now exist and a non-zero handle would come back.
  EXPECT_EQ(ScrString_FindLowercase("never_named"), 0u);
  // A canonical string that is not reserved.
  ScrString_InternLowercase("crate", 0);
  // An existing canonical string is not enough for a match. The name must also be in the map's
  // reserved list, which this one was not added to.
  EXPECT_EQ(CM_FindReservedEntityName("crate"), -1);
}

TEST_F(CollisionLoad, AccessorsReadTheCurrentMap) {
  TestMapBuilder b;
  buildSmallMap(b);
  b.setEntityString("{\n\"classname\" \"worldspawn\"\n}\n");
  const float tmin[3] = {0.0f, 0.0f, 0.0f}, tmax[3] = {32.0f, 32.0f, 32.0f};
  b.addTriggerBox(tmin, tmax);
  b.addTriggerBox(tmax, tmax);
  const float origin[3] = {0.0f, 0.0f, 0.0f};
  TestTriggerHull hull{{0.0f, 0.0f, 0.0f}, {64.0f, 64.0f, 64.0f}, 0x1, {}};
  b.addArea("default", origin, 4.0f, {hull});
  // A model holding triangles only.
  b.beginModel();
  b.beginPatch(b.addMaterial("water", 0, 0x20));
  b.addRamp(0.0f, 64.0f, 0.0f, 32.0f, 0.0f, 0.0f);
  b.endModel();
  b.install();
  EXPECT_STREQ(CM_GetEntityString(), "{\n\"classname\" \"worldspawn\"\n}\n");
  EXPECT_EQ(CM_GetTriggerModelCount(), 2u);
  // The accessor gives the inverse of the scale handed to addArea: a scale of 4 reads back as
  // 0.25.
  EXPECT_FLOAT_EQ(CM_GetAreaScaleInverse(), 0.25f);
  EXPECT_EQ(CM_GetModelContents(2), 0x20u);
  float bounds[6];
  CM_GetModelBounds(2, bounds);
  // The six floats are a midpoint followed by a half size, not a minimum and a maximum. The flat
  // ramp covers x 0 to 64 and y 0 to 32 at z 0, hence 32, 16, 0 twice.
  const float expected[6] = {32.0f, 16.0f, 0.0f, 32.0f, 16.0f, 0.0f};
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(bounds[i], expected[i]) << i;
  EXPECT_EQ(CM_GetModelContents(1), 0x1u);
  EXPECT_EQ(ExpectComError([&] { CM_GetModelBounds(3, bounds); }), ERR_DROP);
}

TEST_F(CollisionLoad, UnloadingTheInstalledRecordForgetsTheMap) {
  TestMapBuilder b;
  buildSmallMap(b);
  b.install();
  // build returns the very record that install used, so clearing it clears the map that is
  // current. The volume test below and the misaligned copy further down rely on the same
  // behaviour.
  CollisionMap* record = b.build();
  const char* name = record->name;
  CM_ClearCollisionMap(record);
  EXPECT_EQ(record->name, name);
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(record);
  // The check starts at byte 8 because the name pointer fills the first eight bytes and is kept by
  // the clear. Everything behind it must be zero, so that no stale pointer or count remains in the
  // record.
  for (size_t i = 8; i < sizeof(CollisionMap); ++i) ASSERT_EQ(bytes[i], 0) << i;
  EXPECT_STREQ(CM_GetCurrentMapName(), "");
  EXPECT_EQ(CM_GetModelCount(), 0u);
  const float s[3] = {0.0f, 0.0f, 100.0f}, e[3] = {0.0f, 0.0f, -100.0f};
  // With no map current a trace is still allowed and reports a complete miss, fraction 1, instead
  // of failing.
  EXPECT_EQ(trace(s, e).fraction, 1.0f);
  // The record is gone: a lookup (here one that finds nothing) must find it anew.
  const CmAssetHooks none = {[](const char*) -> const CollisionMap* { return nullptr; }, nullptr};
  CM_SetAssetHooks(&none);
  uint32_t checksum;
  EXPECT_EQ(ExpectComError([&] { CM_LoadMap("sp_small", &checksum); }), ERR_DROP);
  CM_SetAssetHooks(nullptr);
}

// The effects and the renderer read the current map's volume table: the
// installed map's, and none once it is gone.
TEST_F(CollisionLoad, TheInstalledMapsVolumeRecordsAreTheCurrentTableUntilItIsCleared) {
  TestMapBuilder b;
  buildSmallMap(b);
  CollisionMap* record = b.build();
  // The map keeps a pointer to this local array and does not copy it, as the address comparison
  // below shows. The array must therefore outlive the use of the map, which ends with the clear at
  // the end of the test.
  CollisionVolumeRecord records[3]{};
  records[0].mapExposure = 1.5f;
  records[2].volumeIndex = 7;
  record->volumes = reinterpret_cast<uint8_t*>(records);
  // The count is in records, although the array pointer is typed as bytes: three records are
  // stored as 3, not as their size.
  record->volumeCount = 3;
  b.install();
  uint32_t count = 0;
  const CollisionVolumeRecord* table = CM_GetCollisionVolumeRecords(&count);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(table, records);
  EXPECT_FLOAT_EQ(table[0].mapExposure, 1.5f);
  EXPECT_EQ(table[2].volumeIndex, 7);
  CM_ClearCollisionMap(record);
  EXPECT_EQ(CM_GetCollisionVolumeRecords(&count), nullptr);
  EXPECT_EQ(count, 0u);
}

// ---- corrupt records -------------------------------------------------------------

struct Corruption {
  // One way to damage a valid map. The label names the case in failure output, the message is a
  // fragment that the error text must contain, and apply changes a freshly built map in place.
  const char* what;
  const char* message;
  std::function<void(CollisionMap&)> apply;
};

// The node and leaf whose first brush-tree and triangle-tree references a
// corruption can reach.
const CmLeaf* firstLeafWithBrushes(const CollisionMap& m) {
  // A leaf brush node of 0 counts as no brush tree, so the test is for a value above zero. For the
  // same reason the two brush tree searches below start at node 1.
  for (uint32_t i = 0; i < m.leafCount; ++i)
    if (m.leafs[i].leafBrushNode > 0) return &m.leafs[i];
  return nullptr;
}
CmLeaf* firstLeafWithTriangles(CollisionMap& m) {
  for (uint32_t i = 0; i < m.leafCount; ++i)
    if (m.leafs[i].aabbTreeCount) return &m.leafs[i];
  return nullptr;
}
// The sign of brushCount tells which part of a node's data applies: a positive count goes with the
// brush list, and anything else marks a split with an axis and child offsets. The corruptions
// write to the matching part, so they need the right kind of node.
CmBrushTreeNode* firstBrushTreeLeaf(CollisionMap& m) {
  for (uint32_t i = 1; i < m.world.leafBrushNodeCount; ++i)
    if (m.world.leafBrushNodes[i].brushCount > 0) return &m.world.leafBrushNodes[i];
  return nullptr;
}
CmBrushTreeNode* firstBrushTreeSplit(CollisionMap& m) {
  for (uint32_t i = 1; i < m.world.leafBrushNodeCount; ++i)
    if (m.world.leafBrushNodes[i].brushCount <= 0) return &m.world.leafBrushNodes[i];
  return nullptr;
}
// A node with children uses firstChildOrPartition as the index of its first child. Without
// children the same field is a partition index, which is why the corruptions need one finder for
// each kind.
CmTriangleTreeNode* firstTreeWithChildren(CollisionMap& m) {
  for (uint32_t i = 0; i < m.world.aabbTreeCount; ++i)
    if (m.world.aabbTrees[i].childCount) return &m.world.aabbTrees[i];
  return nullptr;
}
CmTriangleTreeNode* firstTreeLeaf(CollisionMap& m) {
  for (uint32_t i = 0; i < m.world.aabbTreeCount; ++i)
    if (!m.world.aabbTrees[i].childCount) return &m.world.aabbTrees[i];
  return nullptr;
}
// Brushes without extra sides have no side records to damage. Like the finders above, this returns
// null when nothing fits, and the corruptions use the result unchecked, so the test first asserts
// that each finder succeeds.
CmBrush* firstBrushWithSides(CollisionMap& m) {
  for (uint32_t i = 0; i < m.world.brushCount; ++i)
    if (m.world.brushes[i].extraSideCount) return &m.world.brushes[i];
  return nullptr;
}

// Extends the small map until each corruption has a record to damage. A new corruption that needs
// another kind of record needs an addition here, and a matching assertion in the test if a finder
// looks it up.
void buildCorruptibleMap(TestMapBuilder& b) {
  buildSmallMap(b);
  // Enough brushes in one leaf for a split brush tree, and a cut brush.
  b.setLeafItemLimit(8);
  // Eight boxes 20 wide stand 40 apart from x -400, with heights alternating between 20 and 70.
  // The raised leaf limit lets them share a leaf, which gives that leaf a brush tree with a split.
  for (int i = 0; i < 8; ++i) {
    const float mins[3] = {-400.0f + 40.0f * float(i), 300.0f, 0.0f};
    const float maxs[3] = {-380.0f + 40.0f * float(i), 320.0f, 20.0f + 50.0f * float(i % 2)};
    b.addBox(mins, maxs);
  }
  b.addSlope(300.0f, 400.0f, -100.0f, 100.0f, 0.0f, 0.0f, 50.0f);
  const float hullMin[3] = {0.0f, 0.0f, 0.0f}, hullMax[3] = {8.0f, 8.0f, 8.0f};
  b.addTriggerBox(hullMin, hullMax);
  // A trigger hull cut by a slab.
  TestTriggerHull cut{{0.0f, 0.0f, 0.0f}, {16.0f, 16.0f, 16.0f}, TEST_CONTENTS_TRIGGER, {{{0.6f, 0.8f, 0.0f}, 8.0f, 4.0f}}};
  // This model follows the trigger box, so its hull has index 1 and its slab index 0. The
  // corruptions use these numbers: a slabCount of 2 on hull 1 reaches past the single slab.
  b.addTriggerModel(TEST_CONTENTS_TRIGGER, {cut});
  const float origin[3] = {0.0f, 0.0f, 0.0f};
  TestTriggerHull hull{{0.0f, 0.0f, 0.0f}, {64.0f, 64.0f, 64.0f}, 0x1, {}};
  b.addArea("default", origin, 1.0f, {hull});
  const float propMin[3] = {-8.0f, -8.0f, 0.0f}, propMax[3] = {8.0f, 8.0f, 32.0f};
  const float propAt[3] = {200.0f, -200.0f, 0.0f};
  b.addStaticModel(propAt, nullptr, propMin, propMax);
}

TEST_F(CollisionLoad, CorruptRecordsAreRefusedAndLeaveTheCurrentMap) {
  TestMapBuilder good;
  good.setName("sp_good");
  good.addFloor(0.0f, -64.0f, -64.0f, 64.0f, 64.0f);
  // A different, valid map is made current first. Its name differs from that of the damaged maps,
  // so the check in the loop can tell a refused install from one that partly went through.
  good.install();

  // Many cases sit exactly one past the last valid value to test the boundary. A node's child is a
  // node index when it isn't negative and the complement of a leaf index when it is, so nodeCount
  // and ~leafCount are the first values out of range.
  const Corruption cases[] = {
      {"node child beyond the nodes", "child", [](CollisionMap& m) { m.nodes[0].children[0] = int16_t(m.nodeCount); }},
      {"node leaf beyond the leafs", "leaf", [](CollisionMap& m) { m.nodes[0].children[1] = int16_t(~m.leafCount); }},
      {"node plane outside the planes", "plane",
       [](CollisionMap& m) { m.nodes[0].plane = m.world.planes + m.world.planeCount; }},
      {"node plane between records", "plane",
       [](CollisionMap& m) {
         // The pointer still lies inside the plane array, so a range check alone would accept it.
         // It must also fall on the start of a record.
         m.nodes[0].plane = reinterpret_cast<CmPlane*>(reinterpret_cast<char*>(m.world.planes) + 4);
       }},
      {"node that is its own descendant", "descendant", [](CollisionMap& m) { m.nodes[1].children[0] = 0; }},
      {"leaf triangle trees beyond the tree", "triangle trees",
       [](CollisionMap& m) { firstLeafWithTriangles(m)->aabbTreeCount = m.world.aabbTreeCount + 1; }},
      {"leaf brush tree beyond the tree", "brush tree",
       [](CollisionMap& m) { const_cast<CmLeaf*>(firstLeafWithBrushes(m))->leafBrushNode = int32_t(m.world.leafBrushNodeCount); }},
      {"negative leaf brush tree", "brush tree",
       [](CollisionMap& m) { const_cast<CmLeaf*>(firstLeafWithBrushes(m))->leafBrushNode = -2; }},
      {"brush tree axis 3", "axis", [](CollisionMap& m) { firstBrushTreeSplit(m)->axis = 3; }},
      {"brush tree child onto itself", "descendant",
       [](CollisionMap& m) { firstBrushTreeSplit(m)->data.split.childOffset[1] = 0; }},
      {"brush tree child beyond the tree", "beyond the tree",
       [](CollisionMap& m) { firstBrushTreeSplit(m)->data.split.childOffset[0] = 0xFFFF; }},
      {"brush list outside the leaf brushes", "brush list",
       [](CollisionMap& m) { firstBrushTreeLeaf(m)->data.brushes = m.world.leafBrushes + m.world.leafBrushCount; }},
      {"leaf brush beyond the brushes", "brush",
       [](CollisionMap& m) { firstBrushTreeLeaf(m)->data.brushes[0] = m.world.brushCount; }},
      {"brush side plane beyond the planes", "plane",
       [](CollisionMap& m) { firstBrushWithSides(m)->sides[0].planeIndex = m.world.planeCount; }},
      {"brush side material beyond the materials", "material",
       [](CollisionMap& m) { firstBrushWithSides(m)->sides[0].materialIndex = uint16_t(m.world.materialCount); }},
      {"brush sides outside the side array", "sides",
       [](CollisionMap& m) { firstBrushWithSides(m)->extraSideCount = uint16_t(m.world.brushSideCount + 1); }},
      {"axial material beyond the materials", "axial material",
       [](CollisionMap& m) { m.world.brushes[0].axialMaterial[1][2] = 200; }},
      {"triangle tree partition beyond the partitions", "partition",
       [](CollisionMap& m) { firstTreeLeaf(m)->firstChildOrPartition = int32_t(m.world.partitionCount); }},
      {"triangle tree children beyond the tree", "children",
       [](CollisionMap& m) { firstTreeWithChildren(m)->childCount = uint16_t(m.world.aabbTreeCount); }},
      {"triangle tree that is its own descendant", "descendant",
       [](CollisionMap& m) {
         // The node becomes its own single child. Setting childCount to 1 keeps the child range
         // inside the tree, so the range check passes and the search for cycles has to catch it.
         CmTriangleTreeNode* n = firstTreeWithChildren(m);
         n->firstChildOrPartition = int32_t(n - m.world.aabbTrees);
         n->childCount = 1;
       }},
      {"triangle tree root material beyond the materials", "material",
       [](CollisionMap& m) { m.world.aabbTrees[firstLeafWithTriangles(m)->firstAabbTree].materialIndex = 99; }},
      {"partition triangles beyond the triangles", "triangles",
       [](CollisionMap& m) { m.world.partitions[0].firstTriangle = m.world.triangleCount; }},
      {"partition vertex bank beyond the vertices", "vertex",
       [](CollisionMap& m) { m.world.partitions[0].vertexBank = 64; }},
      {"partition borders outside the border array", "borders",
       [](CollisionMap& m) { m.world.partitions[0].borderCount = 3; }},
      {"a count without its array", "no array", [](CollisionMap& m) { m.world.planes = nullptr; }},
      {"a plane that is not a number", "not finite", [](CollisionMap& m) { m.world.planes[0].dist = NAN; }},
      {"an infinite vertex", "not finite", [](CollisionMap& m) { m.world.vertices[2][1] = INFINITY; }},
      {"leaf bounds that are not numbers", "not finite",
       [](CollisionMap& m) { firstLeafWithTriangles(m)->bounds.halfSize[0] = NAN; }},
      {"a misaligned array", "misaligned",
       [](CollisionMap& m) {
         // Four bytes off is too much for this array, while the arrays that OffEightCopy moves
         // further down are accepted in that position. The triangle tree is not among those.
         m.world.aabbTrees = reinterpret_cast<CmTriangleTreeNode*>(reinterpret_cast<char*>(m.world.aabbTrees) + 4);
       }},
      {"a model without geometry", "no collision geometry", [](CollisionMap& m) { m.models[1].geometry = nullptr; }},
      {"a model leaf beyond the trees", "model 1",
       [](CollisionMap& m) { m.models[1].leaf.leafBrushNode = int32_t(m.world.leafBrushNodeCount) + 5; }},
      {"a trigger model beyond the hulls", "hulls",
       [](CollisionMap& m) { m.mapEnts->triggers.models[0].hullCount = 9; }},
      {"an area beyond the area triggers", "area 0", [](CollisionMap& m) { m.areas[0].triggerModel = 4; }},
      {"a negative entity text length", "negative", [](CollisionMap& m) { m.mapEnts->entityStringLength = -1; }},
      {"world bounds that are not numbers", "model 0", [](CollisionMap& m) { m.models[0].bounds.midPoint[1] = NAN; }},
      {"model bounds that are not numbers", "model 1",
       [](CollisionMap& m) { m.models[1].bounds.halfSize[2] = INFINITY; }},
      {"a trigger hull whose slabs lie beyond the slabs", "slabs",
       [](CollisionMap& m) { m.mapEnts->triggers.hulls[1].slabCount = 2; }},
      {"trigger hull bounds that are not numbers", "trigger hull 1",
       [](CollisionMap& m) { m.mapEnts->triggers.hulls[1].bounds.midPoint[0] = NAN; }},
      {"a trigger slab that is not a number", "trigger slab 0",
       [](CollisionMap& m) { m.mapEnts->triggers.slabs[0].halfWidth = INFINITY; }},
      {"an area trigger hull that is not a number", "area triggers",
       [](CollisionMap& m) { m.areaTriggers.hulls[0].bounds.halfSize[2] = NAN; }},
      {"a static model tree node beyond the models", "models beyond",
       [](CollisionMap& m) { m.world.staticModelNodes[0].childCount = 2; }},
      {"a static model tree node beyond the tree", "children beyond the tree",
       [](CollisionMap& m) { m.world.staticModelNodes[0].firstChild = uint16_t(m.world.staticModelTreeSplit + 1); }},
      {"static model tree bounds that are not numbers", "static model tree node 0",
       [](CollisionMap& m) { m.world.staticModelNodes[0].bounds.midPoint[2] = NAN; }},
      {"a static model without a model", "no model", [](CollisionMap& m) { m.world.staticModels[0].model = nullptr; }},
      {"a static model placed at no number", "placement",
       [](CollisionMap& m) { m.world.staticModels[0].axis[1][2] = NAN; }},
      {"static model bounds that are not numbers", "placement",
       [](CollisionMap& m) { m.world.staticModels[0].bounds.halfSize[0] = INFINITY; }},
      {"volume records counted without their array", "volume records",
       [](CollisionMap& m) {
         m.volumeCount = 2;
         m.volumes = nullptr;
       }},
      {"a map-wide exposure that is not a number", "exposure is not finite",
       [](CollisionMap& m) {
         // The map is installed after the lambda has returned, and it keeps the pointer to this
         // array. Static storage keeps the record alive until then.
         static CollisionVolumeRecord records[1];
         records[0].mapExposure = NAN;
         m.volumes = reinterpret_cast<uint8_t*>(records);
         m.volumeCount = 1;
       }},
  };
  {
    // Every record a corruption names exists in the map.
    TestMapBuilder b;
    // A trial map for the preconditions alone. The corruptions dereference what the finders
    // return, so a finder without a match has to stop the test here and not crash inside a case.
    buildCorruptibleMap(b);
    CollisionMap& m = *b.build();
    ASSERT_TRUE(firstLeafWithBrushes(m) && firstLeafWithTriangles(m) && firstBrushTreeLeaf(m) &&
                firstBrushTreeSplit(m) && firstTreeWithChildren(m) && firstTreeLeaf(m) && firstBrushWithSides(m));
    // One corruption writes to the second world node, so the map must have at least two.
    ASSERT_GT(m.nodeCount, 1u);
  }
  for (const Corruption& c : cases) {
    // Each case gets a newly built map. Reusing one would add up the damage, and a later case
    // could be refused because of an earlier one.
    TestMapBuilder b;
    buildCorruptibleMap(b);
    CollisionMap* map = b.build();
    c.apply(*map);
    std::string text;
    EXPECT_EQ(ExpectComError([&] { CM_InstallCollisionMap(map); }, &text), ERR_DROP) << c.what;
    EXPECT_NE(text.find("corrupt"), std::string::npos) << c.what << ": " << text;
    // The fragment ties the refusal to the damage done. Being refused for some other reason is a
    // failure, even if the text says corrupt.
    EXPECT_NE(text.find(c.message), std::string::npos) << c.what << ": " << text;
    EXPECT_STREQ(CM_GetCurrentMapName(), "sp_good") << c.what;
  }
  // The untouched map installs.
  TestMapBuilder b;
  // The counterpart to the loop: the same map without damage must install. Otherwise every case
  // could pass simply because the builder's map was unacceptable to begin with.
  buildCorruptibleMap(b);
  b.install();
  EXPECT_STREQ(CM_GetCurrentMapName(), "sp_small");
}

// A world tree deeper than the walks may recurse, and a triangle tree whose
// ranges would not fit the swept walk's pending stack.
TEST_F(CollisionLoad, TreesTooDeepForTheWalksAreRefused) {
  {
    TestMapBuilder b;
    b.addFloor(0.0f, -64.0f, -64.0f, 64.0f, 64.0f);
    CollisionMap* map = b.build();
    // One node more than the permitted depth, each linked to the next through child 0. Child 1 is
    // ~0, which is leaf 0, and so is child 0 of the last node. The chain has no cycle and no bad
    // index, so depth is the one reason left to refuse it.
    std::vector<CmNode> chain(CM_MAX_TREE_DEPTH + 1);
    for (size_t i = 0; i < chain.size(); ++i) {
      chain[i].plane = map->world.planes;
      chain[i].children[0] = i + 1 < chain.size() ? int16_t(i + 1) : int16_t(~0);
      chain[i].children[1] = ~0;
    }
    map->nodes = chain.data();
    map->nodeCount = uint32_t(chain.size());
    std::string text;
    EXPECT_EQ(ExpectComError([&] { CM_InstallCollisionMap(map); }, &text), ERR_DROP);
    EXPECT_NE(text.find("deeper"), std::string::npos) << text;
    chain.pop_back();
    // After the last node is dropped, the new last one still points at it, so its child has to
    // become a leaf. The chain is then exactly CM_MAX_TREE_DEPTH long and must be accepted, which
    // pins the limit from both sides.
    chain.back().children[0] = ~0;
    map->nodeCount = uint32_t(chain.size());
    CM_InstallCollisionMap(map);
  }
  {
    TestMapBuilder b;
    b.beginPatch(0);
    b.addRamp(0.0f, 64.0f, 0.0f, 64.0f, 0.0f, 0.0f);
    CollisionMap* map = b.build();
    // A root whose CM_AABB_STACK_SIZE children each have one child.
    std::vector<CmTriangleTreeNode> nodes(1 + 2 * CM_AABB_STACK_SIZE);
    // All nodes start as copies of a valid childless node, so the grandchildren keep a usable
    // partition and bounds. The loops below then turn only the root and its children into inner
    // nodes.
    const CmTriangleTreeNode leafNode = map->world.aabbTrees[map->leafs[1].firstAabbTree];
    for (CmTriangleTreeNode& n : nodes) n = leafNode;
    nodes[0].childCount = uint16_t(CM_AABB_STACK_SIZE);
    nodes[0].firstChildOrPartition = 1;
    for (int i = 0; i < CM_AABB_STACK_SIZE; ++i) {
      nodes[1 + i].childCount = 1;
      // With N for CM_AABB_STACK_SIZE, the children take indices 1 to N and the grandchildren N +
      // 1 to 2N. Child 1 + i leads to 1 + N + i, so the ranges do not overlap and no node has two
      // parents.
      nodes[1 + i].firstChildOrPartition = 1 + CM_AABB_STACK_SIZE + i;
    }
    map->world.aabbTrees = nodes.data();
    map->world.aabbTreeCount = uint32_t(nodes.size());
    // The replacement array has its root at index 0, so leafs that refer to triangle trees are
    // redirected there. Leafs without trees are left alone.
    for (uint32_t l = 0; l < map->leafCount; ++l)
      if (map->leafs[l].aabbTreeCount) map->leafs[l].firstAabbTree = 0;
    std::string text;
    EXPECT_EQ(ExpectComError([&] { CM_InstallCollisionMap(map); }, &text), ERR_DROP);
    EXPECT_NE(text.find("pending ranges"), std::string::npos) << text;
    // One child fewer fits the pending stack. The last child and its grandchild are then merely
    // unreachable, and the tree must be accepted.
    nodes[0].childCount = uint16_t(CM_AABB_STACK_SIZE - 1);
    CM_InstallCollisionMap(map);
    uint32_t checksum;
    CM_LoadMap("testmap", &checksum);
    const float s[3] = {32.0f, 32.0f, 100.0f}, e[3] = {32.0f, 32.0f, -100.0f};
    // The accepted tree must also trace correctly. The patch is flat at z 0 and the box reaches 36
    // down, so the centre stops at 36.125: 63.875 of 200 units, or 0.319375.
    EXPECT_NEAR(trace(s, e).fraction, (100.0f - 36.0f - 0.125f) / 200.0f, 1e-5f);
  }
}

// ---- records where the asset reader places them ------------------------------------

// The asset reader puts every record at a 4-aligned position, also those
// holding 8-byte pointers. A copy of a built map with the map, its map and
// addon entities and each array of such records (and the planes the nodes
// point into) 4 bytes past a multiple of 8.
class OffEightCopy {
 public:
  OffEightCopy(const CollisionMap& src, const AddonMapEnts& addonSrc) {
    // The records are copied as they are, so an array that is not moved below still points into
    // the source. The builder that owns the source must outlive this copy.
    map = place(&src, 1);
    CollisionGeometry& w = map->world;
    w.planes = place(src.world.planes, src.world.planeCount);
    w.materials = place(src.world.materials, src.world.materialCount);
    w.leafBrushNodes = place(src.world.leafBrushNodes, src.world.leafBrushNodeCount);
    w.partitions = place(src.world.partitions, src.world.partitionCount);
    w.staticModels = place(src.world.staticModels, src.world.staticModelCount);
    map->geometry = &w;
    map->nodes = place(src.nodes, src.nodeCount);
    // A copied node still points into the source's planes. The difference of the two source
    // pointers is the plane's index, which is applied to the moved array. Without this the
    // validator would find the planes outside the map's own array.
    for (uint32_t i = 0; i < map->nodeCount; ++i)
      map->nodes[i].plane = w.planes + (src.nodes[i].plane - src.world.planes);
    map->leafs = place(src.leafs, src.leafCount);
    map->models = place(src.models, src.modelCount);
    // Each model must refer to the copied world. Otherwise model traces would go through the
    // naturally placed source and prove nothing about the moved records.
    for (uint32_t i = 0; i < map->modelCount; ++i) map->models[i].geometry = &w;
    map->areas = place(src.areas, src.areaCount);
    map->mapEnts = place(src.mapEnts, 1);

    addon = place(&addonSrc, 1);
    addon->geometry = place(addonSrc.geometry, 1);
    addon->models = place(addonSrc.models, addonSrc.modelCount);
    // Entries whose source has no geometry stay without it. The others are pointed at the moved
    // geometry.
    for (uint32_t i = 0; i < addon->modelCount; ++i)
      if (addonSrc.models[i].geometry) addon->models[i].geometry = addon->geometry;
  }

  // Both point into storage_ and are valid as long as this object lives. They are not to be freed
  // separately.
  CollisionMap* map;
  AddonMapEnts* addon;
  std::vector<const void*> placed;  // every record and array moved

 private:
  // The block is allocated as 64-bit words, so its start is 8-aligned and four bytes further is
  // exactly 4 past a multiple of 8. The size adds those 4 bytes and rounds up: 16 bytes of records
  // need (16 + 4 + 7) / 8 = 3 words, or 24 bytes.
  template <typename T>
  T* place(const T* src, size_t count) {
    // An empty array becomes null and is not listed in placed, so the alignment check does not
    // trip over it.
    if (!count) return nullptr;
    storage_.emplace_back(new uint64_t[(sizeof(T) * count + 4 + 7) / 8]);
    unsigned char* at = reinterpret_cast<unsigned char*>(storage_.back().get()) + 4;
    std::memcpy(at, src, sizeof(T) * count);
    placed.push_back(at);
    return reinterpret_cast<T*>(at);
  }
  // Owns the blocks. Growth of the vector moves the owning pointers but not the blocks, so
  // addresses handed out earlier stay valid.
  std::vector<std::unique_ptr<uint64_t[]>> storage_;
};

// The asset hooks cannot capture, so they reach the copy through this pointer. It is set before
// the hooks go in and reset after they are removed.
const OffEightCopy* g_offEight;

// Everything the map's records answer: world sweeps through brushes, cut
// brushes and triangles, a model sweep, sight, point contents, static
// models, triggers, areas and the addon's model.
std::vector<TraceResult> askEverything() {
  std::vector<TraceResult> out;
  const float zero[3] = {0.0f, 0.0f, 0.0f};
  const float sweeps[][2][3] = {
      {{0.0f, 0.0f, 100.0f}, {0.0f, 0.0f, -100.0f}},         // the floor
      {{100.0f, 0.0f, 40.0f}, {300.0f, 0.0f, 40.0f}},        // the wall
      {{-384.0f, -384.0f, 200.0f}, {-384.0f, -384.0f, 0.0f}},  // the ramp's triangles
      {{350.0f, 0.0f, 200.0f}, {350.0f, 0.0f, -10.0f}},      // the slope's cut side
      {{-390.0f, 400.0f, 10.0f}, {-390.0f, 200.0f, 10.0f}},  // the row of boxes
      {{200.0f, -200.0f, 100.0f}, {200.0f, -200.0f, 0.0f}},  // the prop
  };
  // Each sweep adds four results: player box, point, static models and the packed answers. Six
  // sweeps give indices 0 to 23, the four points 24 to 27 and the models follow. A mismatch
  // reported at index 9 thus belongs to the third sweep's point trace.
  for (const auto& sw : sweeps) {
    TraceResult r;
    CM_BoxTrace(&r, sw[0], sw[1], &PLAYER_BOX, TEST_CONTENTS_SOLID, nullptr);
    out.push_back(r);
    CM_BoxTrace(&r, sw[0], sw[1], &POINT, TEST_CONTENTS_SOLID, nullptr);
    out.push_back(r);
    TraceResult props{};
    // Static models are tested against a result that starts as a complete miss. The remaining
    // fields start at zero, so those the call leaves alone compare equal in both runs.
    props.fraction = 1.0f;
    CM_TraceStaticModels(&props, sw[0], sw[1], TEST_CONTENTS_SOLID);
    out.push_back(props);
    // Answers that are not traces are stored in fields of a zeroed result, so one list and one
    // comparison serve for everything. The field names carry no meaning here.
    TraceResult answers{};
    answers.contents = CM_BoxSightTrace(0, sw[0], sw[1], &POINT, 0, TEST_CONTENTS_SOLID, nullptr);
    answers.surfaceFlags = CM_PointContents(0, sw[1]);
    answers.hitType = CM_SightTraceStaticModels(sw[0], sw[1], TEST_CONTENTS_SOLID) ? 1u : 0u;
    out.push_back(answers);
  }
  // The points separate the volumes. The first lies in the trigger box, the second is past its
  // edge at 8, the third is outside both triggers but within the area's hull, and the last is
  // outside all of them.
  const float points[][3] = {{4.0f, 4.0f, 4.0f}, {12.0f, 2.0f, 2.0f}, {40.0f, 40.0f, 40.0f}, {-90.0f, 0.0f, 0.0f}};
  for (const auto& p : points) {
    TraceResult answers{};
    answers.contents = CM_TriggerModelPointContents(0, p);
    answers.surfaceFlags = CM_TriggerModelPointContents(1, p);
    answers.hitType = CM_PointInAreaTrigger(0, p) ? 1u : 0u;
    out.push_back(answers);
  }
  const float door[2][3] = {{4.0f, -100.0f, 8.0f}, {4.0f, 100.0f, 8.0f}};  // the door and the addon's box
  // Starts at 1 because the sweeps above already cover the world. The single line at x 4 and z 8
  // crosses both the door and the addon's box, so it serves for either model.
  for (uint32_t model = 1; model < CM_GetModelCount(); ++model) {
    TraceResult r;
    CM_TransformedBoxTraceInit(&r, door[0], door[1], &POINT, model, TEST_CONTENTS_SOLID, zero, zero, nullptr,
                               nullptr);
    out.push_back(r);
  }
  return out;
}

void expectSameAnswers(const std::vector<TraceResult>& got, const std::vector<TraceResult>& want) {
  // The sizes must agree before the loop indexes both lists.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    // Exact equality is intended, also for floats: both runs use the same values and differ only
    // in where the records lie, so there is no rounding to allow for.
    EXPECT_EQ(got[i].fraction, want[i].fraction) << i;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(got[i].normal[k], want[i].normal[k]) << i;
    EXPECT_EQ(got[i].contents, want[i].contents) << i;
    EXPECT_EQ(got[i].surfaceFlags, want[i].surfaceFlags) << i;
    EXPECT_EQ(got[i].hitType, want[i].hitType) << i;
    EXPECT_EQ(got[i].hitId, want[i].hitId) << i;
    EXPECT_EQ(got[i].allSolid, want[i].allSolid) << i;
    EXPECT_EQ(got[i].startSolid, want[i].startSolid) << i;
    EXPECT_EQ(got[i].walkable, want[i].walkable) << i;
  }
}

// Under the alignment sanitizer this also shows that no record is read as
// if it were 8-aligned.
TEST_F(CollisionLoad, AMapWhoseRecordsLieOnlyFourAlignedLoadsAndTracesAsPlacedNaturally) {
  TestMapBuilder b;
  buildCorruptibleMap(b);
  TestMapBuilder addonBuilder;
  addonBuilder.beginModel();
  const float mins[3] = {-8.0f, -8.0f, 0.0f}, maxs[3] = {8.0f, 8.0f, 16.0f};
  addonBuilder.addBox(mins, maxs);
  addonBuilder.endModel();
  AddonMapEnts* addon = addonBuilder.buildAddon(2);
  b.install();
  CmTest_LoadAddon("sp_small", addon);
  ASSERT_EQ(CM_GetModelCount(), 3u);
  // The reference answers have to be taken now, while the naturally placed map and addon are
  // installed. The load of the copy replaces them.
  const std::vector<TraceResult> natural = askEverything();

  OffEightCopy copy(*b.build(), *addon);
  for (const void* p : copy.placed) ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 4u);
  g_offEight = &copy;
  const CmAssetHooks hooks = {[](const char*) -> const CollisionMap* { return g_offEight->map; },
                              [](const char*) { return g_offEight->addon; }};
  CM_SetAssetHooks(&hooks);
  // An error during the loads is turned into a test failure with its text, so that the lines below
  // still run. Leaving by exception would keep hooks installed that refer to a local copy.
  try {
    uint32_t checksum = 0;
    CM_LoadMap("sp_small", &checksum);
    EXPECT_EQ(checksum, 0xC0FFEEu);
    CM_LoadAddonMapEnts("sp_small");
  } catch (const ComErrorUnwind&) {
    ADD_FAILURE() << Com_GetErrorText();
    Com_ResetErrorState();
  }
  CM_SetAssetHooks(nullptr);
  g_offEight = nullptr;
  // Shows that the copy really was taken up, although it has the same name as the map already
  // loaded. Without this, the comparison below could pass by asking the first map twice.
  EXPECT_EQ(static_cast<const void*>(CM_GetColMapGlobalCopy()->world.materials),
            static_cast<const void*>(copy.map->world.materials));
  EXPECT_EQ(CM_GetAddonMapEnts(), copy.addon);
  expectSameAnswers(askEverything(), natural);

  // The validator still refuses an array its record type cannot be read from.
  CollisionMap* map = copy.map;
  // The materials were 4 past a multiple of 8, and two more bytes leave them only 2-aligned. This
  // marks the limit of the tolerance shown above: 4-aligned records load, anything less is
  // refused.
  map->world.materials = reinterpret_cast<CmMaterial*>(reinterpret_cast<char*>(map->world.materials) + 2);
  std::string text;
  EXPECT_EQ(ExpectComError([&] { CM_InstallCollisionMap(map); }, &text), ERR_DROP);
  EXPECT_NE(text.find("materials: misaligned"), std::string::npos) << text;
}

// ---- per-thread stamps -------------------------------------------------------------

TEST_F(CollisionLoad, EveryThreadContextHasStampsAndTheFirstTraceUsesCheckOne) {
  TestMapBuilder b;
  buildSmallMap(b);
  b.install();
  ASSERT_GT(b.partitionCount(), 1u);
  for (int32_t slot = 0; slot < THREAD_CONTEXT_COUNT; ++slot) {
    // A load must leave the counters at 0 and give each slot its stamps. Slots that have not
    // traced yet are included, so a thread's first trace does not have to create them.
    EXPECT_EQ(g_cm.threadInfo[slot].checkCount, 0u) << slot;
    EXPECT_NE(g_cm.threadInfo[slot].partitionStamps, nullptr) << slot;
  }
  const float s[3] = {-300.0f, -300.0f, 200.0f}, e[3] = {-300.0f, -300.0f, -100.0f};
  trace(s, e);
  EXPECT_EQ(g_cm.threadInfo[0].checkCount, 1u);
  EXPECT_EQ(CM_GetThreadTraceInfo(), &g_cm.threadInfo[0]);
  // Worker 3 (slot 5) and the database thread (slot 12) trace with their own.
  for (int32_t slot : {5, 12}) {
    // Runs the trace under another slot's identity. The counter checks afterwards show that each
    // slot counted its own trace and that slot 0 still stands at 1.
    Sys_RunAsThreadSlot(slot, [&] {
      trace(s, e);
      EXPECT_EQ(CM_GetThreadTraceInfo(), &g_cm.threadInfo[slot]);
    });
    EXPECT_EQ(g_cm.threadInfo[slot].checkCount, 1u) << slot;
  }
  EXPECT_EQ(g_cm.threadInfo[0].checkCount, 1u);
}

TEST_F(CollisionLoad, AThreadOutsideTheContextTableTracesLikeTheMainThread) {
  TestMapBuilder b;
  buildSmallMap(b);
  b.install();
  std::vector<float> starts;
  for (int i = 0; i < 40; ++i) starts.push_back(-500.0f + 25.0f * float(i));
  auto sweepAll = [&](std::vector<TraceResult>& out) {
    for (float x : starts) {
      // Steep sweeps spread over the map. The first runs from (-500, -250, 200) to (-470, -270,
      // -50), and the start moves 25 units in x each time, up to 475.
      const float s[3] = {x, x * 0.5f, 200.0f}, e[3] = {x + 30.0f, x * 0.5f - 20.0f, -50.0f};
      out.push_back(trace(s, e));
    }
  };
  std::vector<TraceResult> onMain, outside;
  sweepAll(onMain);
  const CmTraceThreadInfo* outsideInfo = nullptr;
  std::thread t([&] {
    // Guards the premise: a thread started this way has no slot of its own.
    ASSERT_EQ(Sys_GetCurrentThreadSlot(), -1);
    sweepAll(outside);
    outsideInfo = CM_GetThreadTraceInfo();
    // Such a thread has trace info but no stamps, so partitions cannot be marked as tested. The
    // results must match the main thread's regardless. The pointer is read again after the join,
    // and then only for its address.
    EXPECT_EQ(outsideInfo->partitionStamps, nullptr);
  });
  t.join();
  for (const CmTraceThreadInfo& info : g_cm.threadInfo) EXPECT_NE(&info, outsideInfo);
  ASSERT_EQ(onMain.size(), outside.size());
  for (size_t i = 0; i < onMain.size(); ++i) {
    // The whole result is compared byte by byte, so the smallest difference in a float counts.
    EXPECT_EQ(std::memcmp(&onMain[i], &outside[i], sizeof(TraceResult)), 0) << i;
  }
  // Makes sure that the sweeps hit something. Two lists of misses would be equal too.
  EXPECT_LT(onMain[5].fraction, 1.0f);
}

TEST_F(CollisionLoad, TracesOnSeveralThreadsAtOnceAgreeWithOneThread) {
  TestMapBuilder b;
  buildSmallMap(b);
  b.install();
  auto sweepAll = [](std::vector<TraceResult>& out) {
    for (int i = 0; i < 400; ++i) {
      const float x = -500.0f + 2.5f * float(i);
      const float s[3] = {x, -x * 0.7f, 150.0f}, e[3] = {x + 40.0f, -x * 0.7f + 9.0f, -20.0f};
      out.push_back(trace(s, e));
    }
  };
  std::vector<TraceResult> serial;
  sweepAll(serial);
  std::vector<TraceResult> results[5];
  std::vector<std::thread> threads;
  // Each thread writes to its own list, so the lists need no lock. They are read after all threads
  // have been joined.
  for (int t = 0; t < 4; ++t) threads.emplace_back([&, t] { sweepAll(results[t]); });
  sweepAll(results[4]);  // the main thread, with its stamps, meanwhile
  for (std::thread& t : threads) t.join();
  for (const std::vector<TraceResult>& r : results) {
    ASSERT_EQ(r.size(), serial.size());
    // The serial run is the reference. A stamp or counter shared between threads could make one of
    // them skip a partition it had not tested, which would show here as a differing result.
    for (size_t i = 0; i < r.size(); ++i) ASSERT_EQ(std::memcmp(&r[i], &serial[i], sizeof(TraceResult)), 0) << i;
  }
}

TEST_F(CollisionLoad, AWrappedCheckCounterStillTestsEveryPartition) {
  TestMapBuilder b;
  buildSmallMap(b);
  b.install();
  const float s[3] = {-300.0f, -300.0f, 200.0f}, e[3] = {-300.0f, -300.0f, -100.0f};
  const TraceResult expected = trace(s, e);
  ASSERT_LT(expected.fraction, 1.0f);
  // The floor's normal points straight up, so a smaller z shows that the ramp was hit. That
  // matters because triangles are what the stamps can cause to be skipped.
  ASSERT_EQ(expected.normal[2] < 1.0f, true);  // the ramp's triangles, not the floor
  // The next trace's count wraps to 0, which every untested stamp holds.
  g_cm.threadInfo[0].checkCount = UINT32_MAX;
  // The trace above ran as check 1 and marked its partitions with 1. After the wrap the count
  // skips 0 and is 1 again, so the old stamps must be cleared as well. If they stayed, the ramp
  // would pass for already tested and the sweep would go on to the floor.
  const TraceResult wrapped = trace(s, e);
  EXPECT_EQ(std::memcmp(&expected, &wrapped, sizeof(TraceResult)), 0);
  EXPECT_EQ(g_cm.threadInfo[0].checkCount, 1u);
}

}  // namespace
