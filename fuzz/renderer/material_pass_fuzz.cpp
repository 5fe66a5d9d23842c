// libFuzzer target of pass set-up and argument upload: the input makes a
// technique pass (argument counts, buffer sizes and group, flags), its
// argument records and the state bits of its material, then runs the pass
// check, R_SetupPass, the layout and the three uploads on the recording
// device, then the uploads twice more after a constant moved (through
// what the first ones recorded). Records the check refuses must draw
// nothing; records it lets through must upload without writing past the
// staging registers (the sanitizers watch the copies) and leave every
// dirty range empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/error.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/draw/r_pass.h"
#include "renderer/back/draw/r_render_state.h"
#include "renderer/back/draw/r_vertex_formats.h"
#include "renderer/device/r_gpu_sync.h"
#include "renderer/device/r_image_registry.h"
#include "renderer/device/r_init.h"
#include "renderer/device/r_state_objects.h"
#include "renderer/r_public.h"
#include "support/renderer/test_render_device.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

constexpr uint16_t ZONE = 4;
constexpr uint32_t MAX_ARGS = 48;

struct World {
  GfxSourceState source{};
  GfxDeviceState device{};
  GfxShaderRecord vs{}, ps{}, hs{};
  GfxVertexDeclRecord decl{};
  ID3D11DepthStencilState* depthStencil[R_STENCIL_MODE_COUNT] = {};
  ID3D11BlendState* blend = nullptr;
  GfxStateSet states{};
  void* handles[3][2] = {};
  float literal[4] = {1, 2, 3, 4};
};

World* world() {
  static World* w = [] {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    TestStartRenderDevice();
    R_InitCodeInputs();
    auto* n = new World;
    static const uint8_t code[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ID3D11Device* d = R_GetCreatedDevice();
    ID3D11VertexShader* v = nullptr;
    ID3D11PixelShader* p = nullptr;
    ID3D11HullShader* h = nullptr;
    d->CreateVertexShader(code, sizeof(code), nullptr, &v);
    d->CreatePixelShader(code, sizeof(code), nullptr, &p);
    d->CreateHullShader(code, sizeof(code), nullptr, &h);
    n->vs = {"vs_fuzz", v, code, sizeof(code), 0};
    n->ps = {"ps_fuzz", p, nullptr, 0, 0};
    n->hs = {"hs_fuzz", h, nullptr, 0, 0};
    n->decl.inputCount = 1;
    R_CreateInputLayoutsForShader(n->decl.inputs, 1, n->decl.layouts, &n->vs);
    for (ID3D11DepthStencilState*& s : n->depthStencil) s = R_CreateDepthStencilState(0, 1);
    D3D11_BLEND_DESC desc;
    const uint32_t opaque[3] = {0x0F000000, 0x0F000000, 0x0F000000};
    R_BlendDescFromBits(&desc, opaque);
    d->CreateBlendState(&desc, &n->blend);
    n->states = {n->depthStencil, R_STENCIL_MODE_COUNT, &n->blend, 1};
    R_SetStateSets(&n->states, 1);
    const uint32_t sizes[2] = {64, 1280};
    for (int32_t k = 0; k < 3; ++k) R_CreateZoneStatesKind(ZONE, n->handles[k], sizes, 2, k);
    R_InitSourceState(&n->source, R_GetCodeInputTemplate(), false);
    // Every code texture valid, so the walk reaches every binding.
    for (uint32_t id = 0; id < R_CODE_TEXTURE_COUNT; ++id)
      R_SetCodeImageTexture(&n->source, id, R_GetBuiltinImage(R_BUILTIN_WHITE), uint8_t(id));
    R_LockGfxContext();
    n->device.context = R_GetCreatedContext();
    return n;
  }();
  return w;
}

struct Reader {
  const uint8_t* data;
  size_t size, at = 0;
  uint8_t u8() { return at < size ? data[at++] : 0; }
  uint16_t u16() { return uint16_t(u8() | u8() << 8); }
  uint32_t u32() { return uint32_t(u16()) | uint32_t(u16()) << 16; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  World& w = *world();
  Reader in{data, size};
  R_ResetDeviceState(&w.device);
  alignas(16) uint8_t techniqueBytes[sizeof(GfxTechnique) + sizeof(GfxTechniquePass)] = {};
  auto* technique = reinterpret_cast<GfxTechnique*>(techniqueBytes);
  technique->name = "fuzz";
  technique->passCount = 1;
  GfxTechniquePass& pass = technique->passes[0];
  pass.vertexShader = &w.vs;
  pass.vertexDecl = &w.decl;
  pass.pixelShader = &w.ps;
  const uint8_t flags = in.u8();
  if (flags & 1) pass.hullShader = &w.hs;
  pass.flags = in.u32();
  pass.customSamplerFlags = in.u8();
  for (uint32_t c = 0; c < 3; ++c) {
    pass.argCounts[c] = uint8_t(in.u8() % (MAX_ARGS / 3 + 1));
    pass.bufferSizes[c] = in.u16();
    pass.bufferIndex[c] = uint8_t(in.u8() % 3);
  }
  pass.bufferGroup = (flags & 2) ? ZONE : uint16_t(in.u8() % 4);
  const uint32_t total = uint32_t(pass.argCounts[0]) + pass.argCounts[1] + pass.argCounts[2];
  std::vector<ShaderArgument> args(total);
  for (ShaderArgument& a : args) {
    uint8_t raw[16];
    for (uint8_t& b : raw) b = in.u8();
    std::memcpy(&a, raw, sizeof(a));
    // A loaded literal points at loaded data; the input chooses whether.
    if (a.kind == SHADER_ARG_LITERAL_CONST) a.u.literal = (raw[8] & 1) ? w.literal : nullptr;
  }
  pass.args = args.empty() ? nullptr : args.data();
  GfxStateBits stateBits[2] = {};
  for (GfxStateBits& s : stateBits) {
    for (uint32_t& word : s.words) word = in.u32();
    s.stateSet = uint16_t(in.u8() % 2);
    for (uint8_t& m : s.depthStencil) m = uint8_t(in.u8() % 12);
    s.blend = uint8_t(in.u8() % 2);
    s.rasterizer = uint8_t(in.u8() & 31);
  }
  GfxTechniqueSet set{};
  const uint32_t type = in.u8() % R_TECHNIQUE_TYPE_COUNT;
  set.techniques[type] = technique;
  GfxMaterialRecord material{};
  material.name = "fuzz";
  material.techniqueSet = &set;
  material.stateBits = stateBits;
  material.stateBitsCount = uint8_t(in.u8() % 3);
  material.stateBitsEntry[type] = uint8_t(in.u8() % 2);
  w.device.material = reinterpret_cast<const Material*>(&material);
  w.device.techniqueType = type;
  w.device.technique = technique;
  w.device.vertexFormat = in.u8() % R_VERTEX_FORMAT_COUNT;
  w.source.samplerFilterCap = uint8_t(in.u8() & 7);
  const GfxDrawContext c{&w.source, &w.device};
  const bool inRange = R_PassArgumentsInRange(&pass);
  try {
    const bool drawn = R_SetupPass(c, 0);
    check(!drawn || inRange);
    check(pass.argCheck == (inRange && material.stateBitsCount > material.stateBitsEntry[type] ? R_PASS_VALID
                                                                                               : R_PASS_INVALID));
    if (drawn) R_SetVertexShaderAndLayout(&w.device);
    R_UploadStableArgs(c);
    R_UploadPerObjectArgs(c);
    R_UploadPerPrimArgs(c);
    // Again after a constant the input names moved (or did not): the
    // uploads now go through what the first ones recorded.
    const uint32_t moved = in.u16() % R_CODE_VECTOR_COUNT;
    R_SetCodeConstant(&w.source, moved, float(in.u8()), 0, 0, 1);
    for (int round = 0; round < 2; ++round) {
      R_UploadStableArgs(c);
      R_UploadPerObjectArgs(c);
      R_UploadPerPrimArgs(c);
    }
  } catch (const ComErrorUnwind&) {
    Com_ResetErrorState();
  }
  check(w.device.psTextureDirty.first > w.device.psTextureDirty.last);
  check(w.device.psSamplerDirty.first > w.device.psSamplerDirty.last);
  w.device.pass = nullptr;
  w.device.material = nullptr;
  w.device.technique = nullptr;
  // The recorded calls of the immediate context close with a present.
  R_GetWindowSwapChain(0)->Present(0, 0);
  return 0;
}
