// Vector fields: the folder rule of their names, the 256 placed fields,
// the nearby search's reach, sampling on a box's faces, with scale, forced
// uniform, rotated placements, the upper face that reads the last cell, and
// an element pushed by a field as it moves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/dvars/dvar.h"
#include "effects/fx_elem_update.h"
#include "effects/fx_system.h"
#include "effects/fx_update.h"
#include "effects/fx_vector_field.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"

namespace {

// A field of one aligned volume: box [0, 10]³ of xCount × 1 × 1 cells, the
// cell x holding (x + 1, 0, 0).
struct TestField {
  VectorField field{};
  VectorFieldVolume volume{};
  std::vector<float> cells;
  explicit TestField(uint32_t xCount = 2, uint32_t kind = VECTOR_FIELD_KIND_VELOCITY) {
    // Four floats a cell, the fourth left at zero. With two cells, cells[0] is 1 and cells[4] is
    // 2.
    cells.assign(size_t{xCount} * 4, 0.0f);
    for (uint32_t x = 0; x < xCount; ++x) cells[x * 4] = static_cast<float>(x + 1);
    volume.cells = reinterpret_cast<uint32_t*>(cells.data());
    volume.xCount = xCount;
    volume.yCount = volume.zCount = 1;
    for (int32_t k = 0; k < 3; ++k) {
      volume.boundsMin[k] = 0.0f;
      volume.boundsMax[k] = 10.0f;
      volume.cellSize[k] = 10.0f;
      field.extents[k] = 10.0f;
    }
    volume.cellSize[0] = 10.0f / static_cast<float>(xCount);
    volume.kind = kind;
    field.name = "vectorfields/test_unit";
    // The field points at this object's own volume, and the volume at the buffer of cells. A copy
    // would still point into the original, so the tests build one in place and keep it alive while
    // it is placed.
    field.volumes = &volume;
    field.volumeCount = 1;
  }
};

// Origin first, then the three axis rows. Passed where an offset is wanted, its leading three
// zeros serve as that offset.
const float ORIGIN_AXIS[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};

class VectorFields : public ::testing::Test {
 protected:
  void SetUp() override {
    // Placed fields outlive a test, and the tests count on the first one added getting number 0.
    VectorField_ClearInstances();
    // A static local, so the process-wide setup runs once however many tests use the fixture.
    static const bool dvarsReady = [] {
      Sys_InitCriticalSections();
      Sys_InitMainThread();
      if (!ScrString_IsInitialized()) ScrString_Init();
      Dvar_Init();
      return true;
    }();
    (void)dvarsReady;
    VectorField_RegisterDvars();
    // The sampling test's last case leaves this on, and the tests after it expect blended cells.
    Dvar_SetBoolByName("cg_vectorFieldsForceUniform", false);
  }
  void TearDown() override {
    VectorField_ClearInstances();
    FX_SetVectorFieldSource(nullptr);
  }
  // The sampled x of one aligned instance at that point, or NAN outside.
  float sampleX(const float* p, uint32_t kind = VECTOR_FIELD_KIND_VELOCITY) {
    // Asks for instance 0 only, so the caller must have placed its field in an empty table.
    uint8_t numbers[1] = {0};
    float v[3];
    // NAN keeps "outside" apart from a sampled 0. It compares unequal even to itself, so callers
    // test it with isnan.
    return VectorField_Sample(p, v, 1, numbers, kind) ? v[0] : NAN;
  }
};

// At namespace scope because the source's lambda captures nothing and still has to record the
// names.
std::vector<std::string> g_asked;

TEST_F(VectorFields, ANameWithoutTheFolderIsLookedUpWithItAndAnyCaseOfItIsKept) {
  static constexpr FxVectorFieldSource SOURCE{[](const char* name) -> const VectorField* {
    g_asked.push_back(name);
    return nullptr;
  }};
  FX_SetVectorFieldSource(&SOURCE);
  g_asked.clear();
  // The last name has no slash after the folder's letters and is still kept, so the prefix rule
  // looks at the letters alone, in either case.
  for (const char* name : {"test_wind", "vectorfields/a", "VectorFields/b", "VECTORFIELDSc"}) FX_FindVectorField(name);
  EXPECT_EQ(g_asked, (std::vector<std::string>{"vectorfields/test_wind", "vectorfields/a", "VectorFields/b",
                                               "VECTORFIELDSc"}));
}

TEST_F(VectorFields, The257thFieldPlacedAtOnceIsRefused) {
  TestField f;
  // Slots fill in order from 0, so handle i lands in slot i. That is why removing handle 7 below
  // frees slot 7.
  for (int32_t i = 0; i < FX_VECTOR_FIELD_INSTANCE_LIMIT; ++i)
    ASSERT_EQ(VectorField_AddInstance(&f.field, ORIGIN_AXIS, static_cast<uint32_t>(i)), i);
  EXPECT_EQ(VectorField_AddInstance(&f.field, ORIGIN_AXIS, 999), -1);
  VectorField_RemoveInstances(7);
  EXPECT_EQ(VectorField_AddInstance(&f.field, ORIGIN_AXIS, 999), 7) << "a freed slot is taken again";
}

// Reach 30 and radius 40 give 900 + 1600 = 2500, a distance of 50, and the two points lie one unit
// to either side of it. Adding the lengths instead would give 70 and find both.
TEST_F(VectorFields, FindNearUsesTheSumOfTheSquaresOfReachAndRadius) {
  TestField f;
  f.field.extents[0] = 30.0f;
  f.field.extents[1] = f.field.extents[2] = 5.0f;
  ASSERT_EQ(VectorField_AddInstance(&f.field, ORIGIN_AXIS, 1), 0);
  uint8_t numbers[8];
  const float at49[3] = {49, 0, 0}, at51[3] = {51, 0, 0};
  EXPECT_EQ(VectorField_FindNear(at49, 40.0f, numbers, 8), 1) << "2500 > 2401";
  EXPECT_EQ(numbers[0], 0);
  EXPECT_EQ(VectorField_FindNear(at51, 40.0f, numbers, 8), 0) << "2500 < 2601";
}

struct SampleCase {
  const char* what;
  float x;
  float scale;
  bool forceUniform;
  float expected;  // NAN: outside
};

// Two cells along x: (1, 0, 0) below x = 5, (2, 0, 0) above.
TEST_F(VectorFields, SamplesOnFacesWithScaleAndForcedUniform) {
  TestField f;
  // A cell's value holds at its lower edge and blends towards the next cell's. At x = 2.5 with
  // cells of 5 the fraction is 0.5, giving 1.5; at scale 2 the cells are 10 wide, so x = 5 gives
  // the same. The last cell has no neighbour to blend with and reads 2 throughout, as at x = 15
  // with scale 2. Forcing uniform drops the blend but still respects the box.
  const SampleCase cases[] = {
      {"lower face", 0.0f, 1.0f, false, 1.0f},
      {"the blend halfway into the first cell", 2.5f, 1.0f, false, 1.5f},
      {"upper face reads the last cell", 10.0f, 1.0f, false, 2.0f},
      {"just outside", 10.01f, 1.0f, false, NAN},
      {"scale 2: the box is twice as large", 15.0f, 2.0f, false, 2.0f},
      {"scale 2: cells twice as large", 5.0f, 2.0f, false, 1.5f},
      {"scale 2: the upper face", 20.0f, 2.0f, false, 2.0f},
      {"scale 2: outside", 20.5f, 2.0f, false, NAN},
      {"forced uniform: the first cell", 9.0f, 1.0f, true, 1.0f},
      {"forced uniform: outside", 11.0f, 1.0f, true, NAN},
  };
  for (const SampleCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Empties the table so that this case's instance is number 0 again, the one sampleX asks for.
    VectorField_ClearInstances();
    ASSERT_EQ(VectorField_AddInstance(&f.field, ORIGIN_AXIS, 1), 0);
    VectorField_UpdateInstances(1, ORIGIN_AXIS, ORIGIN_AXIS, ORIGIN_AXIS, 1.0f, c.scale, false);
    Dvar_SetBoolByName("cg_vectorFieldsForceUniform", c.forceUniform);
    const float p[3] = {c.x, 5.0f, 5.0f};
    const float got = sampleX(p);
    // A NAN expectation needs its own branch, since EXPECT_NEAR can't pass with one.
    if (std::isnan(c.expected)) EXPECT_TRUE(std::isnan(got)) << got;
    else EXPECT_NEAR(got, c.expected, 1e-5f);
  }
}

TEST_F(VectorFields, TheKindAsksAndTheStrengthScales) {
  TestField f;
  ASSERT_EQ(VectorField_AddInstance(&f.field, ORIGIN_AXIS, 1), 0);
  VectorField_UpdateInstances(1, ORIGIN_AXIS, ORIGIN_AXIS, ORIGIN_AXIS, 3.0f, 1.0f, false);
  const float p[3] = {1, 1, 1};
  EXPECT_NEAR(sampleX(p), 3.0f * 1.2f, 1e-5f) << "the blend at x = 1 is 1.2";
  EXPECT_TRUE(std::isnan(sampleX(p, VECTOR_FIELD_KIND_FORCE))) << "no volume of that kind";
}

// Attached to a frame turned 90° about z: local x is world y.
TEST_F(VectorFields, AnAttachedPlacementSamplesInItsFrameAndAnswersInWorldAxes) {
  TestField f;
  ASSERT_EQ(VectorField_AddInstance(&f.field, ORIGIN_AXIS, 1), 0);
  // Axis rows forward (0, 1, 0), left (-1, 0, 0), up (0, 0, 1), stored
  // transposed.
  const float originAndAxis[12] = {100, 0, 0, 0, -1, 0, 1, 0, 0, 0, 0, 1};
  const float offset[3] = {0, 0, 0};
  VectorField_UpdateInstances(1, originAndAxis, offset, ORIGIN_AXIS, 1.0f, 1.0f, true);
  // Relative to the frame's origin this is (-5, 10, 5). Along forward (0, 1, 0) that is 10, along
  // left (-1, 0, 0) it is 5, and along up 5. The last cell's local (2, 0, 0) then turns back into
  // world (0, 2, 0).
  const float p[3] = {100.0f - 5.0f, 10.0f, 5.0f};  // local (10, 5, 5): the upper face
  uint8_t numbers[1] = {0};
  float v[3];
  ASSERT_TRUE(VectorField_Sample(p, v, 1, numbers, VECTOR_FIELD_KIND_VELOCITY));
  EXPECT_NEAR(v[0], 0.0f, 1e-5f);
  EXPECT_NEAR(v[1], 2.0f, 1e-5f) << "the last cell's x along the frame's forward";
}

// A grid larger than its cells: every sample stays inside the grid.
TEST_F(VectorFields, ABoxLargerThanItsGridReadsNoCellBeyondIt) {
  TestField f(1);
  // The single cell is still 10 wide, so x = 999 falls at 99.9 cells, far past the end of the
  // array. The sample has to be held to the last cell, which holds 1.
  f.volume.boundsMax[0] = 1000.0f;
  ASSERT_EQ(VectorField_AddInstance(&f.field, ORIGIN_AXIS, 1), 0);
  VectorField_UpdateInstances(1, ORIGIN_AXIS, ORIGIN_AXIS, ORIGIN_AXIS, 1.0f, 1.0f, false);
  const float p[3] = {999.0f, 5.0f, 5.0f};
  EXPECT_NEAR(sampleX(p), 1.0f, 1e-5f);
}

// An element of an effect near a velocity field moves with the field's
// vector in place of its own velocity.
TEST_F(VectorFields, AnElementAskingForFieldsMovesWithTheVelocityField) {
  FX_InitSystem(0);
  FxSystem* system = FX_GetSystem(0);
  TestField f;
  ASSERT_EQ(VectorField_AddInstance(&f.field, ORIGIN_AXIS, 1), 0);
  VectorField_UpdateInstances(1, ORIGIN_AXIS, ORIGIN_AXIS, ORIGIN_AXIS, 10.0f, 1.0f, false);
  FxElemDef elemDef{};
  elemDef.flags = FX_ELEM_USE_VECTOR_FIELDS;
  elemDef.lifeSpanMsec = {1000, 0};
  FxEffectDef def{};
  def.flags = FX_DEF_VECTOR_FIELDS;
  def.vectorFieldRadius = 10.0f;
  def.elemDefCountOneShot = 1;
  def.elemDefs = &elemDef;
  FxEffect* effect = FX_AllocEffect(system);
  FX_SetupNewEffect(system, effect, &def, 0, nullptr, 1);
  FX_PublishNewEffects(system);
  // Puts the effect inside the field's box, well within its search radius of 10. The previous
  // frame is set to match, so the effect itself doesn't appear to move.
  effect->frameNow.origin[0] = effect->frameNow.origin[1] = effect->frameNow.origin[2] = 2.0f;
  effect->framePrev = effect->frameNow;
  const uint32_t h = FX_AllocElem(system, effect, 0, 0, 0);
  // An element's handle is twelve times its index in the pool.
  FxElem& elem = system->elems[h / 12];
  for (float& c : elem.origin) c = 2.0f;
  system->msecNow = 100;
  // This first update is where the effect picks up the nearby field. The position expected at the
  // end allows for one 100 ms step only, so the element must still be at x = 2 after it.
  FX_UpdateEffect(system, false, effect, FX_EffectToHandle(system, effect));
  ASSERT_EQ(effect->vectorFieldCount, 1) << "the effect found the field";
  // The step from 100 to 200 is 0.1 s at 14 units a second, which takes x from 2 to 3.4.
  system->msecNow = 200;
  FX_UpdateEffect(system, false, effect, FX_EffectToHandle(system, effect));
  EXPECT_NEAR(elem.origin[0], 2.0f + 0.1f * 14.0f, 1e-3f) << "the blend at x = 2 is 1.4, × strength 10";
  EXPECT_NEAR(elem.velocity[0], 14.0f, 1e-3f);
  FX_ShutdownSystem(0);
}

}  // namespace
