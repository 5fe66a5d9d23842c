// Effects: what the engine core, the asset database, the client game and
// the server use of it. The restore flag is still a recording stand-in
// (fx_standin.cpp); the client's dynamic entities are
// effects/dynent/fx_dynent.h.

#pragma once

#include <cstdint>
#include "effects/dynent/fx_dynent.h"

struct FxEffectDef;

// Clears the effects system's restore flag bit.
void FX_ClearRestoreFlag();
// The effect definition of that name (the default definition when it is not
// loaded; null only before the database started).
const FxEffectDef* FX_Register(const char* name);
// What the asset database calls around zone changes (the database thread,
// or the main thread during loads); each does nothing before the system
// starts. Everything queued so far takes effect:
void FX_SyncBeforeZoneChange();
// Kills every live root effect and keeps it for the restart.
void FX_KillEffectsForReload();
// Kills (and keeps for the restart) the roots of every live effect of that
// definition; true when there was one.
bool FX_KillEffectsUsingDef(const FxEffectDef* def);
// Restarts the kept effects with their (possibly new) definitions.
void FX_RestartKilledEffects();

// ---- playing effects (any thread; effects/fx_spawn.cpp) ----
// Each queues one request on the client's effect system; nothing is queued
// while "fx_enable" is off. Axis rows: forward, left, up. Plays that follow
// nothing and have no owner stop by themselves when their elements end.
void FX_PlayOrientedEffect(int32_t localClientNum, const FxEffectDef* def, int32_t msecBegin, const float* origin,
                           const float (*axis)[3]);
// Follows the entity's origin; followAxis turns it with the entity too.
void FX_PlayEntityEffect(int32_t localClientNum, const FxEffectDef* def, int32_t msecBegin, int16_t entityNum,
                         const float* origin, const float (*axis)[3], int32_t markEntnum, bool followAxis);
// Impact marks of its decals attach to markEntnum.
void FX_PlayOrientedEffectWithMarks(int32_t localClientNum, const FxEffectDef* def, int32_t msecBegin,
                                    const float* origin, const float (*axis)[3], int16_t markEntnum,
                                    bool markOption80);
// Both mark options.
void FX_PlayOrientedEffectOwnedMarks(int32_t localClientNum, const FxEffectDef* def, int32_t msecBegin,
                                     const float* origin, const float (*axis)[3]);
// Stopped through the stop-on-owner list of its owner.
void FX_PlayOrientedEffectWithOwner(int32_t localClientNum, const FxEffectDef* def, int32_t msecBegin,
                                    const float* origin, const float (*axis)[3], uint16_t ownerEntnum,
                                    uint8_t ownerSlot, uint8_t ownerBone);
// Moves along a trajectory (9 words: type, time, duration, base, delta)
// until trajectoryEndTime; null: none.
void FX_PlayTrajectoryEffect(int32_t localClientNum, const FxEffectDef* def, int32_t msecBegin, const float* origin,
                             const float (*axis)[3], const uint32_t* trajectory, uint32_t trajectoryEndTime);
// For game effect entity fxEntity: the entity keeps the effect's reference
// and receives the effect when it is created. False: nothing was queued.
bool FX_PlayEffectForFxEntity(int32_t localClientNum, const FxEffectDef* def, int32_t msecBegin, const float* origin,
                              const float (*axis)[3], int32_t fxEntity, uint32_t fxEntityTime);
// At a bone of an entity's model with no owner (FX_PlayBoltedEffectEx).
void FX_PlayBoltedEffect(int32_t localClientNum, const FxEffectDef* def, int32_t msecBegin, int32_t entityNum,
                         uint32_t boneIndex, bool killOnLoss);
// At a bone of an entity's model (1023: the entity's origin), with an
// owner; follows the bone when the definition needs it (trails, elements in
// the effect's frame), else plays once where the bone is. Dropped when the
// bone cannot be placed. killOnLoss kills it when the bone's owner goes.
void FX_PlayBoltedEffectEx(int32_t localClientNum, const FxEffectDef* def, int32_t msecBegin, int32_t entityNum,
                           uint32_t boneIndex, uint16_t ownerEntnum, uint8_t ownerSlot, bool killOnLoss);
void FX_PlayBoltedEffectWithOwner(int32_t localClientNum, const FxEffectDef* def, int32_t msecBegin,
                                  int32_t entityNum, uint32_t boneIndex, uint16_t ownerEntnum, uint8_t ownerSlot);

// ---- the frame's beams (tracers, lasers): effects/fx_beam.h ----
#include "effects/fx_beam.h"

// ---------------------------------------------------------------------------
// What the client shell, the client game and the server use of effects.
// The bolted effects' stops are real (fx_bolted.cpp); the rest is still a
// recording stand-in (fx_client_standin.cpp): every call is recorded with
// its arguments, bone matrices are what the tests set and the effect volumes
// let everything through (visibility 1). The client's dynamic entities are
// effects/dynent/fx_dynent.h.
// ---------------------------------------------------------------------------

struct XModel;

// What the bolted effects of an entity were attached to before its model
// changed.
struct FxBoltedEffectsRecord {
  const XModel* oldModel;
  int32_t brushFlag;
  int32_t brushIndex;
  int32_t boneCount;
};

void FX_ReleaseEntityEffects(int32_t localClientNum, int32_t entityNum);
void FX_CollectBoltedEffects(FxBoltedEffectsRecord* record, const XModel* oldModel, int32_t brushFlag,
                             int32_t brushIndex);
void FX_RebindBoltedEffects(const FxBoltedEffectsRecord* record, int32_t localClientNum, int32_t entityNum,
                            const XModel* newModel, int32_t brushFlag, int32_t brushIndex);
// The effects of that definition following that bone of the entity
// (FX_PlayBoltedEffect) stop (their elements play out) or die with their
// elements at the next command flush; requests still queued are reached
// too. A play that did not follow its bone has nothing to stop.
void FX_StopBoltedEffect(int32_t localClientNum, const FxEffectDef* def, int32_t entityNum, uint32_t bone);
void FX_KillBoltedEffect(int32_t localClientNum, const FxEffectDef* def, int32_t entityNum, uint32_t bone);
// Stops at once every live effect of that definition (null: any) that
// follows the entity, whatever its bone, before the caller frees the
// entity's model; data is the caller's and unused. Returns how many
// stopped (main thread; takes the system's lock).
int32_t FX_StopEntityEffect(int32_t localClientNum, const FxEffectDef* def, int32_t entityNum, int32_t data);
// What the client game asked of bolted effects, as asked: handed to an
// observer (tests) before it is carried out (any thread; null: none).
enum FxBoltedCallKind : int32_t { FX_BOLTED_PLAY, FX_BOLTED_STOP, FX_BOLTED_KILL, FX_BOLTED_STOP_ENTITY };
struct FxBoltedCall {
  FxBoltedCallKind kind;
  int32_t localClientNum;
  const FxEffectDef* def;
  int32_t msecBegin;
  int32_t entityNum;
  uint32_t bone;
  int32_t data;
};
using FxBoltedCallObserver = void (*)(const FxBoltedCall& call);
void FX_SetBoltedCallObserver(FxBoltedCallObserver observer);
// A beam light queued for this frame.
void FX_AddLightStrip(const void* strip);
// False: the entity has no client model whose bone could be placed.
bool FX_GetBoneWorldMatrix(int32_t localClientNum, int32_t entityNum, int32_t boneIndex, float (*outAxis)[3],
                           float* outOrigin);
void FX_BulletPathEffects(int32_t system, const float* start, const float* end, const float* viewOrigin);
struct FxSprite {
  const Material* material;
  float position[3];
  float size;
  float color[4];
  float minScreenRadius;
  int32_t mode;
};
void FX_DrawSprite(const FxSprite* sprite);
// What every shatter of one client glass step shares: how many pieces break
// in the step, their summed sizes and the view they are seen from (the
// effects thin out the shards of a large break).
struct FxGlassShatterContext {
  int32_t pieceCount;
  float totalSize;
  float viewOrigin[3];
};
// The client game's map start: the client's effect system as new.
void FX_InitSystem(int32_t localClientNum);
// After FX_KillAllEffects when the client game shuts down: the system is
// zeroed (not initialised any more).
void FX_ShutdownSystem(int32_t localClientNum);
// Kills at once every live effect and reclaims it.
void FX_FreeActiveEffects(int32_t localClientNum);
// Kills every live root effect (and so its descendants), drops the pending
// requests and reclaims what died; nothing before FX_InitSystem.
void FX_KillAllEffects(int32_t localClientNum);
void Mark_ClearAll();
// The visibility (0..1) through the effect volumes between two points, for
// the local client of the last visibility-list swap (the server thread).
float FX_GetServerVisibility(const float* start, const float* end);

// ---- the client's effects in a save game ----
struct MemFile;
inline constexpr uint32_t FX_SYSTEM_VERSION = 8;
inline constexpr uint32_t FX_SYSTEM_BUFFERS_VERSION = 8;
// Writes the effect system's block once the queued requests and command
// lists are flushed: the definitions by name, the system record and its
// pools as images, the physics objects of physics-driven model elements.
void FX_SaveSystem(int32_t localClientNum, MemFile* file);
// Reads the block back over the live system. Fatal (Sys_Error): a version
// other than this build's ("Invalid save file (FX_SYSTEM_VERSION
// mismatch)", "... BUFFERS ..."), a busy system lock, a physics flag that
// changed since the save, state that does not fit the pools
// ("GAME_ERR_SAVEGAME_BAD"). Effects whose definition is not in the saved
// table are killed and reclaimed at the end.
void FX_RestoreSystem(int32_t localClientNum, MemFile* file);

// Removes the effect entity a script reference of class 5 names (its low
// 16 bits the effect entity's number).
void FX_DeleteEffectEntity(uint32_t scriptRef);

// ---- worker jobs and what the renderer asks of the effects ----
#include <atomic>

#include "renderer/front/r_workers.h"

// The records of the effects' worker queues, each the queue's size. Passes
// 0, 2 and 4 start with the fields the renderer's stage test reads.
struct FxPass0Cmd {
  WorkerFxStageHeader stage;
  uint8_t rest[24];
};
struct FxPass2Cmd {
  WorkerFxStageHeader stage;
  uint8_t rest[80];
};
struct FxPass4Cmd {
  WorkerFxStageHeader stage;
  uint8_t rest[104];
};
// Pass 5 for one part of the effects: the command that brings *remaining
// to 0 queues the three vertex jobs.
struct FxPass5Cmd {
  void* system;
  std::atomic<int32_t>* remaining;
  // The ring position the four instances take effects from (null: each
  // instance walks every effect).
  std::atomic<uint32_t>* cursor;
  // What the vertex passes queued by the last instance draw ahead of the
  // effects: the frame's FxBeamList and FxLineQuadList (null: the lists
  // being filled when the pass runs).
  const void* beams;
  const void* lineQuads;
  uint8_t rest[8];
};
// The record of the three vertex passes (an FxDrawJob's first words).
struct FxVertsCmd {
  void* system;
  const void* beams;
  const void* lineQuads;
  uint8_t rest[72];
};
static_assert(sizeof(FxPass0Cmd) == 48 && sizeof(FxPass2Cmd) == 104 && sizeof(FxPass4Cmd) == 128);
static_assert(sizeof(FxPass5Cmd) == 48 && sizeof(FxVertsCmd) == 96);

// Binds the effects' jobs to their worker queues.
void FX_RegisterWorkerCmds();

// World sprites of this frame.
inline constexpr int32_t FX_MAX_HUD_SPRITES = 33;
struct FxHudSprite {
  Material* material;
  uint8_t colour[4];
  float origin[3];
  float size;
  float rotation;
  uint32_t flags;
  uint8_t pad[12];
};
static_assert(sizeof(FxHudSprite) == 48);
// False when the frame already holds FX_MAX_HUD_SPRITES.
bool FX_AddHudSprite(Material* material, const uint8_t* colour, const float* point, float size, float rotation,
                     uint32_t flags);
// The animated models of the client's active spot-light effects (0-2).
int32_t FX_GetSpotLightOwners(int32_t localClientNum, void** models);
// Shattered-glass pieces near a sphere (x, y, z, radius), at most maxCount;
// false when more would be needed.
bool Glass_GetPiecesNearSphere(const float* sphere, uint16_t* outIndices, int32_t maxCount, int32_t* outCount);
Material* Glass_GetPieceMaterial(int32_t piece);
// The piece's triangles (index triples) and vertices in world space and its
// plane normal; false when it needs more than the capacities.
bool Glass_GetPieceTriangles(int32_t piece, const float* projectionDir, uint16_t* triangles, int32_t triangleCapacity,
                             float* vertices, int32_t vertexCapacity, int32_t* outTriangleCount, float* outNormal);
// The renderer's draw-list stages: stage 2 builds the client's marks on
// glass (nothing while "fx_marks" is off or the mark meshes cannot be
// begun); stage 3 swaps the client's double-buffered sight-blocking points,
// so the visibility test reads the points this frame's sprites left.
void FX_GenerateImpactMarkSurfs(int32_t localClientNum);
void FX_SwapMarkLists(int32_t localClientNum);
void* FX_GetGlassData();
struct FxGlassParams {
  void* glassData;
  float shatteredScale;
  void* renderRecords;
};
void FX_GetGlassParams(FxGlassParams* out);
struct FxDynMarkParams {
  void* markSystem;
  bool marks;
  bool smodelMarks;
  bool entityMarks;
};
void FX_GetDynMarkParams(int32_t localClientNum, FxDynMarkParams* out);
