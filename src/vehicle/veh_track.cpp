// The level's vehicle track: the asset's check at level start, the save
// numbering of its segments, the geometry of its sectors (position, traces,
// lookahead, edge avoidance), the track drive, and the segments' script view.
#include "vehicle/veh_track.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/files/fs.h"
#include "core/math/math_angles.h"
#include "core/text/com_string.h"
#include "database/db_lookup.h"
#include "database/records/db_records.h"
#include "game/g_entity.h"
#include "game/g_save.h"
#include "game/g_scr_classes.h"
#include "game/g_scr_fields.h"
#include "game/g_vehicle_hooks.h"
#include "script/scr_load.h"
#include "script/scr_stack.h"
#include "script/scr_variable.h"
#include "vehicle/veh_def.h"
#include "vehicle/veh_phys_drive.h"
#include "vehicle/veh_public.h"

// VehTrack_InitLevel casts the database's record straight to these structs, and inArray depends on
// the segment size, so a changed size would misread the asset. A new field needs a matching change
// in the stored layout.
static_assert(sizeof(VehicleTrackSegment) == VEH_TRACK_SEGMENT_SIZE && sizeof(VehicleTrackSector) == 72 &&
              sizeof(VehicleTrack) == 24);

namespace {

// The pointer is borrowed from the track asset. VehTrack_SetLevelTrack keeps the count at 0
// whenever the pointer is null, so loops over segmentCount need no null test.
struct TrackState {
  VehicleTrackSegment* segments;
  uint32_t segmentCount;
};
TrackState g_track;

// The probe of the edge avoidance looks this far ahead (seconds).
constexpr float PROBE_TIME = 0.25f;
// Inside this of the shrunk side the avoidance steers away.
constexpr float AVOID_BAND = 25.0f;
// Times AVOID_BAND this gives exactly 1, so the weight grows from 0 at the band's inner edge to 1
// at the shrunk side.
constexpr float AVOID_GAIN = 0.04f;
constexpr float AVOID_WIDE_MARGIN = 75.0f;
// The lookahead reaches at least this far (inches).
constexpr float MIN_LOOKAHEAD = 50.0f;

// Sector walks step once per sector; a walk longer than every sector twice
// over (a closed track walked round) stops.
uint32_t walkLimit() {
  // The sum is 64-bit so that large counts can't wrap before the cap. Ten sectors give a limit of
  // 28 steps, and the result never exceeds 1048576.
  uint64_t n = 0;
  for (uint32_t i = 0; i < g_track.segmentCount; ++i) n += g_track.segments[i].sectorCount;
  return static_cast<uint32_t>(std::min<uint64_t>(2 * n + 8, 1u << 20));
}

// A plane is stored as normal x, normal y and offset. Points on it satisfy n.x = d, and the inside
// of the sector is where n.x is greater.
VehTrackPlane plane(const float* p) { return {{p[0], p[1]}, p[2]}; }

// With a count of 0 nothing passes. The remainder test rejects a pointer that lies within the
// array's bytes but not at the start of a segment.
bool inArray(const VehicleTrackSegment* seg, const VehicleTrackSegment* first, uint32_t count) {
  if (!seg || !first || seg < first || seg >= first + count) return false;
  const size_t bytes = static_cast<size_t>(reinterpret_cast<const uint8_t*>(seg) - reinterpret_cast<const uint8_t*>(first));
  return bytes % sizeof(VehicleTrackSegment) == 0;
}

bool finitePlane(const float* p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

// The two-dimensional crossing of the lines u.x = g and w.x = h; Q is left
// alone when they are (nearly) parallel.
void intersect(const float* u, float g, const float* w, float h, float* Q) {
  // Cramer's rule: u = (1,0), g = 5 and w = (0,1), h = 3 give det = 1 and Q = (5,3).
  const float det = w[1] * u[0] - u[1] * w[0];
  // Since Q may stay untouched, callers must put a usable point in it first. VehTrack_RecoverPoint
  // does so with the vehicle's origin, and VehTrack_FindLookahead inherits that point.
  if (std::fabs(det) < 0.001f) return;
  Q[0] = (w[1] * g - u[1] * h) / det;
  Q[1] = (h * u[0] - g * w[0]) / det;
}

// The line of plane p moved `in` inward.
void corner(const VehTrackPlane& a, const VehTrackPlane& b, float in, float* Q) {
  // The normals point inward, so adding to both offsets shifts both lines into the sector before
  // they are crossed.
  intersect(a.n, a.d + in, b.n, b.d + in, Q);
}

float dot2(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1]; }

// Where along from → to a distance that goes from dq to dt crosses 0.
float crossing(float dq, float dt) {
  // Callers pass a negative dt. From dq = 30 to dt = -10 the result is 30 / 40 = 0.75. A start
  // already outside has a negative dq and yields 0, so the crossing counts as happening at once.
  const float denom = dq - dt;
  if (denom <= 0.0f) return 0.0f;
  return std::max(dq / denom, 0.0f);
}

}  // namespace

// ---- the level's track ---------------------------------------------------------------

bool VehTrack_Validate(const VehicleTrack* track, char* error, size_t errorSize) {
  // Writes the reason into the caller's buffer and returns false, so each check can return its
  // result directly. Checking stops at the first fault.
  auto fail = [&](const char* what, uint32_t i) {
    std::snprintf(error, errorSize, "vehicle track '%s': segment %u %s", track->name ? track->name : "", i, what);
    return false;
  };
  // A track with no segments passes even when its array is null.
  if (track->segmentCount && !track->segments) return fail("array missing", 0);
  const VehicleTrackSegment* first = track->segments;
  for (uint32_t i = 0; i < track->segmentCount; ++i) {
    const VehicleTrackSegment& s = first[i];
    // At least one sector per segment is what lets VehTrack_StepBack use sectorCount - 1 without
    // wrapping below 0.
    if (s.sectorCount < 1 || !s.sectors) return fail("has no sectors", i);
    for (uint32_t k = 0; k < s.sectorCount; ++k) {
      const VehicleTrackSector& sec = s.sectors[k];
      // The length must be above 0 because VehTrack_FindLookahead divides by it.
      if (!finitePlane(sec.startPlane) || !finitePlane(sec.leftPlane) || !finitePlane(sec.rightPlane) ||
          !std::isfinite(sec.length) || !(sec.length > 0.0f))
        return fail("has a sector with bad planes or length", i);
    }
    if (!finitePlane(s.endPlane)) return fail("has a bad end plane", i);
    if ((s.nextSegmentCount && !s.nextSegments) || (s.prevSegmentCount && !s.prevSegments))
      return fail("has a link array missing", i);
    // The step functions follow link 0 without a null or range test, so they rely on these checks.
    // A null link also fails inArray.
    for (uint32_t k = 0; k < s.nextSegmentCount; ++k)
      if (!inArray(s.nextSegments[k].segment, first, track->segmentCount))
        return fail("links a next segment outside the track's array", i);
    for (uint32_t k = 0; k < s.prevSegmentCount; ++k)
      if (!inArray(s.prevSegments[k].segment, first, track->segmentCount))
        return fail("links a previous segment outside the track's array", i);
  }
  return true;
}

void VehTrack_InitLevel() {
  // Clearing first means each early return below leaves the level without a track instead of with
  // the previous one.
  VehTrack_SetLevelTrack(nullptr, 0);
  char bspName[256];
  Com_GetBspFilename(bspName, sizeof(bspName), Dvar_GetStringByName("mapname"));
  // A map without a track asset is normal and raises no error.
  if (!bspName[0] || !DB_AssetExists(ASSET_TYPE_VEHICLE_TRACK, bspName)) return;
  auto* track = static_cast<VehicleTrack*>(DB_FindAssetHeader(ASSET_TYPE_VEHICLE_TRACK, bspName, false).data);
  if (!track) return;
  char error[256];
  // Validation comes before the track is published, because the geometry code indexes sectors and
  // follows links unchecked.
  if (!VehTrack_Validate(track, error, sizeof(error))) Com_Error(ERR_DROP, "%s", error);
  VehTrack_SetLevelTrack(track->segments, track->segmentCount);
}

void VehTrack_ShutdownLevel() {
  // The script entities are numbered by segment index, so they must be freed while the segment
  // count is still set. The guard skips this when the class has no entity array.
  if (Scr_GetClassEntityArrayId(VEH_ENTITY_CLASS_TRACK_SEGMENT) != 0)
    for (uint32_t i = 0; i < g_track.segmentCount; ++i) Scr_FreeEntityNum(i, VEH_ENTITY_CLASS_TRACK_SEGMENT);
  VehTrack_SetLevelTrack(nullptr, 0);
}

void VehTrack_SetLevelTrack(VehicleTrackSegment* segments, uint32_t segmentCount) {
  g_track = segments ? TrackState{segments, segmentCount} : TrackState{};
}

uint32_t VehTrack_GetSegmentCount() { return g_track.segmentCount; }

VehicleTrackSegment* VehTrack_GetSegment(uint32_t index) {
  return index < g_track.segmentCount ? &g_track.segments[index] : nullptr;
}

void VehTrack_InstallGameHooks() {
  // Only the row's address is handed over, so it needs static storage to outlive this call.
  static const GVehicleTrackHooks row{.saveTrackSegment = VehTrack_SaveSegment,
                                      .loadTrackSegment = VehTrack_LoadSegment,
                                      .trackSegmentCount = VehTrack_GetSegmentCount};
  G_SetVehicleTrackHooks(&row);
}

// The saved number is the index plus one, which leaves 0 free for no segment: the segment at index
// 2 is saved as 3. VehTrack_LoadSegment reverses this.
uint32_t VehTrack_SaveSegment(const VehicleTrackSegment* segment) {
  if (!segment) return 0;
  if (!inArray(segment, g_track.segments, g_track.segmentCount))
    Com_Error(ERR_DROP, "VehTrack_SaveSegment: the segment is not one of the level's track");
  return static_cast<uint32_t>(segment - g_track.segments) + 1;
}

VehicleTrackSegment* VehTrack_LoadSegment(uint32_t n) {
  if (n == 0) return nullptr;
  // A number equal to the count is valid, since it names the last segment.
  if (n > g_track.segmentCount)
    Com_Error(ERR_DROP, "VehTrack_LoadSegment: segment index (%i) out of range (%i)", static_cast<int32_t>(n),
              static_cast<int32_t>(g_track.segmentCount));
  return &g_track.segments[n - 1];
}

// Restores the saved pair after checking it against the loaded track. The track must be set before
// this runs, or any nonzero segment number is out of range.
void VehTrack_LoadPosition(Vehicle* veh, uint32_t segmentNumber, uint32_t sector) {
  VehicleTrackSegment* seg = VehTrack_LoadSegment(segmentNumber);
  if (seg && sector >= seg->sectorCount)
    G_SaveError(0, "VehTrack_LoadPosition: sector %u of segment %u out of range (%u)", sector, segmentNumber,
                seg->sectorCount);
  // Without a segment the only consistent sector is 0.
  if (!seg && sector != 0) G_SaveError(0, "VehTrack_LoadPosition: sector %u without a segment", sector);
  veh->trackSegment = seg;
  veh->trackSector = sector;
}

// ---- geometry --------------------------------------------------------------------------

VehTrackPlane VehTrack_StartPlane(const VehicleTrackSegment* seg, uint32_t sector) {
  return plane(seg->sectors[sector].startPlane);
}

// Only the last sector has a stored end plane. The others borrow the next sector's start plane, so
// neighbours share one boundary with no gap between them.
VehTrackPlane VehTrack_EndPlane(const VehicleTrackSegment* seg, uint32_t sector) {
  if (sector + 1 < seg->sectorCount) {
    const VehTrackPlane s = plane(seg->sectors[sector + 1].startPlane);
    // Normal and offset are both negated so that inside faces this sector. A next start of n =
    // (1,0), d = 100 becomes (-1,0), -100, and a point at x = 90 is then 10 inside.
    return {{-s.n[0], -s.n[1]}, -s.d};
  }
  return plane(seg->endPlane);
}

// Positive is inside, zero on the line, negative outside. It is a true distance only when the
// normal has unit length.
float VehTrack_PlaneDist(const VehTrackPlane& p, const float* point) {
  return p.n[0] * point[0] + p.n[1] * point[1] - p.d;
}

// At a segment's end only the first link is taken, so a fork always continues along link 0. On
// false neither argument has changed.
bool VehTrack_StepForward(VehicleTrackSegment** seg, uint32_t* sector) {
  if (*sector + 1 < (*seg)->sectorCount) {
    ++*sector;
    return true;
  }
  if (!(*seg)->nextSegmentCount) return false;
  *seg = (*seg)->nextSegments[0].segment;
  *sector = 0;
  return true;
}

// Mirrors VehTrack_StepForward: crossing a segment border enters the previous segment at its last
// sector.
bool VehTrack_StepBack(VehicleTrackSegment** seg, uint32_t* sector) {
  if (*sector > 0) {
    --*sector;
    return true;
  }
  if (!(*seg)->prevSegmentCount) return false;
  *seg = (*seg)->prevSegments[0].segment;
  *sector = (*seg)->sectorCount - 1;
  return true;
}

// Moves the stored sector by at most one step per call, then fills D with the distances to the
// start, left, right and end planes. The margin is taken off left and right only, so D[1] and D[2]
// turn negative before the real edge is reached. After a long move D[0] or D[3] can still be
// negative, which VehTrack_RecoverPoint handles.
bool VehTrack_UpdatePosition(Vehicle* veh, float* D) {
  VehicleTrackSegment* seg = veh->trackSegment;
  if (!seg) return false;
  // A sector index beyond the segment falls back to 0 rather than reading past the array.
  uint32_t i = veh->trackSector < seg->sectorCount ? veh->trackSector : 0;
  const float* p = veh->ent->currentOrigin;
  // The end is tested before the start, so a point behind both planes steps forward. When no link
  // exists the step fails and the sector stays as it was.
  if (VehTrack_PlaneDist(VehTrack_EndPlane(seg, i), p) < 0.0f)
    VehTrack_StepForward(&seg, &i);
  else if (VehTrack_PlaneDist(VehTrack_StartPlane(seg, i), p) < 0.0f)
    VehTrack_StepBack(&seg, &i);
  veh->trackSegment = seg;
  veh->trackSector = i;
  const VehicleTrackSector& s = seg->sectors[i];
  D[0] = VehTrack_PlaneDist(plane(s.startPlane), p);
  D[1] = VehTrack_PlaneDist(plane(s.leftPlane), p) - VEH_TRACK_EDGE_MARGIN;
  D[2] = VehTrack_PlaneDist(plane(s.rightPlane), p) - VEH_TRACK_EDGE_MARGIN;
  D[3] = VehTrack_PlaneDist(VehTrack_EndPlane(seg, i), p);
  return true;
}

// Walks the straight line from sector to sector. True means nothing blocked it, which includes
// leaving the track where there is no link and using up the step limit. False fills hit with the
// sector and the blocking plane. Mode 0 also blocks at start planes and mode 1 at end planes,
// while mode 2 passes both. The margin narrows the left and right sides only.
bool VehTrack_Trace(VehicleTrackSegment* seg, uint32_t sector, const float* from, const float* to, float margin,
                    int32_t mode, VehTrackHit* hit) {
  if (!seg || sector >= seg->sectorCount) return true;
  enum Crossing { NONE, START, EDGE, END };
  float q[2] = {from[0], from[1]};
  for (uint32_t step = 0, limit = walkLimit(); step < limit; ++step) {
    const VehicleTrackSector& s = seg->sectors[sector];
    const VehTrackPlane start = plane(s.startPlane), left = plane(s.leftPlane), right = plane(s.rightPlane);
    const VehTrackPlane end = VehTrack_EndPlane(seg, sector);
    float t = 1.0f;
    Crossing c = NONE;
    VehTrackPlane edge{};
    // Each plane is considered only if the target lies outside it, and the smallest fraction wins.
    // The comparisons are strict, so on a tie the plane tested earlier is kept.
    const float a = VehTrack_PlaneDist(start, to);
    if (a < 0.0f) {
      const float ta = crossing(VehTrack_PlaneDist(start, q), a);
      if (ta < t) t = ta, c = START;
    }
    const float l = VehTrack_PlaneDist(left, to) - margin;
    if (l < 0.0f) {
      const float tl = crossing(VehTrack_PlaneDist(left, q) - margin, l);
      // The margin is added to the reported offset, so the hit describes the shrunk side, not the
      // real one.
      if (tl < t) t = tl, c = EDGE, edge = {{left.n[0], left.n[1]}, left.d + margin};
    }
    const float r = VehTrack_PlaneDist(right, to) - margin;
    if (r < 0.0f) {
      const float tr = crossing(VehTrack_PlaneDist(right, q) - margin, r);
      if (tr < t) t = tr, c = EDGE, edge = {{right.n[0], right.n[1]}, right.d + margin};
    }
    const float e = VehTrack_PlaneDist(end, to);
    if (e < 0.0f) {
      const float te = crossing(VehTrack_PlaneDist(end, q), e);
      if (te < t) t = te, c = END;
    }
    // The target is inside the four planes of this sector, so the line has arrived.
    if (c == NONE) return true;
    if (c == EDGE) {
      *hit = {seg, sector, edge};
      return false;
    }
    if (c == START) {
      if (mode == 0) {
        *hit = {seg, sector, start};
        return false;
      }
      if (!VehTrack_StepBack(&seg, &sector)) return true;
    } else {
      if (mode == 1) {
        *hit = {seg, sector, end};
        return false;
      }
      if (!VehTrack_StepForward(&seg, &sector)) return true;
    }
    // t is a fraction of what remains from q, not of the whole line, so q must advance before the
    // next sector is measured.
    q[0] += (to[0] - q[0]) * t;
    q[1] += (to[1] - q[1]) * t;
    const VehicleTrackSector& n = seg->sectors[sector];
    const VehTrackPlane nl = plane(n.leftPlane), nr = plane(n.rightPlane);
    // The new sector may be narrower than the last one. An entry point already outside its shrunk
    // sides is blocked here, and the hit names the new sector.
    if (VehTrack_PlaneDist(nl, q) < margin) {
      *hit = {seg, sector, {{nl.n[0], nl.n[1]}, nl.d + margin}};
      return false;
    }
    if (VehTrack_PlaneDist(nr, q) < margin) {
      *hit = {seg, sector, {{nr.n[0], nr.n[1]}, nr.d + margin}};
      return false;
    }
  }
  return true;
}

int32_t VehTrack_AvoidEdges(Vehicle* veh, const float* D, float* w) {
  *w = 0.0f;
  // Outside the shrunk sector there is nothing to avoid. VehTrack_FindLookahead then aims at a
  // recovery point instead.
  if (D[0] < 0.0f || D[1] < 0.0f || D[2] < 0.0f || D[3] < 0.0f) return 0;
  const float* origin = veh->ent->currentOrigin;
  float f[3], r[3];
  YawVectors(veh->angles[1], f, r);
  // A forward speed of 400 puts the probe 100 ahead. Reversing puts it behind the vehicle.
  const float ahead = veh->localVelocity[0] * PROBE_TIME;
  const float probe[3] = {origin[0] + f[0] * ahead, origin[1] + f[1] * ahead, origin[2]};
  VehTrackHit hit{};
  // The probe already crosses a shrunk side, so the result is 2 with no steering weight, and
  // VehTrack_Drive brakes.
  if (!VehTrack_Trace(veh->trackSegment, veh->trackSector, origin, probe, VEH_TRACK_EDGE_MARGIN, 2, &hit)) return 2;
  const VehicleTrackSector& s = veh->trackSegment->sectors[veh->trackSector];
  const float* n;
  // At D[1] = 10 the weight is (25 - 10) * 0.04 = 0.6. In a sector narrow enough to be in both
  // bands, the left side wins.
  if (D[1] < AVOID_BAND) {
    *w = (AVOID_BAND - D[1]) * AVOID_GAIN;
    n = s.leftPlane;
  } else if (D[2] < AVOID_BAND) {
    *w = (AVOID_BAND - D[2]) * AVOID_GAIN;
    n = s.rightPlane;
  } else {
    // Away from both bands, a wider margin looks for a side that the probe is approaching. The
    // weight is how far the probe lies beyond that wider line, and it is clamped because this
    // distance has no upper bound.
    if (VehTrack_Trace(veh->trackSegment, veh->trackSector, origin, probe, AVOID_WIDE_MARGIN, 2, &hit)) return 0;
    *w = std::clamp((hit.plane.d - dot2(hit.plane.n, probe)) * AVOID_GAIN, 0.0f, 1.0f);
    n = hit.plane.n;
  }
  // The weight is negative when the inward normal points along r and positive otherwise, so its
  // sign carries the direction to steer.
  if (r[0] * n[0] + r[1] * n[1] > 0.0f) *w = -*w;
  return 1;
}

// Finds a point on the border of the sector shrunk by the margin on its four sides, either by
// moving straight onto one plane or by taking a corner of two. Returns false with Q at the
// vehicle's origin when no recovery is needed. The segment must not be null and D must come from
// VehTrack_UpdatePosition for this same position.
bool VehTrack_RecoverPoint(Vehicle* veh, const float* D, float* Q) {
  const VehicleTrackSegment* seg = veh->trackSegment;
  const uint32_t i = veh->trackSector;
  const VehicleTrackSector& sec = seg->sectors[i];
  const float s = D[0], L = D[1], R = D[2], e = D[3];
  // D[1] and D[2] already have the margin removed, so only start and end need it here to put the
  // four on the same footing.
  const float a = s - VEH_TRACK_EDGE_MARGIN, b = e - VEH_TRACK_EDGE_MARGIN;
  const VehTrackPlane pS = plane(sec.startPlane), pL = plane(sec.leftPlane), pR = plane(sec.rightPlane);
  const VehTrackPlane pE = VehTrack_EndPlane(seg, i);
  const float* P = veh->ent->currentOrigin;
  Q[0] = P[0];
  Q[1] = P[1];
  Q[2] = P[2];
  auto project = [&](const VehTrackPlane& p, float k) {
    // Moving by -k along the normal changes that plane's distance by -k, so a negative k pushes
    // the point inward until it lies on the shrunk line.
    Q[0] = P[0] - p.n[0] * k;
    Q[1] = P[1] - p.n[1] * k;
    return true;
  };
  auto cornerOf = [&](const VehTrackPlane& x, const VehTrackPlane& y) {
    corner(x, y, VEH_TRACK_EDGE_MARGIN, Q);
    return true;
  };
  // These dot products tell how a move along one normal changes the distance to a neighbouring
  // plane. Moving onto the start plane turns L into L - a * SL: with a = -30, SL = 0.5 and L = 10
  // it becomes 25, so the point stays inside the left side.
  const float SL = dot2(pS.n, pL.n), SR = dot2(pS.n, pR.n), LE = dot2(pL.n, pE.n), RE = dot2(pR.n, pE.n);
  auto leftChain = [&] {
    // If moving onto the left side would leave the point behind the start, the start corner is
    // used. If it stays short of the end, the plain move will do. False passes the case on to the
    // end chain.
    if (L * SL > a) return cornerOf(pS, pL);
    if (L * LE < b) return project(pL, L);
    if (e >= 0.0f) return cornerOf(pL, pE);
    return false;
  };
  auto endChain = [&] {
    if (b * LE > L) return cornerOf(pL, pE);
    if (b * RE < R) return project(pE, b);
    if (R >= 0.0f) return cornerOf(pR, pE);
    return false;
  };
  auto rightChain = [&] {
    // This chain has no failing branch, so each sequence of chains that ends with it is sure to
    // produce a point.
    if (R * RE > b) return cornerOf(pR, pE);
    if (R * SR < a) return project(pR, R);
    return cornerOf(pS, pR);
  };
  // Start and end trigger recovery only once really crossed, not inside their margin, while the
  // sides trigger it at the margin.
  if (s < 0.0f) {
    if (a * SR <= R) {
      if (a * SL < L) return project(pS, a);
      if (L >= 0.0f) return cornerOf(pS, pL);
      return leftChain() || endChain() || rightChain();
    }
    if (R >= 0.0f) return cornerOf(pS, pR);
    if (L >= 0.0f && e < 0.0f) return endChain() || rightChain();
    return rightChain();
  }
  if (L >= 0.0f && e >= 0.0f && R >= 0.0f) return false;
  if (L < 0.0f) return leftChain() || endChain() || rightChain();
  if (e < 0.0f) return endChain() || rightChain();
  return rightChain();
}

// Blends the start line into the end line by t and the left side into the right by u, then crosses
// the two results. t = 0 is the start, t = 1 the end, u = 0 the shrunk left side and u = 1 the
// shrunk right.
void VehTrack_SectorPoint(const VehicleTrackSegment* seg, uint32_t sector, float t, float u, float margin, float* Q) {
  const VehicleTrackSector& s = seg->sectors[sector];
  const VehTrackPlane pS = plane(s.startPlane), pL = plane(s.leftPlane), pR = plane(s.rightPlane);
  const VehTrackPlane pE = VehTrack_EndPlane(seg, sector);
  // The end normal is flipped first because the two face each other and would cancel when blended.
  // For a start at x = 0 and an end at x = 100, t = 0.25 gives normal (1,0) and g = 25, which is
  // the line x = 25.
  const float cross[2] = {pS.n[0] + t * (-pE.n[0] - pS.n[0]), pS.n[1] + t * (-pE.n[1] - pS.n[1])};
  const float g = (1.0f - t) * pS.d - t * pE.d;
  const float along[2] = {pL.n[0] + u * (-pR.n[0] - pL.n[0]), pL.n[1] + u * (-pR.n[1] - pL.n[1])};
  const float h = (pL.d + margin) * (1.0f - u) - (pR.d + margin) * u;
  intersect(cross, g, along, h, Q);
}

// Picks the point to steer at, L0 further along the track at the vehicle's present share of the
// width. Lf stays L0 when that point is usable, and otherwise reports how far ahead the way is
// clear.
void VehTrack_FindLookahead(Vehicle* veh, const float* D, float L0, float* Q, float* Lf) {
  *Lf = L0;
  // Getting back inside comes first. Q is then the recovery point and Lf remains L0.
  if (VehTrack_RecoverPoint(veh, D, Q)) return;
  const float* origin = veh->ent->currentOrigin;
  const float along = D[0] + D[3], across = D[1] + D[2];
  const float f = along > 0.0f ? D[0] / along : 0.0f;
  const float u = across > 0.0f ? D[1] / across : 0.5f;
  VehicleTrackSegment* seg = veh->trackSegment;
  uint32_t i = veh->trackSector;
  // k is measured from the start of the current sector. With length 200, f = 0.25 and L0 = 300 it
  // is 350, which leaves 150 into the next sector.
  float k = seg->sectors[i].length * f + L0;
  for (uint32_t step = 0, limit = walkLimit(); k > seg->sectors[i].length && step < limit; ++step) {
    k -= seg->sectors[i].length;
    // The track ends here and k is the distance left over. With L0 = 300 and 120 left over, Lf is
    // 180 less the margin, and the target is pulled back to the margin before the end.
    if (!VehTrack_StepForward(&seg, &i)) {
      *Lf = L0 - k - VEH_TRACK_EDGE_MARGIN;
      k = seg->sectors[i].length - VEH_TRACK_EDGE_MARGIN;
      break;
    }
  }
  Q[2] = origin[2];
  VehTrack_SectorPoint(seg, i, k / seg->sectors[i].length, u, VEH_TRACK_EDGE_MARGIN, Q);
  VehTrackHit hit{};
  // Mode 0 keeps the line from running back through a start plane. A clear line accepts the point
  // as it is.
  if (VehTrack_Trace(veh->trackSegment, veh->trackSector, origin, Q, VEH_TRACK_EDGE_MARGIN, 0, &hit)) return;
  // A blocked line retargets to one unit before the end of the sector where it was stopped, at the
  // same share of the width, and tries again. Each failed trace replaces hit, so the next try uses
  // the newest blocking sector.
  for (uint32_t step = 0, limit = walkLimit(); step < limit; ++step) {
    const float len = hit.segment->sectors[hit.sector].length;
    VehTrack_SectorPoint(hit.segment, hit.sector, 1.0f - 1.0f / len, u, VEH_TRACK_EDGE_MARGIN, Q);
    if (VehTrack_Trace(veh->trackSegment, veh->trackSector, origin, Q, VEH_TRACK_EDGE_MARGIN, 0, &hit)) break;
  }
  *Lf = std::hypot(Q[0] - origin[0], Q[1] - origin[1]);
}

// An index out of range stores null, which takes the vehicle off the track and makes
// VehTrack_Drive stop it.
void VehTrack_SetPosition(Vehicle* veh, uint32_t segmentIndex) {
  veh->trackSegment = VehTrack_GetSegment(segmentIndex);
  veh->trackSector = 0;
}

// The order matters: VehTrack_UpdatePosition must settle the sector and fill D before the
// avoidance and the lookahead read them.
void VehTrack_Drive(Vehicle* veh) {
  // The drive steers a physics vehicle; nothing else follows a track.
  if (!veh->physVehicle) return;
  float brake = 0.0f;
  float D[4];
  if (!VehTrack_UpdatePosition(veh, D)) {
    // Off every track: it stops where it is.
    const float* o = veh->ent->currentOrigin;
    VEH_PhysSteerToPoint(veh, o, 0.0f, 0.0f, 0.0f, 1.0f);
    return;
  }
  float w = 0.0f;
  if (VehTrack_AvoidEdges(veh, D, &w) == 2) brake = 1.0f;
  // The speed is used directly as a distance, so the vehicle looks about one second ahead.
  const float L0 = std::max(veh->localVelocity[0], MIN_LOOKAHEAD);
  float Q[3], Lf = L0;
  VehTrack_FindLookahead(veh, D, L0, Q, &Lf);
  const VehicleDef* def = VEH_DefOf(veh);
  // A full lookahead allows the definition's limit, or 0 without a definition. A shortened one
  // becomes the speed itself, so Lf = 120 gives 120 and the vehicle slows as the track's end
  // nears. Negative values become 0.
  float v = Lf >= L0 ? (def ? VEH_DefRateLimit(def, 0) : 0.0f) : (Lf <= 0.0f ? 0.0f : Lf);
  if (veh->localVelocity[0] > v) brake = 1.0f;
  Q[2] = veh->ent->currentOrigin[2];
  VEH_PhysSteerToPoint(veh, Q, w, v, 0.0f, brake);
}

// ---- script view -------------------------------------------------------------------------

namespace {

// The offset counts bytes from the start of VehicleTrackSegment. The array index is the row number
// registered with the script system and used by VehTrack_GetField.
struct TrackSegmentField {
  const char* name;
  uint32_t offset;
};
// One code field: the segment's name, a C string of the asset.
constexpr TrackSegmentField SEGMENT_FIELDS[] = {{"targetname", 0}};
constexpr uint32_t SEGMENT_FIELD_COUNT = sizeof(SEGMENT_FIELDS) / sizeof(SEGMENT_FIELDS[0]);

const char* textField(const VehicleTrackSegment& seg, uint32_t row) {
  const char* text;
  // The field holds a pointer, so the copy fetches the pointer and not the characters. A row added
  // for another type would need its own reader.
  std::memcpy(&text, reinterpret_cast<const uint8_t*>(&seg) + SEGMENT_FIELDS[row].offset, sizeof(text));
  return text;
}

// The row a search names, -1 for a name that is no field.
int32_t lookupRow(const char* key) {
  const int32_t row = key ? Scr_FindClassField(VEH_ENTITY_CLASS_TRACK_SEGMENT, key) : -1;
  // The range test guards the SEGMENT_FIELDS index that textField uses unchecked.
  return row >= 0 && static_cast<uint32_t>(row) < SEGMENT_FIELD_COUNT ? row : -1;
}

// Case is ignored. Segments with a null or empty name never match, so searching for an empty name
// finds nothing.
bool matches(const VehicleTrackSegment& seg, int32_t row, const char* value) {
  const char* text = textField(seg, static_cast<uint32_t>(row));
  return text && text[0] && value && I_stricmp(text, value) == 0;
}

}  // namespace

void VehTrack_AddScriptFields() {
  for (uint32_t i = 0; i < SEGMENT_FIELD_COUNT; ++i) {
    const ScrString name = ScrString_Intern(SEGMENT_FIELDS[i].name, 0);
    Scr_AddClassField(VEH_ENTITY_CLASS_TRACK_SEGMENT, name, Scr_GetCanonicalName(SEGMENT_FIELDS[i].name), i);
    // Releases the reference taken by ScrString_Intern above, keeping the count balanced.
    ScrString_RemoveRefToString(name);
  }
}

// Exactly one value is pushed on each path: the text, or undefined for a bad segment, a bad row or
// a null name.
void VehTrack_GetField(uint32_t segmentIndex, uint32_t row) {
  const VehicleTrackSegment* seg = VehTrack_GetSegment(segmentIndex);
  const char* text = seg && row < SEGMENT_FIELD_COUNT ? textField(*seg, row) : nullptr;
  if (text)
    Scr_AddString(text);
  else
    Scr_AddUndefined();
}

void VehTrack_InstallFieldRow() {
  // The second hook returns false for every call. The row is static because only its address is
  // passed on.
  static const ClassFieldHooks row{VehTrack_GetField, [](uint32_t, uint32_t) { return false; }};
  G_SetClassFieldHooks(VEH_ENTITY_CLASS_TRACK_SEGMENT, &row);
  G_SetClassFieldRegistrar(VEH_ENTITY_CLASS_TRACK_SEGMENT, VehTrack_AddScriptFields);
}

int32_t VehTrack_GetSegmentArg(uint32_t argIndex) {
  const ScrEntRef ref = Scr_GetEntityRef(argIndex);
  // The class is checked before the number, since a number from another class could also fall
  // inside the segment range.
  if (Scr_EntRefClass(ref) != VEH_ENTITY_CLASS_TRACK_SEGMENT || !VehTrack_GetSegment(Scr_EntRefNum(ref))) {
    Scr_Error();
    return -1;
  }
  return static_cast<int32_t>(Scr_EntRefNum(ref));
}

// The search runs through the whole array because a second match is an error. No match, or an
// unknown field name, pushes nothing.
void GScr_VehTrackGetSegment(ScrEntRef, uint32_t) {
  const char* value = Scr_GetString(0);
  const int32_t row = lookupRow(Scr_GetString(1));
  if (row < 0) return;
  int32_t found = -1;
  for (uint32_t i = 0; i < g_track.segmentCount; ++i) {
    if (!matches(g_track.segments[i], row, value)) continue;
    if (found >= 0) {
      Scr_Error();
      return;
    }
    found = static_cast<int32_t>(i);
  }
  if (found >= 0) Scr_AddEntityNum(static_cast<uint32_t>(found), VEH_ENTITY_CLASS_TRACK_SEGMENT);
}

void GScr_VehTrackGetSegmentArray(ScrEntRef, uint32_t) {
  const char* value = Scr_GetString(0);
  const int32_t row = lookupRow(Scr_GetString(1));
  if (row < 0) return;
  // Made before the search, so no match still returns an empty array. An unknown field has already
  // returned above without one.
  Scr_MakeArray();
  for (uint32_t i = 0; i < g_track.segmentCount; ++i) {
    if (!matches(g_track.segments[i], row, value)) continue;
    Scr_AddEntityNum(i, VEH_ENTITY_CLASS_TRACK_SEGMENT);
    Scr_AddArray();
  }
}

void GScr_VehTrackGetAllSegments(ScrEntRef, uint32_t) {
  Scr_MakeArray();
  for (uint32_t i = 0; i < g_track.segmentCount; ++i) {
    // The entity number is the segment's index, the same numbering that VehTrack_GetSegmentArg
    // reads back. Each push is followed by Scr_AddArray, which moves it into the array.
    Scr_AddEntityNum(i, VEH_ENTITY_CLASS_TRACK_SEGMENT);
    Scr_AddArray();
  }
}
