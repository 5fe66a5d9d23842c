// Impacts beside the ordinary bullet hits: a beam weapon's impact reported
// by an entity event, the world hit of the player's own beam trace, a
// bullet's hit on a character (the client-hit events 73 to 78), and the
// reaction that follows each bullet path on the client (physics pushes,
// dynamic-entity damage and, for explosive bullets, a small explosion).
// Main thread only.
#pragma once

#include <cstdint>

struct CgImpactRequest;
struct TraceResult;

// Hit flags of a character hit: bit 0 the head, bit 2 an exit impact, bit 7
// a hit on the player, who hears the flesh sound.
inline constexpr uint8_t CG_HIT_HEAD = 0x1;
inline constexpr uint8_t CG_HIT_PLAYER_FLESH = 0x80;
// A moved script mover or vehicle carries this bookkeeping flag in the
// frame it moved.
inline constexpr uint32_t CG_ENT_MOVED_THIS_FRAME = 0x400;

struct CgBeamHit {
  int32_t attacker;   // the local player is 0
  int32_t hitEntity;  // 3998 the world, 3999 none
  uint32_t weapon;
  bool alt;
  int32_t shotValue;
  const uint8_t* shotData;  // the event's type-specific block (null: none)
  float position[3];
  float normal[3];
  int32_t surface;
  uint32_t event;
  uint8_t hitFlags;
  uint32_t extraFlags;  // 0x800: no effect and no sound
  bool bolt;
  int32_t scriptableValue;
};
// EV_BEAM_HIT and EV_BEAM_HIT_SHIELD.
void CG_BeamImpactEvent(int32_t localClientNum, const CgImpactRequest* request);
void CG_BeamImpactEffects(const CgBeamHit* hit);
// The world hit of the local player's beam trace; the effect travels with a
// script mover or vehicle that moved this frame.
void CG_BeamTraceImpact(int32_t localClientNum, int32_t attacker, int32_t hitEntity, uint32_t weapon, bool alt,
                        const float* position, const float* normal, int32_t surface, uint8_t hitFlags,
                        uint32_t extraFlags);

// EV_BULLET_HIT_CLIENT_SMALL .. EV_BULLET_HIT_CLIENT_EXPLODE_FATAL.
void CG_CharacterHitEvent(int32_t localClientNum, const CgImpactRequest* request);
void CG_CharacterHitSound(int32_t localClientNum, const float* start, const float* position, int32_t surface,
                          uint32_t event, uint8_t hitFlags);

// After each bullet path: the push of the client's physics (against the
// trace's hit when it has one, else a physics trace of its own), the
// dynamic entities' damage, and for an explosive bullet the small explosion
// of the ragdolls, the dynamic entities and the client's physics at end.
void CG_BulletViewReaction(int32_t localClientNum, int32_t attacker, uint32_t weapon, bool alt, int32_t shotValue,
                           bool explosive, int32_t hitEntity, const float* start, const float* end,
                           const TraceResult* trace);

// The bullet paths kept for the path sounds (whiz-bys): a ring of the
// newest, with the entity each one hit.
inline constexpr int32_t CG_BULLET_PATH_RECORDS = 16;
struct CgBulletPathRecord {
  float start[3];
  float end[3];
  int32_t hitEntity;
};
void CG_AddBulletPath(const float* start, const float* end, int32_t hitEntity);
// Paths recorded since the reset (the ring keeps the newest 16).
int32_t CG_GetBulletPathCount();
const CgBulletPathRecord* CG_GetBulletPathRecord(int32_t newest);  // 0 the newest; null past the kept ones
void CG_ResetBeamImpacts();
