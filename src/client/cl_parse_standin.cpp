// Stand-in of the client shell's server-message parser: the snapshot
// message the local server hands over is read item by item, and what it
// carried is kept for the client game and the tests.
#include "client/cl_public.h"
#include "client/cl_standin.h"
#include "cgame/cg_public.h"
#include "core/error.h"
#include "net/net_msg.h"

namespace {

struct ParseStandIn {
  ClientSnapshotRecord last;
  int32_t snapshots;
};
ParseStandIn clParse;

// A read that ran past the message's end leaves the parser no way on.
void checkEnd(const MsgBuffer* msg) {
  if (msg->overflowed) Com_Error(ERR_DROP, "read past end of server message");
}

void parseSnapshot(MsgBuffer* msg, uint32_t sequence) {
  ClientSnapshotRecord record{};
  record.sequence = sequence;
  record.serverTime = MSG_ReadLong(msg);
  record.flags = MSG_ReadByte(msg);
  checkEnd(msg);
  CG_ReadGlassChanges(msg);
  checkEnd(msg);
  clParse.last = record;
  ++clParse.snapshots;
}

}  // namespace

void CL_ReceiveServerMessage(MsgBuffer* msg, uint32_t sequence) {
  for (;;) {
    const int32_t command = MSG_ReadByte(msg);
    checkEnd(msg);
    if (command == CL_SVC_END) return;
    if (command != CL_SVC_SNAPSHOT) Com_Error(ERR_DROP, "Illegible server message %d", command);
    parseSnapshot(msg, sequence);
  }
}

ClientSnapshotRecord CL_StandInGetLastSnapshot() { return clParse.last; }
int32_t CL_StandInGetSnapshotsParsed() { return clParse.snapshots; }
void CL_StandInResetParser() { clParse = ParseStandIn{}; }
