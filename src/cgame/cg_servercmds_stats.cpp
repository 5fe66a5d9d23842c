// The stats-delta command, which writes bytes of the player's persistent
// data, and the transient-zone command, which hands its requests to the
// database's transient slots. Both read server text (in a co-operative game
// the host's): a delta is checked whole before any byte is written.
#include <cstdlib>

#include "cgame/cg_servercmds.h"
#include "core/commands/cmd.h"
#include "core/error.h"
#include "core/text/com_string.h"
#include "database/db_transient.h"
#include "online/live_profile.h"

namespace {

// Bytes of a controller's persistent player data.
constexpr int32_t PERSISTENT_DATA_BYTES = 8188;

int32_t hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // lower-case digits are not items
}

// Reads the item at *p: its byte value, and *p past it; -1 for a
// character that starts no item (or a lone hexadecimal digit).
int32_t readItem(const char*& p) {
  if (*p == 'Z') {
    ++p;
    return 0;
  }
  if (*p == 'O') {
    ++p;
    return 1;
  }
  const int32_t high = hexDigit(p[0]);
  if (high < 0) return -1;
  const int32_t low = hexDigit(p[1]);
  if (low < 0) return -1;
  p += 2;
  return high * 16 + low;
}

int32_t argIndex(int32_t arg) {
  const long long v = std::strtoll(Cmd_Argv(arg), nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return int32_t(v);
}

// One pass over every pair: with data null only checks (raising the first
// fault's message), else writes.
void applyPairs(uint8_t* data) {
  for (int32_t arg = 1; arg + 1 < Cmd_Argc(); arg += 2) {
    int32_t index = argIndex(arg);
    const char* values = Cmd_Argv(arg + 1);
    for (const char* p = values; *p;) {
      if (index < 0 || index >= PERSISTENT_DATA_BYTES)
        Com_Error(ERR_DROP, "\x1fReceived invalid stats delta: byte index %d is out of range (see console)\n", index);
      const int32_t value = readItem(p);
      if (value < 0)
        Com_Error(ERR_DROP, "\x1fReceived invalid stats delta: byte values %s are invalid (see console)\n", values);
      if (data) data[index] = uint8_t(value);
      ++index;
    }
  }
}

}  // namespace

void CG_ServerStatsDelta(int32_t localClientNum) {
  if (Cmd_Argc() % 2 == 0)
    Com_Error(ERR_DROP, "\x1fReceived invalid stats delta: even number of arguments (see console)\n");
  // The controller of a local client is its own number in this build.
  const int32_t controller = localClientNum;
  uint8_t* data = LiveStorage_GetPersistentData(controller);
  if (!data) return;
  // A fault anywhere leaves every byte as it was and the stats unmarked.
  applyPairs(nullptr);
  applyPairs(data);
  LiveStorage_SetStatsChanged(controller);
}

void CG_ServerTransient() { DB_TransientCommand(); }
