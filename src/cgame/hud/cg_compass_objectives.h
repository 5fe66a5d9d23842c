// The current objectives in the HUD: icons on the compass or the full map
// (with rings after an update and guide lines to the compass's edges),
// markers on the heading strip (the tickertape) with their distance, the
// distance item with its "Below" / "Above" / "Nearby" words, and the
// on-screen waypoints of the 3D view with the objective's text or
// distance. Positions come from the objective records (cg_objectives.h):
// a tracked entity's origin, else a fixed position. Main thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cgame/hud/cg_ownerdraw.h"

struct CG_Objective;
struct dvar;

struct CgCompassObjectiveDvars {
  dvar* compassObjectiveWidth;
  dvar* compassObjectiveHeight;
  dvar* compassObjectiveArrowWidth;
  dvar* compassObjectiveArrowHeight;
  dvar* compassObjectiveArrowOffset;
  dvar* compassObjectiveArrowRotateDist;
  dvar* compassObjectiveMaxRange;
  dvar* compassObjectiveMinAlpha;
  dvar* compassObjectiveNumRings;
  dvar* compassObjectiveRingTime;
  dvar* compassObjectiveRingSize;
  dvar* compassObjectiveTextScale;
  dvar* compassObjectiveTextHeight;
  dvar* compassObjectiveDrawLines;
  dvar* compassObjectiveIconWidth;
  dvar* compassObjectiveIconHeight;
  dvar* compassObjectiveNearbyDist;
  dvar* compassObjectiveMinDistRange;
  dvar* compassObjectiveDetailDist;
  dvar* compassObjectiveMinHeight;
  dvar* compassObjectiveMaxHeight;
};
extern CgCompassObjectiveDvars cg_compassObjectiveDvars;
// Registered with the compass's dvars.
void CG_RegisterCompassObjectiveDvars();

// World units to the metres shown to the player.
inline constexpr float CG_UNITS_TO_METRES = 0.0254f;

// Position `index` of an objective: the tracked entity's origin plus its
// offset (an actor's origin alone while the client is fully connected, its
// waypoint height added in 3D); the fixed position when the reference is
// unset, outside the entity range or names an entity not in the snapshot.
// False when the position does not count ((0, 0) in x and y; in 3D, z 0 as
// well). followsActor (may be null): the position follows an actor.
bool CG_ObjectivePosition2D(int32_t localClientNum, const CG_Objective& objective, int32_t index, float* out,
                            bool* followsActor);
bool CG_ObjectivePosition3D(int32_t localClientNum, const CG_Objective& objective, int32_t index, float* out,
                            bool* followsActor);

// The smallest 2D distance in world units from the view to a position of a
// current objective, or -1 for none; *heightDiff: view height minus that
// position's height.
float CG_NearestObjectiveDistance(int32_t localClientNum, float* heightDiff);
// Metres as the HUD shows them: below "compassObjectiveDetailDist" one
// decimal truncated ("%.1fm"), else whole metres truncated ("%im").
void CG_FormatObjectiveDistance(float metres, char* buffer, size_t size);

// An objective update's ring time is running: the compass stays shown.
bool CG_ObjectiveRingRunning(int32_t gameTime, int32_t ringStart);
// The ring's alpha and size at a game time (false: none to draw); what the
// tickertape markers draw.
bool CG_ObjectiveRing(int32_t gameTime, int32_t ringStart, float* alpha, float* size);
// The icon alpha by 2D distance in world units before the compass fade.
float CG_CompassObjectiveRangeAlpha(float distance);

// Owner draws (quad: null, or the Lua UI's projection quad of 16 floats).
void CG_CompassDrawObjectives(const CgOwnerDrawArgs& a, int32_t layout);
void CG_CompassDrawTickertape(const CgOwnerDrawArgs& a, const float* quad, bool withObjectives);
void CG_DrawObjectiveDistance(const CgOwnerDrawArgs& a);
// The follow markers of the 3D view (the HUD frame's step).
void CG_DrawObjectiveWaypoints(int32_t localClientNum);
