// Input: the logical bytes of a memory file holding a level's body as the
// level save writes it (level time, model table, per-node records, node groups, the
// threat-bias block, the badplace table, the corpse slots), read onto a
// level without path nodes or corpses. A good seed is the body of such a level with two threat-bias
// groups and an arc badplace (tools/mkcorpus).
//
// The body is either restored with every value in range (a level time of 0
// or more, at most 16 threat-bias groups with their names, badplaces of the
// known kinds with their names, no node group on a level without nodes, no
// corpse slot kept without its corpse), or
// refused through the engine's recoverable error as the save error or a
// corrupted file; never a crash or an overrun.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/memory/memfile.h"
#include "fuzz_engine.h"
#include "fuzz_save.h"
#include "game/ai/badplace.h"
#include "game/ai/corpse.h"
#include "game/ai/path_links.h"
#include "game/ai/threat_bias.h"
#include "game/g_entity.h"
#include "game/g_models.h"
#include "game/g_save.h"
#include "script/scr_stringlist.h"

namespace {

void checkRestored(int32_t levelTime) {
  if (levelTime < 0) std::abort();
  if (Path_NodeGroupCount() != 0 || Path_DisconnectRecordsInUse() != 0) std::abort();
  const ThreatBiasGroups& groups = ThreatBias_GetGroups();
  if (groups.count < 0 || groups.count > MAX_THREAT_BIAS_GROUPS) std::abort();
  for (ScrString name : groups.names)
    if (name && !ScrString_GetText(name)) std::abort();
  for (int32_t i = 0; i < MAX_BADPLACES; ++i) {
    const BadPlace* bp = BadPlace_Get(i);
    if (bp->kind > BADPLACE_BRUSH) std::abort();
    if (bp->kind != BADPLACE_FREE && bp->name && !ScrString_GetText(bp->name)) std::abort();
    if (bp->kind == BADPLACE_BRUSH && (!bp->brush.entity || !bp->brush.entity->inUse)) std::abort();
  }
  // The level has no corpse entities: no slot may keep one.
  if (Corpse_GetLimit() < 0 || Corpse_GetLimit() > CORPSE_SLOT_COUNT || Corpse_Count() != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = false;
  if (!started) {
    FuzzEngine_Start();
    ScrString_Init();
    G_InitEntities();
    Path_ClearDisconnects();
    started = true;
  }
  ThreatBias_Init();
  BadPlace_ClearAll();
  // The body's model table registers its names: each input starts from an
  // empty model table.
  G_ResetModels();
  std::vector<uint8_t> file = FuzzSave_Image(data, size);
  try {
    MemFile f;
    MemFile_InitForReading(&f, file.size(), file.data(), false);
    const int32_t levelTime = G_ReadLevelBody(&f);
    MemFile_MoveToSegment(&f, -1);
    checkRestored(levelTime);
  } catch (const ComErrorUnwind& e) {
    const std::string text = Com_GetErrorText();
    Com_ResetErrorState();
    MemFile_Reset();
    bool saveError = false;
    for (const char* prefix : {"G_ReadLevelBody:", "G_ReadModelIndexMap:", "Path_LoadDisconnects:", "ThreatBias_Load:", "BadPlace_Load:", "Corpse_Load:", "ReadField:"})
      saveError = saveError || text.rfind(prefix, 0) == 0;
    const bool cutShort = text == "Trying to read corrupted file" || text == "MENU_SAVEDATA_CORRUPTED";
    if (e.code != ERR_DROP || !(saveError || cutShort)) {
      std::fprintf(stderr, "unexpected error %d: %s\n", e.code, text.c_str());
      std::abort();
    }
  }
  BadPlace_ClearAll();
  ThreatBias_Clear();
  return 0;
}
