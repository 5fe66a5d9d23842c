// Actor motion for the frame: the pre-think perception step and the motion
// update of the state thinks.
#include "game/ai/actor_motion.h"

#include "game/ai/actor.h"
#include "game/ai/actor_animscript.h"
#include "game/ai/actor_move.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "game/g_public.h"

void Actor_PreThink(Actor* actor) {
  const int32_t now = G_GetTime();
  if (actor->lastPreThinkTime == now) return;
  actor->lastPreThinkTime = now;
  actor->gunblockedbywall = 0;
  actor->prevRelativeDir = actor->relativedir;
  actor->relativedir = 0;
}

void Actor_UpdateMotion(Actor* actor) {
  if (actor->animMode == ACTOR_ANIMMODE_NOPHYSICS) return;
  Actor_Move(actor);
}

void Actor_PostThink(Actor* actor) {
  if (!actor->ent) return;
  float before[3] = {actor->ent->currentOrigin[0], actor->ent->currentOrigin[1], actor->ent->currentOrigin[2]};
  Actor_UpdateMotion(actor);
  if (actor->animMode != ACTOR_ANIMMODE_NORMAL && Actor_HasPath(actor))
    Path_Resync(&actor->path, before, actor->ent->currentOrigin);
}
