// Lasers: a beam from a tag of a model along its forward direction up to
// what it hits, with an optional end-point effect and light strip. The map
// registers up to 32 laser assets; entities that carry a laser ask for it
// each frame (entity flag 0x10000), the view weapon draws the player's own,
// and beam local entities draw lasers between two points.
#pragma once

#include <cstddef>
#include <cstdint>

struct ClientEntity;
struct DObj;
struct FxEffectDef;
struct Material;
struct PlayerState;

// The laser asset (type 65, 152 bytes), the fields the client reads.
struct LaserDef {
  const char* name;
  const Material* material;
  const void* lightDef;  // the light strip's light definition
  const FxEffectDef* endEffect;
  const LaserDef* altLaser;  // for the player and friendly actors
  uint32_t tag;              // canonical string; 0: the default tags
  float color[3];
  float colorScale[3];
  float lightColor[3];
  float lightColorScale[3];
  float range;
  float beamWidth;
  float endPullBack;
  float widthGrowth;  // per 100 units of viewer distance
  float beamValue;
  float lightWidthScale;
  float lightStart;
  float lightEndPullBack;
  float extraLightDistance;
  uint8_t ownerRestricted;
  uint8_t nightVisionOnly;
  uint8_t beamFlags;
  uint8_t lightStrip;
  uint8_t lightNightVisionOnly;
  uint8_t rangeFromCaller;
  uint8_t rest[18];
};
static_assert(offsetof(LaserDef, tag) == 0x28);
static_assert(offsetof(LaserDef, color) == 0x2C);
static_assert(offsetof(LaserDef, range) == 0x5C);
static_assert(offsetof(LaserDef, ownerRestricted) == 0x80);
static_assert(sizeof(LaserDef) == 152);

inline constexpr int32_t CG_MAX_LASERS = 32;
inline constexpr int32_t CG_MAX_FRAME_LASERS = 96;
inline constexpr int32_t CS_LASERS = 5377;  // entries 1 to 31
// Trace masks of the view weapon's laser and of the others.
inline constexpr uint32_t CG_LASER_VIEW_MASK = 0x280E821;
inline constexpr uint32_t CG_LASER_MASK = 0x280E861;
// Contents of a hit that lengthen the light strip.
inline constexpr uint32_t CG_LASER_EXTRA_LIGHT_CONTENTS = 0x200C000;
inline constexpr float CG_LASER_MIN_LIGHT_STRIP = 4.0f;

// The light strip handed to the effects system.
struct CgLaserLightStrip {
  float start[3];
  float end[3];
  float width;
  float color[3];
  const void* lightDef;
};

void CG_RegisterLasers();
const LaserDef* CG_GetLaser(int32_t index);  // null outside the table
// One entry of the table (the map start fills them all).
void CG_SetLaser(int32_t index, const LaserDef* laser);
void CG_ClearEntityLasers();
void CG_RegisterEntityLaser(int32_t localClientNum, int32_t entityNum);
int32_t CG_GetFrameLaserCount();
const LaserDef* CG_GetLaserDef(int32_t localClientNum, const ClientEntity* cent, uint32_t laserIndex);
bool CG_GetLaserOrigin(const PlayerState* ps, const ClientEntity* cent, DObj* obj, const char* tagName,
                       float* origin, float (*axis)[3]);
void CG_DrawEntityLasers(int32_t localClientNum);
void CG_DrawViewLaser(int32_t localClientNum, const PlayerState* ps, const ClientEntity* cent, DObj* obj,
                      const float* viewOrigin, uint32_t laserIndex, float range);
void CG_DrawLaser(int32_t localClientNum, const PlayerState* ps, const ClientEntity* cent, const float* start,
                  const float (*axis)[3], const float* viewOrigin, bool light, const LaserDef* laser, float range);
void CG_DrawLaserBetween(int32_t localClientNum, const float* start, const float* end, int32_t ownerNum,
                         const LaserDef* laser, bool light);
void CG_DrawWeaponLaser(int32_t localClientNum, const float* start, const float* end, int32_t ownerNum,
                        uint32_t weapon, bool alternate);

// The frame's light strips so far (cleared with the entity lasers).
int32_t CG_GetFrameLightStrips(const CgLaserLightStrip** out);

// The trace the lasers run (the client's trace unless a test replaces it;
// null restores it).
using CgLaserTrace = void (*)(struct TraceResult* results, const float* start, const float* end, int32_t ignoreNum,
                              uint32_t contentMask);
void CG_SetLaserTrace(CgLaserTrace trace);
