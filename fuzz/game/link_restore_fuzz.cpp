// Input: a first byte whose low bit says which restore the rest feeds: 0 the
// node groups of the disconnected links (u16 count, then 6-byte groups each
// followed by its 8-byte records), 1 the badplace table (a kind byte per
// record, each live one followed by its converted record). The level is a
// fixed ring of eight nodes with three entities in use; the seeds
// (tools/mkcorpus) are a good save of each kind.
//
// Either restore takes its input or refuses it through the engine's
// recoverable error with nothing changed; either way, once the table is
// cleared, every script string the restore took is given back. A taken group restore leaves every
// record in use counted by exactly one link disconnection; a taken badplace
// restore leaves only kinds 0..2 and brush records on entities in use.
// Never a crash, a hang or an index outside the pool.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/memory/memfile.h"
#include "fuzz_engine.h"
#include "fuzz_save.h"
#include "game/ai/ai_entity.h"
#include "game/ai/badplace.h"
#include "game/ai/path_links.h"
#include "game/ai/path_node.h"
#include "game/g_entity.h"
#include "game/g_save.h"
#include "script/scr_stringlist.h"

namespace {

constexpr uint32_t NODES = 8;

struct Graph {
  PathData data{};
  PathNode nodes[NODES]{};
  PathLink links[NODES][3]{};
};

void build(Graph& g) {
  g.data.name = "fuzz_links";
  g.data.nodeCount = NODES;
  g.data.nodes = g.nodes;
  for (uint32_t i = 0; i < NODES; ++i) {
    PathNode& n = g.nodes[i];
    n.type = NODE_PATH;
    n.origin[0] = float(i) * 64.0f;
    n.overlapNodes[0] = n.overlapNodes[1] = -1;
    n.linkCount = 3;
    const uint16_t targets[3] = {uint16_t((i + 1) % NODES), uint16_t((i + NODES - 1) % NODES), uint16_t(i ? 0 : 4)};
    for (uint32_t l = 0; l < 3; ++l) g.links[i][l] = PathLink{1.0f, targets[l], 0, {0, 0}, {0, 0, 0}};
    n.links = reinterpret_cast<uint8_t*>(g.links[i]);
  }
}

bool refused(const ComErrorUnwind& e) {
  const std::string text = Com_GetErrorText();
  Com_ResetErrorState();
  MemFile_Reset();
  const bool ours = text.rfind("Path_LoadDisconnects:", 0) == 0 || text.rfind("BadPlace_Load:", 0) == 0 ||
                    text.rfind("ReadField:", 0) == 0;
  const bool cutShort = text == "Trying to read corrupted file" || text == "MENU_SAVEDATA_CORRUPTED";
  return e.code == ERR_DROP && (ours || cutShort);
}

uint32_t disconnections() {
  uint32_t total = 0;
  for (uint32_t n = 0; n < Path_NodeCount(); ++n) {
    const PathLink* links = Path_NodeLinks(Path_NodeByIndex(n));
    for (uint32_t l = 0; l < Path_NodeByIndex(n)->linkCount; ++l) total += links[l].disconnectCount;
  }
  return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Graph graph;
  static bool started = false;
  if (!started) {
    FuzzEngine_Start();
    ScrString_Init();
    G_InitEntities();
    build(graph);
    Path_SetLevelData(&graph.data);
    if (Path_GetLevelData() != &graph.data) std::abort();
    started = true;
  }
  if (size == 0) return 0;
  Path_ClearDisconnects();
  Path_ResetLinks();
  BadPlace_ClearAll();
  for (uint32_t e = 1; e <= 3; ++e) {
    GameEntity* ent = G_InitEntity(e);
    ent->box = bounds{{0, 0, 0}, {20, 20, 20}};
  }

  std::vector<uint8_t> buffer = FuzzSave_Image(data + 1, size - 1);
  const uint32_t strings = ScrString_GetCount();

  const bool groups = (data[0] & 1) == 0;
  bool taken = true;
  try {
    MemFile r;
    MemFile_InitForReading(&r, buffer.size(), buffer.data(), false);
    if (groups) Path_LoadDisconnects(&r);
    else BadPlace_Load(&r);
    MemFile_MoveToSegment(&r, -1);
  } catch (const ComErrorUnwind& e) {
    if (!refused(e)) std::abort();
    taken = false;
  }
  if (groups) {
    if (Path_NodeGroupCount() > PATH_MAX_NODE_GROUPS) std::abort();
    if (disconnections() != Path_DisconnectRecordsInUse()) std::abort();
    if (!taken && (Path_DisconnectRecordsInUse() != 0 || Path_NodeGroupCount() != 0)) std::abort();
  } else {
    for (int32_t i = 0; i < MAX_BADPLACES; ++i) {
      const BadPlace* bp = BadPlace_Get(i);
      if (bp->kind > BADPLACE_BRUSH) std::abort();
      if (!taken && bp->kind != BADPLACE_FREE) std::abort();
      if (bp->kind == BADPLACE_BRUSH && (!bp->brush.entity || !bp->brush.entity->inUse)) std::abort();
    }
  }
  BadPlace_ClearAll();
  if (ScrString_GetCount() != strings) std::abort();
  return 0;
}
