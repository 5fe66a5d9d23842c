// Stand-in of the client game's reader of the snapshot's glass changes until
// the glass system arrives: it reads as many bits as a test says the writer
// wrote, and keeps their value.
#include "cgame/cg_public.h"
#include "cgame/cg_standin.h"
#include "net/net_msg.h"

namespace {

struct GlassReaderStandIn {
  int32_t bits;
  int32_t value;
};
GlassReaderStandIn cgGlass;

}  // namespace

void CG_ReadGlassChanges(MsgBuffer* msg) {
  if (cgGlass.bits > 0) cgGlass.value = MSG_ReadBits(msg, cgGlass.bits);
}

void CG_StandInSetGlassReadBits(int32_t n) { cgGlass.bits = n; }
int32_t CG_StandInGetGlassReadValue() { return cgGlass.value; }
void CG_StandInResetGlassReader() { cgGlass = GlassReaderStandIn{}; }
