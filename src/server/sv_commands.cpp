// The reliable command queue of each local client and its save and load.
#include "server/sv_commands.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "cgame/cg_public.h"
#include "core/error.h"
#include "core/memory/memfile.h"
#include "localchan/lchan.h"
#include "server/sv_client.h"
#include "server/sv_configstrings.h"
#include "server/sv_frame_words.h"
#include "server/sv_local.h"

namespace {

// The record's index among the local clients, or -1.
int32_t clientIndex(const ServerClient* client) {
  for (int32_t i = 0; i < SV_MAX_LOCAL_CLIENTS; ++i)
    if (SV_GetClient(i) == client) return i;
  return -1;
}

// The first local client's backlog, published for the frame scheduler after
// every change of its queue.
void noteBacklog(const ServerClient* client) {
  if (!client || client != SV_GetClient(0)) return;
  const ReliableCommandQueue& q = client->reliable;
  const bool full = q.sequence - q.acknowledge >= SV_RELIABLE_BACKLOG_COMMANDS || q.used > SV_RELIABLE_BACKLOG_BYTES;
  SV_FrameWords()->reliableBacklogFull.store(full);
}

void emptyQueue(ServerClient* client) {
  client->reliable.used = 0;
  client->reliable.acknowledge = client->reliable.sequence;
  noteBacklog(client);
}

// The queue checks of a load: bytes within the text, at most a full ring of
// pending commands, each starting inside the used text, and the used text
// ending in a terminator so that no command runs past it.
bool queueIsSound(const ReliableCommandQueue& q) {
  if (q.used < 0 || q.used > SV_RELIABLE_TEXT_BYTES) return false;
  const int64_t pending = int64_t(q.sequence) - int64_t(q.acknowledge);
  if (pending < 0 || pending > SV_MAX_RELIABLE_COMMANDS) return false;
  if (pending == 0) return true;
  if (q.used == 0 || q.text[q.used - 1] != '\0') return false;
  for (int64_t n = int64_t(q.acknowledge) + 1; n <= q.sequence; ++n)
    if (q.offsets[n & (SV_MAX_RELIABLE_COMMANDS - 1)] >= uint32_t(q.used)) return false;
  return true;
}

// Save and load share one order: used, sequence, acknowledge, then the
// offsets of the pending commands, then the used text.
void writeQueue(MemFile* file, const ReliableCommandQueue& q) {
  MemFile_WriteData(file, 4, &q.used);
  MemFile_WriteData(file, 4, &q.sequence);
  MemFile_WriteData(file, 4, &q.acknowledge);
  for (int64_t n = int64_t(q.acknowledge) + 1; n <= q.sequence; ++n)
    MemFile_WriteData(file, 4, &q.offsets[n & (SV_MAX_RELIABLE_COMMANDS - 1)]);
  if (q.used > 0) MemFile_WriteData(file, q.used, q.text);
}

bool anyLocalClient() { return SV_GetLocalClientCount() >= 1; }

}  // namespace

bool SV_IsClientActiveForCommands(int32_t clientNum) {
  return clientNum >= 0 && clientNum < SV_MAX_LOCAL_CLIENTS && clientNum < SV_GetLocalClientCount();
}

void SV_AddServerCommand(ServerClient* client, const char* text) {
  if (!client || !SV_IsClientActiveForCommands(clientIndex(client))) return;
  if (!text) text = "";
  ReliableCommandQueue& q = client->reliable;
  if (q.sequence - q.acknowledge >= SV_MAX_RELIABLE_COMMANDS) Com_Error(ERR_DROP, "Server command overflow");
  // Both limits are checked before anything changes, so the queue a failed
  // add leaves holds only whole commands.
  const size_t length = std::strlen(text);
  if (size_t(q.used) + length + 1 > size_t(SV_RELIABLE_TEXT_BYTES))
    Com_Error(ERR_DROP, "Reliable command buffer overflow");
  ++q.sequence;
  q.offsets[q.sequence & (SV_MAX_RELIABLE_COMMANDS - 1)] = uint32_t(q.used);
  char* out = q.text + q.used;
  // A "%" would become a format directive wherever the client prints it.
  for (size_t i = 0; i < length; ++i) out[i] = text[i] == '%' ? '.' : text[i];
  out[length] = '\0';
  q.used += int32_t(length + 1);
  noteBacklog(client);
}

void SV_SendServerCommand(ServerClient* client, const char* format, ...) {
  char text[SV_MAX_SERVER_COMMAND_CHARS];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  if (client) {
    SV_AddServerCommand(client, text);
    return;
  }
  for (int32_t i = 0; i < SV_GetLocalClientCount() && i < SV_MAX_LOCAL_CLIENTS; ++i) {
    ServerClient* each = SV_GetClient(i);
    if (each && each->state == SV_CLIENT_ACTIVE) SV_AddServerCommand(each, text);
  }
}

void SV_GameSendServerCommand(int32_t clientNum, const char* text) {
  if (clientNum == -1) {
    SV_SendServerCommand(nullptr, "%s", text ? text : "");
    return;
  }
  ServerClient* client = SV_GetClient(clientNum);
  if (client) SV_SendServerCommand(client, "%s", text ? text : "");
}

void SV_ClearReliableCounters(ServerClient* client) {
  if (!client) return;
  client->reliable.used = 0;
  client->reliable.sequence = 0;
  client->reliable.acknowledge = 0;
  // A hand-over the client never took numbers commands of the old count.
  LChan_DropReliableCommands(clientIndex(client));
  noteBacklog(client);
}

void SV_NoteReliableBacklog(const ServerClient* client) { noteBacklog(client); }

void SV_ClearAllReliableCounters() {
  for (int32_t i = 0; i < SV_MAX_LOCAL_CLIENTS; ++i) SV_ClearReliableCounters(SV_GetClient(i));
}

void SV_HandOverReliableCommands() {
  const int32_t count = SV_GetLocalClientCount();
  // Into the local channel, which the client reads when it receives the
  // frame's message: the table first, as the client's configstring handles
  // follow it before the commands that name its changes.
  if (SV_ConfigstringsActive()) LChan_PublishConfigstrings(SV_GetConfigstringTable());
  for (int32_t i = 0; i < count && i < SV_MAX_LOCAL_CLIENTS; ++i)
    if (SV_IsClientActiveForCommands(i)) LChan_HandOverReliableCommands(i, SV_GetClient(i)->reliable);
  for (int32_t i = 0; i < count && i < SV_MAX_LOCAL_CLIENTS; ++i) emptyQueue(SV_GetClient(i));
}

bool SV_GameCommand() { return false; }

void SV_SaveReliableCommands(MemFile* file) {
  if (!anyLocalClient()) return;
  const ReliableCommandQueue& own = SV_GetClient(0)->reliable;
  const bool handedOver = SV_IsClientActiveForCommands(0) && own.sequence == own.acknowledge;
  if (!handedOver) {
    writeQueue(file, own);
    return;
  }
  // Commands still in the channel are the client game's to run as much as
  // those in its copy: the save holds the copy as the client's take will
  // leave it.
  static ReliableCommandQueue waiting;
  const ReliableCommandQueue* copy = CG_GetReliableCopy(0);
  if (LChan_PeekReliableCommands(0, &waiting)) {
    if (copy && copy->acknowledge > waiting.acknowledge) waiting.acknowledge = copy->acknowledge;
    writeQueue(file, waiting);
    return;
  }
  writeQueue(file, *copy);
}

void SV_LoadReliableCommands(MemFile* file) {
  if (!anyLocalClient()) return;
  // Read into a scratch queue: the save decides nothing until it is checked.
  ReliableCommandQueue loaded{};
  MemFile_ReadData(file, 4, &loaded.used);
  MemFile_ReadData(file, 4, &loaded.sequence);
  MemFile_ReadData(file, 4, &loaded.acknowledge);
  const int64_t pending = int64_t(loaded.sequence) - int64_t(loaded.acknowledge);
  if (pending < 0 || pending > SV_MAX_RELIABLE_COMMANDS || loaded.used < 0 || loaded.used > SV_RELIABLE_TEXT_BYTES)
    Com_Error(ERR_DROP, "SV_LoadReliableCommands: corrupt reliable command queue");
  for (int64_t n = int64_t(loaded.acknowledge) + 1; n <= loaded.sequence; ++n)
    MemFile_ReadData(file, 4, &loaded.offsets[n & (SV_MAX_RELIABLE_COMMANDS - 1)]);
  if (loaded.used > 0) MemFile_ReadData(file, loaded.used, loaded.text);
  if (!queueIsSound(loaded)) Com_Error(ERR_DROP, "SV_LoadReliableCommands: corrupt reliable command queue");
  SV_GetClient(0)->reliable = loaded;
  noteBacklog(SV_GetClient(0));
  if (SV_IsClientActiveForCommands(0)) CG_SetReliableAcknowledge(0, loaded.acknowledge);
}
