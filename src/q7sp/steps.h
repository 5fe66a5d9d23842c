// The fixed sequences the application runs (start-up, the frame, the error
// cleanup, map shutdown, quit) are tables of steps in the order of their
// rules. Each step names what it calls; tests follow the names of the steps
// that ran, which stay true whichever implementation a subsystem has.
#pragma once

#include <cstddef>
#include <cstdint>

struct ComStep {
  const char* name;
  void (*run)();
  // When set, the step runs only if this answers true (and is then traced).
  bool (*when)() = nullptr;
};

// Runs the steps of a table in order. An error that unwinds from a step
// leaves the rest of the table unrun.
void Com_RunSteps(const char* table, const ComStep* steps, size_t count);

template <size_t N>
void Com_RunSteps(const char* table, const ComStep (&steps)[N]) {
  Com_RunSteps(table, steps, N);
}

// Told the table's and the step's name just before each step runs (tests
// install one to see what ran and in which order; null: none).
using ComStepTrace = void (*)(const char* table, const char* step);
void Com_SetStepTrace(ComStepTrace trace);
