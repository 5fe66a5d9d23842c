// Input: a byte of flags (bit 7: keep every animation, bits 0-6: which of
// eight animation names game code references), then the text of the anim
// tree "animtrees/fuzz.atr".
//
// The tree is registered as the linker registers a tree a script names,
// its text given to the database as the raw file, and built. A text the
// grammar refuses ends in the engine's fatal error, a tree without an
// animation or with a duplicate in its recoverable one; a built tree is a
// tree: the root first, every node's children a run of later nodes whose
// parent it is, every animation game code referenced bound. Whatever the
// text, the parse gives back every script object and string it took.
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "anim/xanim.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/memory/physmem.h"
#include "core/memory/scratch_stack.h"
#include "core/text/com_parse.h"
#include "database/db_access.h"
#include "database/db_entries.h"
#include "database/db_file.h"
#include "database/db_zone.h"
#include "database/records/db_records.h"
#include "fuzz_engine.h"
#include "platform/shim/win32/process.h"
#include "script/scr_animtree.h"
#include "script/scr_load_local.h"
#include "script/scr_memorytree.h"
#include "script/scr_program.h"
#include "script/scr_stringlist.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"

namespace {

constexpr const char* TREE = "fuzz";
constexpr const char* NAMES[] = {"root", "idle", "walk", "run", "stand", "crouch", "fire", "reload"};
constexpr size_t NAME_COUNT = sizeof(NAMES) / sizeof(NAMES[0]);
constexpr size_t MAX_TEXT = 16384;

RawFile* g_raw;
std::vector<uint8_t> g_compressed;
// One leaf animation for every name: the parse, not the animations, is
// what is under test.
XAnim g_leaf;
// The sets' memory, given back after each input.
std::vector<std::vector<uint8_t>> g_blocks;

void* allocate(int32_t size) {
  g_blocks.emplace_back(static_cast<size_t>(size), 0);
  return g_blocks.back().data();
}

XAnim* bindLeaf(XAnims* anims, uint32_t index, const char*) {
  XAnimSetLeafParts(anims, index, &g_leaf);
  return &g_leaf;
}

void start() {
  FuzzEngine_Start();
  // A fatal error (the grammar's) throws, so the target can go on.
  ShimProcess_SetExitThrows(true);
  Com_InitParseSessions();
  ScrString_Init();
  Dvar_Init();
  PMem_Init();
  ScratchStack_Init();
  DB_InitPools();
  DB_InitZones();
  DB_InitBlockInflate();
  Scr_InitHunkUsers();
  Scr_InitVariables();
  Scr_Init();
  const ScrAnimTreeHooks hooks{XAnimCreateAnims, XAnimSetNodeChildren, bindLeaf, XAnimSetupSync};
  Scr_SetAnimTreeHooks(&hooks);
  // The tree's text: a raw file entry of the database, refilled per input.
  DBExclusiveScope exclusive;
  XAssetEntry* e = DB_AllocXAssetEntry(ASSET_TYPE_RAWFILE, 1);
  DB_SetAssetEntryName(e, "animtrees/fuzz.atr");
  DB_LinkEntryIntoBucket(e);
  g_raw = static_cast<RawFile*>(e->header.data);
}

void setText(const uint8_t* text, size_t size) {
  uLongf length = compressBound(static_cast<uLong>(size));
  g_compressed.resize(length);
  compress(g_compressed.data(), &length, text, static_cast<uLong>(size));
  g_raw->buffer = reinterpret_cast<char*>(g_compressed.data());
  g_raw->compressedLen = static_cast<int32_t>(length);
  g_raw->len = static_cast<int32_t>(size);
}

// A built set is a tree: node 0 the root, each parent's children a run of
// later nodes that name it as their parent, every node reached once.
void checkTree(const XAnims* set) {
  FuzzCheck(set->size >= 1);
  std::vector<uint8_t> reached(set->size, 0);
  reached[0] = 1;
  for (uint32_t i = 0; i < set->size; ++i) {
    const XAnimEntry& e = set->entries[i];
    if (e.numChildren == 0) {
      FuzzCheck(e.u.parts == &g_leaf);
      continue;
    }
    const uint32_t first = e.u.animParent.firstChild;
    FuzzCheck(first > i && first + e.numChildren <= set->size);
    for (uint32_t c = first; c < first + e.numChildren; ++c) {
      FuzzCheck(set->entries[c].parent == i && !reached[c]);
      reached[c] = 1;
    }
  }
  for (uint8_t r : reached) FuzzCheck(r == 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = (start(), true);
  (void)started;
  if (size < 1 || size > MAX_TEXT) return 0;
  const uint8_t flags = data[0];
  setText(data + 1, size - 1);

  const uint32_t objects = Scr_GetObjectCount();
  const uint32_t strings = ScrString_GetCount();
  // The animation operands of game code, chained to their names.
  uint64_t operands[NAME_COUNT] = {};
  bool built = false;
  try {
    Scr_AnimTreesBeginLoad();
    Scr_SetKeepAllAnims((flags & 0x80) != 0);
    for (size_t n = 0; n < NAME_COUNT; ++n)
      if (flags & (1u << (n % 7))) Scr_AnimLinkByName(TREE, NAMES[n], &operands[n], SCR_ANIM_USER_GAME);
    uint32_t index = 0;
    Scr_UsingTree(TREE, &index, SCR_ANIM_USER_GAME);
    Scr_LoadAnimTrees(allocate, SCR_ANIM_USER_GAME);
    built = true;
  } catch (const ComErrorUnwind&) {
    Com_ResetErrorState();
  } catch (const ShimProcessExit&) {
    Com_ResetErrorState();
  }
  if (built) {
    const XAnims* set = Scr_FindAnimTree(TREE);
    if (set) checkTree(set);
    // Every referenced animation is bound: its operand holds its node.
    for (size_t n = 0; n < NAME_COUNT; ++n) {
      if (!(flags & (1u << (n % 7)))) continue;
      FuzzCheck(set != nullptr);
      const uint32_t node = static_cast<uint32_t>(operands[n] & 0xFFFF);
      FuzzCheck(node < set->size);
    }
  }
  Scr_FreeAnimTrees();
  Scr_AnimTreesShutdown();
  Scr_SetKeepAllAnims(false);
  Scr_SetAnimTreeHooks(nullptr);
  {
    const ScrAnimTreeHooks hooks{XAnimCreateAnims, XAnimSetNodeChildren, bindLeaf, XAnimSetupSync};
    Scr_SetAnimTreeHooks(&hooks);
  }
  g_blocks.clear();
  FuzzCheck(Scr_GetObjectCount() == objects);
  FuzzCheck(ScrString_GetCount() == strings);
  FuzzCheck(Com_GetParseSessionDepth() == 0);
  return 0;
}
