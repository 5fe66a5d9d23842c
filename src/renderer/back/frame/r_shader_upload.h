// Shader preload: a driver finishes preparing a shader the first time it
// draws with it, a hitch in play. Every material the asset database loads
// is queued, and in frames that draw no 3D scene (menus, loading screens,
// cinematics) the render thread draws every pass of every technique of the
// queued materials once, with dummy geometry, into a tiny render target,
// inside a time budget per frame. The results are thrown away.
#pragma once

#include <cstdint>

struct GfxBackEndData;
struct GfxImage;
struct Material;

inline constexpr uint32_t R_SHADER_UPLOAD_RING = 9856;
inline constexpr uint32_t R_SHADER_UPLOAD_TARGET = 99;  // R_RENDERTARGET_SCENE_MIP8_PINGPONG
inline constexpr uint32_t R_SHADER_UPLOAD_BUDGET_MS = 50;
inline constexpr uint32_t R_SHADER_UPLOAD_CINEMATIC_BUDGET_MS = 15;
inline constexpr uint32_t R_SHADER_UPLOAD_PATCH_TOPOLOGY = 48;  // 16-control-point patch list
inline constexpr uint32_t R_SHADER_UPLOAD_TRIANGLE_TOPOLOGY = 4;

// The asset database's call for every material it adds: queued while
// "r_preloadShaders" is on, unless "_msaa" is in its name.
void ShaderUpload_QueueMaterial(Material* material);
// The render thread's step once per frame.
void ShaderUpload_Frame(GfxBackEndData* frame);
// Empties the queue and releases the geometry (start-up, device events,
// frames with a 3D scene).
void ShaderUpload_Reset();
// Empties the queue only: before a zone's assets are freed, since the
// queued materials may be of that zone (the render thread is paused).
void ShaderUpload_ForgetQueued();
bool ShaderUpload_IsDone();
void ShaderUpload_InitializeGeometry();
void ShaderUpload_ShutdownGeometry();

// What the preload reports of its progress (read index, write index) to
// the loading screen (null: nobody listens).
void ShaderUpload_SetProgressReport(void (*report)(uint32_t read, uint32_t write));
using ShaderUploadProgressReportFn = void (*)(uint32_t read, uint32_t write);
ShaderUploadProgressReportFn ShaderUpload_GetProgressReport();
// What a cinematic start looks like to the preload (null: none pending).
struct ShaderUploadCinematicQuery {
  bool (*isPending)();
  bool (*isFinished)();
};
void ShaderUpload_SetCinematicQuery(const ShaderUploadCinematicQuery* query);
const ShaderUploadCinematicQuery* ShaderUpload_GetCinematicQuery();

// The ring's indices and the technique cursor (tests, diagnostics).
struct ShaderUploadProgress {
  uint32_t read;
  uint32_t write;
  uint32_t cursor;
  bool geometryCreated;
  uint32_t drawsIssued;     // preload draws since start
  uint32_t drawsOffTarget;  // preload draws with another target bound (should stay 0)
};
ShaderUploadProgress ShaderUpload_GetProgress();
// The material at a ring slot of the read index + offset (null past the end).
const Material* ShaderUpload_Peek(uint32_t offset);

// The image a code texture is replaced by while preloading (by code-texture
// id), and the sampler byte of a code sampler.
const char* ShaderUpload_CodeTextureSubstitute(uint32_t codeId);  // null: the default shadow map
uint8_t ShaderUpload_CodeSamplerSubstitute(uint32_t codeId);
// The preload's clock (tests install their own; null: Sys_Milliseconds).
void ShaderUpload_SetClock(uint32_t (*milliseconds)());
