// One input of the world fuzzing: the bytes damage a grid world's tables
// (node words, plane values, portal targets, cull-sphere words, vertex
// counts, the counts themselves); a world the checks accept has random
// points looked up and is walked from them, which must end without a
// fault. Shared by the fuzz target and the test that runs it on random
// inputs. The caller has started the dvars and the worker queues.
#pragma once

#include <cstddef>
#include <cstdint>

#include "test_world.h"

// Registers the walk's dvars when they are missing.
void TestWorldFuzz_RegisterDvars();
// True when the damaged world passed the checks (and was walked).
bool TestWorldFuzz_RunOne(const uint8_t* data, size_t size);

// The world-load fuzzing's grid worlds (its fast files come from
// TestWorld_WriteMapZone under zone "fuzz" and map TEST_WORLD_FUZZ_MAP):
// 0 the row of four with a sun and two spot lights, 1 a 3 x 3 grid with
// static models in its cell trees, 2 one cell, 3 a row of eight with wide
// openings and light sets.
inline constexpr uint32_t TEST_WORLD_FUZZ_SHAPES = 4;
inline constexpr const char* TEST_WORLD_FUZZ_MAP = "fuzz_world";
TestWorldShape TestWorldFuzz_LoadShape(uint32_t which);
