// Actors (entity type 13) and their corpses (15) on the client: fading,
// height smoothing, the ragdoll's origin, the reactive-motion list, the
// highlight of chosen teams, and the head-look controller that turns four
// spine and head bones and the eyes toward the entity an actor looks at,
// within per-bone limits and with an accelerating turn speed, and back when
// the look ends. The HUD draws the actors' overhead icons.
#pragma once

#include <cstdint>

struct ClientEntity;
struct FadeTimer;

// The actor's block of EntityState::typeData: its kind (4: a ragdoll that
// does not follow the animation), the height-smoothing flag, the u16 look-at
// entity (3999 none), the overhead icon index (0 none) and icon mode (2
// shows the icon).
inline constexpr int32_t CG_ACTOR_KIND_BYTE = 0;
inline constexpr int32_t CG_ACTOR_SMOOTH_BYTE = 1;
inline constexpr int32_t CG_ACTOR_LOOK_AT_OFFSET = 2;
inline constexpr int32_t CG_ACTOR_ICON_BYTE = 4;
inline constexpr int32_t CG_ACTOR_ICON_MODE_BYTE = 5;
inline constexpr uint8_t CG_ACTOR_ICON_SHOWN = 2;
inline constexpr int32_t CS_ACTOR_ICONS = 5359;

inline constexpr int32_t CG_HEAD_LOOK_SLOTS = 64;
inline constexpr int32_t CG_HEAD_LOOK_BONES = 4;  // lower spine, upper spine, neck, head
inline constexpr uint8_t CG_HEAD_LOOK_NO_SLOT = 255;
inline constexpr int32_t CG_HEAD_LOOK_KEEP_UPDATES = 30;
inline constexpr int32_t CG_HEAD_LOOK_FIRST_ELAPSED_MS = 17;

enum CgHeadLookState : uint8_t { CG_HEAD_LOOK_FREE, CG_HEAD_LOOK_LOOKING, CG_HEAD_LOOK_RELEASING };

struct CgHeadLookBone {
  uint8_t bone;    // 254: not looked up
  uint8_t parent;
  float position[3];    // smoothed, relative to the parent
  float restQuat[4];    // the rest rotation relative to the parent (x, y, z, w)
  float quat[4];        // the current turn (x, y, z, w) on top of the rest pose
  float speed;          // radians per update
  float angles[3];      // the bone's output angles, relative to the actor's facing
};

struct CgHeadLook {
  uint8_t state;  // CgHeadLookState
  uint8_t keep;   // updates the last target is kept while the target is behind
  uint8_t behind;
  float targetAngles[3];  // world pitch, yaw, roll
  float lastEye[3];       // world position of "tag_eye"
  int32_t lastUpdateTime;
  CgHeadLookBone bones[CG_HEAD_LOOK_BONES];
  // Beside the record: taken in this update, the owner, the last elapsed
  // time, and the eyes' angles relative to the head.
  uint8_t fresh;
  int32_t entityNum;
  int32_t lastElapsed;
  float eyeAngles[2];
  float rootAngles[3];  // the root bone's turn from its rest pose
};

// Limits (degrees) and shares of the remaining turn, per bone and axis.
struct CgHeadLookLimits {
  float limit[3];
  float share[3];
};
extern const CgHeadLookLimits cg_headLookLimits[CG_HEAD_LOOK_BONES];

void CG_Actor(int32_t localClientNum, ClientEntity* cent, bool addToScene);
void CG_ActorUpdateFade(int32_t entityNum);
void CG_ActorUpdateHeadLook(int32_t localClientNum, ClientEntity* cent);
// Turns the slot's bones for the elapsed time (ms) toward its target.
void CG_ActorHeadLookApply(CgHeadLook* look, const float* actorAngles, float elapsedMs);
void CG_ClearActorHeadLooks(int32_t localClientNum);
void CG_FreeHeadLookSlot(int32_t entityNum, uint8_t slot);
void CG_DrawActorOverheadIcons(int32_t localClientNum);
const CgHeadLook* CG_GetHeadLook(int32_t slot);

// The view's actor highlight (the scope state sets it each frame).
void CG_SetActorHighlight(bool on, int32_t colorIndex);

// What the actors ask of the AI and the HUD (recording stand-ins until the
// AI's sentients and the HUD reach the client: cg_actors_standin.cpp).
bool CG_GetActorTeam(int32_t entityNum, int32_t* sentient, int32_t* team);
void CG_HudFadeColorStep(const float* color, float frameFraction, float fraction, float* out);
void CG_HudUpdateActorMarker(int32_t localClientNum, int32_t entityNum);
