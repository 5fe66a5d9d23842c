// Input: arbitrary bytes stored in a memory file as a level save stores
// them, restored as the stage remap table of a small map of stages, the
// occlusion-query records and the sun's state, then a stream of lookups at
// points taken from the rest of the input.
//
// Whatever the bytes, the restored table holds only entries naming stages
// of the map, none twice, packed at the front; every lookup gives a stage
// of the map and a record for it; every restored query record holds flags
// of 0 or 1, a visibility between 0 and 1 and a position only with a
// finite vector, with nothing cached of an earlier read; the sun's query
// index is its own record or none, and its fades are fractions.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/error.h"
#include "core/memory/memfile.h"
#include "fuzz_engine.h"
#include "fuzz_save.h"
#include "renderer/back/model/r_stages.h"
#include "renderer/back/model/stage_fixture.h"
#include "renderer/back/post/r_occlusion_queries.h"
#include "renderer/back/post/r_sun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzEngine_StartOnce();
  if (size > 4096) return 0;
  const uint32_t stageCount = size ? data[0] % 12 : 0;
  StageFixture::install(stageCount);

  std::vector<uint8_t> file = FuzzSave_Image(size > 1 ? data + 1 : data, size > 1 ? size - 1 : 0, false);
  MemFile f;
  try {
    MemFile_InitForReading(&f, file.size(), file.data(), false);
    R_ArchiveStageRemaps(&f);
    R_LoadOcclusionQueries(&f);
    R_LoadSunState(&f);
  } catch (const ComErrorUnwind&) {
    Com_ResetErrorState();
  }
  MemFile_Reset();

  bool gap = false;
  const GfxStageRemapTable* t = R_GetStageRemaps();
  for (int32_t i = 0; i < R_MAX_STAGE_REMAPS; ++i) {
    const GfxStageRemap& e = t->entries[i];
    if (e.from == 0) {
      gap = true;
      continue;
    }
    FuzzCheck(!gap);
    FuzzCheck(e.from < stageCount && e.to < stageCount);
    for (int32_t j = 0; j < i; ++j) FuzzCheck(t->entries[j].from != e.from);
  }

  for (int32_t i = 0; i < R_OCCLUSION_QUERY_COUNT; ++i) {
    GfxOcclusionQueryRecord q;
    FuzzCheck(R_GetOcclusionQueryRecord(uint16_t(i), &q));
    FuzzCheck(q.inUse <= 1 && q.resultInvalid <= 1 && q.isPoint <= 1 && q.hasPosition <= 1);
    FuzzCheck(q.visibility >= 0.0f && q.visibility <= 1.0f);
    if (q.hasPosition)
      for (float v : q.vector) FuzzCheck(std::isfinite(v));
    FuzzCheck(q.readCursor == 0);
  }
  const GfxSunFlareState sun = R_GetSunState();
  FuzzCheck(sun.queryIndex == R_SUN_OCCLUSION_QUERY || sun.queryIndex == R_OCCLUSION_QUERY_NONE);
  FuzzCheck(!R_IsSunQueryAllocated() || sun.queryIndex == R_SUN_OCCLUSION_QUERY);
  for (float v : {sun.flareFade, sun.blindFade, sun.glareFade, sun.visibility}) FuzzCheck(v >= 0.0f && v <= 1.0f);
  FuzzCheck(sun.cosine >= -1.0f && sun.cosine <= 1.0f);

  for (size_t at = 1; at + 12 <= size; at += 12) {
    float p[3];
    std::memcpy(p, data + at, sizeof(p));
    const uint32_t stage = R_GetRemappedStage(p);
    FuzzCheck(stage == 0 || stage < stageCount);
    GfxStageAtPoint out;
    R_GetStageAtPoint(&out, p);
    FuzzCheck(out.valid == (stageCount ? 1u : 0u));
    FuzzCheck(stageCount == 0 || R_GetStageRecord(stage) != nullptr);
  }
  R_SetStageHooks(nullptr);
  return 0;
}
