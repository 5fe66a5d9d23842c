// The anim methods: an entity's animation tree driven by scripts. Goal
// weights alone, as knobs and as knobs along a branch (each with a
// flagged form that reports a notify), weights set at once, clears,
// rates, times and weights read back, tree copies, and the scripted
// animations that move an entity from a placement.
#include "game/builtins/gscr_anim.h"

#include "anim/dobj_pool.h"
#include "anim/xanim.h"
#include "anim/xanim_actor_services.h"
#include "game/ai/actor.h"
#include "game/ai/actor_animscript.h"
#include "game/ai/actor_services.h"
#include "game/ai/actor_state.h"
#include "game/builtins/scr_builtin_routines.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_entity.h"
#include "game/g_models.h"
#include "game/g_public.h"
#include "game/g_scr_load.h"
#include "game/g_scripted_anim.h"
#include "script/scr_const_strings.h"
#include "script/scr_stack.h"
#include "script/scr_vm.h"

namespace {

constexpr float DEFAULT_WEIGHT = 1.0f;
constexpr float DEFAULT_BLEND_TIME = 0.2f;
constexpr float DEFAULT_RATE = 1.0f;

// Mode bits of the goal-weight families.
constexpr uint32_t MODE_NORMAL = 1;   // the ancestors at goal weight 0 are raised to 1
constexpr uint32_t MODE_RESTART = 2;  // the animation starts again from its beginning


// Keeps the low 16 bits, the animation's index in its set: 0x00030012 gives 0x0012, entry 18. A
// value handed back to a script has to stay whole, so GScr_AnimScripted calls Scr_GetAnim again
// for its pushes and does not reuse this result.
uint32_t animEntry(uint32_t value) { return value & 0xFFFFu; }

// Covers live actors and their corpses; the tree methods below hold both to the same rules.
bool isActorEntityType(const GameEntity* ent) { return ent->eType == ET_ACTOR || ent->eType == ET_ACTOR_CORPSE; }

// The anim value of an argument, read against the tree's animation set.
uint32_t readAnim(uint32_t index, const XAnimTree* tree) { return animEntry(Scr_GetAnim(index, tree->anims)); }

// SET changes the animation by itself, KNOB goes through the knob calls, and KNOB_ALL takes a
// second animation, the root of the branch, as an extra argument.
enum class Family { SET, KNOB, KNOB_ALL };

// One body for the six families: the arguments, their checks, the
// operation the mode asks for, and the changed mark.
void goalWeightBody(ScrEntRef self, Family family, bool flagged, uint32_t mode) {
  GameEntity* ent = GetEntity(self);
  if (!ent) return;
  XAnimTree* tree = GScr_GetEntAnimTreeOrError(ent);
  if (!tree) return;
  const uint32_t firstAnim = flagged ? 1u : 0u;
  // Index of the first optional argument. Plain SET and KNOB have the animation at 0 and the
  // weight at 1; KNOB_ALL puts the root between them, so the weight is at 2. A flagged form has
  // the notify name at 0 and shifts the rest by one, so a flagged KNOB_ALL reads notify 0,
  // animation 1, root 2, weight 3 and accepts 3 to 7 arguments.
  const uint32_t weightArg = firstAnim + (family == Family::KNOB_ALL ? 2u : 1u);
  const uint32_t count = Scr_GetNumParam();
  // Up to weight, blend time and rate, and one more that is ignored.
  if (count < weightArg || count > weightArg + 4) {
    Scr_Error();
    return;
  }
  float weight = DEFAULT_WEIGHT;
  float blendTime = DEFAULT_BLEND_TIME;
  float rate = DEFAULT_RATE;
  // The optional arguments are tested separately, so a call may stop after any of them and the
  // rest keep their defaults. Nothing in the tree changes until every argument has passed its
  // checks.
  if (count > weightArg + 2) {
    rate = Scr_GetFloat(weightArg + 2);
    // Only the flagged forms refuse a negative rate; the plain ones pass it on as given.
    if (flagged && rate < 0.0f) {
      Scr_Error("rate must be >= 0");
      return;
    }
  }
  if (count > weightArg + 1) {
    blendTime = Scr_GetFloat(weightArg + 1);
    if (blendTime < 0.0f) {
      Scr_Error("blend time must be >= 0");
      return;
    }
  }
  if (count > weightArg) {
    weight = Scr_GetFloat(weightArg);
    // A plain form accepts 0, which is how a script fades an animation out. A flagged form needs a
    // weight above 0. Its negated comparison also turns down a NaN.
    if (flagged ? !(weight > 0.0f) : weight < 0.0f) {
      Scr_Error(flagged ? "weight must be > 0" : "weight must be >= 0");
      return;
    }
  }
  const uint32_t anim = readAnim(firstAnim, tree);
  uint32_t root = 0;
  if (family == Family::KNOB_ALL) {
    root = readAnim(firstAnim + 1, tree);
    // The root has to lie above the animation, so the same entry for both is refused here; a root
    // elsewhere in the tree is found by the call itself and comes back as
    // XANIM_RESULT_NOT_ANCESTOR.
    if (root == anim) {
      Scr_Error("the animation and its root must differ");
      return;
    }
  }
  ScrString notify = 0;
  if (flagged) {
    notify = Scr_GetConstString(0);
    // Tested before the model is touched, so a script cannot wait on a notify from an animation
    // that is unable to send one.
    if (!XAnimIsNotifyCapable(tree->anims, anim)) {
      Scr_Error("animation cannot report a notify");
      return;
    }
  }
  DObj* obj = Com_GetServerDObjForEnt(ent);
  if (!obj) {
    Scr_Error("entity has no animated model");
    return;
  }
  const bool normal = (mode & MODE_NORMAL) != 0;
  const bool restart = (mode & MODE_RESTART) != 0;
  uint32_t result = XANIM_RESULT_OK;
  // Bit 0 of the mode picks between the two calls of each family; restart is passed to either.
  // Plain forms pass a notify of 0.
  switch (family) {
    case Family::SET:
      result = normal ? XAnimSetGoalWeightForDObj(obj, anim, weight, blendTime, rate, notify, restart)
                      : XAnimSetGoalWeight(obj, anim, weight, blendTime, rate, notify, 0, restart);
      break;
    case Family::KNOB:
      result = normal ? XAnimSetGoalWeightKnob(obj, anim, weight, blendTime, rate, notify, restart)
                      : XAnimSetGoalWeightKnobLocal(obj, anim, weight, blendTime, rate, notify, restart);
      break;
    case Family::KNOB_ALL:
      result = normal ? XAnimSetGoalWeightKnobAll(obj, anim, root, weight, blendTime, rate, notify, restart)
                      : XAnimSetGoalWeightKnobAllLocal(obj, anim, root, weight, blendTime, rate, notify, restart);
      break;
  }
  // On failure the changed mark below is skipped and the script gets an error in place of it.
  if (result != XANIM_RESULT_OK) {
    Scr_Error(result == XANIM_RESULT_NOT_ANCESTOR ? "root is not above the animation" : "no leaf to report from");
    return;
  }
  GScr_MarkEntAnimChanged(ent, obj);
}

// The tree of a method that needs one (a script error without).
GameEntity* entityWithTree(ScrEntRef self, XAnimTree** tree) {
  // Returns null when the entity or its tree is missing, and callers just return, since the
  // missing tree has already raised its error. The out pointer is not written when the entity is
  // missing, so callers start it at null.
  GameEntity* ent = GetEntity(self);
  if (!ent) return nullptr;
  *tree = GScr_GetEntAnimTreeOrError(ent);
  return *tree ? ent : nullptr;
}

// An argument passed as undefined counts as left out. GScr_AnimScripted relies on this when it
// fills the gaps in its thread's argument list with undefined.
bool argDefined(uint32_t index) { return Scr_GetNumParam() > index && Scr_GetType(index) != VAR_UNDEFINED; }

// Mode argument of the scripted animations: "normal" or "deathplant".
bool readScriptedMode(uint32_t index, ScrString* mode) {
  *mode = Scr_GetConstString(index);
  // Script strings are interned, so comparing the ids is enough. The out value is written even
  // when the mode is refused; callers must stop on false.
  if (*mode != scr_const.normal && *mode != scr_const.deathplant) {
    Scr_Error("mode must be 'normal' or 'deathplant'");
    return false;
  }
  return true;
}

}  // namespace

// ---- shared routines ---------------------------------------------------------------------

XAnimTree* GScr_GetEntAnimTreeOrError(GameEntity* ent) {
  // Callers must stop on null: the script error has been raised by then and there is no tree to
  // read animations against.
  XAnimTree* tree = G_GetEntAnimTree(ent);
  if (!tree) Scr_Error("entity has no anim tree");
  return tree;
}

void GScr_MarkEntAnimChanged(GameEntity* ent, DObj* obj) {
  // The skeleton is dropped even for an entity whose change flag is blocked, because the cached
  // bones no longer match the new weights. The object may be null, and then just the flag is
  // handled.
  if (obj) DObjInvalidateSkel(obj);
  if (!(ent->flags & FL_ANIM_CHANGE_BLOCKED)) ent->flags |= FL_ANIM_CHANGED;
}

void GScr_SetEntAnimTree(GameEntity* ent, const XAnims* anims) {
  // A tree of the same set is kept with its running weights and times, so asking for it again does
  // not disturb what is playing.
  if (ent->animTree && ent->animTree->anims == anims) return;
  XAnimTree* old = ent->animTree;
  ent->animTree = Com_XAnimCreateTree(const_cast<XAnims*>(anims));
  G_DObjUpdate(ent);
  // The old tree goes last: G_DObjUpdate first runs with the new pointer in place, so the entity's
  // model is not left on a freed tree.
  if (old) Com_XAnimFreeTree(old);
}

// Can be called at any time: without a scripted record it only pops the actor's state, if that is
// the scripted one, and returns.
void GScr_StopScriptedAnim(GameEntity* ent) {
  // Pops only when the scripted state is on top of the stack, so a call made while the actor is in
  // some other state does not remove that state.
  if (ent->actor && ent->actor->inUse &&
      ent->actor->simulatedStateStack[ent->actor->simulatedStateLevel] == AI_STATE_ANIMSCRIPTED)
    Actor_PopState(ent->actor);
  ScriptedAnimRecord* rec = ent->scripted;
  if (!rec) return;
  if (rec->anim) {
    // The fade to weight 0 reads the animation from the record, so it must come before the record
    // is freed.
    if (DObj* obj = Com_GetServerDObjForEnt(ent)) XAnimSetGoalWeightForDObj(obj, rec->anim, 0.0f, 0.2f, 1.0f, 0, false);
  }
  G_FreeScriptedAnim(ent);
}

// Arguments are notify, origin, angles and animation, then optionally mode, root and blend time.
// With a nonzero mode an actor in use is put in the scripted state and its animscript replaced by
// the level's thread; that thread calls back with mode 0, which takes the other branch and starts
// the move. For other entities both modes start it directly.
void GScr_AnimScripted(ScrEntRef self, int32_t mode) {
  GameEntity* ent = GetEntity(self);
  if (!ent) return;
  DObj* obj = Com_GetServerDObjForEnt(ent);
  if (!obj) {
    Scr_Error("entity has no animated model");
    return;
  }
  XAnimTree* tree = GScr_GetEntAnimTreeOrError(ent);
  if (!tree) return;
  const uint32_t count = Scr_GetNumParam();
  // The callback from the thread has all seven arguments, so the blend time chosen by the first
  // call arrives here again at index 6.
  const float blendTime = count >= 7 ? Scr_GetFloat(6) : DEFAULT_BLEND_TIME;
  ScrString scriptedMode = 0;
  if (count > 4 && argDefined(4) && !readScriptedMode(4, &scriptedMode)) return;
  uint32_t root = 0;
  if (count > 5 && argDefined(5)) root = readAnim(5, tree);
  const uint32_t anim = readAnim(3, tree);
  float angles[3];
  float origin[3];
  Scr_GetVector(2, angles);
  Scr_GetVector(1, origin);
  const ScrString notify = Scr_GetConstString(0);

  // An actor slot that is not in use counts as none, and the entity is then moved like any other.
  Actor* actor = ent->actor && ent->actor->inUse ? ent->actor : nullptr;
  if (actor && mode != 0) {
    // This pushed state is the one GScr_StopScriptedAnim looks for and pops when the animation is
    // stopped.
    Actor_PushState(actor, AI_STATE_ANIMSCRIPTED);
    Actor_KillAnimScript(actor);
    if (ent->scripted && ent->scripted->anim) {
      if (XAnimSetGoalWeightForDObj(obj, ent->scripted->anim, 1.0f, blendTime, 1.0f, 0, false) != XANIM_RESULT_OK) {
        Scr_Error();
        return;
      }
      GScr_MarkEntAnimChanged(ent, obj);
    }
    // The scripted-animation thread starts the move from the actor's own
    // state (it calls back with mode 0).
    const GScrData* data = GScr_GetData();
    if (data && data->scriptedAnim) {
      // Arguments are pushed last first, so the thread receives notify, origin, angles, animation,
      // mode, root and blend time, the same order this function reads. Undefined holds the place
      // of a missing mode or root; without it the later arguments would shift and the count of 7
      // would be wrong.
      Scr_AddFloat(blendTime);
      if (root) Scr_AddAnim(Scr_GetAnim(5, tree->anims));
      else Scr_AddUndefined();
      if (scriptedMode) Scr_AddConstString(scriptedMode);
      else Scr_AddUndefined();
      Scr_AddAnim(Scr_GetAnim(3, tree->anims));
      Scr_AddVector(angles);
      Scr_AddVector(origin);
      Scr_AddConstString(notify);
      Scr_FreeThread(Scr_ExecEntThread(ent, data->scriptedAnim, 7));
    }
  } else {
    G_StartScriptedAnim(ent, origin, angles, anim, root, notify, scriptedMode == scr_const.deathplant, blendTime);
  }
  // The record is tested because it may not exist at this point.
  if (ent->scripted) {
    ent->scripted->started = 1;
    // An actor's mode 0 call leaves the placement alone; the outer call that ran the thread sets
    // it after Scr_ExecEntThread has returned.
    if (!(actor && mode == 0)) G_ScriptedAnimSetPlacement(ent);
  }
}

// The direct form starts the move at once for actors too: no state is pushed, no thread runs, and
// the blend time is fixed at the default.
void GScr_AnimScriptedDirect(ScrEntRef self) {
  GameEntity* ent = GetEntity(self);
  if (!ent) return;
  if (!Com_GetServerDObjForEnt(ent)) {
    Scr_Error("entity has no animated model");
    return;
  }
  XAnimTree* tree = GScr_GetEntAnimTreeOrError(ent);
  if (!tree) return;
  const uint32_t count = Scr_GetNumParam();
  ScrString scriptedMode = 0;
  // Unlike GScr_AnimScripted, an undefined mode is not skipped here, so a script that gives a root
  // at index 5 has to name a mode as well.
  if (count > 4 && !readScriptedMode(4, &scriptedMode)) return;
  uint32_t root = 0;
  if (count > 5 && argDefined(5)) root = readAnim(5, tree);
  const uint32_t anim = readAnim(3, tree);
  float angles[3];
  float origin[3];
  Scr_GetVector(2, angles);
  Scr_GetVector(1, origin);
  const ScrString notify = Scr_GetConstString(0);
  G_StartScriptedAnim(ent, origin, angles, anim, root, notify, scriptedMode == scr_const.deathplant,
                      DEFAULT_BLEND_TIME);
  if (ent->scripted) {
    ent->scripted->started = 1;
    G_ScriptedAnimSetPlacement(ent);
  }
  if (ent->actor && ent->actor->inUse) {
    // The current and the requested mode are set together so that they agree.
    ent->actor->animMode = ACTOR_ANIMMODE_SCRIPTED;
    ent->actor->requestedAnimMode = ACTOR_ANIMMODE_SCRIPTED;
  }
}

// ---- the goal-weight families ---------------------------------------------------------------

void GScr_SetAnim(ScrEntRef self, uint32_t) { goalWeightBody(self, Family::SET, false, 1); }
// The last argument joins the mode bits: 0 is local, 1 normal, 2 local with restart, 3 (1 + 2)
// normal with restart. The wrappers below follow the same numbering.
void GScr_SetAnimLocal(ScrEntRef self, uint32_t) { goalWeightBody(self, Family::SET, false, 0); }
void GScr_SetAnimRestart(ScrEntRef self, uint32_t) { goalWeightBody(self, Family::SET, false, 3); }
void GScr_SetAnimLocalRestart(ScrEntRef self, uint32_t) { goalWeightBody(self, Family::SET, false, 2); }
void GScr_SetAnimKnob(ScrEntRef self, uint32_t) { goalWeightBody(self, Family::KNOB, false, 1); }
void GScr_SetAnimKnobLocal(ScrEntRef self, uint32_t) { goalWeightBody(self, Family::KNOB, false, 0); }
void GScr_SetAnimKnobRestart(ScrEntRef self, uint32_t) { goalWeightBody(self, Family::KNOB, false, 3); }
void GScr_SetAnimKnobLocalRestart(ScrEntRef self, uint32_t) { goalWeightBody(self, Family::KNOB, false, 2); }
void GScr_SetAnimKnobAll(ScrEntRef self, uint32_t) { goalWeightBody(self, Family::KNOB_ALL, false, 1); }
void GScr_SetAnimKnobAllLocal(ScrEntRef self, uint32_t) { goalWeightBody(self, Family::KNOB_ALL, false, 0); }
void GScr_SetAnimKnobAllRestart(ScrEntRef self, uint32_t) { goalWeightBody(self, Family::KNOB_ALL, false, 3); }
void GScr_SetAnimKnobAllLocalRestart(ScrEntRef self, uint32_t) { goalWeightBody(self, Family::KNOB_ALL, false, 2); }
// The flagged forms take the notify name first and follow the stricter weight and rate checks of
// goalWeightBody.
void GScr_SetFlaggedAnim(ScrEntRef self, uint32_t) { goalWeightBody(self, Family::SET, true, 1); }
void GScr_SetFlaggedAnimLocal(ScrEntRef self, uint32_t) { goalWeightBody(self, Family::SET, true, 0); }
void GScr_SetFlaggedAnimRestart(ScrEntRef self, uint32_t) { goalWeightBody(self, Family::SET, true, 3); }
void GScr_SetFlaggedAnimLocalRestart(ScrEntRef self, uint32_t) { goalWeightBody(self, Family::SET, true, 2); }
void GScr_SetFlaggedAnimKnob(ScrEntRef self, uint32_t) { goalWeightBody(self, Family::KNOB, true, 1); }
void GScr_SetFlaggedAnimKnobLocal(ScrEntRef self, uint32_t) { goalWeightBody(self, Family::KNOB, true, 0); }
void GScr_SetFlaggedAnimKnobRestart(ScrEntRef self, uint32_t) { goalWeightBody(self, Family::KNOB, true, 3); }
void GScr_SetFlaggedAnimKnobLocalRestart(ScrEntRef self, uint32_t) { goalWeightBody(self, Family::KNOB, true, 2); }
void GScr_SetFlaggedAnimKnobAll(ScrEntRef self, uint32_t) { goalWeightBody(self, Family::KNOB_ALL, true, 1); }
void GScr_SetFlaggedAnimKnobAllRestart(ScrEntRef self, uint32_t) { goalWeightBody(self, Family::KNOB_ALL, true, 3); }

// ---- trees -------------------------------------------------------------------------------------

// (anim tree): the entity's own tree for that animation set; a tree of the
// same set is kept.
void GScr_UseAnimTree(ScrEntRef self, uint32_t) {
  GameEntity* ent = GetEntity(self);
  if (!ent) return;
  // Players are refused, and so are actors and corpses of the human, civilian and mech species;
  // actors of other species may take a tree.
  if (ent->eType == ET_PLAYER || (isActorEntityType(ent) && AI_IsHumanCivilianOrMechSpecies(ent->species))) {
    Scr_Error("entity may not take an anim tree");
    return;
  }
  const XAnims* anims = Scr_GetAnimTree(0);
  if (!anims) {
    Scr_Error();
    return;
  }
  // Runs before the tree is exchanged, since the scripted record names an animation of the present
  // tree. It also happens when the set turns out to be the same and the tree is kept.
  GScr_StopScriptedAnim(ent);
  GScr_SetEntAnimTree(ent, anims);
}

void GScr_ClearAnimTree(ScrEntRef self, uint32_t) {
  GameEntity* ent = GetEntity(self);
  if (!ent) return;
  // Here the species test is the other way round from GScr_UseAnimTree. An actor of a human,
  // civilian or mech species gets through, but only its scripted animation is stopped, as the slot
  // keeps the tree.
  if (ent->eType == ET_PLAYER || (isActorEntityType(ent) && !AI_IsHumanCivilianOrMechSpecies(ent->species))) {
    Scr_Error("entity may not clear its anim tree");
    return;
  }
  GScr_StopScriptedAnim(ent);
  // An actor's or a corpse's tree belongs to its slot, which gives it back.
  if (!ent->animTree || ent->actor || isActorEntityType(ent)) return;
  XAnimTree* old = ent->animTree;
  // The pointer is cleared and the model updated before the tree is freed, the same order as in
  // GScr_SetEntAnimTree.
  ent->animTree = nullptr;
  G_DObjUpdate(ent);
  Com_XAnimFreeTree(old);
}

void GScr_HasAnimTree(ScrEntRef self, uint32_t) {
  GameEntity* ent = GetEntity(self);
  if (!ent) return;
  // Asks without raising an error, so a script can test an entity before using the methods that
  // demand a tree.
  Scr_AddInt(G_GetEntAnimTree(ent) ? 1 : 0);
}

// (anim [, weight]): weight and goal weight at once, for a leaf.
void GScr_SetAnimWeightNow(ScrEntRef self, uint32_t) {
  XAnimTree* tree = nullptr;
  GameEntity* ent = entityWithTree(self, &tree);
  if (!ent) return;
  const uint32_t count = Scr_GetNumParam();
  // A third argument is accepted but not read.
  if (count < 1 || count > 3) {
    Scr_Error();
    return;
  }
  float weight = DEFAULT_WEIGHT;
  if (count > 1) {
    weight = Scr_GetFloat(1);
    // Written as a negated range so that a NaN is refused too.
    if (!(weight >= 0.0f && weight <= 1.0f)) {
      Scr_Error("weight must be in [0, 1]");
      return;
    }
  }
  const uint32_t anim = readAnim(0, tree);
  if (!XAnimIsLeaf(tree->anims, anim)) {
    Scr_Error("not a leaf animation");
    return;
  }
  // The default weight is 1, so leaving the weight out is refused for such an animation as well;
  // 0.99 would pass.
  if (weight == 1.0f && XAnimHasFirstFlag(tree->anims, anim)) {
    Scr_Error("weight 1 refused for this animation");
    return;
  }
  DObj* obj = Com_GetServerDObjForEnt(ent);
  if (!obj) {
    Scr_Error("entity has no animated model");
    return;
  }
  XAnimSetWeightImmediate(obj, anim, weight);
  GScr_MarkEntAnimChanged(ent, obj);
}

void GScr_ClearAnim(ScrEntRef self, uint32_t) {
  XAnimTree* tree = nullptr;
  if (!entityWithTree(self, &tree)) return;
  if (Scr_GetNumParam() != 2) {
    Scr_Error();
    return;
  }
  const float blendTime = Scr_GetFloat(1);
  const uint32_t anim = readAnim(0, tree);
  // Works on the tree itself, so unlike the goal-weight methods it raises no error for an entity
  // without an animated model.
  XAnimClearGoalWeights(tree, anim, blendTime);
}

void GScr_SetAnimRate(ScrEntRef self, uint32_t) {
  XAnimTree* tree = nullptr;
  if (!entityWithTree(self, &tree)) return;
  if (Scr_GetNumParam() != 2) {
    Scr_Error();
    return;
  }
  const float rate = Scr_GetFloat(1);
  XAnimSetPlaybackRate(tree, readAnim(0, tree), rate);
}

void GScr_GetAnimTime(ScrEntRef self, uint32_t) {
  XAnimTree* tree = nullptr;
  if (!entityWithTree(self, &tree)) return;
  const uint32_t anim = readAnim(0, tree);
  // The same test the flagged forms use: an animation that cannot report a notify has no single
  // time to read.
  if (!XAnimIsNotifyCapable(tree->anims, anim)) {
    Scr_Error("animation has no time of its own");
    return;
  }
  Scr_AddFloat(XAnimGetTime(tree, anim));
}

void GScr_GetAnimWeight(ScrEntRef self, uint32_t) {
  XAnimTree* tree = nullptr;
  if (!entityWithTree(self, &tree)) return;
  Scr_AddFloat(XAnimGetWeightValue(tree, readAnim(0, tree)));
}

void GScr_GetAnimAssetByte(ScrEntRef self, uint32_t) {
  XAnimTree* tree = nullptr;
  if (!entityWithTree(self, &tree)) return;
  Scr_AddInt(XAnimGetAssetByte(tree->anims, readAnim(0, tree)));
}

void GScr_CopyAnimTreeFrom(ScrEntRef self, uint32_t) {
  XAnimTree* tree = nullptr;
  if (!entityWithTree(self, &tree)) return;
  if (Scr_GetNumParam() != 1) {
    Scr_Error();
    return;
  }
  GameEntity* other = Scr_GetEntity(0);
  if (!other) return;
  const XAnimTree* from = G_GetEntAnimTree(other);
  // Animations are known by their index in a set, so states copied between different sets would
  // land on unrelated animations.
  if (!from || from->anims != tree->anims) {
    Scr_Error("both entities need trees of the same animation set");
    return;
  }
  // An entity may name itself; copying a tree onto itself is skipped.
  if (from != tree) XAnimCopyTree(from, tree);
}

void GScr_HasModelAuxCount(ScrEntRef self, uint32_t) {
  GameEntity* ent = GetEntity(self);
  if (!ent) return;
  const DObj* obj = Com_GetServerDObjForEnt(ent);
  if (!obj) {
    Scr_Error("entity has no animated model");
    return;
  }
  Scr_AddInt(DObjHasModelAuxCount(obj) ? 1 : 0);
}

// ---- scripted animations ------------------------------------------------------------------------

void GScr_AnimScriptedMethod(ScrEntRef self, uint32_t) {
  XAnimTree* tree = nullptr;
  if (!entityWithTree(self, &tree)) return;
  const uint32_t count = Scr_GetNumParam();
  // Notify, origin, angles and animation are required. GScr_AnimScripted reads them without
  // counting, so this check has to come first.
  if (count < 4 || count > 7) {
    Scr_Error();
    return;
  }
  GScr_AnimScripted(self, 1);
}

void GScr_AnimScriptedDirectMethod(ScrEntRef self, uint32_t) {
  XAnimTree* tree = nullptr;
  if (!entityWithTree(self, &tree)) return;
  const uint32_t count = Scr_GetNumParam();
  // One argument fewer than the method above, because the direct form takes no blend time.
  if (count < 4 || count > 6) {
    Scr_Error();
    return;
  }
  GScr_AnimScriptedDirect(self);
}

void GScr_StopAnimScripted(ScrEntRef self, uint32_t) {
  GameEntity* ent = GetEntity(self);
  if (!ent) return;
  // Needs neither a tree nor a running animation; with nothing scripted the call has no effect.
  GScr_StopScriptedAnim(ent);
}
