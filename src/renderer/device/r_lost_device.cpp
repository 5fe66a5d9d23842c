// Lost-device recovery on the main thread.
#include "renderer/device/r_lost_device.h"

#include <atomic>
#include <string>
#include <vector>

#include "core/error.h"
#include "platform/shim/win32/threads.h"
#include "platform/win/sys_threads.h"
#include "renderer/device/r_device_steps.h"
#include "renderer/device/r_gpu_sync.h"
#include "renderer/device/r_image.h"
#include "renderer/device/r_image_registry.h"
#include "renderer/back/frame/rb_thread.h"
#include "renderer/device/r_init.h"
#include "renderer/front/r_world.h"
#include "renderer/r_backend.h"
#include "renderer/r_cinematic.h"
#include "renderer/r_public.h"
#include "renderer/r_standin_local.h"

namespace {

std::atomic<bool> g_lost{false};
std::atomic<uint32_t> g_recoveries{0};
// Set on the main thread while it recovers: the waits of the recovery
// dispatch window messages, whose check must not start a second one.
std::atomic<bool> g_recovering{false};

struct RecoveringScope {
  bool outer = g_recovering.exchange(true);
  ~RecoveringScope() { g_recovering.store(outer); }
};

// The message pump runs inside many of the main thread's waits. A recovery
// from there would work under the feet of the code that waits: a pause of
// the render thread that has not finished, a caller about to use the GPU
// context it waits for, a caller holding it, or work that holds the render
// thread paused (a world load, the shutdown), or a frame being built (its
// views wait for worker commands, which pump, and go on writing the
// frame's mapped buffers). There the pump only notes the loss; the frame's
// pacing or the next pump at the event loop recovers.
bool mayRecoverFromPump() {
  if (R_IsFrameOpen()) return false;
  if (R_IsWaitingForGfxContext() || Sys_IsPausingRenderThread()) return false;
  if (R_GetGfxContextOwner() == ShimThread_CurrentId()) return false;
  if (R_IsRenderThreadPaused() || R_IsRenderThreadUpdatingScreen()) return false;
  return true;
}

std::vector<GfxImage*> loadedImages() {
  std::vector<GfxImage*> images;
  // Collected first: the recovery may raise an error, which must not
  // unwind through the database's walk.
  R_ForEachLoadedImage([](GfxImage* image, void* out) { static_cast<std::vector<GfxImage*>*>(out)->push_back(image); },
                       &images);
  return images;
}

bool isRenderTargetRecord(const GfxImage* image) {
  const GfxImage* first = R_RenderTargetImageRecord(0);
  const GfxImage* last = R_RenderTargetImageRecord(R_RENDER_TARGET_IMAGE_COUNT - 1);
  return first && last && image >= first && image <= last;
}

// The render thread's screen updates come back even when the recovery
// ends the map.
struct RestoreUpdates {
  int32_t count;
  ~RestoreUpdates() { R_PushRenderThreadUpdates(count); }
};

}  // namespace

void R_MarkDeviceLost() { g_lost.store(true); }
void R_ClearDeviceLost() { g_lost.store(false); }
// The presenting code notes the loss on its side as well.
bool R_IsDeviceLost() { return g_lost.load() || R_IsBackendDeviceLost(); }
uint32_t R_GetDeviceRecoveryCount() { return g_recoveries.load(); }

bool R_CheckDeviceUsable() {
  if (!R_IsDeviceCreated()) return false;
  if (!R_IsDeviceLost()) return true;
  // A check from inside the recovery's own waits: the device is being made
  // usable, and the flag it is about to clear must not be set again.
  if (Sys_IsMainThread() && g_recovering.load()) return false;
  if (!Sys_IsMainThread()) {
    R_MarkDeviceLost();
    return false;
  }
  // From here the waits pump window messages: their checks see a recovery
  // under way.
  const RecoveringScope recovering;
  R_WaitFrontEndWorkerCmds();
  R_UnmapPendingDynamicBuffer();
  const RestoreUpdates updates{R_PopAllRenderThreadUpdates()};
  R_PauseRenderThread();
  R_MarkDeviceLost();
  R_RecoverLostDevice();
  return false;
}

bool R_CheckDeviceState() {
  if (!R_IsDeviceCreated()) return false;
  if (!R_IsDeviceLost()) return true;
  if (Sys_IsMainThread() && (g_recovering.load() || !mayRecoverFromPump())) {
    if (!g_recovering.load()) R_MarkDeviceLost();
    return false;
  }
  return R_CheckDeviceUsable();
}

void R_ReleaseImagesForResetOf(GfxImage* const* images, int32_t count) {
  R_AdvanceImageGeneration();
  for (int32_t i = 0; i < count; ++i) {
    GfxImage* image = images[i];
    if (!image || image->category < IMG_CATEGORY_WATER) continue;
    // The estimate leaves the total only when the image's own reference is
    // the texture's last one.
    R_ReleaseImageResources(image);
  }
}

namespace {

// Makes again what can be made; the first image that cannot is named in
// `failed` (the error is raised once the rest of the recovery is done, so
// that a map-ending image leaves the device, the streaming and the render
// thread as they must be).
void recoverImages(GfxImage* const* images, int32_t count, std::string* failed) {
  for (int32_t i = 0; i < count; ++i) {
    GfxImage* image = images[i];
    if (!image || image->texture) continue;
    if (image->category >= IMG_CATEGORY_WATER) {
      // The backend made its render targets again itself.
      if (isRenderTargetRecord(image)) continue;
      if (image->category == IMG_CATEGORY_WATER) {
        Create2DTexture(image, image->width, image->height, 1, IMG_CREATE_RENDER_TARGET, DXGI_FORMAT_R8_UNORM,
                        nullptr);
        static constexpr char WATER_NAME[] = "<water>";
        if (image->texture) image->texture->SetPrivateData(WKPDID_D3DDebugObjectName, sizeof(WATER_NAME) - 1, WATER_NAME);
      }
      continue;
    }
    if (failed->empty()) *failed = image->name && image->name[0] ? image->name : "?";
  }
}

[[noreturn]] void raiseUnrecoverable(const std::string& name) {
  Com_Error(ERR_DROP, "No way to recover image '%s' from a lost device", name.c_str());
}

}  // namespace

void R_RecoverImagesAfterResetOf(GfxImage* const* images, int32_t count) {
  std::string failed;
  recoverImages(images, count, &failed);
  if (!failed.empty()) raiseUnrecoverable(failed);
}

void R_ReleaseImagesForReset() {
  const std::vector<GfxImage*> images = loadedImages();
  R_ReleaseImagesForResetOf(images.data(), int32_t(images.size()));
}

void R_RecoverImagesAfterReset() {
  const std::vector<GfxImage*> images = loadedImages();
  R_RecoverImagesAfterResetOf(images.data(), int32_t(images.size()));
}

namespace {
std::string recoverLoadedImages() {
  const std::vector<GfxImage*> images = loadedImages();
  std::string failed;
  recoverImages(images.data(), int32_t(images.size()), &failed);
  return failed;
}
}  // namespace

bool R_RecoverLostDevice() {
  const RecoveringScope recovering;
  g_recoveries.fetch_add(1);
  const int32_t updates = R_PopAllRenderThreadUpdates();
  R_PauseRenderThread();
  R_SyncRendererZoneLoads();
  // A zone load may have let the render thread run again.
  R_PauseRenderThread();
  R_BeginCinematicDeviceReset();
  R_PauseImageStreaming();
  // The context and the backend's record of it let go of the frame's
  // shaders and layouts: the objects released below may come back at the
  // same addresses, which the backend would take for still bound.
  R_LockGfxContext();
  R_UnbindBackendResources();
  R_UnlockGfxContext();
  R_ReleaseImagesForReset();
  R_ReleaseAllShaderObjects();
  R_ReleaseWorldDeviceData();
  R_ResetSwapChain();
  R_RecreateAllShaderObjects();
  const std::string failed = recoverLoadedImages();
  // The world draws again from what it keeps on the CPU.
  R_RestoreWorldDeviceData();
  R_ResetAmbientOcclusion();
  R_ResumeImageStreaming();
  R_EndCinematicDeviceReset();
  R_PushRenderThreadUpdates(updates);
  R_FinishGpuFrames();
  // An image that cannot be made again ends the map; the device is usable.
  if (!failed.empty()) raiseUnrecoverable(failed);
  return true;
}
