// The server game's bullets: each pellet of a shot flies from the muzzle
// along the aimed direction, spread inside a cone, and damages the first
// thing it meets; a pane of breakable glass breaks where it is hit and lets
// the bullet on. The newest shots are kept for inspection.
#pragma once

#include <cstdint>

// How far a bullet reaches.
inline constexpr float G_BULLET_RANGE = 8192.0f;
// Panes one bullet breaks and flies on through; it stops at the next.
inline constexpr int32_t G_BULLET_MAX_PANES = 4;
// Pellets of one shot at most (the weapon's pellet count is clamped).
inline constexpr int32_t G_BULLET_MAX_PELLETS = 64;
// Shots kept (the oldest drops out).
inline constexpr int32_t G_BULLET_SHOTS_KEPT = 64;

// One shot as fired: the shooter (ENTITYNUM_NONE for none), the weapon, the
// spread (degrees), the start and the unit aim direction (zero when the
// shot had none), the aimed point (start + direction x G_BULLET_RANGE) and
// the pellets fired; then what the first pellet did: where it stopped, the
// entity it hit (ENTITYNUM_WORLD for the world, ENTITYNUM_NONE for
// nothing), the damage it dealt and the panes it broke.
struct GameBulletShot {
  uint32_t shooterNum;
  uint32_t weapon;
  float spread;
  float start[3];
  float dir[3];
  float aimPoint[3];
  int32_t pellets;
  float end[3];
  uint32_t hitEntityNum;
  int32_t damage;
  int32_t panesBroken;
};

// Copies the shots kept, oldest first, into out (at most max); the count.
int32_t G_CopyBulletShots(GameBulletShot* out, int32_t max);
// Forgets the shots kept.
void G_ClearBulletShots();
