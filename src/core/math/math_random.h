// Random numbers: the shared engine seed (RandomIntRange, RandomFloatRange),
// the per-thread runtime generator (RandomFloat, RandomSignedFloat,
// RandomPerpendicularVectors) and caller-held seeds (RandWithSeed).
#pragma once

#include <cstdint>

inline constexpr uint32_t RANDOM_ENGINE_SEED_INITIAL = 0x89ABCDEF;

// [min, max) for max > min; min when max == min. Advances the engine seed.
int RandomIntRange(int min, int max);
// [min, max). Advances the engine seed.
float RandomFloatRange(float min, float max);
// The engine seed, for saving, restoring or reseeding. Shared without a lock:
// concurrent callers may see repeated or skipped values, nothing worse.
uint32_t* RandomGetSeedPtr();

// The runtime library's generator: a per-thread linear congruential sequence
// of 15-bit values (seed = seed * 214013 + 2531011, value = bits 16-30),
// starting from seed 1 on every thread. Rand_Crt returns the next value;
// Rand_CrtSeed restarts the calling thread's sequence.
int Rand_Crt();
void Rand_CrtSeed(uint32_t seed);

float RandomFloat();        // [0, 1)
float RandomSignedFloat();  // [-1, 1)
// Caller-held seed: seed = seed * 1103515245 + 12345; returns 15 bits.
int RandWithSeed(uint32_t* seed);
// Two unit vectors perpendicular to the unit dir and to each other, at a
// random turn about dir.
void RandomPerpendicularVectors(const float* dir, float* out1, float* out2);
