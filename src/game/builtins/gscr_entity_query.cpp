// Entity builtins that ask about an entity's surroundings (its eye, a
// player's view, touches), move it between frames of reference, switch its
// use flag, turn it into a weapon model, and hide every instance of a part.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "anim/dobj.h"
#include "anim/dobj_bones.h"
#include "anim/dobj_pool.h"
#include "anim/xmodel.h"
#include "bgame/bg_player.h"
#include "bgame/bg_weapon_sounds.h"
#include "bgame/bg_weapons.h"
#include "core/error.h"
#include "core/math/math_angles.h"
#include "core/text/com_string.h"
#include "game/ai/actor.h"
#include "game/ai/sentient.h"
#include "game/builtins/gscr_player.h"
#include "game/builtins/gscr_pure_local.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "game/g_models.h"
#include "game/g_public.h"
#include "game/g_sentry.h"
#include "game/g_weapon.h"
#include "script/scr_stack.h"
#include "script/scr_variable.h"

using gscr::fail;

namespace {

// What a weapon model is made of.
constexpr uint32_t WEAPON_MODEL_CONTENTS = 0x407c0108;
constexpr uint32_t WEAPON_ALT_FLAG = 0x800000;
// The use flag byte of entities that are not actors: bit 0 set means "not
// usable".
constexpr uint8_t USE_DISABLED = 0x1;
// GetTouchingEntities takes arrays of at most this many entities.
constexpr uint32_t TOUCH_ARRAY_MAX = 128;
constexpr uint32_t BONE_LAST_HIDEABLE = 254;

GameEntity* entityOf(ScrEntRef self) {
  GameEntity* ent = GetEntity(self);
  if (!ent && Scr_EntRefClass(self) == 0) fail("no such entity");
  return ent;
}

// The frame (axis rows, then origin) of an entity's current placement.
struct Frame {
  Axis axis;
  float origin[3];
};
Frame frameOf(const GameEntity* ent) {
  Frame f;
  AnglesToAxis(ent->currentAngles, f.axis);
  std::memcpy(f.origin, ent->currentOrigin, sizeof(f.origin));
  return f;
}
// a then b: a point in a's frame carried through b.
Frame compose(const Frame& a, const Frame& b) {
  Frame r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.axis[i][j] = a.axis[i][0] * b.axis[0][j] + a.axis[i][1] * b.axis[1][j] + a.axis[i][2] * b.axis[2][j];
  for (int j = 0; j < 3; ++j)
    r.origin[j] = a.origin[0] * b.axis[0][j] + a.origin[1] * b.axis[1][j] + a.origin[2] * b.axis[2][j] + b.origin[j];
  return r;
}
// The inverse of an orthonormal frame: transposed axis, origin turned back.
Frame inverse(const Frame& f) {
  Frame r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.axis[i][j] = f.axis[j][i];
  for (int i = 0; i < 3; ++i)
    r.origin[i] = -(f.origin[0] * f.axis[i][0] + f.origin[1] * f.axis[i][1] + f.origin[2] * f.axis[i][2]);
  return r;
}

// The touch test of IsTouching: the box entity as a cube about its centre,
// half size its largest half size, against the other entity.
bool touches(const GameEntity* boxEnt, const GameEntity* other) {
  const float half = std::fmax(boxEnt->box.halfSize[0], std::fmax(boxEnt->box.halfSize[1], boxEnt->box.halfSize[2]));
  float mins[3], maxs[3];
  for (int i = 0; i < 3; ++i) {
    const float centre = boxEnt->currentOrigin[i] + boxEnt->box.midPoint[i];
    mins[i] = centre - half;
    maxs[i] = centre + half;
  }
  return G_EntityContact(mins, maxs, other);
}

// -1 after the script error (neither entity a box).
int32_t touchTest(const GameEntity* ent, const GameEntity* other) {
  if (ent->solid == SOLID_BOX) return touches(ent, other) ? 1 : 0;
  if (other->solid == SOLID_BOX) return touches(other, ent) ? 1 : 0;
  fail("IsTouching: one of the two entities must be a box");
  return -1;
}

}  // namespace

void GScr_GetEye(ScrEntRef self, uint32_t) {
  GameEntity* ent = entityOf(self);
  if (!ent) return;
  if (!ent->sentient) {
    fail(va("entity %d has no eye", ent->number));
    return;
  }
  float eye[3];
  Sentient_GetEyePosition(ent->sentient, eye);
  Scr_AddVector(eye);
}

void GScr_GetViewOrigin(ScrEntRef self, uint32_t) {
  GameEntity* ent = entityOf(self);
  if (!ent) return;
  if (!ent->client) {
    fail(va("entity %d is not a player", ent->number));
    return;
  }
  float origin[3];
  BG_GetPlayerViewOrigin(nullptr, &ent->client->ps, origin, G_GetLevel()->time);
  Scr_AddVector(origin);
}

void GScr_IsTouching(ScrEntRef self, uint32_t) {
  GameEntity* ent = entityOf(self);
  if (!ent) return;
  GameEntity* other = Scr_GetEntity(0);
  if (!other) return;
  const int32_t result = touchTest(ent, other);
  if (result >= 0) Scr_AddInt(result);
}

void GScr_GetTouchingEntities(ScrEntRef self, uint32_t) {
  GameEntity* ent = entityOf(self);
  if (!ent) return;
  const uint32_t array = gscr::arrayArg(0, "GetTouchingEntities: the argument must be an array of entities");
  if (!array) return;
  uint32_t objects[TOUCH_ARRAY_MAX + 1];
  ScrValueType stop = VAR_FREE;
  const uint32_t count = Scr_GetArrayEntities(array, TOUCH_ARRAY_MAX + 1, objects, &stop);
  if (count > TOUCH_ARRAY_MAX || stop != VAR_FREE) {
    fail(va("GetTouchingEntities: the array must hold at most %u entities and nothing else", TOUCH_ARRAY_MAX));
    return;
  }
  std::vector<const GameEntity*> touching;
  // The objects come newest first: the result keeps the array's order.
  for (uint32_t i = count; i-- > 0;) {
    const ScrEntRef ref = Scr_GetObjectEntityRef(objects[i]);
    const GameEntity* other = Scr_EntRefClass(ref) == 0 ? G_GetEntity(Scr_EntRefNum(ref)) : nullptr;
    if (!other) {
      fail("GetTouchingEntities: every element must be a game entity");
      return;
    }
    const int32_t result = touchTest(ent, other);
    if (result < 0) return;
    if (result) touching.push_back(other);
  }
  Scr_MakeArray();
  for (const GameEntity* other : touching) {
    Scr_AddEntity(other);
    Scr_AddArray();
  }
}

void GScr_IsPointInsideEntity(ScrEntRef, uint32_t) {
  float point[3];
  Scr_GetVector(0, point);
  GameEntity* ent = Scr_GetEntity(1);
  if (!ent) return;
  Scr_AddInt(G_EntityContactPoint(point, ent) ? 1 : 0);
}

void GScr_SetUseEnabled(ScrEntRef self, uint32_t) {
  GameEntity* ent = entityOf(self);
  if (!ent) return;
  if (!gscr::countIs(1, "USAGE: <entity> SetUseEnabled( <on> )")) return;
  if (ent->eType != ET_PLAYER && ent->eType != ET_ACTOR) {
    fail(va("entity %d is neither a player nor an actor", ent->number));
    return;
  }
  const int32_t value = Scr_GetInt(0);
  if (ent->actor) {
    Actor_SetFlag(ent->actor, value == 1 ? 1 : 0);
    return;
  }
  if (value == 1)
    ent->useFlags &= static_cast<uint8_t>(~USE_DISABLED);
  else
    ent->useFlags |= USE_DISABLED;
}

void GScr_GetUseEnabled(ScrEntRef self, uint32_t) {
  GameEntity* ent = entityOf(self);
  if (!ent) return;
  if (ent->actor)
    Scr_AddInt(Actor_IsFlagClear(ent->actor) ? 1 : 0);
  else
    Scr_AddInt(ent->useFlags & USE_DISABLED ? 0 : 1);
}

void GScr_MoveToRelativeFrame(ScrEntRef self, uint32_t) {
  GameEntity* ent = entityOf(self);
  if (!ent) return;
  if (ent->tagInfo) {
    fail("MoveToRelativeFrame: the entity is linked");
    return;
  }
  GameEntity* from = Scr_GetEntity(0);
  if (!from) return;
  GameEntity* to = Scr_GetEntity(1);
  if (!to) return;
  // Its placement relative to the first entity, now relative to the second.
  const Frame relative = compose(frameOf(ent), inverse(frameOf(from)));
  const Frame placed = compose(relative, frameOf(to));
  float angles[3];
  AxisToAngles(placed.axis, angles);
  G_SetOrigin(ent, placed.origin);
  G_SetAngle(ent, angles);
  if (ent->actor) {
    // The actor stands on the second entity as it is now.
    ActorMotion& motion = ent->actor->motion;
    motion.groundEntNum = static_cast<uint16_t>(to->number);
    std::memcpy(motion.groundEntOrigin, to->currentOrigin, sizeof(motion.groundEntOrigin));
    std::memcpy(motion.groundEntAngles, to->currentAngles, sizeof(motion.groundEntAngles));
  }
  if (ent->linkFlags & ENT_LINKED) G_LinkEntity(ent);
}

void GScr_SetWeaponModel(ScrEntRef self, uint32_t) {
  GameEntity* ent = entityOf(self);
  if (!ent) return;
  const std::string name = Scr_GetString(0);
  const uint32_t weapon = G_GetWeaponForName(name.c_str());
  ent->weaponModelWeapon = weapon;
  int32_t modelIndex = 0;
  BG_GetWeaponWorldModelIndex(BG_GetWeaponDef(weapon, false), weapon, &modelIndex);
  const XModel* model = BG_GetWeaponWorldModel(weapon, false, modelIndex);
  if (!model) Com_Error(ERR_DROP, "\x1f" "No world model loaded for entity %i with model %s", ent->number, name.c_str());
  ent->modelIndex = static_cast<uint16_t>(G_ModelIndex(XModelGetName(model)));
  for (int i = 0; i < 3; ++i) {
    ent->box.midPoint[i] = 0.0f;
    ent->box.halfSize[i] = 1.0f;
  }
  ent->flags2 |= FL2_LINKABLE;
  ent->contents = WEAPON_MODEL_CONTENTS;
  ent->weapon = weapon & ~WEAPON_ALT_FLAG;
  G_DObjUpdate(ent);
  if (DObj* obj = Com_GetServerDObj(ent->number)) BG_HideWeaponTags(obj, weapon, 0);
}

void GScr_HideWeaponParts(ScrEntRef self, uint32_t) {
  GameEntity* ent = entityOf(self);
  if (!ent) return;
  DObj* obj = Com_GetServerDObj(ent->number);
  if (!obj) {
    fail(va("entity %d has no model", ent->number));
    return;
  }
  const std::string weaponName = Scr_GetString(0);
  // The model the parts are on: the named one (later instances by the skip
  // count), else the first.
  int32_t modelIndex = 0;
  if (Scr_GetNumParam() > 1) {
    const std::string modelName = Scr_GetString(1);
    int32_t skip = Scr_GetNumParam() > 2 ? Scr_GetInt(2) : 0;
    modelIndex = -1;
    for (int32_t m = 0; m < DObjGetNumModels(obj) && modelIndex < 0; ++m)
      if (!I_stricmp(XModelGetName(DObjGetModel(obj, m)), modelName.c_str()) && skip-- <= 0) modelIndex = m;
    if (modelIndex < 0) {
      fail(va("model '%s' is not part of entity %d", modelName.c_str(), ent->number));
      return;
    }
  }
  const uint32_t weapon = G_GetWeaponForName(weaponName.c_str());
  if (BG_GetWeaponIndex(weapon) == 0) {
    if (!weaponName.empty() && I_stricmp(weaponName.c_str(), "none") != 0)
      fail(va("'%s' is not a weapon", weaponName.c_str()));
    return;
  }
  BG_HideWeaponTags(obj, weapon, modelIndex);
}

void GScr_HidePartAllInstances(ScrEntRef self, uint32_t) {
  GameEntity* ent = entityOf(self);
  if (!ent) return;
  DObj* obj = Com_GetServerDObj(ent->number);
  if (!obj) {
    fail(va("entity %d has no model", ent->number));
    return;
  }
  const ScrString tag = Scr_GetConstLowercaseString(0);
  // The bone range of the named model, or of every model.
  int32_t first = 0;
  int32_t end = DObjGetNumBones(obj);
  if (Scr_GetNumParam() > 1) {
    const std::string modelName = Scr_GetString(1);
    bool found = false;
    int32_t base = 0;
    for (int32_t m = 0; m < DObjGetNumModels(obj) && !found; ++m) {
      const XModel* model = DObjGetModel(obj, m);
      if (!I_stricmp(XModelGetName(model), modelName.c_str())) {
        first = base;
        end = base + XModelNumBones(model);
        found = true;
      }
      base += XModelNumBones(model);
    }
    if (!found) {
      fail(va("model '%s' is not part of entity %d", modelName.c_str(), ent->number));
      return;
    }
  }
  uint32_t bits[DOBJ_BONE_MASK_WORDS];
  DObjGetHidePartBits(obj, bits);
  bool any = false;
  // From the last hideable bone down, every bone of that name.
  for (int32_t bone = std::min<int32_t>(end - 1, BONE_LAST_HIDEABLE); bone >= first; --bone) {
    if (DObjGetBoneNameIndex(obj, bone) != tag) continue;
    bits[bone / 32] |= 0x80000000u >> (bone % 32);
    any = true;
  }
  if (!any) {
    fail(va("entity %d has no part '%s'", ent->number, ScrString_GetText(tag)));
    return;
  }
  DObjSetHidePartBits(obj, bits);
}
