// The sun's settings, files, fade state and its two drawing steps.
#include "renderer/back/post/r_sun.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/files/fs.h"
#include "core/math/math_angles.h"
#include "core/math/math_types.h"
#include "core/memory/memfile.h"
#include "core/print.h"
#include "renderer/back/draw/r_batch.h"
#include "renderer/back/material/r_material.h"
#include "renderer/back/post/r_occlusion_queries.h"
#include "renderer/device/r_2d.h"
#include "renderer/front/r_commands.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_scene_services.h"
#include "renderer/front/r_world.h"

namespace {

// Turns the sun dvars into one settings record for the loaded world and draws the sprite, flare
// and overlay from it. Writers fill the record under lock, and the draw steps work on a copy of
// it. R_DrawSun stores the sun's visibility and cosine in the fade state, and R_DrawSunPostEffects
// reads them there, so within a frame the first has to run before the second. Both steps hold
// stateLock while they take lock for the copy; code that took the two in the reverse order could
// deadlock with them.
struct SunModule {
  std::mutex lock;       // the world's settings record
  std::mutex stateLock;  // the fade state and the last quads (render thread, save, load)
  GfxSunSettings world{};
  const GfxWorldFront* worldOf = nullptr;
  // No query is held at first, and the last time of 0 makes the first fade step use
  // R_SUN_FIRST_STEP_MS.
  GfxSunFlareState state{0, 0, 0, 0, 0, 0, R_OCCLUSION_QUERY_NONE, 0};
  bool queryAllocated = false;
  // Copies of the last quads drawn, for the two quad getters. The flags below turn true at the
  // first draw and R_ResetSunState leaves them alone.
  GfxBatchVertex sprite[4]{};
  GfxBatchVertex flare[4]{};
  bool spriteDrawn = false;
  bool flareDrawn = false;
  uint32_t overlayColor = 0;
  // Atomic because R_GetSunDrawCounts reads them without taking stateLock.
  std::atomic<uint32_t> sprites{0}, flares{0}, overlays{0};
};
// Made at first use and never deleted, so the mutexes stay valid for callers that run during
// process exit.
SunModule& sun() {
  static SunModule* m = new SunModule();
  return *m;
}

float dvarFloat(const dvar* d, float fallback) { return d ? d->current.value : fallback; }
bool dvarBool(const dvar* d, bool fallback) { return d ? d->current.enabled != 0 : fallback; }

// Angles become cosines here so that the draw steps can compare them directly with a dot product.
// The smaller angle has the larger cosine: 45 degrees gives 0.707 and 2 degrees gives 0.999, so a
// "max" limit is the inner edge of its cone.
float cosDegrees(const dvar* d, float fallback) { return std::cos(dvarFloat(d, fallback) * DEG2RAD); }
int32_t milliseconds(const dvar* d, float fallback) {
  // Seconds become whole milliseconds, rounded to the nearest: 0.5 gives 500, while 0.0004 gives
  // 0, which R_SunFade takes as a jump.
  return int32_t(std::floor(dvarFloat(d, fallback) * 1000.0f + 0.5f));
}

// The fallback name serves only when there is no dvar or no string. An empty string in the dvar
// yields null, which the draw steps take as "draw nothing".
const Material* materialOf(const dvar* d, const char* fallback) {
  const char* name = d && d->current.string ? d->current.string : fallback;
  return name && *name ? R_RegisterMaterialByName(name) : nullptr;
}

const Material* glareBlindMaterial() {
  // The table is searched once and the row is kept for the whole process, a miss (-1) included.
  // Keeping the row and not the pointer means the material itself is fetched anew on each call.
  static const int32_t row = [] {
    for (int32_t r = 0; r < R_BUILTIN_MATERIAL_COUNT; ++r)
      if (const char* name = R_BuiltinMaterialName(r); name && std::strcmp(name, "$glare_blind") == 0) return r;
    return -1;
  }();
  return row >= 0 ? R_GetBuiltinMaterial(row) : nullptr;
}

float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A quad of the batch for the sun direction, drawn at once.
bool drawSunQuad(const Material* material, const GfxOcclusionView* view, const float* direction, float size,
                 uint32_t color, GfxBatchVertex* keep) {
  // Opens a 2D surface, appends four vertices and six indices, and submits them before returning.
  // A copy of the vertices goes to keep.
  R_BeginBatchSurface(material, R_TECHNIQUE_2D);
  GfxBatchSurface* batch = R_GetBatchSurface();
  if (!R_BatchHasRoom(batch, 4, 6)) R_RestartBatchSurface();
  // Taken after the possible restart, because a restart can change where the next free vertex
  // lies.
  GfxBatchVertex* v = batch->vertices + batch->vertexCount;
  // On failure the counts have not moved yet, so whatever was written to these vertices is not
  // drawn.
  if (!R_BuildOcclusionQuad(view, direction, false, 0.0f, size, size, color, v)) return false;
  std::memcpy(keep, v, sizeof(GfxBatchVertex) * 4);
  // Indices count from the start of the batch, so the quad's own corners 0 to 3 are shifted by the
  // vertices already there. With b = 8 the triangles are 11, 8, 10 and 10, 8, 9.
  const uint16_t b = uint16_t(batch->vertexCount);
  const uint16_t tri[6] = {uint16_t(b + 3), b, uint16_t(b + 2), uint16_t(b + 2), b, uint16_t(b + 1)};
  std::memcpy(batch->indices + batch->indexCount, tri, sizeof(tri));
  batch->vertexCount += 4;
  batch->indexCount += 6;
  R_EndBatchSurface();
  return true;
}

// The whole view in clip space.
void drawOverlay(const Material* material, uint32_t color) {
  R_BeginBatchSurface(material, R_TECHNIQUE_2D);
  GfxBatchSurface* batch = R_GetBatchSurface();
  if (!R_BatchHasRoom(batch, 4, 6)) R_RestartBatchSurface();
  // Corners run from top right through bottom right and bottom left to top left. With w = 1 they
  // are final clip positions, and the texture rows run downwards, so y = 1 pairs with t = 0.
  const float corners[4][2] = {{1, 1}, {1, -1}, {-1, -1}, {-1, 1}};
  const float st[4][2] = {{1, 0}, {1, 1}, {0, 1}, {0, 0}};
  const uint16_t b = uint16_t(batch->vertexCount);
  for (int32_t k = 0; k < 4; ++k) {
    GfxBatchVertex& v = batch->vertices[b + k];
    v.xyzw[0] = corners[k][0];
    v.xyzw[1] = corners[k][1];
    v.xyzw[2] = 0.0f;
    v.xyzw[3] = 1.0f;
    v.color = color;
    v.texCoord[0] = st[k][0];
    v.texCoord[1] = st[k][1];
    v.normal = R_BATCH_NORMAL_2D;
  }
  const uint16_t tri[6] = {uint16_t(b + 3), b, uint16_t(b + 2), uint16_t(b + 2), b, uint16_t(b + 1)};
  std::memcpy(batch->indices + batch->indexCount, tri, sizeof(tri));
  batch->vertexCount += 4;
  batch->indexCount += 6;
  R_EndBatchSurface();
}

// The blind's or glare's share of the angle: 0 outside the minimum
// angle, 1 inside the maximum, linear between.
float angleShare(float c, float minCos, float maxCos) {
  // With the default 30 and 5 degrees the limits are 0.866 and 0.996, and a cosine of 0.93 gives
  // about 0.49. The division is reached only when maxCos is larger than minCos, so equal limits
  // act as a plain step and never divide by zero.
  if (c <= minCos) return 0.0f;
  if (c >= maxCos) return 1.0f;
  return (c - minCos) / (maxCos - minCos);
}

float finiteUnit(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }

}  // namespace

// ---- settings ----------------------------------------------------------------

void R_ApplySunSettings(GfxSunSettings* settings) {
  if (!settings) return;
  // The record is built in a local without the lock, as material lookups and dvar reads need not
  // hold up the render thread. Only the final assignment is locked, so a reader sees either the
  // old record or the new one, never a mix.
  GfxSunSettings s{};
  s.spriteMaterial = materialOf(rdv.r_sunsprite_shader, "sun");
  s.flareMaterial = materialOf(rdv.r_sunflare_shader, "sun_flare");
  s.spriteSize = dvarFloat(rdv.r_sunsprite_size, 16.0f);
  // The size dvars give full sizes and the record keeps halves: the default of 2500 is stored as
  // 1250.
  s.flareMinHalfSize = dvarFloat(rdv.r_sunflare_min_size, 0.0f) * 0.5f;
  s.flareMinCos = cosDegrees(rdv.r_sunflare_min_angle, 45.0f);
  s.flareMaxHalfSize = dvarFloat(rdv.r_sunflare_max_size, 2500.0f) * 0.5f;
  s.flareMaxCos = cosDegrees(rdv.r_sunflare_max_angle, 2.0f);
  s.flareMaxAlpha = dvarFloat(rdv.r_sunflare_max_alpha, 1.0f);
  s.flareFadeInMs = milliseconds(rdv.r_sunflare_fadein, 1.0f);
  s.flareFadeOutMs = milliseconds(rdv.r_sunflare_fadeout, 1.0f);
  s.blindMinCos = cosDegrees(rdv.r_sunblind_min_angle, 30.0f);
  s.blindMaxCos = cosDegrees(rdv.r_sunblind_max_angle, 5.0f);
  s.blindMaxDarken = dvarFloat(rdv.r_sunblind_max_darken, 0.75f);
  s.blindFadeInMs = milliseconds(rdv.r_sunblind_fadein, 0.5f);
  s.blindFadeOutMs = milliseconds(rdv.r_sunblind_fadeout, 3.0f);
  s.glareMinCos = cosDegrees(rdv.r_sunglare_min_angle, 30.0f);
  s.glareMaxCos = cosDegrees(rdv.r_sunglare_max_angle, 5.0f);
  s.glareMaxLighten = dvarFloat(rdv.r_sunglare_max_lighten, 0.75f);
  s.glareFadeInMs = milliseconds(rdv.r_sunglare_fadein, 0.5f);
  s.glareFadeOutMs = milliseconds(rdv.r_sunglare_fadeout, 3.0f);
  const float zero[3] = {0.0f, 0.0f, 0.0f};
  // The direction is the forward vector of the dvar's angles. This replaces any direction set from
  // the map's light or by R_SetSunDirectionFromAngles.
  AngleVectors(rdv.r_sun_fx_position ? rdv.r_sun_fx_position->current.vector : zero, s.direction, nullptr, nullptr);
  s.valid = 1;
  SunModule& m = sun();
  std::lock_guard<std::mutex> hold(m.lock);
  *settings = s;
}

GfxSunSettings* R_GetWorldSunSettings() { return R_GetWorld() ? &sun().world : nullptr; }

bool R_CopyWorldSunSettings(GfxSunSettings* out) {
  if (!out) return false;
  SunModule& m = sun();
  std::lock_guard<std::mutex> hold(m.lock);
  // Tested under the lock, so the caller gets either a zeroed record with false or a complete copy
  // with true.
  if (!R_GetWorld()) {
    *out = GfxSunSettings{};
    return false;
  }
  *out = m.world;
  return true;
}

void R_InitWorldSunSettings(const GfxWorldFront* world) {
  SunModule& m = sun();
  // Has to come before the lock below: R_ApplySunSettings takes the same mutex, which is not
  // recursive. It also has to come before the map's direction, which it would overwrite.
  R_ApplySunSettings(&m.world);
  std::lock_guard<std::mutex> hold(m.lock);
  m.worldOf = world;
  // The map's own sun: its first directional light, towards the light.
  if (world && world->primaryLights && world->sunLightCount > 0 && world->primaryLightCount > 1) {
    // Entry 1 is read, which is why more than one primary light is required above. A zero or
    // non-finite length leaves the direction that came from the dvars.
    const float* dir = world->primaryLights[1].dir;
    const float len = std::sqrt(dot3(dir, dir));
    if (len > 0.0f && std::isfinite(len))
      for (int32_t i = 0; i < 3; ++i) m.world.direction[i] = dir[i] / len;
  }
}

void R_RefreshSunSettingsAtFrameStart() {
  // While this dvar is set, the whole record is rebuilt each time, direction included, so the
  // map's own sun direction does not survive it.
  if (!dvarBool(rdv.r_sun_from_dvars, false)) return;
  if (GfxSunSettings* s = R_GetWorldSunSettings()) R_ApplySunSettings(s);
}

void R_SetSunDirectionFromAngles(const float* angles) {
  if (!angles || !R_GetWorld()) return;
  float forward[3];
  AngleVectors(angles, forward, nullptr, nullptr);
  SunModule& m = sun();
  std::lock_guard<std::mutex> hold(m.lock);
  std::memcpy(m.world.direction, forward, sizeof(forward));
}

bool R_SunFilePath(const char* name, char* out, int32_t size) {
  if (!out || size <= 0) return false;
  // The output is emptied first, so a caller that ignores a false result still holds a terminated
  // string.
  out[0] = 0;
  // A name steers a path: only a plain name stays inside the sun folder.
  if (!name || !*name || name[0] == '/' || name[0] == '\\' || std::strstr(name, "..") || std::strchr(name, ':'))
    return false;
  // snprintf returns the length it wanted, so n >= size means the path was cut. "sun/" and ".sun"
  // take 8 characters, which leaves 247 for the name in a 256-byte buffer.
  const int n = std::snprintf(out, size_t(size), "sun/%s.sun", name);
  if (n <= 0 || n >= size) {
    out[0] = 0;
    return false;
  }
  return true;
}

bool R_LoadSunFile(const char* name, GfxSunSettings* settings) {
  char path[256];
  if (!R_SunFilePath(name, path, sizeof(path))) {
    Com_PrintError(0, "r_loadsun: '%s' is not a plain sun file name\n", name ? name : "");
    return false;
  }
  void* buffer = nullptr;
  if (FS_ReadFile(path, &buffer) < 0 || !buffer) {
    Com_PrintError(0, "r_loadsun: could not read '%s'\n", path);
    return false;
  }
  const bool complete = R_LoadSunSettingsFromText(static_cast<const char*>(buffer), path);
  // The buffer can go before the settings are applied, because R_ApplySunSettings reads the dvars
  // and not the text. When the text was incomplete the record is left as it was.
  FS_FreeFile(buffer);
  if (complete) R_ApplySunSettings(settings);
  return complete;
}

bool R_WriteSunFile(const char* name) {
  char path[256];
  if (!R_SunFilePath(name, path, sizeof(path))) {
    Com_PrintError(0, "r_savesun: '%s' is not a plain sun file name\n", name ? name : "");
    return false;
  }
  char text[R_SUN_FILE_BYTES];
  text[0] = 0;
  // The text is complete in memory before the file is touched, so a list that does not fit leaves
  // an existing file alone.
  if (!Dvar_WriteListToText(R_GetSunDvarNames(), R_SUN_DVAR_COUNT, text, sizeof(text))) {
    Com_PrintError(0, "r_savesun: the sun settings do not fit in %d bytes\n", R_SUN_FILE_BYTES);
    return false;
  }
  if (!FS_WriteFile(path, text, int64_t(std::strlen(text)))) {
    Com_PrintError(0, "r_savesun: could not write '%s'\n", path);
    return false;
  }
  Com_Printf(0, "Saved sun settings to '%s'\n", path);
  return true;
}

// ---- state and steps -----------------------------------------------------------

void R_ResetSunState() {
  std::lock_guard<std::mutex> hold(sun().stateLock);
  GfxSunFlareState& s = sun().state;
  // The query is still held after a reset. Without its index R_FreeSunQuery would release the
  // wrong record. The cleared time makes the next fade step a short first one.
  const uint16_t index = s.queryIndex;
  s = GfxSunFlareState{};
  s.queryIndex = index;
}

bool R_SunDrawEnabled() {
  if (!dvarBool(rdv.r_drawSun, true)) return false;
  GfxSunSettings s;
  return R_CopyWorldSunSettings(&s) && s.valid;
}

void R_InitSunQuery() {
  SunModule& m = sun();
  // Called before stateLock is taken, and it takes the settings lock only for its copy. A second
  // call while the query is held changes nothing.
  if (!R_SunDrawEnabled()) return;
  std::lock_guard<std::mutex> hold(m.stateLock);
  if (m.queryAllocated) return;
  m.state.queryIndex = R_AllocOcclusionQuery(0, nullptr, false, 0.0f, true);
  m.queryAllocated = true;
}

void R_FreeSunQuery() {
  SunModule& m = sun();
  std::lock_guard<std::mutex> hold(m.stateLock);
  // The flag guards against a double release: a repeated call finds it false and only writes the
  // empty index again.
  if (m.queryAllocated) R_FreeOcclusionQuery(m.state.queryIndex);
  m.queryAllocated = false;
  m.state.queryIndex = R_OCCLUSION_QUERY_NONE;
}

void R_DrawSun(const GfxOcclusionView* view) {
  if (!view || view->localClient != 0) return;
  SunModule& m = sun();
  std::lock_guard<std::mutex> hold(m.stateLock);
  // The query is also allocated here on demand, for when R_InitSunQuery skipped it or
  // R_FreeSunQuery released it since.
  if (!m.queryAllocated) {
    m.state.queryIndex = R_AllocOcclusionQuery(0, nullptr, false, 0.0f, true);
    m.queryAllocated = true;
  }
  GfxSunSettings settings;
  if (!R_CopyWorldSunSettings(&settings)) return;
  R_SetOcclusionQueryPosition(m.state.queryIndex, settings.direction);
  // Visibility and cosine are stored even when no sprite is drawn, as the later post step and
  // R_GetViewLightingSunValue depend on them.
  m.state.visibility = R_GetOcclusionQueryVisibility(m.state.queryIndex);
  m.state.cosine = dot3(settings.direction, view->forward);
  // A cosine of 0 or less means the sun is beside or behind the viewer, where a projected quad
  // would make no sense.
  if (m.state.cosine > 0.0f) {
    // A negative override means none. An override of 0 counts as set and hides the sprite.
    const float override = dvarFloat(rdv.r_sunsprite_size_override, -1.0f);
    const float size = override >= 0.0f ? override : settings.spriteSize;
    if (settings.spriteMaterial && size > 0.0f) {
      // Scales from the 480-line screen to the real viewport height: a size of 16 on 1080 lines
      // becomes 36.
      const float pixels = size / R_SUN_SCREEN_LINES * float(view->viewport[3]);
      if (drawSunQuad(settings.spriteMaterial, view, settings.direction, pixels, 0xFFFFFFFFu, m.sprite)) {
        m.spriteDrawn = true;
        m.sprites.fetch_add(1, std::memory_order_relaxed);
      }
    }
  }
  if (R_GetBatchSurface()->vertexCount) R_EndBatchSurface();
}

float R_SunFade(float current, float target, int32_t inMs, int32_t outMs, uint32_t dtMs) {
  if (target > current) {
    // The times are those of a full run from 0 to 1. From 0.2 towards 1 with inMs = 500 and dtMs =
    // 100 the result is 0.4; min and max stop the step at the target so that it cannot overshoot.
    if (inMs <= 0) return target;
    return std::min(current + float(dtMs) / float(inMs), target);
  }
  if (target < current) {
    if (outMs <= 0) return target;
    return std::max(current - float(dtMs) / float(outMs), target);
  }
  return current;
}

void R_DrawSunPostEffects(const GfxOcclusionView* view, uint32_t nowMs) {
  if (!view || view->localClient != 0) return;
  SunModule& m = sun();
  std::lock_guard<std::mutex> hold(m.stateLock);
  GfxSunFlareState& st = m.state;
  // A last time of 0 or one ahead of the clock would give a meaningless or wrapped difference, so
  // a fixed short step is used.
  const uint32_t dt = (st.lastTimeMs == 0 || st.lastTimeMs > nowMs) ? R_SUN_FIRST_STEP_MS : nowMs - st.lastTimeMs;
  // Stored before the early returns below, so time spent with the sun switched off does not arrive
  // as one large step later.
  st.lastTimeMs = nowMs;
  m.overlayColor = 0;
  if (!dvarBool(rdv.r_drawSun, true)) return;
  GfxSunSettings s;
  if (!R_CopyWorldSunSettings(&s) || !s.valid) return;
  const float c = st.cosine;
  const float lines = float(view->viewport[3]);
  if (s.flareMaterial && c > s.flareMinCos) {
    // The share is 1 from flareMaxCos inwards, and that test also avoids a division by zero when
    // both limits are equal. At the default limits a cosine of 0.9 gives about 0.66.
    const float t = c >= s.flareMaxCos ? 1.0f : (c - s.flareMinCos) / (s.flareMaxCos - s.flareMinCos);
    const float size = t * s.flareMaxHalfSize + s.flareMinHalfSize;
    // Only visibility is smoothed over time here. The angle share t scales size and alpha
    // directly, so they follow the view at once.
    st.flareFade = R_SunFade(st.flareFade, st.visibility, s.flareFadeInMs, s.flareFadeOutMs, dt);
    const float alpha = st.flareFade * t * s.flareMaxAlpha;
    // Clamped before the cast, since converting a float outside the integer's range is undefined.
    // An alpha of 0.5 becomes 128, and the colour below is then 0xFF808080: the strength lies in
    // the grey level while the alpha byte stays full.
    const uint32_t v = uint32_t(std::clamp(std::floor(alpha * 255.0f + 0.5f), 0.0f, 255.0f));
    if (v != 0) {
      const uint32_t color = v | (v << 8) | (v << 16) | 0xFF000000u;
      if (drawSunQuad(s.flareMaterial, view, s.direction, size / R_SUN_SCREEN_LINES * lines, color, m.flare)) {
        m.flareDrawn = true;
        m.flares.fetch_add(1, std::memory_order_relaxed);
      }
    }
  } else {
    // Out of the flare's cone the flare fades out as the overlays do, so
    // that it does not come back at its old strength.
    st.flareFade = R_SunFade(st.flareFade, 0.0f, s.flareFadeInMs, s.flareFadeOutMs, dt);
  }
  float blind = 0.0f, glare = 0.0f;
  if (s.blindMaxDarken > 0.0f) {
    const float t = angleShare(c, s.blindMinCos, s.blindMaxCos);
    // Unlike the flare, the angle share is part of the target here, so turning towards or away
    // from the sun fades over time as well.
    st.blindFade = R_SunFade(st.blindFade, t * st.visibility, s.blindFadeInMs, s.blindFadeOutMs, dt);
    blind = st.blindFade * s.blindMaxDarken;
  }
  if (s.glareMaxLighten > 0.0f) {
    const float t = angleShare(c, s.glareMinCos, s.glareMaxCos);
    st.glareFade = R_SunFade(st.glareFade, t * st.visibility, s.glareFadeInMs, s.glareFadeOutMs, dt);
    glare = st.glareFade * s.glareMaxLighten;
  }
  if (blind > R_SUN_MIN_BLIND) {
    // One quad carries both effects: glare is its grey level and blind its alpha, so the blind
    // threshold decides for both.
    const float colour[4] = {glare, glare, glare, blind};
    uint8_t bytes[4];
    R_ColorToRgba8(colour, bytes);
    const uint32_t packed = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                            uint32_t(bytes[3]) << 24;
    if (const Material* material = glareBlindMaterial()) drawOverlay(material, packed);
    m.overlayColor = packed;
    m.overlays.fetch_add(1, std::memory_order_relaxed);
  }
}

void R_SaveSunState(MemFile* file) {
  if (!file) return;
  SunModule& m = sun();
  std::lock_guard<std::mutex> hold(m.stateLock);
  uint8_t allocated = m.queryAllocated ? 1 : 0;
  MemFile_WriteData(file, 1, &allocated);
  // The state is written as raw bytes, so the struct's layout is the save format. A save takes 29
  // bytes with a query and 1 without.
  if (allocated) MemFile_WriteData(file, int32_t(sizeof(m.state)), &m.state);
}

void R_LoadSunState(MemFile* file) {
  if (!file) return;
  SunModule& m = sun();
  uint8_t allocated = 0;
  MemFile_ReadData(file, 1, &allocated);
  // Read into locals first, so a failed read leaves the running state untouched.
  GfxSunFlareState read{};
  if (!file->failed && allocated) MemFile_ReadData(file, int32_t(sizeof(read)), &read);
  std::lock_guard<std::mutex> hold(m.stateLock);
  if (file->failed) return;
  if (!allocated) {
    m.queryAllocated = false;
    return;
  }
  // The index is used as a record index: only the sun's own record or none.
  if (read.queryIndex != R_SUN_OCCLUSION_QUERY) read.queryIndex = R_OCCLUSION_QUERY_NONE;
  // A NaN must not enter the fades: both comparisons in R_SunFade would be false for it and it
  // would be returned unchanged forever.
  read.flareFade = finiteUnit(read.flareFade);
  read.blindFade = finiteUnit(read.blindFade);
  read.glareFade = finiteUnit(read.glareFade);
  read.visibility = finiteUnit(read.visibility);
  read.cosine = std::isfinite(read.cosine) ? std::clamp(read.cosine, -1.0f, 1.0f) : 0.0f;
  read.pad = 0;
  m.state = read;
  // A refused index counts as no query held, so the next R_DrawSun allocates one.
  m.queryAllocated = read.queryIndex != R_OCCLUSION_QUERY_NONE;
}

GfxSunFlareState R_GetSunState() {
  std::lock_guard<std::mutex> hold(sun().stateLock);
  return sun().state;
}
bool R_IsSunQueryAllocated() {
  std::lock_guard<std::mutex> hold(sun().stateLock);
  return sun().queryAllocated;
}

bool R_GetLastSunSpriteQuad(GfxBatchVertex* out) {
  std::lock_guard<std::mutex> hold(sun().stateLock);
  // out is left unwritten when false is returned.
  if (!out || !sun().spriteDrawn) return false;
  std::memcpy(out, sun().sprite, sizeof(sun().sprite));
  return true;
}
bool R_GetLastSunFlareQuad(GfxBatchVertex* out) {
  std::lock_guard<std::mutex> hold(sun().stateLock);
  if (!out || !sun().flareDrawn) return false;
  std::memcpy(out, sun().flare, sizeof(sun().flare));
  return true;
}
uint32_t R_GetLastSunOverlayColor() {
  std::lock_guard<std::mutex> hold(sun().stateLock);
  return sun().overlayColor;
}

GfxSunDrawCounts R_GetSunDrawCounts() {
  SunModule& m = sun();
  // Each counter is loaded on its own, so the three may stem from slightly different moments.
  return {m.sprites.load(), m.flares.load(), m.overlays.load()};
}

// The client game's sun value of a view: how much of the sun the query saw.
float R_GetViewLightingSunValue(const GfxViewLighting*) {
  // One state serves the whole module, so the answer is the same for each view: the visibility
  // last stored by R_DrawSun or a load, or 0 after a reset.
  std::lock_guard<std::mutex> hold(sun().stateLock);
  return sun().state.visibility;
}
