// What the shared weapon queries exchange with the server game's bullet
// code: its means-of-death numbers and the record of a bullet being traced.
#pragma once

#include <cstdint>

// Means of death of the damage the shared damage queries answer.
enum MeansOfDeath : int32_t {
  MOD_PISTOL_BULLET = 1,
  MOD_RIFLE_BULLET = 2,
  MOD_WEAPON = 18,  // any other weapon damage
};

// A bullet being traced: the shared impact query reads its direction and
// writes the entity it hit and the point it stops at.
struct BulletFireParams {
  float dir[3];
  uint16_t hitEntityNum;
  float impactPoint[3];
};
