// Entity events on the client: the new events of each entity's four-slot
// ring, found once per snapshot transition; temporary event entities,
// played once; and the dispatcher that turns one event into its client
// effects. The player's own (predicted) events reach the dispatcher with the
// player-event flag.
#pragma once

#include <cstdint>

struct ClientEntity;

// Event flags: bit 0 the local player's own (predicted) event. The walk
// passes CG_EVENT_FLAGS_WALK.
inline constexpr uint32_t CG_EVENT_PLAYER = 0x1;
inline constexpr uint32_t CG_EVENT_FLAGS_WALK = 0x2;
// Event entities have type CG_EVENT_ENTITY_TYPE + event.
inline constexpr uint8_t CG_EVENT_ENTITY_TYPE = 16;

// The event's name ("EV_NONE" to "EV_VEHICLE_DAMAGE_SCRIPTABLE"; a number
// past the table names itself "unknown").
const char* CG_GetEventName(uint32_t event);

// Plays the entity's ring events new since the last check (at most the
// four newest, oldest first).
void CG_CheckEntityEvents(int32_t localClientNum, ClientEntity* cent, uint32_t eventFlags);
// Plays an event entity once.
void CG_ProcessEventEntity(int32_t localClientNum, ClientEntity* cent);
// The dispatcher: the event's parameter is the state's eventParm. Event
// numbers above 179 and EV_BULLET raise the recoverable "Unknown event".
void CG_EntityEvent(int32_t localClientNum, ClientEntity* cent, uint32_t event, uint32_t eventFlags);

// The player-state replay: the event's parameter stands in the player's
// record for a dispatch with the player-event flag.
void CG_PlayPlayerStateEvent(int32_t localClientNum, int32_t entityNum, uint32_t event, uint32_t parm);

// Packed event parameters.
struct CgMovementParm {
  int32_t surface;  // 0..52; a larger field counts as 0
  int32_t flag;
  int32_t valueA;
  int32_t valueB;
};
CgMovementParm CG_UnpackMovementParm(uint32_t parm);
struct CgLandingHeavyParm {
  int32_t surface;
  int32_t strength;  // 0..31
  int32_t valueA;
  int32_t valueB;
};
CgLandingHeavyParm CG_UnpackLandingHeavyParm(uint32_t parm);
struct CgLandingPainParm {
  int32_t surface;
  int32_t percentage;  // 0..127
  bool heavy;
  int32_t valueA;
  int32_t valueB;
};
CgLandingPainParm CG_UnpackLandingPainParm(uint32_t parm);
struct CgMantleParm {
  int32_t kind;
  float fraction;  // value / 16384
  int32_t surface;
};
CgMantleParm CG_UnpackMantleParm(uint32_t parm);
// Surfaces index 53-entry tables: anything larger is the default surface 0.
int32_t CG_ClampSurface(int32_t surface);

// What the events keep beside the entity records: the landing dip, the
// stance feedback, the HUD hint, the slide surface and the grenade throw
// time of each entity.
struct CgEventState {
  int32_t landingDipStart;
  float landingDipAmount;
  int32_t stanceFeedback;  // 0 none, 3, 4 or 5
  int32_t stanceFeedbackTime;
  uint32_t stanceFeedbackWeapon;
  int32_t hudHint;
  int32_t hudHintTime;
  uint32_t hudHintWeapon;
  uint8_t slideSurface[4000];
  int32_t throwTime[4000];
};
CgEventState* CG_GetEventState();
// Map start and shutdown: everything back to 0.
void CG_ResetEventState();
