// Input: a stream of operations, one opcode byte each followed by its
// arguments: movement events recorded and raised as "foley" (event numbers,
// surfaces and foot toggles from the bytes), the names of event numbers and
// of script movements, whiz-by radii, band values, kind weights, table sizes,
// draws and resets, and state strings of any length. After every operation
// the whiz-by tables keep their invariant (remaining <= size <= 128, every
// entry below its size, draws answer an entry of the table), "foley" pushes
// exactly three arguments, and state strings stay terminated within their
// slot.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sound/frontend/snd_env.h"
#include "sound/frontend/snd_movement.h"
#include "sound/frontend/snd_whizby.h"

namespace {

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t byte() { return at < size ? data[at++] : 0; }
  int32_t i32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | byte();
    return static_cast<int32_t>(v);
  }
  float f32() {
    const uint32_t v = static_cast<uint32_t>(i32());
    float f;
    std::memcpy(&f, &v, sizeof(f));
    return f;
  }
};

int g_pushed = 0;
void addInt(int32_t) { ++g_pushed; }
void addString(const char* s) {
  if (!s) std::abort();
  ++g_pushed;
}
void notify(int32_t, const char* name, int32_t count) {
  if (std::strcmp(name, "foley") != 0 || count != 3 || g_pushed != 3) std::abort();
  g_pushed = 0;
}
const char* surfaceName(int32_t s) { return s >= 1 && s < 53 ? "surface" : nullptr; }
const SndFoleyHooks FOLEY{addInt, addString, notify, surfaceName};

void checkTables() {
  const SndWhizbyParams& p = SND_GetWhizbyParams();
  for (int t = 0; t < SND_WHIZBY_KINDS; ++t) {
    if (p.tableSize[t] < 0 || p.tableSize[t] > SND_WHIZBY_TABLE_MAX) std::abort();
    if (p.tableRemaining[t] < 0 || p.tableRemaining[t] > p.tableSize[t]) std::abort();
    for (int i = 0; i < p.tableSize[t]; ++i)
      if (p.table[t][i] >= p.tableSize[t]) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SND_SetFoleyHooks(&FOLEY);
  SND_InitWhizbyParams();
  SND_ClearStateStrings();
  Reader r{data, size};
  SndFoleyState foley{};
  while (r.at < r.size) {
    switch (r.byte() % 12) {
      case 0: {
        const uint32_t event = static_cast<uint32_t>(r.i32());
        SND_RecordMovementEvent(&foley, event, r.i32());
        break;
      }
      case 1:
        foley.footToggle = static_cast<uint32_t>(r.i32());
        g_pushed = 0;
        SND_NotifyFoley(r.i32(), &foley);
        if (foley.pendingEvent != 0 || g_pushed != 0) std::abort();
        break;
      case 2:
        if (!SND_GetMovementEventName(r.i32())) std::abort();
        break;
      case 3: {
        char name[16] = {};
        for (char& c : name) c = static_cast<char>(r.byte());
        name[15] = '\0';
        const int32_t e = SND_GetMovementEventByName(name);
        if (e != 0 && std::strcmp(SND_GetMovementEventName(e), "none") == 0) std::abort();
        break;
      }
      case 4: {
        const float a = r.f32(), b = r.f32();
        SND_SetWhizbyRadii(a, b, r.f32());
        break;
      }
      case 5: {
        const float a = r.f32(), b = r.f32();
        SND_SetWhizbyBandValues(a, b, r.f32());
        SND_SetWhizbyOffset(r.f32());
        break;
      }
      case 6: {
        float w[3] = {r.f32(), r.f32(), r.f32()};
        SND_SetWhizbyKindWeights(&w[0], &w[1], &w[2]);
        const int32_t k = SND_PickWhizbyKind();
        if (k < 0 || k > 2) std::abort();
        break;
      }
      case 7: {
        const int32_t a = r.i32(), b = r.i32();
        SND_SetWhizbyTableSizes(a, b, r.i32());
        break;
      }
      case 8:
        SND_ResetWhizbyTables();
        break;
      case 9: {
        const int32_t t = static_cast<int8_t>(r.byte());
        const int32_t e = SND_DrawWhizbyEntry(t);
        if (e != -1 && (t < 0 || t > 2 || e >= SND_GetWhizbyParams().tableSize[t])) std::abort();
        break;
      }
      case 10: {
        const int32_t kind = static_cast<int8_t>(r.byte());
        SND_GetWhizbyValue(kind, SND_GetWhizbyDistance(kind));
        break;
      }
      case 11: {
        const int32_t slot = static_cast<int8_t>(r.byte()) % 4;
        const size_t length = static_cast<size_t>(r.byte()) * 16;
        std::string text(length, 'x');
        for (size_t i = 0; i < length && r.at < r.size; ++i) text[i] = static_cast<char>(r.byte() | 1);
        SND_SetStateString(slot, text.c_str());
        const SndStateString s = SND_GetStateString(slot);
        if (strnlen(s.text, sizeof(s.text)) > static_cast<size_t>(SND_STATE_STRING_MAX)) std::abort();
        break;
      }
    }
    checkTables();
  }
  SND_SetFoleyHooks(nullptr);
  return 0;
}
