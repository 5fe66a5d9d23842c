// Colour look-up tables: the byte blend, the film bake of the whole cube
// against a double-precision evaluation, the asset lookups and the identity,
// and on the recording device the per-view pairs, the skipped update and
// the uploads (unbaked and baked).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <cstring>
#include <string>
#include <vector>

#include "core/dvars/dvar.h"
#include "platform/shim/d3d11/d3d11.h"
#include "renderer/back/draw/r_draw_context.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/back/post/r_clut.h"
#include "renderer/device/r_image.h"
#include "renderer/front/r_scene.h"
#include "renderer/front/r_view.h"
#include "support/renderer/test_render_device.h"

namespace {

// The shift by 8 truncates, so the exact halves in these rows round down. At t = 0.5, w = 128 and
// the first byte is (0 x 128 + 255 x 128) >> 8 = 127, not 128. At t = 0.25, w = 64 and the third
// is (50 x 192 + 100 x 64) >> 8 = 62, from 62.5. The fourth byte is 7 on both sides, so no weight
// may move it.
TEST(ClutBlend, TheFractionMovesEachByteByItsRoundedWeight) {
  const uint8_t a[4] = {255, 0, 100, 7};
  struct Case {
    float t;
    uint8_t want[4];
  };
  // w = floor(t x 256 + 0.5); B = (B (256 - w) + A w) >> 8 from B = (0, 255, 50, 7).
  const Case cases[] = {
      {1.0f, {255, 0, 100, 7}},   // copies
      {1.5f, {255, 0, 100, 7}},   // above one copies as well
      {0.5f, {127, 127, 75, 7}},  // w = 128: half-way
      {0.25f, {63, 191, 62, 7}},  // w = 64
      {0.0f, {0, 255, 50, 7}},    // left alone
      {-1.0f, {0, 255, 50, 7}},
  };
  for (const Case& c : cases) {
    // The blend writes its result over b, so each case needs a fresh copy of the starting bytes.
    uint8_t b[4] = {0, 255, 50, 7};
    R_BlendClutBytes(a, b, sizeof(b), c.t);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(b[i], c.want[i]) << "t " << c.t << " byte " << i;
  }
}

// The film transform in double precision, rounded and clamped.
uint8_t referenceBake(const uint8_t* texel, int channel, const GfxClutFilm& f) {
  const double r = texel[0] / 255.0, g = texel[1] / 255.0, b = texel[2] / 255.0;
  const double x = texel[channel] / 255.0;
  // Luma uses the Rec. 601 weights. They sum to 1, so a grey texel's luma equals its channels.
  const double lum = 0.299 * r + 0.587 * g + 0.114 * b;
  // The fourth entries of a and b belong to no colour channel: they give the weight d, linear in
  // luma, that pulls a channel toward luma. At d = 0 the channel stays as it is, at d = 1 it
  // becomes grey.
  const double d = double(f.a[3]) * lum + double(f.b[3]);
  const double poly = (double(f.c[channel]) * lum + double(f.a[channel])) * lum + double(f.b[channel]);
  const double out = ((lum - x) * d + x) * poly + double(f.e[channel]);
  // Adding 0.5 before the floor rounds halves upward, for negative values too.
  const double v = std::floor(out * 255.0 + 0.5);
  // The clamp has to come before the cast, because converting a double outside the range of
  // uint8_t is undefined.
  return v < 0.0 ? 0 : v > 255.0 ? 255 : uint8_t(v);
}

// Black and white show both clamps. Black has luma 0, so red is its offset alone: -0.05 x 255 is
// below zero and gives 0. White has luma 1, so red is (0.6 + 0.9) + 0.05 - 0.05 = 1.5 and gives
// 255.
GfxClutFilm strongFilm() {
  // Strong enough that the output crosses both ends of the byte range.
  GfxClutFilm f{};
  const float a[4] = {0.9f, 1.2f, -0.4f, 0.35f}, b[4] = {0.05f, -0.1f, 0.2f, 0.25f};
  // The reference never reads the fourth entries of c and e. The 9s there make a bake that mixed
  // them into a channel disagree with it.
  const float c[4] = {0.6f, -0.7f, 1.3f, 9.0f}, e[4] = {-0.05f, 0.1f, 0.02f, 9.0f};
  std::memcpy(f.a, a, sizeof(a));
  std::memcpy(f.b, b, sizeof(b));
  std::memcpy(f.c, c, sizeof(c));
  std::memcpy(f.e, e, sizeof(e));
  return f;
}

TEST(ClutBake, EveryTexelOfTheCubeIsTheTransformRoundedAndClamped) {
  const Clut* id = R_IdentityClut();
  // The loops below step through the table with R_CLUT_EDGE as its row length, so another width
  // would pair the wrong texels.
  ASSERT_EQ(id->dimension0, R_CLUT_EDGE);
  const GfxClutFilm film = strongFilm();
  // Pitches wider than the packed rows: the writer must follow them.
  const size_t row = R_CLUT_EDGE * 4 + 64, slice = row * R_CLUT_EDGE + 256;
  // The fill value marks bytes the writer has not touched, which the padding check below relies
  // on.
  std::vector<uint8_t> out(slice * R_CLUT_EDGE, 0xAB);
  R_WriteClutTexels(id->table, R_CLUT_EDGE, R_CLUT_EDGE, R_CLUT_EDGE, out.data(), row, slice, &film);
  // Differences are counted rather than expected one by one, so a broken bake reports one failure
  // instead of up to one for every byte of the cube.
  uint32_t clampedLow = 0, clampedHigh = 0, mismatches = 0;
  for (uint32_t z = 0; z < R_CLUT_EDGE; ++z)
    for (uint32_t y = 0; y < R_CLUT_EDGE; ++y)
      for (uint32_t x = 0; x < R_CLUT_EDGE; ++x) {
        const uint8_t* in = id->table + ((z * R_CLUT_EDGE + y) * R_CLUT_EDGE + x) * 4;
        const uint8_t* got = out.data() + z * slice + y * row + x * 4;
        for (int c = 0; c < 3; ++c) {
          const uint8_t want = referenceBake(in, c, film);
          mismatches += got[c] != want;
          clampedLow += want == 0;
          clampedHigh += want == 255;
        }
        // Alpha is not part of the film transform; the bake must write it as opaque.
        mismatches += got[3] != 255;
      }
  EXPECT_EQ(mismatches, 0u);
  EXPECT_GT(clampedLow, 0u) << "the film reaches below 0";
  EXPECT_GT(clampedHigh, 0u) << "and above 1";
  // The padding between rows is not written.
  EXPECT_EQ(out[R_CLUT_EDGE * 4], 0xAB);
  // A row of odd length bakes its last texel alone, to the same bytes.
  const uint8_t odd[3 * 4] = {10, 200, 30, 0, 255, 255, 255, 0, 128, 64, 1, 0};
  // The output has room for a whole cube although the input is three texels, because the writer
  // also blackens what the table does not cover.
  std::vector<uint8_t> small(R_CLUT_BYTES);
  R_WriteClutTexels(odd, 3, 1, 1, small.data(), R_CLUT_EDGE * 4, R_CLUT_EDGE * R_CLUT_EDGE * 4, &film);
  for (int t = 0; t < 3; ++t)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(small[t * 4 + c], referenceBake(odd + t * 4, c, film)) << t << " " << c;
}

TEST(ClutBake, TheGradingRowsBecomeTheBakesCoefficients) {
  // Each entry holds its own index, so a swapped row or column shows up as a wrong number. Entries
  // 0 to 3 go to b, 4 to 7 to a, 8 to 11 to c and 12 to 15 to e; c[2] is therefore 8 + 2 = 10.
  float grading[16];
  for (int i = 0; i < 16; ++i) grading[i] = float(i);
  GfxClutFilm f;
  R_ClutFilmFromGrading(grading, &f);
  // Constant row first, then the linear and quadratic rows, then the offset.
  EXPECT_EQ(f.b[0], 0.0f);
  EXPECT_EQ(f.b[3], 3.0f);
  EXPECT_EQ(f.a[0], 4.0f);
  EXPECT_EQ(f.a[3], 7.0f);
  EXPECT_EQ(f.c[2], 10.0f);
  EXPECT_EQ(f.e[1], 13.0f);
}

TEST(ClutTexels, ATableOfAnotherShapeFillsItsOverlapAndLeavesTheRestBlack) {
  // A 2 x 2 x 2 table (the content's small identity) into the cube.
  uint8_t small[2 * 2 * 2 * 4];
  // The values run from 1 to 32. None is zero, so a copied byte cannot be mistaken for black fill.
  for (uint32_t i = 0; i < sizeof(small); ++i) small[i] = uint8_t(i + 1);
  const size_t row = R_CLUT_EDGE * 4, slice = row * R_CLUT_EDGE;
  std::vector<uint8_t> out(R_CLUT_BYTES, 0xCD);
  R_WriteClutTexels(small, 2, 2, 2, out.data(), row, slice, nullptr);
  // A source row is 2 texels x 4 bytes = 8 bytes and a source slice is 16, while the output moves
  // by its own row and slice pitches.
  EXPECT_EQ(std::memcmp(out.data(), small, 8), 0) << "row 0 of slice 0";
  EXPECT_EQ(std::memcmp(out.data() + row, small + 8, 8), 0) << "row 1 of slice 0";
  EXPECT_EQ(std::memcmp(out.data() + slice, small + 16, 8), 0) << "row 0 of slice 1";
  // Byte 8 is the first one past the copied pair in row 0, and 2 x slice is the start of the first
  // slice the table does not reach.
  EXPECT_EQ(out[8], 0);
  EXPECT_EQ(out[2 * slice], 0);
  EXPECT_EQ(out[R_CLUT_BYTES - 1], 0);
  // No table at all: black.
  std::fill(out.begin(), out.end(), 0xCD);
  R_WriteClutTexels(nullptr, 32, 32, 32, out.data(), row, slice, nullptr);
  for (uint8_t v : out) ASSERT_EQ(v, 0);
}

// ---- lookups ----

struct FakeZone {
  // The tables below take their pointers from cube and tiny, and members are initialised in
  // declaration order, so both must stay declared ahead of them. Copying a FakeZone would leave
  // the copy's tables pointing into the original.
  std::vector<uint8_t> cube = std::vector<uint8_t>(R_CLUT_BYTES, 9);
  uint8_t tiny[32] = {};
  Clut identity{R_CLUT_EDGE, R_CLUT_EDGE, R_CLUT_EDGE, {}, cube.data(), "clut_identity"};
  Clut smallIdentity{2, 2, 2, {}, tiny, "clut_identity"};
  Clut night{R_CLUT_EDGE, R_CLUT_EDGE, R_CLUT_EDGE, {}, cube.data(), "clut_night"};
  bool smallOne = false;
  std::vector<std::string> asked;
};
// The hook is a plain function pointer and cannot carry state, so the zone reaches it through this
// global. It must be set whenever fakeFind can be called, since that dereferences it unchecked.
FakeZone* g_zone = nullptr;
const Clut* fakeFind(const char* name) {
  g_zone->asked.push_back(name);
  if (std::strcmp(name, "clut_identity") == 0) return g_zone->smallOne ? &g_zone->smallIdentity : &g_zone->identity;
  if (std::strcmp(name, "clut_night") == 0) return &g_zone->night;
  return nullptr;
}

TEST(ClutAssets, LookupsGoThroughTheDatabaseAndTheIdentityIsAlwaysWhole) {
  FakeZone zone;
  g_zone = &zone;
  static constexpr RClutAssetHooks HOOKS{fakeFind};
  R_SetClutAssetHooks(&HOOKS);
  EXPECT_EQ(R_FindClut("clut_night"), &zone.night);
  EXPECT_EQ(R_FindClut("clut_day"), nullptr);
  EXPECT_EQ(R_FindVisionSetClut("night"), &zone.night);
  EXPECT_EQ(zone.asked.back(), "clut_night");
  // R_CLUT_NAME_SIZE characters cannot fit together with the prefix and terminator. A shortened
  // name could match a different asset, so the lookup has to fail instead.
  EXPECT_EQ(R_FindVisionSetClut(std::string(R_CLUT_NAME_SIZE, 'x').c_str()), nullptr) << "too long: not cut";
  EXPECT_EQ(zone.asked.size(), 3u) << "the over-long name is never looked up";
  // The identity is held from one load to the next, so every change to the zone or the hooks needs
  // a new load before it shows.
  R_LoadIdentityClut();
  EXPECT_EQ(R_IdentityClut(), &zone.identity);
  // The record gets the identity's texels.
  std::vector<uint8_t> pixels(R_CLUT_BYTES, 0);
  GfxColorLutBlendImage record{R_CLUT_EDGE, R_CLUT_EDGE, R_CLUT_EDGE, pixels.data()};
  R_CopyIdentityClut(&record);
  EXPECT_EQ(pixels, zone.cube);
  // A content identity that is not a whole cube gives way to the
  // renderer's own: the composite always has 32768 texels to read.
  zone.smallOne = true;
  R_LoadIdentityClut();
  const Clut* own = R_IdentityClut();
  EXPECT_NE(own, &zone.smallIdentity);
  EXPECT_EQ(own->dimension0, R_CLUT_EDGE);
  // The texel is x = 16, y = 31, z = 3: red follows x, green y and blue z. The division truncates,
  // so red is 4080 / 31 = 131 and blue 765 / 31 = 24.
  const uint8_t* texel = own->table + ((3u * R_CLUT_EDGE + 31u) * R_CLUT_EDGE + 16u) * 4;
  EXPECT_EQ(texel[0], 16 * 255 / 31);
  EXPECT_EQ(texel[1], 255);
  EXPECT_EQ(texel[2], 3 * 255 / 31);
  EXPECT_EQ(texel[3], 255);
  R_SetClutAssetHooks(nullptr);
  // The zone lives on this test's stack. Removing the hooks and loading again leaves the renderer
  // with its own table, not a pointer into the zone, and must happen before g_zone is cleared.
  R_LoadIdentityClut();
  EXPECT_EQ(R_IdentityClut(), own);
  EXPECT_EQ(R_FindClut("clut_night"), nullptr);
  g_zone = nullptr;
}

// ---- on the recording device ----

class ClutDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    TestStartRenderDevice("640x480");
    source = std::make_unique<GfxSourceState>();
    R_InitSourceState(source.get(), R_GetCodeInputTemplate(), false);
    blendTexels.assign(R_CLUT_BYTES, 0);
    // The record points into blendTexels, so this comes after the assign. Resizing the vector
    // later could leave the pointer dangling; tests only overwrite its contents.
    blendImage = {R_CLUT_EDGE, R_CLUT_EDGE, R_CLUT_EDGE, blendTexels.data()};
  }
  void TearDown() override {
    Dvar_SetBoolByName("r_clutCompositeVisionSet", true);
    TestStopRenderDevice();
  }
  GfxImage* bound() const { return R_GetCodeTexture(source.get(), TEXTURE_SRC_CODE_CLUT, nullptr); }
  static std::vector<uint8_t> texels(GfxImage* image) {
    std::vector<uint8_t> out;
    // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
    // returns one. A null image skips the read and yields an empty vector.
    EXPECT_TRUE(image && image->texture && ShimD3D_ReadTexels(image->texture, 0, &out));
    return out;
  }
  std::unique_ptr<GfxSourceState> source;
  std::vector<uint8_t> blendTexels;
  GfxColorLutBlendImage blendImage{};
};

TEST_F(ClutDevice, TheDevicesStartMakesFourPairsOfVolumeTextures) {
  for (int32_t v = 0; v < R_CLUT_VIEWS; ++v)
    for (int32_t i = 0; i < 2; ++i) {
      GfxImage* image = R_GetClutTexture(v, i);
      ASSERT_NE(image, nullptr) << v << " " << i;
      ASSERT_NE(image->texture, nullptr);
      EXPECT_EQ(image->width, R_CLUT_EDGE);
      EXPECT_EQ(image->height, R_CLUT_EDGE);
      EXPECT_EQ(image->depth, R_CLUT_EDGE);
      EXPECT_EQ(image->format, R_CLUT_FORMAT);
      EXPECT_EQ(image->mapType, MAPTYPE_3D);
      // Names number the textures across the views: view 3, index 1 is $clut7.
      EXPECT_EQ(std::string(image->name), "$clut" + std::to_string(v * 2 + i));
    }
  EXPECT_EQ(R_GetClutTexture(R_CLUT_VIEWS, 0), nullptr);
  EXPECT_EQ(R_GetClutTexture(0, 2), nullptr);
}

TEST_F(ClutDevice, EachViewBindsItsOwnPairAlternately) {
  Dvar_SetBoolByName("r_clutCompositeVisionSet", false);
  std::vector<GfxImage*> seen;
  for (int32_t v = 0; v < R_CLUT_VIEWS; ++v) {
    GfxClutViewInput in{};
    in.viewIndex = v;
    in.blend = true;
    in.blended = &blendImage;
    in.t = 1.0f;
    for (int32_t pass = 0; pass < 3; ++pass) {
      // The next index is read before the update, which writes that texture and then flips it.
      // Three passes use 0, 1, 0, so the third shows the wrap back to the first.
      EXPECT_EQ(R_GetClutNextIndex(v), uint32_t(pass & 1));
      EXPECT_TRUE(R_UpdateViewClutFrom(&in, source.get()));
      EXPECT_EQ(bound(), R_GetClutTexture(v, pass & 1)) << "view " << v << " pass " << pass;
      // The third pass binds the first texture again and would count as a duplicate.
      if (pass < 2) seen.push_back(bound());
    }
  }
  // Eight distinct textures: no view reads another's.
  std::sort(seen.begin(), seen.end());
  // std::unique only finds equal neighbours, hence the sort. It does not shrink the vector, so the
  // size below is still the number of textures pushed.
  EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
  EXPECT_EQ(seen.size(), 8u);
}

TEST_F(ClutDevice, WithBothFlagsOffNothingIsUploadedOrBound) {
  Dvar_SetBoolByName("r_clutCompositeVisionSet", false);
  // The marker's address matches no real texture, so finding it still bound proves that the update
  // left the binding alone.
  GfxImage marker{};
  R_SetCodeImageTexture(source.get(), TEXTURE_SRC_CODE_CLUT, &marker, 0);
  GfxClutViewInput in{};
  in.blended = &blendImage;
  EXPECT_FALSE(R_UpdateViewClutFrom(&in, source.get()));
  EXPECT_EQ(bound(), &marker);
  EXPECT_EQ(R_GetClutNextIndex(0), 0u);
}

TEST_F(ClutDevice, TheBlendIsUploadedAndTheIdentityWithoutIt) {
  Dvar_SetBoolByName("r_clutCompositeVisionSet", false);
  // The target table: every byte 200; the record starts at 100.
  std::vector<uint8_t> target(R_CLUT_BYTES, 200);
  const Clut lut{R_CLUT_EDGE, R_CLUT_EDGE, R_CLUT_EDGE, {}, target.data(), "clut_target"};
  std::fill(blendTexels.begin(), blendTexels.end(), 100);
  GfxClutViewInput in{};
  in.blend = true;
  in.source = &lut;
  in.blended = &blendImage;
  in.t = 0.5f;
  ASSERT_TRUE(R_UpdateViewClutFrom(&in, source.get()));
  // With w = 128 each byte becomes (100 x 128 + 200 x 128) >> 8 = 150. The result stays in the
  // view's record, so a further update would start from 150.
  EXPECT_EQ(blendTexels[0], 150) << "moved half-way in place";
  EXPECT_EQ(texels(bound()), blendTexels);
  // The composite on and no blend: the identity, unbaked without the
  // view's film tweak (the discarded mapping is filled all the same).
  Dvar_SetBoolByName("r_clutCompositeVisionSet", true);
  in.blend = false;
  in.filmTweak = false;
  ASSERT_TRUE(R_UpdateViewClutFrom(&in, source.get()));
  const Clut* id = R_IdentityClut();
  EXPECT_EQ(texels(bound()), std::vector<uint8_t>(id->table, id->table + R_CLUT_BYTES));
}

TEST_F(ClutDevice, TheCompositeBakesTheViewsFilmIntoTheUpload) {
  Dvar_SetBoolByName("r_clutCompositeVisionSet", true);
  GfxClutViewInput in{};
  in.viewIndex = 2;
  in.filmTweak = true;
  in.film = strongFilm();
  ASSERT_TRUE(R_UpdateViewClutFrom(&in, source.get()));
  const std::vector<uint8_t> got = texels(bound());
  ASSERT_EQ(got.size(), size_t(R_CLUT_BYTES));
  const Clut* id = R_IdentityClut();
  std::vector<uint8_t> want(R_CLUT_BYTES);
  // This repeats the upload's bake with tightly packed pitches. The writer itself is checked
  // against the double-precision reference above, so here only the choice of table and film is in
  // question.
  R_WriteClutTexels(id->table, R_CLUT_EDGE, R_CLUT_EDGE, R_CLUT_EDGE, want.data(), R_CLUT_EDGE * 4,
                    R_CLUT_EDGE * R_CLUT_EDGE * 4, &in.film);
  EXPECT_EQ(got, want);
  // Without this, a film that changed nothing would let an unbaked upload pass.
  EXPECT_NE(got, std::vector<uint8_t>(id->table, id->table + R_CLUT_BYTES));
}

TEST_F(ClutDevice, TheViewsRecordCarriesTheTableAndTheFilm) {
  GfxViewInfo view{};
  std::vector<uint8_t> target(R_CLUT_BYTES, 1);
  const Clut lut{R_CLUT_EDGE, R_CLUT_EDGE, R_CLUT_EDGE, {}, target.data(), "clut_target"};
  view.viewIndex = 3;
  view.setup.colorLut = RefDefColorLut{&lut, &blendImage, 1.0f, 1};
  view.setup.film.values[0] = 1.0f;
  for (int i = 0; i < 16; ++i) view.setup.film.grading[i] = 0.5f;
  Dvar_SetBoolByName("r_clutCompositeVisionSet", false);
  ASSERT_TRUE(R_UpdateViewClut(&view, source.get()));
  // The device is freshly started for each test, so view 3 begins with index 0.
  EXPECT_EQ(bound(), R_GetClutTexture(3, 0));
  // The record starts as zeros from SetUp, so the ones can only have come from the target table.
  EXPECT_EQ(blendTexels, target) << "t = 1 copies the target";
  EXPECT_FALSE(R_UpdateViewClut(nullptr, source.get()));
}

}  // namespace
