// The compass: owner-drawn HUD items that show the level from above around
// the player. Every item has two layouts: the compass (a window centred on
// the player that spans "compassMaxRange" world units across its height)
// and the full map (the level's map image fitted into the item). Here: the
// level's compass map record, the compass dvars, the shared geometry (item
// rectangle, world-to-compass transform with its edge clamp, the projection
// through an optional tilted quad), the compass fade, and the frame, map,
// player arrow, rose, grid rulers, grid readouts and location selector.
// Main thread.
#pragma once

#include <cstdint>

#include "cgame/hud/cg_ownerdraw.h"

struct ClientGameState;
struct Material;
struct dvar;

inline constexpr int32_t CG_COMPASS_LAYOUT_COMPASS = 0;
inline constexpr int32_t CG_COMPASS_LAYOUT_MAP = 1;

// ---- the level's compass map (configstrings 2421 and 2422) -------------------------

inline constexpr int32_t CG_CS_COMPASS_NORTH = 2421;
inline constexpr int32_t CG_CS_COMPASS_MAP = 2422;
inline constexpr int32_t CG_CS_LOCATION_SELECTORS = 2428;  // + the selector kind (0 to 3)

struct CgCompassMap {
  float northYaw;      // degrees
  float north[2];      // cos, sin of the north yaw
  const Material* material;
  float origin[2];     // world units
  float width, height; // world units across the map image
};
// Null outside the local clients.
const CgCompassMap* CG_GetCompassMap(int32_t localClientNum);
// Configstring 2421 as the north yaw, then the map.
void CG_ParseCompassNorth(int32_t localClientNum);
// Configstring 2422: the map material's name and x0 y0 x1 y1.
void CG_ParseCompassMap(int32_t localClientNum);

// ---- dvars -----------------------------------------------------------------------------

struct CgCompassDvars {
  dvar* compass;
  dvar* compassSize;
  dvar* compassMinRange;
  dvar* compassMinRadius;
  dvar* compassMaxRange;
  dvar* compassSoundPingFadeTime;
  dvar* compassClampIcons;
  dvar* compassFriendlyWidth;
  dvar* compassFriendlyHeight;
  dvar* compassPlayerWidth;
  dvar* compassPlayerHeight;
  dvar* compassCoords;
  dvar* compassECoordCutoff;
  dvar* compassRotation;
  dvar* compassTickertapeStretch;
  dvar* compassRadarPingFadeTime;
  dvar* compassRadarLineThickness;
  dvar* cg_hudMapRadarLineThickness;
  dvar* cg_hudMapFriendlyWidth;
  dvar* cg_hudMapFriendlyHeight;
  dvar* cg_hudMapPlayerWidth;
  dvar* cg_hudMapPlayerHeight;
  dvar* cg_hudMapBorderWidth;
  dvar* compassHideVehicles;
  dvar* compassHideSansObjectivePointer;
};
extern CgCompassDvars cg_compassDvars;
// Every compass dvar but "compassMaxRange" (with the objective markers' and
// the motion tracker's).
void CG_RegisterCompassDvars();
void CG_RegisterCompassMaxRange();

// ---- geometry --------------------------------------------------------------------------

struct CgCompassRect {
  float x, y, w, h;
};
// The item's drawing rectangle: the compass's scaled by "compassSize" (the
// parent origin not added), the map's fitted to the map's aspect, centred
// and inset by the border. A rectangle of no size is a fatal error
// ("Compass ownerdraw had width or height of 0").
CgCompassRect CG_CompassCalcDimensions(int32_t layout, const CgCompassMap& map, const float* parentOrigin,
                                       const CgOwnerDrawRectDef& item);
// A world point relative to the rectangle's centre: unclamped, and pulled
// onto the edge along the line to the centre (x first, then y). True when
// the clamp moved it. Either output may be null.
bool CG_WorldPosToCompass(int32_t layout, const CgCompassMap& map, const CgCompassRect& rect, const float* up,
                          const float* centre, const float* world, float* clamped, float* unclamped);
// Straight up on the compass: the view's yaw while "compassRotation" is on,
// else the map's north.
void CG_CompassUpYawVector(int32_t localClientNum, float* out);
// A point of the rectangle through the projection quad (four homogeneous
// corners x, y, z, w: top-left, top-right, bottom-right, bottom-left).
void CG_CompassProjectPoint(float* x, float* y, const CgCompassRect& rect, const float* quad);
// The whole material over the corners' rectangle, turned by angle about
// centre; each corner through the projection quad of the item's rectangle
// when there is one.
void CG_CompassDrawQuadTexture(const CgOwnerDrawArgs& a, const CgCompassRect& corners, const CgCompassRect& item,
                               const float* centre, const float* half, float angle, const float* color,
                               const Material* m, const float* quad);

// The item's drawing rectangle from the owner-draw arguments (the item's
// record and the parent origin the menus added to it).
CgCompassRect CG_CompassItemDimensions(const CgOwnerDrawArgs& a, int32_t layout);
// The client game's current view.
const float* CG_CompassViewOrigin(int32_t localClientNum);
float CG_CompassViewYaw(int32_t localClientNum);
// The material by name, the default material when it is not loaded.
const Material* CG_CompassMaterial(const char* name);

// ---- fade and selection ---------------------------------------------------------------

// The map layouts are always 1; the compass fades by "hud_fade_compass"
// after shownTime (the HUD's shared rule: off with "cg_drawpaused" off).
float CG_FadeCompass(int32_t localClientNum, int32_t shownTime, int32_t layout);
// The compass's fade at its HUD shown-time.
float CG_GetCompassFadeAlpha(int32_t localClientNum);
int32_t CG_GetCompassShownTime(int32_t localClientNum);
bool CG_IsSelectingLocation(int32_t localClientNum);
bool CG_IsLocationSelectionDirectional(int32_t localClientNum);

// ---- owner draws (quad: null, or a projection quad of 16 floats) ----------------------

void CG_CompassDrawBorder(const CgOwnerDrawArgs& a, int32_t layout);
void CG_CompassDrawBackground(const CgOwnerDrawArgs& a, int32_t layout);
void CG_CompassDrawMap(const CgOwnerDrawArgs& a, int32_t layout, const float* quad);
void CG_CompassDrawPlayer(const CgOwnerDrawArgs& a, int32_t layout, const float* quad);
void CG_CompassDrawRotatingMaterial(const CgOwnerDrawArgs& a, int32_t layout);
void CG_CompassDrawEastTicks(const CgOwnerDrawArgs& a, int32_t layout);
void CG_CompassDrawEastCoord(const CgOwnerDrawArgs& a, int32_t layout);
void CG_CompassDrawNorthTicks(const CgOwnerDrawArgs& a, int32_t layout);
void CG_CompassDrawNorthCoord(const CgOwnerDrawArgs& a, int32_t layout);
void CG_CompassDrawLocationSelector(const CgOwnerDrawArgs& a, int32_t layout);

// The view's grid coordinates (east, north) by "compassCoords".
void CG_CompassGridCoords(int32_t localClientNum, float* east, float* north);
// The three texts of a grid readout: "%i " hundreds, "%i " the two digits
// below them, the decimals of "%.4f" without their "0.".
void CG_CompassCoordTexts(float coord, char (*out)[16]);
