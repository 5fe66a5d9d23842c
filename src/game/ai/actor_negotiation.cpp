// The negotiation (traversal) state.
#include "game/ai/actor_negotiation.h"

#include <cmath>
#include <cstring>

#include "game/ai/actor.h"
#include "game/ai/actor_animscript.h"
#include "game/ai/actor_goal.h"
#include "game/ai/actor_motion.h"
#include "game/ai/actor_move.h"
#include "game/ai/actor_orient.h"
#include "game/ai/actor_path.h"
#include "game/ai/actor_state.h"
#include "game/ai/path_claims.h"
#include "game/ai/path_node.h"
#include "game/ai/sentient.h"
#include "game/g_entity.h"
#include "game/g_scr_load.h"

namespace {

// Kept per actor slot beside the actor, not in it. The node is held as well as the script so that
// a save can store the node and rebuild the script from it.
struct NegotiationRecord {
  int32_t mode;
  AnimScriptRecord script;  // the traversal's script (its name borrowed from the node)
  const PathNode* node;     // the traversal's begin node the script came from
};

// A null node gives an empty record, so restoring a save made before a traversal was taken leaves
// no script behind.
AnimScriptRecord scriptOf(const PathNode* node) {
  if (!node) return AnimScriptRecord{};
  return AnimScriptRecord{node->traverseScript, 0, static_cast<ScrString>(node->names[PATH_NAME_ANIMSCRIPT])};
}
NegotiationRecord g_negotiation[ACTOR_MAX_COUNT];

// Null when the actor's slot is out of range; callers test for it before they touch the record.
NegotiationRecord* recordOf(const Actor* actor) {
  const int32_t slot = Actor_GetSlotIndex(actor);
  return slot >= 0 && slot < ACTOR_MAX_COUNT ? &g_negotiation[slot] : nullptr;
}

// Scales squared speed to a squared distance, so a faster actor triggers from farther out: at
// speed 200, 0.005 * 40000 = 200, a reach of about 14 units. The epsilon below lets a standing
// actor count when it is within 0.001 of the point.
constexpr float REACH_SPEED_FACTOR = 0.005f;
constexpr float REACH_EPSILON = 0.000001f;

// Stands in for the finish of the non-human species, so leaving the state does not touch their
// forceragdollimmediate.
void emptyFinish(Actor*, int32_t) {}
void emptyPain(Actor*, GameEntity*, int32_t, const float*, int32_t, const float*, int32_t) {}

constexpr ActorStateHandlers NEGOTIATION_ROW{
    .start = Actor_Negotiation_Start,
    .finish = Actor_Negotiation_Finish,
    .suspend = Actor_DefaultSuspend,
    .resume = Actor_DefaultResume,
    .think = Actor_Negotiation_Think,
    .touch = Actor_DefaultTouch,
    .pain = emptyPain,
};

// Any other value, including the 0 of a cleared record, plays without gravity.
int32_t animModeFor(int32_t mode) {
  if (mode == ACTOR_NEGOTIATION_MODE_GRAVITY) return ACTOR_ANIMMODE_GRAVITY;
  if (mode == ACTOR_NEGOTIATION_MODE_FULL) return ACTOR_ANIMMODE_FULL;
  return ACTOR_ANIMMODE_NOGRAVITY;
}

}  // namespace

int32_t Actor_GetNegotiationMode(const Actor* actor) {
  const NegotiationRecord* r = recordOf(actor);
  return r ? r->mode : 0;
}

void Actor_SetNegotiationMode(Actor* actor, int32_t mode) {
  if (NegotiationRecord* r = recordOf(actor)) r->mode = mode;
}

const AnimScriptRecord* Actor_GetNegotiationScript(const Actor* actor) {
  const NegotiationRecord* r = recordOf(actor);
  return r ? &r->script : nullptr;
}

bool Actor_Negotiation_Start(Actor* actor, int32_t) {
  // Tested before anything is written, so a refused start leaves the actor as it was.
  if (actor->path.pointCount <= 0 || !Path_HasTraversal(&actor->path)) return false;
  actor->codeOrient.mode = ACTOR_ORIENT_HOLD;
  Actor_SetNegotiationMode(actor, ACTOR_NEGOTIATION_MODE_NOGRAVITY);
  actor->forceragdollimmediate = 1;
  actor->desiredYaw[0] = 0.0f;
  actor->desiredYaw[1] = 0.0f;
  return true;
}

void Actor_Negotiation_Finish(Actor* actor, int32_t nextState) {
  if (nextState != AI_STATE_DEATH) actor->forceragdollimmediate = 0;
}

// Two phases, told apart by whether the script still runs. While it does, each think asks for the
// script and updates the motion; once it has ended, the same function claims the far node, asks
// for a new path to the goal and pops the state.
int32_t Actor_Negotiation_Think(Actor* actor) {
  NegotiationRecord* r = recordOf(actor);
  if (!r || !actor->ent) return ACTOR_THINK_DONE;
  Actor_StartScriptWithAnimMode(actor, &r->script, animModeFor(r->mode), 1);
  actor->pushable = 0;
  actor->facemotion = 1;
  if (Actor_IsAnimScriptRunning(actor)) {
    actor->debugStateName = "negotiation";
    Actor_PreThink(actor);
    Actor_UpdateMotion(actor);
    return ACTOR_THINK_DONE;
  }
  ActorPath& path = actor->path;
  if (Path_HasTraversal(&path) && actor->sentient) {
    // Across: the End side of the traversal is where the actor now stands.
    const int32_t past = path.traversalIndex - 1;
    // Points are stored from the goal back to the start, so the index below the traversal's is its
    // far side. A point without a node leaves the claim as it was.
    if (PathNode* node = Path_NodeFromIndex(path.points[past].node)) Sentient_SetClaimedNode(actor->sentient, node);
  }
  // Other species come out of the traversal at rest; a dog keeps its velocity and animation delta.
  if (actor->species != AI_SPECIES_DOG) {
    std::memset(actor->motion.velocity, 0, sizeof(actor->motion.velocity));
    std::memset(actor->motion.prevanimdelta, 0, sizeof(actor->motion.prevanimdelta));
  }
  // Cosine and sine of an angle in degrees: a desiredangle of 90 gives the pair (0, 1), within
  // rounding.
  actor->desiredYaw[0] = std::cos(actor->desiredangle * static_cast<float>(M_PI) / 180.0f);
  actor->desiredYaw[1] = std::sin(actor->desiredangle * static_cast<float>(M_PI) / 180.0f);
  // The old path still describes the near side, so the rebuild flag is set before the search, and
  // both are done before the pop hands control to the state below.
  path.flags |= PATH_REBUILD_FULL;
  Actor_FindPathToPoint(actor, actor->goal.pos, nullptr, true, actor->canclimbladders != 0, actor->canjumppath, false);
  Actor_PopState(actor);
  return ACTOR_THINK_AGAIN;
}

bool Actor_CheckTraversalReached(Actor* actor) {
  const ActorPath& path = actor->path;
  GameEntity* ent = actor->ent;
  if (!ent || !Path_HasTraversal(&path)) return false;
  // Keeps the state from being pushed a second time while the actor still stands near the
  // traversal's start.
  if (actor->stateStack[actor->stateLevel] == AI_STATE_NEGOTIATION) return false;
  float at[3];
  Path_GetPoint(&path, path.traversalIndex, at);
  const float dx = at[0] - ent->currentOrigin[0];
  const float dy = at[1] - ent->currentOrigin[1];
  const float* v = actor->motion.velocity;
  const float speedSq = v[0] * v[0] + v[1] * v[1];
  // Both sides are squared, and height is ignored: standing above or below the point still counts
  // as reached.
  if (dx * dx + dy * dy > REACH_SPEED_FACTOR * speedSq + REACH_EPSILON) return false;
  NegotiationRecord* r = recordOf(actor);
  if (!r) return false;
  const PathNode* node = Path_GetTraversalNode(&path);
  if (!node || !node->traverseScript) return false;
  if (!Actor_PushState(actor, AI_STATE_NEGOTIATION)) return false;
  // The script and node are written once the push has succeeded, so a refused push keeps their old
  // values.
  r->script = scriptOf(node);
  r->node = node;
  // The gap left to the traversal's start goes into the motion record as its animation delta,
  // flat, so height is not corrected here.
  actor->motion.prevanimdelta[0] = dx;
  actor->motion.prevanimdelta[1] = dy;
  actor->motion.prevanimdelta[2] = 0.0f;
  return true;
}

ActorNegotiationSave Actor_GetNegotiationSave(const Actor* actor) {
  const NegotiationRecord* r = recordOf(actor);
  return r ? ActorNegotiationSave{r->mode, r->node} : ActorNegotiationSave{};
}

void Actor_SetNegotiationSave(Actor* actor, const ActorNegotiationSave& saved) {
  // Replaces the whole record at once, so no script from before the load survives beside the
  // restored mode and node.
  if (NegotiationRecord* r = recordOf(actor)) *r = NegotiationRecord{saved.mode, scriptOf(saved.node), saved.node};
}

void Actor_ClearNegotiationRecords() { std::memset(g_negotiation, 0, sizeof(g_negotiation)); }

void Actor_InstallNegotiationState() {
  for (int32_t species = 0; species < AI_SPECIES_COUNT; ++species) {
    // The shared row is constant, so each species gets a copy in which the finish can be swapped.
    ActorStateHandlers row = NEGOTIATION_ROW;
    if (species != AI_SPECIES_HUMAN) row.finish = emptyFinish;
    Actor_SetStateHandlers(species, AI_STATE_NEGOTIATION, &row);
  }
}
