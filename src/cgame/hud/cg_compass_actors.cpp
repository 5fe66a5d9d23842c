// The compass's soldiers and turrets: their records, kept while the client
// game processes entities and weapon fire, and the two passes that draw
// them.
#include "cgame/hud/cg_compass_actors.h"

#include <cmath>
#include <cstring>

#include "bgame/bg_dvars.h"
#include "bgame/bg_entity_state.h"
#include "cgame/cg_draw2d.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_motiontracker.h"
#include "cgame/cg_public.h"
#include "cgame/cg_screen.h"
#include "cgame/cg_snapshot.h"
#include "cgame/hud/cg_ownerdraw_local.h"
#include "core/dvars/dvar.h"
#include "game/ai/actor.h"
#include "renderer/front/r_warnings.h"

namespace {

constexpr int32_t WARN_TURRET_ASSETS = 83;
constexpr int32_t RADAR_PING_INTERVAL_MS = 2000;
constexpr int32_t RADAR_PING_MS = 1000;
constexpr int32_t DRAWN_SLOTS = 65;  // the sentients and the first player

// A sentient's, a player's or a shared slot's relation to the player.
constexpr int32_t KIND_SHARED = 1, KIND_PLAYER = 2, KIND_ENEMY_THREE = 3, KIND_EXCLUDED = 4, KIND_HIDDEN = 5;

// One client's compass state. CG_CompassUpdateActor, CG_CompassAddFirePing and the turret calls
// fill it as entities are processed, and the two draw passes read it later. In both record types a
// lastUpdate of 0 means the record is not in use, so zeroed memory is a valid empty state.
struct ClientCompass {
  CgCompassActorRecord actors[CG_COMPASS_ACTOR_SLOTS];
  int32_t sharedKeys[CG_COMPASS_SHARED_SLOTS];  // entity number + 1, 0 free
  CgCompassTurretRecord turrets[CG_COMPASS_TURRETS];
};
ClientCompass g_compass[CG_MAX_LOCAL_CLIENTS];

ClientCompass* compassOf(int32_t lc) { return lc >= 0 && lc < CG_MAX_LOCAL_CLIENTS ? &g_compass[lc] : nullptr; }

float valueOf(const dvar* d, float fallback) { return d ? d->current.value : fallback; }
bool onOf(const dvar* d, bool fallback) { return d ? d->current.enabled : fallback; }
// The dvar holds seconds while every stamp here is in milliseconds; the fallback of 2 gives 2000.
float pingFadeMs() { return valueOf(cg_compassDvars.compassSoundPingFadeTime, 2.0f) * 1000.0f; }

// Enemy kinds show only as pings, where the others get an arrow. An entity in a shared slot has no
// known relation and counts as an enemy.
bool isEnemyKind(int32_t kind) { return kind == KIND_SHARED || kind == KIND_ENEMY_THREE; }

// Brings any angle into 0 to 360, negative ones too, because floor rounds down: -90 gives -90 +
// 360 = 270, and 450 gives 90.
float normalise360(float angle) { return angle - 360.0f * std::floor(angle / 360.0f); }

const ClientEntity* entityOf(int32_t entityNum) {
  return entityNum >= 0 && entityNum < int32_t(MAX_GENTITIES) ? CG_GetEntity(entityNum) : nullptr;
}

// The sentient's or player's slot and kind without claiming a shared slot;
// false for any other entity (or a sentient the compass does not show when
// `needsCompassFlag`).
bool ownSlotOf(int32_t entityNum, uint8_t type, bool needsCompassFlag, int32_t* slot, int32_t* kind) {
  if (type == ET_ACTOR) {
    int32_t sentient = -1, relation = 0;
    // The relation is handed on unchanged as the kind, so its numbers must stay in step with the
    // KIND_ constants.
    if (!AI_GetSentientCompassKind(uint32_t(entityNum), &sentient, &relation)) return false;
    if (needsCompassFlag && !AI_IsSentientOnCompass(uint32_t(entityNum))) return false;
    if (sentient < 0 || sentient >= CG_COMPASS_PLAYER_SLOTS) return false;
    *slot = sentient;
    *kind = relation;
    return true;
  }
  if (type == ET_PLAYER) {
    // Players sit directly after the sentients, indexed by entity number. Callers have already
    // passed the number through entityOf, so it is not negative here.
    const int32_t s = CG_COMPASS_PLAYER_SLOTS + entityNum;
    if (s >= CG_COMPASS_ACTOR_SLOTS) return false;
    *slot = s;
    *kind = KIND_PLAYER;
    return true;
  }
  return false;
}

// Finds the entity's shared slot or claims one. The client index must be valid, since compassOf is
// dereferenced unchecked. The key search runs first so that an entity keeps its slot for as long
// as nobody else claims it.
int32_t sharedSlot(int32_t lc, int32_t entityNum) {
  ClientCompass& c = *compassOf(lc);
  for (int32_t i = 0; i < CG_COMPASS_SHARED_SLOTS; ++i)
    if (c.sharedKeys[i] == entityNum + 1) return CG_COMPASS_SHARED_FIRST + i;
  const int32_t frame = cgod::frameTime(lc);
  // The floor of 1 matters early in a level: while the frame time is still below the record
  // lifetime the difference is negative, and without the floor not even an untouched record
  // (lastUpdate 0) would count as idle.
  const int32_t idleBefore = frame - CG_COMPASS_ACTOR_LIFE_MS > 1 ? frame - CG_COMPASS_ACTOR_LIFE_MS : 1;
  for (int32_t i = 0; i < CG_COMPASS_SHARED_SLOTS; ++i) {
    if (c.actors[CG_COMPASS_SHARED_FIRST + i].lastUpdate < idleBefore) {
      c.sharedKeys[i] = entityNum + 1;
      return CG_COMPASS_SHARED_FIRST + i;
    }
  }
  // Every shared slot was updated within the lifetime; the entity goes without a record rather
  // than pushing out a live one.
  return -1;
}

// The local player's own record is never drawn.
int32_t localPlayerSlot(int32_t lc) {
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  // The -1 matches no slot in the draw loop, so nothing is skipped when there is no client state.
  return cgs ? CG_COMPASS_PLAYER_SLOTS + cgs->clientNum : -1;
}

bool hasValidSnapshot(int32_t lc) {
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  return cgs && cgs->snap;
}

// The yaw the icons turn against: the view's on a turning compass, else north.
float referenceYaw(int32_t lc, int32_t layout) {
  const bool turning = layout == CG_COMPASS_LAYOUT_COMPASS && onOf(cg_compassDvars.compassRotation, true);
  return turning ? CG_CompassViewYaw(lc) : CG_GetCompassMap(lc)->northYaw;
}

// Where a world point stands on the item, false when it is left out (outside
// and icons are not clamped).
bool placeIcon(int32_t lc, int32_t layout, const CgCompassRect& r, const float* up, const float* world, float* x,
               float* y) {
  // The placement is relative to the rectangle's centre, so half the size and the corner are added
  // below: with x 100 and width 80, an offset of 10 lands at 150. The outputs stay unwritten when
  // the icon is left out.
  float placed[2];
  const bool clamped = CG_WorldPosToCompass(layout, *CG_GetCompassMap(lc), r, up, CG_CompassViewOrigin(lc), world,
                                            placed, nullptr);
  if (clamped && !onOf(cg_compassDvars.compassClampIcons, true)) return false;
  *x = r.x + r.w * 0.5f + placed[0];
  *y = r.y + r.h * 0.5f + placed[1];
  return true;
}

void drawIcon(const CgOwnerDrawArgs& a, float cx, float cy, float w, float h, float angle, const float* color,
              const char* material) {
  // Callers pass the icon's centre, but the picture is placed by its top-left corner, hence the
  // half sizes.
  CG_DrawRotatedPic(CG_GetActivePlacement(a.localClientNum), cx - w * 0.5f, cy - h * 0.5f, w, h, a.rect.horzAlign,
                    a.rect.vertAlign, angle, color, CG_CompassMaterial(material));
}

void withAlpha(const float* rgb, float alpha, float* out) {
  out[0] = rgb[0];
  out[1] = rgb[1];
  out[2] = rgb[2];
  out[3] = alpha;
}

// What the actor and turret passes start from; false when nothing is drawn
// (no snapshot yet, or the compass faded).
struct IconPass {
  ClientCompass* compass;
  float fade;
  float up[2];
  float w, h;
  CgCompassRect rect;
  int32_t now;
  float reference;
};
// Gathers what both passes share, once per item. The client index is checked first because the
// later calls and referenceYaw rely on it. On false the remaining fields are unset and must not be
// read.
bool iconPassOf(const CgOwnerDrawArgs& a, int32_t layout, IconPass* out) {
  const int32_t lc = a.localClientNum;
  out->compass = compassOf(lc);
  if (!out->compass || !hasValidSnapshot(lc)) return false;
  out->fade = CG_FadeCompassActors(lc, CG_GetCompassShownTime(lc), layout);
  if (out->fade == 0.0f) return false;
  CG_CompassUpYawVector(lc, out->up);
  CG_CompassActorSize(layout, &out->w, &out->h);
  out->rect = CG_CompassItemDimensions(a, layout);
  out->now = cgod::frameTime(lc);
  out->reference = referenceYaw(lc, layout);
  return true;
}

// A ping's alpha: 1 until its end, then falling to 0 over the fade time;
// negative once it is over.
float pingAlphaOf(int32_t frame, int32_t pingEnd) {
  const float fade = pingFadeMs();
  if (float(frame) > float(pingEnd) + fade) return -1.0f;
  if (frame <= pingEnd) return 1.0f;
  return 1.0f - float(frame - pingEnd) / fade;
}

}  // namespace

CgCompassActorRecord* CG_GetCompassActor(int32_t lc, int32_t slot) {
  ClientCompass* c = compassOf(lc);
  return c && slot >= 0 && slot < CG_COMPASS_ACTOR_SLOTS ? &c->actors[slot] : nullptr;
}

CgCompassTurretRecord* CG_GetCompassTurret(int32_t lc, int32_t index) {
  ClientCompass* c = compassOf(lc);
  return c && index >= 0 && index < CG_COMPASS_TURRETS ? &c->turrets[index] : nullptr;
}

// Not a pure lookup: an entity that is neither actor nor player may claim a shared slot here.
// Actors and players never fall back to a shared slot; when they have none of their own the result
// is -1 and kind is left untouched.
int32_t CG_CompassActorSlot(int32_t lc, int32_t entityNum, int32_t* kind) {
  const ClientEntity* cent = entityOf(entityNum);
  if (!cent || !compassOf(lc)) return -1;
  int32_t slot = -1, k = 0;
  const uint8_t type = cent->currentState.eType;
  if (type == ET_ACTOR || type == ET_PLAYER) {
    if (!ownSlotOf(entityNum, type, true, &slot, &k)) return -1;
  } else {
    slot = sharedSlot(lc, entityNum);
    k = KIND_SHARED;
  }
  if (kind) *kind = k;
  return slot;
}

void CG_ClearCompassActors(int32_t lc) {
  ClientCompass* c = compassOf(lc);
  if (!c) return;
  // Records and keys are cleared together, since sharedSlot judges a slot by its key and by the
  // record's lastUpdate.
  std::memset(c->actors, 0, sizeof(c->actors));
  std::memset(c->sharedKeys, 0, sizeof(c->sharedKeys));
  CG_MotionTrackerClear(lc);
}

void CG_CompassUpdateActor(int32_t lc, int32_t entityNum) {
  int32_t kind = 0;
  const int32_t slot = CG_CompassActorSlot(lc, entityNum, &kind);
  if (slot < 0) return;
  const ClientEntity* cent = entityOf(entityNum);
  CgCompassActorRecord& r = compassOf(lc)->actors[slot];
  float previous[2];
  // The old position is worth passing on only if the record was in use and visible before this
  // update. It is copied now because lastPos is overwritten below.
  const bool keepPrevious =
      CG_MotionTrackerIsActive(lc) && !(r.flags & CG_COMPASS_FLAG_HIDDEN) && r.lastUpdate != 0;
  if (keepPrevious) {
    previous[0] = r.lastPos[0];
    previous[1] = r.lastPos[1];
  }
  const int32_t now = cgod::frameTime(lc);
  r.entityNum = entityNum;
  r.lastUpdate = now;
  std::memcpy(r.lastPos, cent->lerpOrigin, sizeof(r.lastPos));
  r.yaw = cent->lerpAngles[1];
  if (kind == KIND_HIDDEN) {
    r.flags |= CG_COMPASS_FLAG_HIDDEN;
  } else {
    r.flags &= ~CG_COMPASS_FLAG_HIDDEN;
    if (isEnemyKind(kind)) {
      r.flags |= CG_COMPASS_FLAG_ENEMY;
      // Enemies are pinged at intervals of more than 2000 ms. A ping at 10000 is full until 11000;
      // with a 2000 ms fade it is down to 0.5 at 12000, and the next one lifts it back to 1.
      if (onOf(bg_dvars.bg_compassShowEnemies, false) && now - r.lastRadarPing > RADAR_PING_INTERVAL_MS) {
        r.lastRadarPing = now;
        r.pingEndTime = now + RADAR_PING_MS;
        // The ping keeps its own copy of the position, so the marker stands still while the enemy
        // moves on.
        std::memcpy(r.pingPos, r.lastPos, sizeof(r.pingPos));
      }
    } else if (kind == KIND_EXCLUDED) {
      r.flags |= CG_COMPASS_FLAG_EXCLUDED;
    } else {
      // A friendly kind drops both flags, otherwise an actor that changed sides would still be
      // skipped by the arrow pass.
      r.flags &= ~(CG_COMPASS_FLAG_ENEMY | CG_COMPASS_FLAG_EXCLUDED);
    }
  }
  // The hidden flag is tested again because this very update may have set it.
  if (keepPrevious && !(r.flags & CG_COMPASS_FLAG_HIDDEN)) {
    const float old[3] = {previous[0], previous[1], 0.0f};
    CG_MotionTrackerPingActor(lc, slot, old);
  }
}

// Marks a shooter for durationMs from now. The new end time replaces the old one, even if that was
// later. An enemy's marker goes to the given origin, not to the entity's last known position.
void CG_CompassAddFirePing(int32_t lc, int32_t entityNum, const float* origin, int32_t durationMs) {
  const ClientEntity* cent = entityOf(entityNum);
  if (!cent || cent->currentState.eType == CG_ET_ACTOR_CORPSE) return;
  int32_t kind = 0;
  const int32_t slot = CG_CompassActorSlot(lc, entityNum, &kind);
  if (slot < 0) return;
  if (cent->currentState.eType == ET_ACTOR && (kind == KIND_EXCLUDED || kind == KIND_HIDDEN)) return;
  CgCompassActorRecord& r = compassOf(lc)->actors[slot];
  r.pingEndTime = cgod::frameTime(lc) + durationMs;
  if (isEnemyKind(kind)) {
    std::memcpy(r.pingPos, origin, sizeof(r.pingPos));
  } else {
    // A friendly's shot shows as the firing arrow, not as a red ping.
    r.flags &= ~CG_COMPASS_FLAG_ENEMY;
  }
}

namespace {

// Finds the turret's record or recycles the one with the smallest lastUpdate, so unused records go
// first and then the stalest. The match also asks for a nonzero lastUpdate, because an empty
// record's key of 0 would otherwise pass for entity 0.
CgCompassTurretRecord* turretRecordOf(int32_t lc, int32_t entityNum) {
  ClientCompass* c = compassOf(lc);
  if (!c) return nullptr;
  for (CgCompassTurretRecord& t : c->turrets)
    if (t.lastUpdate != 0 && t.entityKey == entityNum) return &t;
  CgCompassTurretRecord* oldest = &c->turrets[0];
  for (CgCompassTurretRecord& t : c->turrets)
    if (t.lastUpdate < oldest->lastUpdate) oldest = &t;
  *oldest = CgCompassTurretRecord{};
  oldest->entityKey = entityNum;
  return oldest;
}

bool isTurret(const ClientEntity* cent) { return cent && cent->currentState.eType == CG_ET_TURRET; }

}  // namespace

void CG_CompassUpdateTurret(int32_t lc, int32_t entityNum) {
  const ClientEntity* cent = entityOf(entityNum);
  if (!isTurret(cent)) return;
  CgCompassTurretRecord* t = turretRecordOf(lc, entityNum);
  if (!t) return;
  t->lastUpdate = cgod::frameTime(lc);
  std::memcpy(t->origin, cent->lerpOrigin, sizeof(t->origin));
  t->yaw = normalise360(cent->lerpAngles[1]);
  // The turret's user: friendly when it is a player.
  const int32_t user = int32_t(cent->currentState.typeWord);
  // A turret without a user has no owner, and so ends up not friendly.
  const ClientEntity* owner = user != int32_t(ENTITYNUM_NONE) ? entityOf(user) : nullptr;
  int32_t slot = -1, kind = 0;
  // The compass flag is not required here: the user only has to be classified, not drawn.
  t->friendly = owner && ownSlotOf(user, owner->currentState.eType, false, &slot, &kind) && kind == KIND_PLAYER;
}

void CG_CompassTurretEvent(int32_t lc, int32_t entityNum) {
  const ClientEntity* cent = entityOf(entityNum);
  if (!isTurret(cent)) return;
  CgCompassTurretRecord* t = turretRecordOf(lc, entityNum);
  if (!t) return;
  // CG_CompassDrawTurrets fades the firing icons out from this time.
  t->eventTime = cgod::frameTime(lc);
  t->prevEventTime = t->eventTime;
  std::memcpy(t->prevOrigin, t->origin, sizeof(t->prevOrigin));
}

bool CG_CompassShowsTurrets() {
  const char* s = CG_GetConfigString(CG_CS_COMPASS_TURRETS);
  // A missing or empty string counts as off.
  return s && s[0] == '1';
}

float CG_FadeCompassActors(int32_t lc, int32_t shownTime, int32_t layout) {
  // No radar jamming is kept by the client game yet: its factor is 0.
  constexpr float JAMMING = 0.0f;
  return CG_FadeCompass(lc, shownTime, layout) * (1.0f - JAMMING);
}

void CG_CompassActorSize(int32_t layout, float* width, float* height) {
  if (layout == CG_COMPASS_LAYOUT_COMPASS) {
    // Only the compass layout follows "compassSize": a width of 18.75 at size 2 becomes 37.5,
    // while the full map's sizes are taken as they are.
    const float size = valueOf(cg_compassDvars.compassSize, 1.0f);
    *width = valueOf(cg_compassDvars.compassFriendlyWidth, 18.75f) * size;
    *height = valueOf(cg_compassDvars.compassFriendlyHeight, 18.75f) * size;
    return;
  }
  *width = valueOf(cg_compassDvars.cg_hudMapFriendlyWidth, 15.0f);
  *height = valueOf(cg_compassDvars.cg_hudMapFriendlyHeight, 15.0f);
}

// Draws in two passes over the same slots, arrows first and enemy pings after them, so the pings
// end up on top. Enemies get no arrow, only the ping.
void CG_CompassDrawActors(const CgOwnerDrawArgs& a, int32_t layout) {
  const int32_t lc = a.localClientNum;
  IconPass p;
  if (!iconPassOf(a, layout, &p)) return;
  ClientCompass* c = p.compass;
  const float fade = p.fade, w = p.w, h = p.h, reference = p.reference;
  const float* up = p.up;
  const CgCompassRect& rect = p.rect;
  const int32_t now = p.now;
  const int32_t own = localPlayerSlot(lc);
  for (int32_t slot = 0; slot < DRAWN_SLOTS; ++slot) {
    CgCompassActorRecord& r = c->actors[slot];
    if (r.lastUpdate > now) r.lastUpdate = 0;  // stamped before a restart
    if (r.lastUpdate == 0 || now - r.lastUpdate > CG_COMPASS_ACTOR_LIFE_MS) continue;
    if (r.flags & (CG_COMPASS_FLAG_ENEMY | CG_COMPASS_FLAG_EXCLUDED) || slot == own) continue;
    float x, y;
    if (!placeIcon(lc, layout, rect, up, r.lastPos, &x, &y)) continue;
    // An icon facing the same way as the reference yaw points straight up. A reference of 10 and a
    // yaw of 350 give -340, which becomes 20.
    const float angle = normalise360(reference - r.yaw);
    // An end time of 0 means no ping was ever set; without the test, every arrow would appear to
    // fire during the first moments of a level.
    const float ping = r.pingEndTime != 0 ? pingAlphaOf(now, r.pingEndTime) : -1.0f;
    // At full ping the firing arrow replaces the plain one. While the ping fades, both are drawn,
    // the firing arrow over the plain one, so the icon blends back.
    if (ping != 1.0f) {
      float color[4];
      // The lower of the two alphas wins; they are not multiplied. A colour alpha of 0.8 with a
      // fade of 0.5 gives 0.5.
      withAlpha(a.color, a.color[3] < fade ? a.color[3] : fade, color);
      drawIcon(a, x, y, w, h, angle, color, "cb_compassping_arrow");
    }
    if (ping > 0.0f) {
      float color[4];
      withAlpha(a.color, ping < fade ? ping : fade, color);
      drawIcon(a, x, y, w, h, angle, color, "cb_compassping_arrow_firing");
    }
  }
  for (int32_t slot = 0; slot < DRAWN_SLOTS; ++slot) {
    const CgCompassActorRecord& r = c->actors[slot];
    // This pass does not look at lastUpdate, so a ping fades out in full even after its record has
    // gone stale.
    if (!(r.flags & CG_COMPASS_FLAG_ENEMY) || r.pingEndTime == 0) continue;
    const float ping = pingAlphaOf(now, r.pingEndTime);
    if (ping < 0.0f) continue;
    float x, y;
    if (!placeIcon(lc, layout, rect, up, r.pingPos, &x, &y)) continue;
    float color[4];
    withAlpha(a.color, ping < fade ? ping : fade, color);
    // The angle is fixed at 0, so the marker does not give away which way the enemy faces.
    drawIcon(a, x, y, w, h, 0.0f, color, "cb_compassping_enemyfiring");
  }
}

void CG_CompassDrawTurrets(const CgOwnerDrawArgs& a, int32_t layout) {
  const int32_t lc = a.localClientNum;
  if (!CG_CompassShowsTurrets()) {
    R_WarnOncePerFrame(WARN_TURRET_ASSETS);
    return;
  }
  IconPass p;
  if (!iconPassOf(a, layout, &p)) return;
  ClientCompass* c = p.compass;
  const float fade = p.fade, w = p.w, h = p.h, reference = p.reference;
  const float* up = p.up;
  const CgCompassRect& rect = p.rect;
  const int32_t now = p.now;
  const float fadeMs = pingFadeMs();
  for (CgCompassTurretRecord& t : c->turrets) {
    // A stamp ahead of the clock comes from before a restart; zeroing it frees the record for
    // turretRecordOf.
    if (t.lastUpdate > now) {
      t.lastUpdate = 0;
      continue;
    }
    if (t.lastUpdate == 0 || now - t.lastUpdate > CG_COMPASS_ACTOR_LIFE_MS) continue;
    float x, y;
    if (!placeIcon(lc, layout, rect, up, t.origin, &x, &y)) continue;
    const float angle = normalise360(reference - t.yaw);
    const float since = float(now - t.eventTime);
    // Falls from 1 to 0 after a turret event: 500 ms into a 2000 ms fade it is 0.75. No event, or
    // one that is over, gives 0.
    const float event = t.eventTime != 0 && since < fadeMs ? 1.0f - since / fadeMs : 0.0f;
    float eventColor[4];
    withAlpha(a.color, event < fade ? event : fade, eventColor);
    if (t.friendly) {
      // The event is exactly 1 only on the frame it happens, when the firing icon stands alone;
      // afterwards it fades over the plain icon.
      if (event < 1.0f) {
        float color[4];
        withAlpha(a.color, a.color[3] < fade ? a.color[3] : fade, color);
        drawIcon(a, x, y, w, h, angle, color, "cb_compassping_sentry_friendly");
      }
      if (event > 0.0f) drawIcon(a, x, y, w, h, angle, eventColor, "cb_compassping_sentry_friendlyfiring");
    } else if (event > 0.0f) {
      drawIcon(a, x, y, w, h, angle, eventColor, "cb_compassping_sentry_enemy");
      drawIcon(a, x, y, w, h, angle, eventColor, "cb_compassping_sentry_enemyfiring");
    }
  }
}
