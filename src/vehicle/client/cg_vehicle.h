// Client-side vehicles: what the client game derives from the snapshots for
// each vehicle entity (never sent back): the per-slot client record and its
// per-frame step, the bone controllers and ground contact of wheels and
// feet, the engine, tyre and event sounds, the vehicle cameras and the
// vehicle icons of the compass. Main thread only.
//
// The client game sits below the vehicles: it reaches this module through
// the hook row of cgame/cg_vehicle_hooks.h, which CG_VehicleInstallClientHooks
// installs at the vehicles' start-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bgame/bg_entity_state.h"

struct ClientEntity;
struct DObj;
struct Material;
struct MemFile;
struct VehicleDef;
struct dvar;

inline constexpr int32_t VEH_CLIENT_SLOTS = 64;
inline constexpr int32_t VEH_CLIENT_DEFS = 64;
inline constexpr int32_t VEH_CLIENT_WHEELS = 6;
// Bone caches: 254 and above mean not looked up or missing.
inline constexpr uint8_t VEH_BONE_UNKNOWN = 254;
inline constexpr uint8_t VEH_BONE_MISSING = 255;

// ---- what a vehicle entity's state carries for the client ------------------
// The vehicle's block of EntityState::typeData (the last word, the type-data
// word, is not used): the low half of the second flag word and the vehicle
// index (definition index x 64 + slot), the five part angles, the foot
// search distance in thousandths and the speed value a script set.
struct VehicleEntityNet {
  uint16_t eFlags2;
  uint16_t vehicleIndex;
  float angles[5];  // body pitch, body roll, steer, turret pitch, turret yaw
  int32_t footSearch;
  float speedValue;
};
static_assert(sizeof(VehicleEntityNet) == 32 && sizeof(VehicleEntityNet) <= ES_TYPE_DATA_SIZE - 4);
inline VehicleEntityNet VEH_ReadEntityNet(const EntityState& s) {
  VehicleEntityNet n;
  std::memcpy(&n, s.typeData, sizeof(n));
  return n;
}
inline void VEH_WriteEntityNet(EntityState* s, const VehicleEntityNet& n) { std::memcpy(s->typeData, &n, sizeof(n)); }
// The server's vehicle think folds the entity's vehicle state into it.
struct GameEntity;
void VEH_PackClientState(GameEntity* ent);
// Only the vehicle state folded into the entity state's type block.
void VEH_PackClientVehicleState(GameEntity* ent);
// Second-flag-word bits the client reads.
inline constexpr uint32_t VEH_CL_FLAG_THIRD_PERSON = 0x1;
inline constexpr uint32_t VEH_CL_FLAG_IN_AIR = 0x2;
inline constexpr uint32_t VEH_CL_FLAG_THROTTLE = 0x4;
inline constexpr uint32_t VEH_CL_FLAG_BRAKE = 0x8;
inline constexpr uint32_t VEH_CL_FLAG_ENGINE_OFF = 0x20;
inline constexpr uint32_t VEH_CL_FLAG_ALT_SOUNDS = 0x80;
inline constexpr uint32_t VEH_CL_FLAG_NO_FOOT_TRACE = 0x1000;
inline constexpr uint32_t VEH_CL_FLAG_CHASE = 0x2000;

// ---- the client record (saved byte for byte with the client's state) ------
enum VehicleEngineState : uint32_t {
  VEH_ENGINE_OFF = 0,
  VEH_ENGINE_STARTING = 1,
  VEH_ENGINE_IDLE = 2,
  VEH_ENGINE_SPEEDING_UP = 3,
  VEH_ENGINE_RUNNING = 4,
  VEH_ENGINE_SLOWING_DOWN = 5,
};
struct VehicleClientState {
  uint32_t slot;
  uint32_t defIndex;
  uint16_t entityNum;
  uint16_t pad0;
  uint32_t localClientNum;
  int32_t timeStep;        // ms of the last update
  int32_t lastUpdateTime;  // client time
  uint32_t unused;
  uint32_t stateFlags;     // the second flag word & 0x1FF
  float localVelocity[3];  // forward, left, up (units per second)
  float angularVelocity[3];
  float trackScroll;
  // audio
  float soundOrigin[3];
  uint32_t driven;
  int32_t startSoundEnd;
  int32_t spawnTime;
  int32_t fadeInLength;
  float volumeScale;
  float enginePitch;
  uint32_t engineState;  // VehicleEngineState
  int32_t speedUpEnd;
  uint32_t speedUpHold;
  float speedUpFraction;
  int32_t slowDownEnd;
  uint8_t turning;
  uint8_t pad1[3];
  int32_t nextCollisionTime;
  float lastCollisionStrength;
  uint8_t surface;
  int8_t soundTagBone;  // -2: not looked up, -1: missing
  uint8_t pad2[2];
};
static_assert(sizeof(VehicleClientState) == 132);
static_assert(offsetof(VehicleClientState, stateFlags) == 28 && offsetof(VehicleClientState, trackScroll) == 56 &&
              offsetof(VehicleClientState, soundOrigin) == 60 && offsetof(VehicleClientState, turning) == 116 &&
              offsetof(VehicleClientState, surface) == 128);
inline constexpr int32_t VEH_CLIENT_ARCHIVE_BYTES = VEH_CLIENT_SLOTS * int32_t(sizeof(VehicleClientState));
static_assert(VEH_CLIENT_ARCHIVE_BYTES == 8448);

// What the bone controllers keep of a vehicle entity beside the record, by
// slot (the client entity has no room for them).
struct VehicleClientBones {
  int16_t controllerAngles[5];  // short angles
  float footSearchDistance;     // units, -1: no foot traces
  uint8_t surface[VEH_CLIENT_WHEELS];
  uint16_t fraction[VEH_CLIENT_WHEELS];  // 0..65535
  int16_t hipAngles[VEH_CLIENT_WHEELS];
  int16_t kneeAngles[VEH_CLIENT_WHEELS];
  uint8_t partBones[4];  // tag_body, tag_turret, tag_barrel, tag_mobile_cover_upright
  uint8_t wheelBones[VEH_CLIENT_WHEELS];
  uint8_t hipBones[VEH_CLIENT_WHEELS];
  uint8_t kneeBones[VEH_CLIENT_WHEELS];
  uint8_t footFlatBones[VEH_CLIENT_WHEELS];
  uint8_t legsUpdated;
  int32_t traceCount;  // traces of the last update (for the level of detail)
};

// ---- lifecycle and the frame ----------------------------------------------
void CG_RegisterVehicleClientDvars();  // the table, then the camera and audio dvars
void CG_VehicleInit(int32_t localClientNum);
void CG_VehicleSetDef(const char* name, int32_t index);
// Puts a loaded definition into the client's table directly.
void CG_VehicleSetDefRecord(int32_t index, const VehicleDef* def);
// The track scroll of one step: grows the accumulator by the forward speed
// (or, for a tracked vehicle turning faster than it drives, the yaw rate)
// and returns the model's material time offset (0 without track scroll).
float CG_VehicleScrollTracks(VehicleClientState* state, const VehicleDef* def, int32_t clientTime);
void CG_VehicleSpawn(int32_t localClientNum, ClientEntity* cent);
void CG_VehicleResetTagCache(ClientEntity* cent);
void CG_VehicleUpdate(int32_t localClientNum, ClientEntity* cent, bool draw, bool force);
void CG_VehicleFrame(int32_t localClientNum, ClientEntity* cent);
void CG_VehicleEntityEvent(int32_t localClientNum, ClientEntity* cent, uint32_t event, uint32_t parm);
void CG_VehicleVisionSet(int32_t localClientNum);
void CG_VehicleArchiveState(MemFile* file);
void CG_VehicleArchiveCamera(MemFile* file);
// Installs the client game's vehicle hooks (the vehicles' start-up) and
// removes them.
void CG_VehicleInstallClientHooks();
void CG_VehicleRemoveClientHooks();

// ---- queries ---------------------------------------------------------------
VehicleClientState* Vehicle_GetClientState(const ClientEntity* cent);
VehicleClientState* Vehicle_GetClientStateBySlot(int32_t slot);
VehicleClientBones* Vehicle_GetClientBones(int32_t slot);
const VehicleDef* Vehicle_GetClientDef(const VehicleClientState* state);
const VehicleDef* Vehicle_GetClientDefByIndex(int32_t index);
DObj* CG_VehicleGetDObj(const ClientEntity* cent);
bool CG_IsVehicleEntity(const ClientEntity* cent);
int32_t CG_VehicleFlashTagCount(const ClientEntity* cent);
bool CG_VehiclePitchLocked(int32_t localClientNum);
bool CG_VehicleViewFlag(int32_t localClientNum);
bool CG_PlayerInVehicleFlag(int32_t localClientNum);
// The vehicle whose vision set is running (entity number, -1 none).
int32_t CG_VehicleVisionEntity();
const VehicleDef* VEH_FindVehicleDefAsset(const char* name);

// ---- bone controllers and foot contact -------------------------------------
void CG_VehicleBoneControllers(int32_t localClientNum, DObj* obj, ClientEntity* cent, bool force);
// What the client game's vehicle controller poses, from the last update
// (CgVehicleHooks::pose): the part angles and bones, "tag_mobile_cover_upright"
// as the tilt bone, each wheel's ground fraction as its compression over the
// foot search distance (-1: no suspension), and each leg's hip, knee and
// flat-foot bones as its links, turned by its hip and knee angles. False
// without a record for the entity's slot.
struct CgVehicleControl;
bool CG_VehicleGetControls(int32_t localClientNum, const ClientEntity* cent, CgVehicleControl* out);

// ---- audio -----------------------------------------------------------------
struct SoundAliasList;
void VehicleAudio_RegisterDvars();
void VehicleAudio_Init(VehicleClientState* state);
void VehicleAudio_Update(int32_t localClientNum, ClientEntity* cent, VehicleClientState* state);
void VehicleAudio_PlayCollision(int32_t localClientNum, ClientEntity* cent, float strength);
void VehicleAudio_PlayEventSound(int32_t localClientNum, ClientEntity* cent, uint32_t event);
bool VehicleAudio_PlaySoundInternal(VehicleClientState* state, const SoundAliasList* list, int32_t startOffset,
                                    float volume, float pitch, bool namedPick);
void VehicleAudio_PlayBlendedSound(VehicleClientState* state, const SoundAliasList* a, const SoundAliasList* b,
                                   float blend, int32_t startOffset, float volume);

// ---- cameras ---------------------------------------------------------------
struct VehicleCamSettings {
  float angles[3];
  float offset[3];  // forward, left, up
  float radius;
  float speedInfluence;
  float pitchTurnRate;
  float pitchClamp;
  float yawTurnRate;
  float yawClamp;
  uint32_t zOffsetMode;  // 0 World, 1 Vehicle, 2 View
};
struct VehicleCamState {
  uint32_t row;
  float angles[3];
  float offset[3];
  float freeLook[3];
  float unused[3];
  float radius;
  float fovOffset;
  float extraDistance;
  uint8_t initialised;
  uint8_t pad[3];
  float shakePhase;
};
static_assert(sizeof(VehicleCamState) == 72);
struct VehicleChaseState {
  float distance;
  float lateral;
  float vertical;
  float lastSign[3];
  int32_t lastSignChange[3];
};
// The camera's input of one frame: gamepad axes 3 and 4 (or mouse deltas).
struct VehicleCamInput {
  bool gamepad;
  float axis3, axis4;
  bool invertLook;
  float mouseDelta[2];  // pitch, yaw
};
void VehicleCam_RegisterDvars();
void VehicleCam_Reset();
void VehicleCam_LoadSettings(const VehicleDef* def);
const VehicleCamSettings* VehicleCam_GetSettings(int32_t row);
VehicleCamState* VehicleCam_GetState();
VehicleChaseState* VehicleCam_GetChaseState();
void VehicleCam_SetInput(const VehicleCamInput& input);
bool VehicleCam_UseVehicleCamera(int32_t localClientNum);
// Runs the camera of the player's vehicle: view origin out, view angles in
// and out; false when the vehicle camera is not used.
bool VehicleCam_CalcForClient(int32_t localClientNum, float* viewOrigin, float* viewAngles);
void VehicleCam_Calc(int32_t localClientNum, ClientEntity* cent, float dt, float* viewOrigin, float* viewAngles);
void VehicleCam_CalcChase(int32_t localClientNum, ClientEntity* cent, float dt, float* viewOrigin, float* viewAngles);
float VehicleCam_AddFovOffset(float fov);
// The free-look step alone (exposed for its dead zones and re-centring):
// returns whether there was input.
bool VehicleCam_FreeLookStep(const VehicleDef* def, const VehicleCamSettings& row, float speed, float dt,
                             const float* viewAngles, bool blockInput);
// The shake's blend factor f for a speed in units per second.
float VehicleCam_ShakeFactor(const VehicleDef* def, float speed);
float VehicleCam_ClampAngle(float angle, float clamp);

// ---- compass ---------------------------------------------------------------
// What the HUD's compass owner-draw provides to the vehicle icons.
struct VehCompassServices {
  const Material* (*mapMaterial)(int32_t localClientNum, int32_t compassType);
  float (*fade)(int32_t localClientNum, int32_t compassType);
  // The compass rectangle on screen (x, y, w, h) from the item rectangle.
  void (*compassRect)(int32_t localClientNum, int32_t compassType, const float* itemRect, float* out);
  // Places a world point relative to the compass centre; false when it lies
  // outside (out then holds the clamped place).
  bool (*worldToCompass)(int32_t localClientNum, int32_t compassType, const float* rect, const float* origin,
                         float* out);
  float (*viewYaw)(int32_t localClientNum);
  float (*northYaw)(int32_t localClientNum);
  void (*drawRotated)(float x, float y, float w, float h, float angle, const float* color, const Material* material,
                      int32_t horzAlign, int32_t vertAlign, const float* clip);
};
void CG_SetCompassServices(const VehCompassServices* services);
const VehCompassServices* CG_GetCompassServices();
void CG_DrawVehiclesOnCompass(int32_t localClientNum, int32_t compassType, const float* rect, int32_t horzAlign,
                              int32_t vertAlign, const float* color, const float* clip);

// ---- definition fields read by offset --------------------------------------
template <typename T>
inline T VEH_ClDefRead(const VehicleDef* def, size_t offset) {
  T value;
  std::memcpy(&value, reinterpret_cast<const uint8_t*>(def) + offset, sizeof(T));
  return value;
}
