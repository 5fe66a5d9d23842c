// The front end's world: found by name through the database's world
// source, read from the "gfx_map" record, checked once, and kept until the
// world is cleared or its asset unloaded.
#include "renderer/front/r_world.h"
#include "renderer/front/r_brush_models.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/print.h"
#include "core/error.h"
#include "core/com_world.h"
#include "core/hook_records.h"
#include "core/text/com_string.h"
#include "renderer/back/draw/r_frame_lighting.h"
#include "renderer/back/draw/r_static_models.h"
#include "renderer/back/draw/r_world_draw.h"
#include "renderer/back/model/r_light_grid.h"
#include "renderer/back/model/r_model_lighting.h"
#include "renderer/back/model/r_world_order.h"
#include "renderer/back/post/r_sun.h"
#include "renderer/device/r_buffers.h"
#include "renderer/front/r_cells_static.h"
#include "renderer/front/r_drawlists.h"
#include "renderer/front/r_drawsurf.h"
#include "renderer/front/r_light_grid_tree.h"
#include "renderer/front/r_light_sets.h"
#include "renderer/front/r_model_surfs.h"
#include "renderer/front/r_smodel_lists.h"
#include "renderer/front/r_portal.h"
#include "renderer/front/r_primary_lights.h"
#include "renderer/front/r_dlights.h"
#include "renderer/front/r_probes.h"
#include "renderer/front/r_shadow_lights.h"
#include "renderer/front/r_sun_vis.h"
#include "renderer/front/r_world_runs.h"
#include "renderer/r_public.h"

namespace {

constexpr int32_t R_WORLD_PRINT_CHANNEL = 8;  // "gfx"

// Where the world record keeps what the front end reads (its layout is the
// fast file's, database/records/worldmap.rec).
namespace map_at {
constexpr size_t NAME = 0x000;
constexpr size_t PLANE_COUNT = 0x014;
constexpr size_t NODE_COUNT = 0x018;
constexpr size_t SURFACE_COUNT = 0x01C;
constexpr size_t PRIMARY_LIGHT_COUNT = 0x03C;
constexpr size_t LIGHT_SET_COUNT = 0x040;
constexpr size_t FIRST_SINGLE_LIGHT = 0x044;
constexpr size_t EARLY_SORT = 0x048;
constexpr size_t LATE_SORT = 0x049;
constexpr size_t CELL_COUNT = 0x060;
constexpr size_t PLANES = 0x068;
constexpr size_t NODES = 0x070;
constexpr size_t CELLS = 0x090;
constexpr size_t PORTAL_GROUP_COUNT = 0x030;
constexpr size_t PORTAL_GROUPS = 0x098;
constexpr size_t CULL_SPHERE_COUNT = 0x0A0;
constexpr size_t CULL_SPHERES = 0x0A8;
constexpr size_t BRUSH_MODEL_COUNT = 0x5B0;
constexpr size_t BRUSH_MODELS = 0x5B8;  // 96-byte records
constexpr size_t VISIBILITY = 0x710;
constexpr size_t RANGES = VISIBILITY + 0x0C;  // first and end of R1 to R5
constexpr size_t SURFACES = VISIBILITY + 0x290;
constexpr size_t SURFACE_BOUNDS = VISIBILITY + 0x298;
constexpr size_t DRAW_SURFS = VISIBILITY + 0x2C8;
// The cells' static geometry, eye volumes and dynamic-entity rows.
constexpr size_t TREE_NODE_COUNTS = 0x080;
constexpr size_t TREES = 0x088;
constexpr size_t EYE_VOLUME_COUNT = 0x670;
constexpr size_t EYE_VOLUMES = 0x678;
constexpr size_t STATIC_MODEL_COUNT = VISIBILITY + 0x00;
constexpr size_t SURFACE_ENTRY_COUNT = VISIBILITY + 0x08;
constexpr size_t STATIC_MODEL_WORDS = VISIBILITY + 0x3C;
constexpr size_t SURFACE_INDICES = VISIBILITY + 0x280;
constexpr size_t STATIC_MODEL_BOUNDS = VISIBILITY + 0x288;
constexpr size_t STATIC_MODEL_INSTS = VISIBILITY + 0x2A0;
constexpr size_t LIGHTING_TAGS = VISIBILITY + 0x2B0;
constexpr size_t DYN_ENTS = 0xA18;
constexpr size_t DYN_MODEL_WORDS = DYN_ENTS + 0x00;
constexpr size_t DYN_BRUSH_WORDS = DYN_ENTS + 0x04;
constexpr size_t DYN_MODEL_COUNT = DYN_ENTS + 0x08;
constexpr size_t DYN_BRUSH_COUNT = DYN_ENTS + 0x0C;
constexpr size_t OCCLUSION = 0xA98;
// The reflection probes (40-byte records: the probe, then its image) and
// the probe points.
constexpr size_t PROBE_COUNT = 0xAA0;
constexpr size_t PROBES = 0xAA8;
constexpr size_t PROBE_RECORD_BYTES = 40;
constexpr size_t PROBE_POINT_COUNT = 0x04C;
constexpr size_t PROBE_POINTS = 0x050;
constexpr size_t PROBE_POINT_PROBES = 0x058;
// The primary lights' influence volumes (88-byte records, their planes
// after them) and per map primary light its {first, count} pair.
constexpr size_t LIGHT_VOLUME_COUNT = 0x680;
constexpr size_t LIGHT_VOLUMES = 0x688;
constexpr size_t LIGHT_VOLUME_RANGES = 0x690;
// The light grid's trees: three records of 80 bytes, one per layer.
// The grid's lighting entries: the two thresholds of their coefficient
// blocks, the entry count, each entry's byte offset and the block data.
constexpr size_t GRID = 0x178;
constexpr size_t GRID_SH_THRESHOLDS = GRID + 0x78;
constexpr size_t GRID_ENTRY_COUNT = GRID + 0x88;
constexpr size_t GRID_ENTRY_OFFSETS = GRID + 0x90;
constexpr size_t GRID_ENTRY_DATA_SIZE = GRID + 0x98;
constexpr size_t GRID_ENTRY_DATA = GRID + 0xA0;
constexpr size_t LIGHT_GRID_TREES = 0x4C0;
constexpr size_t LIGHT_GRID_TREE_BYTES = 80;
namespace tree_at {
constexpr size_t MAJOR_AXIS = 0x00;
constexpr size_t DEPTH = 0x01;
constexpr size_t NODE_COUNT = 0x04;  // 0: the layer has no tree
constexpr size_t MINIMUM = 0x08;
constexpr size_t MAXIMUM = 0x14;
constexpr size_t ENTRY_BITS = 0x20;
constexpr size_t SUB_ENTRY_BITS = 0x24;
constexpr size_t NODES = 0x38;
constexpr size_t DATA_SIZE = 0x40;
constexpr size_t DATA = 0x48;
}  // namespace tree_at
// The draw data's processor copies of the vertices and indices.
constexpr size_t VERTEX_COUNT = 0x130;
constexpr size_t VERTICES = 0x138;
constexpr size_t INDEX_COUNT = 0x160;
constexpr size_t INDICES = 0x168;
}  // namespace map_at

// What the front end reads of a material: its first flags byte and sort
// byte in its info record, its state flags byte.
constexpr size_t MATERIAL_FIRST_FLAGS = 0x08;
constexpr size_t MATERIAL_SORT = 0x09;
// The camera region the material's surfaces draw in (regions 13 and above:
// none); the info record's byte after the sort byte.
constexpr size_t MATERIAL_CAMERA_REGION = 0x0A;
constexpr size_t MATERIAL_DOF_FLAGS = 0x0E;
constexpr size_t MATERIAL_STATE_FLAGS = 0xE7;
constexpr size_t MATERIAL_TECHNIQUE_SET = 0xF0;

template <typename T>
T readAt(const void* base, size_t offset) {
  T value;
  std::memcpy(&value, static_cast<const uint8_t*>(base) + offset, sizeof(T));
  return value;
}

struct WorldState {
  GfxWorldFront front{};
  const GfxWorldFront* current = nullptr;
  const GfxMap* foundMap = nullptr;
  bool findingWorld = false;  // set by the find, cleared at the load's end
  bool forcedSetUp = false;
  // A world passed its checks and is set up, until it is cleared or the
  // next load starts; the database's threads read it.
  std::atomic<bool> setUp{false};
  bool describingModels = false;  // the model source's set-up is running
  std::vector<GfxDepthOrderEntry> depthOrder;
  // The records the front end reads and writes, copied out of the zone: a
  // fast file aligns these arrays to 4 bytes, and they hold pointers.
  std::vector<GfxCell> cells;
  std::vector<GfxPortal> portals;
  std::vector<GfxSurface> surfaces;
  std::vector<RSortedMaterialInfo> materials;
  std::vector<const Material*> materialOrder;
  // The cells' trees and the eye volumes hold pointers: copied as well.
  std::vector<GfxCellTreeNode> treeNodes;
  // The map stores its static-model draw records at 4-byte alignment; they
  // hold a model pointer, so they are read from an aligned copy.
  std::vector<GfxStaticModelDrawInst> staticModelInsts;
  std::vector<const GfxCellTreeNode*> trees;
  std::vector<GfxEyeVolume> eyeVolumes;
  std::vector<GfxCullBox> surfaceBoxes;
  // The primary lights and light sets of the map's common world.
  std::vector<GfxWorldPrimaryLight> primaryLights;
  std::vector<SceneLight> sceneLights;
  std::vector<GfxLightSet> lightSets;
  // The portal groups (records with pointers, aligned to 4 in the zone).
  std::vector<GfxPortalGroup> portalGroups;
  // The brush models' surface runs, for the backend's ordering.
  std::vector<GfxBrushModelSurfaces> brushSurfaceRuns;
  std::vector<GfxReflectionProbe> probes;
  std::vector<GfxReflectionProbeVolume> probeVolumes;
  std::vector<float> probePoints;
  // The light volumes (records with a pointer, aligned to 4 in the zone).
  std::vector<GfxLightVolume> lightVolumes;
  // The backend's grid over the world's light-grid trees, and its entries
  // decoded from the map's coefficient blocks.
  GfxLightGrid lightGrid{};
  std::vector<GfxLightGridEntry> gridEntries;
  // What the surface ordering builds over the loaded world.
  std::vector<uint64_t> surfaceKeys;  // two words a surface
  bool keysBuilt = false;
  std::vector<uint32_t> surfaceMask;
  std::vector<uint32_t> surfaceStates;  // two words a surface
  std::vector<GfxLightSurfaceList> lightLists;
  std::vector<uint32_t> lightListEntries;
  std::vector<uint32_t> litCells;
};
WorldState g_world;

// The map's common world as its asset stores it: the primary lights, then
// the light-set records (four light numbers, a count, a pad byte).
struct ComMapView {
  const char* name;
  uint8_t pad08[4];
  uint32_t primaryLightCount;
  const ComPrimaryLight* primaryLights;
  uint32_t lightSetCount;
  uint8_t pad1c[4];
  const uint8_t* lightSets;
};
static_assert(sizeof(ComMapView) == 40);
constexpr size_t COM_LIGHT_SET_BYTES = 10;

const RWorldSource* g_worldSource = nullptr;
const HookRecordRegistration R_WORLD_SOURCE_RECORD{
    "RWorldSource", [] { return hookRecord(g_worldSource); }, HOOK_MEMBERS(RWorldSource, HOOK_NEEDED(find))};

// count records of the zone's array at from, copied into out (aligned);
// null when the zone has none.
template <typename T>
T* copied(std::vector<T>& out, const uint8_t* from, uint32_t count) {
  out.clear();
  if (!from) return nullptr;
  out.resize(count);
  if (count) std::memcpy(static_cast<void*>(out.data()), from, sizeof(T) * count);
  return out.data();
}

// The cells and every cell's portals, copied; each copied cell names its
// copied portals. A count past the limit copies nothing: the world's check
// refuses it before anything reads a cell. The portals' leading fields are
// the walk's own state; a damaged file's values there (a hull pointer, a
// parent) would be followed by the first walk, so every copy starts clear.
GfxCell* alignedCells(const uint8_t* from, uint32_t count) {
  g_world.portals.clear();
  if (count > R_MAX_WORLD_CELLS) {
    g_world.cells.clear();
    return nullptr;
  }
  GfxCell* cells = copied(g_world.cells, from, count);
  size_t total = 0;
  for (uint32_t c = 0; c < count; ++c)
    if (cells[c].portals) total += cells[c].portalCount;
  g_world.portals.resize(total);
  size_t at = 0;
  for (uint32_t c = 0; c < count; ++c) {
    GfxCell& cell = cells[c];
    if (!cell.portals) continue;
    if (cell.portalCount)
      std::memcpy(static_cast<void*>(&g_world.portals[at]), static_cast<const void*>(cell.portals),
                  sizeof(GfxPortal) * cell.portalCount);
    cell.portals = g_world.portals.data() + at;
    at += cell.portalCount;
  }
  for (GfxPortal& portal : g_world.portals) {
    portal.flags = 0;
    portal.depth = 0;
    portal.hullPointCount = 0;
    portal.hull = nullptr;
    portal.parent = nullptr;
  }
  return cells;
}

// Each cell's tree, copied into one aligned block (a tree's child offsets
// are relative to its own nodes, so they hold in the copy).
void describeStatics(const GfxMap* map, GfxWorldFront* w) {
  GfxWorldStatics& st = w->statics;
  st.staticModelCount = readAt<uint32_t>(map, map_at::STATIC_MODEL_COUNT);
  st.surfaceEntryCount = readAt<uint32_t>(map, map_at::SURFACE_ENTRY_COUNT);
  st.surfaceIndices = readAt<const uint32_t*>(map, map_at::SURFACE_INDICES);
  st.staticModelBounds = readAt<const GfxStaticModelBounds*>(map, map_at::STATIC_MODEL_BOUNDS);
  g_world.staticModelInsts.clear();
  if (const auto* stored = readAt<const uint8_t*>(map, map_at::STATIC_MODEL_INSTS); stored && st.staticModelCount) {
    g_world.staticModelInsts.resize(st.staticModelCount);
    std::memcpy(static_cast<void*>(g_world.staticModelInsts.data()), stored,
                sizeof(GfxStaticModelDrawInst) * st.staticModelCount);
    st.staticModelInsts = g_world.staticModelInsts.data();
  } else {
    st.staticModelInsts = nullptr;
  }
  st.lightingTags = readAt<const uint32_t*>(map, map_at::LIGHTING_TAGS);
  // The tag array holds two words for each word of static-model bits.
  st.lightingTagWords = 2 * readAt<uint32_t>(map, map_at::STATIC_MODEL_WORDS);
  st.dynModelWords = readAt<uint32_t>(map, map_at::DYN_MODEL_WORDS);
  st.dynBrushWords = readAt<uint32_t>(map, map_at::DYN_BRUSH_WORDS);
  st.dynModelCount = readAt<uint32_t>(map, map_at::DYN_MODEL_COUNT);
  st.dynBrushCount = readAt<uint32_t>(map, map_at::DYN_BRUSH_COUNT);
  st.occlusionData = readAt<const void*>(map, map_at::OCCLUSION);
  g_world.treeNodes.clear();
  g_world.trees.clear();
  const auto* counts = readAt<const uint32_t*>(map, map_at::TREE_NODE_COUNTS);
  const auto* lists = readAt<const uint8_t*>(map, map_at::TREES);
  if (w->cells && counts && lists) {
    size_t total = 0;
    std::vector<const uint8_t*> roots(w->cellCount);
    for (uint32_t c = 0; c < w->cellCount; ++c) {
      roots[c] = readAt<const uint8_t*>(lists, sizeof(void*) * c);
      if (roots[c]) total += counts[c];
    }
    g_world.treeNodes.resize(total);
    g_world.trees.assign(w->cellCount, nullptr);
    size_t at = 0;
    for (uint32_t c = 0; c < w->cellCount; ++c) {
      if (!roots[c] || !counts[c]) continue;
      std::memcpy(static_cast<void*>(&g_world.treeNodes[at]), roots[c], sizeof(GfxCellTreeNode) * counts[c]);
      g_world.trees[c] = &g_world.treeNodes[at];
      at += counts[c];
    }
    st.treeNodeCounts = counts;
    st.trees = g_world.trees.data();
  }
  g_world.eyeVolumes.clear();
  const uint32_t eyeCount = readAt<uint32_t>(map, map_at::EYE_VOLUME_COUNT);
  if (const auto* eyes = readAt<const uint8_t*>(map, map_at::EYE_VOLUMES)) {
    st.eyeVolumeCount = eyeCount;
    st.eyeVolumes = copied(g_world.eyeVolumes, eyes, eyeCount);
  }
  // The culling box of a surface: its bounds' sphere, the stored whole
  // radius rounded up.
  g_world.surfaceBoxes.clear();
  if (w->bounds) {
    g_world.surfaceBoxes.resize(w->surfaceCount);
    for (uint32_t s = 0; s < w->surfaceCount; ++s) g_world.surfaceBoxes[s] = R_SurfaceCullBox(w->bounds[s]);
    st.surfaceBoxes = g_world.surfaceBoxes.data();
  }
}

void describePrimaryLights(GfxWorldFront* w);

// The light grid's trees as the map stores them; the lookups bound every
// read by the node count and data size kept here.
// The reflection probes and probe points, copied out of the zone (the
// records hold pointers at 4-byte alignment). More probes than a cell's
// byte can name copy nothing: the world checks refuse the map.
void describeProbes(const GfxMap* map, GfxWorldFront* w) {
  GfxWorldProbes& p = w->probes;
  p = GfxWorldProbes{};
  g_world.probes.clear();
  g_world.probeVolumes.clear();
  g_world.probePoints.clear();
  p.probeCount = readAt<uint32_t>(map, map_at::PROBE_COUNT);
  const uint8_t* records = readAt<const uint8_t*>(map, map_at::PROBES);
  if (records && p.probeCount <= 256) {
    g_world.probes.resize(p.probeCount);
    size_t volumes = 0;
    for (uint32_t i = 0; i < p.probeCount; ++i) {
      std::memcpy(static_cast<void*>(&g_world.probes[i]), records + i * map_at::PROBE_RECORD_BYTES,
                  sizeof(GfxReflectionProbe));
      if (g_world.probes[i].volumes) volumes += g_world.probes[i].volumeCount;
    }
    g_world.probeVolumes.resize(volumes);
    size_t at = 0;
    for (GfxReflectionProbe& probe : g_world.probes) {
      if (!probe.volumes) continue;
      if (probe.volumeCount)
        std::memcpy(static_cast<void*>(&g_world.probeVolumes[at]), probe.volumes,
                    sizeof(GfxReflectionProbeVolume) * probe.volumeCount);
      probe.volumes = g_world.probeVolumes.data() + at;
      at += probe.volumeCount;
    }
    p.probes = g_world.probes.data();
  }
  p.pointCount = readAt<uint32_t>(map, map_at::PROBE_POINT_COUNT);
  const uint8_t* points = readAt<const uint8_t*>(map, map_at::PROBE_POINTS);
  p.pointProbes = readAt<const uint8_t*>(map, map_at::PROBE_POINT_PROBES);
  if (points && p.pointCount <= 0xFFFF) {
    g_world.probePoints.resize(size_t(p.pointCount) * 3);
    if (p.pointCount) std::memcpy(g_world.probePoints.data(), points, sizeof(float) * 3 * p.pointCount);
    p.points = reinterpret_cast<const float(*)[3]>(g_world.probePoints.data());
  }
}

// The primary lights' influence volumes, copied out of the zone, then
// given to the lights their ranges name. A table past the limit copies
// nothing, and a range leaving the table gives its light none: the world
// checks refuse both maps.
void describeLightVolumes(const GfxMap* map, GfxWorldFront* w) {
  GfxWorldLightVolumes& v = w->lightVolumes;
  v = GfxWorldLightVolumes{};
  g_world.lightVolumes.clear();
  v.volumeCount = readAt<uint32_t>(map, map_at::LIGHT_VOLUME_COUNT);
  const uint8_t* records = readAt<const uint8_t*>(map, map_at::LIGHT_VOLUMES);
  if (records && v.volumeCount <= R_MAX_LIGHT_VOLUMES)
    v.volumes = copied(g_world.lightVolumes, records, v.volumeCount);
  v.ranges = readAt<const uint32_t(*)[2]>(map, map_at::LIGHT_VOLUME_RANGES);
  v.rangeCount = v.ranges ? readAt<uint32_t>(map, map_at::PRIMARY_LIGHT_COUNT) : 0;
  if (!v.volumes) return;
  const uint32_t lights = std::min<uint32_t>(v.rangeCount, uint32_t(g_world.primaryLights.size()));
  for (uint32_t l = 0; l < lights; ++l) {
    const uint32_t first = v.ranges[l][0], count = v.ranges[l][1];
    if (count == 0 || uint64_t(first) + count > v.volumeCount) continue;
    g_world.primaryLights[l].volumes = v.volumes + first;
    g_world.primaryLights[l].volumeCount = count;
  }
}

void describeLightGrid(const GfxMap* map, GfxWorldFront* w) {
  for (uint32_t layer = 0; layer < R_WORLD_LIGHT_GRID_LAYERS; ++layer) {
    const uint8_t* at = reinterpret_cast<const uint8_t*>(map) + map_at::LIGHT_GRID_TREES +
                        layer * map_at::LIGHT_GRID_TREE_BYTES;
    LightGridTree& t = w->lightGridTrees[layer];
    t = LightGridTree{};
    t.majorAxis = readAt<uint8_t>(at, map_at::tree_at::MAJOR_AXIS);
    t.depth = readAt<uint8_t>(at, map_at::tree_at::DEPTH);
    t.nodeCount = readAt<uint32_t>(at, map_at::tree_at::NODE_COUNT);
    t.present = t.nodeCount ? 1u : 0u;
    for (int32_t k = 0; k < 3; ++k) {
      t.minimum[k] = readAt<int32_t>(at, map_at::tree_at::MINIMUM + 4 * k);
      t.maximum[k] = readAt<int32_t>(at, map_at::tree_at::MAXIMUM + 4 * k);
    }
    t.entryBits = readAt<uint32_t>(at, map_at::tree_at::ENTRY_BITS);
    t.subEntryBits = readAt<uint32_t>(at, map_at::tree_at::SUB_ENTRY_BITS);
    t.nodes = readAt<const uint32_t*>(at, map_at::tree_at::NODES);
    t.dataSize = readAt<uint32_t>(at, map_at::tree_at::DATA_SIZE);
    t.data = readAt<const uint8_t*>(at, map_at::tree_at::DATA);
    if (!t.data) t.dataSize = 0;
  }
  w->gridShThresholds = ShBlockThresholds{readAt<int8_t>(map, map_at::GRID_SH_THRESHOLDS),
                                          readAt<int8_t>(map, map_at::GRID_SH_THRESHOLDS + 1)};
  w->gridEntryCount = readAt<uint32_t>(map, map_at::GRID_ENTRY_COUNT);
  w->gridEntryOffsets = readAt<const uint32_t*>(map, map_at::GRID_ENTRY_OFFSETS);
  w->gridEntryDataSize = readAt<uint32_t>(map, map_at::GRID_ENTRY_DATA_SIZE);
  w->gridEntryData = readAt<const uint8_t*>(map, map_at::GRID_ENTRY_DATA);
  if (!w->gridEntryData) w->gridEntryDataSize = 0;
}

void describeMap(const GfxMap* map, GfxWorldFront* w) {
  *w = GfxWorldFront{};
  w->map = map;
  w->name = readAt<const char*>(map, map_at::NAME);
  w->cellCount = readAt<uint32_t>(map, map_at::CELL_COUNT);
  w->planes = readAt<const GfxMapPlane*>(map, map_at::PLANES);
  w->planeCount = static_cast<uint32_t>(std::max(readAt<int32_t>(map, map_at::PLANE_COUNT), 0));
  w->nodes = readAt<const uint16_t*>(map, map_at::NODES);
  w->nodeCount = static_cast<uint32_t>(std::max(readAt<int32_t>(map, map_at::NODE_COUNT), 0));
  w->cells = alignedCells(readAt<const uint8_t*>(map, map_at::CELLS), w->cellCount);
  w->cullSphereCount = readAt<uint32_t>(map, map_at::CULL_SPHERE_COUNT);
  w->cullSpheres = readAt<const GfxCullSphere*>(map, map_at::CULL_SPHERES);
  w->primaryLightCount = readAt<uint32_t>(map, map_at::PRIMARY_LIGHT_COUNT);
  w->lightSetCount = readAt<uint32_t>(map, map_at::LIGHT_SET_COUNT);
  w->firstSingleLight = readAt<uint32_t>(map, map_at::FIRST_SINGLE_LIGHT);
  w->earlySortThreshold = readAt<uint8_t>(map, map_at::EARLY_SORT);
  w->lateSortThreshold = readAt<uint8_t>(map, map_at::LATE_SORT);
  w->surfaceCount = readAt<uint32_t>(map, map_at::SURFACE_COUNT);
  w->surfaces = copied(g_world.surfaces, readAt<const uint8_t*>(map, map_at::SURFACES), w->surfaceCount);
  w->bounds = readAt<const GfxSurfaceBounds*>(map, map_at::SURFACE_BOUNDS);
  // The zone keeps the draw-surface table (a run-time array of 8-byte alignment).
  w->drawSurfs = readAt<DrawSurf*>(map, map_at::DRAW_SURFS);
  for (int32_t r = 0; r < WORLD_RANGE_COUNT; ++r) {
    w->rangeFirst[r] = readAt<uint32_t>(map, map_at::RANGES + 8 * r);
    w->rangeEnd[r] = readAt<uint32_t>(map, map_at::RANGES + 8 * r + 4);
  }
  describeStatics(map, w);
  describePrimaryLights(w);
  describeLightVolumes(map, w);
  describeLightGrid(map, w);
  describeProbes(map, w);
  w->vertexCount = readAt<uint32_t>(map, map_at::VERTEX_COUNT);
  w->vertices = readAt<const uint8_t*>(map, map_at::VERTICES);
  w->indexCount = readAt<uint32_t>(map, map_at::INDEX_COUNT);
  w->indices = readAt<const uint16_t*>(map, map_at::INDICES);
  if (!w->vertices) w->vertexCount = 0;
  if (!w->indices) w->indexCount = 0;
  w->portalGroupCount = static_cast<uint32_t>(std::max(readAt<int32_t>(map, map_at::PORTAL_GROUP_COUNT), 0));
  w->portalGroups = copied(g_world.portalGroups, readAt<const uint8_t*>(map, map_at::PORTAL_GROUPS),
                           w->portalGroupCount);
  if (!w->portalGroups) w->portalGroupCount = 0;
  // The world's bounds: the union of its cells' boxes.
  for (uint32_t c = 0; w->cells && c < w->cellCount; ++c)
    for (int32_t k = 0; k < 3; ++k) {
      const float lo = w->cells[c].centre[k] - w->cells[c].halfSize[k];
      const float hi = w->cells[c].centre[k] + w->cells[c].halfSize[k];
      w->boundsMin[k] = c == 0 ? lo : std::min(w->boundsMin[k], lo);
      w->boundsMax[k] = c == 0 ? hi : std::max(w->boundsMax[k], hi);
    }
}

// The material's place in the world's sorted order (added at the end the
// first time) and its draw-surface template.
DrawSurf sortedMaterialTemplate(GfxWorldFront* w, const Material* material) {
  auto it = std::find(g_world.materialOrder.begin(), g_world.materialOrder.end(), material);
  const uint32_t index = static_cast<uint32_t>(it - g_world.materialOrder.begin());
  const uint8_t sortByte = readAt<uint8_t>(material, MATERIAL_SORT);
  if (it == g_world.materialOrder.end()) {
    g_world.materialOrder.push_back(material);
    RSortedMaterialInfo info{};
    info.sortByte = sortByte;
    std::fill(std::begin(info.images), std::end(info.images), uint16_t{0xFFFF});
    g_world.materials.push_back(info);
    w->materials = g_world.materials.data();
    w->materialCount = static_cast<uint32_t>(g_world.materials.size());
  }
  const bool hasPrepass = readAt<const void*>(material, MATERIAL_TECHNIQUE_SET) != nullptr;
  return R_BuildMaterialDrawSurf(index, sortByte, readAt<uint8_t>(material, MATERIAL_FIRST_FLAGS),
                                 R_DepthPrepassClass(hasPrepass, readAt<uint8_t>(material, MATERIAL_STATE_FLAGS), 0));
}

// The sorted materials of the world's surfaces, in the order they first
// appear, and each surface's draw-surface record.
void buildDrawSurfs(GfxWorldFront* w) {
  g_world.materials.clear();
  g_world.materialOrder.clear();
  w->materials = nullptr;
  w->materialCount = 0;
  for (uint32_t s = 0; s < w->surfaceCount; ++s) {
    const Material* material = w->surfaces[s].material;
    const DrawSurf tmpl = material ? sortedMaterialTemplate(w, material) : DrawSurf{};
    w->drawSurfs[s] = R_BuildWorldDrawSurf(tmpl, R_SurfaceLightSet(w->surfaces[s]));
  }
  w->materials = g_world.materials.data();
  w->materialCount = static_cast<uint32_t>(g_world.materials.size());
}

// The primary lights of the map's common world: the leading directional
// lights are the sun, the leading non-spot lights the static ones, the
// rest the dynamic lights. The light-set records come with it.
void describePrimaryLights(GfxWorldFront* w) {
  g_world.primaryLights.clear();
  g_world.sceneLights.clear();
  g_world.lightSets.clear();
  const auto* com = reinterpret_cast<const ComMapView*>(w->name ? Com_GetComMap(w->name) : nullptr);
  if (!com) return;
  if (com->primaryLights && com->primaryLightCount) {
    const uint32_t count = std::min<uint32_t>(com->primaryLightCount, R_MAX_PRIMARY_LIGHTS);
    g_world.primaryLights.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
      const ComPrimaryLight& from = com->primaryLights[i];
      GfxWorldPrimaryLight& to = g_world.primaryLights[i];
      to = GfxWorldPrimaryLight{};
      to.type = from.type;
      std::memcpy(to.dir, from.direction, sizeof(to.dir));
      std::memcpy(to.origin, from.origin, sizeof(to.origin));
      to.radius = from.radius;
      // A negative cone test value: the spot light is tested as a sphere.
      to.coneCos = from.type == R_WORLD_LIGHT_SPOT && !(from.coneTest < 0.0f) ? from.coneCosine : -1.0f;
      std::memcpy(to.color, from.color, sizeof(to.color));
    }
    // The scene lights the views take their world lights from.
    g_world.sceneLights.assign(count, SceneLight{});
    for (uint32_t i = 0; i < count; ++i) {
      ComPrimaryLight record;
      std::memcpy(&record, &com->primaryLights[i], sizeof(record));
      g_world.sceneLights[i].slot = int32_t(i);
      R_CopyPrimaryLight(record, &g_world.sceneLights[i]);
    }
    w->lightRecords = com->primaryLights;
    w->sceneLights = g_world.sceneLights.data();
    uint32_t sun = 0;
    while (sun + 1 < count && g_world.primaryLights[sun + 1].type == R_WORLD_LIGHT_DIRECTIONAL) ++sun;
    uint32_t statics = sun;
    while (statics + 1 < count && g_world.primaryLights[statics + 1].type != R_WORLD_LIGHT_SPOT) ++statics;
    w->primaryLights = g_world.primaryLights.data();
    w->primaryLightCount = std::max(w->primaryLightCount, count);
    if (w->primaryLightCount > count) {
      // The renderer's count names lights the common world lacks: those
      // are taken as lights without a record (never directional).
      g_world.primaryLights.resize(std::min<uint32_t>(w->primaryLightCount, R_MAX_PRIMARY_LIGHTS));
      w->primaryLights = g_world.primaryLights.data();
      // Past the common world's records: no map records to copy.
      w->lightRecords = nullptr;
      w->sceneLights = nullptr;
    }
    w->sunLightCount = sun;
    w->staticLightCount = statics;
  }
  if (com->lightSets && com->lightSetCount) {
    g_world.lightSets.resize(com->lightSetCount);
    for (uint32_t r = 0; r < com->lightSetCount; ++r) {
      const uint8_t* at = com->lightSets + COM_LIGHT_SET_BYTES * r;
      GfxLightSet& set = g_world.lightSets[r];
      std::memcpy(set.lights, at, sizeof(set.lights));
      set.count = std::min<uint8_t>(at[8], R_LIGHT_SET_MAX_LIGHTS);
    }
    w->lightSets = g_world.lightSets.data();
    w->lightSetCount = com->lightSetCount;
  }
}

bool fail(char* error, size_t size, const char* fmt, uint32_t a, uint32_t b = 0) {
  if (error && size) std::snprintf(error, size, fmt, a, b);
  return false;
}

// Every node's plane below the plane count, every child inside the stream
// and ahead of its node, walked from the root (children lie ahead, so the
// walk ends; each word is visited once).
bool checkNodes(const GfxWorldFront* w, char* error, size_t size) {
  if (w->cellCount == 0) return true;
  if (!w->nodes || w->nodeCount == 0) return fail(error, size, "no BSP nodes for %u cells", w->cellCount);
  const uint32_t boundary = w->cellCount + 1;
  std::vector<uint8_t> seen(w->nodeCount, 0);
  std::vector<uint32_t> stack{0};
  while (!stack.empty()) {
    const uint32_t at = stack.back();
    stack.pop_back();
    if (seen[at]) continue;
    seen[at] = 1;
    const uint32_t value = w->nodes[at];
    if (value < boundary) continue;
    if (value - boundary >= w->planeCount || !w->planes)
      return fail(error, size, "BSP node %u names plane %u past the plane table", at, value - boundary);
    if (at + 2 >= w->nodeCount) return fail(error, size, "BSP node %u has its children outside the stream", at);
    const uint32_t offset = w->nodes[at + 1];
    if (offset < 2 || at + offset >= w->nodeCount)
      return fail(error, size, "BSP node %u has a back child at offset %u outside the stream", at, offset);
    stack.push_back(at + 2);
    stack.push_back(at + offset);
  }
  return true;
}

// One cell's tree: every child range inside the cell's block and ahead of
// its node (so every walk ends), no deeper than the walk's bound, every
// static-model index below the count and every surface range inside the
// surface index list.
bool checkTree(const GfxWorldFront* w, uint32_t c, char* error, size_t size) {
  const GfxWorldStatics& st = w->statics;
  const GfxCellTreeNode* nodes = st.trees[c];
  const uint32_t count = st.treeNodeCounts ? st.treeNodeCounts[c] : 0;
  if (!nodes) return true;
  std::vector<uint8_t> depth(count, 0);
  for (uint32_t i = 0; i < count; ++i) {
    const GfxCellTreeNode& n = nodes[i];
    if (n.childCount) {
      constexpr int32_t NODE = static_cast<int32_t>(sizeof(GfxCellTreeNode));
      if (n.childOffset <= 0 || n.childOffset % NODE != 0)
        return fail(error, size, "cell %u: tree node %u has a child offset outside the tree block", c, i);
      const uint64_t first = i + static_cast<uint64_t>(n.childOffset / NODE);
      if (first + n.childCount > count)
        return fail(error, size, "cell %u: tree node %u has a child offset outside the tree block", c, i);
      if (depth[i] + 1u >= R_MAX_CELL_TREE_DEPTH)
        return fail(error, size, "cell %u: its tree is deeper than %u nodes", c, R_MAX_CELL_TREE_DEPTH);
      for (uint64_t k = first; k < first + n.childCount; ++k)
        depth[k] = std::max<uint8_t>(depth[k], static_cast<uint8_t>(depth[i] + 1));
    }
    if (n.staticModelCount && !n.staticModels)
      return fail(error, size, "cell %u: tree node %u has no static-model list", c, i);
    for (uint32_t k = 0; k < n.staticModelCount; ++k)
      if (n.staticModels[k] >= st.staticModelCount)
        return fail(error, size, "cell %u: a tree node names static model %u past the count", c, n.staticModels[k]);
    if (static_cast<uint64_t>(n.firstSurface) + n.surfaceCount > st.surfaceEntryCount)
      return fail(error, size, "cell %u: a tree node's surfaces end at %u past the surface index list", c,
                  static_cast<uint32_t>(std::min<uint64_t>(uint64_t(n.firstSurface) + n.surfaceCount, 0xFFFFFFFFu)));
  }
  return true;
}

// Probe volumes name BSP planes, probe points name probes and the cells
// list both: every index stays inside its table.
// The light grid's trees: a present tree has its nodes, a known hash
// order, bounds in order, a depth the 16-bit coordinates can fill and
// value widths a 32-bit read holds. The leaf data itself is read within
// its size by the lookups.
bool checkLightGrid(const GfxWorldFront* w, char* error, size_t size) {
  if (w->gridEntryCount > R_MAX_LIGHT_GRID_ENTRIES)
    return fail(error, size, "the light grid has %u entries (at most %u)", w->gridEntryCount, R_MAX_LIGHT_GRID_ENTRIES);
  if (w->gridEntryCount && !w->gridEntryOffsets)
    return fail(error, size, "the light grid has no offsets for %u entries", w->gridEntryCount);
  for (uint32_t e = 0; e < w->gridEntryCount; ++e) {
    const uint32_t at = w->gridEntryOffsets[e];
    if (!w->gridEntryData || at > w->gridEntryDataSize || w->gridEntryDataSize - at < 2 ||
        R_ShBlockLength(w->gridShThresholds, w->gridEntryData + at) > w->gridEntryDataSize - at)
      return fail(error, size, "light grid entry %u has a coefficient block past the %u bytes of entry data", e,
                  w->gridEntryDataSize);
  }
  for (uint32_t layer = 0; layer < R_WORLD_LIGHT_GRID_LAYERS; ++layer) {
    const LightGridTree& t = w->lightGridTrees[layer];
    if (!t.present) continue;
    if (!t.nodes) return fail(error, size, "light grid layer %u has no nodes for %u", layer, t.nodeCount);
    if (t.majorAxis < 1 || t.majorAxis > 3)
      return fail(error, size, "light grid layer %u has major axis %u", layer, t.majorAxis);
    if (t.depth > 15) return fail(error, size, "light grid layer %u has depth %u (at most 15)", layer, t.depth);
    if (t.entryBits > 32 || t.subEntryBits > 32)
      return fail(error, size, "light grid layer %u has values of %u bits", layer, std::max(t.entryBits, t.subEntryBits));
    for (int32_t k = 0; k < 3; ++k)
      if (t.minimum[k] > t.maximum[k])
        return fail(error, size, "light grid layer %u has bounds out of order on axis %u", layer, uint32_t(k));
  }
  return true;
}

bool finite(const float* values, size_t count) {
  for (size_t k = 0; k < count; ++k)
    if (!std::isfinite(values[k])) return false;
  return true;
}

// Each primary light's volumes lie inside the table, and every volume's
// slabs and planes are finite numbers.
bool checkLightVolumes(const GfxWorldFront* w, char* error, size_t size) {
  const GfxWorldLightVolumes& v = w->lightVolumes;
  if (v.volumeCount > R_MAX_LIGHT_VOLUMES)
    return fail(error, size, "%u light volumes (at most %u)", v.volumeCount, R_MAX_LIGHT_VOLUMES);
  if (v.volumeCount && !v.volumes) return fail(error, size, "no light volume records for %u volumes", v.volumeCount);
  if (v.rangeCount && !v.ranges)
    return fail(error, size, "no light volume ranges for %u primary lights", v.rangeCount);
  for (uint32_t l = 0; l < v.rangeCount; ++l)
    if (uint64_t(v.ranges[l][0]) + v.ranges[l][1] > v.volumeCount)
      return fail(error, size, "primary light %u names light volumes past the %u of the table", l, v.volumeCount);
  for (uint32_t i = 0; i < v.volumeCount; ++i) {
    const GfxLightVolume& volume = v.volumes[i];
    if (volume.slabCount && !volume.slabs) return fail(error, size, "light volume %u has no plane list", i);
    bool ok = finite(volume.centres, 9) && finite(volume.halfWidths, 9);
    for (uint32_t p = 0; ok && p < volume.slabCount; ++p) {
      const GfxLightSlab& slab = volume.slabs[p];
      const float rest[2] = {slab.dist, slab.halfThickness};
      ok = finite(slab.normal, 3) && finite(rest, 2);
    }
    if (!ok) return fail(error, size, "light volume %u holds a value that is not finite", i);
  }
  return true;
}

bool checkProbes(const GfxWorldFront* w, char* error, size_t size) {
  const GfxWorldProbes& p = w->probes;
  if (p.probeCount > 256) return fail(error, size, "%u reflection probes (at most %u)", p.probeCount, 256);
  if (p.probeCount && !p.probes) return fail(error, size, "no probe records for %u probes", p.probeCount);
  for (uint32_t i = 0; i < p.probeCount; ++i) {
    const GfxReflectionProbe& probe = p.probes[i];
    if (probe.volumeCount && !probe.volumes) return fail(error, size, "probe %u has no volume records", i);
    for (uint32_t v = 0; v < probe.volumeCount; ++v) {
      const GfxReflectionProbeVolume& vol = probe.volumes[v];
      if (vol.planeCount && !vol.planes) return fail(error, size, "a volume of probe %u has no plane list", i);
      for (uint32_t k = 0; k < vol.planeCount; ++k)
        if (vol.planes[k] >= w->planeCount || !w->planes)
          return fail(error, size, "a volume of probe %u names plane %u past the planes", i, vol.planes[k]);
    }
  }
  if (p.pointCount && (!p.points || !p.pointProbes))
    return fail(error, size, "no probe point records for %u points", p.pointCount);
  for (uint32_t k = 0; k < p.pointCount; ++k)
    if (uint32_t(p.pointProbes[k]) + 1 >= p.probeCount)
      return fail(error, size, "probe point %u names probe %u past the probes", k, uint32_t(p.pointProbes[k]) + 1);
  // A map without probes keeps its cells' lists unread.
  if (p.probeCount == 0) return true;
  for (uint32_t c = 0; c < w->cellCount; ++c) {
    const GfxCell& cell = w->cells[c];
    if ((cell.probeCount && !cell.probes) || (cell.secondProbeCount && !cell.secondProbes))
      return fail(error, size, "cell %u has no probe lists", c);
    for (uint32_t k = 0; k < cell.probeCount; ++k)
      if (cell.probes[k] >= p.probeCount)
        return fail(error, size, "cell %u lists probe %u past the probes", c, cell.probes[k]);
    for (uint32_t k = 0; k < cell.secondProbeCount; ++k)
      if (cell.secondProbes[k] >= p.pointCount)
        return fail(error, size, "cell %u lists probe point %u past the points", c, cell.secondProbes[k]);
  }
  return true;
}

// Every {cell, portal} pair of a portal group names a portal of the cell.
bool checkPortalGroups(const GfxWorldFront* w, char* error, size_t size) {
  if (w->portalGroupCount && !w->portalGroups)
    return fail(error, size, "no portal group records for %u groups", w->portalGroupCount);
  for (uint32_t g = 0; g < w->portalGroupCount; ++g) {
    const GfxPortalGroup& group = w->portalGroups[g];
    if (group.pairCount && !group.pairs) return fail(error, size, "portal group %u has no pairs", g);
    for (uint32_t k = 0; k < group.pairCount; ++k) {
      const GfxPortalGroupPair& pair = group.pairs[k];
      if (pair.cell >= w->cellCount)
        return fail(error, size, "portal group %u names cell %u past the cells", g, pair.cell);
      if (pair.portal >= w->cells[pair.cell].portalCount)
        return fail(error, size, "portal group %u names portal %u past its cell's portals", g, pair.portal);
    }
  }
  return true;
}

bool checkStatics(const GfxWorldFront* w, char* error, size_t size) {
  const GfxWorldStatics& st = w->statics;
  if (st.surfaceEntryCount && !st.surfaceIndices)
    return fail(error, size, "%u surface entries without their list", st.surfaceEntryCount);
  for (uint32_t e = 0; e < st.surfaceEntryCount; ++e)
    if (st.surfaceIndices[e] >= w->surfaceCount)
      return fail(error, size, "surface entry %u names surface %u past the surfaces", e, st.surfaceIndices[e]);
  if (st.surfaceEntryCount && !st.surfaceBoxes)
    return fail(error, size, "%u surface entries without the surfaces' bounds", st.surfaceEntryCount);
  if (st.staticModelCount && !st.staticModelBounds)
    return fail(error, size, "%u static models without their bounds", st.staticModelCount);
  if (st.lightingTags && st.lightingTagWords < (uint64_t(st.staticModelCount) + 15) / 16)
    return fail(error, size, "lighting-state tags for %u of %u static models", st.lightingTagWords * 16,
                st.staticModelCount);
  if (st.trees)
    for (uint32_t c = 0; c < w->cellCount; ++c)
      if (!checkTree(w, c, error, size)) return false;
  if (st.eyeVolumeCount && !st.eyeVolumes) return fail(error, size, "%u eye volumes without records", st.eyeVolumeCount);
  for (uint32_t v = 0; v < st.eyeVolumeCount; ++v) {
    const GfxEyeVolume& eye = st.eyeVolumes[v];
    if (eye.surfaceCount && !eye.surfaces) return fail(error, size, "eye volume %u has no surface list", v);
    for (uint32_t k = 0; k < eye.surfaceCount; ++k)
      if (eye.surfaces[k] >= st.surfaceEntryCount)
        return fail(error, size, "eye volume %u names surface entry %u past the surface index list", v,
                    eye.surfaces[k]);
  }
  if (st.dynModelWords > R_MAX_DYN_ENT_WORDS || uint64_t(st.dynModelWords) * 32 < st.dynModelCount)
    return fail(error, size, "%u dynamic models in rows of %u words", st.dynModelCount, st.dynModelWords);
  if (st.dynBrushWords > R_MAX_DYN_ENT_WORDS || uint64_t(st.dynBrushWords) * 32 < st.dynBrushCount)
    return fail(error, size, "%u dynamic brushes in rows of %u words", st.dynBrushCount, st.dynBrushWords);
  return true;
}

}  // namespace

void R_SetWorldSource(const RWorldSource* source) { g_worldSource = source; }

const GfxWorldFront* R_GetWorld() { return g_world.current; }

void R_SetWorld(const GfxWorldFront* world) {
  g_world.current = world;
  R_SizeSurfaceVisBits(world ? world->surfaceCount : 0);
  R_SizeCellVisibility(world);
  R_ClearPortalWalkState();
  R_InvalidateLightSetIndex();
  if (!world) R_ClearSunVisibility();
}

bool R_CheckWorld(const GfxWorldFront* w, char* error, size_t size) {
  if (!w) return fail(error, size, "no world", 0);
  if (w->cellCount > R_MAX_WORLD_CELLS)
    return fail(error, size, "%u cells (at most %u)", w->cellCount, R_MAX_WORLD_CELLS);
  if (w->primaryLightCount > R_MAX_PRIMARY_LIGHTS)
    return fail(error, size, "%u primary lights (at most %u)", w->primaryLightCount, R_MAX_PRIMARY_LIGHTS);
  if (w->cellCount && !w->cells) return fail(error, size, "no cell records for %u cells", w->cellCount);
  if (!checkNodes(w, error, size)) return false;
  for (uint32_t c = 0; c < w->cellCount; ++c) {
    const GfxCell& cell = w->cells[c];
    if (cell.portalCount && !cell.portals) return fail(error, size, "cell %u has no portal records", c);
    for (uint32_t p = 0; p < cell.portalCount; ++p) {
      const GfxPortal& portal = cell.portals[p];
      if (portal.targetCell >= w->cellCount)
        return fail(error, size, "a portal of cell %u leads to cell %u past the cell count", c, portal.targetCell);
      if (portal.vertexCount && !portal.vertices) return fail(error, size, "a portal of cell %u has no vertices", c);
      if ((portal.cullSphere & PORTAL_CULL_SPHERE_USED) &&
          (portal.cullSphere & 0x7FFFu) >= w->cullSphereCount)
        return fail(error, size, "a portal of cell %u names cull sphere %u past the table", c,
                    portal.cullSphere & 0x7FFFu);
      if ((portal.cullSphere & PORTAL_CULL_SPHERE_USED) && !w->cullSpheres)
        return fail(error, size, "a portal of cell %u names a cull sphere of no table", c);
    }
  }
  if (w->surfaceCount && (!w->surfaces || !w->drawSurfs || !w->bounds))
    return fail(error, size, "%u surfaces without their tables", w->surfaceCount);
  for (int32_t r = 0; r < WORLD_RANGE_COUNT; ++r)
    if (w->rangeFirst[r] > w->rangeEnd[r] || w->rangeEnd[r] > w->surfaceCount)
      return fail(error, size, "surface range %u ends at %u past the surfaces", uint32_t(r + 1), w->rangeEnd[r]);
  if (!checkProbes(w, error, size) || !checkPortalGroups(w, error, size)) return false;
  if (!checkLightVolumes(w, error, size)) return false;
  if (!checkLightGrid(w, error, size)) return false;
  return checkStatics(w, error, size);
}

// What the database's stream tabulation waits for: a world set up by its
// load (or a caller's say-so, for tests without one).
bool R_IsWorldSetUp() { return g_world.setUp.load(std::memory_order_acquire) || g_world.forcedSetUp; }
void R_ForceWorldSetUp(bool setUp) { g_world.forcedSetUp = setUp; }

const GfxMap* R_FindWorldAsset(const char* mapName) {
  char name[256];
  if (!mapName) mapName = "";
  if (std::strncmp(mapName, "maps/", 5) == 0)
    I_strncpyz(name, mapName, sizeof(name));
  else
    Com_sprintf(name, sizeof(name), "maps/%s.d3dbsp", mapName);
  g_world.findingWorld = true;
  g_world.foundMap = g_worldSource && g_worldSource->find ? g_worldSource->find(name) : nullptr;
  return g_world.foundMap;
}

bool R_DescribeModelMaterial(const Material* material, RModelSurfaceMaterial* out) {
  if (!material || !out || !g_world.describingModels) return false;
  if (g_world.materialOrder.size() >= R_MAX_SORTED_MATERIALS &&
      std::find(g_world.materialOrder.begin(), g_world.materialOrder.end(), material) == g_world.materialOrder.end())
    return false;
  *out = RModelSurfaceMaterial{};
  out->name = readAt<const char*>(material, 0);
  out->drawTemplate = sortedMaterialTemplate(&g_world.front, material);
  out->cameraRegion = std::min<uint8_t>(readAt<uint8_t>(material, MATERIAL_CAMERA_REGION), R_CAMERA_REGION_NONE);
  out->sortByte = readAt<uint8_t>(material, MATERIAL_SORT);
  out->depthOfFieldFlags = readAt<uint8_t>(material, MATERIAL_DOF_FLAGS);
  out->techniqueSet = readAt<const GfxTechniqueSet*>(material, MATERIAL_TECHNIQUE_SET);
  out->asset = material;
  return true;
}

void R_LoadWorld(const char* mapName, uint32_t* outChecksum) {
  if (outChecksum) *outChecksum = 0;
  // Nothing of the old world may be in use while the new one is set up.
  const int32_t updates = R_PopAllRenderThreadUpdates();
  const bool paused = R_PauseRenderThread();
  R_WaitAllWorkerCmds();
  g_world.setUp.store(false, std::memory_order_release);
  g_world.current = nullptr;
  const GfxMap* map = R_FindWorldAsset(mapName);
  char error[256] = "";
  bool ok = false;
  if (!map) {
    // Content without a renderer world draws no world; nothing to refuse.
    Com_PrintWarning(R_WORLD_PRINT_CHANNEL, "No renderer world for map '%s'\n", mapName ? mapName : "");
  } else {
    describeMap(map, &g_world.front);
    ok = R_CheckWorld(&g_world.front, error, sizeof(error));
  }
  const uint32_t brushCount = map ? uint32_t(std::max(readAt<int32_t>(map, map_at::BRUSH_MODEL_COUNT), 0)) : 0;
  const auto* brushRecords = map ? readAt<const GfxBrushModel*>(map, map_at::BRUSH_MODELS) : nullptr;
  if (ok) ok = R_CheckBrushModels(brushRecords, brushCount, g_world.front.surfaceCount, error, sizeof(error));
  if (ok) {
    GfxWorldFront& w = g_world.front;
    R_SetBrushModels(brushRecords, brushCount);
    g_world.brushSurfaceRuns.clear();
    for (uint32_t b = 0; b < brushCount; ++b) {
      const GfxBrushModel* brush = R_GetBrushModel(b);
      g_world.brushSurfaceRuns.push_back(GfxBrushModelSurfaces{brush->firstSurface, brush->surfaceCount});
    }
    g_world.depthOrder.resize(w.surfaceCount);
    for (uint32_t k = 0; k < w.surfaceCount; ++k) g_world.depthOrder[k] = GfxDepthOrderEntry{0, k};
    w.depthOrder = g_world.depthOrder.data();
    buildDrawSurfs(&w);
    // The model source prepares the static models' levels now: their
    // materials join the world's sorted order before any frame reads it.
    g_world.describingModels = true;
    R_PrepareStaticModelSource(w.statics.staticModelInsts, w.statics.staticModelCount);
    R_SetWorld(&w);
    R_DescribeBrushModelMaterials();
    g_world.describingModels = false;
    // A new level: the world's sun, and no fade or query of the last one.
    R_InitWorldSunSettings(&w);
    R_FreeSunQuery();
    R_ResetSunState();
    R_ResolvePortalGroupNames();
    R_BuildLightSetIndex();
    R_BuildPrimaryLightSurfaceLists(&w);
    R_ClearLastLightUsage();
    R_ResetModelLightBits();
    // The static models never move: the dynamic primary lights reaching
    // each (and its light set) are known from the start.
    for (uint32_t m = 0; w.statics.staticModelBounds && m < w.statics.staticModelCount; ++m) {
      const GfxStaticModelBounds& b = w.statics.staticModelBounds[m];
      const float mins[3] = {b.centre[0] - b.halfSize[0], b.centre[1] - b.halfSize[1], b.centre[2] - b.halfSize[2]};
      const float maxs[3] = {b.centre[0] + b.halfSize[0], b.centre[1] + b.halfSize[1], b.centre[2] + b.halfSize[2]};
      R_UpdateStaticModelLightBits(m, 0, mins, maxs);
    }
    R_ClearDynEntCellBits();
    R_ResetImageMinDistances();
    R_ClearPrimaryLightsInView();
    // Its surfaces are put in draw order at the next frame start.
    g_world.keysBuilt = false;
    g_world.surfaceMask.clear();
    g_world.lightLists.clear();
    g_world.lightListEntries.clear();
    g_world.litCells.clear();
    R_SetWorldDrawData(nullptr);
    R_RequestWorldSurfacePreparation(false);
    // The static models' lighting slots and constant buffers, a fresh
    // model lighting cache and the grid log of the new world.
    R_ReleaseStaticModelDrawData();
    R_CreateStaticModelBuffers(w.statics.staticModelInsts, w.statics.staticModelLighting,
                               w.statics.staticModelInsts ? w.statics.staticModelCount : 0);
    R_InstallStaticModelDrawData(w.statics.staticModelInsts,
                                 w.statics.staticModelInsts ? w.statics.staticModelCount : 0);
    R_ResetModelLightingCache();
    R_ResetLightGridCache();
    // The model lighting looks grid points up through the world's trees.
    g_world.lightGrid = GfxLightGrid{};
    g_world.lightGrid.trees = w.lightGridTrees;
    g_world.lightGrid.treeCount = w.lightGridTrees[0].present ? R_WORLD_LIGHT_GRID_LAYERS : 0;
    g_world.lightGrid.belowRangeLit = 1;
    g_world.lightGrid.followsLightingState = 1;
    // Its entries from the coefficient blocks (every block was checked to
    // lie inside the entry data).
    g_world.gridEntries.assign(w.gridEntryCount, GfxLightGridEntry{});
    if (!R_LightGridEntriesFromShBlocks(w.gridShThresholds, w.gridEntryOffsets, w.gridEntryCount, w.gridEntryData,
                                        w.gridEntryDataSize, g_world.gridEntries.data(), nullptr))
      g_world.gridEntries.clear();
    g_world.lightGrid.entries = g_world.gridEntries.empty() ? nullptr : g_world.gridEntries.data();
    g_world.lightGrid.entryCount = uint32_t(g_world.gridEntries.size());
    R_SetLightGrid(g_world.lightGrid.treeCount ? &g_world.lightGrid : nullptr);
    R_ClearLightGridCaches();
    R_SaveGridOutdoorEntry();
    R_LoadLightGridLog(mapName);
  }
  if (paused) R_ResumeRenderThread();
  R_PushRenderThreadUpdates(updates);
  g_world.findingWorld = false;
  // The sun's cell tables of the new world, with the render thread going
  // again: a map whose walk fails (too many queued portals) ends through
  // the error path without leaving it paused. The walk's globals are free
  // while no frame runs.
  if (ok) {
    R_BuildSunVisibility();
    R_BuildSunLitCells();
    g_world.setUp.store(true, std::memory_order_release);
  }
  // A world that fails its checks is never walked: the map ends.
  if (map && !ok) Com_Error(ERR_DROP, "Bad renderer world for map '%s': %s", mapName ? mapName : "", error);
}

void R_ClearWorld() {
  // No new image-stream tabulation starts once the flag is clear; one
  // already queued or running on a worker reads the world through its view
  // query, as the other front-end jobs read it: all of them end before the
  // world goes.
  g_world.setUp.store(false, std::memory_order_release);
  R_WaitWorkerCmdQueue(WRKCMD_STREAM_TABULATION);
  R_WaitAllWorkerCmds();
  R_SetWorld(nullptr);
  R_SetBrushModels(nullptr, 0);
  g_world.brushSurfaceRuns.clear();
  if (R_GetLightGrid() == &g_world.lightGrid) R_SetLightGrid(nullptr);
  g_world.lightGrid = GfxLightGrid{};
  g_world.gridEntries.clear();
  g_world.front = GfxWorldFront{};
  g_world.foundMap = nullptr;
  g_world.depthOrder.clear();
  g_world.cells.clear();
  g_world.portals.clear();
  g_world.surfaces.clear();
  g_world.materials.clear();
  g_world.materialOrder.clear();
  g_world.treeNodes.clear();
  g_world.staticModelInsts.clear();
  g_world.trees.clear();
  g_world.eyeVolumes.clear();
  g_world.surfaceBoxes.clear();
  g_world.primaryLights.clear();
  g_world.sceneLights.clear();
  g_world.lightSets.clear();
  g_world.portalGroups.clear();
  g_world.probes.clear();
  g_world.probeVolumes.clear();
  g_world.probePoints.clear();
  g_world.lightVolumes.clear();
  R_BuildPrimaryLightSurfaceLists(nullptr);
  g_world.surfaceKeys.clear();
  g_world.keysBuilt = false;
  g_world.surfaceMask.clear();
  g_world.surfaceStates.clear();
  g_world.lightLists.clear();
  g_world.lightListEntries.clear();
  g_world.litCells.clear();
  R_SetWorldDrawData(nullptr);
  R_ResetFrameLighting();
  R_ClearWorldSurfacePreparation();
  // The instances' drawing data goes before the constant buffers it names.
  R_ReleaseStaticModelDrawData();
  R_ReleaseStaticModelBuffers();
  R_ResetModelLightingCache();
}

void R_ReleaseWorldResources(GfxMap* map) {
  R_ReleaseWorldBackendState(map);
  if (map && g_world.front.map == map) {
    // Jobs still reading the world finish before it goes.
    R_WaitAllWorkerCmds();
    R_ClearWorld();
  }
  R_ReleaseLoadedWorldBuffers(map);
}

int32_t R_CellForPoint(const float* point) {
  const GfxWorldFront* w = g_world.current;
  if (!w || !point || !w->nodes || w->cellCount == 0) return -1;
  const uint32_t boundary = w->cellCount + 1;
  uint32_t at = 0;
  for (;;) {
    const uint32_t value = w->nodes[at];
    if (value < boundary) return static_cast<int32_t>(value) - 1;
    const GfxMapPlane& plane = w->planes[value - boundary];
    const float d = point[0] * plane.normal[0] + point[1] * plane.normal[1] + point[2] * plane.normal[2] - plane.dist;
    at = d <= 0.0f ? at + w->nodes[at + 1] : at + 2;
  }
}

bool R_CellsCanSee(int32_t cell, int32_t viewCell) {
  const GfxWorldFront* w = g_world.current;
  if (!w || cell < 0 || viewCell < 0 || static_cast<uint32_t>(cell) >= w->cellCount ||
      static_cast<uint32_t>(viewCell) >= w->cellCount || cell == viewCell)
    return true;
  // What the camera's last walk from viewCell reached.
  if (R_GetLastWalkStartCell(0) != viewCell) return true;
  const uint32_t* bits = R_GetViewCellBits(0);
  return (bits[cell >> 5] & (0x80000000u >> (cell & 31))) != 0;
}

// ---------------------------------------------------------------------------
// The tables of the backend's surface ordering
// ---------------------------------------------------------------------------

namespace {

constexpr size_t MAP_VERTEX_BUFFER = 0x140;
constexpr size_t MAP_SECOND_VERTEX_BUFFER = 0x158;
constexpr size_t MAP_INDEX_BUFFER = 0x170;

bool isLoadedWorld() { return g_world.current && g_world.current == &g_world.front && g_world.front.map; }

// Whether a light reaches a surface's bounding sphere.
bool lightReaches(const GfxWorldPrimaryLight& light, const GfxSurfaceBounds& b) {
  if (light.type == R_WORLD_LIGHT_DIRECTIONAL) return true;
  const float d[3] = {b.centre[0] - light.origin[0], b.centre[1] - light.origin[1], b.centre[2] - light.origin[2]};
  const float reach = light.radius + static_cast<float>(b.radius) + 1.0f;
  return d[0] * d[0] + d[1] * d[1] + d[2] * d[2] <= reach * reach;
}

void countLight(uint32_t light, uint32_t, void* argument) {
  auto* counts = static_cast<std::vector<uint32_t>*>(argument);
  if (light < counts->size()) ++(*counts)[light];
}

}  // namespace

bool R_GetWorldSurfaceTables(GfxWorldSurfaceTables* out) {
  if (!out) return false;
  *out = GfxWorldSurfaceTables{};
  if (!isLoadedWorld()) return false;
  GfxWorldFront& w = g_world.front;
  const uint32_t n = w.surfaceCount;
  out->surfaces = g_world.surfaces.data();
  // The world asset's bounds and the cells' index list are its run-time
  // data: the ordering moves and renumbers them where they lie.
  out->surfaceBounds = const_cast<GfxSurfaceBounds*>(w.bounds);
  out->surfaceCount = n;
  // Each brush model is ordered within its own run (model 0 the world's).
  out->brushModels = g_world.brushSurfaceRuns.empty() ? nullptr : g_world.brushSurfaceRuns.data();
  out->brushModelCount = static_cast<uint32_t>(g_world.brushSurfaceRuns.size());
  out->cellSurfaceIndices = const_cast<uint32_t*>(w.statics.surfaceIndices);
  out->cellSurfaceIndexCount = w.statics.surfaceIndices ? w.statics.surfaceEntryCount : 0;
  g_world.surfaceKeys.resize(size_t(n) * 2);
  out->surfaceKeys = reinterpret_cast<uint64_t(*)[2]>(g_world.surfaceKeys.data());
  if (g_world.surfaceMask.size() != n / 32 + 1) g_world.surfaceMask.assign(n / 32 + 1, 0);
  out->surfaceMask = g_world.surfaceMask.data();
  g_world.surfaceStates.resize(size_t(n) * 2);
  out->surfaceStates = reinterpret_cast<uint32_t(*)[2]>(g_world.surfaceStates.data());
  // One list a primary light up to the last static one (entry 0, no
  // light, stays without a list), each as long as the surfaces it can
  // reach: the lists are sized by the registration's own test.
  const uint32_t lights = w.primaryLights ? std::min(w.staticLightCount + 1, w.primaryLightCount) : 0;
  if (g_world.lightLists.size() != lights) {
    std::vector<uint32_t> counts(lights, 0);
    for (uint32_t s = 0; s < n; ++s) R_RegisterLightSurface(g_world.surfaces[s], w.bounds[s], s, countLight, &counts);
    size_t total = 0;
    for (uint32_t l = 1; l < lights; ++l) total += std::min<uint32_t>(counts[l], 0xFFFF);
    g_world.lightListEntries.assign(total, 0);
    g_world.lightLists.assign(lights, GfxLightSurfaceList{});
    size_t at = 0;
    for (uint32_t l = 1; l < lights; ++l) {
      const uint16_t capacity = static_cast<uint16_t>(std::min<uint32_t>(counts[l], 0xFFFF));
      g_world.lightLists[l] = GfxLightSurfaceList{0, capacity, capacity ? &g_world.lightListEntries[at] : nullptr};
      at += capacity;
    }
  }
  out->lightSurfaceLists = g_world.lightLists.data();
  out->staticLightCount = lights;
  g_world.keysBuilt = true;
  return true;
}

void R_WorldSurfacesMoved() {
  if (!isLoadedWorld()) return;
  GfxWorldFront& w = g_world.front;
  for (uint32_t s = 0; s < w.surfaceCount && s < g_world.surfaceBoxes.size(); ++s)
    g_world.surfaceBoxes[s] = R_SurfaceCullBox(w.bounds[s]);
  for (uint32_t k = 0; k < w.surfaceCount; ++k) g_world.depthOrder[k] = GfxDepthOrderEntry{0, k};
  buildDrawSurfs(&w);
  // The lights' shadow lists name surfaces by number: numbered again.
  R_BuildPrimaryLightSurfaceLists(&w);
}

void R_RegisterLightSurface(const GfxSurface& surface, const GfxSurfaceBounds& bounds, uint32_t index,
                            GfxLightSurfaceAdd add, void* argument) {
  (void)surface;
  const GfxWorldFront* w = g_world.current;
  if (!w || !w->primaryLights || !add) return;
  const uint32_t lights = std::min(w->staticLightCount + 1, w->primaryLightCount);
  for (uint32_t l = 1; l < lights; ++l)
    if (lightReaches(w->primaryLights[l], bounds)) add(l, index, argument);
}

void R_MarkLitSurfaceCells(const GfxWorldSurfaceTables& t) {
  const GfxWorldFront* w = g_world.current;
  g_world.litCells.assign(R_CELL_BIT_WORDS, 0);
  if (!w || !t.surfaceKeys || !w->statics.trees || !w->statics.surfaceIndices) return;
  for (uint32_t c = 0; c < w->cellCount && c < R_MAX_WORLD_CELLS; ++c) {
    const GfxCellTreeNode* root = w->statics.trees[c];
    if (!root) continue;
    const uint32_t first = root->firstSurface;
    const uint32_t end = first + std::min(root->surfaceCount, w->statics.surfaceEntryCount - std::min(first, w->statics.surfaceEntryCount));
    for (uint32_t e = first; e < end; ++e) {
      const uint32_t s = w->statics.surfaceIndices[e];
      if (s >= t.surfaceCount) continue;
      const uint64_t light = t.surfaceKeys[s][0] >> 46;
      if (light >= 1 && light <= w->primaryLightCount) {
        g_world.litCells[c >> 5] |= 0x80000000u >> (c & 31);
        break;
      }
    }
  }
}

const uint32_t* R_GetLitSurfaceCellBits() { return g_world.litCells.empty() ? nullptr : g_world.litCells.data(); }

const uint64_t (*R_GetWorldSurfaceKeys(uint32_t* count))[2] {
  if (count) *count = 0;
  if (!isLoadedWorld() || !g_world.keysBuilt || g_world.surfaceKeys.empty()) return nullptr;
  if (count) *count = static_cast<uint32_t>(g_world.surfaceKeys.size() / 2);
  return reinterpret_cast<const uint64_t(*)[2]>(g_world.surfaceKeys.data());
}

void R_GetWorldGeometryBuffers(ID3D11Buffer** vertices, ID3D11Buffer** second, ID3D11Buffer** indices) {
  const GfxMap* map = isLoadedWorld() ? g_world.front.map : nullptr;
  *vertices = map ? readAt<ID3D11Buffer*>(map, MAP_VERTEX_BUFFER) : nullptr;
  *second = map ? readAt<ID3D11Buffer*>(map, MAP_SECOND_VERTEX_BUFFER) : nullptr;
  *indices = map ? readAt<ID3D11Buffer*>(map, MAP_INDEX_BUFFER) : nullptr;
}

bool R_ReleaseWorldDeviceData() {
  if (!isLoadedWorld()) return false;
  // The drawing data names the buffers: it goes first.
  R_ReleaseStaticModelDrawData();
  R_ReleaseStaticModelConstantBuffers();
  R_ReleaseLoadedWorldGpuOnlyBuffers(const_cast<GfxMap*>(g_world.front.map));
  return true;
}

bool R_RestoreWorldDeviceData() {
  if (!isLoadedWorld()) return false;
  const GfxWorldFront& w = g_world.front;
  R_RecreateLoadedWorldGpuOnlyBuffers(const_cast<GfxMap*>(w.map));
  R_RecreateStaticModelConstantBuffers();
  R_InstallStaticModelDrawData(w.statics.staticModelInsts, w.statics.staticModelInsts ? w.statics.staticModelCount : 0);
  return true;
}
