// Vehicle tracks: the level's one track (the segments of the map's
// "vehicle_track" asset, a graph of chains of convex sectors on the ground
// plane), the numbering that save games use for a vehicle's track segment,
// the segments' script view (class 4), and the track drive (drive mode 4)
// that keeps a physics vehicle inside the sectors.
#pragma once

#include <cstddef>
#include <cstdint>

#include "script/scr_stack.h"

struct Vehicle;
struct VehicleTrack;
struct VehicleTrackSector;
struct VehicleTrackSegment;

// Bytes of one segment record in the asset's array (the record the asset
// database defines; its readers check the size against it).
inline constexpr size_t VEH_TRACK_SEGMENT_SIZE = 72;
// The script class of track segments; the object number is the index.
inline constexpr uint32_t VEH_ENTITY_CLASS_TRACK_SEGMENT = 4;
// How far the drive keeps from the sectors' sides (inches).
inline constexpr float VEH_TRACK_EDGE_MARGIN = 50.0f;

// ---- the level's track ---------------------------------------------------------------

// Checks a loaded asset before the vehicle code indexes it: every segment has
// at least one sector of finite planes and positive length, and every link
// names a segment of the track's own array (a link that carries a segment of
// its own can be neither indexed nor saved). False with a message.
bool VehTrack_Validate(const VehicleTrack* track, char* error, size_t errorSize);
// The level start: the asset named by the map is looked up, checked (a bad
// one is the common error code 1) and made the level's track; no asset
// leaves the level without one.
void VehTrack_InitLevel();
// The level's end: script objects freed, no track.
void VehTrack_ShutdownLevel();

// The level's track: its segment array and count (null and 0: the level has
// none). The array must outlive its use: from map load to map unload.
void VehTrack_SetLevelTrack(VehicleTrackSegment* segments, uint32_t segmentCount);
uint32_t VehTrack_GetSegmentCount();
VehicleTrackSegment* VehTrack_GetSegment(uint32_t index);  // null outside

// Save numbering: 0 for none, else the segment's index + 1; a segment that
// is not one of the level's is the common error (code 1).
uint32_t VehTrack_SaveSegment(const VehicleTrackSegment* segment);
// Installs the game's row of the segments' save numbers (GVehicleTrackHooks).
void VehTrack_InstallGameHooks();
// 0 gives null; above the level's segment count is the common error (code 1)
// "VehTrack_LoadSegment: segment index (%i) out of range (%i)".
VehicleTrackSegment* VehTrack_LoadSegment(uint32_t n);
// A restored vehicle's track place: the segment number as above and the
// sector, which must lie below the segment's count (else the save error).
void VehTrack_LoadPosition(Vehicle* veh, uint32_t segmentNumber, uint32_t sector);

// ---- geometry --------------------------------------------------------------------------

// A plane of the ground: unit normal (x, y) into the sector and distance.
struct VehTrackPlane {
  float n[2];
  float d;
};
struct VehTrackHit {
  VehicleTrackSegment* segment;
  uint32_t sector;
  VehTrackPlane plane;
};

// The sector's planes; its end plane is the next sector's start negated, or
// the segment's end plane after the last.
VehTrackPlane VehTrack_StartPlane(const VehicleTrackSegment* seg, uint32_t sector);
VehTrackPlane VehTrack_EndPlane(const VehicleTrackSegment* seg, uint32_t sector);
float VehTrack_PlaneDist(const VehTrackPlane& p, const float* point);

// One step along the track: the next sector (first next segment after the
// last), or the previous (last sector of the first previous segment before
// the first). False where the track has none: nothing changes.
bool VehTrack_StepForward(VehicleTrackSegment** seg, uint32_t* sector);
bool VehTrack_StepBack(VehicleTrackSegment** seg, uint32_t* sector);

// Moves the vehicle at most one sector toward its origin and gives the
// distances D: start, left − 50, right − 50, end. False without a segment.
bool VehTrack_UpdatePosition(Vehicle* veh, float* D);
// Walks the line from → to through the sectors keeping margin from the
// sides. Mode 0 stops at a start line, mode 1 at an end line, mode 2 passes
// both. True when clear; else the hit.
bool VehTrack_Trace(VehicleTrackSegment* seg, uint32_t sector, const float* from, const float* to, float margin,
                    int32_t mode, VehTrackHit* hit);
// 0 nothing, 1 a steer away from the nearer side (w, |w| <= 1, its sign
// by the side), 2 the probe 0.25 s ahead leaves the sectors: brake.
int32_t VehTrack_AvoidEdges(Vehicle* veh, const float* D, float* w);
// A point back inside the sector's 50-inch band when the vehicle is outside.
bool VehTrack_RecoverPoint(Vehicle* veh, const float* D, float* Q);
// The point of the sector at fraction t along and u across (margin inward).
void VehTrack_SectorPoint(const VehicleTrackSegment* seg, uint32_t sector, float t, float u, float margin, float* Q);
// The point about L0 ahead along the track and the distance it lies ahead
// (shorter near the track's end or behind a bend).
void VehTrack_FindLookahead(Vehicle* veh, const float* D, float L0, float* Q, float* Lf);

// Drive mode 4: the vehicle's segment becomes the index's, sector 0.
void VehTrack_SetPosition(Vehicle* veh, uint32_t segmentIndex);
void VehTrack_Drive(Vehicle* veh);

// ---- script view -------------------------------------------------------------------------

void VehTrack_AddScriptFields();
void VehTrack_GetField(uint32_t segmentIndex, uint32_t row);
// Installs the class-4 field row and registrar (start-up).
void VehTrack_InstallFieldRow();
// The segment index of argument argIndex; another class is a script error (-1).
int32_t VehTrack_GetSegmentArg(uint32_t argIndex);
void GScr_VehTrackGetSegment(ScrEntRef self, uint32_t id);       // 0xc8
void GScr_VehTrackGetSegmentArray(ScrEntRef self, uint32_t id);  // 0xc9
void GScr_VehTrackGetAllSegments(ScrEntRef self, uint32_t id);   // 0xca
