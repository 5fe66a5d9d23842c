// The client command queue and the delivery of texts and user commands to
// the local server's game on the server thread.
#include "client/cl_cmd_queue.h"

#include <cstring>

#include "client/cl_coop.h"
#include "client/cl_input_buttons.h"
#include "client/cl_messages.h"
#include "client/cl_parse.h"
#include "client/cl_public.h"
#include "core/com_dvars.h"
#include "core/error.h"
#include "core/hook_records.h"
#include "game/g_lifecycle.h"
#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"

namespace {

// The queue lives in the client's ClientConnection: reliableSequence moves
// only on the main thread, reliableAcknowledge only on the server thread;
// both, and the slots, under critical section 11.
static_assert(MAX_RELIABLE_COMMAND_CHARS < CL_RELIABLE_SLOT_BYTES);
static_assert(sizeof(ClientConnection::reliableCommands[0]) == CL_RELIABLE_SLOT_BYTES);
static_assert((MAX_RELIABLE_COMMANDS & (MAX_RELIABLE_COMMANDS - 1)) == 0, "slots are indexed by masking");

ClientConnection& queue = *CL_GetConnection(0);
ClDeliveryHooks deliveryHooks;

bool validClient(int32_t n) { return n >= 0 && n < MAX_LOCAL_CLIENTS; }

bool gameRunning() { return com_dvars.sv_running && com_dvars.sv_running->current.enabled; }

char* slotOf(int32_t sequence) { return queue.reliableCommands[sequence & (MAX_RELIABLE_COMMANDS - 1)]; }

}  // namespace

void CL_SetDeliveryHooks(const ClDeliveryHooks* hooks) { deliveryHooks = hooks ? *hooks : ClDeliveryHooks{}; }

namespace {
const HookRecordRegistration CL_DELIVERY_HOOKS_RECORD{
    "ClDeliveryHooks", [] { return hookRecord(&deliveryHooks); },
    HOOK_MEMBERS(ClDeliveryHooks,
                 HOOK_NEEDED(serverTime),
                 HOOK_NEEDED(runUserCmd),
                 HOOK_SEAM(clientCommand))};
}  // namespace
ClDeliveryHooks CL_GetDeliveryHooks() { return deliveryHooks; }

int32_t CL_GetDeliveryServerTime() { return deliveryHooks.serverTime ? deliveryHooks.serverTime() : 0; }

void CL_AddReliableCommand(int32_t localClientNum, const char* text) {
  if (!text || !validClient(localClientNum) || !gameRunning()) return;
  size_t len = std::strlen(text);
  if (len > static_cast<size_t>(MAX_RELIABLE_COMMAND_CHARS)) len = MAX_RELIABLE_COMMAND_CHARS;
  bool full;
  {
    CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
    full = queue.reliableSequence - queue.reliableAcknowledge >= MAX_RELIABLE_COMMANDS;
    if (!full) {
      char* slot = slotOf(queue.reliableSequence + 1);
      std::memcpy(slot, text, len);
      slot[len] = '\0';
      ++queue.reliableSequence;
    }
  }
  // The error unwinds, so it is raised with the lock given back.
  if (full) Com_Error(ERR_DROP, "EXE_ERR_CLIENT_CMD_OVERFLOW");
}

void CL_DeliverCommands(int32_t localClientNum) {
  if (!validClient(localClientNum)) return;
  // As the host's client, the texts and the user commands go to the host
  // in the co-operative packets the command creation sends.
  if (CL_IsCoopSession()) {
    const CoopPeerConnection* conn = CL_CoopGetConnection();
    if (conn && conn->coopState == CL_COOP_CONN_CLIENT) return;
  }
  // Texts. Once the acknowledge has moved the main thread may refill the
  // slot, so the text is copied out under the lock and the copy executed.
  char text[CL_RELIABLE_SLOT_BYTES];
  for (;;) {
    {
      CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
      if (queue.reliableAcknowledge == queue.reliableSequence) break;
      ++queue.reliableAcknowledge;
      std::memcpy(text, slotOf(queue.reliableAcknowledge), sizeof(text));
    }
    text[sizeof(text) - 1] = '\0';
    if (deliveryHooks.clientCommand)
      deliveryHooks.clientCommand(localClientNum, text);
    else
      G_ClientCommand(localClientNum, text);
  }

  // User commands: the newest 32 since the last delivery, oldest first.
  ClientActive* ca = CL_GetClientActive(localClientNum);
  if (!ca) return;
  int32_t newest;
  int32_t last;
  {
    CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
    newest = ca->cmdNumber;
    last = ca->lastDeliveredCmd;
  }
  int32_t count = newest - last;
  if (count > CL_MAX_DELIVERED_CMDS) count = CL_MAX_DELIVERED_CMDS;
  for (int32_t number = newest - count + 1; count > 0 && number <= newest; ++number) {
    UserCmd cmd;
    if (!CL_GetUserCmd(localClientNum, number, &cmd)) continue;
    if (deliveryHooks.runUserCmd) deliveryHooks.runUserCmd(localClientNum, cmd);
  }
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  ca->lastDeliveredCmd = newest;
}

void CL_ClearInputButtons(int32_t localClientNum) { IN_ResetButtons(localClientNum); }

void CL_ClearReliableCommands(int32_t localClientNum) {
  if (!validClient(localClientNum)) return;
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  queue.reliableSequence = 0;
  queue.reliableAcknowledge = 0;
  std::memset(queue.reliableCommands, 0, sizeof(queue.reliableCommands));
}

int32_t CL_GetReliableSequence(int32_t localClientNum) {
  if (!validClient(localClientNum)) return 0;
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  return queue.reliableSequence;
}

int32_t CL_GetReliableAcknowledge(int32_t localClientNum) {
  if (!validClient(localClientNum)) return 0;
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  return queue.reliableAcknowledge;
}

int32_t CL_TakeReliableCommands(int32_t localClientNum, char (*out)[CL_RELIABLE_SLOT_BYTES], int32_t max) {
  if (!validClient(localClientNum) || !out) return 0;
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  int32_t taken = 0;
  while (taken < max && queue.reliableAcknowledge < queue.reliableSequence) {
    ++queue.reliableAcknowledge;
    std::memcpy(out[taken], slotOf(queue.reliableAcknowledge), CL_RELIABLE_SLOT_BYTES);
    out[taken][CL_RELIABLE_SLOT_BYTES - 1] = '\0';
    ++taken;
  }
  return taken;
}

const char* CL_GetReliableCommandText(int32_t localClientNum, int32_t sequence) {
  if (!validClient(localClientNum)) return nullptr;
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  if (sequence <= 0 || sequence > queue.reliableSequence || queue.reliableSequence - sequence >= MAX_RELIABLE_COMMANDS)
    return nullptr;
  return slotOf(sequence);
}
