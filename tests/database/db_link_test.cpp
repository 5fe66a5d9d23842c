// Linking zone assets, overrides between zones, copy chains, pending
// overrides and unloading: which copy is live after every load and unload,
// that headers never move, the fatal limits, and the hooks each step runs.
#include <algorithm>
#include <array>

#include "database/db_image_stream.h"
#include "database/db_test_env.h"
#include "database/records/db_records.h"
#include "renderer/device/r_state_objects.h"

namespace {

using Link = DbTest;

uint32_t tagOf(const XAssetEntry* e) { return DbTest_Tag(e->header.data, e->type); }

int32_t chainLength(const XAssetEntry* e) {
  int32_t n = 0;
  for (uint32_t c = e->nextCopy; c; c = DB_GetEntryAt(c)->nextCopy) ++n;
  return n;
}

std::vector<std::string> logged(const char* prefix) {
  std::vector<std::string> out;
  for (const std::string& e : CallLog_Entries())
    if (e.rfind(prefix, 0) == 0) out.push_back(e);
  return out;
}

// Three zones of different kinds bring the same animation; every order of
// unloading them must leave live the copy that ranks first among the zones
// still loaded: the newest in synchronous loads (each overrides at once),
// the first loaded and then the newest waiting copy in asynchronous loads.
struct UnloadOrderCase {
  int32_t mode;
  std::array<int, 3> order;  // zones unloaded, by load position
};

class LinkUnloadOrder : public DbTest, public ::testing::WithParamInterface<UnloadOrderCase> {};

TEST_P(LinkUnloadOrder, RestoresTheRightCopyInTheSameHeader) {
  const UnloadOrderCase& c = GetParam();
  loadDefaults({ASSET_TYPE_XANIM});
  const uint32_t flags[3] = {0x4, 0x8, 0x10};
  DbTestZone* zones[3];
  XAssetEntry* live = nullptr;
  for (int i = 0; i < 3; ++i) {
    zones[i] = &loadZone(("zone" + std::to_string(i)).c_str(), flags[i], c.mode);
    XAssetEntry* e = zones[i]->add(ASSET_TYPE_XANIM, "anim/x", 100 + i);
    if (live) {
      ASSERT_EQ(e, live);
    }
    live = e;
  }
  finishLoads();
  // Handed out, so that it stays as a default once every zone is gone.
  ASSERT_EQ(DB_FindAssetHeader(ASSET_TYPE_XANIM, "anim/x", false).data, live->header.data);
  void* const header = live->header.data;

  // Rank of each zone's copy, best first.
  const std::vector<int> rank =
      c.mode == DB_ZONE_LOAD_SYNC ? std::vector<int>{2, 1, 0} : std::vector<int>{0, 2, 1};
  std::vector<int> loaded = {0, 1, 2};
  auto expectLive = [&] {
    for (int r : rank) {
      if (std::find(loaded.begin(), loaded.end(), r) == loaded.end()) continue;
      EXPECT_EQ(tagOf(live), 100u + r);
      EXPECT_EQ(live->zoneIndex, zones[r]->index());
      EXPECT_EQ(chainLength(live), static_cast<int32_t>(loaded.size()) - 1);
      return;
    }
    // Every zone gone: the default's contents under the asset's name.
    EXPECT_EQ(tagOf(live), 0xDEFu);
    EXPECT_EQ(live->zoneIndex, 0);
    EXPECT_STREQ(DB_GetAssetEntryName(live), "anim/x");
  };
  expectLive();
  for (int z : c.order) {
    SCOPED_TRACE("after unloading zone " + std::to_string(z));
    unloadZone(*zones[z]);
    loaded.erase(std::find(loaded.begin(), loaded.end(), z));
    ASSERT_EQ(find(ASSET_TYPE_XANIM, "anim/x"), live);
    EXPECT_EQ(live->header.data, header);
    expectLive();
  }
}

std::vector<UnloadOrderCase> unloadOrderCases() {
  std::vector<UnloadOrderCase> cases;
  for (int32_t mode : {DB_ZONE_LOAD_SYNC, DB_ZONE_LOAD_ASYNC}) {
    std::array<int, 3> order = {0, 1, 2};
    do cases.push_back({mode, order});
    while (std::next_permutation(order.begin(), order.end()));
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(AllOrders, LinkUnloadOrder, ::testing::ValuesIn(unloadOrderCases()),
                         [](const ::testing::TestParamInfo<UnloadOrderCase>& info) {
                           std::string name = info.param.mode == DB_ZONE_LOAD_SYNC ? "Sync" : "Async";
                           for (int z : info.param.order) name += std::to_string(z);
                           return name;
                         });

TEST_F(Link, EqualZoneKindsKeepOnlyTheFirstCopy) {
  DbTestZone& a = loadZone("a", DB_ZONE_LEVEL);
  XAssetEntry* live = a.add(ASSET_TYPE_MATERIAL, "mc/wall", 1);
  const uint32_t freeMaterials = DB_GetAssetPoolFreeCount(ASSET_TYPE_MATERIAL);
  const uint32_t freeEntries = DB_GetFreeEntryCount();

  DbTestZone& b = loadZone("b", DB_ZONE_LEVEL);
  XAssetHeader kept{};
  EXPECT_EQ(b.add(ASSET_TYPE_MATERIAL, "mc/wall", 2, &kept), live);
  EXPECT_EQ(kept.data, nullptr);
  EXPECT_EQ(tagOf(live), 1u);
  EXPECT_EQ(chainLength(live), 0);
  EXPECT_EQ(DB_GetAssetPoolFreeCount(ASSET_TYPE_MATERIAL), freeMaterials);
  EXPECT_EQ(DB_GetFreeEntryCount(), freeEntries);

  // Loaded synchronously the newer copy wins, and the older one of the same
  // kind of zone is dropped rather than kept for later.
  DbTestZone& c = loadZone("c", DB_ZONE_LEVEL, DB_ZONE_LOAD_SYNC);
  EXPECT_EQ(c.add(ASSET_TYPE_MATERIAL, "mc/wall", 3, &kept), live);
  EXPECT_EQ(kept.data, live->header.data);
  EXPECT_EQ(tagOf(live), 3u);
  EXPECT_EQ(live->zoneIndex, c.index());
  EXPECT_EQ(chainLength(live), 0);
  EXPECT_EQ(DB_GetAssetPoolFreeCount(ASSET_TYPE_MATERIAL), freeMaterials);
}

// A default already handed out must not change under its users while zones
// load in the background; a sound may (voices re-resolve by name), and so
// may a default nobody was handed.
TEST_F(Link, HandedOutDefaultsChangeOnlyWhenTheLoadsFinish) {
  const struct {
    XAssetType type;
    bool handedOut;
    bool waits;
  } cases[] = {
      {ASSET_TYPE_IMAGE, true, true},
      {ASSET_TYPE_IMAGE, false, false},
      {ASSET_TYPE_SOUND, true, false},
      {ASSET_TYPE_LOADED_SOUND, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(DB_GetXAssetTypeName(c.type)) + (c.handedOut ? " handed out" : " made by the loader"));
    SetUp();
    loadDefaults({c.type});
    XAssetHeader made;
    if (c.handedOut) {
      made = DB_FindAssetHeader(c.type, "asset/x", true);
    } else {
      Sys_RunAsThreadSlot(THREAD_CONTEXT_DATABASE, [&] { made = DB_FindAssetHeader(c.type, "asset/x", true); });
    }
    XAssetEntry* live = find(c.type, "asset/x");
    ASSERT_EQ(live->header.data, made.data);

    DbTestZone& zone = loadZone("level", DB_ZONE_LEVEL);
    XAssetHeader kept{};
    EXPECT_EQ(zone.add(c.type, "asset/x", 7, &kept), live);
    EXPECT_EQ(DB_GetPendingOverrideCount(), c.waits ? 1u : 0u);
    EXPECT_EQ(tagOf(live), c.waits ? 0xDEFu : 7u);
    EXPECT_EQ(live->zoneIndex, c.waits ? 0 : zone.index());
    EXPECT_EQ(kept.data == live->header.data, !c.waits);
    finishLoads();
    EXPECT_EQ(DB_GetPendingOverrideCount(), 0u);
    EXPECT_EQ(live->header.data, made.data);
    EXPECT_EQ(tagOf(live), 7u);
    EXPECT_EQ(live->zoneIndex, zone.index());
    EXPECT_STREQ(DB_GetAssetEntryName(live), "asset/x");
    TearDown();
  }
}

TEST_F(Link, LightsAndImpactEffectsOverrideAfterBackgroundLoads) {
  DbTestZone& a = loadZone("a", 0x4);
  XAssetEntry* light = a.add(ASSET_TYPE_LIGHTDEF, "light/spot", 1);
  XAssetEntry* anim = a.add(ASSET_TYPE_XANIM, "anim/x", 1);
  DbTestZone& b = loadZone("b", 0x8);
  b.add(ASSET_TYPE_LIGHTDEF, "light/spot", 2);
  b.add(ASSET_TYPE_XANIM, "anim/x", 2);
  EXPECT_EQ(DB_GetPendingOverrideCount(), 1u);
  EXPECT_EQ(tagOf(light), 1u);
  finishLoads();
  EXPECT_EQ(tagOf(light), 2u);
  EXPECT_EQ(chainLength(light), 1);
  EXPECT_EQ(tagOf(anim), 1u);  // waits in the chain instead
}

TEST_F(Link, RawFilesOverrideInSynchronousLoadsOnlyWithAFolderInTheName) {
  DbTestZone& a = loadZone("a", 0x4);
  XAssetEntry* plain = a.add(ASSET_TYPE_RAWFILE, "default.cfg", 1);
  XAssetEntry* foldered = a.add(ASSET_TYPE_RAWFILE, "maps/x.gsc", 1);
  DbTestZone& b = loadZone("b", 0x8, DB_ZONE_LOAD_SYNC);
  b.add(ASSET_TYPE_RAWFILE, "default.cfg", 2);
  b.add(ASSET_TYPE_RAWFILE, "maps/x.gsc", 2);
  EXPECT_EQ(tagOf(plain), 1u);
  EXPECT_EQ(chainLength(plain), 1);
  EXPECT_EQ(tagOf(foldered), 2u);
}

TEST_F(Link, ReferenceOnlyNamesLinkToTheExistingAssetOrADefault) {
  loadDefaults({ASSET_TYPE_XANIM});
  DbTestZone& a = loadZone("a", 0x4);
  XAssetEntry* existing = a.add(ASSET_TYPE_XANIM, "anim/walk", 1);
  const uint32_t freeEntries = DB_GetFreeEntryCount();

  DbTestZone& b = loadZone("b", 0x8);
  XAssetHeader kept{};
  EXPECT_EQ(b.add(ASSET_TYPE_XANIM, ",anim/walk", 2, &kept), existing);
  EXPECT_EQ(kept.data, nullptr);
  EXPECT_EQ(tagOf(existing), 1u);
  EXPECT_EQ(DB_GetFreeEntryCount(), freeEntries);

  XAssetEntry* created = b.add(ASSET_TYPE_XANIM, ",anim/absent", 3, &kept);
  EXPECT_EQ(kept.data, created->header.data);
  EXPECT_EQ(created->zoneIndex, 0);
  EXPECT_EQ(tagOf(created), 0xDEFu);
  EXPECT_EQ(find(ASSET_TYPE_XANIM, "anim/absent"), created);
}

TEST_F(Link, OverridingASingleRecordAssetHeldByAZoneIsFatal) {
  DbTestZone& a = loadZone("maps/sp_one", DB_ZONE_LEVEL, DB_ZONE_LOAD_SYNC);
  a.add(ASSET_TYPE_GFX_MAP, "maps/sp_one.d3dbsp", 1);
  DbTestZone& b = loadZone("patch_sp_one", 0x8, DB_ZONE_LOAD_SYNC);
  std::string text;
  EXPECT_EQ(ExpectComError([&] { b.add(ASSET_TYPE_GFX_MAP, "maps/sp_one.d3dbsp", 2); }, &text), ERR_FATAL);
  EXPECT_EQ(text, "Attempting to override asset 'maps/sp_one.d3dbsp' from zone 'maps/sp_one' with zone 'patch_sp_one'");
  EXPECT_FALSE(DB_IsExclusiveHeld());
}

TEST_F(Link, PendingOverridesRunOutWithTheirMessage) {
  loadDefaults({ASSET_TYPE_IMAGE});
  for (uint32_t i = 0; i <= XASSET_COPY_INFO_COUNT; ++i)
    DB_FindAssetHeader(ASSET_TYPE_IMAGE, ("img/" + std::to_string(i)).c_str(), true);
  DbTestZone& zone = loadZone("level", DB_ZONE_LEVEL);
  for (uint32_t i = 0; i < XASSET_COPY_INFO_COUNT; ++i) zone.add(ASSET_TYPE_IMAGE, ("img/" + std::to_string(i)).c_str(), i);
  EXPECT_EQ(DB_GetPendingOverrideCount(), XASSET_COPY_INFO_COUNT);
  std::string text;
  const std::string last = "img/" + std::to_string(XASSET_COPY_INFO_COUNT);
  EXPECT_EQ(ExpectComError([&] { zone.add(ASSET_TYPE_IMAGE, last.c_str(), 0); }, &text), ERR_FATAL);
  EXPECT_EQ(text, "g_copyInfo exceeded");
  EXPECT_FALSE(DB_IsExclusiveHeld());
}

// Each way a header takes other contents moves the image's streaming state
// along with it: a default into a new entry, an override into the default,
// a swap with a zone's copy, the older copy back, the default back.
TEST_F(Link, ImageStreamingStateFollowsTheContentsThroughEachStep) {
  loadDefaults({ASSET_TYPE_IMAGE});
  DBStreamTables* t = DB_GetStreamTables();
  auto makeImage = [](DbTestZone& zone, uint32_t tag, uint8_t flags) {
    auto* image = static_cast<GfxImage*>(zone.makeRecord(ASSET_TYPE_IMAGE, "img/a", tag));
    image->streamKind = 1;  // streamed, no parts (the zone has no stream records)
    image->flags = flags;
    return image;
  };
  auto slotOf = [](const XAssetEntry* e) { return DB_GetImageIndex(static_cast<const GfxImage*>(e->header.data)); };
  auto lowPriority = [&](uint32_t image) { return DB_StreamBitTest(t->lowPriority, image); };

  XAssetEntry* live = DB_FindAssetEntry(ASSET_TYPE_IMAGE, "img/a");
  EXPECT_EQ(live, nullptr);
  DB_FindAssetHeader(ASSET_TYPE_IMAGE, "img/a", true);  // a default into a new entry
  live = find(ASSET_TYPE_IMAGE, "img/a");
  const uint32_t slot = slotOf(live);
  EXPECT_FALSE(lowPriority(slot));

  DbTestZone& first = loadZone("first", 0x4, DB_ZONE_LOAD_SYNC);
  first.addRecord(ASSET_TYPE_IMAGE, makeImage(first, 1, IMAGE_FLAG_LOW_PRIORITY));  // over the default
  ASSERT_EQ(find(ASSET_TYPE_IMAGE, "img/a"), live);
  EXPECT_TRUE(lowPriority(slot));
  t->locations[slot * STREAM_PART_LEVELS].start = 111;  // where the first zone's part lies

  DbTestZone& second = loadZone("second", 0x8, DB_ZONE_LOAD_SYNC);
  second.addRecord(ASSET_TYPE_IMAGE, makeImage(second, 2, 0));  // swapped with the first zone's
  finishLoads();
  EXPECT_EQ(tagOf(live), 2u);
  EXPECT_FALSE(lowPriority(slot));
  EXPECT_EQ(t->locations[slot * STREAM_PART_LEVELS].start, 0u);
  ASSERT_EQ(chainLength(live), 1);
  const uint32_t older = slotOf(DB_GetEntryAt(live->nextCopy));
  EXPECT_TRUE(lowPriority(older));
  EXPECT_EQ(t->locations[older * STREAM_PART_LEVELS].start, 111u);
  t->locations[slot * STREAM_PART_LEVELS].start = 222;

  unloadZone(second);  // the first zone's copy back
  EXPECT_EQ(tagOf(live), 1u);
  EXPECT_TRUE(lowPriority(slot));
  EXPECT_EQ(t->locations[slot * STREAM_PART_LEVELS].start, 111u);
  unloadZone(first);  // the default back
  EXPECT_EQ(tagOf(live), 0xDEFu);
  EXPECT_FALSE(lowPriority(slot));
  EXPECT_EQ(t->locations[slot * STREAM_PART_LEVELS].start, 0u);
}

TEST_F(Link, UnloadReleasesWhatTheGoingContentsOwn) {
  const struct {
    XAssetType type;
    std::vector<std::string> calls;
  } cases[] = {
      {ASSET_TYPE_IMAGE, {"R_ReleaseTexture"}},
      // The collision model's part (the record cleared, the map forgotten)
      // is checked by the collision tests.
      {ASSET_TYPE_COL_MAP_SP, {"Scriptable_ClearRuntimeTables"}},
      {ASSET_TYPE_GFX_MAP, {"R_ReleaseWorldResources"}},
      {ASSET_TYPE_XMODEL, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(DB_GetXAssetTypeName(c.type));
    SetUp();
    DbTestZone& zone = loadZone("level", DB_ZONE_LEVEL);
    zone.add(c.type, "asset/a", 1);
    // The zone's render-state table registered a set under its slot.
    void* handle[1]{};
    const uint32_t pair[2] = {0, 0};
    R_CreateZoneStates8(zone.index(), handle, pair, 1);
    ASSERT_NE(R_GetZoneStateSlot(zone.index()), 0);
    CallLog_Enable(true);
    CallLog_Clear();
    unloadZones({zone.index()}, false);
    for (const std::string& call : c.calls) EXPECT_EQ(logged(call.c_str()).size(), 1u) << call;
    EXPECT_EQ(R_GetZoneStateSlot(zone.index()), 0) << "the zone's render states went with it";
    EXPECT_EQ(find(c.type, "asset/a"), nullptr);
    TearDown();
  }
}

TEST_F(Link, UnloadWithoutDefaultsGivesEverythingBack) {
  const uint32_t freeEntries = DB_GetFreeEntryCount();
  const uint32_t freeAnims = DB_GetAssetPoolFreeCount(ASSET_TYPE_XANIM);
  DbTestZone& a = loadZone("a", 0x4);
  DbTestZone& b = loadZone("b", 0x8);
  for (int i = 0; i < 10; ++i) {
    a.add(ASSET_TYPE_XANIM, ("anim/" + std::to_string(i)).c_str(), 1);
    b.add(ASSET_TYPE_XANIM, ("anim/" + std::to_string(i)).c_str(), 2);
  }
  unloadZones({b.index(), a.index()}, false);
  EXPECT_EQ(DB_GetFreeEntryCount(), freeEntries);
  EXPECT_EQ(DB_GetAssetPoolFreeCount(ASSET_TYPE_XANIM), freeAnims);
}

// A single-record map without a default becomes an empty record under its
// name; other types without a default stop the program.
TEST_F(Link, UnloadingAssetsWithoutADefault) {
  DbTestZone& zone = loadZone("level", DB_ZONE_LEVEL);
  zone.add(ASSET_TYPE_COM_MAP, "maps/sp_one.d3dbsp", 5);
  zone.add(ASSET_TYPE_SOUNDSUBMIX, "submix/a", 5);
  unloadZone(zone);
  // Nothing uses the empty defaults they became, so the purge took them.
  EXPECT_EQ(find(ASSET_TYPE_COM_MAP, "maps/sp_one.d3dbsp"), nullptr);
  EXPECT_EQ(find(ASSET_TYPE_SOUNDSUBMIX, "submix/a"), nullptr);

  DbTestZone& again = loadZone("again", DB_ZONE_LEVEL);
  again.add(ASSET_TYPE_TRACER, "tracer/a", 1);
  std::string text;
  EXPECT_EQ(ExpectComError([&] { unloadZone(again); }, &text), ERR_FATAL);
  EXPECT_EQ(text, "\x1f" "Could not load default asset for asset type 'tracer'");
  EXPECT_FALSE(DB_IsExclusiveHeld());
  EXPECT_FALSE(DB_IsWalkingThread());
}

TEST_F(Link, KeptDefaultsOfUnloadedZonesHoldTheirNamesAndZeroedContents) {
  DbTestZone& zone = loadZone("level", DB_ZONE_LEVEL);
  XAssetEntry* map = zone.add(ASSET_TYPE_COM_MAP, "maps/sp_one.d3dbsp", 5);
  DB_FindAssetHeader(ASSET_TYPE_COM_MAP, "maps/sp_one.d3dbsp", false);  // handed out
  unloadZone(zone);
  ASSERT_EQ(find(ASSET_TYPE_COM_MAP, "maps/sp_one.d3dbsp"), map);
  EXPECT_EQ(map->zoneIndex, 0);
  EXPECT_EQ(tagOf(map), 0u);
  EXPECT_TRUE(ScrString_IsInMemory(DB_GetAssetEntryName(map)));
}

TEST_F(Link, TransientZonesListTheirAssetsAndUnloadThroughTheList) {
  loadDefaults({ASSET_TYPE_FX, ASSET_TYPE_XANIM});
  DB_SetTransientMode(true);
  DbTestZone& slot = loadZone("sp_one_tr", 0x40);
  XAssetEntry* fx = slot.add(ASSET_TYPE_FX, "fx/tr_smoke", 1);
  XAssetEntry* anim = slot.add(ASSET_TYPE_XANIM, "anim/tr_idle", 1);
  DB_FindAssetHeader(ASSET_TYPE_FX, "fx/tr_smoke", false);  // handed out: kept as a default
  EXPECT_TRUE(fx->flags & XASSET_FLAG_TRANSIENT);
  EXPECT_EQ(DB_GetTransientAssetCount(), 2u);
  EXPECT_FALSE(DB_IsAssetTransientDefault(ASSET_TYPE_FX, "fx/tr_smoke"));

  unloadZone(slot);
  DB_SetTransientMode(false);
  ASSERT_EQ(find(ASSET_TYPE_FX, "fx/tr_smoke"), fx);
  EXPECT_EQ(fx->zoneIndex, 0);
  EXPECT_TRUE(DB_IsAssetTransientDefault(ASSET_TYPE_FX, "fx/tr_smoke"));
  EXPECT_TRUE(ScrString_IsInMemory(DB_GetAssetEntryName(fx)));
  EXPECT_TRUE(ScrString_IsInMemory(DB_GetAssetEntryName(anim)));
  EXPECT_EQ(DB_GetTransientAssetCount(), 0u);
  EXPECT_TRUE(DB_IsAssetTransientDefault(ASSET_TYPE_XANIM, "anim/never_loaded"));
}

// A transient zone's copy of an asset a lasting zone holds waits in the
// chain; unloading the transient zone must take it out, though the unload
// visits only the buckets on the transient list.
TEST_F(Link, TransientCopiesWaitingInAChainLeaveWithTheirZone) {
  DbTestZone& base = loadZone("level", DB_ZONE_LEVEL);
  XAssetEntry* live = base.add(ASSET_TYPE_XANIM, "anim/shared", 1);
  finishLoads();
  DB_SetTransientMode(true);
  DbTestZone& slot = loadZone("sp_one_tr", 0x40);
  XAssetHeader kept{};
  EXPECT_EQ(slot.add(ASSET_TYPE_XANIM, "anim/shared", 2, &kept), live);
  ASSERT_NE(kept.data, nullptr);
  EXPECT_EQ(chainLength(live), 1);
  finishLoads(true);
  unloadZone(slot);
  DB_SetTransientMode(false);
  EXPECT_EQ(chainLength(live), 0);
  EXPECT_EQ(tagOf(live), 1u);
  unloadZones({base.index()}, false);
  EXPECT_EQ(DB_GetFreeEntryCount(), XASSET_ENTRY_POOL_SIZE - 1);
}

// Synthetic model surfaces and models laid out as the model records are.
struct Surfaces {
  alignas(8) uint8_t bytes[56] = {};
  Surfaces(void* surfaceArray, uint16_t count, uint32_t partBits) {
    std::memcpy(bytes + 0x08, &surfaceArray, sizeof(surfaceArray));
    std::memcpy(bytes + 0x10, &count, sizeof(count));
    for (int i = 0; i < 8; ++i) std::memcpy(bytes + 0x14 + 4 * i, &partBits, 4);
  }
};

template <typename T>
T at(const void* base, size_t offset) {
  T v;
  std::memcpy(&v, static_cast<const uint8_t*>(base) + offset, sizeof(T));
  return v;
}

TEST_F(Link, ModelLevelsFollowTheirSurfacesAndTheEmptyModel) {
  uint8_t surfaceArrayA[264 * 3], surfaceArrayB[264 * 2], emptyArray[264];
  Surfaces a(surfaceArrayA, 3, 0x11111111), b(surfaceArrayB, 2, 0x22222222), e(emptyArray, 1, 0);
  alignas(8) uint8_t model[680] = {};
  model[0x200] = 3;
  const void* lodSurfs[3] = {a.bytes, b.bytes, e.bytes};
  for (int i = 0; i < 3; ++i) std::memcpy(model + 0x80 + 64 * i + 0x08, &lodSurfs[i], sizeof(void*));
  model[0x0A] = 99;

  DB_SetEmptyModelSurfaces(nullptr);
  DB_UpdateXModelLods(model);
  EXPECT_EQ(at<uint16_t>(model, 0x80 + 0x04), 3);
  EXPECT_EQ(at<uint16_t>(model, 0x80 + 0x06), 0);
  EXPECT_EQ(at<uint16_t>(model, 0xC0 + 0x04), 2);
  EXPECT_EQ(at<uint16_t>(model, 0xC0 + 0x06), 3);
  EXPECT_EQ(at<uint16_t>(model, 0x100 + 0x06), 5);
  EXPECT_EQ(at<uint8_t>(model, 0x0A), 6);
  EXPECT_EQ(at<uint32_t>(model, 0xC0 + 0x10 + 28), 0x22222222u);
  EXPECT_EQ(at<void*>(model, 0xC0 + 0x30), static_cast<void*>(surfaceArrayB));
  EXPECT_EQ(at<uint16_t>(model, 0x204) & 2, 0);

  DB_SetEmptyModelSurfaces(emptyArray);
  DB_UpdateXModelLods(model);
  EXPECT_EQ(at<uint16_t>(model, 0x204) & 2, 2);
  model[0x200] = 0;
  DB_UpdateXModelLods(model);
  EXPECT_EQ(at<uint8_t>(model, 0x0A), 0);
  EXPECT_EQ(at<uint16_t>(model, 0x204) & 2, 0);
}

TEST_F(Link, EmptyModelSetUpFindsItsSurfacesAndMarksModelsShowingThem) {
  uint8_t emptyArray[264];
  DbTestZone& zone = loadZone("code", DB_ZONE_CODE);
  void* surfs = zone.makeRecord(ASSET_TYPE_XMODELSURFS, "empty_model000", 0);
  void* arrayPointer = emptyArray;
  std::memcpy(static_cast<uint8_t*>(surfs) + 8, &arrayPointer, sizeof(void*));
  XAssetEntry* surfsEntry = zone.addRecord(ASSET_TYPE_XMODELSURFS, surfs);
  void* modelRecord = zone.makeRecord(ASSET_TYPE_XMODEL, "empty_model", 0);
  static_cast<uint8_t*>(modelRecord)[0x200] = 1;
  std::memcpy(static_cast<uint8_t*>(modelRecord) + 0x80 + 0x08, &surfsEntry->header.data, sizeof(void*));
  XAssetEntry* modelEntry = zone.addRecord(ASSET_TYPE_XMODEL, modelRecord);
  finishLoads();

  DB_InitEmptyModel();
  EXPECT_STREQ(DB_GetDefaultAssetName(ASSET_TYPE_XMODEL), "empty_model");
  EXPECT_STREQ(DB_GetDefaultAssetName(ASSET_TYPE_XMODELSURFS), "empty_model000");
  EXPECT_EQ(DB_GetEmptyModelSurfaces(), static_cast<void*>(emptyArray));
  EXPECT_EQ(at<uint16_t>(modelEntry->header.data, 0x204) & 2, 2);

  // Every default model carries the flag.
  const XAssetHeader made = DB_FindAssetHeader(ASSET_TYPE_XMODEL, "mdl/missing", true);
  EXPECT_EQ(at<uint16_t>(made.data, 0x204) & 2, 2);
}

TEST_F(Link, ReplacedModelTakesTheOthersContentsButKeepsItsName) {
  DbTestZone& zone = loadZone("level", DB_ZONE_LEVEL);
  XAssetEntry* target = zone.add(ASSET_TYPE_XMODEL, "mdl/destructible", 1);
  zone.add(ASSET_TYPE_XMODEL, "mdl/destroyed", 2);
  DB_ReplaceXModel("mdl/destructible", "mdl/destroyed");
  EXPECT_EQ(tagOf(target), 2u);
  EXPECT_STREQ(DB_GetAssetEntryName(target), "mdl/destructible");
  EXPECT_EQ(find(ASSET_TYPE_XMODEL, "mdl/destructible"), target);
}

// Counts the walks of a model record; it references a material at 24.
int g_modelWalks;
bool countingModelWalker(const void* record) {
  ++g_modelWalks;
  return Mark_XAssetRef(ASSET_TYPE_MATERIAL,
                        reinterpret_cast<const void* const*>(static_cast<const uint8_t*>(record) + 24));
}

// An asset already handed out is walked again when other contents become
// live in its header, and stays complete when they are whole.
TEST_F(Link, CompleteAssetsAreRewalkedWhenTheirContentsChange) {
  DB_SetRecordWalkerForTest(ASSET_TYPE_XMODEL, countingModelWalker);
  loadDefaults({ASSET_TYPE_XMODEL, ASSET_TYPE_MATERIAL});
  DbTestZone& a = loadZone("a", 0x4, DB_ZONE_LOAD_SYNC);
  XAssetEntry* model = a.add(ASSET_TYPE_XMODEL, "mdl/crate", 1);
  g_modelWalks = 0;
  DB_FindAssetHeader(ASSET_TYPE_XMODEL, "mdl/crate", false);
  ASSERT_EQ(g_modelWalks, 1);
  ASSERT_TRUE(model->flags & XASSET_FLAG_COMPLETE);

  DbTestZone& b = loadZone("b", 0x8, DB_ZONE_LOAD_SYNC);
  b.add(ASSET_TYPE_XMODEL, "mdl/crate", 2);
  EXPECT_EQ(g_modelWalks, 2);
  EXPECT_TRUE(model->flags & XASSET_FLAG_COMPLETE);
  EXPECT_FALSE(model->flags & XASSET_FLAG_REWALK);
  {
    DBExclusiveScope exclusive;
    const uint16_t going = b.index();
    DB_UnloadZoneAssets(&going, 1, true);
  }
  EXPECT_EQ(g_modelWalks, 3);
  EXPECT_EQ(tagOf(model), 1u);
  EXPECT_TRUE(model->flags & XASSET_FLAG_COMPLETE);
}

}  // namespace
