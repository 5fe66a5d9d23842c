// Input: a selector byte, then the bytes. Selector 0: a server message as
// the client's parser receives it, whose snapshots carry the glass states.
// Selector 1: a saved glass block; 2: a saved mech-suit block (each stored
// in a memory file as a level save stores it).
//
// Whatever the bytes, the parser ends (at the message's end command or with
// the recoverable error), never writes outside the glass records and leaves
// every received update a state of 2 bits and impact positions of 6 bits.
// A glass load leaves every shown state 0..3 (a corrupt block fails the
// load and keeps the states); a mech load leaves the tracked missile none
// or an entity.
#include <cstdint>
#include <cstring>
#include <vector>

#include "cgame/cg_glass.h"
#include "cgame/cg_mech.h"
#include "client/cl_parse.h"
#include "client/cl_public.h"
#include "client/cl_standin.h"
#include "core/error.h"
#include "core/memory/memfile.h"
#include "fuzz_engine.h"
#include "fuzz_save.h"
#include "net/net_msg.h"

namespace {

void parseMessage(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  MsgBuffer msg;
  MSG_InitReadOnly(&msg, bytes.data(), int32_t(bytes.size()));
  MSG_BeginReading(&msg);
  CL_StandInResetParser();
  try {
    CL_ParseServerMessage(&msg, 1);
    FuzzCheck(!msg.overflowed);
  } catch (const ComErrorUnwind& e) {
    FuzzCheck(e.code == ERR_DROP);
    Com_ResetErrorState();
  }
  FuzzCheck(msg.readCount <= msg.curSize);
  for (int32_t i = 0; i < CG_GLASS_MAX_PIECES; ++i) {
    const CgGlassUpdate u = CG_GetGlassUpdate(i);
    FuzzCheck(u.state <= CG_GLASS_REMOVED);
    FuzzCheck(u.impactU < 64 && u.impactV < 64);
  }
  // The step plays whatever was read, within the records.
  CG_UpdateGlass(0);
  for (int32_t i = 0; i < CG_GLASS_MAX_PIECES; ++i) FuzzCheck(CG_GetGlassShownState(i) <= CG_GLASS_REMOVED);
}

template <typename Load>
void loadBlock(const uint8_t* data, size_t size, Load load) {
  std::vector<uint8_t> file = FuzzSave_Image(data, size);
  MemFile f;
  try {
    MemFile_InitForReading(&f, file.size(), file.data(), false);
    load(&f);
  } catch (const ComErrorUnwind& e) {
    FuzzCheck(e.code == ERR_DROP);
    Com_ResetErrorState();
  }
  MemFile_Reset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzEngine_StartOnce();
  if (size < 1 || size > 8192) return 0;
  CG_ResetGlass(0, 1);
  CG_ResetMechState(0);
  switch (data[0] % 3) {
    case 0: parseMessage(data + 1, size - 1); break;
    case 1:
      loadBlock(data + 1, size - 1, CG_LoadGlass);
      for (int32_t i = 0; i < CG_GLASS_MAX_PIECES; ++i) FuzzCheck(CG_GetGlassShownState(i) <= CG_GLASS_REMOVED);
      break;
    default: {
      loadBlock(data + 1, size - 1, CG_MechLoadState);
      const uint16_t missile = CG_GetMechState(0)->trackedMissile;
      FuzzCheck(missile <= CG_MECH_MAX_TRACKED_ENTITY);
      break;
    }
  }
  return 0;
}
