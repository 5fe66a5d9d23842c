// Input: one byte of flags (bit 0: cut the section short at the last
// patch's offset), then patches of five bytes each: a u32 offset into the
// section's plain bytes (the record, then the body's save number; taken
// modulo their count) and a byte XORed there. The
// seeds (tools/mkcorpus) aim patches at the record's wheel slots, flags,
// counts, entity and model numbers and at the body's save number.
//
// The section is built once: a four-wheeled physics vehicle over the
// server world, saved as the level save writes it. Every input is loaded
// into an empty pool. A damaged section must either load into a record
// that steps (its simulation rebuilt, at most six wheels), or be refused
// through the save error (the fatal exit) or, read past its end, through
// the memory file's recoverable error, with no record taken; never crash
// or overrun.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/memory/memfile.h"
#include "database/records/db_records.h"
#include "fuzz_engine.h"
#include "fuzz_save.h"
#include "game/g_entity.h"
#include "game/g_models.h"
#include "physics/engine/phys_collision.h"
#include "physics/engine/phys_world.h"
#include "platform/shim/win32/process.h"
#include "script/scr_stringlist.h"
#include "vehicle/veh_physveh.h"

namespace {

constexpr PhysWorldId S = PHYS_ID_SERVER;
constexpr float ZERO[3] = {0.0f, 0.0f, 0.0f};
constexpr float IDENTITY[4] = {0.0f, 0.0f, 0.0f, 1.0f};
constexpr float START[3] = {0.0f, 0.0f, 20.0f};

alignas(16) XModel carModel;
alignas(8) PhysCollmap noPieces;
PhysPreset preset;
VehicleDef def;
std::vector<uint8_t> section;
PhysObjHandle body;

void setDef(size_t offset, float value) { std::memcpy(reinterpret_cast<uint8_t*>(&def) + offset, &value, 4); }

void build() {
  Dvar_Init();
  Phys_Init();
  Phys_CreateServerWorld();
  const float floorAt[3] = {0.0f, 0.0f, -16.0f};
  const PhysObjHandle floor = Phys_ObjCreate(S, floorAt, IDENTITY, ZERO, nullptr);
  const PhysBounds b = {{0, 0, 0}, {1024, 1024, 16}};
  Phys_ObjAddBox(S, floor, &b, false);
  ScrString_Init();
  G_InitEntities();
  G_ResetModels();
  carModel.name = "fuzzcar";
  carModel.physCollmap = &noPieces;
  const int32_t model = G_RegisterModel("fuzzcar", &carModel);
  preset.mass = 100.0f;
  preset.friction = 0.5f;
  def.phys.physPreset = &preset;
  const std::pair<size_t, float> values[] = {{260, 1000.0f}, {272, 5000.0f}, {284, 10.0f}, {288, 10.0f},
                                             {292, 10.0f},   {296, 4000.0f}, {300, 400.0f}, {304, 4000.0f},
                                             {308, 400.0f},  {324, 1.0f},    {328, 1.0f}};
  for (const auto& [offset, value] : values) setDef(offset, value);
  PhysVeh_InitPool();
  PhysVehicle* pv = PhysVeh_Create(START, ZERO, model, 1, &def.phys, nullptr);
  if (!pv) std::abort();
  const float wheels[4][3] = {{40, 20, 0}, {40, -20, 0}, {-40, 20, 0}, {-40, -20, 0}};
  for (int32_t w = 0; w < 4; ++w) PhysVeh_SetWheel(pv, w, wheels[w]);
  if (!PhysVeh_Setup(pv)) std::abort();
  body = pv->body;
  // The section's plain bytes: the record, then the body's save number.
  section.resize(PHYSVEH_RECORD_SIZE + 4);
  std::memcpy(section.data(), pv, PHYSVEH_RECORD_SIZE);
  const uint32_t number = Phys_ObjGetSaveNumber(S, body);
  std::memcpy(section.data() + PHYSVEH_RECORD_SIZE, &number, 4);
  // The pool forgets the record; the body stays, as a restored world keeps it.
  PhysVeh_InitPool();
  ShimProcess_SetExitThrows(true);
}

void checkLoaded(const PhysVehicle* pv) {
  // A damaged save number may name another body of the world: any body no
  // vehicle holds is one the loader may take.
  if (!pv || !pv->inUse || PhysVeh_CountInUse() != 1) std::abort();
  if (pv->body != body && Phys_ObjFromSaveNumber(S, Phys_ObjGetSaveNumber(S, pv->body)) != pv->body) std::abort();
  if (pv->sim.wheelCount < 0 || pv->sim.wheelCount > PHYSVEH_WHEEL_SLOTS) std::abort();
  if (pv->wheelsTouching < 0 || pv->wheelsTouching > PHYSVEH_WHEEL_SLOTS) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = false;
  if (!started) {
    FuzzEngine_Start();
    build();
    started = true;
  }
  std::vector<uint8_t> bytes = section;
  if (size >= 1) FuzzSave_Mutate(&bytes, data, size, 1, data[0] & 1);
  // The body back at its start, awake, for every input alike.
  Phys_ObjSetTransform(S, body, START, IDENTITY);
  Phys_ObjSetLinearVelocity(S, body, ZERO);
  Phys_ObjSetAngularVelocity(S, body, ZERO);
  Phys_ObjSetAwake(S, body, true);
  PhysVeh_InitPool();
  // The damaged bytes as the save's memory file holds them.
  std::vector<uint8_t> file = FuzzSave_Image(bytes.data(), bytes.size());
  try {
    MemFile f;
    MemFile_InitForReading(&f, file.size(), file.data(), false);
    PhysVehicle* pv = PhysVeh_Load(&f, &def.phys, nullptr);
    MemFile_MoveToSegment(&f, -1);
    checkLoaded(pv);
    uint32_t surfaces[6];
    float suspension[6];
    PhysVeh_SetAwake(pv, true);
    for (int32_t i = 0; i < 3; ++i) {
      PhysVeh_Update(pv, 1.0f / 60.0f, surfaces, suspension);
      Phys_RunFrame(S, 1.0f / 60.0f);
    }
    for (int32_t i = 0; i < 6; ++i)
      if (!(suspension[i] >= 0.0f && suspension[i] <= 1.0f)) std::abort();
  } catch (const ComErrorUnwind&) {
    Com_ResetErrorState();
    MemFile_Reset();
    if (PhysVeh_CountInUse() != 0) std::abort();
  } catch (const ShimProcessExit&) {
    Com_ResetErrorState();
    Sys_ClearThreadsSuspendedForTest();
    MemFile_Reset();
    if (PhysVeh_CountInUse() != 0) std::abort();
  }
  return 0;
}
