// The client command queue: the texts the client queues for the local
// server's game, held by the local channel, and the route the channel's
// delivery takes.
#include "client/cl_cmd_queue.h"

#include "client/cl_coop.h"
#include "client/cl_input_buttons.h"
#include "client/cl_messages.h"
#include "client/cl_parse.h"
#include "client/cl_public.h"
#include "core/com_dvars.h"
#include "core/error.h"
#include "localchan/lchan.h"

namespace {

// Checks the local client number and passes the queue's calls on to the local channel, which holds
// the texts and their counters. Queueing a text also refreshes the client's delivery route. An
// invalid client number makes the calls that check it do nothing, or return 0 or null.
static_assert(MAX_RELIABLE_COMMAND_CHARS == LCHAN_TEXT_CHARS);
static_assert(MAX_RELIABLE_COMMANDS == LCHAN_TEXT_SLOTS);
static_assert(MAX_LOCAL_CLIENTS <= LCHAN_MAX_CLIENTS);

bool validClient(int32_t n) { return n >= 0 && n < MAX_LOCAL_CLIENTS; }

// A dvar pointer that is still null counts as no game running.
bool gameRunning() { return com_dvars.sv_running && com_dvars.sv_running->current.enabled; }

}  // namespace

int32_t CL_GetDeliveryServerTime() { return LChan_GetServerTime(); }

void CL_UpdateDeliveryRoute(int32_t localClientNum) {
  if (!validClient(localClientNum)) return;
  bool held = false;
  // Delivery is held only in a co-operative session with a connection in the client state;
  // otherwise it is released again.
  if (CL_IsCoopSession()) {
    const CoopPeerConnection* conn = CL_CoopGetConnection();
    held = conn && conn->coopState == CL_COOP_CONN_CLIENT;
  }
  LChan_SetDeliveryHeld(localClientNum, held);
}

void CL_AddReliableCommand(int32_t localClientNum, const char* text) {
  if (!text || !validClient(localClientNum) || !gameRunning()) return;
  // The route is set before the text goes in, so the channel does not take it under an outdated
  // route.
  CL_UpdateDeliveryRoute(localClientNum);
  // The channel gives the lock back before the error unwinds.
  if (!LChan_QueueText(localClientNum, text)) Com_Error(ERR_DROP, "EXE_ERR_CLIENT_CMD_OVERFLOW");
}

void CL_ClearInputButtons(int32_t localClientNum) { IN_ResetButtons(localClientNum); }

void CL_ClearReliableCommands(int32_t localClientNum) {
  if (validClient(localClientNum)) LChan_ClearTexts(localClientNum);
}

int32_t CL_GetReliableSequence(int32_t localClientNum) {
  return validClient(localClientNum) ? LChan_GetTextSequence(localClientNum) : 0;
}

int32_t CL_GetReliableAcknowledge(int32_t localClientNum) {
  return validClient(localClientNum) ? LChan_GetTextAcknowledge(localClientNum) : 0;
}

const char* CL_GetReliableCommandText(int32_t localClientNum, int32_t sequence) {
  if (!validClient(localClientNum)) return nullptr;
  // One buffer per thread, so readers on different threads do not overwrite each other's text.
  static thread_local char copy[LCHAN_TEXT_BYTES];
  return LChan_CopyText(localClientNum, sequence, copy) ? copy : nullptr;
}
