// Test controls of the renderer's stand-in answers to effects. Only tests
// include this header.
#pragma once

#include <cstdint>

#include "core/standin_recorder.h"

// Every call effects made (off until turned on).
StandInRecorder& R_FxStandInRecorder();
// The colour R_SampleLightGridAtPoint answers before scaling (white).
void R_FxStandInSetLightGridColor(const float* color);

// ---- the code-mesh buffers effects fill ----
#include <vector>

#include "renderer/r_fx_services.h"

// What one buffer holds since its last claim: its surfaces in the order
// added, and the counts it keeps when unlocked.
struct RFxCodeMeshRecord {
  std::vector<CodeMeshDrawSurf> surfs;
  int32_t vertexCount;
  int32_t indexCount;
  int32_t argCount;
  int32_t claims;  // successful claims since the reset
};
RFxCodeMeshRecord R_FxStandInCodeMesh(int32_t bufferIndex);
// The vertex at base + offset of the buffer's memory, and an index of its
// index memory (as last written).
GfxCodeMeshVertex R_FxStandInCodeMeshVertex(int32_t bufferIndex, uint32_t vertex);
uint16_t R_FxStandInCodeMeshIndex(int32_t bufferIndex, uint32_t index);
// Code-mesh generation off for the frame (every claim fails), and a claim
// held by another owner.
void R_FxStandInSetCodeMeshOff(bool off);
void R_FxStandInHoldCodeMeshBuffer(int32_t bufferIndex, bool held);
// Lower limits for the next claims of a buffer (-1 keeps the real one).
void R_FxStandInSetCodeMeshLimits(int32_t bufferIndex, int32_t surfs, int32_t verts, int32_t indices, int32_t args);
// Whether sun shadows are drawn and how many cascades (off, 0 by default).
void R_FxStandInSetSunShadows(bool active, int32_t cascades);
// A material the emissive buffer refuses (null: none).
void R_FxStandInSetNonEffectMaterial(const Material* material);
// Sets the measured visibility of every occlusion-query record (as the
// render thread's read-back would).
void R_FxStandInSetOcclusionVisibility(float visibility);
// The spark-mesh users now and the largest number seen.
int32_t R_FxStandInSparkMeshUsers();
int32_t R_FxStandInSparkMeshMaxUsers();
// Forgets every buffer's records, limits and settings.
void R_FxStandInResetCodeMesh();
