// What the client's dynamic entities ask of the client game: the map's two
// lists (the collision map's run-time arrays), the world's and the brush
// models' bounds and traces, models, entities, the view, and the records
// the renderer's culling reads.
#include "cgame/cg_dynent_hooks.h"

#include <cmath>
#include <cstring>

#include "anim/xmodel.h"
#include "bgame/bg_weapon_queries.h"
#include "cgame/cg_dynent_render.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_public.h"
#include "cgame/cg_view.h"
#include "collision/cm_public.h"
#include "collision/cm_records.h"
#include "effects/dynent/fx_dynent.h"
#include "physics/engine/phys_object.h"

namespace {

constexpr uint8_t ENTITY_TYPE_PLAYER = 1;
constexpr uint8_t ENTITY_TYPE_PLAYER_2 = 13;
// Entity numbers are checked against this bound before a lookup; valid numbers run from 0 to 3999.
constexpr int32_t CLIENT_ENTITY_LIMIT = 4000;

void mapList(int32_t list, FxDynEntMapList* out) {
  *out = FxDynEntMapList{};
  // The output was cleared first, so with no map loaded, or a list other than 0 or 1, the caller
  // gets an empty list with a count of 0. The pointers lead into the map's own arrays and are good
  // only as long as that map is.
  const CollisionMap* map = CM_GetColMapGlobalCopy();
  if (!map || list < 0 || list > 1) return;
  out->count = list == 0 ? map->dynEntCount0 : map->dynEntCount1;
  out->defs = list == 0 ? map->dynEntDefs0 : map->dynEntDefs1;
  out->poses = static_cast<DynEntityPose*>(list == 0 ? map->dynEntPoses0 : map->dynEntPoses1);
  out->clients = list == 0 ? map->dynEntClients0 : map->dynEntClients1;
  out->links = static_cast<DynEntityLink*>(list == 0 ? map->dynEntColls0 : map->dynEntColls1);
}

void worldBounds(float* out) {
  std::memset(out, 0, 6 * sizeof(float));
  // Model 0 is the world itself. With no models loaded the six floats stay zero.
  if (CM_GetModelCount() > 0) CM_GetModelBounds(0, out);
}

void brushModelBounds(uint16_t brushModel, float* out) {
  std::memset(out, 0, 6 * sizeof(float));
  if (CM_IsModelIndexValid(brushModel)) CM_GetModelBounds(brushModel, out);
}

// hit->fraction is both input and output: it holds the nearest hit so far, so a caller can run
// several traces into one record and end up with the closest. The unnamed argument is ignored.
void traceBrushModel(uint16_t brushModel, const float (*axis)[3], const float* origin, const float* start,
                     const float* end, uint32_t, FxDynEntTraceHit* hit) {
  if (!CM_IsModelIndexValid(brushModel)) return;
  TraceExtents extents{};
  std::memcpy(extents.start, start, 3 * sizeof(float));
  std::memcpy(extents.end, end, 3 * sizeof(float));
  // Must follow the two copies, because it works from the start and end stored in the extents.
  CM_CalcTraceExtents(&extents);
  TraceResult result{};
  // Seeding with the earlier hit means that only something nearer can lower the fraction; the
  // strict test below then leaves an equal hit alone.
  result.fraction = hit->fraction;
  CM_TransformedBrushModelTrace(&result, &extents, brushModel, axis, origin);
  if (result.fraction < hit->fraction) {
    hit->fraction = result.fraction;
    std::memcpy(hit->normal, result.normal, sizeof(hit->normal));
    hit->surfaceFlags = result.surfaceFlags;
  }
}

// A segment against the model's bounding box in its own frame: the models
// carry no triangle trace of their own, so the box stands for the model.
void traceModel(const XModel* model, const float* start, const float* end, uint32_t, FxDynEntTraceHit* hit) {
  XModelBounds b{};
  XModelGetBounds(model, &b);
  // enter and leave bound the part of the segment that is inside all the axes handled so far.
  // Example on one axis: a box from -1 to 1 and a segment from -5 to 5 give t0 = 0.4 and t1 = 0.6,
  // so the hit is at 0.4 with normal -1, facing back to the start.
  float enter = 0.0f, leave = hit->fraction;
  int32_t enterAxis = -1;
  float enterSign = 0.0f;
  for (int i = 0; i < 3; ++i) {
    const float lo = b.midPoint[i] - b.halfSize[i], hi = b.midPoint[i] + b.halfSize[i];
    const float d = end[i] - start[i];
    // A segment almost parallel to this pair of faces would divide by nearly zero. It either lies
    // outside them and misses, or lies between them and this axis sets no limit.
    if (std::fabs(d) < 1e-9f) {
      if (start[i] < lo || start[i] > hi) return;
      continue;
    }
    float t0 = (lo - start[i]) / d, t1 = (hi - start[i]) / d;
    float sign = -1.0f;
    // Travelling towards the negative side meets the high face first, so the times are swapped and
    // the normal points the positive way.
    if (t0 > t1) {
      std::swap(t0, t1);
      sign = 1.0f;
    }
    if (t0 > enter) {
      enter = t0;
      enterAxis = i;
      enterSign = sign;
    }
    leave = std::min(leave, t1);
    // The intervals no longer overlap, or the box lies beyond the hit already recorded, since
    // leave began at that fraction.
    if (enter > leave) return;
  }
  if (enterAxis < 0 || !(enter < hit->fraction)) return;  // starts inside: not a surface hit
  hit->fraction = enter;
  hit->normal[0] = hit->normal[1] = hit->normal[2] = 0.0f;
  hit->normal[enterAxis] = enterSign;
  // Clears flags that an earlier brush hit may have left in the same record.
  hit->surfaceFlags = 0;
}

void modelBounds(const XModel* model, float* mins, float* maxs) {
  XModelBounds b{};
  XModelGetBounds(model, &b);
  for (int i = 0; i < 3; ++i) {
    // Turns centre and half size into corners: a midpoint of 10 with a half size of 4 gives 6 and
    // 14.
    mins[i] = b.midPoint[i] - b.halfSize[i];
    maxs[i] = b.midPoint[i] + b.halfSize[i];
  }
}

bool entityPose(int32_t localClientNum, int32_t entityNum, float* origin, float* angles) {
  if (entityNum < 0 || entityNum >= CLIENT_ENTITY_LIMIT) return false;
  // On failure origin and angles are not written, so the caller must test the result before using
  // them. On success they are the interpolated pose, not the last state received.
  const ClientEntity* cent = CG_GetEntityIfValid(localClientNum, entityNum, true);
  if (!cent) return false;
  std::memcpy(origin, cent->lerpOrigin, sizeof(cent->lerpOrigin));
  std::memcpy(angles, cent->lerpAngles, sizeof(cent->lerpAngles));
  return true;
}

bool isOtherPlayer(int32_t localClientNum, int32_t entityNum) {
  if (entityNum < 0 || entityNum >= CLIENT_ENTITY_LIMIT) return false;
  const ClientEntity* cent = CG_GetEntity(localClientNum, entityNum);
  if (!cent) return false;
  const uint8_t type = cent->currentState.eType;
  if (type != ENTITY_TYPE_PLAYER && type != ENTITY_TYPE_PLAYER_2) return false;
  // Both player types count, but an entity that is one of the local players does not.
  return !CG_IsLocalPlayerEntity(entityNum);
}

int32_t weaponImpactType(int32_t localClientNum, int32_t entityNum, bool altWeapon) {
  if (entityNum < 0 || entityNum >= CLIENT_ENTITY_LIMIT) return 0;
  const ClientEntity* cent = CG_GetEntity(localClientNum, entityNum);
  // 0 is the answer both for a number out of range and for an entity that is not found.
  return cent ? BG_GetWeaponImpactType(cent->currentState.weapon, altWeapon) : 0;
}

void viewOrigin(int32_t localClientNum, float* out) {
  CgViewRecord view{};
  CG_GetViewRecord(localClientNum, &view);
  std::memcpy(out, view.origin, sizeof(view.origin));
}

void placeModel(uint32_t index, const XModel* model, const float* origin, const float* quat, float radius) {
  // A null in any of the three clears the slot: radius -1 with no origin, and no model. Both
  // records are written on either path so that the sphere and the placement for one index stay in
  // step.
  if (!model || !origin || !quat) {
    CG_SetDynModelSphere(index, nullptr, -1.0f);
    CG_SetDynModelPlacement(index, nullptr, nullptr, nullptr);
    return;
  }
  CG_SetDynModelSphere(index, origin, radius);
  CG_SetDynModelPlacement(index, model, origin, quat);
}

// Has static lifetime because DynEnt_SetClientHooks is handed its address. Designated initialisers
// must keep the order in which the members are declared.
const FxDynEntClientHooks DYNENT_HOOKS = {
    .mapList = mapList,
    .worldBounds = worldBounds,
    .brushModelBounds = brushModelBounds,
    .traceBrushModel = traceBrushModel,
    .traceModel = traceModel,
    .modelBounds = modelBounds,
    .modelRadius = XModelGetRadius,
    .modelFlags = XModelGetFlags,
    .modelHasPhysCollmap = [](const XModel* model) { return XModelGetPhysCollmap(model) != nullptr; },
    .modelCenterOfMass = Phys_GetModelPhysCenter,
    .entityPose = entityPose,
    .isOtherPlayer = isOtherPlayer,
    .weaponImpactType = weaponImpactType,
    .viewOrigin = viewOrigin,
    .placeModel = placeModel,
    .placeBrush = CG_SetDynBrushModel,
};

}  // namespace

// Until this has run, the dynamic entity code has none of these callbacks from here; the matching
// removal passes null.
void CG_InstallDynEntHooks() { DynEnt_SetClientHooks(&DYNENT_HOOKS); }
void CG_RemoveDynEntHooks() { DynEnt_SetClientHooks(nullptr); }
