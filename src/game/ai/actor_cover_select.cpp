// Cover node selection and the cover scripts of nodes.
#include "game/ai/actor_cover_select.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/math/math_vector.h"
#include "core/dvars/dvar.h"
#include "core/math/math_angles.h"
#include "game/ai/actor.h"
#include "game/ai/actor_animscript.h"
#include "game/ai/actor_cover.h"
#include "game/ai/actor_exposed.h"
#include "game/ai/actor_goal.h"
#include "game/ai/actor_state.h"
#include "game/ai/ai_entity.h"
#include "game/ai/ai_perception.h"
#include "game/ai/node_scripts.h"
#include "game/ai/path_claims.h"
#include "game/ai/path_node.h"
#include "game/ai/path_query.h"
#include "game/ai/path_search.h"
#include "game/ai/path_trace.h"
#include "game/ai/sentient.h"
#include "game/ai/suppression.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_random.h"
#include "game/g_scr_load.h"
#include "game/g_traces.h"

namespace {

// Node kinds of the search of each combat mode.
constexpr uint32_t AMBUSH_KIND = 1u << NODE_AMBUSH;
// Indexed by combatmode 0 to 3. The second entry is the complement of the cover mask, so that mode
// searches the kinds the first one leaves out. searchKinds falls back to the first entry for a
// mode outside the range.
constexpr uint32_t SEARCH_KINDS[4] = {PATH_KINDS_COVER, ~PATH_KINDS_COVER, PATH_KINDS_COVER | AMBUSH_KIND,
                                      AMBUSH_KIND};
// left is greater than right, so the arc wraps through 0: from 300 up to 360 and on to 60, which
// is 60 degrees to either side of the node's yaw.
constexpr CoverArc WIDE_ARC{300.0f, 60.0f, 0.0f, 0.0f};
constexpr float PRONE_MIN_DIST_SQ = 640000.0f;  // 800 units
// 256 units squared; it is compared with a squared plane distance, so no root is needed.
constexpr float TURRET_MIN_DIST_SQ = 65536.0f;
constexpr int32_t KNOWN_POS_MS = 3000;
constexpr int32_t SEEN_LATELY_MS = 500;
constexpr float AT_NODE_NEAR = 64.0f;
constexpr float THREAT_NEAR_AT_NODE = 128.0f;
constexpr float THREAT_NEAR = 256.0f;
// An entity goal is searched with its radius less this, but never below GOAL_ENTITY_MIN: 400
// becomes 272, while 150 becomes 64 and not 22.
constexpr float GOAL_ENTITY_SHRINK = 128.0f;
constexpr float GOAL_ENTITY_MIN = 64.0f;
// A cosine, so directions within about 78 degrees of the enemy's count as toward it and the
// mirrored range as away. What lies between scores neither way.
constexpr float TARGET_DIR_DOT = 0.2f;
constexpr float TARGET_DIR_NEAR = 64.0f;
constexpr int32_t CANDIDATE_LIST_MAX = ACTOR_MAX_COVER_CANDIDATES;
constexpr int32_t EXPOSED_COVER_SUBSTATE = 100;
// The top bit of the word, which is why spawnflags is cast to unsigned before the test.
constexpr uint32_t GUARD_STOP_FLAG = 0x80000000u;
constexpr int32_t PNF_PRIORITY = 0x40;
constexpr int32_t PNF_WIDE_CORNER = 0x2000;
constexpr int32_t PNF_AMBUSH_PAIR = 0x20000;
constexpr int32_t PNF_BLAST_LOW = 0x8;
constexpr float BLAST_SEARCH_RADIUS = 512.0f;
constexpr float BLAST_SEARCH_HEIGHT = 80.0f;
constexpr float BLAST_BACKOFF = 256.0f;
constexpr float BLAST_STAND_HEIGHT = 36.0f;
constexpr float BLAST_LOW_HEIGHT = 20.0f;
constexpr float LINKED_MOVE_STEP = 10.0f;
// The player's line-of-sight time: the run-time word after the danger times.
constexpr size_t PLAYER_LOS_OFFSET = PATH_NODE_RUNTIME_END - sizeof(int32_t);

// The pointers stay null until Actor_RegisterCoverScoreDvars has run. Scoring works before that
// too, because weight then returns the fallback its caller passes; keep those fallbacks equal to
// the registered defaults.
struct ScoreDvars {
  const dvar* distance;
  const dvar* dangerousNode;
  const dvar* engagement;
  const dvar* targetDir;
  const dvar* visibility;
  const dvar* coverType;
  const dvar* nodeAngle;
  const dvar* playerLos;
  const dvar* priority;
};
ScoreDvars g_score;

float weight(const dvar* d, float fallback) { return d ? d->current.value : fallback; }

// Kept per actor slot, outside the actor itself. It outlives a search and is cleared for all slots
// when the score dvars are registered.
struct CoverSide {
  // Nodes that passed the filters of the last Actor_FindCoverNodes, not the number handed out: 40
  // survivors with max 1 store 40.
  int32_t lastCandidateCount;
  uint8_t deferredSearch;
};
CoverSide g_side[ACTOR_MAX_COUNT];

CoverSide& sideOf(const Actor* actor) { return g_side[Actor_GetSlotIndex(actor)]; }

// What the scoring of one search shares. It is built once by buildContext before the loop over the
// nodes, so the enemy's distance and direction are not worked out again for each node.
struct ScoreContext {
  PathNode* enemyNode;
  // Unit direction in the plane from the actor to the enemy; zero when there is no enemy or both
  // stand on the same spot.
  float enemyDir[2];
  float enemyDist;
  // Positive favours nodes toward the enemy, negative favours nodes away from it, and 0 inside the
  // engagement band switches the term off.
  float targetDirWeight;
};

// A result other than null implies that actor->sentient is set; callers rely on this when they
// pass it on after testing only the enemy.
GameEntity* enemyOf(const Actor* actor) { return actor->sentient ? Sentient_GetEnemy(actor->sentient) : nullptr; }

// Null also for an enemy that is not a sentient, so callers must test it separately from the
// enemy.
SentientInfo* enemyInfo(const Actor* actor) {
  GameEntity* enemy = enemyOf(actor);
  return enemy && enemy->sentient ? Sentient_GetInfo(actor->sentient, enemy->sentient) : nullptr;
}

void nodeOrigin(const PathNode* node, float* out) { Path_GetNodeOrigin(node, out); }

// The enemy's position as the actor knows it: learned within maxAge, else
// where it stands.
void knownEnemyPos(const Actor* actor, const GameEntity* enemy, int32_t maxAge, float* out) {
  const SentientInfo* info = enemy->sentient ? Sentient_GetInfo(actor->sentient, enemy->sentient) : nullptr;
  // A knownTime of 0 means the position was never learned. The age limit is inclusive: with maxAge
  // 3000, a position learned at 10000 is used up to and including 13000.
  if (info && info->knownTime && G_GetTime() - info->knownTime <= maxAge) {
    SentientInfo_GetKnownPos(info, out);
  } else {
    std::memcpy(out, enemy->currentOrigin, 3 * sizeof(float));
  }
}

// The info must not be null. A lastSeenTime of 0 counts as never seen, and an age of exactly ms is
// already too old.
bool seenWithin(const SentientInfo* info, int32_t ms) {
  return info->visible || (info->lastSeenTime && G_GetTime() - info->lastSeenTime < ms);
}

// Standing on the node is not enough: the actor must also hold it as its claimed node.
bool actorAtNode(const Actor* actor, const PathNode* node) {
  return actor->sentient && actor->sentient->node == node && actor->ent && Actor_IsAtNodeWithPoint(actor, actor->ent->currentOrigin);
}

// The normals point outward, and a point exactly on a plane is inside. With no planes every point
// passes, so a zeroed PathPlanes switches the test off.
bool insidePlanes(const PathPlanes& planes, const float* p) {
  for (int32_t i = 0; i < planes.count; ++i)
    if (planes.normals[i][0] * p[0] + planes.normals[i][1] * p[1] > planes.dists[i]) return false;
  return true;
}

// Copied out by bytes because the word is reached by its offset in the node and not through a
// member.
int32_t playerLosTime(const PathNode* node) {
  int32_t t = 0;
  std::memcpy(&t, reinterpret_cast<const uint8_t*>(node) + PLAYER_LOS_OFFSET, sizeof(t));
  return t;
}

const AnimScriptRecord* speciesRecord(const Actor* actor, int32_t state) {
  return Actor_GetSpeciesScript(actor, state);
}

uint32_t searchKinds(const Actor* actor) {
  const int32_t mode = actor->combatmode;
  return mode >= 0 && mode < 4 ? SEARCH_KINDS[mode] : SEARCH_KINDS[0];
}

// The context is cleared first, so without an enemy or a body it stays neutral: no enemy node,
// zero direction and zero weight.
void buildContext(Actor* actor, ScoreContext* ctx) {
  *ctx = ScoreContext{};
  GameEntity* enemy = enemyOf(actor);
  if (!enemy || !actor->ent) return;
  ctx->enemyNode = enemy->sentient ? Sentient_GetNearestNode(enemy->sentient) : nullptr;
  float d[2] = {enemy->currentOrigin[0] - actor->ent->currentOrigin[0],
                enemy->currentOrigin[1] - actor->ent->currentOrigin[1]};
  ctx->enemyDist = std::sqrt(d[0] * d[0] + d[1] * d[1]);
  // Guards the division. At distance 0 the direction stays zero, the dot product in scoreCoverNode
  // is 0, and the direction term adds nothing.
  if (ctx->enemyDist > 0.0f) {
    ctx->enemyDir[0] = d[0] / ctx->enemyDist;
    ctx->enemyDir[1] = d[1] / ctx->enemyDist;
  }
  // With falloff and engagement limits of 100, 200, 800 and 1000, a distance of 50 gives -1, 150
  // gives -0.5, 500 gives 0, 900 gives 0.5 and 1200 gives 1. The outer limits must be tested
  // before the inner ones, or the full weights could not be reached.
  const float dist = ctx->enemyDist;
  if (dist < actor->engageminfalloffdist) ctx->targetDirWeight = -1.0f;
  else if (dist < actor->engagemindist) ctx->targetDirWeight = -0.5f;
  else if (dist > actor->engagemaxfalloffdist) ctx->targetDirWeight = 1.0f;
  else if (dist > actor->engagemaxdist) ctx->targetDirWeight = 0.5f;
}

// Falls with the square of the distance and is clamped to 0 from ACTOR_COVER_SCORE_FAR on. At half
// that distance the default weight of 16 still gives 16 * (1 - 0.25) = 12. The actor must have a
// body.
float distanceTerm(const Actor* actor, const float* origin) {
  const float far2 = ACTOR_COVER_SCORE_FAR * ACTOR_COVER_SCORE_FAR;
  const float d2 = std::min(Vec3DistanceSq(actor->ent->currentOrigin, origin), far2);
  return (1.0f - d2 / far2) * weight(g_score.distance, 16.0f);
}

// A penalty. At the defaults its 32 points outweigh the most that nearness can give, 16, but the
// node stays a candidate.
float dangerTerm(const Actor* actor, const PathNode* node) {
  return actor->sentient && Path_NodeIsDangerous(node, actor->sentient->team) ? -weight(g_score.dangerousNode, 32.0f)
                                                                              : 0.0f;
}

// The point the node-angle term tests: the enemy, or the scripted threat
// direction when the enemy is not seen now.
bool nodeAnglePoint(Actor* actor, const PathNode* node, float* out) {
  GameEntity* enemy = enemyOf(actor);
  const ActorThreatDirection& dir = Actor_GetPerception(actor)->threatDirection;
  const SentientInfo* info = enemyInfo(actor);
  // An enemy without a sentient has no sight record, so it counts as seen.
  const bool seesEnemy = enemy && (!enemy->sentient || (info && info->visible));
  // An unseen enemy is still used when no threat direction is set; otherwise the scripted
  // direction wins.
  if (enemy && (seesEnemy || !dir.set)) {
    std::memcpy(out, enemy->currentOrigin, 3 * sizeof(float));
    return true;
  }
  if (!dir.set) return false;
  nodeOrigin(node, out);
  // One unit away from the node is enough, since the arc test looks only at the yaw from the node
  // to the point.
  out[0] += dir.cosine;
  out[1] += dir.sine;
  return true;
}

float nodeAngleTerm(Actor* actor, const PathNode* node) {
  float point[3];
  if (!nodeAnglePoint(actor, node, point)) return 0.0f;
  return Node_PointInArc(point, node, Node_GetCoverArc(node)) ? weight(g_score.nodeAngle, 4.0f) : 0.0f;
}

// The sum of independent terms, higher being better; it can go below 0 through the danger and
// direction terms. It rejects nothing itself, so callers filter with Actor_IsCoverNodeUsable. The
// actor must have a body.
float scoreCoverNode(Actor* actor, const PathNode* node, const ScoreContext& ctx) {
  float origin[3];
  nodeOrigin(node, origin);
  float score = distanceTerm(actor, origin) + dangerTerm(actor, node);
  GameEntity* enemy = enemyOf(actor);
  if (enemy && ctx.enemyDist > actor->engagemindist && ctx.enemyDist < actor->engagemaxdist)
    score += weight(g_score.engagement, 4.0f);
  const float targetWeight = weight(g_score.targetDir, 8.0f);
  if (targetWeight != 0.0f && ctx.targetDirWeight != 0.0f &&
      Vec2DistanceSq(origin, actor->ent->currentOrigin) > TARGET_DIR_NEAR * TARGET_DIR_NEAR) {
    // The distance test above is strict, so len is greater than 64 here and the division cannot
    // meet 0.
    float to[2] = {origin[0] - actor->ent->currentOrigin[0], origin[1] - actor->ent->currentOrigin[1]};
    const float len = std::sqrt(to[0] * to[0] + to[1] * to[1]);
    const float dot = (to[0] * ctx.enemyDir[0] + to[1] * ctx.enemyDir[1]) / len;
    // With the default 8 and an actor too close to its enemy (weight -1), a node toward the enemy
    // loses 8 points and one behind the actor gains 8.
    if (dot > TARGET_DIR_DOT) score += ctx.targetDirWeight * targetWeight;
    else if (dot < -TARGET_DIR_DOT) score -= ctx.targetDirWeight * targetWeight;
  }
  // Without a known enemy node each candidate gets these points, so the term does not separate
  // them.
  if (!ctx.enemyNode || Path_NodesVisible(node, ctx.enemyNode)) score += weight(g_score.visibility, 8.0f);
  if (Path_NodeIsKind(node, PATH_KINDS_DIRECTIONAL_COVER)) score += weight(g_score.coverType, 2.0f);
  score += nodeAngleTerm(actor, node);
  const ActorPerception* p = Actor_GetPerception(actor);
  int32_t covered = 0;
  // Reads two threats at most, even if the count is larger.
  for (int32_t i = 0; i < p->otherThreatCount && i < 2; ++i) {
    const OtherThreat& t = p->otherThreats[i];
    const GameEntity* te = EntHandle_GetEnt(t.ent);
    if (!t.node || !te) continue;
    // A threat nearer to the node than the actor's minimum engagement distance earns the node no
    // credit, even when the node covers from it.
    if (Vec2DistanceSq(te->currentOrigin, origin) < actor->engagemindist * actor->engagemindist) continue;
    if (Path_NodeCoversFrom(node, t.node)) ++covered;
  }
  score += static_cast<float>(covered) * weight(g_score.nodeAngle, 4.0f);
  // The node's stored word is a time: while it lies in the future the node misses these points,
  // and they return once the clock reaches it. Only the allied team is affected.
  if (actor->sentient && actor->sentient->team == TEAM_ALLIES && playerLosTime(node) <= G_GetTime())
    score += weight(g_score.playerLos, 8.0f);
  if (node->spawnflags & PNF_PRIORITY) score += weight(g_score.priority, 8.0f);
  return score;
}

// Here being hidden from the enemy node scores, the reverse of scoreCoverNode, and apart from the
// danger penalty the terms are fractions of the distance weight. An ambush node at the actor's
// feet, hidden from a known enemy node, gets 16 + 16 + 8 + 4 = 44 at the defaults.
float scoreAmbushNode(Actor* actor, const PathNode* node, const PathNode* enemyNode) {
  float origin[3];
  nodeOrigin(node, origin);
  const float w = weight(g_score.distance, 16.0f);
  float score = distanceTerm(actor, origin) + dangerTerm(actor, node);
  if (!enemyNode || !Path_NodesVisible(node, enemyNode)) score += w;
  if (enemyNode || (node->spawnflags & PNF_AMBUSH_PAIR)) score += w * 0.5f;
  const float kind = node->type == NODE_AMBUSH ? 1.0f : Path_NodeIsKind(node, PATH_KINDS_COVER) ? 0.5f : 0.0f;
  return score + w * 0.25f * kind;
}

// Folds two answers into null: no script for the node, and a script lookup that succeeded with an
// empty record. Installed as the cover script chooser.
const AnimScriptRecord* chooseCoverScript(Actor* actor, const PathNode* node, int32_t flags) {
  const AnimScriptRecord* record = nullptr;
  return Actor_GetCoverScriptRecord(actor, node, flags, &record) ? record : nullptr;
}

// The cheaper of the two cover hooks: availability and the arc toward where the enemy really
// stands, with no look at other threats, scripts or what the actor knows. Without an enemy
// availability alone decides.
bool nodeCoversLight(Actor* actor, PathNode* node) {
  if (!actor->sentient || !Path_NodeAvailableTo(node, actor->sentient)) return false;
  GameEntity* enemy = enemyOf(actor);
  return !enemy || Node_CoversPoint(actor, enemy->currentOrigin, node, Node_GetCoverArc(node));
}

// Whether the ambush or the cover scoring runs depends on actor->doingambush and not on this hook.
int32_t findAmbushCandidates(Actor* actor, PathNode** out, int32_t max) { return Actor_FindCoverNodes(actor, out, max); }

}  // namespace

// Each default repeats the fallback used in the scoring code, so change both together. The
// negative range is closed to keep a bonus from turning into a penalty. Also resets the per-slot
// search results.
void Actor_RegisterCoverScoreDvars() {
  constexpr float MAX = 3.402823466e38f;
  g_score.distance = Dvar_RegisterFloat("ai_coverScore_distance", 16.0f, 0.0f, MAX, 0);
  g_score.dangerousNode = Dvar_RegisterFloat("ai_coverScore_dangerousNode", 32.0f, 0.0f, MAX, 0);
  g_score.engagement = Dvar_RegisterFloat("ai_coverScore_engagement", 4.0f, 0.0f, MAX, 0);
  g_score.targetDir = Dvar_RegisterFloat("ai_coverScore_targetDir", 8.0f, 0.0f, MAX, 0);
  g_score.visibility = Dvar_RegisterFloat("ai_coverScore_visibility", 8.0f, 0.0f, MAX, 0);
  g_score.coverType = Dvar_RegisterFloat("ai_coverScore_coverType", 2.0f, 0.0f, MAX, 0);
  g_score.nodeAngle = Dvar_RegisterFloat("ai_coverScore_nodeAngle", 4.0f, 0.0f, MAX, 0);
  g_score.playerLos = Dvar_RegisterFloat("ai_coverScore_playerLos", 8.0f, 0.0f, MAX, 0);
  g_score.priority = Dvar_RegisterFloat("ai_coverScore_priority", 8.0f, 0.0f, MAX, 0);
  std::memset(g_side, 0, sizeof(g_side));
}

// ---- arcs ------------------------------------------------------------------------------

CoverArc Node_GetCoverArc(const PathNode* node) {
  // Only the left and right corner kinds look at this flag.
  const bool wide = node->spawnflags & PNF_WIDE_CORNER;
  switch (node->type) {
    case NODE_COVER_STAND:
    case NODE_COVER_CROUCH:
    case NODE_CONCEAL_STAND:
    case NODE_CONCEAL_CROUCH:
    case NODE_COVER_UP_3D: return {315.0f, 45.0f, 0.0f, 0.0f};
    case NODE_COVER_CROUCH_WINDOW: return {330.0f, 30.0f, 0.0f, 0.0f};
    case NODE_COVER_PRONE:
    case NODE_CONCEAL_PRONE: return {315.0f, 45.0f, PRONE_MIN_DIST_SQ, PRONE_MIN_DIST_SQ};
    case NODE_COVER_RIGHT:
    // Angles are relative to the node's yaw. 310 to 15 reaches from 50 degrees below it to 15
    // above; the wide flag opens the short side to 45. The left corner opens its own short side
    // from 345 to 315.
    case NODE_COVER_RIGHT_3D: return wide ? CoverArc{310.0f, 45.0f, 0.0f, 0.0f} : CoverArc{310.0f, 15.0f, 0.0f, 0.0f};
    case NODE_COVER_LEFT:
    case NODE_COVER_LEFT_3D: return wide ? CoverArc{315.0f, 50.0f, 0.0f, 0.0f} : CoverArc{345.0f, 50.0f, 0.0f, 0.0f};
    case NODE_COVER_MULTI: return {310.0f, 50.0f, 0.0f, 0.0f};
    case NODE_TURRET: {
      // These limits stand if the call below does not write them.
      float a = 315.0f;
      float b = 45.0f;
      Path_GetTurretNodeYawLimits(node, &a, &b);
      return {a, b, TURRET_MIN_DIST_SQ, TURRET_MIN_DIST_SQ};
    }
    default: return WIDE_ARC;
  }
}

// Both bounds are inclusive. A point at world yaw 10 seen from a node facing 350 gives -340, which
// becomes 20 and lies in the arc 315 to 45.
bool Node_PointInArc(const float* point, const PathNode* node, const CoverArc& arc) {
  float origin[3];
  nodeOrigin(node, origin);
  // The height is dropped, so a point far above or below the node counts like one on its level.
  const float v[3] = {point[0] - origin[0], point[1] - origin[1], 0.0f};
  float yaw = VecToYaw(v) - Path_GetNodeWorldYaw(node);
  // fmod keeps the sign of its argument, hence the step that lifts negative results into 0 to 360.
  yaw = std::fmod(yaw, 360.0f);
  if (yaw < 0.0f) yaw += 360.0f;
  // An arc whose left exceeds its right crosses 0, so either side of the crossing will do; a plain
  // arc needs both bounds.
  if (arc.left > arc.right) return yaw >= arc.left || yaw <= arc.right;
  return yaw >= arc.left && yaw <= arc.right;
}

// Adds the kind's minimum distance to the arc test: a prone node refuses a point 700 units away,
// as 490000 is below 640000. A null actor is allowed and takes the limit for someone not at the
// node.
bool Node_CoversPoint(const Actor* actor, const float* point, const PathNode* node, const CoverArc& arc) {
  float origin[3];
  nodeOrigin(node, origin);
  const float minSq = actor && actorAtNode(actor, node) ? arc.minDistSqAtNode : arc.minDistSq;
  if (Vec2DistanceSq(origin, point) < minSq) return false;
  return Node_PointInArc(point, node, arc);
}

// Unlike Node_CoversPoint it has no minimum distance, and the point must also lie in front of the
// node.
bool Node_CoversPointForAmbush(const PathNode* node, const float* point) {
  return Path_IsPointInFrontOfNode(node, point, 0.0f) && Node_PointInArc(point, node, Node_GetCoverArc(node));
}

// ---- node tests ----------------------------------------------------------------------------

bool Actor_NodeCoversEnemy(Actor* actor, const PathNode* node, int32_t flag) {
  // Works down from what is known: with too little information about a threat the node passes, and
  // only a position that can be tested may refuse it.
  GameEntity* enemy = enemyOf(actor);
  const CoverArc arc = Node_GetCoverArc(node);
  if (!enemy) {
    // With no enemy, a grenade is the only thing left to take cover from, and only when flag asks
    // for it.
    const GameEntity* grenade = EntHandle_GetEnt(actor->grenade);
    if (flag == 0 || !grenade) return true;
    return Node_CoversPoint(actor, grenade->currentOrigin, node, arc);
  }
  if (!enemy->sentient) return Node_CoversPoint(actor, enemy->currentOrigin, node, arc);
  const SentientInfo* info = Sentient_GetInfo(actor->sentient, enemy->sentient);
  // An enemy that is ignored or was never noticed cannot rule a node out.
  if (Sentient_IsIgnoredBy(actor->sentient, enemy->sentient) || !info || !info->knownTime) return true;
  float pos[3];
  // A search (flag set) by an actor free to move tests where the enemy was known to be in the last
  // three seconds, or its real place if that is older.
  if (flag && !actor->fixednode) {
    knownEnemyPos(actor, enemy, KNOWN_POS_MS, pos);
    return Node_CoversPoint(actor, pos, node, arc);
  }
  // For an actor tied to its node, or with flag 0, only an enemy seen within the last half second
  // can fail the node.
  if (!seenWithin(info, SEEN_LATELY_MS)) return true;
  SentientInfo_GetKnownPos(info, pos);
  return Node_CoversPoint(actor, pos, node, arc);
}

bool Actor_NodeFarFromThreats(Actor* actor, const PathNode* node) {
  float origin[3];
  nodeOrigin(node, origin);
  // The shorter limit applies to the claimed node while the actor is at it or within 64 units. A
  // threat 200 units away thus rules out a free node but not the one already held.
  const bool near = actorAtNode(actor, node) ||
                    (actor->sentient && actor->sentient->node == node && actor->ent &&
                     Vec3DistanceSq(actor->ent->currentOrigin, origin) <= AT_NODE_NEAR * AT_NODE_NEAR);
  const float limit = near ? THREAT_NEAR_AT_NODE : THREAT_NEAR;
  const ActorPerception* p = Actor_GetPerception(actor);
  for (int32_t i = 0; i < p->otherThreatCount && i < 2; ++i) {
    const GameEntity* te = EntHandle_GetEnt(p->otherThreats[i].ent);
    if (!te) continue;
    float pos[3];
    Sentient_GetLastKnownPosition(actor->sentient, te, pos);
    // One threat inside the limit is enough to fail; the distance is measured in three dimensions
    // and the limit itself counts as too near.
    if (Vec3DistanceSq(pos, origin) <= limit * limit) return false;
  }
  GameEntity* enemy = enemyOf(actor);
  if (!enemy) return true;
  float pos[3];
  Sentient_GetLastKnownPosition(actor->sentient, enemy, pos);
  return Vec3DistanceSq(pos, origin) > limit * limit;
}

// Cover from any one of the threats suffices. The enemy's known node is consulted only when there
// are other threats at all.
bool Actor_NodeCoversFromThreats(Actor* actor, const PathNode* node) {
  const ActorPerception* p = Actor_GetPerception(actor);
  if (p->otherThreatCount <= 0) return false;
  for (int32_t i = 0; i < p->otherThreatCount && i < 2; ++i)
    if (p->otherThreats[i].node && Path_NodeCoversFrom(node, p->otherThreats[i].node)) return true;
  const SentientInfo* info = enemyInfo(actor);
  return info && info->knownNode && Path_NodeCoversFrom(node, info->knownNode);
}

// Can return true with a null record: the node has no script but carries the face-angle flag.
// Callers must look at both the result and the record.
bool Actor_GetNodeScript(Actor* actor, const PathNode* node, const AnimScriptRecord** out) {
  if (actor->usecombatscriptatcover) {
    *out = speciesRecord(actor, ANIMSCRIPT_COMBAT);
    return true;
  }
  const AnimScriptRecord* record = Actor_GetNodeScriptTableRecord(actor->species, node->type);
  // A flagged guard node gives the stop script until the actor has an enemy and is engaged; after
  // that the table's script applies.
  if (node->type == NODE_GUARD && (static_cast<uint32_t>(node->spawnflags) & GUARD_STOP_FLAG) &&
      (!enemyOf(actor) || !Actor_IsEngaged(actor)))
    record = speciesRecord(actor, ANIMSCRIPT_STOP);
  *out = record;
  return record || (node->spawnflags & PNF_FACE_ANGLE);
}

// Three outcomes: false for no script, true with the record to play, and true with a null record
// for a node that fails to cover. Actor_IsCoverNodeUsable turns the last one into a refusal.
bool Actor_GetCoverScriptRecord(Actor* actor, const PathNode* node, int32_t flag, const AnimScriptRecord** out) {
  *out = nullptr;
  if (!Actor_GetNodeScript(actor, node, out)) return false;
  // An ambush node is taken without asking whether it covers the enemy.
  if (node->type == NODE_AMBUSH) return true;
  if (Actor_NodeCoversEnemy(actor, node, flag)) return *out != nullptr;
  GameEntity* enemy = enemyOf(actor);
  // Under several threats a node that misses the main enemy is still accepted if it is far enough
  // from all of them. It keeps its own script while the enemy is within 60 degrees of its yaw, and
  // uses the combat script beyond that.
  if (Actor_GetPerception(actor)->otherThreatCount > 0 && Actor_NodeFarFromThreats(actor, node) && enemy) {
    float pos[3];
    knownEnemyPos(actor, enemy, KNOWN_POS_MS, pos);
    if (!Node_PointInArc(pos, node, WIDE_ARC)) *out = speciesRecord(actor, ANIMSCRIPT_COMBAT);
    return true;
  }
  *out = nullptr;
  return true;
}

// The filter shared by the searches and by Actor_UseCoverNode, which runs it again because things
// may have changed since the node was found.
bool Actor_IsCoverNodeUsable(Actor* actor, PathNode* node) {
  Sentient* s = actor->sentient;
  if (!s || !Path_NodeAvailableTo(node, s)) return false;
  // A node whose parent differs from that of the actor's valid nearest node is refused.
  if (s->nearestValid && s->nearestNode && Path_NodeParentNum(s->nearestNode) != Path_NodeParentNum(node)) return false;
  GameEntity* enemy = enemyOf(actor);
  const AnimScriptRecord* record = nullptr;
  bool found = false;
  if (enemy && enemy->sentient) {
    if (Actor_GetPerception(actor)->otherThreatCount > 0 && !Actor_NodeFarFromThreats(actor, node)) return false;
    float pos[3];
    Sentient_GetLastKnownPosition(s, enemy, pos);
    const bool ahead = actor->perceptionFlags[ACTOR_PERCEPTION_THREATS_FRONT] != 0;
    // The node may face away from the enemy only if the threats-front flag is clear and it covers
    // from one of the threats.
    if (ahead || !Actor_NodeCoversFromThreats(actor, node)) {
      float origin[3];
      float forward[2];
      nodeOrigin(node, origin);
      Path_GetNodeWorldForward(node, forward);
      // Sign of the plane dot product: 0 or less puts the enemy beside or behind the node.
      if (forward[0] * (pos[0] - origin[0]) + forward[1] * (pos[1] - origin[1]) <= 0.0f) return false;
    }
    found = Actor_GetCoverScriptRecord(actor, node, 1, &record);
  } else {
    found = Actor_GetNodeScript(actor, node, &record);
  }
  // Refuses just the case of a successful lookup without a record. A lookup that found no script
  // at all passes.
  return !(found && !record);
}

// Tests the half plane in front of the node against the enemy's real position; without a sentient
// enemy, being available is enough.
bool Actor_NodeFacesEnemy(Actor* actor, PathNode* node) {
  if (!actor->sentient || !Path_NodeAvailableTo(node, actor->sentient)) return false;
  GameEntity* enemy = enemyOf(actor);
  if (!enemy || !enemy->sentient) return true;
  return Path_IsPointInFrontOfNode(node, enemy->currentOrigin, 0.0f);
}

// Uses the enemy's real position, not the remembered one, and includes the kind's minimum
// distance. False without an enemy or a node.
bool Actor_EnemyInNodeArc(Actor* actor, const PathNode* node) {
  GameEntity* enemy = enemyOf(actor);
  return enemy && node && Node_CoversPoint(actor, enemy->currentOrigin, node, Node_GetCoverArc(node));
}

// ---- searches --------------------------------------------------------------------------------

void Actor_CoverSearchArea(Actor* actor, float* centre, float* radius) {
  // The circle to search is the goal itself when it is small enough, else one of the limit's size
  // around the actor, pulled inside the goal.
  const float limit = actor->perceptionFlags[ACTOR_PERCEPTION_THREATS_FRONT] ? ACTOR_COVER_SEARCH_LIMIT_AHEAD
                                                                             : ACTOR_COVER_SEARCH_LIMIT;
  const ActorGoal& goal = actor->goal;
  if (goal.radius <= limit) {
    std::memcpy(centre, goal.pos, 3 * sizeof(float));
    float r = goal.radius;
    if (goal.kind == ACTOR_GOAL_ENTITY) r = std::max(r - GOAL_ENTITY_SHRINK, GOAL_ENTITY_MIN);
    *radius = r;
    return;
  }
  *radius = limit;
  const float* at = actor->ent->currentOrigin;
  const float d = std::sqrt(Vec2DistanceSq(at, goal.pos));
  if (d + limit <= goal.radius || d <= 0.0f) {
    centre[0] = at[0];
    centre[1] = at[1];
  } else {
    // Puts the centre on the line from goal to actor so that the circle just touches the goal's
    // edge. With limit 500, goal radius 2000 and the actor 1800 away, keep is 1500 / 1800 and the
    // centre lands 1500 from the goal.
    const float keep = (goal.radius - limit) / d;
    centre[0] = goal.pos[0] + (at[0] - goal.pos[0]) * keep;
    centre[1] = goal.pos[1] + (at[1] - goal.pos[1]) * keep;
  }
  // The height comes from the goal, as the cylinder searched around this centre has the goal's
  // height.
  centre[2] = goal.pos[2];
}

// Gathers nodes, drops the unusable ones, scores the rest and writes up to max of them to out with
// the best last. Returns how many were written.
int32_t Actor_FindCoverNodes(Actor* actor, PathNode** out, int32_t max) {
  CoverSide& side = sideOf(actor);
  side.deferredSearch = 0;
  side.lastCandidateCount = 0;
  if (!actor->ent || !actor->sentient || max <= 0) return 0;
  float centre[3];
  float radius = 0.0f;
  Actor_CoverSearchArea(actor, centre, &radius);
  GameEntity* enemy = enemyOf(actor);
  float facing[3];
  bool hasFacing = false;
  if (!actor->doingambush && enemy && enemy->sentient && actor->perceptionFlags[ACTOR_PERCEPTION_THREATS_FRONT]) {
    if (const SentientInfo* info = Sentient_GetInfo(actor->sentient, enemy->sentient); info && info->knownTime) {
      SentientInfo_GetKnownPos(info, facing);
      hasFacing = true;
    }
  }
  PathNodeHit hits[ACTOR_COVER_SEARCH_NODES];
  int32_t count = Path_NodesInCylinder(centre, hasFacing ? facing : nullptr, radius, actor->goal.height, hits,
                                       ACTOR_COVER_SEARCH_NODES, searchKinds(actor));
  // Left empty for an ambusher, so insidePlanes accepts each of its nodes.
  PathPlanes planes{};
  if (!actor->doingambush) Actor_BuildPathPlanes(actor->sentient, &planes);
  ScoreContext ctx;
  buildContext(actor, &ctx);
  // No increment here: a dropped node is overwritten by the last hit, and that one has to be
  // tested at the same index.
  for (int32_t i = 0; i < count;) {
    PathNode* node = hits[i].node;
    float origin[3];
    nodeOrigin(node, origin);
    bool keep = actor->doingambush ? Path_NodeAvailableTo(node, actor->sentient) : Actor_IsCoverNodeUsable(actor, node);
    if (keep && actor->goal.volume && !AI_PointInEntity(origin, actor->goal.volume)) keep = false;
    if (keep && !insidePlanes(planes, origin)) keep = false;
    if (!keep) {
      hits[i] = hits[--count];
      continue;
    }
    // From here on distSq holds the score, and larger is better.
    hits[i].distSq = actor->doingambush ? scoreAmbushNode(actor, node, ctx.enemyNode) : scoreCoverNode(actor, node, ctx);
    ++i;
  }
  side.lastCandidateCount = count;
  if (count == 0) return 0;
  if (max == 1) {
    int32_t best = 0;
    // The strict comparison keeps the first of equal scores. This path also returns before the
    // ambush shuffle.
    for (int32_t i = 1; i < count; ++i)
      if (hits[i].distSq > hits[best].distSq) best = i;
    out[0] = hits[best].node;
    return 1;
  }
  // Descending scores, equal ones in the order found; sorted in place (the
  // library's stable sort takes a buffer from the heap).
  for (int32_t i = 1; i < count; ++i) {
    const PathNodeHit h = hits[i];
    int32_t j = i;
    // Stopping at equal scores is what keeps them in the order found.
    for (; j > 0 && hits[j - 1].distSq < h.distSq; --j) hits[j] = hits[j - 1];
    hits[j] = h;
  }
  const int32_t n = std::min(count, max);
  // Written backwards so that Actor_NextCoverCandidate can take the best from the end. Scores 9,
  // 7, 5 and 2 with max 3 come out as 5, 7, 9.
  for (int32_t i = 0; i < n; ++i) out[n - 1 - i] = hits[i].node;
  if (actor->doingambush) {
    // With a small goal all the entries change places; a larger one narrows this to the nodes
    // close to the best.
    int32_t lower = 0;
    if (actor->goal.radius > ACTOR_AMBUSH_SHUFFLE_DIST) {
      float best[3];
      nodeOrigin(hits[0].node, best);
      // If the best carries the pair flag while there is an enemy, only nodes with that flag may
      // join the run.
      const bool pairOnly = enemy && (hits[0].node->spawnflags & PNF_AMBUSH_PAIR);
      int32_t run = 0;
      for (int32_t i = 1; i < count; ++i) {
        float o[3];
        nodeOrigin(hits[i].node, o);
        if (Vec3DistanceSq(o, best) > ACTOR_AMBUSH_SHUFFLE_DIST * ACTOR_AMBUSH_SHUFFLE_DIST) break;
        if (Path_NodeIsDangerous(hits[i].node, actor->sentient->team)) break;
        if (pairOnly && !(hits[i].node->spawnflags & PNF_AMBUSH_PAIR)) break;
        ++run;
      }
      // The best and the run after it (the last run + 1 entries) change
      // places among themselves; the rest keep their order.
      lower = std::max(0, n - 1 - run);
    }
    for (int32_t i = n - 1; i >= lower; --i) std::swap(out[i], out[G_RandomIntRange(lower, n - 1)]);
  }
  return n;
}

PathNode* Actor_FindBestCoverNode(Actor* actor) {
  PathNode* best = nullptr;
  return Actor_FindCoverNodes(actor, &best, 1) == 1 ? best : nullptr;
}

void Actor_FindCoverNodeList(Actor* actor) {
  // Cleared before the checks, so a refused search leaves no old candidates behind.
  actor->coverCandidateCount = 0;
  if (!enemyOf(actor) || actor->stateStack[actor->stateLevel] != AI_STATE_EXPOSED) return;
  PathNode* nodes[CANDIDATE_LIST_MAX];
  const int32_t n = Actor_FindCoverNodes(actor, nodes, CANDIDATE_LIST_MAX);
  // Stored as 16-bit node indices in the order received, the best at the end.
  for (int32_t i = 0; i < n; ++i) actor->coverCandidates[i] = static_cast<uint16_t>(Path_NodeIndex(nodes[i]));
  actor->coverCandidateCount = n;
}

// Takes one candidate off the end per call, so repeated calls go from best to worst: with three
// stored it returns index 2 and leaves two. Nodes are not tested again here.
PathNode* Actor_NextCoverCandidate(Actor* actor) {
  if (enemyOf(actor) && actor->stateStack[actor->stateLevel] == AI_STATE_EXPOSED && actor->coverCandidateCount > 0) {
    // An actor without a path whose team move wait has not run out loses the whole list, not just
    // this turn.
    if (!Actor_HasPath(actor) && actor->teammovewaittime > G_GetTime()) {
      actor->coverCandidateCount = 0;
      return nullptr;
    }
    // The clamp keeps the index inside the array.
    const int32_t last = std::min(actor->coverCandidateCount, CANDIDATE_LIST_MAX) - 1;
    actor->coverCandidateCount = last;
    return Path_NodeByIndex(actor->coverCandidates[last]);
  }
  actor->coverCandidateCount = 0;
  return nullptr;
}

bool Actor_UseCoverNode(Actor* actor, PathNode* node) {
  const int32_t top = actor->stateStack[actor->stateLevel];
  // Cover can be taken only from the exposed or the turret state on top of the stack.
  if (!node || !actor->ent || !actor->sentient || (top != AI_STATE_EXPOSED && top != AI_STATE_TURRET)) return false;
  if (!Actor_IsCoverNodeUsable(actor, node)) return false;
  // No path is looked for while the body is attached to a parent or a tag.
  if (!actor->ent->parent && !actor->ent->tagInfo &&
      !Actor_FindPathToNode(actor, node, true, actor->canclimbladders != 0, false)) {
    Actor_OnBadPath(actor);
    return false;
  }
  // Claimed only after the path is found, so a failure above leaves the earlier claim alone.
  Sentient_ClaimNode(actor->sentient, node);
  actor->coverCandidateCount = 0;
  if (top != AI_STATE_EXPOSED) Actor_SetCurrentState(actor, AI_STATE_EXPOSED);
  // stateLevel is read after the state change, so the substate goes to the level that is then on
  // top.
  actor->subStateStack[actor->stateLevel] = EXPOSED_COVER_SUBSTATE;
  return true;
}

PathNode* Actor_FindCoverNodeNear(Actor* actor, const float* point, float radius) {
  if (!actor->ent || !actor->sentient) return nullptr;
  const float r = std::min(actor->goal.radius, radius);
  sideOf(actor).deferredSearch = 0;
  float at[3] = {point[0], point[1], point[2]};
  const float d = std::sqrt(Vec2DistanceSq(at, actor->goal.pos));
  // The circle would stick out of the goal, so its centre moves toward the goal's. With goal
  // radius 1000, r 300 and a point 900 away, the centre ends up 700 from the goal.
  if (actor->goal.radius < d + r && d > 0.0f) {
    const float keep = std::max(actor->goal.radius - r, 0.0f) / d;
    at[0] = actor->goal.pos[0] + (at[0] - actor->goal.pos[0]) * keep;
    at[1] = actor->goal.pos[1] + (at[1] - actor->goal.pos[1]) * keep;
  }
  PathNodeHit hits[ACTOR_COVER_SEARCH_NODES];
  const int32_t count =
      Path_NodesInCylinder(at, nullptr, r, actor->goal.height, hits, ACTOR_COVER_SEARCH_NODES, searchKinds(actor));
  PathPlanes planes{};
  Actor_BuildPathPlanes(actor->sentient, &planes);
  ScoreContext ctx;
  buildContext(actor, &ctx);
  PathNode* best = nullptr;
  // A node must score above 0 to be returned, so a heavily penalised one gives null even if it is
  // the only candidate.
  float bestScore = 0.0f;
  for (int32_t i = 0; i < count; ++i) {
    PathNode* node = hits[i].node;
    // The claimed node and the one before it are skipped, so the answer is a different place.
    if (node == actor->sentient->node || node == actor->sentient->prevnode) continue;
    if (!Actor_IsCoverNodeUsable(actor, node)) continue;
    float origin[3];
    nodeOrigin(node, origin);
    if (!insidePlanes(planes, origin)) continue;
    const float score = scoreCoverNode(actor, node, ctx);
    if (score > bestScore) {
      best = node;
      bestScore = score;
    }
  }
  return best;
}

PathNode* Actor_FindCoverFromPoint(Actor* actor, const float* point, float radius) {
  if (!actor->ent || !actor->sentient) return nullptr;
  float centre[3] = {actor->ent->currentOrigin[0], actor->ent->currentOrigin[1], actor->ent->currentOrigin[2]};
  if (PathNode* claimed = actor->sentient->node) {
    float origin[3];
    nodeOrigin(claimed, origin);
    if (Vec3DistanceSq(origin, centre) <= AT_NODE_NEAR * AT_NODE_NEAR) {
      float forward[2];
      Path_GetNodeWorldForward(claimed, forward);
      // An actor within 64 units of its claimed node searches around a point 256 units behind it,
      // which shifts the choice to nodes at its back.
      centre[0] -= forward[0] * BLAST_BACKOFF;
      centre[1] -= forward[1] * BLAST_BACKOFF;
    }
  }
  PathNodeHit hits[ACTOR_COVER_SEARCH_NODES];
  const int32_t count = Path_NodesInCylinder(centre, nullptr, BLAST_SEARCH_RADIUS, BLAST_SEARCH_HEIGHT, hits,
                                             ACTOR_COVER_SEARCH_NODES, searchKinds(actor));
  ScoreContext ctx;
  buildContext(actor, &ctx);
  PathNode* best = nullptr;
  // Starts at the lowest float so that a node with a score of 0 can still win.
  float bestScore = -3.402823466e38f;
  for (int32_t i = 0; i < count; ++i) {
    PathNode* node = hits[i].node;
    float origin[3];
    nodeOrigin(node, origin);
    if (Vec3DistanceSq(origin, point) < radius * radius) {
      // Within the blast: taken only behind something the blast cannot pass.
      const bool low = node->type == NODE_COVER_PRONE || node->type == NODE_CONCEAL_PRONE ||
                       (node->spawnflags & PNF_BLAST_LOW);
      // The ray ends at body height above the node: 20 units for prone kinds and flagged nodes, 36
      // for the others.
      const float body[3] = {origin[0], origin[1], origin[2] + (low ? BLAST_LOW_HEIGHT : BLAST_STAND_HEIGHT)};
      int32_t hit = 0;
      G_SightTrace(&hit, point, body, static_cast<int32_t>(ENTITYNUM_NONE), static_cast<int32_t>(PATH_TRACE_MASK));
      // Nothing in between means the blast reaches the node, so it is skipped. Nodes outside the
      // radius need no trace.
      if (!hit) continue;
    }
    if (!Actor_IsCoverNodeUsable(actor, node)) continue;
    // A shorter sum than scoreCoverNode: danger, engagement, direction, other threats and the
    // player's sight are left out.
    float score = distanceTerm(actor, origin);
    if (!ctx.enemyNode || Path_NodesVisible(node, ctx.enemyNode)) score += weight(g_score.visibility, 8.0f);
    if (Path_NodeIsKind(node, PATH_KINDS_DIRECTIONAL_COVER)) score += weight(g_score.coverType, 2.0f);
    score += nodeAngleTerm(actor, node);
    if (node->spawnflags & PNF_PRIORITY) score += weight(g_score.priority, 8.0f);
    if (score > bestScore) {
      best = node;
      bestScore = score;
    }
  }
  return best;
}

// order needs room for count entries. Since it only swaps, each index from 0 to count - 1 appears
// exactly once whatever the draws, and a count of 0 never reaches the modulo.
void Cover_RandomPermutation(int32_t* order, int32_t count) {
  for (int32_t i = 0; i < count; ++i) order[i] = i;
  for (int32_t i = 0; i < count; ++i) std::swap(order[i], order[G_RandomInt15() % count]);
}

// Looks one link away from the claimed node and takes the first neighbour, in random order, that
// passes all tests. No scores are compared. Null without a claimed node.
PathNode* Actor_FindLinkedCoverNode(Actor* actor) {
  Sentient* s = actor->sentient;
  PathNode* claimed = s ? s->node : nullptr;
  if (!claimed || !actor->ent) return nullptr;
  PathPlanes planes{};
  Actor_BuildPathPlanes(s, &planes);
  PathNode* enemyNode = Sentient_GetEnemyNearestNode(s);
  const PathLink* links = Path_NodeLinks(claimed);
  PathNode* kept[ACTOR_COVER_SEARCH_NODES];
  int32_t count = 0;
  for (uint32_t i = 0; i < claimed->enabledLinkCount && count < ACTOR_COVER_SEARCH_NODES; ++i) {
    PathNode* node = Path_NodeByIndex(links[i].nodeNum);
    if (!node) continue;
    float origin[3];
    nodeOrigin(node, origin);
    if (!Actor_PointInGoal(origin, &actor->goal) || !Actor_IsCoverNodeUsable(actor, node)) continue;
    if (enemyNode && !Path_NodesVisible(node, enemyNode)) continue;
    if (Path_NodeIsDangerous(node, s->team) || !insidePlanes(planes, origin)) continue;
    kept[count++] = node;
  }
  if (count == 0) return nullptr;
  int32_t order[ACTOR_COVER_SEARCH_NODES];
  Cover_RandomPermutation(order, count);
  float from[3];
  nodeOrigin(claimed, from);
  for (int32_t k = 0; k < count; ++k) {
    PathNode* node = kept[order[k]];
    float to[3];
    nodeOrigin(node, to);
    const float dir[2] = {to[0] - from[0], to[1] - from[1]};
    const float dist2 = dir[0] * dir[0] + dir[1] * dir[1];
    // Another claimed neighbour nearer on the same side stands in the way.
    bool blocked = false;
    for (uint32_t i = 0; i < claimed->enabledLinkCount && !blocked; ++i) {
      const PathNode* other = Path_NodeByIndex(links[i].nodeNum);
      if (!other || other == node || !SentientHandle_Get(Path_NodeOwner(other))) continue;
      float o[3];
      nodeOrigin(other, o);
      const float od[2] = {o[0] - from[0], o[1] - from[1]};
      // Same side means the half plane toward the candidate. With the candidate at (100, 0) and an
      // owned neighbour at (50, 30), the dot product is 5000 and 3400 is below 10000, so the
      // candidate is blocked.
      blocked = od[0] * dir[0] + od[1] * dir[1] > 0.0f && od[0] * od[0] + od[1] * od[1] < dist2;
    }
    if (blocked) continue;
    float end[3];
    // The move trace comes last, so it runs only for candidates that passed the plain arithmetic.
    if (Path_TraceMove(from, to, actor->ent->number, actor->motion.contentMask | 0x4000u, end, LINKED_MOVE_STEP, false,
                       false, nullptr, 0))
      return node;
  }
  return nullptr;
}

void Actor_SetAimLimitsFromNode(Actor* actor, const PathNode* node) {
  actor->upaimlimit = 45.0f;
  actor->downaimlimit = -45.0f;
  if (!node) {
    actor->rightaimlimit = 45.0f;
    actor->leftaimlimit = -45.0f;
    return;
  }
  // The crouch window aims over 45 degrees to each side although its cover arc has only 30.
  const CoverArc arc = node->type == NODE_COVER_CROUCH_WINDOW ? CoverArc{315.0f, 45.0f, 0.0f, 0.0f}
                                                               : Node_GetCoverArc(node);
  // Turns the arc into signed offsets from straight ahead: a right corner's 310 to 15 gives a
  // right limit of 50 and a left limit of -15.
  actor->rightaimlimit = 360.0f - arc.left;
  actor->leftaimlimit = -arc.right;
}

int32_t Actor_GetLastCoverCandidateCount(const Actor* actor) { return sideOf(actor).lastCandidateCount; }

// Scores a single node with a context built for this call and applies no filter, so an unusable
// node gets a number as well. 0 without a body.
float Actor_ScoreCoverNode(Actor* actor, const PathNode* node) {
  if (!actor->ent) return 0.0f;
  ScoreContext ctx;
  buildContext(actor, &ctx);
  return scoreCoverNode(actor, node, ctx);
}

float Actor_ScoreAmbushNode(Actor* actor, const PathNode* node) {
  if (!actor->ent) return 0.0f;
  ScoreContext ctx;
  buildContext(actor, &ctx);
  return scoreAmbushNode(actor, node, ctx.enemyNode);
}

void Actor_InstallCoverSelection() {
  Actor_SetCoverScriptChooser(chooseCoverScript);
  // Static because the hooks are handed over by address: the table has to outlive this call. It is
  // filled on the first call only.
  static const ActorCoverHooks hooks = [] {
    ActorCoverHooks h{};
    h.findBestCover = Actor_FindBestCoverNode;
    h.findAmbushCandidates = findAmbushCandidates;
    h.nodeCoversLight = nodeCoversLight;
    h.nodeCoversFull = Actor_IsCoverNodeUsable;
    h.nodeFacesPoint = Node_CoversPointForAmbush;
    // An ambusher whose enemy shows up again paths to it and goes after it.
    h.startReacquire = [](Actor* actor) {
      // The path is requested first; the result comes from the reacquire move alone.
      Actor_PathToEnemy(actor, false);
      return Actor_StartReacquireMove(actor);
    };
    return h;
  }();
  Actor_SetCoverHooks(&hooks);
}
