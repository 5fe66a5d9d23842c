// Stand-in of the client game's reader of the snapshot's glass changes until
// the glass system arrives: it reads as many bits as a test says the writer
// wrote, and keeps their value.
#include <cstring>

#include "cgame/cg_public.h"
#include "cgame/cg_standin.h"
#include "core/calllog.h"
#include "core/memory/memfile.h"
#include "net/net_msg.h"

namespace {

struct GlassReaderStandIn {
  int32_t bits;
  int32_t value;
};
GlassReaderStandIn cgGlass;
// The shown states the level save keeps (all intact until the client's
// glass is built).
uint8_t cgGlassShown[CG_GLASS_SAVE_PIECES];

}  // namespace

void CG_ReadGlassChanges(MsgBuffer* msg) {
  if (cgGlass.bits > 0) cgGlass.value = MSG_ReadBits(msg, cgGlass.bits);
}

void CG_StandInSetGlassReadBits(int32_t n) { cgGlass.bits = n; }
int32_t CG_StandInGetGlassReadValue() { return cgGlass.value; }
void CG_StandInResetGlassReader() { cgGlass = GlassReaderStandIn{}; }

void CG_SaveGlass(MemFile* file) {
  CallLog_Record("CG_SaveGlass");
  MemFile_WriteData(file, sizeof(cgGlassShown), cgGlassShown);
}

void CG_LoadGlass(MemFile* file) {
  CallLog_Record("CG_LoadGlass");
  uint8_t shown[CG_GLASS_SAVE_PIECES];
  MemFile_ReadData(file, sizeof(shown), shown);
  if (!file->failed) std::memcpy(cgGlassShown, shown, sizeof(shown));
}
