// Input: the first byte picks the form. Bit 0 set: the rest are the bytes
// of a saved rumble block read back. Else, for the level's rumble
// registration of one registered rumble: with bit 1 set the rest follow
// "RUMBLEGRAPHFILE" as the graph of a fixed info file; otherwise the rest
// are an info text and a graph text split at the first zero byte.
//
// A malformed file ends the map with the engine's recoverable error; what
// the registration kept holds at most 16 knots per graph. A refused save
// stores nothing; one taken points every running record at the rumble
// table with its source inside the entities.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cgame/cg_hudstate.h"
#include "cgame/cg_public.h"
#include "cgame/cg_start.h"
#include "cgame/hud/cg_rumble.h"
#include "core/com_assets.h"
#include "core/error.h"
#include "core/memory/memfile.h"
#include "fuzz_engine.h"
#include "fuzz_save.h"
#include "script/scr_stringlist.h"

namespace {

std::string infoText, graphText;

char* readRawFile(const char* name, char* buffer, int32_t size) {
  const std::string* text = nullptr;
  if (std::strcmp(name, "rumble/fuzz") == 0) text = &infoText;
  if (std::strcmp(name, "rumble/fuzz_graph") == 0) text = &graphText;
  if (!text || int32_t(text->size()) >= size) return nullptr;
  std::memcpy(buffer, text->c_str(), text->size() + 1);
  return buffer;
}

void registration(const uint8_t* data, size_t size, bool graphOnly) {
  const std::string rest(reinterpret_cast<const char*>(data), size);
  if (graphOnly) {
    infoText = "RUMBLE\\duration\\1\\lowRumbleFile\\fuzz_graph\\highRumbleFile\\fuzz_graph";
    graphText = "RUMBLEGRAPHFILE" + rest.substr(0, rest.find('\0'));
  } else {
    const size_t split = rest.find('\0');
    infoText = rest.substr(0, split);
    graphText = split == std::string::npos ? std::string() : rest.substr(split + 1);
    graphText = graphText.substr(0, graphText.find('\0'));
  }
  // The configstring's text lives in the script strings; each input starts
  // from an empty table, as a level load does.
  ScrString_Init();
  CG_SetConfigstring(CG_CS_RUMBLES + 1, "fuzz");
  try {
    CG_RegisterRumbles(0);
  } catch (const ComErrorUnwind&) {
    Com_ResetErrorState();
  }
  for (const RumbleGraph& g : CG_GetRumbleBlock(0)->graphs) FuzzCheck(g.knotCount <= CG_RUMBLE_GRAPH_KNOTS);
}

void savedBlock(const uint8_t* data, size_t size) {
  CgRumbleBlock* block = CG_GetRumbleBlock(0);
  for (ActiveRumble& r : block->records) r = ActiveRumble{nullptr, -1, 0, 0, 0, 0, {}, 0, {}};
  std::vector<uint8_t> file = FuzzSave_Image(data, size);
  MemFile f;
  try {
    MemFile_InitForReading(&f, file.size(), file.data(), false);
    CG_ArchiveRumbles(0, &f);
  } catch (const ComErrorUnwind&) {
    Com_ResetErrorState();
  }
  MemFile_Reset();
  for (const ActiveRumble& r : block->records) {
    if (!r.info) continue;
    FuzzCheck(r.info >= block->rumbles && r.info < block->rumbles + CG_RUMBLE_SLOTS);
    FuzzCheck(r.sourceKind == CG_RUMBLE_SOURCE_POINT || r.entityNum < 4000);
  }
  CG_UpdateRumble(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzEngine_StartOnce();
  static const bool hooked = [] {
    ComAssetHooks hooks = Com_GetAssetHooks();
    hooks.readRawFile = readRawFile;
    Com_SetAssetHooks(hooks);
    return true;
  }();
  (void)hooked;
  if (size < 1 || size > 8192) return 0;
  if (data[0] & 1)
    savedBlock(data + 1, size - 1);
  else
    registration(data + 1, size - 1, (data[0] & 2) != 0);
  return 0;
}
