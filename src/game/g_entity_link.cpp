// Tag links of entities and the player placement services.
#include "game/g_entity_link.h"

#include <cstring>

#include "anim/dobj.h"
#include "anim/xmodel.h"
#include "bgame/bg_view.h"
#include "core/math/math_angles.h"
#include "core/math/math_quat.h"
#include "game/g_models.h"
#include "game/g_public.h"
#include "game/g_sentry.h"
#include "game/g_turret.h"

namespace {

// One link record per entity number, so a link never allocates.
TagInfo g_tagInfos[ENTITYNUM_WORLD];

// A modelIndex of 0 means no model, and every caller has to cope with the null.
const XModel* modelOf(const GameEntity* ent) { return ent->modelIndex ? G_GetCachedModel(ent->modelIndex) : nullptr; }

// r = a x b for axes given as rows (forward, left, up).
void axisMultiply(const Axis a, const Axis b, Axis r) {
  // Each row of a is re-expressed through the rows of b, so the local rotation goes first and the
  // frame it sits in second. r is written while a and b are still being read, so it must be a
  // different array from both.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
}

}  // namespace

namespace {

// Whether linking ent to parent would close a loop of links.
bool ridesOn(const GameEntity* parent, const GameEntity* ent) {
  // The walk starts at parent itself, so linking an entity to itself counts as a loop. The depth
  // bound ends the walk even if the records already form a ring.
  for (int32_t depth = 0; parent && depth < static_cast<int32_t>(ENTITYNUM_WORLD); ++depth) {
    if (parent == ent) return true;
    parent = parent->tagInfo ? EntHandle_GetEnt(parent->tagInfo->parent) : nullptr;
  }
  return false;
}

// On every failure bone stays -1 and name 0, the same values that a null or empty tag returns with
// G_LINK_OK, so callers must go by the result and not by the bone.
GLinkResult resolveTag(const GameEntity* parent, const char* tag, int32_t* bone, ScrString* name) {
  *bone = -1;
  *name = 0;
  if (!tag || !tag[0]) return G_LINK_OK;
  const XModel* model = modelOf(parent);
  if (!model) return G_LINK_NO_MODEL;
  const ScrString found = ScrString_Find(tag);
  uint8_t index = 0;
  if (!found || !XModelGetBoneIndex(model, found, 0, &index)) return G_LINK_NO_TAG;
  *bone = index;
  *name = found;
  return G_LINK_OK;
}

// The entity number indexes the record table unchecked; both callers refuse numbers from
// ENTITYNUM_WORLD up first.
void setLink(GameEntity* ent, GameEntity* parent, int32_t bone, ScrString name, const float* originOffset,
             const float* angleOffset) {
  TagInfo& info = g_tagInfos[ent->number];
  // Wiping the record drops the offsets and blend byte of an earlier link, which is what makes a
  // null offset mean zero.
  info = TagInfo{};
  EntHandle_SetEnt(&info.parent, parent);
  info.bone = bone;
  info.tagName = name;
  info.linkOption1 = 1;
  if (originOffset) std::memcpy(info.originOffset, originOffset, sizeof(info.originOffset));
  if (angleOffset) std::memcpy(info.angleOffset, angleOffset, sizeof(info.angleOffset));
  // A non-null tagInfo is what marks the entity as linked, here and in G_ClientThink.
  ent->tagInfo = &info;
  ent->parent = info.parent;
}

}  // namespace

bool G_EntLinkToWithOffset(GameEntity* ent, GameEntity* parent, const char* tag, const float* originOffset,
                           const float* angleOffset) {
  // All tests come before setLink writes anything, so a refusal keeps the link the entity already
  // had, unlike G_EntLinkTo.
  if (!ent || !parent || ent->number >= ENTITYNUM_WORLD || ridesOn(parent, ent)) return false;
  int32_t bone = -1;
  ScrString name = 0;
  if (resolveTag(parent, tag, &bone, &name) != G_LINK_OK) return false;
  setLink(ent, parent, bone, name, originOffset, angleOffset);
  return true;
}

GLinkResult G_EntLinkTo(GameEntity* ent, GameEntity* parent, const char* tag) {
  if (!ent) return G_LINK_REFUSED;
  G_EntUnlink(ent);
  if (!parent || ent->number >= ENTITYNUM_WORLD || ridesOn(parent, ent)) return G_LINK_REFUSED;
  int32_t bone = -1;
  ScrString name = 0;
  const GLinkResult result = resolveTag(parent, tag, &bone, &name);
  if (result != G_LINK_OK) return result;
  // The offsets that put the entity where it is now.
  float tagOrigin[3];
  Axis tagAxis;
  G_GetTagWorldFrame(parent, bone, tagOrigin, tagAxis);
  float originOffset[3], delta[3];
  for (int i = 0; i < 3; ++i) delta[i] = ent->currentOrigin[i] - tagOrigin[i];
  // Dot products with the tag's rows turn the world delta into tag coordinates, undoing the sum in
  // G_GetLinkedPlacement. With the tag at (100,0,0) and yaw 90, its forward row is (0,1,0); an
  // entity at (100,10,0) gets the offset (10,0,0).
  for (int i = 0; i < 3; ++i)
    originOffset[i] = delta[0] * tagAxis[i][0] + delta[1] * tagAxis[i][1] + delta[2] * tagAxis[i][2];
  Axis own, transposed, offsetAxis;
  AnglesToAxis(ent->currentAngles, own);
  // The transpose of a rotation is its inverse, so own times transposed is the rotation left over
  // relative to the tag: own yaw 120 on a tag with yaw 90 stores 30.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) transposed[i][j] = tagAxis[j][i];
  axisMultiply(own, transposed, offsetAxis);
  float angleOffset[3];
  AxisToAngles(offsetAxis, angleOffset);
  setLink(ent, parent, bone, name, originOffset, angleOffset);
  return G_LINK_OK;
}

void G_EntUnlink(GameEntity* ent) {
  if (!ent) return;
  // The record in g_tagInfos keeps its old contents; only the pointer to it goes, and the next
  // setLink resets it.
  ent->tagInfo = nullptr;
  ent->parent = 0;
}

bool G_EntLinkedTo(const GameEntity* ent, const GameEntity* parent) {
  // Only the direct parent counts, not one further up the chain.
  return ent && parent && ent->tagInfo && EntHandle_GetEnt(ent->tagInfo->parent) == parent;
}

void G_GetTagWorldFrame(const GameEntity* parent, int32_t bone, float* origin, Axis axis) {
  Axis parentAxis;
  AnglesToAxis(parent->currentAngles, parentAxis);
  float tagPos[3] = {0.0f, 0.0f, 0.0f};
  Axis tagAxis = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const XModel* model = modelOf(parent);
  const DObjAnimMat* pose = model ? XModelGetBasePose(model) : nullptr;
  // Without a model, or with bone -1 or out of range, the identity tag stays and the result is the
  // parent's own origin and axes. The bone comes from the base pose, so a playing animation
  // doesn't move it.
  if (pose && bone >= 0 && bone < XModelNumBones(model)) {
    std::memcpy(tagPos, pose[bone].trans, sizeof(tagPos));
    UnitQuatToAxis(pose[bone].quat, tagAxis);
  }
  axisMultiply(tagAxis, parentAxis, axis);
  for (int i = 0; i < 3; ++i)
    origin[i] = parent->currentOrigin[i] + tagPos[0] * parentAxis[0][i] + tagPos[1] * parentAxis[1][i] +
                tagPos[2] * parentAxis[2][i];
}

bool G_GetLinkedPlacement(const GameEntity* ent, float* origin, float* angles) {
  if (!ent || !ent->tagInfo) return false;
  const TagInfo& info = *ent->tagInfo;
  const GameEntity* parent = EntHandle_GetEnt(info.parent);
  // On false, origin and angles are left unwritten.
  if (!parent || !parent->inUse) return false;
  float tagOrigin[3];
  Axis world;
  // This reads the parent's current placement, so in a chain of links the parent must be updated
  // before its rider.
  G_GetTagWorldFrame(parent, info.bone, tagOrigin, world);
  for (int i = 0; i < 3; ++i)
    origin[i] = tagOrigin[i] + info.originOffset[0] * world[0][i] + info.originOffset[1] * world[1][i] +
                info.originOffset[2] * world[2][i];
  Axis offsetAxis, placed;
  AnglesToAxis(info.angleOffset, offsetAxis);
  axisMultiply(offsetAxis, world, placed);
  AxisToAngles(placed, angles);
  return true;
}

bool G_BlendLinkToRest(GameEntity* ent) {
  // setLink leaves the blend byte at 0, so a new link doesn't blend until that byte is set.
  if (!ent || !ent->tagInfo || !ent->tagInfo->blend) return false;
  TagInfo& info = g_tagInfos[ent->number];
  for (int i = 0; i < 3; ++i) {
    // Per call an angle offset of 40 goes 20, 10, 5, while an origin offset of 40 goes 30, 22.5.
    info.angleOffset[i] *= 0.5f;
    info.originOffset[i] *= 0.75f;
  }
  return true;
}

void G_UpdateLinkedEntity(GameEntity* ent) {
  float origin[3], angles[3];
  if (!G_GetLinkedPlacement(ent, origin, angles)) return;
  // A player takes only the origin; the computed angles are dropped, so his view stays his own.
  // Relinking is left to the caller, as G_ClientThink does.
  if (ent->client) {
    PlayerState& ps = ent->client->ps;
    std::memcpy(ps.origin, origin, sizeof(ps.origin));
    std::memset(ps.velocity, 0, sizeof(ps.velocity));
    std::memcpy(ent->currentOrigin, origin, sizeof(ent->currentOrigin));
    return;
  }
  G_SetOrigin(ent, origin);
  G_SetAngle(ent, angles);
}

void G_SetPlayerOrigin(GameEntity* player, const float* origin, bool teleport) {
  if (!player) return;
  if (player->client) {
    PlayerState& ps = player->client->ps;
    std::memcpy(ps.origin, origin, sizeof(ps.origin));
    std::memset(ps.velocity, 0, sizeof(ps.velocity));
  }
  G_SetOrigin(player, origin);
  // The mark is only ever set here; passing false doesn't clear an earlier one.
  if (teleport) player->teleported = 1;
  G_LinkEntity(player);
}

void G_SetClientViewAngles(GameEntity* player, const float* angles) {
  if (!player || !player->client) return;
  GameClient* client = player->client;
  PlayerState& ps = client->ps;
  for (int i = 0; i < 3; ++i) {
    // The delta is the wanted angle less the last command's angle: for a wanted yaw of 90 and a
    // command at 30 it is 60, so a following command at 35 comes out at 95.
    ps.deltaAngles[i] = angles[i] - static_cast<float>(client->lastCmd.angles[i]) * PM_CMD_ANGLE_TO_DEGREES;
    ps.viewAngles[i] = angles[i];
  }
  G_SetAngle(player, angles);
}

void G_ResetViewClampBlend(GClientViewClamp* clamp) {
  clamp->blend = 0.0f;
  const float limits[4] = {-180.0f, -180.0f, 180.0f, 180.0f};
  std::memcpy(clamp->limits, limits, sizeof(limits));
  // The goal is reset along with the current limits, so no difference is left to blend over.
  std::memcpy(clamp->goalLimits, limits, sizeof(limits));
}

void G_ClientReleaseTurret(GameEntity* player) {
  if (!player || !player->client) return;
  GameClient* client = player->client;
  GameEntity* turret = EntHandle_GetEnt(client->turretHandle);
  if (turret && turret->inUse) {
    // The owner is stored as number + 1, so that 0 can mean nobody; player 0 is stored as 1. A
    // turret that meanwhile has another owner keeps him.
    if (turret->turretOwner == static_cast<uint16_t>(player->number + 1)) turret->turretOwner = 0;
    if (turret->turret) Turret_ReleaseUser(turret);
  }
  // The player's side is cleared even when the turret no longer exists.
  client->turretHandle = 0;
  client->ps.eFlags &= ~EF_TURRET_OR_VEHICLE_WEAPON;
}
