// Recording stand-in of the server-side game logic.
#include "game/g_public.h"
#include "game/g_standin.h"
#include "game/g_glass.h"

#include <cstring>
#include <mutex>

#include "bgame/bg_trajectory.h"
#include "bgame/bg_weapons.h"
#include "core/calllog.h"
#include "core/print.h"
#include "game/ai/ai_events.h"
#include "game/g_bullet.h"
#include "game/g_combat.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "game/g_sentry.h"
#include "game/g_turret.h"

namespace {

// Read and written without notifyLock, which guards the record lists alone. Value-initialising the
// struct in G_StandInReset puts every field back to zero or false.
struct GameState {
  int32_t frameCounter;
  int32_t saveState;
  bool scriptableTablesBuilt;
};
GameState game;

// Most notifies kept for the tests; older ones are dropped.
constexpr size_t MAX_RECORDED_NOTIFIES = 64;
// Guards the four lists below. It is not recursive, so code holding it must not call recordNotify
// or recordCombat, which take it themselves.
std::mutex notifyLock;
std::vector<GlassBreakRecord> glassBreaks;
std::vector<CombatCallRecord> combatCalls;
std::vector<GlassRadiusDamageRecord> glassDamage;
std::vector<GameNotifyRecord> notifies;

// Runs as the notify observer that G_StandInReset installs. The text is copied into the record's
// own std::string, so a record does not depend on the script string staying alive; a null entity
// becomes ENTITYNUM_NONE and a null text becomes "".
void recordNotify(const GameEntity* ent, ScrString name, uint32_t argCount) {
  const char* text = ScrString_GetText(name);
  std::lock_guard<std::mutex> hold(notifyLock);
  // Dropping the front before the push keeps the list at 64 at most, oldest first: the 65th notify
  // pushes out the first.
  if (notifies.size() >= MAX_RECORDED_NOTIFIES) notifies.erase(notifies.begin());
  notifies.push_back({ent ? ent->number : ENTITYNUM_NONE, text ? text : "", argCount});
}

uint32_t numberOf(const GameEntity* ent) { return ent ? ent->number : ENTITYNUM_NONE; }

// The meaning of a and b is the caller's choice: G_FireProjectile passes the shooter first,
// G_FireGrenade the new grenade first and its owner second. The call log entry is made before the
// lock is taken, so the lock covers the list alone.
void recordCombat(const char* routine, const GameEntity* a, const GameEntity* b, uint32_t weapon, float amount) {
  CallLog_Record(routine);
  std::lock_guard<std::mutex> hold(notifyLock);
  if (combatCalls.size() >= MAX_RECORDED_NOTIFIES) combatCalls.erase(combatCalls.begin());
  combatCalls.push_back({routine, numberOf(a), numberOf(b), weapon, amount});
}

}  // namespace

void G_ResetFrameCounter() {
  CallLog_Record("G_ResetFrameCounter");
  game.frameCounter = 0;
}

int32_t G_GetFrameCounter() { return game.frameCounter; }

void SaveGame_ClearBuffers() { CallLog_Record("SaveGame_ClearBuffers"); }

void SaveGame_ResetPending() {
  CallLog_Record("SaveGame_ResetPending");
  // Only a pending save falls back to idle; any other state is left as it was.
  if (game.saveState == SAVEGAME_STATE_PENDING) game.saveState = SAVEGAME_STATE_IDLE;
}

int32_t SaveGame_GetState() { return game.saveState; }

void Scriptable_BuildRuntimeTables() {
  CallLog_Record("Scriptable_BuildRuntimeTables");
  game.scriptableTablesBuilt = true;
}

void Scriptable_ClearRuntimeTables() {
  CallLog_Record("Scriptable_ClearRuntimeTables");
  game.scriptableTablesBuilt = false;
}

void G_BreakGlassPiece(uint16_t pieceId, int32_t breakerNum) {
  {
    // The inner block releases the lock before Glass_DestroyPiece runs. Holding it across that
    // call would deadlock if the destruction led back to a recorder.
    std::lock_guard<std::mutex> hold(notifyLock);
    if (glassBreaks.size() >= MAX_RECORDED_NOTIFIES) glassBreaks.erase(glassBreaks.begin());
    glassBreaks.push_back({pieceId, breakerNum});
  }
  Glass_DestroyPiece(pieceId, nullptr);
}

// Returns a copy made under the lock, so later breaks do not alter what the caller holds.
std::vector<GlassBreakRecord> G_StandInGlassBreaks() {
  std::lock_guard<std::mutex> hold(notifyLock);
  return glassBreaks;
}

void G_InitWeaponParams(WeaponFireParams* params, uint32_t weapon, bool altMode, int32_t extra) {
  // Fields not assigned below, the muzzle among them, start as zero bytes. This needs
  // WeaponFireParams to stay trivially copyable.
  std::memset(params, 0, sizeof(*params));
  params->weapon = weapon;
  params->altMode = altMode;
  params->extra = extra;
  params->def = BG_GetWeaponDef(weapon, altMode);
}

// Makes no missile, so callers get null every time. Null params are recorded as weapon 0 and send
// no fire events.
GameEntity* G_FireProjectile(GameEntity* shooter, const WeaponFireParams* params) {
  recordCombat("G_FireProjectile", shooter, nullptr, params ? params->weapon : 0, 0.0f);
  if (params) G_BroadcastWeaponFireEvents(shooter, params->weapon, params->altMode, params->muzzle, nullptr);
  return nullptr;
}

GameEntity* G_FireGrenade(GameEntity* owner, const float* start, const float* velocity, uint32_t weapon, int32_t,
                          int32_t fuseMs) {
  // A missile on a gravity arc that nothing explodes yet.
  GameEntity* grenade = G_Spawn();
  ScrString_SetText(&grenade->classname, "grenade");
  ScrString_SetText(&grenade->targetname, "grenade");
  grenade->eType = ET_MISSILE;
  grenade->weapon = weapon;
  // Placed before the trajectory fields are written, so the gravity type, start time and velocity
  // below stand whatever this call does to pos.
  G_SetOrigin(grenade, start);
  grenade->pos.trType = TR_GRAVITY;
  grenade->pos.trTime = G_GetTime();
  std::memcpy(grenade->pos.trDelta, velocity, sizeof(grenade->pos.trDelta));
  // An absolute level time: a fuse of 3500 ms thrown at 10000 gives 13500.
  grenade->explodeTime = G_GetTime() + fuseMs;
  // With a null owner both fields keep what G_Spawn left in them, and the record below shows
  // ENTITYNUM_NONE as the other entity.
  if (owner) {
    grenade->ownerNum = owner->number;
    grenade->hasOwner = 1;
  }
  recordCombat("G_FireGrenade", grenade, owner, weapon, static_cast<float>(fuseMs));
  // A live grenade warns everyone around where it starts.
  G_BroadcastMissilePingEvent(grenade, true);
  return grenade;
}

// Leaves a trace in the call list and nothing more: the missile is neither freed nor does it deal
// damage here. The owner is looked up from the missile's ownerNum.
void G_ExplodeMissile(GameEntity* missile) {
  recordCombat("G_ExplodeMissile", missile, missile ? G_GetEntity(missile->ownerNum) : nullptr,
               missile ? missile->weapon : 0, 0.0f);
}

void G_GlassRadiusDamage(const float* origin, float range, float minDamage, float maxDamage, float coneCos,
                         const float* coneDir) {
  // Must come before the lock below, since recordCombat takes the same mutex. The maximum damage
  // serves as the call's amount.
  recordCombat("G_GlassRadiusDamage", nullptr, nullptr, 0, maxDamage);
  // The cone flag tells a call without a direction from one that passed a zero vector, as coneDir
  // is zero in both.
  GlassRadiusDamageRecord r{{origin[0], origin[1], origin[2]}, range, minDamage, maxDamage, coneCos, coneDir != nullptr,
                            {}};
  if (coneDir) std::memcpy(r.coneDir, coneDir, sizeof(r.coneDir));
  std::lock_guard<std::mutex> hold(notifyLock);
  if (glassDamage.size() >= MAX_RECORDED_NOTIFIES) glassDamage.erase(glassDamage.begin());
  glassDamage.push_back(r);
}

GameEntity* G_DropWeaponAt(GameEntity* holder, GameEntity* target) {
  recordCombat("G_DropWeaponAt", holder, target, 0, 0.0f);
  return nullptr;
}

void G_MoveLinkedMissiles(GameEntity* holder, GameEntity* from) {
  recordCombat("G_MoveLinkedMissiles", holder, from, 0, 0.0f);
}

std::vector<GlassRadiusDamageRecord> G_StandInGlassRadiusDamage() {
  std::lock_guard<std::mutex> hold(notifyLock);
  return glassDamage;
}

void G_SpawnTurret(GameEntity* ent, const char* turretInfoName, int32_t) {
  // Recorded ahead of the record's set-up, so a turret that gets no record still shows in the call
  // list.
  recordCombat("G_SpawnTurret", ent, nullptr, 0, 0.0f);
  // Its record carries what the turret builtins set; without one they refuse it.
  if (!Turret_InitRecord(ent, turretInfoName))
    Com_Printf(CON_CHANNEL_DONT_FILTER, "G_SpawnTurret: all %d turret records are in use\n", TURRET_MAX_RECORDS);
}

std::vector<BulletShotRecord> G_StandInBulletShots() {
  // Sized in full first so the copy has room for every shot kept, then cut to the number
  // G_CopyBulletShots returns.
  std::vector<BulletShotRecord> shots(G_BULLET_SHOTS_KEPT);
  shots.resize(size_t(G_CopyBulletShots(shots.data(), G_BULLET_SHOTS_KEPT)));
  return shots;
}

std::vector<CombatCallRecord> G_StandInCombatCalls() {
  std::lock_guard<std::mutex> hold(notifyLock);
  return combatCalls;
}

void SaveGame_StandInSetState(int32_t state) { game.saveState = state; }
void G_StandInSetFrameCounter(int32_t count) { game.frameCounter = count; }
bool Scriptable_StandInTablesBuilt() { return game.scriptableTablesBuilt; }
// Call this before relying on recorded notifies, as the observer is set here. It also clears the
// frame counter, save state and table flag, so values a test wants must be set afterwards.
void G_StandInReset() {
  game = GameState{};
  G_SetNotifyObserver(recordNotify);
  std::lock_guard<std::mutex> hold(notifyLock);
  glassBreaks.clear();
  glassDamage.clear();
  combatCalls.clear();
  // Runs with notifyLock held, so it must not lead back into a recorder.
  G_ClearBulletShots();
  notifies.clear();
}

std::vector<GameNotifyRecord> Scr_StandInNotifies() {
  std::lock_guard<std::mutex> hold(notifyLock);
  return notifies;
}
