// The server game's random numbers: one linear-congruential generator
// (x = x * 214013 + 2531011, 32 bits) whose values are bits 17..31 of x.
// Server thread only; a game start seeds it.
#pragma once

#include <cstdint>

void G_SeedRandom(uint32_t seed);
uint32_t G_GetRandomSeed();
// The next value, 0 .. 32767.
int32_t G_RandomInt15();
// [0, 1): the next value / 32768.
float G_Random();
// [-1, 1): 2 * (G_Random() - 0.5).
float G_CRandom();
// An integer in [min, max) (min when max <= min).
int32_t G_RandomIntRange(int32_t min, int32_t max);
// A float in [min, max).
float G_RandomFloatRange(float min, float max);
