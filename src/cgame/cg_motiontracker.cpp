// The motion tracker: activation and fade, the sweep and its pings, the
// blips' arcs, and the screen drawn on the view model as code-mesh quads.
#include "cgame/cg_motiontracker.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "cgame/cg_event_services.h"
#include "cgame/cg_frame_services.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_sound_play.h"
#include "core/dvars/dvar.h"
#include "core/hook_records.h"
#include "effects/fx_public.h"
#include "renderer/front/r_codemesh.h"
#include "renderer/r_public.h"
#include "sound/snd_public.h"

namespace {

// Keeps one tracker record per local client and turns the compass's actor list into fading blips
// on a small screen. Each frame CG_MotionTrackerUpdate handles switching on and off, widens
// existing blips as the view turns, advances the shared sweepFraction and pings the actors the
// ring has just passed. Those pings write the blip pairs and may sound the pong;
// CG_MotionTrackerDraw later reads the pairs, finds the screen from its tags and queues the quads.
// Drawing also stores the screen's aspect, which the next pings use to decide what is on screen.
// The outside world is reached through the hooks, whose members are tested before each call.
constexpr float PI = 3.14159265358979323846f;
// An actor counts as in front when it lies within 70 degrees either side of the view yaw, so the
// cone is 140 degrees wide.
constexpr float COS_70 = 0.342020143f;

struct TrackerDvars {
  dvar* range;
  dvar* sweepInterval;
  dvar* sweepSpeed;
  dvar* pingFadeTime;
  dvar* blurDuration;
  dvar* pingSize;
  dvar* centerX;
  dvar* centerY;
  dvar* pitchBase;
  dvar* pitchNearby;
  dvar* pitchAddPerEnemy;
};
TrackerDvars dv{};

struct TrackerMedia {
  bool registered;
  const SoundAliasList* ping;
  const SoundAliasList* pong;
  Material* background;
  Material* sweep;
  Material* enemy;
  Material* friendly;
  Material* defaultMaterial;
  const FxEffectDef* light;
};
TrackerMedia media{};

CgMotionTracker trackers[CG_MAX_LOCAL_CLIENTS]{};
// One fraction serves all the trackers: 0 is the ring at the player, 1 the end of the interval. It
// is also a state flag, since a switched-off tracker with fraction 0 has nothing left to animate.
float sweepFraction = 0.0f;
// The view origin of the last completed update, which the sweep test needs to tell which actors
// the ring had already passed.
float previousViewOrigin[2]{};
const CgMotionTrackerHooks NO_HOOKS{};
// Never null, so the code tests only the members. The caller's struct is pointed to, not copied,
// and must outlive its use here.
const CgMotionTrackerHooks* hooks = &NO_HOOKS;

constexpr const char* SCREEN_FX_TAG = "tag_motion_tracker_fx";

// The fallbacks in the accessors below match the defaults in CG_RegisterMotionTrackerDvars, so the
// tracker behaves the same before the dvars exist. Change both together.
float value(const dvar* d, float fallback) { return d ? d->current.value : fallback; }
float range() { return value(dv.range, 1300.0f); }
float interval() { return value(dv.sweepInterval, 3.5f); }
float speed() { return value(dv.sweepSpeed, 2000.0f); }
float fadeTime() { return value(dv.pingFadeTime, 3.0f); }
float pingSize() { return value(dv.pingSize, 0.2f); }
float centerX() { return value(dv.centerX, 0.0f); }
float centerY() { return value(dv.centerY, -0.37f); }

// fmod keeps the sign of its input, hence the correction: -30 becomes 330 and 725 becomes 5. Arc
// arithmetic relies on this to measure counter-clockwise from one angle to another.
float wrap360(float a) {
  a = std::fmod(a, 360.0f);
  if (a < 0.0f) a += 360.0f;
  return a;
}

// World radius of the ring. Fraction times interval is the time since the sweep began, so the ring
// grows at the sweep speed: with the defaults, fraction 0.1 is 0.35 s and 700 units.
float sweepRadius(float fraction) { return fraction * speed() * interval(); }

void registerMedia() {
  if (media.registered) return;
  // Set before the lookups, so an asset that was not found is not searched for again each frame;
  // CG_MotionTrackerReset clears the flag.
  media.registered = true;
  media.ping = SND_FindAliasList("motiontracker_ping");
  media.pong = SND_FindAliasList("motiontracker_pong");
  media.background = R_RegisterMaterial("motiontracker3d_bg", 0);
  media.sweep = R_RegisterMaterial("motiontracker3d_sweep", 0);
  media.enemy = R_RegisterMaterial("cb_motiontracker3d_ping_enemy", 0);
  media.friendly = R_RegisterMaterial("cb_motiontracker3d_ping_friendly", 0);
  media.defaultMaterial = R_RegisterMaterial("", 0);
  media.light = FX_Register("vfx/lights/global/light_motion_tracker");
}

const CgCompassActor* actors(int32_t lc) { return hooks->compassActors ? hooks->compassActors(lc) : nullptr; }

// The aspect is 0 until the first draw has measured the screen; 1 stands in to keep the divisions
// valid.
float aspectOf(const CgMotionTracker& t) { return t.aspect != 0.0f ? t.aspect : 1.0f; }

// The view's 2D origin and yaw.
struct View2D {
  float origin[3];
  float yaw;
  float forward[2];
  float right[2];
};
View2D viewOf(const ClientGameState* cgs) {
  View2D v{};
  for (int32_t i = 0; i < 3; ++i) v.origin[i] = cgs->refdef.origin[i];
  v.yaw = cgs->viewAngles[1];
  const float rad = v.yaw * (PI / 180.0f);
  v.forward[0] = std::cos(rad);
  v.forward[1] = std::sin(rad);
  // Right is forward turned 90 degrees clockwise: yaw 0 gives forward (1, 0) and right (0, -1).
  v.right[0] = std::sin(rad);
  v.right[1] = -std::cos(rad);
  return v;
}

// The actor's point on the tracker's screen (-0.5 to 0.5 is on it).
void screenPoint(const View2D& v, const CgMotionTracker& t, const float* pos, float* sx, float* sy) {
  const float d[2] = {pos[0] - v.origin[0], pos[1] - v.origin[1]};
  // The range spans the screen's full height, so only the x coordinate is divided by the aspect.
  // With range 1300 and centre y -0.37, an actor 650 units straight ahead lands at y 0.5 - 0.37 =
  // 0.13.
  const float r = range();
  *sx = (v.right[0] * d[0] + v.right[1] * d[1]) / r / aspectOf(t) + centerX();
  *sy = (v.forward[0] * d[0] + v.forward[1] * d[1]) / r + centerY();
}
bool onScreen(float sx, float sy) { return sx >= -0.5f && sx <= 0.5f && sy >= -0.5f && sy <= 0.5f; }

bool recent(const CgCompassActor& a, int32_t now) {
  return a.lastUpdate != 0 && now - a.lastUpdate <= CG_MOTION_TRACKER_ACTOR_MS;
}

bool inFront(const View2D& v, const float* pos) {
  float d[2] = {pos[0] - v.origin[0], pos[1] - v.origin[1]};
  const float len = std::sqrt(d[0] * d[0] + d[1] * d[1]);
  // An actor exactly at the view origin keeps a zero vector; its dot product of 0 is below the
  // limit, so it counts as not in front.
  if (len > 0.0f) {
    d[0] /= len;
    d[1] /= len;
  }
  return d[0] * v.forward[0] + d[1] * v.forward[1] >= COS_70;
}

float dist2D(const float* a, const float* b) {
  const float dx = a[0] - b[0], dy = a[1] - b[1];
  return std::sqrt(dx * dx + dy * dy);
}

void defaultPong(int32_t, const float* origin, float pitch) {
  if (!media.pong) return;
  if (const SoundAlias* alias = SND_PickSoundAlias(media.pong, CG_MOTION_TRACKER_SOUND_ENTITY))
    SND_PlaySoundAliasWithParams(alias, 1.0f, pitch, CG_MOTION_TRACKER_SOUND_ENTITY, origin, 0, 0);
}

// The screen frame from the three tags.
struct Screen {
  float centre[3];
  float widthAxis[3];
  float heightAxis[3];
  float axis[3][3];  // normal, width, height
  float width;
  float height;
};

bool findScreen(int32_t lc, Screen* s) {
  if (!hooks->screenTags) return false;
  float tl[3], bl[3], br[3];
  if (!hooks->screenTags(lc, tl, bl, br)) return false;
  float h[3], w[3];
  for (int32_t i = 0; i < 3; ++i) {
    h[i] = tl[i] - bl[i];
    // Runs from the right edge to the left, so positive u in planePoint is the viewer's left. That
    // agrees with yaw, which grows counter-clockwise.
    w[i] = bl[i] - br[i];
    s->centre[i] = (tl[i] + br[i]) * 0.5f;
  }
  s->height = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
  s->width = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
  // A collapsed screen is refused before its sides are used as divisors, here and for the aspect
  // in CG_MotionTrackerDraw.
  if (s->width == 0.0f || s->height == 0.0f) return false;
  for (int32_t i = 0; i < 3; ++i) {
    s->heightAxis[i] = h[i] / s->height;
    s->widthAxis[i] = w[i] / s->width;
  }
  const float* a = s->widthAxis;
  const float* b = s->heightAxis;
  // Cross product of the width and height axes; it has unit length as long as the tags form a
  // rectangle.
  s->axis[0][0] = a[1] * b[2] - a[2] * b[1];
  s->axis[0][1] = a[2] * b[0] - a[0] * b[2];
  s->axis[0][2] = a[0] * b[1] - a[1] * b[0];
  for (int32_t i = 0; i < 3; ++i) {
    s->axis[1][i] = a[i];
    s->axis[2][i] = b[i];
  }
  return true;
}

// u and v are fractions of the screen's width and height from its centre, so 0.5 is an edge.
void planePoint(const Screen& s, float u, float v, float* out) {
  for (int32_t i = 0; i < 3; ++i) out[i] = s.centre[i] + u * s.width * s.widthAxis[i] + v * s.height * s.heightAxis[i];
}

// False when the mesh is full.
// The translucent code-mesh buffer while the draw holds it (main thread).
CodeMeshBuffer* mesh = nullptr;

// Needs the buffer that CG_MotionTrackerDraw has locked into mesh. The position is in screen
// fractions, but w and h are world sizes.
bool quad(const Screen& s, float u, float v, float w, float h, float alpha, const Material* material) {
  CodeMeshReservation r{};
  if (!R_ReserveCodeMeshSpace(&r, mesh, 4, 6, 0)) return false;
  float at[3];
  planePoint(s, u, v, at);
  const float color[4] = {1.0f, 1.0f, 1.0f, alpha};
  R_AddCodeMeshQuad(mesh, r.baseVertex, r.firstVertex, r.indices, at, s.axis, w, h, 0.0f, 0.0f, 1.0f, 1.0f, color,
                    material);
  return true;
}

bool liveBlip(const CgMotionTrackerBlip& b, int32_t now) {
  // The strict comparison keeps age below the fade time, so the division in drawBlip is never by
  // zero: a fade time of 0 leaves no blip live.
  return b.pingTime != 0 && float(now - b.pingTime) < fadeTime() * 1000.0f;
}

void drawBlip(const Screen& s, const CgMotionTracker& t, const CgMotionTrackerBlip& b, int32_t now, float fade,
              int32_t budget, const Material* material) {
  if (!liveBlip(b, now)) return;
  const int32_t age = now - b.pingTime;
  // Fades linearly over the whole life, with a rise over the first 100 ms so a blip does not pop
  // in. At age 50 with a 3 s fade: (1 - 50/3000) * 0.5, about 0.49 of the screen's own fade.
  float a = fade * (1.0f - float(age) / (fadeTime() * 1000.0f));
  if (age < 100) a *= float(age) / 100.0f;
  const float arc = wrap360(b.arcEnd - b.arcStart);
  const float r = range();
  // Length of the arc in screen heights: the circumference at the blip's distance times the part
  // of the circle the arc covers.
  const float length = b.distance / r * 2.0f * PI * arc / 360.0f;
  const float size = pingSize();
  // One quad for every quarter of the ping size, rounded. Length 0.3 with size 0.2 gives 0.3 /
  // 0.05 = 6 quads. A blip with no arc gets one, any real arc at least three so its ends can
  // taper, and the budget has the last word.
  int32_t n = int32_t(std::floor(length / (size * 0.25f) + 0.5f));
  if (n < 1) n = 1;
  if (length > 0.0f && n < 3) n = 3;
  if (n > budget) n = budget;
  // The quads overlap, so they share the blip's alpha; a smeared blip is then spread thinner
  // instead of growing brighter.
  a /= float(n);
  // Share of the arc at each end over which alpha ramps down, up to 0.3. The two ramps remove a
  // share e of the total, and dividing by 1 - e puts it back. With 6 quads and e 0.3 the weights
  // 0.28, 0.83, 1, 1, 0.83, 0.28 add up to 4.2, which is 6 * 0.7.
  const float e = length < 0.15f ? length / 0.15f * 0.3f : 0.3f;
  a /= (1.0f - e);
  if (a > 1.0f) a = 1.0f;
  const float aspect = aspectOf(t);
  for (int32_t i = 0; i < n; ++i) {
    const float f = (float(i) + 0.5f) / float(n);
    const float theta = (f * arc + b.arcStart) * (PI / 180.0f);
    // A positive sine is to the player's left and u grows to the left too, while centerX is
    // measured to the right in screenPoint; hence the subtraction.
    const float u = std::sin(theta) * b.distance / r / aspect - centerX();
    const float v = std::cos(theta) * b.distance / r + centerY();
    // The margin of one ping size keeps quads whose centre is just past the edge but which still
    // reach onto the screen.
    if (std::fabs(u) > size + 0.5f || std::fabs(v) > size + 0.5f) continue;
    float alpha = a;
    if (f < e)
      alpha = a * f / e;
    else if (f > 1.0f - e)
      alpha = a * (1.0f - f) / e;
    if (!quad(s, u, v, size * s.height, size * s.height, alpha, material)) return;
  }
}

void drawRing(const Screen& s, const CgMotionTracker& t, float fraction, float alpha) {
  // Ring radius in screen heights. The quad is twice as wide as it is high and its centre is
  // raised by half the radius, so its lower edge sits at the player's height and the ring covers
  // only the half ahead.
  const float r = fraction * speed() * interval() / range();
  quad(s, centerX() / aspectOf(t), r / 2.0f + centerY(), 2.0f * r * s.height, r * s.height, alpha, media.sweep);
}

}  // namespace

// Null installs the empty set, which keeps the pointer usable.
void CG_SetMotionTrackerHooks(const CgMotionTrackerHooks* h) { hooks = h ? h : &NO_HOOKS; }

namespace {
// The record reads the hooks pointer when it is asked, so it follows later calls of the setter.
// playPong differs from the other members in that defaultPong takes over when it is absent.
const HookRecordRegistration CG_MOTION_TRACKER_HOOKS_RECORD{
    "CgMotionTrackerHooks", [] { return hookRecord(hooks); },
    HOOK_MEMBERS(CgMotionTrackerHooks,
                 HOOK_NEEDED(compassActors),
                 HOOK_NEEDED(hasTrackerScreen),
                 HOOK_NEEDED(trackerEnabled),
                 HOOK_NEEDED(screenTags),
                 HOOK_NEEDED(viewModelEntity),
                 HOOK_SEAM(playPong))};
}  // namespace
const CgMotionTrackerHooks& CG_GetMotionTrackerHooks() { return *hooks; }

void CG_RegisterMotionTrackerDvars() {
  dv.range = Dvar_RegisterFloat("motionTrackerRange", 1300.0f, 0.0f, FLT_MAX, 0x44);
  // The minimum is above zero because the update divides the frame time by the interval.
  dv.sweepInterval = Dvar_RegisterFloat("motionTrackerSweepInterval", 3.5f, FLT_MIN, FLT_MAX, 0x44);
  dv.sweepSpeed = Dvar_RegisterFloat("motionTrackerSweepSpeed", 2000.0f, FLT_MIN, FLT_MAX, 0x44);
  dv.pingFadeTime = Dvar_RegisterFloat("motionTrackerPingFadeTime", 3.0f, 0.0f, FLT_MAX, 0x4);
  dv.blurDuration = Dvar_RegisterFloat("motionTrackerBlurDuration", 0.2f, 0.0f, 0.5f, 0x4);
  dv.pingSize = Dvar_RegisterFloat("motionTrackerPingSize", 0.2f, 0.0f, 1.0f, 0);
  dv.centerX = Dvar_RegisterFloat("motionTrackerCenterX", 0.0f, -1.0f, 1.0f, 0);
  dv.centerY = Dvar_RegisterFloat("motionTrackerCenterY", -0.37f, -1.0f, 1.0f, 0);
  dv.pitchBase = Dvar_RegisterFloat("motionTrackerPingPitchBase", 1.0f, FLT_MIN, FLT_MAX, 0);
  dv.pitchNearby = Dvar_RegisterFloat("motionTrackerPingPitchNearby", 2.0f, FLT_MIN, FLT_MAX, 0);
  dv.pitchAddPerEnemy = Dvar_RegisterFloat("motionTrackerPingPitchAddPerEnemy", 0.0f, -FLT_MAX, FLT_MAX, 0);
}

CgMotionTracker* CG_GetMotionTracker(int32_t lc) {
  if (lc < 0 || lc >= CG_MAX_LOCAL_CLIENTS) return nullptr;
  return &trackers[lc];
}
float CG_MotionTrackerSweepFraction() { return sweepFraction; }

bool CG_MotionTrackerIsActive(int32_t lc) { return hooks->hasTrackerScreen && hooks->hasTrackerScreen(lc); }

bool CG_IsMotionTrackerShown(int32_t lc) {
  return CG_MotionTrackerIsActive(lc) && hooks->trackerEnabled && hooks->trackerEnabled(lc);
}

void CG_MotionTrackerUpdate(int32_t lc) {
  CgMotionTracker* t = CG_GetMotionTracker(lc);
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  // A frame in which no client time passes changes nothing, not even the active state.
  if (!t || !cgs || cgs->frameTime <= 0) return;
  const int32_t now = cgs->time;
  const bool allowed = CG_IsMotionTrackerShown(lc);
  const int32_t vmEntity = hooks->viewModelEntity ? hooks->viewModelEntity(lc) : -1;
  if (allowed) {
    // Switching on starts a fresh sweep at the player and the fade-in clock, and lights the
    // screen's tag if there is a view-model entity.
    if (!t->active) {
      registerMedia();
      t->active = 1;
      sweepFraction = 0.0f;
      t->changeTime = now;
      if (vmEntity >= 0) CG_PlayBoltedEffectOnTag(lc, media.light, vmEntity, SCREEN_FX_TAG);
    }
  } else {
    if (t->active) {
      t->active = 0;
      t->changeTime = now;
      if (vmEntity >= 0) CG_StopBoltedEffectOnTag(lc, media.light, vmEntity, SCREEN_FX_TAG);
    }
    // After switching off, the sweep and arcs run on for the 500 ms in which the draw fades the
    // screen out, unless the sweep has already ended.
    if (now - t->changeTime > CG_MOTION_TRACKER_FADE_MS || sweepFraction == 0.0f) return;
  }
  registerMedia();
  CG_MotionTrackerUpdateBlipArcs(lc);
  const float old = sweepFraction;
  sweepFraction += float(cgs->frameTime) / (interval() * 1000.0f);
  if (sweepFraction >= 1.0f) {
    // A tracker that is off finishes its sweep but does not start another; the zero fraction makes
    // the following updates return early.
    if (!allowed) {
      sweepFraction = 0.0f;
      return;
    }
    // Cleared before the ping test below, so the first enemy the new sweep reaches can sound the
    // pong again.
    t->pingedThisSweep = 0;
    // Keeps the overshoot so the rhythm does not drift with the frame rate: 0.995 + 0.02 becomes
    // 0.015, not 0.
    sweepFraction -= std::floor(sweepFraction);
    const View2D v = viewOf(cgs);
    CG_PlaySoundAssetByName(lc, CG_MOTION_TRACKER_SOUND_ENTITY, v.origin, "motiontracker_ping");
  }
  CG_MotionTrackerSweepPings(lc, old, sweepFraction);
  // Stored after the ping test, which must still compare against the last update's origin.
  previousViewOrigin[0] = cgs->refdef.origin[0];
  previousViewOrigin[1] = cgs->refdef.origin[1];
}

void CG_MotionTrackerSweepPings(int32_t lc, float oldFraction, float newFraction) {
  const CgCompassActor* list = actors(lc);
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  if (!list || !cgs) return;
  const View2D v = viewOf(cgs);
  const float newRadius = sweepRadius(newFraction);
  const float oldRadius = sweepRadius(oldFraction);
  for (int32_t i = 0; i < CG_COMPASS_ACTORS; ++i) {
    const CgCompassActor& a = list[i];
    if (!recent(a, cgs->time) || (a.flags & CG_COMPASS_ACTOR_HIDDEN)) continue;
    if (dist2D(a.pos, v.origin) > newRadius) continue;
    // Skips actors the ring had passed by the last update, measured from where the player stood
    // then. When the sweep has wrapped, the new fraction is below the old one and the test is
    // dropped: going from 0.98 to 0.01 pings whatever lies within the new 70 units.
    if (newFraction >= oldFraction && dist2D(a.pos, previousViewOrigin) <= oldRadius) continue;
    if (inFront(v, a.pos)) CG_MotionTrackerPing(lc, i);
  }
}

// Covers an actor that moves inward across the ring, which the sweep test misses because it looks
// only at the present position. With the ring at 1000 units, a move from 1010 to 990 pings here,
// while the next sweep step would take 990 as already passed.
void CG_MotionTrackerPingActor(int32_t lc, int32_t slot, const float* previousPos) {
  const CgCompassActor* list = actors(lc);
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  if (!list || !cgs || !previousPos || slot < 0 || slot >= CG_COMPASS_ACTORS) return;
  const View2D v = viewOf(cgs);
  const float radius = sweepRadius(sweepFraction);
  const float* pos = list[slot].pos;
  if (!inFront(v, pos)) return;
  if (dist2D(previousPos, v.origin) <= radius) return;
  if (dist2D(pos, v.origin) > radius) return;
  CG_MotionTrackerPing(lc, slot);
}

void CG_MotionTrackerPing(int32_t lc, int32_t slot) {
  CgMotionTracker* t = CG_GetMotionTracker(lc);
  const CgCompassActor* list = actors(lc);
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  if (!t || !list || !cgs || slot < 0 || slot >= CG_COMPASS_ACTORS) return;
  CgMotionTrackerBlip* blip = t->blips[slot];
  // The last ping moves to the second place and goes on fading there while the new one appears.
  blip[1] = blip[0];
  const View2D v = viewOf(cgs);
  const CgCompassActor& a = list[slot];
  const float d[2] = {a.pos[0] - v.origin[0], a.pos[1] - v.origin[1]};
  float sx, sy;
  screenPoint(v, *t, a.pos, &sx, &sy);
  blip[0].distance = std::sqrt(d[0] * d[0] + d[1] * d[1]);
  blip[0].yaw = wrap360(std::atan2(d[1], d[0]) * (180.0f / PI));
  // The arc starts with no width at the actor's angle from the view;
  // CG_MotionTrackerUpdateBlipArcs widens it later.
  blip[0].arcStart = blip[0].arcEnd = wrap360(blip[0].yaw - v.yaw);
  blip[0].pingTime = cgs->time;
  // The blip is placed in any case; only the sound is limited to one enemy on screen per sweep.
  if (t->pingedThisSweep || !(a.flags & CG_COMPASS_ACTOR_ENEMY) || !onScreen(sx, sy)) return;
  const float cx = centerX(), cy = centerY(), aspect = aspectOf(*t);
  // Distance from the player's point to the farthest screen corner, in screen heights. With centre
  // (0, -0.37) and aspect 1 it is the root of 0.87² + 0.5², about 1.003.
  const float my = std::fmax(cy + 0.5f, 0.5f - cy);
  const float mx = aspect * std::fmax(cx + 0.5f, 0.5f - cx);
  const float corner = std::sqrt(my * my + mx * mx);
  // 0 at the player and 1 at the farthest corner, blending the pitch from nearby to base. With
  // range 1300 the corner is about 1304 units away, so an enemy at 652 gets pitch 1.5 from the
  // defaults 2 and 1.
  const float f = blip[0].distance / (corner * range());
  const float pitch = (1.0f - f) * value(dv.pitchNearby, 2.0f) + f * value(dv.pitchBase, 1.0f);
  const int32_t n = CG_MotionTrackerCountVisible(lc);
  // Each enemy beyond the first adds its share: three enemies at 0.1 each multiply the pitch by
  // 1.2.
  const float scaled = (float(n - 1) * value(dv.pitchAddPerEnemy, 0.0f) + 1.0f) * pitch;
  if (hooks->playPong)
    hooks->playPong(lc, v.origin, scaled);
  else
    defaultPong(lc, v.origin, scaled);
  t->pingedThisSweep = 1;
}

int32_t CG_MotionTrackerCountVisible(int32_t lc) {
  const CgMotionTracker* t = CG_GetMotionTracker(lc);
  const CgCompassActor* list = actors(lc);
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  if (!t || !list || !cgs) return 0;
  const View2D v = viewOf(cgs);
  int32_t n = 0;
  for (int32_t i = 0; i < CG_COMPASS_ACTORS; ++i) {
    const CgCompassActor& a = list[i];
    if (!(a.flags & CG_COMPASS_ACTOR_ENEMY) || (a.flags & CG_COMPASS_ACTOR_HIDDEN) || !recent(a, cgs->time)) continue;
    float sx, sy;
    screenPoint(v, *t, a.pos, &sx, &sy);
    // No test for being in front: with centre y -0.37 and range 1300, enemies up to 169 units
    // straight behind still fall on the screen and count.
    if (onScreen(sx, sy)) ++n;
  }
  return n;
}

void CG_MotionTrackerUpdateBlipArcs(int32_t lc) {
  CgMotionTracker* t = CG_GetMotionTracker(lc);
  const CgCompassActor* list = actors(lc);
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  if (!t || !list || !cgs) return;
  const float viewYaw = cgs->viewAngles[1];
  for (int32_t i = 0; i < CG_COMPASS_ACTORS; ++i) {
    if (list[i].lastUpdate == 0) continue;
    CgMotionTrackerBlip& b = t->blips[i][0];
    // Where the pinged spot lies from the present view. The yaw saved at the ping is used, not the
    // actor's new position, so the smear shows the player's turning alone.
    const float rel = wrap360(b.yaw - viewYaw);
    const float width = wrap360(b.arcEnd - b.arcStart);
    if (wrap360(rel - b.arcStart) < width) continue;
    const float before = wrap360(b.arcStart - rel);
    const float after = wrap360(rel - b.arcEnd);
    // Grows whichever end is nearer. An arc from 10 to 10 with the spot now at 5 has before 5 and
    // after 355, so it becomes 5 to 10; at 12 next, the end moves by 2. The ends may leave 0 to
    // 360, which is harmless because readers wrap the difference.
    if (after > before)
      b.arcStart -= before;
    else
      b.arcEnd += after;
  }
}

int32_t CG_MotionTrackerSegmentBudget(int32_t lc) {
  const CgMotionTracker* t = CG_GetMotionTracker(lc);
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  if (!t || !cgs) return CG_MOTION_TRACKER_SEGMENTS;
  int32_t count = 0;
  for (const auto& pair : t->blips)
    for (const CgMotionTrackerBlip& b : pair)
      if (liveBlip(b, cgs->time)) ++count;
  return CG_MotionTrackerSegmentsPerBlip(count);
}

int32_t CG_MotionTrackerSegmentsPerBlip(int32_t liveBlips) {
  // Zero live blips never reach the division. The cut starts at 276 blips, where 276 * 32 = 8832
  // exceeds 8826 and leaves 31 each; the 73 slots with two blips make 146 at most, so they get the
  // full 32.
  if (liveBlips * CG_MOTION_TRACKER_SEGMENTS > CG_MOTION_TRACKER_QUADS) return CG_MOTION_TRACKER_QUADS / liveBlips;
  return CG_MOTION_TRACKER_SEGMENTS;
}

void CG_MotionTrackerDraw(int32_t lc) {
  CgMotionTracker* t = CG_GetMotionTracker(lc);
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  if (!t || !cgs) return;
  registerMedia();
  Screen s{};
  if (!findScreen(lc, &s)) return;
  if (!R_LockCodeMeshBuffer(CG_MOTION_TRACKER_OWNER, CG_MOTION_TRACKER_BUFFER, &mesh) || !mesh) return;
  const int32_t now = cgs->time;
  // Measured on each draw and kept in the record for the pings and counts that follow.
  t->aspect = s.width / s.height;
  float fade = 1.0f;
  const int32_t elapsed = now - t->changeTime;
  if (elapsed < CG_MOTION_TRACKER_FADE_MS) fade = float(elapsed < 0 ? 0 : elapsed) / float(CG_MOTION_TRACKER_FADE_MS);
  // The same clock serves both directions: 125 ms after switching on the fade is 0.25, after
  // switching off 0.75.
  if (!t->active) fade = 1.0f - fade;
  // If even the background finds no room, the rest is given up, but the buffer must still be
  // unlocked.
  if (!quad(s, 0.0f, 0.0f, s.width, s.height, fade, media.background)) {
    R_UnlockCodeMeshBuffer(mesh);
    mesh = nullptr;
    return;
  }
  const int32_t budget = CG_MotionTrackerSegmentBudget(lc);
  const CgCompassActor* list = actors(lc);
  for (int32_t i = 0; i < CG_COMPASS_ACTORS; ++i) {
    const bool enemy = list && (list[i].flags & CG_COMPASS_ACTOR_ENEMY);
    const Material* material = enemy ? media.enemy : media.friendly;
    if (!material || material == media.defaultMaterial) material = media.defaultMaterial;
    drawBlip(s, *t, t->blips[i][0], now, fade, budget, material);
    drawBlip(s, *t, t->blips[i][1], now, fade, budget, material);
  }
  // For the first quarter of a sweep the previous ring is drawn too, still growing past fraction 1
  // while it fades: at 0.1 it stands at 1.1 with 0.6 of the alpha.
  if (sweepFraction < 0.25f) drawRing(s, *t, sweepFraction + 1.0f, (1.0f - 4.0f * sweepFraction) * fade);
  drawRing(s, *t, sweepFraction, fade);
  R_UnlockCodeMeshBuffer(mesh);
  mesh = nullptr;
}

void CG_MotionTrackerReset() {
  media = TrackerMedia{};
  CG_MotionTrackerClear(0);
  sweepFraction = 0.0f;
  previousViewOrigin[0] = previousViewOrigin[1] = 0.0f;
}

void CG_MotionTrackerClear(int32_t lc) {
  // With the active flag gone, the next allowed update goes through the switch-on steps again.
  if (CgMotionTracker* t = CG_GetMotionTracker(lc)) *t = CgMotionTracker{};
}

void CG_MotionTrackerTouchMaterials(void (*touch)(const Material* material)) {
  registerMedia();
  if (!touch) return;
  const Material* all[] = {media.background, media.sweep, media.enemy, media.friendly, media.defaultMaterial};
  for (const Material* m : all)
    if (m) touch(m);
}

// The frame's step: the tracker runs every client-game frame.
void CG_UpdateMotionTracker(int32_t lc) { CG_MotionTrackerUpdate(lc); }
