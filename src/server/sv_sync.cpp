// The co-op sync checksum.
#include "server/sv_sync.h"

#include <cstring>

namespace {

constexpr uint32_t INT_STEP = 2791;
constexpr uint32_t STRING_INDEX_STEP = 4447;
constexpr uint32_t STRING_INDEX_PERIOD = 137;
constexpr uint32_t FLOAT_STEP = 3253;

struct SyncHash {
  uint32_t value;
  bool enabled;
};
SyncHash g_sync;

}  // namespace

void SV_SyncHashEnable() { g_sync.enabled = true; }
// The sum is kept, so a later enable carries on from it.
void SV_SyncHashDisable() { g_sync.enabled = false; }
bool SV_SyncHashIsEnabled() { return g_sync.enabled; }

void SV_SyncHashInt(int32_t value, const char*, int32_t) {
  if (!g_sync.enabled) return;
  // The extra step makes a zero count too: 0 adds 2791, 2 adds 8373.
  g_sync.value += INT_STEP + uint32_t(value) * INT_STEP;
}

void SV_SyncHashString(const char* text, const char*, int32_t) {
  if (!g_sync.enabled) return;
  uint32_t sum = 0;
  // The signed char cast gives bytes above 127 the same negative value on every platform; "ab"
  // sums to 97 + (98 + 4447) = 4642.
  for (uint32_t i = 0; text && text[i]; ++i)
    sum += uint32_t(int32_t(static_cast<signed char>(text[i]))) + (i % STRING_INDEX_PERIOD) * STRING_INDEX_STEP;
  g_sync.value += INT_STEP + sum * INT_STEP;
}

void SV_SyncHashVec3(const float* v, const char*, int32_t) {
  if (!g_sync.enabled) return;
  for (int i = 0; i < 3; ++i) {
    uint32_t bits;
    // Taking the raw bits makes even the smallest rounding difference count, and 0.0 differs from
    // -0.0.
    std::memcpy(&bits, &v[i], sizeof(bits));
    g_sync.value += FLOAT_STEP + bits * FLOAT_STEP;
  }
}

uint32_t SV_SyncHashGet() { return g_sync.value; }

// This also clears the switch, so SV_SyncHashEnable must come after a reset.
void SV_SyncHashReset() { g_sync = SyncHash{}; }
