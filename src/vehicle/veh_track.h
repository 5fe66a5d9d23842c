// Vehicle tracks: the level's one track (the segments of the map's
// "vehicle_track" asset, a graph that a physics vehicle can drive along) and
// the numbering that save games use for a vehicle's track segment. The
// track drive itself is not here yet.
#pragma once

#include <cstddef>
#include <cstdint>

struct VehicleTrackSegment;

// Bytes of one segment record in the asset's array (the record the asset
// database defines; its readers check the size against it).
inline constexpr size_t VEH_TRACK_SEGMENT_SIZE = 72;

// The level's track: its segment array and count (null and 0: the level has
// none). The array must outlive its use: from map load to map unload.
void VehTrack_SetLevelTrack(VehicleTrackSegment* segments, uint32_t segmentCount);
uint32_t VehTrack_GetSegmentCount();

// Save numbering: 0 for none, else the segment's index + 1; a segment that
// is not one of the level's is the common error (code 1).
uint32_t VehTrack_SaveSegment(const VehicleTrackSegment* segment);
// 0 gives null; above the level's segment count is the common error (code 1)
// "VehTrack_LoadSegment: segment index (%i) out of range (%i)".
VehicleTrackSegment* VehTrack_LoadSegment(uint32_t n);
