// AI turret use: the turret state and the gunner's pose.
#include "game/ai/actor_turret.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "anim/dobj_pool.h"
#include "anim/xanim.h"
#include "anim/xanim_delta.h"
#include "bgame/bg_player_state.h"
#include "bgame/bg_weapon_defs.h"
#include "bgame/bg_weapons.h"
#include "collision/cm_public.h"
#include "core/error.h"
#include "game/ai/actor.h"
#include "game/ai/actor_animscript.h"
#include "game/ai/actor_enemy.h"
#include "game/ai/actor_goal.h"
#include "game/ai/actor_services.h"
#include "game/ai/actor_state.h"
#include "game/ai/actor_team_move.h"
#include "game/ai/ai_perception.h"
#include "game/ai/ai_sight.h"
#include "game/ai/path_claims.h"
#include "game/ai/sentient.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_entity.h"
#include "game/g_entity_link.h"
#include "game/g_level.h"
#include "game/g_pmove.h"
#include "game/g_public.h"
#include "game/g_sentry.h"
#include "game/g_slide.h"
#include "game/g_traces.h"
#include "game/g_turret.h"
#include "script/scr_const_strings.h"
#include "script/scr_stack.h"
#include "script/scr_vm.h"

// Keeps an AI gunner on a turret from the moment it takes the gun until it gives it back. Taking
// the gun links the actor to it, writes the actor's handle as owner and resets the sweep limits.
// Each think then tests ownership, goal, link and grenade before it sets the animation script and
// updates the pose; a failed test or a pose result other than OK releases the gun. The pose update
// picks animation children by yaw and height, sets their weights, and moves the gunner. Offsets,
// limits and flags in the turret's info record carry the state from one update to the next.
uint32_t GScr_GetActorTurretAnim(const Actor* actor);

namespace {

constexpr float TURRET_GOAL_MARGIN = 92.0f;
constexpr int32_t TURRET_BLOCK_SETTLE_MS = 1000;
constexpr float TURRET_BLEND_TIME = 0.05f;
constexpr float PITCH_OVERRIDE_STEP = 0.1f;
constexpr uint8_t KNOWLEDGE_SOURCE_TOUCH = 24;
// Degrees per radian: angles are divided by it before cos and sin, and the result of acos is
// multiplied by it.
constexpr float DEG = 57.2957795f;

// Indexed by weapon and zero at start; a step of 0 makes Turret_PickYawChild ignore the yaw and
// stay in the middle.
float g_yawSteps[TURRET_MAX_WEAPONS];

TurretInfo* infoOf(const Actor* actor) { return actor->turret ? actor->turret->turret : nullptr; }

// One more than the entity number, so that 0 in turretOwner can mean nobody: entity 0 owns a gun
// as 1.
uint16_t ownHandle(const Actor* actor) { return static_cast<uint16_t>(actor->ent->number + 1); }

void notifyTurret(GameEntity* turret, ScrString name) {
  if (Scr_IsSystemActive() && name) Scr_Notify(turret, name, 0);
}

bool linkedToTurret(const Actor* actor) { return G_EntLinkedTo(actor->ent, actor->turret); }

// Brings an angle into -180 up to but not including 180. 190 becomes 370, then 10, then -170; -190
// becomes -10, is lifted to 350 and ends as 170. The lift is needed because fmod keeps the sign of
// its first argument.
float angleNorm180(float a) {
  a = std::fmod(a + 180.0f, 360.0f);
  if (a < 0.0f) a += 360.0f;
  return a - 180.0f;
}

// Leaves the turret: stop using it, forget it, and back to exposed.
int32_t leave(Actor* actor) {
  Actor_ClearTurret(actor);
  Actor_SetState(actor, AI_STATE_EXPOSED);
  // Handed on by the think function, where 1 goes with a change of state and 0 with staying on the
  // gun.
  return 1;
}

// The gunner's height above the gun's tag level, and the z of the root
// motion of yaw child `i` of level `c` blended toward i + 1 by frac.
float yawChildHeight(const XAnims* anims, uint32_t level, uint32_t i, float frac) {
  float rot[4], t0[3];
  XAnimGetAbsDelta(anims, XAnimGetChild(anims, level, i), rot, t0, 0.0f);
  // The next child is read only for a nonzero frac. Turret_PickYawChild leaves frac at 0 on the
  // last child, so i + 1 exists whenever it is used.
  if (frac == 0.0f) return t0[2];
  float t1[3];
  XAnimGetAbsDelta(anims, XAnimGetChild(anims, level, i + 1), rot, t1, 0.0f);
  return t0[2] + (t1[2] - t0[2]) * frac;
}

void noChildrenError(const XAnims* anims, uint32_t node) {
  Com_Error(ERR_DROP, "anim '%s' has no children", XAnimGetChildName(anims, node));
}

}  // namespace

// A weapon index past the table is ignored here and reads back as 0 from the getter.
void Turret_SetAnimYawStep(uint32_t weapon, float degrees) {
  if (weapon < TURRET_MAX_WEAPONS) g_yawSteps[weapon] = degrees;
}

float Turret_GetAnimYawStep(uint32_t weapon) { return weapon < TURRET_MAX_WEAPONS ? g_yawSteps[weapon] : 0.0f; }

void Turret_PickYawChild(float yaw, float step, uint32_t count, uint32_t* child, float* frac) {
  *child = 0;
  *frac = 0.0f;
  if (count == 0) return;
  const float last = static_cast<float>(count - 1);
  // The middle of the children stands for yaw 0. With 5 children 30 degrees apart, yaw 45 gives
  // 1.5 + 2 = 3.5, so child 3 blended half way to child 4; yaw -90 gives -1, which is clamped to
  // child 0. With an even count, straight ahead falls between two children: 4 of them give 1.5.
  // Clamping comes before the cast, since a negative float does not fit the unsigned index.
  const float f = std::clamp((step > 0.0f ? yaw / step : 0.0f) + last * 0.5f, 0.0f, last);
  *child = static_cast<uint32_t>(f);
  // At the last child there is nothing to blend toward.
  if (*child + 1 < count) *frac = f - static_cast<float>(*child);
}

// Both offsets persist in info between calls. Actor_UpdateTurretPose overrides pitch only once the
// position offset is used up, and acts on blockers only when the angle offset is gone too.
void Turret_GlideToPose(TurretInfo* info, float* target, float* angles) {
  // What is left of the offsets is taken off at most a step an update; the
  // gunner stands that step off the pose.
  G_ApproachPoint(target, info->positionOffset, TURRET_GLIDE_STEP);
  G_ApproachAngles(angles, info->angleOffset, TURRET_TURN_STEP);
}

bool Turret_NarrowSweep(TurretInfo* info, float yaw) {
  if (yaw < 0.0f) {
    // The limit stops at 0 and never crosses to the other side: from -2.5 it goes to -1.5, -0.5
    // and then 0, where the third call returns true. AIState_TurretStart restores the configured
    // limits.
    info->yawLimits[0] = std::min(info->yawLimits[0] + 1.0f, 0.0f);
    return info->yawLimits[0] >= 0.0f;
  }
  info->yawLimits[1] = std::max(info->yawLimits[1] - 1.0f, 0.0f);
  return info->yawLimits[1] <= 0.0f;
}

// A refused turret also costs the actor the one it already had. Success only records the gun; the
// link and the ownership come with AIState_TurretStart.
bool Actor_SetTurret(Actor* actor, GameEntity* turret) {
  if (!turret || !turret->turret || !Turret_AcceptUser(turret, actor->ent)) {
    Actor_ClearTurret(actor);
    return false;
  }
  // The old gun is released only after the new one has been accepted, and not when the same gun is
  // given again.
  if (actor->turret && actor->turret != turret) Actor_ClearTurret(actor);
  actor->turret = turret;
  turret->flags |= TURRET_ENTITY_FLAG_GIVEN;
  return true;
}

GameEntity* Actor_GetTurret(const Actor* actor) { return actor->turret; }

bool Actor_IsUsingTurret(const Actor* actor) {
  return actor->turret && actor->ent && actor->turret->turretOwner == ownHandle(actor);
}

// Hands the gun back but leaves actor->turret set; Actor_ClearTurret is what forgets it as well.
void Actor_StopUsingTurret(Actor* actor) {
  GameEntity* turret = actor->turret;
  if (!turret) return;
  // Read before anything is released, since the link decides both the last pose update and the
  // unlinking below.
  const bool linked = linkedToTurret(actor);
  // The last pose has to be taken while the gunner is still linked and the gun still has its
  // owner.
  if (linked) Actor_UpdateTurretPose(actor);
  Turret_ReleaseUser(turret);
  turret->turretOwner = 0;
  notifyTurret(turret, scr_const.turretownerchange);
  if (linked) {
    GameEntity* parent = EntHandle_GetEnt(turret->parent);
    G_EntUnlink(actor->ent);
    // A gunner on a mounted gun stays attached to what carries it, at the gun's own tag if it has
    // one, so it keeps moving with the carrier.
    if (parent) G_EntLinkTo(actor->ent, parent, turret->tagInfo ? ScrString_GetText(turret->tagInfo->tagName) : nullptr);
  }
  // No longer manned: another actor may take the gun again.
  if (turret->turret) turret->turret->flags &= ~(TURRET_FLAG_PITCH_OVERRIDE | TURRET_FLAG_AI_MANNED);
}

void Actor_ClearTurret(Actor* actor) {
  // The gun is released only if this actor owns it. A gun that was given but never manned is
  // simply forgotten, so another user's ownership is left alone.
  if (actor->turret && Actor_IsUsingTurret(actor)) Actor_StopUsingTurret(actor);
  actor->turret = nullptr;
}

bool AIState_TurretStart(Actor* actor, int32_t) {
  GameEntity* turret = actor->turret;
  // A gun that already has an AI user refuses the state. This and the link are settled before any
  // field of the gun is written, so a failed start leaves its owner and flags as they were.
  if (!turret || !turret->turret || turret->aiUser) return false;
  if (!linkedToTurret(actor) && G_EntLinkTo(actor->ent, turret, nullptr) != G_LINK_OK) return false;
  turret->aiUser = 1;
  turret->turretOwner = ownHandle(actor);
  notifyTurret(turret, scr_const.turretownerchange);
  Turret_ResetFireState(turret);
  TurretInfo* info = turret->turret;
  // With TURRET_FLAG_POSE_SET cleared, the first pose update measures afresh how far the gunner
  // stands from the pose.
  info->flags &= ~(0x20u | 0x40u | TURRET_FLAG_POSE_SET | TURRET_FLAG_GUNNER_FREE);
  info->flags |= TURRET_FLAG_AI_MANNED;
  // Undoes whatever Turret_NarrowSweep took off the limits during an earlier stay.
  info->yawLimits[0] = info->configuredYawLimits[0];
  info->yawLimits[1] = info->configuredYawLimits[1];
  Actor_ClearEnemyDelays(actor);
  // Each stay starts with no hit counted, so the first hostile hit turns the gunner's attention
  // and only a later one drives it off.
  info->flags &= ~TURRET_FLAG_RETARGETED;
  info->retargetHandle = 0;
  actor->keepclaimednode = 0;
  actor->keepclaimednodeifvalid = 0;
  actor->requestarrivalnotify = 0;
  if (actor->sentient && actor->sentient->node) Path_ReleaseNode(actor->sentient, 0);
  Actor_ClearPath(actor);
  return true;
}

void AIState_TurretFinish(Actor* actor, int32_t nextState) {
  // False when the gun was already cleared, as leave does before it changes the state, so the
  // release does not run twice.
  if (Actor_IsUsingTurret(actor)) {
    Actor_StopUsingTurret(actor);
    if (actor->sentient && actor->sentient->node) Path_ReleaseNode(actor->sentient, 0);
  }
  // A gunner that dies on the gun keeps its weapon.
  if (nextState == AI_STATE_DEATH) actor->dropweapon = 0;
}

void AIState_TurretSuspend(Actor* actor, int32_t) {
  // Only the use ends; actor->turret still names the gun afterwards.
  if (Actor_IsUsingTurret(actor)) Actor_StopUsingTurret(actor);
}

int32_t AIState_TurretThink(Actor* actor) {
  Actor_ClearPath(actor);
  Actor_GetTeamMoveState(actor)->dodgeLeader = nullptr;
  // Also catches a gun lost between thinks, for instance when AIState_TurretPain cleared it
  // without changing the state.
  if (!Actor_IsUsingTurret(actor)) return leave(actor);
  GameEntity* turret = actor->turret;
  TurretInfo* info = turret->turret;
  if (!Actor_IsEnemyKnown(actor)) actor->goalFlag = 0;
  if (!actor->keepclaimednode) Actor_UpdateGoal(actor);
  // Unless the gun allows any goal, it must lie within the goal radius plus the margin on the
  // ground, so a radius of 100 allows 192. Height has no margin. Squares are compared, which saves
  // the root and covers both signs of dz.
  if (!(info->flags & TURRET_FLAG_ANY_GOAL)) {
    const ActorGoal& g = actor->goal;
    const float* p = turret->currentOrigin;
    const float dx = p[0] - g.pos[0], dy = p[1] - g.pos[1], dz = p[2] - g.pos[2];
    const float r = g.radius + TURRET_GOAL_MARGIN;
    if (dx * dx + dy * dy > r * r || dz * dz > g.height * g.height) return leave(actor);
  }
  // Ownership alone is not enough: a gunner whose link is gone, or who has been flagged free,
  // leaves as well.
  if (!linkedToTurret(actor) || (info->flags & TURRET_FLAG_GUNNER_FREE)) return leave(actor);
  // A grenade takes the gunner off a gun that stands by itself; on a gun with a parent it stays.
  // The gun is cleared first so that the new state starts without it.
  if (EntHandle_GetEnt(actor->grenade) && !EntHandle_GetEnt(turret->parent)) {
    Actor_ClearTurret(actor);
    Actor_SetState(actor, AI_STATE_GRENADE);
    return 1;
  }
  Actor_SelectEnemy(actor);
  const bool automatic = (info->flags & TURRET_FLAG_AUTOMATIC) != 0;
  static constexpr const char* LABELS[2][3] = {
      {"manual_turret_idle", "manual_turret_firing_head", "manual_turret_firing_feet"},
      {"auto_turret_idle", "auto_turret_firing_head", "auto_turret_firing_feet"}};
  // Fire states above 2 share the last label, which keeps the index inside the row.
  actor->debugStateName = LABELS[automatic ? 1 : 0][std::min<uint32_t>(info->fireState, 2u)];
  // The gun's own animation script drives the gunner; a turret weapon
  // without one cannot be manned by the AI at all.
  const AnimScriptRecord* script = Actor_GetTurretScript(BG_GetWeaponIndex(turret->weapon));
  if (!script) {
    char name[256];
    BG_GetWeaponName(turret->weapon, name, sizeof(name));
    Com_Error(ERR_DROP, "no script specified for weapon info '%s' being used by AI", name);
    return leave(actor);
  }
  if (Sentient* s = actor->sentient) {
    PathNode* node = Sentient_GetNearestNode(s);
    if (node && Path_NodeAvailableTo(node, s)) Sentient_ClaimNode(s, node);
    Sentient_MarkCoverNodesAhead(s, 64.0f);
  }
  Actor_SetAnimScript(actor, script, ACTOR_MOVEMODE_STOP, ACTOR_ANIMMODE_NORMAL);
  // Ownership is tested again after the goal, enemy and script calls, because the pose may only be
  // updated on a gun the actor still holds. TURRET_POSE_BLOCKED counts as a reason to leave, just
  // like a missing tag or animation.
  if (Actor_IsUsingTurret(actor)) {
    if (Actor_UpdateTurretPose(actor) == TURRET_POSE_OK) return 0;
    return leave(actor);
  }
  return leave(actor);
}

void AIState_TurretTouch(Actor* actor, GameEntity* other) {
  if (other && other->sentient) Actor_UpdateKnownPos(actor, other->sentient, KNOWLEDGE_SOURCE_TOUCH);
}

void AIState_TurretPain(Actor* actor, GameEntity* attacker, int32_t, const float*, int32_t, const float*, int32_t) {
  if (!attacker || !attacker->sentient || !actor->sentient || !Actor_IsUsingTurret(actor)) return;
  TurretInfo* info = infoOf(actor);
  if (!info || (info->flags & TURRET_FLAG_PAIN_KEEPS_TARGET)) return;
  // Only a hit from a team in the gunner's enemy mask counts. Masking with 31 keeps the shift
  // within the 32 bits.
  if (!((Sentient_EnemyMask(actor->sentient->team) >> (attacker->sentient->team & 31)) & 1u)) return;
  if (info->flags & TURRET_FLAG_RETARGETED) {
    // The second hit makes the gunner abandon the gun.
    Actor_ClearTurret(actor);
    return;
  }
  info->flags |= TURRET_FLAG_RETARGETED;
  // Slot plus one, so that the 0 written by AIState_TurretStart means no retarget.
  info->retargetHandle = Sentient_Slot(attacker->sentient) + 1;
}

// Works out the pose, weights it, glides and moves the gunner. The early error returns come before
// the gunner is moved, and the weights may already have been changed when TURRET_POSE_NO_TAG_AIM
// is returned.
int32_t Actor_UpdateTurretPose(Actor* actor) {
  GameEntity* turret = actor->turret;
  TurretInfo* info = infoOf(actor);
  GameEntity* ent = actor->ent;
  if (!turret || !info || !ent) return TURRET_POSE_NO_TAG_WEAPON;
  float tag[3];
  if (!G_DObjGetWorldTagPos(turret, scr_const.tag_weapon, tag)) return TURRET_POSE_NO_TAG_WEAPON;
  const uint32_t node = GScr_GetActorTurretAnim(actor);
  XAnimTree* tree = ent->animTree;
  if (!node || !tree || !tree->anims) return TURRET_POSE_NO_ANIM;
  const XAnims* anims = tree->anims;
  const float yaw = info->aimAngles[1];
  // The gunner's height relative to the weapon tag, the measure the root motion heights are
  // compared with.
  const float needed = ent->currentOrigin[2] - tag[2];
  const uint32_t levels = XAnimGetNumChildren(anims, node);
  if (levels == 0) {
    noChildrenError(anims, node);
    return TURRET_POSE_NO_ANIM;
  }
  // The low nine bits cover exactly the 512 entries of the step table.
  const float step = Turret_GetAnimYawStep(turret->weapon & 0x1FFu);
  uint32_t k = 0;
  uint32_t level = 0, i = 0;
  float frac = 0.0f, z = 0.0f;
  uint32_t prevLevel = 0, prevI = 0;
  float prevFrac = 0.0f, prevZ = 0.0f;
  // Walks the height levels from the last child to the first and stops at the first one whose
  // height reaches the needed one. With heights 20, 30, 40 in that order and 34 needed, it stops
  // at k = 2 with 30 as the previous height.
  for (;; ++k) {
    // Tested before the previous values are saved, so when no level is high enough, level, i, frac
    // and z still describe the last one tried.
    if (k >= levels) break;
    prevLevel = level;
    prevI = i;
    prevFrac = frac;
    prevZ = z;
    level = XAnimGetChild(anims, node, levels - 1 - k);
    const uint32_t m = XAnimGetNumChildren(anims, level);
    if (m == 0) {
      noChildrenError(anims, level);
      return TURRET_POSE_NO_ANIM;
    }
    Turret_PickYawChild(yaw, step, m, &i, &frac);
    z = yawChildHeight(anims, level, i, frac);
    if (z >= needed) break;
  }
  DObj* obj = Com_GetServerDObj(ent->number);
  // Old goals are cleared before new ones are set, so a child picked last time but not now does
  // not keep its weight.
  XAnimClearTreeGoalWeights(tree, node, TURRET_BLEND_TIME);
  if (obj) {
    // The two yaw children share a weight of 1: a frac of 0.25 gives 0.75 to i and 0.25 to i + 1.
    // Without a DObj the weights are skipped, but the gunner is still moved.
    XAnimSetGoalWeight(obj, XAnimGetChild(anims, level, i), 1.0f - frac, TURRET_BLEND_TIME, 1.0f, 0, 0, false);
    if (frac != 0.0f)
      XAnimSetGoalWeight(obj, XAnimGetChild(anims, level, i + 1), frac, TURRET_BLEND_TIME, 1.0f, 0, 0, false);
  }
  // No pair of levels encloses the height: either the first one tried was already high enough or
  // none was.
  const bool outside = k == 0 || k >= levels;
  const bool noOffset = info->positionOffset[0] == 0.0f && info->positionOffset[1] == 0.0f &&
                        info->positionOffset[2] == 0.0f;
  if (outside) {
    float aim[3];
    if (!G_DObjGetWorldTagPos(turret, scr_const.tag_aim, aim)) return TURRET_POSE_NO_TAG_AIM;
    if ((info->flags & TURRET_FLAG_POSE_SET) && noOffset) {
      const float h = std::hypot(tag[0] - aim[0], tag[1] - aim[1]);
      const float a[2] = {h, tag[2] - aim[2]};
      const float b[2] = {h, needed - z - aim[2]};
      const float la = std::hypot(a[0], a[1]), lb = std::hypot(b[0], b[1]);
      float angle = 0.0f;
      if (la > 0.0f && lb > 0.0f) {
        const float d = (a[0] * b[0] + a[1] * b[1]) / (la * lb);
        // Rounding can lift the cosine of two parallel vectors just above 1, where acos gives no
        // number, so that case is 0. A negative cosine is held at 90 degrees.
        angle = d < 0.0f ? 90.0f : d > 1.0f ? 0.0f : std::acos(d) * DEG;
      }
      const float p = angleNorm180(info->aimAngles[0]);
      // The two ends turn the pitch opposite ways, and TURRET_FLAG_PITCH_FALLING remembers which
      // end it was, for the way back once the height is in range.
      if (k == 0) {
        info->flags = (info->flags & ~TURRET_FLAG_PITCH_FALLING) | TURRET_FLAG_PITCH_OVERRIDE;
        info->pitchOverride = p - angle;
      } else {
        info->flags |= TURRET_FLAG_PITCH_OVERRIDE | TURRET_FLAG_PITCH_FALLING;
        info->pitchOverride = p + angle;
      }
    } else {
      info->flags &= ~TURRET_FLAG_PITCH_OVERRIDE;
    }
    actor->debugStateName = (info->flags & TURRET_FLAG_AUTOMATIC) ? "auto_turret EXCEEDED ANIM PITCH"
                                                              : "manual_turret EXCEEDED ANIM PITCH";
    if (obj) XAnimSetGoalWeight(obj, level, 1.0f, TURRET_BLEND_TIME, 1.0f, 0, 0, false);
  } else {
    // Back in range, the override is not dropped at once but walks 0.1 an update toward a pitch
    // limit and ends there. Falling from 5 to a lower limit of -10 takes about 150 updates.
    if ((info->flags & TURRET_FLAG_POSE_SET) && (info->flags & TURRET_FLAG_PITCH_OVERRIDE) && noOffset) {
      const bool falling = (info->flags & TURRET_FLAG_PITCH_FALLING) != 0;
      info->pitchOverride += falling ? -PITCH_OVERRIDE_STEP : PITCH_OVERRIDE_STEP;
      const float limit = falling ? info->pitchLimits[0] : info->pitchLimits[1];
      if (falling ? info->pitchOverride <= limit : info->pitchOverride >= limit)
        info->flags &= ~TURRET_FLAG_PITCH_OVERRIDE;
    } else {
      info->flags &= ~TURRET_FLAG_PITCH_OVERRIDE;
    }
    const float span = z - prevZ;
    // The previous level was too low and this one is not, so the weight lies above 0 and at most
    // 1. Heights 30 and 40 with 34 needed give 0.4 to this level and 0.6 to the previous one.
    const float w = span != 0.0f ? (needed - prevZ) / span : 1.0f;
    if (obj) {
      XAnimSetGoalWeight(obj, level, w, TURRET_BLEND_TIME, 1.0f, 0, 0, false);
      XAnimSetGoalWeight(obj, prevLevel, 1.0f - w, TURRET_BLEND_TIME, 1.0f, 0, 0, false);
      XAnimSetGoalWeight(obj, XAnimGetChild(anims, prevLevel, prevI), 1.0f - prevFrac, TURRET_BLEND_TIME, 1.0f, 0,
                         0, false);
      if (prevFrac != 0.0f)
        XAnimSetGoalWeight(obj, XAnimGetChild(anims, prevLevel, prevI + 1), prevFrac, TURRET_BLEND_TIME, 1.0f, 0,
                           0, false);
    }
  }
  // The gunner's target: the chosen yaw child's root motion turned by the
  // gun's yaw, from the tag, in the turret's frame.
  float rot[4], trans[3];
  // Only child i supplies the root motion; frac blends the animation weights and the height test,
  // not this position.
  XAnimGetAbsDelta(anims, XAnimGetChild(anims, level, i), rot, trans, 0.0f);
  const float turretYaw = turret->currentAngles[1] + yaw;
  const float c = std::cos(turretYaw / DEG), s = std::sin(turretYaw / DEG);
  float target[3] = {tag[0] + c * trans[0] - s * trans[1], tag[1] + s * trans[0] + c * trans[1], tag[2] + trans[2]};
  // Adding 360 first brings a small negative yaw into range: -30 becomes 330, and 380 becomes 20.
  float angles[3] = {0.0f, std::fmod(turretYaw + 360.0f, 360.0f), 0.0f};
  if (!(info->flags & TURRET_FLAG_POSE_SET)) {
    info->flags |= TURRET_FLAG_POSE_SET;
    // While the level is spawning, the gunner's present place serves as this update's target and
    // no offset is left, so there is nothing to glide off later.
    if (G_GetLevel()->startState == G_LEVEL_START_SPAWNING) {
      std::memcpy(target, ent->currentOrigin, sizeof(target));
      std::memcpy(angles, ent->currentAngles, sizeof(angles));
      std::memset(info->positionOffset, 0, sizeof(info->positionOffset));
      std::memset(info->angleOffset, 0, sizeof(info->angleOffset));
    } else {
      for (int32_t a = 0; a < 3; ++a) {
        info->positionOffset[a] = ent->currentOrigin[a] - target[a];
        // Normalised so that the turn goes the short way: from 350 to 10 the difference is 340,
        // which becomes -20.
        info->angleOffset[a] = angleNorm180(ent->currentAngles[a] - angles[a]);
      }
    }
  }
  Turret_GlideToPose(info, target, angles);
  G_SetAngle(ent, angles);
  actor->desiredYaw[0] = angles[1];
  actor->desiredangle = angles[1];
  int32_t result = TURRET_POSE_OK;
  if (!EntHandle_GetEnt(turret->parent)) {
    // Moved bodily toward the pose: whatever stops it is a blocker.
    const float to[3] = {target[0], target[1], ent->currentOrigin[2]};
    TraceResult tr;
    G_TraceCapsule(&tr, ent->currentOrigin, to, &ent->box, static_cast<int32_t>(ent->number),
                   static_cast<int32_t>(ent->clipmask));
    // Only an entity can be a blocker; a clear path or any other kind of hit gives ENTITYNUM_NONE.
    const uint16_t hit = tr.fraction < 1.0f && tr.hitType == TRACE_HITTYPE_ENTITY ? Trace_GetEntityHitId(&tr)
                                                                                  : static_cast<uint16_t>(ENTITYNUM_NONE);
    float end[3];
    for (int32_t a = 0; a < 3; ++a) end[a] = ent->currentOrigin[a] + (to[a] - ent->currentOrigin[a]) * tr.fraction;
    // A trace that starts in solid leaves the gunner where it is; otherwise it goes as far as the
    // trace got.
    if (!tr.startSolid) G_SetOrigin(ent, end);
    G_LinkEntity(ent);
    // A blocker counts only after a second in the state, with the gun inside its limits and the
    // glide finished, so that taking up the pose is not mistaken for being blocked.
    const bool settled = G_GetTime() - actor->stateTime >= TURRET_BLOCK_SETTLE_MS;
    const bool inLimits = info->aimAngles[0] >= info->pitchLimits[0] && info->aimAngles[0] <= info->pitchLimits[1] &&
                          info->aimAngles[1] >= info->yawLimits[0] && info->aimAngles[1] <= info->yawLimits[1];
    bool zeroAngles = info->angleOffset[0] == 0.0f && info->angleOffset[1] == 0.0f && info->angleOffset[2] == 0.0f;
    const bool zeroOffsets = zeroAngles && info->positionOffset[0] == 0.0f && info->positionOffset[1] == 0.0f &&
                             info->positionOffset[2] == 0.0f;
    GameEntity* blocker = hit < ENTITYNUM_WORLD ? G_GetEntity(hit) : nullptr;
    if (blocker && blocker->inUse && settled && inLimits && zeroOffsets) {
      if (blocker->sentient) {
        // Among sentients only a player whose team is not an enemy ends the stay, and script hears
        // of it through the gunner's trigger notify. Other sentients have no effect here.
        if (blocker->client && actor->sentient &&
            !((Sentient_EnemyMask(actor->sentient->team) >> (blocker->sentient->team & 31)) & 1u)) {
          if (Scr_IsSystemActive()) {
            Scr_AddEntity(blocker);
            Scr_Notify(ent, scr_const.trigger, 1);
          } else {
            Scr_Notify(ent, scr_const.trigger, 0);
          }
          result = TURRET_POSE_BLOCKED;
        }
      } else if (Turret_NarrowSweep(info, info->aimAngles[1])) {
        // Other entities take a degree off the sweep per update, so a limit of 45 lasts 45 such
        // updates before the gun is given up. Narrowing pauses while the gun points outside the
        // new limit, since inLimits is then false.
        result = TURRET_POSE_BLOCKED;
      }
    }
  } else {
    // On a mounted gun the gunner is put straight at the target, height included, with no trace
    // and no blocker test.
    G_SetOrigin(ent, target);
    G_LinkEntity(ent);
  }
  // The pose alone places the gunner, so no velocity or animation delta may carry over into later
  // movement.
  std::memset(actor->motion.velocity, 0, sizeof(actor->motion.velocity));
  std::memset(actor->motion.prevanimdelta, 0, sizeof(actor->motion.prevanimdelta));
  return result;
}

void Actor_InstallTurretState() {
  // Static, because its address is handed out and must stay valid after this returns; all three
  // species get the same row.
  static constexpr ActorStateHandlers ROW = {
      .start = AIState_TurretStart,
      .finish = AIState_TurretFinish,
      .suspend = AIState_TurretSuspend,
      .resume = Actor_DefaultResume,
      .think = AIState_TurretThink,
      .touch = AIState_TurretTouch,
      .pain = AIState_TurretPain,
  };
  for (int32_t species : {AI_SPECIES_HUMAN, AI_SPECIES_CIVILIAN, AI_SPECIES_MECH})
    Actor_SetStateHandlers(species, AI_STATE_TURRET, &ROW);
}
