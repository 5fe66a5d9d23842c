// Scripted animations: an animation a script plays on an entity from a
// placement it gives, moving the entity by the animation's root motion.
// The record lives in script memory while the animation plays; the entity
// points at it (GameEntity::scripted). Server thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "script/scr_stringlist.h"

struct GameEntity;
struct XAnimTree;

struct ScriptedAnimRecord {
  uint32_t anim;      // entry of the entity's tree, 0 none
  uint32_t rootAnim;  // the knob-all root, 0 none
  ScrString notify;   // one reference; 0 none
  uint8_t started;
  uint8_t deathplant;
  uint8_t pad[2];
  float origin[3];  // the placement the animation is played from
  float angles[3];
  // The inverse of the entity's placement when the move was (re)started:
  // three axis rows and the translation.
  float invPlacement[4][3];
  int32_t startTime;  // level time (ms)
  float blendTime;
};
static_assert(sizeof(ScriptedAnimRecord) == 96);
static_assert(offsetof(ScriptedAnimRecord, invPlacement) == 40);

// The animation tree scripts drive on the entity: an actor's tree for
// actors, otherwise the entity's own; null when it has none.
XAnimTree* G_GetEntAnimTree(const GameEntity* ent);

// Replaces any scripted animation of the entity with a new record and
// plays the animation (goal weight 1 over the blend, restarted, under the
// notify name; with a root, as a knob along the branch up to it) from the
// placement, which the entity takes at once.
void G_StartScriptedAnim(GameEntity* ent, const float* origin, const float* angles, uint32_t anim, uint32_t rootAnim,
                         ScrString notify, bool deathplant, float blendTime);
// The record's inverse placement from the entity's current placement.
void G_ScriptedAnimSetPlacement(GameEntity* ent);
// Advances the move: the entity takes the start placement moved by the
// animation's root motion at its current time.
void G_UpdateAnimScripted(GameEntity* ent);
// Gives the record back to script memory (its notify released) and clears
// the entity's field; nothing without one.
void G_FreeScriptedAnim(GameEntity* ent);

// Each game frame: the trees entities hold of their own (script models
// and the like; actors and corpses advance theirs elsewhere) advance over
// the frame, notetracks notifying as they pass, and the scripted moves of
// entities that are no actors follow their animation.
void G_UpdateEntityAnimTrees(float dt);

// Installs the update and free as the actor code's scripted-move rows
// (G_Init runs it).
void G_InstallScriptedAnimHooks();
