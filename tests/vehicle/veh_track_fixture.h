// A closed vehicle track of four segments round a square ring: the lane
// lies between the inner square of half size 200 and the outer of half
// size 500; each segment is one trapezoid sector along a side, cut by the
// diagonals, driven anticlockwise (segment 0 along the bottom toward +x,
// then the right side, the top and the left). The centre line lies 350
// from the middle; each sector is 700 long on it.
#pragma once

#include <cmath>
#include <cstring>

#include "database/records/db_records.h"

inline constexpr float VEH_TEST_TRACK_INNER = 200.0f;
inline constexpr float VEH_TEST_TRACK_OUTER = 500.0f;
inline constexpr float VEH_TEST_TRACK_CENTRE = 350.0f;

// The arrays are the caller's: 4 segments, 4 sectors, 8 links (next, prev
// of each). open: segment 3 has no next and segment 0 no previous.
inline void VehTestTrack_Fill(VehicleTrack* track, const char* name, VehicleTrackSegment* segs,
                              VehicleTrackSector* secs, VehicleTrackSegmentLink* links, const char* const* names,
                              bool open = false) {
  const float r = 1.0f / std::sqrt(2.0f);
  // The bottom side; the others are it turned by 90 degrees k times.
  const float start[3] = {r, -r, 0.0f}, end[3] = {-r, -r, 0.0f};
  const float left[3] = {0.0f, -1.0f, VEH_TEST_TRACK_INNER}, right[3] = {0.0f, 1.0f, -VEH_TEST_TRACK_OUTER};
  auto turn = [](const float* p, int k, float* out) {
    float x = p[0], y = p[1];
    for (int i = 0; i < k; ++i) {
      const float t = x;
      x = -y;
      y = t;
    }
    out[0] = x;
    out[1] = y;
    out[2] = p[2];
  };
  std::memset(segs, 0, 4 * sizeof(VehicleTrackSegment));
  std::memset(secs, 0, 4 * sizeof(VehicleTrackSector));
  for (int k = 0; k < 4; ++k) {
    VehicleTrackSector& s = secs[k];
    turn(start, k, s.startPlane);
    turn(left, k, s.leftPlane);
    turn(right, k, s.rightPlane);
    s.length = 2.0f * VEH_TEST_TRACK_CENTRE;
    VehicleTrackSegment& g = segs[k];
    g.targetname = names[k];
    g.sectors = &secs[k];
    g.sectorCount = 1;
    turn(end, k, g.endPlane);
    links[2 * k].segment = &segs[(k + 1) % 4];
    links[2 * k + 1].segment = &segs[(k + 3) % 4];
    g.nextSegments = &links[2 * k];
    g.nextSegmentCount = open && k == 3 ? 0 : 1;
    g.prevSegments = &links[2 * k + 1];
    g.prevSegmentCount = open && k == 0 ? 0 : 1;
  }
  std::memset(track, 0, sizeof(*track));
  track->name = name;
  track->segments = segs;
  track->segmentCount = 4;
}

// Whether a point (x, y) lies inside one of the track's sectors (within
// slack of its lines).
inline bool VehTestTrack_Inside(const VehicleTrack* t, const float* p, float slack = 0.5f) {
  auto dist = [&](const float* pl) { return pl[0] * p[0] + pl[1] * p[1] - pl[2]; };
  for (uint32_t i = 0; i < t->segmentCount; ++i) {
    const VehicleTrackSegment& g = t->segments[i];
    const VehicleTrackSector& s = g.sectors[0];
    if (dist(s.startPlane) >= -slack && dist(s.leftPlane) >= -slack && dist(s.rightPlane) >= -slack &&
        dist(g.endPlane) >= -slack)
      return true;
  }
  return false;
}
