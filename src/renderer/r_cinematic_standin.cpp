// Recording stand-in of the render device's cinematic textures and code
// images: textures are CPU memory, maps hand out that memory, binds are
// recorded in the client-side recorder and kept per slot.
#include "renderer/r_cinematic_standin.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/hook_records.h"
#include "renderer/r_cinematic.h"
#include "renderer/r_standin.h"
#include "renderer/r_standin_local.h"

// Stands in for GPU textures with heap memory: a texture is one zeroed byte per pixel, mapping
// hands out a pointer to those bytes, and a fixed set of slots remembers the texture or built-in
// name last bound. A single process-wide state holds the slots, the live count and the player's
// hooks behind one recursive lock. A texture pointer comes from the create call and lasts until
// its release, which first empties the slots holding it. The frame, reset and shutdown entry
// points copy the hooks under the lock and run them outside it.
struct GfxTexture {
  uint32_t width;
  uint32_t height;
  std::string name;
  std::vector<uint8_t> bytes;
  bool mapped;
};

namespace {

constexpr uint32_t MAX_TEXTURE_SIZE = 16384;

struct CinematicTextureState {
  // Stands for the GPU context lock: the cinematic thread maps and copies
  // while the render frame binds.
  std::recursive_mutex lock;
  int32_t live = 0;
  // Slots do not own their textures. A null entry means either an empty slot or a built-in image;
  // the name beside it tells the two apart.
  GfxTexture* slots[R_CINEMATIC_IMAGE_COUNT] = {};
  std::string slotNames[R_CINEMATIC_IMAGE_COUNT];
  RCinematicHooks hooks{};
};

CinematicTextureState& state() {
  static CinematicTextureState s;
  return s;
}

bool validSlot(int32_t slot) { return slot >= 0 && slot < R_CINEMATIC_IMAGE_COUNT; }

}  // namespace

GfxTexture* Image_Create2DTexture(uint32_t width, uint32_t height, int32_t mipCount, int32_t format, uint32_t usage,
                                  const char* name) {
  // Recorded ahead of the size and format checks, so a refused request still shows up in the
  // record.
  R_StandInRecorder().record("Image_Create2DTexture", "%u %u %d %d %u %s", width, height, mipCount, format, usage,
                             name ? name : "");
  if (width == 0 || height == 0 || width > MAX_TEXTURE_SIZE || height > MAX_TEXTURE_SIZE ||
      format != R_TEXTURE_FORMAT_R8_UNORM)
    return nullptr;
  CinematicTextureState& s = state();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  // Rows are packed with no padding, so 64 by 32 gives 2048 zero bytes and a row pitch of 64.
  GfxTexture* t = new GfxTexture{width, height, name ? name : "", std::vector<uint8_t>(size_t{width} * height), false};
  ++s.live;
  return t;
}

void R_ReleaseTexture2D(GfxTexture* texture) {
  if (!texture) return;
  CinematicTextureState& s = state();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  // One texture may sit in several slots, so the loop runs through them all; a slot missed here
  // would keep a dangling pointer after the delete.
  for (int32_t i = 0; i < R_CINEMATIC_IMAGE_COUNT; ++i)
    if (s.slots[i] == texture) {
      s.slots[i] = nullptr;
      s.slotNames[i].clear();
    }
  --s.live;
  delete texture;
}

bool R_MapTexture(GfxTexture* texture, RTextureMap mode, uint8_t** data, uint32_t* pitch) {
  if (!texture || !data || !pitch) return false;
  CinematicTextureState& s = state();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  // A second map fails until R_UnmapTexture clears the flag. The lock is dropped on return, so the
  // caller fills the bytes without holding it.
  if (texture->mapped) return false;
  texture->mapped = true;
  (void)mode;
  *data = texture->bytes.data();
  *pitch = texture->width;
  return true;
}

void R_UnmapTexture(GfxTexture* texture) {
  if (!texture) return;
  CinematicTextureState& s = state();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  texture->mapped = false;
}

void R_CopyTexture(GfxTexture* destination, const GfxTexture* source) {
  if (!destination || !source) return;
  CinematicTextureState& s = state();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  // Only byte counts are compared; when they differ, the destination keeps its old contents.
  if (destination->bytes.size() == source->bytes.size()) destination->bytes = source->bytes;
}

void R_SetCinematicImage(int32_t slot, GfxTexture* texture) {
  if (!validSlot(slot)) return;
  CinematicTextureState& s = state();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  s.slots[slot] = texture;
  s.slotNames[slot] = texture ? texture->name : "";
  R_StandInRecorder().record("R_SetCinematicImage", "%d %s", slot, texture ? texture->name.c_str() : "(null)");
}

void R_SetCinematicBuiltinImage(int32_t slot, const char* builtinName) {
  if (!validSlot(slot)) return;
  CinematicTextureState& s = state();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  s.slots[slot] = nullptr;
  s.slotNames[slot] = builtinName ? builtinName : "";
  // Uses the same call name as a texture bind, so a test reads both kinds as one ordered sequence,
  // for example "0 $black".
  R_StandInRecorder().record("R_SetCinematicImage", "%d %s", slot, builtinName ? builtinName : "");
}


void R_SetCinematicHooks(const RCinematicHooks* hooks) {
  CinematicTextureState& s = state();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  // The struct is copied, so the caller's need not outlive the call. Null stores a row of null
  // hooks, which the run functions skip.
  s.hooks = hooks ? *hooks : RCinematicHooks{};
}

namespace {
const HookRecordRegistration R_CINEMATIC_HOOKS_RECORD{
    "RCinematicHooks", [] { return hookRecord(&state().hooks); },
    HOOK_MEMBERS(RCinematicHooks,
                 HOOK_NEEDED(updateFrame),
                 HOOK_NEEDED(beforeDeviceReset),
                 HOOK_NEEDED(afterDeviceReset),
                 HOOK_NEEDED(shutdown))};
}  // namespace

namespace {
// Returns a copy so that no hook runs under the lock: a hook that waits for the cinematic thread
// would otherwise block that thread's maps and copies.
RCinematicHooks hooksNow() {
  CinematicTextureState& s = state();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  return s.hooks;
}
}  // namespace

void R_RunCinematicFrame(uint32_t frameCount) {
  R_NoteRendererFrame(frameCount);
  const RCinematicHooks hooks = hooksNow();
  // Until the render thread is started, a frame is noted but the player gets no update.
  if (hooks.updateFrame && R_IsRenderThreadStarted()) hooks.updateFrame(0);
}

void R_ResetDevice() {
  R_StandInRecorder().record("R_ResetDevice");
  R_BeginCinematicDeviceReset();
  R_EndCinematicDeviceReset();
}

void R_BeginCinematicDeviceReset() {
  const RCinematicHooks hooks = hooksNow();
  if (hooks.beforeDeviceReset) hooks.beforeDeviceReset();
}

void R_EndCinematicDeviceReset() {
  const RCinematicHooks hooks = hooksNow();
  if (hooks.afterDeviceReset) hooks.afterDeviceReset();
}

void R_ShutdownCinematics() {
  const RCinematicHooks hooks = hooksNow();
  if (hooks.shutdown) hooks.shutdown();
}

// ---- test controls ----

int32_t R_StandInLiveTextureCount() {
  CinematicTextureState& s = state();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  return s.live;
}

bool R_StandInGetTexture(const GfxTexture* texture, uint32_t* width, uint32_t* height, std::string* name) {
  // A null texture leaves the outputs untouched; each output pointer may itself be null.
  if (!texture) return false;
  CinematicTextureState& s = state();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  if (width) *width = texture->width;
  if (height) *height = texture->height;
  if (name) *name = texture->name;
  return true;
}

// Hands back a snapshot, so later writes to the texture do not alter what a test already holds.
std::vector<uint8_t> R_StandInTextureBytes(const GfxTexture* texture) {
  if (!texture) return {};
  CinematicTextureState& s = state();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  return texture->bytes;
}

std::string R_StandInCinematicImageName(int32_t slot) {
  if (!validSlot(slot)) return {};
  CinematicTextureState& s = state();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  return s.slotNames[slot];
}

const GfxTexture* R_StandInCinematicImage(int32_t slot) {
  if (!validSlot(slot)) return nullptr;
  CinematicTextureState& s = state();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  return s.slots[slot];
}

