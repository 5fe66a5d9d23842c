// Model surface records. Every write into the local area is checked against
// the area's end first: a full record needs its 88 bytes, a marker its 4,
// and the walk stops when not even a marker fits.
#include "renderer/back/model/r_model_surface_records.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "renderer/back/material/r_model_services.h"
#include "renderer/front/r_warnings.h"
#include "renderer/front/r_xmodel_surfs.h"

namespace {

constexpr int32_t WARN_SCENE_SURFS = 9;
constexpr int32_t WARN_SURFACE_BUFFER = 10;
constexpr int32_t WARN_MOTION_BLUR_WORK = 99;
constexpr uint32_t NO_OFFSET = 0xFFFFFFFFu;

// All members start null, so no level is subdivided until R_SetModelSubdivHooks installs a set.
RModelSubdivHooks g_subdiv{};

// Fixed point with 12 fraction bits, cut toward zero: 1.5 gives 6144 and -0.0001 gives 0. Values
// from 524288 up, or below -524288, stick at the int32 limits.
int32_t fixedPoint(float v) {
  const double scaled = std::trunc(double(v) * 4096.0);
  // Only NaN differs from itself. It would pass both limit tests below and reach the cast, which
  // is undefined for it.
  if (!(scaled == scaled)) return 0;
  if (scaled >= 2147483647.0) return INT32_MAX;
  if (scaled <= -2147483648.0) return INT32_MIN;
  return int32_t(scaled);
}

// Does no bounds check itself: the caller must know that 4 bytes are left at *used.
void writeMarker(unsigned char* area, uint32_t* used) {
  const int32_t marker = R_MODEL_SURF_MARKER;
  std::memcpy(area + *used, &marker, sizeof(marker));
  *used += sizeof(marker);
}

// One shared bit is enough: a surface that uses several parts is dropped whole as soon as one of
// them is hidden.
bool partHidden(const XSurface* surface, const uint32_t* hidden) {
  uint32_t parts[8];
  std::memcpy(parts, reinterpret_cast<const unsigned char*>(surface) + R_XSURFACE_PART_BITS_OFFSET, sizeof(parts));
  for (int w = 0; w < 8; ++w)
    if (parts[w] & hidden[w]) return true;
  return false;
}

}  // namespace

// The level is checked before it enters the address, so a negative or too large one reads nothing
// and counts as not subdivided.
bool R_ModelLodHasSubdiv(const XModel* model, int32_t level) {
  if (!model || level < 0 || level >= R_XMODEL_MAX_LODS) return false;
  uint8_t flags;
  std::memcpy(&flags,
              reinterpret_cast<const unsigned char*>(model) + R_XMODEL_LOD_OFFSET + R_XMODEL_LOD_BYTES * size_t(level) +
                  R_XMODEL_LOD_FLAGS_OFFSET,
              1);
  return (flags & 1) != 0;
}

bool R_SurfaceHasSubdiv(const XSurface* surface) {
  return surface && reinterpret_cast<const unsigned char*>(surface)[7] != 0;
}

// The hooks are copied, so the caller's struct may go away afterwards; null clears them all.
void R_SetModelSubdivHooks(const RModelSubdivHooks* hooks) { g_subdiv = hooks ? *hooks : RModelSubdivHooks{}; }

bool R_BuildModelSurfaceRecords(GfxModelSurfaceHeader* out, const XModel* model, const DObj* modelData,
                                const GfxModelPlacement& placement, float scale,
                                const GfxModelPlacement& previousPlacement, uint32_t motionBlurValue,
                                bool withMotionBlur, uint32_t modelValue, int32_t level, uint32_t* outRecords) {
  // Cleared first so that both failure returns leave a count of 0; out is not written on failure.
  if (outRecords) *outRecords = 0;
  if (level < 0) return false;
  uint32_t subdivLevel = 0;
  if (R_ModelLodHasSubdiv(model, level) && g_subdiv.levelForView) {
    subdivLevel = g_subdiv.levelForView(model, placement, scale);
    // Level 0 means plain drawing for the whole model. An unset cacheAccepts counts as acceptance.
    if (subdivLevel != 0 && g_subdiv.cacheAccepts && !g_subdiv.cacheAccepts(model)) subdivLevel = 0;
  }
  const RModelServices* sv = R_GetModelServices();
  const XSurface* surfaces = nullptr;
  // Without a model or the service the count is 0: the loop is skipped and the call goes on to
  // reserve 0 bytes.
  const int32_t count = model && sv && sv->lodSurfaces ? sv->lodSurfaces(model, &surfaces, level) : 0;
  uint32_t hidden[8] = {};
  bool anyHidden = false;
  if (modelData && sv && sv->hidePartBits) {
    sv->hidePartBits(modelData, hidden);
    for (uint32_t w : hidden) anyHidden |= w != 0;
  }

  alignas(16) unsigned char area[R_MODEL_RECORD_AREA_BYTES];
  GfxModelMotionBlurRecord blur[R_MODEL_MOTION_BLUR_RECORDS];
  int32_t blurCount = 0;
  uint32_t used = 0, written = 0;
  const auto* surfaceBytes = reinterpret_cast<const unsigned char*>(surfaces);
  for (int32_t i = 0; surfaces && i < count; ++i) {
    const auto* surface = reinterpret_cast<const XSurface*>(surfaceBytes + R_XSURFACE_BYTES * size_t(i));
    // The 93rd full record starts at 92 * 88 = 8096 and ends at 8184, past the mark. As used never
    // shrinks, each later surface gets a marker at most. A record started right at the mark would
    // end at 8224, well inside the area.
    if (used > R_MODEL_FULL_RECORD_MARK) {
      R_WarnOncePerFrame(WARN_SURFACE_BUFFER);
      // Not even a marker fits: the rest of the level is not drawn.
      if (used + sizeof(int32_t) > R_MODEL_RECORD_AREA_BYTES) break;
      writeMarker(area, &used);
      ++written;
      continue;
    }
    // Here used is at most 8136, so the marker fits without a check of its own.
    if (anyHidden && partHidden(surface, hidden)) {
      writeMarker(area, &used);
      ++written;
      continue;
    }
    GfxModelSurfaceRecord r{};
    GfxModelInstanceList& l = r.list;
    l.header = uint32_t(R_MODEL_SURF_RIGID);
    // The model value is split in halves: 0x00020005 gives entity info 5 and lighting atlas 2.
    l.entityInfoIndex = uint16_t(modelValue & 0xFFFFu);
    l.lightingAtlasIndex = uint16_t(modelValue >> 16);
    l.prevTransformIndex = 0xFFFF;
    l.subdivCache = R_MODEL_SURF_NO_SUBDIV;
    if (subdivLevel != 0 && R_SurfaceHasSubdiv(surface)) {
      uint32_t drawLevel = 0;
      int32_t cache = 0;
      // A refused request, or an unset hook, leaves the surface undrawn; it does not fall back to
      // the plain mesh.
      if (!g_subdiv.requestSurface || !g_subdiv.requestSurface(surface, subdivLevel, &drawLevel, &cache)) {
        writeMarker(area, &used);
        ++written;
        continue;
      }
      // Clamped because the field is a byte: 300 becomes 255, where a bare cast would give 44.
      l.subdivLevel = uint8_t(std::min<uint32_t>(drawLevel, 0xFF));
      l.subdivCache = cache;
      // The patches of the surface's levels start at its cache entry.
      l.patchDataBase = uint32_t(std::max(cache, 0));
    }
    std::memcpy(r.instance.rotation, placement.quat, sizeof(r.instance.rotation));
    l.scale = scale;
    l.surface = surface;
    for (int c = 0; c < 3; ++c) r.instance.origin[c] = fixedPoint(placement.origin[c]);
    // -1 means no motion-blur record, and the patch pass below leaves negative offsets alone.
    l.motionBlurOffset = -1;
    if (withMotionBlur) {
      if (blurCount < R_MODEL_MOTION_BLUR_RECORDS) {
        GfxModelMotionBlurRecord& b = blur[blurCount];
        b = GfxModelMotionBlurRecord{};
        b.value = motionBlurValue;
        std::memcpy(b.prevQuat, previousPlacement.quat, sizeof(b.prevQuat));
        for (int c = 0; c < 3; ++c) b.prevOrigin[c] = fixedPoint(previousPlacement.origin[c]);
        // For now a byte offset within the local blur array: the third blurred surface gets 64.
        // The frame's base is added later.
        l.motionBlurOffset = int32_t(sizeof(GfxModelMotionBlurRecord)) * blurCount++;
      } else {
        R_WarnOncePerFrame(WARN_MOTION_BLUR_WORK);
      }
    }
    r.instance.partIndex = R_MODEL_SURF_LAST;
    std::memcpy(area + used, &r, sizeof(r));
    used += sizeof(r);
    ++written;
  }

  // The motion-blur records go to the frame's list first; the records then
  // name them by their place there.
  if (blurCount > 0) {
    const uint32_t base = R_AddMotionBlurSurfaces(blur, uint32_t(blurCount) * sizeof(GfxModelMotionBlurRecord));
    // The step depends on what lies at the position, so the loop header has none: 4 bytes for a
    // marker, 88 for a record, whose first word is its header and never equals the marker.
    for (uint32_t at = 0; at < used;) {
      int32_t kind;
      std::memcpy(&kind, area + at, sizeof(kind));
      if (kind == R_MODEL_SURF_MARKER) {
        at += sizeof(int32_t);
        continue;
      }
      // A record after a 4-byte marker is only 4-byte aligned: its field is
      // moved as bytes.
      unsigned char* field = area + at + offsetof(GfxModelInstanceList, motionBlurOffset);
      int32_t offset;
      std::memcpy(&offset, field, sizeof(offset));
      if (offset >= 0) {
        // With base 320, a local offset of 64 becomes 384. If the list gave no place, the record
        // goes back to -1 and the surface is still drawn, without blur data.
        offset = base == NO_OFFSET ? -1 : int32_t(base + uint32_t(offset));
        std::memcpy(field, &offset, sizeof(offset));
      }
      at += sizeof(GfxModelSurfaceRecord);
    }
  }

  uint32_t start = 0;
  // Reserved only once the size is final and the offsets are patched, so the copy below moves
  // finished records.
  unsigned char* to = R_ReserveSceneSurfaceBytes(used, &start);
  if (!to) {
    R_WarnOncePerFrame(WARN_SCENE_SURFS);
    return false;
  }
  std::memcpy(to, area, used);
  // The byte offset is stored in 4-byte units to fit 16 bits: a start of 352 is kept as 88.
  if (out) *out = GfxModelSurfaceHeader{uint8_t(modelValue != 0), uint8_t(level), uint16_t(start / 4)};
  if (outRecords) *outRecords = written;
  return true;
}
