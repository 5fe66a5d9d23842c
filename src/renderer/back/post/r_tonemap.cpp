// The tone-map stage.
#include "renderer/back/post/r_tonemap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/dvars/dvar.h"
#include "renderer/back/draw/r_batch.h"
#include "renderer/back/draw/r_compute_context.h"
#include "renderer/back/draw/r_draw_context.h"
#include "renderer/back/draw/r_pass.h"
#include "renderer/back/draw/r_prim2d.h"
#include "renderer/back/draw/r_state_scope.h"
#include "renderer/back/draw/r_target_binding.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/back/frame/r_scene_passes.h"
#include "renderer/back/material/r_material.h"
#include "renderer/back/post/r_postfx.h"
#include "renderer/back/post/r_veil.h"
#include "renderer/device/r_buffers.h"
#include "renderer/device/r_image.h"
#include "renderer/device/r_init.h"
#include "renderer/device/r_readback.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_scene.h"
#include "renderer/front/r_viewinfo.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"

namespace {

// R_GetViewToneMapSettings sends an index outside 0..3 to view 0, so views outside that range
// share its settings.
constexpr uint32_t VIEW_COUNT = 4;
constexpr uint32_t TONEMAP_DVAR_FLAGS = 0x44;

// All the stage's state between frames. The per-view settings are kept here and not rebuilt, so
// results written into them by one frame are still there in the next.
struct ToneMapState {
  GfxToneMapObjects objects;
  // Storage for the curve image. objects.curveImage points here only once the texture exists, so
  // test that pointer and not this member.
  GfxImage curve;
  uint32_t startupStartMip;  // what each stage copies into the record
  GfxToneMapSettings views[VIEW_COUNT];
  bool viewLoaded[VIEW_COUNT];
  // Rows of the tone-map materials in the built-in table; -1 for none.
  int32_t rows[R_TONEMAP_MATERIAL_COUNT];
  // Luminance mode has one material of its own outside the 64-entry table, so its row is kept
  // apart.
  int32_t luminanceRow;
  // False until findRows has filled rows and luminanceRow. R_InitToneMap clears it so that the
  // next material request looks the names up again.
  bool rowsFound;
  std::vector<uint32_t> pixels;  // the CPU read-back of the measured mip
};
// Zeroed at start, which makes the first R_ShutdownToneMap call harmless. A zero in rows is a
// valid row number and not "none", so rows means nothing until findRows has run.
ToneMapState g_tm{};

// Holds the GPU context lock for a block. R_ToneMapScene holds one while R_UpdateExposure reaches
// R_UploadExposureInfo, which takes another on the same thread, so the lock has to stay
// re-entrant. Copying is barred because a copy would unlock twice.
struct GfxLock {
  GfxLock() { R_LockGfxContext(); }
  ~GfxLock() { R_UnlockGfxContext(); }
  GfxLock(const GfxLock&) = delete;
  GfxLock& operator=(const GfxLock&) = delete;
};

// The post passes' scope: the source state loaded from the view, a state
// scope on the immediate context (lent to the surface batch's record when
// it names none).
struct PassScope {
  explicit PassScope(const GfxScenePassView* view) { R_BeginPostFxScope(view, view->sceneViewport); }
  ~PassScope() { R_EndPostFxScope(); }
  PassScope(const PassScope&) = delete;
  PassScope& operator=(const PassScope&) = delete;
};

// Takes the pointer by reference and nulls it, so a second release of the same member does
// nothing.
template <typename T>
void release(T*& object) {
  if (object) object->Release();
  object = nullptr;
}
// Buffers go back through R_ReleaseGpuBuffer and not a plain Release; otherwise it follows the
// same null rule as release.
void releaseBuffer(ID3D11Buffer*& b) {
  if (b) R_ReleaseGpuBuffer(b);
  b = nullptr;
}

// The 64 table entries: base 0, 8, ..., 56 by the veil, blur and dark
// switches, plus the curve kind 0, 1, 2 or 4.
constexpr const char* KIND_NAMES[5] = {"linear", "reinhard", "hist", nullptr, "filmic"};
// The index is a bit set: 1 veil, 2 blur, 4 dark. Index 5 is therefore veil with dark,
// "tonemap_veil_dark_". The order has to match the 8, 16 and 32 that R_ToneMapVariant adds.
constexpr const char* BASE_PREFIXES[8] = {"tonemap_",          "tonemap_veil_",     "tonemap_blur_",
                                          "tonemap_veil_blur_", "tonemap_dark_",     "tonemap_veil_dark_",
                                          "tonemap_blur_dark_", "tonemap_veil_blur_dark_"};

const GfxComputeShader* computeShader(const char* name) {
  return static_cast<const GfxComputeShader*>(R_FindBuiltinComputeShader(name));
}

// Linear search by name; rows without a name are skipped, the first match wins, and -1 means the
// table has no such material.
int32_t builtinRow(const char* name) {
  for (int32_t row = 0; row < R_BUILTIN_MATERIAL_COUNT; ++row) {
    const char* n = R_BuiltinMaterialName(row);
    if (n && std::strcmp(n, name) == 0) return row;
  }
  return -1;
}

// The names of the 64 entries, empty where the table has none.
struct ToneMapNames {
  char names[R_TONEMAP_MATERIAL_COUNT][40];
};
// Built once, on first use, and kept for the life of the process, so the pointers
// R_ToneMapMaterialName hands out stay valid. Base 3 with kind 4 fills entry 28 with
// "tonemap_veil_blur_filmic". The longest name has 31 characters, which fits the 40 with its
// terminator; a longer prefix or kind must still fit or it is cut.
const ToneMapNames& toneMapNames() {
  static const ToneMapNames table = [] {
    ToneMapNames t{};
    for (uint32_t base = 0; base < 8; ++base)
      for (uint32_t kind = 0; kind < 5; ++kind)
        if (KIND_NAMES[kind])
          std::snprintf(t.names[base * 8 + kind], sizeof(t.names[0]), "%s%s", BASE_PREFIXES[base], KIND_NAMES[kind]);
    return t;
  }();
  return table;
}

// Resolves every name to its row once, so a draw costs an array read and not a string search of
// the built-in table.
void findRows() {
  if (g_tm.rowsFound) return;
  for (uint32_t v = 0; v < R_TONEMAP_MATERIAL_COUNT; ++v) {
    const char* name = R_ToneMapMaterialName(v);
    g_tm.rows[v] = name ? builtinRow(name) : -1;
  }
  g_tm.luminanceRow = builtinRow("tonemap_luminance");
  g_tm.rowsFound = true;
}

// The result is the low part of the variant number. Kind 2 also tells R_DrawToneMap to bind the
// curve image, so a new mode that lands in the default case gets that texture too.
uint32_t curveKind(uint32_t mode) {
  switch (mode) {
    case R_TONEMAP_LINEAR:
      return 0;
    case R_TONEMAP_REINHARD:
      return 1;
    case R_TONEMAP_FILMIC:
      return 4;
    default:
      return 2;  // perceptual and luminance read the tone curve
  }
}


// Relies on the scene mip targets having consecutive numbers: a start mip of 2 gives the third of
// them. The CPU read-back, the GPU reduction and the dark blur input all go through here, so they
// agree on the mip.
uint32_t measuredTarget() { return R_RENDERTARGET_SCENE_MIPMAP + g_tm.objects.exposure.startMip; }

// Gives the view's measured area in pixels of the small mip. If a size is still 0 after the
// fallback, R_ExposureRegion returns an empty region and the callers leave the exposure as it was.
GfxExposureRegion regionOf(const GfxScenePassView* view) {
  uint16_t tw = 0, th = 0, mw = 0, mh = 0;
  R_GetRenderTargetSize(R_CurrentSceneTarget(view), &tw, &th);
  // A ping-pong partner not made under these settings has the scene's size.
  if (tw == 0 || th == 0) R_GetRenderTargetSize(R_RENDERTARGET_SCENE, &tw, &th);
  R_GetRenderTargetSize(measuredTarget(), &mw, &mh);
  return R_ExposureRegion(view->sceneViewport, view->scissor, tw, th, mw, mh);
}

}  // namespace

// ---- objects ---------------------------------------------------------------

void R_InitToneMap() {
  Dvar_RegisterFloat("r_tonemapGamma", 1.0f, 1.0f, 8.0f, TONEMAP_DVAR_FLAGS);
  Dvar_RegisterFloat("r_tonemapHighlightRange", 16.0f, 0.0f, 32.0f, TONEMAP_DVAR_FLAGS);
  R_RegisterDarkBlurDvars();
  // Makes a repeated start release the earlier objects first. It has to come before the curve
  // image is wiped below, because the release reaches the old texture through that same image.
  R_ShutdownToneMap();
  GfxToneMapObjects& o = g_tm.objects;
  g_tm.rowsFound = false;
  std::memset(&g_tm.curve, 0, sizeof(g_tm.curve));
  g_tm.curve.name = "<tonemap curve>";
  g_tm.curve.width = R_TONEMAP_CURVE_WIDTH;
  g_tm.curve.height = 1;
  g_tm.curve.depth = 1;
  g_tm.curve.arraySize = 1;
  g_tm.curve.mipCount = 1;
  g_tm.curve.format = R_TONEMAP_CURVE_FORMAT;
  if (R_GetCreatedDevice()) {
    Create2DTexture(&g_tm.curve, R_TONEMAP_CURVE_WIDTH, 1, 1, IMG_CREATE_NO_PICMIP, R_TONEMAP_CURVE_FORMAT, nullptr);
    // Set only when the texture was made; R_DrawToneMap and R_ShutdownToneMap both take null to
    // mean that there is no curve.
    if (g_tm.curve.texture) o.curveImage = &g_tm.curve;
    // 4 x 16 = 64 bytes, the same size as the constant buffer, as CopyResource needs. The two are
    // separate because D3D11 does not let a constant buffer have an unordered access view as well.
    const uint8_t zeros[R_EXPOSURE_INFO_BYTES] = {};
    if (SUCCEEDED(R_CreateStructuredBuffer(4, 16, D3D11_BIND_UNORDERED_ACCESS, D3D11_USAGE_DEFAULT, zeros,
                                           &o.infoBuffer)))
      R_CreateStructuredBufferUav(o.infoBuffer, 16, &o.infoUav);
    R_CreateConstantBuffer(R_EXPOSURE_INFO_BYTES, D3D11_USAGE_DEFAULT, zeros,
                           "Tonemapping exposure info constant buffer", &o.infoConstantBuffer);
    // The CPU's way into the block: the constant buffer has default usage and cannot be mapped, so
    // data is written here and copied over. Staging buffers take no bind flags.
    const D3D11_BUFFER_DESC staging{R_EXPOSURE_INFO_BYTES, D3D11_USAGE_STAGING, 0,
                                    D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE, 0, 0};
    if (FAILED(R_CreateGpuBuffer(&staging, nullptr, &o.infoStaging))) o.infoStaging = nullptr;
    R_CreateDynamicConstantBuffer(sizeof(GfxExposureFromTexConstants), "Tonemap Exposure FromTex2d Constants",
                                  &o.fromTexConstants);
    R_CreateDynamicConstantBuffer(sizeof(GfxExposureContinueConstants), "Tonemap Exposure Continue Constants",
                                  &o.continueConstants);
    R_CreateDynamicConstantBuffer(sizeof(GfxExposureFinishConstants), "Tonemap Exposure Finish Constants",
                                  &o.finishConstants);
    const D3D11_BUFFER_DESC reduction{R_EXPOSURE_REDUCTION_FLOATS * 4, D3D11_USAGE_DEFAULT,
                                      D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS, 0,
                                      D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS, 0};
    if (SUCCEEDED(R_CreateGpuBuffer(&reduction, nullptr, &o.reductionBuffer))) {
      R_CreateTypedBufferView(o.reductionBuffer, DXGI_FORMAT_R32_FLOAT, &o.reductionView);
      R_CreateTypedBufferUav(o.reductionBuffer, DXGI_FORMAT_R32_FLOAT, &o.reductionUav);
    }
  }
  // Hands the passes a plain pointer, null without a device. R_ShutdownToneMap takes it back
  // before it releases the buffer.
  R_SetPassExposureBuffer(o.infoConstantBuffer);
  R_ResetExposureRecord(&o.exposure);
  uint16_t w = 0, h = 0;
  R_GetRenderTargetSize(R_RENDERTARGET_RESOLVED_SCENE, &w, &h);
  // Kept apart from the record's own start mip, which R_ResetExposure sets to 0; R_ToneMapScene
  // copies this value back before each measurement.
  g_tm.startupStartMip = R_ComputeExposureStartMip(w, h);
  o.exposure.startMip = g_tm.startupStartMip;
  for (bool& loaded : g_tm.viewLoaded) loaded = false;
}

void R_ShutdownToneMap() {
  GfxToneMapObjects& o = g_tm.objects;
  // First, so that the passes no longer name the constant buffer by the time it is released below.
  R_SetPassExposureBuffer(nullptr);
  if (o.curveImage) R_ReleaseImageResources(o.curveImage);
  o.curveImage = nullptr;
  release(o.infoUav);
  release(o.reductionView);
  release(o.reductionUav);
  releaseBuffer(o.infoBuffer);
  releaseBuffer(o.infoConstantBuffer);
  releaseBuffer(o.infoStaging);
  releaseBuffer(o.fromTexConstants);
  releaseBuffer(o.continueConstants);
  releaseBuffer(o.finishConstants);
  releaseBuffer(o.reductionBuffer);
  // clear alone would keep the allocation; shrink_to_fit asks for the memory back as well.
  g_tm.pixels.clear();
  g_tm.pixels.shrink_to_fit();
}

const GfxToneMapObjects* R_GetToneMapObjects() { return &g_tm.objects; }
uint32_t R_GetExposureStartMip() { return g_tm.objects.exposure.startMip; }

// ---- settings --------------------------------------------------------------

GfxToneMapSettings* R_GetViewToneMapSettings(int32_t viewIndex) {
  // The result is never null, so callers need no check.
  if (viewIndex < 0 || viewIndex >= int32_t(VIEW_COUNT)) viewIndex = 0;
  return &g_tm.views[viewIndex];
}

// Writes the inputs only. The exposure member is not touched, so the value from the last frame
// survives the load.
void R_LoadToneMapSettings(GfxToneMapSettings* s, const GfxTonemapSetup* setup) {
  const float* v = setup->values;
  // The negative side is clamped before the cast, because converting a negative float to an
  // unsigned integer is undefined. -1 becomes 0, 2.7 becomes 2, and values past the last mode
  // become luminance.
  s->mode = std::min(uint32_t(std::max(v[0], 0.0f)), uint32_t(R_TONEMAP_LUMINANCE));
  s->autoExposure = v[1] != 0.0f;
  s->blend = v[2] != 0.0f;
  s->fixedAutoTarget = v[3] != 0.0f;
  s->autoTargetEv = v[4];
  s->maxExposureEv = v[5];
  s->exposureEv = v[6];
  s->exposureAdjust = v[7];
  s->adaptSpeed = v[8];
  s->black = v[9];
  s->white = v[10];
  s->crossover = v[11];
  s->shoulder = v[12];
  s->toe = v[13];
  // The eight curve values follow the toe in the setup block, at 14 to 21.
  for (int32_t i = 0; i < 8; ++i) s->curve[i] = v[14 + i];
  s->gpuExposure = setup->useComputeShader != 0.0f;
  s->gamma = setup->gamma;
  s->highlightRange = setup->highlightRange;
  // No scene calibrates its exposure yet: 1.0 keeps the photometric
  // conversions as they are.
  s->calibration = 1.0f;
}

GfxExposureRegion R_ExposureRegion(const int16_t* vp, const int16_t* sc, uint32_t targetWidth, uint32_t targetHeight,
                                   uint32_t mipWidth, uint32_t mipHeight) {
  GfxExposureRegion r{};
  // The scale below divides by the target size less one, so a target needs at least 2 pixels each
  // way. The empty region returned here is the callers' sign to skip the measurement.
  if (targetWidth < 2 || targetHeight < 2 || mipWidth == 0 || mipHeight == 0 || vp[2] <= 0 || vp[3] <= 0) return r;
  const int32_t vx = vp[0], vy = vp[1], vw = vp[2], vh = vp[3];
  const int32_t sx = sc[0], sy = sc[1], sw = sc[2], sh = sc[3];
  // Both ends are inclusive pixels and both are clamped into the viewport. A scissor wholly
  // outside it therefore collapses to one column or row at the nearest edge, not to a negative
  // size.
  const int32_t x0 = std::max(vx, std::min(sx, vx + vw - 1));
  const int32_t x1 = std::max(vx, std::min(sx + sw - 1, vx + vw - 1));
  const int32_t y0 = std::max(vy, std::min(sy, vy + vh - 1));
  const int32_t y1 = std::max(vy, std::min(sy + sh - 1, vy + vh - 1));
  // Sizes less one, so that pixel 0 maps to 0 and the last pixel of the target to the last pixel
  // of the mip.
  const double fx = double(mipWidth - 1) / double(targetWidth - 1);
  const double fy = double(mipHeight - 1) / double(targetHeight - 1);
  // The start rounds up and the end rounds down, so the region takes in no mip pixel from outside
  // the clipped area. With a target 1025 wide and a mip 129 wide the scale is 0.125: pixels 100 to
  // 499 map to 12.5 and 62.375, which gives x = 13 and width 50.
  const int32_t mx0 = int32_t(std::ceil(x0 * fx)), my0 = int32_t(std::ceil(y0 * fy));
  const int32_t width = int32_t(std::floor(x1 * fx)) - mx0 + 1;
  const int32_t height = int32_t(std::floor(y1 * fy)) - my0 + 1;
  // A narrow area can fall between two mip pixels: at a scale of 0.125 the single column 100
  // starts at 13 and ends at 12, a width of 0.
  if (width <= 0 || height <= 0) return r;
  r.x = uint16_t(mx0);
  r.y = uint16_t(my0);
  r.width = uint16_t(width);
  r.height = uint16_t(height);
  return r;
}

// ---- the block -------------------------------------------------------------

void R_UploadExposureInfo(const float* block) {
  // The block must hold 16 floats, since the full 64 bytes are copied whatever the caller filled
  // in.
  const GfxToneMapObjects& o = g_tm.objects;
  ID3D11DeviceContext* context = R_GetCreatedContext();
  if (!context || !o.infoStaging || !o.infoConstantBuffer) return;
  GfxLock lock;
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (FAILED(context->Map(o.infoStaging, 0, D3D11_MAP_WRITE, 0, &mapped)) || !mapped.pData) return;
  std::memcpy(mapped.pData, block, R_EXPOSURE_INFO_BYTES);
  context->Unmap(o.infoStaging, 0);
  context->CopyResource(o.infoConstantBuffer, o.infoStaging);
}

void R_BindExposureInfo(GfxDeviceState* state) {
  ID3D11Buffer* buffer = g_tm.objects.infoConstantBuffer;
  // Code that puts another buffer in this slot must also change exposureBuffer, or the next call
  // skips the bind and the shaders read the wrong block.
  if (!state || !state->context || state->exposureBuffer == buffer) return;
  state->context->VSSetConstantBuffers(R_EXPOSURE_INFO_SLOT, 1, &buffer);
  state->context->PSSetConstantBuffers(R_EXPOSURE_INFO_SLOT, 1, &buffer);
  state->exposureBuffer = buffer;
}

void R_ResetExposure() {
  GfxToneMapObjects& o = g_tm.objects;
  ID3D11DeviceContext* context = R_GetCreatedContext();
  if (context && o.infoStaging && o.infoConstantBuffer) {
    GfxLock lock;
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (SUCCEEDED(context->Map(o.infoStaging, 0, D3D11_MAP_WRITE, 0, &mapped)) && mapped.pData) {
      float block[R_EXPOSURE_INFO_FLOATS] = {};
      block[3] = 1.0f;
      std::memcpy(mapped.pData, block, sizeof(block));
      context->Unmap(o.infoStaging, 0);
      context->CopyResource(o.infoConstantBuffer, o.infoStaging);
    }
  }
  // Reset outside the test above, so the CPU's record starts afresh even with no device or after a
  // failed map.
  o.exposure.adaptedLogExposure = 1.0f;
  o.exposure.startMip = 0;
}

// ---- exposure --------------------------------------------------------------

void R_ComputeExposureGpu(GfxScenePassView* view, const GfxToneMapSettings* s) {
  // The result stays on the GPU: the settings are only read, and their exposure member is not
  // brought up to date on this path.
  const GfxToneMapObjects& o = g_tm.objects;
  const GfxExposureRegion region = regionOf(view);
  // The shared record when it names the immediate context; else a record
  // of its own on it (the compute context keeps what it sent).
  GfxDeviceState* device = R_GetImmediateDeviceState();
  // Has to live to the end of the function, because the compute context and the final copy both
  // work through device, which may point at it.
  std::unique_ptr<GfxDeviceState> own;
  if (!device->context) {
    own = std::make_unique<GfxDeviceState>();
    own->context = R_GetCreatedContext();
    device = own.get();
  }
  // Returning here leaves the last block in the constant buffer, so the view keeps its earlier
  // exposure.
  if (region.width == 0 || region.height == 0 || !device->context) return;
  const GfxComputeShader* fromTex = computeShader("cs_logaccumfromtex2d/logaccumfromtex2d");
  const GfxComputeShader* fold = computeShader("cs_logaccumcontinue/logaccumcontinue");
  const GfxComputeShader* finish = computeShader("cs_logaccumfinish/logaccumfinish");
  GfxComputeContext cc;
  R_BeginComputeContext(&cc, device);
  // First stage: one partial sum a 16 x 8 group of the region.
  const uint32_t groupsX = (region.width + R_EXPOSURE_GROUP_WIDTH - 1) / R_EXPOSURE_GROUP_WIDTH;
  // Both counts round up so that partly covered groups are dispatched too. A region of 100 x 50
  // gives 7 x 7 groups and 49 partial sums, few enough to go straight to the finish pass.
  const uint32_t groupsY = (region.height + R_EXPOSURE_GROUP_HEIGHT - 1) / R_EXPOSURE_GROUP_HEIGHT;
  R_SetComputeShader(&cc, fromTex);
  if (auto* c = static_cast<GfxExposureFromTexConstants*>(R_MapComputeConstants(&cc, 0, o.fromTexConstants))) {
    *c = {groupsX, region.x, region.y, uint32_t(region.x + region.width - 1), uint32_t(region.y + region.height - 1)};
    R_UnmapComputeConstants(&cc, o.fromTexConstants);
  }
  GfxImage* mip = R_GetRenderTargetImage(measuredTarget());
  ID3D11ShaderResourceView* mipView = mip ? mip->view : nullptr;
  R_SetComputeResources(&cc, 0, 1, &mipView);
  R_SetComputeUavs(&cc, 0, 1, &o.reductionUav);
  R_DispatchCompute(&cc, groupsX, groupsY, 1);
  uint32_t n = groupsX * groupsY;
  // Fold 128 partial results into one until at most 128 remain.
  while (n > R_EXPOSURE_FOLD) {
    R_ClearComputeResources(&cc, 0, 1);
    R_ClearComputeUavs(&cc, 0, 1);
    R_SetComputeShader(&cc, fold);
    if (auto* c = static_cast<GfxExposureContinueConstants*>(R_MapComputeConstants(&cc, 0, o.continueConstants))) {
      c->partialCount = n;
      R_UnmapComputeConstants(&cc, o.continueConstants);
    }
    R_SetComputeResources(&cc, 0, 1, &o.reductionView);
    R_SetComputeUavs(&cc, 0, 1, &o.reductionUav);
    // Changed only after the constants took the old count: the shader is told how many partials to
    // read, while the dispatch uses how many it produces. 300 partials give 3 groups.
    n = (n + R_EXPOSURE_FOLD - 1) / R_EXPOSURE_FOLD;
    R_DispatchCompute(&cc, n, 1, 1);
  }
  // The reduction buffer must leave its output slot before the finish pass reads it, as D3D11 does
  // not keep a resource bound for writing and reading at once.
  R_ClearComputeResources(&cc, 0, 1);
  R_ClearComputeUavs(&cc, 0, 1);
  R_SetComputeShader(&cc, finish);
  if (auto* c = static_cast<GfxExposureFinishConstants*>(R_MapComputeConstants(&cc, 0, o.finishConstants))) {
    // Filled as a zeroed local and then copied whole, so no field reaches the shader unset.
    GfxExposureFinishConstants k{};
    R_ComputeFilmicCoefficients(s, k.filmic);
    // The cast keeps the product unsigned; two 16-bit sizes would otherwise multiply as int and
    // could overflow. 100 x 50 pixels give 1 / 5000 = 0.0002.
    k.invPixelCount = 1.0f / float(uint32_t(region.width) * region.height);
    k.fixedAutoTarget = s->fixedAutoTarget;
    k.autoTargetEv = s->autoTargetEv;
    k.calibration = s->calibration;
    k.autoExposure = s->autoExposure;
    k.exposureEv = s->exposureEv;
    k.blend = s->blend;
    k.adaptSpeed = s->adaptSpeed;
    k.exposureAdjust = s->exposureAdjust;
    k.maxExposureEv = s->maxExposureEv;
    std::memcpy(k.curve, s->curve, sizeof(k.curve));
    k.partialsLeft = n;
    k.crossover = s->crossover;
    // The default range of 16 gives 2^8 = 256.
    k.highlightScale = std::exp2(s->highlightRange * 0.5f);
    k.invGamma = s->gamma != 0.0f ? 1.0f / s->gamma : 1.0f;
    *c = k;
    R_UnmapComputeConstants(&cc, o.finishConstants);
  }
  R_SetComputeResources(&cc, 0, 1, &o.reductionView);
  R_SetComputeUavs(&cc, 0, 1, &o.infoUav);
  // At most 128 partials are left and an empty region has already returned, so this comes to
  // exactly one group.
  R_DispatchCompute(&cc, (n + R_EXPOSURE_FOLD - 1) / R_EXPOSURE_FOLD, 1, 1);
  R_ClearComputeResources(&cc, 0, 1);
  R_ClearComputeUavs(&cc, 0, 1);
  ID3D11Buffer* const noConstants[1] = {nullptr};
  R_SetComputeConstantBuffers(&cc, 0, 1, noConstants);
  R_FlushComputeContext(&cc);
  R_EndComputeContext(&cc);
  // Has to follow the last dispatch, since it takes the block the finish shader has just written
  // to where the vertex and pixel shaders read it.
  if (o.infoConstantBuffer && o.infoBuffer) device->context->CopyResource(o.infoConstantBuffer, o.infoBuffer);
}

void R_UpdateExposure(GfxScenePassView* view, GfxToneMapSettings* s) {
  float block[R_EXPOSURE_INFO_FLOATS];
  // Tested before gpuExposure: linear mode takes its exposure from the settings alone and measures
  // nothing, whichever path is chosen.
  if (s->mode == R_TONEMAP_LINEAR) {
    s->exposure = R_LinearModeExposure(s);
    R_FillExposureInfo(s, block);
    R_UploadExposureInfo(block);
    return;
  }
  if (s->gpuExposure) {
    // The finish pass writes the block on the GPU.
    R_ComputeExposureGpu(view, s);
    return;
  }
  const GfxExposureRegion region = regionOf(view);
  // This return and the one after a failed read-back upload nothing, so the block and the adapted
  // record stay as the last good frame left them.
  if (region.width == 0 || region.height == 0) return;
  const uint32_t count = uint32_t(region.width) * region.height;
  // One 32-bit word per pixel. The vector keeps its capacity between frames, so a steady region
  // size does not allocate again.
  g_tm.pixels.resize(count);
  if (!R_ReadRenderTargetRegion(int32_t(measuredTarget()), region.x, region.y, region.width, region.height, 4,
                                g_tm.pixels.data()))
    return;
  R_ComputeExposureCpu(s, &g_tm.objects.exposure, count, g_tm.pixels.data());
  R_FillExposureInfo(s, block);
  R_UploadExposureInfo(block);
}

// ---- the pass --------------------------------------------------------------

uint32_t R_ToneMapVariant(uint32_t mode, bool veil, bool darkBlur, bool darkColor) {
  // Filmic with veil and dark colour is 4 + 8 + 32 = 44, which is base 5, kind 4:
  // "tonemap_veil_dark_filmic".
  return curveKind(mode) + (veil ? 8 : 0) + (darkBlur ? 16 : 0) + (darkColor ? 32 : 0);
}

const char* R_ToneMapMaterialName(uint32_t variant) {
  if (variant >= R_TONEMAP_MATERIAL_COUNT) return nullptr;
  const char* name = toneMapNames().names[variant];
  // An empty entry, such as those of kind 3, is reported as null so that findRows records -1 for
  // it.
  return name[0] ? name : nullptr;
}

const Material* R_ToneMapMaterial(uint32_t mode, bool veil, bool darkBlur, bool darkColor) {
  // Must come before any read of the rows, which hold zeros until then.
  findRows();
  // Luminance has no variants, so the three switches are ignored for it.
  if (mode == R_TONEMAP_LUMINANCE)
    return g_tm.luminanceRow >= 0 ? R_GetBuiltinMaterial(g_tm.luminanceRow) : nullptr;
  const int32_t row = g_tm.rows[R_ToneMapVariant(mode, veil, darkBlur, darkColor)];
  return row >= 0 ? R_GetBuiltinMaterial(row) : nullptr;
}

// Runs inside the caller's lock and PassScope. Source and destination must be different targets,
// because one is sampled while the other is drawn to.
void R_DrawToneMap(GfxScenePassView* view, const GfxToneMapSettings* s, uint32_t source, uint32_t destination) {
  const GfxDrawContext c = R_GetBatchDrawContext();
  R_Set2DMode(c.source);
  R_SetTargetViewport(c.source, destination);
  R_SetRenderTarget(c, destination);
  R_SetCodeImageTexture(c.source, TEXTURE_SRC_CODE_RESOLVED_SCENE, R_GetRenderTargetImage(source),
                        R_CodeTextureDefaultSampler(TEXTURE_SRC_CODE_RESOLVED_SCENE));
  R_SetCodeConstant(c.source, CONST_SRC_CODE_TEXCOORD_CLAMP_0, 0.0f, 0.0f, 1.0f, 1.0f);
  // Read once and used both for the textures and for the material choice, so the chosen shader
  // finds the inputs it was picked for.
  const bool veil = R_ViewVeilOn(view), darkBlur = R_ViewDarkBlurOn(view), darkColor = R_ViewDarkColorOn(view);
  if (veil) {
    R_SetCodeImageTexture(c.source, TEXTURE_SRC_CODE_FEEDBACK, R_GetRenderTargetImage(R_RENDERTARGET_VEIL_MIP1 + 1),
                          R_CodeTextureDefaultSampler(TEXTURE_SRC_CODE_FEEDBACK));
    R_SetCodeConstant(c.source, CONST_SRC_CODE_TEXCOORD_CLAMP_1, 0.0f, 0.0f, 1.0f, 1.0f);
  }
  if (darkBlur) {
    R_SetCodeImageTexture(c.source, TEXTURE_SRC_CODE_POST_EFFECT_0, R_GetRenderTargetImage(measuredTarget()),
                          R_CodeTextureDefaultSampler(TEXTURE_SRC_CODE_POST_EFFECT_0));
    R_SetCodeImageTexture(c.source, TEXTURE_SRC_CODE_POST_EFFECT_1, R_GetRenderTargetImage(R_RENDERTARGET_SCENE_MIP1),
                          R_CodeTextureDefaultSampler(TEXTURE_SRC_CODE_POST_EFFECT_1));
  }
  // Only the perceptual and luminance modes use the curve; without a curve image the slot is left
  // as it was.
  if (curveKind(s->mode) == 2 && g_tm.objects.curveImage)
    R_SetCodeImageTexture(c.source, TEXTURE_SRC_CODE_LIGHT_ATTENUATION, g_tm.objects.curveImage,
                          R_TONEMAP_CURVE_SAMPLER);
  const Material* m = R_ToneMapMaterial(s->mode, veil, darkBlur, darkColor);
  // A null material draws nothing, but the batch surface is still ended below.
  if (m) {
    R_TracePostFxDraw(m, destination);
    R_DrawTargetRectWhite(m, view->sceneViewport, false);
  }
  R_EndBatchSurface();
}

void R_ToneMapScene(GfxScenePassView* view, GfxBackEndData* frame) {
  if (!view || !R_GetCreatedContext()) return;
  GfxToneMapSettings* s = R_GetViewToneMapSettings(view->viewIndex);
  // A view without the front end's record keeps the settings loaded for its index earlier.
  if (view->info) R_LoadToneMapSettings(s, &view->info->setup.tonemap);
  // A reset of the exposure zeroes the record's start mip; the stage
  // measures in the one computed at start-up.
  g_tm.objects.exposure.startMip = g_tm.startupStartMip;
  {
    // 1-6. The source state from the view in a scope on the immediate
    // context, the veil down the mip chain, the exposure, the veil back up
    // with the dark blur.
    GfxLock lock;
    // Declared after the lock, so it is destroyed first and the scope closes while the context is
    // still held. The other blocks here keep the same order.
    PassScope scope(view);
    // Holds for the whole block, since the targets are not flipped until the end of the stage.
    const uint32_t current = R_CurrentSceneTarget(view);
    R_UpdateVeilWeights();
    if (R_ViewVeilOn(view)) R_VeilDownsample(view, current);
    R_UpdateExposure(view, s);
    R_ApplyVeilAndDarkBlur(view);
  }
  // 7. The interface's blur behind 2D in the "Fast" and "Scene HQ" modes.
  const int32_t mode = rdv.r_uiBlurDstMode ? rdv.r_uiBlurDstMode->current.integer : 0;
  if ((mode == 0 || mode == 3) && frame && R_AnyViewHasPostBlur2D(frame)) {
    // Mode 3 needs the scene blur chain drawn before the 2D blur. The scope above has already
    // closed, so the chain opens its own.
    if (mode == 3) {
      GfxLock lock;
      PassScope scope(view);
      R_DrawSceneBlurChain(view);
    }
    if (frame && frame->complete.load() && view->sceneTarget == R_RENDERTARGET_SCENE) R_DrawViewPostBlur2D(view);
  }
  // 8. The pass from the current target into the other, and the flip; a
  // view without a partner target keeps its scene where it is.
  if (R_OtherSceneTarget(view) == R_RENDERTARGET_NONE) return;
  // Taken after the early return, so a view with no partner target does not open a scope for
  // nothing.
  GfxLock lock;
  PassScope scope(view);
  R_SetPerceptualParms(view);
  R_UpdateVeilWeights();
  R_DrawToneMap(view, s, R_CurrentSceneTarget(view), R_OtherSceneTarget(view));
  // Last, because the draw above still names its source and destination by their places before the
  // flip. From here on the tone-mapped image is the view's current target.
  R_FlipSceneTargets(view);
}
