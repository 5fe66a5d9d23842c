// Entities riding on a tag of another entity, and the player placement
// services the vehicle and turret code use: moving a player, setting his
// view, resetting his view clamp and ending his turret use.
#pragma once

#include <cstdint>

#include "game/g_entity.h"

// Where a linked entity rides: the parent, the parent model's bone (-1 its
// origin) and the placement relative to that bone.
struct TagInfo {
  EntHandle parent;
  int32_t bone;
  float originOffset[3];
  float angleOffset[3];
};

// Links the entity to the parent's tag with the given offsets (null: zero);
// false, and nothing changes, when the parent's model has no such tag.
bool G_EntLinkToWithOffset(GameEntity* ent, GameEntity* parent, const char* tag, const float* originOffset,
                           const float* angleOffset);
// Ends the entity's link; it stays where it is.
void G_EntUnlink(GameEntity* ent);
// True when the entity is linked to that parent.
bool G_EntLinkedTo(const GameEntity* ent, const GameEntity* parent);
// The world origin and angles the link puts the entity at now; false when
// it is not linked (or its parent is gone).
bool G_GetLinkedPlacement(const GameEntity* ent, float* origin, float* angles);
// Moves a linked entity to where its link puts it (a player's state too,
// with his velocity stopped); unlinked entities stay.
void G_UpdateLinkedEntity(GameEntity* ent);

// Places a player (his state and entity); teleport tells the client not to
// interpolate.
void G_SetPlayerOrigin(GameEntity* player, const float* origin, bool teleport);
// Sets the player's view angles; later commands turn from there.
void G_SetClientViewAngles(GameEntity* player, const float* angles);
// The view-clamp limits back to -180 .. 180 at once, no blend.
void G_ResetViewClampBlend(GClientViewClamp* clamp);
// Ends the player's turret use: the turret he holds no longer has him as
// its user, and the two turret bits of his flag word are cleared.
void G_ClientReleaseTurret(GameEntity* player);
