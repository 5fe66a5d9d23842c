// Entity model builtins: the main model, attached models on tags, tag
// positions of the entity's skeletal object (with a cache of the last
// query of a frame) and its hidden parts.
#include <cstring>
#include <string>

#include "anim/dobj.h"
#include "anim/dobj_material.h"
#include "anim/dobj_pool.h"
#include "anim/dobj_skel.h"
#include "core/math/math_angles.h"
#include "core/math/math_quat.h"
#include "anim/xmodel.h"
#include "bgame/bg_weapon_queries.h"
#include "bgame/bg_weapon_sounds.h"
#include "bgame/bg_weapon_states.h"
#include "bgame/bg_weapons.h"
#include "core/text/com_string.h"
#include "game/builtins/gscr_player.h"
#include "game/builtins/gscr_pure_local.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "game/g_models.h"
#include "game/g_weapon.h"
#include "script/scr_const_strings.h"
#include "script/scr_stack.h"

using gscr::fail;

namespace {

// Bone index meaning "no bone"; indices above the last hideable one
// cannot be hidden.
constexpr uint32_t BONE_NONE = 255;
constexpr uint32_t BONE_LAST_HIDEABLE = 254;

// One entry only: a query for another tag or entity replaces it. The default entnum of -1 matches
// no entity's number, so a fresh cache cannot give a hit.
struct TagCache {
  int32_t entnum = -1;
  int32_t time = 0;
  // A bone name of the entity's model (the model holds it, so the cache
  // keeps no reference; a frame's time keys it as well).
  ScrString tag = 0;
  float origin[3] = {};
  Axis axis = {};
};
TagCache g_tagCache;
// Counts the tag lookups that went past the cache, including those that then found no such tag.
int32_t g_tagQueries;

// Null tells the caller to stop. The error is raised here only for a reference of class 0; for
// another class the function just returns null.
GameEntity* entityOf(ScrEntRef self) {
  GameEntity* ent = GetEntity(self);
  if (!ent && Scr_EntRefClass(self) == 0) fail("no such entity");
  return ent;
}

// Null when the entity has no skeletal object, so each caller tests the result before using it.
DObj* dobjOf(const GameEntity* ent) { return Com_GetServerDObj(ent->number); }

// The world origin and axis of a tag of the entity's skeletal object.
bool worldTagMatrix(GameEntity* ent, ScrString tag, float* origin, Axis axis) {
  // The steps that can fail come first, so on false neither origin nor axis has been written.
  DObj* obj = dobjOf(ent);
  if (!obj) return false;
  uint8_t bone = DOBJ_BONE_NONE;
  if (!DObjGetBoneIndex(obj, tag, &bone)) return false;
  // A server object lives locked by the server thread, which runs this.
  DObjAnimMat mat;
  if (!DObjCalcBoneMatrix(obj, bone, &mat)) return false;
  Axis entAxis, boneAxis;
  AnglesToAxis(ent->currentAngles, entAxis);
  UnitQuatToAxis(mat.quat, boneAxis);
  // The bone's offset is in the entity's own space, so each component is scaled along the matching
  // entity axis and added to the entity's position. With the entity at (100, 0, 0) and yaw 90 its
  // forward axis is (0, 1, 0), and an offset of (10, 0, 0) ends at (100, 10, 0).
  for (int i = 0; i < 3; ++i) {
    origin[i] = ent->currentOrigin[i] + mat.trans[0] * entAxis[0][i] + mat.trans[1] * entAxis[1][i] +
                mat.trans[2] * entAxis[2][i];
    // Each bone axis is turned by the entity's axes in the same way, but without the position,
    // since a direction has none.
    for (int j = 0; j < 3; ++j)
      axis[i][j] = boneAxis[i][0] * entAxis[0][j] + boneAxis[i][1] * entAxis[1][j] + boneAxis[i][2] * entAxis[2][j];
  }
  return true;
}

// The cached tag of this frame, or a fresh query that refills the cache.
const TagCache* tagQuery(GameEntity* ent) {
  // The tag is taken in lower case, so differently cased spellings in a script become one string
  // and share the cache entry.
  const ScrString tag = Scr_GetConstLowercaseString(0);
  const int32_t time = G_GetLevel()->time;
  TagCache& c = g_tagCache;
  // All three keys must match. The entry stops matching by itself once the level time moves on.
  if (c.entnum == ent->number && c.time == time && c.tag == tag) return &c;
  // Tested apart from worldTagMatrix, which returns false both for a missing object and for a
  // missing tag, so that the script gets the right message.
  if (!dobjOf(ent)) {
    fail(va("entity %d has no model", ent->number));
    return nullptr;
  }
  // The result goes into locals first: a failed query then leaves the previous entry whole instead
  // of pairing its keys with other data.
  float origin[3];
  Axis axis;
  ++g_tagQueries;
  if (!worldTagMatrix(ent, tag, origin, axis)) {
    fail(va("tag '%s' does not exist on entity %d", ScrString_GetText(tag), ent->number));
    return nullptr;
  }
  c.entnum = ent->number;
  c.time = time;
  c.tag = tag;
  std::memcpy(c.origin, origin, sizeof(origin));
  std::memcpy(c.axis, axis, sizeof(Axis));
  return &c;
}

// The bone of the tag (argument 0), in the model named by argument 1 when
// given; BONE_NONE when there is none.
uint32_t partBone(const GameEntity* ent, const DObj* obj) {
  // The result has three meanings: 0 to 254 is a bone, BONE_NONE is a tag that was not found with
  // no error raised yet, and BONE_NONE + 1 says the error has already been raised. The return type
  // is wider than a byte to make room for the last.
  const ScrString tag = Scr_GetConstLowercaseString(0);
  if (Scr_GetNumParam() > 1) {
    const std::string modelName = Scr_GetString(1);
    // Sum of the bones of the models before m, which is where model m starts in the object. With
    // models of 40 and 12 bones, the third starts at 52.
    int32_t base = 0;
    for (int32_t m = 0; m < DObjGetNumModels(obj); ++m) {
      const XModel* model = DObjGetModel(obj, m);
      // Names compare without regard to case and the first match decides: if that model lacks the
      // tag, later models are not searched, even one of the same name.
      if (!I_stricmp(XModelGetName(model), modelName.c_str())) {
        uint8_t index = 0;
        return XModelGetBoneIndex(model, tag, static_cast<uint32_t>(base), &index) ? index : BONE_NONE;
      }
      base += XModelNumBones(model);
    }
    fail(va("model '%s' is not part of entity %d", modelName.c_str(), ent->number));
    return BONE_NONE + 1;
  }
  uint8_t bone = DOBJ_BONE_NONE;
  return DObjGetBoneIndex(obj, tag, &bone) ? bone : BONE_NONE;
}

// Changes one bone's bit and leaves the others as they were, by reading the object's mask, editing
// it and writing it back.
void setPartHidden(ScrEntRef self, bool hide) {
  GameEntity* ent = entityOf(self);
  if (!ent) return;
  DObj* obj = dobjOf(ent);
  if (!obj) {
    fail(va("entity %d has no model", ent->number));
    return;
  }
  const uint32_t bone = partBone(ent, obj);
  if (bone > BONE_NONE) return;  // the script error was raised
  // Only BONE_NONE reaches this test with a value above the limit, so the message is about a tag
  // that was not found.
  if (bone > BONE_LAST_HIDEABLE) {
    fail(va("entity %d has no part '%s' to hide or show", ent->number, Scr_GetString(0)));
    return;
  }
  uint32_t bits[DOBJ_BONE_MASK_WORDS];
  DObjGetHidePartBits(obj, bits);
  // The highest bit of a word is its first bone.
  const uint32_t mask = 0x80000000u >> (bone % 32);
  // Bone 37 is in word 37 / 32 = 1 at position 5, so the mask is 0x80000000 >> 5 = 0x04000000.
  if (hide)
    bits[bone / 32] |= mask;
  else
    bits[bone / 32] &= ~mask;
  DObjSetHidePartBits(obj, bits);
}

void setAllPartsHidden(ScrEntRef self, bool hide) {
  GameEntity* ent = entityOf(self);
  if (!ent) return;
  DObj* obj = dobjOf(ent);
  if (!obj) {
    fail(va("entity %d has no model", ent->number));
    return;
  }
  // The old mask is not read because every word is overwritten, so hiding or showing everything
  // also discards what setPartHidden set before.
  uint32_t bits[DOBJ_BONE_MASK_WORDS];
  for (uint32_t& w : bits) w = hide ? 0xFFFFFFFFu : 0u;
  DObjSetHidePartBits(obj, bits);
}

// Reads argument 0 as an attachment slot. The range is tested before the array is indexed, and a
// slot without a model counts as an error, so after true the caller may read the slot directly.
bool slotArg(const GameEntity* ent, int32_t* slot) {
  *slot = Scr_GetInt(0);
  if (*slot < 0 || *slot >= MAX_MODEL_ATTACHMENTS || !ent->attachments[*slot].modelIndex)
    return fail(va("entity %d has no attachment in slot %d", ent->number, *slot));
  return true;
}

}  // namespace

void GScr_SetModel(ScrEntRef self, uint32_t) {
  GameEntity* ent = entityOf(self);
  if (!ent) return;
  G_SetModel(ent, Scr_GetString(0));
  // A missing actor model shows as the stand-in actor under its own name.
  if (ent->modelIndex && ent->actor && G_IsModelDefault(ent->modelIndex))
    G_OverrideModel(ent->modelIndex, "defaultactor");
  // Only an integer argument other than 0 keeps the present object; a value of another type is
  // ignored and the object is updated.
  const bool keepObject = Scr_GetNumParam() > 1 && Scr_GetType(1) == VAR_INTEGER && Scr_GetInt(1) != 0;
  // Runs last, when the new model index and a possible override are already in place.
  if (!keepObject) G_DObjUpdate(ent);
}

void GScr_GetModelName(ScrEntRef self, uint32_t) {
  GameEntity* ent = entityOf(self);
  if (!ent) return;
  // A name of 0 still pushes an empty string, so the script gets a string either way.
  const ScrString name = G_ModelName(ent->modelIndex);
  if (name)
    Scr_AddConstString(name);
  else
    Scr_AddString("");
}

void GScr_Attach(ScrEntRef self, uint32_t) {
  GameEntity* ent = entityOf(self);
  if (!ent) return;
  const std::string model = Scr_GetString(0);
  // GScr_Detach falls back to the same constant, so a model attached without a tag can be taken
  // off without naming one.
  const ScrString tag = Scr_GetNumParam() > 1 ? Scr_GetConstLowercaseString(1) : scr_const.emptystring;
  const bool ignoreCollision = Scr_GetNumParam() > 2 && Scr_GetInt(2) != 0;
  // The same model on the same tag is taken off first, and the script told.
  if (G_EntDetach(ent, model.c_str(), tag)) {
    fail(va("model '%s' is already attached to tag '%s'", model.c_str(), ScrString_GetText(tag)));
    return;
  }
  if (!G_EntAttach(ent, model.c_str(), tag, ignoreCollision))
    fail(va("cannot attach model '%s' to entity %d", model.c_str(), ent->number));
}

void GScr_Detach(ScrEntRef self, uint32_t) {
  GameEntity* ent = entityOf(self);
  if (!ent) return;
  const std::string model = Scr_GetString(0);
  const ScrString tag = Scr_GetNumParam() > 1 ? Scr_GetConstLowercaseString(1) : scr_const.emptystring;
  // The error is on by default; a script passes 0 as the third argument to probe quietly.
  const bool errorWhenMissing = Scr_GetNumParam() > 2 ? Scr_GetInt(2) != 0 : true;
  const bool removed = G_EntDetach(ent, model.c_str(), tag);
  // The result is pushed before the possible error, so it is there in both cases.
  Scr_AddInt(removed ? 1 : 0);
  if (!removed && errorWhenMissing)
    fail(va("model '%s' is not attached to tag '%s'", model.c_str(), ScrString_GetText(tag)));
}

void GScr_DetachAll(ScrEntRef self, uint32_t) {
  GameEntity* ent = entityOf(self);
  if (!ent) return;
  // A player's carried weapon models go with the rest.
  if (ent->client) {
    // The record must be emptied along with the models. Otherwise the next
    // GScr_UpdateCarriedWeaponModels could find its choice unchanged and return without attaching
    // anything.
    ent->flags3 &= ~FL3_CARRIED_WEAPON_MODELS;
    for (uint32_t& weapon : ent->client->carriedWeaponModels) weapon = 0;
  }
  G_EntDetachAll(ent);
}

namespace {

// The model a riot shield is worn as, whatever its own world model.
constexpr const char* CARRIED_SHIELD_MODEL = "npc_exo_riot_shield";

// Null for a weapon without an index or without a world model; weaponShown and carriedModel both
// rely on this.
const XModel* worldModelOf(uint32_t weapon) {
  if (!BG_GetWeaponIndex(weapon)) return nullptr;
  int32_t modelIndex = 0;
  BG_GetWeaponWorldModelIndex(BG_GetWeaponDef(weapon, false), weapon, &modelIndex);
  return BG_GetWeaponWorldModel(weapon, false, modelIndex);
}

// A weapon is shown on the body when it has a world model to show.
bool weaponShown(uint32_t weapon) { return worldModelOf(weapon) != nullptr; }
// A riot shield is never slung: it is worn in the hand, in slot 2 only.
bool neverCarried(uint32_t weapon) { return BG_GetWeaponType(weapon, false) == WEAPTYPE_RIOTSHIELD; }

// Detaching and attaching both take the tag from here, so a slot's model is looked for on the tag
// it was put on.
ScrString carriedTag(int32_t slot) {
  if (slot == 0) return scr_const.tag_weapon_left;
  if (slot == 1) return scr_const.tag_shield_back;
  return scr_const.tag_inhand;
}

// Null means there is nothing to attach or detach for the slot: it is empty, or its weapon has no
// world model.
const char* carriedModel(int32_t slot, uint32_t weapon) {
  if (!weapon) return nullptr;
  if (slot == 2) return CARRIED_SHIELD_MODEL;
  const XModel* model = worldModelOf(weapon);
  return model ? XModelGetName(model) : nullptr;
}

}  // namespace

// Works out what the three slots should show, compares that with what the client record says is
// shown, and only on a difference takes the old models off and puts the new ones on.
void GScr_UpdateCarriedWeaponModels(ScrEntRef self, uint32_t) {
  GameEntity* ent = entityOf(self);
  if (!ent) return;
  if (!ent->client) {
    fail(va("entity %d is not a player", ent->number));
    return;
  }
  GameClient* client = ent->client;
  const PlayerState& ps = client->ps;
  uint32_t slots[GCLIENT_CARRIED_WEAPON_MODELS] = {};
  if (weaponShown(ps.weapon) && !neverCarried(ps.weapon)) slots[0] = ps.weapon;
  if (Scr_GetNumParam() > 0) {
    const std::string name = Scr_GetString(0);
    // "none" empties slot 0. Another name matters only when it is a riot shield, which goes to
    // slot 2; otherwise slot 0 keeps the current weapon.
    if (name == "none") {
      slots[0] = 0;
    } else {
      const uint32_t named = G_GetWeaponForName(name.c_str());
      if (BG_GetWeaponIndex(named) && neverCarried(named)) slots[2] = named;
    }
  }
  // Comes after the named shield, so an offhand weapon in use replaces it in slot 2.
  const uint32_t state = ps.weaponHands[0].weaponState;
  if (state >= WS_OFFHAND_INIT && state <= WS_OFFHAND_RELEASE && weaponShown(ps.offhandWeapon))
    slots[2] = ps.offhandWeapon;
  // Done before the loop below, which compares against slot 0 and fills only slot 1.
  if (ent->health <= 0) slots[0] = slots[2] = 0;
  // The first held weapon that can be shown, is not a riot shield and is not already in slot 0
  // takes slot 1. Without one the slot stays 0.
  for (uint32_t weapon : ps.heldWeapons) {
    if (!BG_GetWeaponIndex(weapon) || weapon == slots[0] || !weaponShown(weapon) || neverCarried(weapon)) continue;
    slots[1] = weapon;
    break;
  }
  // Calls that change nothing end here, without detaching and attaching the same models again.
  if (std::memcmp(slots, client->carriedWeaponModels, sizeof(slots)) == 0) return;
  ent->flags3 &= ~FL3_CARRIED_WEAPON_MODELS;
  // This pass reads the old weapons from the client record, so it has to finish before the next
  // loop overwrites them.
  for (int32_t slot = 0; slot < GCLIENT_CARRIED_WEAPON_MODELS; ++slot)
    if (const char* model = carriedModel(slot, client->carriedWeaponModels[slot]))
      G_EntDetach(ent, model, carriedTag(slot));
  for (int32_t slot = 0; slot < GCLIENT_CARRIED_WEAPON_MODELS; ++slot) {
    // Stored even if the attach below fails, so the same choice is not tried again until some slot
    // changes. The flag is set only when at least one model was attached.
    client->carriedWeaponModels[slot] = slots[slot];
    const char* model = carriedModel(slot, slots[slot]);
    if (model && G_EntAttach(ent, model, carriedTag(slot), false)) ent->flags3 |= FL3_CARRIED_WEAPON_MODELS;
  }
}

void GScr_GetAttachSize(ScrEntRef self, uint32_t) {
  if (GameEntity* ent = entityOf(self)) Scr_AddInt(G_EntAttachCount(ent));
}

void GScr_GetAttachModelName(ScrEntRef self, uint32_t) {
  GameEntity* ent = entityOf(self);
  int32_t slot = 0;
  if (!ent || !slotArg(ent, &slot)) return;
  Scr_AddConstString(G_ModelName(ent->attachments[slot].modelIndex));
}

void GScr_GetAttachTagName(ScrEntRef self, uint32_t) {
  GameEntity* ent = entityOf(self);
  int32_t slot = 0;
  if (!ent || !slotArg(ent, &slot)) return;
  Scr_AddConstString(ent->attachments[slot].tagName);
}

void GScr_GetAttachIgnoreCollision(ScrEntRef self, uint32_t) {
  GameEntity* ent = entityOf(self);
  int32_t slot = 0;
  if (!ent || !slotArg(ent, &slot)) return;
  Scr_AddInt(ent->attachments[slot].ignoreCollision ? 1 : 0);
}

void GScr_GetTagOrigin(ScrEntRef self, uint32_t) {
  GameEntity* ent = entityOf(self);
  if (!ent) return;
  // Shares its cache with GScr_GetTagAngles: asking for the origin and then the angles of one tag
  // in the same frame computes the bone once.
  if (const TagCache* c = tagQuery(ent)) Scr_AddVector(c->origin);
}

void GScr_GetTagAngles(ScrEntRef self, uint32_t) {
  GameEntity* ent = entityOf(self);
  if (!ent) return;
  const TagCache* c = tagQuery(ent);
  if (!c) return;
  float angles[3];
  AxisToAngles(c->axis, angles);
  Scr_AddVector(angles);
}

void GScr_GetTagIndex(ScrEntRef self, uint32_t) {
  GameEntity* ent = entityOf(self);
  if (!ent) return;
  const ScrString tag = Scr_GetConstLowercaseString(0);
  const DObj* obj = dobjOf(ent);
  if (!obj) {
    fail(va("entity %d has no model", ent->number));
    return;
  }
  uint8_t bone = DOBJ_BONE_NONE;
  // A missing tag gives -1 here, not a script error as in the position queries. The lookup does
  // not touch the tag cache.
  Scr_AddInt(DObjGetBoneIndex(obj, tag, &bone) ? bone : -1);
}

void GScr_HidePart(ScrEntRef self, uint32_t) { setPartHidden(self, true); }
void GScr_ShowPart(ScrEntRef self, uint32_t) { setPartHidden(self, false); }
void GScr_HideAllParts(ScrEntRef self, uint32_t) { setAllPartsHidden(self, true); }
void GScr_ShowAllParts(ScrEntRef self, uint32_t) { setAllPartsHidden(self, false); }

namespace {
// The skeletal object a material method works on, after its count check.
DObj* materialObject(ScrEntRef self, uint32_t count, const char* usage) {
  // Null means the caller must do nothing more. The entity is resolved before the argument count
  // is checked, so a bad reference is reported first.
  GameEntity* ent = entityOf(self);
  if (!ent || !gscr::countIs(count, usage)) return nullptr;
  DObj* obj = dobjOf(ent);
  if (!obj) fail(va("entity %d has no model", ent->number));
  return obj;
}
}  // namespace

void GScr_OverrideMaterial(ScrEntRef self, uint32_t) {
  DObj* obj = materialObject(self, 2, "USAGE: <entity> OverrideMaterial( <old material>, <new material> )");
  if (!obj) return;
  // Both names are held as own copies, so reading the second argument cannot disturb the first.
  const std::string oldName = Scr_GetString(0);
  const std::string newName = Scr_GetString(1);
  DObjReplaceMaterial(obj, oldName.c_str(), newName.c_str());
}

void GScr_OverrideMaterialImage(ScrEntRef self, uint32_t) {
  DObj* obj = materialObject(self, 3, "USAGE: <entity> OverrideMaterialImage( <material>, <image slot>, <image> )");
  if (!obj) return;
  const std::string material = Scr_GetString(0);
  const std::string slot = Scr_GetString(1);
  const std::string image = Scr_GetString(2);
  DObjReplaceMaterialTexture(obj, material.c_str(), slot.c_str(), image.c_str());
}

void GScr_ClearMaterialOverrides(ScrEntRef self, uint32_t) {
  if (DObj* obj = materialObject(self, 0, "USAGE: <entity> ClearMaterialOverrides()")) DObjClearMaterialOverrides(obj);
}

int32_t GScr_GetTagQueryCount() { return g_tagQueries; }

// Resets the query counter together with the entry, so GScr_GetTagQueryCount counts from the last
// clear.
void GScr_ClearTagCache() {
  g_tagCache = TagCache{};
  g_tagQueries = 0;
}
