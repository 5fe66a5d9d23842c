// Input: one byte choosing the scene whose level save is damaged, one byte
// of flags (bit 0: cut the save short at the last patch's offset), then
// patches of five bytes each: a u32 offset into the save's bytes (taken
// modulo their count) and a byte XORed there. The seeds (tools/mkcorpus)
// aim patches at the save's record, counts, links and lists.
//
// Each scene is built once: a server world with a floor, stacked boxes, a
// stance and a model proxy (the game rebuilds those through the restore
// hook), saved in both phases. Every input is loaded as a level load does
// (phase 1, the owners rebuild their collision, phase 2). A damaged save
// must either load into a world that steps, or be refused through the
// engine's recoverable error as an invalid save (or, read past its end, as
// a corrupted file by the memory file); never crash or overrun.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "anim/xmodel.h"
#include "anim/xmodel_fields.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/memory/memfile.h"
#include "fuzz_engine.h"
#include "fuzz_save.h"
#include "physics/engine/phys_collision.h"
#include "physics/engine/phys_local.h"
#include "physics/engine/phys_save.h"
#include "physics/engine/phys_world.h"

namespace {

constexpr PhysWorldId W = PHYS_ID_SERVER;
constexpr int32_t SCENE_COUNT = 3;
constexpr float HALF = 8.0f;
constexpr float ZERO[3] = {0.0f, 0.0f, 0.0f};
constexpr float IDENTITY[4] = {0.0f, 0.0f, 0.0f, 1.0f};
constexpr float STANCE_AT[3] = {22.0f, 0.0f, 0.0f};
constexpr float MODEL_AT[3] = {-17.0f, 0.0f, 0.0f};

alignas(16) XModel proxyModel;
PhysPreset boxPreset;

struct Scene {
  int32_t boxes;
  bool proxies;
};
constexpr Scene SCENES[SCENE_COUNT] = {{0, false}, {3, false}, {1, true}};

struct Built {
  std::vector<uint8_t> raw;  // the bytes the phases wrote
  std::vector<PhysObjHandle> boxes;
};
Built built[SCENE_COUNT];

void floorOn() {
  const PhysBounds b = {{0, 0, -16.0f}, {512.0f, 512.0f, 16.0f}};
  Phys_ObjAddBox(W, Phys_GetGroundBody(W), &b, false);
}

void setStance() { Phys_EntityObjSetStance(W, 5, STANCE_AT, ZERO, 1, 0xFFFFFFFFu, 0x2000000u); }
void setModel() {
  Phys_EntityObjSetModel(W, 6, MODEL_AT, IDENTITY, ZERO, ZERO, &proxyModel, 0xFFFFFFFFu, 0x2000000u);
}
void rebuildProxy(PhysWorldId, int32_t entity) {
  if (entity == 5) setStance();
  if (entity == 6) setModel();
}

// The memory file's logical bytes: read back one at a time to its end.
std::vector<uint8_t> logicalBytes(std::vector<uint8_t> file) {
  std::vector<uint8_t> out;
  MemFile f;
  MemFile_InitForReading(&f, file.size(), file.data(), false);
  try {
    for (;;) {
      uint8_t b;
      MemFile_ReadData(&f, 1, &b);
      out.push_back(b);
    }
  } catch (const ComErrorUnwind&) {
    Com_ResetErrorState();
  }
  MemFile_Reset();
  return out;
}

void buildScene(int32_t index) {
  const Scene& s = SCENES[index];
  Phys_CreateServerWorld();
  floorOn();
  Built& b = built[index];
  for (int32_t i = 0; i < s.boxes; ++i) {
    const float at[3] = {0.5f * static_cast<float>(i), 0.0f, HALF + 2 * HALF * static_cast<float>(i) + 0.2f};
    const PhysObjHandle h = Phys_ObjCreate(W, at, IDENTITY, ZERO, &boxPreset);
    const PhysBounds box = {{0, 0, 0}, {HALF, HALF, HALF}};
    Phys_ObjAddBox(W, h, &box, false);
    b.boxes.push_back(h);
  }
  if (s.proxies) {
    setStance();
    setModel();
  }
  for (int i = 0; i < 10; ++i) Phys_RunFrame(W, 0.05f / 3.0f);
  std::vector<uint8_t> storage(1 << 22);
  MemFile f;
  MemFile_InitForWriting(&f, storage.size(), storage.data(), true, false);
  Phys_SaveRestorePhase1(&f);
  Phys_SaveRestorePhase2(&f);
  MemFile_StartSegment(&f, -1);
  storage.resize(f.size);
  b.raw = logicalBytes(storage);
}

void start() {
  FuzzEngine_Start();
  Dvar_Init();
  Phys_Init();
  std::memset(&proxyModel, 0, sizeof(proxyModel));
  XModelWriteField(&proxyModel, XMODEL_BOUNDS_OFFSET, XModelBounds{{0, 0, 10}, {10, 10, 10}});
  std::memset(&boxPreset, 0, sizeof(boxPreset));
  boxPreset.mass = 10.0f;
  boxPreset.friction = 0.5f;
  boxPreset.contents = 0xFFFFFFFFu;
  boxPreset.bulletForceScale = 1.0f;
  for (int32_t i = 0; i < SCENE_COUNT; ++i) buildScene(i);
  Phys_SetEntityRestoreHook(rebuildProxy);
}

// What a level load does with the file: phase 1, the owners' collision,
// phase 2.
void load(std::vector<uint8_t>& file, const Built& b) {
  MemFile f;
  MemFile_InitForReading(&f, file.size(), file.data(), false);
  Phys_SaveRestorePhase1(&f);
  floorOn();
  for (PhysObjHandle h : b.boxes) {
    const PhysBounds box = {{0, 0, 0}, {HALF, HALF, HALF}};
    Phys_ObjAddBox(W, h, &box, true);
  }
  Phys_SaveRestorePhase2(&f);
  MemFile_MoveToSegment(&f, -1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = false;
  if (!started) {
    start();
    started = true;
  }
  if (size < 2) return 0;
  const Built& b = built[data[0] % SCENE_COUNT];
  std::vector<uint8_t> raw = b.raw;
  FuzzSave_Mutate(&raw, data, size, 2, data[1] & 1);
  std::vector<uint8_t> file = FuzzSave_Image(raw.data(), raw.size());
  try {
    load(file, b);
  } catch (const ComErrorUnwind& e) {
    const std::string text = Com_GetErrorText();
    Com_ResetErrorState();
    MemFile_Reset();
    // Refused as invalid by physics, or as cut short by the memory file.
    const bool invalid = text.find("Savegame is invalid") != std::string::npos;
    const bool cutShort = text == "Trying to read corrupted file" || text == "MENU_SAVEDATA_CORRUPTED";
    if (e.code != ERR_DROP || !(invalid || cutShort)) std::abort();
    // The refused load left the world unlocked and between no phases.
    if (Phys_IsLoadBetweenPhases()) std::abort();
    return 0;
  }
  // An accepted save steps.
  for (int i = 0; i < 3; ++i) Phys_RunFrame(W, 0.05f / 3.0f);
  return 0;
}
