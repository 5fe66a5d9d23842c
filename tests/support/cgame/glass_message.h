// Writes glass-state messages as the server's glass writer lays them out,
// and plays them into the client's glass, for tests of the client's glass
// and of what reads it.
#pragma once

#include <cstdint>
#include <vector>

#include "cgame/cg_glass.h"
#include "net/net_msg.h"

struct GlassTestPiece {
  int32_t index;
  int32_t state;
  bool impact = false;
  int32_t dir = 0;  // direction byte
  int32_t u = 0;
  int32_t v = 0;
};

// Present bit, delta bit, the pieces and (withEnd) the end marker. The
// writer keeps whatever bits the caller adds after it.
inline void GlassTest_WriteDelta(MsgBuffer* msg, const std::vector<GlassTestPiece>& pieces, bool withEnd = true) {
  MSG_WriteBits(msg, 1, 1);
  MSG_WriteBits(msg, 1, 1);
  for (const GlassTestPiece& p : pieces) {
    MSG_WriteBits(msg, p.index, CG_GLASS_INDEX_BITS);
    MSG_WriteBits(msg, p.state, 2);
    if (p.state == CG_GLASS_SHATTERED) {
      MSG_WriteBits(msg, p.impact ? 1 : 0, 1);
      if (p.impact) {
        MSG_WriteBits(msg, p.dir, 8);
        MSG_WriteBits(msg, p.u, 6);
        MSG_WriteBits(msg, p.v, 6);
      }
    }
  }
  if (withEnd) MSG_WriteBits(msg, CG_GLASS_END_OF_LIST, CG_GLASS_INDEX_BITS);
}

// Parses the bytes written as the client's message reader does.
inline void GlassTest_Parse(std::vector<uint8_t> bytes, int32_t used) {
  MsgBuffer msg;
  MSG_InitReadOnly(&msg, bytes.data(), used);
  MSG_BeginReading(&msg);
  CG_ParseGlassStates(&msg);
}

// The pieces given as received updates of one message, then one step.
inline void GlassTest_Apply(const std::vector<GlassTestPiece>& pieces) {
  std::vector<uint8_t> data(4096);
  MsgBuffer msg;
  MSG_Init(&msg, data.data(), int32_t(data.size()));
  GlassTest_WriteDelta(&msg, pieces);
  GlassTest_Parse(data, msg.curSize);
  CG_UpdateGlass(0);
}
