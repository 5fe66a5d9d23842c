// The turret code's answers to the AI's turret use.
#include "game/g_turret.h"

#include "core/math/math_angles.h"
#include "core/math/math_vector.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "script/scr_stringlist.h"

namespace {

void notify(GameEntity* ent, const char* name) {
  const ScrString s = ScrString_Intern(name, 0);
  Scr_Notify(ent, s, 0);
  ScrString_RemoveRefToString(s);
}

bool inside(float value, const float* limits) { return value >= limits[0] && value <= limits[1]; }

}  // namespace

bool Turret_CanAimAtPoint(const GameEntity* turret, const float* point, float* outAim) {
  outAim[0] = outAim[1] = 0.0f;
  const TurretInfo* info = turret->turret;
  if (!info) return false;
  float dir[3], angles[3];
  Vec3Sub(point, turret->currentOrigin, dir);
  VecToAnglesSigned(dir, angles);
  outAim[0] = AngleDelta(angles[0], turret->currentAngles[0]);
  outAim[1] = AngleDelta(angles[1], turret->currentAngles[1]);
  return inside(outAim[0], info->pitchLimits) && inside(outAim[1], info->yawLimits);
}

bool Turret_CanAimAtEntity(const GameEntity* turret, const GameEntity* target, float* outAim, float* outTarget) {
  Vec3Copy(target->absMidPoint, outTarget);
  return Turret_CanAimAtPoint(turret, outTarget, outAim);
}

bool Turret_AcceptUser(const GameEntity* turret, const GameEntity* actor) {
  if (!turret->turret) return false;
  if (turret->turretOwner == actor->number + 1u) return true;
  if (turret->aiUser || (turret->turret->flags & TURRET_FLAG_AI_MANNED)) return false;
  return turret->turretOwner == 0;
}

void Turret_ResetFireState(GameEntity* turret) {
  TurretInfo* info = turret->turret;
  if (!info) return;
  info->targetHandle = 0;
  info->flags &= ~(TURRET_FLAG_TARGET_LOCKED | TURRET_FLAG_TARGET_VISIBLE);
  if (info->fireState != TURRET_FIRE_IDLE) notify(turret, "turretstatechange");
  info->fireState = TURRET_FIRE_IDLE;
  info->fireStateTime = G_GetTime();
}

void Turret_ReleaseUser(GameEntity* turret) {
  const uint8_t was = turret->aiUser;
  turret->aiUser = 0;
  if (was == 1) notify(turret, "turret_deactivate");
}
