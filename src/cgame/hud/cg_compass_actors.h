// The compass's soldiers and turrets: friendly soldiers as arrows, enemies
// only as short red pings where they fire (or, with "bg_compassShowEnemies",
// as radar pings), turrets as their own icons. The client game keeps one
// record per actor slot and per turret while it processes entities and
// weapon fire; the actor pass and the turret pass draw them on the compass
// or the full map. Main thread.
#pragma once

#include <cstdint>

#include "cgame/hud/cg_compass.h"

inline constexpr int32_t CG_COMPASS_ACTOR_SLOTS = 73;
// Slots 0 to 63 sentients, 64 + n player n, 65 to 72 shared by other entities.
inline constexpr int32_t CG_COMPASS_PLAYER_SLOTS = 64;
inline constexpr int32_t CG_COMPASS_SHARED_FIRST = 65;
inline constexpr int32_t CG_COMPASS_SHARED_SLOTS = 8;
inline constexpr int32_t CG_COMPASS_TURRETS = 4;
// A record older than this is not drawn (and a shared slot is free again).
inline constexpr int32_t CG_COMPASS_ACTOR_LIFE_MS = 800;
inline constexpr int32_t CG_COMPASS_FIRE_PING_MS = 1500;  // a shot whose sound has no length
inline constexpr int32_t CG_CS_COMPASS_TURRETS = 2424;

inline constexpr uint32_t CG_COMPASS_FLAG_ENEMY = 0x1;
inline constexpr uint32_t CG_COMPASS_FLAG_HIDDEN = 0x2;
inline constexpr uint32_t CG_COMPASS_FLAG_EXCLUDED = 0x4;

// Twelve 32-bit words a record, as the compass keeps them.
struct CgCompassActorRecord {
  int32_t entityNum;
  int32_t lastUpdate;  // frame time
  float lastPos[3];
  float pingPos[3];
  float yaw;           // degrees
  int32_t pingEndTime;
  uint32_t flags;
  int32_t lastRadarPing;
};
static_assert(sizeof(CgCompassActorRecord) == 48);

struct CgCompassTurretRecord {
  int32_t entityKey;
  int32_t lastUpdate;
  int32_t eventTime;
  float origin[3];
  float prevOrigin[3];
  float yaw;  // [0, 360)
  int32_t prevEventTime;
  uint32_t friendly;
};
static_assert(sizeof(CgCompassTurretRecord) == 48);

// Null outside the local clients or the slots.
CgCompassActorRecord* CG_GetCompassActor(int32_t localClientNum, int32_t slot);
CgCompassTurretRecord* CG_GetCompassTurret(int32_t localClientNum, int32_t index);
// The entity's slot and its relation to the player (kind: 1 shared-slot
// entities, 2 players, the sentient's relation for sentients); -1 when it
// has none. Taking a shared slot claims it.
int32_t CG_CompassActorSlot(int32_t localClientNum, int32_t entityNum, int32_t* kind);

// Every record and shared-slot key cleared, and the motion tracker's records
// with them (the client game's level start).
void CG_ClearCompassActors(int32_t localClientNum);
void CG_CompassUpdateActor(int32_t localClientNum, int32_t entityNum);
void CG_CompassAddFirePing(int32_t localClientNum, int32_t entityNum, const float* origin, int32_t durationMs);
void CG_CompassUpdateTurret(int32_t localClientNum, int32_t entityNum);
void CG_CompassTurretEvent(int32_t localClientNum, int32_t entityNum);
// Configstring 2424 begins with "1".
bool CG_CompassShowsTurrets();
// The compass fade less the radar jamming (none is jammed yet).
float CG_FadeCompassActors(int32_t localClientNum, int32_t shownTime, int32_t layout);
// Friendly icon size of the layout.
void CG_CompassActorSize(int32_t layout, float* width, float* height);

void CG_CompassDrawActors(const CgOwnerDrawArgs& a, int32_t layout);
void CG_CompassDrawTurrets(const CgOwnerDrawArgs& a, int32_t layout);
