// Hud element drawing: list building, the pass filter, layout and the 2D
// draws of text, values, timers, materials and clocks; the world sprites
// and the screen-effect kinds.
#include "cgame/hud/cg_hudelem.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "bgame/bg_player_state.h"
#include "cgame/cg_draw2d.h"
#include "cgame/cg_lens.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_tags.h"
#include "cgame/hud/cg_hud.h"
#include "cgame/hud/cg_hud_lighting.h"
#include "cgame/hud/cg_waypoints.h"
#include "core/com_dvars.h"
#include "core/dvars/dvar.h"
#include "core/hook_records.h"
#include "core/math/math_angles.h"
#include "core/text/localize.h"
#include "effects/fx_public.h"
#include "renderer/back/post/r_hudfx.h"
#include "renderer/device/r_2d.h"
#include "renderer/device/r_font.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"

namespace {

// Turns the snapshot's hud element table into 2D draws, world sprites and screen-effect records. A
// pass builds a sorted list of pointers into the table, filters it, lays out one element at a time
// into physical screen coordinates and draws it from that layout. Screen-effect kinds take another
// path: their elements are first gathered into one shared effect record, which is then merged into
// the client's renderer state. Fonts, text drawing and placement come through two hook tables
// whose entries may be null, so they are tested before use. The layout, the font cache and the
// effect record are shared statics, so one pass must finish before another begins.
CgHudElemShellHooks shellHooks{};
CgHudElemUiHooks uiHooks{};
CgHudElemPassTrace passTrace = nullptr;
CgHudEffectRecord effectRecord{};

// What ScrPlace_GetScale answers.
constexpr float SCRPLACE_SCALE = 1.0f;
constexpr int32_t HUD_MATERIAL_FLAGS = 7;
constexpr int32_t MATERIAL_NAME_SIZE = 64;
// A clock's needle is its face's name with this appended.
constexpr const char NEEDLE_SUFFIX[] = "needle";
constexpr int32_t CLOCK_FACE_NAME_LIMIT = 58;
// The longest face has 57 characters; with the 6 of the suffix and the terminator that makes
// exactly 64.
static_assert(CLOCK_FACE_NAME_LIMIT - 1 + sizeof(NEEDLE_SUFFIX) <= MATERIAL_NAME_SIZE);
constexpr uint8_t ET_PLAYER_TYPE = 1;
constexpr uint8_t ET_ACTOR_TYPE = 13;

constexpr float HELMET_RAISE = 5.0f;
constexpr float SPRITE_NO_DIST_SCALE = 0.0043f;
constexpr uint32_t SPRITE_FLAGS_NO_DIST_SCALE = 3;
constexpr int32_t TEXT_STYLE_HUD = 2;

struct FontRow {
  float scale;
  int32_t style;
};
// Indexed by the element's font number. Each row pairs a scale, multiplied into the element's own
// font scale, with the style asked of the font hook.
constexpr FontRow FONT_ROWS[CG_HUDELEM_FONT_COUNT] = {
    {0.25f, 0}, {0.5f, 2}, {0.3333333f, 5}, {0.25f, 0}, {0.25f, 0}, {0.25f, 0}, {0.5f, 3}, {0.3333333f, 3}, {0.25f, 2},
};
constexpr FontRow BUTTONPROMPT_PAD{0.5f, 6};
constexpr FontRow FONT_FALLBACK{0.25f, 0};

const ClientGameState* cgsOf(int32_t lc) { return CG_GetClientGameState(lc); }
int32_t nowOf(int32_t lc) {
  const ClientGameState* cgs = cgsOf(lc);
  return cgs ? cgs->time : 0;
}

bool anyMenuActive(int32_t lc) { return uiHooks.anyMenuActive && uiHooks.anyMenuActive(lc); }
// Used as a divisor in textWidth, so a missing hook or a zero, negative or non-finite answer
// becomes 1.
float pixelAspect() {
  const float a = shellHooks.pixelAspectRatio ? shellHooks.pixelAspectRatio() : 1.0f;
  return std::isfinite(a) && a > 0.0f ? a : 1.0f;
}

float dvarFloat(const dvar* d, float fallback) { return d ? d->current.value : fallback; }

// Linear from `from` to `to` over [start, start + duration]; a duration of
// 0 or less, or a finished one, gives `to`; one not begun `from`.
float lerpOverTime(float from, float to, int32_t start, int32_t duration, int32_t now) {
  if (duration <= 0) return to;
  // The difference is taken in 64 bits, so times far apart can't overflow. From 10 to 20 over 200
  // ms, 50 ms in, gives 12.5.
  const int64_t elapsed = int64_t(now) - start;
  if (elapsed >= duration) return to;
  if (elapsed <= 0) return from;
  return from + (to - from) * float(elapsed) / float(duration);
}
// Also true before the start time. Together with animFraction's 0 this holds an element at its
// from values until the animation begins.
bool animating(int32_t start, int32_t duration, int32_t now) {
  return duration > 0 && int64_t(now) - start < duration;
}
// The fraction of a running animation (0 when not begun).
float animFraction(int32_t start, int32_t duration, int32_t now) {
  const int64_t elapsed = int64_t(now) - start;
  if (elapsed <= 0 || duration <= 0) return 0.0f;
  return float(elapsed) / float(duration);
}

// Two alignments are packed into each field. For the screen, 0x42 means 4 horizontally and 2
// vertically. For the box, 6 (binary 0110) means 1 horizontally and 2 vertically.
int32_t horzScreen(int32_t alignScreen) { return (alignScreen >> 4) & 15; }
int32_t vertScreen(int32_t alignScreen) { return alignScreen & 15; }
int32_t horzBox(int32_t alignOrg) { return (alignOrg >> 2) & 3; }
int32_t vertBox(int32_t alignOrg) { return alignOrg & 3; }

// Needs both the pause and an open menu. Alpha is left alone, so a paused element gets darker but
// no more transparent.
void darkenIfPaused(int32_t lc, float* color) {
  const int32_t paused = com_dvars.cl_paused ? com_dvars.cl_paused->current.integer : 0;
  if (paused == 0 || !anyMenuActive(lc)) return;
  const float b = dvarFloat(cg_waypointDvars.hudElemPausedBrightness, 0.4f);
  for (int i = 0; i < 3; ++i) color[i] *= b;
}

Material* registerMaterial(const char* name) { return R_RegisterMaterial(name, HUD_MATERIAL_FLAGS); }

// The material name of the element's index, into out; false when the index
// or the name is out of range.
bool materialName(int32_t index, int32_t limit, char* out) {
  if (index < 1 || index > CG_HUDELEM_MATERIAL_LAST) return false;
  const char* name = CG_GetConfigString(CS_HUDELEM_MATERIALS + index);
  const size_t len = std::strlen(name);
  if (len == 0 || len >= size_t(limit)) return false;
  std::memcpy(out, name, len + 1);
  return true;
}

const HudElem* tableOf(int32_t lc) { return CG_GetHudElemTable(lc); }

// Copies at most len bytes of in into out of size bytes, always ended;
// returns the bytes copied.
size_t copyCut(const char* in, size_t len, char* out, size_t size) {
  if (size == 0) return 0;
  const size_t n = len < size - 1 ? len : size - 1;
  std::memcpy(out, in, n);
  out[n] = 0;
  return n;
}

// The fonts of the styles, looked up once per pass.
struct FontCache {
  bool active;
  bool known[8];
  Font* fonts[8];
};
FontCache fontCache{};
// Caches only while a draw pass has switched the cache on; a layout asked for outside a pass goes
// to the hook each time. The known flags are kept apart from the pointers so that a null answer is
// remembered too.
Font* fontOfStyle(int32_t style) {
  if (!uiHooks.fontHandle) return nullptr;
  if (!fontCache.active || style < 0 || style >= 8) return uiHooks.fontHandle(style);
  if (!fontCache.known[style]) {
    fontCache.fonts[style] = uiHooks.fontHandle(style);
    fontCache.known[style] = true;
  }
  return fontCache.fonts[style];
}

void traceOf(int32_t lc, const char* what, int32_t n) {
  if (passTrace) passTrace(lc, what, n);
}

// ---- drawing pieces ---------------------------------------------------------------

// A quad rotated by degrees about its centre.
void drawRotatedQuad(float x, float y, float w, float h, float angle, const float* color, const Material* material) {
  const float cx = x + w * 0.5f, cy = y + h * 0.5f;
  const float rad = angle * float(M_PI) / 180.0f;
  const float c = std::cos(rad), s = std::sin(rad);
  const float offsets[4][2] = {{-w * 0.5f, -h * 0.5f}, {w * 0.5f, -h * 0.5f}, {w * 0.5f, h * 0.5f}, {-w * 0.5f, h * 0.5f}};
  float verts[4][2];
  for (int i = 0; i < 4; ++i) {
    verts[i][0] = cx + offsets[i][0] * c - offsets[i][1] * s;
    verts[i][1] = cy + offsets[i][0] * s + offsets[i][1] * c;
  }
  const float rect[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  R_AddCmdDrawQuadPicEx(verts, rect, color, material);
}

struct MoveState {
  bool moving;
  float fraction;
};
MoveState moveOf(const HudElem* e, int32_t now) {
  const bool moving = animating(e->moveStartTime, e->moveTime, now);
  return {moving, moving ? animFraction(e->moveStartTime, e->moveTime, now) : 1.0f};
}
// The vertical box factor, move-interpolated from the from-alignment.
float vertFactor(const HudElem* e, int32_t now) {
  const float cur = CG_HudElemAlignFactor(vertBox(e->alignOrg));
  const MoveState m = moveOf(e, now);
  if (!m.moving) return cur;
  const float from = CG_HudElemAlignFactor(vertBox(e->fromAlignOrg));
  return from + (cur - from) * m.fraction;
}

void drawText(int32_t lc, const HudElem* e, const CgHudElemLayout& l, const char* text, float x) {
  if (!text[0] || !shellHooks.drawTextPhysical) return;
  // Places the line within the element's height: in a box 40 high, a 24 high line aligned to the
  // middle starts 8 lower. The hook is given the bottom of the line, hence the line height added
  // in the call.
  const float y = l.y + (l.height - l.lineHeight) * vertFactor(e, l.drawTime);
  const CgPlacementMetrics m = CG_GetPlacementMetrics(CG_GetActivePlacement(lc));
  const float yScale = R_NormalizedTextScale(l.font, l.textScale);
  // The vertical scale is taken back to virtual units and then to horizontal pixels, so the
  // letters follow the placement's horizontal scale where the two differ.
  const float xScale = yScale * (m.scaleToVirtual[1] / SCRPLACE_SCALE) * (m.scaleToReal[0] * SCRPLACE_SCALE);
  float glow[4];
  for (int i = 0; i < 4; ++i) glow[i] = float(e->glowColor[i]) / 255.0f;
  darkenIfPaused(lc, glow);
  // The effects point at the local glow array, which is gone once this function returns.
  CgHudTextEffects fx{glow, 0, e->fxLetterTime, e->fxDecayStartTime, e->fxDecayDuration};
  if (e->fxBirthTime != 0) {
    // A birth time ahead of the drawing clock is pulled back to it, so the effect's age can't be
    // negative. A birth time of 0 leaves the pulse and its sounds off.
    fx.birthTime = std::min(e->fxBirthTime, l.drawTime);
    if (shellHooks.playPulseTextSounds)
      shellHooks.playPulseTextSounds(lc, int32_t(std::strlen(text)), e->fxLetterTime, e->fxDecayStartTime,
                                     e->soundSlot);
  }
  shellHooks.drawTextPhysical(text, 0, l.font, x, y + l.lineHeight, xScale, yScale, l.color, TEXT_STYLE_HUD, &fx);
}

// Material size of the element's width and height fields (or their from
// values) under a screen alignment.
void sizeOf(int32_t lc, const CgHudElemLayout& l, int32_t wField, int32_t hField, int32_t alignScreen, float* w,
            float* h) {
  const CgPlacementMetrics m = CG_GetPlacementMetrics(CG_GetActivePlacement(lc));
  const float sx = horzScreen(alignScreen) == 4 ? m.scaleToFull[0] : m.scaleToReal[0];
  const float sy = vertScreen(alignScreen) == 4 ? m.scaleToFull[1] : m.scaleToReal[1];
  *w = wField == 0 ? l.lineHeight : float(wField) * SCRPLACE_SCALE * sx;
  *h = hField == 0 ? l.lineHeight : float(hField) * SCRPLACE_SCALE * sy;
}
void materialSize(int32_t lc, const HudElem* e, const CgHudElemLayout& l, float* w, float* h) {
  sizeOf(lc, l, e->width, e->height, e->alignScreen, w, h);
  // Both ends are converted to pixels under their own screen alignment before blending, so a
  // change of alignment during the scaling stays continuous. From 32 to 64 pixels, halfway, gives
  // 48.
  if (!animating(e->scaleStartTime, e->scaleTime, l.drawTime)) return;
  float fw = 0.0f, fh = 0.0f;
  sizeOf(lc, l, e->fromWidth, e->fromHeight, e->fromAlignScreen, &fw, &fh);
  const float f = animFraction(e->scaleStartTime, e->scaleTime, l.drawTime);
  *w = fw + (*w - fw) * f;
  *h = fh + (*h - fh) * f;
}

void drawMaterial(int32_t lc, const HudElem* e, const CgHudElemLayout& l, float x) {
  char name[MATERIAL_NAME_SIZE];
  if (!materialName(e->materialIndex, MATERIAL_NAME_SIZE, name)) return;
  // A material no loaded zone holds draws nothing.
  const Material* material = registerMaterial(name);
  if (!material) return;
  float w = 0.0f, h = 0.0f;
  materialSize(lc, e, l, &w, &h);
  const float y = l.y + (l.height - h) * vertFactor(e, l.drawTime);
  if (e->flags & HE_FLAG_HUD_LIGHTING) {
    const CgHudLightingView* view = CG_GetHudLightingView();
    // A lit material needs an active lighting view; without one the element is left out rather
    // than drawn unlit.
    if (!view || !view->active) return;
    // The first lit draw of the frame computes the frame's lighting record.
    CG_UpdateHudLighting();
  }
  // Exact comparison with 0 is enough, because the layout replaces a non-finite rotation by 0.
  if (l.rotation == 0.0f)
    CG_DrawStretchPicPhysical(x, y, w, h, 0.0f, 0.0f, 1.0f, 1.0f, l.color, material);
  else
    drawRotatedQuad(x, y, w, h, l.rotation, l.color, material);
}

void drawClock(int32_t lc, const HudElem* e, const CgHudElemLayout& l, float x) {
  char face[MATERIAL_NAME_SIZE];
  if (!materialName(e->materialIndex, CLOCK_FACE_NAME_LIMIT, face)) return;
  char needle[MATERIAL_NAME_SIZE];
  // The face is shorter than CLOCK_FACE_NAME_LIMIT: the suffix always fits.
  const size_t faceLen = copyCut(face, std::strlen(face), needle, sizeof(needle));
  // Written over the face's terminator: the offset is the number of characters copied, so the two
  // parts join into one name.
  copyCut(NEEDLE_SUFFIX, sizeof(NEEDLE_SUFFIX) - 1, needle + faceLen, sizeof(needle) - faceLen);
  const Material* faceMaterial = registerMaterial(face);
  const Material* needleMaterial = registerMaterial(needle);
  // Both materials are looked up before anything is drawn, so a clock appears complete or not at
  // all.
  if (!faceMaterial || !needleMaterial) return;
  float w = 0.0f, h = 0.0f;
  materialSize(lc, e, l, &w, &h);
  const float y = l.y + (l.height - h) * vertFactor(e, l.drawTime);
  CG_DrawStretchPicPhysical(x, y, w, h, 0.0f, 0.0f, 1.0f, 1.0f, l.color, faceMaterial);
  // The needle uses the face's rectangle and is turned by the timer's angle, so its picture must
  // be drawn on the same square as the face.
  CG_DrawStretchPicPhysicalExt(x, y, w, h, 0.0f, 0.0f, 1.0f, 1.0f, CG_HudElemClockAngle(e, l.drawTime), l.color,
                               needleMaterial);
}

void drawElement(int32_t lc, const HudElem* e, int32_t boneQueryPermission) {
  if (e->type == HE_TYPE_WAYPOINT) {
    // World waypoints are left to CG_AddHudElemSprites; drawing them here as well would show them
    // twice.
    if (!(e->flags & HE_FLAG_WAYPOINT_IN_WORLD)) CG_DrawHudElemWaypoint(lc, e, boneQueryPermission);
    return;
  }
  if (e->type <= HE_TYPE_FREE || e->type >= HE_TYPE_WAYPOINT) return;
  // One shared buffer, overwritten by each element and only partly filled when the layout fails,
  // so nothing may be read from it after a false result.
  static CgHudElemLayout layout;
  if (!CG_LayoutHudElem(lc, e, boneQueryPermission, &layout)) return;
  float x = layout.x;
  // A label survives the layout only when there was no value text to merge it with, as with a
  // picture. It is drawn first and pushes the content right by its width.
  if (layout.label[0]) {
    drawText(lc, e, layout, layout.label, x);
    x += layout.labelWidth;
  }
  switch (e->type) {
    case HE_TYPE_MATERIAL: drawMaterial(lc, e, layout, x); break;
    case HE_TYPE_CLOCK_DOWN:
    case HE_TYPE_CLOCK_UP: drawClock(lc, e, layout, x); break;
    default: drawText(lc, e, layout, layout.value, x); break;
  }
}

// Compares ranges of type numbers, so a type inserted between these ends becomes a text kind.
bool isTextKind(int32_t type) {
  return (type >= HE_TYPE_TEXT && type <= HE_TYPE_PLAYERNAME) ||
         (type >= HE_TYPE_TIMER_DOWN && type <= HE_TYPE_TENTHS_TIMER_STATIC);
}
bool isMaterialKind(int32_t type) {
  return type == HE_TYPE_MATERIAL || type == HE_TYPE_CLOCK_DOWN || type == HE_TYPE_CLOCK_UP;
}

// The screen point of a set of alignments and a position.
void screenPoint(int32_t lc, int32_t alignOrg, int32_t alignScreen, float x, float y, float w, float h, float* out) {
  float px = x, py = y, pw = 0.0f, ph = 0.0f;
  CG_PlaceRect(CG_GetActivePlacement(lc), &px, &py, &pw, &ph, horzScreen(alignScreen), vertScreen(alignScreen));
  out[0] = px - w * CG_HudElemAlignFactor(horzBox(alignOrg));
  out[1] = py - h * CG_HudElemAlignFactor(vertBox(alignOrg));
}

void copyText(const char* in, char* out) {
  // Only a text that fits is copied.
  const size_t len = std::strlen(in);
  // A text too long is dropped whole and out keeps what it held, unlike copyCut, which shortens.
  if (len >= size_t(CG_HUDELEM_TEXT_SIZE)) return;
  std::memcpy(out, in, len + 1);
}

float textWidth(const char* text, const Font* font, float scale) {
  if (!text[0] || !uiHooks.textWidth) return 0.0f;
  return uiHooks.textWidth(text, 0, font, scale) / pixelAspect();
}

bool clientEntityActive(const ClientEntity* cent) { return cent && cent->inUse; }

// The elements of one kind in sort order.
template <typename Fn>
void forEachOfKind(int32_t lc, int32_t kind, Fn&& fn) {
  const HudElem* table = tableOf(lc);
  if (!table) return;
  const HudElem* list[MAX_HUDELEMS];
  const int32_t n = CG_BuildHudElemList(table, list);
  for (int32_t i = 0; i < n; ++i)
    if (list[i]->type == kind && !fn(list[i])) return;
}

}  // namespace

// ---- hooks ------------------------------------------------------------------------

void CG_SetHudElemShellHooks(const CgHudElemShellHooks* hooks) {
  // Null puts back an all-null table, which the users of the hooks treat as nothing installed.
  shellHooks = hooks ? *hooks : CgHudElemShellHooks{};
}
void CG_SetHudElemUiHooks(const CgHudElemUiHooks* hooks) { uiHooks = hooks ? *hooks : CgHudElemUiHooks{}; }
const CgHudElemShellHooks& CG_GetHudElemShellHooks() { return shellHooks; }
const CgHudElemUiHooks& CG_GetHudElemUiHooks() { return uiHooks; }
void CG_SetHudElemPassTrace(CgHudElemPassTrace trace) { passTrace = trace; }

namespace {
const HookRecordRegistration CG_HUDELEM_SHELL_HOOKS_RECORD{
    "CgHudElemShellHooks", [] { return hookRecord(&shellHooks); },
    HOOK_MEMBERS(CgHudElemShellHooks,
                 HOOK_NEEDED(pushFullScreenPlacement),
                 HOOK_NEEDED(popPlacement),
                 HOOK_NEEDED(pixelAspectRatio),
                 HOOK_NEEDED(gamepadEnabled),
                 HOOK_NEEDED(drawTextPhysical),
                 HOOK_UNOWNED(expandKeyBindings),
                 HOOK_UNOWNED(playPulseTextSounds))};
const HookRecordRegistration CG_HUDELEM_UI_HOOKS_RECORD{
    "CgHudElemUiHooks", [] { return hookRecord(&uiHooks); },
    HOOK_MEMBERS(CgHudElemUiHooks,
                 HOOK_NEEDED(fontHandle),
                 HOOK_NEEDED(textWidth),
                 HOOK_NEEDED(textHeight),
                 HOOK_NEEDED(anyMenuActive))};
const HookRecordRegistration CG_HUDELEM_PASS_TRACE_RECORD{
    "CG_SetHudElemPassTrace", [] { return hookRecord(&passTrace); },
    HOOK_POINTER(decltype(passTrace), trace, HOOK_USE_SEAM)};
}  // namespace

// ---- tables -----------------------------------------------------------------------

CgHudElemFont CG_GetHudElemFont(int32_t lc, int32_t fontIndex) {
  // Only the button prompt font depends on the input device. Other numbers go through the table,
  // and one out of range gets the fallback row.
  if (fontIndex == CG_HUDELEM_FONT_BUTTONPROMPT && shellHooks.gamepadEnabled && shellHooks.gamepadEnabled(lc))
    return {BUTTONPROMPT_PAD.scale, BUTTONPROMPT_PAD.style};
  const FontRow& r = fontIndex >= 0 && fontIndex < CG_HUDELEM_FONT_COUNT ? FONT_ROWS[fontIndex] : FONT_FALLBACK;
  return {r.scale, r.style};
}

// The share of the box that lies before the anchor point: 0 keeps the near edge on it, 0.5 the
// middle, 1 the far edge. The remaining two-bit value, 3, counts as 0.
float CG_HudElemAlignFactor(int32_t align) {
  switch (align) {
    case 1: return 0.5f;
    case 2: return 1.0f;
    default: return 0.0f;
  }
}

// ---- lists and filters ------------------------------------------------------------

const HudElem* CG_GetHudElemTable(int32_t lc) {
  const ClientGameState* cgs = cgsOf(lc);
  return cgs && cgs->snap ? cgs->snap->hudElems : nullptr;
}

// The out array must hold MAX_HUDELEMS pointers. They point into the table, so they last no longer
// than the snapshot's data.
int32_t CG_BuildHudElemList(const HudElem* table, const HudElem** out) {
  if (!table || !out) return 0;
  int32_t n = 0;
  // The first free entry ends the table, so an element behind a gap is not listed.
  while (n < MAX_HUDELEMS && table[n].type != HE_TYPE_FREE) {
    out[n] = &table[n];
    ++n;
  }
  // A NaN sort value would break the ordering's rules: it sorts first.
  struct Keyed {
    float key;
    const HudElem* elem;
  };
  Keyed keyed[MAX_HUDELEMS];
  for (int32_t i = 0; i < n; ++i) keyed[i] = {std::isnan(out[i]->sort) ? -INFINITY : out[i]->sort, out[i]};
  // Ascending, so a higher sort value is drawn later and on top. Elements with equal values have
  // no guaranteed order among themselves.
  std::sort(keyed, keyed + n, [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
  for (int32_t i = 0; i < n; ++i) out[i] = keyed[i].elem;
  return n;
}

// The low-resolution flag outranks the foreground flag: an element with both belongs to pass 0
// only. Each element thus falls into exactly one of the passes 0 to 2, while any other pass number
// takes them all.
bool CG_HudElemInPass(const HudElem* e, int32_t pass) {
  const bool fore = (e->flags & HE_FLAG_FOREGROUND) != 0;
  const bool lowres = (e->flags & HE_FLAG_LOWRES_BACKGROUND) != 0;
  switch (pass) {
    case 0: return lowres;
    case 1: return !fore && !lowres;
    case 2: return fore && !lowres;
    default: return true;
  }
}

bool CG_GetHudElemColor(int32_t lc, const HudElem* e, float* out) {
  uint8_t c[4];
  BG_LerpHudColors(e, nowOf(lc), c);
  // A fully transparent element returns false with out untouched, which lets the layout stop
  // before any text or placement work.
  if (c[3] == 0) return false;
  for (int i = 0; i < 4; ++i) out[i] = float(c[i]) / 255.0f;
  darkenIfPaused(lc, out);
  return true;
}

// ---- texts --------------------------------------------------------------------------

void CG_GetHudElemString(int32_t lc, int32_t number, char* out) {
  out[0] = 0;
  if (number < 1 || number > CG_HUDELEM_STRING_LAST) return;
  const char* localized = Loc_LocalizeTextMessage(CG_GetConfigString(CS_HUDELEM_STRINGS + number), "hudelem string", 0);
  if (!localized) return;
  if (shellHooks.expandKeyBindings) {
    shellHooks.expandKeyBindings(lc, localized, out, CG_HUDELEM_TEXT_SIZE);
    // Ends the buffer whatever the hook wrote.
    out[CG_HUDELEM_TEXT_SIZE - 1] = 0;
    return;
  }
  copyCut(localized, std::strlen(localized), out, CG_HUDELEM_TEXT_SIZE);
}

void CG_MergeHudElemLabel(const char* label, char* value) {
  char merged[CG_HUDELEM_TEXT_SIZE];
  // The value replaces the first slot: "Time &&1 left" with "0:30" gives "Time 0:30 left". Without
  // a slot the whole label is the head and the value follows it.
  const char* slot = std::strstr(label, "&&1");
  const size_t head = slot ? size_t(slot - label) : std::strlen(label);
  const char* tail = slot ? slot + 3 : "";
  // Each copy leaves room for its terminator, so the size still passed on is at least 1 and a long
  // text is cut at the end.
  size_t n = copyCut(label, head, merged, sizeof(merged));
  n += copyCut(value, std::strlen(value), merged + n, sizeof(merged) - n);
  copyCut(tail, std::strlen(tail), merged + n, sizeof(merged) - n);
  // Value is both an input and the result, hence the separate buffer. The full size is copied, so
  // value must be a buffer of CG_HUDELEM_TEXT_SIZE bytes.
  std::memcpy(value, merged, sizeof(merged));
}

int32_t CG_HudElemTimerMsec(const HudElem* e, int32_t now) {
  int64_t ms = 0;
  switch (e->type) {
    // Counting down rounds up to the shown unit: with 1 ms left, 1000 gives one second, and with 0
    // left, 999 gives zero. Tenths do the same with 99. The clock isn't rounded, since its needle
    // moves continuously.
    case HE_TYPE_TIMER_DOWN: ms = int64_t(e->time) - now + 999; break;
    case HE_TYPE_TENTHS_TIMER_DOWN: ms = int64_t(e->time) - now + 99; break;
    case HE_TYPE_CLOCK_DOWN: ms = int64_t(e->time) - now; break;
    case HE_TYPE_TIMER_UP:
    case HE_TYPE_TENTHS_TIMER_UP:
    case HE_TYPE_CLOCK_UP: ms = int64_t(now) - e->time; break;
    case HE_TYPE_TIMER_STATIC:
    case HE_TYPE_TENTHS_TIMER_STATIC: ms = e->time; break;
    default: ms = 0; break;
  }
  // A countdown past its end stays at 0, and a 64-bit result too large is capped before the cast.
  return ms < 0 ? 0 : ms > INT32_MAX ? INT32_MAX : int32_t(ms);
}

void CG_HudElemTimerText(const HudElem* e, int32_t now, char* out, size_t size) {
  const int32_t ms = CG_HudElemTimerMsec(e, now);
  if (e->type >= HE_TYPE_TENTHS_TIMER_DOWN && e->type <= HE_TYPE_TENTHS_TIMER_STATIC) {
    // Works in tenths of a second: 83450 ms are 834 tenths, which give 1 minute, 23 seconds and 4
    // tenths, shown as 1:23.4.
    const int32_t d = ms / 100;
    const int32_t h = d / 36000, m = (d % 36000) / 600, s = (d % 600) / 10, t = d % 10;
    if (h == 0) std::snprintf(out, size, "%i:%02i.%i", m, s, t);
    else std::snprintf(out, size, "%i:%02i:%02i.%i", h, m, s, t);
    return;
  }
  int32_t s = ms / 1000;
  // Hours and minutes are taken before s is cut to its remainder. 3725 seconds give 1 hour, 2
  // minutes and 5 seconds, shown as 1:02:05.
  const int32_t h = s / 3600, m = (s % 3600) / 60;
  s %= 60;
  if (h == 0) std::snprintf(out, size, "%i:%02i", m, s);
  else std::snprintf(out, size, "%i:%02i:%02i", h, m, s);
}

float CG_HudElemClockAngle(const HudElem* e, int32_t now) {
  const double t = double(CG_HudElemTimerMsec(e, now));
  // With a duration, the needle makes one turn in that time; without one, 0.006 degrees per ms
  // make a turn each 60000 ms. Either way, 15000 ms of a minute give 0.25 turns and so 90 degrees.
  const double turns = e->duration != 0 ? t / double(e->duration) : t * 0.006 / 360.0;
  return float((turns - std::floor(turns)) * 360.0);
}

// ---- world points -----------------------------------------------------------------

float CG_EntityWaypointHeight(int32_t lc, int32_t entityNum) {
  const ClientEntity* cent = CG_GetEntity(entityNum);
  if (!cent) return 0.0f;
  const uint8_t type = cent->currentState.eType;
  if (type != ET_PLAYER_TYPE && type != ET_ACTOR_TYPE) return 0.0f;
  float helmet[3];
  if (CG_GetEntityTagPos(lc, entityNum, "j_helmet", helmet)) return helmet[2] - cent->lerpOrigin[2] + HELMET_RAISE;
  const uint32_t flags = cent->currentState.eFlags;
  if (flags & EF_PRONE) return dvarFloat(cg_waypointDvars.waypointPlayerOffsetProne, 30.0f);
  if (flags & EF_CROUCHING) return dvarFloat(cg_waypointDvars.waypointPlayerOffsetCrouch, 56.0f);
  return dvarFloat(cg_waypointDvars.waypointPlayerOffsetStand, 66.0f);
}

// Four cases: a fixed world point, an offset in the entity's own axes, a point above the entity,
// or a bone. False means the element has no position this frame and must be left out.
bool CG_HudElemWorldPosition(int32_t lc, const HudElem* e, int32_t boneQueryPermission, float* out) {
  const int32_t target = e->targetEntNum;
  if (target == HE_TARGET_NONE) {
    out[0] = e->x, out[1] = e->y, out[2] = e->z;
    return true;
  }
  // The snapshot's number picks a client entity: only real entities.
  if (target < 0 || target > CG_HUDELEM_TARGET_LAST) return false;
  const ClientGameState* cgs = cgsOf(lc);
  // An element attached to the predicted player himself has no position in his own view.
  if (!cgs || target == cgs->predictedPlayerState.clientNum) return false;
  const ClientEntity* cent = CG_GetEntity(target);
  if (!clientEntityActive(cent)) return false;
  const float offset[3] = {e->x, e->y, e->z};
  if (e->flags & HE_FLAG_ENTITY_SPACE_OFFSET) {
    Axis axis;
    AnglesToAxis(cent->lerpAngles, axis);
    for (int k = 0; k < 3; ++k)
      out[k] = cent->lerpOrigin[k] + offset[0] * axis[0][k] + offset[1] * axis[1][k] + offset[2] * axis[2][k];
    return true;
  }
  // The element's x, y and z are not used here: in this case CG_LayoutHudElem adds them on the
  // screen after the projection.
  if (e->targetTag == HE_TAG_NONE) {
    out[0] = cent->lerpOrigin[0];
    out[1] = cent->lerpOrigin[1];
    out[2] = cent->lerpOrigin[2] + CG_EntityWaypointHeight(lc, target);
    return true;
  }
  // Bone lookups need the caller's permission and no open menu. The tag number comes from the
  // element, so it is checked against the model's bone count before it is used.
  if (!boneQueryPermission || anyMenuActive(lc)) return false;
  // Connected and in a level.
  const auto connection = CG_GetClientHooks().connectionState;
  if (!connection || connection(lc) != CG_CONNECTION_ACTIVE) return false;
  DObj* obj = Com_GetClientDObj(target, lc);
  if (!obj || e->targetTag < 0 || e->targetTag >= DObjGetNumBones(obj)) return false;
  CgModelPose pose;
  if (!CG_GetEntityModelPose(lc, target, &pose)) return false;
  float axis[3][3];
  float origin[3];
  if (!CG_DObjGetBoneWorldMatrix(&pose, obj, e->targetTag, axis, origin)) return false;
  for (int k = 0; k < 3; ++k) {
    // The offset either turns with the bone or is added along the world's axes.
    out[k] = origin[k] + ((e->flags & HE_FLAG_RELATIVE_OFFSET)
                              ? offset[0] * axis[0][k] + offset[1] * axis[1][k] + offset[2] * axis[2][k]
                              : offset[k]);
  }
  return true;
}

void CG_HudElemViewRect(int32_t lc, float* out) {
  const ClientGameState* cgs = cgsOf(lc);
  if (cgs && cgs->refdef.width > 0 && cgs->refdef.height > 0) {
    out[0] = float(cgs->refdef.x), out[1] = float(cgs->refdef.y);
    out[2] = float(cgs->refdef.width), out[3] = float(cgs->refdef.height);
    return;
  }
  // A view without a viewport of its own covers the active placement's.
  const CgPlacementMetrics m = CG_GetPlacementMetrics(CG_GetActivePlacement(lc));
  out[0] = out[1] = 0.0f;
  out[2] = m.viewportSize[0], out[3] = m.viewportSize[1];
}

bool CG_HudElemProject(int32_t lc, const float* world, float* out) {
  const ClientGameState* cgs = cgsOf(lc);
  if (!cgs) return false;
  const ViewDefinition& v = cgs->refdef;
  const float d[3] = {world[0] - v.origin[0], world[1] - v.origin[1], world[2] - v.origin[2]};
  const float fwd = d[0] * v.axis[0][0] + d[1] * v.axis[0][1] + d[2] * v.axis[0][2];
  // Points at or behind the eye would divide by zero or come out mirrored. The negated comparisons
  // also reject a NaN.
  if (!(fwd > 0.0f) || !(v.tanHalfFovX > 0.0f) || !(v.tanHalfFovY > 0.0f)) return false;
  const float left = d[0] * v.axis[1][0] + d[1] * v.axis[1][1] + d[2] * v.axis[1][2];
  const float up = d[0] * v.axis[2][0] + d[1] * v.axis[2][1] + d[2] * v.axis[2][2];
  float rect[4];
  CG_HudElemViewRect(lc, rect);
  // The second axis points left and the third up, while screen x grows right and y down, hence the
  // minus signs. In a view 1280 wide starting at 0, with a tangent of 1, a point 100 ahead and 50
  // left lands at x 320. A point outside the view still returns true.
  out[0] = rect[0] + rect[2] * 0.5f * (1.0f - left / (fwd * v.tanHalfFovX));
  out[1] = rect[1] + rect[3] * 0.5f * (1.0f - up / (fwd * v.tanHalfFovY));
  return std::isfinite(out[0]) && std::isfinite(out[1]);
}

// ---- layout -----------------------------------------------------------------------

bool CG_LayoutHudElem(int32_t lc, const HudElem* e, int32_t boneQueryPermission, CgHudElemLayout* l) {
  const int32_t now = nowOf(lc);
  l->drawTime = now;
  if (!CG_GetHudElemColor(lc, e, l->color)) return false;
  const CgPlacementMetrics m = CG_GetPlacementMetrics(CG_GetActivePlacement(lc));
  const CgHudElemFont font = CG_GetHudElemFont(lc, e->font);
  const float fontScale = lerpOverTime(e->fromFontScale, e->fontScale, e->fontScaleStartTime, e->fontScaleTime, now);
  l->textScale = fontScale * font.scale * SCRPLACE_SCALE * m.scaleToReal[1];
  l->font = fontOfStyle(font.style);
  // Elements without any text need the font too, because the line height stands in for a size of 0
  // and is the least height of a row.
  if (!l->font || !uiHooks.textHeight) return false;
  l->lineHeight = uiHooks.textHeight(l->font, l->textScale);

  l->label[0] = 0;
  l->value[0] = 0;
  if (e->label != 0) CG_GetHudElemString(lc, e->label, l->label);
  switch (e->type) {
    case HE_TYPE_TEXT:
      if (e->text != 0) CG_GetHudElemString(lc, e->text, l->value);
      break;
    // Whole numbers print without decimals (100, 2.5); from a million upwards %g may switch to
    // exponent form, as 1234567 gives 1.23457e+06.
    case HE_TYPE_VALUE: std::snprintf(l->value, CG_HUDELEM_TEXT_SIZE, "%g", double(e->value)); break;
    case HE_TYPE_PLAYERNAME:
      // Only a value that rounds to 0 shows the name dvar; any other number leaves the text empty.
      if (std::floor(e->value + 0.5f) == 0.0f) {
        const dvar* name = Dvar_FindVar("name");
        if (name && name->current.string)
          copyCut(name->current.string, std::strlen(name->current.string), l->value, CG_HUDELEM_TEXT_SIZE);
      }
      break;
    default:
      if (e->type >= HE_TYPE_TIMER_DOWN && e->type <= HE_TYPE_TENTHS_TIMER_STATIC) {
        char timer[CG_HUDELEM_TEXT_SIZE * 2];
        CG_HudElemTimerText(e, now, timer, sizeof(timer));
        copyText(timer, l->value);
      }
      break;
  }
  // After a merge the label is emptied, so its width measures 0 and drawElement doesn't draw it a
  // second time.
  if (l->label[0] && l->value[0]) {
    CG_MergeHudElemLabel(l->label, l->value);
    l->label[0] = 0;
  }
  l->labelWidth = textWidth(l->label, l->font, l->textScale);
  l->valueWidth = textWidth(l->value, l->font, l->textScale);

  if (isTextKind(e->type)) {
    l->width = l->valueWidth + l->labelWidth;
    l->height = l->lineHeight;
  } else if (isMaterialKind(e->type)) {
    float w = 0.0f, h = 0.0f;
    materialSize(lc, e, *l, &w, &h);
    l->width = w + l->labelWidth;
    l->height = h;
  } else if (e->type == HE_TYPE_WAYPOINT) {
    l->width = float(e->width);
    l->height = float(e->height);
  } else {
    l->width = l->height = 0.0f;
  }
  // A picture lower than a line still takes a full line, so its label fits. drawMaterial then
  // places it within the row: 16 high in 24, aligned to the middle, it sits 4 lower.
  if (l->height < l->lineHeight) l->height = l->lineHeight;
  l->rotation = lerpOverTime(e->fromRotation, e->rotation, e->rotateStartTime, e->rotateTime, now);
  if (!std::isfinite(l->rotation)) l->rotation = 0.0f;

  if (e->flags & HE_FLAG_POSITION_IN_WORLD) {
    float world[3];
    float screen[2];
    if (!CG_HudElemWorldPosition(lc, e, boneQueryPermission, world)) return false;
    if (!CG_HudElemProject(lc, world, screen)) return false;
    l->x = screen[0] - l->width * CG_HudElemAlignFactor(horzBox(e->alignOrg));
    l->y = screen[1] - l->height * CG_HudElemAlignFactor(vertBox(e->alignOrg));
    // For an entity without a tag, x and y shift the projected point in pixels and z shifts it in
    // text heights, so z grows with the font scale and x and y do not.
    if (e->targetEntNum != HE_TARGET_NONE && e->targetTag == HE_TAG_NONE) {
      const float pixelHeight = float(l->font->pixelHeight);
      l->x += e->x;
      l->y += e->y + e->z * pixelHeight * R_NormalizedTextScale(l->font, l->textScale);
    }
    return std::isfinite(l->x) && std::isfinite(l->y);
  }
  float cur[2];
  screenPoint(lc, e->alignOrg, e->alignScreen, e->x, e->y, l->width, l->height, cur);
  if (animating(e->moveStartTime, e->moveTime, now)) {
    float from[2];
    // The from point has its own alignments but uses the current width and height. Blending
    // finished screen points lets an element move between differently aligned positions in a
    // straight line.
    screenPoint(lc, e->fromAlignOrg, e->fromAlignScreen, e->fromX, e->fromY, l->width, l->height, from);
    const float f = animFraction(e->moveStartTime, e->moveTime, now);
    l->x = from[0] + (cur[0] - from[0]) * f;
    l->y = from[1] + (cur[1] - from[1]) * f;
  } else {
    l->x = cur[0];
    l->y = cur[1];
    // Whole pixels only at rest: rounding during a move or a font scaling would make the element
    // advance in steps.
    if (!animating(e->fontScaleStartTime, e->fontScaleTime, now)) {
      l->x = std::floor(l->x + 0.5f);
      l->y = std::floor(l->y + 0.5f);
    }
  }
  return std::isfinite(l->x) && std::isfinite(l->y);
}

// ---- the passes -----------------------------------------------------------------

void CG_DrawHudElems(int32_t lc, int32_t pass, int32_t boneQueryPermission) {
  const HudElem* table = tableOf(lc);
  if (!table) return;
  const HudElem* list[MAX_HUDELEMS];
  const int32_t n = CG_BuildHudElemList(table, list);
  // Leaves before the placement is pushed. Past this point the loop only skips elements, so each
  // push is matched by the pop at the end.
  if (n == 0) return;
  if (shellHooks.pushFullScreenPlacement) shellHooks.pushFullScreenPlacement();
  // Emptied for each pass, so font handles are asked for anew and a changed font is picked up by
  // the next one.
  fontCache = FontCache{};
  fontCache.active = true;
  const bool alive = CG_IsPlayerInPlay(lc);
  const bool menu = anyMenuActive(lc);
  for (int32_t i = 0; i < n; ++i) {
    const HudElem* e = list[i];
    if ((e->flags & HE_FLAG_HIDE_WHEN_DEAD) && !alive) continue;
    if (!CG_HudElemInPass(e, pass)) continue;
    if ((e->flags & HE_FLAG_HIDE_WHEN_IN_MENU) && menu) continue;
    drawElement(lc, e, boneQueryPermission);
  }
  fontCache.active = false;
  if (shellHooks.popPlacement) shellHooks.popPlacement();
}

void CG_DrawHudElemLayer(int32_t lc, int32_t layer) {
  traceOf(lc, "layer", layer);
  CG_DrawHudElems(lc, layer, 1);
}

namespace {

// What the screen-effect elements recorded into the client's HUD-effect
// state: pings and highlights are events (each element once, known by its
// start time), sonar and breach follow their element while it shows. Other
// recorders' effects are left alone.
struct HudFxRecorded {
  int32_t pingTimes[R_HUDFX_MAX_PINGS];
  int32_t pingCount;
  int32_t highlightTimes[R_HUDFX_MAX_HIGHLIGHTS];
  int32_t highlightCount;
  bool sonar;
  bool breach;
};
HudFxRecorded hudFxRecorded[CG_MAX_LOCAL_CLIENTS];

// Finds an event already handed over by its start time, which stays the same from frame to frame.
bool recordedAt(const int32_t* times, int32_t count, int32_t time) {
  return std::find(times, times + count, time) != times + count;
}

// Reads the shared effect record, so the matching CG_AddHudElemEffects call for the same client
// must have run just before.
void recordHudFx(int32_t lc, int32_t kind) {
  HudFxState* state = CG_GetHudFxRecord(lc);
  if (!state || lc < 0 || lc >= CG_MAX_LOCAL_CLIENTS) return;
  HudFxRecorded& r = hudFxRecorded[lc];
  const CgHudEffectRecord& fx = effectRecord;
  const ClientGameState* cgs = cgsOf(lc);
  const int32_t serverTime = cgs && cgs->snap ? int32_t(cgs->snap->serverTime) : 0;
  switch (kind) {
    case HE_TYPE_SCREEN_FX_14:
      // With no such element showing, the remembered times are dropped, which frees the slots and
      // lets a later element with an old start time count as new.
      if (fx.fx14Count == 0) r.pingCount = 0;
      for (int32_t i = 0; i < fx.fx14Count; ++i) {
        const CgHudFx14& p = fx.fx14[i];
        // Adding the server time back undoes the gathering's subtraction. An element of time 5000
        // has the offset -200 at 5200 and -250 at 5250, but the start is 5000 both times, so it is
        // added once.
        const int32_t start = p.timeOffset + serverTime;
        if (recordedAt(r.pingTimes, r.pingCount, start) || r.pingCount >= int32_t(R_HUDFX_MAX_PINGS)) continue;
        // The time is remembered only when the add succeeded; a refused ping is tried again on the
        // next call.
        if (R_AddHudFxPing(state, p.color, p.origin, p.width, p.height, p.value, p.timeOffset) != 0)
          r.pingTimes[r.pingCount++] = start;
      }
      break;
    case HE_TYPE_SCREEN_FX_15:
      if (fx.fx15Count == 0 && r.highlightCount > 0) {
        // Unlike pings, highlights are also cleared in the renderer once none shows, but only when
        // this code had added some.
        R_ClearHudFxHighlights(state);
        r.highlightCount = 0;
      }
      for (int32_t i = 0; i < fx.fx15Count; ++i) {
        const CgHudFx15& h = fx.fx15[i];
        const int32_t start = h.timeOffset + serverTime;
        if (recordedAt(r.highlightTimes, r.highlightCount, start) ||
            r.highlightCount >= int32_t(R_HUDFX_MAX_HIGHLIGHTS))
          continue;
        if (R_AddHudFxHighlight(state, h.color, h.value, h.timeOffset) != 0)
          r.highlightTimes[r.highlightCount++] = start;
      }
      break;
    case HE_TYPE_SCREEN_FX_16:
      if (fx.fx16Set) {
        R_SetHudFxSonar(state, fx.fx16Color[0], fx.fx16Color[1], fx.fx16Color[2]);
        r.sonar = true;
      } else if (r.sonar) {
        R_ClearHudFxSonar(state);
        r.sonar = false;
      }
      break;
    case HE_TYPE_SCREEN_FX_17:
      if (fx.fx17Set) {
        const float color[4] = {fx.fx17ColorOffset[0], fx.fx17ColorOffset[1], fx.fx17ColorOffset[2], fx.fx17Alpha};
        // Cast through int32_t because converting a negative float straight to an unsigned type is
        // undefined.
        R_SetHudFxBreach(state, color, fx.fx17Value, fx.fx17Y, uint32_t(int32_t(fx.fx17Width)),
                         uint32_t(int32_t(fx.fx17Height)));
        r.breach = true;
      } else if (r.breach) {
        R_ClearHudFxBreach(state);
        r.breach = false;
      }
      break;
    default: break;
  }
}

}  // namespace

void CG_DrawHudElemsOfKind(int32_t lc, int32_t kind) {
  traceOf(lc, "kind", kind);
  // Gathering comes before the merge, as recordHudFx reads what the gathering left. Any other kind
  // returns without touching the renderer's state.
  switch (kind) {
    case HE_TYPE_SCREEN_FX_14: CG_AddHudElemEffects14(lc); break;
    case HE_TYPE_SCREEN_FX_15: CG_AddHudElemEffects15(lc); break;
    case HE_TYPE_SCREEN_FX_16: CG_AddHudElemEffects16(lc); break;
    case HE_TYPE_SCREEN_FX_17: CG_AddHudElemEffects17(lc); break;
    default: return;
  }
  recordHudFx(lc, kind);
}

// Forgets what was handed over for every client but clears nothing in the renderer, so elements
// still showing are added again as new.
void CG_ResetHudFxRecorded() {
  for (HudFxRecorded& r : hudFxRecorded) r = HudFxRecorded{};
}

void CG_AddHudElemSprites(int32_t lc) {
  const HudElem* table = tableOf(lc);
  if (!table) return;
  const HudElem* list[MAX_HUDELEMS];
  const int32_t n = CG_BuildHudElemList(table, list);
  const int32_t now = nowOf(lc);
  for (int32_t i = 0; i < n; ++i) {
    const HudElem* e = list[i];
    if (e->type != HE_TYPE_WAYPOINT || !(e->flags & HE_FLAG_WAYPOINT_IN_WORLD)) continue;
    uint8_t c[4];
    BG_LerpHudColors(e, now, c);
    if (c[3] == 0) continue;
    char name[MATERIAL_NAME_SIZE];
    if (!materialName(e->materialIndex, MATERIAL_NAME_SIZE, name)) continue;
    Material* material = registerMaterial(name);
    if (Material_IsUiOnly(material)) continue;
    // The height alone gives the sprite's size. A height of 0 skips the sprite here, where the 2D
    // layout would use the line height.
    float size = lerpOverTime(float(e->fromHeight), float(e->height), e->scaleStartTime, e->scaleTime, now);
    if (size == 0.0f || !std::isfinite(size)) continue;
    uint32_t flags = 0;
    if (e->flags & HE_FLAG_WAYPOINT_NO_DIST_SCALE) {
      size *= SPRITE_NO_DIST_SCALE;
      flags = SPRITE_FLAGS_NO_DIST_SCALE;
    }
    float point[3];
    if (!CG_HudElemWorldPosition(lc, e, 1, point)) continue;
    if ((e->flags & HE_FLAG_WAYPOINT_CENTER_FADE) &&
        dvarFloat(cg_waypointDvars.waypointScreenCenterFadeRadius, 0.0f) > 0.0f) {
      float screen[2];
      // A point that doesn't project, such as one behind the viewer, keeps its alpha. Otherwise
      // the fade scales it: 200 at 0.5 becomes 100, and a sprite faded to 0 is dropped.
      if (CG_HudElemProject(lc, point, screen)) {
        const float fade = CG_WaypointCenterFade(lc, CG_GetActivePlacement(lc), screen);
        c[3] = uint8_t(float(c[3]) * fade);
        if (c[3] == 0) continue;
      }
    }
    FX_AddHudSprite(material, c, point, size, 0.0f, flags);
  }
}

// ---- the screen-effect kinds -----------------------------------------------------

const CgHudEffectRecord* CG_GetHudEffectRecord() { return &effectRecord; }
void CG_ClearHudEffectRecord() { effectRecord = CgHudEffectRecord{}; }

namespace {
int32_t snapshotTime(int32_t lc) {
  const ClientGameState* cgs = cgsOf(lc);
  return cgs && cgs->snap ? int32_t(cgs->snap->serverTime) : 0;
}
}  // namespace

// Gathers the visible elements that have a world position, in sort order, until the record is
// full; the count is reset first, so nothing stays from an earlier call.
void CG_AddHudElemEffects14(int32_t lc) {
  effectRecord.fx14Count = 0;
  const int32_t now = nowOf(lc);
  const int32_t serverTime = snapshotTime(lc);
  forEachOfKind(lc, HE_TYPE_SCREEN_FX_14, [&](const HudElem* e) {
    uint8_t c[4];
    BG_LerpHudColors(e, now, c);
    float point[3];
    if (c[3] == 0 || !CG_HudElemWorldPosition(lc, e, 1, point)) return true;
    if (effectRecord.fx14Count >= CG_HUD_FX14_MAX) return false;
    CgHudFx14& fx = effectRecord.fx14[effectRecord.fx14Count++];
    for (int k = 0; k < 3; ++k) {
      // The colour is weakened by its alpha but stays on the 0 to 255 scale: 200 at alpha 128
      // gives about 100.4.
      fx.color[k] = float(c[k]) * float(c[3]) / 255.0f;
      fx.origin[k] = point[k];
    }
    fx.height = float(e->height);
    fx.width = float(e->width);
    fx.value = e->value;
    // Subtracted as unsigned so that a wrap is defined. A start before the snapshot's time gives a
    // negative offset.
    fx.timeOffset = int32_t(uint32_t(e->time) - uint32_t(serverTime));
    return true;
  });
}

void CG_AddHudElemEffects15(int32_t lc) {
  effectRecord.fx15Count = 0;
  const int32_t now = nowOf(lc);
  const int32_t serverTime = snapshotTime(lc);
  forEachOfKind(lc, HE_TYPE_SCREEN_FX_15, [&](const HudElem* e) {
    uint8_t c[4];
    BG_LerpHudColors(e, now, c);
    if (c[3] == 0) return true;
    // Tested after the alpha, so transparent elements don't use up the record's slots.
    if (effectRecord.fx15Count >= CG_HUD_FX15_MAX) return false;
    CgHudFx15& fx = effectRecord.fx15[effectRecord.fx15Count++];
    for (int k = 0; k < 3; ++k) fx.color[k] = float(c[k]) * float(c[3]) / 255.0f;
    fx.value = e->value;
    fx.timeOffset = int32_t(uint32_t(e->time) - uint32_t(serverTime));
    return true;
  });
}

void CG_AddHudElemEffects16(int32_t lc) {
  effectRecord.fx16Set = 0;
  const int32_t now = nowOf(lc);
  forEachOfKind(lc, HE_TYPE_SCREEN_FX_16, [&](const HudElem* e) {
    uint8_t c[4];
    BG_LerpHudColors(e, now, c);
    // When the first element is transparent the flag stays 0, even if a later one is visible. Its
    // alpha decides only that; the colour is scaled by the element's value.
    if (c[3] != 0) {
      effectRecord.fx16Set = 1;
      for (int k = 0; k < 3; ++k) effectRecord.fx16Color[k] = float(c[k]) * e->value;
    }
    return false;  // the first element alone
  });
}

void CG_AddHudElemEffects17(int32_t lc) {
  effectRecord.fx17Set = 0;
  const int32_t now = nowOf(lc);
  forEachOfKind(lc, HE_TYPE_SCREEN_FX_17, [&](const HudElem* e) {
    uint8_t c[4];
    BG_LerpHudColors(e, now, c);
    if (c[3] != 0) {
      effectRecord.fx17Set = 1;
      // 128 is the neutral level and 0.0078125 is 1/128, so the offset is signed. A component of
      // 192 with x 2 gives 64 * 2 / 128 = 1, and one of 64 gives -1.
      for (int k = 0; k < 3; ++k) effectRecord.fx17ColorOffset[k] = (float(c[k]) - 128.0f) * (e->x * 0.0078125f);
      effectRecord.fx17Alpha = float(c[3]) / 255.0f;
      effectRecord.fx17Value = e->value;
      effectRecord.fx17Width = float(e->width);
      effectRecord.fx17Height = float(e->height);
      effectRecord.fx17Y = e->y;
    }
    return false;
  });
}
