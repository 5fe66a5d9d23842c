// The whiz-by parameter set.
//
// Invariant: 0 <= tableRemaining <= tableSize <= SND_WHIZBY_TABLE_MAX for
// every table, so a draw never reads past its table.
#include "sound/frontend/snd_whizby.h"

#include <cstddef>

#include "core/math/math_random.h"
#include "core/memory/memfile.h"
#include "sound/frontend/snd_requests.h"
#include "sound/snd_public.h"

namespace {

// One shared set: setters write it, pick, distance, value and draw read it, and only its first
// fourteen words go into a save.
SndWhizbyParams g_whizby;

// The comparison is false for NaN too, so NaN becomes 0 just as a negative does.
float atLeastZero(float v) { return v > 0.0f ? v : 0.0f; }
int32_t clampSize(int32_t n) { return n < 0 ? 0 : (n > SND_WHIZBY_TABLE_MAX ? SND_WHIZBY_TABLE_MAX : n); }
bool validKind(int32_t k) { return k >= 0 && k < SND_WHIZBY_KINDS; }

// Starts a fresh round at the present sizes. Sizes must already be clamped, since they bound the
// writes into the fixed arrays.
void resetTables() {
  for (int32_t t = 0; t < SND_WHIZBY_KINDS; ++t) {
    for (int32_t i = 0; i < g_whizby.tableSize[t]; ++i) g_whizby.table[t][i] = static_cast<uint8_t>(i);
    g_whizby.tableRemaining[t] = g_whizby.tableSize[t];
  }
}

}  // namespace

void SND_InitWhizbyParams() {
  g_whizby = SndWhizbyParams{{10.0f, 30.0f, 50.0f}, {400.0f, 600.0f, 1000.0f}, 5.0f, {8.0f, 3.0f, 2.0f}, 0.0f, {},
                             {},  {}};
}

const SndWhizbyParams& SND_GetWhizbyParams() { return g_whizby; }

// Stored as given, without clamping or sorting: near <= middle <= far is up to the caller.
void SND_SetWhizbyRadii(float nearRadius, float middleRadius, float farRadius) {
  SND_NoteCall("SND_SetWhizbyRadii", "%g %g %g", nearRadius, middleRadius, farRadius);
  g_whizby.radius[0] = nearRadius;
  g_whizby.radius[1] = middleRadius;
  g_whizby.radius[2] = farRadius;
}

void SND_SetWhizbyOffset(float offset) {
  SND_NoteCall("SND_SetWhizbyOffset", "%g", offset);
  g_whizby.offset = atLeastZero(offset);
}

void SND_SetWhizbyBandValues(float nearValue, float middleValue, float farValue) {
  SND_NoteCall("SND_SetWhizbyBandValues", "%g %g %g", nearValue, middleValue, farValue);
  g_whizby.bandValue[0] = nearValue;
  g_whizby.bandValue[1] = middleValue;
  g_whizby.bandValue[2] = farValue;
}

// A null pointer counts as weight 0 and is not written through.
void SND_SetWhizbyKindWeights(float* w0, float* w1, float* w2) {
  float* in[SND_WHIZBY_KINDS] = {w0, w1, w2};
  SND_NoteCall("SND_SetWhizbyKindWeights", "%g %g %g", w0 ? *w0 : 0.0f, w1 ? *w1 : 0.0f, w2 ? *w2 : 0.0f);
  float sum = 0.0f;
  for (int32_t i = 0; i < SND_WHIZBY_KINDS; ++i) {
    const float w = in[i] ? atLeastZero(*in[i]) : 0.0f;
    if (in[i]) *in[i] = w;
    sum += w;
    // Storing running sums turns a pick into an interval test. Weights 8, 3, 2 are kept as 8, 11,
    // 13, so kind 1 owns 8 up to but not including 11.
    g_whizby.kindWeight[i] = sum;
  }
  g_whizby.kindWeightTotal = sum;
}

void SND_SetWhizbyTableSizes(int32_t size0, int32_t size1, int32_t size2) {
  SND_NoteCall("SND_SetWhizbyTableSizes", "%d %d %d", size0, size1, size2);
  const int32_t sizes[SND_WHIZBY_KINDS] = {size0, size1, size2};
  for (int32_t i = 0; i < SND_WHIZBY_KINDS; ++i) {
    const int32_t size = clampSize(sizes[i]);
    // An unchanged size keeps its round: setting the same sizes again does not bring drawn entries
    // back early.
    if (size == g_whizby.tableSize[i]) continue;
    // A table of a new size starts over: entries of the old size would name
    // numbers outside it.
    g_whizby.tableSize[i] = size;
    for (int32_t e = 0; e < size; ++e) g_whizby.table[i][e] = static_cast<uint8_t>(e);
    g_whizby.tableRemaining[i] = size;
  }
}

void SND_ResetWhizbyTables() {
  SND_NoteCall("SND_ResetWhizbyTables");
  resetTables();
}

SndWhizbySettings SND_GetWhizbySettings() {
  SndWhizbySettings out{};
  for (int32_t i = 0; i < SND_WHIZBY_KINDS; ++i) {
    out.radii[i] = g_whizby.radius[i];
    // These are the values at the band edges, and the probabilities below are running sums rather
    // than separate weights.
    out.spreads[i] = g_whizby.bandValue[i];
    out.probabilities[i] = g_whizby.kindWeight[i];
    out.counts[i] = g_whizby.tableSize[i];
  }
  out.offset = g_whizby.offset;
  // Until weights are set the stored ones are not running sums (their total
  // is 0): every pick is the near band, as SND_PickWhizbyKind has it.
  if (g_whizby.kindWeightTotal <= 0.0f)
    for (float& p : out.probabilities) p = 0.0f;
  return out;
}

// Uses the sums from SND_SetWhizbyKindWeights: with 8, 11, 13, an r of 9.5 gives kind 1. A kind of
// weight 0 has an empty interval and is not picked. If all weights are 0 no interval matches and
// the final return gives kind 0.
int32_t SND_PickWhizbyKind() {
  const float r = RandomFloat() * g_whizby.kindWeightTotal;
  float previous = 0.0f;
  for (int32_t i = 0; i < SND_WHIZBY_KINDS; ++i) {
    if (previous <= r && r < g_whizby.kindWeight[i]) return i;
    previous = g_whizby.kindWeight[i];
  }
  return 0;
}

// With the start-up radii and offset, kind 1 gives 5 + 10 + random * 20, so it starts at 15. Kinds
// other than 1 and 2 use the near band.
float SND_GetWhizbyDistance(int32_t kind) {
  float lo = 0.0f, hi = g_whizby.radius[0];
  if (kind == 1) {
    lo = g_whizby.radius[0];
    hi = g_whizby.radius[1];
  } else if (kind == 2) {
    lo = g_whizby.radius[1];
    hi = g_whizby.radius[2];
  }
  return g_whizby.offset + lo + RandomFloat() * (hi - lo);
}

// Takes the offset off again, then interpolates between the band's edge values. With the start-up
// set, kind 0 at distance 10 has d = 5 and gives 400 + 200 * 5 / 10 = 500. Other kinds than 0 and
// 1 give the far value at every distance.
float SND_GetWhizbyValue(int32_t kind, float distance) {
  const float d = distance - g_whizby.offset;
  const float* r = g_whizby.radius;
  const float* b = g_whizby.bandValue;
  float v = b[2];
  if (kind == 0) {
    // A band of zero width takes its inner edge value, which avoids dividing by zero.
    v = r[0] != 0.0f ? b[0] + (b[1] - b[0]) * d / r[0] : b[0];
  } else if (kind == 1) {
    const float span = r[1] - r[0];
    v = span != 0.0f ? b[1] + (b[2] - b[1]) * (d - r[0]) / span : b[1];
  }
  return v > 0.0f ? v : 0.0f;
}

int32_t SND_DrawWhizbyEntry(int32_t table) {
  if (!validKind(table) || g_whizby.tableSize[table] <= 0) return -1;
  int32_t& remaining = g_whizby.tableRemaining[table];
  if (remaining <= 0) remaining = g_whizby.tableSize[table];
  uint8_t* entries = g_whizby.table[table];
  const int32_t k = RandomIntRange(0, remaining);
  const uint8_t picked = entries[k];
  // Swapping the pick behind the remaining part keeps the table a permutation, so a new round only
  // has to reset the count. From 0, 1, 2 with k = 0 the table becomes 2, 1, 0 with two remaining.
  // The first draw of a round may equal the last of the round before.
  entries[k] = entries[remaining - 1];
  entries[remaining - 1] = picked;
  --remaining;
  return picked;
}

// Radii 3, band values 3, offset 1, weights 3, total 1 and sizes 3 make fourteen; a field added
// among them changes the save layout.
static_assert(offsetof(SndWhizbyParams, tableRemaining) == 14 * 4, "the save keeps the first fourteen words");

void SND_ArchiveWhizbyParams(MemFile* file) {
  file->byteFunc(file, 14 * 4, &g_whizby);
  // A save leaves the rounds in progress alone.
  if (MemFile_IsWriting(file)) return;
  // Must come before resetTables, which uses the sizes as loop bounds.
  for (int32_t& n : g_whizby.tableSize) n = clampSize(n);
  resetTables();
}
