// What the DObj pool and the skeleton computation ask of physics bones.
// Physics sits above animation and installs the row in its start-up; with
// no row (or a null member) a DObj has no physics bones.
#pragma once

#include <cstdint>

struct DObj;

struct DObjPhysicsHooks {
  // Gives a new client DObj its physics-bone record / removes it.
  void (*create)(DObj* obj);
  void (*free)(DObj* obj);
  // The bones the DObj's physics writes (eight mask words; false for none).
  bool (*getBoneMask)(const DObj* obj, uint32_t* out);
  // With the animated matrices in obj->skel.mat: drive, step, write back.
  void (*update)(DObj* obj);
};
// Replaces the row (null: none).
void DObjSetPhysicsHooks(const DObjPhysicsHooks* hooks);
const DObjPhysicsHooks& DObjGetPhysicsHooks();
