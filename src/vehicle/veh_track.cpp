// The level's vehicle track and the save numbering of its segments.
#include "vehicle/veh_track.h"

#include "core/error.h"

namespace {

struct TrackState {
  uint8_t* segments;  // VEH_TRACK_SEGMENT_SIZE bytes each
  uint32_t segmentCount;
};
TrackState g_track;

}  // namespace

void VehTrack_SetLevelTrack(VehicleTrackSegment* segments, uint32_t segmentCount) {
  g_track = segments ? TrackState{reinterpret_cast<uint8_t*>(segments), segmentCount} : TrackState{};
}

uint32_t VehTrack_GetSegmentCount() { return g_track.segmentCount; }

uint32_t VehTrack_SaveSegment(const VehicleTrackSegment* segment) {
  if (!segment) return 0;
  const uint8_t* at = reinterpret_cast<const uint8_t*>(segment);
  const uint8_t* first = g_track.segments;
  if (!first || at < first || at >= first + size_t{g_track.segmentCount} * VEH_TRACK_SEGMENT_SIZE ||
      (at - first) % VEH_TRACK_SEGMENT_SIZE != 0)
    Com_Error(ERR_DROP, "VehTrack_SaveSegment: the segment is not one of the level's track");
  return static_cast<uint32_t>((at - first) / VEH_TRACK_SEGMENT_SIZE) + 1;
}

VehicleTrackSegment* VehTrack_LoadSegment(uint32_t n) {
  if (n == 0) return nullptr;
  if (n > g_track.segmentCount)
    Com_Error(ERR_DROP, "VehTrack_LoadSegment: segment index (%i) out of range (%i)", static_cast<int32_t>(n),
              static_cast<int32_t>(g_track.segmentCount));
  return reinterpret_cast<VehicleTrackSegment*>(g_track.segments + size_t{n - 1} * VEH_TRACK_SEGMENT_SIZE);
}
