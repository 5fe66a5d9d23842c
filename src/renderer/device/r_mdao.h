// Model ambient occlusion: the analytic occluders of a frame (ellipsoids
// fitted to the bones of animated models, and boxes that carry a small 3D
// occlusion texture, authored with models), gathered by the front end's
// visibility jobs into one of two alternating frame records for the
// backend to upload; the GPU buffers that hold them and the tiled buffers
// that assign them to 16 x 16-pixel screen tiles.
#pragma once

#include <atomic>
#include <cstdint>

struct DObj;
struct GfxImage;
struct GfxSceneEntity;
struct GfxSceneModel;
struct GfxViewParms;
struct RefDefAmbientOcclusion;
struct XModel;
class ID3D11Buffer;
class ID3D11ShaderResourceView;
class ID3D11UnorderedAccessView;

inline constexpr uint32_t R_MDAO_MAX_ELLIPSOIDS = 512;
inline constexpr uint32_t R_MDAO_MAX_VOLUMES = 128;
inline constexpr uint32_t R_MDAO_CONSTANT_BYTES = 288;
inline constexpr uint32_t R_MDAO_TILE_PIXELS = 16;
inline constexpr uint32_t R_MDAO_MAX_DYN_MODELS = 65536;
inline constexpr int32_t R_MDAO_WARNING_ELLIPSOID_LIMIT = 106;

// A view's model-AO parameters: mode 0 off, 1 or 2.
struct MdaoSettings {
  int32_t mode;
  float cullDistance;
  float fadeStart;
  float capsuleStrength;
  float volumeStrength;
};

// What the gathering needs of the view: its origin and axes, its four side
// planes (inside when dot(p, n) + d >= 0) and its settings.
struct MdaoView {
  float origin[3];
  float axis[3][3];  // forward, left, up
  float sidePlanes[4][4];
  MdaoSettings settings;
};

struct MdaoEllipsoid {
  float centre[3];  // view space
  float radius;
  float axis0[3];  // the major axis, view space
  float minorRadius;
  float axis1[3];
  float invAxisRatio;  // 1 / (major half size / minor radius)
  float axis2[3];
  float innerRadius;  // 0.85 x radius
};
static_assert(sizeof(MdaoEllipsoid) == 64);
struct MdaoBounds {
  float centre[3];
  float radius;
};
static_assert(sizeof(MdaoBounds) == 16);

// The backend's layout: box-texture coordinates (0..1 over the box) to view
// space, and its inverse, as row-major 4 x 4 matrices.
struct MdaoVolume {
  float boxToView[16];
  float viewToBox[16];
  const GfxImage* texture;
  float invMinDimension;
  float fade;
};

// An authored volume of a model (the model's 40-byte records).
struct MdaoModelVolume {
  float mins[3];
  float maxs[3];
  uint16_t dimensions[3];
  uint16_t pad;
  const GfxImage* texture;
};
static_assert(sizeof(MdaoModelVolume) == 40 && __builtin_offsetof(MdaoModelVolume, texture) == 0x20);

struct MdaoFrame {
  std::atomic<uint32_t> ellipsoidCount;
  float fadeScale;
  float fadeOffset;
  float strength;
  uint8_t constants[R_MDAO_CONSTANT_BYTES];  // the backend's per-view constants
  MdaoEllipsoid ellipsoids[R_MDAO_MAX_ELLIPSOIDS];
  MdaoBounds bounds[R_MDAO_MAX_ELLIPSOIDS];
  std::atomic<uint32_t> volumeCount;
  MdaoVolume volumes[R_MDAO_MAX_VOLUMES];
  ID3D11Buffer* constantBuffer;
  ID3D11Buffer* ellipsoidBuffer;
  ID3D11ShaderResourceView* ellipsoidView;
  ID3D11Buffer* boundsBuffer;
  ID3D11ShaderResourceView* boundsView;
  // Set when the buffers are made: their first upload writes the whole
  // arrays. After it an upload writes the entries gathered since the last
  // one (the count), the only ones that can differ from what the buffers
  // hold.
  bool uploadWhole;
};

struct MdaoTileBuffers {
  uint32_t tileCount;
  ID3D11Buffer* buffers[2];  // tiles x 32 bytes, tiles x 64 bytes
  ID3D11ShaderResourceView* views[2];
  ID3D11UnorderedAccessView* uavs[2];
};

// ---- settings ----
void R_ComputeMdaoSettings(MdaoSettings* out, const RefDefAmbientOcclusion& viewValues);
// The view record of a view's parameters and settings.
void R_BuildMdaoView(MdaoView* out, const GfxViewParms& parms, const MdaoSettings& settings);
// False beyond the cull distance; else the volume fade.
bool R_MdaoFadeFactor(const MdaoView* view, const float* position, float* outFade);

// ---- gathering ----
void R_AddMdaoVolume(MdaoFrame* frame, const MdaoView* view, const float* origin, const float (*axis)[3],
                     const float* mins, const float* maxs, const uint16_t* dimensions, float fade,
                     const GfxImage* texture);
void R_AddMdaoModelVolumes(MdaoFrame* frame, const MdaoView* view, GfxSceneModel* model);
void R_AddMdaoSceneVolume(MdaoFrame* frame, const MdaoView* view, std::atomic<uint32_t>* claim, const float* origin,
                          const float* quat, const MdaoModelVolume* volume);
void R_AddMdaoVolumesForCellModels(MdaoFrame* frame, const MdaoView* view, const uint32_t* bits, uint32_t words);
void R_AddMdaoDObjOccluders(MdaoFrame* frame, const MdaoView* view, const DObj* obj, const GfxSceneEntity* entity);
// A bone's ellipsoid from its world rotation (unit quaternion), position
// and bounds (centre offset in the bone's frame and half sizes); false
// when it was not added.
bool R_AddMdaoBoneEllipsoid(MdaoFrame* frame, const MdaoView* view, const float* quat, const float* position,
                            const float* boundsOffset, const float* halfSize);

// What the animation code tells of models and their bones (installed at its
// start; an entry left null answers "none").
struct MdaoModelHooks {
  // The model's authored volumes (40-byte records); their count.
  uint32_t (*modelVolumes)(const XModel* model, const MdaoModelVolume** out);
  int32_t (*numModels)(const DObj* obj);
  const XModel* (*model)(const DObj* obj, int32_t slot);
  // Whether model slot's surfaces are hidden.
  bool (*modelHidden)(const DObj* obj, int32_t slot);
  int32_t (*numBones)(const DObj* obj);
  // The bones that take part (not hidden, with bounds), 8 words, high bit
  // first.
  void (*occluderBones)(const DObj* obj, uint32_t* mask);
  // A posed bone's model-space rotation (unit quaternion) and position;
  // false when the bone has no pose this frame.
  bool (*boneMatrix)(const DObj* obj, int32_t bone, float* quat, float* position);
  // Every bone's bounds (up to max): centre in the bone's frame and half
  // sizes, all 0 for a bone without; returns the bones written.
  int32_t (*boneBounds)(const DObj* obj, float (*offsets)[3], float (*halfSizes)[3], int32_t max);
};
void R_SetMdaoModelHooks(const MdaoModelHooks* hooks);
uint32_t R_GetModelMdaoVolumes(const XModel* model, const MdaoModelVolume** out);

// ---- the dynamic models of the cells ----
// What the client's dynamic entities tell of a model: its asset and
// placement; false without one.
struct MdaoDynModelSource {
  bool (*placement)(uint32_t dynModel, const XModel** model, float* origin, float* quat);
};
void R_SetMdaoDynModelSource(const MdaoDynModelSource* source);

// ---- claims ----
// Each returns true for the first claim of the frame.
bool R_ClaimMdaoMark(std::atomic<uint32_t>* mark);
void R_ClearMdaoFrameMark(std::atomic<uint32_t>* mark);
void R_ClearModelMdaoMark(GfxSceneModel* model);
void R_ClearStaticModelMdaoMark(std::atomic<uint32_t>* mark);
void R_ClearEntityMdaoMark(uint32_t sceneDObj);
void R_ClearDynModelMdaoMark(uint32_t dynModel);

// ---- the frame records ----
MdaoFrame* R_GetMdaoFrame(uint32_t index);
// The camera view of the frame record being gathered (null before one).
const MdaoView* R_GetMdaoFrameView(uint32_t index);
// A new frame's gathering: counts, claims and the view.
void R_BeginMdaoFrame(uint32_t index, const GfxViewParms& parms, const MdaoSettings& settings);
// The record the front end gathers into (the frame being built).
uint32_t R_GetMdaoGatherIndex();

// ---- GPU objects ----
bool R_InitMdaoFrameBuffers(MdaoFrame* frame);
void R_ReleaseMdaoFrameBuffers(MdaoFrame* frame);
bool R_InitMdaoTileBuffers(uint32_t renderWidth, uint32_t renderHeight);
void R_ReleaseMdaoTileBuffers();
const MdaoTileBuffers* R_GetMdaoTileBuffers();
