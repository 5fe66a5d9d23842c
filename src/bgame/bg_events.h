// Events: the two rings of the player state (predictable events, which
// server and client both queue, and server-only ones), the ring of the
// entity state, and the transfer from the first to the second. The event
// numbers are one number space for the whole engine: this header holds every
// value; the code that queues an event names it from here.
#pragma once

#include <cstdint>

struct PlayerState;
struct EntityState;

// The event-name table has this many entries ("EV_NONE" to
// "EV_VEHICLE_DAMAGE_SCRIPTABLE").
inline constexpr uint32_t EV_COUNT = 180;

enum EntityEvent : uint32_t {
  EV_NONE = 0,
  EV_FOLIAGE_SOUND = 1,
  EV_STOP_WEAPON_SOUND = 2,
  EV_STANCE_FORCE_STAND = 11,
  EV_STANCE_FORCE_CROUCH = 12,
  EV_STANCE_FORCE_PRONE = 13,
  EV_STANCE_INVALID = 14,
  EV_NOAMMO = 17,
  EV_NOAMMO_FIREATTEMPT = 18,
  EV_ADSREQUIRED_FIREATTEMPT = 19,
  EV_EMPTY_OFFHAND_PRIMARY = 20,
  EV_EMPTY_OFFHAND_SECONDARY = 21,
  EV_EMP_OFFHAND = 22,
  EV_OFFHAND_END_NOTIFY = 23,
  EV_RESET_ADS = 24,
  EV_RELOAD = 25,
  EV_RELOAD_FROM_EMPTY = 26,
  EV_RELOAD_START = 27,
  EV_RELOAD_END = 28,
  EV_RELOAD_START_NOTIFY = 29,
  EV_RELOAD_ADDAMMO = 30,
  EV_RAISE_WEAPON = 31,
  EV_FIRST_RAISE_WEAPON = 32,
  EV_PUTAWAY_WEAPON = 33,
  EV_WEAPON_ALT = 34,
  EV_WEAPON_SWITCH_STARTED = 35,
  EV_PULLBACK_WEAPON = 36,
  EV_FIRE_WEAPON_END = 37,
  EV_FIRE_WEAPON_BEGIN = 38,
  EV_FIRE_WEAPON = 39,
  EV_FIRE_WEAPON_LASTSHOT = 40,
  EV_RECHAMBER_WEAPON = 42,
  EV_EJECT_BRASS = 43,
  EV_FIRE_WEAPON_LEFT = 44,
  EV_FIRE_WEAPON_LASTSHOT_LEFT = 45,
  EV_EJECT_BRASS_LEFT = 46,
  EV_FIRE_MELEE_SWIPE = 47,
  EV_FIRE_MELEE_STAND = 48,
  EV_FIRE_MELEE_CROUCH = 49,
  EV_PREP_OFFHAND = 50,
  EV_USE_OFFHAND = 51,
  EV_USE_OFFHAND_THROWBACK = 52,
  EV_SWITCH_OFFHAND = 53,
  EV_LOWER_RIOTSHIELD = 55,
  EV_STARTDEPLOY_RIOTSHIELD = 56,
  EV_DEPLOY_RIOTSHIELD = 57,
  EV_MELEE_BLOOD = 61,
  EV_MELEE_BLOOD_STAND = 62,
  EV_MELEE_BLOOD_CROUCH = 63,
  EV_BULLET_HIT = 70,
  EV_BULLET_HIT_EXPLODE = 71,
  EV_BULLET_HIT_CLIENT_SMALL = 73,
  EV_BULLET_HIT_CLIENT_LARGE = 74,
  EV_BULLET_HIT_CLIENT_EXPLODE = 75,
  EV_BULLET_HIT_CLIENT_SMALL_FATAL = 76,
  EV_BULLET_HIT_CLIENT_LARGE_FATAL = 77,
  EV_BULLET_HIT_CLIENT_EXPLODE_FATAL = 78,
  EV_GRENADE_SUICIDE = 117,
  EV_DETONATE_BY_EMPTY_THROW = 118,
  EV_NIGHTVISION_WEAR = 120,
  EV_NIGHTVISION_REMOVE = 121,
  EV_NO_PRIMARY_GRENADE_HINT = 129,
  EV_NO_SECONDARY_GRENADE_HINT = 130,
  EV_TARGET_TOO_CLOSE_HINT = 131,
  EV_TARGET_NOT_ENOUGH_CLEARANCE_HINT = 132,
  EV_LOCKON_REQUIRED_HINT = 133,
  EV_SCUFF_STATIONARY_CROUCH = 137,
  EV_SCUFF_STATIONARY = 138,
  EV_SCUFF_CROUCH = 139,
  EV_SCUFF_RUN = 140,
  EV_SCUFF_SPRINT = 141,
  EV_FOOTSTEP_PRONE_ENTER = 142,
  EV_FOOTSTEP_PRONE_ENTER_FROM_STAND = 143,
  EV_FOOTSTEP_PRONE_EXIT = 144,
  EV_FOOTSTEP_CROUCH_ENTER = 145,
  EV_FOOTSTEP_CROUCH_EXIT = 146,
  EV_FOOTSTEP_PRONE_STOP = 147,
  EV_FOOTSTEP_PRONE = 148,
  EV_FOOTSTEP_CROUCH_WALK = 149,
  EV_FOOTSTEP_CROUCH_RUN = 150,
  EV_FOOTSTEP_WALK = 151,
  EV_FOOTSTEP_RUN = 152,
  EV_FOOTSTEP_SPRINT = 153,
  EV_JUMP = 154,
  EV_HIGHJUMP = 155,
  EV_SLAM = 156,
  EV_SLAM_LAND = 157,
  EV_LANDING_LIGHT = 158,
  EV_LANDING_MEDIUM = 159,
  EV_LANDING_HEAVY = 160,
  EV_LANDING_PAIN = 161,
  EV_MANTLE_UP_HIGH = 162,
  EV_MANTLE_UP_MEDIUM = 163,
  EV_MANTLE_UP_LOW = 164,
  EV_MANTLE_OVER_HIGH = 165,
  EV_MANTLE_OVER_MEDIUM = 166,
  EV_MANTLE_OVER_LOW = 167,
  EV_SLIDE_START = 169,
  EV_SLIDE_EASE_OUT = 170,
  EV_POWER_SLIDE = 171,
  EV_DODGE = 172,
  EV_EXO_POWER_NOT_READY = 173,
  EV_OVERHEAT_WEAPON = 174,
  EV_SV_OVERHEAT_WEAPON = 175,
  EV_VEHICLE_DAMAGE_SCRIPTABLE = 179,
};
static_assert(EV_VEHICLE_DAMAGE_SCRIPTABLE == EV_COUNT - 1);

// Queue an event with its parameter: nothing for EV_NONE; otherwise the
// slot of the ring's sequence takes it and the sequence advances. A ring
// keeps the last four; older ones are overwritten.
void BG_AddPlayerStateEvent(uint32_t event, uint32_t parm, PlayerState* ps);
void BG_AddUnpredictableEvent(uint32_t event, uint32_t parm, PlayerState* ps);
// The entity ring keeps the low 8 bits of the event.
void BG_AddEntityStateEvent(uint32_t event, uint32_t parm, EntityState* es);

// Whether an event stays with the player (never copied to the entity state).
bool BG_IsPlayerOnlyEvent(uint32_t event);

// Copies the events of both player rings queued since the last transfer to
// the entity ring, skipping the player-only ones, and marks them sent. When
// more than a ring holds were queued since the last transfer, only the ones
// the ring still holds are sent, each once. Afterwards the entity state's
// word after stateByte is cleared.
void BG_PlayerStateToEntityStateEvents(PlayerState* ps, EntityState* es);
