// The reliable command queue: text lines the local server queues for a
// client and hands over with every snapshot. The server keeps one per local
// client; the client game keeps a copy of the same layout filled at each
// hand-over, so both sides and the level save read one record.
#pragma once

#include <cstdint>

// The queue's limits: commands pending at once and bytes of their texts.
// The frame scheduler drops its backlog well before either is reached.
inline constexpr int32_t SV_MAX_RELIABLE_COMMANDS = 128;
inline constexpr int32_t SV_RELIABLE_TEXT_BYTES = 5120;
static_assert((SV_MAX_RELIABLE_COMMANDS & (SV_MAX_RELIABLE_COMMANDS - 1)) == 0, "slots are taken by masking");

// Zero-terminated command texts back to back; command n starts at
// offsets[n & 127]. Commands acknowledge + 1 .. sequence are pending.
struct ReliableCommandQueue {
  int32_t used;
  int32_t sequence;
  int32_t acknowledge;
  char text[SV_RELIABLE_TEXT_BYTES];
  uint32_t offsets[SV_MAX_RELIABLE_COMMANDS];
};
static_assert(sizeof(ReliableCommandQueue) == 12 + 5120 + 128 * 4);
