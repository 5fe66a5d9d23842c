// The loaded world's art zones: volumes (boxes cut by slabs) that name a
// fog-and-vision set, a lightset and a colour table, and the portals
// between neighbouring zones. The renderer owns the tables with the world.
#pragma once

#include <cstdint>

// ---- the loaded world's art zones ----
// A slab: a plane through the zone (relative to the zone origin) and the
// half thickness around it.
struct GfxArtZoneSlab {
  float normal[3];
  float dist;
  float halfThickness;
};
// A volume: a world-space box (centre and half extents) cut by its slabs.
struct GfxArtZoneVolume {
  float centre[3];
  float halfSize[3];
  uint32_t firstSlab;
  uint32_t slabCount;
};
inline constexpr uint8_t ART_ZONE_HAS_SET = 0x01;
inline constexpr uint8_t ART_ZONE_HAS_LIGHTSET = 0x02;
inline constexpr uint8_t ART_ZONE_PORTAL = 0x08;
inline constexpr uint8_t ART_ZONE_HAS_COLOR_TABLE = 0x40;
inline constexpr uint8_t ART_ZONE_HAS_SOUND_CONTEXT = 0x80;
inline constexpr uint32_t ART_ZONE_MAX = 256;
struct GfxArtZone {
  float origin[3];
  uint32_t firstVolume;
  uint32_t volumeCount;
  uint8_t flags;  // ART_ZONE_*
  uint8_t pad[3];
  // Offsets into the world's name blob, -1 for none.
  int32_t setName;
  int32_t lightsetName;
  int32_t colorTableName;
  int32_t soundContextName;
  float transitionTime;       // seconds
  float colorTransitionTime;  // seconds
  int32_t portal;             // index of the zone's portal record, -1 none
};
struct GfxArtZonePortal {
  float p0[3];
  float p1[3];
  uint16_t zones[2];
};
struct WorldArtZones {
  uint32_t zoneCount;
  const GfxArtZone* zones;
  uint32_t portalCount;
  const GfxArtZonePortal* portals;
  uint32_t volumeCount;
  const GfxArtZoneVolume* volumes;
  uint32_t slabCount;
  const GfxArtZoneSlab* slabs;
  const char* names;  // the name blob
  uint32_t namesSize;
};
// The loaded world's tables; null without a world that has them.
const WorldArtZones* R_GetWorldArtZones();
