// Tests of the client game check what it hands the dynamic entities: these
// seams take the dynamic entities' entry points and record each call with
// its arguments into the effects' test recorder (when it records), in
// place of the dynamic entities themselves. A bullet hit answers what
// DynEntTest_SetHits last said (no hit at first).
#pragma once

#include <atomic>

#include "effects/dynent/fx_dynent.h"
#include "effects/fx_standin.h"

namespace dynent_recording {
// A null vector reads as zeros, so a call without a direction still records a full argument list;
// in the text it looks the same as a real zero vector.
inline float vx(const float* v, int i) { return v ? v[i] : 0.0f; }
// Atomic so that one thread can set the answer while a hit on another thread reads it.
inline std::atomic<bool> g_hits{false};
}  // namespace dynent_recording

// The answer holds for every later hit, whatever its arguments, until it is set again or recording
// is turned off.
inline void DynEntTest_SetHits(bool hits) { dynent_recording::g_hits = hits; }

// Turning recording on keeps an answer set beforehand; turning it off resets the answer to no hit,
// so it can't carry over into the next test.
inline void DynEntTest_RecordCalls(bool on) {
  using dynent_recording::vx;
  // Static, so the table's address stays valid after this function returns.
  static const FxDynEntSeams SEAMS = {
      .initClient = [](int32_t lc) { FX_StandInRecorder().record("DynEnt_InitClient", "%d", lc); },
      .shutdownClient = [](int32_t lc) { FX_StandInRecorder().record("DynEnt_ShutdownClient", "%d", lc); },
      .bulletHit = [](int32_t lc, uint16_t attacker, const float* start, const float* end, int32_t damage, int32_t,
                      bool melee, uint8_t alt) {
        // The unnamed integer after the damage is not recorded; the bools print as 0 or 1.
        FX_StandInRecorder().record("DynEnt_BulletHit", "%d %d %g %g %g %g %g %g %d %d %d", lc, attacker,
                                    vx(start, 0), vx(start, 1), vx(start, 2), vx(end, 0), vx(end, 1), vx(end, 2),
                                    damage, melee, alt);
        return dynent_recording::g_hits.load();
      },
      .explosionEvent = [](int32_t lc, uint16_t attacker, bool flat, const float* centre, float inner, float outer,
                           const float* direction, float scale, int32_t maxDamage, int32_t, bool small) {
        // The unnamed integer between maxDamage and small is left out of the text.
        FX_StandInRecorder().record("DynEnt_ExplosionEvent", "%d %d %d %g %g %g %g %g %g %g %g %g %d %d", lc,
                                    attacker, flat, vx(centre, 0), vx(centre, 1), vx(centre, 2), inner, outer,
                                    vx(direction, 0), vx(direction, 1), vx(direction, 2), scale, maxDamage, small);
      },
      .playImpactEffects = [](int32_t lc, uint16_t attacker, uint32_t surfaceFlags, const float* point,
                              const float* normal, uint8_t alt) {
        // Just bits 20 to 25 of the surface flags are recorded, shifted down: 0x00700000 prints as
        // 7, and differences in other bits don't show.
        FX_StandInRecorder().record("DynEnt_PlayImpactEffects", "%d %d %u %g %g %g %g %g %g %d", lc, attacker,
                                    (surfaceFlags >> 20) & 0x3fu, vx(point, 0), vx(point, 1), vx(point, 2),
                                    vx(normal, 0), vx(normal, 1), vx(normal, 2), alt);
      },
      .wakeInRadius = [](const float* point, float radius) {
        // Written as a negated test so that a NaN radius is dropped too, along with zero and
        // negative ones; none of these leaves a record.
        if (!(radius > 0.0f)) return;
        FX_StandInRecorder().record("DynEnt_WakeInRadius", "%g %g %g %g", vx(point, 0), vx(point, 1), vx(point, 2),
                                    radius);
      },
      .wakeForGravityChange = [](int32_t lc) {
        FX_StandInRecorder().record("DynEnt_WakeForGravityChange", "%d", lc);
      },
      .traceBrushes = [](const float* start, const float* end, FxDynEntTraceHit*) {
        // The hit argument is never written, so the caller keeps whatever it held before the call.
        FX_StandInRecorder().record("DynEnt_TraceBrushes", "%g %g %g %g %g %g", vx(start, 0), vx(start, 1),
                                    vx(start, 2), vx(end, 0), vx(end, 1), vx(end, 2));
      },
  };
  DynEnt_SetSeams(on ? &SEAMS : nullptr);
  if (!on) DynEntTest_SetHits(false);
}
