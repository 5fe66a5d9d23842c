// Single-player entity and player methods over the state the client think
// reads and writes: the angle reference, the script's state float, the
// movement values, the entity's attached vector and weapons, its eye, and
// using an entity on behalf of another.
#include <cstdint>
#include <cstring>
#include <string>

#include "core/math/math_angles.h"
#include "core/math/math_matrix.h"
#include "core/text/com_string.h"
#include "game/builtins/gscr_pure_local.h"
#include "game/builtins/gscr_sp.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_entity.h"
#include "game/g_models.h"
#include "game/g_public.h"
#include "game/g_weapon.h"
#include "script/scr_const_strings.h"
#include "script/scr_stack.h"
#include "script/scr_stringlist.h"

using gscr::fail;

namespace {

// The player-state flag bits while the player mans a turret: a use ended
// then leaves the player in use state 2.
constexpr uint32_t USE_STATE_TURRET_FLAGS = 0x3000;
constexpr uint8_t USE_STATE_HELD = 2;

// The player the method runs on; null after the script error.
GameEntity* playerSelf(ScrEntRef self, const char* method) {
  GameEntity* ent = GetEntity(self);
  if (!ent) return nullptr;
  if (!ent->client) {
    fail(va("%s: entity %d is not a player", method, ent->number));
    return nullptr;
  }
  return ent;
}

}  // namespace

void G_GetEntityEyePos(const GameEntity* ent, float* out) {
  Axis axis;
  AnglesToAxis(ent->currentAngles, axis);
  float offset[3];
  MatrixTransformVector(ent->eyeOffset, axis, offset);
  for (int i = 0; i < 3; ++i) out[i] = ent->currentOrigin[i] + offset[i];
}

void GScr_SetPlayerAngleReference(ScrEntRef self, uint32_t) {
  GameEntity* ent = playerSelf(self, "SetPlayerAngleReference");
  if (!ent) return;
  uint16_t reference = static_cast<uint16_t>(ENTITYNUM_NONE);
  if (Scr_GetNumParam() > 0 && Scr_GetType(0) != VAR_UNDEFINED) {
    if (Scr_GetType(0) != VAR_POINTER || Scr_GetPointerType(0) != VAR_ENTITY) {
      fail("SetPlayerAngleReference: the argument must be an entity or undefined");
      return;
    }
    const GameEntity* other = Scr_GetEntity(0);
    if (!other) return;
    reference = other->number;
  }
  ent->client->angleReferenceEntNum = reference;
  ent->client->angleReferenceReset = 1;
}

void GScr_SetPlayerStateFloat(ScrEntRef self, uint32_t) {
  GameEntity* ent = playerSelf(self, "SetPlayerStateFloat");
  if (!ent) return;
  if (!gscr::countAtLeast(1, "USAGE: <player> SetPlayerStateFloat( <value> )")) return;
  ent->client->scriptStateFloat = Scr_GetFloat(0);
}

void GScr_GetClientVector(ScrEntRef self, uint32_t) {
  const GameEntity* ent = playerSelf(self, "GetClientVector");
  if (!ent) return;
  const float v[3] = {ent->client->moveVector[0], ent->client->moveVector[1], 0.0f};
  Scr_AddVector(v);
}

void GScr_SetEntityRecordVector(ScrEntRef self, uint32_t) {
  GameEntity* ent = GetEntity(self);
  if (!ent) return;
  Scr_GetVector(0, ent->attached);
}

void GScr_GetEyeOrOrigin(ScrEntRef self, uint32_t) {
  const GameEntity* ent = GetEntity(self);
  if (!ent) return;
  if (ent->physicsKind == 0) {
    Scr_AddVector(ent->currentOrigin);
    return;
  }
  float eye[3];
  G_GetEntityEyePos(ent, eye);
  Scr_AddVector(eye);
}

void GScr_GetEntityEyePosition(ScrEntRef self, uint32_t) {
  const GameEntity* ent = GetEntity(self);
  if (!ent) return;
  float eye[3];
  G_GetEntityEyePos(ent, eye);
  Scr_AddVector(eye);
}

void GScr_UseBy(ScrEntRef self, uint32_t) {
  GameEntity* ent = GetEntity(self);
  if (!ent) return;
  GameEntity* other = Scr_GetEntity(0);
  if (!other) return;
  // A player already using the entity lets go of it instead.
  if (GameClient* client = other->client;
      client && client->useState != 0 && EntHandle_GetEnt(client->turretHandle) == ent) {
    client->useState = (client->ps.eFlags & USE_STATE_TURRET_FLAGS) != 0 ? USE_STATE_HELD : 0;
    return;
  }
  Scr_AddEntity(other);
  Scr_Notify(ent, scr_const.trigger, 1);
  // The notify may have freed either entity.
  if (!ent->inUse || !other->inUse) return;
  if (const EntityHandler* row = G_GetEntityHandler(ent->handler); row->use) row->use(ent, other, other);
}

void GScr_SetAttachedWeapons(ScrEntRef self, uint32_t) {
  GameEntity* ent = GetEntity(self);
  if (!ent) return;
  const uint32_t count = Scr_GetNumParam();
  if (count % 2 != 0 || count > 2 * GENT_ATTACHED_WEAPON_SLOTS) {
    fail("USAGE: SetAttachedWeapons( [<weapon>, <tag>] ... ) with at most 4 pairs");
    return;
  }
  for (int32_t i = 0; i < GENT_ATTACHED_WEAPON_SLOTS; ++i) {
    ent->attachedWeapons[i] = 0;
    ScrString_Set(&ent->attachedWeaponTags[i], 0);
  }
  for (uint32_t pair = 0; pair < count / 2; ++pair) {
    const std::string name = Scr_GetString(2 * pair);
    ent->attachedWeapons[pair] = name.empty() ? 0 : G_GetWeaponForName(name.c_str());
    ScrString_Set(&ent->attachedWeaponTags[pair], Scr_GetConstLowercaseString(2 * pair + 1));
  }
  // The rebuild keeps the parts a script hid.
  G_DObjUpdate(ent);
}
