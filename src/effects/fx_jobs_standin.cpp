// The effects' worker jobs and the queries the renderer makes of the
// effects: every job records that it ran; the frame's passes (0, 2 and 4,
// fx_frame.cpp), the draw passes ("fx pass 5" and the three vertex
// commands, fx_draw.cpp) and the two mark passes (marks/fx_marks_draw.cpp)
// then do their real work, and the glass jobs are the glass code's
// (glass/fx_glass_update.cpp binds them); the glass and mark parameters
// are the frame's (fx_frame.cpp), as are the draw-list stages' mark-surface
// and mark-list calls. The records have the queues' sizes and start as the
// renderer's stage test reads them.
#include <atomic>
#include <cstring>
#include <mutex>

#include "effects/fx_draw.h"
#include "effects/fx_frame.h"
#include "effects/fx_jobs_standin.h"
#include "effects/fx_services.h"
#include "effects/glass/fx_glass.h"
#include "effects/fx_public.h"
#include "effects/marks/fx_marks_draw.h"
#include "renderer/front/r_markmesh.h"
#include "renderer/front/r_workers.h"

namespace {

StandInRecorder g_jobs;

struct HudSprites {
  std::mutex lock;
  FxHudSprite sprites[FX_MAX_HUD_SPRITES];
  int32_t count;
};
HudSprites g_sprites;

constexpr char PASS0[] = "FX_Pass0WorkerCmd";
constexpr char PASS2[] = "FX_Pass2WorkerCmd";
constexpr char PASS4[] = "FX_Pass4WorkerCmd";
constexpr char MARK_VERTS[] = "FX_MarkVertsWorkerCmd";
constexpr char DYN_MARK_VERTS[] = "FX_DynMarkVertsWorkerCmd";
constexpr char TRANS_VERTS[] = "FX_TransVertsWorkerCmd";
constexpr char SHADOW_VERTS[] = "FX_ShadowVertsWorkerCmd";
constexpr char VERTS[] = "FX_VertsWorkerCmd";

// Passes 0, 2 and 4 are the effect frame's own (fx_frame.cpp); the record
// notes that each ran.
void pass0(const void* data) {
  g_jobs.record(PASS0);
  if (data && static_cast<const WorkerFxStageHeader*>(data)->system) FX_UpdateEffectsPass0(data);
}
void pass2(const void* data) {
  g_jobs.record(PASS2);
  if (data && static_cast<const WorkerFxStageHeader*>(data)->system) FX_RunPass2(data);
}
void pass4(const void* data) {
  g_jobs.record(PASS4);
  if (data && static_cast<const WorkerFxStageHeader*>(data)->system) FX_RunPass4(data);
}


// The draw passes are the real ones; the record notes that each ran.
void pass5(const void* data) {
  g_jobs.record("FX_Pass5WorkerCmd");
  FX_DrawNonSpriteElems(data);
}
void transVerts(const void* data) {
  g_jobs.record(TRANS_VERTS);
  FX_DrawTranslucent(data);
}
void shadowVerts(const void* data) {
  g_jobs.record(SHADOW_VERTS);
  FX_DrawShadowCascades(data);
}
void verts(const void* data) {
  g_jobs.record(VERTS);
  FX_DrawEmissive(data);
}
void markVerts(const void* data) {
  g_jobs.record(MARK_VERTS);
  FX_GenerateWorldMarkVerts(data);
}
void dynMarkVerts(const void* data) {
  g_jobs.record(DYN_MARK_VERTS);
  FX_GenerateModelMarkVerts(data);
}

}  // namespace

void FX_RegisterWorkerCmds() {
  R_SetWorkerCmdHandler(WRKCMD_FX_PASS0, pass0);
  R_SetWorkerCmdHandler(WRKCMD_FX_PASS2, pass2);
  Glass_RegisterWorkerCmds();
  R_SetWorkerCmdHandler(WRKCMD_FX_PASS4, pass4);
  FX_RegisterFrameWaitTests();
  FX_RegisterFrameStageHooks();
  R_SetWorkerCmdHandler(WRKCMD_FX_PASS5, pass5);
  R_SetWorkerCmdHandler(WRKCMD_MARK_VERTS, markVerts);
  R_SetWorkerCmdHandler(WRKCMD_DYN_MARK_VERTS, dynMarkVerts);
  R_SetMarksDrawContextHook(FX_SetupMarksDrawRecord);
  R_SetWorkerCmdHandler(WRKCMD_FX_TRANS_VERTS, transVerts);
  R_SetWorkerCmdHandler(WRKCMD_FX_SHADOW_VERTS, shadowVerts);
  R_SetWorkerCmdHandler(WRKCMD_FX_VERTS, verts);
}

namespace {
// The effects have no start-up step of their own yet: their jobs are bound
// when the library loads, before the engine queues any.
const bool g_jobsBound = (FX_RegisterWorkerCmds(), true);
}  // namespace

bool FX_AddHudSprite(Material* material, const uint8_t* colour, const float* point, float size, float rotation,
                     uint32_t flags) {
  std::lock_guard<std::mutex> hold(g_sprites.lock);
  if (g_sprites.count >= FX_MAX_HUD_SPRITES) return false;
  FxHudSprite& s = g_sprites.sprites[g_sprites.count++];
  s = FxHudSprite{};
  s.material = material;
  if (colour) std::memcpy(s.colour, colour, sizeof(s.colour));
  if (point) std::memcpy(s.origin, point, sizeof(s.origin));
  s.size = size;
  s.rotation = rotation;
  s.flags = flags;
  // The sprite is also the frame's code sprite, drawn by the emissive pass.
  FxCodeSprite sprite{};
  sprite.material = material;
  for (int32_t c = 0; c < 4; ++c) sprite.color[c] = colour ? static_cast<float>(colour[c]) / 255.0f : 1.0f;
  if (point) std::memcpy(sprite.origin, point, sizeof(sprite.origin));
  sprite.size = size;
  sprite.flags = flags;
  FX_AddCodeSprite(&sprite);
  return true;
}


StandInRecorder& FX_StandInJobRecorder() { return g_jobs; }
int32_t FX_StandInHudSpriteCount() {
  std::lock_guard<std::mutex> hold(g_sprites.lock);
  return g_sprites.count;
}
void FX_ClearHudSprites() {
  std::lock_guard<std::mutex> hold(g_sprites.lock);
  g_sprites.count = 0;
}
void FX_StandInClearHudSprites() { FX_ClearHudSprites(); }
