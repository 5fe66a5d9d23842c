// Input: a vehicle track described byte by byte, as a loaded asset may
// hold it: a segment count (1..8), then per segment a sector count (0..4;
// byte 0 gives none), next and previous link counts (0..3), each link a
// byte naming a segment of the array (below 0xf0), a record between two, a
// segment of its own outside the array, or none; every plane value and
// length is a float taken from the input (mostly a whole number).
// Whatever is left drives probe points.
//
// Every track goes through the level start's check. One it refuses must
// carry a reason; one it takes must then stand the vehicle code: position
// updates, traces, the edge avoidance and the lookahead from the probe
// points, on every segment, end without a crash, an overrun or a hang
// (the walks are bounded), and the save numbering of each segment it
// reaches names a segment of the array.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "database/records/db_records.h"
#include "game/g_entity.h"
#include "vehicle/veh_record.h"
#include "vehicle/veh_track.h"

namespace {

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t byte() { return at < size ? data[at++] : 0; }
  float value() {
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= uint32_t(byte()) << (8 * i);
    // Mostly a tame number, so that tracks pass the check.
    if (bits & 7u) return static_cast<float>(static_cast<int32_t>(bits >> 3) % 2001 - 1000);
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  const uint32_t segmentCount = 1 + in.byte() % 8;
  std::vector<VehicleTrackSegment> segs(segmentCount);
  VehicleTrackSegment stray{};
  std::vector<std::vector<VehicleTrackSector>> sectors(segmentCount);
  std::vector<std::vector<VehicleTrackSegmentLink>> next(segmentCount), prev(segmentCount);
  auto link = [&](uint8_t b) -> VehicleTrackSegment* {
    if (b < 0xf0) return &segs[b % segmentCount];
    switch (b & 3) {
      case 0: return reinterpret_cast<VehicleTrackSegment*>(reinterpret_cast<uint8_t*>(&segs[0]) + 8 * (1 + b % 8));
      case 1: return &stray;
      default: return nullptr;
    }
  };
  for (uint32_t i = 0; i < segmentCount; ++i) {
    VehicleTrackSegment& g = segs[i];
    std::memset(&g, 0, sizeof(g));
    const uint8_t sectorByte = in.byte();
    g.sectorCount = sectorByte == 0 ? 0 : 1 + sectorByte % 4;
    sectors[i].resize(g.sectorCount ? g.sectorCount : 1);
    for (uint32_t k = 0; k < g.sectorCount; ++k) {
      VehicleTrackSector& s = sectors[i][k];
      std::memset(&s, 0, sizeof(s));
      for (float* p : {s.startPlane, s.leftPlane, s.rightPlane}) {
        const float a = in.value() * 0.01f;
        p[0] = std::cos(a);
        p[1] = std::sin(a);
        p[2] = in.value();
        if (in.byte() == 0xff) p[0] = in.value();  // a plane as stored, unnormalised
      }
      s.length = in.value();
      if (in.byte() != 0xff) s.length = std::fabs(s.length);  // now and then a negative length
    }
    g.sectors = g.sectorCount || (in.byte() & 1) ? sectors[i].data() : nullptr;
    const float a = in.value() * 0.01f;
    g.endPlane[0] = std::cos(a);
    g.endPlane[1] = std::sin(a);
    g.endPlane[2] = in.value();
    g.nextSegmentCount = in.byte() % 4;
    g.prevSegmentCount = in.byte() % 4;
    for (uint32_t k = 0; k < g.nextSegmentCount; ++k) next[i].push_back({link(in.byte())});
    for (uint32_t k = 0; k < g.prevSegmentCount; ++k) prev[i].push_back({link(in.byte())});
    g.nextSegments = next[i].empty() ? nullptr : next[i].data();
    g.prevSegments = prev[i].empty() ? nullptr : prev[i].data();
  }
  VehicleTrack track{};
  track.name = "fuzz";
  track.segments = segs.data();
  track.segmentCount = segmentCount;
  char error[256];
  if (!VehTrack_Validate(&track, error, sizeof(error))) {
    if (!error[0]) std::abort();
    return 0;
  }
  VehTrack_SetLevelTrack(segs.data(), segmentCount);
  GameEntity ent{};
  Vehicle veh{};
  veh.ent = &ent;
  ent.vehicle = &veh;
  for (int32_t probe = 0; probe < 8; ++probe) {
    for (int k = 0; k < 3; ++k) ent.currentOrigin[k] = in.value();
    veh.angles[1] = in.value();
    veh.localVelocity[0] = in.value();
    VehTrack_SetPosition(&veh, in.byte() % segmentCount);
    float D[4];
    for (int32_t step = 0; step < 4; ++step) {
      if (!VehTrack_UpdatePosition(&veh, D)) std::abort();
      const uint32_t n = VehTrack_SaveSegment(veh.trackSegment);
      if (n == 0 || n > segmentCount || veh.trackSector >= veh.trackSegment->sectorCount) std::abort();
      float w = 0.0f;
      VehTrack_AvoidEdges(&veh, D, &w);
      if (std::isfinite(w) && std::fabs(w) > 1.0f) std::abort();
      float Q[3], Lf;
      VehTrack_FindLookahead(&veh, D, std::fmax(std::fabs(veh.localVelocity[0]), 50.0f), Q, &Lf);
      VehTrackHit hit{};
      const float to[3] = {in.value(), in.value(), 0.0f};
      for (int32_t mode = 0; mode < 3; ++mode)
        VehTrack_Trace(veh.trackSegment, veh.trackSector, ent.currentOrigin, to, 50.0f, mode, &hit);
      ent.currentOrigin[0] += in.value() * 0.1f;
      ent.currentOrigin[1] += in.value() * 0.1f;
    }
  }
  VehTrack_SetLevelTrack(nullptr, 0);
  return 0;
}
