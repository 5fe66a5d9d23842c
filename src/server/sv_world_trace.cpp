// The server world's queries: point contents, traces, sight tests and
// contacts against the world and the linked entities. A query fills a work
// record on its stack and hands it to the collision model's sector walk as
// the walk's context; the walk calls the per-entity routines below for the
// entities of the sectors the segment reaches. The per-entity clips are the
// shared movement code's (bgame/bg_trace.h), so the server's traces answer
// the bytes the client game's own traces answer for the same entities.
#include <cmath>
#include <cstring>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "anim/dobj_skel.h"
#include "anim/xmodel.h"
#include "anim/xmodel_trace.h"
#include "bgame/bg_trace.h"
#include "core/dvars/dvar.h"
#include "core/math/math_angles.h"
#include "game/g_entity.h"
#include "game/g_glass.h"
#include "game/g_public.h"
#include "server/sv_game.h"
#include "server/sv_world.h"

namespace {

// Entity traces that only ever see the world's glass as solid while its
// piece stands: the game's pane is neither destroyed nor deleted, and its
// physics part is still there.
bool glassPieceStands(uint16_t pieceIndex) {
  return Glass_IsPieceSolid(pieceIndex) && G_IsPhysicsPartPresent(pieceIndex);
}
constexpr CmTraceHooks GAME_SURFACE_FILTER = {glassPieceStands};

// What one trace or sight query carries through its walk.
struct WorldQuery {
  BgTraceSweep sweep;  // segment, shape, mask and the shape centre's extents
  int32_t pass[2];
  SvPassEntity passRecord;
  bool passIsPlayer;
  uint8_t allowActorHitboxes;
  uint8_t modelHits;
  float actorBoundOffset;
};

const WorldQuery& queryOf(const void* context) { return *static_cast<const WorldQuery*>(context); }

int32_t ownerOf(const GameEntity* ent) {
  return ent->ownerNum == uint16_t(ENTITYNUM_NONE) ? -1 : int32_t(ent->ownerNum);
}

bool isPlayer(int32_t entityNum) {
  const GameEntity* ent = entityNum >= 0 ? G_GetEntity(uint32_t(entityNum)) : nullptr;
  return ent && ent->inUse && ent->eType == ET_PLAYER;
}

CmBounds toCm(const bounds* b) {
  CmBounds out;
  std::memcpy(out.midPoint, b->midPoint, sizeof(out.midPoint));
  std::memcpy(out.halfSize, b->halfSize, sizeof(out.halfSize));
  return out;
}

bool isPointShape(const bounds* b) { return b->halfSize[0] + b->halfSize[1] + b->halfSize[2] == 0.0f; }

// Rules every entity query shares: records a freed entity left behind, what
// the mask does not name, and players the server's traces pass through.
bool notTraceable(const GameEntity* ent, uint32_t mask) {
  if (!ent->inUse || !(ent->contents & mask)) return true;
  return ent->client && (ent->client->traceFlags & GCLIENT_TRACE_NONE);
}

bool skipForTrace(const WorldQuery& q, const GameEntity* ent) {
  if (notTraceable(ent, q.sweep.contentMask)) return true;
  if (int32_t(ent->number) == q.pass[0]) return true;
  const int32_t owner = ownerOf(ent);
  if (owner >= 0 && (owner == q.pass[0] || owner == q.pass[1])) return true;
  return q.passIsPlayer && ent->playerTraceSkip;
}

bool skipForHitboxTrace(const WorldQuery& q, const GameEntity* ent) {
  if (notTraceable(ent, q.sweep.contentMask)) return true;
  const SvPassEntity& p = q.passRecord;
  const int32_t number = ent->number, owner = ownerOf(ent);
  if (p.skipPassEntity && number == p.entityNum) return true;
  if (p.ownerNum >= 0) {
    if (p.skipPassOwner && number == p.ownerNum) return true;
    if (p.skipSameOwner && owner == p.ownerNum) return true;
  }
  if (owner >= 0 && ((p.skipOwnedByPass && owner == p.entityNum) || owner == q.pass[1])) return true;
  return q.passIsPlayer && ent->playerTraceSkip;
}

bool skipForSight(const int32_t* pass, uint32_t mask, const GameEntity* ent) {
  if (notTraceable(ent, mask)) return true;
  const int32_t number = ent->number, owner = ownerOf(ent);
  if (number == pass[0] || number == pass[1]) return true;
  return owner >= 0 && (owner == pass[0] || owner == pass[1]);
}

// The world part of a trace: the movement code's world sweep, with the
// game's glass.
void traceWorld(WorldQuery* q, TraceResult* results, const float* start, const float* end, const bounds* box,
                uint32_t mask, const TraceOptions* options) {
  BG_TraceWorld(&q->sweep, results, start, end, box, mask, options);
  // BG_TraceWorld treats every glass brush as solid; trace again with the
  // standing pieces only when the map has glass in the way.
  if (results->hitType == TRACE_HITTYPE_GLASS)
    CM_BoxTrace(results, start, end, &q->sweep.shape, mask, &GAME_SURFACE_FILTER, &q->sweep.options);
}

// The entity's box or model, as the movement code clips them.
void clipPlain(const WorldQuery& q, const GameEntity* ent, TraceResult* result) {
  CmBounds grown;
  for (int i = 0; i < 3; ++i) {
    grown.midPoint[i] = ent->absMidPoint[i];
    grown.halfSize[i] = ent->absHalfSize[i] + q.sweep.shape.halfSize[i];
  }
  if (CM_TraceMissesBox(&q.sweep.extents, &grown, result->fraction)) return;
  const TraceResult before = *result;
  switch (ent->solid) {
    case SOLID_BOX:
      if (BG_EntityHasBox(&ent->box))
        BG_ClipTraceToEntityCapsule(&q.sweep, result, ent->number, ent->currentOrigin, ent->currentAngles, &ent->box,
                                    ent->contents);
      break;
    case SOLID_BRUSHMODEL:
    case SOLID_MODEL:
      if (ent->collisionModel != 0)
        BG_ClipTraceToEntityModel(&q.sweep, result, ent->number, ent->collisionModel, ent->currentOrigin,
                                  ent->currentAngles, &ent->box);
      break;
    default:
      return;
  }
  if ((ent->flags & FL_MARK_TRACE_HITS) && std::memcmp(&before, result, sizeof(before)) != 0)
    result->surfaceFlags |= SV_SURF_MARKED_ENTITY;
}

// The hit-box test box of an entity with a server DObj, or false when the
// entity's hit boxes are not asked for (or its model lacks the contents).
bool hitboxBox(const GameEntity* ent, const DObj* obj, uint32_t mask, bool allowActor, float actorOffset,
               CmBounds* box, bool* modelBoxes) {
  const bool model = ent->svFlags & SVF_MODEL_HITBOXES;
  const bool actor = allowActor && (ent->svFlags & SVF_ACTOR_HITBOXES);
  if (!model && !actor) return false;
  if (model && !DObjHasContents(obj, mask)) return false;
  *modelBoxes = model;
  if (model || (ent->svFlags & SVF_RADIUS_BOX)) {
    const float radius = DObjGetRadius(obj);
    for (int i = 0; i < 3; ++i) {
      box->midPoint[i] = ent->currentOrigin[i];
      box->halfSize[i] = radius;
    }
    return true;
  }
  box->midPoint[0] = ent->currentOrigin[0];
  box->midPoint[1] = ent->currentOrigin[1];
  box->midPoint[2] = ent->currentOrigin[2] + SV_ACTOR_HITBOX_RAISE + actorOffset;
  box->halfSize[0] = box->halfSize[1] = SV_ACTOR_HITBOX_HALF_XY;
  box->halfSize[2] = SV_ACTOR_HITBOX_HALF_Z;
  return true;
}

// Every hit class at one priority: the nearest volume wins.
struct EqualModes {
  uint8_t modes[256];
  EqualModes() { std::memset(modes, DOBJ_TRACE_MODE_FIRST_PRIORITY, sizeof(modes)); }
};
const EqualModes EQUAL_MODES;

// Traces the segment (world space) against the DObj's hit volumes (the
// actor's) or its collision surfaces (the model's) in its current pose.
DObjTraceResult traceHitboxes(const GameEntity* ent, DObj* obj, bool modelBoxes, const float* start,
                              const float* end, uint32_t mask, float maxFraction) {
  uint32_t bones[DOBJ_BONE_MASK_WORDS];
  if (modelBoxes)
    DObjGetSurfaceBoneBits(obj, mask, bones);
  else
    DObjGetHitBoneBits(obj, bones);
  if (!SV_DObjCreateSkelForBones(obj, bones)) DObjCalcSkel(obj, bones);
  float localStart[3], localEnd[3];
  CM_PointToLocal(start, ent->currentOrigin, ent->currentAngles, localStart);
  CM_PointToLocal(end, ent->currentOrigin, ent->currentAngles, localEnd);
  DObjTraceResult hit{};
  hit.fraction = maxFraction;
  hit.partIndex = DOBJ_TRACE_NO_PART;
  if (modelBoxes)
    DObjTraceSurfaces(obj, localStart, localEnd, mask, &hit);
  else
    DObjTraceBoneVolumes(obj, localStart, localEnd, EQUAL_MODES.modes, &hit);
  return hit;
}

void normalToWorld(const float* angles, const float* local, float* out) {
  if (angles[0] == 0.0f && angles[1] == 0.0f && angles[2] == 0.0f) {
    std::memcpy(out, local, 3 * sizeof(float));
    return;
  }
  Axis axis;
  AnglesToAxis(angles, axis);
  for (int i = 0; i < 3; ++i) out[i] = local[0] * axis[0][i] + local[1] * axis[1][i] + local[2] * axis[2][i];
}

float actorTraceBoundOffset() {
  const dvar* d = Dvar_FindVar("actor_trace_bound_offset");
  return d ? d->current.value : 0.0f;
}

uint32_t complementOf(uint16_t entnum) { return ~uint32_t(entnum); }

// The sight walks' record: the query's own box around the unmoved points.
struct SightQuery {
  float start[3];
  float end[3];
  bounds box;
  TraceExtents extents;  // of the segment (point walks)
  int32_t pass[2];
  uint32_t contentMask;
  uint8_t allowActorHitboxes;
  uint8_t modelHits;
};

// The entity walk of a sight query: the point walk with hit boxes for a
// point, else the box walk with the box moved and grown by 1.
uint32_t sightWalk(SightQuery* q) {
  if (isPointShape(&q->box)) {
    CmPointTrace trace{};
    for (int i = 0; i < 3; ++i) {
      trace.start[i] = q->extents.start[i] = q->start[i];
      trace.end[i] = q->extents.end[i] = q->end[i];
    }
    trace.start[3] = 0.0f;
    trace.end[3] = 1.0f;
    CM_CalcTraceExtents(&q->extents);
    trace.contentsMask = q->contentMask;
    trace.context = q;
    return CM_PointSightTraceToEntities(&trace);
  }
  CmMoveClip clip{};
  for (int i = 0; i < 3; ++i) {
    clip.start[i] = q->start[i] + q->box.midPoint[i];
    clip.end[i] = q->end[i] + q->box.midPoint[i];
    clip.extents[i] = q->box.halfSize[i] + 1.0f;
  }
  clip.start[3] = 0.0f;
  clip.end[3] = 1.0f;
  clip.contentsMask = q->contentMask;
  clip.context = q;
  return CM_ClipSightTraceToEntities(&clip);
}

void initSight(SightQuery* q, const float* start, const float* end, const bounds* box, int32_t pass0, int32_t pass1,
               uint32_t mask) {
  std::memset(q, 0, sizeof(*q));
  std::memcpy(q->start, start, sizeof(q->start));
  std::memcpy(q->end, end, sizeof(q->end));
  q->box = *box;
  q->pass[0] = pass0;
  q->pass[1] = pass1;
  q->contentMask = mask;
}

// Whether the segment's box (grown by the query box) overlaps the entity's
// absolute box grown by 1 on every axis.
bool segmentMeetsEntity(const float* start, const float* end, const bounds* box, const GameEntity* ent) {
  for (int i = 0; i < 3; ++i) {
    const float lo = std::fmin(start[i], end[i]) + box->midPoint[i] - box->halfSize[i];
    const float hi = std::fmax(start[i], end[i]) + box->midPoint[i] + box->halfSize[i];
    const float mid = (lo + hi) * 0.5f, half = (hi - lo) * 0.5f;
    if (!(std::fabs(mid - ent->absMidPoint[i]) <= half + ent->absHalfSize[i] + 1.0f)) return false;
  }
  return true;
}

int32_t entitySightTest(const float* start, const float* end, const bounds* box, int32_t entityNum, uint32_t mask) {
  const GameEntity* ent = entityNum >= 0 ? G_GetEntity(uint32_t(entityNum)) : nullptr;
  if (!ent || !(ent->contents & mask)) return 0;
  if (!segmentMeetsEntity(start, end, box, ent)) return 0;
  const bounds point{};
  if (!SV_ClipSightToEntity(start, end, &point, mask, ent)) return 0;
  return int32_t(complementOf(ent->number));
}

// Whether a zero-length sweep of the shape at centre starts inside the
// entity's model placed at its origin and angles.
bool startsInModel(const float* centre, const CmBounds* shape, const GameEntity* ent, const CmTraceHooks* hooks) {
  if (ent->collisionModel == 0) return false;
  TraceResult tr;
  CM_TransformedBoxTraceInit(&tr, centre, centre, shape, ent->collisionModel, 0xFFFFFFFFu, ent->currentOrigin,
                             ent->currentAngles, nullptr, hooks);
  return tr.startSolid != 0;
}

}  // namespace

void SV_SetPassEntity(SvPassEntity* record, int32_t entityNum) {
  const GameEntity* ent = entityNum >= 0 ? G_GetEntity(uint32_t(entityNum)) : nullptr;
  record->entityNum = int16_t(entityNum);
  record->ownerNum = int16_t(ent && ent->inUse ? ownerOf(ent) : -1);
  record->skipPassEntity = 1;
  record->skipPassOwner = 0;
  record->skipSameOwner = 1;
  record->skipOwnedByPass = 1;
}

// ---- point contents --------------------------------------------------------------

uint32_t SV_PointContents(const float* point, int32_t passEntityNum, uint32_t contentMask) {
  uint32_t contents = CM_PointContents(0, point);
  uint16_t list[SV_MAX_AREA_ENTITIES];
  CmBounds at;
  for (int i = 0; i < 3; ++i) {
    at.midPoint[i] = point[i];
    at.halfSize[i] = 0.0f;
  }
  const uint32_t count = CM_AreaEntities(&at, list, SV_MAX_AREA_ENTITIES, contentMask);
  for (uint32_t n = 0; n < count; ++n) {
    if (int32_t(list[n]) == passEntityNum) continue;
    const GameEntity* ent = G_GetEntity(list[n]);
    switch (ent->solid) {
      case SOLID_BOX: {
        bool inside = true;
        for (int i = 0; i < 3 && inside; ++i)
          inside = std::fabs(point[i] - ent->absMidPoint[i]) <= ent->absHalfSize[i];
        if (inside) contents |= ent->contents;
        break;
      }
      case SOLID_BRUSHMODEL:
      case SOLID_MODEL: {
        if (ent->collisionModel == 0) break;
        float local[3];
        CM_PointToLocal(point, ent->currentOrigin, ent->currentAngles, local);
        contents |= CM_PointContents(ent->collisionModel, local);
        break;
      }
      default:
        break;
    }
  }
  return contents & contentMask;
}

// ---- traces ----------------------------------------------------------------------

void SV_Trace(TraceResult* results, const float* start, const float* end, const bounds* box,
              const int32_t* passEntities, uint32_t contentMask, uint8_t clientFlag, uint8_t modelFlag,
              uint8_t checkEntityModels, uint32_t /*surfaceFlags*/, const TraceOptions* options) {
  WorldQuery q;
  traceWorld(&q, results, start, end, box, contentMask, options);
  if (results->fraction == 0.0f) return;
  q.pass[0] = passEntities[0];
  q.pass[1] = passEntities[1];
  SV_SetPassEntity(&q.passRecord, passEntities[0]);
  q.passIsPlayer = isPlayer(passEntities[0]);
  q.allowActorHitboxes = clientFlag;
  q.modelHits = modelFlag;
  q.actorBoundOffset = modelFlag ? actorTraceBoundOffset() : 0.0f;

  CmMoveClip clip{};
  for (int i = 0; i < 3; ++i) {
    clip.start[i] = start[i] + box->midPoint[i];
    clip.end[i] = end[i] + box->midPoint[i];
    clip.extents[i] = box->halfSize[i] + 1.0f;
  }
  clip.start[3] = 0.0f;
  clip.end[3] = 1.0f;
  clip.contentsMask = contentMask;
  clip.context = &q;
  if (!isPointShape(box)) {
    CM_ClipMoveToEntities(&clip, results);
    return;
  }
  if (checkEntityModels) {
    CM_ClipMoveToEntities(&clip, results);
    if (results->fraction == 0.0f) return;
  }
  CmPointTrace trace{};
  std::memcpy(trace.start, clip.start, sizeof(trace.start));
  std::memcpy(trace.end, clip.end, sizeof(trace.end));
  trace.contentsMask = contentMask;
  trace.ignoreModelContents = modelFlag;
  trace.context = &q;
  CM_PointTraceToEntities(&trace, results);
}

// A walk that none of the server's queries started carries no query: it
// sees no entity (the walks are the collision model's, open to any caller).
void SV_ClipToEntity(const CmMoveClip* clip, const CmSectorLink*, uint16_t entnum, TraceResult* result) {
  if (!clip->context) return;
  const WorldQuery& q = queryOf(clip->context);
  const GameEntity* ent = G_GetEntity(entnum);
  if (skipForTrace(q, ent)) return;
  clipPlain(q, ent, result);
}

void SV_ClipToEntityHitboxes(const CmPointTrace* trace, const CmSectorLink*, uint16_t entnum, TraceResult* result) {
  if (!trace->context) return;
  const WorldQuery& q = queryOf(trace->context);
  const GameEntity* ent = G_GetEntity(entnum);
  if (skipForHitboxTrace(q, ent)) return;
  DObj* obj = q.modelHits ? Com_GetServerDObj(entnum) : nullptr;
  CmBounds box;
  bool modelBoxes = false;
  if (!obj || !hitboxBox(ent, obj, q.sweep.contentMask, q.allowActorHitboxes, q.actorBoundOffset, &box,
                         &modelBoxes)) {
    clipPlain(q, ent, result);
    return;
  }
  if (CM_TraceMissesBox(&q.sweep.extents, &box, result->fraction)) return;
  const DObjTraceResult hit =
      traceHitboxes(ent, obj, modelBoxes, q.sweep.start, q.sweep.end, q.sweep.contentMask, result->fraction);
  if (!(hit.fraction < result->fraction)) return;
  result->fraction = hit.fraction;
  result->surfaceFlags = hit.surfaceFlags;
  normalToWorld(ent->currentAngles, hit.normal, result->normal);
  result->hitType = TRACE_HITTYPE_ENTITY;
  result->hitId = entnum;
  result->modelPartDetail = hit.partName;
  result->modelPartA = hit.modelIndex;
  result->modelPartB = hit.partClass;
  result->hitPartIndex = int8_t(hit.partIndex);
  result->contents = ent->contents;
  result->startSolid = 0;
  result->allSolid = 0;
  result->walkable = result->normal[2] >= SV_WALKABLE_NORMAL_Z;
  if (ent->flags & FL_MARK_TRACE_HITS) result->surfaceFlags |= SV_SURF_MARKED_ENTITY;
}

// ---- sight -----------------------------------------------------------------------

bool SV_ClipSightToEntity(const float* start, const float* end, const bounds* box, uint32_t contentMask,
                          const GameEntity* ent) {
  const CmBounds shape = toCm(box);
  switch (ent->solid) {
    case SOLID_BOX: {
      if (!(ent->contents & contentMask) || !BG_EntityHasBox(&ent->box)) return false;
      const CmBounds entityBounds = toCm(&ent->box);
      return CM_TransformedEntitySightTrace(start, end, &shape, &entityBounds, ent->currentOrigin,
                                            ent->currentAngles);
    }
    case SOLID_BRUSHMODEL:
      return ent->collisionModel != 0 &&
             CM_TransformedBoxSightTrace(0, start, end, &shape, ent->collisionModel, contentMask, ent->currentOrigin,
                                         ent->currentAngles, nullptr) != CM_SIGHT_CLEAR;
    case SOLID_MODEL:
      return ent->collisionModel != 0 &&
             CM_TransformedBoxSightTrace(0, start, end, &shape, ent->collisionModel, contentMask, ent->currentOrigin,
                                         ent->currentAngles, &GAME_SURFACE_FILTER) != CM_SIGHT_CLEAR;
    default:
      return false;
  }
}

uint32_t SV_SightToEntityCallback(const CmMoveClip* clip, const CmSectorLink* link) {
  if (!clip->context) return 0;
  const SightQuery& q = *static_cast<const SightQuery*>(clip->context);
  const uint16_t entnum = CM_GetLinkEntityNumber(link);
  const GameEntity* ent = G_GetEntity(entnum);
  if (skipForSight(q.pass, q.contentMask, ent)) return 0;
  return SV_ClipSightToEntity(q.start, q.end, &q.box, q.contentMask, ent) ? complementOf(entnum) : 0;
}

uint32_t SV_SightToEntityHitboxes(const CmPointTrace* trace, const CmSectorLink* link) {
  if (!trace->context) return 0;
  const SightQuery& q = *static_cast<const SightQuery*>(trace->context);
  const uint16_t entnum = CM_GetLinkEntityNumber(link);
  const GameEntity* ent = G_GetEntity(entnum);
  if (skipForSight(q.pass, q.contentMask, ent)) return 0;
  DObj* obj = q.modelHits ? Com_GetServerDObj(entnum) : nullptr;
  CmBounds box;
  bool modelBoxes = false;
  // The sight test's actor box is not raised by "actor_trace_bound_offset".
  if (!obj || !hitboxBox(ent, obj, q.contentMask, q.allowActorHitboxes, 0.0f, &box, &modelBoxes))
    return SV_ClipSightToEntity(q.start, q.end, &q.box, q.contentMask, ent) ? complementOf(entnum) : 0;
  if (CM_TraceMissesBox(&q.extents, &box, 1.0f)) return 0;
  const DObjTraceResult hit = traceHitboxes(ent, obj, modelBoxes, q.start, q.end, q.contentMask, 1.0f);
  return hit.fraction < 1.0f ? complementOf(entnum) : 0;
}

void SV_SightTrace(int32_t* hit, const float* start, const float* end, const float* mins, const float* maxs,
                   int32_t passEntityNum0, int32_t passEntityNum1, int32_t contentmask) {
  bounds box;
  for (int i = 0; i < 3; ++i) {
    box.midPoint[i] = (mins[i] + maxs[i]) * 0.5f;
    box.halfSize[i] = (maxs[i] - mins[i]) * 0.5f;
  }
  const uint32_t mask = uint32_t(contentmask);
  const uint32_t world = SV_WorldSightTrace(uint32_t(*hit), start, end, &box, 0, mask);
  if (world != CM_SIGHT_CLEAR) {
    *hit = int32_t(world);
    return;
  }
  SightQuery q;
  initSight(&q, start, end, &box, passEntityNum0, passEntityNum1, mask);
  *hit = int32_t(sightWalk(&q));
}

bool SV_TracePassed(const float* start, const float* end, const bounds* box, int32_t passEntity1,
                    int32_t passEntity2, uint32_t contentMask, int32_t allowActorHitboxes, int32_t modelHits,
                    bool checkGlass) {
  if (SV_WorldSightTrace(0, start, end, box, 0, contentMask) != CM_SIGHT_CLEAR) return false;
  if (checkGlass) {
    // Glass counts here whether its piece stands or not.
    const CmBounds shape = toCm(box);
    if (CM_BoxSightTrace(0, start, end, &shape, 0, contentMask, nullptr) != CM_SIGHT_CLEAR) return false;
  }
  SightQuery q;
  initSight(&q, start, end, box, passEntity1, passEntity2, contentMask);
  q.allowActorHitboxes = allowActorHitboxes ? 1 : 0;
  q.modelHits = modelHits ? 1 : 0;
  return sightWalk(&q) == 0;
}

uint32_t SV_WorldSightTrace(uint32_t model, const float* start, const float* end, const bounds* box,
                            int32_t /*ignored*/, uint32_t contentMask) {
  const CmBounds shape = toCm(box);
  return CM_BoxSightTrace(0, start, end, &shape, model, contentMask, &GAME_SURFACE_FILTER);
}

int32_t SV_EntitySightTest(const float* start, const float* end, int32_t entityNum, uint32_t contentMask) {
  const bounds point{};
  return entitySightTest(start, end, &point, entityNum, contentMask);
}

int32_t SV_EntitySightTestBox(const float* start, const float* end, const bounds* box, int32_t entityNum,
                              uint32_t contentMask) {
  return entitySightTest(start, end, box, entityNum, contentMask);
}

// ---- contacts --------------------------------------------------------------------

bool SV_EntityContact(const float* mins, const float* maxs, const GameEntity* ent) {
  float centre[3];
  for (int i = 0; i < 3; ++i) centre[i] = (mins[i] + maxs[i]) * 0.5f;
  const float radius = (maxs[0] - mins[0]) * 0.5f;
  const float halfHeight = (maxs[2] - mins[2]) * 0.5f;
  const CmBounds shape = {{0.0f, 0.0f, 0.0f}, {radius, radius, halfHeight}};
  const float dx = ent->currentOrigin[0] - centre[0], dy = ent->currentOrigin[1] - centre[1];
  const float distSq = dx * dx + dy * dy;
  switch (ent->solid) {
    case SOLID_BOX: {
      const CmBounds entityBounds = toCm(&ent->box);
      TraceResult tr;
      CM_TransformedEntityBoxTraceInit(&tr, centre, centre, &shape, &entityBounds, ent->contents, ent->currentOrigin,
                                       ent->currentAngles);
      return tr.startSolid != 0;
    }
    case SOLID_CYLINDER: {
      const float reach = ent->box.halfSize[0] + radius;
      return std::fabs(ent->currentOrigin[2] + ent->box.midPoint[2] - centre[2]) < ent->box.halfSize[2] + halfHeight &&
             distSq < reach * reach;
    }
    case SOLID_BRUSHMODEL:
      return startsInModel(centre, &shape, ent, nullptr);
    case SOLID_MODEL:
      return startsInModel(centre, &shape, ent, &GAME_SURFACE_FILTER);
    default: {
      // Other solids touch within their half size and the box's radius,
      // less 64: a distance below that bound, as the cylinder's rule has
      // it (at or beyond it every far entity would touch).
      const float reach = ent->box.halfSize[0] + radius - 64.0f;
      return distSq < reach * reach;
    }
  }
}

bool SV_EntityContactPoint(const float* point, const GameEntity* ent) { return SV_EntityContact(point, point, ent); }
