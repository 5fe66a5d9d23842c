// Single-player functions of shots that no weapon fires: a grenade of a
// named weapon launched at a target, the end point of a spread shot, and a
// tracer drawn between two points.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bgame/bg_events.h"
#include "bgame/bg_random.h"
#include "bgame/bg_weapons.h"
#include "collision/cm_public.h"
#include "core/math/math_vector.h"
#include "core/math/sphere_tree.h"
#include "core/text/com_string.h"
#include "game/builtins/gscr_pure_local.h"
#include "game/builtins/gscr_shared.h"
#include "game/builtins/gscr_sp.h"
#include "game/g_combat.h"
#include "game/g_entity.h"
#include "game/g_events.h"
#include "game/g_public.h"
#include "game/g_weapon.h"
#include "script/scr_stack.h"

using gscr::fail;

namespace {

// Used when the script leaves the fuse out. Script fuses are in seconds, this one is already in
// milliseconds.
constexpr int32_t DEFAULT_FUSE_MS = 5000;
constexpr float SPREAD_ROLL_RANGE = 360.0f;
constexpr float SPREAD_RANGE = 8192.0f;
constexpr float RAD_PER_DEG = 3.1415927f / 180.0f;

}  // namespace

// Picks a random direction within spreadDegrees of dir and writes the point where it meets the
// plane at range along dir. Since dir is multiplied by range, it must have unit length. The end
// therefore lies slightly farther from start than range whenever the shot is off the line.
void G_BulletSpreadEnd(uint32_t* seed, float spreadDegrees, const float* start, const float* dir, float rollRange,
                       float range, float* end) {
  float right[3];
  float up[3];
  // right and up span the plane across dir, so the offsets r and u tilt the shot without changing
  // how far it goes along dir.
  PerpendicularVector(dir, right);
  Vec3Cross(right, dir, up);
  // How far off the line (as the tangent of the angle) and around it.
  const float off = std::tan(BG_RandomFloat(seed) * spreadDegrees * RAD_PER_DEG);
  // The angle is drawn first and the roll second from the same seed. Swapping the draws would give
  // another end point for the same seed.
  const float roll = BG_RandomFloat(seed) * rollRange * RAD_PER_DEG;
  const float r = off * std::cos(roll);
  const float u = off * std::sin(roll);
  // With a spread of 2 degrees and a first draw of 0.5, the shot is 1 degree off. Its tangent is
  // about 0.0175, so at a range of 8192 the end is about 143 units from the line.
  for (int i = 0; i < 3; ++i) end[i] = start[i] + range * (dir[i] + r * right[i] + u * up[i]);
}

void GScr_LaunchGrenadeAtTarget(ScrEntRef, uint32_t) {
  const uint32_t count = Scr_GetNumParam();
  if (count < 3 || count > 5) {
    fail("USAGE: LaunchGrenadeAtTarget( <weapon>, <start>, <target>, [fuse], [solve] )");
    return;
  }
  const std::string name = Scr_GetString(0);
  const uint32_t weapon = G_GetWeaponForName(name.c_str());
  if (weapon == 0) {
    fail(va("LaunchGrenadeAtTarget: unknown weapon '%s'", name.c_str()));
    return;
  }
  float start[3];
  float target[3];
  Scr_GetVector(1, start);
  Scr_GetVector(2, target);
  // The script's seconds become whole milliseconds, so 2.5 is passed on as 2500.
  const int32_t fuse = count > 3 ? gscr::saturatedInt(Scr_GetFloat(3) * 1000.0f) : DEFAULT_FUSE_MS;
  const bool solve = count > 4 ? Scr_GetInt(4) != 0 : true;
  // When no grenade comes back, nothing is pushed and the script gets no entity.
  if (GameEntity* grenade = GScr_LaunchGrenade(nullptr, start, target, nullptr, weapon, fuse, solve))
    Scr_AddEntity(grenade);
}

// The end argument gives only the direction. The result lies SPREAD_RANGE along it however near
// end is to start, and nothing is traced here, so walls do not shorten it.
void GScr_GetBulletSpreadEnd(ScrEntRef, uint32_t) {
  float start[3];
  float end[3];
  Scr_GetVector(0, start);
  Scr_GetVector(1, end);
  const float spread = Scr_GetFloat(2);
  WeaponFireParams params;
  G_InitWeaponParams(&params, 0, false, 0);
  // Muzzle and forward are filled in after the init call, so that whatever it sets in them is
  // replaced.
  std::memcpy(params.muzzle, start, sizeof(params.muzzle));
  Vec3Sub(end, start, params.forward);
  Vec3Normalize(params.forward);
  // The seed comes from the game time alone, so calls with equal arguments at the same time value
  // give the same point.
  uint32_t seed = static_cast<uint32_t>(G_GetTime());
  BG_AdvanceRandomSeed(&seed);
  float shot[3];
  G_BulletSpreadEnd(&seed, spread, params.muzzle, params.forward, SPREAD_ROLL_RANGE, SPREAD_RANGE, shot);
  Scr_AddVector(shot);
}

void GScr_BulletTracer(ScrEntRef, uint32_t) {
  float start[3];
  float end[3];
  Scr_GetVector(0, start);
  Scr_GetVector(1, end);
  // The flag counts only when exactly three arguments are given; otherwise it is off.
  const bool flag = Scr_GetNumParam() == 3 && Scr_GetInt(2) != 0;
  GameEntity* tracer = G_TempEntity(start, EV_BULLET_TRACER);
  // The far end rides in the angle trajectory's base.
  std::memcpy(tracer->apos.trBase, end, sizeof(tracer->apos.trBase));
  // s keeps its own copy of the trajectory, so this must follow the write to trBase or the copy
  // would lack the far end.
  tracer->s.apos = tracer->apos;
  tracer->s.eventParm = flag ? 1 : 0;
  tracer->s.weapon = BG_GetDefaultWeaponIndex();
}

// Writes the centres of the matching spheres to out, at most capacity of them, and returns how
// many. direction must have unit length, and coneDegrees is the full opening of the cone. When
// more points match than fit, those the tree query listed first are kept, not the nearest.
int32_t G_PointSetQuery(const float* origin, const float* direction, float radius, float coneDegrees, float (*out)[3],
                        int32_t capacity) {
  const auto* tree = static_cast<const SphereTree*>(CM_GetSphereTree());
  // Written as a negated comparison so that a NaN radius is turned away along with negative ones.
  if (!tree || !tree->nodes || tree->nodeCount <= 0 || capacity <= 0 || !(radius >= 0.0f)) return 0;
  // Every sphere within reach first (the tree may hold more than the
  // result does), then the cone keeps those in front.
  std::vector<uint32_t> ids(static_cast<size_t>(tree->sphereCount > 0 ? tree->sphereCount : 0));
  SphereTreeQuery query{{origin[0], origin[1], origin[2]}, radius, ids.data(), static_cast<int32_t>(ids.size()), 0};
  const int32_t found = SphereTree_Query(tree, &query);
  // Half the cone lies on each side of direction: a cone of 90 degrees keeps points up to 45
  // degrees off, a cosine of at least about 0.707. At 360 degrees the limit is -1, which takes in
  // every direction.
  const float minCos = std::cos(0.5f * coneDegrees * RAD_PER_DEG);
  int32_t count = 0;
  for (int32_t i = 0; i < found && count < capacity; ++i) {
    // Ids name the points: the sphere of the id gives its place.
    const SphereTreeSphere* point = nullptr;
    // This is a linear search for each id found, so the cost grows with the hits times the spheres
    // in the tree.
    for (int32_t s = 0; s < tree->sphereCount && !point; ++s)
      if (tree->spheres[s].id == ids[static_cast<size_t>(i)]) point = &tree->spheres[s];
    if (!point) continue;
    float to[3];
    Vec3Sub(point->centre, origin, to);
    const float length = Vec3Normalize(to);
    // The distance is measured to the centre, so a sphere that only reaches into the radius with
    // its edge is dropped.
    if (length > radius) continue;
    // A point exactly at the origin has no direction to compare, so it is kept whatever the cone.
    if (length > 0.0f && Vec3Dot(to, direction) < minCos) continue;
    std::memcpy(out[count++], point->centre, sizeof(out[0]));
  }
  return count;
}

void GScr_GetPointsInCone(ScrEntRef, uint32_t) {
  float origin[3];
  float direction[3];
  Scr_GetVector(0, origin);
  Scr_GetVector(1, direction);
  // The cone test compares a dot product with a cosine, which holds only for a unit vector.
  Vec3Normalize(direction);
  const float radius = Scr_GetFloat(2);
  const float cone = Scr_GetFloat(3);
  const auto points = std::make_unique<float[][3]>(G_POINT_SET_QUERY_MAX);
  const int32_t count = G_PointSetQuery(origin, direction, radius, cone, points.get(), G_POINT_SET_QUERY_MAX);
  // The array is made before the loop, so a query without hits still returns an array, an empty
  // one.
  Scr_MakeArray();
  for (int32_t i = 0; i < count; ++i) gscr::appendVector(points[i]);
}
