// The backend draw context: source-state initialisation from the template
// and from a view's copy, the view modes and their matrices, the viewport
// and per-view constants, the device-state reset and uploads as the
// recording device sees them, and the small unbind operations.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/math/math_matrix.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/draw/r_draw_context.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/device/r_buffers.h"
#include "renderer/device/r_image.h"
#include "renderer/device/r_init.h"
#include "renderer/front/r_scene.h"
#include "support/renderer/test_render_device.h"

namespace {

// Works on the source state alone, with no device. The view has identity matrices and the eye at
// (10, 20, 30), so a value that depends on the eye is easy to spot.
class SourceStates : public ::testing::Test {
 protected:
  void SetUp() override {
    R_InitCodeInputs();
    state = std::make_unique<GfxSourceState>();
    view = std::make_unique<GfxViewInfo>();
    GfxViewParms& p = view->viewParms;
    MatrixIdentity44(p.viewMatrix);
    MatrixIdentity44(p.projectionMatrix);
    MatrixIdentity44(p.viewProjectionMatrix);
    MatrixIdentity44(p.inverseViewProjectionMatrix);
    p.origin[0] = 10, p.origin[1] = 20, p.origin[2] = 30;
    R_InitSourceState(state.get(), R_GetCodeInputTemplate(), true);
    // No target is bound here, so the sizes are written by hand. The 2D matrices and the viewport
    // constants divide by them and need them to be non-zero.
    state->viewport[2] = 640, state->viewport[3] = 480;
    state->targetWidth = 640, state->targetHeight = 480;
  }
  // Reads the stored world matrix of set 0 directly. R_GetCodeMatrix isn't involved, so looking
  // doesn't derive anything. Elements 12 to 14 are row 3, the translation.
  const float* world() { return &state->matrices[(R_MATRIX_GROUP_WORLD)*R_CODE_MATRIX_VARIANTS][0][0]; }
  std::unique_ptr<GfxSourceState> state;
  std::unique_ptr<GfxViewInfo> view;
};

// Each vector is filled with its own id, so a kept value also proves that it came from the right
// slot. Kept needs both class 2 and an id from 148 on; 147 is class 2 as well and is still reset.
TEST_F(SourceStates, CopiedPerViewConstantsSurviveInitialisation) {
  auto input = std::make_unique<GfxCodeInput>(*R_GetCodeInputTemplate());
  for (uint32_t id = 0; id < R_CODE_VECTOR_COUNT; ++id)
    for (float& f : input->consts[id]) f = float(id);
  R_InitSourceState(state.get(), input.get(), true);
  struct Case {
    uint32_t id;
    bool kept;
  } cases[] = {{CONST_SRC_CODE_GAMETIME, false},   // class 2 below 148
               {147, false},
               {148, true},                        // class 2 from 148
               {CONST_SRC_CODE_FOG, true},
               {169, false},                       // class 1
               {308, false},                       // class 0
               {344, true},
               {345, false}};
  for (const Case& c : cases) {
    if (c.kept) {
      EXPECT_EQ(state->input.consts[c.id][0], float(c.id)) << c.id;
      // A kept constant starts at version 1, which counts as set; a reset one starts at 0.
      EXPECT_EQ(state->constVersions[c.id], 1) << c.id;
    } else {
      // Only the first three components of an unset vector hold FLT_MAX; the fourth is 0.
      EXPECT_EQ(state->input.consts[c.id][0], FLT_MAX) << c.id;
      EXPECT_EQ(state->input.consts[c.id][3], 0.0f) << c.id;
      EXPECT_EQ(state->constVersions[c.id], 0) << c.id;
    }
  }
  // 7 is the highest value the three filter bits can hold, so this cap limits nothing.
  EXPECT_EQ(state->samplerFilterCap, 7);
  EXPECT_EQ(state->flags & R_SOURCE_FLAG_SCENE_DEPTH_RANGE, R_SOURCE_FLAG_SCENE_DEPTH_RANGE);
  // From the template nothing counts as set, class 2 or not.
  R_InitSourceState(state.get(), R_GetCodeInputTemplate(), false);
  EXPECT_EQ(state->input.consts[CONST_SRC_CODE_FOG][0], FLT_MAX);
  EXPECT_EQ(state->constVersions[CONST_SRC_CODE_FOG], 0);
  // The scene depth range flag comes with the per-view form only, so it is gone after this
  // initialisation.
  EXPECT_EQ(state->flags, 0);
}

// Initialisation writes every byte of the record, whatever it held, from
// the template and from a view's copy alike: two records filled with
// different bytes come out equal (but for the stamps, new each time), the
// template's vectors all unknown and the rest of its input as it is.
TEST_F(SourceStates, InitialisationWritesEveryByteWhateverTheRecordHeld) {
  // A copy at another address is what makes R_InitSourceState treat the input as a view's own and
  // not as the template.
  auto copy = std::make_unique<GfxCodeInput>(*R_GetCodeInputTemplate());
  for (uint32_t id = 0; id < R_CODE_VECTOR_COUNT; ++id)
    for (float& f : copy->consts[id]) f = float(id) + 0.5f;
  // Marks an entry outside the vectors. The next lines do the same in the template at other
  // places, so the checks below can tell which of the two was copied.
  copy->renderTargetSuites[1][2] = 77;
  // The test writes into the shared template, so its contents are saved here and put back at the
  // end for the tests that follow.
  const GfxCodeInput kept = *R_GetCodeInputTemplate();
  R_GetCodeInputTemplate()->renderTargetSuites[2][1] = 55;
  R_GetCodeInputTemplate()->codeSamplers[3] = 0x42;
  struct Case {
    const char* name;
    const GfxCodeInput* input;
    bool perView;
  } cases[] = {{"template", R_GetCodeInputTemplate(), false},
               {"template per view", R_GetCodeInputTemplate(), true},
               {"copy", copy.get(), true}};
  auto a = std::make_unique<GfxSourceState>();
  auto b = std::make_unique<GfxSourceState>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The two records start from different bytes. A byte that the initialisation skips stays 0x00
    // in one and 0xA5 in the other, and the memcmp finds it, padding included.
    std::memset(static_cast<void*>(a.get()), 0x00, sizeof(GfxSourceState));
    std::memset(static_cast<void*>(b.get()), 0xA5, sizeof(GfxSourceState));
    R_InitSourceState(a.get(), c.input, c.perView);
    R_InitSourceState(b.get(), c.input, c.perView);
    for (GfxSourceState* s : {a.get(), b.get()}) {
      // Stamps are new for each initialisation and would differ between two correct records, so
      // they are zeroed before the comparison.
      std::memset(s->versionStamps, 0, sizeof(s->versionStamps));
      s->codeSlotStamp = 0;
    }
    EXPECT_EQ(std::memcmp(a.get(), b.get(), sizeof(GfxSourceState)), 0) << "a byte left as it was";
    EXPECT_EQ(a->input.renderTargetSuites[1][2], c.input->renderTargetSuites[1][2]);
    EXPECT_EQ(a->input.renderTargetSuites[2][1], c.input->renderTargetSuites[2][1]);
    EXPECT_EQ(a->input.codeSamplers[3], c.input->codeSamplers[3]);
    EXPECT_EQ(a->input.frame, c.input->frame);
    // The remaining checks are for the template only. They also cover the template passed with the
    // per-view flag, where its class 2 vectors must still count as unset.
    if (c.input != R_GetCodeInputTemplate()) continue;
    for (uint32_t id = 0; id < R_CODE_VECTOR_COUNT; ++id) {
      const float* v = a->input.consts[id];
      ASSERT_TRUE(v[0] == FLT_MAX && v[1] == FLT_MAX && v[2] == FLT_MAX && v[3] == 0.0f) << id;
      ASSERT_EQ(a->constVersions[id], 0) << id;
    }
  }
  *R_GetCodeInputTemplate() = kept;
}

// Entering a mode again has to be free. A version moved for nothing would make matrices stale that
// are still right, and they would be derived again at the next use.
TEST_F(SourceStates, EnteringTheCurrentModeBumpsNothing) {
  state->viewInfo = view.get();
  R_Set3DMode(state.get());
  uint16_t groups[R_CODE_MATRIX_GROUPS];
  // The snapshot is taken after the first entry, which may change versions; the comparison covers
  // the second entry alone.
  std::memcpy(groups, state->matrixVersions, sizeof(groups));
  uint16_t versions[R_CODE_CONSTANT_COUNT];
  std::memcpy(versions, state->constVersions, sizeof(versions));
  R_Set3DMode(state.get());
  EXPECT_EQ(std::memcmp(groups, state->matrixVersions, sizeof(groups)), 0);
  EXPECT_EQ(std::memcmp(versions, state->constVersions, sizeof(versions)), 0);
  R_Set2DMode(state.get());
  // Only the group versions are taken again for the 2D modes; the older copy of the constant
  // versions belongs to the 3D mode and isn't used from here on.
  std::memcpy(groups, state->matrixVersions, sizeof(groups));
  R_Set2DMode(state.get());
  EXPECT_EQ(std::memcmp(groups, state->matrixVersions, sizeof(groups)), 0);
  R_Set2DDepthMode(state.get());
  EXPECT_EQ(state->viewMode, R_VIEW_MODE_2D_DEPTH);
  std::memcpy(groups, state->matrixVersions, sizeof(groups));
  R_Set2DDepthMode(state.get());
  EXPECT_EQ(std::memcmp(groups, state->matrixVersions, sizeof(groups)), 0);
}

// Goes from 3D to 2D to 2D-depth and back. Positions in 3D are relative to the eye, so the world
// matrix carries minus the eye; screen space needs a world without an offset, and the way back
// must put the offset in again.
TEST_F(SourceStates, ThreeDThenScreenSpaceThenThreeDRestoresTheEyeRelativeWorld) {
  state->viewInfo = view.get();
  R_Set3DMode(state.get());
  EXPECT_EQ(world()[12], -10.0f);
  EXPECT_EQ(world()[13], -20.0f);
  EXPECT_EQ(world()[14], -30.0f);
  // In 3D the constant holds the eye itself with 0 in the fourth component. That component turns
  // to 1 in the 2D mode below.
  EXPECT_EQ(state->input.consts[CONST_SRC_CODE_EYEOFFSET][0], 10.0f);
  EXPECT_EQ(state->input.consts[CONST_SRC_CODE_EYEOFFSET][3], 0.0f);
  EXPECT_EQ(state->prevEyeOrigin[2], 30.0f) << "no eye-offset record: the eye itself";
  R_Set2DMode(state.get());
  EXPECT_EQ(world()[12], 0.0f);
  EXPECT_EQ(world()[14], 0.0f);
  EXPECT_EQ(state->input.consts[CONST_SRC_CODE_EYEOFFSET][3], 1.0f);
  // Every vertex lands at depth 1: rows (2/w, 0, 0, 0), (0, -2/h, 0, 0),
  // (0, 0, 0, 0), (-1, 1, 1, 1).
  const float* vp = R_GetCodeMatrix(state.get(), CONST_SRC_CODE_VIEW_PROJECTION_MATRIX, 0);
  // Pixel x = 0 goes to -1 and x = 640 to 640 * 2 / 640 - 1 = 1. For y the sign is turned, because
  // pixels count downwards: 0 goes to 1 and 480 to -1.
  EXPECT_FLOAT_EQ(vp[0], 2.0f / 640.0f);
  EXPECT_FLOAT_EQ(vp[5], -2.0f / 480.0f);
  // The z column is 0 and row 3 adds 1, so the depth is 1 whatever z the vertex has.
  EXPECT_EQ(vp[10], 0.0f);
  EXPECT_EQ(vp[14], 1.0f);
  R_Set2DDepthMode(state.get());  // 2D to 2D-depth: depth passes through
  // The mode change made the stored matrix stale, so it is asked for again and not read through
  // the old pointer.
  vp = R_GetCodeMatrix(state.get(), CONST_SRC_CODE_VIEW_PROJECTION_MATRIX, 0);
  EXPECT_EQ(vp[10], 1.0f);
  EXPECT_EQ(vp[14], 0.0f);
  R_Set3DMode(state.get());
  EXPECT_EQ(world()[12], -10.0f);
  EXPECT_EQ(world()[14], -30.0f);
  EXPECT_EQ(state->viewMode, R_VIEW_MODE_3D);
  // The mode wrote the world matrix itself, so it is already current and nothing has to be derived
  // for it.
  EXPECT_EQ(state->constVersions[CONST_SRC_CODE_WORLD_MATRIX0], state->matrixVersions[R_MATRIX_GROUP_WORLD]);
}

// The rectangle starts at (64, 48) and measures 320 x 240 inside the 640 x 480 target, so all
// scales and offsets come out as simple fractions.
TEST_F(SourceStates, ViewportAndPerViewConstants) {
  const int16_t rect[4] = {64, 48, 320, 240};
  // Both flags are raised first, so the check shows that the call clears them.
  state->flags |= R_SOURCE_FLAG_VIEWPORT_DIRTY | R_SOURCE_FLAG_VIEWPORT_SET;
  R_SetViewportConstants(state.get(), rect);
  EXPECT_EQ(state->flags & (R_SOURCE_FLAG_VIEWPORT_DIRTY | R_SOURCE_FLAG_VIEWPORT_SET), 0);
  const float* size = state->input.consts[CONST_SRC_CODE_RENDER_TARGET_SIZE];
  EXPECT_EQ(size[0], 640.0f);
  EXPECT_FLOAT_EQ(size[3], 1.0f / 480.0f);
  const float* scale = state->input.consts[CONST_SRC_CODE_CLIP_SPACE_LOOKUP_SCALE];
  // Clip space is 2 wide, so the scale is half the viewport's share of the target: 320 / 640 / 2 =
  // 0.25. It is negative for y, which runs the other way in texture space.
  EXPECT_FLOAT_EQ(scale[0], 0.25f);
  EXPECT_FLOAT_EQ(scale[1], -0.25f);
  const float* offset = state->input.consts[CONST_SRC_CODE_CLIP_SPACE_LOOKUP_OFFSET];
  // The offset is the centre of the viewport in texture space: (64 + 160) / 640 = 0.35, and for y
  // (48 + 120) / 480 = 0.35.
  EXPECT_FLOAT_EQ(offset[0], 0.25f + 0.1f);
  EXPECT_FLOAT_EQ(offset[1], 0.25f + 0.1f);
  const uint16_t v = state->constVersions[CONST_SRC_CODE_RENDER_TARGET_SIZE];
  R_SetViewportConstants(state.get(), rect);
  // Unlike R_SetCodeConstant, this setter moves the version even when the values are the same.
  EXPECT_EQ(state->constVersions[CONST_SRC_CODE_RENDER_TARGET_SIZE], uint16_t(v + 1)) << "always bumped";
  // Game time: the fraction's circle and t modulo 43200.
  R_SetGameTimeConstant(state.get(), 43200.25f);
  const float* t = state->input.consts[CONST_SRC_CODE_GAMETIME];
  // The fraction 0.25 is a quarter turn, so the sine is 1 and the cosine 0.
  EXPECT_NEAR(t[0], 1.0f, 1e-5f);
  EXPECT_NEAR(t[1], 0.0f, 1e-5f);
  // The third component is the fraction and the fourth is the time modulo 43200. At 43200.25 both
  // are 0.25.
  EXPECT_FLOAT_EQ(t[2], 0.25f);
  EXPECT_FLOAT_EQ(t[3], 0.25f);
  R_SetGenericMaterialData(state.get(), 0xFF008040u);
  const float* g = state->input.consts[CONST_SRC_CODE_GENERIC_MATERIAL_DATA];
  // The packed value is split from its highest byte down: 0xFF gives 1, 0x00 gives 0 and 0x80
  // gives 128 / 255.
  EXPECT_FLOAT_EQ(g[0], 1.0f);
  EXPECT_FLOAT_EQ(g[1], 0.0f);
  EXPECT_FLOAT_EQ(g[2], 128.0f / 255.0f);
  // The packed value is kept as well, next to the four floats made from it.
  EXPECT_EQ(state->lastModelColor, 0xFF008040u);
  R_SetScriptParmsConstant(state.get(), 0.5f);
  EXPECT_EQ(state->input.consts[CONST_SRC_CODE_SCRIPT_PARMS][2], 0.5f);
  EXPECT_EQ(state->lastScriptParm, 0.5f);
  // Effect colour: reset to white only for the listed classes.
  state->techniqueFlags = R_TECH_FLAG_OWN_MODEL_COLOR;
  // 3 isn't a listed class: the technique flag is cleared, but the colour constant isn't written
  // and stays at version 0.
  R_ResetEffectModelColor(state.get(), 3);
  EXPECT_EQ(state->techniqueFlags, 0u);
  EXPECT_EQ(state->constVersions[CONST_SRC_CODE_EFFECT_MODEL_COLOR], 0);
  // 26 is listed, so both the plain and the emissive effect colour are set.
  R_ResetEffectModelColor(state.get(), 26);
  EXPECT_EQ(state->input.consts[CONST_SRC_CODE_EFFECT_MODEL_COLOR][3], 1.0f);
  EXPECT_EQ(state->constVersions[CONST_SRC_CODE_EFFECT_MODEL_COLOR_EMISSIVE], 1);
}

// The parameter block starts zeroed and gets a few distinct values, so each checked constant can
// be traced to its field.
TEST_F(SourceStates, SetupForAViewTakesTheBlocksValues) {
  GfxBackendViewParms parms{};
  parms.time = 2.5f;
  parms.sunShadowPixelAdjust[0] = 0.5f, parms.sunShadowPixelAdjust[1] = 0.25f;
  parms.sunShadowNearFarPlane[1] = 7.0f;
  GfxImage sun{};
  parms.sunShadowMap = &sun;
  GfxViewParms previous = view->viewParms;
  // The previous eye is at 11 and the current one at 10, so prevEyeOrigin shows which of the two
  // was taken.
  previous.origin[0] = 11.0f;
  R_SetupSourceStateForView(state.get(), &parms, view.get(), &previous);
  EXPECT_EQ(state->viewMode, R_VIEW_MODE_3D);
  EXPECT_EQ(state->prevEyeOrigin[0], 11.0f);
  // The third component is the fraction of the time: 2.5 gives 0.5.
  EXPECT_FLOAT_EQ(state->input.consts[CONST_SRC_CODE_GAMETIME][2], 0.5f);
  EXPECT_EQ(state->input.codeImages[TEXTURE_SRC_CODE_SHADOWMAP_SUN], &sun);
  EXPECT_EQ(state->input.consts[CONST_SRC_CODE_SUN_SHADOWMAP_PIXEL_ADJUST_ARRAY_2][1], 0.25f);
  EXPECT_EQ(state->input.consts[CONST_SRC_CODE_SUN_SHADOWMAP_NEAR_FAR_PLANE][1], 7.0f);
  // The block is zero apart from the fields set above, so this 1 doesn't come from a value that
  // the test supplied.
  EXPECT_EQ(state->input.consts[CONST_SRC_CODE_COLOR_MATRIX_G][1], 1.0f);
  // Identity inverse view-projection: s = 1 / (0 + 1).
  EXPECT_EQ(state->input.consts[CONST_SRC_CODE_NEARPLANE_DX][0], 2.0f);
  // Clip space spans 2 units each way, so with an identity inverse the step across the near plane
  // is 2 and the step down is -2.
  EXPECT_EQ(state->input.consts[CONST_SRC_CODE_NEARPLANE_DY][1], -2.0f);
  EXPECT_EQ(state->input.consts[CONST_SRC_CODE_NEARPLANE_ORG][0], -10.0f);
  EXPECT_EQ(state->input.consts[CONST_SRC_CODE_SSS_MRT_OFF_SHADER_OFF][1], 1.0f) << "no scattering targets here";
  // A second set-up with the same block changes no version of those
  // constants.
  const uint16_t v = state->constVersions[CONST_SRC_CODE_SUN_SHADOWMAP_NEAR_FAR_PLANE];
  R_SetupSourceStateForView(state.get(), &parms, view.get(), &previous);
  EXPECT_EQ(state->constVersions[CONST_SRC_CODE_SUN_SHADOWMAP_NEAR_FAR_PLANE], v);
}

TEST(DrawContextModes, SubsurfaceStencilModes) {
  for (uint32_t mode = 0; mode < 12; ++mode)
    EXPECT_EQ(R_IsSssStencilMode(mode), mode == 1 || mode == 4 || mode == 6) << mode;
}

// Runs the state functions on a deferred context of the recording device, so the bindings of a
// test stay apart from those of the immediate context.
class DeviceStates : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
  }
  void SetUp() override {
    TestStartRenderDevice();
    // Has to come before R_InitSourceState, which copies the template it fills.
    R_InitCodeInputs();
    device = std::make_unique<GfxDeviceState>();
    source = std::make_unique<GfxSourceState>();
    R_InitSourceState(source.get(), R_GetCodeInputTemplate(), false);
    ASSERT_TRUE(SUCCEEDED(R_GetCreatedDevice()->CreateDeferredContext(0, &context)));
    device->context = context;
  }
  void TearDown() override {
    // The recorded calls end in a command list that goes with the context.
    ID3D11CommandList* list = nullptr;
    // FinishCommandList hands the caller a reference, so the list is released here or it would be
    // counted as a live object below.
    if (SUCCEEDED(context->FinishCommandList(0, &list)) && list) list->Release();
    context->Release();
    TestStopRenderDevice();
    EXPECT_EQ(ShimD3D_LiveObjectCount(), 0u) << ShimD3D_DescribeLiveObjects();
  }
  // Returns a snapshot. Bindings made afterwards don't show in it, so the tests call it again
  // after each step.
  ShimD3DPipelineState bound() {
    ShimD3DPipelineState s{};
    ShimD3D_GetContextState(context, &s);
    return s;
  }
  ID3D11DeviceContext* context = nullptr;
  std::unique_ptr<GfxDeviceState> device;
  std::unique_ptr<GfxSourceState> source;
};

TEST_F(DeviceStates, AResetBindsItsDefaults) {
  // A leftover target, so the check below shows that the reset really writes the field.
  device->renderTarget = 5;
  R_ResetDeviceState(device.get());
  // The context is the one field that must survive: the reset needs it to issue its calls, and so
  // does everything after.
  EXPECT_EQ(device->context, context);
  EXPECT_EQ(device->renderTarget, uint32_t(R_RENDERTARGET_NONE));
  EXPECT_EQ(device->renderTargetSet, R_RENDERTARGET_SET_NONE);
  EXPECT_EQ(device->depthRangeMode, -1);
  EXPECT_EQ(device->topology, uint32_t(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST));
  EXPECT_EQ(device->psSamplers[15], R_DEFAULT_SAMPLER_INDEX);
  // A first slot above the last one means an empty span. Starting first at the slot count lets the
  // minimum with any real slot take its place.
  EXPECT_GT(device->psTextureDirty.first, device->psTextureDirty.last);
  EXPECT_EQ(device->psTextureDirty.first, int32_t(R_PS_TEXTURE_SLOTS));
  // All bits set stands for a cache entry that holds no key yet.
  EXPECT_EQ(device->categories[2].cacheKeys[0], ~uint64_t(0));
  const ShimD3DPipelineState s = bound();
  EXPECT_EQ(s.topology, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  ASSERT_EQ(s.scissorCount, 1u);
  // The reset leaves one scissor rectangle, large enough to cut nothing off, where a rectangle of
  // zero size would hide every draw.
  EXPECT_EQ(s.scissors[0].right, int32_t(R_NO_SCISSOR_EXTENT));
  // The device state stores the rectangle in 16 bits, so the constant is narrowed the same way
  // before the comparison.
  EXPECT_EQ(device->scissor[3], int16_t(R_NO_SCISSOR_EXTENT));
  // The instancing buffers the static-model draws read.
  ASSERT_NE(R_GetDynamicBuffers()->instanceTransforms, nullptr);
  const RDynamicBuffers* dynamic = R_GetDynamicBuffers();
  // The buffers were asserted to exist first. Two missing buffers would otherwise compare equal to
  // two empty slots.
  EXPECT_EQ(s.stages[SHIM_D3D_STAGE_VS].constantBuffers[6], ShimD3D_ObjectId(dynamic->instanceTransforms));
  EXPECT_EQ(s.stages[SHIM_D3D_STAGE_VS].constantBuffers[7], ShimD3D_ObjectId(dynamic->instanceLighting));
}

TEST_F(DeviceStates, ObjectConstantsBindTheirBufferOnce) {
  ID3D11Buffer* buffer = nullptr;
  // The uploads write the buffer from the CPU, which takes dynamic usage together with write
  // access.
  const D3D11_BUFFER_DESC desc{R_OBJECT_CONSTANTS_SMALL, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER,
                               D3D11_CPU_ACCESS_WRITE, 0, 0};
  ASSERT_TRUE(SUCCEEDED(R_GetCreatedDevice()->CreateBuffer(&desc, nullptr, &buffer)));
  R_ResetDeviceState(device.get());
  // Twenty floats are 80 bytes, the size that the first upload function takes; the second one is
  // told its size.
  float data[20] = {1, 2, 3};
  R_UploadObjectConstants80(device.get(), buffer, data);
  EXPECT_EQ(bound().stages[SHIM_D3D_STAGE_VS].constantBuffers[0], ShimD3D_ObjectId(buffer));
  // The plain upload leaves the domain stage alone; only the tessellation form below binds the
  // buffer to the hull and domain stages.
  EXPECT_EQ(bound().stages[SHIM_D3D_STAGE_DS].constantBuffers[0], 0u);
  R_UploadObjectConstantsTess(device.get(), buffer, data, sizeof(data));
  EXPECT_EQ(bound().stages[SHIM_D3D_STAGE_DS].constantBuffers[0], ShimD3D_ObjectId(buffer));
  EXPECT_EQ(bound().stages[SHIM_D3D_STAGE_HS].constantBuffers[0], ShimD3D_ObjectId(buffer));
  // The device state remembers the bound buffer, which is how a later upload can tell that it
  // needn't bind it again.
  EXPECT_EQ(device->categories[0].vertexPixelBuffer, buffer);
  // The reset comes before the release, while the buffer that the state refers to still exists.
  R_ResetDeviceState(device.get());
  buffer->Release();
}

TEST_F(DeviceStates, UnbindingATargetThatIsNotCurrentDoesNothing) {
  R_ResetDeviceState(device.get());
  const GfxDrawContext c{source.get(), device.get()};
  const GfxRenderTarget* scene = R_GetRenderTarget(R_RENDERTARGET_SCENE);
  ASSERT_NE(scene->colourView, nullptr);
  ID3D11RenderTargetView* view = scene->colourView;
  // The target is bound straight on the context, and the lines below set the matching fields by
  // hand. Both sides must agree, because the function decides by the recorded target and then acts
  // on the context.
  context->OMSetRenderTargets(1, &view, scene->depthView);
  device->renderTarget = R_RENDERTARGET_SCENE;
  device->renderTargetSet = 0;
  device->appliedStateBits[0] = R_STATE0_SRGB_WRITE;
  source->viewMode = R_VIEW_MODE_3D;
  source->targetViewportKind = 1;
  // Another target is the recorded one, so neither the context nor any of the checked fields may
  // change.
  R_UnbindRenderTargetIfCurrent(c, R_RENDERTARGET_FLOAT_Z);
  EXPECT_EQ(bound().renderTargets[0], ShimD3D_ObjectId(view));
  EXPECT_EQ(device->renderTarget, uint32_t(R_RENDERTARGET_SCENE));
  EXPECT_EQ(source->viewMode, R_VIEW_MODE_3D);
  EXPECT_EQ(source->targetViewportKind, 1u);
  // This is the recorded target. It is unbound, and what depended on it goes with it: the target
  // set, the sRGB write bit, the view mode and the viewport kind.
  R_UnbindRenderTargetIfCurrent(c, R_RENDERTARGET_SCENE);
  EXPECT_EQ(bound().renderTargets[0], 0u);
  EXPECT_EQ(device->renderTarget, uint32_t(R_RENDERTARGET_NONE));
  EXPECT_EQ(device->renderTargetSet, R_RENDERTARGET_SET_NONE);
  EXPECT_EQ(device->appliedStateBits[0] & R_STATE0_SRGB_WRITE, 0u);
  // With no mode recorded, the next mode call can't return early and builds its matrices for the
  // next target's size.
  EXPECT_EQ(source->viewMode, R_VIEW_MODE_NONE);
  EXPECT_EQ(source->targetViewportKind, 0u);
  EXPECT_NE(source->flags & R_SOURCE_FLAG_VIEWPORT_DIRTY, 0);
  // Bound behind the state's back: the recorded target is still none. R_UnbindRenderTargets must
  // clear the context all the same, since it doesn't ask what is recorded.
  context->OMSetRenderTargets(1, &view, nullptr);
  R_UnbindRenderTargets(c);
  EXPECT_EQ(bound().renderTargets[0], 0u);
}

// One view sits in three slots over two stages. The search must go on after the first hit, or a
// later slot would still read the texture when it is next used as a target.
TEST_F(DeviceStates, UnbindingATextureClearsEverySlotThatHoldsIt) {
  R_ResetDeviceState(device.get());
  GfxImage* image = R_GetRenderTarget(R_RENDERTARGET_SCENE)->image;
  ASSERT_NE(image, nullptr);
  ID3D11ShaderResourceView* view = image->view;
  // The recorded slots and the context are filled alike, because the function finds the slots in
  // the record and has to clear both.
  device->psTextures[0] = device->psTextures[63] = device->vsTextures[2] = view;
  context->PSSetShaderResources(0, 1, &view);
  context->PSSetShaderResources(63, 1, &view);
  context->VSSetShaderResources(2, 1, &view);
  R_UnbindTextureEverywhere(device.get(), image);
  EXPECT_EQ(device->psTextures[0], nullptr);
  EXPECT_EQ(device->psTextures[63], nullptr);
  EXPECT_EQ(device->vsTextures[2], nullptr);
  const ShimD3DPipelineState s = bound();
  EXPECT_EQ(s.stages[SHIM_D3D_STAGE_PS].views[0], 0u);
  EXPECT_EQ(s.stages[SHIM_D3D_STAGE_PS].views[63], 0u);
  EXPECT_EQ(s.stages[SHIM_D3D_STAGE_VS].views[2], 0u);
}

}  // namespace
