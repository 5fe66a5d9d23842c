// The networked state of an entity and the trajectories in it: what the
// server sends to the client for every moving thing, including players.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wpadded"

// A position or angle trajectory: a start time, a duration, a base and a
// delta, interpreted by the type.
struct Trajectory {
  uint32_t trType;
  int32_t trTime;
  int32_t trDuration;
  float trBase[3];
  float trDelta[3];
};
static_assert(sizeof(Trajectory) == 36);

// Slots of the entity's event ring; the slot of an event is its sequence
// number AND (ES_EVENT_COUNT - 1).
inline constexpr int32_t ES_EVENT_COUNT = 4;
static_assert((ES_EVENT_COUNT & (ES_EVENT_COUNT - 1)) == 0, "event slots are taken by masking");
inline constexpr int32_t ES_TYPE_DATA_SIZE = 36;
inline constexpr uint32_t ES_MODEL_WORD_BRUSH = 0xffffff;

struct EntityState {
  uint8_t eType;       // 1 for a player
  uint8_t clientByte;
  uint8_t stateByte;
  uint8_t pad0;
  uint32_t eventWord;  // cleared after every event transfer
  uint32_t eFlags;
  Trajectory pos;
  Trajectory apos;
  uint32_t playerFlags;  // bit 0: ground reference entity; bit 1: high jump active
  uint32_t weapon;
  uint32_t weaponAltMode;
  uint8_t weaponFireState;
  uint8_t pad1;
  uint16_t groundEntityNum;
  int32_t eventSequence;
  uint8_t events[ES_EVENT_COUNT];
  uint32_t eventParms[ES_EVENT_COUNT];
  // What the client game reads beside the movement: the looping sound and
  // the laser, the type's own block and word, the weapon's model variant,
  // the entity numbers, the index of its brush model, light or model, the
  // model word and the local clients that see its effects.
  uint16_t loopSound;   // sound configstring index, 0 none
  uint16_t laserIndex;  // 0 none
  int32_t eventParm;
  uint8_t typeData[ES_TYPE_DATA_SIZE];  // by type; its last word is the type-data word
  uint32_t typeWord;                    // by type: a turret's user, a mover's client collision model + 1
  uint8_t weaponModelIndex;
  uint8_t renderOptions;
  int16_t number;
  uint16_t otherEntityNum;
  uint16_t index;       // brush model, primary light or model index, by type
  uint32_t modelWord;   // ES_MODEL_WORD_BRUSH: drawn from a brush model, no animated model
  uint32_t effectClientMask;  // all bits: every local client
};
static_assert(offsetof(EntityState, eventWord) == 4);
static_assert(offsetof(EntityState, loopSound) == 124);
static_assert(offsetof(EntityState, typeData) == 132);
static_assert(offsetof(EntityState, typeWord) == 168);
static_assert(offsetof(EntityState, number) == 174);
static_assert(offsetof(EntityState, modelWord) == 180);
static_assert(sizeof(EntityState) == 188);

#pragma GCC diagnostic pop

// What the shared code reads of an entity record (handler entry 5): the
// entity type in its first byte, and the entity it stands on
// (ENTITYNUM_NONE for none) as a u16 at the entity state's place. The
// client game's records begin with their entity state; the server game's
// keep the two fields at the same offsets.
inline constexpr size_t ENTITY_RECORD_GROUND_ENTITY_OFFSET = offsetof(EntityState, groundEntityNum);
uint16_t BG_EntityRecordGroundEntity(const void* record);

// Entity types the shared code tests.
inline constexpr uint8_t ET_PLAYER = 1;
inline constexpr uint8_t ET_MISSILE = 3;  // thrown weapons: grenades, throwing knives
inline constexpr uint8_t ET_VEHICLE = 9;
inline constexpr uint8_t ET_VEHICLE_COLLMAP = 10;
inline constexpr uint8_t ET_VEHICLE_CORPSE = 11;
inline constexpr uint8_t ET_VEHICLE_SPAWNER = 12;
inline constexpr uint8_t ET_ACTOR = 13;
inline constexpr uint8_t ET_ACTOR_SPAWNER = 14;
