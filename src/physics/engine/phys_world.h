// Physics worlds of the engine: a fixed table of 104 worlds, each bound to
// one world of the rigid-body library, named by index everywhere. The index
// says what a world is for, how much it holds and how it steps. This header
// is the worlds' interface: start-up and shutdown, creation of the client
// and server worlds, the per-world lock, and the physics frame (running a
// world up to a target time, and the fraction with which readers blend the
// last two steps).
#pragma once

#include <cstdint>

using PhysWorldId = int32_t;

// World indices. Worlds below PHYS_ID_SERVER are the client worlds, made
// and destroyed together.
inline constexpr PhysWorldId PHYS_ID_CLIENT_ENTS = 0;  // client dynamic entities and client game objects
inline constexpr PhysWorldId PHYS_ID_EFFECTS = 1;      // objects of effects, marks, vector fields
inline constexpr PhysWorldId PHYS_ID_RAGDOLLS = 2;
inline constexpr PhysWorldId PHYS_ID_MODEL_FIRST = 3;  // one private world per animated-model physics slot
inline constexpr int32_t PHYS_MODEL_WORLD_COUNT = 100;
inline constexpr PhysWorldId PHYS_ID_SERVER = 103;     // server entities, movers, items, physics vehicles
inline constexpr int32_t PHYS_ID_COUNT = 104;
static_assert(PHYS_ID_MODEL_FIRST + PHYS_MODEL_WORLD_COUNT == PHYS_ID_SERVER);

// Shortest step of a world in ms: the client worlds of the worker queue
// step at least a 60 Hz frame, the model worlds any length, the server
// world whole server frames.
inline constexpr int32_t PHYS_MIN_STEP_MSEC_CLIENT = 17;
inline constexpr int32_t PHYS_MIN_STEP_MSEC_MODEL = 1;
inline constexpr int32_t PHYS_MIN_STEP_MSEC_SERVER = 50;
// A client-world step longer than 50 ms is simulated as this many seconds
// (one unit above the float nearest 0.05) while its clock still advances
// the full step, so a long frame cannot make the solver unstable.
inline constexpr float PHYS_CLIENT_MAX_STEP_SECONDS = 0.050000004f;
// Solver iterations of every step.
inline constexpr int32_t PHYS_VELOCITY_ITERATIONS = 8;
inline constexpr int32_t PHYS_POSITION_ITERATIONS = 2;

// Worker queue of the physics commands and the command it runs.
inline constexpr int32_t PHYS_WORKER_QUEUE = 0;
// Kind 1 may run while the effects' pass 5 is still pending, kind 0 waits
// for it.
struct PhysRunCmd {
  uint32_t kind;      // 1 when queued by Phys_QueueRunToTime, 0 by the effects
  PhysWorldId world;
  int32_t timeMsec;   // target time
  uint32_t unused;
};
static_assert(sizeof(PhysRunCmd) == 16);

// World callbacks of the server world (the contact listener calls them;
// body handles are the engine's, 0 for none).
using PhysGameContactCallback = void (*)(const float* position, const float* normal);
using PhysVehicleContactCallback = void (*)(uint64_t bodyB, uint64_t bodyA, const float* position,
                                            const float* normal, float impulse, float normalVelocity,
                                            uint8_t bothDynamic, uint8_t material);

// ---- start-up and shutdown ---------------------------------------------------

// Registers the settings and prepares the world table, the physics heap and
// the library's hooks. No world exists afterwards.
void Phys_Init();
// Hands effect elements their physics services (Phys_Init calls it).
void Phys_InstallEffectsHooks();
// Destroys what worlds are left and detaches the physics heap from its
// arena (engine shutdown).
void Phys_Shutdown();
// Whether Phys_Init ran and Phys_Shutdown has not.
bool Phys_IsInitialized();

// ---- worlds ------------------------------------------------------------------

// Worlds 0-102, once: a second call does nothing until they are destroyed.
void Phys_CreateClientWorlds();
void Phys_DestroyClientWorlds();
// World 103, with the server game's and the server vehicles' contact
// handlers as its callbacks.
void Phys_CreateServerWorld();
// Marks world 103 gone; destroys it unless keep is set (a level load keeps
// it to replace it itself).
void Phys_DestroyServerWorld(bool keep);
// Whether the world exists.
bool Phys_WorldExists(PhysWorldId world);
// Whether the client worlds are up (from the client's level start to its end).
bool Phys_ClientWorldsExist();

// Critical section 24 + world; recursive for the owning thread.
void Phys_LockWorld(PhysWorldId world);
void Phys_UnlockWorld(PhysWorldId world);

// ---- the physics frame -------------------------------------------------------

// Queues a run of the world to the time on the physics worker queue.
void Phys_QueueRunToTime(PhysWorldId world, int32_t timeMsec);
// The effects' step of their world (kind 0): it waits until their draw
// passes are done, so it never moves bodies that the glass update or a pass
// of the same frame is still changing.
void Phys_QueueEffectsRunToTime(PhysWorldId world, int32_t timeMsec);
// Runs the world to the time on the calling thread.
void Phys_RunToTimeNow(PhysWorldId world, int32_t timeMsec);
// The worker queue's handler: steps the world up to the command's time in at
// most two steps of at least the world's minimum step (so the world may run
// ahead of the time), then sets the interpolation fraction.
void Phys_RunToTime(const PhysRunCmd* cmd);
// The physics worker job: Phys_RunToTime on the queued record.
void Phys_RunWorldToTime(const void* record);
// Records previous states and takes exactly one step of dt seconds (the
// server frame's fixed sub-steps).
void Phys_RunFrame(PhysWorldId world, float dt);
// A target earlier than the world's previous time: lowers the fraction when
// the time still lies between the last two steps, else restarts the clock.
void Phys_ResetTime(PhysWorldId world, int32_t timeMsec);
// Returns when the physics worker queue has drained, running its commands
// on the calling thread meanwhile. Readers of worlds 0-2 call it first.
void Phys_WaitForWorkerCmds();

// The world's clock: the time of the step before the last, the time the
// last step reached, and where the last requested time lies between them.
int32_t Phys_GetPrevTime(PhysWorldId world);
int32_t Phys_GetCurTime(PhysWorldId world);
float Phys_GetFrac(PhysWorldId world);

// ---- gravity and callbacks ---------------------------------------------------

// Unit direction of gravity; (0, 0, -1) when a world is made.
void Phys_SetGravityDir(PhysWorldId world, const float* dir);
void Phys_SetClientGravityDir(const float* dir);
void Phys_SetServerGravityDir(const float* dir);
// -g times the direction, g being "phys_gravity_ragdoll" for the ragdoll
// world and "phys_gravity" otherwise.
void Phys_GetGravity(PhysWorldId world, float* out);

void Phys_SetGameContactCallback(PhysWorldId world, PhysGameContactCallback callback);
void Phys_SetVehicleContactCallback(PhysWorldId world, PhysVehicleContactCallback callback);
// The vehicle contact handler every server world gets when it is made (and
// the one made now); the vehicles, which sit above physics, install it in
// their start-up. Null: none.
void Phys_SetServerVehicleContactHandler(PhysVehicleContactCallback callback);
