// Model surfaces into the scene lists (r_model_surfs.h).
#include "renderer/front/r_model_surfs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/memory/mem_alloc.h"
#include "renderer/front/r_drawsurf.h"
#include "renderer/front/r_scene_ent.h"
#include "renderer/front/r_warnings.h"
#include "renderer/front/r_world.h"

namespace {

// Turns the surfaces of animated, rigid and brush models into draw records with packed sort keys.
// The camera functions append to per-region scene lists cut from one shared allocation: a caller
// opens a set of cursors at the free tail of the lists, passes it through the add functions and
// closes it, and the counts change at that close. The functions without cursors write into a range
// the caller owns and return the advanced pointer. The camera functions also mark the lights their
// surfaces use. Lists, counts, light bits and the copy-material source are plain globals, with no
// locking here.
constexpr int32_t WARN_MAX_SCENE_DRAWSURFS = 32;

// Capacities are in records and indexed by list, not by region: region 10 maps to list 9 and has
// room for 8, region 11 to list 17 with 3072, region 12 to list 18 with 1024. No camera region
// leads to lists 10 to 16.
constexpr uint32_t LIST_CAPACITY[R_SCENE_SURFACE_LISTS] = {8192, 256,  2048, 2048,  8192, 64,  768,
                                                          256,  256,  8,    4096,  8192, 16384, 896,
                                                          896,  896,  896,  3072,  1024};
// The list of each camera region (region 8 has none).
constexpr int32_t REGION_LIST[R_CAMERA_REGIONS] = {0, 1, 2, 3, 4, 5, 6, 7, R_NO_SCENE_LIST, 8, 9, 17, 18};

// The base pointers all point into block, so none of them is an allocation of its own. A count is
// the number of records in use from its base, and stays at or below the list's capacity.
struct Lists {
  DrawSurf* block = nullptr;
  DrawSurf* base[R_SCENE_SURFACE_LISTS] = {};
  uint32_t count[R_SCENE_SURFACE_LISTS] = {};
};
Lists g_lists;
RModelCopyMaterials g_copyMaterials;
// One row per kind of model: 0 animated, 1 rigid, 2 brush. Bits add up until
// R_ClearModelLightUsedBits.
uint32_t g_lightUsed[3][R_LIGHT_USED_WORDS];

bool validList(int32_t list) { return list >= 0 && list < R_SCENE_SURFACE_LISTS; }

// Null when no source is installed as well as when the source has no such material; callers then
// leave out the copy or keep the surface's own material.
const RModelSurfaceMaterial* copyMaterial(const char* name) {
  return g_copyMaterials.find ? g_copyMaterials.find(name) : nullptr;
}

const RModelSurfaceMaterial* colouredCopy(const char* prefix, int32_t colour) {
  // Colours 0 to 6 become the suffixes 01 to 07, so colour 2 with "m/hud_obstruct_" asks for
  // "m/hud_obstruct_03". Anything else, including the -1 of an empty colour field, gives no
  // material.
  if (colour < 0 || colour > 6) return nullptr;
  char name[40];
  std::snprintf(name, sizeof(name), "%s%02d", prefix, colour + 1);
  return copyMaterial(name);
}

// The old type has to be cleared first because the new one is ORed in. The type is not masked, so
// it must fit the five bits of the field.
uint64_t withSurfaceType(uint64_t key1, uint32_t type) {
  return (key1 & ~(uint64_t(0x1F) << drawsurf::SURFACE_TYPE_SHIFT)) | (uint64_t(type) << drawsurf::SURFACE_TYPE_SHIFT);
}

// Keeps the low 16 bits of the sort key, so a value must be lowered with care: 0 minus 1 would end
// up as 0xFFFF, the highest key.
uint64_t withSortKey(uint64_t key1, uint32_t sortKey) {
  return (key1 & ~drawsurf::SORT_KEY_MASK) | (uint64_t(sortKey & 0xFFFF) << drawsurf::SORT_KEY_SHIFT);
}

// Zero means the type has no second pass, and callers test the result as a flag.
uint32_t secondType(uint32_t type) {
  return type == DRAW_SURF_TYPE_RIGID_SUBDIV ? DRAW_SURF_TYPE_RIGID_SUBDIV_2
                                        : type == DRAW_SURF_TYPE_SKINNED_SUBDIV ? DRAW_SURF_TYPE_SKINNED_SUBDIV_2 : 0;
}

// Writes the surface, and its second-pass copy for a subdivision type,
// into the list; false (warned once a frame) when the list is full.
bool emitWithSecondType(const DrawSurf& surf, uint32_t type, DrawSurf** current, DrawSurf* end, const char* who) {
  // Room is checked per record. With one slot left, a subdivision surface's first record is
  // written and *current moves on before the copy fails, so callers return the advanced pointer
  // even on false.
  const uint32_t second = secondType(type);
  for (int32_t n = 0; n < (second ? 2 : 1); ++n) {
    if (*current >= end) {
      R_WarnOncePerFrame(WARN_MAX_SCENE_DRAWSURFS, who, 0);
      return false;
    }
    **current = surf;
    if (n == 1) (*current)->sortKey = withSurfaceType(surf.sortKey, second);
    ++*current;
  }
  return true;
}

uint32_t surfaceTypeOf(const RModelSurfaceInput& s) {
  const bool skinned = s.kind >= 0;
  if (s.subdivision) return skinned ? DRAW_SURF_TYPE_SKINNED_SUBDIV : DRAW_SURF_TYPE_RIGID_SUBDIV;
  return skinned ? DRAW_SURF_TYPE_SKINNED : DRAW_SURF_TYPE_RIGID;
}

// Writes one record into the region; false (after the warning) when the
// region's list is full. Region 8 has no list: its surfaces are dropped.
bool append(RRegionCursors* cursors, int32_t region, const DrawSurf& surf, const char* label) {
  // A region without a list reports success so that the caller goes on with its other surfaces
  // instead of stopping as it does for a full list. The region indexes the tables unchecked and
  // must lie within them.
  if (REGION_LIST[region] == R_NO_SCENE_LIST) return true;
  if (cursors->current[region] >= cursors->end[region]) {
    R_WarnOncePerFrame(WARN_MAX_SCENE_DRAWSURFS, label, region);
    return false;
  }
  *cursors->current[region]++ = surf;
  return true;
}

// False can also mean that the first record went in and just the second-pass copy found no room;
// the first one stays in the list.
bool appendPair(RRegionCursors* cursors, int32_t region, const DrawSurf& surf, uint32_t second, const char* label) {
  if (!append(cursors, region, surf, label)) return false;
  if (!second) return true;
  DrawSurf copy = surf;
  copy.sortKey = withSurfaceType(copy.sortKey, second);
  return append(cursors, region, copy, label);
}

// A copy record: the copy material's key with this surface's bits 0-15 and
// 24-29, and this surface's type.
DrawSurf copyRecord(const RModelSurfaceMaterial& m, const DrawSurf& surf, uint32_t type) {
  // Bits 16 to 23 and those above 29 come from the copy material's template, not from the surface.
  // The sort key is the template's too, so the surface's depth-hack bit and adjusted key do not
  // carry over.
  constexpr uint64_t kept = drawsurf::INSTANCE_DATA_MASK | (uint64_t(0x3F) << 24);
  DrawSurf out;
  out.fields = (m.drawTemplate.fields & ~kept) | (surf.fields & kept);
  out.sortKey = withSurfaceType(m.drawTemplate.sortKey, type);
  return out;
}

// A value below lightSetCount names a set, of which at most four lights are marked. From there up
// to 0x7FFF it names a single light, and 0x8000 or more marks nothing. With 100 sets and
// firstSingleLight 2, value 105 gives 105 - 100 + 2 = light 7, which is bit 0x01000000 of word 0.
void markLightSet(uint32_t* bits, uint16_t lightSet) {
  const GfxWorldFront* w = R_GetWorld();
  if (!w) return;
  auto mark = [bits](uint32_t light) {
    // Lights beyond the bit array are ignored rather than written past its end.
    if (light < uint32_t(R_LIGHT_USED_WORDS) * 32) bits[light >> 5] |= 0x80000000u >> (light & 31);
  };
  if (lightSet < w->lightSetCount) {
    const GfxLightSet& set = w->lightSets[lightSet];
    for (uint32_t i = 0; i < std::min<uint32_t>(set.count, 4); ++i) mark(set.lights[i]);
  } else if (lightSet < 0x8000) {
    mark(lightSet - w->lightSetCount + w->firstSingleLight);
  }
}

// Allocates once and does nothing on later calls, so pointers into the lists stay valid. The block
// holds the sum of the capacities, 58440 records, laid end to end: list 0 starts at record 0, list
// 1 at 8192, list 2 at 8448.
void ensureLists() {
  if (!g_lists.block) {
    uint32_t total = 0;
    for (uint32_t c : LIST_CAPACITY) total += c;
    g_lists.block = static_cast<DrawSurf*>(Mem_AllocZeroed(size_t(total) * sizeof(DrawSurf)));
    DrawSurf* at = g_lists.block;
    for (int32_t i = 0; i < R_SCENE_SURFACE_LISTS; ++i) {
      g_lists.base[i] = at;
      at += LIST_CAPACITY[i];
    }
  }
}

}  // namespace

uint32_t R_GetSceneSurfaceListCapacity(int32_t list) { return validList(list) ? LIST_CAPACITY[list] : 0; }
DrawSurf* R_GetSceneSurfaceList(int32_t list) { return validList(list) ? g_lists.base[list] : nullptr; }
uint32_t R_GetSceneSurfaceListCount(int32_t list) { return validList(list) ? g_lists.count[list] : 0; }
// The count is clamped to the capacity because R_OpenRegionCursors starts writing at base plus
// count.
void R_SetSceneSurfaceListCount(int32_t list, uint32_t count) {
  if (validList(list)) g_lists.count[list] = std::min(count, LIST_CAPACITY[list]);
}
int32_t R_SceneListForCameraRegion(int32_t region) {
  return region >= 0 && region < R_CAMERA_REGIONS ? REGION_LIST[region] : R_NO_SCENE_LIST;
}

void R_InitSceneSurfaceLists() {
  ensureLists();
  R_ResetSceneSurfaceListCounts();
}

// Only the counts are cleared; the old records stay in memory. Cursors opened before a reset must
// not be closed after it, since closing would bring the old counts back.
void R_ResetSceneSurfaceListCounts() { std::memset(g_lists.count, 0, sizeof(g_lists.count)); }

// The cursors are a snapshot of the counts. Two sets open at once would start at the same slots
// and overwrite each other, so one set has to be closed before the next is opened.
void R_OpenRegionCursors(RRegionCursors* cursors) {
  ensureLists();
  for (int32_t r = 0; r < R_CAMERA_REGIONS; ++r) {
    const int32_t list = REGION_LIST[r];
    if (list == R_NO_SCENE_LIST) {
      cursors->current[r] = cursors->end[r] = nullptr;
      continue;
    }
    cursors->current[r] = g_lists.base[list] + g_lists.count[list];
    cursors->end[r] = g_lists.base[list] + LIST_CAPACITY[list];
  }
}

// Sets each count from the distance between cursor and base. Records appended through the cursors
// are not counted until this runs.
void R_CloseRegionCursors(const RRegionCursors* cursors) {
  for (int32_t r = 0; r < R_CAMERA_REGIONS; ++r) {
    const int32_t list = REGION_LIST[r];
    if (list == R_NO_SCENE_LIST || !cursors->current[r]) continue;
    g_lists.count[list] = uint32_t(cursors->current[r] - g_lists.base[list]);
  }
}

// Kinds below the hidden one grow by 32 bytes a step: two below it gives 56 + 32 * 2 = 120 bytes.
// A hidden surface still takes 4 bytes, so a walk over the records must step over it.
uint32_t R_ModelSurfaceRecordBytes(int32_t kind) {
  if (kind == MODEL_SURF_KIND_HIDDEN) return 4;
  if (kind < MODEL_SURF_KIND_HIDDEN) return 56 + 32 * uint32_t(MODEL_SURF_KIND_HIDDEN - kind);
  return 56;
}

// The struct is copied, so the caller's own need not outlive the call. Null installs an empty
// source, after which copyMaterial finds nothing.
void R_SetModelCopyMaterials(const RModelCopyMaterials* source) {
  g_copyMaterials = source ? *source : RModelCopyMaterials{};
}

// The first rule that returns wins, so their order matters: depth hack comes before thermal,
// thermal before region 12, and region 12 before the outline. The fall from region 1 to 0 comes
// ahead of them all, so the later rules see its result: a depth-hacked surface of region 1 goes to
// 7, but to 6 once subsurface scattering is off.
int32_t R_DObjSurfaceCameraRegion(const RModelOutlineSettings& settings, uint8_t materialRegion, uint32_t renderFlags,
                                  bool hasConstants, bool hasDObj, bool thermalTechnique) {
  // The byte comes from the asset: anything past the table draws no camera
  // surface rather than reading beyond it.
  int32_t region = std::min<int32_t>(materialRegion, R_CAMERA_REGION_NONE);
  if (region == R_CAMERA_REGION_NONE) return R_CAMERA_REGION_NONE;
  const uint32_t f = renderFlags;
  const bool depthHack = (f & RF_DEPTH_HACK) != 0;
  const bool outline = settings.hudOutlineEnabled && (f & RF_HUD_OUTLINE_COLOR_MASK) != 0;
  // List mode needs an outline, an object and at least one of flag bits 17 to 19.
  // R_AddDObjSurfacesCamera computes the same condition to decide on the stencil copy, so the two
  // have to change together.
  const bool listMode = outline && hasDObj && (f & 0xE0000) != 0;
  if (region == 1 && (outline || (hasConstants && (f & 0xE0000)) || !settings.subsurfaceScattering)) region = 0;
  if (depthHack && !(f & RF_REGION_12)) {
    if (region == 0) return 6;
    if (region == 1) return 7;
    return region;
  }
  if (thermalTechnique) return 4;
  if ((f & RF_REGION_12) && region != 4 && region != 5) return 12;
  // Outside list mode an outlined surface of region 0 moves to region 2 or 6. In list mode it
  // stays in region 0 unless bit 19 is set, which sends it to 2.
  if (outline && !listMode && region == 0) return (f & RF_HUD_OUTLINE_VARIANT) ? 2 : 6;
  if (listMode && (f & 0x80000) && region == 0) return 2;
  return region;
}

// Both thresholds belong to the outer bands. With 10 and 40, sort byte 10 gives key 0, 25 gives
// the depth key and 40 gives 0xFFFF.
uint32_t R_TranslucentSortKey(const RModelOutlineSettings& settings, uint8_t sortByte, uint32_t depthKey) {
  if (sortByte <= settings.earlySortThreshold) return 0;
  if (sortByte < settings.lateSortThreshold) return depthKey;
  return 0xFFFF;
}

// Writes one main record for each visible surface, plus copies for motion blur, depth of field,
// outline and obstruction. A full list for the main record ends the whole call, while a full list
// for a copy drops just that copy. The light set is marked before the loop, whether or not a
// surface is drawn.
void R_AddDObjSurfacesCamera(const RModelOutlineSettings& settings, const GfxSceneEntity& ent,
                             const RModelSurfaceInput* surfaces, int32_t surfaceCount, uint16_t lightSet,
                             RRegionCursors* cursors, uint32_t depthKey, const int32_t* motionBlurSlots) {
  if (ent.firstSurfaceRecord == R_NO_SURFACE_RECORDS || !surfaces) return;
  const uint32_t f = ent.renderFlags;
  const bool depthHack = (f & RF_DEPTH_HACK) != 0;
  const bool outline = settings.hudOutlineEnabled && (f & RF_HUD_OUTLINE_COLOR_MASK) != 0;
  // The colour field starts at bit 1 and is stored one higher than the colour: field value 3 gives
  // colour 2, whose material suffix is 03 again.
  const int32_t colour = int32_t((f & RF_HUD_OUTLINE_COLOR_MASK) >> 1) - 1;
  const bool listMode = outline && ent.obj && (f & 0xE0000) != 0;
  const bool obstruct = (f & RF_HUD_OBSTRUCT) != 0;
  const bool thermalHot = settings.thermalVision && (f & RF_THERMAL_HOT) != 0;
  // A depth-hacked entity gets motion-blur records even when the setting is off.
  const bool separateMotionBlur = settings.separateMotionBlur || depthHack;
  const bool hasConstants = R_SceneConstantsIndex(ent.packed) != 0;
  markLightSet(g_lightUsed[0], lightSet);
  for (int32_t i = 0; i < surfaceCount; ++i) {
    const RModelSurfaceInput& s = surfaces[i];
    if (s.kind == MODEL_SURF_KIND_HIDDEN || !s.material) continue;
    const RModelSurfaceMaterial* m = s.material;
    uint32_t selector = 0;
    bool thermalTechnique = false;
    // The material is swapped before the region and sort key are read, so both come from the
    // thermal body material. A depth-hacked surface without a thermal technique keeps its own
    // material, as does one for which the body material is not found.
    if (thermalHot) {
      if (m->hasThermalTechnique) {
        selector = 1;
        thermalTechnique = true;
      } else if (!depthHack) {
        if (const RModelSurfaceMaterial* body = copyMaterial("m/thermalbody_default")) m = body;
      }
    }
    const int32_t region = R_DObjSurfaceCameraRegion(settings, m->cameraRegion, f, hasConstants, ent.obj != nullptr,
                                                     thermalTechnique);
    if (region >= R_CAMERA_REGION_NONE) continue;
    const uint32_t type = surfaceTypeOf(s);
    DrawSurf surf;
    constexpr uint64_t fromTemplate = (drawsurf::MATERIAL_MASK << drawsurf::MATERIAL_SHIFT) | drawsurf::PREPASS_MASK;
    // The parts are ORed together, so the template is first cut down to its material and prepass
    // bits; whatever else it held there would mix with this surface's values.
    surf.fields = (m->drawTemplate.fields & fromTemplate) | s.recordIndex |
                  (uint64_t(ent.instanceTag) << drawsurf::INSTANCE_TAG_SHIFT) | (uint64_t(hasConstants) << 24) |
                  (uint64_t(selector) << 25) | ((f & 0x100) ? drawsurf::IS_MODEL_BIT : 0) |
                  ((uint64_t(lightSet) & drawsurf::LIGHT_SET_MASK) << drawsurf::LIGHT_SET_SHIFT);
    uint32_t sortKey = DrawSurf_SortKey(m->drawTemplate);
    // Depth hack lowers the key by one, 5 becoming 4, and leaves 0 alone because it would wrap to
    // the top. In region 12 the key is fixed at 63 instead.
    if (region == 12 && depthHack)
      sortKey = 63;
    else if (depthHack && sortKey > 0)
      sortKey -= 1;
    // Runs after the depth-hack step and replaces its result, so in region 3 the key depends on
    // the sort byte and depth key alone.
    if (region == 3) sortKey = R_TranslucentSortKey(settings, m->sortByte, depthKey);
    surf.sortKey = withSurfaceType(withSortKey(m->drawTemplate.sortKey, sortKey), type);
    // Bit 0 of the key carries the depth-hack state and is written last, over whatever the
    // template had there.
    surf.sortKey = (surf.sortKey & ~uint64_t(1)) | (depthHack ? 1u : 0u);
    const uint32_t second = secondType(type);
    if (!appendPair(cursors, region, surf, second, "R_AddDObjSurfacesCamera")) return;
    if (!thermalHot && s.motionBlurIndex != 0xFFFF && separateMotionBlur) {
      // A slot of -1 suppresses the motion-blur copy, but the slots are consulted for skinned
      // subdivision surfaces alone. They are read one past the index: motion-blur index 0 looks at
      // slot 1.
      const bool noPrevious =
          type == DRAW_SURF_TYPE_SKINNED_SUBDIV && motionBlurSlots && motionBlurSlots[s.motionBlurIndex + 1] == -1;
      if (!noPrevious) appendPair(cursors, 11, surf, second, "R_AddDObjMotionblurSurfaceCamera");
    }
    // Region 10 has room for 8 records, and a subdivision surface takes two of them, so four such
    // surfaces fill it.
    if (settings.depthHackDof && depthHack && (m->depthOfFieldFlags & 0x8)) {
      if (const RModelSurfaceMaterial* dof = copyMaterial("dof_depthhack"))
        appendPair(cursors, 10, copyRecord(*dof, surf, type), second, "R_AddDObjDepthHackDofSurfaceCamera");
    }
    if (outline && listMode) {
      if (const RModelSurfaceMaterial* o = colouredCopy("m/hud_outline_stencil_", colour))
        appendPair(cursors, 9, copyRecord(*o, surf, type), second, "R_AddDObjHUDOutlineSurfaceCamera");
    }
    if (outline && obstruct) {
      // Written without a second-pass record, even for a subdivision surface.
      if (const RModelSurfaceMaterial* o = colouredCopy("m/hud_obstruct_", colour))
        append(cursors, 4, copyRecord(*o, surf, type), "R_AddHUDObstructSurfaceCamera");
    }
  }
}

// The rigid counterpart of R_AddDObjSurfacesCamera, with simpler region rules: depth hack changes
// the sort key but not the region, and there is no stencil or depth-of-field copy. A negative
// level of detail adds nothing and marks no lights.
void R_AddXModelSurfacesCamera(const RModelOutlineSettings& settings, const RModelSurfaceInfo& info,
                               const RModelSurfaceInput* surfaces, int32_t surfaceCount, uint16_t lightSet,
                               bool depthHack, RRegionCursors* cursors, uint8_t instanceTag, uint32_t thermalBits,
                               uint32_t renderFlags, uint32_t depthKey) {
  if (!surfaces || info.lod < 0) return;
  const uint32_t f = renderFlags;
  const bool outline = settings.hudOutlineEnabled && (f & RF_HUD_OUTLINE_COLOR_MASK) != 0;
  const int32_t colour = int32_t((f & RF_HUD_OUTLINE_COLOR_MASK) >> 1) - 1;
  const bool obstruct = (f & RF_HUD_OBSTRUCT) != 0;
  const bool thermalHot = settings.thermalVision && (thermalBits & 1) != 0;
  const bool translucentModel = (f & RF_STATIC_TRANSLUCENT) != 0;
  markLightSet(g_lightUsed[1], lightSet);
  for (int32_t i = 0; i < surfaceCount; ++i) {
    const RModelSurfaceInput& s = surfaces[i];
    if (s.kind == MODEL_SURF_KIND_HIDDEN || !s.material) continue;
    const RModelSurfaceMaterial* m = s.material;
    uint32_t selector = 0;
    bool thermalTechnique = false;
    if (thermalHot && m->hasThermalTechnique) {
      selector = 1;
      thermalTechnique = true;
    } else if (thermalHot && thermalBits == 1) {
      if (const RModelSurfaceMaterial* body = copyMaterial("m/thermalbody_default")) m = body;
    }
    int32_t region = std::min<int32_t>(m->cameraRegion, R_CAMERA_REGION_NONE);
    if (region == R_CAMERA_REGION_NONE) continue;
    // At most one change applies. A thermal surface stays in region 4 even on a translucent model,
    // because its test comes first.
    if (thermalTechnique)
      region = 4;
    else if (region == 4 && translucentModel)
      region = 3;
    else if (outline && region == 0)
      region = (f & RF_HUD_OUTLINE_VARIANT) ? 2 : 6;
    const uint32_t type = s.subdivision ? DRAW_SURF_TYPE_RIGID_SUBDIV : DRAW_SURF_TYPE_RIGID;
    constexpr uint64_t fromTemplate = (drawsurf::MATERIAL_MASK << drawsurf::MATERIAL_SHIFT) | drawsurf::PREPASS_MASK |
                                      drawsurf::IS_MODEL_BIT;
    DrawSurf surf;
    surf.fields = (m->drawTemplate.fields & fromTemplate) | s.recordIndex |
                  (uint64_t(instanceTag) << drawsurf::INSTANCE_TAG_SHIFT) | (uint64_t(info.flags & 1) << 24) |
                  (uint64_t(selector) << 25) |
                  ((uint64_t(lightSet) & drawsurf::LIGHT_SET_MASK) << drawsurf::LIGHT_SET_SHIFT);
    uint32_t sortKey = DrawSurf_SortKey(m->drawTemplate);
    if (depthHack && sortKey > 0) sortKey -= 1;
    // A translucent model takes the depth key as it is, bypassing the sort-byte thresholds that
    // apply to other surfaces of region 3.
    if (region == 3) sortKey = translucentModel ? depthKey : R_TranslucentSortKey(settings, m->sortByte, depthKey);
    surf.sortKey = withSurfaceType(withSortKey(m->drawTemplate.sortKey, sortKey), type);
    surf.sortKey = (surf.sortKey & ~uint64_t(1)) | (depthHack ? 1u : 0u);
    const uint32_t second = secondType(type);
    if (!appendPair(cursors, region, surf, second, "R_AddXModelSurfacesCamera")) return;
    if (!thermalHot && s.motionBlurIndex != 0xFFFF && settings.separateMotionBlur)
      appendPair(cursors, 11, surf, second, "R_AddXModelSurfacesCamera motionblur");
    if (outline && obstruct) {
      if (const RModelSurfaceMaterial* o = colouredCopy("m/hud_obstruct_", colour))
        append(cursors, 4, copyRecord(*o, surf, type), "R_AddHUDObstructSurfaceCamera");
    }
  }
}

// Each brush surface has its own light set, so lights are marked inside the loop, after surfaces
// without a material or camera region are passed over. Brush records have no second pass and use
// append directly.
void R_AddBModelSurfacesCamera(const RModelOutlineSettings& settings, const RBModelSurfaceInput* surfaces,
                               int32_t surfaceCount, RRegionCursors* cursors, uint8_t instanceTag,
                               uint32_t renderFlags, uint32_t depthKey, bool hasPreviousPlacement) {
  if (!surfaces) return;
  const bool outline = settings.hudOutlineEnabled && (renderFlags & RF_HUD_OUTLINE_COLOR_MASK) != 0;
  const int32_t colour = int32_t((renderFlags & RF_HUD_OUTLINE_COLOR_MASK) >> 1) - 1;
  for (int32_t i = 0; i < surfaceCount; ++i) {
    const RBModelSurfaceInput& s = surfaces[i];
    if (!s.material) continue;
    const RModelSurfaceMaterial& m = *s.material;
    const int32_t region = std::min<int32_t>(m.cameraRegion, R_CAMERA_REGION_NONE);
    if (region == R_CAMERA_REGION_NONE) continue;
    markLightSet(g_lightUsed[2], s.lightSet);
    // Bit 24 is taken from the template here, whereas the other model kinds set it per model.
    constexpr uint64_t fromTemplate = (uint64_t(1) << 24) | (drawsurf::MATERIAL_MASK << drawsurf::MATERIAL_SHIFT) |
                                      drawsurf::PREPASS_MASK | drawsurf::IS_MODEL_BIT;
    DrawSurf surf;
    surf.fields = (m.drawTemplate.fields & fromTemplate) | s.entryIndex |
                  (uint64_t(instanceTag) << drawsurf::INSTANCE_TAG_SHIFT) | (uint64_t(s.lightingSelector & 0x1F) << 25) |
                  ((uint64_t(s.lightSet) & drawsurf::LIGHT_SET_MASK) << drawsurf::LIGHT_SET_SHIFT);
    surf.sortKey = withSurfaceType(m.drawTemplate.sortKey, DRAW_SURF_TYPE_BMODEL);
    // Outside region 3 the template's sort key is kept unchanged; there is no depth-hack
    // adjustment for brush models.
    if (region == 3) surf.sortKey = withSortKey(surf.sortKey, R_TranslucentSortKey(settings, m.sortByte, depthKey));
    if (!append(cursors, region, surf, "R_AddBModelSurfacesCamera")) return;
    if (outline) {
      if (const RModelSurfaceMaterial* o = colouredCopy("m/hud_outline_stencil_", colour))
        append(cursors, 9, copyRecord(*o, surf, DRAW_SURF_TYPE_BMODEL), "R_AddBModelHUDOutlineSurfaceCamera");
      if (renderFlags & RF_HUD_OBSTRUCT)
        if (const RModelSurfaceMaterial* o = colouredCopy("m/hud_obstruct_", colour))
          append(cursors, 4, copyRecord(*o, surf, DRAW_SURF_TYPE_BMODEL), "R_AddHUDObstructSurfaceCamera");
    }
    // The motion-blur copy depends on the previous placement alone; the separateMotionBlur setting
    // is not consulted here.
    if (hasPreviousPlacement) append(cursors, 11, surf, "R_AddBModelMotionblurSurfaceCamera motionblur");
  }
}

// Fills the range from current to end and returns the position after the last record written,
// which is how the caller learns the count. When the range is full, the records already written
// stay. No scene list, camera region or light bit is touched.
DrawSurf* R_AddXModelSurfaces(const RModelSurfaceInfo& info, const RModelSurfaceInput* surfaces, int32_t surfaceCount,
                              DrawSurf* current, DrawSurf* end) {
  if (!surfaces || info.lod < 0) return current;
  for (int32_t i = 0; i < surfaceCount; ++i) {
    const RModelSurfaceInput& s = surfaces[i];
    if (s.kind == MODEL_SURF_KIND_HIDDEN || !s.material) continue;
    const RModelSurfaceMaterial& m = *s.material;
    const uint32_t type = s.subdivision ? DRAW_SURF_TYPE_RIGID_SUBDIV : DRAW_SURF_TYPE_RIGID;
    constexpr uint64_t fromTemplate =
        (drawsurf::MATERIAL_MASK << drawsurf::MATERIAL_SHIFT) | drawsurf::PREPASS_MASK | drawsurf::IS_MODEL_BIT;
    DrawSurf surf;
    // Instance tag and light set are not passed in, so their places get the same fixed values for
    // every surface.
    surf.fields = (m.drawTemplate.fields & fromTemplate) | s.recordIndex | (uint64_t(0xFF) << 16) |
                  (uint64_t(info.flags & 1) << 24) | (uint64_t(1) << 29) |
                  (uint64_t(0x7FFF) << drawsurf::LIGHT_SET_SHIFT);
    surf.sortKey = withSurfaceType(m.drawTemplate.sortKey, type);
    if (!emitWithSecondType(surf, type, &current, end, "R_AddXModelSurfaces")) return current;
  }
  return current;
}

DrawSurf* R_AddBModelSurfaces(const RBModelSurfaceInput* surfaces, int32_t surfaceCount, DrawSurf* current,
                              DrawSurf* end) {
  if (!surfaces) return current;
  for (int32_t i = 0; i < surfaceCount; ++i) {
    const RBModelSurfaceInput& s = surfaces[i];
    if (!s.material) continue;
    // Room is tested after the material check, so a range that is exactly filled warns only if
    // another drawable surface follows.
    if (current >= end) {
      R_WarnOncePerFrame(WARN_MAX_SCENE_DRAWSURFS, "R_AddBModelSurfaces", 0);
      return current;
    }
    const RModelSurfaceMaterial& m = *s.material;
    constexpr uint64_t fromTemplate = (uint64_t(1) << 24) | (drawsurf::MATERIAL_MASK << drawsurf::MATERIAL_SHIFT) |
                                      drawsurf::PREPASS_MASK | drawsurf::IS_MODEL_BIT;
    current->fields = (m.drawTemplate.fields & fromTemplate) | s.entryIndex | (uint64_t(0xFF) << 16) |
                      (uint64_t(0x1F) << 25) | (uint64_t(0x7FFF) << drawsurf::LIGHT_SET_SHIFT);
    current->sortKey = withSurfaceType(m.drawTemplate.sortKey, DRAW_SURF_TYPE_BMODEL);
    ++current;
  }
  return current;
}

// Works like R_AddXModelSurfaces but also accepts skinned surfaces and can leave some out by
// material name. The text matches anywhere in the name and is case-sensitive; a material without a
// name is not excluded.
DrawSurf* R_AddDObjSurfaces(const GfxSceneEntity& ent, const RModelSurfaceInput* surfaces, int32_t surfaceCount,
                            DrawSurf* current, DrawSurf* end, const char* excludedText) {
  if (ent.firstSurfaceRecord == R_NO_SURFACE_RECORDS || !surfaces) return current;
  const bool hasConstants = R_SceneConstantsIndex(ent.packed) != 0;
  const bool depthHack = (ent.renderFlags & RF_DEPTH_HACK) != 0;
  for (int32_t i = 0; i < surfaceCount; ++i) {
    const RModelSurfaceInput& s = surfaces[i];
    if (s.kind == MODEL_SURF_KIND_HIDDEN || !s.material) continue;
    const RModelSurfaceMaterial* m = s.material;
    if (excludedText && m->name && std::strstr(m->name, excludedText)) continue;
    const uint32_t type = surfaceTypeOf(s);
    constexpr uint64_t fromTemplate = (drawsurf::MATERIAL_MASK << drawsurf::MATERIAL_SHIFT) | drawsurf::PREPASS_MASK;
    DrawSurf surf;
    surf.fields = (m->drawTemplate.fields & fromTemplate) | s.recordIndex | (uint64_t(0xFF) << 16) |
                  (uint64_t(hasConstants) << 24) | (uint64_t(1) << 29) | drawsurf::IS_MODEL_BIT |
                  (uint64_t(0x7FFF) << drawsurf::LIGHT_SET_SHIFT);
    uint32_t sortKey = DrawSurf_SortKey(m->drawTemplate);
    if (depthHack && sortKey > 0) sortKey -= 1;
    // Bit 0 is set for every record here, whether or not the entity is depth-hacked, unlike in the
    // camera functions.
    surf.sortKey = withSurfaceType(withSortKey(m->drawTemplate.sortKey, sortKey), type) | 1u;
    if (!emitWithSecondType(surf, type, &current, end, "R_AddDObjSurfaces")) return current;
  }
  return current;
}

// Returns the live row, not a copy, so its bits change as surfaces are added and vanish on the
// next clear. Any kind outside 0 to 2 gives null.
uint32_t* R_GetModelLightUsedBits(int32_t kind) { return kind >= 0 && kind < 3 ? g_lightUsed[kind] : nullptr; }
void R_ClearModelLightUsedBits() { std::memset(g_lightUsed, 0, sizeof(g_lightUsed)); }
