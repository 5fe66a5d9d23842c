// The front end's view of the loaded world: the map's cells, portals, BSP
// planes and nodes, cull spheres, world surfaces with their draw-surface,
// bounds and depth-order tables, the surface ranges of the view lists and
// the map's sort thresholds and light sets. R_LoadWorld fills it from the
// "gfx_map" asset after checking every index the walks follow; every
// front-end job reads it between R_LoadWorld and R_ClearWorld.
#pragma once

#include <cstddef>
#include <cstdint>

#include "renderer/front/r_light_grid_tree.h"
#include "renderer/front/r_sh_lighting.h"
#include "renderer/r_shared_records.h"

struct GfxMap;
struct Material;
struct GfxStaticModelDrawInst;
struct GfxStaticModelLighting;
struct ComPrimaryLight;
struct SceneLight;
struct GfxLightSurfaceList;

inline constexpr uint32_t R_MAX_WORLD_CELLS = 1024;
inline constexpr uint32_t R_MAX_PRIMARY_LIGHTS = 2041;
inline constexpr uint32_t R_CELL_BIT_WORDS = R_MAX_WORLD_CELLS / 32;

// A BSP plane: classify by dot(p, normal) - dist.
struct GfxMapPlane {
  float normal[3];
  float dist;
  uint8_t type;  // 0-2 along x, y, z; 3 and above any other
  uint8_t pad[3];
};
static_assert(sizeof(GfxMapPlane) == 20);

// A portal as the map stores it; the first four members are zero in the
// file and belong to the walk.
inline constexpr uint16_t PORTAL_FLAG_QUEUED = 0x1;
inline constexpr uint16_t PORTAL_FLAG_ON_PATH = 0x2;
inline constexpr uint16_t PORTAL_FLAG_DISABLED = 0x4;
inline constexpr uint16_t PORTAL_CULL_SPHERE_USED = 0x8000;
struct GfxPortal {
  uint16_t flags;
  uint8_t depth;
  uint8_t hullPointCount;
  uint32_t pad04;
  float (*hull)[2];
  GfxPortal* parent;
  float plane[4];  // normal, distance; faces away from the owning cell
  float (*vertices)[3];
  uint16_t targetCell;
  uint16_t distanceLimit;  // 0: none
  uint8_t vertexCount;
  uint8_t pad35;
  uint16_t cullSphere;   // bit 15: the low bits index the cull spheres
  float basis[2][3];     // two axes in the plane
};
static_assert(sizeof(GfxPortal) == 80);
static_assert(offsetof(GfxPortal, hull) == 0x08 && offsetof(GfxPortal, parent) == 0x10);
static_assert(offsetof(GfxPortal, plane) == 0x18 && offsetof(GfxPortal, vertices) == 0x28);
static_assert(offsetof(GfxPortal, targetCell) == 0x30 && offsetof(GfxPortal, distanceLimit) == 0x32);
static_assert(offsetof(GfxPortal, vertexCount) == 0x34 && offsetof(GfxPortal, cullSphere) == 0x36);
static_assert(offsetof(GfxPortal, basis) == 0x38);

struct GfxCell {
  float centre[3];
  float halfSize[3];
  uint16_t portalCount;
  uint8_t probeCount;
  uint8_t secondProbeCount;
  uint32_t pad1c;
  GfxPortal* portals;
  uint8_t* probes;
  uint8_t* secondProbes;
};
static_assert(sizeof(GfxCell) == 56);
static_assert(offsetof(GfxCell, portalCount) == 0x18 && offsetof(GfxCell, portals) == 0x20);

struct GfxCullSphere {
  float centre[3];
  float radiusSq;
};
static_assert(sizeof(GfxCullSphere) == 16);

// A world surface (40 bytes, the map's order).
inline constexpr uint8_t SURFACE_FLAG_DEPTH_SORTED = 0x08;
struct GfxSurface {
  uint32_t pad00;
  uint32_t vertexBase;  // surfaces share a run only when equal
  uint8_t pad08[6];
  uint16_t triCount;
  uint32_t firstIndex;
  uint32_t pad14;
  const Material* material;
  uint8_t lighting[4];  // the u16 at 2 is the light-set value
  uint8_t flags;
  uint8_t pad25[3];
};
static_assert(sizeof(GfxSurface) == 40);
static_assert(offsetof(GfxSurface, vertexBase) == 4 && offsetof(GfxSurface, triCount) == 14);
static_assert(offsetof(GfxSurface, firstIndex) == 16 && offsetof(GfxSurface, material) == 24);
static_assert(offsetof(GfxSurface, lighting) == 32 && offsetof(GfxSurface, flags) == 36);
inline uint16_t R_SurfaceLightSet(const GfxSurface& s) {
  return static_cast<uint16_t>(s.lighting[2] | (s.lighting[3] << 8));
}

// A surface's bounds record (32 bytes): centre, radius and the streaming
// density factor of each of its material's images.
inline constexpr int32_t R_MATERIAL_STREAM_IMAGES = 11;
struct GfxSurfaceBounds {
  float centre[3];
  uint16_t radius;
  uint8_t density[R_MATERIAL_STREAM_IMAGES];
  uint8_t pad[7];
};
static_assert(sizeof(GfxSurfaceBounds) == 32);

struct GfxDepthOrderEntry {
  uint16_t key;
  uint32_t surface;
};
static_assert(sizeof(GfxDepthOrderEntry) == 8);

// The surface ranges of the view lists.
enum WorldSurfRange : int32_t {
  WORLD_RANGE_R1 = 0,  // opaque, lists 0 and 1
  WORLD_RANGE_R2 = 1,  // list 14
  WORLD_RANGE_R3 = 2,  // list 15
  WORLD_RANGE_R4 = 3,  // depth-sortable translucent, list 16
  WORLD_RANGE_R5 = 4,  // list 28
  WORLD_RANGE_COUNT = 5,
};

// A light-set record: up to four primary-light numbers.
struct GfxLightSet {
  uint8_t count;
  uint8_t pad;
  uint16_t lights[4];
};

// An influence volume of a world primary light, relative to the light's
// origin: slabs along nine axes (x, y, z, x + y, x - y, x + z, x - z,
// y + z, y - z; the diagonal axes unnormalised), each a centre on its axis
// and a half-width, then planes of their own (normal, distance,
// half-width). A point is inside when it is inside every slab.
struct GfxLightSlab {
  float normal[3];
  float dist;
  float halfThickness;
};
static_assert(sizeof(GfxLightSlab) == 20);
struct GfxLightVolume {
  float centres[9];
  float halfWidths[9];
  uint32_t slabCount;
  const GfxLightSlab* slabs;
};
static_assert(offsetof(GfxLightVolume, slabCount) == 72);
static_assert(offsetof(GfxLightVolume, slabs) == 80 && sizeof(GfxLightVolume) == 88);

// The map's influence volumes of its primary lights: one table, and per
// primary light of the map (rangeCount of them) its first volume and its
// volume count. Lights past the ranges, and lights of count 0, have none.
inline constexpr uint32_t R_MAX_LIGHT_VOLUMES = 4096;
struct GfxWorldLightVolumes {
  uint32_t volumeCount;
  const GfxLightVolume* volumes;
  uint32_t rangeCount;
  const uint32_t (*ranges)[2];  // {first volume, count}
};

inline constexpr uint8_t R_WORLD_LIGHT_DIRECTIONAL = 1;
inline constexpr uint8_t R_WORLD_LIGHT_SPOT = 2;

// A world primary light as the front end tests it. Light 0 is none; the
// world's first lights are directional (the sun), then its static lights,
// then the dynamic ones.
struct GfxWorldPrimaryLight {
  uint8_t type;        // R_WORLD_LIGHT_* (the light types of the scene's lights)
  uint8_t clientByte;  // 0 every client, else the one client (number + 1) that sees it
  uint8_t pad[2];
  float dir[3];        // towards the light
  float origin[3];
  float radius;
  float coneCos;       // negative: no cone test
  float color[3];
  uint32_t volumeCount;  // 0: no influence volumes limit the light
  const GfxLightVolume* volumes;
};

// ---- reflection probes and portal groups ----

// A probe volume: a list of BSP plane indices (16 bytes). A point is
// inside when, for every plane (n, dist), dist - dot(n, point) >= -0.5.
struct GfxReflectionProbeVolume {
  const uint16_t* planes;
  uint32_t planeCount;
  uint32_t pad0c;
};
static_assert(sizeof(GfxReflectionProbeVolume) == 16);

// A reflection probe (32 bytes). Its lighting state is 0 for every state.
struct GfxReflectionProbe {
  float origin[3];
  uint8_t pad0c[4];
  const GfxReflectionProbeVolume* volumes;
  uint32_t volumeCount;
  uint32_t lightingState;
};
static_assert(sizeof(GfxReflectionProbe) == 32);
static_assert(offsetof(GfxReflectionProbe, volumes) == 0x10 && offsetof(GfxReflectionProbe, volumeCount) == 0x18);
static_assert(offsetof(GfxReflectionProbe, lightingState) == 0x1C);

// The map's probes: probe 0 stands for none, 1 .. probeCount - 1 are real.
// Probe points are extra positions a cell lists, each naming its probe
// (stored as the probe index minus 1).
struct GfxWorldProbes {
  uint32_t probeCount;
  const GfxReflectionProbe* probes;
  uint32_t pointCount;
  const float (*points)[3];
  const uint8_t* pointProbes;
};

// A portal group the server switches by name: {cell, portal of the cell}
// pairs (24 bytes a record).
struct GfxPortalGroupPair {
  uint16_t cell;
  uint16_t portal;
};
static_assert(sizeof(GfxPortalGroupPair) == 4);
struct GfxPortalGroup {
  const char* name;
  const GfxPortalGroupPair* pairs;
  uint32_t nameId;  // the canonical script-string index of the name
  uint16_t pairCount;
  uint8_t pad16[2];
};
static_assert(sizeof(GfxPortalGroup) == 24);
static_assert(offsetof(GfxPortalGroup, pairs) == 0x08 && offsetof(GfxPortalGroup, nameId) == 0x10);
static_assert(offsetof(GfxPortalGroup, pairCount) == 0x14);

// What a front-end job knows of a sorted material.
struct RSortedMaterialInfo {
  uint8_t sortByte;
  bool everyFrameShadow;
  uint16_t images[R_MATERIAL_STREAM_IMAGES];  // image numbers first, then 0xFFFF
};

// ---- static geometry, eye volumes and dynamic entities of the cells ----

// A node of a cell's bounding-box tree (48 bytes; a cell's nodes lie in
// one block with every node's children contiguous after it). Each node
// carries the static models and the surface-entry range of its whole
// subtree.
struct GfxCellTreeNode {
  float centre[3];
  float halfSize[3];
  int32_t childOffset;  // bytes from this node to its first child
  uint16_t childCount;  // 0: a leaf
  uint16_t staticModelCount;
  const uint16_t* staticModels;
  uint32_t firstSurface;  // into the surface index list
  uint32_t surfaceCount;
};
static_assert(sizeof(GfxCellTreeNode) == 48);
static_assert(offsetof(GfxCellTreeNode, childOffset) == 0x18 && offsetof(GfxCellTreeNode, childCount) == 0x1C);
static_assert(offsetof(GfxCellTreeNode, staticModelCount) == 0x1E && offsetof(GfxCellTreeNode, staticModels) == 0x20);
static_assert(offsetof(GfxCellTreeNode, firstSurface) == 0x28 && offsetof(GfxCellTreeNode, surfaceCount) == 0x2C);

// An eye volume (56 bytes): the surfaces worth drawing while the eye is
// inside its box, as entries of the surface index list.
struct GfxEyeVolume {
  uint32_t surfaceCount;
  uint32_t pad04;
  const uint32_t* surfaces;
  float centre[3];
  float halfSize[3];
  uint8_t pad28[16];
};
static_assert(sizeof(GfxEyeVolume) == 56);
static_assert(offsetof(GfxEyeVolume, surfaces) == 0x08 && offsetof(GfxEyeVolume, centre) == 0x10);
static_assert(offsetof(GfxEyeVolume, halfSize) == 0x1C);

// A static model's bounds record (36 bytes).
struct GfxStaticModelBounds {
  float centre[3];
  float halfSize[3];
  uint8_t pad[12];
};
static_assert(sizeof(GfxStaticModelBounds) == 36);

// An axis-aligned box the culling tests take.
struct GfxCullBox {
  float centre[3];
  float halfSize[3];
};

inline constexpr uint32_t R_MAX_CELL_TREE_DEPTH = 64;
inline constexpr uint32_t R_MAX_DYN_ENT_WORDS = 2048;  // per cell and kind: 65,536 entities
inline constexpr uint32_t R_STATIC_VIEW_KINDS = 31;
inline constexpr uint32_t R_OCCLUSION_VIEW_KINDS = 4;

struct GfxWorldStatics {
  uint32_t staticModelCount;
  uint32_t surfaceEntryCount;
  const uint32_t* surfaceIndices;  // surfaceEntryCount world-surface numbers
  const GfxStaticModelBounds* staticModelBounds;
  // staticModelCount draw records and lighting records; null: the static
  // models draw no surfaces.
  const GfxStaticModelDrawInst* staticModelInsts;
  const GfxStaticModelLighting* staticModelLighting;
  const uint32_t* lightingTags;    // 2 bits a static model, 16 a word; null: all 0
  uint32_t lightingTagWords;
  const GfxCullBox* surfaceBoxes;  // one a world surface
  // Per cell: its tree's node count and block (null: no tree).
  const uint32_t* treeNodeCounts;
  const GfxCellTreeNode* const* trees;
  uint32_t eyeVolumeCount;
  const GfxEyeVolume* eyeVolumes;
  // Dynamic entities: counts and the words of a cell's row of each kind.
  uint32_t dynModelCount;
  uint32_t dynBrushCount;
  uint32_t dynModelWords;
  uint32_t dynBrushWords;
  const void* occlusionData;  // the occlusion runtime's object for the map, or null
};

// A surface's culling box: the sphere of its bounds record (whose radius
// is stored in whole units, rounded down) in a cube.
inline GfxCullBox R_SurfaceCullBox(const GfxSurfaceBounds& b) {
  const float r = static_cast<float>(b.radius) + 1.0f;
  return GfxCullBox{{b.centre[0], b.centre[1], b.centre[2]}, {r, r, r}};
}

// The lighting layers whose light-grid trees a map carries.
inline constexpr uint32_t R_WORLD_LIGHT_GRID_LAYERS = 3;

struct GfxWorldFront {
  const GfxMap* map;
  const char* name;
  // cells and the BSP
  uint32_t cellCount;
  const GfxMapPlane* planes;
  uint32_t planeCount;
  const uint16_t* nodes;
  uint32_t nodeCount;
  GfxCell* cells;
  const GfxCullSphere* cullSpheres;
  uint32_t cullSphereCount;
  uint32_t primaryLightCount;
  // surfaces
  const GfxSurface* surfaces;
  uint32_t surfaceCount;
  const GfxSurfaceBounds* bounds;
  DrawSurf* drawSurfs;
  GfxDepthOrderEntry* depthOrder;
  uint32_t rangeFirst[WORLD_RANGE_COUNT];
  uint32_t rangeEnd[WORLD_RANGE_COUNT];
  uint8_t earlySortThreshold;
  uint8_t lateSortThreshold;
  const GfxLightSet* lightSets;
  uint32_t lightSetCount;
  uint32_t firstSingleLight;
  // the sorted materials the draw surfaces name
  const RSortedMaterialInfo* materials;
  uint32_t materialCount;
  // the cells' static geometry and dynamic entities
  GfxWorldStatics statics;
  // The surfaces a dynamic light may light (high bit first); null: all.
  const uint32_t* surfaceLitBits;
  // The primary lights (primaryLightCount records, null: none known):
  // 1 to sunLightCount are directional, up to staticLightCount static.
  const GfxWorldPrimaryLight* primaryLights;
  uint32_t sunLightCount;
  uint32_t staticLightCount;
  // The map allows the cheaper connectivity fill for the sun's table.
  uint32_t shadowGeometry;
  // The map's world bounds (the sun's depth range).
  float boundsMin[3];
  float boundsMax[3];
  // The light grid's trees, one per lighting layer (a layer whose tree is
  // not present has present 0; no layer present: the map has no grid).
  LightGridTree lightGridTrees[R_WORLD_LIGHT_GRID_LAYERS];
  // The grid's lighting entries: one coefficient block each, at its byte
  // offset in the entry data (no entries: models take the grid's white
  // ambient).
  ShBlockThresholds gridShThresholds;
  uint32_t gridEntryCount;
  const uint32_t* gridEntryOffsets;
  uint32_t gridEntryDataSize;
  const uint8_t* gridEntryData;
  // The primary lights' influence volumes as the map stores them (each
  // light's volumes and volumeCount point into this table).
  GfxWorldLightVolumes lightVolumes;
  // Reflection probes (none: every point takes probe 0) and portal groups.
  GfxWorldProbes probes;
  uint32_t portalGroupCount;
  GfxPortalGroup* portalGroups;  // their name ids are resolved after the load
  // The surfaces' geometry as the map keeps it for the processor: vertices
  // of eleven 32-bit words (position in 0-2, a coordinate pair in 7-8, the
  // packed normal in 9) and 16-bit indices counted from a surface's vertex
  // base. Null: none (impact marks then find no world triangles).
  const uint8_t* vertices;
  uint32_t vertexCount;
  const uint16_t* indices;
  uint32_t indexCount;
  // The map's own primary-light records (primaryLightCount, null: none),
  // their scene-light copies, and per light the world surfaces it can
  // shadow (null: no lists built).
  const ComPrimaryLight* lightRecords;
  const SceneLight* sceneLights;
  GfxLightSurfaceList* shadowSurfaceLists;
};

// A static light's surface list: count entries used of capacity.
struct GfxLightSurfaceList {
  uint16_t count;
  uint16_t capacity;
  uint32_t* surfaces;  // null: the light takes no surfaces
};

// A brush model's surfaces; record 0 is the world's own range.
struct GfxBrushModelSurfaces {
  uint32_t firstSurface;
  uint16_t surfaceCount;
};

// The loaded world's tables the backend's surface ordering rewrites (its
// surfaces and bounds, the cells' surface index list) and builds (keys,
// masks, light lists, surface states).
struct GfxWorldSurfaceTables {
  GfxSurface* surfaces;
  GfxSurfaceBounds* surfaceBounds;  // parallel to surfaces
  uint32_t surfaceCount;
  const GfxBrushModelSurfaces* brushModels;
  uint32_t brushModelCount;  // 0: the whole table is the world's own range
  uint32_t* cellSurfaceIndices;
  uint32_t cellSurfaceIndexCount;
  GfxLightSurfaceList* lightSurfaceLists;  // staticLightCount entries
  uint32_t staticLightCount;
  GfxLightSurfaceList* optimizedLightSurfaceLists;  // null: none; else staticLightCount entries
  uint64_t (*surfaceKeys)[2];   // one key a surface
  uint32_t* surfaceMask;        // one bit a surface of the world's own range
  uint32_t extraMaskCount;      // masks 0-4
  uint32_t extraMaskWords;      // words of each mask
  uint32_t* extraSurfaceMasks;  // extraMaskCount x extraMaskWords
  uint32_t (*surfaceStates)[2];  // one record a surface of the world's own range
};

// The tables of the world R_LoadWorld loaded (false: none, or a world
// set up in memory).
bool R_GetWorldSurfaceTables(GfxWorldSurfaceTables* out);
// After the ordering moved surfaces: the front end's tables derived from
// them (draw surfaces, culling boxes, depth order) made again.
void R_WorldSurfacesMoved();
// Light-surface registration: add(light, index, argument) for every
// static light of the current world whose reach the surface's bounds
// touch (directional lights reach every surface).
using GfxLightSurfaceAdd = void (*)(uint32_t light, uint32_t index, void* argument);
using GfxLightSurfaceRegistration = void (*)(const GfxSurface& surface, const GfxSurfaceBounds& bounds, uint32_t index,
                                             GfxLightSurfaceAdd add, void* argument);
void R_RegisterLightSurface(const GfxSurface& surface, const GfxSurfaceBounds& bounds, uint32_t index,
                            GfxLightSurfaceAdd add, void* argument);
// Marks every cell whose surface entries name a surface whose key's light
// index lies in 1..the primary light count (bit c of word c / 32, high
// bit first).
void R_MarkLitSurfaceCells(const GfxWorldSurfaceTables& tables);
const uint32_t* R_GetLitSurfaceCellBits();
// The loaded world's vertex buffers and index buffer (null: none).
class ID3D11Buffer;
void R_GetWorldGeometryBuffers(ID3D11Buffer** vertices, ID3D11Buffer** second, ID3D11Buffer** indices);
// The draw-surface keys of the ordering (two words a surface, null before
// the world's first preparation) and their count.
const uint64_t (*R_GetWorldSurfaceKeys(uint32_t* count))[2];

// The current world; null before R_LoadWorld and after R_ClearWorld.
const GfxWorldFront* R_GetWorld();
// What the static models' surface lists need of a model's material (its
// name, camera region, sort byte and draw-surface template, the material
// joining the world's sorted order): only while the model source prepares
// the static models during the world's load (false otherwise, for no
// material, or when the sorted order is full).
struct Material;
struct RModelSurfaceMaterial;
bool R_DescribeModelMaterial(const Material* material, RModelSurfaceMaterial* out);
// Makes a world the current one without the load's checks: for callers
// that build a world in memory and checked it with R_CheckWorld. Null
// clears it.
void R_SetWorld(const GfxWorldFront* world);

// The world checks of the load: every index a walk follows stays inside
// its table. False with the first fault in error (size errorSize).
bool R_CheckWorld(const GfxWorldFront* world, char* error, size_t errorSize);

// The database's stream tabulation runs while this is true: from the end
// of a world's load that passed its checks until the world is cleared or
// the next load starts, or while a caller says so (R_ForceWorldSetUp, for
// tests that set a world without loading one).
bool R_IsWorldSetUp();
void R_ForceWorldSetUp(bool setUp);
// The world asset of a map ("maps/<name>.d3dbsp" unless the name is
// already an asset name) through the database's world source; null when
// no zone holds it.
const GfxMap* R_FindWorldAsset(const char* mapName);
// Device shutdown: no world. Waits for the worker commands queued or
// running (an image-stream tabulation among them) before the world goes.
void R_ClearWorld();
// Around a reset of the device that keeps it (a lost device): the loaded
// world's GPU objects made in code or written only by the GPU go (the
// static models' constant buffers and drawing data, the lighting views'
// subdivision caches), and are made again afterwards from what the world
// keeps on the CPU, so that the world draws as before. The fast file's
// vertex and index buffers are the device's and stay. Nothing without a
// loaded world; each answers whether a world was loaded.
bool R_ReleaseWorldDeviceData();
bool R_RestoreWorldDeviceData();
// The backend's part of a world's release (before its buffers go).
void R_ReleaseWorldBackendState(const GfxMap* map);
// The cell that holds a point, -1 for none (also for no world).
int32_t R_CellForPoint(const float* point);
