// The map's primary lights: the scene-light copy of a map record (the fade
// as scale and bias, the swapped bytes), the box tests against influence
// volumes, the lights reaching a surface and the shadow-surface lists.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "core/com_world.h"
#include "renderer/front/r_dlights.h"
#include "renderer/front/r_drawsurf.h"
#include "renderer/front/r_primary_lights.h"
#include "renderer/front/r_world.h"

namespace {

ComPrimaryLight record(uint8_t type, float fadeStart, float fadeEnd) {
  ComPrimaryLight r{};
  r.type = type;
  r.dynamicShadow = 1;
  r.inverseSquare = 0;
  r.exponent = 7;
  r.lightFlags = 0x5A;
  r.fadeStart = fadeStart;
  r.fadeEnd = fadeEnd;
  for (int k = 0; k < 3; ++k) {
    r.color[k] = 0.1f + float(k);
    r.direction[k] = 1.1f + float(k);
    r.size[k] = 2.1f + float(k);
    r.origin[k] = 3.1f + float(k);
    r.physicalSize[k] = 4.1f + float(k);
  }
  r.physicalSizeW = 5.5f;
  r.radius = 300.0f;
  r.coneCosine = 0.5f;
  r.coneCosineInner = 0.75f;
  for (int k = 0; k < 8; ++k) r.cookie[k] = 10.0f + float(k);
  return r;
}

TEST(PrimaryLightCopy, FadeBecomesScaleAndBias) {
  struct Case {
    uint8_t type;
    float start, end, scale, bias;
  };
  const Case cases[] = {
      {R_LIGHT_SPOT, 10.0f, 20.0f, 0.1f, -1.0f},
      // Omni lights fade over squared distances and flip the bias.
      {R_LIGHT_OMNI, 10.0f, 20.0f, 1.0f / 300.0f, 100.0f / 300.0f},
      // Equal ends: no fade.
      {R_LIGHT_SPOT, 50.0f, 50.0f, 0.0f, 1.0f},
      {R_LIGHT_OMNI, 50.0f, 50.0f, 0.0f, -1.0f},
      // A span at the threshold is none either.
      {R_LIGHT_SPOT, 1.0f, 1.0005f, 0.0f, 1.0f},
  };
  for (const Case& c : cases) {
    SceneLight out{};
    R_CopyPrimaryLight(record(c.type, c.start, c.end), &out);
    EXPECT_FLOAT_EQ(out.fadeOffset[0], c.scale) << int(c.type) << " " << c.start << " " << c.end;
    EXPECT_FLOAT_EQ(out.fadeOffset[1], c.bias) << int(c.type) << " " << c.start << " " << c.end;
  }
}

TEST(PrimaryLightCopy, FieldsLandWhereTheSceneLightReadsThem) {
  SceneLight out{};
  out.slot = 9;
  out.nearDist = 4.0f;
  out.farLength = 6.0f;
  R_CopyPrimaryLight(record(R_LIGHT_SPOT, 0.0f, 1.0f), &out);
  EXPECT_EQ(out.type, R_LIGHT_SPOT);
  // The map's first byte after the type is the shadow byte, its second the
  // falloff byte: the scene light keeps them the other way round.
  EXPECT_EQ(out.dynamicShadow, 1);
  EXPECT_EQ(out.inverseSquare, 0);
  EXPECT_EQ(out.primaryFlags, 0x5A);
  EXPECT_EQ(out.dopl, 0);
  EXPECT_EQ(out.exponent, 7);
  for (int k = 0; k < 3; ++k) {
    EXPECT_FLOAT_EQ(out.color[k], 0.1f + float(k));
    EXPECT_FLOAT_EQ(out.dir[k], 1.1f + float(k));
    EXPECT_FLOAT_EQ(out.size[k], 2.1f + float(k));
    EXPECT_FLOAT_EQ(out.origin[k], 3.1f + float(k));
    EXPECT_FLOAT_EQ(out.physicalSize[k], 4.1f + float(k));
  }
  EXPECT_FLOAT_EQ(out.physicalSizeW, 5.5f);
  EXPECT_FLOAT_EQ(out.radius, 300.0f);
  EXPECT_FLOAT_EQ(out.cosOuter, 0.5f);
  EXPECT_FLOAT_EQ(out.cosInner, 0.75f);
  const float cookie[8] = {out.cucolorisRotation, out.cucolorisRotationSpeed, out.cucolorisScrollSpeed[0],
                           out.cucolorisScrollSpeed[1], out.diffuseW, out.specularW,
                           out.cucolorisScroll[0], out.cucolorisScroll[1]};
  for (int k = 0; k < 8; ++k) EXPECT_FLOAT_EQ(cookie[k], 10.0f + float(k)) << k;
  // No name: no definition. The slot and the near and far values stay.
  EXPECT_EQ(out.def, nullptr);
  EXPECT_EQ(out.slot, 9);
  EXPECT_FLOAT_EQ(out.nearDist, 4.0f);
  EXPECT_FLOAT_EQ(out.farLength, 6.0f);
}

// A volume around the light's origin with half-width 10 on every axis and
// one plane z = 0 of half-width 3.
GfxLightVolume cube() {
  GfxLightVolume v{};
  for (float& w : v.halfWidths) w = 10.0f;
  return v;
}
const GfxLightSlab FLOOR_SLAB{{0.0f, 0.0f, 1.0f}, 0.0f, 3.0f};

TEST(LightVolumes, BoxOutsideAVolume) {
  GfxLightVolume v = cube();
  v.slabCount = 1;
  v.slabs = &FLOOR_SLAB;
  struct Case {
    float centre[3], half[3];
    bool outside;
    const char* what;
  };
  const Case cases[] = {
      {{0, 0, 0}, {1, 1, 1}, false, "the centre"},
      // Along x: |15| against 5 + 10 touches the slab: outside.
      {{15, 0, 0}, {5, 1, 1}, true, "touching the x slab"},
      {{14.9f, 0, 0}, {5, 1, 1}, false, "just inside the x slab"},
      // The x + y axis: 8 + 8 = 16 against 1 + 1 + 10.
      {{8, 8, 0}, {1, 1, 1}, true, "past the x + y slab"},
      {{8, -8, 0}, {1, 1, 1}, true, "past the x - y slab"},
      {{0, 6, -6}, {1, 1, 1}, true, "past the y - z slab"},
      {{5, 5, 0}, {1, 1, 1}, false, "inside the diagonal slabs"},
      // The plane: |z| against half-size 2 + half-width 3.
      {{0, 0, 5}, {1, 1, 2}, true, "touching the plane's slab"},
      {{0, 0, 4.5f}, {1, 1, 2}, false, "inside the plane's slab"},
  };
  for (const Case& c : cases) EXPECT_EQ(R_BoxOutsideLightVolume(&v, c.centre, c.half), c.outside) << c.what;
  // Centres on the axes move the slabs: a volume centred on x = 20.
  GfxLightVolume moved = cube();
  const float centres[9] = {20, 0, 0, 20, 20, 20, 20, 0, 0};
  std::memcpy(moved.centres, centres, sizeof(centres));
  const float at[3] = {20, 0, 0}, half[3] = {1, 1, 1};
  EXPECT_FALSE(R_BoxOutsideLightVolume(&moved, at, half));
  const float origin[3] = {0, 0, 0};
  EXPECT_TRUE(R_BoxOutsideLightVolume(&moved, origin, half));
}

TEST(LightVolumes, AListExcludesOnlyWhenEveryVolumeDoes) {
  GfxLightVolume volumes[2] = {cube(), cube()};
  const float centres[9] = {100, 0, 0, 100, 100, 100, 100, 0, 0};
  std::memcpy(volumes[1].centres, centres, sizeof(centres));
  const float lightOrigin[3] = {1000, 0, 0}, half[3] = {1, 1, 1};
  const float nearFirst[3] = {1000, 0, 0}, nearSecond[3] = {1100, 0, 0}, away[3] = {1050, 0, 0};
  // No volumes: nothing is excluded.
  EXPECT_FALSE(R_BoxOutsideLightVolumes(nullptr, 0, lightOrigin, away, half));
  EXPECT_FALSE(R_BoxOutsideLightVolumes(volumes, 0, lightOrigin, away, half));
  EXPECT_FALSE(R_BoxOutsideLightVolumes(volumes, 2, lightOrigin, nearFirst, half));
  EXPECT_FALSE(R_BoxOutsideLightVolumes(volumes, 2, lightOrigin, nearSecond, half));
  EXPECT_TRUE(R_BoxOutsideLightVolumes(volumes, 2, lightOrigin, away, half));
  EXPECT_TRUE(R_BoxOutsideLightVolumes(volumes, 1, lightOrigin, nearSecond, half));
}

// Lights 0 (none), 1 the sun, 2 a spot at (0, 0, 100) shining down with a
// 60-degree half angle, 3 an omni light at (500, 0, 0) of radius 50; light
// sets: 0 none, 1 {3, 1}. Surfaces: 0 under the spot, 1 beside the omni
// light, 2 far from both, 3 far away but keeping its baked set 1.
class ReachingLights : public ::testing::Test {
 protected:
  void SetUp() override {
    lights_.resize(4);
    lights_[1].type = R_WORLD_LIGHT_DIRECTIONAL;
    lights_[2].type = R_LIGHT_SPOT;
    lights_[2].dir[2] = 1.0f;
    lights_[2].origin[2] = 100.0f;
    lights_[2].radius = 200.0f;
    lights_[2].coneCos = 0.5f;
    lights_[3].type = R_LIGHT_OMNI;
    lights_[3].origin[0] = 500.0f;
    lights_[3].radius = 50.0f;
    lights_[3].coneCos = -1.0f;
    sets_.resize(2);
    sets_[1] = GfxLightSet{2, 0, {3, 1, 0, 0}};
    keeps_.assign(480, 0);  // a material record: only its flags byte set
    keeps_[8] = 0x02;
    surfaces_.resize(4);
    bounds_.resize(4);
    drawSurfs_.resize(4);
    place(0, 0, 0, 0);
    place(1, 520, 0, 0);
    place(2, -3000, 0, 0);
    place(3, 9000, 0, 0);
    surfaces_[3].material = reinterpret_cast<const Material*>(keeps_.data());
    surfaces_[3].lighting[2] = 1;
    for (DrawSurf& d : drawSurfs_) d.fields = 1ull << 25;  // every surface casts
    world_.primaryLights = lights_.data();
    world_.primaryLightCount = 4;
    world_.sunLightCount = 1;
    world_.staticLightCount = 1;
    world_.lightSets = sets_.data();
    world_.lightSetCount = 2;
    world_.surfaces = surfaces_.data();
    world_.surfaceCount = 4;
    world_.bounds = bounds_.data();
    world_.drawSurfs = drawSurfs_.data();
  }
  void TearDown() override { R_BuildPrimaryLightSurfaceLists(nullptr); }
  void place(size_t s, float x, float y, float z) {
    bounds_[s].centre[0] = x;
    bounds_[s].centre[1] = y;
    bounds_[s].centre[2] = z;
    bounds_[s].radius = 8;
  }
  std::vector<uint32_t> reaching(uint32_t s) {
    calls_.clear();
    const float mins[3] = {bounds_[s].centre[0] - 8, bounds_[s].centre[1] - 8, bounds_[s].centre[2] - 8};
    const float maxs[3] = {bounds_[s].centre[0] + 8, bounds_[s].centre[1] + 8, bounds_[s].centre[2] + 8};
    R_ForEachLightReachingSurface(&world_, surfaces_[s], mins, maxs, s, [](GfxWorldFront*, uint32_t light, uint32_t) {
      calls_.push_back(light);
    });
    return calls_;
  }
  static std::vector<uint32_t> calls_;
  std::vector<GfxWorldPrimaryLight> lights_;
  std::vector<GfxLightSet> sets_;
  std::vector<uint8_t> keeps_;
  std::vector<GfxSurface> surfaces_;
  std::vector<GfxSurfaceBounds> bounds_;
  std::vector<DrawSurf> drawSurfs_;
  GfxWorldFront world_{};
};
std::vector<uint32_t> ReachingLights::calls_;

TEST_F(ReachingLights, SurfacesGetTheLightsThatReachThem) {
  EXPECT_EQ(reaching(0), (std::vector<uint32_t>{2}));
  EXPECT_EQ(reaching(1), (std::vector<uint32_t>{3}));
  EXPECT_TRUE(reaching(2).empty());
  // A baked set is taken whole, in record order, without any test.
  EXPECT_EQ(reaching(3), (std::vector<uint32_t>{3, 1}));
  // Above the spot light, inside its radius but out of its cone.
  place(0, 0, 0, 180);
  EXPECT_TRUE(reaching(0).empty());
  place(0, 0, 0, 0);
  // A volume that does not hold the surface keeps the spot from it.
  GfxLightVolume volume = cube();
  lights_[2].volumes = &volume;
  lights_[2].volumeCount = 1;
  EXPECT_TRUE(reaching(0).empty());
  const float centres[9] = {0, 0, -100, 0, 0, -100, 100, -100, 100};  // the point (0, 0, -100)
  std::memcpy(volume.centres, centres, sizeof(centres));
  EXPECT_EQ(reaching(0), (std::vector<uint32_t>{2}));
}

TEST_F(ReachingLights, ShadowListsHoldTheCastersOfEachLight) {
  drawSurfs_[1].fields = 0;  // beside the omni light, but casts no shadow
  R_BuildPrimaryLightSurfaceLists(&world_);
  ASSERT_NE(world_.shadowSurfaceLists, nullptr);
  const GfxLightSurfaceList* lists = world_.shadowSurfaceLists;
  EXPECT_EQ(lists[0].count, 0u);
  ASSERT_EQ(lists[1].count, 1u);  // the baked set's sun
  EXPECT_EQ(lists[1].surfaces[0], 3u);
  ASSERT_EQ(lists[2].count, 1u);
  EXPECT_EQ(lists[2].surfaces[0], 0u);
  ASSERT_EQ(lists[3].count, 1u);
  EXPECT_EQ(lists[3].surfaces[0], 3u);
  // A full list takes no more; a light past the count has none.
  R_AppendLightSurface(&world_, 2, 7);
  EXPECT_EQ(lists[2].count, 1u);
  R_AppendLightSurface(&world_, 9, 7);
  EXPECT_EQ(lists[0].surfaces, nullptr);
  R_AppendLightSurface(&world_, 0, 7);
  EXPECT_EQ(lists[0].count, 0u);
}

// The world checks of the map's light-volume table: every light's range
// inside the table, every value finite, planes where a count names them.
class LightVolumeChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    for (GfxLightVolume& v : volumes_) {
      v = GfxLightVolume{};
      for (int32_t a = 0; a < 9; ++a) v.halfWidths[a] = 100.0f;
    }
    slabs_[0] = GfxLightSlab{{0.0f, 0.0f, 1.0f}, 4.0f, 20.0f};
    slabs_[1] = GfxLightSlab{{1.0f, 0.0f, 0.0f}, 0.0f, 50.0f};
    volumes_[2].slabCount = 2;
    volumes_[2].slabs = slabs_;
    // Light 0 none, light 1 volume 0, light 2 volumes 1 and 2.
    const uint32_t ranges[3][2] = {{0, 0}, {0, 1}, {1, 2}};
    std::memcpy(ranges_, ranges, sizeof(ranges_));
    world_ = GfxWorldFront{};
    world_.primaryLightCount = 3;
    world_.lightVolumes = GfxWorldLightVolumes{3, volumes_, 3, ranges_};
  }

 public:  // the damage cases below reach in
  GfxWorldFront world_{};
  GfxLightVolume volumes_[3]{};
  GfxLightSlab slabs_[2]{};
  uint32_t ranges_[3][2]{};
};

TEST_F(LightVolumeChecks, TablesLeavingTheirBoundsOrNotFiniteAreRefused) {
  char error[160] = "";
  ASSERT_TRUE(R_CheckWorld(&world_, error, sizeof(error))) << error;
  // A light of count 0 may name any first volume; the end is what counts.
  ranges_[0][0] = 3;
  EXPECT_TRUE(R_CheckWorld(&world_, error, sizeof(error))) << error;
  struct Case {
    void (*damage)(LightVolumeChecks&);
    const char* message;
  };
  const Case cases[] = {
      {[](LightVolumeChecks& t) { t.ranges_[2][1] = 3; }, "primary light 2 names light volumes past the 3 of the table"},
      {[](LightVolumeChecks& t) { t.ranges_[1][0] = 3; }, "primary light 1 names light volumes past the 3 of the table"},
      // first + count wraps around 32 bits: still past the table.
      {[](LightVolumeChecks& t) { t.ranges_[2][0] = 0xFFFFFFFFu; }, "primary light 2 names light volumes past the 3 of the table"},
      {[](LightVolumeChecks& t) { t.world_.lightVolumes.volumeCount = 1; },
       "primary light 2 names light volumes past the 1 of the table"},
      {[](LightVolumeChecks& t) { t.volumes_[1].centres[4] = std::numeric_limits<float>::quiet_NaN(); },
       "light volume 1 holds a value that is not finite"},
      {[](LightVolumeChecks& t) { t.volumes_[0].halfWidths[8] = std::numeric_limits<float>::infinity(); },
       "light volume 0 holds a value that is not finite"},
      {[](LightVolumeChecks& t) { t.slabs_[1].halfThickness = -std::numeric_limits<float>::infinity(); },
       "light volume 2 holds a value that is not finite"},
      {[](LightVolumeChecks& t) { t.slabs_[0].normal[1] = std::numeric_limits<float>::quiet_NaN(); },
       "light volume 2 holds a value that is not finite"},
      {[](LightVolumeChecks& t) { t.volumes_[2].slabs = nullptr; }, "light volume 2 has no plane list"},
      {[](LightVolumeChecks& t) { t.world_.lightVolumes.volumes = nullptr; }, "no light volume records for 3 volumes"},
      {[](LightVolumeChecks& t) { t.world_.lightVolumes.ranges = nullptr; }, "no light volume ranges for 3 primary lights"},
      {[](LightVolumeChecks& t) { t.world_.lightVolumes.volumeCount = R_MAX_LIGHT_VOLUMES + 1; },
       "4097 light volumes (at most 4096)"},
  };
  for (const Case& c : cases) {
    SetUp();
    c.damage(*this);
    std::snprintf(error, sizeof(error), "(unset)");
    EXPECT_FALSE(R_CheckWorld(&world_, error, sizeof(error))) << c.message;
    EXPECT_STREQ(error, c.message);
  }
}

}  // namespace
