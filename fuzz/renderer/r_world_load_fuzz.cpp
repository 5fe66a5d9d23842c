// Loads a renderer world ("gfx_map") from fuzzed bytes through the asset
// database and R_LoadWorld, then looks up points and walks the cells from
// them. Every input ends in a loaded world that is walked without a fault
// or in the engine's error (a refused world or zone), never in a crash or
// an overrun; once the zone is unloaded no world is left.
//
// Input: a mode byte. Bit 0 clear: one of the grid worlds of
// TestWorld_WriteMapZone (bits 1-2 pick the shape), damaged by up to 32
// writes (a 24-bit offset, a width byte, a 32-bit value) into its stored
// fast file. Bit 0 set: a 16-bit length and that many bytes, the whole
// fast file. Then the walks: for each, a dvar byte ("r_skipPvs",
// "r_singleCell", "r_portalWalkLimit"), a point (three 16-bit coordinates
// over the grid, or with the byte's top bit three raw floats) looked up and
// walked from, and a turn.
//
// Seeds: q7_mkcorpus writes the grid worlds' files whole and a few damage
// lists.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_db_thread.h"
#include "fuzz_engine.h"
#include "fuzz_reader.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/memory/physmem.h"
#include "core/memory/scratch_stack.h"
#include "database/db_access.h"
#include "database/db_asset_types.h"
#include "database/db_entries.h"
#include "database/db_file.h"
#include "database/db_lookup.h"
#include "database/db_zone.h"
#include "platform/shim/win32/process.h"
#include "platform/shim/win32/window.h"
#include "platform/win/sys_window.h"
#include "renderer/back/material/r_material.h"
#include "renderer/device/r_init.h"
#include "renderer/front/r_frustum.h"
#include "renderer/front/r_portal.h"
#include "renderer/front/r_view.h"
#include "renderer/front/r_workers.h"
#include "renderer/front/r_world.h"
#include "renderer/r_public.h"
#include "script/scr_stringlist.h"
#include "test_world.h"
#include "test_world_fuzz.h"
#include "test_world_map.h"

namespace {

const std::vector<uint8_t>& builtZone(uint32_t which) {
  static std::vector<uint8_t> zones[TEST_WORLD_FUZZ_SHAPES];
  std::vector<uint8_t>& z = zones[which % TEST_WORLD_FUZZ_SHAPES];
  if (z.empty()) z = TestWorld_WriteMapZone(TestWorldFuzz_LoadShape(which), "fuzz", TEST_WORLD_FUZZ_MAP);
  return z;
}

// The material code's view of the database, as the database's start-up
// installs it.
const RMaterialAssets MATERIAL_ASSETS{
    DB_FindAssetData, DB_ForEachAssetData,
    DB_GetMaterialAtIndex, DB_GetMaterialIndex, [] { return false; }};

// The renderer's world lookup, as the database's start-up installs it.
constexpr RWorldSource WORLDS{[](const char* name) {
  return static_cast<const GfxMap*>(DB_FindAssetHeader(ASSET_TYPE_GFX_MAP, name, false).data);
}};

void start() {
  FuzzEngine_Start();
  ShimProcess_SetExitThrows(true);
  ScrString_Init();
  if (!Dvar_IsInitialized()) Dvar_Init();
  if (!ShimWnd_IsClassRegistered(MAIN_WINDOW_CLASS)) Sys_RegisterWindowClass();
  static const RendererStartParms parms{
      0, {1, 1, 4032, 3999, 3998, 18, 154}, "code_post_gfx", "ui", "common", R_DISPLAYMODE_WINDOWED,
      DVAR_SAVED | DVAR_LATCHED};
  R_SetStartParms(&parms);
  Dvar_SetIntByName("r_displayMode", R_DISPLAYMODE_WINDOWED);
  Dvar_SetStringByName("r_customMode", "64x64");
  VidConfig vid{};
  R_InitRenderer(&vid);
  TestWorldFuzz_RegisterDvars();
  R_InitWorkerCmdQueues();
  PMem_Init();
  ScratchStack_Init();
  DB_InitPools();
  DB_InitZones();
  R_SetMaterialAssets(&MATERIAL_ASSETS);
  R_SetWorldSource(&WORLDS);
}

// Looks the point up and walks the cells from it, facing along the turn.
void walkFrom(const float (&eye)[3], float turn) {
  const int32_t cell = R_CellForPoint(eye);
  const GfxWorldFront* w = R_GetWorld();
  FuzzCheck(cell >= -1 && (cell < 0 || static_cast<uint32_t>(cell) < w->cellCount));
  RefDef refdef{};
  refdef.width = 640;
  refdef.height = 480;
  refdef.view.tanHalfFovX = 1.0f;
  refdef.view.tanHalfFovY = 0.75f;
  std::memcpy(refdef.view.origin, eye, sizeof(eye));
  const float axis[3][3] = {{std::cos(turn), std::sin(turn), 0}, {-std::sin(turn), std::cos(turn), 0}, {0, 0, 1}};
  std::memcpy(refdef.view.axis, axis, sizeof(axis));
  GfxViewParms view{};
  R_BuildViewParms(&refdef, &view);
  R_SetupViewFrustum(&view, 0);
  R_SetupViewPlanes(&view);
  R_WalkCellsFromView(view.origin, 0);
  R_WaitAllWorkerCmds();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static uint64_t pmemStart = (start(), PMem_GetSideInfo(0, 0).position);
  DB_InitBlockInflate();
  FuzzReader in{data, size};
  const uint32_t mode = in.byte();
  std::vector<uint8_t> bytes;
  if (mode & 1) {
    const size_t length = in.u16();
    const size_t take = std::min(length, size - in.at);
    bytes.assign(data + in.at, data + in.at + take);
    in.at += take;
  } else {
    bytes = builtZone(mode >> 1);
    const uint32_t writes = in.byte() % 33;
    for (uint32_t k = 0; k < writes && in.more(); ++k) {
      const uint32_t low = in.u16();
      const size_t offset = (low | in.byte() << 16) % bytes.size();
      const uint32_t width = 1u << (in.byte() % 3);
      const uint32_t value = in.u32();
      for (uint32_t b = 0; b < width && offset + b < bytes.size(); ++b)
        bytes[offset + b] = static_cast<uint8_t>(value >> (8 * b));
    }
  }
  // A buffer of exactly the file's size, so reads past it show.
  std::vector<uint8_t> exact(bytes);
  XZoneFile file{};
  file.fd = -1;
  file.memory = exact.data();
  file.memoryLength = exact.size();
  std::strcpy(file.name, "fuzz");
  uint16_t zone = 0;
  FuzzDatabaseThread::get().run([&] {
    try {
      zone = DB_LoadZoneFile(&file, DB_ZONE_LEVEL);
    } catch (const ComErrorUnwind&) {
      Com_ResetErrorState();
    } catch (const ShimProcessExit&) {
      // A damaged fast file ends the process from the database thread;
      // the next input starts as a fresh one.
      Com_ResetErrorState();
      Sys_ClearThreadsSuspendedForTest();
    }
  });
  DB_EndExclusive();
  if (zone) {
    bool loaded = false;
    try {
      R_LoadWorld(TEST_WORLD_FUZZ_MAP, nullptr);
      loaded = R_GetWorld() != nullptr;
    } catch (const ComErrorUnwind&) {
      Com_ResetErrorState();
      // A refused world is never left to walk.
      FuzzCheck(R_GetWorld() == nullptr);
    }
    for (int32_t walk = 0; loaded && walk < 4 && in.more(); ++walk) {
      const uint32_t dvars = in.byte();
      Dvar_SetBoolByName("r_skipPvs", dvars & 1);
      Dvar_SetBoolByName("r_singleCell", dvars & 2);
      Dvar_SetIntByName("r_portalWalkLimit", static_cast<int32_t>((dvars >> 2) & 7));
      float eye[3];
      for (float& c : eye) {
        if (dvars & 0x80) {
          c = in.bits();
          if (!std::isfinite(c)) c = 0.0f;
        } else {
          c = static_cast<float>(static_cast<int16_t>(in.u16())) * 0.05f;
        }
      }
      walkFrom(eye, static_cast<float>(in.u16()) * 0.0001f);
    }
    Dvar_SetBoolByName("r_skipPvs", false);
    Dvar_SetBoolByName("r_singleCell", false);
    Dvar_SetIntByName("r_portalWalkLimit", 0);
  }
  DB_UnloadZoneFile(zone ? zone : DB_FindZoneRecord("fuzz"));
  // The world went with its asset.
  FuzzCheck(R_GetWorld() == nullptr);
  FuzzCheck(DB_GetZoneCount() == 0);
  FuzzCheck(DB_GetFreeEntryCount() == XASSET_ENTRY_POOL_SIZE - 1);
  FuzzCheck(PMem_GetSideInfo(0, 0).position == pmemStart);
  return 0;
}
