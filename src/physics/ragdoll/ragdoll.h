// Ragdolls: a dead character's skeleton handed to the physics world of
// ragdolls as a chain of rigid bodies joined by hinges and swivels, until
// the bodies come to rest. What a ragdoll is made of comes from three
// definitions that console commands build at start-up (from the
// configuration script "ragdoll_quillon.cfg"); the client game creates,
// shares, releases and pushes instances, and reads their pose back into the
// owner's model while drawing. Everything here runs on the main thread; the
// ragdoll world steps on the physics worker queue.
//
// Handles are an instance index + 1; 0 means none.
#pragma once

#include <cstdint>

struct DObj;
struct DObjAnimMat;

// ---- start-up and per-client set-up ----------------------------------------

// Registers the "ragdoll_" settings and commands, clears the instances and
// runs "exec ragdoll_quillon.cfg" for local client 0 (whose lines build the
// definitions). The client shell's start calls it once.
void Ragdoll_Register();
// Once per local client (later calls do nothing until Ragdoll_Shutdown):
// clears the instances and the definitions' bound flags.
void Ragdoll_Init(int32_t localClientNum);
// Gives back the canonical strings of every definition's bone names.
void Ragdoll_Shutdown(int32_t localClientNum);

// ---- instances ---------------------------------------------------------------

// A ragdoll of the entity's model from definition def (0 to 2). With share
// set, an instance already made for that entity is shared (its count goes
// up); with reset set the instance starts over. A hit location that the
// definition maps to a bone makes the impulse the bodies' first velocity.
// 0 when the definition does not bind, too many ragdolls simulate, or no
// instance is free.
int32_t Ragdoll_Create(int32_t localClientNum, int32_t entityNum, int32_t def, bool reset, bool share,
                       int32_t hitLocation, const float* impulse);
// Drops one reference; the last one frees the instance and its bodies.
void Ragdoll_Release(int32_t handle);
// The root body's position in the current pose; written only once the
// bodies exist (state 3 or later). False when nothing was written.
bool Ragdoll_GetPosition(int32_t handle, float* out);

// ---- the frame ---------------------------------------------------------------

// The common frame stores each frame's milliseconds here.
void Ragdoll_SetFrameMsec(uint32_t msec);
// The client game's frame: advances every instance of the client and queues
// the ragdoll world's step (nothing while "ragdoll_enable" is off or the
// client is paused).
void Ragdoll_Frame(int32_t localClientNum);

// ---- pushes ------------------------------------------------------------------

// Pushes the simulating (or resting, which wake) ragdolls within outer of
// the origin, at full scale inside inner and falling off to 0 at outer; a
// zero direction pushes away from the origin. Local client 0 only.
void Ragdoll_ExplosionEvent(int32_t localClientNum, bool horizontal, const float* origin, float innerRadius,
                            float outerRadius, const float* direction, float scale, bool explodingBullet);
// Wakes the ragdolls whose root lies within radius + 70 of the point.
void Ragdoll_WakeNear(const float* point, float radius);

// ---- the owner's model ---------------------------------------------------------

// Writes the pose of every ragdoll bone (and base-lerp bone) that the mask
// asks for and no other writer has written into the model's bone matrices
// (positions relative to the client game's bone-matrix origin). Nothing
// before the bodies exist.
void Ragdoll_GetBoneMatrices(int32_t handle, DObj* obj, const uint32_t* requestedMask, DObjAnimMat* out);
// The bone controllers' step for a client entity with a ragdoll, run after
// its model's pose state is prepared and before its hierarchy is computed:
// every bone the ragdoll drives (and each base-lerp bone) that the mask
// asks for and no other writer computed gets its matrix written into the
// model's skeleton memory, expressed in the frame at frameOrigin turned by
// frameAngles (pitch, yaw, roll in degrees; null: the world's axes), and is
// marked computed and posed: the hierarchy pass keeps it, the animation
// does not pose it, and the bones below it are computed from it. Nothing
// before the bodies exist or without skeleton memory.
void Ragdoll_PoseClientEntity(int32_t handle, DObj* obj, const uint32_t* requestedMask, const float* frameOrigin,
                              const float* frameAngles);
// The server's map restart: every simulating instance builds its bodies and
// joints again where its pose stands.
void Ragdoll_RecreateAll();
