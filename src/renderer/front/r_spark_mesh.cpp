// The spark mesh: vertices claimed by atomic addition (given back when the
// claim does not fit), surfaces the same way, users under critical
// section 22.
#include "renderer/front/r_spark_mesh.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/memory/static_state.h"
#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"
#include "renderer/front/r_codemesh.h"
#include "renderer/front/r_warnings.h"
#include "renderer/back/draw/r_pass_records.h"

namespace {

// Holds one frame's spark vertices and surfaces in fixed arrays that several threads fill at once.
// A producer brackets its work with R_BeginSparkMeshFill and R_EndSparkMeshFill, reserves a vertex
// range, writes it through R_GetSparkVerts and adds a surface that refers to it. The two atomic
// counters hand out array space without a lock, while the user counts and the mapped flag change
// under the critical section. R_BeginSparkMeshFrame empties the mesh by resetting the counters.
struct SparkMeshState {
  GfxSparkVertex verts[R_SPARK_MESH_VERT_LIMIT];
  GfxSparkSurf surfs[R_SPARK_SURF_LIMIT];
  std::atomic<uint32_t> vertCount;
  std::atomic<uint32_t> surfCount;
  int32_t users;
  int32_t maxUsers;
  bool mapped;
};
constinit StaticState<SparkMeshState> g_spark;

}  // namespace

void R_BeginSparkMeshFill() {
  CriticalSectionScope hold(CRITSECT_SPARK_MESH);
  SparkMeshState& s = g_spark.value;
  // The first user maps the buffer: the frame's vertices are in memory here.
  if (s.users++ == 0) s.mapped = true;
  s.maxUsers = std::max(s.maxUsers, s.users);
}

void R_EndSparkMeshFill() {
  CriticalSectionScope hold(CRITSECT_SPARK_MESH);
  SparkMeshState& s = g_spark.value;
  // An unmatched end is ignored, so users cannot go below zero.
  if (s.users > 0 && --s.users == 0) s.mapped = false;
}

int32_t R_GetSparkMeshUsers() {
  CriticalSectionScope hold(CRITSECT_SPARK_MESH);
  return g_spark.value.users;
}
int32_t R_GetSparkMeshMaxUsers() {
  CriticalSectionScope hold(CRITSECT_SPARK_MESH);
  return g_spark.value.maxUsers;
}

// Old vertices and surfaces stay in the arrays until overwritten. No producer may be adding
// meanwhile: a refused claim given back after the reset would take the counter below zero.
void R_BeginSparkMeshFrame() {
  SparkMeshState& s = g_spark.value;
  s.vertCount.store(0, std::memory_order_release);
  s.surfCount.store(0, std::memory_order_release);
  CriticalSectionScope hold(CRITSECT_SPARK_MESH);
  // Restarts from the users still filling, not from zero, so the peak is not below the present
  // count.
  s.maxUsers = s.users;
}

bool R_ReserveSparkVerts(uint32_t count, uint32_t* outFirstVertex) {
  SparkMeshState& s = g_spark.value;
  // Refused before the counter is touched, which also keeps a huge count from wrapping the sum
  // below.
  if (count > R_SPARK_MESH_VERT_LIMIT) {
    R_WarnOncePerFrame(R_WARN_SPARK_MESH_VERT_LIMIT);
    return false;
  }
  const uint32_t first = s.vertCount.fetch_add(count, std::memory_order_acq_rel);
  // With 36860 of 36864 vertices taken, a claim of 8 ends at 36868 and is given back, while a
  // claim of 4 fits exactly.
  if (first + count > R_SPARK_MESH_VERT_LIMIT) {
    s.vertCount.fetch_sub(count, std::memory_order_acq_rel);
    R_WarnOncePerFrame(R_WARN_SPARK_MESH_VERT_LIMIT);
    return false;
  }
  if (outFirstVertex) *outFirstVertex = first;
  return true;
}

// The index is tested against the array's size, not against the vertices reserved so far.
GfxSparkVertex* R_GetSparkVerts(uint32_t index) {
  return index < R_SPARK_MESH_VERT_LIMIT ? &g_spark.value.verts[index] : nullptr;
}

void R_AddSparkSurf(const Material* material, uint32_t indexCount, uint32_t firstVertex, const float* constants,
                    const float* cellSize) {
  if (!R_MaterialDrawsInEffectPass(material)) {
    R_WarnOncePerFrame(R_WARN_NON_EFFECT_MATERIAL, material ? R_MaterialName(material) : "<none>", "<sparksurf>");
    return;
  }
  SparkMeshState& s = g_spark.value;
  // The slot counts from this moment, before its fields are filled, so surfaces are to be read
  // once the producers are done.
  const uint32_t at = s.surfCount.fetch_add(1, std::memory_order_acq_rel);
  if (at >= R_SPARK_SURF_LIMIT) {
    s.surfCount.fetch_sub(1, std::memory_order_acq_rel);
    R_WarnOncePerFrame(R_WARN_SPARK_SURF_LIMIT);
    return;
  }
  GfxSparkSurf& surf = s.surfs[at];
  surf.material = material;
  surf.indexCount = indexCount;
  surf.firstVertex = firstVertex;
  if (constants) std::memcpy(surf.constants, constants, sizeof(surf.constants));
  else std::memset(surf.constants, 0, sizeof(surf.constants));
  surf.cellSize[0] = cellSize ? cellSize[0] : 1.0f;
  surf.cellSize[1] = cellSize ? cellSize[1] : 1.0f;
}

uint32_t R_GetSparkMeshVertCount() {
  // A claim about to be given back can hold the counter past the limit for a moment, hence the
  // cap.
  return std::min(g_spark.value.vertCount.load(std::memory_order_acquire), R_SPARK_MESH_VERT_LIMIT);
}
uint32_t R_GetSparkSurfCount() {
  return std::min(g_spark.value.surfCount.load(std::memory_order_acquire), R_SPARK_SURF_LIMIT);
}
const GfxSparkSurf* R_GetSparkSurf(uint32_t index) {
  return index < R_GetSparkSurfCount() ? &g_spark.value.surfs[index] : nullptr;
}
