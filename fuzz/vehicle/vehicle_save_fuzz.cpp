// Input: one byte of flags (bit 0: cut the section short at the last
// patch's offset), then patches of five bytes each: a u32 offset into the
// vehicle section's plain bytes (taken modulo their count) and a byte
// XORed there.
//
// The section is built once as the level save writes it for a level of two
// vehicles, a car and a helicopter, whose definitions stand in the vehicle
// configstrings: for each of the 64 slots an in-use word, and for a slot in
// use its record (entity reference, no strings, no track segment), its
// definition name and its physics flag. Every input is laid over the same
// two vehicles. A damaged section must either load into records whose
// drive mode, definition and entity the frame can use, or be refused
// through the save error (the fatal exit) or the memory file's recoverable
// error; never crash or overrun.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/memory/memfile.h"
#include "database/db_access.h"
#include "database/db_link.h"
#include "database/db_lookup.h"
#include "database/db_zone.h"
#include "database/records/db_records.h"
#include "fuzz_engine.h"
#include "fuzz_save.h"
#include "fuzz_vehicle_defs.h"
#include "game/g_entity.h"
#include "game/g_models.h"
#include "game/g_public.h"
#include "game/g_save.h"
#include "physics/engine/phys_world.h"
#include "platform/shim/win32/process.h"
#include "script/scr_stringlist.h"
#include "vehicle/veh_local.h"
#include "vehicle/veh_path.h"
#include "vehicle/veh_public.h"

namespace {

constexpr int32_t SLOTS_USED = 2;
const char* const DEF_NAMES[SLOTS_USED] = {"fuzzcar", "fuzzheli"};
constexpr int32_t DEF_TYPES[SLOTS_USED] = {VEH_TYPE_CAR, VEH_TYPE_HELICOPTER};

std::map<int32_t, std::string> configstrings;
VehicleDef defs[SLOTS_USED];
Vehicle original[SLOTS_USED];
GameEntity* entities[SLOTS_USED];
std::vector<uint8_t> section;

template <typename T>
void append(const T& value) {
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&value);
  section.insert(section.end(), b, b + sizeof(T));
}

void linkDefinitions() { FuzzLinkVehicleDefinitions("fuzz_vehicles", defs, DEF_NAMES, DEF_TYPES, SLOTS_USED); }

void build() {
  FuzzEngine_Start();
  Dvar_Init();
  Phys_Init();
  Phys_CreateServerWorld();
  ScrString_Init();
  linkDefinitions();
  static GServerHooks server{};
  server.getConfigstring = [](int32_t index, char* buffer, int32_t size) {
    const auto it = configstrings.find(index);
    std::snprintf(buffer, static_cast<size_t>(size), "%s", it != configstrings.end() ? it->second.c_str() : "");
  };
  server.setConfigstring = [](int32_t index, const char* text) { configstrings[index] = text; };
  G_SetServerHooks(&server);
  G_InitEntities();
  G_ResetModels();
  VEH_InstallGameHooks();
  for (int32_t i = 0; i < SLOTS_USED; ++i) configstrings[VEH_CS_VEHICLES + 1 + i] = DEF_NAMES[i];
  VEH_RestoreDefs();
  for (int32_t i = 0; i < SLOTS_USED; ++i) {
    if (!VEH_GetVehicleDef(1 + i)) std::abort();
    GameEntity* ent = G_Spawn();
    Vehicle& veh = veh_module.vehicles[i];
    std::memset(static_cast<void*>(&veh), 0, sizeof(veh));
    veh.ent = ent;
    veh.defIndex = 1 + i;
    veh.stopNode = veh.waitNode = -1;
    veh.turretTargetEnt = VEH_NO_ENTITY;
    for (int32_t& b : veh.tagBones) b = -1;
    for (int32_t& b : veh.flashTagBones) b = -1;
    for (int32_t& b : veh.wheelTagBones) b = -1;
    VehPathPos_Reset(VEH_GetPathPos(&veh));
    veh.moveMode = i == 0 ? VEH_MODE_PATH_DRIVE : VEH_MODE_GOAL;
    veh.speed = 100.0f;
    ent->vehicle = &veh;
    entities[i] = ent;
    std::memcpy(&original[i], &veh, sizeof(veh));
  }
  // The section's plain bytes as the writer lays them out: the entity
  // pointer becomes its number + 1, every other converted field is empty.
  for (int32_t slot = 0; slot < VEH_MAX_VEHICLES; ++slot) {
    const uint32_t inUse = slot < SLOTS_USED ? 1 : 0;
    append(inUse);
    if (!inUse) continue;
    Vehicle copy;
    std::memcpy(&copy, &original[slot], sizeof(copy));
    const uint64_t number = uint64_t{entities[slot]->number} + 1;
    std::memcpy(&copy.ent, &number, sizeof(number));
    section.insert(section.end(), reinterpret_cast<const uint8_t*>(&copy),
                   reinterpret_cast<const uint8_t*>(&copy) + sizeof(copy));
    const uint8_t length = static_cast<uint8_t>(std::strlen(DEF_NAMES[slot]));
    append(length);
    section.insert(section.end(), DEF_NAMES[slot], DEF_NAMES[slot] + length);
    append(uint8_t{0});
  }
  ShimProcess_SetExitThrows(true);
}

// The spawned level again: each slot as the map made it.
void resetSlots() {
  for (int32_t i = 0; i < SLOTS_USED; ++i) {
    Vehicle& veh = veh_module.vehicles[i];
    G_ReleaseSavedFields(VEH_SaveFieldList(), &veh);
    std::memcpy(&veh, &original[i], sizeof(veh));
    entities[i]->vehicle = &veh;
  }
}

void checkLoaded() {
  for (int32_t i = 0; i < SLOTS_USED; ++i) {
    const Vehicle& veh = veh_module.vehicles[i];
    FuzzCheck(veh.ent == entities[i]);
    FuzzCheck(veh.moveMode < VEH_MODE_COUNT);
    FuzzCheck(VEH_GetVehicleDef(veh.defIndex) != nullptr);
    FuzzCheck(veh.physVehicle == nullptr);
    FuzzCheck(veh.heliControl.entity == nullptr);
    const VehiclePathPos* pos = reinterpret_cast<const VehiclePathPos*>(veh.pathPos);
    FuzzCheck(pos->node == -1);
    FuzzCheck(veh.turretTargetEnt == VEH_NO_ENTITY ||
              (veh.turretTargetEnt >= 0 && veh.turretTargetEnt < static_cast<int32_t>(ENTITYNUM_WORLD)));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = false;
  if (!started) {
    build();
    started = true;
  }
  std::vector<uint8_t> bytes = section;
  if (size >= 1) FuzzSave_Mutate(&bytes, data, size, 1, data[0] & 1);
  resetSlots();
  std::vector<uint8_t> file = FuzzSave_Image(bytes.data(), bytes.size());
  try {
    MemFile f;
    MemFile_InitForReading(&f, file.size(), file.data(), false);
    VEH_RestoreVehicles(&f);
    MemFile_MoveToSegment(&f, -1);
    checkLoaded();
  } catch (const ComErrorUnwind&) {
    Com_ResetErrorState();
    MemFile_Reset();
  } catch (const ShimProcessExit&) {
    Com_ResetErrorState();
    Sys_ClearThreadsSuspendedForTest();
    MemFile_Reset();
  }
  return 0;
}
