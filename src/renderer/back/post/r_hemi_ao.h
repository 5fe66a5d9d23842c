// The compute-shader hemispherical ambient occlusion of a scene view: a
// hierarchy of downsized and de-interleaved linear-depth textures (up to
// four levels), AO per level, a depth-aware blur-upsample from coarse to
// fine, and a final pass that writes the finished scene colour (AO, model
// AO and fog applied) into the other scene target of the view's pair.
//
// Render thread only. Every dispatch is also handed to an optional
// recorder, so that the sequence can be checked without shaders.
#pragma once

#include <cstdint>

struct GfxSsaoSettings;
struct GfxScenePassView;
struct GfxSourceState;
struct GfxDeviceState;
struct GfxComputeContext;
class ID3D11Resource;
class ID3D11ShaderResourceView;
class ID3D11UnorderedAccessView;

// A texture of the hierarchy, or a record on an existing target.
struct GfxHemiAoTexture {
  const char* name;
  ID3D11Resource* resource;
  ID3D11ShaderResourceView* view;
  ID3D11UnorderedAccessView* uav;
  uint32_t width, height, slices;
  bool owned;  // made here (released at shutdown)
};

inline constexpr uint32_t R_HEMI_AO_LEVELS = 4;
inline constexpr uint32_t R_HEMI_AO_FINAL_VARIANTS = 128;
inline constexpr uint32_t R_HEMI_AO_FINAL_TABLES = 5;
inline constexpr uint32_t R_HEMI_AO_FOG_REGISTERS = 19;

struct GfxHemiAoResources {
  GfxHemiAoTexture depthDownSized[R_HEMI_AO_LEVELS];
  GfxHemiAoTexture depthDeInterleaved[R_HEMI_AO_LEVELS];
  GfxHemiAoTexture aoReInterleaved[R_HEMI_AO_LEVELS];
  GfxHemiAoTexture aoSmoothed[R_HEMI_AO_LEVELS - 1];
  GfxHemiAoTexture aoHighQuality[R_HEMI_AO_LEVELS];
  GfxHemiAoTexture floatZ;
  GfxHemiAoTexture scene;
  GfxHemiAoTexture scenePingPong;
  GfxHemiAoTexture mdao;  // empty without the model-AO target
  float thickness[12];
  float fogStaging[R_HEMI_AO_FOG_REGISTERS][4];
};

// What the passes need of the view.
struct GfxHemiAoView {
  float nearPlane;
  float tanHalfFovX;
  uint32_t viewportWidth;
  uint32_t compositeVariant;  // the post-opaque composite's variant (bits 0-5)
  bool modelAo;
};

// The final composite shader of a variant index in a table (null: empty).
const char* R_HemiAoFinalShaderName(uint32_t table, uint32_t variant);
// The table of the settings: 0 without high-quality input, else by
// before/after and min/mul.
uint32_t R_HemiAoFinalTable(const GfxSsaoSettings& s);
uint32_t R_HemiAoFinalVariant(const GfxHemiAoView& view);
// Whether level L (1..4) renders a high-quality texture at quality Q.
bool R_HemiAoHighQuality(uint32_t level, uint32_t quality);

// Sizes the textures from the render size and makes them (device start
// and reset); releases them (device shutdown).
void R_InitHemiAo();
void R_InitHemiAoSized(uint32_t width, uint32_t height);
void R_ShutdownHemiAo();
const GfxHemiAoResources* R_GetHemiAoResources();
// Forgets the per-frame state (the staged fog registers); resources stay.
void R_ResetHemiAoState();

void R_HemiAoGatherFogConstants(const GfxSourceState* source);
void R_HemiAoPrepareDepth(GfxSourceState* source, GfxDeviceState* device, const GfxSsaoSettings& s,
                          const GfxHemiAoView& view);
void R_DrawHemiAo(GfxSourceState* source, GfxDeviceState* device, const GfxSsaoSettings& s, const GfxHemiAoView& view,
                  GfxScenePassView* scene);
void R_HemiAoRenderLayer(GfxComputeContext* cc, const GfxSsaoSettings& s, const GfxHemiAoTexture* destination,
                         const GfxHemiAoTexture* sourceDepth, float tangent);
void R_HemiAoBlurUpsample(GfxComputeContext* cc, const GfxSsaoSettings& s, const GfxHemiAoView& view,
                          const GfxHemiAoTexture* destination, const GfxHemiAoTexture* highDepth,
                          const GfxHemiAoTexture* lowDepth, const GfxHemiAoTexture* lowAo,
                          const GfxHemiAoTexture* highQualityAo, const GfxHemiAoTexture* highAo,
                          const GfxHemiAoTexture* sourceScene, const GfxHemiAoTexture* destinationScene,
                          const GfxHemiAoTexture* modelAo);

// ---- the dispatch record ----

struct GfxAoDispatchRecord {
  const char* shader;
  uint32_t groups[3];
  float constants[32];         // what the pass wrote of "Hemi AO Constants"
  const char* uav0;            // the texture written (by name)
  const char* resources[7];    // the textures read, slots 0-6 (null: none)
};
using GfxAoDispatchRecorder = void (*)(const GfxAoDispatchRecord& record);
void R_SetAoDispatchRecorder(GfxAoDispatchRecorder recorder);
// Records one dispatch (when a recorder is set) and runs it on the
// compute context when the shader exists.
void R_AoDispatch(GfxComputeContext* cc, const GfxAoDispatchRecord& record);
