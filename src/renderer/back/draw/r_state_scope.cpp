// Backend state scopes.
#include "renderer/back/draw/r_state_scope.h"

#include <cstring>

#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/device/r_init.h"
#include "renderer/r_public.h"

static_assert(sizeof(GfxArgCategory::cacheKeys) >= 640, "a scope invalidates the first 640 bytes of keys");

namespace {
GfxDeviceState g_immediate{};

bool isImmediate(const GfxDeviceState* d) { return d->context && d->context == R_GetCreatedContext(); }
}  // namespace

GfxDeviceState* R_GetImmediateDeviceState() { return &g_immediate; }

void R_ForgetImmediateDeviceState() {
  ID3D11DeviceContext* context = g_immediate.context;
  g_immediate.context = nullptr;
  R_ResetDeviceState(&g_immediate);
  g_immediate.context = context;
}

void R_BeginStateScope(GfxSourceState* source, GfxDeviceState* device) {
  const bool fresh = (source->flags & R_SOURCE_FLAG_FRESH_STATE) != 0;
  // A blank record mirrors the immediate context; any other keeps its own
  // context through the copy, so a worker never ends up drawing on the
  // immediate context.
  ID3D11DeviceContext* own = device->context;
  if (!fresh && !own) own = g_immediate.context;
  const bool immediate = own && own == R_GetCreatedContext();
  if (immediate) R_LockGfxContext();
  if (!fresh) {
    if (device != &g_immediate) {
      // The shared record is read only under the lock.
      if (!immediate) R_LockGfxContext();
      R_CopyDeviceState(device, &g_immediate);
      if (!immediate) R_UnlockGfxContext();
      device->context = own;
    }
  } else {
    R_ResetDeviceState(device);
  }
  for (uint32_t c = 0; c < R_ARG_CATEGORIES; ++c) {
    std::memset(device->categories[c].cacheKeys, 0xFF, R_SCOPE_INVALIDATED_BYTES[c]);
    R_KeysChanged(device->categories[c]);
  }
}

void R_EndStateScope(GfxSourceState* source, GfxDeviceState* device) {
  // Read before the copy: the shared record may name another context.
  const bool immediate = isImmediate(device);
  if (!(source->flags & R_SOURCE_FLAG_FRESH_STATE)) {
    if (device != &g_immediate) {
      // The shared record keeps naming the immediate context.
      if (!immediate) R_LockGfxContext();
      ID3D11DeviceContext* sharedContext = g_immediate.context;
      R_CopyDeviceState(&g_immediate, device);
      g_immediate.context = sharedContext;
      if (!immediate) R_UnlockGfxContext();
    }
  } else if (device->context) {
    // Nothing of the fresh record stays bound for the next user.
    ID3D11ShaderResourceView* const none[R_PS_TEXTURE_SLOTS] = {};
    device->context->VSSetShaderResources(0, R_VS_TEXTURE_SLOTS, none);
    device->context->DSSetShaderResources(0, R_DS_TEXTURE_SLOTS, none);
    device->context->PSSetShaderResources(0, R_PS_TEXTURE_SLOTS, none);
    device->context->OMSetRenderTargets(0, nullptr, nullptr);
    std::memset(device->vsTextures, 0, sizeof(device->vsTextures));
    std::memset(device->dsTextures, 0, sizeof(device->dsTextures));
    std::memset(device->psTextures, 0, sizeof(device->psTextures));
    R_DeviceSlotsChanged(device);
    device->renderTarget = R_RENDERTARGET_NONE;
    device->renderTargetSet = R_RENDERTARGET_SET_NONE;
  }
  if (immediate) R_UnlockGfxContext();
}

int32_t Vec4Compare(const float* a, const float* b) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}

void R_RunInStateScope(GfxDrawCallback callback, const void* argument, GfxSourceState* source,
                       GfxDeviceState* device, ID3D11DeviceContext* context) {
  device->context = context;
  if (context && context != R_GetCreatedContext()) {
    // The scope's start overwrites the whole record (a reset for a fresh
    // source, the shared record's copy otherwise), reading only its
    // context: the reset's calls are sent, its record writes spared.
    const bool overwritten = (source->flags & R_SOURCE_FLAG_FRESH_STATE) || device != &g_immediate;
    if (overwritten) {
      R_SendDeviceStateDefaults(context);
    } else {
      R_ResetDeviceState(device);
    }
  }
  R_BeginStateScope(source, device);
  callback(argument, GfxDrawContext{source, device});
  R_EndStateScope(source, device);
}
