// Code constants, code textures and shader arguments: the name tables
// against the lists kept as test data, the class and code-texture tables,
// the record layout, versions that keep or wrap, the lazy matrix variants,
// and the errors and sampler caps of binding.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/math/math_matrix.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/draw/r_draw_context.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/device/r_image.h"
#include "support/expect_error.h"

namespace {

// Returns the non-empty lines in file order, so a line's index is the id it stands for. A file
// that can't be opened gives an empty list and no error here; the callers' size assertions catch
// that.
std::vector<std::string> readList(const char* file) {
  std::ifstream in(std::string(Q7_BACK_TEST_DATA) + "/" + file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// The size is asserted before each loop because the loops index the lists by id, and a short list
// would be read past its end. Each comparison sets a C string against a std::string, so it
// compares text, not addresses.
TEST(CodeInputNames, TheTablesAreTheFullListsInIdOrder) {
  const std::vector<std::string> constants = readList("code_constant_names.txt");
  ASSERT_EQ(constants.size(), R_CODE_CONSTANT_COUNT);
  for (uint32_t id = 0; id < R_CODE_CONSTANT_COUNT; ++id) EXPECT_EQ(R_CodeConstantName(id), constants[id]) << id;
  const std::vector<std::string> textures = readList("code_texture_names.txt");
  ASSERT_EQ(textures.size(), R_CODE_TEXTURE_COUNT);
  for (uint32_t id = 0; id < R_CODE_TEXTURE_COUNT; ++id) EXPECT_EQ(R_CodeTextureName(id), textures[id]) << id;
  // The count itself is the first id past the end; the lookups answer it with null instead of
  // reading beyond their tables.
  EXPECT_EQ(R_CodeConstantName(R_CODE_CONSTANT_COUNT), nullptr);
  EXPECT_EQ(R_CodeTextureName(R_CODE_TEXTURE_COUNT), nullptr);
}

// Literal numbers and enumerators reach the same text, which pins both sides: 35 and
// CONST_SRC_CODE_LIGHT_CUCOLORIS_ANIM3 must name one entry, so neither the enum nor the table can
// shift alone.
TEST(CodeInputNames, SpotChecksOfIdsAndNames) {
  struct Case {
    uint32_t id;
    const char* name;
  } constants[] = {
      {CONST_SRC_CODE_LIGHT_CUCOLORIS_ANIM3, "CONST_SRC_CODE_LIGHT_CUCOLORIS_ANIM3"},
      {35, "CONST_SRC_CODE_LIGHT_CUCOLORIS_ANIM3"},
      {64, "CONST_SRC_CODE_LIGHT_CUCOLORIS_ANIM_DB_ARRAY_0"},
      {71, "CONST_SRC_CODE_LIGHT_FALLOFF_PLACEMENT_DB_ARRAY_3"},
      {95, "CONST_SRC_CODE_POSTFX_CONTROLA"},
      {214, "CONST_SRC_CODE_FOG"},
      {CONST_SRC_CODE_DEPTH_FROM_CLIP, "CONST_SRC_CODE_DEPTH_FROM_CLIP"},
      {345, "CONST_SRC_CODE_DEPTH_FROM_CLIP"},
      {351, "CONST_SRC_CODE_INVERSE_TRANSPOSE_VIEW_MATRIX"},
      {381, "CONST_SRC_CODE_PREV_FRAME_INVERSE_WORLD_MATRIX"},
      {419, "CONST_SRC_CODE_INVERSE_TRANSPOSE_WORLD_VIEW_PROJECTION_MATRIX2"},
  };
  // EXPECT_STREQ is needed here: with two char pointers EXPECT_EQ compares addresses. The loop
  // after this one uses that on purpose, to show that its entries share one string.
  for (const Case& c : constants) EXPECT_STREQ(R_CodeConstantName(c.id), c.name) << c.id;
  // The sixteen reactive-motion entries point at one text.
  for (uint32_t id = 329; id < 345; ++id) EXPECT_EQ(R_CodeConstantName(id), R_CodeConstantName(329)) << id;
  // 344 is the last of the sixteen, 329 + 15; 345 already belongs to the next name.
  EXPECT_STREQ(R_CodeConstantName(344), "CONST_SRC_CODE_REACTIVEMOTION_CENTERS");
  EXPECT_STREQ(R_CodeTextureName(56), "TEXTURES_SRC_CODE_DEFAULT_DEPTH");
  EXPECT_EQ(TEXTURES_SRC_CODE_DEFAULT_DEPTH, 56);
  EXPECT_STREQ(R_CodeTextureName(TEXTURE_SRC_CODE_COMPOSITE_RESULT), "TEXTURE_SRC_CODE_COMPOSITE_RESULT");
  // Matrix ids run in groups of four variants: plain, inverse, transpose and inverse-transpose.
  // Ids 351 and 419 are both inverse-transposes and lie 68 apart, which is 17 groups, so the first
  // is in group 0 and the second in group 17.
  EXPECT_EQ(R_MatrixGroup(CONST_SRC_CODE_INVERSE_TRANSPOSE_VIEW_MATRIX), 0u);
  EXPECT_EQ(R_MatrixVariant(CONST_SRC_CODE_INVERSE_TRANSPOSE_VIEW_MATRIX), R_MATRIX_INVERSE_TRANSPOSE);
  EXPECT_EQ(R_MatrixGroup(CONST_SRC_CODE_WORLD_VIEW_PROJECTION_MATRIX2), 17u);
}

// Most of the class cases stand in pairs on the two sides of a boundary, such as 74 and 75 (class
// 1 to 2), 168 and 169 (2 to 1) or 375 and 376 (1 to 0). A range that is off by one id fails on
// one of the pair.
TEST(CodeInputTables, UpdateClassesAndCodeTextureDefaults) {
  struct Case {
    uint32_t id, updateClass;
  } classes[] = {{0, 1},   {74, 1},  {75, 2},  {81, 1},  {82, 0},  {126, 0}, {147, 2}, {148, 2}, {168, 2},
                 {169, 1}, {180, 1}, {307, 2}, {308, 0}, {313, 0}, {317, 1}, {344, 2}, {345, 1}, {375, 1},
                 {376, 0}, {419, 0}};
  for (const Case& c : classes) EXPECT_EQ(R_CodeConstantUpdateClass(c.id), c.updateClass) << c.id;
  struct Texture {
    uint32_t id;
    const char* sampler;
    uint8_t byte;
  } textures[] = {
      {0, nullptr, 0x01},
      {3, nullptr, 0xe2},
      {4, nullptr, 0x00},
      {6, "shadowmapSamplerSun", 0x65},
      {11, "shadowmapSamplerSpot3", 0x65},
      {26, "attenuationSampler3", 0x00},
      {27, "cucolorisSampler3", 0x62},
      {45, "TEXTURE_SRC_CODE_POINT_CLAMP", 0xe1},
      {52, "TEXTURE_SRC_CODE_TEXTURE_3", 0x62},
      {56, "defaultDepth", 0x65},
      {69, "ui3DSampler", 0x62},
  };
  for (const Texture& t : textures) {
    // An entry without a sampler name must give a null pointer, not an empty string, so it gets a
    // check of its own.
    if (t.sampler)
      EXPECT_STREQ(R_CodeTextureSamplerName(t.id), t.sampler) << t.id;
    else
      EXPECT_EQ(R_CodeTextureSamplerName(t.id), nullptr) << t.id;
    EXPECT_EQ(R_CodeTextureDefaultSampler(t.id), t.byte) << t.id;
  }
}

TEST(CodeInputTables, ShaderArgumentRecordAsStored) {
  // Kind 0 as bytes: kind, stages, register 12, the id 349 with rows 1-3.
  const uint8_t stages = SHADER_STAGE_VERTEX | SHADER_STAGE_PIXEL;
  // The layout is little-endian: bytes 8 and 9 are 0x5D, 0x01, which read as 0x015D = 349. Bytes
  // 10 and 11 hold the first row 1 and the row count 3, so rows 1, 2 and 3 are meant.
  const uint8_t bytes[16] = {0, stages, 12, 0, 0, 0, 0, 0, 0x5D, 0x01, 1, 3, 0, 0, 0, 0};
  ShaderArgument a;
  // The copy takes sizeof(a) bytes out of a 16-byte array, so the record must not grow beyond 16
  // bytes.
  std::memcpy(&a, bytes, sizeof(a));
  EXPECT_EQ(a.kind, SHADER_ARG_CODE_CONST);
  // 18 is 16 + 2, so the two stages take bits 4 and 1 of the mask.
  EXPECT_EQ(a.stageMask, 18);
  EXPECT_EQ(a.dest, 12);
  EXPECT_EQ(a.u.codeConst.id, CONST_SRC_CODE_INVERSE_VIEW_MATRIX);
  EXPECT_EQ(a.u.codeConst.firstRow, 1);
  EXPECT_EQ(a.u.codeConst.rowCount, 3);
  // codeId overlays codeConst in the union. The id fills its low 16 bits and the row bytes lie
  // above them, so the mask is needed to get the id alone.
  EXPECT_EQ(a.u.codeId & 0xFFFFu, 349u);
  EXPECT_EQ(int(SHADER_ARG_MATERIAL_SAMPLER), 6);
}

// Gives each test a source state initialised from the template and not from a view, so vector
// constants start out unset with version 0.
class CodeValues : public ::testing::Test {
 protected:
  // The error path unwinds on the engine's main thread.
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
  }
  // The order matters: R_InitCodeInputs prepares the template that R_InitSourceState then reads.
  void SetUp() override {
    state = std::make_unique<GfxSourceState>();
    R_InitCodeInputs();
    R_InitSourceState(state.get(), R_GetCodeInputTemplate(), false);
  }
  std::unique_ptr<GfxSourceState> state;
};

// A constant's version tells later code whether its value has changed. The test follows one id
// from unset through a first write (0 to 1), an equal write (stays 1), a write that differs in one
// component (2) and the wrap at the top of the counter.
TEST_F(CodeValues, AnUnchangedWriteKeepsItsVersionAndVersionsWrap) {
  GfxSourceState* s = state.get();
  const uint32_t id = CONST_SRC_CODE_FOG;
  // FLT_MAX marks a vector that holds no value yet, so the first ordinary write differs from it
  // and moves the version.
  EXPECT_EQ(s->input.consts[id][0], FLT_MAX) << "not set yet";
  R_SetCodeConstant(s, id, 1, 2, 3, 4);
  EXPECT_EQ(s->constVersions[id], 1);
  const float same[4] = {1, 2, 3, 4};
  R_SetCodeConstantVec(s, id, same);
  EXPECT_EQ(s->constVersions[id], 1) << "the same value is no change";
  R_SetCodeConstant(s, id, 1, 2, 3, 5);
  EXPECT_EQ(s->constVersions[id], 2);
  // Puts the counter at its highest value, 65535, so that the next change takes it to 0 and not to
  // 65536.
  s->constVersions[id] = 0xFFFF;
  R_SetCodeConstant(s, id, 9, 9, 9, 9);
  EXPECT_EQ(s->constVersions[id], 0) << "the u16 counter wraps";
  // The vector setter leaves a matrix id alone: matrices get their versions from their group when
  // they are derived.
  R_SetCodeConstant(s, CONST_SRC_CODE_VIEW_MATRIX, 1, 1, 1, 1);
  EXPECT_EQ(s->constVersions[CONST_SRC_CODE_VIEW_MATRIX], 0) << "matrices are not vectors";
}

// Each variant carries the group version it was derived at and is current while the two are equal.
// Asking for one variant derives only what it needs and stamps those steps, and the test follows
// which of the four get the stamp.
TEST_F(CodeValues, TheInverseTransposeAfterAViewChangeLeavesItsTransposeCurrent) {
  GfxSourceState* s = state.get();
  // A view matrix with a translation: its inverse is easy to check.
  MatrixIdentity44(s->viewParms.viewMatrix);
  // A point x goes to 2x + 4 under this matrix, so the inverse is x/2 - 2. That is where the 0.5
  // and the -2 in the checks below come from.
  s->viewParms.viewMatrix[0][0] = 2.0f;
  s->viewParms.viewMatrix[3][0] = 4.0f;
  // Writing viewParms isn't noticed by itself. Moving the group version is what makes the four
  // variants stale, so it must follow each change of the input.
  ++s->matrixVersions[R_MATRIX_GROUP_VIEW];
  const uint16_t g = s->matrixVersions[R_MATRIX_GROUP_VIEW];
  const float* it = R_GetCodeMatrix(s, CONST_SRC_CODE_INVERSE_TRANSPOSE_VIEW_MATRIX, 0);
  ASSERT_NE(it, nullptr);
  EXPECT_EQ(s->constVersions[CONST_SRC_CODE_VIEW_MATRIX], g);
  EXPECT_EQ(s->constVersions[CONST_SRC_CODE_TRANSPOSE_VIEW_MATRIX], g);
  EXPECT_EQ(s->constVersions[CONST_SRC_CODE_INVERSE_TRANSPOSE_VIEW_MATRIX], g);
  // The inverse still has its older stamp, which shows that the inverse-transpose was reached
  // through the transpose and not through the inverse.
  EXPECT_NE(s->constVersions[CONST_SRC_CODE_INVERSE_VIEW_MATRIX], g) << "the inverse was not asked for";
  // inverse(M) = rows (0.5, 0, 0, 0) ... (-2, 0, 0, 1); its transpose has
  // -2 at row 0 column 3.
  EXPECT_NEAR(it[0], 0.5f, 1e-5f);
  EXPECT_NEAR(it[3], -2.0f, 1e-5f);
  // The inverse now comes from the current inverse-transpose.
  const float* inv = R_GetCodeMatrix(s, CONST_SRC_CODE_INVERSE_VIEW_MATRIX, 3);
  // Row 3 column 0 of the inverse is the same element as row 0 column 3 of its transpose, hence
  // the same -2.
  EXPECT_NEAR(inv[0], -2.0f, 1e-5f);
  // Asked again, nothing is derived: a changed input stays unseen until the
  // group moves.
  s->viewParms.viewMatrix[0][0] = 8.0f;
  // The input already says 8, but the group version hasn't moved, so the stored 2 is returned.
  EXPECT_NEAR(R_GetCodeMatrix(s, CONST_SRC_CODE_VIEW_MATRIX, 0)[0], 2.0f, 1e-6f);
  // Now all four variants are stale. The transpose picks up the 8, and the inverse becomes 1/8 =
  // 0.125.
  ++s->matrixVersions[R_MATRIX_GROUP_VIEW];
  EXPECT_NEAR(R_GetCodeMatrix(s, CONST_SRC_CODE_TRANSPOSE_VIEW_MATRIX, 0)[0], 8.0f, 1e-6f);
  EXPECT_NEAR(R_GetCodeMatrix(s, CONST_SRC_CODE_INVERSE_VIEW_MATRIX, 0)[0], 0.125f, 1e-5f);
  // A vector id has no matrix rows, so the lookup answers with null.
  EXPECT_EQ(R_GetCodeMatrix(s, CONST_SRC_CODE_FOG, 0), nullptr);
}

// With 3 at [1][1] of the view-projection and a world that scales by 2, element [1][1] of the
// product is 2 * 3 = 6.
TEST_F(CodeValues, WorldViewProjectionIsTheProductOfItsInputs) {
  GfxSourceState* s = state.get();
  MatrixIdentity44(s->viewParms.viewProjectionMatrix);
  s->viewParms.viewProjectionMatrix[1][1] = 3.0f;
  ++s->matrixVersions[R_MATRIX_GROUP_VIEW_PROJECTION];
  // The view-projection above needs its version moved by hand. This matrix doesn't: asking for it
  // for writing also takes care of its version.
  float* world = R_GetObjectMatrixForWrite(s, 1);
  std::memset(world, 0, sizeof(Mat44));
  // In the flat array of 16 floats, 0, 5, 10 and 15 are the diagonal.
  world[0] = world[5] = world[10] = world[15] = 2.0f;
  const float* wvp = R_GetCodeMatrix(s, CONST_SRC_CODE_WORLD_VIEW_PROJECTION_MATRIX1, 1);
  EXPECT_NEAR(wvp[1], 6.0f, 1e-6f);
  // An object set takes three groups (world, world-view, world-view-projection), so the world
  // matrix of set 1 is three groups after that of set 0.
  EXPECT_EQ(s->constVersions[CONST_SRC_CODE_WORLD_MATRIX1], s->matrixVersions[R_MATRIX_GROUP_WORLD + 3]);
}

TEST_F(CodeValues, ShadowLookupsAreRebasedForEyeRelativePositions) {
  GfxSourceState* s = state.get();
  // No view is set up here, so the eye is written directly. It must be in place before the setter
  // runs, which folds it into the matrix.
  s->eyeOrigin[0] = 1, s->eyeOrigin[1] = 2, s->eyeOrigin[2] = 3;
  Mat44 lookup;
  MatrixIdentity44(lookup);
  lookup[3][3] = 5.0f;
  const uint16_t before = s->matrixVersions[R_MATRIX_GROUP_SHADOW_LOOKUP + 2];
  // World positions reach the shader with the eye subtracted, so the setter adds the eye back: row
  // 3 becomes 1 * row 0 + 2 * row 1 + 3 * row 2 + the old row 3, which is (1, 2, 3, 5).
  R_SetShadowLookupMatrix(s, &lookup[0][0], 2);
  // The cast keeps the expected value in 16 bits; before + 1 is computed as int and wouldn't wrap
  // as the counter does.
  EXPECT_EQ(s->matrixVersions[R_MATRIX_GROUP_SHADOW_LOOKUP + 2], uint16_t(before + 1));
  const float* row3 = R_GetCodeMatrix(s, CONST_SRC_CODE_SHADOW_LOOKUP_MATRIX2, 3);
  EXPECT_EQ(row3[0], 1.0f);
  EXPECT_EQ(row3[1], 2.0f);
  EXPECT_EQ(row3[2], 3.0f);
  EXPECT_EQ(row3[3], 5.0f);
  // The previous-frame world is written, never derived: its slot is
  // current as soon as it is handed out.
  float* prev = R_GetPrevWorldMatrixForWrite(s);
  // The write comes after the slot was marked current, and the next lookup must return this 7
  // without deriving anything over it.
  prev[0] = 7.0f;
  EXPECT_EQ(R_GetCodeMatrix(s, CONST_SRC_CODE_PREV_FRAME_WORLD_MATRIX, 0)[0], 7.0f);
  EXPECT_EQ(s->constVersions[CONST_SRC_CODE_PREV_FRAME_WORLD_MATRIX],
            s->matrixVersions[R_MATRIX_GROUP_PREV_FRAME_WORLD]);
}

// An entry that holds no image raises an error that names the texture; once an image is set,
// binding returns that same pointer.
TEST_F(CodeValues, BindingACodeTextureNoPassSetRaisesTheError) {
  GfxSourceState* s = state.get();
  std::string text;
  EXPECT_EQ(ExpectComError([&] { R_CodeTextureForBind(s, TEXTURE_SRC_CODE_LIGHTMAP_PRIMARY); }, &text), 1);
  EXPECT_NE(text.find("Tried to use 'TEXTURE_SRC_CODE_LIGHTMAP_PRIMARY' when it isn't valid"), std::string::npos)
      << text;
  // The sun shadow map is reported under its sampler name from the table, not under the name of
  // its id.
  EXPECT_EQ(ExpectComError([&] { R_CodeTextureForBind(s, TEXTURE_SRC_CODE_SHADOWMAP_SUN); }, &text), 1);
  EXPECT_NE(text.find("'shadowmapSamplerSun'"), std::string::npos) << text;
  // Only the address matters here; the state keeps a pointer to the image, so the image must
  // outlive its use.
  GfxImage image{};
  R_SetCodeImageTexture(s, TEXTURE_SRC_CODE_LIGHTMAP_PRIMARY, &image, 0x62);
  EXPECT_EQ(R_CodeTextureForBind(s, TEXTURE_SRC_CODE_LIGHTMAP_PRIMARY), &image);
}

// The filter level is the low three bits, and the result takes the smaller of level and cap. 0x65
// has level 5: cap 2 gives 0x62 and cap 7 leaves it. 0x61 is already below 2 and stays. The upper
// bits pass through, as 0xe2 to 0xe0 shows.
TEST_F(CodeValues, TheFilterCapLowersOnlyTheFilterLevel) {
  GfxSourceState* s = state.get();
  struct Case {
    uint8_t byte, cap, bound;
  } cases[] = {{0x65, 2, 0x62}, {0x65, 7, 0x65}, {0x61, 2, 0x61}, {0xe2, 0, 0xe0}, {0x07, 3, 0x03}};
  for (const Case& c : cases) EXPECT_EQ(R_CapSamplerFilter(c.byte, c.cap), c.bound) << int(c.byte);
  // The cap is applied when the sampler is bound, so the stored default 0x65 comes out as 0x62.
  s->samplerFilterCap = 2;
  EXPECT_EQ(R_CodeSamplerForBind(s, TEXTURE_SRC_CODE_SHADOWMAP_SUN), 0x62);
}

// The template is shared by the whole test program, so what a test puts into it stays there until
// something takes it out.
TEST_F(CodeValues, TheTemplateTableFollowsTheTargetsAsTheyStand) {
  GfxCodeInput* t = R_GetCodeInputTemplate();
  EXPECT_EQ(t->codeSamplers[TEXTURE_SRC_CODE_POST_EFFECT_0], 0x62);
  EXPECT_EQ(t->codeImages[TEXTURE_SRC_CODE_POST_EFFECT_0], nullptr) << "no target made in this test";
  EXPECT_EQ(t->renderTargetSuites[0][0], uint32_t(R_RENDERTARGET_NONE));
  // A pass sets a run-time entry; a refill leaves it.
  GfxImage image{};
  t->codeImages[TEXTURE_SRC_CODE_LIGHTMAP_PRIMARY] = &image;
  R_InitCodeTextures();
  EXPECT_EQ(t->codeImages[TEXTURE_SRC_CODE_LIGHTMAP_PRIMARY], &image);
  // The image is a local variable; without this the shared template would keep a pointer to it
  // after the test ends.
  t->codeImages[TEXTURE_SRC_CODE_LIGHTMAP_PRIMARY] = nullptr;
}

}  // namespace
