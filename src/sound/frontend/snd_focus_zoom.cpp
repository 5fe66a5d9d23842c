/*
 * Keeps four fades for each local client: the inner and outer focus angles, the level outside the
 * cone, and the zoom. The enable and disable calls only give the fades new goals;
 * SND_UpdateFocusZoom then moves them, for client 0 alone, and SND_GetListenerLens hands out their
 * present values. There is no on or off flag: a lens without effect is simply one with both angles
 * at pi and level and zoom at 1. The table has no lock, so its users must share one thread.
 */
#include "sound/frontend/snd_focus_zoom.h"

#include "core/memory/memfile.h"
#include "sound/snd_public.h"
#include "sound/frontend/snd_requests.h"

namespace {

constexpr float PI = 3.14159265358979323846f;
SndFocusZoom g_lens[SND_FOCUS_ZOOM_CLIENTS];

bool inTable(int32_t client) { return client >= 0 && client < SND_FOCUS_ZOOM_CLIENTS; }

}  // namespace

void SND_InitFocusZoom() {
  for (SndFocusZoom& l : g_lens) {
    l = SndFocusZoom{};
    SND_SetFadeImmediate(&l.focusInner, PI);
    SND_SetFadeImmediate(&l.focusOuter, PI);
    SND_SetFadeImmediate(&l.focusLevel, 1.0f);
    SND_SetFadeImmediate(&l.zoom, 1.0f);
    // At rest: nothing moves until a command starts a fade.
    l.focusInner.rate = l.focusOuter.rate = l.focusLevel.rate = l.zoom.rate = 0.0f;
  }
}

void SND_EnableFocus(int32_t client, float innerDegrees, float outerDegrees, float level, int32_t ms) {
  SND_NoteCall("SND_EnableFocus", "%d %g %g %g %d", client, innerDegrees, outerDegrees, level, ms);
  if (!inTable(client)) return;
  SndFocusZoom& l = g_lens[client];
  // Values that are not numbers would reach every voice's gains: they
  // count as the open cone at full level.
  if (!(innerDegrees == innerDegrees)) innerDegrees = 180.0f;
  if (!(outerDegrees == outerDegrees)) outerDegrees = 180.0f;
  if (!(level == level)) level = 1.0f;
  // Degrees become radians before the range is applied: 90 gives about 1.57, while 270 gives about
  // 4.71 and is held to pi.
  SND_SetFadeLinear(&l.focusInner, innerDegrees * SND_DEGREES_TO_RADIANS, 0.0f, PI, ms);
  SND_SetFadeLinear(&l.focusOuter, outerDegrees * SND_DEGREES_TO_RADIANS, 0.0f, PI, ms);
  SND_SetFadeLinear(&l.focusLevel, level, 0.0f, 1.0f, ms);
}

// Fades back to the open cone, so the focus fades out over ms instead of being cut.
void SND_DisableFocus(int32_t client, int32_t ms) {
  SND_NoteCall("SND_DisableFocus", "%d %d", client, ms);
  if (!inTable(client)) return;
  SndFocusZoom& l = g_lens[client];
  SND_SetFadeLinear(&l.focusInner, PI, 0.0f, PI, ms);
  SND_SetFadeLinear(&l.focusOuter, PI, 0.0f, PI, ms);
  SND_SetFadeLinear(&l.focusLevel, 1.0f, 0.0f, 1.0f, ms);
}

void SND_EnableZoom(int32_t client, float zoom, int32_t ms) {
  SND_NoteCall("SND_EnableZoom", "%d %g %d", client, zoom, ms);
  if (!inTable(client)) return;
  // A zoom that is not a number zooms least.
  if (!(zoom == zoom)) zoom = SND_ZOOM_MIN;
  SND_SetFadeLinear(&g_lens[client].zoom, zoom, SND_ZOOM_MIN, SND_ZOOM_MAX, ms);
}

void SND_DisableZoom(int32_t client, int32_t ms) {
  SND_NoteCall("SND_DisableZoom", "%d %d", client, ms);
  if (inTable(client)) SND_SetFadeLinear(&g_lens[client].zoom, 1.0f, SND_ZOOM_MIN, SND_ZOOM_MAX, ms);
}

void SND_UpdateFocusZoom(int32_t ms) {
  SndFocusZoom& l = g_lens[0];
  SND_AdvanceFade(&l.focusInner, ms);
  SND_AdvanceFade(&l.focusOuter, ms);
  SND_AdvanceFade(&l.focusLevel, ms);
  SND_AdvanceFade(&l.zoom, ms);
}

float SND_GetZoom(int32_t client) { return inTable(client) ? g_lens[client].zoom.value : 1.0f; }

const SndFocusZoom* SND_GetFocusZoom(int32_t client) { return inTable(client) ? &g_lens[client] : nullptr; }

void SND_ResetListenerLens() { SND_InitFocusZoom(); }

// The lens lists zoom first, while the stored record has it last, so the values are matched by
// position here. A client outside the table gets the lens without effect.
SndListenerLens SND_GetListenerLens(int32_t client) {
  if (!inTable(client)) return SndListenerLens{1.0f, PI, PI, 1.0f};
  const SndFocusZoom& l = g_lens[client];
  return SndListenerLens{l.zoom.value, l.focusInner.value, l.focusOuter.value, l.focusLevel.value};
}

namespace {
// The fades start at rest before any start-up runs.
const bool g_lensReset = [] {
  // Within one source file, statics are initialised in the order they are defined, so `g_lens`
  // exists by now. Only the call matters; the bool just gives it a place to run.
  SND_InitFocusZoom();
  return true;
}();
}  // namespace

static_assert(sizeof(SndFocusZoom) == 96, "the save keeps the record as it stands");

// The whole record goes through, rates included, so a fade under way is kept with its value. Only
// client 0 is saved.
void SND_ArchiveFocusZoom(MemFile* file) {
  file->byteFunc(file, static_cast<int32_t>(sizeof(g_lens[0])), &g_lens[0]);
}
