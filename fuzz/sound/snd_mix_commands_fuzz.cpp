// Input: one byte of row count for a "filter_names" section, then that many
// rows of six cells (bytes 0x01..0x08 at a cell's start name words of the
// table's vocabulary), then the rest as a list of mix commands: a command
// byte and its arguments as little-endian 32-bit numbers. The presets read
// from the table and the slots the commands fill must stay inside their
// tables; nothing may crash or write outside a slot.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/com_assets.h"
#include "core/stringtable.h"
#include "fuzz_engine.h"
#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"
#include "sound/frontend/snd_context.h"
#include "sound/frontend/snd_focus_zoom.h"
#include "sound/frontend/snd_frontend.h"
#include "sound/frontend/snd_mute_device.h"
#include "sound/frontend/snd_submix.h"
#include "sound/frontend/snd_volume.h"
#include "sound/mixer/snd_bus_filter.h"
#include "sound/snd_public.h"

namespace {

// A cell's first byte picks a word by its position plus one, so 0x02 gives "painvision". The range
// test in the cell loop, 1 to 8, has to match the number of entries here.
const char* const WORDS[] = {"filter_names", "painvision", "mute_device", "all", "default", "music",
                             "highshelf",    "zone_names"};
// Points at a table on the stack of the current run, so it is set back to null before that run
// returns. Null stands for a table that could not be found.
const StringTable* g_table;

// Reading past the end gives zeros instead of failing, so a command cut off by the end of the
// input still runs, with zero for its missing arguments.
struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool more() const { return at < size; }
  uint8_t byte() { return at < size ? data[at++] : 0; }
  int32_t i32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(byte()) << (8 * i);
    return static_cast<int32_t>(v);
  }
  // The bits are copied unchanged, so NaNs, infinities and denormals reach the sound code too.
  float f32() {
    const int32_t v = i32();
    float f;
    std::memcpy(&f, &v, sizeof(f));
    return f;
  }
};

void setUp() {
  static bool once = [] {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    ScrString_Init();
    ComAssetHooks hooks{};
    // The hooks are installed once and look at g_table when called, so each input can swap the
    // table. They ignore the requested name.
    hooks.findStringTable = [](const char*) { return g_table; };
    hooks.isStringTableDefault = [](const char*) { return g_table == nullptr; };
    Com_SetAssetHooks(hooks);
    return true;
  }();
  (void)once;
  // From here on the setup is repeated for every input, paired with the shutdown at the end of the
  // run.
  SND_StartFrontEndForTest();
  // "default" and "music" are also in WORDS, so a table cell can name a bus that exists.
  SND_LoadDspBusTable("name,voice limit,policy\ndefault,unlimited,\nmusic,4,\n", "buses.csv");
  SND_LoadVolModGroupTable("default,1,1,0\nmusic,1,1,0\nui,1,1,2\n", "groups.def");
}

void checkPreset(const SndFilterPreset* p) {
  // Checked first, because the loop below trusts the count to index the bus array.
  FuzzCheck(p->count <= SND_FILTER_PRESET_ENTRIES);
  for (uint32_t i = 0; i < p->count; ++i)
    FuzzCheck(p->bus[i] == SND_FILTER_PRESET_ALL_BUSES || (p->bus[i] >= 0 && p->bus[i] < SND_GetDspBusCount()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setUp();
  Reader r{data, size};
  constexpr int32_t COLUMNS = 6;
  // 0 to 23 rows: a byte of 25 gives one row, and 24 gives none, which leaves g_table null.
  const int32_t rows = r.byte() % 24;
  std::vector<std::string> cells(size_t(rows * COLUMNS));
  for (std::string& c : cells) {
    const uint8_t first = r.byte();
    if (first >= 1 && first <= 8) {
      c = WORDS[first - 1];
      continue;
    }
    // A first byte of zero or newline leaves the cell empty. Once the input runs out, the
    // remaining cells are empty as well.
    for (uint8_t b = first; b != 0 && b != '\n' && r.more(); b = r.byte()) c.push_back(static_cast<char>(b));
  }
  // Sized to exactly rows times columns, so a read past the last cell leaves the allocation. The
  // entries point into the strings of cells, which must not change while the table is in use.
  std::vector<StringTableCell> stored(cells.size());
  for (size_t i = 0; i < cells.size(); ++i)
    stored[i] = StringTableCell{cells[i].c_str(), StringTable_HashString(cells[i].c_str()), {}};
  const StringTable table{"soundtables/sp_defaults.csv", COLUMNS, rows, stored.empty() ? nullptr : stored.data()};
  g_table = rows > 0 ? &table : nullptr;
  SND_InitBusFilters();
  checkPreset(SND_GetFilterPreset(SND_FILTER_PRESET_PAIN_VISION));
  checkPreset(SND_GetFilterPreset(SND_FILTER_PRESET_MUTE_DEVICE));
  SND_InitSubmixes();
  SND_InitMuteDevices();
  SND_InitFocusZoom();

  const ScrString names[] = {ScrString_Intern("fuzz_a", 0), ScrString_Intern("fuzz_b", 0)};
  // Sixteen entries match the largest pair count below, a byte modulo 17.
  int32_t groups[16];
  float levels[16];
  // Each pass consumes at least the command byte, so the loop ends with the input.
  while (r.more()) {
    const uint8_t command = r.byte();
    // The remainder picks the command while the high bits serve as its options: 1 and 133 both
    // clear a submix, but 133 has the top bit set and so takes the second name.
    switch (command % 12) {
      case 0: {
        const int32_t pairs = r.byte() % 17;
        for (int32_t i = 0; i < pairs; ++i) {
          groups[i] = r.i32();
          levels[i] = r.f32();
        }
        // With the top bit set, bit 6 chooses between the two interned names: 132 takes the first,
        // 192 the second. Otherwise the name is a raw number from the input.
        const uint32_t n = command & 0x80 ? names[command >> 6 & 1] : uint32_t(r.i32());
        SND_AddSubmix(n, r.i32(), r.f32(), pairs, groups, levels);
        break;
      }
      case 1: SND_ClearSubmix(names[command >> 7], r.i32()); break;
      case 2: SND_ClearAllSubmixes(r.i32()); break;
      case 3: SND_BlendSubmix(names[command >> 7], r.f32(), r.i32()); break;
      case 4: SND_SetSubmixSticky(names[command >> 7], command & 0x40); break;
      case 5: SND_UpdateSubmixes(r.byte(), command & 0x80); break;
      case 6: SND_AddMuteDevice(r.i32() & 0xFFFF, r.f32(), r.f32(), r.i32()); break;
      case 7: SND_RemoveMuteDevice(r.i32() & 0xFFFF, r.i32()); break;
      case 8: SND_UpdateMuteDevices(r.byte()); break;
      case 9: SND_EnableFocus(r.i32(), r.f32(), r.f32(), r.f32(), r.i32()); break;
      case 10: SND_EnableZoom(r.i32(), r.f32(), r.i32()); break;
      default:
        if (command & 0x80)
          SND_PainVisionEqOn();
        else
          SND_PainVisionEqOff();
        SND_UpdatePainVisionEq(r.byte());
        SND_SetEqLerp(r.f32());
        break;
    }
  }
  for (int32_t i = 0; i < SND_MAX_SUBMIXES; ++i) {
    const SndSubmixSlot* s = SND_GetSubmixSlot(i);
    FuzzCheck(s->state <= SND_SUBMIX_CLEARING);
    for (const SndSubmixGroup& g : s->groups) FuzzCheck(g.state <= SND_SUBMIX_GROUP_RETURNING);
  }
  FuzzCheck(SND_GetMuteDevices()->count <= SND_MAX_MUTE_DEVICES);
  const float zoom = SND_GetZoom(0);
  // A NaN fails both comparisons, so this also catches one that got through from a command's
  // float.
  FuzzCheck(zoom >= SND_ZOOM_MIN && zoom <= SND_ZOOM_MAX);
  SndEqParams eq{};
  // The result is not examined; the call is made to run the filter code on whatever state the
  // commands left.
  SND_BuildVoiceFilters(0, 0.5f, true, 0.5f, 0.0f, &eq);
  SND_InitSubmixes();
  SND_InitMuteDevices();
  // Gives back the reference each name took when interned in this run, so they do not pile up over
  // many inputs.
  for (ScrString n : names) ScrString_RemoveRefToString(n);
  g_table = nullptr;
  SND_ShutdownFrontEnd();
  return 0;
}
