// Collision of physics objects: the fixtures the engine gives its objects
// (boxes, capsules, cylinders, the pieces of a model's phys collmap, the
// pieces and meshes of the map's brush models, player-like stance capsules
// and flat slabs for glass shards), the physics world map these come from,
// the filter hook that switches off destroyed map parts, and an oriented-box
// overlap test for the game.
//
// Every fixture takes the object's friction, bounce and contents (as its
// filter mask, category all bits unless the data gives one) and a density
// of the object's mass over the volume being added, so a dynamic object
// weighs its mass whatever its shape. "restore" marks a builder run by a
// level load, which restores contacts and mass data itself.
#pragma once

#include <cstdint>

#include "physics/engine/phys_object.h"

struct PhysCollmap;
struct XModel;
struct DObj;
struct GlassShardSet;

// Box given as centre and half extents.
struct PhysBounds {
  float center[3];
  float halfSize[3];
};

// One brush model of the physics world map: a run of convex pieces and an
// optional triangle mesh. Brush model 0 is the world.
struct PhysBrushModelRec {
  int32_t firstPiece;
  uint16_t pieceCount;
  int16_t mesh;  // -1 for none
};
static_assert(sizeof(PhysBrushModelRec) == 8);

// Sides of the cylinder built for a cylinder fixture.
inline constexpr int32_t PHYS_CYLINDER_SIDES = 16;
// Rolling coefficient of every fixture the engine builds.
inline constexpr float PHYS_ROLLING_COEFFICIENT = 0.2f;
// The box a model without usable bounds is given by the model-index and
// animated-model paths, and the least half extent of the model path's box.
inline constexpr float PHYS_MODEL_FALLBACK_HALF_SIZE = 50.0f;
inline constexpr float PHYS_MODEL_MIN_HALF_SIZE = 0.001f;
// Stance capsules: radius, and the half heights of stances 1 (prone) and 2
// (crouched); any other stance stands.
inline constexpr float PHYS_STANCE_RADIUS = 15.0f;
inline constexpr float PHYS_STANCE_PRONE_HEIGHT = 15.0f;
inline constexpr float PHYS_STANCE_CROUCH_HEIGHT = 25.0f;
inline constexpr float PHYS_STANCE_STAND_HEIGHT = 35.0f;
inline constexpr float PHYS_STANCE_MIN_HALF_LENGTH = 0.001f;
// Glass shard vertices are packed in 1/32 units.
inline constexpr float PHYS_SHARD_VERTEX_SCALE = 1.0f / 32.0f;

// ---- builders (each adds fixtures; under the world lock) -----------------------

void Phys_ObjAddOrientedBox(PhysWorldId world, PhysObjHandle h, const PhysBounds* bounds, const float (*axis)[3],
                            bool restore);
void Phys_ObjAddBox(PhysWorldId world, PhysObjHandle h, const PhysBounds* bounds, bool restore);
// A capsule along axis 0, 1 or 2: radius r, half-length l of the segment.
void Phys_ObjAddCapsule(PhysWorldId world, PhysObjHandle h, int32_t axisIndex, float radius, float halfLength,
                        const float* center, bool restore);
void Phys_ObjAddCylinderAxis(PhysWorldId world, PhysObjHandle h, int32_t axisIndex, float radius,
                             float halfLength, const float* center, const float (*axis)[3], bool restore);
void Phys_ObjAddCylinder(PhysWorldId world, PhysObjHandle h, int32_t axisIndex, float radius, float halfLength,
                         const float* center, bool restore);
// About z: radius the larger half size of x and y, half-length the half z.
void Phys_ObjAddCylinderFromBounds(PhysWorldId world, PhysObjHandle h, const PhysBounds* bounds, bool restore);
// One fixture per piece; a factor k other than 1 then scales the height of
// the centre of mass.
void Phys_ObjAddCollmap(PhysWorldId world, PhysObjHandle h, const PhysCollmap* collmap, float k, bool restore);
void Phys_ObjAddBrushModelEx(PhysWorldId world, PhysObjHandle h, uint32_t brushModel, uint8_t sensor,
                             bool restore);
void Phys_ObjAddBrushModel(PhysWorldId world, PhysObjHandle h, uint32_t brushModel, bool restore);
void Phys_ObjAddShardSlab(PhysWorldId world, PhysObjHandle h, const GlassShardSet* shards, int32_t shard,
                          bool restore);
// A slab of the convex hull of the outline's points (x, y pairs in the
// body's frame), halfThickness above and below z = 0. A hull of more than
// QV_PRISM_MAX_POINTS corners drops first the corners that cut away the
// least area. False, with nothing added, when the hull has no area.
bool Phys_ObjAddConvexSlab(PhysWorldId world, PhysObjHandle h, const float (*outline)[2], int32_t count,
                           float halfThickness, bool restore);
// Moves the centre of mass to height c.z * k keeping the inertia about the
// body origin.
void Phys_ObjScaleCenterOfMassHeight(PhysWorldId world, PhysObjHandle h, float k);
// Moves the centre of mass to center (body frame) keeping the inertia about
// the body origin; nothing for a null or non-finite centre.
void Phys_ObjSetCenterOfMass(PhysWorldId world, PhysObjHandle h, const float* center);

// ---- replacing an object's collision -------------------------------------------

void Phys_ObjSetModelCollision(PhysWorldId world, PhysObjHandle h, const XModel* model, bool restore);
void Phys_ObjSetModelIndexCollision(PhysWorldId world, PhysObjHandle h, int32_t modelIndex, float k, bool restore);
// The same in the argument order the vehicle code uses.
inline void Phys_ObjSetModelCollisionScaled(int32_t modelIndex, PhysWorldId world, PhysObjHandle h, float k,
                                            bool restore) {
  Phys_ObjSetModelIndexCollision(world, h, modelIndex, k, restore);
}
void Phys_ObjSetDObjCollision(PhysWorldId world, PhysObjHandle h, const DObj* obj, bool restore);
// One of the map's physics collision maps: the pieces (and mesh) of that
// record of the current physics world map, the records numbered as the map
// numbers its brush models, with the centre of mass then moved to
// centerOfMass (body frame; null keeps where the pieces put it). Record 0
// is the world's ground and names none. False, the object's collision left
// as it was, for 0, an index the map does not have, an empty record or an
// unknown object.
bool Phys_ObjSetCollmapCollision(PhysWorldId world, PhysObjHandle h, uint32_t collmap, const float* centerOfMass,
                                 bool restore);
void Phys_ObjSetBrushModelCollision(PhysWorldId world, PhysObjHandle h, uint32_t brushModel, uint8_t sensor,
                                    bool restore);
void Phys_ObjSetStanceCapsule(PhysWorldId world, PhysObjHandle h, uint32_t stance);
void Phys_ObjSetStanceCapsuleEx(PhysWorldId world, PhysObjHandle h, uint32_t stance, bool restore);

// ---- the physics world map -------------------------------------------------------

// Makes the named map's "phys_worldmap" current, after the map's addon
// entities (whose brush models, pieces and meshes follow the map's). A null
// or empty name raises error code 1 "Phys_LoadWorld: NULL name"; data whose
// counts or indices do not hold raises error code 1 and leaves no map.
void Phys_LoadWorld(const char* name);
// Forgets the physics world map (new worlds get no world geometry).
void Phys_UnloadWorld();
// Brush models of the current physics world map (0 without one).
uint32_t Phys_GetBrushModelCount();

// ---- the game's box test ----------------------------------------------------------

// Separating-axis test of two oriented boxes, each a centre, a rotation
// whose columns are the box's axes in the world, and full sizes along them.
// Touching boxes overlap.
bool Phys_OrientedBoxesOverlap(const float* centerA, const float (*rotationA)[3], const float* sizeA,
                               const float* centerB, const float (*rotationB)[3], const float* sizeB);
