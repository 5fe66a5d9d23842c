// The cinematic player's textures and code images on the render device:
// 2D textures of one 8-bit channel made as images on the device, mapped
// for the CPU under the GPU context lock, copied whole, and the four
// cinematic code-image slots the backend frame hands its views.
// Also the row of the player's steps the device runs.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "core/hook_records.h"
#include "core/print.h"
#include "platform/win/sys_messages.h"
#include "platform/shim/d3d11/d3d11.h"
#include "renderer/back/frame/rb_thread.h"
#include "renderer/device/r_gpu_sync.h"
#include "renderer/device/r_image.h"
#include "renderer/device/r_image_registry.h"
#include "renderer/device/r_init.h"
#include "renderer/r_backend.h"
#include "renderer/r_cinematic.h"
#include "renderer/r_public.h"
#include "renderer/r_standin_local.h"

inline constexpr int32_t R_CINEMATIC_TEXTURE_NAME_SIZE = 64;

// A cinematic texture is an image of its own (its texture, view and
// description), so that a code-image slot can hand it to the shaders.
struct GfxTexture {
  GfxImage image;
  char name[R_CINEMATIC_TEXTURE_NAME_SIZE];
  uint32_t usage;
  bool mapped;
  bool bound;  // ever held by a slot, so maybe by the views' code images
  // A texture the shaders sample has no CPU access: its mapping is host
  // memory that the unmap writes into it.
  std::vector<uint8_t> upload;
  uint32_t uploadPitch;
};

namespace {

constexpr uint32_t MAX_TEXTURE_SIZE = 16384;

struct CinematicSlot {
  GfxImage* image;
  char name[R_CINEMATIC_TEXTURE_NAME_SIZE];
};

struct CinematicDeviceState {
  // The slots are written by the player's frame step and read by the
  // thread that executes a backend frame, at its start.
  std::mutex slotLock;
  CinematicSlot slots[R_CINEMATIC_IMAGE_COUNT]{};
  std::mutex countLock;
  int32_t live = 0;
  // Released textures the views may still sample: taken by the next
  // hand-over, then kept through one more (a frame drawn, or recorded on
  // the workers, may still name them) and freed at the one after.
  std::vector<GfxTexture*> retired;
  std::vector<GfxTexture*> unpublished;
  std::vector<GfxTexture*> unpublishedBefore;
  // What the views were handed last; read by every thread that sets up a
  // source state.
  std::atomic<GfxImage*> published[R_CINEMATIC_IMAGE_COUNT]{};
  std::atomic<uint32_t> publishCount{0};
  std::mutex hookLock;
  RCinematicHooks hooks{};
};

// Never destroyed: the render thread is never ended, and may still hand
// the slots to its views while the process exits.
CinematicDeviceState& state() {
  static CinematicDeviceState* s = new CinematicDeviceState;
  return *s;
}

bool validSlot(int32_t slot) { return slot >= 0 && slot < R_CINEMATIC_IMAGE_COUNT; }

// A longer name is cut to the slot's room, always ended. Each frame names
// the four slots again: a plain copy, not a formatted print.
void copyName(char* out, const char* name) {
  const char* from = name ? name : "";
  const size_t length = strnlen(from, R_CINEMATIC_TEXTURE_NAME_SIZE - 1);
  std::memcpy(out, from, length);
  out[length] = '\0';
}

// Holds the GPU context lock for a scope (pumping the window's messages
// while it waits on the main thread).
class GpuContextScope {
 public:
  GpuContextScope() { R_LockGfxContextForThread(); }
  ~GpuContextScope() { R_UnlockGfxContext(); }
  GpuContextScope(const GpuContextScope&) = delete;
  GpuContextScope& operator=(const GpuContextScope&) = delete;
};

// Creation flags of a usage: the planes the CPU writes and reads back are
// staging textures with both accesses (a copy source); the display
// textures are plain shader textures.
uint32_t creationFlags(uint32_t usage, int32_t mipCount) {
  uint32_t flags = IMG_CREATE_NO_PICMIP | (mipCount == 1 ? IMG_CREATE_ONE_LEVEL : 0u);
  if (usage & (R_TEXTURE_USAGE_DYNAMIC | R_TEXTURE_USAGE_STAGING))
    flags |= IMG_CREATE_STAGING | IMG_CREATE_CPU_READ | IMG_CREATE_CPU_WRITE;
  return flags;
}

bool cpuAccessible(const GfxTexture* t) {
  return (t->usage & (R_TEXTURE_USAGE_DYNAMIC | R_TEXTURE_USAGE_STAGING)) != 0;
}

GfxImage* builtinImage(const char* name) {
  if (!name || !*name) return nullptr;
  if (!std::strcmp(name, "$white")) return R_GetBuiltinImage(R_BUILTIN_WHITE);
  if (!std::strcmp(name, "$black")) return R_GetBuiltinImage(R_BUILTIN_BLACK);
  if (!std::strcmp(name, "$gray")) return R_GetBuiltinImage(R_BUILTIN_GRAY);
  return R_FindImage(name);
}

void setSlot(int32_t slot, GfxImage* image, const char* name, GfxTexture* texture = nullptr) {
  CinematicDeviceState& s = state();
  std::lock_guard<std::mutex> hold(s.slotLock);
  if (texture) texture->bound = true;
  s.slots[slot].image = image;
  copyName(s.slots[slot].name, name);
}

}  // namespace

// ===========================================================================
// Textures
// ===========================================================================

GfxTexture* Image_Create2DTexture(uint32_t width, uint32_t height, int32_t mipCount, int32_t format, uint32_t usage,
                                  const char* name) {
  if (width == 0 || height == 0 || width > MAX_TEXTURE_SIZE || height > MAX_TEXTURE_SIZE ||
      format != R_TEXTURE_FORMAT_R8_UNORM)
    return nullptr;
  ID3D11Device* device = R_GetCreatedDevice();
  if (!device || !R_LoadForRenderer()) return nullptr;
  // Made here rather than through Create2DTexture: the cinematic thread
  // makes these, and a refusal (a removed device) must leave the video
  // without pictures, not end the program from a thread with no way back.
  const uint32_t flags = creationFlags(usage, mipCount);
  const uint32_t mips = R_MipCount(flags, width, height, 1);
  const RTextureUsage u = R_TextureUsageForFlags(flags);
  const D3D11_TEXTURE2D_DESC desc{width, height, mips, 1, DXGI_FORMAT_R8_UNORM, {1, 0}, u.usage, u.bind, u.cpu, 0};
  ID3D11Texture2D* texture = nullptr;
  const HRESULT hr = device->CreateTexture2D(&desc, nullptr, &texture);
  if (hr == E_OUTOFMEMORY) Sys_OutOfMemError(R_OUT_OF_VIDEO_MEMORY);
  if (FAILED(hr) || !texture) {
    Com_PrintWarning(0, "Create2DTexture( %s, %u, %u, 0, %d ) failed: %08x = %s\n", name ? name : "",
                     width, height, format, uint32_t(hr), R_ErrorText(hr));
    return nullptr;
  }
  auto* t = new GfxTexture{};
  copyName(t->name, name);
  t->usage = usage;
  GfxImage& image = t->image;
  image.name = t->name;
  image.category = IMG_CATEGORY_CODE;
  image.flags = IMG_FLAG_NOPICMIP;
  image.mapType = MAPTYPE_2D;
  image.format = uint32_t(format);
  image.width = uint16_t(width);
  image.height = uint16_t(height);
  image.depth = 1;
  image.arraySize = 1;
  image.mipCount = uint8_t(mips);
  image.texture = texture;
  R_TrackImageMemory(&image);
  R_SetImageCardMemory(&image, flags);
  if (u.bind & D3D11_BIND_SHADER_RESOURCE) {
    D3D11_SHADER_RESOURCE_VIEW_DESC v{};
    v.Format = DXGI_FORMAT_R8_UNORM;
    v.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    v.Texture2D = {0, uint32_t(-1)};
    const HRESULT vh = device->CreateShaderResourceView(texture, &v, &image.view);
    if (vh == E_OUTOFMEMORY) Sys_OutOfMemError(R_OUT_OF_VIDEO_MEMORY);
    if (FAILED(vh)) image.view = nullptr;
  }
  CinematicDeviceState& s = state();
  std::lock_guard<std::mutex> hold(s.countLock);
  ++s.live;
  return t;
}

namespace {
void destroy(GfxTexture* texture) {
  {
    GpuContextScope hold;
    if (texture->mapped && cpuAccessible(texture))
      if (ID3D11DeviceContext* c = R_GetCreatedContext()) c->Unmap(texture->image.texture, 0);
    R_ReleaseImageResources(&texture->image);
  }
  delete texture;
}

std::vector<GfxTexture*> takeAllRetired() {
  CinematicDeviceState& s = state();
  std::lock_guard<std::mutex> hold(s.countLock);
  std::vector<GfxTexture*> all = std::exchange(s.retired, {});
  for (std::vector<GfxTexture*>* stage : {&s.unpublished, &s.unpublishedBefore})
    all.insert(all.end(), stage->begin(), stage->end());
  s.unpublished.clear();
  s.unpublishedBefore.clear();
  return all;
}
}  // namespace

void R_ReleaseTexture2D(GfxTexture* texture) {
  if (!texture) return;
  CinematicDeviceState& s = state();
  bool bound;
  {
    std::lock_guard<std::mutex> hold(s.slotLock);
    bound = texture->bound;
    for (CinematicSlot& slot : s.slots)
      if (slot.image == &texture->image) slot = CinematicSlot{};
  }
  {
    std::lock_guard<std::mutex> hold(s.countLock);
    --s.live;
    // A frame being drawn may still sample a texture a slot held: it goes
    // when the views no longer name it.
    if (bound) {
      s.retired.push_back(texture);
      return;
    }
  }
  destroy(texture);
}

bool R_MapTexture(GfxTexture* texture, RTextureMap mode, uint8_t** data, uint32_t* pitch) {
  if (!texture || !data || !pitch) return false;
  GpuContextScope hold;
  ID3D11DeviceContext* c = R_GetCreatedContext();
  if (texture->mapped || !c || !texture->image.texture) return false;
  if (!cpuAccessible(texture)) {
    // Nothing of a shader texture can be read back, and a partial write
    // would lose the rest: only a whole new content is accepted.
    if (mode != R_MAP_WRITE_DISCARD) return false;
    texture->uploadPitch = texture->image.width;
    texture->upload.assign(size_t{texture->uploadPitch} * texture->image.height, 0);
    *data = texture->upload.data();
    *pitch = texture->uploadPitch;
    texture->mapped = true;
    return true;
  }
  // A staging texture keeps its bytes: discarding them is a plain write.
  const D3D11_MAP type = mode == R_MAP_READ ? D3D11_MAP_READ : D3D11_MAP_WRITE;
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (FAILED(c->Map(texture->image.texture, 0, type, 0, &mapped)) || !mapped.pData) return false;
  *data = static_cast<uint8_t*>(mapped.pData);
  *pitch = mapped.RowPitch;
  texture->mapped = true;
  return true;
}

void R_UnmapTexture(GfxTexture* texture) {
  if (!texture) return;
  GpuContextScope hold;
  if (!texture->mapped) return;
  texture->mapped = false;
  ID3D11DeviceContext* c = R_GetCreatedContext();
  if (!c) return;
  if (cpuAccessible(texture)) {
    c->Unmap(texture->image.texture, 0);
    return;
  }
  c->UpdateSubresource(texture->image.texture, 0, nullptr, texture->upload.data(), texture->uploadPitch, 0);
  texture->upload = {};
}

void R_CopyTexture(GfxTexture* destination, const GfxTexture* source) {
  if (!destination || !source || destination == source) return;
  if (destination->image.width != source->image.width || destination->image.height != source->image.height) return;
  GpuContextScope hold;
  ID3D11DeviceContext* c = R_GetCreatedContext();
  // A mapped texture is not copied (the device refuses it).
  if (!c || destination->mapped || source->mapped || !destination->image.texture || !source->image.texture) return;
  c->CopyResource(destination->image.texture, source->image.texture);
}

// ===========================================================================
// Code-image slots
// ===========================================================================

void R_SetCinematicImage(int32_t slot, GfxTexture* texture) {
  if (!validSlot(slot)) return;
  setSlot(slot, texture ? &texture->image : nullptr, texture ? texture->name : "", texture);
}

void R_SetCinematicBuiltinImage(int32_t slot, const char* builtinName) {
  if (!validSlot(slot)) return;
  setSlot(slot, builtinImage(builtinName), builtinName);
}

GfxImage* R_GetCinematicImage(int32_t slot) {
  if (!validSlot(slot)) return nullptr;
  CinematicDeviceState& s = state();
  std::lock_guard<std::mutex> hold(s.slotLock);
  return s.slots[slot].image;
}

bool R_GetCinematicImageName(int32_t slot, char* out, int32_t size) {
  if (!validSlot(slot) || !out || size <= 0) return false;
  CinematicDeviceState& s = state();
  std::lock_guard<std::mutex> hold(s.slotLock);
  std::snprintf(out, size_t(size), "%s", s.slots[slot].name);
  return true;
}

void R_ClearCinematicImages() {
  CinematicDeviceState& s = state();
  {
    std::lock_guard<std::mutex> hold(s.slotLock);
    for (CinematicSlot& slot : s.slots) slot = CinematicSlot{};
  }
  for (std::atomic<GfxImage*>& image : s.published) image.store(nullptr, std::memory_order_release);
  for (GfxTexture* texture : takeAllRetired()) destroy(texture);
}

void R_PublishCinematicImages() {
  CinematicDeviceState& s = state();
  // The releases seen so far are taken before the slots are read: a
  // released texture has left its slot already, so none of these is
  // handed over again.
  std::vector<GfxTexture*> freeNow;
  {
    std::lock_guard<std::mutex> hold(s.countLock);
    freeNow = std::exchange(s.unpublishedBefore, std::move(s.unpublished));
    s.unpublished = std::exchange(s.retired, {});
  }
  {
    std::lock_guard<std::mutex> hold(s.slotLock);
    for (int32_t i = 0; i < R_CINEMATIC_IMAGE_COUNT; ++i)
      s.published[i].store(s.slots[i].image, std::memory_order_release);
  }
  s.publishCount.fetch_add(1, std::memory_order_relaxed);
  for (GfxTexture* texture : freeNow) destroy(texture);
}

void R_GetPublishedCinematicImages(GfxImage* out[R_CINEMATIC_IMAGE_COUNT]) {
  CinematicDeviceState& s = state();
  for (int32_t i = 0; i < R_CINEMATIC_IMAGE_COUNT; ++i) out[i] = s.published[i].load(std::memory_order_acquire);
}

uint32_t R_GetCinematicPublishCount() { return state().publishCount.load(std::memory_order_relaxed); }

const GfxImage* R_GetCinematicTextureImage(const GfxTexture* texture) { return texture ? &texture->image : nullptr; }

int32_t R_GetCinematicTextureCount() {
  CinematicDeviceState& s = state();
  std::lock_guard<std::mutex> hold(s.countLock);
  return s.live;
}

// ===========================================================================
// The player's steps
// ===========================================================================

void R_SetCinematicHooks(const RCinematicHooks* hooks) {
  CinematicDeviceState& s = state();
  std::lock_guard<std::mutex> hold(s.hookLock);
  s.hooks = hooks ? *hooks : RCinematicHooks{};
}

namespace {
const HookRecordRegistration R_CINEMATIC_HOOKS_RECORD{
    "RCinematicHooks", [] { return hookRecord(&state().hooks); },
    HOOK_MEMBERS(RCinematicHooks,
                 HOOK_NEEDED(updateFrame),
                 HOOK_NEEDED(beforeDeviceReset),
                 HOOK_NEEDED(afterDeviceReset),
                 HOOK_NEEDED(shutdown),
                 HOOK_NEEDED(syncStart))};

RCinematicHooks hooksNow() {
  CinematicDeviceState& s = state();
  std::lock_guard<std::mutex> hold(s.hookLock);
  return s.hooks;
}
}  // namespace

namespace {
std::atomic<uint32_t> g_textureUpdates{0};

// The synchronous start's wait with the device lock let go (the player's
// thread never needs it, but a waiter for the device gets it meanwhile).
void syncStartUnlocked(const RCinematicHooks& hooks) {
  if (!hooks.syncStart) return;
  const bool held = R_HoldsDeviceLock();
  if (held) R_ReleaseDeviceLock();
  hooks.syncStart();
  if (held) R_AcquireDeviceLock();
}
}  // namespace

void R_Cinematic_UpdateTextures(uint32_t flags) {
  const RCinematicHooks hooks = hooksNow();
  if (!R_IsRenderThreadStarted()) return;
  g_textureUpdates.fetch_add(1, std::memory_order_relaxed);
  if (hooks.updateFrame) hooks.updateFrame(0);
  if (!(flags & R_CINEMATIC_KEEP_RENDER_LOCK)) syncStartUnlocked(hooks);
}

void R_Cinematic_UpdateTexturesUnlocked() {
  const RCinematicHooks hooks = hooksNow();
  if (!R_IsRenderThreadStarted() || !hooks.syncStart) return;
  R_AddDeviceAway(1);
  struct GiveBack {
    ~GiveBack() { R_AddDeviceAway(-1); }
  } giveBack;
  syncStartUnlocked(hooks);
}

uint32_t R_GetCinematicTextureUpdateCount() { return g_textureUpdates.load(std::memory_order_relaxed); }

void R_ResetDevice() {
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
