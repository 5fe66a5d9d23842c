// The physics operations effects, glass and dynamic entities use in the
// shape they ask for, over the engine's own object, collision and joint
// operations, and the preset fields they read.
#pragma once

#include <cstdint>

struct GlassSystem;

#include "physics/engine/phys_collision.h"
#include "physics/engine/phys_joint.h"
#include "physics/engine/phys_object.h"

// The object's collision replaced by a box, or a cylinder about z, of the
// bounds; restore is 1 for an object being restored.
void Phys_ObjSetBoxCollision(PhysWorldId world, PhysObjHandle h, const PhysBounds* bounds, int32_t restore);
void Phys_ObjSetCylinderCollision(PhysWorldId world, PhysObjHandle h, const PhysBounds* bounds, int32_t restore);
// The object's collision replaced by a slab of the convex hull of the glass
// slot's outline, its definition's half thickness either side of the
// piece's plane; a slot without usable geometry (not live, past the pool,
// an outline without area) gets a box of the outline's extent instead.
void Phys_ObjSetGlassShape(PhysWorldId world, PhysObjHandle h, const GlassSystem* system, uint32_t slot,
                           int32_t restored);
// A hinge of body (to second, 0: the world) about the world axis through
// anchor, with its friction torque and angle limits in radians; 0 when the
// library refuses it. The motor argument is unused (0).
PhysJointHandle Phys_HingeCreate(PhysWorldId world, PhysObjHandle body, PhysObjHandle second, const float* anchor,
                                 const float* axis, float motor, float friction, float lower, float upper);

// What dynamic entities read of a preset: the bullet and explosion force
// scales, the explosion spread and whether it collides as a cylinder.
float Phys_PresetBulletForceScale(const PhysPreset* preset);
float Phys_PresetExplosionForceScale(const PhysPreset* preset);
float Phys_PresetExplosionSpreadScale(const PhysPreset* preset);
bool Phys_PresetUsesCylinder(const PhysPreset* preset);
