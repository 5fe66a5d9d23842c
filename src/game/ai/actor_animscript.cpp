// Animation scripts: the hand-over between animation-script threads, the
// transitions that pick a species' script, and the script-driven states.
#include "game/ai/actor_animscript.h"

#include <cstring>

#include "core/dvars/dvar.h"
#include "core/hook_records.h"
#include "game/ai/actor.h"
#include "game/ai/actor_cover.h"
#include "game/ai/actor_goal.h"
#include "game/ai/actor_motion.h"
#include "game/ai/actor_move.h"
#include "game/ai/actor_orient.h"
#include "game/ai/actor_services.h"
#include "game/ai/actor_state.h"
#include "game/ai/path_claims.h"
#include "game/ai/sentient.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "game/g_public.h"
#include "game/g_scr_load.h"
#include "script/scr_const_strings.h"
#include "script/scr_value.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"

namespace {

// Alert levels at which an actor at rest runs its combat script.
constexpr int32_t ALERT_LEVEL_ALERT = 2;
// Squared horizontal speed from which the actor still counts as moving.
constexpr float STILL_MOVING_SPEED_SQ = 1.0f;

// Null until the cover code installs one. Actor_GetCoverScript then finds no script for any node,
// and Actor_ChooseCoverOrStopScript falls through to combat or stop.
ActorCoverScriptFunc g_coverScriptChooser;
ActorScriptedAnimHooks g_scriptedHooks;
ActorScriptSetSource g_setSource;
// The record a script hands the animcustom state, one per slot.
AnimScriptRecord g_customScripts[ACTOR_MAX_COUNT];

// Looked up on each start: the setting outlives no dvar system restart.
bool animScriptsOn() {
  // A dvar that is not registered counts as on, so scripts also run before
  // Actor_RegisterAnimScriptDvars.
  const dvar* d = Dvar_FindVar("g_aiAnimscript");
  return !d || d->current.enabled;
}

const AnimScriptRecord* speciesScript(const Actor* actor, int32_t state) { return Actor_GetSpeciesScript(actor, state); }

// A function of 0 starts nothing and yields thread 0, the value animScriptThread holds when the
// actor has no thread.
uint32_t startThread(GameEntity* ent, uint32_t function) {
  if (!function) return 0;
  return Scr_ExecEntThreadNum(ent->number, SCR_CLASS_ENTITY, function, 0);
}

// A mode requested for the actor wins over the caller's. Actor_SetAnimScript clears the request
// when it starts a new script, so a caller that wants the request honoured there must pass this
// result; a plain mode passed in replaces it.
int32_t effectiveMode(const Actor* actor, int32_t mode) {
  return actor->requestedAnimMode ? actor->requestedAnimMode : mode;
}

// A stop foreseen on the path within `leadMs` (inclusive or not).
bool stopWithin(const Actor* actor, bool inclusive) {
  // An arrivalDeadline of 0 means no stop is foreseen. A deadline already past gives a negative
  // remainder and still counts as within the lead.
  const int32_t stop = actor->path.arrivalDeadline;
  if (!stop) return false;
  const int32_t left = stop - G_GetTime();
  return inclusive ? left <= ACTOR_ARRIVE_LEAD_MS : left < ACTOR_ARRIVE_LEAD_MS;
}

// Another actor on this actor's spot: the one the crowding check made it
// yield to (yielding to a player is no standing-spot block).
bool hasBlocker(const Actor* actor) {
  const GameEntity* other = actor->yieldTo ? EntHandle_GetEnt(actor->yieldTo) : nullptr;
  return other && other->actor;
}

// The crowding check comes first because hasBlocker reads the yieldTo it leaves. A blocked actor
// gets the stop script, or walks on while it still has speed; an unblocked one picks between
// arriving and moving by the path's stop time.
void arriveOrMove(Actor* actor, bool inclusive, uint8_t moveMode) {
  Actor_CheckCrowding(actor);
  if (hasBlocker(actor)) {
    Actor_StartScriptOrMove(actor, speciesScript(actor, ANIMSCRIPT_STOP));
    return;
  }
  actor->suppressRootMotion = 0;
  if (stopWithin(actor, inclusive)) {
    // The choice can also give up the claimed node, so it is made only on this branch, not on each
    // frame of the move.
    Actor_SetAnimScript(actor, Actor_ChooseCoverOrStopScript(actor), ACTOR_MOVEMODE_STOP_SOON, ACTOR_ANIMMODE_NORMAL);
  } else {
    Actor_SetAnimScript(actor, speciesScript(actor, ANIMSCRIPT_MOVE), moveMode, ACTOR_ANIMMODE_NORMAL);
  }
}

// The motion step both script-driven states share, and whether the actor
// faces its motion (not while its orientation faces the enemy).
void updateFaceMotion(Actor* actor) {
  // The script's orientation replaces the code's as soon as its mode is non-zero.
  const ActorOrient* orient = actor->scriptOrient.mode ? &actor->scriptOrient : &actor->codeOrient;
  actor->facemotion = orient->mode != ACTOR_ORIENT_ENEMY ? 1 : 0;
}

// Runs on every think of both script-driven states, so a path or node claim gained in between is
// dropped again. With keepnodeduringscriptedanim the claim and the kept node survive, but the path
// is cleared all the same.
void scriptStateCommon(Actor* actor) {
  if (!actor->keepnodeduringscriptedanim) {
    Actor_ClearKeepNode(actor);
    if (actor->sentient && actor->sentient->node) Path_ReleaseNode(actor->sentient, 0);
  }
  Actor_ClearPath(actor);
}

// The empty pain handler means a hit changes nothing through this state; the scripted move goes on
// until its script or its link ends.
constexpr ActorStateHandlers ANIMSCRIPTED_ROW = {
    .start = [](Actor*, int32_t) { return true; },
    .finish = Actor_AnimScripted_Finish,
    .suspend = Actor_DefaultSuspend,
    .resume = Actor_DefaultResume,
    .think = Actor_AnimScripted_Think,
    .touch = Actor_DefaultTouch,
    .pain = [](Actor*, GameEntity*, int32_t, const float*, int32_t, const float*, int32_t) {},
};

// Start only sends a notify. The script itself is started by the first think, and finish has
// nothing to undo, since the record belongs to the actor's slot.
constexpr ActorStateHandlers ANIMCUSTOM_ROW = {
    .start = Actor_AnimCustom_Start,
    .finish = [](Actor*, int32_t) {},
    .suspend = Actor_DefaultSuspend,
    .resume = Actor_DefaultResume,
    .think = Actor_AnimCustom_Think,
    .touch = Actor_DefaultTouch,
    .pain = [](Actor*, GameEntity*, int32_t, const float*, int32_t, const float*, int32_t) {},
};

}  // namespace

void Actor_RegisterAnimScriptDvars() { Dvar_RegisterBool("g_aiAnimscript", true, 0); }

void Actor_SetAnimScriptSetSource(ActorScriptSetSource source) { g_setSource = source; }

// Null for a missing set or a state out of range. A record that is returned may still have a main
// of 0, which Actor_SetAnimScript accepts and which leaves the actor without a thread.
const AnimScriptRecord* Actor_GetSpeciesScript(const Actor* actor, int32_t state) {
  const AnimScriptSet* set = g_setSource ? g_setSource(actor->species) : GScr_GetSpeciesSet(actor->species);
  if (!set || state < 0 || state >= ANIMSCRIPT_STATE_COUNT) return nullptr;
  return &set->states[state];
}

// The human set serves whatever species mans the turret. Unlike Actor_GetSpeciesScript, an entry
// without a main function is reported as null, so callers need only one test.
const AnimScriptRecord* Actor_GetTurretScript(uint32_t weaponIndex) {
  const AnimScriptSet* set = g_setSource ? g_setSource(AI_SPECIES_HUMAN) : GScr_GetSpeciesSet(AI_SPECIES_HUMAN);
  if (!set || weaponIndex >= static_cast<uint32_t>(ANIMSCRIPT_TURRET_COUNT)) return nullptr;
  const AnimScriptRecord* record = &set->turrets[weaponIndex];
  return record->main ? record : nullptr;
}

// The end function becomes owed only when a script was set. A second kill in a row therefore
// leaves prevscript and the debt alone: after killing A twice, the next Actor_SetAnimScript still
// runs A's end function once.
void Actor_KillAnimScript(Actor* actor) {
  if (actor->script) {
    actor->prevscript = actor->script;
    actor->endFunctionRan = 0;
    actor->script = nullptr;
  }
  if (actor->animScriptThread == 0) return;
  if (Scr_IsSystemActive()) {
    // The notify goes out while the thread still exists; freeing it first would reverse what
    // listening scripts see. With the script system down only the id is dropped below.
    if (actor->ent) Scr_Notify(actor->ent, scr_const.killanimscript, 0);
    Scr_FreeThread(actor->animScriptThread);
  }
  actor->animScriptThread = 0;
  actor->goingtoruntopos = 0;
}

// A thread that ran to its end leaves its id in animScriptThread until the next kill, so a
// non-zero id alone proves nothing and the object type is checked too.
bool Actor_IsAnimScriptRunning(const Actor* actor) {
  return actor->animScriptThread != 0 && Scr_IsSystemActive() &&
         Scr_GetObjectType(actor->animScriptThread) != VAR_DEAD_THREAD;
}

void Actor_SetAnimScript(Actor* actor, const AnimScriptRecord* record, uint8_t moveMode, int32_t animMode) {
  GameEntity* ent = actor->ent;
  if (!animScriptsOn()) {
    Actor_KillAnimScript(actor);
    return;
  }
  // States call this every think with the same record, so a match must not restart the script. It
  // does not look at the thread: a script that already finished is not started again until a kill
  // has cleared actor->script. A null record never matches and goes on to clear the running
  // script.
  if (actor->script == record && record) {
    actor->animMode = effectiveMode(actor, animMode);
    // The notify is sent only on a real change, so a script waiting on it is not woken every
    // frame.
    if (actor->movemode != moveMode) {
      actor->movemode = moveMode;
      if (ent && Scr_IsSystemActive()) Scr_Notify(ent, scr_const.movemode, 0);
    }
    return;
  }
  const bool scripts = Scr_IsSystemActive() && ent;
  // The new script's first statements run within this frame's script time.
  if (scripts) Scr_DecTime();
  // From here to Scr_IncTime there must be no early return, or the script time would stay one tick
  // behind.
  Actor_KillAnimScript(actor);
  // Runs between the kill and the new threads, so that what the kill set going is dealt with
  // before the end function and the new main start.
  if (scripts) Scr_RunCurrentThreads();
  // These resets drop what the old script had set. They stand before the new main starts, because
  // its first statements may set the same things and must not be overwritten.
  Actor_SetOrientMode(actor, ACTOR_ORIENT_HOLD_SET);
  actor->safetochangescript = 1;
  actor->requestedAnimMode = 0;
  if (ent) ent->flags &= ~FL_NO_PHYSICS;
  // The end function is freed as soon as the start call returns, so whatever it leaves for after a
  // wait is not run.
  if (scripts && actor->prevscript && actor->prevscript->end && !actor->endFunctionRan) {
    Scr_FreeThread(startThread(ent, actor->prevscript->end));
  }
  // Set even when nothing was run, for instance with no end function or the script system down, so
  // an old debt is not paid at some later change.
  actor->endFunctionRan = 1;
  actor->script = record;
  actor->animMode = animMode;
  actor->movemode = moveMode;
  actor->pushable = 1;
  if (!actor->pendingScripts[0]) Actor_ClearKeepNode(actor);
  // The kill left the id at 0, and it stays so while main runs its first statements; only the
  // return of this call stores it. Without a record it remains 0.
  if (scripts && record) actor->animScriptThread = startThread(ent, record->main);
  if (scripts) Scr_IncTime();
}

// ---- transitions ----------------------------------------------------------------

void Actor_StartDeathScript(Actor* actor) {
  // The requested mode is read while the argument is built, before Actor_SetAnimScript clears it,
  // so a death can keep, say, a requested no-physics mode instead of gravity.
  actor->suppressRootMotion = 0;
  Actor_SetAnimScript(actor, speciesScript(actor, ANIMSCRIPT_DEATH), ACTOR_MOVEMODE_STOP,
                      effectiveMode(actor, ACTOR_ANIMMODE_GRAVITY));
}

void Actor_StartFlashedScript(Actor* actor) {
  Actor_SetAnimScript(actor, speciesScript(actor, ANIMSCRIPT_FLASHED), ACTOR_MOVEMODE_STOP, ACTOR_ANIMMODE_GRAVITY);
}

void Actor_StartPainScript(Actor* actor) {
  actor->suppressRootMotion = 0;
  Actor_SetAnimScript(actor, speciesScript(actor, ANIMSCRIPT_PAIN), ACTOR_MOVEMODE_STOP, ACTOR_ANIMMODE_GRAVITY);
}

void Actor_StartScriptedScript(Actor* actor) {
  // Root motion is suppressed because the scripted move places the entity:
  // Actor_AnimScripted_Think advances it by the update hook and never calls Actor_UpdateMotion.
  actor->suppressRootMotion = 1;
  Actor_SetAnimScript(actor, speciesScript(actor, ANIMSCRIPT_SCRIPTED), ACTOR_MOVEMODE_STOP, ACTOR_ANIMMODE_GRAVITY);
}

void Actor_StartScriptWithAnimMode(Actor* actor, const AnimScriptRecord* record, int32_t defaultMode,
                                   uint8_t rootMotion) {
  actor->suppressRootMotion = rootMotion;
  Actor_SetAnimScript(actor, record, ACTOR_MOVEMODE_STOP, effectiveMode(actor, defaultMode));
}

// Lets an actor coast to a halt in its move script before `record` takes over. Only horizontal
// speed counts: a velocity of (1, 0, 50) gives 1 and still moves, (0.5, 0.5, 50) gives 0.5 and
// starts the record.
void Actor_StartScriptOrMove(Actor* actor, const AnimScriptRecord* record) {
  actor->suppressRootMotion = 0;
  const float* v = actor->motion.velocity;
  if (v[0] * v[0] + v[1] * v[1] >= STILL_MOVING_SPEED_SQ) {
    Actor_SetAnimScript(actor, speciesScript(actor, ANIMSCRIPT_MOVE), ACTOR_MOVEMODE_WALK, ACTOR_ANIMMODE_NORMAL);
  } else {
    Actor_SetAnimScript(actor, record, ACTOR_MOVEMODE_STOP_SOON, ACTOR_ANIMMODE_NORMAL);
  }
}

// Without a foreseen stop the actor runs on. The limit is exclusive, so with exactly 200 ms left
// it still runs.
void Actor_StartScriptAtPathEnd(Actor* actor, const AnimScriptRecord* record) {
  actor->suppressRootMotion = 0;
  if (stopWithin(actor, false)) {
    Actor_SetAnimScript(actor, record, ACTOR_MOVEMODE_STOP_SOON, ACTOR_ANIMMODE_NORMAL);
  } else {
    Actor_SetAnimScript(actor, speciesScript(actor, ANIMSCRIPT_MOVE), ACTOR_MOVEMODE_RUN, ACTOR_ANIMMODE_NORMAL);
  }
}

// With somebody on the spot the record starts as "stop soon", or is put off while the actor moves;
// only an unblocked actor gets the full stop mode.
void Actor_StartScriptAtRest(Actor* actor, const AnimScriptRecord* record) {
  Actor_CheckCrowding(actor);
  if (hasBlocker(actor)) {
    Actor_StartScriptOrMove(actor, record);
    return;
  }
  actor->suppressRootMotion = 0;
  Actor_SetAnimScript(actor, record, ACTOR_MOVEMODE_STOP, ACTOR_ANIMMODE_NORMAL);
}

// A lastSeenTime of 0 means never seen. The window is open at its end: an enemy last seen at 1000
// counts at 5999 (4999 ms) and no longer at 6000. An enemy without a sentient never counts.
bool Actor_SawEnemyRecently(Actor* actor) {
  Sentient* s = actor->sentient;
  GameEntity* enemy = s ? Sentient_GetEnemy(s) : nullptr;
  if (!enemy || !enemy->sentient) return false;
  const SentientInfo* info = Sentient_GetInfo(s, enemy->sentient);
  if (!info) return false;
  if (info->visible) return true;
  return info->lastSeenTime && G_GetTime() - info->lastSeenTime < ACTOR_SAW_ENEMY_RECENTLY_MS;
}

// Species outside the human, civilian and mech group get the stop script even with an enemy in
// view.
void Actor_StartStopScript(Actor* actor) {
  const bool combat = AI_IsHumanCivilianOrMechSpecies(actor->species) && Actor_SawEnemyRecently(actor);
  Actor_StartScriptAtRest(actor, speciesScript(actor, combat ? ANIMSCRIPT_COMBAT : ANIMSCRIPT_STOP));
}

// The two differ at the edge of the lead as well as in speed: with a deadline of 10200 at time
// 10000 a runner starts its arrival, while a walker keeps moving until less than 200 ms remain.
void Actor_StartRunOrArrive(Actor* actor) { arriveOrMove(actor, true, ACTOR_MOVEMODE_RUN); }
void Actor_StartWalkOrArrive(Actor* actor) { arriveOrMove(actor, false, ACTOR_MOVEMODE_WALK); }

void Actor_SetCoverScriptChooser(ActorCoverScriptFunc chooser) { g_coverScriptChooser = chooser; }

const AnimScriptRecord* Actor_GetCoverScript(Actor* actor, const PathNode* node, int32_t flags) {
  return g_coverScriptChooser && node ? g_coverScriptChooser(actor, node, flags) : nullptr;
}

// Not a pure query: an actor at its node that has no cover script there may lose the claim on the
// way.
const AnimScriptRecord* Actor_ChooseCoverOrStopScript(Actor* actor) {
  if (!AI_IsHumanCivilianOrMechSpecies(actor->species)) return speciesScript(actor, ANIMSCRIPT_STOP);
  Sentient* s = actor->sentient;
  PathNode* node = s ? s->node : nullptr;
  if (node) {
    PathNode* goalNode = actor->goal.node;
    // An actor with fixednode accepts only its goal node, or another claimed node while the goal
    // node is not available to it. With no goal node set it accepts none.
    const bool acceptable = !actor->fixednode || node == goalNode || (goalNode && !Path_NodeAvailableTo(goalNode, s));
    if (acceptable && Actor_IsAtNodeOrKept(actor)) {
      if (const AnimScriptRecord* cover = Actor_GetCoverScript(actor, node, 0)) return cover;
      // A node that offers no script is of no use, so it is given up and blocked for a while to
      // keep the actor from claiming it straight back. Fixed, kept and ambush nodes are exempt.
      if (!actor->fixednode && !actor->keepclaimednode && !actor->doingambush)
        Actor_GiveUpClaimedNode(actor, ACTOR_FAILED_NODE_BLOCK_MS);
    }
  }
  return speciesScript(actor, actor->alertlevel >= ALERT_LEVEL_ALERT ? ANIMSCRIPT_COMBAT : ANIMSCRIPT_STOP);
}

// ---- the custom record ------------------------------------------------------------

void Actor_SetCustomAnimScript(Actor* actor, uint32_t mainFunction, uint32_t endFunction) {
  // The slot's record keeps its address, so Actor_SetAnimScript would take a second custom
  // animation for the one already running. The kill clears actor->script, which makes the next
  // think start the new main.
  Actor_KillAnimScript(actor);
  const int32_t slot = Actor_GetSlotIndex(actor);
  if (slot < 0 || slot >= ACTOR_MAX_COUNT) return;
  AnimScriptRecord& r = g_customScripts[slot];
  r.main = mainFunction;
  r.end = endFunction;
  r.name = scr_const.custom;
}

// Never null for a valid slot. Before a script has handed anything over, main is 0, no thread
// starts and the animcustom state pops itself on its first think.
const AnimScriptRecord* Actor_GetCustomAnimScript(const Actor* actor) {
  const int32_t slot = Actor_GetSlotIndex(actor);
  return slot >= 0 && slot < ACTOR_MAX_COUNT ? &g_customScripts[slot] : nullptr;
}

// ---- the script-driven states ---------------------------------------------------------

bool Actor_AnimCustom_Start(Actor* actor, int32_t) {
  if (actor->ent && Scr_IsSystemActive()) Scr_Notify(actor->ent, scr_const.begin_custom_anim, 0);
  return true;
}

int32_t Actor_AnimCustom_Think(Actor* actor) {
  actor->debugStateName = "animcustom";
  scriptStateCommon(actor);
  // Starts the record on the first think and merely refreshes the modes on later ones. The running
  // test has to follow it, as there is no thread before the first start.
  Actor_StartScriptWithAnimMode(actor, Actor_GetCustomAnimScript(actor), ACTOR_ANIMMODE_GRAVITY, 1);
  if (!Actor_IsAnimScriptRunning(actor)) {
    // Reached when the script ended, never started, or was killed by the dvar. Asking for another
    // think lets the state below act in the same frame.
    Actor_PopState(actor);
    return ACTOR_THINK_AGAIN;
  }
  Actor_PreThink(actor);
  Actor_UpdateMotion(actor);
  updateFaceMotion(actor);
  return ACTOR_THINK_DONE;
}

int32_t Actor_AnimScripted_Think(Actor* actor) {
  actor->debugStateName = "animscripted";
  scriptStateCommon(actor);
  // An entity the path was steering around means nothing while a script moves the actor, so it is
  // forgotten and a full rebuild is requested.
  if (actor->path.avoidEntity != static_cast<int16_t>(ENTITYNUM_NONE)) {
    actor->path.avoidEntity = static_cast<int16_t>(ENTITYNUM_NONE);
    actor->path.flags |= PATH_REBUILD_FULL;
  }
  Actor_StartScriptedScript(actor);
  // Must follow the start above, because Actor_SetAnimScript makes the actor pushable again with
  // each new script.
  actor->pushable = 0;
  ActorPhys_StoreGroundEntityPos(&actor->motion);
  GameEntity* ent = actor->ent;
  if (!ent) return ACTOR_THINK_DONE;
  // Taken before the update hook moves the entity; the frame's movement is measured from here.
  const float before[3] = {ent->currentOrigin[0], ent->currentOrigin[1], ent->currentOrigin[2]};
  if (Actor_IsAnimScriptRunning(actor)) {
    if (g_scriptedHooks.update) g_scriptedHooks.update(ent);
    if (!ent->scripted) {
      // The scripted move ended: the state below thinks in this frame.
      Actor_PopState(actor);
      return ACTOR_THINK_AGAIN;
    }
    Actor_PreThink(actor);
    updateFaceMotion(actor);
    // The code's orientation follows the angles the scripted move left, instead of holding those
    // from before it.
    actor->codeOrient.yaw = ent->currentAngles[1];
    actor->codeOrient.pitch = ent->currentAngles[0];
    const int32_t ms = actor->motion.frameMsec > 0 ? actor->motion.frameMsec : 50;
    for (int k = 0; k < 3; ++k) {
      // The ground's own movement is taken out, so riding a mover gives no speed. An actor moved
      // 12 units on ground that moved 2 has a delta of 10, which over 50 ms is a velocity of 200
      // units per second.
      actor->motion.prevanimdelta[k] = ent->currentOrigin[k] - before[k] - actor->motion.groundDelta[k];
      actor->motion.velocity[k] = actor->motion.prevanimdelta[k] * 1000.0f / static_cast<float>(ms);
    }
    return ACTOR_THINK_DONE;
  }
  // The script start above may itself have changed the state stack, so only an animscripted state
  // still on top is popped; otherwise another state would be lost.
  if (actor->simulatedStateStack[actor->simulatedStateLevel] == AI_STATE_ANIMSCRIPTED) Actor_PopState(actor);
  return ACTOR_THINK_AGAIN;
}

// When the move ended by itself the link is already null and there is nothing to free. Otherwise
// the hook runs before the link is cleared, so it can still reach the move through the entity.
void Actor_AnimScripted_Finish(Actor* actor, int32_t) {
  GameEntity* ent = actor->ent;
  if (!ent || !ent->scripted) return;
  if (g_scriptedHooks.free) g_scriptedHooks.free(ent);
  ent->scripted = nullptr;
}

void Actor_AdvanceScriptedAnim(GameEntity* ent) {
  if (ent && g_scriptedHooks.update) g_scriptedHooks.update(ent);
}

// The hooks are copied, so the caller's struct need not outlive the call. Null removes both.
void Actor_SetScriptedAnimHooks(const ActorScriptedAnimHooks* hooks) {
  g_scriptedHooks = hooks ? *hooks : ActorScriptedAnimHooks{};
}

namespace {
const HookRecordRegistration ACTOR_SET_ANIM_SCRIPT_SET_SOURCE_RECORD{
    "Actor_SetAnimScriptSetSource", [] { return hookRecord(&g_setSource); },
    HOOK_POINTER(decltype(g_setSource), source, HOOK_USE_SEAM)};
const HookRecordRegistration ACTOR_SET_COVER_SCRIPT_CHOOSER_RECORD{
    "Actor_SetCoverScriptChooser", [] { return hookRecord(&g_coverScriptChooser); },
    HOOK_POINTER(decltype(g_coverScriptChooser), chooser, HOOK_USE_NEEDED)};
const HookRecordRegistration ACTOR_SCRIPTED_ANIM_HOOKS_RECORD{
    "ActorScriptedAnimHooks", [] { return hookRecord(&g_scriptedHooks); },
    HOOK_MEMBERS(ActorScriptedAnimHooks,
                 HOOK_NEEDED(update),
                 HOOK_NEEDED(free))};
}  // namespace

int32_t Actor_ScriptedMoveThink(Actor* actor) {
  const AnimScriptRecord* move = Actor_GetSpeciesScript(actor, ANIMSCRIPT_MOVE);
  // Decided before anything else runs, so the plain move does its whole think itself and no step
  // is done twice.
  if (!move || !move->main || !actor->ent) return Actor_BasicMoveThink(actor);
  Actor_UpdateGoalPath(actor);
  Actor_PreThink(actor);
  if (Actor_HasPath(actor)) {
    Actor_StartRunOrArrive(actor);
  } else {
    Actor_StartStopScript(actor);
  }
  Actor_PostThink(actor);
  return ACTOR_THINK_DONE;
}

// The rows are constants with static storage, so the pointers handed over stay valid for the whole
// run.
void Actor_InstallAnimScriptStates() {
  for (int32_t species = 0; species < AI_SPECIES_COUNT; ++species) {
    Actor_SetStateHandlers(species, AI_STATE_ANIMSCRIPTED, &ANIMSCRIPTED_ROW);
    Actor_SetStateHandlers(species, AI_STATE_ANIMCUSTOM, &ANIMCUSTOM_ROW);
  }
}
