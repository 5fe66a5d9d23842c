// Hits on the local player's riot shield. The server sends a hit packed into
// a grid over the shield's view-model face; the event shakes the camera,
// rumbles the controller, plays the impact sound and queues the hit, and
// once per frame, after the view model is placed, each queued hit is traced
// against hand 0's posed view model so that the shield-hit effect sits on
// the shield as drawn. Explosions against the shield only shake and rumble.
// Main thread only.
#pragma once

#include <cstdint>

struct ClientGameState;

// Hits queued per frame; a later hit of the same frame still shakes, rumbles
// and sounds but is not queued.
inline constexpr int32_t CG_MAX_PENDING_SHIELD_HITS = 2;
inline constexpr const char* CG_RIOTSHIELD_RUMBLE = "riotshield_impact";
// The hit is moved this far along the view's forward axis for its sound.
inline constexpr float CG_SHIELD_HIT_SOUND_PUSH = 10.0f;
// The shield trace runs this far in front of and behind the hit.
inline constexpr float CG_SHIELD_TRACE_REACH = 100.0f;
inline constexpr uint32_t CG_SHIELD_TRACE_CONTENTS = 0x280E831;

struct CgPendingShieldHit {
  uint32_t packed;
  uint8_t damaged;
};
int32_t CG_GetPendingShieldHitCount(int32_t localClientNum);
const CgPendingShieldHit* CG_GetPendingShieldHit(int32_t localClientNum, int32_t index);  // null outside the queue

// The packed hit as a world point in front of the view (the view origin and
// axis of the client-game state) and its damaged flag.
void CG_ShieldHitToWorld(int32_t localClientNum, const ClientGameState* cgs, uint32_t packed, float* outPosition,
                         bool* outDamaged);
// EV_BULLET_HIT_CLIENT_SHIELD on the local client.
void CG_RiotShieldImpactEvent(int32_t localClientNum, int32_t attacker, uint32_t weapon, bool alt, int32_t surface,
                              int32_t shotValue, uint32_t packed);
// EV_EXPLOSIVE_IMPACT_ON_SHIELD and EV_EXPLOSIVE_SPLASH_ON_SHIELD.
void CG_ExplosiveImpactOnShieldEvent(int32_t localClientNum);
void CG_ExplosiveSplashOnShieldEvent(int32_t localClientNum);
// Plays the shield-hit effect of each queued hit and empties the queue.
void CG_ProcessShieldImpacts(int32_t localClientNum);
void CG_ResetShieldImpacts();
