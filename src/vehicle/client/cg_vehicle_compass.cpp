// The vehicles on the HUD's compass: each vehicle's icon from its
// definition, placed and rotated to its heading by the compass owner-draw's
// services.
#include <cmath>

#include "cgame/cg_public.h"
#include "core/dvars/dvar.h"
#include "core/hook_records.h"
#include "database/records/db_records.h"
#include "vehicle/client/cg_vehicle.h"
#include "vehicle/veh_record.h"

namespace {

// The four icon materials (primary and fallback of each kind) and the icon
// size.
constexpr size_t DEF_COMPASS_ICONS = 1512;
constexpr size_t DEF_COMPASS_ICON_WIDTH = 1544;
constexpr size_t DEF_COMPASS_ICON_HEIGHT = 1548;

const VehCompassServices* g_compass = nullptr;

// A dvar that isn't registered counts as off.
bool dvarOn(const char* name) {
  const dvar* d = Dvar_FindVar(name);
  return d && d->current.enabled;
}
// The fallback applies only when the dvar is missing; a dvar set to 0 returns 0.
float dvarValue(const char* name, float fallback) {
  const dvar* d = Dvar_FindVar(name);
  return d ? d->current.value : fallback;
}

}  // namespace

// Keeps the pointer and makes no copy, so the services must outlive their use here; null turns the
// vehicle icons off.
void CG_SetCompassServices(const VehCompassServices* services) { g_compass = services; }

namespace {
const HookRecordRegistration VEH_COMPASS_SERVICES_RECORD{
    "VehCompassServices", [] { return hookRecord(g_compass); },
    HOOK_MEMBERS(VehCompassServices,
                 HOOK_UNOWNED(mapMaterial),
                 HOOK_UNOWNED(fade),
                 HOOK_UNOWNED(compassRect),
                 HOOK_UNOWNED(worldToCompass),
                 HOOK_UNOWNED(viewYaw),
                 HOOK_UNOWNED(northYaw),
                 HOOK_UNOWNED(drawRotated))};
}  // namespace
const VehCompassServices* CG_GetCompassServices() { return g_compass; }

void CG_DrawVehiclesOnCompass(int32_t localClientNum, int32_t compassType, const float* rect, int32_t horzAlign,
                              int32_t vertAlign, const float* color, const float* clip) {
  const VehCompassServices* hud = g_compass;
  // The two yaw services are left out of this check because the heading below tests each one
  // before calling it.
  if (!hud || !hud->mapMaterial || !hud->fade || !hud->compassRect || !hud->worldToCompass || !hud->drawRotated)
    return;
  if (!hud->mapMaterial(localClientNum, compassType)) return;
  const float fade = hud->fade(localClientNum, compassType);
  if (fade == 0.0f || dvarOn("compassHideVehicles")) return;
  float compass[4];
  hud->compassRect(localClientNum, compassType, rect, compass);
  const bool clampIcons = dvarOn("compassClampIcons");
  const float size = dvarValue("compassSize", 1.0f);
  // Only compass type 0 with rotation on follows the view; otherwise north's yaw is used, or 0
  // when that service is missing.
  const float r = compassType == 0 && dvarOn("compassRotation") && hud->viewYaw ? hud->viewYaw(localClientNum)
                  : hud->northYaw                                             ? hud->northYaw(localClientNum)
                                                                              : 0.0f;
  // The alpha is the smaller of the two, not their product: colour alpha 0.8 with fade 0.5 draws
  // at 0.5.
  float drawColor[4] = {color[0], color[1], color[2], color[3] < fade ? color[3] : fade};
  for (int32_t slot = 0; slot < VEH_CLIENT_SLOTS; ++slot) {
    const VehicleClientState* st = Vehicle_GetClientStateBySlot(slot);
    const ClientEntity* cent = CG_GetEntity(st->entityNum);
    // The entity must still be a vehicle and name this slot, so a slot whose entity number now
    // belongs to something else draws nothing. The low six bits are compared: index 67 matches
    // slot 3.
    if (!CG_IsVehicleEntity(cent) || (VEH_ReadEntityNet(cent->nextState).vehicleIndex & 63) != slot) continue;
    const VehicleDef* def = Vehicle_GetClientDef(st);
    if (!def) continue;
    // An index into the four 8-byte pointers: 0 reads offsets 1512 and then 1520, 2 reads 1528 and
    // then 1536.
    const size_t pair = cent->nextState.clientByte == 2 ? 0 : 2;
    const Material* icon = VEH_ClDefRead<const Material*>(def, DEF_COMPASS_ICONS + 8 * pair);
    if (!icon) icon = VEH_ClDefRead<const Material*>(def, DEF_COMPASS_ICONS + 8 * (pair + 1));
    if (!icon) continue;
    float placed[2];
    // The call comes first in the condition because it must run even when icons are clamped: it is
    // what fills the placed offset. A false result drops the icon only with clamping off.
    if (!hud->worldToCompass(localClientNum, compassType, compass, cent->lerpOrigin, placed) && !clampIcons) continue;
    const float w = float(VEH_ClDefRead<int32_t>(def, DEF_COMPASS_ICON_WIDTH)) * size;
    const float h = float(VEH_ClDefRead<int32_t>(def, DEF_COMPASS_ICON_HEIGHT)) * size;
    // The offset counts from the compass centre, while drawing starts at the icon's corner: left
    // 100, width 80, offset 10 and icon width 16 give 100 + 40 + 10 - 8 = 142.
    const float x = compass[0] + compass[2] * 0.5f + placed[0] - w * 0.5f;
    const float y = compass[1] + compass[3] * 0.5f + placed[1] - h * 0.5f;
    float angle = r - cent->lerpAngles[1];
    // Wraps into 0..360: a reference yaw of 30 and a vehicle yaw of 90 give -60, which becomes
    // 300.
    angle = angle - 360.0f * std::floor(angle / 360.0f);
    hud->drawRotated(x, y, w, h, angle, drawColor, icon, horzAlign, vertAlign, clip);
  }
}
