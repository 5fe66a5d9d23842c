// Settling a player entity after it placed an object.
#include "game/g_sentry.h"

#include <cmath>
#include <cstring>

#include "core/math/math_angles.h"
#include "game/g_entity.h"
#include "game/g_public.h"

namespace {

// How close the referenced entity may stay in the horizontal plane.
constexpr float SETTLE_CLEARANCE = 29.125f;
// Centre offset, then half sizes. The vertical centre equals the vertical half size, so the box
// runs from 28 - 28 = 0 to 28 + 28 = 56 above the origin, and 14 to each side.
constexpr bounds SETTLED_BOX = {{0.0f, 0.0f, 28.0f}, {14.0f, 14.0f, 28.0f}};

float facingYaw(const GameEntity* ent) {
  return ent->client ? ent->client->ps.viewAngles[1] : ent->currentAngles[1];
}

}  // namespace

void G_SetOrigin(GameEntity* ent, const float* point) {
  ent->pos.trType = 0;  // stationary
  ent->pos.trTime = 0;
  ent->pos.trDuration = 0;
  std::memcpy(ent->pos.trBase, point, sizeof(ent->pos.trBase));
  std::memset(ent->pos.trDelta, 0, sizeof(ent->pos.trDelta));
  std::memcpy(ent->origin, point, sizeof(ent->origin));
  std::memcpy(ent->currentOrigin, point, sizeof(ent->currentOrigin));
  // A player also keeps an origin in its player state; left behind, the two positions would
  // disagree.
  if (ent->client) std::memcpy(ent->client->ps.origin, point, sizeof(ent->client->ps.origin));
  // The networked state carries the same trajectory: the client places the
  // entity there.
  ent->s.pos = ent->pos;
}

void G_SettlePlacedEntity(GameEntity* ent) {
  ent->linkFlags |= ENT_LINKED;
  ent->contents |= CONTENTS_SOLID;
  const GameEntity* other = ent->ownerNum != ENTITYNUM_NONE ? G_GetEntity(ent->ownerNum) : nullptr;
  if (other && other != ent) {
    const float dx = other->currentOrigin[0] - ent->currentOrigin[0];
    const float dy = other->currentOrigin[1] - ent->currentOrigin[1];
    const float distance = std::sqrt(dx * dx + dy * dy);
    // An entity 20 units away gives a step of 9.125; one exactly at the clearance gives a step of
    // 0, yet G_SetOrigin still makes the trajectory stationary.
    if (distance <= SETTLE_CLEARANCE) {
      // Pitch and roll stay zero, so looking up or down neither shortens the step nor lifts the
      // player.
      const float facing[3] = {0.0f, facingYaw(ent), 0.0f};
      float forward[3];
      AngleVectors(facing, forward, nullptr, nullptr);
      const float step = SETTLE_CLEARANCE - distance;
      const float point[3] = {ent->currentOrigin[0] + forward[0] * step, ent->currentOrigin[1] + forward[1] * step,
                              ent->currentOrigin[2]};
      G_SetOrigin(ent, point);
    }
  }
  // The box is set before the link, so the server's link row receives the final origin and size.
  ent->box = SETTLED_BOX;
  G_LinkEntity(ent);
}
