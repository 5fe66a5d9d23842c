// Animation scripts: the one script thread per actor that animates its
// body, the hand-over that replaces it (killing the running one, owing its
// end function once), the transitions the states pick a script with, and
// the two states a game script drives completely: animscripted (a scripted
// animation move placed by a script) and animcustom (a record a script
// handed over). Server thread only.
#pragma once

#include <cstdint>

#include "game/ai/actor_services.h"

struct Actor;
struct AnimScriptRecord;
struct GameEntity;

// Actor::movemode.
inline constexpr uint8_t ACTOR_MOVEMODE_STOP = 0;
inline constexpr uint8_t ACTOR_MOVEMODE_STOP_SOON = 1;
inline constexpr uint8_t ACTOR_MOVEMODE_WALK = 2;
inline constexpr uint8_t ACTOR_MOVEMODE_RUN = 3;

// Actor::animMode.
inline constexpr int32_t ACTOR_ANIMMODE_NONE = 0;
inline constexpr int32_t ACTOR_ANIMMODE_NORMAL = 1;
inline constexpr int32_t ACTOR_ANIMMODE_PLANAR = 2;
inline constexpr int32_t ACTOR_ANIMMODE_ANGLE_DELTAS = 3;
inline constexpr int32_t ACTOR_ANIMMODE_GRAVITY = 4;
inline constexpr int32_t ACTOR_ANIMMODE_FULL = 5;
inline constexpr int32_t ACTOR_ANIMMODE_GRAVITY_NOCLIP = 6;
inline constexpr int32_t ACTOR_ANIMMODE_NOGRAVITY = 7;
inline constexpr int32_t ACTOR_ANIMMODE_ZONLY_PHYSICS = 8;
inline constexpr int32_t ACTOR_ANIMMODE_NOPHYSICS = 9;
inline constexpr int32_t ACTOR_ANIMMODE_SCRIPTED = 10;

// Ms before the path's stop time within which the arrival scripts start.
inline constexpr int32_t ACTOR_ARRIVE_LEAD_MS = 200;
// Ms an enemy seen counts as seen recently for the stop script's choice.
inline constexpr int32_t ACTOR_SAW_ENEMY_RECENTLY_MS = 5000;

// Registers "g_aiAnimscript" (bool, default on); the level start runs it.
void Actor_RegisterAnimScriptDvars();

// Starts `record` as the actor's animation script, or refreshes the modes
// when it already runs. A new script kills the old one, runs the old one's
// end function when still owed, and runs its own first statements within
// the current script time (the time steps back one tick and forward again).
// With "g_aiAnimscript" off the running script is only killed.
void Actor_SetAnimScript(Actor* actor, const AnimScriptRecord* record, uint8_t moveMode, int32_t animMode);
// (Actor_KillAnimScript: game/ai/actor_services.h)
// The thread id is set and the thread still runs.
bool Actor_IsAnimScriptRunning(const Actor* actor);
// The record of the species' script set for one of the AnimScriptState
// names, null before the level's scripts are loaded.
const AnimScriptRecord* Actor_GetSpeciesScript(const Actor* actor, int32_t state);
// The script a turret weapon gives the actor that mans it (the default
// set's entry of the weapon's index), null when the weapon names none or
// before the level's scripts are loaded.
const AnimScriptRecord* Actor_GetTurretScript(uint32_t weaponIndex);
// Where the species' script sets come from (null: the level's loaded sets,
// GScr_GetSpeciesSet); a game without a level load installs its own.
struct AnimScriptSet;
using ActorScriptSetSource = const AnimScriptSet* (*)(int32_t species);
void Actor_SetAnimScriptSetSource(ActorScriptSetSource source);

// ---- transitions ----
void Actor_StartDeathScript(Actor* actor);
void Actor_StartFlashedScript(Actor* actor);
void Actor_StartPainScript(Actor* actor);
void Actor_StartScriptedScript(Actor* actor);
void Actor_StartScriptWithAnimMode(Actor* actor, const AnimScriptRecord* record, int32_t defaultMode,
                                   uint8_t rootMotion);
void Actor_StartScriptOrMove(Actor* actor, const AnimScriptRecord* record);
void Actor_StartScriptAtPathEnd(Actor* actor, const AnimScriptRecord* record);
void Actor_StartScriptAtRest(Actor* actor, const AnimScriptRecord* record);
void Actor_StartStopScript(Actor* actor);
void Actor_StartRunOrArrive(Actor* actor);
void Actor_StartWalkOrArrive(Actor* actor);
// The script to run arriving at rest: the claimed node's cover script when
// the actor is at an acceptable node, else "combat" while alert, "stop"
// otherwise.
const AnimScriptRecord* Actor_ChooseCoverOrStopScript(Actor* actor);
// The enemy is seen, or was seen within ACTOR_SAW_ENEMY_RECENTLY_MS.
bool Actor_SawEnemyRecently(Actor* actor);

// The cover script of a node for the actor (null none); the cover code
// installs its chooser (null: nodes have no cover scripts).
using ActorCoverScriptFunc = const AnimScriptRecord* (*)(Actor* actor, const struct PathNode* node, int32_t flags);
void Actor_SetCoverScriptChooser(ActorCoverScriptFunc chooser);
const AnimScriptRecord* Actor_GetCoverScript(Actor* actor, const struct PathNode* node, int32_t flags);

// ---- the custom record ----
// What a script starting a custom animation hands over: the running script
// is killed and the actor's custom record becomes {main, end, "<custom>"}.
void Actor_SetCustomAnimScript(Actor* actor, uint32_t mainFunction, uint32_t endFunction);
const AnimScriptRecord* Actor_GetCustomAnimScript(const Actor* actor);

// ---- the script-driven states ----
bool Actor_AnimCustom_Start(Actor* actor, int32_t state);
int32_t Actor_AnimCustom_Think(Actor* actor);
int32_t Actor_AnimScripted_Think(Actor* actor);
void Actor_AnimScripted_Finish(Actor* actor, int32_t nextState);
// The base state's think until its own behaviour comes: with the species'
// scripts loaded, the goal decision, then "move" (or the arrival) while a
// path is followed and the stop or combat script at rest, and the frame's
// motion by the script's animation; without them the plain move of
// Actor_BasicMoveThink.
int32_t Actor_ScriptedMoveThink(Actor* actor);
// Installs both states' rows for every species (the game's start-up).
void Actor_InstallAnimScriptStates();

// The entity's script-driven animation move: the game code that places
// scripted animations installs how it advances and frees it (null: the
// move never advances, freeing only clears the entity's link).
struct ActorScriptedAnimHooks {
  void (*update)(GameEntity* ent);
  void (*free)(GameEntity* ent);
};
void Actor_SetScriptedAnimHooks(const ActorScriptedAnimHooks* hooks);
// Advances the entity's script-driven animation move by the installed hook.
void Actor_AdvanceScriptedAnim(GameEntity* ent);
