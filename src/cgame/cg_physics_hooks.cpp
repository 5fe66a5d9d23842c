// What the client physics worlds and the ragdolls ask of the client game:
// its time, the glass still standing, impact sounds, the render origin,
// the local player's proxy and the entities a ragdoll stands for.
#include "cgame/cg_physics_hooks.h"

#include <cstring>

#include "cgame/cg_public.h"
#include "cgame/cg_sound_sets.h"
#include "cgame/cg_view_weapon.h"
#include "physics/phys_game_hooks.h"

namespace {

constexpr uint8_t ENTITY_TYPE_PLAYER = 1;
constexpr uint8_t ENTITY_TYPE_PLAYER_2 = 13;

bool isPlayer(uint8_t type) { return type == ENTITY_TYPE_PLAYER || type == ENTITY_TYPE_PLAYER_2; }

// A player entity's own bones leave the proxy alone; otherwise the local
// player's body follows the prediction and the proxy stands where entity 0
// is, in the stance its flags give (prone bit 3, crouched bit 2).
PhysPlayerProxyState playerProxy(int32_t objEntity, PhysPlayerProxy* out) {
  if (objEntity >= 0 && isPlayer(CG_GetEntityType(0, objEntity))) return PHYS_PLAYER_PROXY_KEEP;
  CG_UpdatePlayerPhysicsBody(0);
  if (!CG_IsLocalClientActive()) return PHYS_PLAYER_PROXY_KEEP;
  const ClientEntity* cent = CG_GetEntity(0);
  if (!cent || !cent->inUse || !isPlayer(cent->currentState.eType)) return PHYS_PLAYER_PROXY_REMOVE;
  const uint32_t flags = cent->currentState.eFlags;
  out->stance = (flags & 0x8u) ? 1u : ((flags & 0x4u) ? 2u : 0u);
  std::memcpy(out->origin, cent->lerpOrigin, sizeof(out->origin));
  return PHYS_PLAYER_PROXY_PLACE;
}

bool entityPlacement(int32_t entityNum, float* origin, float* angles) {
  const ClientEntity* cent = CG_GetEntity(entityNum);
  if (!cent) return false;
  std::memcpy(origin, cent->lerpOrigin, sizeof(cent->lerpOrigin));
  std::memcpy(angles, cent->lerpAngles, sizeof(cent->lerpAngles));
  return true;
}

void addEntityFlags(int32_t entityNum, uint32_t flags) {
  if (ClientEntity* cent = CG_GetEntity(entityNum)) cent->flags |= flags;
}

}  // namespace

void CG_InstallPhysicsHooks() {
  static constexpr PhysClientGameHooks WORLDS = {
      .time = CG_CurrentTime,
      .isGlassPieceIntact = CG_IsGlassPieceIntact,
      .impactSound = CG_ScaleSpeedSound,
      .renderOrigin = CG_GetRenderOrigin,
      .playerProxy = playerProxy,
  };
  Phys_SetClientGameHooks(&WORLDS);
  static constexpr RagdollEntityHooks RAGDOLLS = {
      .placement = entityPlacement,
      .addFlags = addEntityFlags,
      .skelOrigin = CG_GetSkelOrigin,
      .boneMatrixOrigin = CG_GetBoneMatrixOrigin,
  };
  Ragdoll_SetEntityHooks(&RAGDOLLS);
}
