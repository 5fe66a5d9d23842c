// Contact effects: the contact listener every engine world registers with
// its library world. After each step it turns the library's reports of
// touching manifolds into game consequences: it finds the surface material
// on each side of every point, calls the two bodies' contact callbacks and
// the server world's game and vehicle callbacks, has the client game play
// impact sounds in the client worlds (only for points new this step), and
// jitters bodies resting on the ground. It changes nothing of the physics.
#pragma once

#include <cstdint>

#include "physics/engine/phys_world.h"
#include "physics/library/qv_contact_listener.h"
#include "physics/library/qv_manifold.h"

class qvShape;

// Surface material that makes the server game's contact callback fire.
inline constexpr uint8_t PHYS_GAME_CONTACT_MATERIAL = 9;

class PhysContactEffects : public qvContactListener {
 public:
  PhysContactEffects() = default;
  void Report(const qvContactReport& report) override { OnContact(report); }
  void OnContact(const qvContactReport& report);
};

// One listener per world index, made at static initialisation; the handler
// knows its world by its place in the array.
PhysContactEffects* Phys_GetContactListener(PhysWorldId world);

// The material of one side of a contact point: the face, the face owning an
// edge's half-edge, or the vertex of a shared asset piece that carries
// materials; the triangle's material on a mesh; 0 otherwise. feature and
// kind are that side's, triangle the point's mesh triangle.
uint8_t Phys_GetContactMaterial(const qvShape* shape, uint8_t feature, uint8_t kind, uint32_t triangle);
