// Lost-device recovery. When presenting finds the device lost (a display
// change, a driver reset), the renderer stops submitting work until the
// main thread has recovered: the swap chain and every device-dependent
// object are made again on the existing device, the images that live only
// on the GPU are released and those that can be rebuilt are made again.
// Images whose data came from the fast files keep their textures; an image
// that cannot be rebuilt ends the map.
#pragma once

#include <cstdint>

struct GfxImage;

// True when a device exists and is not lost. On the main thread a lost
// device is recovered here (the answer is then false: the caller skips this
// frame's work); other threads only note the loss and skip theirs.
bool R_CheckDeviceUsable();
// The window message pump's check: the same, except that inside a wait
// the recovery would disturb (a render-thread pause under way or held, a
// wait for the GPU context or the context held, the render thread's screen
// updates, a recovery running) the loss is only noted.
bool R_CheckDeviceState();

// The recovery, on the main thread with the front end's worker commands
// drained; always true.
bool R_RecoverLostDevice();

// The image passes around the reset, over every loaded image asset: the
// GPU-only images (category 5 and up) lose their textures and views (their
// estimate leaves the memory total when no other reference holds the
// texture) and the image generation grows by one; afterwards water images
// are made again empty at their own size, the backend's render-target
// records are left to the backend, and an image of category below 5 left
// without a texture is the recoverable error that ends the map.
void R_ReleaseImagesForReset();
void R_RecoverImagesAfterReset();
// The same passes over a given set of images (the loaded images are handed
// over by the database's image source).
void R_ReleaseImagesForResetOf(GfxImage* const* images, int32_t count);
void R_RecoverImagesAfterResetOf(GfxImage* const* images, int32_t count);

// The device-lost flag: set by presenting (or by a thread that found the
// device lost), cleared when the swap chain has been made again.
void R_MarkDeviceLost();
void R_ClearDeviceLost();
bool R_IsDeviceLost();
// Recoveries run since the process started (tests, diagnostics).
uint32_t R_GetDeviceRecoveryCount();

// R_ResetSwapChain (r_init.h) makes the swap chain and the device objects
// again from the stored display configuration.
