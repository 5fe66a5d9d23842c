// Reflection-probe choice for a point and the map's portal groups. Models
// and brushes are lit with the probe whose volumes hold their position,
// else the nearest probe their cell lists (directly or through its probe
// points), else the nearest of the map. Probes tagged with a lighting
// state other than 0 take part in the nearest searches only while that
// state is current. The queries read the current world only and run on any
// thread; the portal-group switch runs on the main thread between frames.
#pragma once

#include <cstdint>

struct GfxWorldProbes;
struct GfxCell;

// Probe 0: no probe.
inline constexpr uint8_t R_NO_PROBE = 0;

// The probe of the current world for a point (0: none or no world).
uint8_t R_ProbeForPoint(const float* point);
// The first probe (1 ..) with a volume holding the point; 0 for none.
// planes/planeCount are the map's BSP planes the volumes name.
struct GfxMapPlane;
uint8_t R_ProbeByVolume(const GfxWorldProbes& probes, const GfxMapPlane* planes, uint32_t planeCount,
                        const float* point);
// The nearest eligible probe among the cell's list and probe points.
uint8_t R_ProbeInCell(const GfxWorldProbes& probes, const GfxCell& cell, const float* point, int32_t lightingState);
// The nearest eligible probe of the map (0 with fewer than 2 probes).
uint8_t R_NearestProbe(const GfxWorldProbes& probes, const float* point, int32_t lightingState);

// The canonical script-string index of a portal group's name (0 for a
// name no script string holds): the server names groups by the index of
// the entity's target name. Installed by the client game at its start-up.
struct RPortalGroupNames {
  uint32_t (*findName)(const char* name);
};
void R_SetPortalGroupNames(const RPortalGroupNames* names);
// Every named group of the current world takes the index of its name
// (groups without a name keep the id they were given).
void R_ResolvePortalGroupNames();

// Sets (enable false) or clears the disabled flag of every portal of the
// current world's first group whose name id is nameId; nothing when no
// group has that id.
void R_EnablePortalGroup(int32_t nameId, bool enable);
