// Threat-bias groups and the sentients' script side: naming groups and
// setting how strongly one is drawn to another, team questions, giving a
// plain entity a sentient, and what an actor knows of another sentient.
#include <cstdint>
#include <cstring>

#include "core/text/com_string.h"
#include "game/ai/actor.h"
#include "game/ai/ai_geom.h"
#include "game/ai/ai_perception.h"
#include "game/ai/path_node.h"
#include "game/ai/sentient.h"
#include "game/ai/threat_bias.h"
#include "game/builtins/gscr_pure_local.h"
#include "game/builtins/gscr_sp.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "script/scr_const_strings.h"
#include "script/scr_stack.h"

using gscr::fail;

namespace {

// Scripts give up on a sentient this far away: the distance of "no enemy".
constexpr float NO_ENEMY_DIST_SQ = 100000000.0f;
constexpr uint32_t NODE_FLAG_NEAREST_MARK = 0x20000;
// The entity type whose empty box AddSentient fills in from the model.
constexpr uint8_t ET_SCRIPTMODEL = 5;

// The group argument `index` names; -1 after a script error.
int32_t groupArg(uint32_t index) {
  // Group 0 is a valid result, so callers must test for a negative value and not for zero.
  const ScrString name = Scr_GetConstString(index);
  const int32_t group = ThreatBias_FindGroup(name);
  if (group < 0) fail(va("threat bias group '%s' does not exist", ScrString_GetTextOrNull(name)));
  return group;
}

// The sentient of a method's self; null after a script error.
Sentient* selfSentient(ScrEntRef self) {
  GameEntity* ent = GetEntity(self);
  if (!ent) return nullptr;
  if (!ent->sentient) {
    fail(va("entity %d is not a sentient", ent->number));
    return nullptr;
  }
  return ent->sentient;
}

// The same, for an actor's sentient only.
Sentient* selfActorSentient(ScrEntRef self) {
  Sentient* s = selfSentient(self);
  // A null from selfSentient passes straight through, so its error isn't followed by a second one
  // about the actor.
  if (s && !s->actor) {
    fail(va("entity %d is not an actor", s->ent->number));
    return nullptr;
  }
  return s;
}

// The sentient of the entity argument `index`; null after a script error.
Sentient* sentientArg(uint32_t index) {
  const ScrEntRef ref = Scr_GetEntityRef(index);
  GameEntity* ent = GetEntity(ref);
  if (!ent) return nullptr;
  if (!ent->sentient) {
    fail(va("entity %d is not a sentient", ent->number));
    return nullptr;
  }
  return ent->sentient;
}

}  // namespace

// ======== functions ========

void GScr_AddThreatBiasGroup(ScrEntRef, uint32_t) {
  if (!gscr::countIs(1, "USAGE: CreateThreatBiasGroup( <name> )")) return;
  ThreatBias_CreateGroup(Scr_GetConstString(0));
}

void GScr_HasThreatBiasGroup(ScrEntRef, uint32_t) {
  if (!gscr::countIs(1, "USAGE: ThreatBiasGroupExists( <name> )")) return;
  // Asks ThreatBias_FindGroup directly instead of groupArg, because an unknown name is a normal
  // answer here and not an error.
  Scr_AddInt(ThreatBias_FindGroup(Scr_GetConstString(0)) >= 0 ? 1 : 0);
}

void GScr_GetGroupThreatBias(ScrEntRef, uint32_t) {
  if (!gscr::countIs(2, "USAGE: GetThreatBias( <group a>, <group b> )")) return;
  const int32_t a = groupArg(0);
  // Returning before the second name is read means that two unknown names raise one error, for the
  // first.
  if (a < 0) return;
  const int32_t b = groupArg(1);
  if (b < 0) return;
  Scr_AddInt(ThreatBias_Get(a, b));
}

void GScr_SetGroupThreatBias(ScrEntRef, uint32_t) {
  if (!gscr::countIs(3, "USAGE: SetThreatBias( <group a>, <group b>, <bias> )")) return;
  const int32_t a = groupArg(0);
  if (a < 0) return;
  const int32_t b = groupArg(1);
  if (b < 0) return;
  // The bias is read and stored after both groups are resolved, so a wrong name leaves the table
  // untouched.
  ThreatBias_Set(a, b, Scr_GetInt(2));
}

void GScr_SetGroupThreatBiasToAll(ScrEntRef, uint32_t) {
  if (!gscr::countIs(2, "USAGE: SetThreatBiasAgainstAll( <group>, <bias> )")) return;
  const int32_t a = groupArg(0);
  if (a < 0) return;
  ThreatBias_SetRow(a, Scr_GetInt(1));
}

void GScr_SetGroupIgnoresGroup(ScrEntRef, uint32_t) {
  if (!gscr::countIs(2, "USAGE: SetIgnoreMeGroup( <group a>, <group b> )")) return;
  const int32_t a = groupArg(0);
  if (a < 0) return;
  const int32_t b = groupArg(1);
  if (b < 0) return;
  ThreatBias_SetIgnore(a, b);
}

void GScr_AreTeamsEnemies(ScrEntRef, uint32_t) {
  if (!gscr::countIs(2, "USAGE: AreTeamsEnemies( <team a>, <team b> )")) return;
  const ScrString a = Scr_GetConstString(0);
  const ScrString b = Scr_GetConstString(1);
  // The dead team is answered before any team lookup: it is nobody's enemy, whatever the other
  // argument holds.
  if (a == scr_const.dead || b == scr_const.dead) {
    Scr_AddInt(0);
    return;
  }
  const int32_t teamA = G_GetTeamFromString(a);
  if (!teamA) return;
  const int32_t teamB = G_GetTeamFromString(b);
  if (!teamB) return;
  // The mask holds one bit per team number. With a mask of binary 0100, team 2 gives (4 >> 2) & 1
  // = 1, and team 3 gives 0.
  Scr_AddInt((Sentient_EnemyMask(teamA) >> teamB) & 1u);
}

// ======== methods ========

void GScr_AddSentient(ScrEntRef self, uint32_t) {
  GameEntity* ent = GetEntity(self);
  if (!ent) return;
  // Players and actors are turned away because their sentients are not the script's to manage;
  // RemoveSentient refuses them as well.
  if (ent->client || ent->actor || Scr_GetNumParam() < 1) {
    fail("USAGE: <entity> AddSentient( <team>, [evictable] ) on an entity that is neither a player nor an actor");
    return;
  }
  const bool evictable = Scr_GetNumParam() > 1 && Scr_GetInt(1) != 0;
  // A repeated call updates the evictable flag and still answers 1. The team argument is not read,
  // so the sentient keeps its team, and leaving out the second argument clears the flag.
  if (ent->sentient) {
    ent->sentient->evictable = evictable ? 1 : 0;
    Scr_AddInt(1);
    return;
  }
  const ScrString teamName = Scr_GetConstString(0);
  // An empty team name answers 0 without an error. The zero test comes first so that text is asked
  // for only when there is a string.
  if (!teamName || !ScrString_GetText(teamName)[0]) {
    Scr_AddInt(0);
    return;
  }
  const int32_t team = G_GetTeamFromString(teamName);
  if (!team) return;
  // Allocation waits until the team is known, so none of the earlier exits can leave a sentient
  // taken but tied to no entity.
  Sentient* s = Sentient_Alloc(evictable ? SENTIENT_SCRIPT_EVICTABLE : SENTIENT_SCRIPT);
  if (!s) {
    fail("AddSentient: no sentient is free");
    return;
  }
  Sentient_Init(s, ent, team);
  if (ent->eType == ET_SCRIPTMODEL && ent->modelIndex) {
    // All three half sizes must be exactly zero. A box with half sizes 0, 0, 8 counts as set and
    // is kept.
    const bool zeroBounds = ent->box.halfSize[0] == 0.0f && ent->box.halfSize[1] == 0.0f && ent->box.halfSize[2] == 0.0f;
    float modelBounds[6];
    if (zeroBounds && G_ModelHasBounds(ent->modelIndex, modelBounds)) {
      // The first three floats of the model's bounds are the middle point and the last three the
      // half sizes, matching the two copies.
      std::memcpy(ent->box.midPoint, modelBounds, sizeof(ent->box.midPoint));
      std::memcpy(ent->box.halfSize, modelBounds + 3, sizeof(ent->box.halfSize));
    }
  }
  Scr_AddInt(1);
}

void GScr_RemoveSentient(ScrEntRef self, uint32_t) {
  GameEntity* ent = GetEntity(self);
  if (!ent) return;
  if (ent->client || ent->actor) {
    fail("RemoveSentient: a player's or an actor's sentient stays");
    return;
  }
  // Removing a sentient that isn't there is a quiet no-op, so scripts may call this twice.
  if (!ent->sentient) return;
  Sentient_Free(ent->sentient);
  // The pointer must be cleared after the free: other builtins take a non-null pointer as proof of
  // a live sentient.
  ent->sentient = nullptr;
}

void GScr_NearestNodeHasFlag(ScrEntRef self, uint32_t) {
  Sentient* s = selfSentient(self);
  if (!s) return;
  const PathNode* node = Sentient_GetNearestNode(s);
  // Having no nearest node gives 0, the same answer as a node without the flag.
  Scr_AddInt(node && (node->spawnflags & NODE_FLAG_NEAREST_MARK) ? 1 : 0);
}

void GScr_FindGroundBelow(ScrEntRef self, uint32_t) {
  Sentient* s = selfSentient(self);
  if (!s) return;
  // A sentient that AddSentient gave to a plain entity is refused here, as it has neither a client
  // nor an actor.
  if (!s->ent->client && !s->actor) {
    fail("FindGroundBelow: the sentient is neither a player nor an actor");
    return;
  }
  float point[3];
  if (Scr_GetNumParam() > 0) Scr_GetVector(0, point);
  else Sentient_GetOrigin(s, point);
  // The point is both input and output of the drop. When the drop fails nothing is pushed, so the
  // unmoved point isn't passed off as ground.
  if (Actor_DropToGround(s->ent, point)) Scr_AddVector(point);
}

void GScr_IsHostileToAllies(ScrEntRef self, uint32_t) {
  const Sentient* s = selfSentient(self);
  if (!s) return;
  // Compares against two fixed teams and does not consult Sentient_EnemyMask, so a change to the
  // enemy masks won't alter this answer.
  Scr_AddInt(s->team == TEAM_AXIS || s->team == TEAM_THREE ? 1 : 0);
}

void GScr_SentientFailMethod(ScrEntRef, uint32_t) { fail("this sentient method is not available"); }

void GScr_GetNearestEnemyDistSq(ScrEntRef self, uint32_t) {
  const Sentient* s = selfActorSentient(self);
  if (!s) return;
  const uint32_t mask = Sentient_EnemyMask(s->team);
  // A team without enemies ends the call with no value pushed, unlike a search that finds nobody,
  // which pushes the "no enemy" distance.
  if (!mask) return;
  float point[3];
  if (Scr_GetNumParam() > 0) Scr_GetVector(0, point);
  else Sentient_GetOrigin(s, point);
  int32_t limit = 0;
  if (Scr_GetNumParam() > 1) {
    // Argument 1 is an age in seconds, turned into the time before which knowledge is too old. At
    // time 60000 an age of 5 gives 55000, so an enemy known at 55001 counts and one at 55000
    // doesn't.
    limit = G_GetTime() - gscr::saturatedInt(Scr_GetFloat(1) * 1000.0f);
    // Early in a level the subtraction can go below zero: time 3000 with an age of 5 gives -2000.
    // Clamping to 0 keeps entries whose known time is 0 out of the search.
    if (limit < 0) limit = 0;
  }
  float best = NO_ENEMY_DIST_SQ;
  for (const Sentient* other = Sentient_First(mask); other; other = Sentient_Next(other, mask)) {
    const SentientInfo* info = Actor_GetSentientInfo(s, other);
    if (!info || info->knownTime <= limit || Sentient_IsIgnoredBy(s, other)) continue;
    float origin[3];
    Sentient_GetOrigin(other, origin);
    const float d[3] = {origin[0] - point[0], origin[1] - point[1], origin[2] - point[2]};
    const float distSq = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    // Starting from 100000000, the square of 10000 units, also caps the search: an enemy farther
    // away than that leaves the result unchanged. The script receives the squared distance.
    if (distSq < best) best = distSq;
  }
  Scr_AddFloat(best);
}

void GScr_SetSentientThreatBiasGroup(ScrEntRef self, uint32_t) {
  Sentient* s = selfSentient(self);
  if (!s) return;
  // Any argument count other than one puts the sentient back in group 0.
  if (Scr_GetNumParam() != 1) {
    s->threatbiasgroup = 0;
    return;
  }
  const int32_t group = groupArg(0);
  // An unknown name has already raised its error, and the sentient keeps the group it had.
  if (group >= 0) s->threatbiasgroup = group;
}

void GScr_GetSentientThreatBiasGroup(ScrEntRef self, uint32_t) {
  const Sentient* s = selfSentient(self);
  if (!s) return;
  // Group 0 is reported as an empty string instead of by name, as is a group whose stored name is
  // 0.
  const ScrString name = s->threatbiasgroup > 0 ? ThreatBias_GetGroups().names[s->threatbiasgroup] : 0;
  if (name) Scr_AddConstString(name);
  else Scr_AddString("");
}

void GScr_GetLastKnownTimeOf(ScrEntRef self, uint32_t) {
  const Sentient* s = selfActorSentient(self);
  if (!s) return;
  const Sentient* other = sentientArg(0);
  if (!other) return;
  const SentientInfo* info = Actor_GetSentientInfo(s, other);
  // A sentient this actor has no record of gives 0, which the script can't tell from a stored time
  // of 0.
  Scr_AddInt(info ? info->knownTime : 0);
}

void GScr_GetKnownPositionOf(ScrEntRef self, uint32_t) {
  const Sentient* s = selfActorSentient(self);
  if (!s) return;
  // The target is read as a plain entity and not through sentientArg, so it needs no sentient of
  // its own.
  GameEntity* ent = GetEntity(Scr_GetEntityRef(0));
  if (!ent) return;
  float position[3];
  Sentient_GetKnownPosition(s, ent, 0, position);
  Scr_AddVector(position);
}

void GScr_SetOrcaAvoidance(ScrEntRef self, uint32_t) {
  GameEntity* ent = GetEntity(self);
  if (!ent) return;
  if (ent->client || !ent->sentient) {
    fail("SetOrcaAvoidance: the entity must be a sentient that is not a player");
    return;
  }
  if (!gscr::countAtLeast(1, "USAGE: <sentient> SetOrcaAvoidance( <enable>, [reciprocality] )")) return;
  ent->sentient->useorcaavoidance = Scr_GetInt(0) != 0 ? 1 : 0;
  // Calling without the second argument writes 0.5 again, replacing a value set earlier, even when
  // the call just switches avoidance off.
  ent->sentient->reciprocality = Scr_GetNumParam() == 2 ? Scr_GetFloat(1) : 0.5f;
}

void GScr_GetKnowledgeFloatOf(ScrEntRef self, uint32_t) {
  const Sentient* s = selfActorSentient(self);
  if (!s) return;
  const Sentient* other = sentientArg(0);
  if (!other) return;
  const SentientInfo* info = Actor_GetSentientInfo(s, other);
  // No record of the other sentient reads as zero threat sight.
  Scr_AddFloat(info ? info->threatSight : 0.0f);
}
