// Input: one byte choosing the target (its configstring 75 + n), then the
// info string the server put there (at most 1023 bytes, cut at a zero).
//
// The reader keeps an entity only when it is a real one (0..3997, else
// none), leaves every key it cannot read at its default, and reading the
// same text again gives the same record; an empty text only clears the
// entity.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "cgame/cg_start.h"
#include "cgame/cg_vehicle_hud.h"
#include "fuzz_engine.h"
#include "script/scr_stringlist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    FuzzEngine_Start();
    ScrString_Init();
    return true;
  }();
  (void)started;
  if (size < 1 || size > 1024) return 0;
  const int32_t index = data[0] % CG_VEHICLE_HUD_TARGET_COUNT;
  const size_t length = strnlen(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string info(reinterpret_cast<const char*>(data + 1), length);
  const int32_t cs = CG_CS_VEHICLE_HUD_TARGETS + index;
  CG_SetConfigstring(cs, info.c_str());
  CG_ParseVehicleHudTarget(0, cs);
  const VehicleHudTarget* t = CG_GetVehicleHudTarget(index);
  FuzzCheck(t != nullptr);
  FuzzCheck(t->entityNum <= CG_VEHICLE_HUD_LAST_REAL_ENTITY || t->entityNum == CG_VEHICLE_HUD_NO_ENTITY);
  if (!info.empty()) {
    FuzzCheck(t->color[3] == 0.0f || t->color[3] == 1.0f);
    const VehicleHudTarget first = *t;
    CG_ParseVehicleHudTarget(0, cs);
    FuzzCheck(std::memcmp(&first, t, sizeof(first)) == 0);
  }
  // Out of the range: nothing happens.
  CG_ParseVehicleHudTarget(0, CG_CS_VEHICLE_HUD_TARGETS - 1);
  CG_ParseVehicleHudTarget(0, CG_CS_VEHICLE_HUD_TARGETS_LAST + 1);
  CG_SetConfigstring(cs, "");
  CG_ParseVehicleHudTarget(0, cs);
  FuzzCheck(t->entityNum == CG_VEHICLE_HUD_NO_ENTITY);
  return 0;
}
