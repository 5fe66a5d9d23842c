// Pass set-up and argument upload on the recording device: shaders and
// layouts bound once, the fatal vertex type, register keys (matrix spans,
// literals), buffer re-upload with tessellation, no Map when nothing
// changed, debug image replacement, and the table of hostile argument
// records that the pass check refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/dvars/dvar.h"
#include "core/print.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/draw/r_code_matrices.h"
#include "renderer/back/draw/r_pass.h"
#include "renderer/back/draw/r_render_state.h"
#include "renderer/back/draw/r_slots.h"
#include "renderer/back/draw/r_target_binding.h"
#include "renderer/back/draw/r_vertex_formats.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/device/r_gpu_sync.h"
#include "renderer/device/r_image.h"
#include "renderer/device/r_image_registry.h"
#include "renderer/device/r_init.h"
#include "renderer/device/r_state_objects.h"
#include "renderer/r_public.h"
#include "support/expect_error.h"
#include "support/renderer/test_render_device.h"

namespace {

std::vector<std::string> g_printed;
void capture(int32_t, const char* text) { g_printed.emplace_back(text); }

constexpr uint16_t ZONE = 3;

// The built-in images the debug replacement uses, found by name as the
// zones would give them; each with a view of its own.
struct Builtins {
  GfxImage black{}, white{}, gray{}, flat{};
} g_builtins;
GfxImage* findBuiltin(const char* name) {
  const std::string n = name;
  if (n == "$black") return &g_builtins.black;
  if (n == "$white") return &g_builtins.white;
  if (n == "$gray") return &g_builtins.gray;
  if (n == "$identitynormalmap") return &g_builtins.flat;
  return nullptr;
}
void makeBuiltins() {
  const uint32_t targets[4] = {R_RENDERTARGET_FLOAT_Z, R_RENDERTARGET_RESOLVED_SCENE, R_RENDERTARGET_POST_EFFECT_0,
                               R_RENDERTARGET_POST_EFFECT_1};
  GfxImage* images[4] = {&g_builtins.black, &g_builtins.white, &g_builtins.gray, &g_builtins.flat};
  for (uint32_t i = 0; i < 4; ++i) {
    *images[i] = *R_GetRenderTarget(targets[i])->image;
    images[i]->mapType = MAPTYPE_2D;
  }
  static const RImageSource source{findBuiltin, nullptr, nullptr, nullptr};
  R_SetImageSource(&source);
  R_FindBuiltinImages();
}
constexpr uint32_t TECH_TYPE = 5;

ShaderArgument codeConst(uint16_t dest, uint16_t id, uint8_t firstRow, uint8_t rows) {
  ShaderArgument a{};
  a.kind = SHADER_ARG_CODE_CONST;
  a.stageMask = SHADER_STAGE_VERTEX;
  a.dest = dest;
  a.u.codeConst = {id, firstRow, rows};
  return a;
}
ShaderArgument slotArg(uint8_t kind, uint8_t mask, uint16_t dest, uint32_t id) {
  ShaderArgument a{};
  a.kind = kind;
  a.stageMask = mask;
  a.dest = dest;
  a.u.codeId = id;
  return a;
}

// One technique of two passes over a material with a state-bits record per
// pass, constant buffers of every category registered under ZONE.
struct Fixture {
  alignas(16) uint8_t techniqueBytes[sizeof(GfxTechnique) + 2 * sizeof(GfxTechniquePass)] = {};
  GfxTechnique* technique = reinterpret_cast<GfxTechnique*>(techniqueBytes);
  GfxTechniqueSet set{};
  GfxMaterialRecord material{};
  GfxStateBits stateBits[2] = {};
  GfxShaderRecord vs{}, ps{}, hs{}, ds{};
  GfxVertexDeclRecord decl{};
  std::vector<ShaderArgument> args;
  void* cbHandles[3][1] = {};
  GfxPassCheck check() { return GfxPassCheck(pass(0).argCheck); }
  GfxTechniquePass& pass(uint32_t p) { return technique->passes[p]; }
};

class Passes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
  }
  void SetUp() override {
    TestStartRenderDevice();
    R_InitCodeInputs();
    R_LockGfxContext();
    context = R_GetCreatedContext();
    source = std::make_unique<GfxSourceState>();
    device = std::make_unique<GfxDeviceState>();
    f = std::make_unique<Fixture>();
    R_InitSourceState(source.get(), R_GetCodeInputTemplate(), false);
    device->context = context;
    R_ResetDeviceState(device.get());
    // One state set with one depth-stencil object per stencil mode.
    for (ID3D11DepthStencilState*& s : depthStencil) s = R_CreateDepthStencilState(0, 1);
    D3D11_BLEND_DESC desc;
    const uint32_t opaque[3] = {0x0F000000, 0x0F000000, 0x0F000000};
    R_BlendDescFromBits(&desc, opaque);
    R_GetCreatedDevice()->CreateBlendState(&desc, &blend);
    states = {depthStencil, R_STENCIL_MODE_COUNT, &blend, 1};
    R_SetStateSets(&states, 1);
    // Constant buffers of 256 bytes in each category of the zone.
    const uint32_t sizes[1] = {256};
    for (int32_t k = 0; k < 3; ++k) R_CreateZoneStatesKind(ZONE, f->cbHandles[k], sizes, 1, k);
    shaders();
    makeBuiltins();
    Com_SetPrintSink(capture);
    g_printed.clear();
    takeCalls();
  }
  void TearDown() override {
    Com_SetPrintSink(nullptr);
    R_SetDebugImageSettings(nullptr);
    R_SetImageSource(nullptr);
    R_FindBuiltinImages();
    R_ReleaseInputLayouts(f->decl.layouts);
    R_ResetDeviceState(device.get());
    R_SetStateSets(nullptr, 0);
    for (ID3D11DepthStencilState* s : depthStencil) s->Release();
    blend->Release();
    for (GfxShaderRecord* s : {&f->vs, &f->ps, &f->hs, &f->ds})
      if (s->object) s->object->Release();
    R_ReleaseZoneRenderStates(ZONE);
    takeCalls();
    R_UnlockGfxContext();
    TestStopRenderDevice();
    EXPECT_EQ(ShimD3D_LiveObjectCount(), 0u) << ShimD3D_DescribeLiveObjects();
  }
  void shaders() {
    static const uint8_t code[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ID3D11Device* d = R_GetCreatedDevice();
    ID3D11VertexShader* v = nullptr;
    ID3D11PixelShader* p = nullptr;
    ID3D11HullShader* h = nullptr;
    ID3D11DomainShader* ds = nullptr;
    d->CreateVertexShader(code, sizeof(code), nullptr, &v);
    d->CreatePixelShader(code, sizeof(code), nullptr, &p);
    d->CreateHullShader(code, sizeof(code), nullptr, &h);
    d->CreateDomainShader(code, sizeof(code), nullptr, &ds);
    f->vs = {"vs_test", v, code, sizeof(code), 0};
    f->ps = {"ps_test", p, nullptr, 0, 0};
    f->hs = {"hs_test", h, nullptr, 0, 0};
    f->ds = {"ds_test", ds, nullptr, 0, 0};
    // Position and colour: the formats with registers 0 and 1 (not 6, 8,
    // 10, 12 or 29).
    f->decl.name = "decl_test";
    f->decl.inputCount = 2;
    f->decl.inputs[0] = {0, 0, 0};
    f->decl.inputs[1] = {1, 2, 0};
    R_CreateInputLayoutsForShader(f->decl.inputs, 2, f->decl.layouts, &f->vs);
  }
  // Arguments by category; the buffer sizes cover the registers used.
  void build(std::vector<ShaderArgument> perPrim, std::vector<ShaderArgument> perObject,
             std::vector<ShaderArgument> stable, bool hull = false) {
    f->args.clear();
    for (auto* list : {&perPrim, &perObject, &stable}) f->args.insert(f->args.end(), list->begin(), list->end());
    f->technique->name = "tech_test";
    f->technique->passCount = 2;
    for (uint32_t p = 0; p < 2; ++p) {
      GfxTechniquePass& pass = f->pass(p);
      pass = GfxTechniquePass{};
      pass.vertexShader = &f->vs;
      pass.vertexDecl = &f->decl;
      pass.pixelShader = &f->ps;
      if (hull) pass.hullShader = &f->hs, pass.domainShader = &f->ds;
      pass.argCounts[0] = uint8_t(perPrim.size());
      pass.argCounts[1] = uint8_t(perObject.size());
      pass.argCounts[2] = uint8_t(stable.size());
      for (uint32_t c = 0; c < 3; ++c) pass.bufferSizes[c] = 256, pass.bufferIndex[c] = 0;
      pass.bufferGroup = ZONE;
      pass.args = f->args.empty() ? nullptr : f->args.data();
    }
    f->set.techniques[TECH_TYPE] = f->technique;
    f->material.name = "mtl_test";
    f->material.techniqueSet = &f->set;
    f->material.stateBits = f->stateBits;
    f->material.stateBitsCount = 2;
    f->material.stateBitsEntry[TECH_TYPE] = 0;
    for (GfxStateBits& s : f->stateBits) {
      s = GfxStateBits{};
      s.words[3] = s.words[4] = s.words[5] = 0x0F000000;
    }
    device->material = reinterpret_cast<const Material*>(&f->material);
    device->techniqueType = TECH_TYPE;
    device->technique = f->technique;
  }
  std::vector<ShimD3DCallRecord> takeCalls() {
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
  void setConst(uint32_t id, float x) { R_SetCodeConstant(source.get(), id, x, x, x, x); }

  ID3D11DeviceContext* context = nullptr;
  std::unique_ptr<GfxSourceState> source;
  std::unique_ptr<GfxDeviceState> device;
  std::unique_ptr<Fixture> f;
  ID3D11DepthStencilState* depthStencil[R_STENCIL_MODE_COUNT] = {};
  ID3D11BlendState* blend = nullptr;
  GfxStateSet states{};
};

TEST_F(Passes, SetupBindsShadersAndLayoutOnce) {
  build({codeConst(0, CONST_SRC_CODE_GAMETIME, 0, 1)}, {}, {});
  ASSERT_TRUE(R_SetupPass(ctx(), 0));
  device->vertexFormat = 7;
  R_SetVertexShaderAndLayout(device.get());
  ShimD3DPipelineState s = bound();
  EXPECT_EQ(s.stages[SHIM_D3D_STAGE_PS].shader, ShimD3D_ObjectId(f->ps.object));
  EXPECT_EQ(s.stages[SHIM_D3D_STAGE_VS].shader, ShimD3D_ObjectId(f->vs.object));
  EXPECT_EQ(s.inputLayout, ShimD3D_ObjectId(f->decl.layouts[7]));
  takeCalls();
  ASSERT_TRUE(R_SetupPass(ctx(), 1));
  R_SetVertexShaderAndLayout(device.get());
  const std::vector<ShimD3DCallRecord> calls = takeCalls();
  EXPECT_EQ(count(calls, SHIM_D3D_OP_SET_SHADER), 0u);
  EXPECT_EQ(count(calls, SHIM_D3D_OP_SET_INPUT_LAYOUT), 0u);
  EXPECT_EQ(device->passIndex, 1u);
  // A pass index past the technique is refused.
  EXPECT_FALSE(R_SetupPass(ctx(), 2));
}

TEST_F(Passes, AVertexTypeTheDeclarationCannotFeedIsFatal) {
  build({}, {}, {});
  ASSERT_TRUE(R_SetupPass(ctx(), 0));
  for (int32_t t : {8, 30, -1}) {
    device->vertexFormat = uint32_t(t);
    std::string text;
    EXPECT_EQ(ExpectComError([&] { R_SetVertexShaderAndLayout(device.get()); }, &text), ERR_FATAL);
    EXPECT_EQ(text, "Vertex type " + std::to_string(t) +
                        " doesn't have the information used by shader vs_test in material mtl_test\n");
  }
}

TEST_F(Passes, NothingChangedMeansNoMapButAHullPassReuploadsEveryCall) {
  for (bool hull : {false, true}) {
    R_ResetDeviceState(device.get());
    build({}, {codeConst(0, CONST_SRC_CODE_GAMETIME, 0, 1)}, {codeConst(0, CONST_SRC_CODE_FOG, 0, 1)}, hull);
    ASSERT_TRUE(R_SetupPass(ctx(), 0));
    R_UploadStableArgs(ctx());
    R_UploadPerObjectArgs(ctx());
    EXPECT_EQ(count(takeCalls(), SHIM_D3D_OP_MAP), 2u);
    for (int i = 0; i < 3; ++i) {
      R_UploadStableArgs(ctx());
      R_UploadPerObjectArgs(ctx());
    }
    EXPECT_EQ(count(takeCalls(), SHIM_D3D_OP_MAP), hull ? 6u : 0u) << "hull " << hull;
    // A changed constant maps its category's buffer alone.
    setConst(CONST_SRC_CODE_GAMETIME, 7.0f);
    R_UploadStableArgs(ctx());
    R_UploadPerObjectArgs(ctx());
    EXPECT_EQ(count(takeCalls(), SHIM_D3D_OP_MAP), hull ? 2u : 1u);
  }
  // The uploaded bytes are the staging registers.
  std::vector<uint8_t> texels;
  ID3D11Buffer* buffer = device->categories[R_ARGS_PER_OBJECT].vertexPixelBuffer;
  ASSERT_NE(buffer, nullptr);
  ASSERT_TRUE(ShimD3D_ReadTexels(buffer, 0, &texels));
  float first;
  std::memcpy(&first, texels.data(), sizeof(first));
  EXPECT_EQ(first, 7.0f);
  EXPECT_EQ(bound().stages[SHIM_D3D_STAGE_DS].constantBuffers[R_ARGS_PER_OBJECT], ShimD3D_ObjectId(buffer));
}

TEST_F(Passes, AConstantInsideAMatrixSpanInvalidatesItsHead) {
  build({}, {}, {});
  const ShaderArgument matrix = codeConst(0, CONST_SRC_CODE_VIEW_MATRIX, 0, 4);
  const ShaderArgument single = codeConst(2, CONST_SRC_CODE_GAMETIME, 0, 1);
  EXPECT_TRUE(R_SetPerPrimArgs(ctx(), &matrix, 1));
  EXPECT_FALSE(R_SetPerPrimArgs(ctx(), &matrix, 1));
  const uint64_t* keys = device->categories[R_ARGS_PER_PRIM].cacheKeys;
  EXPECT_EQ(keys[2] >> 32 & 3u, 2u);  // position bits
  EXPECT_TRUE(R_SetPerPrimArgs(ctx(), &single, 1));
  EXPECT_EQ(keys[0], R_INVALID_ARG_KEY);
  // The matrix is copied whole again.
  EXPECT_TRUE(R_SetPerPrimArgs(ctx(), &matrix, 1));
  EXPECT_EQ(std::memcmp(device->categories[R_ARGS_PER_PRIM].registers[2],
                        R_GetCodeMatrix(source.get(), CONST_SRC_CODE_VIEW_MATRIX, 2), 16),
            0);
  // A new matrix version is a new key.
  ++source->matrixVersions[R_MATRIX_GROUP_VIEW];
  EXPECT_TRUE(R_SetPerPrimArgs(ctx(), &matrix, 1));
}

TEST_F(Passes, ALiteralAlwaysWrites) {
  build({}, {}, {});
  static const float value[4] = {1, 2, 3, 4};
  ShaderArgument literal{};
  literal.kind = SHADER_ARG_LITERAL_CONST;
  literal.dest = 75;
  literal.u.literal = value;
  EXPECT_TRUE(R_SetStableArgs(ctx(), &literal, 1));
  EXPECT_TRUE(R_SetStableArgs(ctx(), &literal, 1));
  EXPECT_EQ(device->categories[R_ARGS_STABLE].registers[75][3], 4.0f);
  EXPECT_EQ(device->categories[R_ARGS_STABLE].cacheKeys[75], R_INVALID_ARG_KEY);
}

TEST_F(Passes, CodeTexturesAndSamplersGoToTheirStages) {
  build({}, {}, {});
  GfxImage* white = R_GetRenderTarget(R_RENDERTARGET_SCENE)->image;
  ASSERT_NE(white, nullptr);
  R_SetCodeImageTexture(source.get(), TEXTURE_SRC_CODE_POST_EFFECT_0, white, 0x05);
  source->samplerFilterCap = 2;
  const ShaderArgument args[] = {
      slotArg(SHADER_ARG_CODE_TEXTURE, SHADER_STAGE_PIXEL | SHADER_STAGE_VERTEX, 3, TEXTURE_SRC_CODE_POST_EFFECT_0),
      slotArg(SHADER_ARG_CODE_SAMPLER, SHADER_STAGE_PIXEL, 15, TEXTURE_SRC_CODE_POST_EFFECT_0)};
  EXPECT_FALSE(R_SetPerPrimArgs(ctx(), args, 2));
  EXPECT_EQ(device->psTextures[3], white->view);
  EXPECT_EQ(device->vsTextures[3], white->view);
  EXPECT_EQ(device->dsTextures[3], nullptr);
  EXPECT_EQ(device->psSamplers[15], 0x02);  // the filter capped
  // A code texture without an image is the recoverable error.
  R_SetCodeImageTexture(source.get(), TEXTURE_SRC_CODE_POST_EFFECT_1, nullptr, 0);
  const ShaderArgument missing = slotArg(SHADER_ARG_CODE_TEXTURE, SHADER_STAGE_PIXEL, 0, TEXTURE_SRC_CODE_POST_EFFECT_1);
  EXPECT_EQ(ExpectComError([&] { R_SetPerPrimArgs(ctx(), &missing, 1); }), ERR_DROP);
}

TEST_F(Passes, MaterialTexturesWithDebugReplacement) {
  build({}, {}, {});
  // Four images told apart by their views.
  GfxImage colour = *R_GetRenderTarget(R_RENDERTARGET_SCENE)->image;
  GfxImage normal = *R_GetRenderTarget(R_RENDERTARGET_SCENE_MIPMAP)->image;
  GfxImage noMip = *R_GetRenderTarget(R_RENDERTARGET_SAVED_SCREEN)->image;
  GfxImage mipped = *R_GetRenderTarget(R_RENDERTARGET_UI3D)->image;
  for (GfxImage* i : {&colour, &normal, &noMip, &mipped}) i->mapType = MAPTYPE_2D;
  GfxMaterialTexture textures[4] = {};
  textures[0] = {10, 0x08, {0, 0}, R_TEXTURE_SEMANTIC_COLOR, {&colour}};
  textures[1] = {20, 0x10, {0, 0}, R_TEXTURE_SEMANTIC_NORMAL, {&normal}};
  textures[2] = {30, 0x00, {0, 0}, R_TEXTURE_SEMANTIC_COLOR, {&noMip}};
  textures[3] = {40, 0x18, {0, 0}, R_TEXTURE_SEMANTIC_COLOR, {&mipped}};
  f->material.textures = textures;
  f->material.textureCount = 4;
  source->flags |= R_SOURCE_FLAG_DEBUG_IMAGES;
  ShaderArgument args[4];
  for (uint32_t i = 0; i < 4; ++i) {
    args[i] = slotArg(SHADER_ARG_MATERIAL_TEXTURE, SHADER_STAGE_PIXEL, uint16_t(i), 0);
    args[i].u.nameHash = textures[i].nameHash;
  }
  auto boundImage = [&](uint32_t slot) { return device->psTextures[slot]; };
  ID3D11ShaderResourceView* black = R_GetBuiltinImage(R_BUILTIN_BLACK)->view;
  ID3D11ShaderResourceView* flat = R_GetBuiltinImage(R_BUILTIN_IDENTITY_NORMAL_MAP)->view;
  struct Case {
    GfxDebugImageSettings settings;
    ID3D11ShaderResourceView* want[4];
  } cases[] = {
      // Neutral: every image as it is.
      {{1, 1, 1, 1, 2, 1, 1, 1, 0, false}, {colour.view, normal.view, noMip.view, mipped.view}},
      // Mipmaps off: no-mip textures (bits 3-4 clear) black.
      {{1, 1, 1, 1, 2, 1, 1, 1, 3, false}, {colour.view, normal.view, black, mipped.view}},
      // Force bilinear: the nearest-mip group (1) black.
      {{1, 1, 1, 1, 2, 1, 1, 1, 2, false}, {black, normal.view, noMip.view, mipped.view}},
      // Flat normal maps; colour maps unaffected.
      {{1, 1, 0, 1, 2, 1, 1, 1, 0, false}, {colour.view, flat, noMip.view, mipped.view}},
      // Emissive alone enables nothing.
      {{1, 1, 1, 1, 2, 1, 1, 0, 0, false}, {colour.view, normal.view, noMip.view, mipped.view}},
  };
  for (const Case& c : cases) {
    R_SetDebugImageSettings(&c.settings);
    R_SetStableArgs(ctx(), args, 4);
    for (uint32_t slot = 0; slot < 4; ++slot)
      EXPECT_EQ(boundImage(slot), c.want[slot]) << "mip " << c.settings.texShowMipMode << " slot " << slot;
  }
  // Without the source state's flag nothing is replaced.
  const GfxDebugImageSettings off{1, 1, 1, 1, 2, 1, 1, 1, 3, false};
  R_SetDebugImageSettings(&off);
  source->flags &= uint8_t(~R_SOURCE_FLAG_DEBUG_IMAGES);
  R_SetStableArgs(ctx(), args, 4);
  EXPECT_EQ(boundImage(2), noMip.view);
  // A hash the table lacks binds nothing and the next one is still found.
  ShaderArgument lacking = args[0];
  lacking.u.nameHash = 99;
  lacking.dest = 9;
  const ShaderArgument pair[2] = {lacking, args[1]};
  R_SetStableArgs(ctx(), pair, 2);
  EXPECT_EQ(device->psTextures[9], nullptr);
  EXPECT_EQ(device->psTextures[1], normal.view);
}

TEST_F(Passes, DebugSettingsReadTheDvarsByValueName) {
  R_LatchDebugImageSettings();
  const GfxDebugImageSettings* s = R_GetDebugImageSettings();
  EXPECT_FALSE(s->enabled) << "the registered defaults are neutral";
  EXPECT_EQ(s->colorMap, 1);
  EXPECT_EQ(s->displacementMap, 2);
  Dvar_SetStringByName("r_colorMap", "Black");
  Dvar_SetStringByName("r_normalMap", "Gray");
  R_LatchDebugImageSettings();
  EXPECT_TRUE(s->enabled);
  EXPECT_EQ(s->colorMap, 0);
  EXPECT_EQ(s->normalMap, 0);
  Dvar_SetStringByName("r_colorMap", "Unchanged");
  Dvar_SetStringByName("r_normalMap", "Unchanged");
  R_LatchDebugImageSettings();
  EXPECT_FALSE(s->enabled);
}

// One field out of range each: the pass is refused once, with one warning,
// draws nothing, and nothing is written.
TEST_F(Passes, HostileArgumentRecordsAreRefused) {
  static const float value[4] = {};
  ShaderArgument badKind = codeConst(0, 0, 0, 1);
  badKind.kind = 7;
  ShaderArgument nullLiteral{};
  nullLiteral.kind = SHADER_ARG_LITERAL_CONST;
  ShaderArgument literalPast{};
  literalPast.kind = SHADER_ARG_LITERAL_CONST;
  literalPast.dest = R_STABLE_REGISTERS;
  literalPast.u.literal = value;
  const struct Case {
    const char* what;
    uint32_t category;
    ShaderArgument arg;
    uint16_t stableBytes = 256;
  } cases[] = {
      {"kind 7", 2, badKind},
      {"code constant 420", 0, codeConst(0, 420, 0, 1)},
      {"vector rows past 347", 0, codeConst(0, 347, 0, 2)},
      {"matrix rows past 4", 0, codeConst(0, CONST_SRC_CODE_VIEW_MATRIX, 2, 3)},
      {"row count 0", 0, codeConst(0, 0, 0, 0)},
      {"row count 5", 0, codeConst(0, CONST_SRC_CODE_VIEW_MATRIX, 0, 5)},
      {"per-prim register 77 + 4", 0, codeConst(77, CONST_SRC_CODE_VIEW_MATRIX, 0, 4)},
      {"per-object register 64", 1, codeConst(64, 0, 0, 1)},
      {"stable register 76", 2, codeConst(76, 0, 0, 1)},
      {"code texture 77", 0, slotArg(SHADER_ARG_CODE_TEXTURE, SHADER_STAGE_PIXEL, 0, 77)},
      {"code sampler 77", 0, slotArg(SHADER_ARG_CODE_SAMPLER, SHADER_STAGE_PIXEL, 0, 77)},
      {"vertex texture slot 4", 0, slotArg(SHADER_ARG_CODE_TEXTURE, SHADER_STAGE_VERTEX, 4, 0)},
      {"domain texture slot 4", 0, slotArg(SHADER_ARG_CODE_TEXTURE, SHADER_STAGE_DOMAIN, 4, 0)},
      {"pixel texture slot 64", 0, slotArg(SHADER_ARG_CODE_TEXTURE, SHADER_STAGE_PIXEL, 64, 0)},
      {"vertex sampler slot 4", 0, slotArg(SHADER_ARG_CODE_SAMPLER, SHADER_STAGE_VERTEX, 4, 0)},
      {"pixel sampler slot 16", 0, slotArg(SHADER_ARG_CODE_SAMPLER, SHADER_STAGE_PIXEL, 16, 0)},
      {"material texture slot 64", 2, slotArg(SHADER_ARG_MATERIAL_TEXTURE, SHADER_STAGE_PIXEL, 64, 0)},
      {"material sampler slot 16", 2, slotArg(SHADER_ARG_MATERIAL_SAMPLER, SHADER_STAGE_PIXEL, 16, 0)},
      {"a literal in the per-object list", 1, literalPast},
      {"a null literal", 2, nullLiteral},
      {"a literal past the stable registers", 2, literalPast},
      {"a stable buffer past its registers", 2, codeConst(0, 0, 0, 1), uint16_t(R_STABLE_REGISTERS * 16 + 16)},
  };
  for (const Case& c : cases) {
    std::vector<ShaderArgument> lists[3];
    lists[c.category].push_back(c.arg);
    R_ResetDeviceState(device.get());
    build(lists[0], lists[1], lists[2]);
    f->pass(0).bufferSizes[2] = c.stableBytes;
    takeCalls();
    g_printed.clear();
    EXPECT_FALSE(R_SetupPass(ctx(), 0)) << c.what;
    EXPECT_FALSE(R_SetupPass(ctx(), 0)) << c.what;
    EXPECT_EQ(f->check(), R_PASS_INVALID) << c.what;
    ASSERT_EQ(g_printed.size(), 1u) << c.what;
    EXPECT_NE(g_printed[0].find("'mtl_test' technique 'tech_test' pass 0"), std::string::npos) << g_printed[0];
    // The uploads of a refused pass write nothing.
    R_UploadPerPrimArgs(ctx());
    R_UploadPerObjectArgs(ctx());
    R_UploadStableArgs(ctx());
    const std::vector<ShimD3DCallRecord> calls = takeCalls();
    EXPECT_EQ(count(calls, SHIM_D3D_OP_MAP), 0u) << c.what;
    EXPECT_EQ(count(calls, SHIM_D3D_OP_SET_SHADER), 0u) << c.what;
  }
  // The same records one step inside the limits pass.
  build({codeConst(76, CONST_SRC_CODE_VIEW_MATRIX, 0, 4)}, {codeConst(63, 0, 0, 1)},
        {codeConst(74, 346, 0, 2), slotArg(SHADER_ARG_CODE_SAMPLER, SHADER_STAGE_PIXEL, 15, 76)});
  f->pass(0).bufferSizes[2] = R_STABLE_REGISTERS * 16;
  g_printed.clear();
  EXPECT_TRUE(R_SetupPass(ctx(), 0));
  EXPECT_TRUE(g_printed.empty());
}

TEST_F(Passes, MaterialConstantBuffersBindAtSlotThree) {
  build({}, {}, {});
  ID3D11Buffer* buffer = R_GetConstantBuffer(64);
  GfxMaterialConstantBufferSet sets[1] = {};
  sets[0].buffers[0] = sets[0].buffers[3] = buffer;
  f->material.constantBufferSets = sets;
  f->material.constantBufferSetCount = 1;
  std::memset(f->material.constantBufferIndex, R_NO_CONSTANT_BUFFER_SET, sizeof(f->material.constantBufferIndex));
  ASSERT_TRUE(R_SetupPass(ctx(), 0));
  EXPECT_EQ(bound().stages[SHIM_D3D_STAGE_VS].constantBuffers[3], 0u);
  f->material.constantBufferIndex[TECH_TYPE] = 0;
  ASSERT_TRUE(R_SetupPass(ctx(), 0));
  EXPECT_EQ(bound().stages[SHIM_D3D_STAGE_VS].constantBuffers[3], ShimD3D_ObjectId(buffer));
  EXPECT_EQ(bound().stages[SHIM_D3D_STAGE_PS].constantBuffers[3], ShimD3D_ObjectId(buffer));
  EXPECT_EQ(bound().stages[SHIM_D3D_STAGE_HS].constantBuffers[3], 0u);
  takeCalls();
  ASSERT_TRUE(R_SetupPass(ctx(), 0));
  EXPECT_EQ(count(takeCalls(), SHIM_D3D_OP_SET_CONSTANT_BUFFER), 0u);
  // A set index past the material's sets binds nothing.
  f->material.constantBufferIndex[TECH_TYPE] = 1;
  ASSERT_TRUE(R_SetupPass(ctx(), 0));
  EXPECT_EQ(count(takeCalls(), SHIM_D3D_OP_SET_CONSTANT_BUFFER), 0u);
}

// An upload whose code constants were found up to date skips their walk
// while nothing they read moved. Each case first brings the category to
// that state (the third upload maps nothing), then changes what the
// constants read through one writer: the next upload must map again, with
// the new values in the staging registers.
struct StaleCase {
  const char* name;
  uint32_t category;
  ShaderArgument arg;
  void (*change)(GfxSourceState* s, GfxDeviceState* d);
};
void upload(GfxDrawContext c, uint32_t category) {
  if (category == R_ARGS_PER_PRIM) R_UploadPerPrimArgs(c);
  else if (category == R_ARGS_PER_OBJECT) R_UploadPerObjectArgs(c);
  else R_UploadStableArgs(c);
}
const GfxPlacement PLACED{{0, 0, 0.6f, 0.8f}, {1, 2, 3}, 1.0f};
const GfxPlacement MOVED{{0, 0, 0.6f, 0.8f}, {4, 5, 6}, 1.0f};
const StaleCase STALE_CASES[] = {
    {"code constant", R_ARGS_PER_OBJECT, codeConst(1, CONST_SRC_CODE_LIGHT_POSITION, 0, 1),
     [](GfxSourceState* s, GfxDeviceState*) { R_SetCodeConstant(s, CONST_SRC_CODE_LIGHT_POSITION, 9, 8, 7, 6); }},
    {"game time", R_ARGS_STABLE, codeConst(2, CONST_SRC_CODE_GAMETIME, 0, 1),
     [](GfxSourceState* s, GfxDeviceState*) { R_SetGameTimeConstant(s, 12.5f); }},
    {"viewport constants", R_ARGS_STABLE, codeConst(0, CONST_SRC_CODE_RENDER_TARGET_SIZE, 0, 1),
     [](GfxSourceState* s, GfxDeviceState*) {
       s->targetWidth = 320, s->targetHeight = 200;
       const int16_t rect[4] = {0, 0, 320, 200};
       R_SetViewportConstants(s, rect);
     }},
    {"render source size", R_ARGS_STABLE, codeConst(3, CONST_SRC_CODE_RENDER_SOURCE_SIZE, 0, 1),
     [](GfxSourceState* s, GfxDeviceState*) { R_SetRenderSourceSize(s, R_RENDERTARGET_POST_EFFECT_0); }},
    {"zero-one constant", R_ARGS_PER_OBJECT, codeConst(0, CONST_SRC_CODE_FOG, 0, 1),
     [](GfxSourceState* s, GfxDeviceState*) { R_SetCodeConstantZeroOne(s, CONST_SRC_CODE_FOG); }},
    {"head rotation", R_ARGS_PER_OBJECT, codeConst(4, CONST_SRC_CODE_HEAD_ROT_MAT_R0, 0, 3),
     [](GfxSourceState* s, GfxDeviceState*) {
       const float quat[4] = {0, 0.6f, 0, 0.8f};
       R_SetHeadRotationMatrix(s, quat);
     }},
    {"world matrix", R_ARGS_PER_PRIM, codeConst(0, CONST_SRC_CODE_WORLD_MATRIX0, 0, 4),
     [](GfxSourceState* s, GfxDeviceState*) { R_SetWorldMatrix(s, &MOVED); }},
    {"world-view-projection row", R_ARGS_PER_PRIM, codeConst(6, CONST_SRC_CODE_WORLD_VIEW_PROJECTION_MATRIX0, 3, 1),
     [](GfxSourceState* s, GfxDeviceState*) { R_SetWorldMatrix(s, &MOVED); }},
    {"depth hack", R_ARGS_PER_PRIM, codeConst(0, CONST_SRC_CODE_WORLD_VIEW_PROJECTION_MATRIX0, 0, 4),
     [](GfxSourceState* s, GfxDeviceState*) { R_SetDepthHack(s, R_SOURCE_DEPTH_HACK); }},
    {"shadow lookup", R_ARGS_STABLE, codeConst(8, CONST_SRC_CODE_SHADOW_LOOKUP_MATRIX1, 0, 4),
     [](GfxSourceState* s, GfxDeviceState*) {
       Mat44 m;
       for (uint32_t i = 0; i < 16; ++i) m[i / 4][i % 4] = float(i + 1);
       R_SetShadowLookupMatrix(s, &m[0][0], 1);
     }},
    {"source state initialised again", R_ARGS_PER_OBJECT, codeConst(0, CONST_SRC_CODE_LIGHT_POSITION, 0, 1),
     [](GfxSourceState* s, GfxDeviceState*) { R_InitSourceState(s, R_GetCodeInputTemplate(), false); }},
    {"keys written by the public walker", R_ARGS_PER_OBJECT, codeConst(1, CONST_SRC_CODE_LIGHT_POSITION, 0, 1),
     [](GfxSourceState* s, GfxDeviceState* d) {
       const ShaderArgument other = codeConst(1, CONST_SRC_CODE_GAMETIME, 0, 1);
       R_SetPerObjectArgs({s, d}, &other, 1);
     }},
    {"keys written by the matrix check", R_ARGS_PER_PRIM, codeConst(0, CONST_SRC_CODE_WORLD_MATRIX0, 0, 4),
     [](GfxSourceState* s, GfxDeviceState* d) {
       const ShaderArgument other = codeConst(0, CONST_SRC_CODE_VIEW_MATRIX, 0, 4);
       R_CodeMatrixArgCurrent(s, d->categories[R_ARGS_PER_PRIM].cacheKeys, &other);
       const float* rows = R_GetCodeMatrix(s, CONST_SRC_CODE_VIEW_MATRIX, 0);
       std::memcpy(d->categories[R_ARGS_PER_PRIM].registers[0], rows, 64);
     }},
};

TEST_F(Passes, AChangeBetweenTwoUploadsIsUploadedWhateverWroteIt) {
  for (const StaleCase& c : STALE_CASES) {
    SCOPED_TRACE(c.name);
    R_InitSourceState(source.get(), R_GetCodeInputTemplate(), false);
    R_SetWorldMatrix(source.get(), &PLACED);
    setConst(CONST_SRC_CODE_LIGHT_POSITION, 1.0f);
    R_ResetDeviceState(device.get());
    std::vector<ShaderArgument> lists[3];
    lists[c.category].push_back(c.arg);
    // A slot argument after the constant: it is walked every time.
    if (c.category == R_ARGS_STABLE)
      lists[c.category].push_back(slotArg(SHADER_ARG_CODE_SAMPLER, SHADER_STAGE_PIXEL, 0, TEXTURE_SRC_CODE_BLACK));
    build(lists[0], lists[1], lists[2]);
    ASSERT_TRUE(R_SetupPass(ctx(), 0));
    for (int i = 0; i < 3; ++i) upload(ctx(), c.category);
    EXPECT_EQ(count(takeCalls(), SHIM_D3D_OP_MAP), 1u);
    upload(ctx(), c.category);
    EXPECT_EQ(count(takeCalls(), SHIM_D3D_OP_MAP), 0u);
    c.change(source.get(), device.get());
    upload(ctx(), c.category);
    EXPECT_EQ(count(takeCalls(), SHIM_D3D_OP_MAP), 1u);
    const ShaderArgCodeConst& cc = c.arg.u.codeConst;
    const float* want = cc.id >= R_CODE_MATRIX_FIRST ? R_GetCodeMatrix(source.get(), cc.id, cc.firstRow)
                                                      : source->input.consts[cc.id];
    EXPECT_EQ(std::memcmp(device->categories[c.category].registers[c.arg.dest], want, size_t(cc.rowCount) * 16), 0);
    // And up to date again afterwards.
    upload(ctx(), c.category);
    upload(ctx(), c.category);
    EXPECT_EQ(count(takeCalls(), SHIM_D3D_OP_MAP), 0u);
  }
}

// Two passes of a technique, or two source states, that give the same
// registers different constants: each upload puts back its own.
TEST_F(Passes, PassesAndSourceStatesSharingRegistersEachGetTheirOwn) {
  build({}, {codeConst(0, CONST_SRC_CODE_LIGHT_POSITION, 0, 1)}, {});
  // Pass 1 reads another constant into the same register.
  static ShaderArgument other[1] = {codeConst(0, CONST_SRC_CODE_GAMETIME, 0, 1)};
  f->pass(1).args = other;
  setConst(CONST_SRC_CODE_LIGHT_POSITION, 1.0f);
  setConst(CONST_SRC_CODE_GAMETIME, 2.0f);
  const float* regs = device->categories[R_ARGS_PER_OBJECT].registers[0];
  for (int round = 0; round < 3; ++round) {
    for (uint32_t p : {0u, 0u, 0u, 1u, 1u, 1u}) {
      ASSERT_TRUE(R_SetupPass(ctx(), p));
      R_UploadPerObjectArgs(ctx());
      EXPECT_EQ(regs[0], p ? 2.0f : 1.0f) << "round " << round << " pass " << p;
    }
  }
  // Each change of pass maps once; a repeat maps nothing.
  EXPECT_EQ(count(takeCalls(), SHIM_D3D_OP_MAP), 6u);
  // A copy of the source state holds the same versions until either
  // moves; the copy's change is uploaded, then the original's value again.
  auto copy = std::make_unique<GfxSourceState>(*source);
  ASSERT_TRUE(R_SetupPass(ctx(), 0));
  for (int i = 0; i < 3; ++i) R_UploadPerObjectArgs({copy.get(), device.get()});
  EXPECT_EQ(count(takeCalls(), SHIM_D3D_OP_MAP), 1u);  // pass 1 left its constant there
  R_SetCodeConstant(copy.get(), CONST_SRC_CODE_LIGHT_POSITION, 5, 5, 5, 5);
  R_UploadPerObjectArgs({copy.get(), device.get()});
  EXPECT_EQ(regs[0], 5.0f);
  R_UploadPerObjectArgs(ctx());
  EXPECT_EQ(regs[0], 1.0f);
  R_UploadPerObjectArgs({copy.get(), device.get()});
  EXPECT_EQ(regs[0], 5.0f);
  // The copy copied over the original (the same address, the same
  // stamps as the copy).
  R_UploadPerObjectArgs(ctx());
  EXPECT_EQ(regs[0], 1.0f);
  *source = *copy;
  R_UploadPerObjectArgs(ctx());
  EXPECT_EQ(regs[0], 5.0f);
}

// The slot arguments are walked on every upload, the constants' record
// notwithstanding: a changed code image, code sampler, filter cap or
// material texture reaches its slot.
TEST_F(Passes, SlotArgumentsFollowTheirSourcesWhileTheConstantsStayCurrent) {
  GfxImage* first = R_GetRenderTarget(R_RENDERTARGET_SCENE)->image;
  GfxImage* second = R_GetRenderTarget(R_RENDERTARGET_POST_EFFECT_0)->image;
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  GfxMaterialTexture textures[1] = {{77, 0x04, {0, 0}, 2, {first}}};
  ShaderArgument material = slotArg(SHADER_ARG_MATERIAL_TEXTURE, SHADER_STAGE_PIXEL, 5, 0);
  material.u.nameHash = 77;
  build({}, {},
        {codeConst(0, CONST_SRC_CODE_FOG, 0, 1),
         slotArg(SHADER_ARG_CODE_TEXTURE, SHADER_STAGE_PIXEL, 2, TEXTURE_SRC_CODE_POST_EFFECT_0),
         slotArg(SHADER_ARG_CODE_SAMPLER, SHADER_STAGE_PIXEL, 3, TEXTURE_SRC_CODE_POST_EFFECT_0), material});
  f->material.textures = textures;
  f->material.textureCount = 1;
  R_SetCodeImageTexture(source.get(), TEXTURE_SRC_CODE_POST_EFFECT_0, first, 0x05);
  ASSERT_TRUE(R_SetupPass(ctx(), 0));
  for (int i = 0; i < 3; ++i) R_UploadStableArgs(ctx());
  EXPECT_EQ(device->psTextures[2], first->view);
  EXPECT_EQ(device->psTextures[5], first->view);
  EXPECT_EQ(device->psSamplers[3], 0x05);
  R_SetCodeImageTexture(source.get(), TEXTURE_SRC_CODE_POST_EFFECT_0, second, 0x03);
  R_UploadStableArgs(ctx());
  EXPECT_EQ(device->psTextures[2], second->view);
  EXPECT_EQ(device->psSamplers[3], 0x03);
  EXPECT_EQ(bound().stages[SHIM_D3D_STAGE_PS].views[2], ShimD3D_ObjectId(second->view));
  source->samplerFilterCap = 1;
  R_UploadStableArgs(ctx());
  EXPECT_EQ(device->psSamplers[3], 0x01);
  textures[0].u.image = second;
  R_UploadStableArgs(ctx());
  EXPECT_EQ(device->psTextures[5], second->view);
  // None of it moved a constant: only the first upload mapped.
  EXPECT_EQ(count(takeCalls(), SHIM_D3D_OP_MAP), 1u);
}

// The slot arguments of a pass drawn again with nothing changed are not
// bound again; each writer of what they read makes the next upload bind
// what a plain walk binds. Each case draws until nothing is bound any
// more, changes one input through its writer, draws once more and
// compares the slots with a walk into a fresh device state, and the
// recording device's views with those slots.
TEST_F(Passes, ASlotInputChangedBetweenTwoUploadsReachesTheDeviceWhateverWroteIt) {
  GfxImage* first = R_GetRenderTarget(R_RENDERTARGET_SCENE)->image;
  GfxImage* second = R_GetRenderTarget(R_RENDERTARGET_POST_EFFECT_0)->image;
  GfxImage* third = R_GetRenderTarget(R_RENDERTARGET_POST_EFFECT_1)->image;
  ASSERT_TRUE(first && second && third);
  GfxImage own = *first;  // an image whose view a writer replaces
  own.mapType = MAPTYPE_2D;
  GfxWaterRecord water{};
  water.image = first;
  GfxMaterialTexture textures[3] = {};
  GfxMaterialTexture otherTextures[1] = {};
  GfxMaterialRecord other{};
  ShaderArgument colour = slotArg(SHADER_ARG_MATERIAL_TEXTURE, SHADER_STAGE_PIXEL, 5, 0);
  colour.u.nameHash = 77;
  ShaderArgument colourSampler = slotArg(SHADER_ARG_MATERIAL_SAMPLER, SHADER_STAGE_PIXEL, 6, 0);
  colourSampler.u.nameHash = 77;
  ShaderArgument waterArg = slotArg(SHADER_ARG_MATERIAL_TEXTURE, SHADER_STAGE_PIXEL, 8, 0);
  waterArg.u.nameHash = 88;
  const std::vector<ShaderArgument> stable = {
      codeConst(0, CONST_SRC_CODE_FOG, 0, 1),
      slotArg(SHADER_ARG_CODE_TEXTURE, SHADER_STAGE_PIXEL | SHADER_STAGE_VERTEX, 2, TEXTURE_SRC_CODE_POST_EFFECT_0),
      slotArg(SHADER_ARG_CODE_SAMPLER, SHADER_STAGE_PIXEL, 3, TEXTURE_SRC_CODE_POST_EFFECT_0),
      slotArg(SHADER_ARG_CODE_TEXTURE, SHADER_STAGE_PIXEL, 7, TEXTURE_SRC_CODE_SHADOWMAP_SUN),
      colour,
      colourSampler};
  // The water texture comes with its own case: its image is asked for at
  // every bind.
  std::vector<ShaderArgument> withWater = stable;
  withWater.push_back(waterArg);
  std::vector<GfxWaterRecord*> updated;
  static std::vector<GfxWaterRecord*>* s_updated = nullptr;
  s_updated = &updated;
  R_SetWaterImageUpdater([](GfxWaterRecord* w) { s_updated->push_back(w); });

  struct Case {
    const char* name;
    bool water;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"code image", false,
       [&] { R_SetCodeImageTexture(source.get(), TEXTURE_SRC_CODE_POST_EFFECT_0, second, 0x05); }},
      {"code sampler", false,
       [&] { R_SetCodeImageTexture(source.get(), TEXTURE_SRC_CODE_POST_EFFECT_0, first, 0x03); }},
      {"filter cap", false, [&] { source->samplerFilterCap = 1; }},
      {"view set-up's sun shadow map", false,
       [&] {
         GfxBackendViewParms parms{};
         parms.sunShadowMap = third;
         R_SetupSourceStateForView(source.get(), &parms, nullptr, nullptr);
       }},
      {"source state initialised from another input", false,
       [&] {
         GfxCodeInput* input = new GfxCodeInput(source->input);
         input->codeImages[TEXTURE_SRC_CODE_POST_EFFECT_0] = third;
         R_InitSourceState(source.get(), input, false);
         delete input;
       }},
      {"entry image written in place", false, [&] { textures[1].u.image = second; }},
      {"entry sampler byte written in place", false, [&] { textures[1].samplerState = 0x02; }},
      {"view of a bound image replaced", false, [&] { own.view = second->view; }},
      {"another material", false,
       [&] { device->material = reinterpret_cast<const Material*>(&other); }},
      {"tables rewritten in place before a load", false,
       [&] {
         // The hash now also at an earlier entry, the entry found before
         // untouched: the search finds the earlier one.
         textures[0] = {77, 0x02, {0, 0}, R_TEXTURE_SEMANTIC_COLOR, {second}};
         R_UnlockGfxContext();
         R_BackendUnbindUnderLock();
         R_LockGfxContext();
       }},
      {"texture slot set by another part", false,
       [&] {
         R_SetPsTexture(device.get(), 5, third);
         R_FlushSlotBindings(device.get());
       }},
      {"sampler slot set by another part", false,
       [&] {
         R_SetPsSampler(device.get(), 6, 0x07);
         R_FlushSlotBindings(device.get());
       }},
      {"pixel slots unbound", false,
       [&] {
         R_UnbindPsTextures(device.get());
         R_FlushSlotBindings(device.get());
       }},
      {"every resource unbound", false, [&] { R_UnbindAllResources(device.get()); }},
      {"image unbound everywhere", false, [&] { R_UnbindTextureEverywhere(device.get(), first); }},
      {"device state reset", false,
       [&] {
         R_ResetDeviceState(device.get());
         device->material = reinterpret_cast<const Material*>(&f->material);
         device->techniqueType = TECH_TYPE;
         device->technique = f->technique;
       }},
      {"debug replacement turned on", false,
       [&] {
         const GfxDebugImageSettings black{0, 1, 1, 1, 2, 1, 1, 1, 0, false};
         R_SetDebugImageSettings(&black);
         source->flags |= R_SOURCE_FLAG_DEBUG_IMAGES;
       }},
      {"water time", true, [&] { source->sceneTime += 1.0f; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    R_SetDebugImageSettings(nullptr);
    R_InitSourceState(source.get(), R_GetCodeInputTemplate(), false);
    R_SetCodeImageTexture(source.get(), TEXTURE_SRC_CODE_POST_EFFECT_0, first, 0x05);
    R_SetCodeImageTexture(source.get(), TEXTURE_SRC_CODE_SHADOWMAP_SUN, &own, 0x01);
    own.view = first->view;
    textures[0] = {99, 0x01, {0, 0}, R_TEXTURE_SEMANTIC_COLOR, {third}};
    textures[1] = {77, 0x04, {0, 0}, R_TEXTURE_SEMANTIC_COLOR, {&own}};
    textures[2] = {88, 0x01, {0, 0}, R_TEXTURE_SEMANTIC_WATER, {nullptr}};
    textures[2].u.water = &water;
    otherTextures[0] = {77, 0x06, {0, 0}, R_TEXTURE_SEMANTIC_COLOR, {third}};
    R_ResetDeviceState(device.get());
    build({}, {}, c.water ? withWater : stable);
    f->material.textures = textures;
    f->material.textureCount = 3;
    other = f->material;
    other.textures = otherTextures;
    other.textureCount = 1;
    ASSERT_TRUE(R_SetupPass(ctx(), 0));
    for (int i = 0; i < 3; ++i) R_UploadStableArgs(ctx());
    // Nothing left to bind: the third upload sent no slot.
    takeCalls();
    R_UploadStableArgs(ctx());
    const std::vector<ShimD3DCallRecord> quiet = takeCalls();
    EXPECT_EQ(count(quiet, SHIM_D3D_OP_SET_SHADER_RESOURCE) + count(quiet, SHIM_D3D_OP_SET_SAMPLER), 0u);
    updated.clear();
    c.change();
    ASSERT_TRUE(R_SetupPass(ctx(), 0));
    R_UploadStableArgs(ctx());
    // The reference: a walk of the same arguments into a fresh state.
    auto fresh = std::make_unique<GfxDeviceState>();
    fresh->material = device->material;
    const std::vector<ShaderArgument>& args = c.water ? withWater : stable;
    R_SetStableArgs({source.get(), fresh.get()}, args.data(), uint32_t(args.size()));
    const ShimD3DPipelineState state = bound();
    for (const ShaderArgument& a : args) {
      if (a.kind == SHADER_ARG_CODE_CONST) continue;
      if (a.kind == SHADER_ARG_CODE_SAMPLER || a.kind == SHADER_ARG_MATERIAL_SAMPLER) {
        EXPECT_EQ(device->psSamplers[a.dest], fresh->psSamplers[a.dest]) << "sampler slot " << a.dest;
        continue;
      }
      EXPECT_EQ(device->psTextures[a.dest], fresh->psTextures[a.dest]) << "texture slot " << a.dest;
      EXPECT_EQ(state.stages[SHIM_D3D_STAGE_PS].views[a.dest], ShimD3D_ObjectId(fresh->psTextures[a.dest]))
          << "the device's view at " << a.dest;
      if (a.stageMask & SHADER_STAGE_VERTEX) {
        EXPECT_EQ(state.stages[SHIM_D3D_STAGE_VS].views[a.dest], ShimD3D_ObjectId(fresh->vsTextures[a.dest]));
      }
    }
    if (c.water) {
      // The upload asked for the new time's image (the reference walk saw
      // it made already).
      ASSERT_EQ(updated.size(), 1u);
      EXPECT_EQ(updated[0], &water);
    }
  }
  R_SetWaterImageUpdater(nullptr);
  R_SetDebugImageSettings(nullptr);
}

// A code texture without an image warns at every upload, however often the
// rest of the pass is drawn unchanged.
TEST_F(Passes, AMissingCodeImageWarnsAtEveryUpload) {
  build({}, {}, {slotArg(SHADER_ARG_CODE_TEXTURE, SHADER_STAGE_PIXEL, 2, TEXTURE_SRC_CODE_POST_EFFECT_1)});
  R_SetCodeImageTexture(source.get(), TEXTURE_SRC_CODE_POST_EFFECT_1, nullptr, 0);
  ASSERT_TRUE(R_SetupPass(ctx(), 0));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ExpectComError([&] { R_UploadStableArgs(ctx()); }), ERR_DROP) << i;
}

// A pass made again in the same memory with other arguments (a zone loaded
// where another was) is checked again, and its arguments are read anew:
// nothing kept of the old record is walked.
TEST_F(Passes, APassMadeAgainInTheSameMemoryIsReadAnew) {
  GfxImage* image = R_GetRenderTarget(R_RENDERTARGET_SCENE)->image;
  ASSERT_NE(image, nullptr);
  R_SetCodeImageTexture(source.get(), TEXTURE_SRC_CODE_POST_EFFECT_0, image, 0x05);
  build({}, {},
        {codeConst(0, CONST_SRC_CODE_FOG, 0, 1),
         slotArg(SHADER_ARG_CODE_TEXTURE, SHADER_STAGE_PIXEL, 2, TEXTURE_SRC_CODE_POST_EFFECT_0)});
  ASSERT_TRUE(R_SetupPass(ctx(), 0));
  for (int i = 0; i < 3; ++i) R_UploadStableArgs(ctx());
  EXPECT_EQ(device->psTextures[2], image->view);
  // The same pass memory, one argument: a texture at another slot.
  build({}, {}, {slotArg(SHADER_ARG_CODE_TEXTURE, SHADER_STAGE_PIXEL, 7, TEXTURE_SRC_CODE_POST_EFFECT_0)});
  ASSERT_TRUE(R_SetupPass(ctx(), 0));
  R_UploadStableArgs(ctx());
  EXPECT_EQ(device->psTextures[7], image->view);
  // And back to a constant the staging registers must take.
  setConst(CONST_SRC_CODE_FOG, 4.0f);
  build({}, {}, {codeConst(5, CONST_SRC_CODE_FOG, 0, 1)});
  ASSERT_TRUE(R_SetupPass(ctx(), 0));
  R_UploadStableArgs(ctx());
  EXPECT_EQ(device->categories[R_ARGS_STABLE].registers[5][0], 4.0f);
}


// The uploads keep records of what they found up to date (per pass, and
// shared by the passes whose constants are the same run) and skip what a
// record says would change nothing. A reference device state beside them
// takes every upload as a plain walk: bind the buffer, walk the arguments,
// map when a register was written or the buffer was bound. Over random
// sequences of constant changes, matrix changes, key writes by other
// parts, resets and pass changes, both leave the same staging registers and
// keys after every upload, the device's buffers hold what the reference
// would have copied, and the uploads map exactly when the reference does.
// Among the changes are those of what the stable slot arguments read (code
// images and samplers, the filter cap, the material's texture entries, an
// image's view, debug replacement, the tables made again): both leave the
// same textures and samplers bound.
TEST_F(Passes, RecordedUploadsLeaveTheDeviceAsPlainWalksDo) {
  constexpr uint16_t OWN_ZONE = ZONE + 1;
  constexpr uint32_t PASSES = 5;
  void* handles[3][2] = {};
  const uint32_t sizes[2] = {256, 512};
  for (int32_t k = 0; k < 3; ++k) R_CreateZoneStatesKind(OWN_ZONE, handles[k], sizes, 2, k);
  GfxImage* image = R_GetRenderTarget(R_RENDERTARGET_SCENE)->image;
  GfxImage* other = R_GetRenderTarget(R_RENDERTARGET_POST_EFFECT_0)->image;
  ASSERT_NE(image, nullptr);
  ASSERT_NE(other, nullptr);
  ASSERT_NE(image->view, other->view);
  R_SetCodeImageTexture(source.get(), TEXTURE_SRC_CODE_POST_EFFECT_0, image, 0x05);
  // The material's textures: a colour map and a normal map (which debug
  // replacement changes).
  GfxMaterialTexture textures[2] = {{301, 0x0A, {0, 0}, R_TEXTURE_SEMANTIC_COLOR, {image}},
                                    {302, 0x12, {0, 0}, R_TEXTURE_SEMANTIC_NORMAL, {other}}};
  ID3D11ShaderResourceView* const imageView = image->view;

  auto rows = [](uint16_t dest, uint16_t id) {
    std::vector<ShaderArgument> v;
    for (uint8_t r = 0; r < 4; ++r) v.push_back(codeConst(uint16_t(dest + r), id, r, 1));
    return v;
  };
  auto objectRun = [] {
    std::vector<ShaderArgument> v;
    for (uint16_t i = 0; i < 4; ++i) v.push_back(codeConst(i, uint16_t(CONST_SRC_CODE_LIGHT_POSITION + i), 0, 1));
    return v;
  };
  const std::vector<ShaderArgument> stable = {
      codeConst(0, CONST_SRC_CODE_FOG, 0, 1), codeConst(1, CONST_SRC_CODE_GAMETIME, 0, 1),
      codeConst(4, CONST_SRC_CODE_VIEW_MATRIX, 0, 4),
      slotArg(SHADER_ARG_CODE_TEXTURE, SHADER_STAGE_PIXEL, 2, TEXTURE_SRC_CODE_POST_EFFECT_0),
      slotArg(SHADER_ARG_CODE_SAMPLER, SHADER_STAGE_PIXEL, 3, TEXTURE_SRC_CODE_POST_EFFECT_0),
      slotArg(SHADER_ARG_MATERIAL_TEXTURE, SHADER_STAGE_PIXEL, 4, 301),
      slotArg(SHADER_ARG_MATERIAL_TEXTURE, SHADER_STAGE_PIXEL | SHADER_STAGE_VERTEX, 1, 302),
      slotArg(SHADER_ARG_MATERIAL_SAMPLER, SHADER_STAGE_PIXEL, 5, 302)};
  // Passes 0, 1 and 4: the same runs in arrays of their own; pass 2 other
  // constants in the same registers, a matrix span overlapped by a single
  // constant among them; pass 3 the larger buffers and a hull shader.
  struct PassArgs {
    std::vector<ShaderArgument> lists[3];
    std::vector<ShaderArgument> all;
  } passArgs[PASSES];
  for (uint32_t p = 0; p < PASSES; ++p) {
    passArgs[p].lists[0] = rows(0, CONST_SRC_CODE_WORLD_VIEW_PROJECTION_MATRIX0);
    passArgs[p].lists[1] = objectRun();
    passArgs[p].lists[2] = stable;
  }
  passArgs[2].lists[0] = {codeConst(0, CONST_SRC_CODE_WORLD_MATRIX0, 0, 4), codeConst(2, CONST_SRC_CODE_GAMETIME, 0, 1)};
  // (The others' run turned round: the same registers, the same version
  // bucket, other constants in each register.)
  passArgs[2].lists[1].clear();
  for (uint16_t i = 0; i < 4; ++i)
    passArgs[2].lists[1].push_back(codeConst(i, uint16_t(CONST_SRC_CODE_LIGHT_POSITION + (i + 1) % 4), 0, 1));
  passArgs[3].lists[1].push_back(codeConst(8, CONST_SRC_CODE_WORLD_MATRIX0, 1, 2));
  alignas(16) uint8_t bytes[sizeof(GfxTechnique) + PASSES * sizeof(GfxTechniquePass)] = {};
  auto* technique = reinterpret_cast<GfxTechnique*>(bytes);
  technique->name = "tech_reference";
  technique->passCount = PASSES;
  GfxStateBits stateBits[PASSES] = {};
  for (uint32_t p = 0; p < PASSES; ++p) {
    PassArgs& a = passArgs[p];
    for (const auto& list : a.lists) a.all.insert(a.all.end(), list.begin(), list.end());
    GfxTechniquePass& pass = technique->passes[p];
    pass.vertexShader = &f->vs;
    pass.vertexDecl = &f->decl;
    pass.pixelShader = &f->ps;
    if (p == 3) pass.hullShader = &f->hs, pass.domainShader = &f->ds;
    for (uint32_t c = 0; c < 3; ++c) {
      pass.argCounts[c] = uint8_t(a.lists[c].size());
      pass.bufferSizes[c] = p == 3 ? 512 : 256;
      pass.bufferIndex[c] = p == 3 ? 1 : 0;
    }
    pass.bufferGroup = OWN_ZONE;
    pass.args = a.all.data();
    stateBits[p].words[3] = stateBits[p].words[4] = stateBits[p].words[5] = 0x0F000000;
  }
  build({}, {}, {});
  f->set.techniques[TECH_TYPE] = technique;
  f->material.stateBits = stateBits;
  f->material.stateBitsCount = PASSES;
  f->material.textures = textures;
  f->material.textureCount = 2;
  device->technique = technique;

  ID3D11DeviceContext* deferred = nullptr;
  ASSERT_EQ(R_GetCreatedDevice()->CreateDeferredContext(0, &deferred), S_OK);
  auto reference = std::make_unique<GfxDeviceState>();
  // Whatever ends the test, the fixture's tear-down finds only its own.
  struct Cleanup {
    std::function<void()> run;
    ~Cleanup() { run(); }
  } cleanup{[&] {
    image->view = imageView;
    f->material.textures = nullptr;
    f->material.textureCount = 0;
    R_ResetDeviceState(device.get());
    R_ResetDeviceState(reference.get());
    deferred->Release();
    f->set.techniques[TECH_TYPE] = nullptr;
    device->technique = nullptr;
    R_ReleaseZoneRenderStates(OWN_ZONE);
  }};
  auto resetBoth = [&] {
    R_ResetDeviceState(device.get());
    reference->context = deferred;
    R_ResetDeviceState(reference.get());
    for (GfxDeviceState* d : {device.get(), reference.get()}) {
      d->material = reinterpret_cast<const Material*>(&f->material);
      d->techniqueType = TECH_TYPE;
      d->technique = technique;
    }
  };
  resetBoth();
  // What each buffer holds after the reference's uploads.
  std::vector<std::pair<ID3D11Buffer*, std::vector<uint8_t>>> expected;
  auto expect = [&](ID3D11Buffer* b, const void* data, uint32_t size) {
    for (auto& e : expected)
      if (e.first == b) {
        e.second.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        return;
      }
    expected.emplace_back(b, std::vector<uint8_t>(static_cast<const uint8_t*>(data),
                                                  static_cast<const uint8_t*>(data) + size));
  };
  using Bind = bool (*)(GfxDeviceState*, const GfxTechniquePass*);
  using Set = bool (*)(GfxDrawContext, const ShaderArgument*, uint32_t);
  using Upload = void (*)(GfxDrawContext);
  const Bind binds[3] = {R_BindPerPrimBuffer, R_BindPerObjectBuffer, R_BindStableBuffer};
  const Set sets[3] = {R_SetPerPrimArgs, R_SetPerObjectArgs, R_SetStableArgs};
  const Upload uploads[3] = {R_UploadPerPrimArgs, R_UploadPerObjectArgs, R_UploadStableArgs};

  std::mt19937 random(1867);
  auto pick = [&](uint32_t n) { return uint32_t(random() % n); };
  const GfxPlacement placements[2] = {PLACED, MOVED};
  const ShaderArgument otherConst = codeConst(1, CONST_SRC_CODE_FOG, 0, 1);
  const ShaderArgument otherMatrix = codeConst(0, CONST_SRC_CODE_VIEW_MATRIX, 0, 4);
  takeCalls();
  uint32_t mapsExpected = 0, mapsCompared = 0;
  for (uint32_t step = 0; step < 1500; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    // Changes: most steps move one or two per-object constants (often to
    // the value they hold), some others.
    for (uint32_t n = pick(3); n; --n)
      R_SetCodeConstant(source.get(), CONST_SRC_CODE_LIGHT_POSITION + pick(4), float(pick(3)), 0, 0, 1);
    switch (pick(24)) {
      case 0: R_SetWorldMatrix(source.get(), &placements[pick(2)]); break;
      case 1: setConst(CONST_SRC_CODE_GAMETIME, float(pick(3))); break;
      case 2: setConst(CONST_SRC_CODE_FOG, float(pick(3))); break;
      case 3: {  // keys a scope invalidates
        const uint32_t c = pick(3);
        for (GfxDeviceState* d : {device.get(), reference.get()}) {
          std::memset(d->categories[c].cacheKeys, 0xFF, 64);
          for (GfxArgCategory& each : d->categories) R_KeysChanged(each);
        }
        break;
      }
      case 4:  // keys the public walker writes
        for (GfxDeviceState* d : {device.get(), reference.get()}) R_SetPerObjectArgs({source.get(), d}, &otherConst, 1);
        break;
      case 5:  // keys the matrix check writes
        for (GfxDeviceState* d : {device.get(), reference.get()})
          R_CodeMatrixArgCurrent(source.get(), d->categories[R_ARGS_PER_PRIM].cacheKeys, &otherMatrix);
        break;
      case 6:
        if (pick(4) == 0) resetBoth();
        break;
      // What the slot arguments read.
      case 7: R_SetCodeImageTexture(source.get(), TEXTURE_SRC_CODE_POST_EFFECT_0, pick(2) ? image : other, 0x05); break;
      case 8: R_SetCodeImageTexture(source.get(), TEXTURE_SRC_CODE_POST_EFFECT_0, image, pick(2) ? 0x05 : 0x03); break;
      case 9: source->samplerFilterCap = uint8_t(1 + pick(4)); break;
      case 10: textures[pick(2)].u.image = pick(2) ? image : other; break;
      case 11: textures[1].samplerState = pick(2) ? 0x12 : 0x0B; break;
      case 12: image->view = pick(2) ? imageView : other->view; break;
      case 13: R_MaterialTablesChanged(); break;
      case 14: {
        GfxDebugImageSettings debug{1, 1, 0, 1, 2, 1, 1, 1, 0, false};  // normal maps flat
        R_SetDebugImageSettings(pick(2) ? &debug : nullptr);
        break;
      }
      case 15: source->flags ^= R_SOURCE_FLAG_DEBUG_IMAGES; break;
      default: break;
    }
    const uint32_t p = pick(8) < 5 ? step % 2 : pick(PASSES);
    const GfxTechniquePass& pass = technique->passes[p];
    ASSERT_TRUE(R_SetupPass(ctx(), p));
    reference->pass = &pass;
    reference->passIndex = p;
    for (uint32_t c : {2u, 1u, 0u}) {
      uploads[c](ctx());
      const bool bound = binds[c](reference.get(), &pass);
      uint32_t first = 0;
      for (uint32_t k = 0; k < c; ++k) first += pass.argCounts[k];
      const bool written = sets[c]({source.get(), reference.get()}, pass.args + first, pass.argCounts[c]);
      ID3D11Buffer* buffer = R_GetGroupConstantBuffer(int32_t(c), OWN_ZONE, pass.bufferIndex[c]);
      if ((written || bound) && buffer) {
        expect(buffer, reference->categories[c].registers, pass.bufferSizes[c]);
        ++mapsExpected;
      }
      const GfxArgCategory& got = device->categories[c];
      const GfxArgCategory& want = reference->categories[c];
      ASSERT_EQ(std::memcmp(got.registers, want.registers, sizeof(got.registers)), 0) << "category " << c;
      ASSERT_EQ(std::memcmp(got.cacheKeys, want.cacheKeys, sizeof(got.cacheKeys)), 0) << "category " << c;
    }
    ASSERT_EQ(std::memcmp(device->psTextures, reference->psTextures, sizeof(device->psTextures)), 0);
    ASSERT_EQ(std::memcmp(device->vsTextures, reference->vsTextures, sizeof(device->vsTextures)), 0);
    ASSERT_EQ(std::memcmp(device->psSamplers, reference->psSamplers, sizeof(device->psSamplers)), 0);
    if (step % 16 == 15 || step < 64) {
      const std::vector<ShimD3DCallRecord> calls = takeCalls();
      ASSERT_EQ(count(calls, SHIM_D3D_OP_MAP), mapsExpected);
      mapsCompared += mapsExpected;
      mapsExpected = 0;
      for (const auto& [buffer, data] : expected) {
        std::vector<uint8_t> texels;
        ASSERT_TRUE(ShimD3D_ReadTexels(buffer, 0, &texels));
        ASSERT_GE(texels.size(), data.size());
        ASSERT_EQ(std::memcmp(texels.data(), data.data(), data.size()), 0);
      }
    }
  }
  // The sequences mapped, and not at every upload.
  EXPECT_GT(mapsCompared, 100u);
  EXPECT_LT(mapsCompared, 1500u * 3u);
}

}  // namespace
