// Asset entries: the hash and its collisions, default assets and their
// complete bit, the fatal limits of the entry pool and the transient list,
// the purge of unreachable defaults and strings, flags release and
// enumeration, and the entry pool's order and counts across restarts.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "database/db_test_env.h"

namespace {

using Entries = DbTest;

// Names that land in the same bucket as `first` for the type.
std::vector<std::string> collidingNames(XAssetType type, const std::string& first, size_t count) {
  // The result starts with `first` itself, so names[0] is the given name and `count` includes it.
  // The search has no upper bound: it ends only once enough candidates have landed in the bucket.
  // `first` must not have the form "anim/c" plus a number, or the search would meet it again and
  // list it twice.
  std::vector<std::string> names{first};
  const uint32_t bucket = DB_GetBucketForName(type, first.c_str());
  for (uint32_t i = 0; names.size() < count; ++i) {
    std::string candidate = "anim/c" + std::to_string(i);
    if (DB_GetBucketForName(type, candidate.c_str()) == bucket) names.push_back(candidate);
  }
  return names;
}

TEST_F(Entries, HashFoldsCaseAndSeparatorsButNamesKeepTheirSeparators) {
  EXPECT_EQ(DB_HashForName(ASSET_TYPE_IMAGE, "Textures\\Wall_A"), DB_HashForName(ASSET_TYPE_IMAGE, "textures/wall_a"));
  // h = type, then h * 31 + c.
  EXPECT_EQ(DB_HashForName(ASSET_TYPE_XANIM, "ab"), (5u * 31 + 'a') * 31 + 'b');
  // The type seeds the hash, so the same text under two types gives two values.
  EXPECT_NE(DB_HashForName(ASSET_TYPE_IMAGE, "wall"), DB_HashForName(ASSET_TYPE_MATERIAL, "wall"));

  DbTestZone& zone = loadZone("z", DB_ZONE_LEVEL);
  zone.add(ASSET_TYPE_IMAGE, "textures/wall_a", 1);
  EXPECT_NE(find(ASSET_TYPE_IMAGE, "TEXTURES/WALL_A"), nullptr);
  // Both spellings hash alike, so the hash cannot reject this one. The name comparison has to, and
  // it folds case but not separators.
  EXPECT_EQ(find(ASSET_TYPE_IMAGE, "textures\\wall_a"), nullptr);
  EXPECT_EQ(find(ASSET_TYPE_MATERIAL, "textures/wall_a"), nullptr);
}

// The hash over names of every length around its four-character steps
// equals the one-character definition.
TEST_F(Entries, HashOfEveryNameLengthFollowsTheDefinition) {
  const std::string text = "Maps\\MP/Some_Long_Asset_Name\\x";
  // Running from 0 up to and including the full 30 characters covers each remainder of a division
  // by four several times. Length 0 is the empty name, whose hash is the bare type value.
  for (size_t length = 0; length <= text.size(); ++length) {
    const std::string name = text.substr(0, length);
    uint32_t expected = ASSET_TYPE_MATERIAL;
    // The unsigned type matters: a byte above 0x7F must enter the sum as 128 to 255, not as a
    // sign-extended negative number.
    for (unsigned char c : name) {
      const unsigned char folded = c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c == '\\' ? '/' : c;
      expected = expected * 31 + folded;
    }
    EXPECT_EQ(DB_HashForName(ASSET_TYPE_MATERIAL, name.c_str()), expected) << name;
  }
  // 0xE9 must count as 233 and stay unfolded, while 'B' still folds to 'b'. Five characters make
  // one step of four and one left over, so high bytes pass through the four-character step. The
  // cast in the expected value keeps the arithmetic unsigned, so that it wraps modulo 2^32 as the
  // hash does.
  const char high[] = {'\xE9', 'a', '\xFF', 'B', 'c', 0};
  EXPECT_EQ(DB_HashForName(ASSET_TYPE_IMAGE, high),
            (((((static_cast<uint32_t>(ASSET_TYPE_IMAGE) * 31 + 0xE9) * 31 + 'a') * 31 + 0xFF) * 31 + 'b') * 31 + 'c'));
}

TEST_F(Entries, CollidingNamesShareABucketNewestFirstAndStayFindable) {
  // Three of the four names go to zone a and the last to zone b, so one chain holds entries of two
  // zones. Each tag equals the index of its name.
  const std::vector<std::string> names = collidingNames(ASSET_TYPE_XANIM, "anim/base", 4);
  DbTestZone& a = loadZone("a", 0x4);
  for (size_t i = 0; i < 3; ++i) a.add(ASSET_TYPE_XANIM, names[i].c_str(), static_cast<uint32_t>(i));
  DbTestZone& b = loadZone("b", 0x8);
  b.add(ASSET_TYPE_XANIM, names[3].c_str(), 3);
  // Same bucket, other type: never confused with the xanims.
  XAssetEntry* otherType = b.add(ASSET_TYPE_XMODEL, names[0].c_str(), 9);

  const uint32_t bucket = DB_GetBucketForName(ASSET_TYPE_XANIM, names[0].c_str());
  std::vector<uint32_t> tags;
  // Index 0 ends a chain, so no real entry may have it. The type filter leaves the model's tag 9
  // out of the list.
  for (uint32_t i = *DB_GetBucketLink(bucket); i; i = DB_GetEntryAt(i)->nextHash)
    if (DB_GetEntryAt(i)->type == ASSET_TYPE_XANIM) tags.push_back(DbTest_Tag(DB_GetEntryAt(i)->header.data, ASSET_TYPE_XANIM));
  // Each new entry is linked at the head: adding 0, 1, 2 and then 3 reads back as 3, 2, 1, 0.
  EXPECT_EQ(tags, (std::vector<uint32_t>{3, 2, 1, 0}));
  for (size_t i = 0; i < names.size(); ++i) {
    XAssetEntry* e = find(ASSET_TYPE_XANIM, names[i].c_str());
    ASSERT_NE(e, nullptr) << names[i];
    EXPECT_EQ(DbTest_Tag(e->header.data, ASSET_TYPE_XANIM), i);
  }
  EXPECT_EQ(find(ASSET_TYPE_XMODEL, names[0].c_str()), otherType);

  // Unlinking the middle of the chain keeps the rest findable.
  unloadZones({a.index()}, false);
  // Zone a's three entries sit behind zone b's in the chain. With false as the second argument no
  // defaults take their place, so the names are gone altogether.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(find(ASSET_TYPE_XANIM, names[i].c_str()), nullptr);
  ASSERT_NE(find(ASSET_TYPE_XANIM, names[3].c_str()), nullptr);
  EXPECT_EQ(find(ASSET_TYPE_XMODEL, names[0].c_str()), otherType);
}

TEST_F(Entries, DefaultIsACopyOfTheTypesDefaultUnderTheRequestedName) {
  loadDefaults({ASSET_TYPE_IMAGE});
  const XAssetHeader white = DB_FindAssetHeader(ASSET_TYPE_IMAGE, "$white", false);
  ASSERT_NE(white.data, nullptr);

  char name[32] = "textures/missing";
  const XAssetHeader made = DB_FindAssetHeader(ASSET_TYPE_IMAGE, name, true);
  ASSERT_NE(made.data, nullptr);
  EXPECT_NE(made.data, white.data);
  // The record must not point into this buffer. If it kept the caller's pointer, the name check
  // below would read the scribbled text.
  std::strcpy(name, "scribbled over");
  // Everything but the name is the default's bytes; the name outlives the
  // caller's buffer.
  EXPECT_EQ(std::memcmp(made.data, white.data, 96), 0);
  EXPECT_STREQ(DB_GetXAssetHeaderName(ASSET_TYPE_IMAGE, made.data), "textures/missing");
  EXPECT_TRUE(ScrString_IsInMemory(DB_GetXAssetHeaderName(ASSET_TYPE_IMAGE, made.data)));

  // A second request, even in other case, gives back the record made before instead of making
  // another default.
  EXPECT_EQ(DB_FindAssetHeader(ASSET_TYPE_IMAGE, "TEXTURES/MISSING", true).data, made.data);
  EXPECT_TRUE(DB_IsAssetDefault(ASSET_TYPE_IMAGE, "textures/missing"));
  EXPECT_FALSE(DB_IsAssetDefault(ASSET_TYPE_IMAGE, "$white"));
  // A name with no entry at all also counts as default. The checks after it show that neither this
  // question nor a lookup with false creates an entry as a side effect.
  EXPECT_TRUE(DB_IsAssetDefault(ASSET_TYPE_IMAGE, "never/asked"));
  EXPECT_FALSE(DB_AssetExists(ASSET_TYPE_IMAGE, "never/asked"));
  EXPECT_EQ(DB_FindAssetHeader(ASSET_TYPE_IMAGE, "never/asked", false).data, nullptr);
  EXPECT_FALSE(DB_AssetExists(ASSET_TYPE_IMAGE, "never/asked"));
  EXPECT_EQ(find(ASSET_TYPE_IMAGE, "textures/missing")->zoneIndex, 0);
}

TEST_F(Entries, OnlyDefaultsMadeOutsideTheDatabaseThreadAreComplete) {
  loadDefaults({ASSET_TYPE_XANIM});
  DB_FindAssetHeader(ASSET_TYPE_XANIM, "anim/main", true);
  // The same call made in the database thread's slot still creates the entry but leaves the
  // complete bit clear. The main and server slots both set it.
  Sys_RunAsThreadSlot(THREAD_CONTEXT_DATABASE, [] { DB_FindAssetHeader(ASSET_TYPE_XANIM, "anim/loader", true); });
  Sys_RunAsThreadSlot(THREAD_CONTEXT_SERVER, [] { DB_FindAssetHeader(ASSET_TYPE_XANIM, "anim/server", true); });
  EXPECT_TRUE(find(ASSET_TYPE_XANIM, "anim/main")->flags & XASSET_FLAG_COMPLETE);
  EXPECT_FALSE(find(ASSET_TYPE_XANIM, "anim/loader")->flags & XASSET_FLAG_COMPLETE);
  EXPECT_TRUE(find(ASSET_TYPE_XANIM, "anim/server")->flags & XASSET_FLAG_COMPLETE);
}

// A zone asset handed out for the first time is walked and marked complete.
TEST_F(Entries, FirstLookupOfAZoneAssetMarksItComplete) {
  DbTestZone& zone = loadZone("z", DB_ZONE_LEVEL);
  XAssetEntry* e = zone.add(ASSET_TYPE_FX, "fx/spark", 1);
  EXPECT_FALSE(e->flags & XASSET_FLAG_COMPLETE);
  // A lookup from the database thread does not count as handing the asset out, so the bit stays
  // clear until the main thread asks below.
  Sys_RunAsThreadSlot(THREAD_CONTEXT_DATABASE, [] { DB_FindAssetHeader(ASSET_TYPE_FX, "fx/spark", false); });
  EXPECT_FALSE(e->flags & XASSET_FLAG_COMPLETE);
  EXPECT_EQ(DB_FindAssetHeader(ASSET_TYPE_FX, "fx/spark", false).data, e->header.data);
  EXPECT_TRUE(e->flags & XASSET_FLAG_COMPLETE);
}

TEST_F(Entries, MissingDefaultIsFatalAndLeavesTheDatabaseFree) {
  DB_InitEmptyModel();
  // Image and xmodel share one message pattern with the type's default name filled in. The
  // single-player collision map has a message of its own that names the map instead of a default.
  const struct {
    XAssetType type;
    const char* name;
    const char* message;
  } cases[] = {
      {ASSET_TYPE_IMAGE, "img/x",
       "Could not load default asset '$white' for asset type 'image'.\nTried to load asset 'img/x'."},
      {ASSET_TYPE_XMODEL, "mdl/x",
       "Could not load default asset 'empty_model' for asset type 'xmodel'.\nTried to load asset 'mdl/x'."},
      {ASSET_TYPE_COL_MAP_SP, "maps/sp_one.d3dbsp",
       "Couldn't find the bsp for this map.  Please build the fast file associated with maps/sp_one.d3dbsp and try "
       "again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    EXPECT_EQ(ExpectComError([&] { DB_FindAssetHeader(c.type, c.name, true); }, &text), ERR_FATAL);
    EXPECT_EQ(text, c.message);
    // The error leaves from the middle of a lookup, so whatever access the lookup took must be
    // given back on the way out. A leftover reader or holder would block the next case of this
    // loop.
    EXPECT_FALSE(DB_IsExclusiveHeld());
    EXPECT_EQ(DB_GetReaderCount(), 0);
  }
}

// Code reached while the database is changed (a hook) must not look assets
// up or take the access again: it would wait for itself for ever.
TEST_F(Entries, AskingForAccessInsideExclusiveAccessIsFatal) {
  // The two ways in are a lookup, which takes shared access, and a second exclusive scope. Both
  // must end in the same error rather than in a wait.
  for (bool shared : {true, false}) {
    std::string text;
    EXPECT_EQ(ExpectComError([&] {
      DBExclusiveScope exclusive;
      if (shared)
        DB_AssetExists(ASSET_TYPE_XANIM, "anim/x");
      else
        DBExclusiveScope again;
    }, &text), ERR_FATAL);
    EXPECT_NE(text.find("exclusive access is held by this thread"), std::string::npos) << text;
    // The outer scope was still open when the error was raised, so this also checks that leaving
    // through an error releases it.
    EXPECT_FALSE(DB_IsExclusiveHeld());
    EXPECT_EQ(DB_GetReaderCount(), 0);
  }
}

TEST_F(Entries, AddonMapEntsLookupNeverWaitsAndHasNoDefault) {
  Sys_ClearDatabaseDone();  // zones are loading
  // Nothing completes the load until the next statement, so a lookup that waited would hang here.
  // The true asks for a default, yet the answer is still null.
  EXPECT_EQ(DB_FindAssetHeader(ASSET_TYPE_ADDON_MAP_ENTS, "maps/x.d3dbsp", true).data, nullptr);
  Sys_DatabaseCompleted(false);
  EXPECT_FALSE(DB_AssetExists(ASSET_TYPE_ADDON_MAP_ENTS, "maps/x.d3dbsp"));
}

TEST_F(Entries, TransientListRunsOutWithItsLimitMessage) {
  DbTestZone& slot = loadZone("sp_one_tr", 0x40);
  // The names are all different, so each add takes a place of its own and the list is exactly full
  // after the loop. The next add is the first that cannot fit.
  for (uint32_t i = 0; i < MAX_TRANSIENT_XASSETS; ++i) {
    XAssetEntry* e = slot.add(ASSET_TYPE_XANIM, ("anim/t" + std::to_string(i)).c_str(), i);
    ASSERT_TRUE(e->flags & XASSET_FLAG_TRANSIENT);
  }
  EXPECT_EQ(DB_GetTransientAssetCount(), MAX_TRANSIENT_XASSETS);
  std::string text;
  EXPECT_EQ(ExpectComError([&] { slot.add(ASSET_TYPE_XANIM, "anim/one_too_many", 0); }, &text), ERR_FATAL);
  // The limit is spelled out as 2560 in the expected text, so changing MAX_TRANSIENT_XASSETS means
  // changing this string too.
  EXPECT_EQ(text, "\x1f" "Too many transient assets, consider increasing the buffer (MAX_TRANSIENT_XASSETS = 2560)");
  EXPECT_FALSE(DB_IsExclusiveHeld());

  DB_RemoveTransientAssetsOfZone(slot.index());
  EXPECT_EQ(DB_GetTransientAssetCount(), 0u);
}

// Synthetic model records for the purge: a material reference at 24 and a
// script string at 32.
constexpr size_t MODEL_MATERIAL_OFFSET = 24;
// With eight-byte pointers the material reference fills bytes 24 to 31, so the string begins right
// after it and the two writes in the tests do not overlap.
constexpr size_t MODEL_STRING_OFFSET = 32;
// Both marking calls get the address of the field inside the record, not its value. The && stops
// at the first false, so a failed material mark returns at once and leaves the string unmarked.
bool walkTestModel(const void* record) {
  const uint8_t* r = static_cast<const uint8_t*>(record);
  return Mark_XAssetRef(ASSET_TYPE_MATERIAL, reinterpret_cast<const void* const*>(r + MODEL_MATERIAL_OFFSET)) &&
         Mark_ScriptString(reinterpret_cast<const ScrString*>(r + MODEL_STRING_OFFSET));
}

TEST_F(Entries, PurgeKeepsWhatLoadedAssetsReachOrLookupsHandedOut) {
  DB_SetRecordWalkerForTest(ASSET_TYPE_XMODEL, walkTestModel);
  loadDefaults({ASSET_TYPE_MATERIAL, ASSET_TYPE_XMODEL});

  DbTestZone& level = loadZone("level", DB_ZONE_LEVEL);
  // Declared outside the block because the model below needs its header after the exclusive access
  // has ended.
  XAssetEntry* referenced;
  {
    // What a loader makes for a member naming an absent material.
    DBExclusiveScope exclusive;
    referenced = DB_CreateDefaultAsset(ASSET_TYPE_MATERIAL, "mtl/referenced");
    DB_CreateDefaultAsset(ASSET_TYPE_MATERIAL, "mtl/orphan");
  }
  void* model = level.makeRecord(ASSET_TYPE_XMODEL, "mdl/crate", 1);
  // The model now holds the default's record pointer, which is the only thing that keeps
  // "mtl/referenced" reachable. "mtl/orphan" was made the same way but nothing points to it.
  std::memcpy(static_cast<uint8_t*>(model) + MODEL_MATERIAL_OFFSET, &referenced->header.data, sizeof(void*));
  const ScrString boneName = ScrString_Intern("tag_origin", SCR_USER_DATABASE);
  std::memcpy(static_cast<uint8_t*>(model) + MODEL_STRING_OFFSET, &boneName, sizeof(boneName));
  level.addRecord(ASSET_TYPE_XMODEL, model);
  ScrString_Intern("str/nobody", SCR_USER_DATABASE);
  // This default is also referenced by no record. It differs from the orphan in having gone out
  // through a lookup, whose caller may still hold the pointer.
  DB_FindAssetHeader(ASSET_TYPE_MATERIAL, "mtl/handed_out", true);
  finishLoads();

  // Loading and unloading an unrelated zone is enough to run the purge. The level zone stays
  // loaded, so its model still counts as a root.
  unloadZone(loadZone("other", 0x8));
  EXPECT_NE(find(ASSET_TYPE_MATERIAL, "mtl/referenced"), nullptr);
  EXPECT_NE(find(ASSET_TYPE_MATERIAL, "mtl/handed_out"), nullptr);
  EXPECT_EQ(find(ASSET_TYPE_MATERIAL, "mtl/orphan"), nullptr);
  // The orphan's name string must go together with its entry, while the referenced default keeps
  // its own, as the name check below shows.
  EXPECT_EQ(ScrString_Find("mtl/orphan"), 0u);
  EXPECT_EQ(ScrString_Find("str/nobody"), 0u);
  EXPECT_EQ(ScrString_GetUserBits(boneName), SCR_USER_DATABASE);
  EXPECT_STREQ(DB_GetAssetEntryName(find(ASSET_TYPE_MATERIAL, "mtl/referenced")), "mtl/referenced");

  // Once the model goes, nothing reaches its material any more.
  unloadZone(level);
  EXPECT_EQ(find(ASSET_TYPE_MATERIAL, "mtl/referenced"), nullptr);
  // The handed-out default does not depend on the model, so it outlives the level zone, unlike the
  // referenced one.
  EXPECT_NE(find(ASSET_TYPE_MATERIAL, "mtl/handed_out"), nullptr);
  EXPECT_EQ(ScrString_Find("tag_origin"), 0u);
}

// A copy waiting in a chain keeps its strings through a purge, so that they
// are still there when it becomes live.
TEST_F(Entries, PurgeKeepsTheStringsOfWaitingCopies) {
  DB_SetRecordWalkerForTest(ASSET_TYPE_XMODEL, walkTestModel);
  DbTestZone& code = loadZone("code", DB_ZONE_CODE);
  code.add(ASSET_TYPE_XMODEL, "mdl/shared", 1);
  DbTestZone& level = loadZone("level", DB_ZONE_LEVEL);
  void* copy = level.makeRecord(ASSET_TYPE_XMODEL, "mdl/shared", 2);
  // No other record holds this string. If the purge walked only live records and skipped the
  // waiting copies, the database's user bit would be cleared.
  const ScrString only = ScrString_Intern("tag_only_in_copy", SCR_USER_DATABASE);
  std::memcpy(static_cast<uint8_t*>(copy) + MODEL_STRING_OFFSET, &only, sizeof(only));
  XAssetHeader kept;
  level.addRecord(ASSET_TYPE_XMODEL, copy, &kept);
  ASSERT_NE(kept.data, nullptr);
  finishLoads();

  unloadZone(loadZone("other", 0x8));
  EXPECT_EQ(ScrString_GetUserBits(only), SCR_USER_DATABASE);
}

TEST_F(Entries, ReleaseClearsEveryFlagButTheTransientBit) {
  loadDefaults({ASSET_TYPE_XANIM});
  DbTestZone& slot = loadZone("t_tr", 0x80);
  XAssetEntry* transient = slot.add(ASSET_TYPE_XANIM, "anim/tr", 1);
  DB_FindAssetHeader(ASSET_TYPE_XANIM, "anim/tr", false);
  // One handed-out entry is transient and one is a made default, so the release below is seen both
  // with and without a bit to keep.
  DB_FindAssetHeader(ASSET_TYPE_XANIM, "anim/missing", true);
  XAssetEntry* handed = find(ASSET_TYPE_XANIM, "anim/missing");
  ASSERT_TRUE(transient->flags & XASSET_FLAG_COMPLETE);
  ASSERT_TRUE(handed->flags & XASSET_FLAG_COMPLETE);
  DB_ReleaseXAssets();
  // Compared for equality, not tested for one bit: exactly the transient flag may remain, and the
  // default ends at 0.
  EXPECT_EQ(transient->flags, XASSET_FLAG_TRANSIENT);
  EXPECT_EQ(handed->flags, 0);
}

TEST_F(Entries, OldestHeaderIsTheEndOfTheCopyChain) {
  DbTestZone& first = loadZone("first", 0x4, DB_ZONE_LOAD_SYNC);
  first.add(ASSET_TYPE_XANIM, "anim/run", 1);
  DbTestZone& second = loadZone("second", 0x8, DB_ZONE_LOAD_SYNC);
  XAssetEntry* live = second.add(ASSET_TYPE_XANIM, "anim/run", 2);
  finishLoads();
  EXPECT_EQ(DbTest_Tag(live->header.data, ASSET_TYPE_XANIM), 2u);
  // The second zone's record is live with tag 2 and the first's waits behind it with tag 1. The
  // oldest is thus the last of the chain, not the one an ordinary lookup returns.
  const XAssetHeader oldest = DB_FindOldestXAssetHeader(ASSET_TYPE_XANIM, "anim/run");
  EXPECT_EQ(DbTest_Tag(oldest.data, ASSET_TYPE_XANIM), 1u);
  EXPECT_EQ(DB_FindOldestXAssetHeader(ASSET_TYPE_XANIM, "anim/none").data, nullptr);
}

TEST_F(Entries, EnumerationVisitsEveryAssetOfTheTypeAndOptionallyItsCopies) {
  DbTestZone& a = loadZone("a", 0x4);
  for (const char* n : {"anim/a", "anim/b", "anim/c"}) a.add(ASSET_TYPE_XANIM, n, 1);
  a.add(ASSET_TYPE_XMODEL, "mdl/a", 1);
  DbTestZone& b = loadZone("b", 0x8);
  b.add(ASSET_TYPE_XANIM, "anim/b", 2);  // waits in the chain
  finishLoads();

  std::vector<uint32_t> tags;
  // The lambda captures nothing, so the vector reaches it through the `arg` pointer.
  auto collect = [](XAssetHeader h, void* arg) {
    static_cast<std::vector<uint32_t>*>(arg)->push_back(DbTest_Tag(h.data, ASSET_TYPE_XANIM));
  };
  DB_EnumAssets(ASSET_TYPE_XANIM, collect, &tags, false);
  EXPECT_EQ(tags.size(), 3u);
  tags.clear();
  DB_EnumAssets(ASSET_TYPE_XANIM, collect, &tags, true);
  // Sorted because the order of the visit is not part of what is tested. The three live assets
  // have tag 1 and the waiting copy tag 2.
  std::sort(tags.begin(), tags.end());
  EXPECT_EQ(tags, (std::vector<uint32_t>{1, 1, 1, 2}));

  // With a null buffer the call only counts. Copies are left out, so the array of three below has
  // room for all the headers.
  EXPECT_EQ(DB_GetAllAssetsOfType(ASSET_TYPE_XANIM, nullptr), 3);
  XAssetHeader headers[3];
  EXPECT_EQ(DB_GetAllAssetsOfType(ASSET_TYPE_XANIM, headers), 3);

  // The function of DB_ForEachXAsset runs outside the database's access, so
  // it may look assets up.
  int32_t found = 0;
  DB_ForEachXAsset(
      ASSET_TYPE_XANIM,
      [](XAssetHeader h, void* arg) {
        const char* name = DB_GetXAssetHeaderName(ASSET_TYPE_XANIM, h.data);
        if (DB_FindAssetHeader(ASSET_TYPE_XANIM, name, false).data) ++*static_cast<int32_t*>(arg);
      },
      &found);
  // Three live assets and one waiting copy make four calls. The copy's name leads the lookup to
  // the live asset, so it counts as found too.
  EXPECT_EQ(found, 4);
}

// ---- the entry pool: order, counts and restarts ----

// Every entry reachable from the table, bucket by bucket over all buckets,
// with its copies: what a walk of the whole table sees.
std::vector<std::pair<uint32_t, uint32_t>> everyLinkedEntry() {
  // Each pair is a bucket and an entry index. Keeping the bucket lets a comparison also notice an
  // entry hanging under the wrong one. Both walks must emit in the same order, as the vectors are
  // compared element by element.
  std::vector<std::pair<uint32_t, uint32_t>> out;
  for (uint32_t b = 0; b < XASSET_HASH_SIZE; ++b)
    for (uint32_t i = *DB_GetBucketLink(b); i; i = DB_GetEntryAt(i)->nextHash)
      for (uint32_t c = i; c; c = DB_GetEntryAt(c)->nextCopy) out.emplace_back(b, c);
  return out;
}

// The same through the marked buckets only.
std::vector<std::pair<uint32_t, uint32_t>> linkedEntriesByMarks() {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  // DB_NextLinkedBucket gives the first marked bucket at or after its argument, hence the b + 1 to
  // move on, and XASSET_HASH_SIZE when none is left.
  for (uint32_t b = DB_NextLinkedBucket(0); b < XASSET_HASH_SIZE; b = DB_NextLinkedBucket(b + 1))
    for (uint32_t i = *DB_GetBucketLink(b); i; i = DB_GetEntryAt(i)->nextHash)
      for (uint32_t c = i; c; c = DB_GetEntryAt(c)->nextCopy) out.emplace_back(b, c);
  return out;
}

// These entries are taken from the pool but never linked into the table, so a walk does not see
// them. They stay taken until the caller passes them to freeIndices.
std::vector<uint32_t> allocIndices(uint32_t count) {
  std::vector<uint32_t> out;
  DBExclusiveScope exclusive;
  for (uint32_t i = 0; i < count; ++i) out.push_back(DB_GetEntryIndex(DB_AllocXAssetEntry(ASSET_TYPE_XANIM, 0)));
  return out;
}

// The order of the list matters: the index freed last is the first to be handed out again.
void freeIndices(const std::vector<uint32_t>& indices) {
  DBExclusiveScope exclusive;
  for (uint32_t i : indices) DB_FreeXAssetEntry(DB_GetEntryAt(i));
}

TEST_F(Entries, EntriesComeInIndexOrderAfterTheLastFreedAndTheCountFollows) {
  EXPECT_EQ(allocIndices(5), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
  // Index 0 is never handed out, since it marks the end of a chain. Five entries in use therefore
  // leave the pool size less 6.
  EXPECT_EQ(DB_GetFreeEntryCount(), XASSET_ENTRY_POOL_SIZE - 6);
  freeIndices({2, 4});
  EXPECT_EQ(DB_GetFreeEntryCount(), XASSET_ENTRY_POOL_SIZE - 4);
  // The last freed first, then those never handed out, in index order.
  EXPECT_EQ(allocIndices(4), (std::vector<uint32_t>{4, 2, 6, 7}));
  EXPECT_EQ(DB_GetFreeEntryCount(), XASSET_ENTRY_POOL_SIZE - 8);
  // Freed as 7, 1, 3, they come back as 3, 1, 7. The fourth request finds no freed entry left and
  // takes 8, the next unused index.
  freeIndices({7, 1, 3});
  EXPECT_EQ(allocIndices(4), (std::vector<uint32_t>{3, 1, 7, 8}));
  const XAssetEntry* e = DB_GetEntryAt(8);
  EXPECT_EQ(e->type, ASSET_TYPE_XANIM);
  EXPECT_EQ(e->nextHash, 0u);
  EXPECT_EQ(e->nextCopy, 0u);
  EXPECT_EQ(e->zoneIndex, 0);
}

// After heavy use (zones linked, copies waiting, entries freed out of
// order) a restart leaves the pool as a first start does: every bucket
// empty, every entry clear, the free count full and the entries handed out
// from 1 on.
TEST_F(Entries, ARestartAfterHeavyUseLeavesThePoolAsAFirstStart) {
  DbTestZone& a = loadZone("a", 0x4);
  for (int32_t i = 0; i < 3000; ++i) a.add(ASSET_TYPE_XANIM, ("anim/h" + std::to_string(i)).c_str(), 1);
  DbTestZone& b = loadZone("b", 0x8);
  // Every seventh name from 0 to 2996 gives 429 copies on top of the 3000 assets.
  for (int32_t i = 0; i < 3000; i += 7) b.add(ASSET_TYPE_XANIM, ("anim/h" + std::to_string(i)).c_str(), 2);
  finishLoads();
  // 3000 assets and 429 copies make 3429. The high-water check below asks for more than 3500, so
  // it relies on these 500 still being counted after they were freed.
  freeIndices(allocIndices(500));
  DB_FindAssetHeader(ASSET_TYPE_XANIM, "anim/h12", false);
  const uint32_t used = DB_GetEntryHighWater();
  EXPECT_GT(used, 3500u);

  DB_InitPools();
  // XASSET_HASH_SIZE from a search starting at 0 means that no bucket is marked. The walk below
  // checks the links themselves, which the marks alone would not prove empty.
  EXPECT_EQ(DB_NextLinkedBucket(0), XASSET_HASH_SIZE);
  EXPECT_TRUE(everyLinkedEntry().empty());
  EXPECT_EQ(DB_GetFreeEntryCount(), XASSET_ENTRY_POOL_SIZE - 1);
  EXPECT_EQ(DB_GetEntryHighWater(), 1u);
  static const XAssetEntry CLEAR{};
  for (uint32_t i = 1; i < XASSET_ENTRY_POOL_SIZE; ++i) {
    // An assert rather than an expectation, so that one bad entry ends the test instead of a
    // report for each entry of the pool.
    ASSERT_EQ(std::memcmp(DB_GetEntryAt(i), &CLEAR, sizeof(CLEAR)), 0) << i;
  }
  EXPECT_EQ(allocIndices(3), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(find(ASSET_TYPE_XANIM, "anim/h12"), nullptr);
}

// The marked buckets hold every linked entry, through loads, copies,
// unloads with and without defaults, and purges; the free count stays the
// pool less what the table holds.
TEST_F(Entries, WalksOverTheMarkedBucketsSeeWhatAWalkOfEveryBucketSees) {
  const auto expectSame = [](const char* when) {
    const auto all = everyLinkedEntry();
    EXPECT_EQ(linkedEntriesByMarks(), all) << when;
    // The 1 is the unused index 0. Copies are in the list as entries of their own, so they are
    // subtracted too. The sum holds only while no entry is taken without being linked.
    EXPECT_EQ(DB_GetFreeEntryCount(), XASSET_ENTRY_POOL_SIZE - 1 - all.size()) << when;
  };
  loadDefaults({ASSET_TYPE_XANIM});
  expectSame("defaults");
  DbTestZone& a = loadZone("a", 0x4);
  for (int32_t i = 0; i < 400; ++i) a.add(ASSET_TYPE_XANIM, ("anim/w" + std::to_string(i)).c_str(), 1);
  const std::vector<std::string> colliding = collidingNames(ASSET_TYPE_XANIM, "anim/w0", 3);
  // Starts at 1 because colliding[0] is "anim/w0", which the loop above has already added. The
  // other two give that bucket a chain of at least three.
  for (size_t i = 1; i < colliding.size(); ++i) a.add(ASSET_TYPE_XANIM, colliding[i].c_str(), 1);
  DbTestZone& b = loadZone("b", 0x8);
  for (int32_t i = 0; i < 400; i += 3) b.add(ASSET_TYPE_XANIM, ("anim/w" + std::to_string(i)).c_str(), 2);
  finishLoads();
  expectSame("loaded");
  // The 50 new defaults belong to neither zone, so the walks also have to agree on entries that no
  // zone's asset list supplied.
  for (int32_t i = 0; i < 50; ++i) DB_FindAssetHeader(ASSET_TYPE_XANIM, ("anim/missing" + std::to_string(i)).c_str(), true);
  expectSame("defaults made");
  unloadZones({b.index()}, true);
  expectSame("newer zone unloaded");
  unloadZones({a.index()}, false);
  expectSame("older zone unloaded");
  unloadZones({}, true);
  {
    DBExclusiveScope exclusive;
    DB_FreeAllAssetEntries();
  }
  expectSame("all freed");
  // The check before it would also pass with entries still linked, as long as the count matched
  // them. This one requires that the whole pool is free.
  EXPECT_EQ(DB_GetFreeEntryCount(), XASSET_ENTRY_POOL_SIZE - 1);
}

}  // namespace
