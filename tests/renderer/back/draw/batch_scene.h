// A small scene for the surface batch's tests on the recording device: the
// immediate device state on the created context, a command state bound to
// the scene target, and materials whose passes run the device's
// pass-through shaders (positions in clip space, the vertex colour
// written), with a layout that reads the batch's 32-byte vertex.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/sys_threads.h"
#include "renderer/back/draw/r_batch.h"
#include "renderer/back/draw/r_pass_records.h"
#include "renderer/back/draw/r_prim2d.h"
#include "renderer/back/draw/r_render_state.h"
#include "renderer/back/draw/r_state_scope.h"
#include "renderer/back/draw/r_target_binding.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/device/r_gpu_sync.h"
#include "renderer/device/r_init.h"
#include "renderer/device/r_state_objects.h"
#include "support/renderer/test_render_device.h"

// A material of one technique (type 8) of `passes` passes.
struct BatchTestMaterial {
  static constexpr uint32_t MAX_PASSES = 2;
  alignas(16) uint8_t techniqueBytes[sizeof(GfxTechnique) + MAX_PASSES * sizeof(GfxTechniquePass)] = {};
  GfxTechniqueSet set{};
  GfxMaterialRecord record{};
  GfxStateBits stateBits[MAX_PASSES] = {};
  std::string name;
  GfxTechnique* technique() { return reinterpret_cast<GfxTechnique*>(techniqueBytes); }
  const Material* material() const { return reinterpret_cast<const Material*>(&record); }
};

class BatchScene : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    // Every render target made, the post-effect ones the passes use too.
    if (!ScrString_IsInitialized()) ScrString_Init();
    if (!Dvar_IsInitialized()) Dvar_Init();
    Dvar_RegisterBool("r_omitUnusedRenderTargets", false, DVAR_LATCHED);
  }
  void SetUp() override {
    TestStartRenderDevice("640x480");
    R_InitCodeInputs();
    R_LockGfxContext();
    ID3D11Device* d = R_GetCreatedDevice();
    context = R_GetCreatedContext();
    ASSERT_EQ(d->CreateVertexShader(SHIM_D3D_VS_PASSTHROUGH, sizeof(SHIM_D3D_VS_PASSTHROUGH), nullptr, &vsObject), S_OK);
    ASSERT_EQ(d->CreatePixelShader(SHIM_D3D_PS_COLOR, sizeof(SHIM_D3D_PS_COLOR), nullptr, &psObject), S_OK);
    const D3D11_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 20, D3D11_INPUT_PER_VERTEX_DATA, 0},
    };
    ASSERT_EQ(d->CreateInputLayout(elements, 3, SHIM_D3D_VS_PASSTHROUGH, sizeof(SHIM_D3D_VS_PASSTHROUGH), &layout),
              S_OK);
    vs = {"batch_test_vs", vsObject, SHIM_D3D_VS_PASSTHROUGH, sizeof(SHIM_D3D_VS_PASSTHROUGH), 0};
    ps = {"batch_test_ps", psObject, SHIM_D3D_PS_COLOR, sizeof(SHIM_D3D_PS_COLOR), 0};
    decl.inputCount = 0;
    decl.layouts[R_BATCH_VERTEX_FORMAT] = layout;
    // Depth test off (test 6): 2D drawing ignores what the target's depth holds.
    for (ID3D11DepthStencilState*& x : depthStencil) x = R_CreateDepthStencilState(6u << 1, 0);
    D3D11_BLEND_DESC desc;
    const uint32_t opaque[3] = {0x0F000000, 0x0F000000, 0x0F000000};
    R_BlendDescFromBits(&desc, opaque);
    ASSERT_EQ(d->CreateBlendState(&desc, &blend), S_OK);
    states = {depthStencil, R_STENCIL_MODE_COUNT, &blend, 1};
    R_SetStateSets(&states, 1);
    device = R_GetImmediateDeviceState();
    device->context = context;
    R_ResetDeviceState(device);
    source = std::make_unique<GfxSourceState>();
    R_InitSourceState(source.get(), R_GetCodeInputTemplate(), false);
    R_SetBatchDrawContext(source.get());
    R_ResetSurfaceBatch();
    bindTarget(R_RENDERTARGET_SCENE);
    // Cull nothing and clip no depth: the tests look at where triangles
    // land, and 2D drawing sits on the far plane (z = w), which the
    // rasteriser's interpolation would otherwise cross at some pixels.
    const D3D11_RASTERIZER_DESC rs{D3D11_FILL_SOLID, D3D11_CULL_NONE, 0, 0, 0.0f, 0.0f, 0, 0, 0, 0};
    ASSERT_EQ(d->CreateRasterizerState(&rs, &noCull), S_OK);
    context->RSSetState(noCull);
    device->rasterizerState = noCull;
    context->OMSetDepthStencilState(depthStencil[0], 0);
    device->depthStencilState = depthStencil[0];
    for (BatchTestMaterial* m : {&a, &b, &c}) makeMaterial(*m, 1);
    makeMaterial(twoPass, 2);
    const GfxPrimMaterials prims{a.material(), a.material(), a.material(), a.material(), a.material()};
    R_SetPrimMaterials(&prims);
    takeFrame();
  }
  void TearDown() override {
    R_SetBatchVertexFilter(nullptr);
    R_SetMaterialStreamQuery(nullptr);
    R_SetPrimMaterials(nullptr);
    R_ResetSurfaceBatch();
    R_SetBatchDrawContext(nullptr);
    R_ResetDeviceState(device);
    context->ClearState();
    takeFrame();
    R_SetStateSets(nullptr, 0);
    for (ID3D11DepthStencilState* x : depthStencil) x->Release();
    blend->Release();
    noCull->Release();
    layout->Release();
    vsObject->Release();
    psObject->Release();
    R_UnlockGfxContext();
    TestStopRenderDevice();
  }

  void makeMaterial(BatchTestMaterial& m, uint16_t passes) {
    m.name = "batch_test_" + std::to_string(reinterpret_cast<uintptr_t>(&m) & 0xFFFF);
    GfxTechnique* t = m.technique();
    t->name = "batch_test_2d";
    t->passCount = passes;
    for (uint32_t p = 0; p < passes; ++p) {
      GfxTechniquePass& pass = t->passes[p];
      pass.vertexShader = &vs;
      pass.vertexDecl = &decl;
      pass.pixelShader = &ps;
      m.stateBits[p].words[3] = m.stateBits[p].words[4] = m.stateBits[p].words[5] = 0x0F000000;
    }
    m.set.techniques[R_TECHNIQUE_2D] = t;
    m.record.name = m.name.c_str();
    m.record.techniqueSet = &m.set;
    m.record.stateBits = m.stateBits;
    m.record.stateBitsCount = uint8_t(passes);
  }

  void bindTarget(uint32_t target) {
    const GfxDrawContext ctx{source.get(), device};
    R_SetRenderTarget(ctx, target);
    R_SetTargetViewport(source.get(), target);
    R_SetFullTargetViewRect(source.get());
  }

  // The calls since the last take, closed as a frame.
  ShimD3DFrame takeFrame() {
    EXPECT_EQ(R_GetWindowSwapChain(0)->Present(0, 0), S_OK);
    ShimD3DFrame frame;
    EXPECT_TRUE(ShimD3D_LastFrame(&frame));
    return frame;
  }
  static uint32_t countOps(const ShimD3DFrame& frame, ShimD3DOp op) {
    uint32_t n = 0;
    for (const ShimD3DCallRecord& r : frame.calls) n += r.op == op;
    return n;
  }
  // Draws that were not dropped.
  static std::vector<ShimD3DDrawRecord> draws(const ShimD3DFrame& frame) {
    std::vector<ShimD3DDrawRecord> out;
    for (const ShimD3DDrawRecord& d : frame.draws)
      if (!d.dropped) out.push_back(d);
    return out;
  }

  ID3D11DeviceContext* context = nullptr;
  ID3D11VertexShader* vsObject = nullptr;
  ID3D11PixelShader* psObject = nullptr;
  ID3D11InputLayout* layout = nullptr;
  ID3D11RasterizerState* noCull = nullptr;
  ID3D11DepthStencilState* depthStencil[R_STENCIL_MODE_COUNT] = {};
  ID3D11BlendState* blend = nullptr;
  GfxStateSet states{};
  GfxShaderRecord vs{}, ps{};
  GfxVertexDeclRecord decl{};
  GfxDeviceState* device = nullptr;
  std::unique_ptr<GfxSourceState> source;
  BatchTestMaterial a, b, c, twoPass;
};
