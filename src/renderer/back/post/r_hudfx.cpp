// HUD effects: the recording operations and the full-screen draws.
#include "renderer/back/post/r_hudfx.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/dvars/dvar.h"
#include "renderer/back/draw/r_batch.h"
#include "renderer/back/draw/r_prim2d.h"
#include "renderer/back/draw/r_state_scope.h"
#include "renderer/back/draw/r_target_binding.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/back/frame/r_scene_passes.h"
#include "renderer/back/material/r_material.h"
#include "renderer/device/r_init.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_scene.h"

namespace {

// Each new effect takes its counter's next value; 0 stays the refusal.
struct HudFxIds {
  // Pings and highlights count separately, so one of each may carry the same id. The counter is
  // raised before use, which makes the first id 1.
  uint32_t ping;
  uint32_t highlight;
};
// Shared by all HudFxState records, so an id is unique across local clients and not just within
// one state.
constinit HudFxIds g_ids{0, 0};
// Relaxed access is enough: it is a plain tally, and no other data is published through it.
std::atomic<uint32_t> g_drawsIssued{0};

// Indexed by GfxHudFxMaterial, so the order here must follow that enum.
constexpr const char* MATERIAL_NAMES[R_HUDFX_MATERIAL_COUNT] = {"sonar_vision_hss", "radar_ping_hss_slf",
                                                                "radar_highlight_hss_slf", "harmonic_breach_hss"};

// Elapsed seconds since a start; a start still to come gives a negative
// time rather than a wrapped one.
float elapsedSeconds(uint32_t now, uint32_t start) {
  // The unsigned difference is reread as signed. With now 1000 and start 1500 it wraps to
  // 4294966796, which becomes -500 and so -0.5 seconds.
  return static_cast<float>(static_cast<int32_t>(now - start)) * 0.001f;
}

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

void pingDraw(const GfxHudFxPing& p, uint32_t now, GfxHudFxDraw* d) {
  const float elapsed = elapsedSeconds(now, p.startTime);
  // A period or fade distance of 0 would divide by 0 and hand the shader
  // NaNs: no phase, and no fading.
  const float phase = p.period > 0.0f ? std::fmod(elapsed / p.period, p.period) : 0.0f;
  float fade = 1.0f;
  if (p.fadeDistance > 0.0f) {
    // The fade follows the distance left to the full radius. With radius 1000, phase 0.9 and fade
    // distance 200, 100 units remain, f is 0.5 and the squared fade is 0.25.
    const float f = clamp01((p.radius - p.radius * phase) / p.fadeDistance);
    fade = f * f;
  }
  // Unlike the other builders this one doesn't clear the record first, and the caller's array
  // starts uninitialised. A field added to GfxHudFxDraw must be set here too.
  d->material = R_HUDFX_PING;
  d->parms[0] = p.position[0];
  d->parms[1] = p.position[1];
  d->parms[2] = p.position[2];
  d->parms[3] = p.radius * phase;
  for (int32_t i = 0; i < 3; ++i) d->parms2[i] = p.color[i] * fade;
  d->parms2[3] = phase;
  d->readsScene = false;
}

// The highlight shown: a non-fading one wins; among fading ones the one
// that ends last.
const GfxHudFxHighlight& chooseHighlight(const HudFxState& s) {
  // Starts from slot 0 without looking at the count, so the caller must make sure there is at
  // least one highlight.
  const GfxHudFxHighlight* choice = &s.highlights[0];
  const uint32_t count = std::min(s.highlightCount, R_HUDFX_MAX_HIGHLIGHTS);
  for (uint32_t i = 0; i < count; ++i) {
    const GfxHudFxHighlight& h = s.highlights[i];
    // The last non-fading highlight in the list wins over earlier ones. Once one is chosen, the
    // test on choice->duration below keeps fading ones from replacing it.
    if (h.duration < 0.0f) {
      choice = &h;
    } else if (choice->duration >= 0.0f &&
               static_cast<float>(h.startTime) + h.duration > static_cast<float>(choice->startTime) + choice->duration) {
      choice = &h;
    }
  }
  return *choice;
}

void highlightDraw(const GfxHudFxHighlight& h, uint32_t now, GfxHudFxDraw* d) {
  float elapsed = 0.0f, fade = 1.0f;
  // A non-fading highlight skips this and keeps elapsed 0 and full colour. A fading one with
  // duration 4 has a fade of 0.75 after one second.
  if (h.duration >= 0.0f) {
    elapsed = elapsedSeconds(now, h.startTime);
    // A duration of 0 is over at once (0 / 0 would be NaN).
    fade = 1.0f - (h.duration > 0.0f ? clamp01(elapsed / h.duration) : 1.0f);
  }
  *d = GfxHudFxDraw{};
  d->material = R_HUDFX_HIGHLIGHT;
  for (int32_t i = 0; i < 3; ++i) d->parms2[i] = h.color[i] * fade;
  d->parms2[3] = elapsed;
}

// Copies the bits and converts nothing: an integer 1 becomes a tiny denormal, not 1.0. The
// breach's m and n reach the constant as raw words this way.
float wordAsFloat(uint32_t w) {
  float f;
  std::memcpy(&f, &w, sizeof(f));
  return f;
}

struct LockGuard {
  LockGuard() { R_LockGfxContext(); }
  ~LockGuard() { R_UnlockGfxContext(); }
};

}  // namespace

uint32_t R_AddHudFxHighlight(HudFxState* s, const float* color, float duration, int32_t delayMs) {
  if (!s || s->highlightCount >= R_HUDFX_MAX_HIGHLIGHTS) return 0;
  GfxHudFxHighlight& h = s->highlights[s->highlightCount++];
  h.id = ++g_ids.highlight;
  // Unsigned addition also handles a negative delay: -500 at time 2000 wraps round to 1500.
  h.startTime = s->time + static_cast<uint32_t>(delayMs);
  // Without a colour the effect is white.
  for (int32_t i = 0; i < 3; ++i) h.color[i] = color ? color[i] : 1.0f;
  h.duration = duration;
  return h.id;
}

uint32_t R_AddHudFxPing(HudFxState* s, const float* color, const float* position, float radius, float fadeDistance,
                        float period, int32_t delayMs) {
  // The refusal comes before the counter is raised, so a full list uses up no id.
  if (!s || s->pingCount >= R_HUDFX_MAX_PINGS) return 0;
  GfxHudFxPing& p = s->pings[s->pingCount++];
  p.id = ++g_ids.ping;
  for (int32_t i = 0; i < 3; ++i) {
    p.position[i] = position ? position[i] : 0.0f;
    p.color[i] = color ? color[i] : 1.0f;
  }
  p.startTime = s->time + static_cast<uint32_t>(delayMs);
  p.radius = radius;
  p.fadeDistance = fadeDistance;
  p.period = period;
  return p.id;
}

void R_ClearHudFxHighlights(HudFxState* s) {
  // Only the count is dropped. Old entries stay until new ones overwrite them, and ids go on
  // rising.
  if (s) s->highlightCount = 0;
}

// Sets three of the four sonar values; R_BuildHudFxDraws copies all four, the last as the state
// holds it.
void R_SetHudFxSonar(HudFxState* s, float a, float b, float c) {
  if (!s) return;
  s->sonarOn = 1;
  s->sonarParms[0] = a;
  s->sonarParms[1] = b;
  s->sonarParms[2] = c;
}
void R_ClearHudFxSonar(HudFxState* s) {
  if (s) s->sonarOn = 0;
}

void R_SetHudFxBreach(HudFxState* s, const float* color, float x, float y, uint32_t m, uint32_t n) {
  if (!s) return;
  s->breachOn = 1;
  for (int32_t i = 0; i < 4; ++i) s->breachColor[i] = color ? color[i] : 1.0f;
  // Floats are stored by their bits. With x 0.5, y 0.25, m 7 and n 9 the words hold 0.25, 7, 0.5,
  // 9, and R_BuildHudFxDraws relies on that order to undo it.
  std::memcpy(&s->breachParms[0], &y, sizeof(float));
  s->breachParms[1] = m;
  std::memcpy(&s->breachParms[2], &x, sizeof(float));
  s->breachParms[3] = n;
}
void R_ClearHudFxBreach(HudFxState* s) {
  if (s) s->breachOn = 0;
}

void R_RegisterHudFxDvar() { rdv.r_hudFx = Dvar_RegisterBool("r_hudFx", true, 0); }

// Later effects start from id 1 again, so an id kept from before the reset can match a new effect.
void R_ResetHudFxIds() { g_ids = HudFxIds{0, 0}; }

uint32_t R_GetHudFxDrawsIssued() { return g_drawsIssued.load(std::memory_order_relaxed); }

const char* R_HudFxMaterialName(uint32_t material) {
  return material < R_HUDFX_MATERIAL_COUNT ? MATERIAL_NAMES[material] : "";
}

// Doesn't look at enabled; R_DrawHudFx asks only after the state has produced draws.
bool R_HudFxNeedsSceneCopy(const HudFxState* s) { return s && (s->sonarOn || s->breachOn); }

// out needs room for R_HUDFX_MAX_DRAWS records, which is 7: sonar, four pings, one highlight and
// breach.
uint32_t R_BuildHudFxDraws(const HudFxState* s, GfxHudFxDraw* out) {
  if (!s || !s->enabled || !out) return 0;
  uint32_t n = 0;
  if (s->sonarOn) {
    GfxHudFxDraw& d = out[n++];
    d = GfxHudFxDraw{};
    d.material = R_HUDFX_SONAR;
    std::memcpy(d.parms2, s->sonarParms, sizeof(d.parms2));
    d.readsScene = true;
  }
  // The cap keeps a count that is too large from reading past the pings or writing past out.
  const uint32_t pings = std::min(s->pingCount, R_HUDFX_MAX_PINGS);
  for (uint32_t i = 0; i < pings; ++i) pingDraw(s->pings[i], s->time, &out[n++]);
  // However many highlights are recorded, only the chosen one is drawn.
  if (s->highlightCount != 0) highlightDraw(chooseHighlight(*s), s->time, &out[n++]);
  if (s->breachOn) {
    GfxHudFxDraw& d = out[n++];
    d = GfxHudFxDraw{};
    d.material = R_HUDFX_BREACH;
    // The shader reads (y, x, m, n): words 0, 2, 1, 3 as stored.
    const uint32_t order[4] = {0, 2, 1, 3};
    for (int32_t i = 0; i < 4; ++i) d.parms[i] = wordAsFloat(s->breachParms[order[i]]);
    std::memcpy(d.parms2, s->breachColor, sizeof(d.parms2));
    d.readsScene = true;
  }
  return n;
}

void R_DrawHudFx(const GfxScenePassView* view) {
  if (!view || !view->info) return;
  const HudFxState& state = view->info->hudFx;
  GfxHudFxDraw draws[R_HUDFX_MAX_DRAWS];
  const uint32_t count = R_BuildHudFxDraws(&state, draws);
  // Leaves before the lock is taken when there is nothing to draw or no device context yet.
  if (count == 0 || !R_GetCreatedContext()) return;
  // Declared before the device state, so that state is destroyed while the lock is still held.
  LockGuard lock;
  // A fresh device state for this pass on the created context; the source state is still the
  // batch's own.
  auto own = std::make_unique<GfxDeviceState>();
  own->context = R_GetCreatedContext();
  const GfxDrawContext c{R_GetBatchDrawContext().source, own.get()};
  GfxSourceState* source = c.source;
  // Nothing may return between here and R_EndStateScope, or the scope would stay open.
  R_BeginStateScope(c.source, c.device);
  const uint32_t target = R_CurrentSceneTarget(view);
  R_SetTargetViewport(source, target);
  R_SetRenderTarget(c, target);
  R_CommitViewport(c);
  // The resolve copies whatever target is bound, so the scene target is bound before it, and bound
  // again after it for the draws.
  if (R_HudFxNeedsSceneCopy(&state)) R_ResolveBoundTarget(c, R_RENDERTARGET_RESOLVED_SCENE);
  R_SetRenderTarget(c, target);
  const GfxRenderTarget* resolved = R_GetRenderTarget(R_RENDERTARGET_RESOLVED_SCENE);
  GfxPassView pass{};
  std::memcpy(pass.viewport, view->sceneViewport, sizeof(pass.viewport));
  for (uint32_t i = 0; i < count; ++i) {
    const GfxHudFxDraw& d = draws[i];
    const Material* material = R_FindMaterial(MATERIAL_NAMES[d.material]);
    // A missing material drops only its own effect, and the draw isn't counted.
    if (!material) continue;
    if (d.readsScene && resolved)
      R_SetCodeImageTexture(source, TEXTURE_SRC_CODE_RESOLVED_SCENE, resolved->image,
                            R_CodeTextureDefaultSampler(TEXTURE_SRC_CODE_RESOLVED_SCENE));
    R_SetCodeConstantVec(source, CONST_SRC_CODE_HUDFX_PARMS, d.parms);
    R_SetCodeConstantVec(source, CONST_SRC_CODE_HUDFX_PARMS2, d.parms2);
    R_DrawViewPass(material, &pass);
    g_drawsIssued.fetch_add(1, std::memory_order_relaxed);
  }
  // Flushes the last draw before the scope closes and the local device state goes away.
  R_EndBatchSurface();
  R_EndStateScope(c.source, c.device);
}
