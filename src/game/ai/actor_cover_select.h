// Cover node selection: which nodes around the goal are worth taking, their
// scores under the "ai_coverScore_" weights, the best node, the ordered
// candidate list, the node near a point, the flight from a blast, the
// ambush shuffle, and the cover script a node gives an actor (checked
// against the enemy's direction through the node's cover arc). A search
// collects at most ACTOR_COVER_SEARCH_NODES nodes on the stack and scores
// them in place: it never allocates. Server thread only.
#pragma once

#include <cstdint>

struct Actor;
struct AnimScriptRecord;
struct PathNode;

inline constexpr int32_t ACTOR_COVER_SEARCH_NODES = 256;
// Search radius around the actor when its goal is wider: with every threat
// ahead, else the closer one.
inline constexpr float ACTOR_COVER_SEARCH_LIMIT_AHEAD = 1024.0f;
inline constexpr float ACTOR_COVER_SEARCH_LIMIT = 716.8f;
// Distances of the distance score and of the ambush shuffle.
inline constexpr float ACTOR_COVER_SCORE_FAR = 1300.0f;
inline constexpr float ACTOR_AMBUSH_SHUFFLE_DIST = 512.0f;

// Left and right limits (degrees from the node's facing, in 0 .. 360; the
// arc wraps through 0 when left > right) and the squared distances below
// which a point is not covered (the second while the actor is at the node).
struct CoverArc {
  float left;
  float right;
  float minDistSq;
  float minDistSqAtNode;
};

// Registers the nine "ai_coverScore_" weights; the level start.
void Actor_RegisterCoverScoreDvars();

// ---- arcs ----
CoverArc Node_GetCoverArc(const PathNode* node);
bool Node_PointInArc(const float* point, const PathNode* node, const CoverArc& arc);
bool Node_CoversPoint(const Actor* actor, const float* point, const PathNode* node, const CoverArc& arc);
bool Node_CoversPointForAmbush(const PathNode* node, const float* point);

// ---- node tests ----
bool Actor_NodeCoversEnemy(Actor* actor, const PathNode* node, int32_t flag);
bool Actor_NodeFarFromThreats(Actor* actor, const PathNode* node);
bool Actor_NodeCoversFromThreats(Actor* actor, const PathNode* node);
bool Actor_IsCoverNodeUsable(Actor* actor, PathNode* node);
bool Actor_NodeFacesEnemy(Actor* actor, PathNode* node);
bool Actor_EnemyInNodeArc(Actor* actor, const PathNode* node);

// ---- scripts ----
// The node's script for the actor: "combat" with `usecombatscriptatcover`,
// else the node script table's (a Guard node with spawnflag 0x80000000 the
// "stop" script while the actor is not engaged with an enemy). False when
// there is none and the node lacks spawnflag 0x80000.
bool Actor_GetNodeScript(Actor* actor, const PathNode* node, const AnimScriptRecord** out);
// The cover script: the node script checked against the enemy (outside the
// node's arc the combat script or none, by the threats).
bool Actor_GetCoverScriptRecord(Actor* actor, const PathNode* node, int32_t flag, const AnimScriptRecord** out);

// ---- searches ----
// The centre and radius of the search.
void Actor_CoverSearchArea(Actor* actor, float* centre, float* radius);
// Up to max candidates, best last (max 1: the best alone); their count.
int32_t Actor_FindCoverNodes(Actor* actor, PathNode** out, int32_t max);
PathNode* Actor_FindBestCoverNode(Actor* actor);
// With an enemy in the exposed state: up to 32 candidates into the actor's
// list; else the list is emptied.
void Actor_FindCoverNodeList(Actor* actor);
// The next candidate, best first; null (the list emptied) without an enemy,
// outside the exposed state, or while the actor stands waiting for its team.
PathNode* Actor_NextCoverCandidate(Actor* actor);
PathNode* Actor_FindCoverNodeNear(Actor* actor, const float* point, float radius);
// The grenade reaction's flight: the best node within 512 the blast at
// point (of radius) does not reach.
PathNode* Actor_FindCoverFromPoint(Actor* actor, const float* point, float radius);
// The actor takes the node: in the exposed or turret state only, a path to
// it (unless it rides an entity), the claim, the list emptied, the exposed
// state with sub-state 100.
bool Actor_UseCoverNode(Actor* actor, PathNode* node);
void Actor_SetAimLimitsFromNode(Actor* actor, const PathNode* node);
// A neighbour of the claimed node to shift to: in the goal, usable, seeing
// the enemy's node, not dangerous, inside the half-planes; tried in a random
// order, the first with no claimed neighbour nearer on its side and a clear
// straight move to it.
PathNode* Actor_FindLinkedCoverNode(Actor* actor);
// 0 .. count - 1, each position swapped with a random one.
void Cover_RandomPermutation(int32_t* order, int32_t count);
// The scores a search gives the node now.
float Actor_ScoreCoverNode(Actor* actor, const PathNode* node);
float Actor_ScoreAmbushNode(Actor* actor, const PathNode* node);
// Candidates the last search kept.
int32_t Actor_GetLastCoverCandidateCount(const Actor* actor);

// Installs the cover hooks of the claimed-node code and the cover script
// chooser (the game's start-up).
void Actor_InstallCoverSelection();
