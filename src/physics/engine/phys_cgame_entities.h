// The rows through which the client game reaches the bodies, ragdolls and
// proxies of its entities in the client worlds. Each is there only while
// the client worlds exist (null otherwise).
#pragma once

#include <cstdint>

struct DObj;
struct MemFile;
struct XModel;

// An entity's bodies and ragdolls. Null members: no body can be made.
struct PhysClientEntityRow {
  uint64_t (*createBody)(int32_t entityNum, const float* origin, const float* angles);
  bool (*bodyPose)(uint64_t handle, float* origin, float* angles);
  // The first push of a new body: a bullet hit (trajectory 9: at the point
  // posDelta, along angDelta with its length as strength) or an impulse at
  // the centre of mass with angDelta as angular impulse (trajectory 10).
  void (*pushBody)(int32_t entityNum, uint64_t handle, uint32_t trType, const float* posDelta, const float* angDelta);
  // A ragdoll for the entity (following its animation when asked); 0: none.
  uint32_t (*createRagdoll)(int32_t entityNum, bool followAnimation);
  // The ragdoll's state (3 and up: its bodies run) and its root position.
  int32_t (*ragdollState)(uint32_t handle);
  bool (*ragdollOrigin)(uint32_t handle, float* origin);
  void (*freeRagdoll)(uint32_t handle);
  // Level save: a body's description and a ragdoll's record written, and
  // made again from them (0: refused, the load then fails).
  // (A body's save holds its description and the name of the model whose
  // collision it gets.)
  void (*saveBody)(int32_t entityNum, uint64_t handle, MemFile* file);
  uint64_t (*loadBody)(int32_t entityNum, MemFile* file);
  void (*destroyBody)(uint64_t handle);
  void (*saveRagdoll)(uint32_t handle, MemFile* file);
  uint32_t (*loadRagdoll)(int32_t entityNum, bool followAnimation, MemFile* file);
  // Pushes of a made body by the client's weapons: a bullet or melee hit at
  // a point along a unit direction with a force (the body's preset scales
  // it), the body's mass with its centre of mass and scale, and an impulse
  // at a point.
  void (*bulletImpact)(int32_t entityNum, uint64_t handle, const float* point, const float* direction, float force);
  float (*bodyMass)(uint64_t handle, float* centre, float* scale);
  void (*addImpulse)(uint64_t handle, const float* point, const float* impulse);
  // The local player's body in the client's physics world: a capsule by
  // stance (0 standing, 1 prone, 2 crouched) with its contents, or none.
  void (*playerBody)(int32_t entityNum, const float* origin, const float* velocity, int32_t stance,
                     uint32_t contents);
  void (*destroyPlayerBody)(int32_t entityNum);
  // The ragdolls' push by an explosion at origin (inner to outer radius, a
  // zero direction pushes away from it; small: an exploding bullet's).
  void (*ragdollExplosion)(int32_t localClientNum, const float* origin, float innerRadius, float outerRadius,
                           const float* direction, float scale, bool small);
  // Pushes of the physics parts of an entity's animated model (a DObj whose
  // physBones is set): a bullet on the body of one bone of one of its
  // models, and an explosion on every body in reach (flat: horizontal
  // distance; a zero direction pushes away from the origin lifted by upBias,
  // skipping pushes below minimum).
  void (*modelBulletImpact)(DObj* obj, int32_t model, int32_t bone, const float* point, const float* direction,
                            float force);
  void (*modelExplosion)(DObj* obj, bool flat, const float* origin, float innerRadius, float outerRadius,
                         const float* direction, float strength, float force, float upBias, float jitter,
                         float minimum);
};

// Where a proxy is and how fast it moves: origin, orientation (x, y, z, w),
// linear velocity (units/s) and angular velocity.
// The client worlds that hold proxies: client entities, effects, ragdolls.
inline constexpr int32_t PHYS_CLIENT_PROXY_WORLD_COUNT = 3;

struct PhysProxyPose {
  float origin[3];
  float quat[4];
  float velocity[3];
  float angularVelocity[3];
};
struct PhysClientProxyRow {
  // Create or move the entity's proxy in one world with that shape; the
  // contents become its collision category. A capsule keeps an upright
  // orientation and no spin.
  void (*setStance)(int32_t world, int32_t entityNum, const PhysProxyPose* pose, uint32_t stance, uint32_t contents);
  void (*setBrushModel)(int32_t world, int32_t entityNum, const PhysProxyPose* pose, uint16_t brushModel,
                        uint32_t contents);
  void (*setModel)(int32_t world, int32_t entityNum, const PhysProxyPose* pose, const XModel* model,
                   uint32_t contents);
  void (*destroy)(int32_t world, int32_t entityNum);
  // The entity's proxies in every client world.
  void (*destroyAll)(int32_t entityNum);
};

const PhysClientEntityRow* Phys_GetClientEntityRow();
const PhysClientProxyRow* Phys_GetClientProxyRow();
