// Actors for tests: entities of type ET_ACTOR spawned into the current level
// with their actor record, sentient, dog record, an anim tree of the slot
// table playing a small table of our anim builder on a server DObj of a
// small model, and alive; and recording state rows that log every start,
// finish, suspend, resume, think, touch and pain call in order, so tests
// read the exact sequence of handler calls. Needs the engine services the
// anim code runs on (strings, script memory, the DObj pool, the anim infos).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "game/ai/actor_state.h"
#include "xanim_builder.h"
#include "xmodel_builder.h"

// Entries of the rig's anim table: a root node over two leaves; the idle
// loop (30 frames, one second) carries the notetrack "rig_step" at half way.
inline constexpr uint32_t ACTOR_RIG_ANIM_ROOT = 0;
inline constexpr uint32_t ACTOR_RIG_ANIM_IDLE = 1;
inline constexpr uint32_t ACTOR_RIG_ANIM_WALK = 2;

// What a recording row answers; a think with no result queued answers 0.
struct ActorRigBehaviour {
  bool startResult = true;
  bool resumeResult = true;
  std::deque<int32_t> thinkResults;
  // Runs inside the handler before it answers (requests from handlers).
  std::function<void(Actor*)> onStart;
  std::function<void(Actor*)> onThink;
};

class ActorRig {
 public:
  ActorRig();
  ~ActorRig();
  ActorRig(const ActorRig&) = delete;
  ActorRig& operator=(const ActorRig&) = delete;

  // The slots emptied and the slot trees made for the rig's table (the
  // game start's part), or given back.
  void startLevel();
  void endLevel();

  // An actor of the species on a fresh entity at the origin (null: the
  // world's origin), its sentient of the team, thinking from the next game
  // frame; null when no slot or sentient is left.
  Actor* spawn(int32_t species, int32_t team = 1, const float* origin = nullptr);
  // The same on an entity that exists already.
  Actor* spawnOn(GameEntity* ent, int32_t species, int32_t team = 1);
  // What an AI type's spawn script gives a spawned actor: the rig's model
  // as its server skeletal object over its slot's tree (one taken when it
  // has none) playing the rig's table. False without a tree.
  bool giveBody(Actor* actor);
  // The same with a model of the caller's (its bones named as given).
  bool giveBody(Actor* actor, XModel* model);
  XModelBuilder& models() { return models_; }
  XAnims* anims() const { return anims_; }

  // Recording rows for the states of a species (every state when none are
  // named); `behaviour` returns the row's answers for changes.
  void record(int32_t species, const std::vector<int32_t>& states = {});
  ActorRigBehaviour& behaviour(int32_t species, int32_t state);
  // The calls so far as "start 7 7" (handler, state, argument), for one
  // actor or (slot -1) for all as "a<slot> start 7 7".
  std::vector<std::string> calls(int32_t slot = -1) const;
  void clearCalls();

 private:
  XModelBuilder models_;
  XAnimBuilder animBuilder_;
  XModel* model_ = nullptr;
  XAnims* anims_ = nullptr;
};
