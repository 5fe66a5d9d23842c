// Entity builtins: spawning, deleting and finding entities, their links to
// other entities (with the models hung on a player's view), damage, the
// properties scripts set directly (light, surface type, flag bits, the use
// table) and simple geometric queries.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bgame/bg_events.h"
#include "bgame/bg_helpers.h"
#include "bgame/bg_trajectory.h"
#include "bgame/bg_weapon_defs.h"
#include "bgame/bg_weapon_queries.h"
#include "bgame/bg_weapons.h"
#include "core/math/math_angles.h"
#include "core/text/com_string.h"
#include "effects/fx_public.h"
#include "game/ai/actor.h"
#include "game/ai/sentient.h"
#include "game/builtins/gscr_sp.h"
#include "game/builtins/gscr_player.h"
#include "game/builtins/gscr_pure_local.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_combat.h"
#include "game/g_entity.h"
#include "game/g_entity_link.h"
#include "game/g_events.h"
#include "game/g_level.h"
#include "game/g_public.h"
#include "game/g_sentry.h"
#include "game/g_spawn.h"
#include "game/g_weapon.h"
#include "script/scr_const_strings.h"
#include "script/scr_stack.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"

using gscr::fail;

namespace {

// Script references of this class name effect entities, not game entities.
constexpr uint32_t SCR_CLASS_EFFECT_ENTITY = 5;

// The event the client takes the missile flag A by.
constexpr uint32_t EV_MISSILE_FLAG_A = EV_TRAIL_DESTROY;
// Light intensities this little below zero are taken as zero.
constexpr float LIGHT_INTENSITY_SLACK = 0.001f;
// Position trajectories of the physics system.
constexpr int32_t TR_PHYSICS_FIRST = TR_LINEAR_LATE;
// Ground entity numbers above this are none or the world.
constexpr uint32_t GROUND_ENTITY_MAX = 3997;

// The means-of-death names, numbered by their order.
constexpr ScrString ScrConstStrings::*MOD_NAMES[] = {
    &ScrConstStrings::MOD_UNKNOWN,      &ScrConstStrings::MOD_PISTOL_BULLET, &ScrConstStrings::MOD_RIFLE_BULLET,
    &ScrConstStrings::MOD_EXPLOSIVE_BULLET, &ScrConstStrings::MOD_GRENADE, &ScrConstStrings::MOD_GRENADE_SPLASH,
    &ScrConstStrings::MOD_PROJECTILE,   &ScrConstStrings::MOD_PROJECTILE_SPLASH, &ScrConstStrings::MOD_MELEE,
    &ScrConstStrings::MOD_MELEE_ALT,    &ScrConstStrings::MOD_HEAD_SHOT,     &ScrConstStrings::MOD_MELEE_DOG,
    &ScrConstStrings::MOD_MELEE_ALIEN,  &ScrConstStrings::MOD_CRUSH,         &ScrConstStrings::MOD_FALLING,
    &ScrConstStrings::MOD_SUICIDE,      &ScrConstStrings::MOD_TRIGGER_HURT,  &ScrConstStrings::MOD_EXPLOSIVE,
    &ScrConstStrings::MOD_IMPACT,       &ScrConstStrings::MOD_ENERGY,
};
// The position of a name in the table is the means-of-death number handed to the damage code, so a
// new name goes at the end. The assert below stops a build in which the table has grown or shrunk
// without this count being revisited.
constexpr int32_t MOD_NAME_COUNT = sizeof(MOD_NAMES) / sizeof(MOD_NAMES[0]);
static_assert(MOD_NAME_COUNT == 20);

// DoDamage compares its hit location argument with these names exactly, case included, and passes
// on the position of the match. "neck", for instance, gives 3. Reordering the rows would change
// what the numbers mean to G_Damage.
constexpr const char* HIT_LOCATION_NAMES[] = {
    "none",           "helmet",          "head",           "neck",           "torso_upper",     "torso_lower",
    "right_arm_upper", "left_arm_upper", "right_arm_lower", "left_arm_lower", "right_hand",     "left_hand",
    "right_leg_upper", "left_leg_upper", "right_leg_lower", "left_leg_lower", "right_foot",    "left_foot",
    "gun",            "shield",          "armor",          "soft",
};
constexpr int32_t HIT_LOCATION_COUNT = sizeof(HIT_LOCATION_NAMES) / sizeof(HIT_LOCATION_NAMES[0]);
static_assert(HIT_LOCATION_COUNT == 22);
// Position of "head" in the table above. DoDamage uses it when the script names no hit location,
// and it has to follow the table if entries are ever moved.
constexpr int32_t HIT_LOCATION_HEAD = 2;

// State kept between builtin calls. The first useCount entries of useTable are in use, without
// gaps and with one entry per entity number. GScr_ResetEntityBuiltins puts it back to empty.
struct EntityBuiltinState {
  GScrUseEntry useTable[GSCR_USE_TABLE_SIZE]{};
  int32_t useCount = 0;
};
EntityBuiltinState g_entityBuiltins;

// Resolves the entity a method is called on. Null means the caller must return without touching
// it. The error is raised here for class 0 references; for another class the function returns null
// and adds no error of its own.
GameEntity* entityOf(ScrEntRef self) {
  GameEntity* ent = GetEntity(self);
  if (!ent && Scr_EntRefClass(self) == 0) fail("no such entity");
  return ent;
}

// A NaN in one component is enough to fail, just as an infinity is.
bool isFinite3(const float* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// Tests the type before the value is fetched, so that a caller can raise its own usage error. The
// pointer type is asked for once the argument is known to be a pointer, which makes the order of
// the two tests matter.
bool entityArg(uint32_t index) {
  return Scr_GetType(index) == VAR_POINTER && Scr_GetPointerType(index) == VAR_ENTITY;
}

// The light methods run on primary lights only.
GameEntity* lightOf(ScrEntRef self) {
  GameEntity* ent = entityOf(self);
  if (!ent) return nullptr;
  if (ent->eType != ET_PRIMARY_LIGHT) {
    fail(va("entity %d is not a primary light", ent->number));
    return nullptr;
  }
  return ent;
}

// Same contract as lightOf, for missiles: null comes back when there is no entity or when it has
// another type, and the caller simply returns.
GameEntity* missileOf(ScrEntRef self) {
  GameEntity* ent = entityOf(self);
  if (!ent) return nullptr;
  if (ent->eType != ET_MISSILE) {
    fail(va("entity %d is not a missile", ent->number));
    return nullptr;
  }
  return ent;
}

// World point of a local offset (forward, left, up) of the entity.
void localToWorld(const GameEntity* ent, const float* local, float* out) {
  Axis axis;
  AnglesToAxis(ent->currentAngles, axis);
  // Each local component scales one axis row. With yaw 90 and the origin at (10, 0, 0), the
  // forward row is (0, 1, 0), so the local point (5, 0, 0) lands at (10, 5, 0).
  for (int i = 0; i < 3; ++i)
    out[i] = ent->currentOrigin[i] + local[0] * axis[0][i] + local[1] * axis[1][i] + local[2] * axis[2][i];
}

// Appends to the array the caller has already put on the script stack with Scr_MakeArray. Children
// come in order of entity number. With recursion, the descendants of a child are added before the
// child itself: if A holds B and B holds C, asking for A gives C and then B.
void pushChildren(const GameEntity* parent, bool recursive) {
  const uint32_t count = G_GetEntityCount();
  for (uint32_t n = 0; n < count; ++n) {
    GameEntity* child = G_GetEntity(n);
    // The parent is stored as a handle, so it is resolved before it is compared. The tagInfo test
    // has to come first because an unlinked entity has none to read.
    if (!child->inUse || !child->tagInfo || EntHandle_GetEnt(child->tagInfo->parent) != parent) continue;
    if (recursive) pushChildren(child, true);
    Scr_AddEntity(child);
    Scr_AddArray();
  }
}

// Call it after origin or angles change, so that the world link is made again from the new
// placement. An entity that was not linked stays unlinked.
void relinkIfLinked(GameEntity* ent) {
  if (ent->linkFlags & ENT_LINKED) G_LinkEntity(ent);
}

// ---- player-linked models ----

int32_t findLinkedModel(const GameClient* client, const GameEntity* model) {
  for (int32_t i = 0; i < client->linkedModelCount; ++i)
    if (client->linkedModels[i].entityNum == model->number) return i;
  return -1;
}

// The player whose list holds the model, or null.
GameEntity* findLinkedModelOwner(const GameEntity* model) {
  // Goes over the client slots instead of keeping a back reference in the model.
  // GScr_AddLinkedModel relies on this search to keep a model in one player's list at a time.
  for (uint32_t n = 0; n < G_MAX_CLIENTS; ++n) {
    GameEntity* player = G_GetEntity(n);
    if (player && player->inUse && player->client && findLinkedModel(player->client, model) >= 0) return player;
  }
  return nullptr;
}

}  // namespace

// ======== linked models ========

PlayerLinkedModel* GScr_AddLinkedModel(GameEntity* player, GameEntity* model) {
  // fail yields a bool, so the comma expression raises the script error and still returns a null
  // record.
  if (!player || !player->client) return fail("the first argument must be a player"), nullptr;
  if (model->client) return fail("a player cannot be linked to a player"), nullptr;
  if (model->eType != ET_SCRIPTMOVER || !model->modelIndex)
    return fail(va("entity %d must be a script model with a model", model->number)), nullptr;
  GameClient* client = player->client;
  if (client->linkedModelCount >= GCLIENT_MAX_LINKED_MODELS)
    return fail(va("a player holds at most %d linked models", GCLIENT_MAX_LINKED_MODELS)), nullptr;
  // The search covers the given player as well, so linking a model a second time to the same
  // player is refused too. A duplicate record would survive the removal of the first one.
  if (findLinkedModelOwner(model)) return fail(va("entity %d is linked to a player already", model->number)), nullptr;
  // The slot is reset before use, which gives the callers zero offsets and no flags to build on.
  // The returned pointer points into the player's own array: fill it at once, since a later
  // removal shifts the records behind the removed one.
  PlayerLinkedModel& record = client->linkedModels[client->linkedModelCount++];
  record = PlayerLinkedModel{};
  record.entityNum = static_cast<uint16_t>(model->number);
  return &record;
}

// Returns false after a script error and true once the record is gone. Builtins that go on to
// change the entity, such as GScr_Delete, have to stop on false.
bool GScr_RemoveLinkedModel(GameEntity* player, GameEntity* model) {
  if (!player || !player->client) return fail("the first argument must be a player");
  if (model->client) return fail("a player is never a linked model");
  GameClient* client = player->client;
  const int32_t index = findLinkedModel(client, model);
  if (index < 0) return fail(va("entity %d is not linked to the player", model->number));
  // The records behind it keep their order.
  for (int32_t i = index; i + 1 < client->linkedModelCount; ++i) client->linkedModels[i] = client->linkedModels[i + 1];
  // After the shift the last slot holds a stale copy, so it is cleared while the count drops. With
  // records 0, 1 and 2 and a removal at 1, record 2 moves to slot 1, slot 2 is emptied and the
  // count becomes 2.
  client->linkedModels[--client->linkedModelCount] = PlayerLinkedModel{};
  return true;
}

GameEntity* GScr_FindLinkedModel(const GameEntity* model) { return findLinkedModelOwner(model); }

// Moves the linked models to their players' current views. Each placement is computed afresh from
// the player state and the offsets in the record, so nothing accumulates from one call to the
// next.
void G_UpdatePlayerLinkedModels() {
  for (uint32_t n = 0; n < G_MAX_CLIENTS; ++n) {
    GameEntity* player = G_GetEntity(n);
    if (!player || !player->inUse || !player->client) continue;
    const GameClient* client = player->client;
    for (int32_t i = 0; i < client->linkedModelCount; ++i) {
      const PlayerLinkedModel& record = client->linkedModels[i];
      GameEntity* model = G_GetEntity(record.entityNum);
      // A record whose entity is gone is passed over here but not removed; taking records out is
      // left to GScr_RemoveLinkedModel.
      if (!model || !model->inUse) continue;
      // The parent frame: the view (eye height over the origin, view
      // angles); tags of the player's own model follow when it has one.
      float origin[3];
      std::memcpy(origin, client->ps.origin, sizeof(origin));
      origin[2] += client->ps.viewHeightCurrent;
      float angles[3];
      std::memcpy(angles, client->ps.viewAngles, sizeof(angles));
      // The dropped angles are zeroed before the axis is built, so they affect both the model's
      // direction and the place its offset leads to. With pitch dropped, a model offset 10 units
      // forward stays level with the eye when the player looks up.
      if (record.flags & PLM_DROP_PITCH) angles[0] = 0.0f;
      if (record.flags & PLM_DROP_YAW) angles[1] = 0.0f;
      if (record.flags & PLM_DROP_ROLL) angles[2] = 0.0f;
      Axis parent, offset, placed;
      AnglesToAxis(angles, parent);
      AnglesToAxis(record.anglesOffset, offset);
      // Multiplies the offset rotation by the parent rotation: each row of the offset is expressed
      // in the parent's axes. Swapping the two factors would turn the model about the world axes
      // instead of the view's.
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
          placed[r][c] = offset[r][0] * parent[0][c] + offset[r][1] * parent[1][c] + offset[r][2] * parent[2][c];
      float at[3], placedAngles[3];
      for (int c = 0; c < 3; ++c)
        at[c] = origin[c] + record.originOffset[0] * parent[0][c] + record.originOffset[1] * parent[1][c] +
                record.originOffset[2] * parent[2][c];
      AxisToAngles(placed, placedAngles);
      G_SetOrigin(model, at);
      G_SetAngle(model, placedAngles);
      // Both origin and angles must be set by now, because linking works from the final placement.
      relinkIfLinked(model);
    }
  }
}

// ======== spawning, deleting, finding ========

void GScr_Spawn(ScrEntRef, uint32_t) {
  // The count check and the argument reads come ahead of G_Spawn, so a call with too few arguments
  // returns without having taken an entity.
  if (!gscr::countAtLeast(2, "USAGE: Spawn( <classname>, <origin>, [<spawn flags>], [<no contents>] )")) return;
  const ScrString classname = Scr_GetConstString(0);
  float origin[3];
  Scr_GetVector(1, origin);
  const uint32_t n = Scr_GetNumParam();
  const int32_t spawnflags = n > 2 ? Scr_GetInt(2) : 0;
  // Exactly 1 asks for no contents; another nonzero number does not.
  const bool noContents = n > 3 && Scr_GetInt(3) == 1;
  GameEntity* ent = G_Spawn();
  ScrString_Set(&ent->classname, classname);
  ent->spawnflags = static_cast<uint32_t>(spawnflags);
  ent->spawnTime = G_GetLevel()->time;
  G_SetOrigin(ent, origin);
  // The spawn routine looks at the entity as filled in so far, so classname, flags, time and
  // origin have to be set before this call.
  if (!G_CallSpawnEntity(ent)) {
    // The name is copied for the message before the entity, which holds a reference to the
    // classname string, is freed. The inUse test avoids freeing an entity the spawn routine has
    // already given up.
    const std::string name = ScrString_GetText(classname);
    if (ent->inUse) G_FreeEntity(ent);
    fail(va("unable to spawn \"%s\" entity", name.c_str()));
    return;
  }
  // Success of the call does not mean the entity still exists: the routine may have freed it, and
  // then there is nothing valid to push.
  if (!ent->inUse) {
    fail("the entity's kind refused it");
    return;
  }
  // Done after the spawn routine, which could otherwise put contents back.
  if (noContents) ent->contents = 0;
  Scr_AddEntity(ent);
}

void GScr_SpawnTurret(ScrEntRef, uint32_t) {
  if (!gscr::countAtLeast(3, "USAGE: SpawnTurret( <classname>, <origin>, <turret info>, [<flag>] )")) return;
  const ScrString classname = Scr_GetConstString(0);
  float origin[3];
  Scr_GetVector(1, origin);
  const std::string info = Scr_GetString(2);
  // Without a fourth argument the flag is 1, not 0, so a script has to pass 0 explicitly to turn
  // it off.
  const int32_t flag = Scr_GetNumParam() > 3 ? Scr_GetInt(3) : 1;
  GameEntity* ent = G_Spawn();
  ScrString_Set(&ent->classname, classname);
  // The turret gets both names here because this path goes straight to G_SpawnTurret and does not
  // pass through G_CallSpawnEntity.
  ScrString_Set(&ent->codeClassname, classname);
  G_SetOrigin(ent, origin);
  ent->eType = ET_TURRET;
  G_SpawnTurret(ent, info.c_str(), flag);
  Scr_AddEntity(ent);
}

void GScr_Delete(ScrEntRef self, uint32_t) {
  // Effect entities are handled ahead of entityOf, which resolves references to game entities.
  if (Scr_EntRefClass(self) == SCR_CLASS_EFFECT_ENTITY) {
    FX_DeleteEffectEntity(self);
    return;
  }
  GameEntity* ent = entityOf(self);
  if (!ent) return;
  if (ent->client) {
    fail("cannot delete a player entity");
    return;
  }
  // The entity whose think is running is still in use by the code further up the call stack, so
  // freeing it here would pull it away from under that code.
  if (ent == G_GetRunningEntity()) {
    fail("an entity cannot delete itself while it thinks");
    return;
  }
  // The player's list refers to the model by number. If the record stayed, a later entity given
  // the same number would be dragged along with the player's view.
  if (GameEntity* player = findLinkedModelOwner(ent))
    if (!GScr_RemoveLinkedModel(player, ent)) return;
  // The notify goes out before the free, while the number still belongs to this entity and threads
  // waiting on it can be reached.
  Scr_NotifyNum(ent->number, 0, scr_const.death, 0);
  G_FreeEntity(ent);
}

void GScr_GetEntByNum(ScrEntRef, uint32_t) {
  const int32_t entnum = Scr_GetInt(0);
  // Any number outside the array is no entity, negative ones too.
  if (entnum < 0 || entnum >= static_cast<int32_t>(ENTITYNUM_NONE)) return;
  const GameEntity* ent = G_GetEntity(static_cast<uint32_t>(entnum));
  // When the slot is free nothing is pushed, the same result as for a number outside the range.
  if (ent && ent->inUse) Scr_AddEntity(ent);
}

// The entities of the level's tracked-entity list, in list order.
void GScr_GetTrackedEntities(ScrEntRef, uint32_t) {
  Scr_MakeArray();
  for (const EntHandle handle : G_GetLevel()->trackedEntities) {
    // A handle is the entity number plus one, which leaves 0 to mean none: handle 5 is entity 4.
    const GameEntity* ent = handle ? G_GetEntity(handle - 1u) : nullptr;
    if (!ent || !ent->inUse) continue;
    Scr_AddEntity(ent);
    Scr_AddArray();
  }
}

// ======== links and motion ========

void GScr_LinkToCommon(ScrEntRef self, int32_t blend) {
  GameEntity* ent = entityOf(self);
  if (!ent) return;
  if (!entityArg(0)) {
    fail("LinkTo: the parent must be an entity");
    return;
  }
  if (ent->client) {
    fail("LinkTo: a player cannot be linked");
    return;
  }
  // EnableLinkTo sets this flag for the kinds of entity it accepts. Without it the link is refused
  // before the parent is even read.
  if (!(ent->flags2 & FL2_LINKABLE)) {
    fail(va("LinkTo: entity %d does not allow links (EnableLinkTo)", ent->number));
    return;
  }
  GameEntity* parent = Scr_GetEntity(0);
  if (!parent) return;
  const uint32_t n = Scr_GetNumParam();
  std::string tag;
  if (n >= 2) {
    tag = ScrString_GetText(Scr_GetConstLowercaseString(1));
  }
  // An empty tag name is passed on as null, so a script may give "" to reach the later arguments
  // without naming a tag.
  const char* tagName = tag.empty() ? nullptr : tag.c_str();
  // Arguments 2 and 3 depend on the form: here they are the origin and angles offsets, while with
  // blend 1 they are two on/off options read further down.
  if (n > 2 && blend == 0) {
    float originOffset[3], anglesOffset[3];
    Scr_GetVector(2, originOffset);
    Scr_GetVector(3, anglesOffset);
    // This way drops an existing link first, since the new one is described entirely by the
    // offsets given.
    G_EntUnlink(ent);
    if (!G_EntLinkToWithOffset(ent, parent, tagName, originOffset, anglesOffset))
      fail(va("LinkTo: cannot link entity %d to entity %d", ent->number, parent->number));
    return;
  }
  const GLinkResult result = G_EntLinkTo(ent, parent, tagName);
  if (result == G_LINK_NO_MODEL) {
    fail(va("LinkTo: entity %d has no model to hold tag '%s'", parent->number, tag.c_str()));
    return;
  }
  if (result == G_LINK_NO_TAG) {
    fail(va("LinkTo: the model of entity %d has no tag '%s'", parent->number, tag.c_str()));
    return;
  }
  if (result != G_LINK_OK) {
    fail(va("LinkTo: cannot link entity %d to entity %d", ent->number, parent->number));
    return;
  }
  // The link just made has created the tag record, so it can be read only after G_LINK_OK. The
  // cast is needed because the entity exposes it as const.
  TagInfo* info = const_cast<TagInfo*>(ent->tagInfo);
  info->blend = static_cast<uint8_t>(blend);
  // Defaults for both forms: option 1 on, option 2 off. They are written each time, so a plain
  // LinkTo leaves no options behind from an earlier blended link. LinkToBlend then overrides those
  // whose arguments are present.
  info->linkOption1 = 1;
  info->linkOption2 = 0;
  if (blend == 1) {
    if (n > 2) info->linkOption1 = Scr_GetInt(2) != 0;
    // A linked actor also has to change its animation mode; other entities have no such state.
    if (ent->actor) ent->actor->animMode = GSCR_ANIM_MODE_LINKED_BLEND;
    if (n > 3) info->linkOption2 = Scr_GetInt(3) != 0;
  }
}

void GScr_LinkTo(ScrEntRef self, uint32_t) { GScr_LinkToCommon(self, 0); }
void GScr_LinkToBlend(ScrEntRef self, uint32_t) { GScr_LinkToCommon(self, 1); }

void GScr_Unlink(ScrEntRef self, uint32_t) {
  if (GameEntity* ent = entityOf(self)) G_EntUnlink(ent);
}

void GScr_IsLinked(ScrEntRef self, uint32_t) {
  if (GameEntity* ent = entityOf(self)) Scr_AddInt(ent->tagInfo ? 1 : 0);
}

void GScr_GetLinkedParent(ScrEntRef self, uint32_t) {
  GameEntity* ent = entityOf(self);
  // An unlinked entity is not an error: the builtin pushes nothing.
  if (!ent || !ent->tagInfo) return;
  if (const GameEntity* parent = EntHandle_GetEnt(ent->tagInfo->parent); parent && parent->inUse)
    Scr_AddEntity(parent);
}

void GScr_GetLinkedTagName(ScrEntRef self, uint32_t) {
  GameEntity* ent = entityOf(self);
  if (!ent || !ent->tagInfo || !ent->tagInfo->tagName) return;
  Scr_AddConstString(ent->tagInfo->tagName);
}

void GScr_GetLinkedChildren(ScrEntRef self, uint32_t) {
  GameEntity* ent = entityOf(self);
  if (!ent) return;
  const bool recursive = Scr_GetNumParam() > 0 && Scr_GetInt(0) != 0;
  // The array is made before the children are searched for, so an entity without children yields
  // an empty array rather than no value.
  Scr_MakeArray();
  pushChildren(ent, recursive);
}

void GScr_GetGroundEntity(ScrEntRef self, uint32_t) {
  GameEntity* ent = entityOf(self);
  if (!ent) return;
  uint32_t ground;
  // A player's ground is kept in the player state, an actor's in the entity itself. Other kinds
  // raise an error instead of reporting a field that may not be maintained for them.
  if (ent->client)
    ground = ent->client->ps.groundEntityNum;
  else if (ent->actor)
    ground = ent->groundEntityNum;
  else {
    fail("GetGroundEntity: the entity is neither player nor actor");
    return;
  }
  // Number 0 gives no result here, and neither does 3998 or above, so the script receives nothing
  // for those.
  if (ground == 0 || ground > GROUND_ENTITY_MAX) return;
  const GameEntity* standing = G_GetEntity(ground);
  if (standing && standing->inUse) Scr_AddEntity(standing);
}

void GScr_GetVelocity(ScrEntRef self, uint32_t) {
  GameEntity* ent = entityOf(self);
  if (!ent) return;
  float velocity[3] = {0.0f, 0.0f, 0.0f};
  // Trajectory types from TR_UNUSED_9 upwards are not evaluated, and the entity then reports a
  // velocity of zero.
  if (ent->pos.trType < TR_UNUSED_9) BG_EvaluateTrajectoryDelta(&ent->pos, G_GetLevel()->time, velocity);
  Scr_AddVector(velocity);
}

void GScr_HasPhysicsTrajectory(ScrEntRef self, uint32_t) {
  GameEntity* ent = entityOf(self);
  if (!ent) return;
  Scr_AddInt(ent->pos.trType >= TR_PHYSICS_FIRST && ent->pos.trType <= TR_FIXED ? 1 : 0);
}

// ======== damage ========

void GScr_DoDamage(ScrEntRef self, uint32_t) {
  GameEntity* ent = entityOf(self);
  if (!ent) return;
  const uint32_t n = Scr_GetNumParam();
  if (n < 2 || n > 7) {
    fail("USAGE: <entity> DoDamage( <damage>, <point>, [<attacker>], [<inflictor>], [<mod>], [<weapon>], [<hit "
         "location>] )");
    return;
  }
  const int32_t damage = gscr::saturatedInt(Scr_GetFloat(0));
  float point[3];
  Scr_GetVector(1, point);
  if (!isFinite3(point)) {
    fail("DoDamage: the point is not finite");
    return;
  }
  GameEntity* attacker = nullptr;
  GameEntity* inflictor = nullptr;
  // An argument that is undefined is the same as one left out and keeps null. The assignment
  // within the condition returns early when a value was given but gave no entity.
  if (n > 2 && Scr_GetType(2) != VAR_UNDEFINED && !(attacker = Scr_GetEntity(2))) return;
  if (n > 3 && Scr_GetType(3) != VAR_UNDEFINED && !(inflictor = Scr_GetEntity(3))) return;
  int32_t mod = 0;
  if (n > 4) {
    const ScrString name = Scr_GetConstString(4);
    // Starts at -1 so that an unknown name can be told from MOD_UNKNOWN, which is number 0 and
    // also the default when the argument is missing.
    mod = -1;
    for (int32_t i = 0; i < MOD_NAME_COUNT; ++i)
      if (scr_const.*MOD_NAMES[i] == name) mod = i;
    if (mod < 0) {
      fail(va("DoDamage: '%s' is not a means of death", ScrString_GetText(name)));
      return;
    }
  }
  const uint32_t weapon = n > 5 ? G_GetWeaponForName(Scr_GetString(5)) : 0;
  int32_t hitLoc = HIT_LOCATION_HEAD;
  if (n > 6) {
    const char* name = Scr_GetString(6);
    // Unlike the means of death, an unknown hit location is no error: it stays 0, "none". The
    // "head" default applies when the argument is left out altogether.
    hitLoc = 0;
    for (int32_t i = 0; i < HIT_LOCATION_COUNT; ++i)
      if (!std::strcmp(HIT_LOCATION_NAMES[i], name)) hitLoc = i;
  }
  // A player's position is taken from the player state, that of other entities from the entity.
  const float* target = ent->client ? ent->client->ps.origin : ent->currentOrigin;
  float dir[3] = {target[0] - point[0], target[1] - point[1], target[2] - point[2]};
  const float length = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
  // Damage at the target's own origin comes from no direction.
  const bool hasDir = length > 0.0f && std::isfinite(length);
  // The direction runs from the damage point to the target at unit length. From point (0, 0, 0) to
  // a target at (3, 4, 0) the length is 5 and the direction (0.6, 0.8, 0). Dividing without the
  // test would turn a zero length into NaN.
  if (hasDir)
    for (float& c : dir) c /= length;
  // The inflictor goes before the attacker here, the reverse of the order in which the script
  // gives them.
  G_Damage(ent, inflictor, attacker, hasDir ? dir : nullptr, point, damage, 0, mod, weapon, hitLoc, 0);
  // The damage routine reports nothing back: the call itself is the result.
  Scr_AddInt(1);
}

namespace {

// Position of MOD_EXPLOSIVE in MOD_NAMES. It must be changed along with that table, because
// radiusDamage uses it both as its default and to decide whether to notify the level.
constexpr int32_t MOD_EXPLOSIVE_NUMBER = 17;
// This is 2 to the power 31, one more than the largest int32_t. INT32_MAX has no exact float and
// rounds up to this very value, so the test has to be "below" the limit: the largest float it lets
// through is 2147483520.
constexpr float DAMAGE_LIMIT = 2147483648.0f;

// RadiusDamage's body: the inflictor is also the entity spared.
void radiusDamage(GameEntity* inflictor) {
  if (!gscr::countAtLeast(4, "USAGE: RadiusDamage( <origin>, <range>, <max damage>, <min damage>, [<attacker>], "
                             "[<mod>], [<weapon>], [<flag>] )"))
    return;
  const uint32_t n = Scr_GetNumParam();
  float origin[3];
  Scr_GetVector(0, origin);
  const float range = Scr_GetFloat(1);
  const float maxDamage = Scr_GetFloat(2);
  const float minDamage = Scr_GetFloat(3);
  // Written as a negated comparison so that NaN is refused too; "range < 0" would let it pass.
  if (!(range >= 0.0f)) {
    fail("RadiusDamage: the range may not be negative");
    return;
  }
  if (!(maxDamage >= 0.0f && maxDamage < DAMAGE_LIMIT) || !(minDamage >= 0.0f && minDamage < DAMAGE_LIMIT)) {
    fail("RadiusDamage: damage must be at least 0 and below 2147483648");
    return;
  }
  // With no attacker given, the world takes the blame. The notify further down reports that case
  // to scripts as undefined.
  GameEntity* attacker = G_GetEntity(ENTITYNUM_WORLD);
  if (n > 4 && Scr_GetType(4) != VAR_UNDEFINED && !(attacker = Scr_GetEntity(4))) return;
  int32_t mod = MOD_EXPLOSIVE_NUMBER;
  if (n > 5) {
    const ScrString name = Scr_GetConstString(5);
    mod = -1;
    for (int32_t i = 0; i < MOD_NAME_COUNT; ++i)
      if (scr_const.*MOD_NAMES[i] == name) mod = i;
    if (mod < 0) {
      fail(va("RadiusDamage: '%s' is not a means of death", ScrString_GetText(name)));
      return;
    }
  }
  const uint32_t weapon = n > 6 ? G_GetWeaponForName(Scr_GetString(6)) : 0;
  const int32_t flag = n > 7 ? Scr_GetInt(7) : 1;
  // The level's switch holds for this one blast.
  G_SetRadiusDamagePlayerImmunity(GScr_GetRadiusDamageSparesPlayers());
  G_RadiusDamage(origin, range, maxDamage, minDamage, attacker, inflictor, inflictor, mod, weapon, 1.0f, flag);
  // The immunity is a setting of the damage code and not an argument, so it is cleared straight
  // after the blast. Left on, it would also apply to later explosions that never came through this
  // builtin.
  G_SetRadiusDamagePlayerImmunity(0);
  // Scripts hear of explosive blasts alone. Nothing has been pushed yet at this point, so
  // returning leaves the stack as it was.
  if (mod != MOD_EXPLOSIVE_NUMBER) return;
  // Notify arguments go in reverse: the weapon comes first to the waiter.
  if (attacker && attacker->inUse && attacker->number != ENTITYNUM_WORLD)
    Scr_AddEntity(attacker);
  else
    Scr_AddUndefined();
  Scr_AddFloat(range);
  Scr_AddVector(origin);
  if (weapon) {
    char name[256];
    Scr_AddString(BG_GetWeaponNameComplete(weapon, false, name, sizeof(name)));
  } else {
    Scr_AddUndefined();
  }
  // The count must match the four values pushed above: attacker, range, origin and weapon. Both
  // branches of each choice push one value, undefined when there is none, so that the count stays
  // true.
  Scr_NotifyLevel(scr_const.code_damageradius, 4);
}

}  // namespace

void GScr_RadiusDamage(ScrEntRef, uint32_t) { radiusDamage(nullptr); }

void GScr_RadiusDamageMethod(ScrEntRef self, uint32_t) {
  if (GameEntity* ent = entityOf(self)) radiusDamage(ent);
}

// The glass a blast reaches is at most this far from its origin.
constexpr float GLASS_DAMAGE_RANGE_MAX = 256.0f;

void GScr_GlassRadiusDamage(ScrEntRef, uint32_t) {
  if (!gscr::countAtLeast(4, "USAGE: GlassRadiusDamage( <origin>, <range>, <min damage>, <max damage>, "
                             "[<cone cosine>, <cone direction>] )"))
    return;
  float origin[3];
  Scr_GetVector(0, origin);
  const float range = Scr_GetFloat(1);
  // Minimum comes before maximum here, the opposite of RadiusDamage.
  const float minDamage = Scr_GetFloat(2);
  const float maxDamage = Scr_GetFloat(3);
  if (!(range >= 0.0f)) {
    fail("GlassRadiusDamage: the range may not be negative");
    return;
  }
  if (!(maxDamage >= 0.0f && maxDamage < DAMAGE_LIMIT) || !(minDamage >= 0.0f && minDamage < DAMAGE_LIMIT)) {
    fail("GlassRadiusDamage: damage must be at least 0 and below 2147483648");
    return;
  }
  // A cosine of -1 corresponds to an angle of 180 degrees, so the default restricts no direction.
  float coneCos = -1.0f;
  float coneDir[3] = {};
  // The cone needs both of its arguments. With the cosine alone it is ignored and the blast goes
  // out as without a cone.
  const bool cone = Scr_GetNumParam() > 5;
  if (cone) {
    coneCos = Scr_GetFloat(4);
    if (!(coneCos >= -1.0f && coneCos <= 1.0f)) {
      fail("GlassRadiusDamage: the cone cosine must be within -1 and 1");
      return;
    }
    Scr_GetVector(5, coneDir);
    if (!isFinite3(coneDir)) {
      fail("GlassRadiusDamage: the cone direction must be finite");
      return;
    }
  }
  // A range of 400 acts as 256, whereas RadiusDamage applies no such cap.
  G_GlassRadiusDamage(origin, std::min(range, GLASS_DAMAGE_RANGE_MAX), minDamage, maxDamage, coneCos,
                      cone ? coneDir : nullptr);
}

void GScr_Detonate(ScrEntRef self, uint32_t) {
  GameEntity* ent = missileOf(self);
  if (!ent) return;
  // Other weapon types can have missile entities as well, so the entity type checked by missileOf
  // is not enough.
  const int32_t type = BG_GetWeaponType(ent->weapon, false);
  if (type != WEAPTYPE_GRENADE && type != WEAPTYPE_PROJECTILE) {
    fail(va("Detonate: entity %d is neither a grenade nor a projectile", ent->number));
    return;
  }
  if (Scr_GetNumParam() > 0) {
    // Three cases: with no argument the missile keeps its owner, undefined hands it to the world,
    // and a player becomes the owner.
    uint32_t owner = ENTITYNUM_WORLD;
    if (Scr_GetType(0) != VAR_UNDEFINED) {
      const GameEntity* player = entityArg(0) ? Scr_GetEntity(0) : nullptr;
      if (!player || !player->client) {
        fail("Detonate: the attacker must be a player");
        return;
      }
      owner = player->number;
    }
    ent->ownerNum = static_cast<uint16_t>(owner);
    ent->hasOwner = 1;
  }
  // Comes last because the explosion works from the missile as it is now, owner included, and the
  // entity should not be used afterwards.
  G_ExplodeMissile(ent);
}

namespace {

// A holder of weapons: a player or an actor.
GameEntity* holderArg(uint32_t index, const char* usage) {
  // The type is checked before Scr_GetEntity, so a wrong argument gets the caller's usage text.
  GameEntity* ent = entityArg(index) ? Scr_GetEntity(index) : nullptr;
  if (!ent || (ent->eType != ET_PLAYER && ent->eType != ET_ACTOR)) {
    fail(usage);
    return nullptr;
  }
  return ent;
}

GameEntity* entityArgOrFail(uint32_t index, const char* usage) {
  GameEntity* ent = entityArg(index) ? Scr_GetEntity(index) : nullptr;
  if (!ent) fail(usage);
  return ent;
}

}  // namespace

void GScr_DropWeaponAt(ScrEntRef, uint32_t) {
  constexpr const char* USAGE = "USAGE: DropWeaponAt( <player or actor>, <entity> )";
  if (!gscr::countIs(2, USAGE)) return;
  GameEntity* holder = holderArg(0, USAGE);
  if (!holder) return;
  GameEntity* target = entityArgOrFail(1, USAGE);
  if (!target) return;
  // When nothing was dropped the builtin pushes no value and raises no error.
  if (GameEntity* item = G_DropWeaponAt(holder, target)) Scr_AddEntity(item);
}

void GScr_MoveLinkedMissiles(ScrEntRef, uint32_t) {
  constexpr const char* USAGE = "USAGE: MoveLinkedMissiles( <player or actor>, <entity> )";
  if (!gscr::countIs(2, USAGE)) return;
  GameEntity* holder = holderArg(0, USAGE);
  if (!holder) return;
  GameEntity* from = entityArgOrFail(1, USAGE);
  if (!from) return;
  G_MoveLinkedMissiles(holder, from);
}

// ======== properties ========

void GScr_GetLightIntensity(ScrEntRef self, uint32_t) {
  if (GameEntity* ent = lightOf(self)) Scr_AddFloat(ent->lightIntensity);
}

void GScr_SetLightIntensity(ScrEntRef self, uint32_t) {
  GameEntity* ent = lightOf(self);
  if (!ent) return;
  float intensity = Scr_GetFloat(0);
  // Small negative results of script arithmetic are forgiven: -0.0005 is stored as 0, while -0.01
  // is a script error.
  if (intensity < 0.0f) {
    if (intensity < -LIGHT_INTENSITY_SLACK) {
      fail(va("SetLightIntensity: %g is below 0", intensity));
      return;
    }
    intensity = 0.0f;
  }
  ent->lightIntensity = intensity;
}

void GScr_GetLightColor(ScrEntRef self, uint32_t) {
  GameEntity* ent = lightOf(self);
  if (!ent) return;
  const float color[3] = {ent->lightRgba[0] / 255.0f, ent->lightRgba[1] / 255.0f,
                          ent->lightRgba[2] / 255.0f};
  Scr_AddVector(color);
}

void GScr_SetLightColor(ScrEntRef self, uint32_t) {
  GameEntity* ent = lightOf(self);
  if (!ent) return;
  float color[3];
  Scr_GetVector(0, color);
  // The alpha byte stays.
  for (int i = 0; i < 3; ++i) {
    // Rounds to the nearest byte: 0.5 becomes 127.5, plus 0.5 is 128. The clamp has to come before
    // the cast, since converting a float outside the byte's range is undefined in C++.
    float byte = std::floor(color[i] * 255.0f + 0.5f);
    byte = !(byte >= 0.0f) ? 0.0f : (byte > 255.0f ? 255.0f : byte);  // NaN is black
    ent->lightRgba[i] = static_cast<uint8_t>(byte);
    // The float colour is derived from the rounded byte rather than from the argument, so both
    // copies agree. An input of 0.5 is stored as 128 and 128 / 255, about 0.502, which is also
    // what GetLightColor returns.
    ent->lightColor[i] = ent->lightRgba[i] / 255.0f;
  }
}

void GScr_SetSurfaceType(ScrEntRef self, uint32_t) {
  GameEntity* ent = entityOf(self);
  if (!ent) return;
  if (!gscr::countIs(1, "USAGE: <entity> SetSurfaceType( <surface name> )")) return;
  const char* name = Scr_GetString(0);
  const int32_t type = BG_GetSurfaceTypeFromName(name);
  // The lookup reports an unknown name as a negative number, which must be caught before the value
  // is narrowed to a byte.
  if (type < 0) {
    fail(va("SetSurfaceType: '%s' is not a surface type", name));
    return;
  }
  const bool allowed = ent->eType == ET_PLAYER || ent->eType == ET_ACTOR || ent->eType == ET_ACTOR_CORPSE ||
                       ent->client || ent->actor;
  if (!allowed) {
    fail(va("SetSurfaceType: entity %d is not a player, an actor or a corpse", ent->number));
    return;
  }
  ent->surfaceType = static_cast<uint8_t>(type);
}

void GScr_ToggleEntityFlag2(ScrEntRef self, uint32_t) {
  GameEntity* ent = entityOf(self);
  if (!ent) return;
  // The bit is flipped, not set, so two calls cancel each other. For players it lives in the
  // player state, for others in the entity.
  if (ent->client)
    ent->client->ps.otherFlags ^= EF_TELEPORT_BIT;
  else
    ent->eFlags ^= EF_TELEPORT_BIT;
}

void GScr_SetMissileFlagA(ScrEntRef self, uint32_t) {
  GameEntity* ent = missileOf(self);
  if (!ent) return;
  // The flag is held twice, in the guidance flags and in eFlags, and both must change together.
  // The event is raised when the flag is switched on, not when it is switched off.
  if (Scr_GetInt(0)) {
    ent->missileGuidanceFlags |= MISSILE_GUIDANCE_FLAG_A;
    ent->eFlags |= EF_MISSILE_FLAG_A;
    G_AddEvent(ent, EV_MISSILE_FLAG_A, 0);
  } else {
    ent->missileGuidanceFlags &= ~MISSILE_GUIDANCE_FLAG_A;
    ent->eFlags &= ~EF_MISSILE_FLAG_A;
  }
}

void GScr_SetMissileFlagB(ScrEntRef self, uint32_t) {
  GameEntity* ent = missileOf(self);
  if (!ent) return;
  if (Scr_GetNumParam() > 0 && Scr_GetInt(0))
    ent->flags3 |= FL3_MISSILE_B;
  else
    ent->flags3 &= ~FL3_MISSILE_B;
}

void GScr_SetMissileFlagC(ScrEntRef self, uint32_t) {
  GameEntity* ent = missileOf(self);
  if (!ent) return;
  if (Scr_GetNumParam() > 1) {
    fail("USAGE: <missile> SetMissileFlagC( [<on>] )");
    return;
  }
  if (Scr_GetNumParam() == 1 && Scr_GetInt(0) == 0)
    ent->flags3 &= ~FL3_MISSILE_B;
  else
    ent->flags3 |= FL3_MISSILE_B;
}

void GScr_SetEntityFlagBit19(ScrEntRef self, uint32_t) {
  GameEntity* ent = entityOf(self);
  if (!ent) return;
  if (ent->eType != ET_SCRIPTMOVER && ent->eType != ET_VEHICLE) {
    fail(va("entity %d is neither a script mover nor a vehicle", ent->number));
    return;
  }
  // A nonzero argument clears the bit and zero sets it.
  if (Scr_GetInt(0))
    ent->flags2 &= ~FL2_BIT19;
  else
    ent->flags2 |= FL2_BIT19;
}

void GScr_EnableLinkTo(ScrEntRef self, uint32_t) {
  GameEntity* ent = entityOf(self);
  if (!ent) return;
  // The collision model test keeps out brush models even when their entity type would be accepted.
  if ((ent->eType != ET_GENERAL && ent->eType != ET_PRIMARY_LIGHT) || ent->collisionModel) {
    fail(va("EnableLinkTo: entity %d must be a general entity or a light without a brush model", ent->number));
    return;
  }
  // A second call is an error rather than a repeat without effect, so scripts should enable links
  // once per entity.
  if (ent->flags2 & FL2_LINKABLE) {
    fail(va("EnableLinkTo: entity %d allows links already", ent->number));
    return;
  }
  ent->flags2 |= FL2_LINKABLE;
}

void GScr_SetVehicleFlagBit16(ScrEntRef self, uint32_t) {
  GameEntity* ent = entityOf(self);
  if (!ent) return;
  if (!ent->vehicle) {
    fail(va("entity %d is not a vehicle", ent->number));
    return;
  }
  if (Scr_GetNumParam() > 1) {
    fail("USAGE: <vehicle> SetVehicleFlagBit16( [<value>] )");
    return;
  }
  // The bit is set by an explicit 0; a call without arguments, or with a nonzero one, clears it.
  if (Scr_GetNumParam() == 1 && Scr_GetInt(0) == 0)
    ent->flags3 |= FL3_VEHICLE_BIT16;
  else
    ent->flags3 &= ~FL3_VEHICLE_BIT16;
}

void GScr_AddUseTableEntry(ScrEntRef self, uint32_t) {
  GameEntity* ent = entityOf(self);
  if (!ent) return;
  const float value = Scr_GetFloat(0);
  // A second argument that is missing or is not an entity leaves this null, and the entry then
  // stores ENTITYNUM_NONE.
  const GameEntity* other = Scr_GetNumParam() > 1 && entityArg(1) ? Scr_GetEntity(1) : nullptr;
  EntityBuiltinState& s = g_entityBuiltins;
  GScrUseEntry* entry = nullptr;
  // An entity that already has an entry gets it overwritten in place. This keeps one entry per
  // entity, which the removal below depends on because it stops at the first match.
  for (int32_t i = 0; i < s.useCount; ++i)
    if (s.useTable[i].entityNum == ent->number) entry = &s.useTable[i];
  if (!entry) {
    // A full table takes no more entities.
    if (s.useCount >= GSCR_USE_TABLE_SIZE) return;
    entry = &s.useTable[s.useCount++];
  }
  entry->entityNum = ent->number;
  entry->otherNum = other ? other->number : ENTITYNUM_NONE;
  entry->value = value;
}

void GScr_RemoveUseTableEntry(ScrEntRef self, uint32_t) {
  GameEntity* ent = entityOf(self);
  if (!ent) return;
  EntityBuiltinState& s = g_entityBuiltins;
  for (int32_t i = 0; i < s.useCount; ++i) {
    if (s.useTable[i].entityNum != ent->number) continue;
    // Later entries move down one place, which keeps their order and leaves no gap; the freed last
    // slot is then cleared. An entity without an entry leaves the table as it is.
    for (int32_t j = i; j + 1 < s.useCount; ++j) s.useTable[j] = s.useTable[j + 1];
    s.useTable[--s.useCount] = GScrUseEntry{};
    return;
  }
}

int32_t GScr_GetUseTable(const GScrUseEntry** entries) {
  *entries = g_entityBuiltins.useTable;
  // The caller gets a pointer to the live table, not a copy. The returned count says how many
  // entries are valid, and adding, removing or resetting entries changes what the pointer shows.
  return g_entityBuiltins.useCount;
}

void GScr_ResetEntityBuiltins() { g_entityBuiltins = EntityBuiltinState{}; }

// ======== player-linked model builtins ========

namespace {

// The common start of the LinkModelToPlayer builtins. On success the player already holds a fresh
// record, and the caller fills it through the pointer. On failure null is returned and the caller
// does nothing more. The argument count is checked before the record is added.
GameEntity* linkedModelSelf(ScrEntRef self, PlayerLinkedModel** record, uint32_t count, const char* usage) {
  *record = nullptr;
  GameEntity* model = entityOf(self);
  if (!model) return nullptr;
  if (!gscr::countIs(count, usage)) return nullptr;
  GameEntity* player = Scr_GetEntity(0);
  if (!player) return nullptr;
  *record = GScr_AddLinkedModel(player, model);
  return *record ? model : nullptr;
}

void fillTagAndOffsets(PlayerLinkedModel* record) {
  const ScrString tag = Scr_GetConstString(1);
  const char* text = ScrString_GetText(tag);
  // An empty tag keeps the string as given; a name with text is taken in lower case.
  record->tag = text[0] ? Scr_GetConstLowercaseString(1) : tag;
  Scr_GetVector(2, record->originOffset);
  Scr_GetVector(3, record->anglesOffset);
}

}  // namespace

void GScr_LinkModelToPlayer(ScrEntRef self, uint32_t) {
  PlayerLinkedModel* record = nullptr;
  if (!linkedModelSelf(self, &record, 5, "USAGE: <model> LinkModelToPlayer( <player>, <tag>, <origin>, <angles>, <flag> )"))
    return;
  fillTagAndOffsets(record);
  // Adding bits is enough here because the record came back with its flags cleared.
  if (Scr_GetInt(4)) record->flags |= PLM_FLAG_1;
}

void GScr_LinkModelToPlayerMasked(ScrEntRef self, uint32_t) {
  PlayerLinkedModel* record = nullptr;
  if (!linkedModelSelf(self, &record, 8,
                       "USAGE: <model> LinkModelToPlayerMasked( <player>, <tag>, <origin>, <angles>, <drop pitch>, "
                       "<drop yaw>, <drop roll>, <flag> )"))
    return;
  fillTagAndOffsets(record);
  // Each of these zeroes one view angle in G_UpdatePlayerLinkedModels, so the model does not
  // follow the player in that direction.
  if (Scr_GetInt(4)) record->flags |= PLM_DROP_PITCH;
  if (Scr_GetInt(5)) record->flags |= PLM_DROP_YAW;
  if (Scr_GetInt(6)) record->flags |= PLM_DROP_ROLL;
  if (Scr_GetInt(7)) record->flags |= PLM_FLAG_1;
}

void GScr_LinkModelToPlayerFlag10(ScrEntRef self, uint32_t) {
  PlayerLinkedModel* record = nullptr;
  if (!linkedModelSelf(self, &record, 1, "USAGE: <model> LinkModelToPlayerFlag10( <player> )")) return;
  // The offsets are left at the zeros of the new record, so the model sits at the player's eye and
  // takes the view angles as they are.
  record->tag = scr_const.tag_origin;
  record->flags = PLM_FLAG_10;
}

void GScr_LinkModelToPlayerFlag20(ScrEntRef self, uint32_t) {
  PlayerLinkedModel* record = nullptr;
  if (!linkedModelSelf(self, &record, 1, "USAGE: <model> LinkModelToPlayerFlag20( <player> )")) return;
  record->tag = scr_const.tag_origin;
  record->flags = PLM_FLAG_20;
}

void GScr_UnlinkModelFromPlayer(ScrEntRef self, uint32_t) {
  GameEntity* model = entityOf(self);
  if (!model) return;
  // The player must be the one that holds the model; naming another one ends in the error raised
  // by GScr_RemoveLinkedModel.
  GameEntity* player = Scr_GetEntity(0);
  if (!player) return;
  GScr_RemoveLinkedModel(player, model);
}

// ======== queries ========

void GScr_GetEntNum(ScrEntRef self, uint32_t) {
  if (GameEntity* ent = entityOf(self)) Scr_AddInt(ent->number);
}

void GScr_LocalToWorldCoords(ScrEntRef self, uint32_t) {
  GameEntity* ent = entityOf(self);
  if (!ent) return;
  float local[3], world[3];
  Scr_GetVector(0, local);
  localToWorld(ent, local, world);
  Scr_AddVector(world);
}

void GScr_GetPointInBounds(ScrEntRef self, uint32_t) {
  GameEntity* ent = entityOf(self);
  if (!ent) return;
  if (!gscr::countIs(3, "USAGE: <entity> GetPointInBounds( <x>, <y>, <z> )")) return;
  float local[3];
  // The arguments are fractions of the half size and are not clamped: -1 and 1 are opposite faces,
  // 0 is the middle. With a mid point z of 36 and a half size z of 36, an argument of 1 gives
  // local z 72. The result is then turned and moved with the entity.
  for (uint32_t i = 0; i < 3; ++i) local[i] = ent->box.midPoint[i] + Scr_GetFloat(i) * ent->box.halfSize[i];
  float world[3];
  localToWorld(ent, local, world);
  Scr_AddVector(world);
}

void GScr_GetArrayWithinRadius(ScrEntRef, uint32_t) {
  const uint32_t array = gscr::arrayArg(0, "GetArrayWithinRadius: the first argument must be an array");
  if (!array) return;
  float origin[3];
  Scr_GetVector(1, origin);
  const float radius = Scr_GetFloat(2);
  // Squared distances are compared, which saves a root per element. The comparison is strict, so
  // an element exactly at the radius is left out.
  const float radiusSq = radius * radius;
  struct Kept {
    ScrValuePayload u;
  };
  std::vector<Kept> kept;
  const bool ok = gscr::forEachElement(array, [&](ScrValueType type, const ScrValuePayload& u) {
    float at[3];
    if (type == VAR_POINTER) {
      const ScrValueType kind = Scr_GetObjectType(u.pointerValue);
      // Entities that have been deleted are skipped, so a script may pass a list it has not tidied
      // up. Other elements without an origin stop the whole call with an error.
      if (kind == VAR_DEAD_ENTITY) return true;
      if (kind == VAR_ENTITY) {
        const ScrEntRef ref = Scr_GetObjectEntityRef(u.pointerValue);
        const GameEntity* ent = Scr_EntRefClass(ref) == 0 ? G_GetEntity(Scr_EntRefNum(ref)) : nullptr;
        if (!ent) return fail("GetArrayWithinRadius: an element has no origin");
        std::memcpy(at, ent->currentOrigin, sizeof(at));
      } else {
        if (!Scr_GetFixedVectorField(u.pointerValue, at)) return fail("GetArrayWithinRadius: an element has no origin");
      }
    } else {
      return fail("GetArrayWithinRadius: an element has no origin");
    }
    const float dx = at[0] - origin[0], dy = at[1] - origin[1], dz = at[2] - origin[2];
    // Just the payload is stored, because what reaches this point is an object; values of other
    // types have already failed above.
    if (dx * dx + dy * dy + dz * dz < radiusSq) kept.push_back({u});
    return true;
  });
  if (!ok) return;
  // The first push releases the argument array: the kept elements hold a
  // reference of their own until the result holds them.
  for (const Kept& k : kept) Scr_AddRefToObject(k.u.pointerValue);
  Scr_MakeArray();
  for (const Kept& k : kept) {
    Scr_AddObject(k.u.pointerValue);
    Scr_AddArray();
    // The temporary reference is given up after the array has taken the element. Releasing it
    // earlier could destroy an object that the argument array alone was holding.
    Scr_RemoveRefToObject(k.u.pointerValue);
  }
}

void GScr_GetEntityOwnerState(ScrEntRef, uint32_t) {
  if (!gscr::countIs(1, "USAGE: GetEntityOwnerState( <entity> )")) return;
  GameEntity* ent = Scr_GetEntity(0);
  if (!ent) return;
  Scr_AddInt(ent->hasOwner);
}

// ======== entity field setters ========

bool GScr_SetEntityOrigin(GameEntity* ent, const float* origin) {
  // Refused before anything is changed, so on false the entity is where it was.
  if (ent->actor) return fail("the origin of an actor is not set by script");
  if (!isFinite3(origin)) return fail(va("origin (%g %g %g) is not finite", origin[0], origin[1], origin[2]));
  G_SetOrigin(ent, origin);
  // The nearest path node was found for the old position and has to be looked up again.
  if (ent->sentient) Sentient_InvalidateNearestNode(ent->sentient);
  relinkIfLinked(ent);
  return true;
}

bool GScr_SetEntityAngles(GameEntity* ent, const float* angles) {
  if (ent->actor) return fail("the angles of an actor are not set by script");
  G_SetAngle(ent, angles);
  // As with the origin, a turned entity needs its world link renewed.
  relinkIfLinked(ent);
  return true;
}

// ======== stubs ========

void GScr_PushOne(ScrEntRef, uint32_t) { Scr_AddInt(1); }
void GScr_PushZero(ScrEntRef, uint32_t) { Scr_AddInt(0); }
void GScr_AlwaysScriptError(ScrEntRef, uint32_t) { fail("this builtin is not available"); }
