// What element spawning calls of effect parts not built yet, in least
// forms: a decal element's impact mark is recorded (the marks system takes
// it over when it exists).
#include <mutex>
#include <vector>

#include "effects/fx_elem_spawn.h"
#include "effects/fx_standin.h"

namespace {
std::mutex g_marksLock;
std::vector<ImpactMarkRecord> g_marks;
}  // namespace

void FX_SpawnImpactMark(int32_t localClientNum, const FxElemDef* elemDef, const FxSpatialFrame* spawnFrame,
                        int32_t seed, uint16_t markEntnum, bool viewModel, bool skipWorld, uint8_t markOwner) {
  std::lock_guard<std::mutex> lock(g_marksLock);
  if (g_marks.size() >= 4096) g_marks.erase(g_marks.begin());
  g_marks.push_back(ImpactMarkRecord{localClientNum, elemDef, *spawnFrame, seed, markEntnum, viewModel, skipWorld,
                                     markOwner});
}

std::vector<ImpactMarkRecord> FX_StandInImpactMarks() {
  std::lock_guard<std::mutex> lock(g_marksLock);
  return g_marks;
}

void FX_StandInClearImpactMarks() {
  std::lock_guard<std::mutex> lock(g_marksLock);
  g_marks.clear();
}
