// Loads arbitrary bytes as a fast file through the engine's zone loader:
// every input must end in a loaded zone or the engine's error, never in a
// crash, an overrun or a leak, and the database, the stream and physical
// memory must be as before once the zone is unloaded. A zone that loads
// has its raw files read and its assets walked, each of its effects found
// by name and sampled, and each of its sound alias lists found by name and
// picked from, for entity ids of every kind: a pick is none or one of the
// list's own aliases; its particle simulation animations are played, sorted
// and not, at the times of their frames; its map glass is started on the
// loaded record and its panes shattered, and the glass pool keeps its
// counts within its limits.
//
// The renderer's recording device is up with "r_loadForRenderer" on, so
// hostile image, buffer and vertex records reach the real texture and
// buffer creators; a zone that loaded leaves the device's live objects and
// the GPU memory total as they were once it is unloaded. Its materials are
// sorted and its shaders go through a device reset's release and
// re-creation. Its render-state table's depth-stencil words, blend keys
// and constant-buffer sizes reach the real state pools: the zone's slot
// holds one entry per descriptor, and the pools give every object back
// when the zone goes.
//
// Seeds: q7_mkcorpus writes small zones in every compression (the
// compression of the process is forgotten before each input), among them
// zones whose effects and sounds name assets by text.
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "fuzz_db_thread.h"
#include "fuzz_engine.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/memory/physmem.h"
#include "core/memory/scratch_stack.h"
#include "database/db_access.h"
#include "database/db_entries.h"
#include "database/db_file.h"
#include "database/db_lookup.h"
#include "database/db_rawfile.h"
#include "database/db_walk.h"
#include "database/db_zone.h"
#include "database/records/db_records.h"
#include "database/db_fx_map.h"
#include "effects/fx_defs.h"
#include "effects/glass/fx_glass.h"
#include "effects/fx_particle_sim.h"
#include "effects/fx_system.h"
#include "effects/fx_vector_field.h"
#include "renderer/front/r_codemesh.h"
#include "platform/shim/d3d11/d3d11.h"
#include "platform/shim/win32/process.h"
#include "platform/shim/win32/window.h"
#include "platform/win/sys_window.h"
#include "renderer/back/material/r_material.h"
#include "renderer/device/r_buffers.h"
#include "renderer/device/r_init.h"
#include "renderer/device/r_state_objects.h"
#include "script/scr_stringlist.h"
#include "sound/frontend/snd_alias.h"

namespace {

// Picks from the loaded list of the name as a play would: by entity id
// (none, the world's, a history slot, one past the history's index), each
// pick checked against the list's alias array.
void pickFrom(const char* name) {
  const SoundAliasList* list = SND_FindAliasList(name);
  if (!list) return;
  FuzzCheck(list->head != nullptr && list->count > 0);
  static constexpr int32_t IDS[] = {SND_ID_NONE, 0, 1, 7, 1022, 5055, 5056, 6000, -5};
  for (int32_t round = 0; round < 3; ++round)
    for (const int32_t id : IDS) {
      const SoundAlias* a = SND_PickSoundAlias(list, id);
      FuzzCheck(a == nullptr || (a >= list->head && a < list->head + list->count));
    }
}

// What effects do with a loaded definition: find it by name, follow what it
// can start for its seed, and sample every element's visual states at the
// start, the middle and the end of its life.
void useEffect(const FxEffectDef* loaded) {
  if (!loaded->name) return;
  const FxEffectDef* def = FX_Register(loaded->name);
  if (!def) return;
  FX_EffectDefUsesTimeSeed(def);
  const int32_t count = FX_ElemDefCount(def);
  for (int32_t i = 0; i < count && def->elemDefs; ++i) {
    const FxElemDef* elem = &def->elemDefs[i];
    for (float t : {0.0f, 0.5f, 1.0f}) {
      FxVisStateSampler sampler;
      FxVisualState state{};
      FX_SetupVisStateSampler(elem, nullptr, i * 997 % FX_RANDOM_SEED_LIMIT, t, &sampler);
      FX_SampleVisStateColor(&sampler, 1.0f, &state);
      FX_SampleVisStateSize(&sampler, &state);
      FX_SampleVisStateScale(&sampler, &state);
      FX_SampleVisStatePivot(&sampler, &state);
    }
  }
}

// What effects do with a loaded vector field: place it, aligned and then
// attached to a turned frame, and sample it at its box's corners, centre,
// faces and beyond, for both kinds, trilinear and forced uniform; no sample
// may read outside the field's cells.
void useVectorField(const VectorField* field) {
  static const float TURNED[12] = {0, 0, 0, 0, -1, 0, 1, 0, 0, 0, 0, 1};
  const int32_t number = VectorField_AddInstance(field, TURNED, 0xF00D);
  if (number < 0) return;
  uint8_t numbers[1] = {static_cast<uint8_t>(number)};
  const float offset[3] = {1.0f, -2.0f, 3.0f};
  for (int32_t pass = 0; pass < 4; ++pass) {
    VectorField_UpdateInstances(0xF00D, TURNED, offset, TURNED, 1.5f, pass == 2 ? 2.0f : 1.0f, pass & 1);
    if (Dvar_FindVar("cg_vectorFieldsForceUniform")) Dvar_SetBoolByName("cg_vectorFieldsForceUniform", pass == 3);
    for (uint32_t v = 0; v < field->volumeCount && v < 4 && field->volumes; ++v) {
      const VectorFieldVolume& volume = field->volumes[v];
      for (int32_t k = 0; k < 27; ++k) {
        float p[3];
        for (int32_t a = 0, code = k; a < 3; ++a, code /= 3) {
          const float lo = volume.boundsMin[a], hi = volume.boundsMax[a];
          p[a] = code % 3 == 0 ? lo : code % 3 == 1 ? 0.5f * (lo + hi) : hi * 1.0001f;
        }
        float out[3];
        VectorField_Sample(p, out, 1, numbers, VECTOR_FIELD_KIND_FORCE);
        VectorField_Sample(p, out, 1, numbers, VECTOR_FIELD_KIND_VELOCITY);
      }
    }
  }
  if (Dvar_FindVar("cg_vectorFieldsForceUniform")) Dvar_SetBoolByName("cg_vectorFieldsForceUniform", false);
  VectorField_RemoveInstances(0xF00D);
}

// What effects do with a loaded particle simulation animation: play it, the
// first frame, each of its first eight frames halfway through, the last
// frame just before the end and the end itself, sorted as the asset says
// and unsorted; nothing may read outside its tables.
void useParticleSim(ParticleSimAnimation* sim) {
  static FxSystem system{};
  static FxEffect effect{};
  static FxCamera camera{};
  static FxElemDef elemDef{};
  FxParticleSimView view;
  if (!FX_GetParticleSimView(sim, &view) || !(view.framesPerSecond > 0.0f) || !(view.duration > 0.0f)) return;
  system.lightExposureInverse = 1.0f;
  camera.axis[0][0] = camera.axis[1][1] = camera.axis[2][2] = 1.0f;
  elemDef.elemType = FX_ELEM_TYPE_PARTICLE_SIM_ANIMATION;
  elemDef.visualCount = 1;
  elemDef.visual.particleSim = sim;
  std::vector<float> times{0.0f, view.duration * 1000.0f - 0.5f, view.duration * 1000.0f};
  for (uint32_t f = 0; f < view.frameCount && f < 8; ++f)
    times.push_back((static_cast<float>(f) + 0.5f) / view.framesPerSecond * 1000.0f);
  for (int32_t pass = 0; pass < 2; ++pass) {
    for (const float t : times) {
      R_BeginCodeMeshFrame();
      CodeMeshBuffer* buffer = nullptr;
      if (!R_LockCodeMeshBuffer(1, R_CODE_MESH_TRANSLUCENT, &buffer) || !buffer) return;
      FxDrawState ds{};
      ds.system = &system;
      ds.effect = ds.drawEffect = &effect;
      ds.elemDef = &elemDef;
      ds.camera = &camera;
      ds.buffer = buffer;
      ds.cascade = -2;
      ds.msecElapsed = t;
      ds.visState.size[0] = ds.visState.size[1] = 1.0f;
      for (float& c : ds.visState.color) c = 1.0f;
      ds.axis[0][0] = ds.axis[1][1] = ds.axis[2][2] = 1.0f;
      system.codeMeshBatch = FxCodeMeshBatch{};
      const float A[3] = {0, -1, 0}, B[3] = {0, 0, 1}, N[3] = {-1, 0, 0};
      FX_DrawParticleSimAnimation(&ds, A, B, N);
      R_UnlockCodeMeshBuffer(buffer);
    }
    // The second pass unsorted (the asset's own byte, as drawing clears it).
    if (view.sortByte) *view.sortByte = 0;
  }
  R_BeginCodeMeshFrame();
}

// The map's glass on the loaded record: started (data that breaks the
// pool's limits gets none), each of its first panes shattered near its
// origin, then shut down.
void useGlass(FxMapAsset* map) {
  Glass_StartWith(&map->glass, map->name);
  GlassSystem* gs = Glass_GetSystem();
  if (gs && gs->initPieceCount) {
    const float view[3] = {0.0f, 0.0f, 0.0f};
    const GlassFrameShatterInfo info{1, 1000.0f, view};
    for (uint32_t i = 0; i < gs->initPieceCount && i < 16; ++i) {
      const float* o = gs->initPieces[i].place.origin;
      const float at[3] = {o[0] + 1.5f, o[1] - 2.5f, o[2] + 0.5f};
      const float impulse[3] = {0.0f, 0.0f, 1.0f};
      gs->time = i + 1;
      Glass_ShatterGlass(i, at, impulse, &info);
      FuzzCheck(gs->activePieceCount <= gs->pieceLimit && gs->geoDataCount <= gs->geoDataLimit);
    }
  }
  Glass_Shutdown();
}

// Effects and alias lists are found by name on the database thread, as a zone's loader
// finds what it refers to: the thread that loads never waits for itself.
void useZoneByName() {
  const XAssetList* list = DB_GetCurrentAssetList();
  if (!list->assets) return;
  for (int32_t i = 0; i < list->assetCount; ++i) {
    const XAsset& a = list->assets[i];
    if (!a.header.data) continue;
    if (a.type == ASSET_TYPE_FX) useEffect(static_cast<const FxEffectDef*>(a.header.data));
    if (a.type == ASSET_TYPE_VECTORFIELD) useVectorField(static_cast<const VectorField*>(a.header.data));
    if (a.type == ASSET_TYPE_PARTICLESIMANIMATION) useParticleSim(static_cast<ParticleSimAnimation*>(a.header.data));
    if (a.type == ASSET_TYPE_FX_MAP) useGlass(DB_FxMapAssetOf(a.header));
    if (a.type != ASSET_TYPE_SOUND) continue;
    const SoundAliasList* sound = static_cast<const SoundAliasList*>(a.header.data);
    if (sound->name) pickFrom(sound->name);
  }
}

// A loaded render-state table made its sets in the state pools, one entry
// (an object or none) per descriptor.
void checkRenderStates(uint16_t zone) {
  const XAssetList* list = DB_GetCurrentAssetList();
  if (!list->renderStates) return;
  const auto* table = static_cast<const ZoneRenderStateTable*>(DB_ReadPointer(list->renderStates));
  if (!table) return;
  ZoneRenderStateTable t;
  std::memcpy(&t, table, sizeof(t));
  const int32_t slot = R_GetZoneStateSlot(zone);
  const bool depthStencil = t.handlesA && t.descriptorsA && t.countA;
  const bool blend = t.handlesB && t.descriptorsB && t.countB;
  if (!slot) {
    FuzzCheck(!depthStencil && !blend);
    return;
  }
  const RStateSlotCounts counts = R_GetStateSlotCounts(slot);
  if (depthStencil) FuzzCheck(counts.depthStencil == t.countA);
  if (blend) FuzzCheck(counts.blend == t.countB);
  const GfxStateSet& set = R_GetZoneStateSets()[zone];
  FuzzCheck(set.depthStencilCount == counts.depthStencil && set.blendCount == counts.blend);
}

void useZone() {
  const XAssetList* list = DB_GetCurrentAssetList();
  // A list without an asset array loaded none, whatever its count says.
  if (!list->assets) return;
  for (int32_t i = 0; i < list->assetCount; ++i) {
    const XAsset& a = list->assets[i];
    if (a.type == ASSET_TYPE_NETCONSTSTRINGS || !a.header.data) continue;
    if (a.type == ASSET_TYPE_RAWFILE) {
      const RawFile* r = static_cast<const RawFile*>(a.header.data);
      if (r->len >= 0 && r->len < (1 << 20)) {
        std::vector<char> text(static_cast<size_t>(r->len) + 1);
        DB_GetRawFileBuffer(r, text.data(), static_cast<int32_t>(text.size()));
      }
    }
    DBExclusiveScope exclusive;
    XAssetEntry* e = DB_FindAssetEntry(a.type, DB_GetXAssetHeaderName(a.type, a.header.data));
    if (e) DB_WalkXAssetEntry(e, XASSET_FLAG_PURGE_MARK, true);
  }
  // The material sort reads the loaded materials' techniques, passes,
  // arguments and constants; a device reset releases and makes again every
  // loaded shader object from the bytes its load kept.
  R_SortMaterialsNow();
  R_ReleaseAllShaderObjectsNow();
  R_RecreateAllShaderObjectsNow();
}

// The material code's view of the database, as the database's start-up
// installs it.
const RMaterialAssets MATERIAL_ASSETS{
    DB_FindAssetData, DB_ForEachAssetData,
    DB_GetMaterialAtIndex, DB_GetMaterialIndex, [] { return false; }};



// The recording device, started as the client starts it.
void startRenderDevice() {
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
  Dvar_SetBoolByName("r_loadForRenderer", true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static uint64_t pmemStart = [] {
    FuzzEngine_Start();
    ShimProcess_SetExitThrows(true);
    ScrString_Init();
    startRenderDevice();
    PMem_Init();
    ScratchStack_Init();
    DB_InitPools();
    DB_InitZones();
    // Sound finds the zones' alias lists through the database, as the
    // database's start-up tells it.
    static constexpr SndAliasListSource SOUND_LISTS{DB_FindSoundAliasList};
    SND_SetAliasListSource(&SOUND_LISTS);
    // Effects find their definitions through the database in the same way.
    static constexpr FxEffectDefSource EFFECT_DEFS{[](const char* name) -> const FxEffectDef* {
      return DB_FindAssetHeader(ASSET_TYPE_FX, name, true).fx;
    }, nullptr};
    FX_SetEffectDefSource(&EFFECT_DEFS);
    R_SetMaterialAssets(&MATERIAL_ASSETS);
    return PMem_GetSideInfo(0, 0).position;
  }();
  // Every input picks as a fresh level: no history of an earlier zone's
  // lists, one seed.
  SND_InitPlayHistory(0);
  SND_SetRandomSeed(1);
  DB_InitBlockInflate();
  // A buffer of exactly the input's size, so reads past it show.
  std::vector<uint8_t> bytes(data, data + size);
  XZoneFile file{};
  file.fd = -1;
  file.memory = bytes.data();
  file.memoryLength = bytes.size();
  std::strcpy(file.name, "fuzz");
  uint16_t zone = 0;
  const uint32_t liveBefore = ShimD3D_LiveObjectCount();
  const uint64_t gpuBefore = R_GetGpuMemoryTotal();
  // On the database thread, as the engine loads: the defaults that names
  // of missing assets make there stay only while something refers to them.
  FuzzDatabaseThread::get().run([&] {
    try {
      zone = DB_LoadZoneFile(&file, DB_ZONE_LEVEL);
      if (zone) checkRenderStates(zone);
      if (zone) useZoneByName();
    } catch (const ComErrorUnwind&) {
      Com_ResetErrorState();
    } catch (const ShimProcessExit&) {
      Com_ResetErrorState();
    }
  });
  try {
    if (zone) useZone();
  } catch (const ComErrorUnwind&) {
    Com_ResetErrorState();
  }
  DB_EndExclusive();
  DB_UnloadZoneFile(zone ? zone : DB_FindZoneRecord("fuzz"));
  // The zone's state sets went with it.
  if (zone) FuzzCheck(R_GetZoneStateSlot(zone) == 0 && R_GetZoneStateSets()[zone].depthStencilCount == 0);
  // What a loaded zone made on the device went with it.
  if (zone) {
    FuzzCheck(ShimD3D_LiveObjectCount() == liveBefore);
    FuzzCheck(R_GetGpuMemoryTotal() == gpuBefore);
  }
  FuzzCheck(DB_GetZoneCount() == 0);
  FuzzCheck(!DB_IsExclusiveHeld());
  FuzzCheck(DB_GetFreeEntryCount() == XASSET_ENTRY_POOL_SIZE - 1);
  FuzzCheck(PMem_GetSideInfo(0, 0).position == pmemStart);
  return 0;
}
