// Loading zones of effects and sounds through the generated loaders, where
// every effect or sound named by text is a lookup by name as the records
// load: 2000 effects of four elements (each element naming two effects,
// one loaded and one of 32 missing, and showing a material), 8000 alias lists of
// two aliases with their curves and loaded sounds, and an equipment table
// of 3840 sound names, in LZ4-block and stored modes, on the database
// thread as the engine loads. Reports the assets per second and the names
// resolved per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/memory/physmem.h"
#include "core/memory/scratch_stack.h"
#include "database/db_entries.h"
#include "database/db_file.h"
#include "database/db_zone.h"
#include "ff_zone.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"
#include "ff_bench_zone.h"

namespace {

// zone() builds the test zone once per compression mode, keeps its bytes in memory and tallies by
// hand the assets and names it contains. The benchmark loads those bytes over and over under the
// database thread's slot, unloading the zone untimed after each load. The tallies turn the
// measured time into rates, so a change to what zone() builds must be carried into its closing
// sums.
constexpr int EFFECTS = 2000;
constexpr int ELEMENTS = 4;
constexpr int MISSING_EFFECTS = 32;
constexpr int ALIAS_LISTS = 8000;
constexpr uint32_t EQUIP_ROWS = 64;
constexpr uint32_t EQUIP_ENTRIES = 16;

void startEngine() {
  static bool started = [] {
    Sys_SetUnattended();
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    Com_ResetErrorState();
    ScrString_Init();
    PMem_Init();
    ScratchStack_Init();
    DB_InitPools();
    DB_InitZones();
    return true;
  }();
  (void)started;
}

struct BenchZone {
  std::vector<uint8_t> file;
  uint64_t contentSize = 0;
  int assets = 0;
  int names = 0;
};

// Works for any record type with a name member. Only the name is set here; callers fill in the
// other fields they need.
template <typename T>
T* named(FFZone& z, const std::string& name) {
  T* r = z.make<T>();
  r->name = z.keep(name);
  return r;
}

const BenchZone& zone(FFCompression c) {
  static BenchZone zones[2];
  // Slot 1 holds the LZ4 zone and slot 0 the stored one. A non-empty file marks a slot as built,
  // so repeated calls return at once, and the reference stays valid because the slots are static.
  BenchZone& z = zones[c == FFCompression::BLOCKS_LZ4];
  if (!z.file.empty()) return z;
  FFZone b("bench");
  b.addAsset(ASSET_TYPE_FX, named<FxEffectDef>(b, "vfx/code/missing_fx_vizu"));
  b.addAsset(ASSET_TYPE_SOUND, named<SoundAliasList>(b, "null"));
  Material* materials[4];
  for (int i = 0; i < 4; ++i) materials[i] = b.makeMaterial("mc/fx" + std::to_string(i), nullptr, {});
  // The defaults of missing names take pool records too: a few names, used
  // by many.
  std::vector<FxEffectDef*> missing;
  // These records are linked from elements but never passed to addAsset, unlike the effects below.
  for (int i = 0; i < MISSING_EFFECTS; ++i) missing.push_back(named<FxEffectDef>(b, "fx/missing_" + std::to_string(i)));
  std::vector<FxEffectDef*> effects;
  // All effects are created before any is filled in, because elements link forward to effects that
  // come later in the list.
  for (int i = 0; i < EFFECTS; ++i) effects.push_back(named<FxEffectDef>(b, "fx/" + std::to_string(i)));
  for (int i = 0; i < EFFECTS; ++i) {
    FxEffectDef* fx = effects[i];
    fx->elemDefCountLooping = ELEMENTS;
    fx->elemDefs = b.make<FxElemDef>(ELEMENTS);
    for (int k = 0; k < ELEMENTS; ++k) {
      FxElemDef& e = fx->elemDefs[k];
      e.elemType = 1;
      e.visualCount = 1;
      e.visual.material = materials[k];
      e.velSamples = b.make<FxFirstSample>();
      e.visSamples = b.make<FxSecondSample>();
      // Both indices wrap. Effect 1999 with element 3 links to effect 2003 % 2000 = 3 and to
      // missing name 2002 % 32 = 18.
      e.linkedEffects[0] = effects[(i + k + 1) % EFFECTS];
      e.linkedEffects[1] = missing[(i + k) % MISSING_EFFECTS];
    }
    b.addAsset(ASSET_TYPE_FX, fx);
  }
  SndCurve* curve = named<SndCurve>(b, "curve");
  std::vector<SoundAliasList*> lists;
  for (int i = 0; i < ALIAS_LISTS; ++i) {
    SoundAliasList* list = named<SoundAliasList>(b, "snd/" + std::to_string(i));
    list->count = 2;
    list->head = b.make<SoundAlias>(2);
    for (int k = 0; k < 2; ++k) {
      SoundAlias& a = list->head[k];
      a.aliasName = list->name;
      a.volumeFalloffCurve = curve;
      a.soundFile = b.make<SoundFile>();
      a.soundFile->type = 1;
      // Only the first 3000 lists get sound data, one record per alias, which makes the 3000 * 2
      // in the asset tally.
      if (i < 3000) {
        LoadedSound* s = named<LoadedSound>(b, "ls/" + std::to_string(i) + "_" + std::to_string(k));
        s->data.size = 64;
        s->data.data = b.make<uint8_t>(64);
        a.soundFile->loadedSound = s;
      }
    }
    lists.push_back(list);
    b.addAsset(ASSET_TYPE_SOUND, list);
  }
  EquipSndTable* t = named<EquipSndTable>(b, "equip");
  t->countA = EQUIP_ROWS;
  t->countC = EQUIP_ENTRIES;
  t->firstRows = b.make<EquipSndRow>(EQUIP_ROWS);
  t->blocks = b.make<EquipSndBlock>(EQUIP_ROWS);
  // Counts the table's names as they are placed: 64 rows * 16 entries * 2 plus 64 rows * 14 pairs
  // * 2 gives 2048 + 1792 = 3840.
  int names = 0;
  for (uint32_t r = 0; r < EQUIP_ROWS; ++r) {
    t->firstRows[r].pairs = b.make<EquipSndPair>(EQUIP_ENTRIES);
    for (uint32_t k = 0; k < EQUIP_ENTRIES; ++k) {
      t->firstRows[r].pairs[k] = {lists[(r * 131 + k * 7) % ALIAS_LISTS], lists[(r * 17 + k) % ALIAS_LISTS]};
      names += 2;
    }
    for (int k = 0; k < 14; ++k) {
      // The second name of each pair is unique, as r * 14 + k runs from 0 to 895 without repeats,
      // and its list is not added as an asset.
      t->blocks[r].pairs[k] = {lists[(r * 29 + k) % ALIAS_LISTS], named<SoundAliasList>(b, "snd/none_" + std::to_string(r * 14 + k))};
      names += 2;
    }
  }
  b.addAsset(ASSET_TYPE_EQUIPSNDTABLE, t);
  FFWriteOptions o;
  o.compression = c;
  z.file = b.write(o);
  z.contentSize = b.writer().content().size();
  // In order: the two assets added first, the materials, effects, curve, alias lists, loaded
  // sounds and the table, 16008 in all. The missing names are left out.
  z.assets = 2 + 4 + EFFECTS + 1 + ALIAS_LISTS + 3000 * 2 + 1;
  // Each element names two effects, so this is 16000 plus the table's 3840, or 19840 names per
  // load.
  z.names = EFFECTS * ELEMENTS * 2 + names;
  return z;
}

void BM_LoadEffectAndSoundZone(benchmark::State& state, FFCompression c) {
  startEngine();
  const BenchZone& z = zone(c);
  for (auto _ : state) {
    DB_InitBlockInflate();
    XZoneFile file = FFBench_MemoryZone(z.file);
    uint16_t index = 0;
    // index is set through the reference capture, and the unload below depends on it.
    Sys_RunAsThreadSlot(THREAD_CONTEXT_DATABASE, [&] { index = DB_LoadZoneFile(&file, DB_ZONE_LEVEL); });
    state.PauseTiming();
    DB_UnloadZoneFile(index);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * z.contentSize));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * z.assets);
  state.counters["names_per_s"] =
      benchmark::Counter(static_cast<double>(z.names), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["zone_MB"] = static_cast<double>(z.contentSize) / (1 << 20);
}

BENCHMARK_CAPTURE(BM_LoadEffectAndSoundZone, blocks_lz4, FFCompression::BLOCKS_LZ4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_LoadEffectAndSoundZone, stored, FFCompression::STORED)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
