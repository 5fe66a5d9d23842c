// Input: the bytes of a server message as the client's parser receives it
// (its snapshots carry the glass states the client game reads).
//
// The client's own reader (CL_ParseServerMessage) either reads the message
// to its end command or raises the engine's recoverable error (code 1); it never reads outside the message (the bytes
// sit in a block of exactly their size), and every snapshot it accepts
// was read whole: the cursor stayed inside the message and no reader
// overflowed.
#include <cstdint>
#include <cstring>
#include <vector>

#include "client/cl_parse.h"
#include "client/cl_public.h"
#include "client/cl_standin.h"
#include "core/error.h"
#include "fuzz_engine.h"
#include "net/net_msg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzEngine_StartOnce();
  if (size < 1 || size > 4096) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  MsgBuffer msg;
  MSG_Init(&msg, bytes.data(), int32_t(bytes.size()));
  msg.curSize = int32_t(bytes.size());
  CL_StandInResetParser();
  try {
    CL_ParseServerMessage(&msg, 1);
    FuzzCheck(!msg.overflowed);
    FuzzCheck(msg.readCount <= msg.curSize);
    FuzzCheck(!bytes.empty());
  } catch (const ComErrorUnwind& e) {
    FuzzCheck(e.code == ERR_DROP);
    Com_ResetErrorState();
  }
  return 0;
}
