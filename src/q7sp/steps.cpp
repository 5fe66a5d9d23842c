// Running the application's step tables.
#include "q7sp/steps.h"

#include <atomic>

namespace {
std::atomic<ComStepTrace> g_trace{nullptr};
}  // namespace

void Com_SetStepTrace(ComStepTrace trace) { g_trace.store(trace); }

void Com_RunSteps(const char* table, const ComStep* steps, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const ComStep& step = steps[i];
    if (step.when && !step.when()) continue;
    if (const ComStepTrace trace = g_trace.load()) trace(table, step.name);
    step.run();
  }
}
