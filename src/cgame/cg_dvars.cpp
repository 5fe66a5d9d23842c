// The client game's dvar registration.
#include "cgame/cg_dvars.h"
#include "cgame/hud/cg_hudelem.h"

#include <cfloat>
#include <climits>

#include "bgame/bg_dvars.h"
#include "bgame/bg_sentry.h"
#include "cgame/cg_fov.h"
#include "cgame/cg_lens.h"
#include "cgame/cg_handoff.h"
#include "cgame/cg_mech.h"
#include "cgame/cg_tracers.h"
#include "effects/dynent/fx_dynent.h"
#include "cgame/cg_view.h"
#include "cgame/cg_start.h"
#include "cgame/cg_shellshock.h"
#include "cgame/cg_vehicle_hud.h"

// Static storage makes each pointer null at start-up. The table rows below hold the addresses of
// these fields, and registration writes through them.
CgDvars cg_dvars;

namespace {

// The tables in the header name these three constants without defining them; they are needed only
// here, where the rows are expanded with their ranges.
constexpr int32_t CG_INT_MAX = INT_MAX;
constexpr float CG_FLOAT_MAX = FLT_MAX;
// FLT_MIN is the smallest positive normal float, not the most negative one. As a lower bound it
// keeps the objective arrow's width and height above zero.
constexpr float CG_FLOAT_MIN = FLT_MIN;

// The enum dvars have a kind each because each needs its own list of value names.
enum class Kind { BOOL, INT, FLOAT, ENUM_FPS, ENUM_SOUND, ENUM_MATERIAL, STRING, COLOR, COLOR3, VEC2, VEC4 };

struct Row {
  dvar** record;
  const char* name;
  Kind kind;
  // Defaults of all kinds are kept as floats: a bool is 0 or 1, an int is converted back by intOf,
  // and unused places are 0.
  float value[4];
  float min;
  float max;
  uint32_t flags;
};

// One name gives both the field and, through #n, the console name, so renaming a row changes both
// together.
#define CG_DVAR_ROW(n, kind, a, b, c, d, lo, hi, fl) \
  {&cg_dvars.n, #n, Kind::kind, {float(a), float(b), float(c), float(d)}, float(lo), float(hi), uint32_t(fl)},
const Row FIRST_TABLE[] = {CG_DVARS_FIRST_TABLE(CG_DVAR_ROW)};
const Row SECOND_TABLE[] = {CG_DVARS_SECOND_TABLE(CG_DVAR_ROW)};
#undef CG_DVAR_ROW

// The integer rows' ranges are whole numbers; INT_MAX does not survive a
// float, so the largest maximum is mapped back.
int32_t intOf(float v) { return v >= float(INT_MAX) ? INT_MAX : int32_t(v); }

dvar* registerRow(const Row& r) {
  const float* v = r.value;
  switch (r.kind) {
    case Kind::BOOL:
      return Dvar_RegisterBool(r.name, v[0] != 0.0f, r.flags);
    case Kind::INT:
      // A maximum of INT_MAX is stored as 2147483648.0, one more than an int32_t can hold, so a
      // plain cast back would be undefined; intOf returns INT_MAX instead.
      return Dvar_RegisterInt(r.name, intOf(v[0]), intOf(r.min), intOf(r.max), r.flags);
    case Kind::FLOAT:
      return Dvar_RegisterFloat(r.name, v[0], r.min, r.max, r.flags);
    case Kind::ENUM_FPS:
      // The row's range is not used for the enum kinds; only the default index and the flags are.
      return Dvar_RegisterEnum(r.name, CG_DRAW_FPS_NAMES, intOf(v[0]), r.flags);
    case Kind::ENUM_SOUND:
      return Dvar_RegisterEnum(r.name, CG_SND_DRAW_INFO_NAMES, intOf(v[0]), r.flags);
    case Kind::ENUM_MATERIAL:
      return Dvar_RegisterEnum(r.name, CG_DRAW_MATERIAL_NAMES, intOf(v[0]), r.flags);
    case Kind::STRING:
      // The table's one string dvar.
      return Dvar_RegisterString(r.name, "movement_foliage", r.flags);
    case Kind::COLOR:
      return Dvar_RegisterColor(r.name, v[0], v[1], v[2], v[3], r.flags);
    case Kind::COLOR3:
      // Only the maximum is passed on; the row's minimum has no effect for this kind.
      return Dvar_RegisterColorVec3(r.name, v[0], v[1], v[2], r.max, r.flags);
    case Kind::VEC2:
      return Dvar_RegisterVec2(r.name, v[0], v[1], r.min, r.max, r.flags);
    case Kind::VEC4:
      return Dvar_RegisterVec4(r.name, v[0], v[1], v[2], v[3], r.min, r.max, r.flags);
  }
  // Reached only for a value outside the enumerators, since each of them returns above.
  return nullptr;
}

template <size_t N>
void registerTable(const Row (&table)[N]) {
  // Writes each result into the cg_dvars field that the row points to, in table order.
  for (const Row& r : table) *r.record = registerRow(r);
}

void registerOffhandFlashDvars() {
  cg_dvars.hud_flash_time_offhand = Dvar_RegisterFloat("hud_flash_time_offhand", 2.0f, 0.0f, 30.0f, 1);
  cg_dvars.hud_flash_period_offhand = Dvar_RegisterFloat("hud_flash_period_offhand", 0.5f, 0.0f, 30.0f, 1);
}

}  // namespace

void CG_RegisterDvars() {
  CG_NotifyStep("CG_RegisterDvars");
  registerTable(FIRST_TABLE);
  // The tracer code reads its two rows through its own records.
  tracer_dvars.tracer_thermalWidthMult = cg_dvars.tracer_thermalWidthMult;
  // Copies of pointers, so they must follow the first table's registration, which fills the
  // sources.
  tracer_dvars.tracer_firstPersonMaxWidth = cg_dvars.tracer_firstPersonMaxWidth;

  // The view's registration carries the remote-camera shake presets and
  // "missileRemoteFOV" with its own.
  CG_RegisterViewDvars();
  CG_RegisterVehicleDvars();
  CG_RegisterDynEntDvars();
  registerOffhandFlashDvars();
  CG_RegisterCompassDvars();
  CG_RegisterAmmoDvars();
  CG_RegisterVehicleHudDvars();
  CG_RegisterNightVisionDvars();
  CG_RegisterWaypointDvars();
  CG_RegisterLaserDvars();
  CG_RegisterViewModelDvars();
  BG_RegisterDvars();
  BG_RegisterSentryPlacementDvars();
  CG_RegisterHudFadeDvars();
  CG_RegisterHudLightingDvars();
  CG_RegisterMechDvars();
  CG_RegisterSplineDebugDvars();
  AimAssist_RegisterDvars();
  CG_RegisterVectorFieldDvars();
  // The field of view's and the lens's own; a new level starts with a fresh lens.
  CG_RegisterFovDvars();
  CG_RegisterLensDvars();
  // The resets follow the registrations above, so a reset may rely on those dvars existing.
  CG_ResetLens();
  CG_ResetHudFxRecorded();
  CG_ResetShellHandOff();
  CG_ResetShellShock(0);
  CG_ResetShellShock(1);
  CG_ResetVehicleHud();
  DynEnt_RegisterDvars();

  // On the first run the second table's fields are still null during all the steps above; a step
  // that reads one of them there would find no record.
  registerTable(SECOND_TABLE);
}
