// Level saves of the server world: handles survive, the simulation goes on
// as if never saved, and corrupt saves are refused.
#include <array>
#include <string>
#include <vector>

#include "anim/xmodel.h"
#include "anim/xmodel_fields.h"
#include "core/memory/memfile.h"
#include "physics/engine/phys_joint.h"
#include "physics/engine/phys_save.h"
#include "physics/library/qv_contact.h"
#include "support/expect_error.h"
#include "phys_test_env.h"

namespace {

constexpr PhysWorldId W = PHYS_ID_SERVER;
constexpr float HALF = 8.0f;
constexpr int32_t BOX_COUNT = 3;

class PhysSaveTest : public PhysTest {
 protected:
  void SetUp() override {
    PhysTest::SetUp();
    storage_.assign(1 << 22, 0);
    Phys_CreateServerWorld();
  }
  void TearDown() override {
    MemFile_Reset();  // a file read only in part still holds the stream
    PhysTest::TearDown();
  }

  // Three boxes stacked on a floor at height 0, settled for a while.
  void buildStack() {
    floorAt(W, 0.0f);
    const PhysPreset* p = preset(10.0f);
    for (int32_t i = 0; i < BOX_COUNT; ++i) boxes_.push_back(box(W, 0.5f * i, 0.0f, HALF + 2 * HALF * i + 0.2f, HALF, p));
    for (int i = 0; i < 20; ++i) Phys_RunFrame(W, 0.05f / 3.0f);
  }
  // The fixtures the boxes' owners build again while a load runs.
  void rebuildCollision() {
    floorAt(W, 0.0f);
    for (PhysObjHandle h : boxes_) {
      const PhysBounds b = {{0, 0, 0}, {HALF, HALF, HALF}};
      Phys_ObjAddBox(W, h, &b, true);
    }
  }

  void save() {
    MemFile f;
    MemFile_InitForWriting(&f, storage_.size(), storage_.data(), true, false);
    Phys_SaveRestorePhase1(&f);

    Phys_SaveRestorePhase2(&f);
    MemFile_StartSegment(&f, -1);
    saved_.assign(storage_.begin(), storage_.begin() + static_cast<ptrdiff_t>(f.size));
    raw_ = decode(saved_);
  }
  // The bytes the phases wrote, read back one at a time up to the end.
  static std::vector<uint8_t> decode(std::vector<uint8_t> file) {
    std::vector<uint8_t> out;
    MemFile f;
    MemFile_InitForReading(&f, file.size(), file.data(), false);
    try {
      for (;;) {
        uint8_t b;
        MemFile_ReadData(&f, 1, &b);
        out.push_back(b);
      }
    } catch (const ComErrorUnwind&) {
      Com_ResetErrorState();
      MemFile_Reset();
    }
    return out;
  }
  // A memory file holding these bytes.
  std::vector<uint8_t> encode(const std::vector<uint8_t>& raw) {
    MemFile f;
    std::vector<uint8_t> buffer(raw.size() * 2 + 4096);
    MemFile_InitForWriting(&f, buffer.size(), buffer.data(), true, false);
    MemFile_WriteData(&f, static_cast<int32_t>(raw.size()), raw.data());
    MemFile_StartSegment(&f, -1);
    buffer.resize(f.size);
    return buffer;
  }
  static int32_t capacity() { return qvWorld_Get(lib(W))->pools[QV_POOL_BODIES].capacity; }
  // Loads the bytes; the owners rebuild collision between the phases.
  void load(std::vector<uint8_t> bytes) {
    MemFile f;
    MemFile_InitForReading(&f, bytes.size(), bytes.data(), false);
    Phys_SaveRestorePhase1(&f);
    rebuildCollision();
    Phys_SaveRestorePhase2(&f);
    MemFile_MoveToSegment(&f, -1);
  }

  std::vector<std::array<float, 7>> run(int steps) {
    std::vector<std::array<float, 7>> out;
    for (int i = 0; i < steps; ++i) {
      Phys_RunFrame(W, 0.05f / 3.0f);
      for (PhysObjHandle h : boxes_) {
        std::array<float, 7> s;
        Phys_ObjGetPositionAndQuat(W, h, s.data(), s.data() + 3);
        out.push_back(s);
      }
    }
    return out;
  }

  std::vector<uint8_t> storage_;
  std::vector<uint8_t> saved_;
  std::vector<uint8_t> raw_;
  std::vector<PhysObjHandle> boxes_;
};

TEST_F(PhysSaveTest, AWorldWithOnlyItsGroundBodyWritesNoBodiesAndAnEmptyEntityList) {
  save();
  // The record, the capacity, the slot list, three pool words, the ground
  // body, n = 0 and the entity list's end.
  const uint64_t slots = static_cast<uint64_t>(capacity() - 1) * 6;
  const uint64_t expected = 1696 + 4 + slots + 12 + 16 * 3 + 1 + 4 + 4 + 4;
  ASSERT_GE(raw_.size(), expected);
  const uint8_t* p = raw_.data() + 1696 + 4 + slots + 12 + 16 * 3 + 1 + 4;
  uint32_t n, end;
  std::memcpy(&n, p, 4);
  std::memcpy(&end, p + 4, 4);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(end, 4000u);
}

TEST_F(PhysSaveTest, StackedBoxesGoOnAfterALoadAsTheUnsavedWorldDoes) {
  buildStack();
  // One box changes slot and generation: destroy one made before it.
  const PhysObjHandle extra = box(W, 200.0f, 0.0f, HALF, HALF, preset(1.0f));
  Phys_ObjDestroy(W, extra);
  const PhysObjHandle late = box(W, 200.0f, 0.0f, HALF, HALF, preset(1.0f));
  boxes_.push_back(late);
  for (int i = 0; i < 5; ++i) Phys_RunFrame(W, 0.05f / 3.0f);
  ASSERT_GT(qvWorld_Get(lib(W))->pools[QV_POOL_CONTACTS].count, 0);

  save();
  const std::vector<PhysObjHandle> handles = boxes_;
  const auto control = run(100);

  load(saved_);
  for (PhysObjHandle h : handles) EXPECT_NE(body(h), nullptr) << "handle " << std::hex << h;
  EXPECT_EQ(Phys_ObjHandleFromIndex(W, qvHandle_Slot(late)), late);
  const auto restored = run(100);
  ASSERT_EQ(restored.size(), control.size());
  float worst = 0.0f;
  for (size_t i = 0; i < control.size(); ++i)
    for (int k = 0; k < 7; ++k) worst = std::max(worst, std::fabs(control[i][k] - restored[i][k]));
  EXPECT_LE(worst, 1e-4f);
}

TEST_F(PhysSaveTest, StackedBoxesAndOneSwingingFromAJointGoOnAfterALoadAsTheUnsavedWorldDoes) {
  buildStack();
  // A box beside the stack swings from a point of the world above and off
  // its centre; the joint's owner makes it again while the load runs, as
  // it does fixtures.
  const PhysObjHandle hanging = box(W, 100.0f, 0.0f, 60.0f, HALF, preset(5.0f));
  boxes_.push_back(hanging);
  const float anchor[3] = {110.0f, 0.0f, 80.0f};
  const float local[3] = {10.0f, 0.0f, 20.0f};  // from the box's centre
  const PhysJointHandle joint = Phys_JointCreateSpherical(W, hanging, 0, anchor);
  ASSERT_NE(joint, 0u);
  for (int i = 0; i < 5; ++i) Phys_RunFrame(W, 0.05f / 3.0f);
  float at[3], axis[3][3], anchorNow[3];
  Phys_ObjGetPositionAndAxis(W, hanging, at, axis);
  for (int k = 0; k < 3; ++k) anchorNow[k] = at[k] + local[0] * axis[0][k] + local[1] * axis[1][k] + local[2] * axis[2][k];
  save();
  const std::vector<PhysObjHandle> handles = boxes_;
  const auto control = run(100);

  MemFile f;
  std::vector<uint8_t> bytes = saved_;
  MemFile_InitForReading(&f, bytes.size(), bytes.data(), false);
  Phys_SaveRestorePhase1(&f);
  rebuildCollision();
  EXPECT_EQ(Phys_JointCreateSpherical(W, hanging, 0, anchorNow), joint);
  Phys_SaveRestorePhase2(&f);
  MemFile_MoveToSegment(&f, -1);
  for (PhysObjHandle h : handles) EXPECT_NE(body(h), nullptr) << "handle " << std::hex << h;
  const auto restored = run(100);
  ASSERT_EQ(restored.size(), control.size());
  float worst = 0.0f;
  for (size_t i = 0; i < control.size(); ++i)
    for (int k = 0; k < 7; ++k) worst = std::max(worst, std::fabs(control[i][k] - restored[i][k]));
  // The save keeps no joints: the re-made joint starts without the impulses
  // the old one had built up and from the swinging box's anchor alone, so
  // the run stays close (some 0.13 units) but not exact as a world without
  // joints does (above); without the joint the box falls 50 units away.
  EXPECT_LE(worst, 0.5f);
}

TEST_F(PhysSaveTest, ASavedGenerationIsWrittenOneBackAndComesBackOnReCreation) {
  const PhysPreset* p = preset(1.0f);
  std::vector<PhysObjHandle> made;
  for (int i = 0; i < 8; ++i) made.push_back(box(W, 40.0f * i, 0.0f, 100.0f, 1.0f, p));
  Phys_ObjDestroy(W, made[6]);
  made[6] = box(W, 240.0f, 0.0f, 100.0f, 1.0f, p);  // slot 7 again, generation raised
  const uint32_t slot = qvHandle_Slot(made[6]);
  const uint16_t generation = qvHandle_Generation(made[6]);
  save();
  const size_t at = 1696 + 4 + static_cast<size_t>(capacity() - 1 - static_cast<int32_t>(slot)) * 6;
  uint16_t written;
  std::memcpy(&written, raw_.data() + at, 2);
  EXPECT_EQ(written, static_cast<uint16_t>(generation - 1));
  boxes_.clear();
  MemFile f;
  std::vector<uint8_t> bytes = saved_;
  MemFile_InitForReading(&f, bytes.size(), bytes.data(), false);
  Phys_SaveRestorePhase1(&f);
  MemFile_Reset();
  for (PhysObjHandle h : made) EXPECT_EQ(Phys_ObjHandleFromIndex(W, qvHandle_Slot(h)), h);
}

TEST_F(PhysSaveTest, EntitySlotsComeBackAndAModelSlotWaitsForItsNextUpdate) {
  Phys_EntityObjSetStance(W, 5, PHYS_TEST_ZERO, PHYS_TEST_ZERO, 0, 0xFFFFFFFFu, 0x2000000);
  const PhysObjHandle proxy = Phys_EntityObjGet(W, 5);
  ASSERT_NE(proxy, 0u);
  save();
  MemFile f;
  MemFile_InitForReading(&f, saved_.size(), saved_.data(), false);
  Phys_SaveRestorePhase1(&f);
  MemFile_Reset();
  EXPECT_EQ(Phys_EntityObjGet(W, 5), proxy);
  EXPECT_EQ(Phys_GetEntitySlot(W, 5)->kind, static_cast<uint32_t>(PHYS_ENTITY_NONE));
}

// ---- proxies the save does not name ---------------------------------------------

// A box on the floor pressed by a prone stance proxy (entity 5) on one side
// and a model proxy (entity 6) on the other; the game rebuilds both from
// its own state when the load asks for them.
struct ProxyScene {
  static constexpr float STANCE_AT[3] = {22.0f, 0.0f, 0.0f};
  static constexpr float MODEL_AT[3] = {-17.0f, 0.0f, 0.0f};
  static constexpr uint32_t CATEGORY = 0x2000000u;
  alignas(16) static inline XModel model;
  static inline bool withModel = true;
  static void setStance() {
    Phys_EntityObjSetStance(W, 5, STANCE_AT, PHYS_TEST_ZERO, 1, 0xFFFFFFFFu, CATEGORY);
  }
  static void setModel() {
    Phys_EntityObjSetModel(W, 6, MODEL_AT, PHYS_TEST_IDENTITY, PHYS_TEST_ZERO, PHYS_TEST_ZERO, &model, 0xFFFFFFFFu,
                           CATEGORY);
  }
  static void rebuild(PhysWorldId world, int32_t entity) {
    EXPECT_EQ(world, W);
    if (entity == 5) setStance();
    if (entity == 6 && withModel) setModel();
  }
};

class PhysSaveProxyTest : public PhysSaveTest {
 protected:
  void SetUp() override {
    PhysSaveTest::SetUp();
    std::memset(&ProxyScene::model, 0, sizeof(ProxyScene::model));
    XModelWriteField(&ProxyScene::model, XMODEL_BOUNDS_OFFSET, XModelBounds{{0, 0, 10}, {10, 10, 10}});
    ProxyScene::withModel = true;
  }
  void TearDown() override {
    Phys_SetEntityRestoreHook(nullptr);
    PhysSaveTest::TearDown();
  }
  void build(bool withModel) {
    floorAt(W, 0.0f);
    boxes_.push_back(box(W, 0.0f, 0.0f, HALF + 0.1f, HALF, preset(10.0f)));
    ProxyScene::setStance();
    if (withModel) ProxyScene::setModel();
    for (int i = 0; i < 10; ++i) Phys_RunFrame(W, 0.05f / 3.0f);
  }
  // Loads with only the floor and the box rebuilt by their owners between
  // the phases; the proxies come back through the hook.
  void loadWithProxies(std::vector<uint8_t> bytes) {
    MemFile f;
    MemFile_InitForReading(&f, bytes.size(), bytes.data(), false);
    Phys_SaveRestorePhase1(&f);
    floorAt(W, 0.0f);
    const PhysBounds b = {{0, 0, 0}, {HALF, HALF, HALF}};
    Phys_ObjAddBox(W, boxes_[0], &b, true);
    Phys_SaveRestorePhase2(&f);
    MemFile_MoveToSegment(&f, -1);
  }
  struct FixtureState {
    uint32_t category, mask;
    float box[6];
    bool operator==(const FixtureState&) const = default;
  };
  static std::vector<FixtureState> fixtures(PhysObjHandle h) {
    std::vector<FixtureState> out;
    qvWorld* w = qvWorld_Get(lib(W));
    for (int32_t f = body(h)->firstFixture; f >= 0;) {
      const qvFixture* x = qvIndexPool_Get<qvFixture>(&w->pools[QV_POOL_FIXTURES], f);
      FixtureState s{x->filter.categoryBits, x->filter.maskBits, {}};
      for (int i = 0; i < 3; ++i) s.box[i] = qvVec_Lane(x->box.lower, i), s.box[3 + i] = qvVec_Lane(x->box.upper, i);
      out.push_back(s);
      f = x->next;
    }
    return out;
  }
};

TEST_F(PhysSaveProxyTest, StanceAndModelProxiesGetTheirFixturesBackBeforeTheSecondPhase) {
  build(true);
  const PhysObjHandle stance = Phys_EntityObjGet(W, 5), model = Phys_EntityObjGet(W, 6);
  const int32_t contacts = qvWorld_Get(lib(W))->pools[QV_POOL_CONTACTS].count;
  ASSERT_GE(contacts, 3);  // the floor and both proxies touch the box
  const auto stanceFixtures = fixtures(stance), modelFixtures = fixtures(model);
  save();
  const auto control = run(100);

  Phys_SetEntityRestoreHook(ProxyScene::rebuild);
  loadWithProxies(saved_);
  EXPECT_EQ(Phys_EntityObjGet(W, 5), stance);
  EXPECT_EQ(Phys_EntityObjGet(W, 6), model);
  EXPECT_EQ(Phys_GetEntitySlot(W, 5)->kind, static_cast<uint32_t>(PHYS_ENTITY_STANCE));
  EXPECT_EQ(Phys_GetEntitySlot(W, 6)->kind, static_cast<uint32_t>(PHYS_ENTITY_MODEL));
  EXPECT_TRUE(fixtures(stance) == stanceFixtures);
  EXPECT_TRUE(fixtures(model) == modelFixtures);
  EXPECT_EQ(qvWorld_Get(lib(W))->pools[QV_POOL_CONTACTS].count, contacts);
  EXPECT_FALSE(Phys_IsLoadBetweenPhases());
  const auto restored = run(100);
  ASSERT_EQ(restored.size(), control.size());
  float worst = 0.0f;
  for (size_t i = 0; i < control.size(); ++i)
    for (int k = 0; k < 7; ++k) worst = std::max(worst, std::fabs(control[i][k] - restored[i][k]));
  EXPECT_LE(worst, 1e-4f);
}

TEST_F(PhysSaveProxyTest, WithoutTheGameAStanceProxyStandsAndAModelProxyMakesTheSaveUnreadable) {
  build(false);
  save();
  loadWithProxies(saved_);  // no hook: the standing capsule
  EXPECT_EQ(Phys_GetEntitySlot(W, 5)->kind, static_cast<uint32_t>(PHYS_ENTITY_STANCE));
  EXPECT_EQ(Phys_GetEntitySlot(W, 5)->key, 0u);
  EXPECT_EQ(fixtures(Phys_EntityObjGet(W, 5)).size(), 1u);

  ProxyScene::setModel();
  for (int i = 0; i < 3; ++i) Phys_RunFrame(W, 0.05f / 3.0f);
  save();
  Phys_SetEntityRestoreHook(ProxyScene::rebuild);
  ProxyScene::withModel = false;  // the game has nothing for entity 6
  std::string text;
  const std::vector<uint8_t> file = saved_;
  EXPECT_EQ(ExpectComError([&] { loadWithProxies(file); }, &text), ERR_DROP);
  MemFile_Reset();
  EXPECT_NE(text.find("Savegame is invalid"), std::string::npos) << text;
  EXPECT_FALSE(Phys_IsLoadBetweenPhases());
}

// ---- corrupt saves -------------------------------------------------------------

struct Corruption {
  const char* name;
  size_t offset;  // from the start of the save
  std::vector<uint8_t> bytes;
};

TEST_F(PhysSaveTest, CorruptSavesAreRefusedAsInvalid) {
  buildStack();
  save();
  const size_t slots = 1696 + 4;
  const size_t pool = slots + static_cast<size_t>(capacity() - 1) * 6;
  const size_t descs = pool + 12 + 48 + 1 + 4 + 4;
  const std::vector<Corruption> cases = {
      {"library world index", 0, {0x7F, 0x00}},
      {"jitter count", 56, {0xFF, 0xFF, 0xFF, 0x7F}},
      {"water count", 576, {1, 0, 0, 0}},
      {"free link out of range", slots + 2, {0xF0, 0xFF, 0x00, 0x00}},
      {"free link to itself", slots + 2, {static_cast<uint8_t>((capacity() - 1) & 0xFF),
                                          static_cast<uint8_t>((capacity() - 1) >> 8), 0, 0}},
      {"free head out of range", pool, {0x00, 0x00, 0x01, 0x00}},
      {"high water zero", pool + 8, {0, 0, 0, 0}},
      {"body kind", descs, {9, 0, 0, 0}},
      {"body origin", descs + 4, {0x00, 0x00, 0xC0, 0x7F}},
  };
  for (const Corruption& c : cases) {
    std::vector<uint8_t> raw = raw_;
    std::memcpy(raw.data() + c.offset, c.bytes.data(), c.bytes.size());
    std::string text;
    const std::vector<uint8_t> file = encode(raw);
    EXPECT_EQ(ExpectComError([&] { load(file); }, &text), ERR_DROP) << c.name;
    MemFile_Reset();  // as the error recovery does
    EXPECT_NE(text.find("Savegame is invalid"), std::string::npos) << c.name << ": " << text;
  }
  // The save itself still loads after the refused ones.
  load(saved_);
  for (PhysObjHandle h : boxes_) EXPECT_NE(body(h), nullptr);
}

TEST_F(PhysSaveTest, ABodyCountAtTheCapacityIsRefusedWithTheCount) {
  save();
  const size_t at = 1696 + 4 + static_cast<size_t>(capacity() - 1) * 6 + 12 + 48 + 1 + 4;
  std::vector<uint8_t> raw = raw_;
  const uint32_t n = PHYS_BODIES_SERVER;
  std::memcpy(raw.data() + at, &n, 4);
  std::string text;
  const std::vector<uint8_t> file = encode(raw);
  EXPECT_EQ(ExpectComError([&] { load(file); }, &text), ERR_DROP);
  MemFile_Reset();
  EXPECT_NE(text.find("Invalid physics body count (1600) for world 103. Max: 1600.  Savegame is invalid."),
            std::string::npos)
      << text;
}

TEST_F(PhysSaveTest, TruncatedSavesAreRefused) {
  buildStack();
  save();
  for (size_t keep : {size_t{100}, size_t{5000}, raw_.size() - 10}) {
    std::vector<uint8_t> raw(raw_.begin(), raw_.begin() + static_cast<ptrdiff_t>(keep));
    const std::vector<uint8_t> file = encode(raw);
    EXPECT_EQ(ExpectComError([&] { load(file); }), ERR_DROP) << keep;
    MemFile_Reset();
  }
}

TEST_F(PhysSaveTest, AClientObjectSavedAloneComesBackWithItsState) {
  Phys_CreateClientWorlds();
  const float origin[3] = {1, 2, 3}, v[3] = {4, 5, 6};
  const PhysObjHandle h = Phys_ObjCreate(PHYS_ID_EFFECTS, origin, PHYS_TEST_IDENTITY, v, preset(2.0f));
  MemFile f;
  MemFile_InitForWriting(&f, storage_.size(), storage_.data(), true, false);
  Phys_ObjSave(PHYS_ID_EFFECTS, h, &f);
  MemFile_StartSegment(&f, -1);
  MemFile r;
  MemFile_InitForReading(&r, f.size, storage_.data(), false);
  const PhysObjHandle back = Phys_ObjLoad(PHYS_ID_EFFECTS, &r);
  MemFile_MoveToSegment(&r, -1);
  ASSERT_NE(back, 0u);
  EXPECT_NE(back, h);
  float p[3], vel[3];
  Phys_ObjGetPosition(PHYS_ID_EFFECTS, back, p);
  Phys_ObjGetLinearVelocity(PHYS_ID_EFFECTS, back, vel);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(p[i], origin[i]);
    EXPECT_FLOAT_EQ(vel[i], v[i]);
  }
}

}  // namespace
