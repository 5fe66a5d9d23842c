// The AI event distances, the threat-sight delay and the agent jump dvars.
#include "game/ai/ai_perception_dvars.h"

#include <cfloat>

#include "core/dvars/dvar.h"
#include "game/ai/actor.h"
#include "game/ai/ai_perception.h"
#include "game/g_entity.h"

// Ties kinds of AI event to the dvars that say how far they carry, and decides whether one actor
// hears one event. AI_RegisterEventDvars fills this global struct with registry pointers and
// AI_ForgetEventDvars empties it again. The event table, built on first use, holds the addresses
// of the struct's fields rather than the dvars themselves, so it stays valid across both calls.
// AI_EventHeardBy goes from kind to row to field to dvar and compares squared distances; an empty
// field on that path means the event is not heard.
AiPerceptionDvars ai_perceptionDvars;

namespace {

// Refused to the console while the permit is off, kept from the render
// backend, saved with the game.
constexpr uint32_t FLAGS_EVENT = DVAR_NO_CONFIG | DVAR_SAVEGAME | DVAR_RENDER_BACKEND_DENIED;
constexpr uint32_t FLAGS_SAVED = DVAR_SAVEGAME;
// Pins the combined bits, so a changed DVAR_ constant stops the build. 196 is the 64 of
// DVAR_SAVEGAME plus 132 from the other two flags.
static_assert(FLAGS_EVENT == 196 && FLAGS_SAVED == 64);

// The lower bound of 0 matters to AI_EventHeardBy: it squares the distance, so a negative value
// would reach as far as a positive one.
const dvar* reg(const char* name, float value, uint32_t flags) {
  return Dvar_RegisterFloat(name, value, 0.0f, FLT_MAX, flags);
}

using D = AiPerceptionDvars;
// A const view of the global struct, so that &d.field has the pointer type the table rows want.
const D& d = ai_perceptionDvars;

// The rows with a name or a source flag; the rest stay empty.
const AIEventType* eventTable() {
  // Static storage starts zeroed, so a kind without a row below has a null name and null
  // distances.
  static AIEventType table[AI_EVENT_TYPE_COUNT];
  static bool built = false;
  if (built) return table;
  // Captures nothing: the table is static and can be named directly.
  auto row = [](int32_t type, const char* name, const dvar* const* dist, const dvar* const* busy, float tolerance,
                uint32_t footstep, uint8_t includeSource) {
    table[type] = AIEventType{name, dist, busy, tolerance, footstep, includeSource};
  };
  row(AI_EVENT_FOOTSTEP, "footstep", &d.ai_eventDistFootstep, &d.ai_busyEventDistFootstep, 0, 1, 0);
  row(AI_EVENT_FOOTSTEP_WALK, "footstepwalk", &d.ai_eventDistFootstepWalk, &d.ai_busyEventDistFootstepWalk, 0, 1, 0);
  row(AI_EVENT_FOOTSTEP_SPRINT, "footstepsprint", &d.ai_eventDistFootstepSprint, &d.ai_busyEventDistFootstepSprint,
      0, 1, 0);
  row(AI_EVENT_NEW_ENEMY, "new_enemy", &d.ai_eventDistNewEnemy, &d.ai_busyEventDistNewEnemy, 0, 0, 0);
  // Pain and death set includeSource, unlike the named kinds around them.
  row(AI_EVENT_PAIN, "pain", &d.ai_eventDistPain, &d.ai_busyEventDistPain, 0, 0, 1);
  row(AI_EVENT_DEATH, "death", &d.ai_eventDistDeath, &d.ai_busyEventDistDeath, 0, 0, 1);
  row(AI_EVENT_EXPLOSION, "explosion", &d.ai_eventDistExplosion, &d.ai_busyEventDistExplosion, 0, 0, 0);
  row(AI_EVENT_GRENADE_PING, "grenade_ping", &d.ai_eventDistGrenadePing, &d.ai_busyEventDistGrenadePing, 0, 0, 0);
  row(AI_EVENT_PROJECTILE_PING, "projectile_ping", &d.ai_eventDistProjPing, &d.ai_busyEventDistProjPing, 0, 0, 0);
  row(AI_EVENT_GUNSHOT, "gunshot", &d.ai_eventDistGunShot, &d.ai_busyEventDistGunShot, 0, 0, 0);
  row(AI_EVENT_GUNSHOT_TEAM, "gunshot_team", &d.ai_eventDistGunShotTeam, &d.ai_busyEventDistGunShotTeam, 0, 0, 0);
  row(AI_EVENT_SILENCED_SHOT, "silenced_shot", &d.ai_eventDistSilencedShot, &d.ai_busyEventDistSilencedShot, 0, 0, 0);
  row(AI_EVENT_EXO_POWER, "exo_power", &d.ai_eventDistExoPower, &d.ai_busyEventDistExoPower, 0, 0, 0);
  row(AI_EVENT_BULLET, "bullet", &d.ai_eventDistBullet, &d.ai_busyEventDistBullet, 45, 0, 0);
  // Shares both bullet dvars, so tuning ai_eventDistBullet moves this kind as well.
  row(AI_EVENT_BLOCK_FRIENDLIES, "blockfriendlies", &d.ai_eventDistBullet, &d.ai_busyEventDistBullet, 45, 0, 0);
  row(AI_EVENT_PROJECTILE_IMPACT, "projectile_impact", &d.ai_eventDistProjImpact, &d.ai_busyEventDistProjImpact, 45,
      0, 0);
  // Without a busy dvar, an engaged listener is measured against the normal distance too.
  row(AI_EVENT_BADPLACE_ARC, "badplacearc", &d.ai_eventDistBadPlace, nullptr, 0, 0, 1);
  row(AI_EVENT_BADPLACE_VOLUME, "badplacevolume", &d.ai_eventDistBadPlace, nullptr, 0, 0, 1);
  // These kinds carry only the includeSource flag. Having no distance, they are never heard
  // through AI_EventHeardBy.
  for (int32_t type : {21, 23, 24}) row(type, nullptr, nullptr, nullptr, 0, 0, 1);
  built = true;
  return table;
}

}  // namespace

// Has to run before distances are looked up, because every field is null until then.
void AI_RegisterEventDvars() {
  D& v = ai_perceptionDvars;
  v.ai_eventDistFootstep = reg("ai_eventDistFootstep", 256, FLAGS_EVENT);
  v.ai_eventDistFootstepWalk = reg("ai_eventDistFootstepWalk", 128, FLAGS_EVENT);
  v.ai_eventDistFootstepSprint = reg("ai_eventDistFootstepSprint", 400, FLAGS_EVENT);
  v.ai_eventDistNewEnemy = reg("ai_eventDistNewEnemy", 1024, FLAGS_EVENT);
  v.ai_eventDistPain = reg("ai_eventDistPain", 512, FLAGS_EVENT);
  v.ai_eventDistDeath = reg("ai_eventDistDeath", 1024, FLAGS_EVENT);
  v.ai_eventDistExplosion = reg("ai_eventDistExplosion", 1024, FLAGS_EVENT);
  v.ai_eventDistGrenadePing = reg("ai_eventDistGrenadePing", 512, FLAGS_EVENT);
  v.ai_eventDistProjPing = reg("ai_eventDistProjPing", 128, FLAGS_EVENT);
  v.ai_eventDistGunShot = reg("ai_eventDistGunShot", 2048, FLAGS_EVENT);
  v.ai_eventDistGunShotTeam = reg("ai_eventDistGunShotTeam", 2048, FLAGS_EVENT);
  v.ai_eventDistSilencedShot = reg("ai_eventDistSilencedShot", 128, FLAGS_EVENT);
  v.ai_eventDistExoPower = reg("ai_eventDistExoPower", 2048, FLAGS_EVENT);
  v.ai_eventDistBullet = reg("ai_eventDistBullet", 128, FLAGS_EVENT);
  v.ai_eventDistProjImpact = reg("ai_eventDistProjImpact", 256, FLAGS_EVENT);
  v.ai_eventDistBadPlace = reg("ai_eventDistBadPlace", 256, FLAGS_EVENT);
  // No busy default exceeds its normal one: a gunshot drops from 2048 to 400, while an explosion
  // keeps 1024. Bad places have no busy dvar.
  v.ai_busyEventDistFootstep = reg("ai_busyEventDistFootstep", 256, FLAGS_EVENT);
  v.ai_busyEventDistFootstepWalk = reg("ai_busyEventDistFootstepWalk", 128, FLAGS_EVENT);
  v.ai_busyEventDistFootstepSprint = reg("ai_busyEventDistFootstepSprint", 256, FLAGS_EVENT);
  v.ai_busyEventDistNewEnemy = reg("ai_busyEventDistNewEnemy", 256, FLAGS_EVENT);
  v.ai_busyEventDistPain = reg("ai_busyEventDistPain", 256, FLAGS_EVENT);
  v.ai_busyEventDistDeath = reg("ai_busyEventDistDeath", 256, FLAGS_EVENT);
  v.ai_busyEventDistExplosion = reg("ai_busyEventDistExplosion", 1024, FLAGS_EVENT);
  v.ai_busyEventDistGrenadePing = reg("ai_busyEventDistGrenadePing", 256, FLAGS_EVENT);
  v.ai_busyEventDistProjPing = reg("ai_busyEventDistProjPing", 128, FLAGS_EVENT);
  v.ai_busyEventDistGunShot = reg("ai_busyEventDistGunShot", 400, FLAGS_EVENT);
  v.ai_busyEventDistGunShotTeam = reg("ai_busyEventDistGunShotTeam", 256, FLAGS_EVENT);
  v.ai_busyEventDistSilencedShot = reg("ai_busyEventDistSilencedShot", 128, FLAGS_EVENT);
  v.ai_busyEventDistExoPower = reg("ai_busyEventDistExoPower", 400, FLAGS_EVENT);
  v.ai_busyEventDistBullet = reg("ai_busyEventDistBullet", 128, FLAGS_EVENT);
  v.ai_busyEventDistProjImpact = reg("ai_busyEventDistProjImpact", 256, FLAGS_EVENT);
  // Kept for configuration files; nothing here reads them.
  v.agent_jumpSpeed = reg("agent_jumpSpeed", 1.0f, FLAGS_SAVED);
  v.agent_jumpWallSpeed = reg("agent_jumpWallSpeed", 1.12f, FLAGS_SAVED);
  v.agent_jumpGravity = reg("agent_jumpGravity", 1550, FLAGS_SAVED);
  v.agent_jumpWallGravity = reg("agent_jumpWallGravity", 1100, FLAGS_SAVED);
  v.ai_threatSightDelayDistMin = reg("ai_threatSightDelayDistMin", 300, FLAGS_SAVED);
  v.ai_threatSightDelayDistMax = reg("ai_threatSightDelayDistMax", 1500, FLAGS_SAVED);
  // The rate named Min starts above the one named Max, 0.5 against 0.125, so the pair must not be
  // read as an ordered range.
  v.ai_threatSightDelayRateMin = reg("ai_threatSightDelayRateMin", 0.5f, FLAGS_SAVED);
  v.ai_threatSightDelayRateMax = reg("ai_threatSightDelayRateMax", 0.125f, FLAGS_SAVED);
  v.ai_threatSightDelayFalloff = reg("ai_threatSightDelayFalloff", 0.25f, FLAGS_SAVED);
}

// Only the pointers go. Table rows still point at these fields and find null there until the next
// registration.
void AI_ForgetEventDvars() { ai_perceptionDvars = AiPerceptionDvars{}; }

const AIEventType* AI_GetEventType(int32_t type) {
  if (type < 0 || type >= AI_EVENT_TYPE_COUNT) return nullptr;
  return &eventTable()[type];
}

float AI_DvarFloat(const dvar* v, float fallback) { return v ? v->current.value : fallback; }

// Distance is taken from the listener's origin to the point, not to the source. The row's
// tolerance, footstep and includeSource are not applied here.
bool AI_EventHeardBy(const Actor* listener, int32_t type, const GameEntity* source, const float* point) {
  const AIEventType* row = AI_GetEventType(type);
  if (!row || !listener || !listener->ent) return false;
  const GameEntity* enemy = listener->sentient ? Sentient_GetEnemy(listener->sentient) : nullptr;
  // An event from the listener's own enemy keeps its normal reach even while the listener is
  // engaged.
  const bool busy = Actor_IsEngaged(listener) && source != enemy;
  const dvar* const* which = busy && row->busyDist ? row->busyDist : row->dist;
  // The first test catches kinds without a distance, the second a dvar that is not registered at
  // the moment.
  if (!which || !*which) return false;
  const float dist = (*which)->current.value;
  const float* o = listener->ent->currentOrigin;
  const float dx = point[0] - o[0], dy = point[1] - o[1], dz = point[2] - o[2];
  // Squares avoid the root, and the limit itself still counts as heard. With the defaults, a
  // gunshot 500 units away gives 250000: within 2048 squared for an idle listener, beyond 400
  // squared (160000) for one engaged with someone else.
  return dx * dx + dy * dy + dz * dz <= dist * dist;
}
