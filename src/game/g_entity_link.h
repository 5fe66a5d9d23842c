// Entities riding on a tag of another entity, and the player placement
// services the vehicle and turret code use: moving a player, setting his
// view, resetting his view clamp and ending his turret use.
#pragma once

#include <cstdint>

#include "game/g_entity.h"

// Where a linked entity rides: the parent, the parent model's bone (-1 its
// origin) and the placement relative to that bone, and what LinkToBlend
// asks of the ride (a blend byte and two option bytes; the client side
// reads them).
struct TagInfo {
  EntHandle parent;
  int32_t bone;
  float originOffset[3];
  float angleOffset[3];
  // The tag's name (a bone name the parent's model holds, so no reference
  // of its own); 0 for the parent's origin.
  ScrString tagName;
  uint8_t blend;
  uint8_t linkOption1;
  uint8_t linkOption2;
};

// Links the entity to the parent's tag with the given offsets (null: zero);
// a null or empty tag is the parent's origin. False, and nothing changes,
// when the parent's model has no such tag.
bool G_EntLinkToWithOffset(GameEntity* ent, GameEntity* parent, const char* tag, const float* originOffset,
                           const float* angleOffset);
// Why a link was refused.
enum GLinkResult : int32_t {
  G_LINK_OK = 0,
  G_LINK_REFUSED,   // no entity, no parent, itself, or a parent linked (through others) to it
  G_LINK_NO_MODEL,  // a tag was named but the parent has no model
  G_LINK_NO_TAG,    // the parent's model has no such tag
};
// Links the entity to the parent's tag where it is now: the offsets keep
// its current world placement. Any link it had ends first, so a refused
// link leaves it unlinked.
GLinkResult G_EntLinkTo(GameEntity* ent, GameEntity* parent, const char* tag);
// Ends the entity's link; it stays where it is.
void G_EntUnlink(GameEntity* ent);
// True when the entity is linked to that parent.
bool G_EntLinkedTo(const GameEntity* ent, const GameEntity* parent);
// The world origin and angles the link puts the entity at now; false when
// it is not linked (or its parent is gone).
bool G_GetLinkedPlacement(const GameEntity* ent, float* origin, float* angles);
// One frame of a blending link's way to rest on its tag: the angle offset
// halves and the origin offset loses a quarter. False (nothing changes)
// when the entity rides no link that blends.
bool G_BlendLinkToRest(GameEntity* ent);
// Moves a linked entity to where its link puts it (a player's state too,
// with his velocity stopped); unlinked entities stay.
void G_UpdateLinkedEntity(GameEntity* ent);
// The world origin and axis of the parent's tag (bone -1: its origin).
void G_GetTagWorldFrame(const GameEntity* parent, int32_t bone, float* origin, float (*axis)[3]);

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
