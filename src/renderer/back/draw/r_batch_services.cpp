// Small backend services.
#include "renderer/back/draw/r_batch_services.h"

#include <algorithm>
#include <cstring>

#include "core/hook_records.h"
#include "core/math/math_random.h"
#include "renderer/back/draw/r_code_matrices.h"
#include "renderer/back/draw/r_compute_context.h"
#include "renderer/back/draw/r_pass.h"
#include "renderer/back/draw/r_pass_records.h"
#include "renderer/back/material/r_material.h"
#include "renderer/r_backend.h"

namespace {

// Serves the code that feeds the backend batches: it opens merged surface batches, packs dynamic
// vertices, times the animated text effect and swaps the background material's picture. A merged
// batch starts with R_BeginSurfaceBatch, and R_NextSurfaceBatchPass may follow only if that
// answered true. Text timing depends on the 2D clock having been set first. The background swap
// keeps the material's own image in a single pending pointer, which the restore reads but does not
// clear.
GfxSurfaceTechniqueSelector g_selector = nullptr;
int32_t g_2dTime = 0;
GfxImage* g_savedBackground = nullptr;
// Row of "$transient_sync_background" in the built-in material table.
constexpr int32_t TRANSIENT_SYNC_BACKGROUND_ROW = R_BUILTIN_MATERIAL_COUNT - 1;

void resetPerObjectConstants(GfxSourceState* s) {
  s->surfaceTimeOffset = 0.0f;
  R_SetGenericMaterialData(s, 0);
  R_SetScriptParmsConstant(s, 0.0f);
  // The identity rotation as a quaternion with w last. R_SetHeadRotationMatrix returns early when
  // this value is already stored, so repeated resets cost little.
  const float identity[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  R_SetHeadRotationMatrix(s, identity);
  // The loaded material record carries no model-colour class this renderer
  // reads yet: the reset clears the technique's own-colour flag.
  R_ResetEffectModelColor(s, 0);
}

uint32_t packComponent(float c) {
  c = std::clamp(c, -1.0f, 1.0f);
  // Truncates to ten bits: -1 gives 0, 0 gives 511 and 1 gives 1023. The clamp above keeps the
  // value from going negative or spilling into the next field.
  return uint32_t((c + 1.0f) * 511.5f) & 0x3FF;
}

void advanceTwice(uint32_t* seed) {
  RandWithSeed(seed);
  RandWithSeed(seed);
}

}  // namespace

void R_SetSurfaceTechniqueSelector(GfxSurfaceTechniqueSelector selector) { g_selector = selector; }

namespace {
const HookRecordRegistration R_SET_SURFACE_TECHNIQUE_SELECTOR_RECORD{
    "R_SetSurfaceTechniqueSelector", [] { return hookRecord(&g_selector); },
    HOOK_POINTER(GfxSurfaceTechniqueSelector, selector, HOOK_USE_UNOWNED)};
}  // namespace

bool R_BeginSurfaceBatch(GfxDrawContext c, uint64_t key) {
  if (!g_selector || !g_selector(c, key)) return false;
  // Tested after the selector, because the selector is what makes the material current. A refusal
  // here therefore leaves its choice in the device state, with the constants untouched.
  if (R_MaterialWaitsForStreaming(c.device->material)) return false;
  resetPerObjectConstants(c.source);
  // Set before the pass setup so that the setup already finds the flag.
  c.source->flags |= R_SOURCE_FLAG_MERGED_BATCH;
  R_SetupPass(c, 0);
  return true;
}

void R_NextSurfaceBatchPass(GfxDrawContext c) {
  resetPerObjectConstants(c.source);
  R_SetupPass(c, 1);
}

uint32_t R_PackNormal1010102(float x, float y, float z) {
  // The normal 0, 0, 1 packs as 511, 511 and 1023 with both top bits set, which is 0xFFF7FDFF.
  return packComponent(x) | packComponent(y) << 10 | packComponent(z) << 20 | 3u << 30;
}

void R_WriteQuadVertex(GfxBatchVertex* v, float x, float y, float s, float t, uint32_t color) {
  *v = GfxBatchVertex{{x, y, 0.0f, 1.0f}, color, {s, t}, R_BATCH_NORMAL_2D};
}

void R_WriteMeshVertex(GfxBatchVertex* v, float x, float y, float z, float w, float nx, float ny, float nz, float s,
                       float t, uint32_t color) {
  *v = GfxBatchVertex{{x, y, z, w}, color, {s, t}, R_PackNormal1010102(nx, ny, nz)};
}

void R_SetBackend2DTime(int32_t ms) { g_2dTime = ms; }
int32_t R_GetBackend2DTime() { return g_2dTime; }

int32_t R_PrintedCharCount(const char* text) {
  int32_t n = 0;
  for (const char* p = text; p && *p; ++p) {
    // Skips both bytes of a colour code, so "^1Hi" counts 2. At the end of the text p[1] is the
    // terminator and fails the test, so a lone "^" counts as a character.
    if (p[0] == '^' && p[1] >= '0' && p[1] <= ';') {
      ++p;
      continue;
    }
    if (*p == '\n') continue;
    ++n;
  }
  return n;
}

bool R_TextFxTiming(const char* text, int32_t maxChars, int32_t style, int32_t birth, int32_t letterTime,
                    int32_t decayStart, int32_t decayDuration, GfxTextFxTiming* out) {
  *out = GfxTextFxTiming{false, 1, maxChars, false, 0};
  // Plain text is drawn with the defaults above: maxChars visible and no effect running.
  if (!(style & R_TEXT_STYLE_FX)) return true;
  const int32_t now = R_GetBackend2DTime();
  if (now < 1) return false;
  // A birth ahead of the clock counts as now: no negative letter counts.
  const int64_t e = std::max<int64_t>(int64_t(now) - birth, 0);
  // The text has outlived its decay and is no longer drawn. The sum is 64-bit, so large times
  // cannot overflow it.
  if (e > int64_t(decayDuration) + decayStart) return false;
  const int64_t n = std::min(R_PrintedCharCount(text), maxChars);
  // Decoding lasts one letterTime per counted character. With 10 characters at 50 ms and 120 ms
  // elapsed, q is 2 and r is 20, which 50 / 4 = 12 reduces to 1, so 3 characters are visible and
  // the seed starts from 13 + birth.
  if (letterTime > 0 && e < n * letterTime) {
    const int64_t q = e / letterTime;
    int64_t r = e % letterTime;
    // A letterTime below 4 would make the divisor zero. The division holds the seed steady for
    // about a quarter of a letter's time.
    if (letterTime / 4 != 0) r /= letterTime / 4;
    out->seed = uint32_t(r + n + q + birth);
    advanceTwice(&out->seed);
    out->visible = int32_t(q + 1);
    out->decoding = true;
  } else if (e > decayStart) {
    // No elapsed time enters this seed, so it stays the same for the whole decay.
    out->seed = uint32_t(n + birth);
    advanceTwice(&out->seed);
    out->decaying = true;
    out->decayElapsed = int32_t(e - decayStart);
  }
  return true;
}

void R_SetTransientSyncBackgroundSaved(GfxImage* image) { g_savedBackground = image; }
GfxImage* R_GetTransientSyncBackgroundSaved() { return g_savedBackground; }

namespace {
// Puts image in the background material's colour map and answers the image
// it held; false when the material or its colour map is missing.
bool swapBackgroundColorMap(GfxImage* image, GfxImage** previous) {
  Material* m = R_GetBuiltinMaterial(TRANSIENT_SYNC_BACKGROUND_ROW);
  if (!m) return false;
  GfxMaterialRecord* record = reinterpret_cast<GfxMaterialRecord*>(m);
  if (!record->textures) return false;
  for (uint32_t i = 0; i < record->textureCount; ++i) {
    GfxMaterialTexture entry = R_MaterialTextureAt(record->textures, i);
    if (entry.nameHash != R_COLOR_MAP_HASH) continue;
    *previous = entry.u.image;
    entry.u.image = image;
    // The entry is a local copy, so the new image takes effect only once it is written back to the
    // table.
    std::memcpy(reinterpret_cast<uint8_t*>(record->textures) + size_t(i) * sizeof(GfxMaterialTexture), &entry,
                sizeof(entry));
    R_MaterialTablesChanged();
    return true;
  }
  return false;
}
}  // namespace

void R_RestoreTransientSyncBackgroundNow() {
  GfxImage* shown = nullptr;
  // The image taken out is not kept. While the saved image stays pending, new captures are refused
  // until R_SetTransientSyncBackgroundSaved clears it.
  if (g_savedBackground) swapBackgroundColorMap(g_savedBackground, &shown);
}

void R_SwapInTransientSyncBackground(GfxImage* captured) {
  // A frame already pending keeps its image: a second save before the
  // restore must not lose the material's own picture.
  if (g_savedBackground || !captured) return;
  GfxImage* own = nullptr;
  // Nothing becomes pending when the material or its colour map is missing.
  if (swapBackgroundColorMap(captured, &own)) g_savedBackground = own;
}

bool R_IsDeviceLockWanted() { return R_DeviceLockHasWaiters(); }
