// Prone body checks: the torso and waist pitch of a body lying along the
// ground, from short traces ahead of and behind the origin, and whether a
// prone body fits at a place (the actors use the full check).
#pragma once

#include <cstdint>

#include "collision/cm_contents.h"

struct Pmove;
struct PlayerState;

// The traced shape's half size and the torso's distance from the origin.
inline constexpr float PRONE_TRACE_HALF_SIZE = 6.0f;
inline constexpr float PRONE_TORSO_DISTANCE = 18.0f;
// The waist may bend the torso-minus-waist pitch this far either way.
inline constexpr float PRONE_WAIST_BEND_MIN = -50.0f;
inline constexpr float PRONE_WAIST_BEND_MAX = 70.0f;
// Content masks of the body traces: the normal one and the alternative.
inline constexpr uint32_t PRONE_TRACE_MASK = MASK_DEAD_PLAYER_MOVE;
inline constexpr uint32_t PRONE_TRACE_MASK_ALT = MASK_PRONE_BODY_ALT;

// The torso and waist pitch (degrees, -180..180) of a body at origin facing
// yaw (turned by 180 when facing is set, the body lying behind the origin):
// each output may be null. Always true.
bool BG_ComputeProneAngles(int32_t passEntityNum, const float* origin, float size, float height, float yaw,
                           float* outTorsoPitch, float* outWaistPitch, uint8_t handler, bool altMask,
                           float feetDistance, bool facing);
// The player's use: the yaw turned part of the way toward the view, the
// feet drawn in as far as it turns; writes the movement record's prone
// pitches when pm is given.
bool BG_UpdateProneAngles(Pmove* pm, const PlayerState* ps, float yaw, uint8_t handler);
// Whether a prone body fits at origin. A body that does not fit answers
// false on the ground, and zero pitches with true in the air. outHitEntity
// (when given) gets the entity a body not yet prone would stand in.
bool BG_CheckProneValid(int32_t passEntityNum, const float* origin, float size, float height, float yaw,
                        float* outTorsoPitch, float* outWaistPitch, bool alreadyProne, bool onGround,
                        bool groundWalkable, uint8_t handler, bool altMask, float feetDistance, bool facing,
                        int32_t* outHitEntity);

// The walk and prone test of a body standing at point facing yaw: the full
// check (room to go down, the ground under the torso and the feet) against
// the bodies' alternative mask, the feet reaching `width` behind; the two
// pitches the body would lie at (current: along the ground under it,
// desired: the bend at the waist). False, with zero pitches, where a prone
// body does not fit.
bool BG_WalkCheck(int32_t passEntityNum, const float* point, float radius, float height, float yaw, float width,
                  float* outCurrentPitch, float* outDesiredPitch);
