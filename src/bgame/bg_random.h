// Seeded random numbers of the shared game code. Server and client step the
// same seed the same way, so the client's prediction draws what the server
// draws. The seed is a linear-congruential generator (seed * 214013 +
// 2531011, modulo 2^32); a draw is bits 17 to 31 of the new seed.
#pragma once

#include <cstdint>

inline constexpr uint32_t BG_RANDOM_MULTIPLIER = 214013u;
inline constexpr uint32_t BG_RANDOM_INCREMENT = 2531011u;
inline constexpr int32_t BG_RANDOM_MAX = 32767;

// Each advances the seed once.
int32_t BG_Random(uint32_t* seed);                            // 0..32767
float BG_RandomFloat(uint32_t* seed);                         // [0, 1)
float BG_RandomFloatRange(float min, float max, uint32_t* seed);  // [min, max)
int32_t BG_RandomIntRange(int32_t min, int32_t max, uint32_t* seed);  // [min, max)
// Four steps at once.
void BG_AdvanceRandomSeed(uint32_t* seed);
// Seven random bits from two draws, shifted up by one, with flag in bit 0.
uint32_t BG_PackRandomBits(uint32_t* seed, uint32_t flag);
