/*
 * Draws the vehicle overlay: markers over targets, cross lines on a locked target, one of two
 * weapon reticles, and hint texts. Target records are filled from configstrings and read at each
 * draw, which writes its smoothing memory back into the same records. World points are made
 * relative to the view, projected to offsets from the screen's centre, clamped to the edge where
 * asked, and drawn through the placement code. Facts about the ridden vehicle come from installed
 * hooks, without which reticles and hints stay hidden. The reset belongs before the first draw,
 * since a zeroed record names entity 0 rather than none.
 */
#include "cgame/cg_vehicle_hud.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "bgame/bg_player_state.h"
#include "cgame/cg_draw2d.h"
#include "cgame/cg_media.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "core/dvars/dvar.h"
#include "core/hook_records.h"
#include "core/math/math_angles.h"
#include "core/math/math_vector.h"
#include "core/text/info_string.h"
#include "core/text/localize.h"
#include "renderer/r_public.h"

namespace {

CgVehicleHudHooks hooks{};
// Record i belongs to configstring CG_CS_VEHICLE_HUD_TARGETS + i; an entity number above the last
// real one marks a free record.
VehicleHudTarget targets[CG_VEHICLE_HUD_TARGET_COUNT];
static_assert(CG_MAX_LOCAL_CLIENTS == 2);
CgVehicleReticleLock locks[CG_MAX_LOCAL_CLIENTS];
// Position (x, y) and velocity (x, y) of the bouncing diamond.
float diamonds[CG_MAX_LOCAL_CLIENTS][4];
uint32_t diamondSeed = 0x2545f491u;

// The HUD's item codes for a rectangle relative to the screen's centre.
constexpr int32_t ALIGN_CENTER = 2;
// Material image track of the target materials.
constexpr int32_t TARGET_MATERIAL_TRACK = 7;
// Text lines of the control hints are this far apart beyond the text height.
constexpr float HINT_LINE_GAP = 6.0f;
// The height of a line of text at scale 1 on the virtual screen.
constexpr float TEXT_HEIGHT_AT_SCALE_1 = 48.0f;
// A target drawn within this long of its last draw is smoothed.
constexpr int32_t TARGET_SMOOTH_MS = 100;
constexpr float WHITE[4] = {1.0f, 1.0f, 1.0f, 1.0f};
// Media places of the vehicle HUD's materials.
constexpr int32_t MEDIA_CENTER_CIRCLE = 0;
constexpr int32_t MEDIA_MOVING_CIRCLE = 1;
constexpr int32_t MEDIA_LINE = 2;
constexpr int32_t MEDIA_DIAMOND = 3;

struct HudDvars {
  dvar* centerCircle;
  dvar* movingCircle;
  dvar* centerCircleBuffer;
  dvar* movingCircleBuffer;
  dvar* lineWidth;
  dvar* pipWhenFreelooking;
  dvar* targetSize;
  dvar* clampLeft;
  dvar* clampRight;
  dvar* clampTop;
  dvar* clampBottom;
  dvar* diamondSize;
  dvar* bouncingRadius;
  dvar* bouncingSpeed;
};
HudDvars dv{};

float value(const dvar* d, float fallback) { return d ? d->current.value : fallback; }

void clearTarget(VehicleHudTarget* t) {
  *t = VehicleHudTarget{};
  t->entityNum = CG_VEHICLE_HUD_NO_ENTITY;
  t->material = t->offscreenMaterial = -1;
  t->entityRadius = -1.0f;
  t->minSize = t->maxSize = -1;
  t->delay = -1.0f;
  t->lastPos[0] = t->lastPos[1] = CG_VEHICLE_HUD_UNDRAWN;
  t->drawState = -1;
}

const ClientGameState* state(int32_t lc) { return CG_GetClientGameState(lc); }

// The material of a target's index (1..127: configstring 5167 + n).
const Material* targetMaterial(int32_t index) {
  if (index < 1 || index > CG_VEHICLE_HUD_MATERIAL_LAST) return nullptr;
  const char* name = CG_GetConfigString(CG_CS_VEHICLE_HUD_MATERIALS + index);
  if (!name || !name[0]) return nullptr;
  return R_RegisterMaterial(name, TARGET_MATERIAL_TRACK);
}

const Material* hudMaterial(int32_t place) {
  const CgMedia* media = CG_GetMedia();
  return media ? media->vehicleHudMaterials[place] : nullptr;
}

// A rectangle relative to the screen's centre, drawn by the item's codes.
void drawPic(const CgVehicleHudItem& item, float x, float y, float w, float h, float s0, float t0, float s1,
             float t1, const float* color, const Material* material) {
  const ScreenPlacement* p = CG_GetActivePlacement(0);
  CG_DrawStretchPic(p, x, y, w, h, item.horzAlign, item.vertAlign, s0, t0, s1, t1, color, material);
}

// A piece of a marker: unrotated it is the plain picture; turned, its
// centre turns about the marker's centre and the picture by the angle.
void drawPiece(const CgVehicleHudItem& item, float x, float y, float w, float h, float s0, float t0, float s1,
               float t1, float angle, const float* centre, const float* color, const Material* material) {
  if (angle == 0.0f) {
    drawPic(item, x, y, w, h, s0, t0, s1, t1, color, material);
    return;
  }
  // The turn is done in virtual units and only then placed on the physical screen. With y growing
  // downwards a positive angle turns clockwise: at 90 degrees a piece centred 10 units right of
  // the marker's centre ends 10 units below it.
  const float rad = angle * std::numbers::pi_v<float> / 180.0f;
  const float cs = std::cos(rad), sn = std::sin(rad);
  const float px = x + w * 0.5f - centre[0], py = y + h * 0.5f - centre[1];
  float nx = centre[0] + px * cs - py * sn - w * 0.5f;
  float ny = centre[1] + px * sn + py * cs - h * 0.5f;
  CG_PlaceRect(CG_GetActivePlacement(0), &nx, &ny, &w, &h, item.horzAlign, item.vertAlign);
  CG_DrawStretchPicPhysicalExt(nx, ny, w, h, s0, t0, s1, t1, angle, color, material);
}

void drawCentred(const CgVehicleHudItem& item, const float* centre, float size, const float* color,
                 const Material* material) {
  drawPic(item, centre[0] - size * 0.5f, centre[1] - size * 0.5f, size, size, 0.0f, 0.0f, 1.0f, 1.0f, color,
          material);
}

// A line of width w from a to b.
void drawLine(const CgVehicleHudItem& item, const float* a, const float* b, float width, const float* color,
              const Material* material) {
  float d[2] = {b[0] - a[0], b[1] - a[1]};
  const float len = std::sqrt(d[0] * d[0] + d[1] * d[1]);
  if (len <= 0.0f) return;
  // Half the width along the line's normal: from (0, 0) to (10, 0) with width 8 it is (0, 4),
  // giving corners at y 4 and -4.
  const float n[2] = {-d[1] / len * width * 0.5f, d[0] / len * width * 0.5f};
  CgQuadCorners q{};
  const float corners[4][4] = {{a[0] + n[0], a[1] + n[1], 0.0f, 0.0f},
                               {b[0] + n[0], b[1] + n[1], 1.0f, 0.0f},
                               {b[0] - n[0], b[1] - n[1], 1.0f, 1.0f},
                               {a[0] - n[0], a[1] - n[1], 0.0f, 1.0f}};
  std::memcpy(q.v, corners, sizeof(corners));
  const float rect[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  CG_DrawQuadPicAlt(CG_GetActivePlacement(0), q, item.horzAlign, item.vertAlign, rect, color, material);
}

// The text placed at the item's rectangle and offsets, wrapped into the
// rectangle's width.
void drawText(const CgVehicleHudItem& item, const char* text, float y, const float* color) {
  if (!text || !text[0]) return;
  const float scale = R_NormalizedTextScale(item.font, item.textScale);
  const float lineHeight = TEXT_HEIGHT_AT_SCALE_1 * scale;
  const char* at = text;
  float lineY = item.y + item.textY + y;
  for (int32_t lines = 0; *at && lines < 16; ++lines) {
    const int32_t room = int32_t(std::strlen(at));
    int32_t n = R_TextLineWrapPosition(at, room, int32_t(item.w), item.font, scale);
    // Without a usable break position the rest goes out as one line, since a count of 0 would draw
    // the same text again without advancing.
    if (n <= 0) n = room;
    float x = item.x + item.textX, ly = lineY, w = item.w, h = lineHeight;
    CG_PlaceRect(CG_GetActivePlacement(0), &x, &ly, &w, &h, item.horzAlign, item.vertAlign);
    R_AddCmdDrawText(at, n, item.font, x, ly, scale, scale, 0.0f, color, item.textStyle);
    at += n;
    lineY += lineHeight;
  }
}

const char* localized(const char* reference) { return Loc_LocalizeTextMessage(reference, "vehicle message", 0); }

// Clears the output before anything can fail, so a caller is not left with stale data. It succeeds
// only while the predicted player sits in a vehicle seat and the hook confirms the vehicle.
bool playerVehicle(int32_t lc, CgVehicleHudVehicle* out) {
  *out = CgVehicleHudVehicle{};
  const ClientGameState* cgs = state(lc);
  if (!cgs || !(cgs->predictedPlayerState.eFlags & EF_VEHICLE_SEAT)) return false;
  return hooks.playerVehicle && hooks.playerVehicle(lc, out);
}

const VehicleHudTarget* targetOfEntity(int32_t entityNum) {
  for (const VehicleHudTarget& t : targets)
    if (t.entityNum == entityNum) return &t;
  return nullptr;
}

// A target's point relative to the view: the entity's origin plus the
// record's offset.
bool targetPoint(const ClientGameState* cgs, int32_t entityNum, const float* offset, float* out) {
  if (entityNum < 0 || entityNum > CG_VEHICLE_HUD_LAST_REAL_ENTITY) return false;
  const ClientEntity* cent = CG_GetEntity(entityNum);
  if (!cent) return false;
  for (int32_t i = 0; i < 3; ++i)
    out[i] = cent->lerpOrigin[i] + (offset ? offset[i] : 0.0f) - cgs->refdef.origin[i];
  return true;
}

float random01() {
  diamondSeed = diamondSeed * 1664525u + 1013904223u;
  // The top 24 bits over 2^24 give 0 up to but not including 1, and 24 bits fit a float exactly.
  return float(diamondSeed >> 8) / float(1u << 24);
}

bool adsSightShowsTarget(const PlayerState& ps) {
  // Only a fully raised sight counts; 0.99 still fails. Without the weaponSightMode hook the
  // answer is false, so targets marked ADS-only stay hidden.
  if (ps.adsFraction != 1.0f) return false;
  if (ps.eFlags & (EF_TURRET_OR_VEHICLE_WEAPON | EF_VEHICLE_SEAT)) return false;
  return hooks.weaponSightMode && hooks.weaponSightMode(ps.weapon) == 1;
}

// The screen size of a target from its entity (half width and height);
// false when it cannot be worked out (the default size stays).
bool targetHalfSize(int32_t lc, const ClientGameState* cgs, const VehicleHudTarget& t, const float* point,
                    const float* screen, float* half) {
  if (t.flags & VEH_TARGET_SIZE_FROM_BOUNDS) {
    float mins[3], maxs[3];
    if (!hooks.modelBounds || !hooks.modelBounds(t.entityNum, mins, maxs)) return false;
    // Used without a null check: CG_DrawVehicleTargets has already found this entity.
    const ClientEntity* cent = CG_GetEntity(t.entityNum);
    Axis axis;
    AnglesToAxis(cent->lerpAngles, axis);
    float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
    for (int32_t c = 0; c < 8; ++c) {
      // The three bits of c pick the side on each axis: c = 5 takes maxs x, mins y and maxs z.
      const float local[3] = {(c & 1) ? maxs[0] : mins[0], (c & 2) ? maxs[1] : mins[1], (c & 4) ? maxs[2] : mins[2]};
      float corner[3];
      for (int32_t i = 0; i < 3; ++i)
        corner[i] = cent->lerpOrigin[i] - cgs->refdef.origin[i] + local[0] * axis[0][i] + local[1] * axis[1][i] +
                    local[2] * axis[2][i];
      float s[2];
      // One corner behind the view gives no usable extent, so the whole measurement fails and the
      // default size is used.
      if (!CG_WorldPosToScreenPos(lc, corner, s)) return false;
      for (int32_t i = 0; i < 2; ++i) {
        lo[i] = std::min(lo[i], s[i]);
        hi[i] = std::max(hi[i], s[i]);
      }
    }
    half[0] = (hi[0] - lo[0]) * 0.5f;
    half[1] = (hi[1] - lo[1]) * 0.5f;
    return true;
  }
  if (t.entityRadius <= 0.0f) return false;
  float side[3];
  // Moves the point sideways by the radius and projects it again; the distance between both on the
  // screen is the half size, so the marker shrinks as the target recedes.
  for (int32_t i = 0; i < 3; ++i) side[i] = point[i] + cgs->refdef.axis[1][i] * t.entityRadius;
  float s[2];
  if (!CG_WorldPosToScreenPos(lc, side, s)) return false;
  const float d = std::sqrt((s[0] - screen[0]) * (s[0] - screen[0]) + (s[1] - screen[1]) * (s[1] - screen[1]));
  half[0] = half[1] = d;
  return true;
}

}  // namespace

void CG_SetVehicleHudHooks(const CgVehicleHudHooks* row) { hooks = row ? *row : CgVehicleHudHooks{}; }

namespace {
const HookRecordRegistration CG_VEHICLE_HUD_HOOKS_RECORD{
    "CgVehicleHudHooks", [] { return hookRecord(&hooks); },
    HOOK_MEMBERS(CgVehicleHudHooks,
                 HOOK_NEEDED(playerVehicle),
                 HOOK_UNOWNED(weaponSightMode),
                 HOOK_UNOWNED(modelBounds))};
}  // namespace

VehicleHudTarget* CG_GetVehicleHudTarget(int32_t index) {
  return index >= 0 && index < CG_VEHICLE_HUD_TARGET_COUNT ? &targets[index] : nullptr;
}

const CgVehicleReticleLock* CG_GetVehicleReticleLock(int32_t lc) {
  return lc >= 0 && lc < CG_MAX_LOCAL_CLIENTS ? &locks[lc] : nullptr;
}

float* CG_GetBouncingDiamondState(int32_t lc) {
  return lc >= 0 && lc < CG_MAX_LOCAL_CLIENTS ? diamonds[lc] : nullptr;
}

void CG_ResetVehicleHud() {
  for (VehicleHudTarget& t : targets) clearTarget(&t);
  for (int32_t lc = 0; lc < CG_MAX_LOCAL_CLIENTS; ++lc) {
    CG_ClearVehicleReticleLock(lc);
    std::memset(diamonds[lc], 0, sizeof(diamonds[lc]));
  }
}

// Each default is repeated as the fallback in the matching value() call, so change both together.
void CG_RegisterVehicleHudDvars() {
  dv.centerCircle = Dvar_RegisterFloat("vehHudReticlePipOnAStickCenterCircle", 8.0f, 0.01f, 10000.0f, 0);
  dv.movingCircle = Dvar_RegisterFloat("vehHudReticlePipOnAStickMovingCircle", 32.0f, 0.01f, 10000.0f, 0);
  dv.centerCircleBuffer =
      Dvar_RegisterFloat("vehHudReticlePipOnAStickCenterCircleBuffer", 0.25f, -10000.0f, 10000.0f, 0);
  dv.movingCircleBuffer = Dvar_RegisterFloat("vehHudReticlePipOnAStickMovingCircleBuffer", 1.0f, -10000.0f, 10000.0f, 0);
  dv.lineWidth = Dvar_RegisterFloat("vehHudLineWidth", 8.0f, 0.01f, 10000.0f, 0);
  dv.pipWhenFreelooking = Dvar_RegisterBool("vehHudDrawPipOnStickWhenFreelooking", true, 0);
  dv.targetSize = Dvar_RegisterFloat("vehHudTargetSize", 30.0f, 0.01f, 10000.0f, 64);
  dv.clampLeft = Dvar_RegisterFloat("vehHudTargetScreenEdgeClampBufferLeft", 0.0f, -10000.0f, 10000.0f, 64);
  dv.clampRight = Dvar_RegisterFloat("vehHudTargetScreenEdgeClampBufferRight", 0.0f, -10000.0f, 10000.0f, 64);
  dv.clampTop = Dvar_RegisterFloat("vehHudTargetScreenEdgeClampBufferTop", 0.0f, -10000.0f, 10000.0f, 64);
  dv.clampBottom = Dvar_RegisterFloat("vehHudTargetScreenEdgeClampBufferBottom", 0.0f, -10000.0f, 10000.0f, 64);
  dv.diamondSize = Dvar_RegisterFloat("vehHudReticleBouncingDiamondSize", 24.0f, 0.0f, 1000000.0f, 64);
  dv.bouncingRadius = Dvar_RegisterFloat("vehHudReticleBouncingRadius", 80.0f, 0.0f, 1000000.0f, 64);
  dv.bouncingSpeed = Dvar_RegisterFloat("vehHudReticleBouncingSpeed", 300.0f, 0.0f, 1000000.0f, 64);
}

// Rebuilds one record from its configstring. Keys that are absent or malformed fall back to their
// "not given" value, so a filled string keeps nothing of the previous one except the smoothing
// memory, and that only while the entity stays the same.
void CG_ParseVehicleHudTarget(int32_t, int32_t index) {
  VehicleHudTarget* t = CG_GetVehicleHudTarget(index - CG_CS_VEHICLE_HUD_TARGETS);
  if (!t) return;
  const char* info = CG_GetConfigString(index);
  // An emptied string only frees the record; the other fields may stay, as drawing skips it by the
  // entity number.
  if (!info || !info[0]) {
    t->entityNum = CG_VEHICLE_HUD_NO_ENTITY;
    return;
  }
  // "ent": a real entity (0..3997); anything else, or nothing, is none.
  uint16_t entity = CG_VEHICLE_HUD_NO_ENTITY;
  long long n = 0;
  char tail = 0;
  // The trailing %c makes "12x" count as two conversions and so fail, while "12" gives one. The
  // value is read wide, so 70000 is refused instead of wrapping into a small uint16_t.
  if (std::sscanf(Info_ValueForKey(info, "ent"), "%lld%c", &n, &tail) == 1 && n >= 0 &&
      n <= CG_VEHICLE_HUD_LAST_REAL_ENTITY)
    entity = uint16_t(n);
  // A new entity must not glide in from the old one's place, so the drawing memory is forgotten.
  if (entity != t->entityNum) {
    t->drawState = -1;
    t->lastSize[0] = t->lastSize[1] = 0.0f;
    t->lastDrawTime = 0;
    t->countdown = 0.0f;
    t->lastPos[0] = t->lastPos[1] = CG_VEHICLE_HUD_UNDRAWN;
  }
  t->entityNum = entity;

  float v[4];
  if (std::sscanf(Info_ValueForKey(info, "offs"), "%f %f %f", &v[0], &v[1], &v[2]) == 3) {
    std::memcpy(t->offset, v, sizeof(t->offset));
  } else {
    t->offset[0] = t->offset[1] = t->offset[2] = 0.0f;
  }
  int32_t i = 0;
  t->material = std::sscanf(Info_ValueForKey(info, "mat"), "%d", &i) == 1 ? i : -1;
  t->offscreenMaterial = std::sscanf(Info_ValueForKey(info, "offmat"), "%d", &i) == 1 ? i : -1;
  t->entityRadius = std::sscanf(Info_ValueForKey(info, "entradius"), "%f", &v[0]) == 1 ? v[0] : -1.0f;
  t->minSize = std::sscanf(Info_ValueForKey(info, "minsize"), "%d", &i) == 1 ? i : -1;
  t->maxSize = std::sscanf(Info_ValueForKey(info, "maxsize"), "%d", &i) == 1 ? i : -1;
  int32_t d[4];
  // All four numbers or none: "250 500 20 40" gives a delay of 0.25, a lock time of 0.5 s, a lock
  // distance of 20 and a snap distance of 40. A positive snap distance read here also releases a
  // marker that CG_DrawVehicleTarget was holding.
  if (std::sscanf(Info_ValueForKey(info, "delay"), "%i %i %i %i", &d[0], &d[1], &d[2], &d[3]) == 4) {
    t->delay = float(d[0]) * 0.001f;
    t->lockTime = float(d[1]) * 0.001f;
    t->lockDistance = float(d[2]);
    t->snapDistance = float(d[3]);
  } else {
    t->delay = -1.0f;
    t->lockTime = t->lockDistance = t->snapDistance = 0.0f;
  }
  int32_t c[3];
  if (std::sscanf(Info_ValueForKey(info, "color"), "%d %d %d", &c[0], &c[1], &c[2]) == 3) {
    for (int32_t k = 0; k < 3; ++k) t->color[k] = float(c[k]) / 255.0f;
    t->color[3] = 1.0f;
  } else {
    t->color[0] = t->color[1] = t->color[2] = t->color[3] = 0.0f;
  }
  t->flags = std::sscanf(Info_ValueForKey(info, "flags"), "%d", &i) == 1 ? i : 0;
}

void CG_ClearVehicleReticleLock(int32_t lc) {
  if (lc < 0 || lc >= CG_MAX_LOCAL_CLIENTS) return;
  locks[lc] = CgVehicleReticleLock{CG_VEHICLE_HUD_NO_ENTITY, 0, 0};
}

// The value is the lock's duration and the time its start: the diamond reticle uses them as (now -
// time) / value.
void CG_SetVehicleReticleLock(int32_t lc, int32_t entityNum, int32_t value, int32_t time) {
  if (lc < 0 || lc >= CG_MAX_LOCAL_CLIENTS) return;
  locks[lc] = CgVehicleReticleLock{uint16_t(entityNum), value, time};
}

// Takes a point relative to the view origin and gives an offset from the screen's centre in
// virtual units, x right and y down. With a half width of 320 and a half-angle tangent of 1, a
// point 100 ahead and 50 to the right lands at x = 50 / 100 * 320 = 160. The output may already be
// written when the result is false.
bool CG_WorldPosToScreenPos(int32_t lc, const float* d, float* out) {
  const ClientGameState* cgs = state(lc);
  if (!cgs) return false;
  const ViewDefinition& v = cgs->refdef;
  const float f = Vec3Dot(d, v.axis[0]);
  // Written as negated comparisons so that a NaN is refused too.
  if (!(f > 0.0f) || !(v.tanHalfFovX > 0.0f) || !(v.tanHalfFovY > 0.0f)) return false;
  const CgPlacementMetrics m = CG_GetPlacementMetrics(CG_GetActivePlacement(lc));
  const float hw = m.viewportSize[0] * m.scaleToVirtual[0] * 0.5f;
  const float hh = m.viewportSize[1] * m.scaleToVirtual[1] * 0.5f;
  out[0] = -Vec3Dot(d, v.axis[1]) / (f * v.tanHalfFovX) * hw;
  out[1] = -Vec3Dot(d, v.axis[2]) / (f * v.tanHalfFovY) * hh;
  return std::isfinite(out[0]) && std::isfinite(out[1]);
}

// Returns the edge that was hit: 0 none, 1 top, 2 bottom, 3 right, 4 left. Both coordinates are
// scaled by the same factor, so the point slides along its line to the centre and keeps its
// bearing. With limits of 300 and 200, (600, 500) becomes (300, 250) and then (240, 200), and the
// result is 2: top and bottom are tested last and win.
int32_t CG_ClampToScreenEdge(int32_t lc, float* p) {
  const CgPlacementMetrics m = CG_GetPlacementMetrics(CG_GetActivePlacement(lc));
  const float hw = m.viewportSize[0] * m.scaleToVirtual[0] * 0.5f;
  const float hh = m.viewportSize[1] * m.scaleToVirtual[1] * 0.5f;
  const float sub = m.subScreenLeft * m.scaleToVirtual[0];
  const float minX = std::max(m.safeMinVirtual[0], 2.0f * hw - m.safeMaxVirtual[0]);
  const float minY = std::max(m.safeMinVirtual[1], 2.0f * hh - m.safeMaxVirtual[1]);
  // The dvars can only widen the margin: with a safe margin of 32 and no sub-screen offset, a
  // buffer of 0 leaves 32 and one of 50 gives 50.
  const float left = std::max(value(dv.clampLeft, 0.0f) + sub, minX);
  const float right = std::max(value(dv.clampRight, 0.0f) + sub, minX);
  const float top = std::max(value(dv.clampTop, 0.0f), minY);
  const float bottom = std::max(value(dv.clampBottom, 0.0f), minY);
  const float loX = left - hw, hiX = hw - right, loY = top - hh, hiY = hh - bottom;
  int32_t code = 0;
  if (p[0] < loX) {
    const float k = loX / p[0];
    p[0] = loX;
    p[1] *= k;
    code = 4;
  } else if (p[0] > hiX) {
    const float k = hiX / p[0];
    p[0] = hiX;
    p[1] *= k;
    code = 3;
  }
  if (p[1] < loY) {
    const float k = loY / p[1];
    p[1] = loY;
    p[0] *= k;
    return 1;
  }
  if (p[1] > hiY) {
    const float k = hiY / p[1];
    p[1] = hiY;
    p[0] *= k;
    return 2;
  }
  return code;
}

void CG_DrawVehicleBoostHint(int32_t lc, const CgVehicleHudItem& item, const float* color) {
  CgVehicleHudVehicle veh;
  if (!playerVehicle(lc, &veh) || !veh.boost) return;
  drawText(item, localized("PLATFORM_VEH_BOOST"), 0.0f, color ? color : WHITE);
}

void CG_DrawVehicleControlHints(int32_t lc, const CgVehicleHudItem& item, const float* color) {
  CgVehicleHudVehicle veh;
  if (!playerVehicle(lc, &veh) || !veh.controlHints) return;
  const float step = TEXT_HEIGHT_AT_SCALE_1 * R_NormalizedTextScale(item.font, item.textScale) + HINT_LINE_GAP;
  const char* lines[3] = {"PLATFORM_VEH_THROTTLE", "PLATFORM_VEH_BRAKE", "PLATFORM_VEH_FIRE"};
  for (int32_t i = 0; i < 3; ++i) drawText(item, localized(lines[i]), step * float(i), color ? color : WHITE);
}

void CG_DrawVehicleReticle(int32_t lc, const CgVehicleHudItem& item, const float* color) {
  CgVehicleHudVehicle veh;
  if (!playerVehicle(lc, &veh) || veh.weapon == 0) return;
  if (veh.reticleType == 1) CG_DrawPipOnAStickReticle(lc, item, color);
  else if (veh.reticleType == 2) CG_DrawBouncingDiamondReticle(lc, item, color);
}

// Moves a diamond that wanders inside a circle and closes in on a locked target. Its position and
// velocity live in the client's state between frames, so each call advances the motion by one
// frame; calling it twice in a frame would double the speed.
void CG_DrawBouncingDiamondReticle(int32_t lc, const CgVehicleHudItem& item, const float* color) {
  const ClientGameState* cgs = state(lc);
  float* d = CG_GetBouncingDiamondState(lc);
  if (!cgs || !d) return;
  const CgVehicleReticleLock& lock = locks[lc];
  float radius = value(dv.bouncingRadius, 80.0f);
  float target[2] = {0.0f, 0.0f};
  if (lock.entityNum != CG_VEHICLE_HUD_NO_ENTITY) {
    const VehicleHudTarget* rec = targetOfEntity(lock.entityNum);
    float point[3];
    // A failed projection can leave partial values in target, so it is put back to the centre.
    if (targetPoint(cgs, lock.entityNum, rec ? rec->offset : nullptr, point) &&
        !CG_WorldPosToScreenPos(lc, point, target))
      target[0] = target[1] = 0.0f;
    // f is the lock's progress. With a value of 1000 and 250 ms gone it is 0.25: a radius of 80
    // falls to 60 and the circle's centre has moved half way, as the pull runs at double rate and
    // is complete at 0.5. A value of 0 locks at once and avoids the division.
    float f = lock.value == 0 ? 1.0f : float(cgs->time - lock.time) / float(lock.value);
    f = std::clamp(f, 0.0f, 1.0f);
    radius -= f * radius;
    const float pull = std::clamp(2.0f * f, 0.0f, 1.0f);
    target[0] *= pull;
    target[1] *= pull;
  }
  if (radius == 0.0f) {
    d[0] = target[0];
    d[1] = target[1];
  } else {
    const float off[2] = {d[0] - target[0], d[1] - target[1]};
    const bool still = d[2] == 0.0f && d[3] == 0.0f;
    // A new direction is chosen at the start and whenever the diamond is outside the circle;
    // inside it flies straight on.
    if (still || off[0] * off[0] + off[1] * off[1] > radius * radius) {
      const float a = random01() * 2.0f * std::numbers::pi_v<float>;
      const float speed = value(dv.bouncingSpeed, 300.0f);
      float v[2] = {std::sin(a) * speed, std::cos(a) * speed};
      float best[2] = {v[0], v[1]};
      float bestDot = v[0] * off[0] + v[1] * off[1];
      // Tries the random direction and its three quarter turns and keeps the one pointing most
      // against the offset, so it heads inwards within 45 degrees. With an offset of (80, 0) and a
      // first try of (0, 300) the choice is (-300, 0).
      for (int32_t r = 1; r < 4; ++r) {
        const float nv[2] = {-v[1], v[0]};
        v[0] = nv[0];
        v[1] = nv[1];
        const float dot = v[0] * off[0] + v[1] * off[1];
        if (dot < bestDot) {
          bestDot = dot;
          best[0] = v[0];
          best[1] = v[1];
        }
      }
      d[2] = best[0];
      d[3] = best[1];
    }
    const float seconds = float(cgs->frameTime) * 0.001f;
    d[0] += d[2] * seconds;
    d[1] += d[3] * seconds;
  }
  if (const Material* m = hudMaterial(MEDIA_DIAMOND))
    drawCentred(item, d, value(dv.diamondSize, 24.0f), color ? color : WHITE, m);
}

void CG_DrawPipOnAStickReticle(int32_t lc, const CgVehicleHudItem& item, const float* color) {
  const ClientGameState* cgs = state(lc);
  CgVehicleHudVehicle veh;
  if (!cgs || !playerVehicle(lc, &veh) || !veh.hasMuzzle) return;
  if (dv.pipWhenFreelooking && !dv.pipWhenFreelooking->current.enabled &&
      !(cgs->predictedPlayerState.eFlags & (1u << 24)))
    return;
  const ClientEntity* cent = CG_GetEntity(veh.entityNum);
  if (!cent) return;
  float pa[2], pb[2];
  // A bare direction, without the muzzle's position, projects as a point infinitely far along the
  // barrel; this places the centre circle.
  if (!CG_WorldPosToScreenPos(lc, veh.muzzleAxis[0], pa)) return;
  float ahead[3];
  // The second point lies weaponRange ahead of the vehicle's own origin, so the camera's distance
  // from the vehicle sets it apart from the first.
  for (int32_t i = 0; i < 3; ++i)
    ahead[i] = cent->lerpOrigin[i] + veh.muzzleAxis[0][i] * veh.weaponRange - cgs->refdef.origin[i];
  if (!CG_WorldPosToScreenPos(lc, ahead, pb)) return;
  const float c = value(dv.centerCircle, 8.0f) * 0.5f;
  const float m = value(dv.movingCircle, 32.0f) * 0.5f;
  const float cb = value(dv.centerCircleBuffer, 0.25f);
  const float mb = value(dv.movingCircleBuffer, 1.0f);
  const float dir[2] = {pb[0] - pa[0], pb[1] - pa[1]};
  const float len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1]);
  const float* col = color ? color : WHITE;
  // The line is drawn only if a gap remains between the circles. The defaults give radii of 4 and
  // 16 less buffers of 0.25 and 1, so it appears beyond 18.75 units, running from 3.75 past the
  // first centre to 15 short of the second.
  if (len > c + m - cb - mb && len > 0.0f) {
    const float u[2] = {dir[0] / len, dir[1] / len};
    const float a[2] = {pa[0] + u[0] * (c - cb), pa[1] + u[1] * (c - cb)};
    const float b[2] = {pb[0] + u[0] * (mb - m), pb[1] + u[1] * (mb - m)};
    drawLine(item, a, b, value(dv.lineWidth, 8.0f), col, hudMaterial(MEDIA_LINE));
  }
  drawCentred(item, pa, 2.0f * c, col, hudMaterial(MEDIA_CENTER_CIRCLE));
  drawCentred(item, pb, 2.0f * m, col, hudMaterial(MEDIA_MOVING_CIRCLE));
}

// Smooths one marker, remembers where it was drawn and draws it. The sign of snapDistance is the
// state kept between frames: positive follows the target, negative holds the marker still.
void CG_DrawVehicleTarget(int32_t, const CgVehicleHudItem& item, const float* color, const Material* material,
                          const float* rectIn, VehicleHudTarget* t, int32_t flags, int32_t time, float rotation) {
  if (!rectIn || !t) return;
  float r[4] = {rectIn[0] - rectIn[2], rectIn[1] - rectIn[3], rectIn[2] * 2.0f, rectIn[3] * 2.0f};
  const float w = t->delay;
  const float c = t->lockTime;
  const float lockDistance = t->lockDistance;
  float s = t->snapDistance;
  const bool remembered = t->lastPos[0] != CG_VEHICLE_HUD_UNDRAWN;
  const int32_t since = time - t->lastDrawTime;
  // A marker not drawn in the last 100 ms, or when time ran backwards, jumps to its new place
  // instead of blending.
  if ((w > 0.0f || s != 0.0f) && remembered && since >= 0 && since < TARGET_SMOOTH_MS) {
    float blend = std::max(w, 0.0f);
    if (s != 0.0f) {
      const float dx = r[0] - t->lastPos[0], dy = r[1] - t->lastPos[1];
      const float dist = std::sqrt(dx * dx + dy * dy);
      // A following marker within lockDistance of its last place counts lockTime down and then is
      // held; a lockTime of 0 holds it at once. It stays held until the target is snapDistance
      // away. With distances of 20 and 40, movement under 20 lets it settle and 40 or more frees
      // it.
      if (dist < std::fabs(s)) {
        if (dist < lockDistance && s > 0.0f) {
          if (c > 0.0f) {
            if (t->countdown > 0.0f) t->countdown = std::max(0.0f, t->countdown - float(since) * 0.001f);
            else t->countdown = c;
          }
          if (t->countdown == 0.0f) s = -s;
        }
        if (s < 0.0f) blend = 1.0f;
      } else {
        s = std::fabs(s);
      }
    }
    const float last[4] = {t->lastPos[0], t->lastPos[1], t->lastSize[0], t->lastSize[1]};
    // The delay is the weight of the old place: with 0.25, a last x of 100 and a new x of 200 give
    // 175. A held marker has weight 1 and does not move or change size.
    for (int32_t i = 0; i < 4; ++i) r[i] = blend * last[i] + (1.0f - blend) * r[i];
  }
  t->snapDistance = s;
  t->lastDrawTime = time;
  if (!(s < 0.0f)) {
    t->lastPos[0] = r[0];
    t->lastPos[1] = r[1];
  }
  t->lastSize[0] = r[2];
  t->lastSize[1] = r[3];

  const float* col = (flags & VEH_TARGET_OWN_COLOR) ? t->color : (color ? color : WHITE);
  const float centre[2] = {r[0] + r[2] * 0.5f, r[1] + r[3] * 0.5f};
  if (flags & VEH_TARGET_STRETCHED) {
    drawPiece(item, r[0], r[1], r[2], r[3], 0.0f, 0.0f, 1.0f, 1.0f, rotation, centre, col, material);
    return;
  }
  // The 3 x 3 grid: corners, then (unless corners only) the edges.
  const float pw = r[2] / 3.0f, ph = r[3] / 3.0f;
  // The corners come first, so that stopping after four leaves out the edges; the middle cell is
  // in neither. Cell (2, 0) covers the right third of the width and the top third of the height,
  // in the marker and in the texture.
  constexpr int32_t CELLS[8][2] = {{0, 0}, {2, 0}, {0, 2}, {2, 2}, {1, 0}, {1, 2}, {0, 1}, {2, 1}};
  const int32_t pieces = (flags & VEH_TARGET_CORNERS_ONLY) ? 4 : 8;
  for (int32_t k = 0; k < pieces; ++k) {
    const float cx = float(CELLS[k][0]), cy = float(CELLS[k][1]);
    drawPiece(item, r[0] + cx * pw, r[1] + cy * ph, pw, ph, cx / 3.0f, cy / 3.0f, (cx + 1.0f) / 3.0f,
              (cy + 1.0f) / 3.0f, rotation, centre, col, material);
  }
}

void CG_DrawVehicleTargets(int32_t lc, const CgVehicleHudItem& item, const float* color) {
  const ClientGameState* cgs = state(lc);
  if (!cgs) return;
  const PlayerState& ps = cgs->predictedPlayerState;
  for (VehicleHudTarget& t : targets) {
    if (t.entityNum > CG_VEHICLE_HUD_LAST_REAL_ENTITY) continue;
    if ((t.flags & VEH_TARGET_ADS_ONLY) && !adsSightShowsTarget(ps)) continue;
    if (ps.clientNum == 0 && (t.flags & VEH_TARGET_HIDE_CLIENT0)) continue;
    if (ps.clientNum == 1 && (t.flags & VEH_TARGET_HIDE_CLIENT1)) continue;
    const ClientEntity* cent = CG_GetEntity(t.entityNum);
    if (!cent || !cent->inUse) continue;
    float point[3];
    if (!targetPoint(cgs, t.entityNum, t.offset, point)) continue;
    float screen[2];
    if (!CG_WorldPosToScreenPos(lc, point, screen)) continue;
    int32_t edge = 0;
    if (t.offscreenMaterial != -1) edge = CG_ClampToScreenEdge(lc, screen);
    float rotation = 0.0f;
    // The offscreen picture is drawn unturned at the top edge, and turning it clockwise by 90, 180
    // or 270 degrees fits the right, bottom and left edges.
    if (edge == 2) rotation = 180.0f;
    else if (edge == 3) rotation = 90.0f;
    else if (edge == 4) rotation = 270.0f;
    const Material* material = targetMaterial(edge != 0 ? t.offscreenMaterial : t.material);
    if (!material) continue;
    const float defaultHalf = value(dv.targetSize, 30.0f) * 0.5f;
    float half[2] = {defaultHalf, defaultHalf};
    if (!targetHalfSize(lc, cgs, t, point, screen, half)) half[0] = half[1] = defaultHalf;
    // The marker's image is square here, so the aspect is 1; the limits
    // apply to the full size.
    float size = 2.0f * std::max(half[0], half[1]);
    // Both halves shrink by one factor to keep their ratio: halves of 60 and 30 are a size of 120,
    // and a maximum of 80 makes them 40 and 20.
    if (t.maxSize > 0 && size > float(t.maxSize)) {
      const float k = float(t.maxSize) / size;
      half[0] *= k;
      half[1] *= k;
      size = float(t.maxSize);
    }
    if (t.minSize > 0 && size < float(t.minSize)) {
      if (t.flags & VEH_TARGET_HIDE_BELOW_MIN) continue;
      const float k = size > 0.0f ? float(t.minSize) / size : 1.0f;
      half[0] = size > 0.0f ? half[0] * k : float(t.minSize) * 0.5f;
      half[1] = size > 0.0f ? half[1] * k : float(t.minSize) * 0.5f;
    }
    const float rect[4] = {screen[0], screen[1], half[0], half[1]};
    CG_DrawVehicleTarget(lc, item, color, material, rect, &t, t.flags, cgs->time, rotation);
  }
}

void CG_DrawTargetLockLines(int32_t lc, const CgVehicleHudItem& item, const float* color, const Material* material) {
  const ClientGameState* cgs = state(lc);
  if (!cgs) return;
  const PlayerTargetIndicator& lock = cgs->predictedPlayerState.targetIndicator;
  if (!(lock.flags & TARGET_INDICATOR_LOCKED)) return;
  const VehicleHudTarget* t = targetOfEntity(lock.entityNum);
  // The range test also rejects a lock on the no-entity number, which would otherwise match a free
  // record.
  if (!t || lock.entityNum > CG_VEHICLE_HUD_LAST_REAL_ENTITY) return;
  float point[3], screen[2];
  if (!targetPoint(cgs, t->entityNum, t->offset, point) || !CG_WorldPosToScreenPos(lc, point, screen)) return;
  // A target beyond the edge margins gets no lines: they would cross at the clamped place, not on
  // the target.
  if (CG_ClampToScreenEdge(lc, screen) != 0) return;
  const float* col = color ? color : WHITE;
  drawPic(item, screen[0] - 1.0f, -240.0f, 2.0f, 480.0f, 0.0f, 0.0f, 1.0f, 1.0f, col, material);
  drawPic(item, -320.0f, screen[1] - 1.0f, 640.0f, 2.0f, 0.0f, 0.0f, 1.0f, 1.0f, col, material);
}

// Later calls draw over earlier ones, so the reticle and the hints lie on top of the target
// markers.
void CG_DrawVehicleHud(int32_t lc) {
  CgVehicleHudItem item{};
  item.horzAlign = item.vertAlign = ALIGN_CENTER;
  item.x = -320.0f;
  item.y = -240.0f;
  item.w = 640.0f;
  item.h = 480.0f;
  item.textScale = 0.25f;
  CG_DrawVehicleTargets(lc, item, WHITE);
  CG_DrawTargetLockLines(lc, item, WHITE, hudMaterial(MEDIA_LINE));
  CG_DrawVehicleReticle(lc, item, WHITE);
  CG_DrawVehicleControlHints(lc, item, WHITE);
  CG_DrawVehicleBoostHint(lc, item, WHITE);
}
