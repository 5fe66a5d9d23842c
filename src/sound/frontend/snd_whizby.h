// The numbers behind a bullet's whiz-by: the distance bands, the value at
// each band edge, the offset added to every distance, the weights of the
// three kinds and three shuffle tables the client game draws entries from.
// Sound keeps the numbers and draws the random values. Main thread.
#pragma once

#include <cstdint>

inline constexpr int32_t SND_WHIZBY_KINDS = 3;
// Entries one shuffle table holds: larger sizes are cut to this.
inline constexpr int32_t SND_WHIZBY_TABLE_MAX = 128;

struct SndWhizbyParams {
  float radius[SND_WHIZBY_KINDS];     // near, middle, far
  float bandValue[SND_WHIZBY_KINDS];  // at the band edges
  float offset;                       // never below 0
  float kindWeight[SND_WHIZBY_KINDS];  // running sums once set
  float kindWeightTotal;
  int32_t tableSize[SND_WHIZBY_KINDS];
  int32_t tableRemaining[SND_WHIZBY_KINDS];
  uint8_t table[SND_WHIZBY_KINDS][SND_WHIZBY_TABLE_MAX];
};
static_assert(SND_WHIZBY_TABLE_MAX <= 256, "entries are stored as bytes");

// The start-up set: radii 10, 30, 50; values 400, 600, 1000; offset 5;
// weights 8, 3, 2 with a total of 0 (every pick is kind 0 until weights are
// set); empty tables.
void SND_InitWhizbyParams();
const SndWhizbyParams& SND_GetWhizbyParams();

void SND_SetWhizbyRadii(float nearRadius, float middleRadius, float farRadius);
void SND_SetWhizbyOffset(float offset);
void SND_SetWhizbyBandValues(float nearValue, float middleValue, float farValue);
// Negative weights (and ones that are not numbers) count as 0; the three
// clamped values are written back.
void SND_SetWhizbyKindWeights(float* w0, float* w1, float* w2);
// Sizes below 0 count as 0, above SND_WHIZBY_TABLE_MAX as that.
void SND_SetWhizbyTableSizes(int32_t size0, int32_t size1, int32_t size2);
// Each table holds 0 .. size - 1 in order, all of them remaining.
void SND_ResetWhizbyTables();

int32_t SND_PickWhizbyKind();
float SND_GetWhizbyDistance(int32_t kind);
float SND_GetWhizbyValue(int32_t kind, float distance);
// The next entry of the table without repeats until all were drawn; -1 for
// an empty table or one outside 0..2.
int32_t SND_DrawWhizbyEntry(int32_t table);

// The fourteen numbers of the set (radii, band values, offset, weights,
// their total, table sizes), through the file's byte function. Read sizes
// are clamped to the tables and each table starts a fresh round.
struct MemFile;
void SND_ArchiveWhizbyParams(MemFile* file);
