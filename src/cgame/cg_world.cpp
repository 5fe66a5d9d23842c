// The client's collision world: the entity tree, the area query and the
// traces. Entities are linked with the box their solid word (or model)
// gives, in this tree and in the client entities' sector tree; the area
// query walks this tree, the traces run the world first, then walk the
// sector tree along the segment so that only entities near it are tested.
#include "cgame/cg_world.h"
#include "cgame/cg_sector_tree.h"

#include <cmath>
#include <cstring>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "anim/dobj_skel.h"
#include "anim/xmodel.h"
#include "anim/xmodel_trace.h"
#include "bgame/bg_trace.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_frame_services.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_tags.h"
#include "core/math/math_angles.h"
#include "effects/fx_public.h"
#include "game/g_client_services.h"

namespace {

struct CollisionWorld {
  CgWorldNode nodes[CG_WORLD_MAX_NODES];
  uint32_t nodeCount;  // nodes[0] unused
  bool built;
  CgWorldLink links[MAX_GENTITIES];
};
CollisionWorld world;
int32_t traceLocalClient;

// Without a collision world the tree covers this much around the origin.
constexpr float DEFAULT_WORLD_HALF_SIZE = 16384.0f;

uint16_t buildNode(const float* mins, const float* maxs, int32_t depth) {
  const uint16_t index = uint16_t(world.nodeCount++);
  CgWorldNode& node = world.nodes[index];
  node = {};
  const float sx = maxs[0] - mins[0];
  const float sy = maxs[1] - mins[1];
  const uint16_t axis = sx >= sy ? 0 : 1;
  const float size = axis == 0 ? sx : sy;
  // Two children more must fit.
  if (depth >= CG_WORLD_TREE_DEPTH || size < CG_WORLD_MIN_NODE_SIZE || world.nodeCount + 2 > CG_WORLD_MAX_NODES)
    return index;
  node.axis = axis;
  node.split = 0.5f * (mins[axis] + maxs[axis]);
  float cutMaxs[3] = {maxs[0], maxs[1], maxs[2]};
  float cutMins[3] = {mins[0], mins[1], mins[2]};
  cutMaxs[axis] = node.split;
  cutMins[axis] = node.split;
  const uint16_t upper = buildNode(cutMins, maxs, depth + 1);
  const uint16_t lower = buildNode(mins, cutMaxs, depth + 1);
  world.nodes[index].upper = upper;
  world.nodes[index].lower = lower;
  return index;
}

void buildTree() {
  float mins[3], maxs[3];
  bool fromWorld = false;
  if (CM_IsModelIndexValid(0)) {
    float b[6];
    CM_GetModelBounds(0, b);
    fromWorld = b[3] > 0.0f && b[4] > 0.0f && std::isfinite(b[3]) && std::isfinite(b[4]);
    for (int i = 0; i < 3; ++i) {
      mins[i] = b[i] - b[3 + i];
      maxs[i] = b[i] + b[3 + i];
    }
  }
  if (!fromWorld)
    for (int i = 0; i < 3; ++i) {
      mins[i] = -DEFAULT_WORLD_HALF_SIZE;
      maxs[i] = DEFAULT_WORLD_HALF_SIZE;
    }
  std::memset(world.nodes, 0, sizeof(world.nodes));
  std::memset(world.links, 0, sizeof(world.links));
  world.nodeCount = 1;
  buildNode(mins, maxs, 0);
  world.built = true;
  CG_ClearSectorTree(0);
}

void ensureTree() {
  if (!world.built) buildTree();
}

void unlink(int32_t entityNum) {
  CgWorldLink& link = world.links[entityNum];
  if (!link.node) return;
  uint16_t* at = &world.nodes[link.node].head;
  const uint16_t me = uint16_t(entityNum + 1);
  while (*at && *at != me) at = &world.links[*at - 1].next;
  if (*at == me) *at = link.next;
  link.next = 0;
  link.node = 0;
}

// Files the entity into the deepest node wholly on one side of every split
// above it.
void linkBox(int32_t entityNum, const float* mins, const float* maxs, const float* areaMins, const float* areaMaxs) {
  ensureTree();
  unlink(entityNum);
  uint16_t n = 1;
  for (;;) {
    const CgWorldNode& node = world.nodes[n];
    if (!node.upper) break;
    if (mins[node.axis] > node.split)
      n = node.upper;
    else if (maxs[node.axis] < node.split)
      n = node.lower;
    else
      break;
  }
  CgWorldLink& link = world.links[entityNum];
  link.node = n;
  link.next = world.nodes[n].head;
  world.nodes[n].head = uint16_t(entityNum + 1);
  std::memcpy(link.linkMins, mins, sizeof(link.linkMins));
  std::memcpy(link.linkMaxs, maxs, sizeof(link.linkMaxs));
  std::memcpy(link.areaMins, areaMins, sizeof(link.areaMins));
  std::memcpy(link.areaMaxs, areaMaxs, sizeof(link.areaMaxs));
  // The sector tree files the same box in the plane.
  CG_LinkEntityToSectors(0, entityNum, (mins[0] + maxs[0]) * 0.5f, (mins[1] + maxs[1]) * 0.5f,
                         (maxs[0] - mins[0]) * 0.5f, (maxs[1] - mins[1]) * 0.5f);
}

// The entity out of both trees.
void unlinkEntity(int32_t entityNum) {
  unlink(entityNum);
  CG_UnlinkEntityFromSectors(0, entityNum);
}


DObj* entityModel(int32_t entityNum, const ClientEntity* cent) {
  return CG_EntityTypeCarriesClientModel(cent->currentState.eType) ? Com_GetClientDObj(entityNum, 0) : nullptr;
}

// Links by the fields the entity keeps for its traces: its brush model or
// its box around the origin (a cube of its reach when turned).
void linkByTraceFields(int32_t entityNum, const ClientEntity* cent) {
  float reach = 0.0f;
  for (int i = 0; i < 3; ++i) {
    const float r = std::fabs(cent->box.midPoint[i]) + std::fabs(cent->box.halfSize[i]);
    reach += r * r;
  }
  reach = std::sqrt(reach);
  float mins[3], maxs[3], areaMins[3], areaMaxs[3];
  const bool turned = cent->lerpAngles[0] != 0.0f || cent->lerpAngles[1] != 0.0f || cent->lerpAngles[2] != 0.0f;
  for (int i = 0; i < 3; ++i) {
    mins[i] = cent->lerpOrigin[i] - reach;
    maxs[i] = cent->lerpOrigin[i] + reach;
    const float mid = cent->lerpOrigin[i] + cent->box.midPoint[i];
    areaMins[i] = turned ? mins[i] : mid - std::fabs(cent->box.halfSize[i]);
    areaMaxs[i] = turned ? maxs[i] : mid + std::fabs(cent->box.halfSize[i]);
  }
  linkBox(entityNum, mins, maxs, areaMins, areaMaxs);
}

bool hasTraceShape(const ClientEntity& cent) { return cent.collisionModel != 0 || BG_EntityHasBox(&cent.box); }

// ---- the walks ------------------------------------------------------------------

struct AreaQuery {
  float mins[3];
  float maxs[3];
  uint16_t* list;
  int32_t capacity;
  int32_t count;
  uint32_t mask;
};

void areaNode(AreaQuery* q, uint16_t n, const float* boxMins, const float* boxMaxs) {
  float mins[3], maxs[3];
  std::memcpy(mins, boxMins, sizeof(mins));
  std::memcpy(maxs, boxMaxs, sizeof(maxs));
  while (n && q->count < q->capacity) {
    const CgWorldNode& node = world.nodes[n];
    for (uint16_t e = node.head; e && q->count < q->capacity; e = world.links[e - 1].next) {
      const int32_t entityNum = e - 1;
      const ClientEntity* cent = CG_GetEntity(entityNum);
      const CgWorldLink& link = world.links[entityNum];
      if (cent->collisionModel && (cent->currentState.eFlags & EF_BRUSH_NOT_SOLID) &&
          cent->currentState.modelWord == CG_SOLID_BRUSH_MODEL)
        continue;
      uint32_t contents = cent->contents;
      if (DObj* obj = contents ? nullptr : entityModel(entityNum, cent)) contents = DObjGetContents(obj);
      if (!(contents & q->mask)) continue;
      bool overlaps = true;
      for (int i = 0; i < 3 && overlaps; ++i)
        overlaps = link.areaMins[i] < q->maxs[i] && link.areaMaxs[i] > q->mins[i];
      if (overlaps) q->list[q->count++] = uint16_t(entityNum);
    }
    if (!node.upper) return;
    const int a = node.axis;
    if (mins[a] > node.split) {
      n = node.upper;
    } else if (maxs[a] < node.split) {
      n = node.lower;
    } else {
      // Both sides: the lower with the box cut at the split, then on with
      // the upper.
      float cut[3] = {maxs[0], maxs[1], maxs[2]};
      cut[a] = node.split;
      areaNode(q, node.lower, mins, cut);
      mins[a] = node.split;
      n = node.upper;
    }
  }
}

// One walk of the client entities' sector tree along a segment: each node's
// entities are handed to the test, then the children the (grown) segment
// reaches, the start's side first. The sector tree splits in the plane only
// and makes its children on demand (either may be missing); the entities of
// a node lie wholly on their side of every split above it, so the walk sees
// every entity whose box the grown segment can touch. The walk stops once
// the fraction is 0 or the rest of the segment starts beyond the result's
// fraction.
struct SectorWalk {
  const CgSectorTree& tree;
  const CgSectorLink* links;  // the tree's whole link array
};

template <typename Test>
void segmentWalk(const SectorWalk& w, uint16_t n, const float* p1, const float* p2, float f1, float f2,
                 const float* grow, TraceResult* results, const Test& test) {
  while (n && n < CG_SECTOR_NODE_COUNT) {
    if (results->fraction == 0.0f || f1 > results->fraction) return;
    const CgSectorNode& node = w.tree.nodes[n];
    for (uint16_t e = node.firstLink; e && e <= CG_SECTOR_LINK_COUNT;) {
      const uint16_t next = w.links[e - 1].next;
      test(int32_t(e - 1));
      if (results->fraction == 0.0f) return;
      e = next;
    }
    if (!node.highChild && !node.lowChild) return;
    const int a = node.axis ? 1 : 0;
    const float t1 = p1[a] - node.split;
    const float t2 = p2[a] - node.split;
    const float g = grow[a];
    if (t1 > g && t2 > g) {
      n = node.highChild;
      continue;
    }
    if (t1 < -g && t2 < -g) {
      n = node.lowChild;
      continue;
    }
    const uint16_t nearChild = t1 >= 0.0f ? node.highChild : node.lowChild;
    const uint16_t farChild = t1 >= 0.0f ? node.lowChild : node.highChild;
    if (g == 0.0f && t1 != t2) {
      // A point segment is cut at the crossing.
      float frac = t1 / (t1 - t2);
      frac = frac < 0.0f ? 0.0f : (frac > 1.0f ? 1.0f : frac);
      float mid[3];
      for (int i = 0; i < 3; ++i) mid[i] = p1[i] + frac * (p2[i] - p1[i]);
      const float fmid = f1 + frac * (f2 - f1);
      segmentWalk(w, nearChild, p1, mid, f1, fmid, grow, results, test);
      segmentWalk(w, farChild, mid, p2, fmid, f2, grow, results, test);
    } else {
      segmentWalk(w, nearChild, p1, p2, f1, f2, grow, results, test);
      segmentWalk(w, farChild, p1, p2, f1, f2, grow, results, test);
    }
    return;
  }
}

// The walk from the sector tree's root (nothing when the tree is missing).
template <typename Test>
void segmentWalk(const float* p1, const float* p2, const float* grow, TraceResult* results, const Test& test) {
  const CgSectorTree* tree = CG_GetSectorTree(0);
  const CgSectorLink* links = CG_GetSectorLink(0, 0);
  if (tree && links) segmentWalk(SectorWalk{*tree, links}, 1, p1, p2, 0.0f, 1.0f, grow, results, test);
}

// Takes an entity hit into the result's entity fields when the test lowered
// the fraction (or newly took the entity).
void fillEntityHit(TraceResult* results, const TraceResult& before, const ClientEntity* cent, int32_t entityNum,
                   uint32_t contents) {
  if (results->hitType != TRACE_HITTYPE_ENTITY || results->hitId != uint16_t(entityNum)) return;
  if (results->fraction == before.fraction && before.hitType == TRACE_HITTYPE_ENTITY &&
      before.hitId == uint16_t(entityNum))
    return;
  results->contents = contents;
  if (cent->currentState.eFlags & EF_MARK_HITS) results->surfaceFlags |= CG_TRACE_MARKED_SURFACE;
  // A box or brush-model hit has no model part.
  results->modelPartDetail = 0;
  results->modelPartA = 0;
  results->modelPartB = 0;
  results->hitPartIndex = -1;
}

// An entity tested by its box or brush model (no animated model).
void clipEntityShape(const BgTraceSweep& sweep, TraceResult* results, int32_t entityNum, const ClientEntity* cent) {
  if (!(cent->contents & sweep.contentMask)) return;
  if (cent->collisionModel && cent->currentState.modelWord == CG_SOLID_BRUSH_MODEL &&
      (cent->currentState.eFlags & EF_BRUSH_NOT_SOLID))
    return;
  const TraceResult before = *results;
  if (cent->collisionModel) {
    BG_ClipTraceToEntityModel(&sweep, results, uint16_t(entityNum), cent->collisionModel, cent->lerpOrigin,
                              cent->lerpAngles, &cent->box);
    fillEntityHit(results, before, cent, entityNum, results->contents);
  } else if (BG_EntityHasBox(&cent->box)) {
    BG_ClipTraceToEntityCapsule(&sweep, results, uint16_t(entityNum), cent->lerpOrigin, cent->lerpAngles,
                                &cent->box, cent->contents);
    fillEntityHit(results, before, cent, entityNum, cent->contents);
  }
}

void makeSweep(BgTraceSweep* sweep, const float* start, const float* end, const CmBounds& shape, uint32_t mask) {
  std::memset(sweep, 0, sizeof(*sweep));
  for (int i = 0; i < 3; ++i) {
    sweep->start[i] = start[i];
    sweep->end[i] = end[i];
    sweep->extents.start[i] = start[i] + shape.midPoint[i];
    sweep->extents.end[i] = end[i] + shape.midPoint[i];
  }
  sweep->shape = shape;
  sweep->contentMask = mask;
  CM_CalcTraceExtents(&sweep->extents);
}

// ---- animated models ------------------------------------------------------------

bool recordAsksForActors(const void* record) {
  return record && static_cast<const uint8_t*>(record)[CG_HIT_MODEL_RECORD_ACTORS_BYTE] != 0;
}

// The client model a point trace tests instead of the entity's box; null
// when the box rules apply.
DObj* tracedModel(const ClientTraceRequest& r, int32_t entityNum, const ClientEntity* cent) {
  if (!r.hitModels) return nullptr;
  const uint8_t type = cent->currentState.eType;
  const bool actor = type == ET_ACTOR && recordAsksForActors(r.hitModelRecord);
  if (!CG_EntityTypeCarriesClientModel(type) && !actor) return nullptr;
  return Com_GetClientDObj(entityNum, 0);
}

// The segment goes into the frame the model's skeleton is in (the model's
// own, or the world less the offset a controller placed its roots
// against), the hit normal comes back out of it.
void pointToModel(const CgModelPose& pose, const float* point, float* out) {
  const float d[3] = {point[0] - pose.origin[0], point[1] - pose.origin[1], point[2] - pose.origin[2]};
  for (int i = 0; i < 3; ++i) out[i] = d[0] * pose.axis[i][0] + d[1] * pose.axis[i][1] + d[2] * pose.axis[i][2];
}

void normalToWorld(const CgModelPose& pose, const float* local, float* out) {
  for (int i = 0; i < 3; ++i)
    out[i] = local[0] * pose.axis[0][i] + local[1] * pose.axis[1][i] + local[2] * pose.axis[2][i];
}

// Traces the request's segment against the model placed by the pose (or
// by its skeleton's own placement, given back in *place); the hit (its
// fraction below the one given) or the given fraction with no part.
DObjTraceResult traceModel(const ClientTraceRequest& r, const ClientEntity* cent, DObj* obj, uint32_t stamp,
                           const CgModelPose& pose, float fraction, CgModelPose* place) {
  DObjTraceResult hit{};
  hit.fraction = fraction;
  hit.partIndex = DOBJ_TRACE_NO_PART;
  *place = pose;
  float start[3], end[3];
  uint32_t bones[DOBJ_BONE_MASK_WORDS];
  if (r.skeleton) {
    const uint8_t type = cent->currentState.eType;
    const bool hitBoxes = r.hitBoxTable && (type == ET_PLAYER || type == ET_ACTOR);
    if (hitBoxes)
      DObjGetHitBoneBits(obj, bones);
    else
      DObjGetSurfaceBoneBits(obj, r.contentMask, bones);
    if (!CG_DObjCalcSkelLocked(obj, stamp, bones)) return hit;
    CG_GetSkelPlacement(&pose, obj, place);
    pointToModel(*place, r.start, start);
    pointToModel(*place, r.end, end);
    if (hitBoxes)
      DObjTraceBoneVolumes(obj, start, end, r.hitBoxTable, &hit);
    else
      DObjTraceSurfaces(obj, start, end, r.contentMask, &hit);
    return hit;
  }
  // Only what this frame posed already: nothing is posed here.
  DObjLock(obj);
  if (obj->tree) {
    DObjGetSurfaceBoneBits(obj, r.contentMask, bones);
    if (DObjSkelAreBonesUpToDate(obj, bones)) {
      CG_GetSkelPlacement(&pose, obj, place);
      pointToModel(*place, r.start, start);
      pointToModel(*place, r.end, end);
      DObjTraceSurfaces(obj, start, end, r.contentMask, &hit);
    }
  } else {
    // Nothing animates it: its base pose stands in the entity's frame.
    pointToModel(pose, r.start, start);
    pointToModel(pose, r.end, end);
    XModelListTraceSurfaces(obj, start, end, r.contentMask, &hit);
  }
  DObjUnlock(obj);
  return hit;
}

void clipPointToModel(const ClientTraceRequest& r, const BgTraceSweep& sweep, TraceResult* results,
                      int32_t entityNum, const ClientEntity* cent, DObj* obj) {
  const uint32_t contents = DObjGetContents(obj);
  if (!r.hitBoxTable && !(contents & r.contentMask)) return;
  // Without the client's skeleton memory no model can be posed or traced.
  uint32_t stamp = 0;
  if (!CG_GetSkelTimeStamp(&stamp)) return;
  if (!r.skeleton && !DObjSkelIsValid(obj, stamp)) return;
  CmBounds cube;
  const float radius = DObjGetRadius(obj);
  for (int i = 0; i < 3; ++i) {
    cube.midPoint[i] = cent->lerpOrigin[i];
    cube.halfSize[i] = radius;
  }
  if (CM_TraceMissesBox(&sweep.extents, &cube, results->fraction)) return;
  CgModelPose pose;
  if (!CG_GetEntityModelPose(0, entityNum, &pose)) return;
  CgModelPose place;
  const DObjTraceResult hit = traceModel(r, cent, obj, stamp, pose, results->fraction, &place);
  if (!(hit.fraction < results->fraction)) return;
  results->fraction = hit.fraction;
  results->surfaceFlags = hit.surfaceFlags;
  normalToWorld(place, hit.normal, results->normal);
  results->hitType = TRACE_HITTYPE_ENTITY;
  results->hitId = uint16_t(entityNum);
  results->contents = contents;
  results->modelPartDetail = hit.partName;
  results->modelPartA = hit.modelIndex;
  results->modelPartB = hit.partClass;
  results->hitPartIndex = int8_t(hit.partIndex);
  results->startSolid = 0;
  results->allSolid = 0;
  results->walkable = results->normal[2] >= CG_WALKABLE_NORMAL_Z;
  if (cent->currentState.eFlags & EF_MARK_HITS) results->surfaceFlags |= CG_TRACE_MARKED_SURFACE;
}

void clipPointToEntities(TraceResult* results, const ClientTraceRequest& r) {
  ensureTree();
  BgTraceSweep sweep;
  makeSweep(&sweep, r.start, r.end, CmBounds{}, r.contentMask);
  const float grow[3] = {0.0f, 0.0f, 0.0f};
  segmentWalk(r.start, r.end, grow, results, [&](int32_t entityNum) {
    if (entityNum == r.passEntityNum) return;
    const ClientEntity* cent = CG_GetEntity(entityNum);
    if (!cent->inUse) return;
    // (The trace-exclusion flag is for box traces: point traces hit it.)
    if (DObj* obj = tracedModel(r, entityNum, cent)) {
      // A tested model stands for the entity: its box is not tried.
      clipPointToModel(r, sweep, results, entityNum, cent, obj);
      return;
    }
    if (hasTraceShape(*cent)) clipEntityShape(sweep, results, entityNum, cent);
  });
}

void clipMoveToEntities(TraceResult* results, const ClientTraceRequest& r) {
  ensureTree();
  CmBounds grown;
  float start[3], end[3];
  for (int i = 0; i < 3; ++i) {
    grown.midPoint[i] = 0.0f;
    grown.halfSize[i] = r.bounds.halfSize[i] + 1.0f;
    start[i] = r.start[i] + r.bounds.midPoint[i];
    end[i] = r.end[i] + r.bounds.midPoint[i];
  }
  BgTraceSweep sweep;
  makeSweep(&sweep, start, end, grown, r.contentMask);
  segmentWalk(start, end, grown.halfSize, results, [&](int32_t entityNum) {
    if (entityNum == r.passEntityNum) return;
    const ClientEntity* cent = CG_GetEntity(entityNum);
    if (!cent->inUse || (cent->flags & CG_ENT_TRACE_EXCLUDED) || !hasTraceShape(*cent)) return;
    clipEntityShape(sweep, results, entityNum, cent);
  });
  // The brush dynamic entities whose type admits client traces stop the
  // sweep too (a hit is recorded as hit kind 3).
  FxDynEntTraceHit dynHit{results->fraction, {results->normal[0], results->normal[1], results->normal[2]},
                          results->surfaceFlags};
  const float before = dynHit.fraction;
  DynEnt_TraceBrushes(sweep.start, sweep.end, &dynHit);
  if (dynHit.fraction < before) {
    results->fraction = dynHit.fraction;
    std::memcpy(results->normal, dynHit.normal, sizeof(results->normal));
    results->surfaceFlags = dynHit.surfaceFlags;
    results->hitType = TRACE_HITTYPE_DYNENT_BRUSH;
  }
}

// Brush models whose client state is 2 or more are not hit.
const CmTraceHooks BRUSH_MODEL_FILTER = {CG_IsGlassPieceIntact};

bool isPoint(const CmBounds& b) { return b.halfSize[0] == 0.0f && b.halfSize[1] == 0.0f && b.halfSize[2] == 0.0f; }

CmBounds toCm(const bounds* b) {
  CmBounds out{};
  if (b) {
    std::memcpy(out.midPoint, b->midPoint, sizeof(out.midPoint));
    std::memcpy(out.halfSize, b->halfSize, sizeof(out.halfSize));
  }
  return out;
}

uint16_t passNumber(int32_t passEntityNum) {
  return passEntityNum >= 0 && passEntityNum < int32_t(MAX_GENTITIES) ? uint16_t(passEntityNum)
                                                                      : uint16_t(ENTITYNUM_NONE);
}

ClientTraceRequest defaultRequest(const float* start, const float* end, const bounds* shape, int32_t pass,
                                  uint32_t mask) {
  ClientTraceRequest r{};
  r.start = start;
  r.end = end;
  r.bounds = toCm(shape);
  r.passEntityNum = passNumber(pass);
  r.contentMask = mask;
  r.skeleton = 1;
  return r;
}

}  // namespace

// ---- the tree -----------------------------------------------------------------

const CgWorldNode* CG_GetWorldSectorNode(int32_t localClientNum, uint32_t nodeIndex) {
  if (localClientNum != 0 || nodeIndex == 0 || nodeIndex >= world.nodeCount) return nullptr;
  return &world.nodes[nodeIndex];
}

const CgWorldLink* CG_GetEntityWorldLink(int32_t localClientNum, int32_t entityNum) {
  if (localClientNum != 0 || entityNum < 0 || entityNum >= int32_t(MAX_GENTITIES)) return nullptr;
  return &world.links[entityNum];
}

int32_t CG_GetTraceLocalClient() { return traceLocalClient; }

void CG_InitCollisionWorld(int32_t) { buildTree(); }

void CG_ShutdownCollisionWorld(int32_t) {
  std::memset(&world, 0, sizeof(world));
  traceLocalClient = 0;
  CG_ClearSectorTree(0);
}

// ---- entity rules ---------------------------------------------------------------

bool CG_GetEntityBounds(const ClientEntity* cent, bounds* out, float* radius) {
  const uint32_t solid = cent->currentState.modelWord;
  if (solid == 0) return false;
  if (solid == CG_SOLID_BRUSH_MODEL) {
    const uint32_t model = cent->currentState.index;
    if (model == 0 || !CM_IsModelIndexValid(model)) return false;
    float b[6];
    CM_GetModelBounds(model, b);
    std::memcpy(out->midPoint, b, sizeof(out->midPoint));
    std::memcpy(out->halfSize, b + 3, sizeof(out->halfSize));
  } else {
    const float half = float(solid & 0xff);
    const float depth = float((solid >> 8) & 0xff) - 1.0f;
    const float height = float((solid >> 16) & 0xff) - 32.0f;
    out->midPoint[0] = 0.0f;
    out->midPoint[1] = 0.0f;
    out->midPoint[2] = (height - depth) * 0.5f;
    out->halfSize[0] = half;
    out->halfSize[1] = half;
    out->halfSize[2] = (height + depth) * 0.5f;
  }
  if (radius) {
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i) {
      const float r = std::fabs(out->midPoint[i]) + out->halfSize[i];
      sum += r * r;
    }
    *radius = std::sqrt(sum);
  }
  return true;
}

uint32_t CG_GetEntityContents(const ClientEntity* cent) {
  const EntityState& s = cent->currentState;
  if (s.modelWord == CG_SOLID_BRUSH_MODEL) return CM_IsModelIndexValid(s.index) ? CM_GetModelContents(s.index) : 0;
  switch (s.eType) {
    case ET_PLAYER:
      return CONTENTS_PLAYER_BODY;
    case ET_ACTOR:
      return CONTENTS_ACTOR;
    case 15:
      return CONTENTS_CORPSE;
    default:
      return CONTENTS_SOLID;
  }
}

// ---- queries ----------------------------------------------------------------------

int32_t CG_AreaEntities(const float* centre, const float* halfSize, uint16_t* list, int32_t capacity,
                        uint32_t contentMask) {
  if (!list || capacity <= 0) return 0;
  ensureTree();
  AreaQuery q{};
  for (int i = 0; i < 3; ++i) {
    q.mins[i] = centre[i] - halfSize[i];
    q.maxs[i] = centre[i] + halfSize[i];
  }
  q.list = list;
  q.capacity = capacity;
  q.mask = contentMask;
  float mins[3], maxs[3];
  std::memcpy(mins, q.mins, sizeof(mins));
  std::memcpy(maxs, q.maxs, sizeof(maxs));
  areaNode(&q, 1, mins, maxs);
  return q.count;
}

void CG_TraceRequest(TraceResult* results, const ClientTraceRequest& r) {
  CM_BoxTrace(results, r.start, r.end, &r.bounds, r.contentMask, &BRUSH_MODEL_FILTER);
  if (results->fraction == 0.0f) return;
  if (isPoint(r.bounds)) {
    if (r.extraWorldPass) {
      CM_TraceStaticModels(results, r.start, r.end, r.contentMask);
      if (results->fraction == 0.0f) return;
    }
    clipPointToEntities(results, r);
  } else {
    clipMoveToEntities(results, r);
  }
}

void CG_TraceCapsuleEx(TraceResult* results, const float* start, const float* end, const bounds* shape,
                       int32_t passEntityNum, uint32_t contentMask, const TraceOptions* options) {
  BgTraceSweep sweep;
  BG_TraceWorld(&sweep, results, start, end, shape, contentMask, options);
  ensureTree();
  const ClientEntity* pass = CG_GetEntity(passEntityNum);
  const bool forPlayer = pass && pass->inUse && pass->currentState.eType == ET_PLAYER;
  float p1[3], p2[3], grow[3];
  for (int i = 0; i < 3; ++i) {
    p1[i] = sweep.extents.start[i];
    p2[i] = sweep.extents.end[i];
    grow[i] = std::fabs(shape->halfSize[i]);
  }
  // The walk is cut by the result's fraction; the entity tests keep the
  // movement's own rules (capsules, the player's pass-through list).
  segmentWalk(p1, p2, grow, results, [&](int32_t i) {
    if (i == passEntityNum) return;
    const ClientEntity& cent = *CG_GetEntity(i);
    if (!cent.inUse || !(cent.contents & contentMask)) return;
    if (forPlayer && cent.playerTraceSkip) return;
    const uint16_t number = uint16_t(i);
    if (cent.collisionModel != 0)
      BG_ClipTraceToEntityModel(&sweep, results, number, cent.collisionModel, cent.lerpOrigin, cent.lerpAngles,
                                &cent.box);
    else if (BG_EntityHasBox(&cent.box))
      BG_ClipTraceToEntityCapsule(&sweep, results, number, cent.lerpOrigin, cent.lerpAngles, &cent.box,
                                  cent.contents);
  });
}

void CG_Trace(TraceResult* results, const float* start, const float* end, const bounds* shape, int32_t skipNumber,
              uint32_t contentMask) {
  CG_TraceRequest(results, defaultRequest(start, end, shape, skipNumber, contentMask));
}

void CG_TraceLine(TraceResult* results, const float* start, const float* end, int32_t ignoreNumber,
                  uint32_t contentMask) {
  CG_Trace(results, start, end, nullptr, ignoreNumber, contentMask);
}

void CG_TraceWithHitModels(TraceResult* results, const float* start, const bounds* shape, const float* end,
                           int32_t passEntityNum, uint32_t contentMask, const void* hitModelRecord) {
  ClientTraceRequest r = defaultRequest(start, end, shape, passEntityNum, contentMask);
  r.hitModelRecord = hitModelRecord;
  CG_TraceRequest(results, r);
}

void CG_TraceLocational(TraceResult* results, const float* start, const float* end, int32_t passEntityNum,
                        uint32_t contentMask) {
  ClientTraceRequest r = defaultRequest(start, end, nullptr, passEntityNum, contentMask);
  r.hitModels = 1;
  r.extraWorldPass = 1;
  CG_TraceRequest(results, r);
}

void CG_TraceLocationalBox(TraceResult* results, const float* start, const bounds* shape, const float* end,
                           int32_t passEntityNum, uint32_t contentMask, const void* hitModelRecord) {
  ClientTraceRequest r = defaultRequest(start, end, shape, passEntityNum, contentMask);
  r.hitModels = 1;
  r.extraWorldPass = 1;
  r.hitModelRecord = hitModelRecord;
  CG_TraceRequest(results, r);
}

void CG_TraceLocationalAllModels(TraceResult* results, const float* start, const float* end, int32_t passEntityNum,
                                 uint32_t contentMask, const void* hitModelRecord, bool allModels) {
  ClientTraceRequest r = defaultRequest(start, end, nullptr, passEntityNum, contentMask);
  r.hitModels = allModels ? 1 : 0;
  r.extraWorldPass = 1;
  r.hitModelRecord = hitModelRecord;
  CG_TraceRequest(results, r);
}

void CG_TraceLocationalNoSkeleton(TraceResult* results, const float* start, const float* end, int32_t passEntityNum,
                                  uint32_t contentMask) {
  ClientTraceRequest r = defaultRequest(start, end, nullptr, passEntityNum, contentMask);
  r.hitModels = 1;
  r.extraWorldPass = 1;
  r.skeleton = 0;
  CG_TraceRequest(results, r);
}

void CG_TraceEntities(TraceResult* results, const float* start, const float* end, int32_t passEntityNum,
                      uint32_t contentMask) {
  clipPointToEntities(results, defaultRequest(start, end, nullptr, passEntityNum, contentMask));
}

void CG_ClipPointToEntity(TraceResult* results, const float* start, const float* end, int32_t entityNum,
                          uint32_t contentMask) {
  if (entityNum < 0 || entityNum >= int32_t(ENTITYNUM_WORLD)) return;
  const ClientEntity* cent = CG_GetEntity(entityNum);
  if (!cent->inUse || !hasTraceShape(*cent)) return;
  BgTraceSweep sweep;
  makeSweep(&sweep, start, end, CmBounds{}, contentMask);
  clipEntityShape(sweep, results, entityNum, cent);
}

void CG_TraceWorld(TraceResult* results, const float* start, const float* end, const bounds* shape,
                   uint32_t contentMask, const void*) {
  const CmBounds b = toCm(shape);
  CM_BoxTrace(results, start, end, &b, contentMask, &BRUSH_MODEL_FILTER);
}

bool CG_SightTraceWorld(const float* start, const float* end, const bounds* shape, uint32_t contentMask) {
  const CmBounds b = toCm(shape);
  return CM_BoxSightTrace(0, start, end, &b, 0, contentMask, &BRUSH_MODEL_FILTER) == CM_SIGHT_CLEAR;
}

void CG_EffectTrace(TraceResult* results, const float* start, const float* end, const float* mins,
                    const float* maxs, uint32_t contentMask, int32_t skipEntity) {
  bounds box{};
  for (int32_t i = 0; i < 3; ++i) {
    const float lo = mins ? mins[i] : 0.0f;
    const float hi = maxs ? maxs[i] : 0.0f;
    box.midPoint[i] = (lo + hi) * 0.5f;
    box.halfSize[i] = (hi - lo) * 0.5f;
  }
  CG_Trace(results, start, end, &box, skipEntity, contentMask);
}

void CG_PointTrace(TraceResult* results, const float* start, const float* end, int32_t skipEntity,
                   uint32_t contentMask) {
  CG_Trace(results, start, end, nullptr, skipEntity, contentMask);
}

// ---- linking and services -------------------------------------------------------------

// An entity's trace fields, written only when they change: the effects'
// update jobs trace against the client's entities while the frame relinks
// them, and most entities keep their shape from frame to frame.
static void setTraceFields(ClientEntity* cent, const bounds* box, uint32_t collisionModel, uint32_t contents) {
  if (box && std::memcmp(&cent->box, box, sizeof(*box)) != 0) cent->box = *box;
  if (cent->collisionModel != collisionModel) cent->collisionModel = collisionModel;
  if (cent->contents != contents) cent->contents = contents;
}

bool CG_EntityTypeCarriesClientModel(uint8_t type) { return type == CG_ET_SCRIPTMOVER || type == ET_VEHICLE; }

void CG_LinkEntityForCollision(int32_t localClientNum, int32_t entityNum) {
  ClientEntity* cent = CG_GetEntity(entityNum);
  if (localClientNum != 0 || !cent || entityNum >= int32_t(MAX_GENTITIES)) return;
  traceLocalClient = localClientNum;
  bounds box{};
  float radius = 0.0f;
  int32_t scriptable = -1;
  if (Scriptable_FindClientHit(localClientNum, &cent->currentState, &scriptable) &&
      Scriptable_HasClientCollision(localClientNum, scriptable) &&
      Scriptable_GetClientCollisionBounds(localClientNum, scriptable, &box)) {
    // A scriptable's client collision stands for the entity: linked by its
    // bounds, traced by its brush model when it has one, else by the box.
    CG_UpdateEntityPhysicsProxies(localClientNum, entityNum);
    uint32_t brushModel = 0;
    const XModel* model = nullptr;
    Scriptable_GetClientCollisionModel(localClientNum, scriptable, &brushModel, &model);
    const bool brush = brushModel != 0 && CM_IsModelIndexValid(brushModel);
    setTraceFields(cent, &box, brush ? brushModel : 0,
                   brush ? CM_GetModelContents(brushModel) : CG_GetEntityContents(cent));
    linkByTraceFields(entityNum, cent);
    return;
  }
  if (DObj* obj = entityModel(entityNum, cent); obj && cent->currentState.modelWord != CG_SOLID_BRUSH_MODEL) {
    // A model is linked by its radius around the origin.
    CG_UpdateEntityPhysicsProxies(localClientNum, entityNum);
    const float r = DObjGetRadius(obj);
    float mins[3], maxs[3];
    for (int i = 0; i < 3; ++i) {
      mins[i] = cent->lerpOrigin[i] - r;
      maxs[i] = cent->lerpOrigin[i] + r;
    }
    linkBox(entityNum, mins, maxs, mins, maxs);
    // A solid model keeps its box for the box traces.
    if (CG_GetEntityBounds(cent, &box, &radius))
      setTraceFields(cent, &box, 0, CG_GetEntityContents(cent));
    else
      setTraceFields(cent, nullptr, 0, 0);
    return;
  }
  if (!CG_GetEntityBounds(cent, &box, &radius)) {
    // Not traced; the box stays for what else reads it (a brush model's
    // sound centre).
    setTraceFields(cent, nullptr, 0, 0);
    unlinkEntity(entityNum);
    CG_DestroyEntityPhysicsProxies(entityNum);
    return;
  }
  CG_UpdateEntityPhysicsProxies(localClientNum, entityNum);
  setTraceFields(cent, &box,
                 cent->currentState.modelWord == CG_SOLID_BRUSH_MODEL ? cent->currentState.index : 0u,
                 CG_GetEntityContents(cent));
  linkByTraceFields(entityNum, cent);
}

void CG_UnlinkEntityFromCollision(int32_t entityNum) {
  if (entityNum < 0 || entityNum >= int32_t(MAX_GENTITIES)) return;
  // A proxy left behind would stay where the entity was, invisible.
  CG_DestroyEntityPhysicsProxies(entityNum);
  if (!world.built) return;
  unlinkEntity(entityNum);
}

bool CG_EntityHasCollision(int32_t, int32_t entityNum) {
  const ClientEntity* cent = CG_GetEntity(entityNum);
  if (!cent || entityNum >= int32_t(MAX_GENTITIES)) return false;
  if (cent->currentState.modelWord != 0) return true;
  if (cent->physicsHandle != 0 && cent->physicsHandle != CG_PHYS_HANDLE_FAILED) return true;
  return false;
}

bool CG_EntityIsLinked(int32_t localClientNum, int32_t entityNum) {
  const CgWorldLink* link = CG_GetEntityWorldLink(localClientNum, entityNum);
  return link && link->node != 0;
}

void CG_SetEntityTraceIgnore(int32_t, int32_t entityNum, int32_t include) {
  ClientEntity* cent = CG_GetEntity(entityNum);
  if (!cent) return;
  if (include == 0)
    cent->flags |= CG_ENT_TRACE_EXCLUDED;
  else
    cent->flags &= ~CG_ENT_TRACE_EXCLUDED;
}

void CG_GetEntityVelocities(const ClientEntity* cent, float* linear, float* angular) {
  for (int i = 0; i < 3; ++i) linear[i] = angular[i] = 0.0f;
  const ClientGameState* cgs = CG_GetClientGameState(0);
  if (!cgs || !cgs->snap || !cgs->prevSnap) return;
  const int32_t t1 = int32_t(cgs->prevSnap->serverTime);
  const int32_t t2 = int32_t(cgs->snap->serverTime);
  if (t1 == t2) return;
  const float scale = 1000.0f / float(t2 - t1);
  float p1[3], p2[3], a1[3], a2[3], rates[3];
  BG_EvaluateTrajectory(&cent->currentState.pos, t1, p1);
  BG_EvaluateTrajectory(&cent->currentState.pos, t2, p2);
  BG_EvaluateTrajectory(&cent->currentState.apos, t1, a1);
  BG_EvaluateTrajectory(&cent->currentState.apos, t2, a2);
  for (int i = 0; i < 3; ++i) {
    linear[i] = (p2[i] - p1[i]) * scale;
    float d = (a2[i] - a1[i]) / 360.0f;
    d = (d - std::round(d)) * 360.0f;
    rates[i] = d * scale;
  }
  AngleRatesToAngularVelocity(rates, cent->lerpAngles, angular);
}

// ---- the movement's legacy list ------------------------------------------------------

void CG_BuildSolidList() {
  ensureTree();
  for (int32_t i = 0; i < int32_t(ENTITYNUM_WORLD); ++i) {
    const ClientEntity& cent = *CG_GetEntity(i);
    if (cent.inUse && cent.contents != 0 && hasTraceShape(cent))
      linkByTraceFields(i, &cent);
    else
      unlinkEntity(i);
  }
}
