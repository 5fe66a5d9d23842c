// One input of the world fuzzing: the bytes damage a grid world's tables
// (node words, plane values, portal targets, cull-sphere words, vertex
// counts, the counts themselves); a world the checks accept has random
// points looked up and is walked from them, which must end without a
// fault. Shared by the fuzz target and the test that runs it on random
// inputs. The caller has started the dvars and the worker queues.
#pragma once

#include <cstddef>
#include <cstdint>

// Registers the walk's dvars when they are missing.
void TestWorldFuzz_RegisterDvars();
// True when the damaged world passed the checks (and was walked).
bool TestWorldFuzz_RunOne(const uint8_t* data, size_t size);
