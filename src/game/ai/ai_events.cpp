// The AI events: script names, the listener table, the broadcasts and the
// actors' reactions.
#include "game/ai/ai_events.h"

#include <cmath>
#include <cstring>

#include "bgame/bg_weapon_fields.h"
#include "bgame/bg_weapons.h"
#include "core/hook_records.h"
#include "core/memory/memfile.h"
#include "game/ai/actor.h"
#include "game/ai/actor_enemy.h"
#include "game/ai/actor_move.h"
#include "game/ai/ai_actor_hooks.h"
#include "game/ai/ai_entity.h"
#include "game/ai/ai_perception.h"
#include "game/ai/ai_sight.h"
#include "game/ai/badplace.h"
#include "game/ai/badplace_flee.h"
#include "game/ai/sentient.h"
#include "game/ai/suppression.h"
#include "game/builtins/g_eye_point.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_random.h"
#include "game/g_turret.h"
#include "script/scr_stack.h"
#include "script/scr_vm.h"

namespace {

// What scripts call each type; types 9 and 10 share one name, so a listener
// asking for it gets type 9 only.
constexpr const char* SCRIPT_NAMES[AI_EVENT_TYPE_COUNT] = {
    nullptr,        nullptr,     nullptr,          nullptr,           nullptr,
    "enemy",        nullptr,     "death",          "explode",         "grenade danger",
    "grenade danger", "gunshot", "gunshot_teammate", "silenced_shot", "exo_power",
    nullptr,        nullptr,     "bulletwhizby",   "blockfriendlies", "projectile_impact",
    nullptr,        nullptr,     nullptr,          nullptr,           nullptr,
    nullptr,        nullptr,
};

// The distances of each type before its dvars are registered.
struct Defaults {
  // Plain distance, squared by radiusSq before comparing. A 0 reaches just a receiver standing
  // exactly at the event's position.
  float dist;
  // Read through busyDistOf when the type's row has a busy dvar; a row without one uses its normal
  // distance instead.
  float busy;
};
constexpr Defaults DEFAULT_DISTANCES[AI_EVENT_TYPE_COUNT] = {
    {0, 0},      {0, 0},       {256, 256},  {128, 128}, {400, 256}, {1024, 256}, {512, 256},
    {1024, 256}, {1024, 1024}, {512, 256},  {128, 128}, {2048, 400}, {2048, 256}, {128, 128},
    {2048, 400}, {0, 0},       {0, 0},      {128, 128}, {128, 128}, {256, 256},  {0, 0},
    {0, 0},      {256, 256},   {0, 0},      {0, 0},     {256, 256}, {0, 0},
};

// The entries in use are packed into indices 0 to count - 1, one per entity, each with a nonzero
// mask of event bits. Lookups and walks stop at count, so code that removes an entry must close
// the gap.
struct ListenerTable {
  AIEventListener entries[AI_EVENT_MAX_LISTENERS];
  int32_t count;
};
// Free entries need an explicit marker, since a zeroed entry would name entity 0, which is a valid
// number.
ListenerTable g_listeners = [] {
  ListenerTable t{};
  for (AIEventListener& e : t.entries) e = {AI_EVENT_NO_LISTENER, 0};
  return t;
}();

AIEventGrenadePingFunc g_grenadePing;

// Guards the table lookups and the 1u << type shifts, so callers test the type before using it for
// either.
bool validType(int32_t type) { return type >= 0 && type < AI_EVENT_TYPE_COUNT; }

int32_t findEntry(uint32_t entnum) {
  for (int32_t i = 0; i < g_listeners.count; ++i)
    if (g_listeners.entries[i].entnum == entnum) return i;
  return -1;
}

// Moves the last entry into the hole, so the order of listeners is not kept. With count 5,
// removing index 1 copies entry 4 there, blanks slot 4 and leaves count 4. An index held from
// before the call may then name a different listener.
void removeEntryAt(int32_t i) {
  const int32_t last = g_listeners.count - 1;
  if (i != last) g_listeners.entries[i] = g_listeners.entries[last];
  g_listeners.entries[last] = {AI_EVENT_NO_LISTENER, 0};
  g_listeners.count = last;
}

// The row holds the address of a dvar pointer, which is read again on each call, so a dvar
// registered later takes effect without touching the row.
float dvarValue(const dvar* const* which, float fallback) { return which ? AI_DvarFloat(*which, fallback) : fallback; }

float distOf(const AIEventType* row, int32_t type) { return dvarValue(row->dist, DEFAULT_DISTANCES[type].dist); }
float busyDistOf(const AIEventType* row, int32_t type) {
  // A type without a busy dvar falls back to its normal distance, not to the busy value in the
  // defaults table.
  return row->busyDist ? dvarValue(row->busyDist, DEFAULT_DISTANCES[type].busy) : distOf(row, type);
}

// The squared reach of the event for the actor (null: a listener without an
// actor): the busy distance while the actor is engaged with someone other
// than the source, else the normal one.
float radiusSq(const AIEventType* row, int32_t type, const Actor* actor, const GameEntity* source) {
  if (actor && Actor_IsEngaged(actor)) {
    // With no enemy the target is null, which differs from a real source, so an engaged actor then
    // still gets the busy distance.
    const GameEntity* target = actor->sentient ? Sentient_GetEnemy(actor->sentient) : nullptr;
    if (target != source) {
      const float b = busyDistOf(row, type);
      return b * b;
    }
  }
  // With distances 2048 and 400, an actor engaged with someone else is reached within 400 * 400 =
  // 160000, and others within 2048 * 2048 = 4194304.
  const float d = distOf(row, type);
  return d * d;
}

// The actor's own footstep reach for the type (already squared), 0 for none.
float footstepRadiusSq(const Actor* actor, int32_t type) {
  // The 0 returned here and for other types makes the caller fall back to radiusSq. The actor's
  // fields are handed back as they are, so squaring them again would be wrong.
  if (!actor) return 0.0f;
  switch (type) {
    case AI_EVENT_FOOTSTEP: return actor->footstepdetectdist;
    case AI_EVENT_FOOTSTEP_WALK: return actor->footstepdetectdistwalk;
    case AI_EVENT_FOOTSTEP_SPRINT: return actor->footstepdetectdistsprint;
    default: return 0.0f;
  }
}

Actor* listenerActor(const GameEntity* ent) {
  const Sentient* s = Sentient_ForEntity(ent);
  return s ? s->actor : nullptr;
}

float distSq3(const float* a, const float* b) {
  const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
}

// Mask 0: the enemies of the source's sentient team; 0 when there is none.
uint32_t resolveMask(const GameEntity* source, uint32_t mask) {
  // A nonzero mask passes through unchanged, so resolving twice, as happens when AIEvent_Broadcast
  // hands over to the footstep broadcast, gives the same mask.
  if (mask != 0) return mask;
  const Sentient* s = source ? Sentient_ForEntity(source) : nullptr;
  return s ? Sentient_EnemyMask(s->team) : 0;
}

bool skipSource(const AIEventType* row, const GameEntity* ent, const GameEntity* source) {
  // With a null source no receiver matches, so nobody is skipped.
  return ent == source && !row->includeSource;
}

bool noticedRecently(const Actor* actor, const Sentient* other, int32_t ms) {
  if (!actor->sentient || !other) return false;
  const SentientInfo* info = Sentient_GetInfo(actor->sentient, other);
  // A known time below 1 counts as not noticed yet, which keeps the first moments of a level from
  // looking like a recent sighting. Known at 10000 with the time at 10400 is recent for a window
  // of 500 but not for 400.
  return info->knownTime >= 1 && G_GetTime() - info->knownTime < ms;
}

// Drops the cases where nothing can be learned: an actor without a sentient, no one to learn
// about, or the actor itself.
void notice(Actor* actor, Sentient* s, uint8_t reason) {
  if (actor->sentient && s && s != actor->sentient) Actor_UpdateKnownPos(actor, s, reason);
}

// The sentient of an entity handle's entity, null when none.
Sentient* sentientOfHandle(EntHandle h) {
  // Handles are the entity number plus one, with 0 for none, so handle 5 is entity 4. The inUse
  // test rejects a slot whose entity is gone.
  GameEntity* e = h ? G_GetEntity(static_cast<uint32_t>(h - 1)) : nullptr;
  return e && e->inUse ? Sentient_ForEntity(e) : nullptr;
}

void setDangerReact(Actor* actor) {
  // The random part is 0 or 50 ms, so actors alerted by the same event do not all start their
  // reaction on the same time.
  if (actor->dodangerreact) actor->dangerReactStartTime = G_GetTime() + (G_RandomInt15() % 2) * 50;
}

// The point lies in the arc: the plane distance less the slack within the
// radius, the height within the window, the yaw from the centre between the
// two angles (wrapping through 0 when the second lies below the first).
bool pointInArc(const float* p, const float* centre, float radius, float yaw1, float yaw2, float halfHeight) {
  const float dx = p[0] - centre[0], dy = p[1] - centre[1];
  const float d = std::sqrt(dx * dx + dy * dy) - AI_EVENT_ARC_SLACK;
  // The slack is taken off before comparing, so the reach is radius plus slack. A negative d means
  // the point is within the slack of the centre and passes; squaring it without the sign test
  // could reject it.
  if (d > 0.0f && d * d > radius * radius) return false;
  if (p[2] < centre[2] - halfHeight || p[2] > centre[2] + halfHeight) return false;
  float yaw = std::atan2(dy, dx) * 57.29578f;
  if (yaw < 0.0f) yaw += 360.0f;
  // Adding 360 to a tiny negative yaw can round to exactly 360, which has to become 0 to fit the
  // range below.
  if (yaw >= 360.0f) yaw -= 360.0f;
  if (yaw2 > yaw1) return yaw >= yaw1 && yaw <= yaw2;
  // The arc wraps through 0. From 350 to 10, a yaw of 5 passes the first test, 355 passes the
  // second, and 180 fails both.
  return yaw <= yaw2 || yaw >= yaw1;
}

bool volumeContains(const GameEntity* volume, const float* point) {
  const GServerHooks* hooks = G_GetServerHooks();
  // An installed contact hook takes precedence over the AI code's own test, and its answer is
  // final.
  if (hooks && hooks->entityContactPoint) return hooks->entityContactPoint(point, volume);
  return AI_PointInEntity(point, volume);
}

// Closest point of the segment to p for a point not behind its start:
// false when (p - start) . D < 0.
bool closestOnLine(const float* p, const float* start, const float* end, const float* D, float lenSq, float* out) {
  // The projection is left scaled by the segment's squared length, so it compares directly with
  // lenSq and no square root is needed.
  const float t = (p[0] - start[0]) * D[0] + (p[1] - start[1]) * D[1] + (p[2] - start[2]) * D[2];
  if (t < 0.0f) return false;
  // Points beyond the end are clamped to it rather than refused. A zero-length segment also lands
  // here, with t and lenSq both 0, so it never divides by zero.
  if (t >= lenSq) {
    std::memcpy(out, end, 3 * sizeof(float));
  } else {
    // For a line from (0,0,0) to (100,0,0) and a point at (25,10,0), t is 2500 and lenSq 10000, so
    // f is 0.25 and the result is (25,0,0).
    const float f = lenSq > 0.0f ? t / lenSq : 0.0f;
    for (int k = 0; k < 3; ++k) out[k] = start[k] + D[k] * f;
  }
  return true;
}

float horizontalDistSq(const float* a, const float* b) {
  const float dx = a[0] - b[0], dy = a[1] - b[1];
  return dx * dx + dy * dy;
}

void raiseAlert(Actor* actor) { Actor_RaiseAlertLevel(actor); }

// The bullet-line reactions of types 17, 18 and 19.
void lineReaction(Actor* actor, GameEntity* source, int32_t type, const float* start, const float* end,
                  const float* closest) {
  Sentient* shooter = source ? Sentient_ForEntity(source) : nullptr;
  if (type == AI_EVENT_PROJECTILE_IMPACT) {
    // An actor that ignores explosions is left untouched by impacts, without even the raised
    // alert.
    if (actor->ignoreexplosionevents) return;
    raiseAlert(actor);
    if (shooter && actor->sentient && shooter != actor->sentient) {
      Sentient_GetInfo(actor->sentient, shooter)->attackTime = G_GetTime();
      notice(actor, shooter, 14);
    }
    return;
  }
  raiseAlert(actor);
  // The alert is already raised at this point; what follows is knowledge about a shooter and needs
  // two different sentients.
  if (!shooter || !actor->sentient || shooter == actor->sentient) return;
  Sentient_GetInfo(actor->sentient, shooter)->attackTime = G_GetTime();
  notice(actor, shooter, 13);
  // Gets both the full line and its closest point, so the bullet's passage is handled after the
  // shooter has been recorded.
  Actor_OnBulletPass(actor->sentient, shooter, start, end, closest);
}

}  // namespace

// ---------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------

ScrString AIEvent_GetScriptName(int32_t type) {
  // 0 stands for a type that scripts cannot name. AIEvent_NotifyListener sends nothing for such a
  // type.
  if (!validType(type) || !SCRIPT_NAMES[type]) return 0;
  return ScrString_InternConst(SCRIPT_NAMES[type]);
}

int32_t AIEvent_TypeForScriptName(ScrString name) {
  if (!name) return -1;
  // Walks upward and returns the first match, so a shared name resolves to the lowest type that
  // has it.
  for (int32_t type = 0; type < AI_EVENT_TYPE_COUNT; ++type)
    if (SCRIPT_NAMES[type] && ScrString_InternConst(SCRIPT_NAMES[type]) == name) return type;
  return -1;
}

// ---------------------------------------------------------------------------
// Listeners
// ---------------------------------------------------------------------------

void AIEvent_AddListener(uint32_t entnum, ScrString name) {
  const int32_t type = AIEvent_TypeForScriptName(name);
  if (type < 0) {
    Scr_Error("unknown AI event name");
    return;
  }
  const int32_t i = findEntry(entnum);
  // An entity keeps a single entry and collects its events as bits, so adding the same event twice
  // changes nothing and a full table still accepts new events for an entity already in it.
  if (i >= 0) {
    g_listeners.entries[i].mask |= 1u << type;
    return;
  }
  if (g_listeners.count >= AI_EVENT_MAX_LISTENERS) {
    Scr_Error("too many AI event listeners");
    return;
  }
  g_listeners.entries[g_listeners.count++] = {entnum, 1u << type};
}

void AIEvent_RemoveListenerByName(uint32_t entnum, ScrString name) {
  const int32_t type = AIEvent_TypeForScriptName(name);
  if (type < 0) {
    Scr_Error("unknown AI event name");
    return;
  }
  AIEvent_RemoveListener(entnum, type);
}

void AIEvent_RemoveListener(uint32_t entnum, int32_t type) {
  if (!validType(type)) return;
  const int32_t i = findEntry(entnum);
  if (i < 0) return;
  g_listeners.entries[i].mask &= ~(1u << type);
  // An entry without events is dropped at once. This keeps masks nonzero, which
  // AIEvent_RestoreListeners demands of saved data.
  if (g_listeners.entries[i].mask == 0) removeEntryAt(i);
}

void AIEvent_RemoveEntity(uint32_t entnum) {
  const int32_t i = findEntry(entnum);
  if (i >= 0) removeEntryAt(i);
}

void AIEvent_ClearListeners() {
  g_listeners.count = 0;
  for (AIEventListener& e : g_listeners.entries) e = {AI_EVENT_NO_LISTENER, 0};
}

int32_t AIEvent_GetListenerCount() { return g_listeners.count; }

const AIEventListener* AIEvent_GetListener(int32_t index) {
  // Checked against the capacity, not the count, so an index past the listeners in use yields a
  // blank entry rather than null.
  return index >= 0 && index < AI_EVENT_MAX_LISTENERS ? &g_listeners.entries[index] : nullptr;
}

int32_t AIEvent_NextListener(int32_t index, int32_t type, uint32_t teamMask) {
  if (!validType(type)) return -1;
  // A negative index starts at the first entry; otherwise the search resumes after the given one.
  // Passing back the last result therefore visits the matching listeners once each while the table
  // stays unchanged.
  for (int32_t i = index < 0 ? 0 : index + 1; i < g_listeners.count; ++i) {
    const AIEventListener& e = g_listeners.entries[i];
    if (!(e.mask & (1u << type))) continue;
    const GameEntity* ent = G_GetEntity(e.entnum);
    const Sentient* s = ent ? Sentient_ForEntity(ent) : nullptr;
    // A listener whose entity has no sentient has no team to filter by and matches whatever the
    // mask.
    if (!s || (teamMask & (1u << (s->team & 31)))) return i;
  }
  return -1;
}

int32_t AIEvent_FirstListener(int32_t type, uint32_t teamMask) { return AIEvent_NextListener(-1, type, teamMask); }

GameEntity* AIEvent_GetListenerEntity(int32_t index) {
  if (index < 0 || index >= g_listeners.count) return nullptr;
  return G_GetEntity(g_listeners.entries[index].entnum);
}

void AIEvent_NotifyListener(GameEntity* listener, GameEntity* source, int32_t type, const float* pos) {
  if (!listener || !listener->inUse) return;
  const ScrString name = AIEvent_GetScriptName(type);
  if (!name) return;
  // The count passed to the notify must equal the values pushed. While the script system is
  // inactive nothing is pushed, so it stays 0.
  uint32_t args = 0;
  if (Scr_IsSystemActive()) {
    Scr_AddVector(pos);
    if (source) Scr_AddEntity(source);
    else Scr_AddUndefined();
    Scr_AddConstString(name);
    args = 3;
  }
  Scr_Notify(listener, ScrString_InternConst("ai_event"), args);
}

// ---------------------------------------------------------------------------
// Save
// ---------------------------------------------------------------------------

void AIEvent_SaveListeners(MemFile* save) {
  // The count goes first, then exactly that many raw entries. AIEvent_LoadListeners reads in this
  // order, so the layout of AIEventListener is part of the save format.
  const int32_t count = g_listeners.count;
  MemFile_WriteData(save, sizeof(count), &count);
  MemFile_WriteData(save, static_cast<int32_t>(count * sizeof(AIEventListener)), g_listeners.entries);
}

bool AIEvent_RestoreListeners(int32_t count, const AIEventListener* entries) {
  if (count < 0 || count > AI_EVENT_MAX_LISTENERS) return false;
  // The entries are checked before the table is cleared, so refused data leaves the current
  // listeners as they were.
  for (int32_t i = 0; i < count; ++i)
    if (entries[i].entnum >= MAX_GENTITIES || entries[i].mask == 0) return false;
  AIEvent_ClearListeners();
  std::memcpy(g_listeners.entries, entries, count * sizeof(AIEventListener));
  g_listeners.count = count;
  return true;
}

bool AIEvent_LoadListeners(MemFile* save) {
  int32_t count = -1;
  MemFile_ReadData(save, sizeof(count), &count);
  // The count has to be checked before the next read, because it sets how many bytes go into a
  // local array of fixed capacity.
  if (save->failed || count < 0 || count > AI_EVENT_MAX_LISTENERS) return false;
  AIEventListener entries[AI_EVENT_MAX_LISTENERS];
  MemFile_ReadData(save, static_cast<int32_t>(count * sizeof(AIEventListener)), entries);
  if (save->failed) return false;
  return AIEvent_RestoreListeners(count, entries);
}

// ---------------------------------------------------------------------------
// Broadcasts
// ---------------------------------------------------------------------------

void AIEvent_Broadcast(GameEntity* source, int32_t type, uint32_t teamMask, const float* pos) {
  // The path shared by the point events: find the type's row, settle the teams, then walk the
  // actors and after them the listeners. An actor whose entity also listens gets both its own
  // reaction and the script notify.
  const AIEventType* row = AI_GetEventType(type);
  if (!row) return;
  const uint32_t mask = resolveMask(source, teamMask);
  if (mask == 0) return;
  // Footstep types can use a reach set on the actor, so they take their own broadcast, with the
  // mask already resolved.
  if (row->footstep) {
    AIEvent_BroadcastFootstep(source, type, mask, pos);
    return;
  }
  for (Actor* a = Actor_First(mask); a; a = Actor_Next(a, mask)) {
    if (!a->ent || skipSource(row, a->ent, source)) continue;
    if (distSq3(pos, a->ent->currentOrigin) <= radiusSq(row, type, a, source))
      Actor_ReceiveAIEvent(a, source, type, pos);
  }
  for (int32_t i = AIEvent_FirstListener(type, mask); i >= 0; i = AIEvent_NextListener(i, type, mask)) {
    GameEntity* ent = AIEvent_GetListenerEntity(i);
    if (!ent || skipSource(row, ent, source)) continue;
    // The listener's actor, if it has one, decides between the busy and the normal distance;
    // without one the normal distance applies.
    if (distSq3(pos, ent->currentOrigin) <= radiusSq(row, type, listenerActor(ent), source))
      AIEvent_NotifyListener(ent, source, type, pos);
  }
}

void AIEvent_BroadcastFromSentient(const Sentient* sentient, int32_t type) {
  if (!sentient || !sentient->ent) return;
  // Addresses the sentient's own team, unlike a mask of 0, which would select its enemies.
  AIEvent_Broadcast(sentient->ent, type, 1u << (sentient->team & 31), sentient->ent->currentOrigin);
}

void AIEvent_BroadcastFootstep(GameEntity* source, int32_t type, uint32_t teamMask, const float* pos) {
  const AIEventType* row = AI_GetEventType(type);
  if (!row) return;
  const uint32_t mask = resolveMask(source, teamMask);
  if (mask == 0) return;
  // The actor's own footstep reach wins when it is nonzero, even over the busy distance. Both
  // values are already squared.
  auto reach = [&](const Actor* a) {
    const float own = footstepRadiusSq(a, type);
    return own != 0.0f ? own : radiusSq(row, type, a, source);
  };
  for (Actor* a = Actor_First(mask); a; a = Actor_Next(a, mask)) {
    if (!a->ent || skipSource(row, a->ent, source)) continue;
    if (distSq3(pos, a->ent->currentOrigin) <= reach(a)) Actor_ReceiveAIEvent(a, source, type, pos);
  }
  for (int32_t i = AIEvent_FirstListener(type, mask); i >= 0; i = AIEvent_NextListener(i, type, mask)) {
    GameEntity* ent = AIEvent_GetListenerEntity(i);
    if (!ent || skipSource(row, ent, source)) continue;
    if (distSq3(pos, ent->currentOrigin) <= reach(listenerActor(ent))) AIEvent_NotifyListener(ent, source, type, pos);
  }
}

void AIEvent_BroadcastLine(GameEntity* source, int32_t type, uint32_t teamMask, const float* start, const float* end) {
  const AIEventType* row = AI_GetEventType(type);
  if (!row) return;
  const uint32_t mask = resolveMask(source, teamMask);
  if (mask == 0) return;
  const float D[3] = {end[0] - start[0], end[1] - start[1], end[2] - start[2]};
  const float lenSq = D[0] * D[0] + D[1] * D[1] + D[2] * D[2];
  // The sign of the tolerance is dropped, since it serves as a half height on either side of the
  // line.
  const float h = std::fabs(row->tolerance);
  for (Actor* a = Actor_First(mask); a; a = Actor_Next(a, mask)) {
    if (!a->ent || skipSource(row, a->ent, source)) continue;
    if (type == AI_EVENT_BLOCK_FRIENDLIES && a->disableplayeradsloscheck) continue;
    const float* o = a->ent->currentOrigin;
    float c[3];
    // Receivers behind the start are out, while those past the end are measured to the end point.
    if (!closestOnLine(o, start, end, D, lenSq, c)) continue;
    if (horizontalDistSq(o, c) > radiusSq(row, type, a, source)) continue;
    // Distance is judged in two parts, horizontal by radius and vertical by tolerance. The added
    // height lifts the actor's origin toward its middle, so the line is compared with the body and
    // not the feet.
    if (!(std::fabs(o[2] - c[2] + AI_EVENT_LINE_CENTRE_HEIGHT) < h)) continue;
    // Line events of other types give actors no reaction here; they reach just the script
    // listeners below.
    if (type == AI_EVENT_BULLET || type == AI_EVENT_BLOCK_FRIENDLIES || type == AI_EVENT_PROJECTILE_IMPACT)
      lineReaction(a, source, type, start, end, c);
  }
  for (int32_t i = AIEvent_FirstListener(type, mask); i >= 0; i = AIEvent_NextListener(i, type, mask)) {
    GameEntity* ent = AIEvent_GetListenerEntity(i);
    if (!ent || skipSource(row, ent, source)) continue;
    float c[3];
    // The closest point is found from the listener's origin, but the distance and height tests
    // below use its eye point.
    if (!closestOnLine(ent->currentOrigin, start, end, D, lenSq, c)) continue;
    float eye[3];
    G_GetEyePoint(ent, eye);
    if (horizontalDistSq(eye, c) > radiusSq(row, type, listenerActor(ent), source)) continue;
    if (!(std::fabs(eye[2] - c[2]) < h)) continue;
    // The listener is told the closest point on the line, not where the line began.
    AIEvent_NotifyListener(ent, source, type, c);
  }
}

void AIEvent_BroadcastArc(GameEntity* source, int32_t type, uint32_t teamMask, const float* centre, float radius,
                          float yaw1, float yaw2, float halfHeight) {
  const AIEventType* row = AI_GetEventType(type);
  // Equal angles are taken as an empty arc, so a full circle cannot be given as the same yaw
  // twice.
  if (!row || yaw1 == yaw2) return;
  const uint32_t mask = resolveMask(source, teamMask);
  if (mask == 0) return;
  for (Actor* a = Actor_First(mask); a; a = Actor_Next(a, mask)) {
    if (!a->ent || skipSource(row, a->ent, source)) continue;
    // The reach comes from the arc passed in, not from the type's distances. The row serves for
    // its existence and the source rule.
    if (pointInArc(a->ent->currentOrigin, centre, radius, yaw1, yaw2, halfHeight) && type == AI_EVENT_BADPLACE_ARC)
      Actor_TryFleeBadplace(a);
  }
  for (int32_t i = AIEvent_FirstListener(type, mask); i >= 0; i = AIEvent_NextListener(i, type, mask)) {
    GameEntity* ent = AIEvent_GetListenerEntity(i);
    if (!ent || skipSource(row, ent, source)) continue;
    if (pointInArc(ent->currentOrigin, centre, radius, yaw1, yaw2, halfHeight))
      AIEvent_NotifyListener(ent, source, type, centre);
  }
}

void AIEvent_BroadcastVolume(GameEntity* source, int32_t type, uint32_t teamMask, GameEntity* volume, float radius) {
  const AIEventType* row = AI_GetEventType(type);
  if (!row || !volume) return;
  const uint32_t mask = resolveMask(source, teamMask);
  if (mask == 0) return;
  const float rSq = radius * radius;
  for (Actor* a = Actor_First(mask); a; a = Actor_Next(a, mask)) {
    if (!a->ent || skipSource(row, a->ent, source)) continue;
    const float* o = a->ent->currentOrigin;
    // The distance test runs first because it is cheap and spares the contact test for far
    // receivers. It is strict, so a radius of 0 reaches nobody.
    if (distSq3(o, volume->currentOrigin) < rSq && volumeContains(volume, o) && type == AI_EVENT_BADPLACE_VOLUME)
      Actor_TryFleeBadplace(a);
  }
  for (int32_t i = AIEvent_FirstListener(type, mask); i >= 0; i = AIEvent_NextListener(i, type, mask)) {
    GameEntity* ent = AIEvent_GetListenerEntity(i);
    if (!ent || skipSource(row, ent, source)) continue;
    const float* o = ent->currentOrigin;
    if (distSq3(o, volume->currentOrigin) < rSq && volumeContains(volume, o))
      AIEvent_NotifyListener(ent, source, type, volume->currentOrigin);
  }
}

// ---------------------------------------------------------------------------
// The game's senders
// ---------------------------------------------------------------------------

void G_BroadcastWeaponFireEvents(GameEntity* shooter, uint32_t weapon, bool altMode, const float* start,
                                 const float* end) {
  if (!shooter || !start) return;
  const Sentient* s = Sentient_ForEntity(shooter);
  // Stays 0 for a shooter without a sentient, so the ~own below removes no team from the living
  // ones.
  const uint32_t own = s ? 1u << (s->team & 31) : 0;
  // Weapon 0 has no definition and counts as not silenced, so it is broadcast as an ordinary
  // gunshot.
  const WeaponDef* def = weapon ? BG_GetWeaponDef(weapon, altMode) : nullptr;
  const bool silenced = def && BG_ReadWeaponDefRaw<uint8_t>(def, WEAPON_FIELD_SILENCED) != 0;
  AIEvent_Broadcast(shooter, silenced ? AI_EVENT_SILENCED_SHOT : AI_EVENT_GUNSHOT, AI_EVENT_TEAMS_LIVING & ~own,
                    start);
  // Needs a sentient because the teams warned about the bullet are the enemies of the shooter's
  // team. The sound above goes out without one.
  if (end && s) AIEvent_BroadcastLine(shooter, AI_EVENT_BULLET, Sentient_EnemyMask(s->team), start, end);
}

void G_BroadcastExplosionEvent(GameEntity* source, const float* pos) {
  AIEvent_Broadcast(source, AI_EVENT_EXPLOSION, AI_EVENT_TEAMS_LIVING, pos);
}

void G_BroadcastMissilePingEvent(GameEntity* missile, bool grenade) {
  if (!missile) return;
  // The full mask reaches every team, the thrower's included. In the projectile case the owner is
  // filtered out later, in Actor_ReceiveAIEvent.
  AIEvent_Broadcast(missile, grenade ? AI_EVENT_GRENADE_PING : AI_EVENT_PROJECTILE_PING, 0xFFFFFFFFu,
                    missile->currentOrigin);
}

void G_BroadcastPlayerFootstepEvent(GameEntity* player, int32_t type) {
  if (!player) return;
  // Mask 0 selects the enemies of the player's team. A player without a sentient resolves to no
  // teams, and nothing is sent.
  AIEvent_Broadcast(player, type, 0, player->currentOrigin);
}

// ---------------------------------------------------------------------------
// Reactions
// ---------------------------------------------------------------------------

void AIEvent_SetGrenadePingReaction(AIEventGrenadePingFunc reaction) { g_grenadePing = reaction; }

namespace {
const HookRecordRegistration AI_EVENT_SET_GRENADE_PING_REACTION_RECORD{
    "AIEvent_SetGrenadePingReaction", [] { return hookRecord(&g_grenadePing); },
    HOOK_POINTER(decltype(g_grenadePing), reaction, HOOK_USE_NEEDED)};
}  // namespace

void Actor_OnGrenadePing(Actor* actor, GameEntity* grenade) {
  // With no reaction installed the ping has no effect on actors; script listeners are notified
  // separately.
  if (g_grenadePing) g_grenadePing(actor, grenade);
}

void Actor_RecordAttackBy(Actor* actor, Sentient* attacker) {
  if (!actor->sentient || !attacker || attacker == actor->sentient) return;
  Sentient_GetInfo(actor->sentient, attacker)->attackTime = G_GetTime();
  raiseAlert(actor);
}

bool Actor_CanPerceiveAttack(Actor* actor, GameEntity* source, const float* pos) {
  const Sentient* s = source ? Sentient_ForEntity(source) : nullptr;
  // Without a last attacker whose entity is still in use there is nobody to blame. A true result
  // therefore also promises the caller that the source has a sentient and an attacker.
  if (!s || !sentientOfHandle(s->lastattacker)) return false;
  // The field of view matters just for a victim that dies quietly; other victims are perceived
  // from any direction.
  if (!s->actor || !s->actor->diequietly) return true;
  return Actor_PointInFov(actor, pos);
}

void Actor_OnAttackerEvent(Actor* actor, Sentient* attacker, uint8_t reason) {
  if (!attacker) return;
  setDangerReact(actor);
  Actor_RecordAttackBy(actor, attacker);
  // Actor_RecordAttackBy returns before its own alert when the actor has no sentient or is itself
  // the attacker, so this call covers those cases.
  raiseAlert(actor);
  notice(actor, attacker, reason);
}

void Actor_OnNewEnemyEvent(Actor* actor, Sentient* source, uint8_t reason) {
  if (!source) return;
  // The senders broadcast only while the source has an enemy; an enemy
  // without a sentient gives nothing to learn.
  GameEntity* enemy = Sentient_GetEnemy(source);
  Sentient* e = enemy ? Sentient_ForEntity(enemy) : nullptr;
  if (!e) return;
  // A source that is not an actor has no knowledge of its own to pass on, so the actor is told of
  // the enemy directly.
  if (!source->actor) {
    notice(actor, e, reason);
    return;
  }
  Actor_ShareKnowledge(actor, source->actor, Sentient_Slot(e), reason);
}

bool Actor_OnTeamGunshotEvent(Actor* actor, Sentient* source, uint8_t reason) {
  raiseAlert(actor);
  if (!source || !source->actor) return false;
  GameEntity* target = Sentient_GetEnemy(source);
  Sentient* t = target ? Sentient_ForEntity(target) : nullptr;
  // An enemy noticed within the window needs no refresh. The return value says whether knowledge
  // was shared, not whether the alert was raised, which happens in either case.
  if (!t || noticedRecently(actor, t, AI_EVENT_RECENT_MS)) return false;
  Actor_ShareKnowledge(actor, source->actor, Sentient_Slot(t), reason);
  return true;
}

void Actor_OnExplosionEvent(Actor* actor, GameEntity* source, const float* pos, uint8_t reason) {
  // The ignore setting holds back the knowledge and the alert, but the script notify at the end is
  // still sent.
  if (!actor->ignoreexplosionevents) {
    Sentient* s = source ? Sentient_ForEntity(source) : nullptr;
    if (s && actor->sentient && s != actor->sentient &&
        (Sentient_EnemyMask(s->team) & (1u << (actor->sentient->team & 31)))) {
      // The distance runs to the source entity, not to the blast. Near the source the actor
      // notices it outright; farther away it learns just a stale position, that of the explosion.
      if (distSq3(source->currentOrigin, actor->ent->currentOrigin) < AI_EVENT_EXPLOSION_NOTICE_DIST_SQ)
        notice(actor, s, reason);
      else
        Actor_LearnStalePos(actor, s, pos, reason);
    }
    raiseAlert(actor);
  }
  uint32_t args = 0;
  if (Scr_IsSystemActive()) {
    if (source) Scr_AddEntity(source);
    else Scr_AddUndefined();
    Scr_AddVector(pos);
    args = 2;
  }
  Scr_Notify(actor->ent, ScrString_InternConst("explode"), args);
}

void Actor_ReceiveAIEvent(Actor* actor, GameEntity* source, int32_t type, const float* pos) {
  if (!actor || !actor->ent) return;
  Sentient* s = source ? Sentient_ForEntity(source) : nullptr;
  switch (type) {
    case AI_EVENT_FOOTSTEP:
    case AI_EVENT_FOOTSTEP_WALK:
    case AI_EVENT_FOOTSTEP_SPRINT: {
      // A source noticed within the window teaches nothing new, so its repeated steps end here.
      if (noticedRecently(actor, s, AI_EVENT_RECENT_MS)) return;
      const GameEntity* turret = actor->turret;
      // An actor firing a turret misses footsteps unless it noticed their source within the turret
      // window. The null test on s keeps steps without a sentient from being treated as missed,
      // though notice then drops them anyway.
      if (Actor_IsUsingTurret(actor) && turret && turret->turret && turret->turret->fireState != 0 && s &&
          !noticedRecently(actor, s, AI_EVENT_TURRET_FOOTSTEP_MS))
        return;
      // The reason is the type's offset from the plain footstep, so the order of the footstep
      // types fixes the reasons reported.
      notice(actor, s, static_cast<uint8_t>(type - AI_EVENT_FOOTSTEP));
      return;
    }
    case AI_EVENT_NEW_ENEMY: Actor_OnNewEnemyEvent(actor, s, 3); return;
    case AI_EVENT_PAIN:
      // Reading s here relies on Actor_CanPerceiveAttack, which returns false when the source has
      // no sentient.
      if (Actor_CanPerceiveAttack(actor, source, pos)) Actor_OnAttackerEvent(actor, sentientOfHandle(s->lastattacker), 4);
      return;
    case AI_EVENT_DEATH: {
      Sentient* killer = s ? sentientOfHandle(s->lastattacker) : nullptr;
      if (!killer) return;
      // A quiet death goes unnoticed unless its position is in the actor's view. The test comes
      // before the danger reaction, so a missed death changes nothing.
      if (s->actor && s->actor->diequietly && !Actor_PointInFov(actor, pos)) return;
      setDangerReact(actor);
      notice(actor, killer, 5);
      return;
    }
    case AI_EVENT_EXPLOSION: Actor_OnExplosionEvent(actor, source, pos, 6); return;
    case AI_EVENT_GRENADE_PING: Actor_OnGrenadePing(actor, source); return;
    case AI_EVENT_PROJECTILE_PING:
      // The owner is not warned of its own projectile. The grenade case above has no such
      // exception.
      if (source && source->hasOwner && source->ownerNum == actor->ent->number) return;
      Actor_OnGrenadePing(actor, source);
      return;
    case AI_EVENT_GUNSHOT:
    case AI_EVENT_SILENCED_SHOT:
    case AI_EVENT_EXO_POWER: {
      // The alert comes before the recency test, so repeated shots from a known source still raise
      // it.
      raiseAlert(actor);
      if (noticedRecently(actor, s, AI_EVENT_RECENT_MS)) return;
      const uint8_t reason = type == AI_EVENT_GUNSHOT ? 9 : type == AI_EVENT_SILENCED_SHOT ? 11 : 12;
      notice(actor, s, reason);
      return;
    }
    case AI_EVENT_GUNSHOT_TEAM: Actor_OnTeamGunshotEvent(actor, s, 10); return;
    // Line, arc and volume events are handled inside their own broadcasts and do not pass through
    // here.
    default: return;
  }
}

// ---------------------------------------------------------------------------
// Installation
// ---------------------------------------------------------------------------

void AIEvent_Init() {
  AI_RegisterEventDvars();
  // The row keeps whatever members another module installed.
  static AiActorHooks hooks;
  // Copying the installed row and changing one member keeps the others. The copy is static because
  // the row is installed by address.
  hooks = AI_GetActorHooks();
  hooks.broadcastEvent = AIEvent_BroadcastFromSentient;
  AI_SetActorHooks(&hooks);
  ActorPhys_SetFootstepSink([](Actor* actor, const float* origin, uint32_t teamMask) {
    // Goes through the general broadcast, which routes footstep types to the per-actor reach.
    AIEvent_Broadcast(actor->ent, AI_EVENT_FOOTSTEP, teamMask, origin);
  });
  // Bad places have no source entity, so nobody is skipped as the source, and a mask of 0 cannot
  // be resolved to a team and sends nothing.
  BadPlace_SetEventSink([](int32_t type, const BadPlace* bp, uint32_t mask) {
    if (type == AI_EVENT_BADPLACE_ARC)
      AIEvent_BroadcastArc(nullptr, type, mask, bp->arc.origin, bp->arc.radius, bp->arc.startYaw, bp->arc.endYaw,
                           bp->arc.halfHeight);
    else
      AIEvent_BroadcastVolume(nullptr, type, mask, bp->brush.entity, bp->brush.radius);
  });
}
