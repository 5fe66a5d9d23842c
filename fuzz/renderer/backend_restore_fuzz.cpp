// Input: arbitrary bytes stored in a memory file as a level save stores
// them, restored as the stage remap table of a small map of stages, then
// a stream of lookups at points taken from the rest of the input.
//
// Whatever the bytes, the restored table holds only entries naming stages
// of the map, none twice, packed at the front; every lookup gives a stage
// of the map and a record for it.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/error.h"
#include "core/memory/memfile.h"
#include "fuzz_engine.h"
#include "fuzz_save.h"
#include "renderer/back/model/r_stages.h"
#include "renderer/back/model/stage_fixture.h"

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
