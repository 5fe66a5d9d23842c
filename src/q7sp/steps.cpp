// Running the application's step tables.
#include "core/hook_records.h"
#include "q7sp/steps.h"

#include <atomic>

namespace {
// Walks a step table in order, skipping a step whose condition answers false and telling an
// optional trace of each one it runs. The trace pointer is atomic, so it may be replaced while a
// table runs.
std::atomic<ComStepTrace> g_trace{nullptr};
}  // namespace

void Com_SetStepTrace(ComStepTrace trace) { g_trace.store(trace); }

namespace {
const HookRecordRegistration COM_SET_STEP_TRACE_RECORD{
    "Com_SetStepTrace", [] {
      static thread_local decltype(g_trace.load()) now;
      now = g_trace.load();
      return hookRecord(&now);
    },
    HOOK_POINTER(decltype(g_trace.load()), trace, HOOK_USE_SEAM)};
}  // namespace

void Com_RunSteps(const char* table, const ComStep* steps, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const ComStep& step = steps[i];
    if (step.when && !step.when()) continue;
    // Loaded once per step, so the pointer tested is the one called.
    if (const ComStepTrace trace = g_trace.load()) trace(table, step.name);
    step.run();
  }
}
