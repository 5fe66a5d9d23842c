// The words player scripts set and read beside the player's state and
// client record: control flag words, the stance-event word, the override
// value, the map overlay, script floats and times, the view kick, the
// script's depth of field, the view and controlled-entity links; and on
// the client side a second button word, the status word and bytes, the
// linked-entity reference, the client flag word, the player's script
// fields and the client's name. One record per client, kept by the game
// and emptied at every game start.
#pragma once

#include <cstdint>

struct GameEntity;

struct PlayerScriptState {
  uint32_t controlFlagsA;
  uint32_t controlFlagsB;
  uint32_t controlFlagsC;
  uint32_t stanceEventFlags;  // PSE_*
  int16_t overrideValue;
  uint16_t overrideFlag[2];   // flag, its second half
  uint32_t mapOverlay;        // bits 0-1 overlay index, 2-6 range (0..31), 7 flag
  float playerFloatA;
  float playerFloatB;
  int32_t scriptTimeValue;    // ms
  float playerFloatField;
  int32_t playerTimer;        // level time (ms)
  int32_t viewKickAmount;
  float viewKickDir[3];
  // Depth of field: near start, near end, far start, far end, near blur,
  // far blur; and the pair of floats SetDepthOfFieldPair stores.
  float dofNearStart;
  float dofNearEnd;
  float dofFarStart;
  float dofFarEnd;
  float dofNearBlur;
  float dofFarBlur;
  float dofPair[2];
  uint16_t controlledEntityNum;  // ENTITYNUM_NONE: none
  // The view linked to an entity's tag (LinkViewToTag): the entity
  // (ENTITYNUM_NONE: none) and the tag's canonical string (a bone name its
  // model holds, so no reference of its own).
  uint16_t viewLinkEntityNum;
  uint32_t viewLinkTag;
};

// PlayerScriptState::stanceEventFlags.
inline constexpr uint32_t PSE_FORCE_STAND_EVENT = 0x4;
inline constexpr uint32_t PSE_FORCED_STAND = 0x10;
inline constexpr uint32_t PSE_BIT5 = 0x20;

inline constexpr int32_t GCLIENT_NAME_SIZE = 32;

struct GClientScriptState {
  uint32_t buttonsExtra;
  uint32_t statusFlags;  // bits 0x4 and 0x8
  uint32_t clientFlags;  // bits 0x400000 and 0x40000000 (SetClientFlagBit22/30)
  uint8_t byteInverse;
  uint8_t byteA;
  uint8_t byteB;
  uint8_t flagByte;
  uint8_t countByte;
  uint8_t attackerCount;
  uint16_t linkedEntity;  // entity number + 1; 0 none
  // The player's script fields.
  int32_t deathInvulnerableTime;
  float criticalBulletDamageDist;
  float damageMultiplier;
  int32_t lastStand;
  int32_t motionTrackerEnabled;
  char name[GCLIENT_NAME_SIZE];
};

// The records of a player entity (one with a client record whose number
// is a client's); null for any other entity.
PlayerScriptState* G_GetPlayerScriptState(const GameEntity* player);
GClientScriptState* G_GetClientScriptState(const GameEntity* player);

// The player controlling an entity (LinkToControlledEntity), or null; a
// controlled missile also carries CONTROLLER_MISSILE.
inline constexpr uint16_t CONTROLLER_MISSILE = 0x100;
GameEntity* G_GetEntityController(const GameEntity* ent);
uint16_t G_GetEntityControllerFlags(const GameEntity* ent);

// Every record emptied (each game start).
void G_ResetPlayerScriptStates();
