// Loading a zone of 300 weapons through the generated loaders: each names
// 89 sounds by name (36 members, a table of 53) out of 64 alias lists that
// an earlier zone brought, holds 180 animation slots (four animations),
// script-string tables and one of 100 attachments. Reports the zone's
// uncompressed bytes and its weapons per second; most of the time is the
// sound-name lookups, one per member.
#include <benchmark/benchmark.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/memory/physmem.h"
#include "core/memory/scratch_stack.h"
#include "database/db_access.h"
#include "database/db_entries.h"
#include "database/db_file.h"
#include "database/db_link.h"
#include "database/db_zone.h"
#include "ff_zone.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"
#include "ff_bench_zone.h"

namespace {

constexpr int WEAPONS = 300;
constexpr int SOUNDS = 64;
constexpr int ATTACHMENTS = 100;  // the pool holds 128

// Both the linked alias lists and the weapons take their names from here, which keeps the lookups
// matching.
std::string soundName(int i) { return "wpn_snd_" + std::to_string(i); }

// The alias lists the weapons name, and the default, in a zone of their own.
void linkSounds() {
  // The linked assets keep being used after this function returns, so names and headers are
  // static. A deque leaves its elements in place when it grows at the end; a vector would move the
  // strings and could leave the name pointers dangling.
  static std::deque<std::string> names;
  static std::deque<std::vector<uint64_t>> headers;
  const uint16_t zone = DB_AddZoneRecord("sounds", DB_ZONE_CODE);
  // Made current before the linking starts and set back to 0 after it, so that the sounds are
  // linked under their own zone's index.
  DB_SetCurrentZoneIndex(zone);
  // Starting at -1 puts the entry named "null" first, followed by sounds 0 to 63: 65 entries in
  // all.
  for (int i = -1; i < SOUNDS; ++i) {
    names.push_back(i < 0 ? "null" : soundName(i));
    // Four zeroed 64-bit words serve as the header's storage.
    headers.emplace_back(4);
    DB_SetXAssetHeaderName(ASSET_TYPE_SOUND, headers.back().data(), names.back().c_str());
    XAssetHeader h{headers.back().data()};
    // Held for this one link and released at the end of each turn of the loop.
    DBExclusiveScope exclusive;
    DB_LinkXAssetEntry(ASSET_TYPE_SOUND, &h);
  }
  DB_SetCurrentZoneIndex(0);
}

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
    // Comes last because it adds a zone record and links assets, which need the zones and pools
    // set up above. Inside the static initialiser the sounds are linked just once.
    linkSounds();
    return true;
  }();
  (void)started;
}

struct BenchZone {
  std::vector<uint8_t> file;
  uint64_t contentSize = 0;
};

const BenchZone& zone(FFCompression c) {
  static BenchZone zones[2];
  // One cached zone for LZ4 and one shared by all other modes; only the stored mode uses the
  // latter here.
  BenchZone& z = zones[c == FFCompression::BLOCKS_LZ4];
  if (!z.file.empty()) return z;
  FFZone builder("bench");
  // Attachments are made before the weapons, which then share them by pointer.
  std::vector<WeaponAttachment*> attachments;
  for (int i = 0; i < ATTACHMENTS; ++i) {
    WeaponAttachment* a = builder.make<WeaponAttachment>();
    a->name = builder.keep("att_" + std::to_string(i));
    a->overrideCount = 4;
    a->overrideFieldIds = builder.make<uint16_t>(4);
    a->overrides = builder.make<WeaponAttachmentField>(4);
    for (int o = 0; o < 4; ++o) {
      // Fields 0 and 1 get type 3 and a text, fields 2 and 3 type 5 and no text, so both kinds
      // occur in each attachment.
      a->overrides[o].fieldType = static_cast<uint8_t>(o < 2 ? 3 : 5);
      if (o < 2) a->overrides[o].text = builder.keep("_x" + std::to_string(o));
    }
    attachments.push_back(a);
  }
  for (int i = 0; i < WEAPONS; ++i) {
    const std::string n = std::to_string(i);
    WeaponDef* w = builder.make<WeaponDef>();
    w->name = builder.keep("weapon_" + n);
    w->anims = builder.make<XAnim*>(180);
    for (int a = 0; a < 4; ++a) {
      XAnim* anim = builder.make<XAnim>();
      anim->name = builder.keep("anim_" + n + "_" + std::to_string(a));
      // Fills slots 0, 40, 80 and 120 of the 180. The names contain the weapon's number, so the
      // zone has 1,200 different animations.
      w->anims[a * 40] = anim;
    }
    w->hideTags = builder.make<ScrString>(32);
    w->hideTags[0] = builder.scriptString("tag_" + std::to_string(i % 8));
    w->scrStrings098 = builder.make<ScrString>(36);
    // A run of 36 neighbouring names that wraps at 64: weapon 40 starts at sound 40 and reaches
    // sound 0 at s = 24.
    for (int s = 0; s < 36; ++s) w->sounds[s] = builder.makeSoundName(soundName((i + s) % SOUNDS));
    w->soundList388 = builder.make<SoundName>(53);
    // The factor 7 starts this run elsewhere for most weapons: weapon 10 begins at 70 % 64 = 6,
    // while its members above begin at 10.
    for (int s = 0; s < 53; ++s) w->soundList388[s].sound = builder.makeSoundName(soundName((i * 7 + s) % SOUNDS));
    w->attachmentCount = 1;
    w->attachments = builder.make<WeaponAttachment*>(1);
    // Weapons 0, 100 and 200 share attachment 0, so 300 weapons need only 100 pool entries.
    w->attachments[0] = attachments[static_cast<size_t>(i % ATTACHMENTS)];
    builder.addAsset(ASSET_TYPE_WEAPON, w);
  }
  FFWriteOptions o;
  o.compression = c;
  z.file = builder.write(o);
  z.contentSize = builder.writer().content().size();
  return z;
}

void BM_LoadWeaponZone(benchmark::State& state, FFCompression c) {
  startEngine();
  const BenchZone& z = zone(c);
  for (auto _ : state) {
    DB_InitBlockInflate();
    XZoneFile file = FFBench_MemoryZone(z.file);
    const uint16_t index = DB_LoadZoneFile(&file, DB_ZONE_LEVEL);
    state.PauseTiming();
    // Only the weapon zone is unloaded; the sounds must stay linked, since every pass looks up 300
    // × 89 = 26,700 names among them.
    DB_UnloadZoneFile(index);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * z.contentSize));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * WEAPONS);
  state.counters["zone_MB"] = static_cast<double>(z.contentSize) / (1 << 20);
}

BENCHMARK_CAPTURE(BM_LoadWeaponZone, blocks_lz4, FFCompression::BLOCKS_LZ4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadWeaponZone, stored, FFCompression::STORED)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
