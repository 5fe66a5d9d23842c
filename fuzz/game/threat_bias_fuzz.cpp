// Input: the threat-bias block as the level save holds it (1092 bytes,
// short inputs padded with zeros; the low bit of each name's first byte says
// whether its text follows), then the texts of the names that follow, each
// ending at a zero byte, then any number of 4-byte sentient group indexes.
// The seeds (tools/mkcorpus) are a good block of two groups with indexes in
// and out of range, and a block claiming 17 groups.
//
// The load either takes the block with a group count of 0..16, or refuses it
// through the engine's recoverable error with the current block untouched;
// every group index the check accepts lies inside the count. Never a crash
// or an index outside the matrix.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/memory/memfile.h"
#include "fuzz_engine.h"
#include "game/ai/threat_bias.h"
#include "game/g_entity.h"
#include "game/g_save.h"
#include "script/scr_stringlist.h"

namespace {

constexpr size_t BLOCK = sizeof(ThreatBiasGroups);

bool refusedAsExpected(const ComErrorUnwind& e, const char* prefix) {
  const std::string text = Com_GetErrorText();
  Com_ResetErrorState();
  MemFile_Reset();
  const bool ours = text.rfind(prefix, 0) == 0 || text.rfind("ReadField:", 0) == 0;
  const bool cutShort = text == "Trying to read corrupted file" || text == "MENU_SAVEDATA_CORRUPTED";
  return e.code == ERR_DROP && (ours || cutShort);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = false;
  if (!started) {
    FuzzEngine_Start();
    ScrString_Init();
    G_InitEntities();
    started = true;
  }
  uint8_t block[BLOCK] = {};
  std::memcpy(block, data, size < BLOCK ? size : BLOCK);
  size_t at = size < BLOCK ? size : BLOCK;
  for (size_t i = 0; i < 16; ++i) {
    const uint32_t marker = block[i * 4] & 1u;
    std::memcpy(block + i * 4, &marker, 4);
  }
  std::vector<uint8_t> buffer(2 * size + 8192);
  MemFile f;
  MemFile_InitForWriting(&f, buffer.size(), buffer.data(), true, false);
  MemFile_WriteData(&f, static_cast<int32_t>(BLOCK), block);
  for (size_t i = 0; i < 16; ++i) {
    if (!block[i * 4]) continue;
    std::string text;
    while (at < size && data[at]) text.push_back(static_cast<char>(data[at++]));
    if (at < size) ++at;
    MemFile_WriteString(&f, text.c_str());
  }
  MemFile_StartSegment(&f, -1);
  buffer.resize(f.size);

  ThreatBias_Init();
  ThreatBias_Set(0, 0, 7);
  bool loaded = true;
  try {
    MemFile r;
    MemFile_InitForReading(&r, buffer.size(), buffer.data(), false);
    ThreatBias_Load(&r);
    MemFile_MoveToSegment(&r, -1);
  } catch (const ComErrorUnwind& e) {
    if (!refusedAsExpected(e, "ThreatBias_Load:")) std::abort();
    loaded = false;
  }
  const ThreatBiasGroups& g = ThreatBias_GetGroups();
  if (!loaded && (g.count != 1 || ThreatBias_Get(0, 0) != 7)) std::abort();
  if (g.count < 0 || g.count > MAX_THREAT_BIAS_GROUPS) std::abort();
  for (; at + 4 <= size; at += 4) {
    int32_t group;
    std::memcpy(&group, data + at, 4);
    try {
      ThreatBias_CheckLoadedGroup(group);
    } catch (const ComErrorUnwind& e) {
      if (!refusedAsExpected(e, "ThreatBias_CheckLoadedGroup:")) std::abort();
      continue;
    }
    if (group < 0 || group >= g.count) std::abort();
    volatile int32_t bias = ThreatBias_Get(group, group);
    (void)bias;
  }
  ThreatBias_Clear();
  return 0;
}
