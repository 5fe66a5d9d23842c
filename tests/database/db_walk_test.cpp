// The reference walk over synthetic records: references, counted arrays and
// sub-records, the mark rules, script strings, the types that are never
// walked or never marked, reference cycles in damaged data and chains too
// deep to follow.
#include "database/db_test_env.h"

namespace {

// Synthetic record layouts (past the name pointer and the tag).
constexpr size_t REF_A = 24;
constexpr size_t REF_B = 32;
constexpr size_t REF_C = 40;
constexpr size_t STRING_AT = 44;

template <typename T>
void put(void* record, size_t offset, T value) {
  std::memcpy(static_cast<uint8_t*>(record) + offset, &value, sizeof(T));
}
const void* const* member(const void* record, size_t offset) {
  return reinterpret_cast<const void* const*>(static_cast<const uint8_t*>(record) + offset);
}

int g_materialWalks;
int g_laserWalks;

// A laser: its linked laser, a material and a script string.
bool walkLaser(const void* record) {
  ++g_laserWalks;
  return Mark_XAssetRef(ASSET_TYPE_LASER, member(record, REF_A)) &&
         Mark_XAssetRef(ASSET_TYPE_MATERIAL, member(record, REF_B)) &&
         Mark_ScriptString(reinterpret_cast<const ScrString*>(static_cast<const uint8_t*>(record) + STRING_AT));
}

// A material: three image references in a row.
bool walkMaterial(const void* record) {
  ++g_materialWalks;
  return Mark_XAssetRefArray(ASSET_TYPE_IMAGE, member(record, REF_A), 3);
}

// An effect: a counted array of 16-byte elements, each a material reference
// and a script string.
bool walkEffectElement(const void* element) {
  return Mark_XAssetRef(ASSET_TYPE_MATERIAL, member(element, 0)) &&
         Mark_ScriptString(reinterpret_cast<const ScrString*>(static_cast<const uint8_t*>(element) + 8));
}
bool walkEffect(const void* record) {
  const void* elements = *member(record, REF_A);
  uint32_t count;
  std::memcpy(&count, static_cast<const uint8_t*>(record) + REF_B, sizeof(count));
  return Mark_RecordArray(walkEffectElement, elements, count, 16);
}

// An animation chained to the next one.
bool walkChainedAnim(const void* record) { return Mark_XAssetRef(ASSET_TYPE_XANIM, member(record, REF_A)); }

class Walk : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    DB_SetRecordWalkerForTest(ASSET_TYPE_LASER, walkLaser);
    DB_SetRecordWalkerForTest(ASSET_TYPE_MATERIAL, walkMaterial);
    DB_SetRecordWalkerForTest(ASSET_TYPE_FX, walkEffect);
    DB_SetRecordWalkerForTest(ASSET_TYPE_XANIM, walkChainedAnim);
    g_materialWalks = g_laserWalks = 0;
    zone_ = &loadZone("level", DB_ZONE_LEVEL);
  }
  static bool walk(XAssetEntry* e, bool allowZoneless = false) {
    DBExclusiveScope exclusive;
    return DB_WalkXAssetEntry(e, XASSET_FLAG_COMPLETE, allowZoneless);
  }
  static bool complete(const XAssetEntry* e) { return (e->flags & XASSET_FLAG_COMPLETE) != 0; }
  void* record(XAssetType type, const char* name) { return zone_->makeRecord(type, name, 1); }
  XAssetEntry* add(XAssetType type, void* r) { return zone_->addRecord(type, r); }
  DbTestZone* zone_ = nullptr;
};

TEST_F(Walk, NullReferencesAndEmptyArraysSucceedAndMarkNothing) {
  XAssetEntry* laser = add(ASSET_TYPE_LASER, record(ASSET_TYPE_LASER, "laser/lone"));
  XAssetEntry* material = add(ASSET_TYPE_MATERIAL, record(ASSET_TYPE_MATERIAL, "mc/unused"));
  void* fx = record(ASSET_TYPE_FX, "fx/empty");
  uint8_t elements[16] = {};
  put<void*>(fx, REF_A, elements);  // a pointer with a count of 0
  XAssetEntry* effect = add(ASSET_TYPE_FX, fx);
  EXPECT_TRUE(walk(laser));
  EXPECT_TRUE(walk(effect));
  EXPECT_TRUE(complete(laser));
  EXPECT_TRUE(complete(effect));
  EXPECT_FALSE(complete(material));
}

TEST_F(Walk, AnAssetReachedTwiceIsWalkedOnce) {
  XAssetEntry* material = add(ASSET_TYPE_MATERIAL, record(ASSET_TYPE_MATERIAL, "mc/shared"));
  void* fx = record(ASSET_TYPE_FX, "fx/two_uses");
  alignas(8) uint8_t elements[2][16] = {};
  put(elements[0], 0, material->header.data);
  put(elements[1], 0, material->header.data);
  put<void*>(fx, REF_A, elements);
  put<uint32_t>(fx, REF_B, 2);
  XAssetEntry* effect = add(ASSET_TYPE_FX, fx);
  EXPECT_TRUE(walk(effect));
  EXPECT_EQ(g_materialWalks, 1);
  EXPECT_TRUE(complete(material));
  EXPECT_TRUE(complete(effect));
  // Already marked: a second walk does not walk it again.
  EXPECT_TRUE(walk(effect));
  EXPECT_EQ(g_materialWalks, 1);
}

TEST_F(Walk, OneUnmarkableImageStopsTheRestOfTheMaterial) {
  loadDefaults({ASSET_TYPE_IMAGE});
  XAssetEntry* first = add(ASSET_TYPE_IMAGE, record(ASSET_TYPE_IMAGE, "img/first"));
  XAssetEntry* missing;
  {
    DBExclusiveScope exclusive;
    missing = DB_CreateDefaultAsset(ASSET_TYPE_IMAGE, "img/missing");
  }
  XAssetEntry* third = add(ASSET_TYPE_IMAGE, record(ASSET_TYPE_IMAGE, "img/third"));
  void* m = record(ASSET_TYPE_MATERIAL, "mc/three");
  put(m, REF_A, first->header.data);
  put(m, REF_B, missing->header.data);
  put(m, REF_C, third->header.data);
  XAssetEntry* material = add(ASSET_TYPE_MATERIAL, m);

  EXPECT_FALSE(walk(material));
  EXPECT_TRUE(complete(first));
  EXPECT_FALSE(complete(missing));
  EXPECT_FALSE(complete(third));
  EXPECT_FALSE(complete(material));

  // Once defaults may be marked (the loads are over), the walk goes through.
  EXPECT_TRUE(walk(material, true));
  EXPECT_TRUE(complete(missing));
  EXPECT_TRUE(complete(third));
  EXPECT_TRUE(complete(material));
}

TEST_F(Walk, NetConstStringsAreWalkedButNeverMarked) {
  alignas(8) uint8_t header[32] = {};
  const char* name = "netconst";
  std::memcpy(header, &name, sizeof(name));
  XAssetEntry entry{};
  entry.type = ASSET_TYPE_NETCONSTSTRINGS;
  entry.header.data = header;
  entry.zoneIndex = zone_->index();
  EXPECT_FALSE(walk(&entry, true));
  EXPECT_EQ(entry.flags, 0);
  EXPECT_FALSE(DB_MarkXAsset(ASSET_TYPE_NETCONSTSTRINGS, header, false));
  EXPECT_FALSE(DB_MarkXAsset(ASSET_TYPE_NETCONSTSTRINGS, header, true));
}

TEST_F(Walk, TypesWithoutAWalkAnswerTrueAndChangeNothing) {
  for (XAssetType type :
       {ASSET_TYPE_UI_MAP, ASSET_TYPE_AITYPE, ASSET_TYPE_MPTYPE, ASSET_TYPE_CHARACTER, ASSET_TYPE_XMODELALIAS}) {
    SCOPED_TRACE(DB_GetXAssetTypeName(type));
    uint8_t header[8] = {};
    XAssetEntry entry{};
    entry.type = type;
    entry.header.data = header;
    EXPECT_TRUE(walk(&entry));
    EXPECT_EQ(entry.flags, 0);
  }
}

TEST_F(Walk, ScriptStringsGetTheDatabaseUserOnce) {
  const ScrString held = ScrString_Intern("already_held", SCR_USER_DATABASE);
  const ScrString fresh = ScrString_Intern("not_yet_held", SCR_USER_CONST);
  void* a = record(ASSET_TYPE_LASER, "laser/a");
  void* b = record(ASSET_TYPE_LASER, "laser/b");
  put(a, STRING_AT, held);
  put(b, STRING_AT, fresh);
  XAssetEntry* second = add(ASSET_TYPE_LASER, b);
  put(a, REF_A, second->header.data);
  XAssetEntry* first = add(ASSET_TYPE_LASER, a);
  const uint32_t heldRefs = ScrString_GetRefCount(held);
  const uint32_t freshRefs = ScrString_GetRefCount(fresh);
  EXPECT_TRUE(walk(first));
  EXPECT_EQ(ScrString_GetRefCount(held), heldRefs);
  EXPECT_EQ(ScrString_GetRefCount(fresh), freshRefs + 1);
  EXPECT_EQ(ScrString_GetUserBits(fresh), SCR_USER_CONST | SCR_USER_DATABASE);

  // A string member of 0 is no string.
  XAssetEntry* none = add(ASSET_TYPE_LASER, record(ASSET_TYPE_LASER, "laser/none"));
  const uint32_t strings = ScrString_GetCount();
  EXPECT_TRUE(walk(none));
  EXPECT_EQ(ScrString_GetCount(), strings);
}

// Damaged data may link assets in a ring; the walk must end, and count the
// ring's assets as present.
TEST_F(Walk, ReferenceCyclesEndTheWalk) {
  void* a = record(ASSET_TYPE_LASER, "laser/ring_a");
  void* b = record(ASSET_TYPE_LASER, "laser/ring_b");
  XAssetEntry* ea = add(ASSET_TYPE_LASER, a);
  XAssetEntry* eb = add(ASSET_TYPE_LASER, b);
  put(ea->header.data, REF_A, eb->header.data);
  put(eb->header.data, REF_A, ea->header.data);
  void* self = record(ASSET_TYPE_LASER, "laser/self");
  XAssetEntry* es = add(ASSET_TYPE_LASER, self);
  put(es->header.data, REF_A, es->header.data);

  EXPECT_TRUE(walk(ea));
  EXPECT_EQ(g_laserWalks, 2);
  EXPECT_TRUE(complete(ea));
  EXPECT_TRUE(complete(eb));
  // A lookup, which walks an asset before it first hands it out, returns.
  EXPECT_EQ(DB_FindAssetHeader(ASSET_TYPE_LASER, "laser/self", false).data, es->header.data);
  EXPECT_TRUE(complete(es));
}

TEST_F(Walk, ChainsDeeperThanTheWalkFollowsFail) {
  std::vector<XAssetEntry*> chain;
  for (int i = 0; i < DB_WALK_MAX_DEPTH + 10; ++i) {
    XAssetEntry* e = add(ASSET_TYPE_XANIM, record(ASSET_TYPE_XANIM, ("anim/link" + std::to_string(i)).c_str()));
    if (!chain.empty()) put(chain.back()->header.data, REF_A, e->header.data);
    chain.push_back(e);
  }
  EXPECT_FALSE(walk(chain.front()));
  EXPECT_FALSE(complete(chain.front()));
  // From deep enough into the chain the rest is within reach.
  EXPECT_TRUE(walk(chain[20]));
  EXPECT_TRUE(complete(chain[20]));
  EXPECT_TRUE(complete(chain.back()));
}

// A default made only to stand in for a transient asset is passed over
// outside transient mode (a reference to it counts as present, and it is
// never marked).
TEST_F(Walk, TransientPlaceholdersArePassedOverOutsideTransientMode) {
  loadDefaults({ASSET_TYPE_MATERIAL});
  XAssetEntry* placeholder;
  {
    DBExclusiveScope exclusive;
    placeholder = DB_CreateDefaultAsset(ASSET_TYPE_MATERIAL, "mc/tr_later");
    placeholder->flags = XASSET_FLAG_TRANSIENT;
  }
  void* l = record(ASSET_TYPE_LASER, "laser/uses_placeholder");
  put(l, REF_B, placeholder->header.data);
  XAssetEntry* laser = add(ASSET_TYPE_LASER, l);
  EXPECT_TRUE(walk(laser));
  EXPECT_EQ(placeholder->flags, XASSET_FLAG_TRANSIENT);
  EXPECT_EQ(g_materialWalks, 0);
  EXPECT_TRUE(DB_MarkXAsset(ASSET_TYPE_MATERIAL, placeholder->header.data, false));
  EXPECT_FALSE(DB_MarkXAsset(ASSET_TYPE_MATERIAL, placeholder->header.data, true));

  DB_SetTransientMode(true);
  laser->flags = 0;
  EXPECT_FALSE(walk(laser));  // an unmarkable default while loads go on
  DB_SetTransientMode(false);
}

}  // namespace
