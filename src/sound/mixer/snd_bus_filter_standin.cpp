// Stand-in of the bus filters until the mixer's filters exist: the bands
// are kept as set, and nothing filters.
#include "sound/mixer/snd_bus_filter.h"
#include "sound/mixer/snd_bus_filter_standin.h"

#include <mutex>

#include "sound/frontend/snd_volume.h"

namespace {

// Holds the last setting and an enabled flag for each bus, path and stage in one shared table
// behind a mutex, and processes no audio. Setting a band stores it and raises its flag; disabling
// lowers the flag but keeps the setting, which the read-back function still returns. Indexes
// outside the table are refused before the lock is taken.
struct BandState {
  std::mutex lock;
  SndBusFilterBand bands[SND_MAX_DSP_BUSES][SND_BUS_FILTER_PATHS][SND_BUS_FILTER_STAGES];
  bool enabled[SND_MAX_DSP_BUSES][SND_BUS_FILTER_PATHS][SND_BUS_FILTER_STAGES];
};
BandState& state() {
  // Built on first use with every enabled flag false, so no call depends on the start-up order of
  // other globals.
  static BandState s{};
  return s;
}

bool inTable(int32_t bus, int32_t path, int32_t stage) {
  return bus >= 0 && bus < SND_MAX_DSP_BUSES && path >= 0 && path < SND_BUS_FILTER_PATHS && stage >= 0 &&
         stage < SND_BUS_FILTER_STAGES;
}

}  // namespace

void SND_SetBusFilterBand(int32_t bus, int32_t path, int32_t stage, const SndBusFilterBand& band) {
  if (!inTable(bus, path, stage)) return;
  BandState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  s.bands[bus][path][stage] = band;
  s.enabled[bus][path][stage] = true;
}

void SND_DisableBusFilterBand(int32_t bus, int32_t path, int32_t stage) {
  if (!inTable(bus, path, stage)) return;
  BandState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  s.enabled[bus][path][stage] = false;
}

void SND_DisableAllBusFilterBands() {
  BandState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  for (auto& bus : s.enabled)
    for (auto& path : bus)
      for (bool& stage : path) stage = false;
}

bool SND_StandInGetBusFilterBand(int32_t bus, int32_t path, int32_t stage, SndBusFilterBand* band) {
  if (!inTable(bus, path, stage)) return false;
  BandState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  // A null `band` asks for the flag alone.
  if (band) *band = s.bands[bus][path][stage];
  return s.enabled[bus][path][stage];
}
