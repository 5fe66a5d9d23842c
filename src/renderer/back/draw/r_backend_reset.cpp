// Backend resets and unbinds on the immediate context. The resets run at
// device start (the render thread is not drawing then); the unbinds run on
// the render thread before a target is written and on the database thread
// before assets release their resources, always under the GPU context lock.
#include "renderer/back/draw/r_backend_reset.h"

#include "renderer/back/draw/r_batch.h"
#include "renderer/back/draw/r_draw_context.h"
#include "renderer/back/draw/r_render_state.h"
#include "renderer/back/draw/r_slots.h"
#include "renderer/back/draw/r_state_scope.h"
#include "renderer/back/draw/r_target_binding.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/device/r_device_steps.h"
#include "renderer/device/r_image_registry.h"
#include "renderer/device/r_init.h"
#include "renderer/device/r_lost_device.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"

namespace {

// Puts the immediate context and its cached device state into a known condition, and makes the
// context let go of views, shaders and the input layout. The two resets that touch the context
// take the GPU context lock through this scope, while the unbinds take no lock and rely on their
// caller to hold it. Textures are changed in the device state's slot arrays and reach the context
// when the slots are flushed. Shader stages and the layout are cleared on the context directly,
// and the cached pointer with them, so that cache and context agree.
struct ContextLockScope {
  ContextLockScope() { R_LockGfxContext(); }
  ~ContextLockScope() { R_UnlockGfxContext(); }
  ContextLockScope(const ContextLockScope&) = delete;
  ContextLockScope& operator=(const ContextLockScope&) = delete;
};

template <uint32_t N>
void clearHeldViews(ID3D11ShaderResourceView* (&views)[N], GfxDirtyRange& dirty) {
  for (uint32_t i = 0; i < N; ++i) {
    // Slots that are already empty do not widen the dirty range.
    if (!views[i]) continue;
    views[i] = nullptr;
    // A first above last means an empty range, so the first cleared slot starts it and later ones
    // stretch it. Clearing slots 2 and 5 from an empty range gives 2 to 5, which also takes in the
    // untouched slots 3 and 4.
    if (dirty.first > dirty.last) {
      dirty.first = dirty.last = int32_t(i);
    } else {
      if (int32_t(i) < dirty.first) dirty.first = int32_t(i);
      if (int32_t(i) > dirty.last) dirty.last = int32_t(i);
    }
  }
}

}  // namespace

GfxSourceState* R_GetBackendSourceState() { return R_GetBatchDrawContext().source; }

void R_ResetViewRect() {
  // Zeros give an empty rectangle, not stray values, should the size query write nothing.
  uint16_t width = 0, height = 0;
  R_GetRenderTargetSize(R_RENDERTARGET_FRAME_BUFFER, &width, &height);
  R_SetViewRectXYWH(R_GetBackendSourceState(), 0, 0, width, height);
}

void R_ResetBackendState() {
  ContextLockScope hold;
  // Must come before R_InitSourceState, which fills the source state from this template.
  R_ClearCodeInputTemplate();
  GfxSourceState* source = R_GetBackendSourceState();
  R_InitSourceState(source, R_GetCodeInputTemplate(), false);
  GfxDeviceState* device = R_GetImmediateDeviceState();
  // Set ahead of the device state reset and the target binding, since both are handed this device
  // state and would otherwise find the earlier context pointer in it.
  device->context = R_GetCreatedContext();
  R_UpdateSamplerFilters();
  R_ResetDeviceState(device);
  R_ResetViewRect();
  const GfxDrawContext context{source, device};
  R_SetRenderTarget(context, R_RENDERTARGET_FRAME_BUFFER);
  R_SetTargetViewport(source, R_RENDERTARGET_FRAME_BUFFER);
}

void R_SetDefaultShaderTextures() {
  ContextLockScope hold;
  GfxDeviceState* device = R_GetImmediateDeviceState();
  const GfxImage* white = R_GetBuiltinImage(R_BUILTIN_WHITE);
  for (uint32_t slot = 0; slot < R_VS_TEXTURE_SLOTS; ++slot) {
    R_SetVsTexture(device, slot, white);
    R_SetVsSampler(device, slot, 1);
  }
  for (uint32_t slot = 0; slot < R_DS_TEXTURE_SLOTS; ++slot) {
    R_SetDsTexture(device, slot, white);
    R_SetDsSampler(device, slot, 1);
  }
  for (uint32_t slot = 0; slot < R_PS_SAMPLER_SLOTS; ++slot) {
    R_SetPsTexture(device, slot, white);
    R_SetPsSampler(device, slot, 1);
  }
  R_FlushSlotBindings(device);
}

void R_InitCodeTexturesAndDefaults() {
  R_InitCodeTextures();
  R_SetDefaultShaderTextures();
}

void R_UnbindShaderTextures() {
  // Without a usable device the slot arrays stay as they are too, not just the context.
  if (!R_GetCreatedDevice() || R_IsDeviceLost() || !R_IsRendererStarted()) return;
  GfxDeviceState* device = R_GetImmediateDeviceState();
  clearHeldViews(device->vsTextures, device->vsTextureDirty);
  clearHeldViews(device->dsTextures, device->dsTextureDirty);
  clearHeldViews(device->psTextures, device->psTextureDirty);
  // clearHeldViews writes the arrays without going through the slot setters, so the change is
  // announced here, before the flush.
  R_DeviceSlotsChanged(device);
  R_FlushSlotBindings(device);
}

void R_UnbindVertexShader() {
  GfxDeviceState* d = R_GetImmediateDeviceState();
  // The context may still be null; the cached pointer is cleared in either case.
  if (d->context) d->context->VSSetShader(nullptr, nullptr, 0);
  d->vertexShader = nullptr;
}

void R_UnbindHullShader() {
  GfxDeviceState* d = R_GetImmediateDeviceState();
  if (d->context) d->context->HSSetShader(nullptr, nullptr, 0);
  d->hullShader = nullptr;
}

void R_UnbindDomainShader() {
  GfxDeviceState* d = R_GetImmediateDeviceState();
  if (d->context) d->context->DSSetShader(nullptr, nullptr, 0);
  d->domainShader = nullptr;
}

void R_UnbindPixelShader() {
  GfxDeviceState* d = R_GetImmediateDeviceState();
  if (d->context) d->context->PSSetShader(nullptr, nullptr, 0);
  d->pixelShader = nullptr;
}

void R_UnbindInputLayout() {
  GfxDeviceState* d = R_GetImmediateDeviceState();
  if (d->context) d->context->IASetInputLayout(nullptr);
  d->inputLayout = nullptr;
}

// What the device code runs before assets release their shaders and
// images (under the GPU context lock it holds): nothing the immediate
// context has bound may keep them.
void R_UnbindBackendResources() {
  // This step can return early when the device is not usable; the five below test just the context
  // pointer and still do their part.
  R_UnbindShaderTextures();
  R_UnbindVertexShader();
  R_UnbindHullShader();
  R_UnbindDomainShader();
  R_UnbindPixelShader();
  R_UnbindInputLayout();
}
