// The compute-shader hemispherical ambient occlusion: resources, depth
// preparation, AO per level, blur-upsample and the final composite.
#include "renderer/back/post/r_hemi_ao.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "renderer/back/draw/r_compute_context.h"
#include "renderer/back/draw/r_draw_context.h"
#include "renderer/back/draw/r_target_binding.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/back/frame/r_scene_passes.h"
#include "renderer/back/material/r_material.h"
#include "renderer/back/post/r_ssao.h"
#include "renderer/device/r_buffers.h"
#include "renderer/device/r_image.h"
#include "renderer/device/r_init.h"

namespace {

// Indexed by the result of R_HemiAoFinalTable, so the order must match it: entry 0 goes without
// high-quality AO, 1 and 2 combine before the blur, 3 and 4 after it, and 2 and 4 multiply.
constexpr const char* TABLE_PART[R_HEMI_AO_FINAL_TABLES] = {"", "_lower_pre", "_lower_pre_mul", "_lower",
                                                             "_lower_mul"};
// One fog combination: its bits within the final variant and the piece it adds to the shader name.
struct FogForm {
  uint32_t bits;
  const char* text;
};
// The bits add up: 4 is _fog, 8 is _dfog, 16 adds _hf and 32 adds _fsf, so 52 = 4 + 16 + 32 is
// _fog_hf_fsf. A sum that is not listed, such as 12 or 40, leads to no shader name.
constexpr FogForm FOG_FORMS[7] = {{0, ""},          {4, "_fog"},      {20, "_fog_hf"}, {52, "_fog_hf_fsf"},
                                  {36, "_fog_fsf"}, {8, "_dfog"},     {24, "_dfog_hf"}};

// The order here is the layout of the fog constant buffer, as registers are copied to the staging
// rows one by one. The 19 registers of 16 bytes fill the 304 bytes the buffer is created with.
constexpr uint32_t FOG_REGISTERS[R_HEMI_AO_FOG_REGISTERS] = {
    CONST_SRC_CODE_INV_SCENE_PROJECTION, CONST_SRC_CODE_SSAO_COLOR_COEFF,  CONST_SRC_CODE_SSAO_POWER_BB_SHARPNESS_STEP,
    CONST_SRC_CODE_FOG_SKY_FOG,          CONST_SRC_CODE_FOG,               CONST_SRC_CODE_FOG_COLOR_LINEAR,
    CONST_SRC_CODE_FOG_SUN_COLOR_LINEAR, CONST_SRC_CODE_FOG_SUN_CONSTS,    CONST_SRC_CODE_FOG_SUN_DIR,
    CONST_SRC_CODE_FOG_HEIGHT_FOG,       CONST_SRC_CODE_ATMOS_FOG_PARMS_0, CONST_SRC_CODE_ATMOS_FOG_PARMS_0 + 1,
    CONST_SRC_CODE_ATMOS_FOG_PARMS_0 + 2, CONST_SRC_CODE_ATMOS_FOG_PARMS_0 + 3, CONST_SRC_CODE_ATMOS_FOG_PARMS_4,
    CONST_SRC_CODE_ATMOS_FOG_PARMS_0 + 5, CONST_SRC_CODE_ATMOS_FOG_PARMS_6, CONST_SRC_CODE_FOG_SKY_DIR,
    CONST_SRC_CODE_FOG_DEPTHHACK,
};

// The single state shared by the passes. The final names are kept as strings here because
// R_HemiAoFinalShaderName hands out pointers into them, which dispatch records then carry.
struct HemiAo {
  GfxHemiAoResources r;
  // The names of the five final tables, empty strings for empty entries.
  std::string finalNames[R_HEMI_AO_FINAL_TABLES][R_HEMI_AO_FINAL_VARIANTS];
  bool namesBuilt = false;
  ID3D11SamplerState* clamp = nullptr;
  ID3D11SamplerState* border = nullptr;
  ID3D11Buffer* constants = nullptr;
  ID3D11Buffer* fogConstants = nullptr;
  GfxAoDispatchRecorder recorder = nullptr;
};
// Created on first use and never deleted, so no destructor runs at exit. R_ShutdownHemiAo releases
// the device objects it holds.
HemiAo& state() {
  static HemiAo* h = new HemiAo();
  return *h;
}

// Splits a variant into AO bits (1 and 2), fog bits (4 to 32) and the model AO bit (64). Table 2
// with variant 85 = 64 + 16 + 4 + 1 becomes
// cs_hemi_ao_blur_upsample_lower_pre_mul_ssao_mdao_fog_hf/main. AO values 1 and 2 share one name.
void buildNames() {
  HemiAo& h = state();
  if (h.namesBuilt) return;
  for (uint32_t t = 0; t < R_HEMI_AO_FINAL_TABLES; ++t) {
    for (uint32_t v = 0; v < R_HEMI_AO_FINAL_VARIANTS; ++v) {
      const uint32_t ao = v & 3, fog = v & 60;
      const bool mdao = (v & 64) != 0;
      const FogForm* form = nullptr;
      for (const FogForm& ff : FOG_FORMS)
        if (ff.bits == fog) form = &ff;
      // Three kinds of variant get no name: an unlisted fog sum, both AO bits at once, and model
      // AO without an AO bit.
      const bool present = form && ao != 3 && !(mdao && ao == 0);
      if (!present) continue;
      h.finalNames[t][v] = std::string("cs_hemi_ao_blur_upsample") + TABLE_PART[t] + (ao ? "_ssao" : "") +
                           (mdao ? "_mdao" : "") + form->text + "/main";
    }
  }
  h.namesBuilt = true;
}

// Division rounded up, so a partial block at the edge still counts: up(1080, 16) is 68, not 67.
constexpr uint32_t up(uint32_t n, uint32_t k) { return (n + k - 1) / k; }

void makeTexture(GfxHemiAoTexture* t, const char* name, uint32_t w, uint32_t h, uint32_t slices, DXGI_FORMAT format) {
  *t = GfxHemiAoTexture{};
  // Only the pointer is kept, so the name has to outlive the record; the callers pass string
  // literals. Name and size are set before the device check because dispatch records and group
  // counts are built from them even without a device.
  t->name = name;
  t->width = w;
  t->height = h;
  t->slices = slices;
  if (!R_GetCreatedDevice()) return;
  GfxUavTexture u{};
  if (SUCCEEDED(R_CreateUavTexture(w, h, slices, format, name, &u))) {
    t->resource = u.texture;
    t->view = u.view;
    t->uav = u.uav;
    // Set only when creation succeeded; it tells releaseTexture that all three objects belong to
    // this record.
    t->owned = true;
  }
}

// A record made by targetRecord owns just its unordered-access view. Its shader view and texture
// belong to the render target's image and must not be released here. Clearing the record makes a
// second call harmless.
void releaseTexture(GfxHemiAoTexture* t) {
  if (t->owned) {
    R_ReleaseAndClear(&t->uav);
    R_ReleaseAndClear(&t->view);
    R_ReleaseAndClear(&t->resource);
  } else if (t->uav) {
    R_ReleaseAndClear(&t->uav);
  }
  *t = GfxHemiAoTexture{};
}

// A record on an existing target: its shader view and size, and (when
// asked) an unordered-access view of its texture in the given format.
void targetRecord(GfxHemiAoTexture* t, const char* name, uint32_t target, DXGI_FORMAT uavFormat) {
  *t = GfxHemiAoTexture{};
  t->name = name;
  const GfxRenderTarget* rt = R_GetRenderTarget(target);
  // With no target or image the width stays 0, which R_InitHemiAoSized tests for the float depth.
  if (!rt || !rt->image) return;
  t->view = rt->image->view;
  t->width = rt->width;
  t->height = rt->height;
  t->slices = 1;
  ID3D11Device* d = R_GetCreatedDevice();
  if (uavFormat == DXGI_FORMAT_UNKNOWN || !d || !rt->image->texture) return;
  // Only a texture made for unordered access takes such a view.
  D3D11_TEXTURE2D_DESC texture{};
  static_cast<ID3D11Texture2D*>(rt->image->texture)->GetDesc(&texture);
  if (!(texture.BindFlags & D3D11_BIND_UNORDERED_ACCESS)) return;
  D3D11_UNORDERED_ACCESS_VIEW_DESC desc{};
  desc.Format = uavFormat;
  desc.ViewDimension = D3D11_UAV_DIMENSION_TEXTURE2D;
  // Borrowed from the target without adding a reference, which is why owned stays false.
  t->resource = rt->image->texture;
  if (FAILED(d->CreateUnorderedAccessView(rt->image->texture, &desc, &t->uav))) t->uav = nullptr;
}

// The zeroed description makes the border colour 0 in each channel, and a MaxLOD of 0 holds
// sampling to the top mip. Answers null without a device or on failure, and setSampler then leaves
// the slot as it was.
ID3D11SamplerState* makeSampler(D3D11_TEXTURE_ADDRESS_MODE address) {
  ID3D11Device* d = R_GetCreatedDevice();
  if (!d) return nullptr;
  D3D11_SAMPLER_DESC desc{};
  desc.Filter = D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT;
  desc.AddressU = desc.AddressV = desc.AddressW = address;
  desc.MaxAnisotropy = 1;
  desc.ComparisonFunc = D3D11_COMPARISON_NEVER;
  desc.MinLOD = 0.0f;
  desc.MaxLOD = 0.0f;
  ID3D11SamplerState* s = nullptr;
  if (FAILED(d->CreateSamplerState(&desc, &s))) return nullptr;
  return s;
}

const GfxComputeShader* shaderNamed(const char* name) {
  return static_cast<const GfxComputeShader*>(R_FindBuiltinComputeShader(name));
}

// These helpers accept null, so an optional input of a pass becomes an empty slot and a null name
// in the record.
ID3D11ShaderResourceView* srv(const GfxHemiAoTexture* t) { return t ? t->view : nullptr; }
ID3D11UnorderedAccessView* uav(const GfxHemiAoTexture* t) { return t ? t->uav : nullptr; }
const char* nameOf(const GfxHemiAoTexture* t) { return t && t->name ? t->name : nullptr; }

// Copies count 4-byte words into the buffer at constant slot 0. The largest caller writes 28
// floats, 112 bytes of the 128 available. Does nothing without a live context.
void writeConstants(GfxComputeContext* cc, const float* words, uint32_t count) {
  HemiAo& h = state();
  if (!cc || !cc->context || !h.constants) return;
  void* p = R_MapComputeConstants(cc, 0, h.constants);
  if (p) std::memcpy(p, words, count * 4);
  R_UnmapComputeConstants(cc, h.constants);
}

void setSampler(GfxComputeContext* cc, ID3D11SamplerState* s) {
  if (cc && cc->context && s) R_SetComputeSamplers(cc, 0, 1, &s);
}

}  // namespace

// ---- names and variants ----------------------------------------------------

const char* R_HemiAoFinalShaderName(uint32_t table, uint32_t variant) {
  if (table >= R_HEMI_AO_FINAL_TABLES || variant >= R_HEMI_AO_FINAL_VARIANTS) return nullptr;
  buildNames();
  const std::string& n = state().finalNames[table][variant];
  return n.empty() ? nullptr : n.c_str();
}

// Without high-quality AO at level 1 the combine settings do not matter. With it, combining before
// the blur gives 1 or 2 and after it 3 or 4, the higher of each pair when multiplying.
uint32_t R_HemiAoFinalTable(const GfxSsaoSettings& s) {
  // High-quality input exists unless the quality leaves level 1 without it.
  if (!R_HemiAoHighQuality(1, s.hemiQualityLevel)) return 0;
  if (s.hemiCombineBeforeBlur) return s.hemiCombineWithMul ? 2 : 1;
  return s.hemiCombineWithMul ? 4 : 3;
}

// Only the low six bits of the composite variant are used, so bit 64 comes from modelAo alone: 21
// with model AO gives 85.
uint32_t R_HemiAoFinalVariant(const GfxHemiAoView& view) {
  return (view.compositeVariant & 63u) + (view.modelAo ? 64u : 0u);
}

// Levels count from 1, the finest. Quality 1 gives high-quality AO to level 4 only, each further
// step adds the next finer level, and quality 4 reaches level 1.
bool R_HemiAoHighQuality(uint32_t level, uint32_t quality) { return quality + level >= 5; }

// ---- resources -------------------------------------------------------------

void R_InitHemiAo() {
  uint16_t w = 0, h = 0;
  R_GetRenderTargetSize(R_RENDERTARGET_SCENE, &w, &h);
  R_InitHemiAoSized(w ? w : 1, h ? h : 1);
}

void R_InitHemiAoSized(uint32_t w, uint32_t h) {
  // Releases what an earlier call made, so calling again with a new size does not leak; every
  // record is rebuilt below.
  R_ShutdownHemiAo();
  HemiAo& s = state();
  GfxHemiAoResources& r = s.r;
  static constexpr const char* DOWN[4] = {"HemiAO Depth Down-Sized 1", "HemiAO Depth Down-Sized 2",
                                          "HemiAO Depth Down-Sized 3", "HemiAO Depth Down-Sized 4"};
  static constexpr const char* DEINT[4] = {"HemiAO Depth De-Interleaved 1", "HemiAO Depth De-Interleaved 2",
                                           "HemiAO Depth De-Interleaved 3", "HemiAO Depth De-Interleaved 4"};
  static constexpr const char* REINT[4] = {"HemiAO AO Re-Interleaved 1", "HemiAO AO Re-Interleaved 2",
                                           "HemiAO AO Re-Interleaved 3", "HemiAO AO Re-Interleaved 4"};
  static constexpr const char* SMOOTH[3] = {"HemiAO AO Smoothed 1", "HemiAO AO Smoothed 2", "HemiAO AO Smoothed 3"};
  static constexpr const char* HQ[4] = {"HemiAO AO High Quality 1", "HemiAO AO High Quality 2",
                                        "HemiAO AO High Quality 3", "HemiAO AO High Quality 4"};
  for (uint32_t l = 0; l < R_HEMI_AO_LEVELS; ++l) {
    // For 1920 x 1080, level index 0 has a 960 x 540 depth and a de-interleaved one of 240 x 135
    // with 16 slices. Each slice is a quarter as wide and high, so the 16 slices together hold as
    // many texels as the flat texture.
    const uint32_t k = 2u << l;  // 2, 4, 8, 16
    makeTexture(&r.depthDownSized[l], DOWN[l], up(w, k), up(h, k), 1, DXGI_FORMAT_R32_FLOAT);
    makeTexture(&r.depthDeInterleaved[l], DEINT[l], up(w, k * 4), up(h, k * 4), 16, DXGI_FORMAT_R32_FLOAT);
    makeTexture(&r.aoReInterleaved[l], REINT[l], up(w, k), up(h, k), 1, DXGI_FORMAT_R8_UNORM);
    // The coarsest level has no smoothed texture, since there is no coarser level to blend into
    // it; the chain starts from its raw AO.
    if (l < 3) makeTexture(&r.aoSmoothed[l], SMOOTH[l], up(w, k), up(h, k), 1, DXGI_FORMAT_R8_UNORM);
    makeTexture(&r.aoHighQuality[l], HQ[l], up(w, k), up(h, k), 1, DXGI_FORMAT_R8_UNORM);
  }
  targetRecord(&r.floatZ, "HemiAO FloatZ RW", R_RENDERTARGET_FLOAT_Z, DXGI_FORMAT_R32_FLOAT);
  // Keeps the size usable when the target does not exist, as the composite takes its group counts
  // from this record.
  if (!r.floatZ.width) {
    r.floatZ.width = w;
    r.floatZ.height = h;
  }
  targetRecord(&r.scene, "HemiAO Scene RW", R_RENDERTARGET_SCENE, DXGI_FORMAT_R11G11B10_FLOAT);
  targetRecord(&r.scenePingPong, "HemiAO Scene PingPong RW", R_RENDERTARGET_SCENE_PINGPONG_NODEPTH,
               DXGI_FORMAT_R11G11B10_FLOAT);
  targetRecord(&r.mdao, "HemiAO MDAO", R_RENDERTARGET_MDAO, DXGI_FORMAT_UNKNOWN);
  // Drops the name and size as well, so that a missing target leaves an empty record; R_DrawHemiAo
  // tests its view.
  if (!r.mdao.view) r.mdao = GfxHemiAoTexture{};
  static constexpr float SQUARES[12] = {0.96f,        0.84f,       0.64f,       0.35999995f,
                                        0.91999996f,  0.79999995f, 0.59999996f, 0.31999993f,
                                        0.67999995f,  0.47999996f, 0.19999993f, 0.27999997f};
  // Each square is 1 - x * x - y * y for offsets in steps of 0.2: entry 0 is 1 - 0.04 = 0.96 and
  // entry 8, with both offsets 0.4, is 1 - 0.16 - 0.16 = 0.68. R_HemiAoRenderLayer uses the roots
  // both as divisors and as weights, so the order of the entries matters.
  for (uint32_t k = 0; k < 12; ++k) r.thickness[k] = std::sqrt(SQUARES[k]);
  s.clamp = makeSampler(D3D11_TEXTURE_ADDRESS_CLAMP);
  s.border = makeSampler(D3D11_TEXTURE_ADDRESS_BORDER);
  if (R_GetCreatedDevice()) {
    R_CreateDynamicConstantBuffer(128, "Hemi AO Constants", &s.constants);
    R_CreateDynamicConstantBuffer(304, "Hemi AO & Fog Constants", &s.fogConstants);
  }
}

void R_ShutdownHemiAo() {
  HemiAo& s = state();
  GfxHemiAoResources& r = s.r;
  for (auto* group : {r.depthDownSized, r.depthDeInterleaved, r.aoReInterleaved, r.aoHighQuality})
    for (uint32_t l = 0; l < R_HEMI_AO_LEVELS; ++l) releaseTexture(&group[l]);
  for (GfxHemiAoTexture& t : r.aoSmoothed) releaseTexture(&t);
  for (GfxHemiAoTexture* t : {&r.floatZ, &r.scene, &r.scenePingPong, &r.mdao}) releaseTexture(t);
  R_ReleaseAndClear(&s.clamp);
  R_ReleaseAndClear(&s.border);
  for (ID3D11Buffer** b : {&s.constants, &s.fogConstants}) {
    if (*b) R_ReleaseGpuBuffer(*b);
    *b = nullptr;
  }
  std::memset(r.thickness, 0, sizeof(r.thickness));
  std::memset(r.fogStaging, 0, sizeof(r.fogStaging));
}

const GfxHemiAoResources* R_GetHemiAoResources() { return &state().r; }
// Clears the gathered fog registers only; textures, samplers and buffers stay.
void R_ResetHemiAoState() { std::memset(state().r.fogStaging, 0, sizeof(state().r.fogStaging)); }

// ---- passes ----------------------------------------------------------------

void R_SetAoDispatchRecorder(GfxAoDispatchRecorder recorder) { state().recorder = recorder; }

// The recorder sees each record first, even when there is no device or the shader is not found, so
// the sequence of passes can be observed without a GPU. Callers must have bound constants, inputs
// and outputs before this call.
void R_AoDispatch(GfxComputeContext* cc, const GfxAoDispatchRecord& record) {
  if (state().recorder) state().recorder(record);
  if (!cc || !cc->context) return;
  const GfxComputeShader* shader = shaderNamed(record.shader);
  if (!shader || !shader->cs) return;
  R_SetComputeShader(cc, shader);
  R_DispatchCompute(cc, record.groups[0], record.groups[1], record.groups[2]);
}

void R_HemiAoGatherFogConstants(const GfxSourceState* source) {
  // A null source keeps the registers gathered earlier.
  if (!source) return;
  GfxHemiAoResources& r = state().r;
  for (uint32_t k = 0; k < R_HEMI_AO_FOG_REGISTERS; ++k)
    std::memcpy(r.fogStaging[k], source->input.consts[FOG_REGISTERS[k]], sizeof(r.fogStaging[k]));
}

// Fills the float depth and the depth pyramid that R_DrawHemiAo reads, so it has to run before it
// in the frame.
void R_HemiAoPrepareDepth(GfxSourceState* source, GfxDeviceState* device, const GfxSsaoSettings& s,
                          const GfxHemiAoView& view) {
  GfxHemiAoResources& r = state().r;
  // Unbinds the render targets, because D3D11 does not let a texture be read by a shader while it
  // is still bound for output.
  if (source && device && device->context) R_SetRenderTarget({source, device}, R_RENDERTARGET_NONE);
  GfxComputeContext cc{};
  const bool live = device && device->context;
  if (live) R_BeginComputeContext(&cc, device);
  // Without a live device c is null: the binding helpers do nothing, yet the records are still
  // built and handed to the recorder.
  GfxComputeContext* c = live ? &cc : nullptr;
  setSampler(c, state().border);
  GfxAoDispatchRecord d{};
  d.shader = s.hemiMaxDepthDownsample ? "cs_hemi_ao_prepare_depth_buffers1_max_depth/main"
                                      : "cs_hemi_ao_prepare_depth_buffers1/main";
  d.constants[0] = view.nearPlane;
  d.constants[1] = 1.0f / s.hemiDepthSquash;
  d.constants[2] = 0.0f;
  writeConstants(c, d.constants, 3);
  d.uav0 = r.floatZ.name;
  d.resources[0] = "$scene_depth";
  if (c) {
    ID3D11UnorderedAccessView* u[5] = {uav(&r.floatZ), uav(&r.depthDownSized[0]), uav(&r.depthDeInterleaved[0]),
                                       uav(&r.depthDownSized[1]), uav(&r.depthDeInterleaved[1])};
    R_SetComputeUavs(c, 0, 5, u);
    GfxImage* depth = R_GetDepthReadImage();
    ID3D11ShaderResourceView* v = depth ? depth->view : nullptr;
    R_SetComputeResources(c, 0, 1, &v);
  }
  // The second level's de-interleaved size is the scene's divided by 16, so one group covers 16 x
  // 16 scene pixels: 1920 x 1080 needs 120 x 68 groups.
  d.groups[0] = r.depthDeInterleaved[1].width;
  d.groups[1] = r.depthDeInterleaved[1].height;
  d.groups[2] = 1;
  R_AoDispatch(c, d);
  // One further dispatch makes levels 3 and 4 together from level 2. With a depth of 2 or less
  // their textures keep old contents, which R_DrawHemiAo does not read in that case.
  if (s.hemiHierarchyDepth > 2) {
    GfxAoDispatchRecord e{};
    e.shader = s.hemiMaxDepthDownsample ? "cs_hemi_ao_prepare_depth_buffers2_max_depth/main"
                                        : "cs_hemi_ao_prepare_depth_buffers2/main";
    e.constants[0] = 1.0f / float(std::max(1u, r.depthDownSized[1].width));
    e.constants[1] = 1.0f / float(std::max(1u, r.depthDownSized[1].height));
    e.constants[2] = 0.0f;
    writeConstants(c, e.constants, 3);
    e.uav0 = r.depthDownSized[2].name;
    e.resources[0] = r.depthDownSized[1].name;
    if (c) {
      ID3D11UnorderedAccessView* u[4] = {uav(&r.depthDownSized[2]), uav(&r.depthDeInterleaved[2]),
                                         uav(&r.depthDownSized[3]), uav(&r.depthDeInterleaved[3])};
      R_SetComputeUavs(c, 0, 4, u);
      ID3D11ShaderResourceView* v = srv(&r.depthDownSized[1]);
      R_SetComputeResources(c, 0, 1, &v);
    }
    // The fourth level's de-interleaved size is the scene's divided by 64, which gives 30 x 17
    // groups for 1920 x 1080.
    e.groups[0] = r.depthDeInterleaved[3].width;
    e.groups[1] = r.depthDeInterleaved[3].height;
    e.groups[2] = 1;
    R_AoDispatch(c, e);
  }
  if (c) {
    // The textures written here are inputs of the next passes, and a view still bound for writing
    // would keep them from being bound for reading.
    R_ClearComputeResources(c, 0, 9);
    R_ClearComputeUavs(c, 0, 8);
    R_FlushComputeContext(c);
    R_EndComputeContext(c);
  }
}

// Renders AO for one level from a depth texture. A source with one slice is a flat, down-sized
// depth for the high-quality result; one with 16 slices is de-interleaved depth, whose slices are
// each processed at their own reduced size.
void R_HemiAoRenderLayer(GfxComputeContext* cc, const GfxSsaoSettings& s, const GfxHemiAoTexture* destination,
                         const GfxHemiAoTexture* source, float tangent) {
  const GfxHemiAoResources& r = state().r;
  const float* t = r.thickness;
  const uint32_t w = std::max(1u, source->width), h = std::max(1u, source->height), n = source->slices;
  // For a tangent of 1 and a 240-wide sliced source, m is 20 / 240 and inv is 12. A flat 960-wide
  // source gives 20 / 960, doubled below, so inv is 24. Each of the first 12 constants is inv
  // divided by its thickness.
  float m = tangent * 2.0f * 10.0f / float(w);
  if (n == 1) m *= 2.0f;
  const float inv = 1.0f / m;
  GfxAoDispatchRecord d{};
  d.shader = n == 1 ? "cs_hemi_ao_render2/main" : "cs_hemi_ao_render1/main";
  for (uint32_t k = 0; k < 12; ++k) d.constants[k] = inv / t[k];
  // Zero entries take no part, which leaves seven of the twelve. Dividing by the sum below makes
  // the weights add up to 1 whatever the factors are, so changing an entry rescales the others.
  const float weights[12] = {0.0f, 4 * t[1], 0.0f, 4 * t[3], 4 * t[4], 0.0f, 8 * t[6], 0.0f, 4 * t[8], 0.0f,
                             8 * t[10], 4 * t[11]};
  float sum = 0.0f;
  for (float x : weights) sum += x;
  for (uint32_t k = 0; k < 12; ++k) d.constants[12 + k] = weights[k] / sum;
  d.constants[24] = 1.0f / float(w);
  d.constants[25] = 1.0f / float(h);
  d.constants[26] = 1.0f / s.hemiRejectionFalloff;
  d.constants[27] = s.hemiStrength;
  writeConstants(cc, d.constants, 28);
  d.uav0 = nameOf(destination);
  d.resources[0] = nameOf(source);
  if (cc && cc->context) {
    ID3D11ShaderResourceView* v = srv(source);
    R_SetComputeResources(cc, 0, 1, &v);
    ID3D11UnorderedAccessView* u = uav(destination);
    R_SetComputeUavs(cc, 0, 1, &u);
  }
  // A 960 x 540 flat source takes 60 x 34 groups. A 240 x 135 sliced one takes 30 x 17 groups for
  // each slice, with the slice count as the third dimension.
  if (n == 1) {
    d.groups[0] = up(w, 16);
    d.groups[1] = up(h, 16);
    d.groups[2] = 1;
  } else {
    d.groups[0] = up(w, 8);
    d.groups[1] = up(h, 8);
    d.groups[2] = n;
  }
  R_AoDispatch(cc, d);
}

// Works in two modes. With a destination it blends coarse AO into the next finer level. With a
// null destination it is the final composite, which reads sourceScene, writes destinationScene and
// applies fog. The depths, lowAo and the written texture are required; the other inputs may be
// null.
void R_HemiAoBlurUpsample(GfxComputeContext* cc, const GfxSsaoSettings& s, const GfxHemiAoView& view,
                          const GfxHemiAoTexture* destination, const GfxHemiAoTexture* highDepth,
                          const GfxHemiAoTexture* lowDepth, const GfxHemiAoTexture* lowAo,
                          const GfxHemiAoTexture* highQualityAo, const GfxHemiAoTexture* highAo,
                          const GfxHemiAoTexture* sourceScene, const GfxHemiAoTexture* destinationScene,
                          const GfxHemiAoTexture* modelAo) {
  GfxAoDispatchRecord d{};
  if (destination) {
    if (!highQualityAo)
      d.shader = "cs_hemi_ao_blur_upsample_blend_out/main";
    else if (s.hemiCombineBeforeBlur)
      d.shader = s.hemiCombineWithMul ? "cs_hemi_ao_blur_upsample_pre_mul_blend_out/main"
                                      : "cs_hemi_ao_blur_upsample_pre_min_blend_out/main";
    else
      d.shader = s.hemiCombineWithMul ? "cs_hemi_ao_blur_upsample_post_mul_blend_out/main"
                                      : "cs_hemi_ao_blur_upsample_post_min_blend_out/main";
  } else {
    // Table 0 is forced when no high-quality AO was passed, so the chosen shader does not expect
    // an input that is not bound.
    d.shader = R_HemiAoFinalShaderName(highQualityAo ? R_HemiAoFinalTable(s) : 0, R_HemiAoFinalVariant(view));
    if (!d.shader) d.shader = "";
  }
  const float lw = float(std::max(1u, lowDepth->width)), lh = float(std::max(1u, lowDepth->height));
  const uint32_t hw = highDepth->width, hh = highDepth->height;
  const float V = float(view.viewportWidth);
  // The tolerances are powers of ten. With a tolerance of -3, a 1920-wide viewport and a 960-wide
  // low level, blur is 1 - 0.001 * 2 = 0.998, and the squared value stored below is about 0.996.
  const float blur = 1.0f - std::pow(10.0f, s.hemiBlurTolerance) * V / lw;
  d.constants[0] = 1.0f / lw;
  d.constants[1] = 1.0f / lh;
  d.constants[2] = 1.0f / float(std::max(1u, hw));
  d.constants[3] = 1.0f / float(std::max(1u, hh));
  d.constants[4] = 1.0f / (std::pow(10.0f, s.hemiNoiseFilterTolerance) + std::pow(10.0f, s.hemiUpsampleTolerance));
  d.constants[5] = V / lw;
  d.constants[6] = blur * blur;
  d.constants[7] = std::pow(10.0f, s.hemiUpsampleTolerance);
  d.constants[8] = view.nearPlane;
  d.constants[9] = 1.0f / s.hemiDepthSquash;
  writeConstants(cc, d.constants, 10);
  // The order is the shaders' resource slots 0 to 6 and serves both the record and the bindings.
  // All seven are bound on each call, so a null input also clears a view left by the call before.
  const GfxHemiAoTexture* slots[7] = {lowDepth, highDepth, lowAo, highQualityAo, highAo, sourceScene, modelAo};
  for (uint32_t k = 0; k < 7; ++k) d.resources[k] = nameOf(slots[k]);
  const GfxHemiAoTexture* written = destination ? destination : destinationScene;
  d.uav0 = nameOf(written);
  HemiAo& h = state();
  if (cc && cc->context) {
    ID3D11ShaderResourceView* v[7];
    for (uint32_t k = 0; k < 7; ++k) v[k] = srv(slots[k]);
    R_SetComputeResources(cc, 0, 7, v);
    // Only the composite reads fog, from constant slot 1. The data is what
    // R_HemiAoGatherFogConstants last staged.
    if (!destination && h.fogConstants) {
      void* p = R_MapComputeConstants(cc, 1, h.fogConstants);
      if (p) std::memcpy(p, h.r.fogStaging, sizeof(h.r.fogStaging));
      R_UnmapComputeConstants(cc, h.fogConstants);
    }
    ID3D11UnorderedAccessView* u = uav(written);
    R_SetComputeUavs(cc, 0, 1, &u);
  }
  // Rounds up after adding two pixels to the size: a width of 960 gives 977 / 16 = 61 groups, one
  // more than the 60 that would just cover it.
  d.groups[0] = (hw + 17) / 16;
  d.groups[1] = (hh + 17) / 16;
  d.groups[2] = 1;
  R_AoDispatch(cc, d);
  // The texture just written is often the next call's lowAo, so it must be unbound from writing
  // first.
  if (cc && cc->context) R_ClearComputeUavs(cc, 0, 8);
}

// Renders raw AO for each level in use, blends it from coarse to fine, then composites it into the
// other scene target. With a hierarchy depth of 4, level 4 is blended into 3, the result into 2,
// that into 1, and the last into the scene.
void R_DrawHemiAo(GfxSourceState* source, GfxDeviceState* device, const GfxSsaoSettings& s, const GfxHemiAoView& view,
                  GfxScenePassView* scene) {
  GfxHemiAoResources& r = state().r;
  R_HemiAoGatherFogConstants(source);
  GfxComputeContext cc{};
  const bool live = device && device->context;
  if (live) R_BeginComputeContext(&cc, device);
  GfxComputeContext* c = live ? &cc : nullptr;
  setSampler(c, state().border);
  // The clamp keeps the level indices below inside the four-entry arrays, even for a setting of 0
  // or above 4.
  const uint32_t D = std::clamp<uint32_t>(s.hemiHierarchyDepth, 1, 4);
  const uint32_t Q = s.hemiQualityLevel;
  for (uint32_t L = D; L >= 1; --L) {
    R_HemiAoRenderLayer(c, s, &r.aoReInterleaved[L - 1], &r.depthDeInterleaved[L - 1], view.tanHalfFovX);
    if (R_HemiAoHighQuality(L, Q))
      R_HemiAoRenderLayer(c, s, &r.aoHighQuality[L - 1], &r.depthDownSized[L - 1], view.tanHalfFovX);
  }
  // The AO textures just written become inputs of the blur, so their write views are removed
  // first.
  if (c) R_ClearComputeUavs(c, 0, 8);
  setSampler(c, state().clamp);
  // Applies the same test as the loop above, so a high-quality texture not rendered this frame is
  // passed as null and its old contents are not read.
  auto hq = [&](uint32_t level) { return R_HemiAoHighQuality(level, Q) ? &r.aoHighQuality[level - 1] : nullptr; };
  if (D >= 4)
    R_HemiAoBlurUpsample(c, s, view, &r.aoSmoothed[2], &r.depthDownSized[2], &r.depthDownSized[3],
                         &r.aoReInterleaved[3], hq(4), &r.aoReInterleaved[2], nullptr, nullptr, nullptr);
  // With a depth of 3 the chain begins here and takes the raw AO of level 3; with 4 it continues
  // from the smoothed result above. The next step chooses its input in the same way.
  if (D >= 3)
    R_HemiAoBlurUpsample(c, s, view, &r.aoSmoothed[1], &r.depthDownSized[1], &r.depthDownSized[2],
                         D >= 4 ? &r.aoSmoothed[2] : &r.aoReInterleaved[2], hq(3), &r.aoReInterleaved[1], nullptr,
                         nullptr, nullptr);
  if (D >= 2)
    R_HemiAoBlurUpsample(c, s, view, &r.aoSmoothed[0], &r.depthDownSized[0], &r.depthDownSized[1],
                         D >= 3 ? &r.aoSmoothed[1] : &r.aoReInterleaved[1], hq(2), &r.aoReInterleaved[0], nullptr,
                         nullptr, nullptr);
  uint32_t oldTarget = R_RENDERTARGET_SCENE;
  if (scene) {
    // Read before the flip, because afterwards the current target is the one to be written, while
    // the composite needs the old one as input.
    oldTarget = R_CurrentSceneTarget(scene);
    R_FlipSceneTargets(scene);
  }
  // The old target becomes a shader input below, so it must not stay bound for output.
  if (source && device && device->context && device->renderTarget == oldTarget)
    R_SetRenderTarget({source, device}, R_RENDERTARGET_NONE);
  // Chooses the two records in opposite order, so the source and the destination are never the
  // same texture. Without a scene view the scene target is read and the ping-pong target written.
  const bool fromScene = oldTarget == R_RENDERTARGET_SCENE;
  R_HemiAoBlurUpsample(c, s, view, nullptr, &r.floatZ, &r.depthDownSized[0],
                       D >= 2 ? &r.aoSmoothed[0] : &r.aoReInterleaved[0], hq(1), nullptr,
                       fromScene ? &r.scene : &r.scenePingPong, fromScene ? &r.scenePingPong : &r.scene,
                       view.modelAo && r.mdao.view ? &r.mdao : nullptr);
  if (c) {
    R_ClearComputeResources(c, 0, 6);
    R_ClearComputeUavs(c, 0, 8);
    R_FlushComputeContext(c);
    R_EndComputeContext(c);
  }
}
