// Render state on the recording device: change detection of the six state
// words, the stencil modes and surface marks, the blend description, the
// sRGB switch, the sampler rows and objects, and a state-bits record that
// names objects its state set does not have.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/print.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/draw/r_draw_context.h"
#include "renderer/back/draw/r_render_state.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/device/r_gpu_sync.h"
#include "renderer/device/r_init.h"
#include "renderer/device/r_state_objects.h"
#include "support/renderer/test_render_device.h"

namespace {

// Filled by capture while it is installed as the print sink. It outlives each fixture, so a test
// that counts messages has to clear it first.
std::vector<std::string> g_printed;
void capture(int32_t, const char* text) { g_printed.emplace_back(text); }

// The depth-stencil objects of a state set are told apart by their read
// masks: the object of mode m reads mask m + 1.
class RenderState : public ::testing::Test {
 protected:
  // Runs once for the suite. The device itself is started and stopped around each test, so no
  // bound state carries over from one test to the next.
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
  }
  void SetUp() override {
    TestStartRenderDevice();
    R_InitCodeInputs();
    // The lock is held for the whole test body and given back in TearDown before the device stops,
    // so the tests can use the immediate context directly.
    R_LockGfxContext();
    context = R_GetCreatedContext();
    source = std::make_unique<GfxSourceState>();
    device = std::make_unique<GfxDeviceState>();
    R_InitSourceState(source.get(), R_GetCodeInputTemplate(), false);
    device->context = context;
    R_ResetDeviceState(device.get());
    // Direct3D 11 can return the same object for two equal descriptions. The differing read masks
    // keep the descriptions apart, so an object id proves which mode's entry was bound.
    for (uint32_t m = 0; m < R_STENCIL_MODE_COUNT; ++m) depthStencil[m] = R_CreateDepthStencilState(0, m + 1);
    const uint32_t opaque[3] = {0x0F000000, 0x0F000000, 0x0F000000};
    // The low digits hold Direct3D's own numbers: source factor 2 (one), destination factor 2
    // (one), operation 1 (add). The F in bits 24 to 27 is the write mask.
    const uint32_t additive[3] = {0x0F000122, 0x0F000122, 0x0F000122};
    D3D11_BLEND_DESC desc;
    R_BlendDescFromBits(&desc, opaque);
    R_GetCreatedDevice()->CreateBlendState(&desc, &blend[0]);
    R_BlendDescFromBits(&desc, additive);
    R_GetCreatedDevice()->CreateBlendState(&desc, &blend[1]);
    set = {depthStencil, R_STENCIL_MODE_COUNT, blend, 2};
    R_SetStateSets(&set, 1);
    record = makeRecord(0, 0, 0x0F000000);
    // Drops the calls made during set-up, so that the first take in a test returns only what the
    // test caused.
    takeCalls();
  }
  void TearDown() override {
    // The state set is withdrawn and the device state reset before the objects are released, so
    // neither still refers to them when they go.
    R_SetStateSets(nullptr, 0);
    R_ResetDeviceState(device.get());
    for (ID3D11DepthStencilState* s : depthStencil) s->Release();
    for (ID3D11BlendState* b : blend) b->Release();
    takeCalls();
    R_UnlockGfxContext();
    Com_SetPrintSink(nullptr);
    TestStopRenderDevice();
  }
  // Word 2 stays zero and the three blend words are equal. Each mode's depth-stencil entry names
  // the object of the same number, and the rasterizer index is derived from words 0 and 1, so a
  // changed word brings its matching rasterizer along.
  static GfxStateBits makeRecord(uint32_t w0, uint32_t w1, uint32_t w3, uint8_t blendIndex = 0) {
    GfxStateBits r{};
    r.words[0] = w0, r.words[1] = w1, r.words[3] = r.words[4] = r.words[5] = w3;
    for (uint8_t m = 0; m < R_STENCIL_MODE_COUNT; ++m) r.depthStencil[m] = m;
    r.blend = blendIndex;
    r.rasterizer = uint8_t(R_RasterizerIndex(w0, w1));
    return r;
  }
  // The calls made on the immediate context since the last take.
  std::vector<ShimD3DCallRecord> takeCalls() {
    // Present closes the recorded frame, and the calls are read from that closed frame. Each take
    // therefore also starts a new, empty log, while the bindings on the context stay and can still
    // be read with bound().
    EXPECT_EQ(R_GetWindowSwapChain(0)->Present(0, 0), S_OK);
    ShimD3DFrame frame;
    EXPECT_TRUE(ShimD3D_LastFrame(&frame));
    return frame.calls;
  }
  static uint32_t count(const std::vector<ShimD3DCallRecord>& calls, ShimD3DOp op) {
    uint32_t n = 0;
    for (const ShimD3DCallRecord& c : calls) n += c.op == op;
    return n;
  }
  ShimD3DPipelineState bound() {
    ShimD3DPipelineState s{};
    ShimD3D_GetContextState(context, &s);
    return s;
  }
  GfxDrawContext ctx() { return {source.get(), device.get()}; }
  ID3D11DeviceContext* context = nullptr;
  std::unique_ptr<GfxSourceState> source;
  std::unique_ptr<GfxDeviceState> device;
  ID3D11DepthStencilState* depthStencil[R_STENCIL_MODE_COUNT] = {};
  ID3D11BlendState* blend[2] = {};
  GfxStateSet set{};
  GfxStateBits record{};
};

TEST_F(RenderState, ARepeatedRecordMakesNoCall) {
  R_SetPassStateBits(ctx(), &record);
  std::vector<ShimD3DCallRecord> calls = takeCalls();
  EXPECT_EQ(count(calls, SHIM_D3D_OP_SET_RASTERIZER_STATE), 1u);
  EXPECT_EQ(count(calls, SHIM_D3D_OP_SET_BLEND_STATE), 1u);
  EXPECT_EQ(bound().blendState, ShimD3D_ObjectId(blend[0]));
  EXPECT_EQ(bound().rasterizerState, ShimD3D_ObjectId(R_GetRasterizerState(0)));
  for (int i = 0; i < 3; ++i) R_SetPassStateBits(ctx(), &record);
  EXPECT_TRUE(takeCalls().empty());
}

TEST_F(RenderState, ADepthBiasChangeRebindsOnlyTheRasterizer) {
  R_SetPassStateBits(ctx(), &record);
  takeCalls();
  // Only bit 5 of word 1 differs from the first record, which moves the rasterizer index from 0 to
  // 8. Word 1 also takes part in the depth-stencil choice, so the single call shows that an
  // unchanged depth-stencil object is not bound again.
  GfxStateBits biased = makeRecord(0, 0x20, 0x0F000000);
  R_SetPassStateBits(ctx(), &biased);
  const std::vector<ShimD3DCallRecord> calls = takeCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].op, SHIM_D3D_OP_SET_RASTERIZER_STATE);
  EXPECT_EQ(bound().rasterizerState, ShimD3D_ObjectId(R_GetRasterizerState(8)));
}

TEST_F(RenderState, TheStencilModePicksTheRecordsObject) {
  // Modes 5 and 6 have the same reference bytes as 0 and 1, so a depth-writing pass changes the
  // object but not the reference: mode 1 with bit 0 set binds object 6, still with 16. Mode 3
  // forces depth writes too, yet keeps its own object.
  struct Case {
    uint32_t mode, word1, object, reference;
  } cases[] = {
      {0, 0x0A, 0, 0},   // no depth write: mode 0's own object
      {0, 0x01, 5, 0},   // a depth-writing pass under mode 0 takes mode 5's
      {1, 0x01, 6, 16},  // and under mode 1 mode 6's
      {1, 0x00, 1, 16},  // mode 1 forces no depth write, so its own
      {3, 0x00, 3, 2},
      {7, 0x00, 7, 255},
      {9, 0x00, 9, 255},
  };
  for (const Case& c : cases) {
    // A different pass in between so every case changes word 1.
    source->depthStencilMode = 2;
    GfxStateBits other = makeRecord(0, 0x4C, 0x0F000000);
    R_SetPassStateBits(ctx(), &other);
    // The mode is read from the source state when the record is applied, so it has to be set
    // before the call.
    source->depthStencilMode = c.mode;
    GfxStateBits r = makeRecord(0, c.word1, 0x0F000000);
    R_SetPassStateBits(ctx(), &r);
    EXPECT_EQ(bound().depthStencilState, ShimD3D_ObjectId(depthStencil[c.object])) << c.mode << " " << c.word1;
    EXPECT_EQ(bound().stencilRef, c.reference) << c.mode;
  }
}

TEST_F(RenderState, ModeRewritesOfWordOne) {
  // Modes 0, 2, 5 and 9 pass the word through. The others replace the high bits with a fixed
  // pattern and keep some low ones: mode 7 turns 0x0A into 0x0A | 0x41 = 0x4B in the low byte,
  // while mode 8 drops the 0x0A and leaves 0x41.
  struct Case {
    uint32_t mode, in, out;
  } cases[] = {
      {0, 0x1234, 0x1234},
      {5, 0x1234, 0x1234},
      {1, 0xFFFFFFFF, 0xE02E02FF},  // bits 0-5 and 7 kept, bit 6 from the pattern
      {3, 0x00000001, 0xE02E0241},  // depth write forced
      {3, 0x000000BE, 0xE02E02FF},
      {2, 0x1234, 0x1234},
      {7, 0x0000000A, 0xE03E034B},
      {8, 0x0000000A, 0xE03E0341},  // any depth test becomes "always", depth written
      {9, 0x1234, 0x1234},
  };
  for (const Case& c : cases) EXPECT_EQ(R_StencilModeDepthBits(c.mode, c.in), c.out) << c.mode;
  const uint8_t bytes[R_STENCIL_MODE_COUNT] = {0, 16, 4, 2, 18, 0, 16, 255, 255, 255};
  for (uint32_t m = 0; m < R_STENCIL_MODE_COUNT; ++m) EXPECT_EQ(R_StencilModeByte(m), bytes[m]) << m;
}

TEST_F(RenderState, SurfaceMarksGoThroughTheCacheOnce) {
  R_SetPassStateBits(ctx(), &record);
  takeCalls();
  R_SetSurfaceStencil(ctx(), 1u << 19);  // only bit 19: mark 8
  ASSERT_EQ(count(takeCalls(), SHIM_D3D_OP_SET_DEPTH_STENCIL_STATE), 1u);
  EXPECT_EQ(bound().stencilRef, 8u);
  EXPECT_EQ(device->appliedStateBits[1], R_STENCIL_REPLACE_ALWAYS);
  // The mark fills each of the three low bytes of word 2. The top byte is masked off because the
  // test makes no claim about it.
  EXPECT_EQ(device->appliedStateBits[2] & 0xFFFFFF, 0x080808u);
  // Asking the cache for the same bits and masks has to give back the very object that is bound,
  // not an equal second one.
  EXPECT_EQ(bound().depthStencilState, ShimD3D_ObjectId(R_GetDepthStencilStateCached(R_STENCIL_REPLACE_ALWAYS, 8, 8)));
  R_SetSurfaceStencil(ctx(), 1u << 19);
  EXPECT_TRUE(takeCalls().empty());
  // Bit 18 marks 9 with depth-fail replace; bits 1-3 shift into the mark.
  R_SetSurfaceStencil(ctx(), 1u << 18);
  EXPECT_EQ(bound().stencilRef, 9u);
  EXPECT_EQ(device->appliedStateBits[1], R_STENCIL_REPLACE_ALWAYS_DEPTH_FAIL);
  source->depthStencilMode = 2;
  // Mode 2 contributes its byte 4 and the surface bits 0x6 << 4 = 0x60, so the reference is 0x64,
  // or 100. Neither bit 18 nor bit 19 is set here.
  R_SetSurfaceStencil(ctx(), 0x6);
  EXPECT_EQ(bound().stencilRef, 4u | (0x6u << 4));
  // With surface marks off, bit 19 alone marks nothing: the pass's own words.
  source->flags |= R_SOURCE_FLAG_NO_SURFACE_STENCIL;
  source->depthStencilMode = 0;
  // Word 1 returns to the 0 of the record set at the start, so the pass's own words survive the
  // marks applied in between.
  R_SetSurfaceStencil(ctx(), 1u << 19);
  EXPECT_EQ(device->appliedStateBits[1], 0u);
}

TEST_F(RenderState, BlendDescriptions) {
  D3D11_BLEND_DESC d;
  // Target 1 blends, target 0 does not: target 0 gets one, zero, add.
  const uint32_t words[3] = {0x0F000000, 0x0F000165, 0x00000000};
  // 0x165 reads from the low digit up as source 5 (source alpha), destination 6 (inverse source
  // alpha), operation 1 (add). Its alpha fields are zero, so the alpha blend repeats the colour
  // one. The zero third word gives an empty write mask, and target 3 has no word at all.
  R_BlendDescFromBits(&d, words);
  EXPECT_TRUE(d.IndependentBlendEnable);
  EXPECT_TRUE(d.RenderTarget[0].BlendEnable);
  EXPECT_EQ(d.RenderTarget[0].SrcBlend, D3D11_BLEND_ONE);
  EXPECT_EQ(d.RenderTarget[0].DestBlend, D3D11_BLEND_ZERO);
  EXPECT_EQ(d.RenderTarget[1].SrcBlend, D3D11_BLEND_SRC_ALPHA);
  EXPECT_EQ(d.RenderTarget[1].DestBlend, D3D11_BLEND_INV_SRC_ALPHA);
  EXPECT_EQ(d.RenderTarget[1].SrcBlendAlpha, D3D11_BLEND_SRC_ALPHA);
  EXPECT_EQ(d.RenderTarget[1].BlendOpAlpha, D3D11_BLEND_OP_ADD);
  EXPECT_EQ(d.RenderTarget[2].RenderTargetWriteMask, 0);
  EXPECT_FALSE(d.RenderTarget[3].BlendEnable);
  EXPECT_EQ(d.RenderTarget[3].RenderTargetWriteMask, 0);
  // Colour factors in their alpha form; a separate alpha operation.
  const uint32_t same[3] = {0x0F3A4293, 0x0F3A4293, 0x0F3A4293};
  // Low digit first: 3 source colour, 9 destination colour, 2 subtract, then for alpha 4 inverse
  // source colour, A inverse destination colour, 3 reverse subtract. Alpha blending can't take
  // colour factors, so 4 and A come out as the inverse alpha factors.
  R_BlendDescFromBits(&d, same);
  EXPECT_FALSE(d.IndependentBlendEnable);
  EXPECT_EQ(d.RenderTarget[0].SrcBlend, D3D11_BLEND_SRC_COLOR);
  EXPECT_EQ(d.RenderTarget[0].DestBlend, D3D11_BLEND_DEST_COLOR);
  EXPECT_EQ(d.RenderTarget[0].BlendOp, D3D11_BLEND_OP_SUBTRACT);
  EXPECT_EQ(d.RenderTarget[0].SrcBlendAlpha, D3D11_BLEND_INV_SRC_ALPHA);
  EXPECT_EQ(d.RenderTarget[0].DestBlendAlpha, D3D11_BLEND_INV_DEST_ALPHA);
  EXPECT_EQ(d.RenderTarget[0].BlendOpAlpha, D3D11_BLEND_OP_REV_SUBTRACT);
  // Bits outside the mask do not make blending independent.
  const uint32_t masked[3] = {0x0F000000, 0xFF800800, 0x0F000000};
  // The middle word differs from its neighbours only in bits 11, 23 and 28 to 31, which belong to
  // no field.
  R_BlendDescFromBits(&d, masked);
  EXPECT_FALSE(d.IndependentBlendEnable);
}

TEST_F(RenderState, SrgbWritesOnlyOnASingleNonFloatTarget) {
  const GfxRenderTarget* scene = R_GetRenderTarget(R_RENDERTARGET_SCENE);
  ASSERT_NE(scene->srgbView, nullptr);
  ASSERT_NE(scene->srgbView, scene->colourView);
  // A single target: the sRGB view.
  R_BindTargetViews(ctx(), R_RENDERTARGET_SCENE);  // from nothing bound
  // The sRGB switch is decided from the target fields of the device state, which this test fills
  // in by hand next to binding the views.
  device->renderTarget = R_RENDERTARGET_SCENE;
  EXPECT_EQ(bound().renderTargets[0], ShimD3D_ObjectId(scene->colourView));
  GfxStateBits srgb = makeRecord(R_STATE0_SRGB_WRITE, 0, 0x0F000000);
  R_SetPassStateBits(ctx(), &srgb);
  EXPECT_EQ(bound().renderTargets[0], ShimD3D_ObjectId(scene->srgbView));
  R_SetPassStateBits(ctx(), &record);
  EXPECT_EQ(bound().renderTargets[0], ShimD3D_ObjectId(scene->colourView));
  takeCalls();
  // A suite bound: the bit is ignored.
  device->renderTargetSet = 0, device->renderTarget = R_RENDERTARGET_NONE;
  R_SetPassStateBits(ctx(), &srgb);
  EXPECT_EQ(count(takeCalls(), SHIM_D3D_OP_SET_RENDER_TARGETS), 0u);
  // The request is not even remembered, so it can't take effect later when a single target is
  // bound.
  EXPECT_EQ(device->srgbRequested, 0);
  // A half-float target has no sRGB form: the plain view stays.
  R_SetPassStateBits(ctx(), &record);
  GfxRenderTarget* fake = R_GetRenderTarget(R_RENDERTARGET_PINGPONG_0);
  const GfxRenderTarget saved = *fake;
  // The row borrows the scene's views, including a real sRGB view, so only the float format can be
  // the reason for staying with the plain one. The saved row goes back before the device stops, so
  // that the scene's views are not left in two rows.
  fake->colourView = scene->colourView, fake->srgbView = scene->srgbView, fake->depthView = nullptr;
  fake->format = DXGI_FORMAT_R16G16B16A16_FLOAT;
  device->renderTargetSet = R_RENDERTARGET_SET_NONE, device->renderTarget = R_RENDERTARGET_PINGPONG_0;
  R_BindTargetViews(ctx(), R_RENDERTARGET_PINGPONG_0);
  R_SetPassStateBits(ctx(), &srgb);
  EXPECT_EQ(bound().renderTargets[0], ShimD3D_ObjectId(scene->colourView));
  EXPECT_EQ(device->srgbInForce, 0);
  *fake = saved;
  context->OMSetRenderTargets(0, nullptr, nullptr);
}

TEST_F(RenderState, OutOfRangeRecordsDrawNothingAndWarnOnce) {
  Com_SetPrintSink(capture);
  g_printed.clear();
  // Each case breaks one index by one: set 1 of a single set, depth-stencil object 10 of ten,
  // blend object 2 of two. The bad depth-stencil entry sits in mode 4 while mode 0 is active, so
  // the check has to cover entries not in use.
  struct Case {
    uint16_t set;
    uint8_t depthStencil, blend;
  } cases[] = {{1, 0, 0}, {0, 10, 0}, {0, 0, 2}};
  for (const Case& c : cases) {
    GfxStateBits bad = makeRecord(0, 0, 0x0F000000);
    bad.stateSet = c.set, bad.depthStencil[4] = c.depthStencil, bad.blend = c.blend;
    uint8_t check = R_STATE_BITS_UNCHECKED;
    // The first call stores its verdict in check, and the two later calls fail from that verdict
    // without printing. Three cases therefore give three messages.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(R_SetPassStateBitsChecked(ctx(), &bad, &check, "mc/wall", "lit"));
    EXPECT_EQ(check, R_STATE_BITS_INVALID);
  }
  EXPECT_TRUE(takeCalls().empty());
  ASSERT_EQ(g_printed.size(), 3u);
  EXPECT_NE(g_printed[0].find("'mc/wall'"), std::string::npos);
  EXPECT_NE(g_printed[0].find("'lit'"), std::string::npos);
  uint8_t check = R_STATE_BITS_UNCHECKED;
  EXPECT_TRUE(R_SetPassStateBitsChecked(ctx(), &record, &check, "mc/wall", "lit"));
  EXPECT_EQ(check, R_STATE_BITS_VALID);
  EXPECT_EQ(g_printed.size(), 3u);
}

TEST_F(RenderState, SamplerRowsByMipMode) {
  // The anisotropy maximum is 16 and the minimum 1. Rows come in groups of eight with the same
  // filters at the same offset, so rows 2, 10 and 18 are one linear filter with different mip
  // filtering, held in bits 16 to 19.
  GfxSamplerFilterSettings s{16, 1, R_MIP_MODE_FORCE_BILINEAR, false, 0.0f};
  uint32_t rows[R_SAMPLER_ROW_COUNT];
  R_BuildSamplerRows(&s, rows);
  for (uint32_t r = 0; r < 8; ++r) EXPECT_EQ((rows[r] >> 16) & 15, 2u) << r;
  for (uint32_t r = 16; r < 24; ++r) EXPECT_EQ((rows[r] >> 16) & 15, 0u) << r;
  EXPECT_EQ(rows[10], 0x1100u | 1u);       // linear, no anisotropy, point mip
  EXPECT_EQ(rows[14], 0x4400u | 16u);      // up to 16
  EXPECT_EQ(rows[11], 0x4400u | 2u);
  EXPECT_EQ(rows[13], 0x08001101u);        // comparison
  s.mipMode = R_MIP_MODE_UNCHANGED;
  R_BuildSamplerRows(&s, rows);
  EXPECT_EQ((rows[18] >> 16) & 15, 1u);
  EXPECT_EQ(rows[2], 0x1100u | 0x20001u);  // the no-mip group's linear row
  s.anisoMin = 4;
  R_BuildSamplerRows(&s, rows);
  // A minimum above 1 turns the linear row into an anisotropic one: 0x1100 becomes 0x4400, with
  // the minimum 4 in the low bits.
  EXPECT_EQ(rows[18], 0x14400u | 4u);
  EXPECT_EQ(rows[19], 0x14400u | 4u);  // the cap of 2 never below the minimum
  s.disable = true;
  R_BuildSamplerRows(&s, rows);
  for (uint32_t r = 0; r < R_SAMPLER_ROW_COUNT; ++r) {
    D3D11_SAMPLER_DESC d;
    R_SamplerDescFromBits(&d, rows[r]);
    // Bit 0x80 marks a comparison filter in Direct3D 11. It is masked out because comparison rows
    // keep it even when their filtering drops to point.
    EXPECT_EQ(d.Filter & 0x7F, 0) << r;  // point everywhere
    EXPECT_EQ(d.MaxAnisotropy, 1u) << r;
  }
}

TEST_F(RenderState, SamplerObjectsByByte) {
  R_UpdateSamplerFilters();
  ID3D11SamplerState* border = R_GetSamplerState(R_SAMPLER_BORDER);
  ASSERT_NE(border, nullptr);
  D3D11_SAMPLER_DESC d;
  border->GetDesc(&d);
  EXPECT_EQ(d.AddressU, D3D11_TEXTURE_ADDRESS_BORDER);
  EXPECT_EQ(d.AddressW, D3D11_TEXTURE_ADDRESS_BORDER);
  for (float f : d.BorderColor) EXPECT_EQ(f, 0.0f);
  // The row is in the low five bits: 56 is 0x38, so row 24, and 31 is row 31. Neither row exists,
  // and the lookup gives null.
  EXPECT_EQ(R_GetSamplerState(56), nullptr);
  EXPECT_EQ(R_GetSamplerState(31), nullptr);
  // 0x62 is 0x02 for the row plus 0x20 for clamp on U and 0x40 for clamp on V. W has no bit set
  // and wraps.
  ASSERT_NE(R_GetSamplerState(0x62), nullptr);  // linear row 2, clamp U and V
  R_GetSamplerState(0x62)->GetDesc(&d);
  EXPECT_EQ(d.AddressU, D3D11_TEXTURE_ADDRESS_CLAMP);
  EXPECT_EQ(d.AddressV, D3D11_TEXTURE_ADDRESS_CLAMP);
  EXPECT_EQ(d.AddressW, D3D11_TEXTURE_ADDRESS_WRAP);
  // The comparison function is filled in even for this row, whose filter does not compare.
  EXPECT_EQ(d.ComparisonFunc, D3D11_COMPARISON_GREATER);
  R_ReleaseSamplerStates();
  // The release also empties the table, so a later lookup gives null and not a dangling pointer.
  EXPECT_EQ(R_GetSamplerState(0x62), nullptr);
}

}  // namespace
