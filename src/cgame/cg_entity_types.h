// Client entity types: after the walk has placed an entity, the handler of
// its type puts its model into the scene with a lighting origin and render
// flags and runs the type's own client behaviour (missile trails and
// ignition, turret aim and barrel spin, primary-light animation, sound
// blending, script-mover facing and brush-model linking).
#pragma once

#include <cstdint>

struct ClientEntity;

// Types 0 to 15 and their names ("ET_GENERAL" ... "ET_ACTOR_CORPSE").
inline constexpr int32_t CG_ENTITY_TYPE_COUNT = 16;
const char* CG_GetEntityTypeName(int32_t type);

// Runs the handler of the next state's type (types without one do
// nothing).
void CG_AddEntityOfType(int32_t localClientNum, ClientEntity* cent, bool addToScene, bool relink);

void CG_General(int32_t localClientNum, ClientEntity* cent, bool addToScene);
void CG_Item(int32_t localClientNum, ClientEntity* cent, bool addToScene);
void CG_Missile(int32_t localClientNum, ClientEntity* cent, bool addToScene);
void CG_ScriptMover(int32_t localClientNum, ClientEntity* cent, bool addToScene, bool relink);
void CG_SoundBlend(int32_t localClientNum, ClientEntity* cent);
void CG_PrimaryLight(int32_t localClientNum, ClientEntity* cent);
void CG_Turret(int32_t localClientNum, ClientEntity* cent, bool addToScene);

// The brush-model link: kept while the new box lies inside the stored one;
// otherwise stored grown by 16 units; exact when forced (entity reset).
inline constexpr float CG_BRUSH_LINK_PADDING = 16.0f;
void CG_UpdateBrushModelLink(int32_t entityNum, bool force);
// The stored box of an entity (centre and half extents); false when none.
bool CG_GetBrushModelLink(int32_t entityNum, float* centre, float* halfSize);
void CG_UpdateTurretPose(int32_t entityNum);
// The barrel angle a turret spins (degrees, [0, 360)).
float CG_GetTurretBarrelAngle(int32_t entityNum);
void CG_SetTurretBarrelAngle(int32_t entityNum, float angle);

// The lighting origin a handler stored for the entity.
const float* CG_GetEntityLightingOrigin(int32_t entityNum);
// Missile record flags.
inline constexpr uint32_t CG_MISSILE_TRAIL = 0x2;
inline constexpr uint32_t CG_MISSILE_LANDED = 0x10;
inline constexpr uint32_t CG_MISSILE_SECOND_FX = 0x20;
inline constexpr uint32_t CG_MISSILE_IGNITED = 0x40;

// Map start: the stored boxes, barrels and lighting origins cleared.
void CG_ResetEntityTypes();
