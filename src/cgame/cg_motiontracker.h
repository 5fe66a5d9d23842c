// The motion tracker: a small screen on the first-person view model shows
// nearby actors as blips. A sweep ring grows from the player at a fixed
// interval; an actor it reaches in front of the player is pinged (its blip
// placed and left to fade) and the first enemy ping of a sweep sounds a
// pong whose pitch rises with closeness and with the enemies on screen.
// The screen is drawn as translucent code-mesh quads on the view model's
// three screen tags. Main thread only.
#pragma once

#include <cstdint>

struct Material;

inline constexpr int32_t CG_COMPASS_ACTORS = 73;
inline constexpr int32_t CG_MOTION_TRACKER_QUADS = 8826;
inline constexpr int32_t CG_MOTION_TRACKER_SEGMENTS = 32;
inline constexpr int32_t CG_MOTION_TRACKER_FADE_MS = 500;
inline constexpr int32_t CG_MOTION_TRACKER_ACTOR_MS = 800;
inline constexpr int32_t CG_MOTION_TRACKER_BUFFER = 0;  // the translucent code-mesh buffer
inline constexpr int32_t CG_MOTION_TRACKER_OWNER = 4;   // the claim's owner word
inline constexpr int32_t CG_MOTION_TRACKER_SOUND_ENTITY = 3998;

// One slot of the compass's actor list.
inline constexpr uint32_t CG_COMPASS_ACTOR_ENEMY = 0x1;
inline constexpr uint32_t CG_COMPASS_ACTOR_HIDDEN = 0x2;  // hidden from the tracker
struct CgCompassActor {
  int32_t lastUpdate;  // client ms, 0 none
  float pos[2];
  uint32_t flags;
};

struct CgMotionTrackerBlip {
  float distance;  // 2D
  float yaw;       // of the actor from the player, degrees
  float arcStart;  // relative to the view yaw, degrees
  float arcEnd;
  int32_t pingTime;  // client ms, 0 none
};
static_assert(sizeof(CgMotionTrackerBlip) == 20);

struct CgMotionTracker {
  int32_t active;
  int32_t changeTime;
  uint8_t pingedThisSweep;
  uint8_t pad[3];
  float aspect;  // screen width over height (1 while 0)
  CgMotionTrackerBlip blips[CG_COMPASS_ACTORS][2];  // current, previous
};

// What the tracker asks of the HUD, the view model and the weapon code.
// Every member may be null: no actors, no screen, never active.
struct CgMotionTrackerHooks {
  // The compass's 73 actor slots.
  const CgCompassActor* (*compassActors)(int32_t localClientNum);
  // The current weapon, the hands model or a custom attachment carries a
  // tracker screen.
  bool (*hasTrackerScreen)(int32_t localClientNum);
  // The player state lets the tracker run (movement flag 0x400 clear and the
  // tracker enabled).
  bool (*trackerEnabled)(int32_t localClientNum);
  // World positions of hand 0's "tag_screen_tl", "tag_screen_bl" and
  // "tag_screen_br"; false when the model or a tag is missing.
  bool (*screenTags)(int32_t localClientNum, float tl[3], float bl[3], float br[3]);
  // Hand 0's view-model entity (for the light effect on its tag).
  int32_t (*viewModelEntity)(int32_t localClientNum);
  // The pong, played with that pitch at the view origin.
  void (*playPong)(int32_t localClientNum, const float* origin, float pitch);
};
void CG_SetMotionTrackerHooks(const CgMotionTrackerHooks* hooks);  // null: none
const CgMotionTrackerHooks& CG_GetMotionTrackerHooks();

void CG_RegisterMotionTrackerDvars();
CgMotionTracker* CG_GetMotionTracker(int32_t localClientNum);  // null outside the local clients
float CG_MotionTrackerSweepFraction();

bool CG_MotionTrackerIsActive(int32_t localClientNum);
// Active, and the player state allows it.
bool CG_IsMotionTrackerShown(int32_t localClientNum);
void CG_MotionTrackerUpdate(int32_t localClientNum);
void CG_MotionTrackerSweepPings(int32_t localClientNum, float oldFraction, float newFraction);
void CG_MotionTrackerPingActor(int32_t localClientNum, int32_t slot, const float* previousPos);
void CG_MotionTrackerPing(int32_t localClientNum, int32_t slot);
int32_t CG_MotionTrackerCountVisible(int32_t localClientNum);
void CG_MotionTrackerUpdateBlipArcs(int32_t localClientNum);
void CG_MotionTrackerDraw(int32_t localClientNum);
// The media registered again on next use; local client 0's record and
// blips cleared.
void CG_MotionTrackerReset();
void CG_MotionTrackerClear(int32_t localClientNum);
// Streams the tracker's materials (registering them first).
void CG_MotionTrackerTouchMaterials(void (*touch)(const Material* material));
// Segments each live blip may draw this frame, and the rule behind it for
// a count of live blips.
int32_t CG_MotionTrackerSegmentBudget(int32_t localClientNum);
int32_t CG_MotionTrackerSegmentsPerBlip(int32_t liveBlips);
