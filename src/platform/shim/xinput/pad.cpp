#include "platform/shim/xinput/pad.h"

#include <mutex>

namespace {

struct PadSlot {
  bool plugged;
  ShimPadState state;
  uint16_t lowMotor;
  uint16_t highMotor;
  int32_t vibrationCount;
};

// Tests script the pad from the main thread while the engine may read it on
// its own; one lock keeps every read whole.
std::mutex padLock;
PadSlot pads[SHIM_PAD_SLOTS];

PadSlot* slotOf(int32_t slot) { return slot >= 0 && slot < SHIM_PAD_SLOTS ? &pads[slot] : nullptr; }

}  // namespace

bool ShimPad_GetCapabilities(int32_t slot) {
  std::lock_guard<std::mutex> hold(padLock);
  const PadSlot* pad = slotOf(slot);
  return pad && pad->plugged;
}

uint32_t ShimPad_GetState(int32_t slot, ShimPadState* out) {
  std::lock_guard<std::mutex> hold(padLock);
  const PadSlot* pad = slotOf(slot);
  if (!pad || !pad->plugged || !out) return SHIM_PAD_NOT_CONNECTED;
  *out = pad->state;
  return SHIM_PAD_OK;
}

uint32_t ShimPad_SetVibration(int32_t slot, uint16_t lowMotor, uint16_t highMotor) {
  std::lock_guard<std::mutex> hold(padLock);
  PadSlot* pad = slotOf(slot);
  if (!pad) return SHIM_PAD_NOT_CONNECTED;
  // The speeds are kept even for an empty slot so a test sees what the game
  // asked for; the answer still says no pad took them.
  pad->lowMotor = lowMotor;
  pad->highMotor = highMotor;
  ++pad->vibrationCount;
  return pad->plugged ? SHIM_PAD_OK : SHIM_PAD_NOT_CONNECTED;
}

void ShimPad_Plug(int32_t slot, bool plugged) {
  std::lock_guard<std::mutex> hold(padLock);
  PadSlot* pad = slotOf(slot);
  if (!pad) return;
  pad->plugged = plugged;
  pad->state = ShimPadState{};
}

void ShimPad_SetState(int32_t slot, const ShimPadState& state) {
  std::lock_guard<std::mutex> hold(padLock);
  if (PadSlot* pad = slotOf(slot)) pad->state = state;
}

void ShimPad_GetVibration(int32_t slot, uint16_t* lowMotor, uint16_t* highMotor) {
  std::lock_guard<std::mutex> hold(padLock);
  const PadSlot* pad = slotOf(slot);
  if (lowMotor) *lowMotor = pad ? pad->lowMotor : 0;
  if (highMotor) *highMotor = pad ? pad->highMotor : 0;
}

int32_t ShimPad_GetVibrationCount(int32_t slot) {
  std::lock_guard<std::mutex> hold(padLock);
  const PadSlot* pad = slotOf(slot);
  return pad ? pad->vibrationCount : 0;
}

void ShimPad_Reset() {
  std::lock_guard<std::mutex> hold(padLock);
  for (PadSlot& pad : pads) pad = PadSlot{};
}
