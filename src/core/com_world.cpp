// The common world lookup and the primary-light reach test.
#include "core/com_world.h"
#include "core/hook_records.h"

#include <cmath>

namespace {

ComWorldHooks g_hooks;

float dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Within the cone of cosine c around the axis: t = d . axis against |d|.
bool insideCone(float c, float t, float distanceSquared) {
  if (t <= 0.0f) return false;
  return c * c * distanceSquared <= t * t;
}

}  // namespace

void Com_SetWorldHooks(const ComWorldHooks& hooks) { g_hooks = hooks; }

namespace {
const HookRecordRegistration COM_WORLD_HOOKS_RECORD{
    "ComWorldHooks", [] { return hookRecord(&g_hooks); },
    HOOK_MEMBERS(ComWorldHooks,
                 HOOK_NEEDED(findComMap))};
}  // namespace

ComMap* Com_GetComMap(const char* mapName) { return g_hooks.findComMap ? g_hooks.findComMap(mapName) : nullptr; }

bool Com_PrimaryLightReachesPoint(const ComPrimaryLight* light, const Vec3 point) {
  const float d[3] = {light->origin[0] - point[0], light->origin[1] - point[1], light->origin[2] - point[2]};
  const float s = dot(d, d);
  if (!(s < light->radius * light->radius)) return false;
  if (light->type == PRIMARY_LIGHT_OMNI) return true;
  const float a = light->coneCosine;
  const float b = light->wideningCosine;
  // The widened cone covers every direction.
  if (-a >= b) return true;
  const float t = dot(d, light->direction);
  if (b == 1.0f) return insideCone(a, t, s);
  // The cosine of the half angle plus the widening angle.
  const float c = a * b - std::sqrt((1.0f - a * a) * (1.0f - b * b));
  // Wider than a half space: every point in front of or beside the light is
  // inside; a point behind it can only be inside while it lies no further
  // back than the cone's edge does at the radius.
  if (c <= 0.0f) return t >= light->radius * c;
  return insideCone(c, t, s);
}
