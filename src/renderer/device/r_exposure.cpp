// Exposure conversions and the timed settings slots.
#include "renderer/device/r_exposure.h"

#include <cmath>
#include <cstring>
#include <mutex>

namespace {

// Zero, negative and NaN scales all fail the comparison and become the minimum, so R_EvToExposure
// doesn't divide by a zero scale.
float positiveScale(float scale) { return scale > 0.0f ? scale : R_EXPOSURE_SCALE_MIN; }

struct SettingsSlots {
  std::mutex lock;  // writers: the client game; readers take records whole
  GfxFogSlots clients[R_MAX_LOCAL_CLIENTS];
};
SettingsSlots& slots() {
  static SettingsSlots s;
  return s;
}

bool validClient(int32_t client) { return client >= 0 && client < R_MAX_LOCAL_CLIENTS; }
bool validSlot(int32_t slot) { return slot >= 0 && slot < R_SETTINGS_SLOT_COUNT; }

float wordFloat(const GfxFogBlock& r, int32_t word) { return r.values[word]; }
// Stores the integer's bits unconverted in the float array; a reader must copy the bits back out,
// as reading the word as a float gives a meaningless number.
void setWordInt(GfxFogBlock& r, int32_t word, int32_t v) { std::memcpy(&r.values[word], &v, sizeof(v)); }
uint8_t wordLowByte(const GfxFogBlock& r, int32_t word) {
  uint32_t v = 0;
  std::memcpy(&v, &r.values[word], sizeof(v));
  return static_cast<uint8_t>(v & 0xFF);
}

// Either word alone is enough to mark a record as used.
bool inUse(const GfxFogBlock& r) {
  return wordLowByte(r, R_SETTINGS_WORD_IN_USE_MARK) != 0 || wordFloat(r, R_SETTINGS_WORD_IN_USE_VALUE) != 0.0f;
}

}  // namespace

// ---- exposure ----

float R_LuminanceToEv(float luminance) { return std::log2(luminance + R_LUMINANCE_FLOOR) + R_EXPOSURE_OFFSET; }
float R_EvToLuminance(float ev) { return std::exp2(ev) * R_MIDDLE_GREY; }
// Undoes R_LuminanceToEv apart from its small floor: an ev of 2.84 gives 1, and each further step
// doubles it.
float R_EvToScale(float ev) { return std::exp2(ev - R_EXPOSURE_OFFSET); }
float R_EvToExposure(float ev, float scale) { return R_MIDDLE_GREY / (std::exp2(ev - R_EXPOSURE_OFFSET) * positiveScale(scale)); }

float R_ExposureToEv(float exposure, float scale) {
  // Inverts R_EvToExposure: with scale 1, exposure 0.18 gives q = 1 and so an ev of about 2.84.
  // The floor added below keeps log2 finite when q is 0.
  const float q = scale > 0.0f ? (R_MIDDLE_GREY / exposure) / scale : (R_MIDDLE_GREY / exposure) * R_EXPOSURE_SCALE_INVERSE;
  return std::log2(q + R_LUMINANCE_FLOOR) + R_EXPOSURE_OFFSET;
}

float R_ApplyExposureScale(float value, float scale) { return value * positiveScale(scale); }
float R_RemoveExposureScale(float value, float scale) {
  return scale > 0.0f ? value / scale : value * R_EXPOSURE_SCALE_INVERSE;
}
float R_LuminanceToGreyRatio(float luminance) { return luminance / R_MIDDLE_GREY; }
float R_Multiply(float a, float b) { return a * b; }
float R_PerSquareInchToPerSquareMetre(float value) { return value / R_SQUARE_INCH_IN_SQUARE_METRES; }

void R_RangeToScaleBias(float* pair, int32_t mode) {
  if (!pair) return;
  float nearValue = pair[0], farValue = pair[1];
  if (mode == R_RAMP_MODE_SQUARED) {
    nearValue *= nearValue;
    farValue *= farValue;
  }
  const float d = farValue - nearValue;
  // A reversed range gives a negative d and takes the constant branch too. Otherwise near maps to
  // 0 and far to 1: 10 and 110 give 0.01 and -0.1.
  if (d > 0.001f) {
    pair[0] = 1.0f / d;
    pair[1] = -nearValue / d;
  } else {
    pair[0] = 0.0f;
    pair[1] = 1.0f;
  }
  // Applies to the constant branch as well, giving (0, -1). For 1 and 3 the squares are 1 and 9,
  // so the pair is (0.125, 0.125).
  if (mode == R_RAMP_MODE_SQUARED) pair[1] = -pair[1];
}

// ---- timed settings slots ----

void R_ClearSettingsSlots() {
  SettingsSlots& s = slots();
  std::lock_guard<std::mutex> hold(s.lock);
  GfxFogSlots& c = s.clients[0];
  std::memset(&c, 0, sizeof(c));
  // The memset has just zeroed the scales too, so this has to follow it.
  for (GfxFogBlock& r : c.slots) r.values[R_SETTINGS_WORD_SCALE] = 1.0f;
}

const GfxFogBlock* R_GetSettingsSlot(int32_t client, int32_t slot) {
  if (!validClient(client) || !validSlot(slot)) return nullptr;
  // Points into the live table, so later writes to the slot show through it.
  return &slots().clients[client].slots[slot];
}

void R_SetSettingsSlot(int32_t client, const GfxFogBlock* record, int32_t slot) {
  if (!record || !validClient(client) || !validSlot(slot)) return;
  SettingsSlots& s = slots();
  std::lock_guard<std::mutex> hold(s.lock);
  s.clients[client].slots[slot] = *record;
}

void R_StartSettingsTransition(int32_t client, int32_t slot, int32_t startTime, int32_t duration) {
  if (!validClient(client) || !validSlot(slot)) return;
  SettingsSlots& s = slots();
  std::lock_guard<std::mutex> hold(s.lock);
  GfxFogSlots& c = s.clients[client];
  c.activeSlots = static_cast<uint32_t>(slot);
  GfxFogBlock& from = c.slots[R_SETTINGS_FROM];
  // A transition starts from a copy of the current record, which itself stays unchanged here.
  if (inUse(c.slots[R_SETTINGS_CURRENT])) {
    from = c.slots[R_SETTINGS_CURRENT];
  } else {
    // Nothing shown yet: the new state applies at once.
    from = c.slots[slot];
    duration = 0;
  }
  GfxFogBlock& to = c.slots[R_SETTINGS_TO];
  to = c.slots[slot];
  // Must follow the copy, which would overwrite both times. Start 5000 with duration 2000 stores
  // 5000 and 7000; a zero duration stores 0 in both.
  setWordInt(to, R_SETTINGS_WORD_START_TIME, duration ? startTime : 0);
  setWordInt(to, R_SETTINGS_WORD_END_TIME, duration ? startTime + duration : 0);
}

GfxFogSlots* R_GetSettingsSlots(int32_t client) { return validClient(client) ? &slots().clients[client] : nullptr; }
