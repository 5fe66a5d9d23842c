// The local client/server channel's two directions and the delivery walk.
#include "localchan/lchan.h"

#include <atomic>
#include <cstring>

#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"

namespace {

// What one local client hands its server. cmdNumber and the ring slot
// being written move on the main thread, lastDeliveredCmd on the server
// thread; textSequence moves only on the main thread, textAcknowledge on
// the thread that takes the texts (the server's delivery, or the main
// thread's co-operative record and the server's acknowledgement). All of
// it under the command lock.
struct ClientLane {
  // A ring indexed by the low bits of the command number, which needs LCHAN_CMD_BACKUP to be a
  // power of two.
  UserCmd cmds[LCHAN_CMD_BACKUP];
  // Number of the newest command. Numbering starts at 1, so 0 means that none was made.
  int32_t cmdNumber;
  int32_t lastDeliveredCmd;
  // Number of the newest queued text. The difference to textAcknowledge is how many texts still
  // wait.
  int32_t textSequence;
  int32_t textAcknowledge;
  char texts[LCHAN_TEXT_SLOTS][LCHAN_TEXT_BYTES];
  // Stops the delivery walk only; commands and texts can still be queued and read while it is set.
  bool deliveryHeld;
};

ClientLane g_lanes[LCHAN_MAX_CLIENTS];
// Atomic because it is read and written without the lock, and a reference to it is handed out.
std::atomic<int32_t> g_serverTime{0};
// The accessors hand out pointers into this array and take no lock, so writer and readers must be
// kept apart by other means.
EntityState g_snapshotEntities[MAX_GENTITIES];
struct EntityModel {
  const void* model;
  bool changed;
};
EntityModel g_snapshotModels[MAX_GENTITIES];
// Time and flags are written and read as a pair under the lock, so a reader never gets the time of
// one snapshot with the flags of another.
uint32_t g_snapshotTime;
uint32_t g_snapshotFlags;

// A mailbox for one state: publishing again overwrites a state not yet taken, so the reader gets
// the newest and may miss some in between.
struct PlayerStateSlot {
  PlayerState ps;
  bool fresh;  // published and not taken yet
};
PlayerStateSlot g_playerStates[LCHAN_PLAYER_STATE_SLOTS];

// Unlike the mailbox above, reading does not empty it; the copy can be read again until it is
// replaced or dropped.
struct LocalPlayerState {
  PlayerState ps;
  bool held;
};
LocalPlayerState g_localPlayerStates[LCHAN_MAX_CLIENTS];
// Indexed by the server's client number, not by the local client number that selects a lane.
UserCmd g_heldCmds[LCHAN_HELD_CMD_SLOTS];

struct ReliableSlot {
  ReliableCommandQueue queue;
  bool fresh;  // handed over and not taken yet
};
ReliableSlot g_reliable[LCHAN_RELIABLE_SLOTS];

struct ConfigstringSlot {
  uint32_t table[LCHAN_CONFIGSTRINGS];
  bool fresh;
};
ConfigstringSlot g_configstrings;

// Turns a number outside the slots into null, which the callers treat as nothing to do.
ReliableSlot* reliableOf(int32_t n) { return n >= 0 && n < LCHAN_RELIABLE_SLOTS ? &g_reliable[n] : nullptr; }

ClientLane* laneOf(int32_t n) { return n >= 0 && n < LCHAN_MAX_CLIENTS ? &g_lanes[n] : nullptr; }

// One word of a lane read under the channel's lock; a client outside the
// lanes reads as zero.
template <typename T>
T readLane(int32_t n, T ClientLane::*word) {
  ClientLane* lane = laneOf(n);
  if (!lane) return T{};
  // The lock covers a single word. Two calls in a row may see different moments, so code that
  // needs two words to match must take the lock itself, as the delivery does.
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  return lane->*word;
}

// The mask stands in for a modulo and is right only while LCHAN_TEXT_SLOTS is a power of two.
char* slotOf(ClientLane& lane, int32_t sequence) { return lane.texts[sequence & (LCHAN_TEXT_SLOTS - 1)]; }

void copySlot(char (&out)[LCHAN_TEXT_BYTES], const char* slot) {
  // Copies the full slot width whatever the text's length, so the source must be a whole slot and
  // not an ordinary string.
  std::memcpy(out, slot, LCHAN_TEXT_BYTES);
  out[LCHAN_TEXT_BYTES - 1] = '\0';
}

void clearAll() {
  // One lock over the whole clear, so a reader that takes the lock cannot see some tables cleared
  // and others not.
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  std::memset(static_cast<void*>(g_lanes), 0, sizeof(g_lanes));
  std::memset(static_cast<void*>(g_snapshotEntities), 0, sizeof(g_snapshotEntities));
  std::memset(static_cast<void*>(g_snapshotModels), 0, sizeof(g_snapshotModels));
  std::memset(static_cast<void*>(g_playerStates), 0, sizeof(g_playerStates));
  std::memset(static_cast<void*>(g_localPlayerStates), 0, sizeof(g_localPlayerStates));
  std::memset(static_cast<void*>(g_heldCmds), 0, sizeof(g_heldCmds));
  std::memset(static_cast<void*>(g_reliable), 0, sizeof(g_reliable));
  std::memset(static_cast<void*>(&g_configstrings), 0, sizeof(g_configstrings));
  g_serverTime.store(0);
  g_snapshotTime = 0;
  g_snapshotFlags = 0;
}

}  // namespace

void LChan_Init() { clearAll(); }
void LChan_Shutdown() { clearAll(); }

// ---- user commands -------------------------------------------------------------------

int32_t LChan_QueueUserCmd(int32_t n, const UserCmd& cmd) {
  ClientLane* lane = laneOf(n);
  if (!lane) return 0;
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  // Raised before use, so the first command is number 1 and the 0 returned for a bad client cannot
  // be mistaken for one. With 64 slots, command 65 takes the place of command 1.
  const int32_t number = ++lane->cmdNumber;
  lane->cmds[number & (LCHAN_CMD_BACKUP - 1)] = cmd;
  return number;
}

int32_t LChan_GetCmdNumber(int32_t n) { return readLane(n, &ClientLane::cmdNumber); }

int32_t LChan_GetLastDeliveredCmd(int32_t n) { return readLane(n, &ClientLane::lastDeliveredCmd); }

LChanCmdRead LChan_ReadUserCmd(int32_t n, int32_t number, UserCmd* out, int32_t* newest) {
  ClientLane* lane = laneOf(n);
  if (newest) *newest = 0;
  if (!lane) return LCHAN_CMD_GONE;
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  // Filled in before the range tests, so a caller whose number is too old or too new still learns
  // where the ring stands.
  if (newest) *newest = lane->cmdNumber;
  if (number > lane->cmdNumber) return LCHAN_CMD_NOT_MADE;
  // The ring keeps the newest 64: one 64 behind was overwritten.
  if (number <= 0 || lane->cmdNumber - number >= LCHAN_CMD_BACKUP) return LCHAN_CMD_GONE;
  // Copied while the lock is held, because a later command may reuse the slot. A null out makes
  // the call a mere test of whether the command can be read.
  if (out) *out = lane->cmds[number & (LCHAN_CMD_BACKUP - 1)];
  return LCHAN_CMD_READ;
}

void LChan_ClearUserCmds(int32_t n) {
  ClientLane* lane = laneOf(n);
  if (!lane) return;
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  std::memset(static_cast<void*>(lane->cmds), 0, sizeof(lane->cmds));
  // Both counters go back together. With lastDeliveredCmd left at 100, new commands numbered from
  // 1 would give a negative count and not be delivered until they passed 100.
  lane->cmdNumber = 0;
  lane->lastDeliveredCmd = 0;
}

// ---- text commands -----------------------------------------------------------------------

bool LChan_QueueText(int32_t n, const char* text) {
  ClientLane* lane = laneOf(n);
  // True here means there is nothing to retry. False is kept for a full queue, where the same text
  // can be offered again later.
  if (!lane || !text) return true;
  size_t len = std::strlen(text);
  // Longer texts are cut, not refused, which leaves room for the terminator.
  if (len > static_cast<size_t>(LCHAN_TEXT_CHARS)) len = LCHAN_TEXT_CHARS;
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  // Refusing when full protects the oldest waiting text, whose slot the next one would overwrite.
  if (lane->textSequence - lane->textAcknowledge >= LCHAN_TEXT_SLOTS) return false;
  // Written one past the current sequence, and the counter moves afterwards; the takers likewise
  // raise the acknowledge first and then read that slot.
  char* slot = slotOf(*lane, lane->textSequence + 1);
  std::memcpy(slot, text, len);
  slot[len] = '\0';
  ++lane->textSequence;
  return true;
}

bool LChan_TakeText(int32_t n, char (&out)[LCHAN_TEXT_BYTES]) {
  ClientLane* lane = laneOf(n);
  if (!lane) return false;
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  if (lane->textAcknowledge == lane->textSequence) return false;
  // Once the acknowledge has moved the main thread may refill the slot, so
  // the text leaves as a copy.
  ++lane->textAcknowledge;
  copySlot(out, slotOf(*lane, lane->textAcknowledge));
  return true;
}

int32_t LChan_TakeTexts(int32_t n, char (*out)[LCHAN_TEXT_BYTES], int32_t max) {
  ClientLane* lane = laneOf(n);
  if (!lane || !out) return 0;
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  int32_t taken = 0;
  // The whole batch is taken under one lock, in queue order. A max of 0 or less takes nothing.
  while (taken < max && lane->textAcknowledge < lane->textSequence) {
    ++lane->textAcknowledge;
    copySlot(out[taken], slotOf(*lane, lane->textAcknowledge));
    ++taken;
  }
  return taken;
}

int32_t LChan_GetTextSequence(int32_t n) { return readLane(n, &ClientLane::textSequence); }

int32_t LChan_GetTextAcknowledge(int32_t n) { return readLane(n, &ClientLane::textAcknowledge); }

bool LChan_CopyText(int32_t n, int32_t sequence, char (&out)[LCHAN_TEXT_BYTES]) {
  ClientLane* lane = laneOf(n);
  if (!lane) return false;
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  // Texts already taken can still be copied while they are in the ring. One that is
  // LCHAN_TEXT_SLOTS behind the newest shares its slot and is gone.
  if (sequence <= 0 || sequence > lane->textSequence || lane->textSequence - sequence >= LCHAN_TEXT_SLOTS) return false;
  copySlot(out, slotOf(*lane, sequence));
  return true;
}

bool LChan_AcknowledgeTexts(int32_t n, int32_t number) {
  ClientLane* lane = laneOf(n);
  if (!lane) return false;
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  // A number beyond the queue would count texts never queued as delivered.
  if (number < lane->textAcknowledge || number > lane->textSequence) return false;
  // May move past several texts at once, and all of them count as taken. Giving the current number
  // again is accepted and changes nothing.
  lane->textAcknowledge = number;
  return true;
}

void LChan_ClearTexts(int32_t n) {
  ClientLane* lane = laneOf(n);
  if (!lane) return;
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  // User commands and the delivery hold are left as they are; only the text side starts again from
  // 0.
  lane->textSequence = 0;
  lane->textAcknowledge = 0;
  std::memset(lane->texts, 0, sizeof(lane->texts));
}

// ---- the delivery ------------------------------------------------------------------------

void LChan_SetDeliveryHeld(int32_t n, bool held) {
  ClientLane* lane = laneOf(n);
  if (!lane) return;
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  lane->deliveryHeld = held;
}

bool LChan_IsDeliveryHeld(int32_t n) { return readLane(n, &ClientLane::deliveryHeld); }

void LChan_DeliverCommands(int32_t n, const LChanReceiver& to) {
  ClientLane* lane = laneOf(n);
  // Tested once on entry, so a hold set by one of the callbacks takes effect at the next delivery.
  if (!lane || LChan_IsDeliveryHeld(n)) return;
  // Texts, each run outside the lock.
  char text[LCHAN_TEXT_BYTES];
  // Texts run before user commands. They are taken even when there is no clientCommand receiver,
  // so the queue empties either way, and a text queued by a callback is still handled in this
  // loop.
  while (LChan_TakeText(n, text))
    if (to.clientCommand) to.clientCommand(n, text);

  // User commands: the newest 32 since the last delivery, oldest first.
  int32_t newest;
  int32_t last;
  {
    // Both numbers are read under one lock so that they belong together, and the lock is released
    // before any callback runs.
    CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
    newest = lane->cmdNumber;
    last = lane->lastDeliveredCmd;
  }
  int32_t count = newest - last;
  if (count > LCHAN_MAX_DELIVERED_CMDS) count = LCHAN_MAX_DELIVERED_CMDS;
  // With last 10 and newest 50, count is cut from 40 to 32 and the loop runs 19 to 50; commands 11
  // to 18 are passed over.
  for (int32_t number = newest - count + 1; count > 0 && number <= newest; ++number) {
    UserCmd cmd;
    // A command overwritten while earlier callbacks ran is skipped. The read hands back a copy, so
    // the callback works without the lock.
    if (LChan_ReadUserCmd(n, number, &cmd) != LCHAN_CMD_READ) continue;
    if (to.runUserCmd) to.runUserCmd(n, cmd);
  }
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  // Stores the number captured above, not the current one, so commands made during the callbacks
  // wait for the next delivery. Those passed over count as delivered.
  lane->lastDeliveredCmd = newest;
}

// ---- the command each server client holds ------------------------------------------

void LChan_SetHeldUserCmd(int32_t clientNum, const UserCmd& cmd) {
  if (clientNum < 0 || clientNum >= LCHAN_HELD_CMD_SLOTS) return;
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  g_heldCmds[clientNum] = cmd;
}

void LChan_GetHeldUserCmd(int32_t clientNum, UserCmd* out) {
  if (!out) return;
  // A bad client number yields a zeroed command, so the caller does not go on with what was in its
  // buffer.
  if (clientNum < 0 || clientNum >= LCHAN_HELD_CMD_SLOTS) {
    *out = UserCmd{};
    return;
  }
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  std::memcpy(static_cast<void*>(out), &g_heldCmds[clientNum], sizeof(UserCmd));
}

void LChan_ClearHeldUserCmds() {
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  std::memset(static_cast<void*>(g_heldCmds), 0, sizeof(g_heldCmds));
}

// ---- the server's game time ----------------------------------------------------------------

std::atomic<int32_t>& LChan_ServerTimeWord() { return g_serverTime; }
// A plain atomic store: readers see either the old time or the new one, without waiting for the
// command lock.
void LChan_PublishServerTime(int32_t serverTime) { g_serverTime.store(serverTime); }
int32_t LChan_GetServerTime() { return g_serverTime.load(); }

// ---- the published snapshot's entity records -------------------------------------------

EntityState* LChan_WriteSnapshotEntityState(int32_t n) {
  // The caller fills the record in place, so a reader may see it half written unless the two are
  // kept in order elsewhere.
  return n >= 0 && n < int32_t(MAX_GENTITIES) ? &g_snapshotEntities[n] : nullptr;
}

// The pointer stays valid because the array is static, but what it shows changes with the next
// write and is zeroed by LChan_Init and LChan_Shutdown.
const EntityState* LChan_GetSnapshotEntityState(int32_t n) {
  return n >= 0 && n < int32_t(MAX_GENTITIES) ? &g_snapshotEntities[n] : nullptr;
}

namespace {
bool validEntityNum(int32_t n) { return n >= 0 && n < int32_t(MAX_GENTITIES); }
}  // namespace

void LChan_PublishSnapshotEntityModel(int32_t n, const void* model, bool changed) {
  // Only the pointer is stored, so the model must live for as long as readers may ask for it. A
  // number out of range is ignored.
  if (validEntityNum(n)) g_snapshotModels[n] = EntityModel{model, changed};
}
const void* LChan_GetSnapshotEntityModel(int32_t n) { return validEntityNum(n) ? g_snapshotModels[n].model : nullptr; }
bool LChan_SnapshotEntityModelChanged(int32_t n) { return validEntityNum(n) && g_snapshotModels[n].changed; }

void LChan_PublishSnapshotHeader(uint32_t serverTime, uint32_t snapshotFlags) {
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  g_snapshotTime = serverTime;
  g_snapshotFlags = snapshotFlags;
}

void LChan_GetSnapshotHeader(uint32_t* serverTime, uint32_t* snapshotFlags) {
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  // Either pointer may be null when the caller wants just one of the two.
  if (serverTime) *serverTime = g_snapshotTime;
  if (snapshotFlags) *snapshotFlags = g_snapshotFlags;
}

// ---- the player-state copy -------------------------------------------------------------

void LChan_PublishPlayerState(int32_t clientNum, const PlayerState& ps) {
  if (clientNum < 0 || clientNum >= LCHAN_PLAYER_STATE_SLOTS) return;
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  PlayerStateSlot& slot = g_playerStates[clientNum];
  std::memcpy(static_cast<void*>(&slot.ps), &ps, sizeof(PlayerState));
  slot.fresh = true;
}

bool LChan_TakePlayerState(int32_t clientNum, PlayerState* out) {
  if (clientNum < 0 || clientNum >= LCHAN_PLAYER_STATE_SLOTS || !out) return false;
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  PlayerStateSlot& slot = g_playerStates[clientNum];
  // With nothing new, out is left untouched, so the caller keeps the state it took last.
  if (!slot.fresh) return false;
  std::memcpy(static_cast<void*>(out), &slot.ps, sizeof(PlayerState));
  // Cleared under the same lock as the copy; otherwise a state published in between would be
  // marked as taken without having been read.
  slot.fresh = false;
  return true;
}

void LChan_SetLocalPlayerState(int32_t n, const PlayerState& ps) {
  if (n < 0 || n >= LCHAN_MAX_CLIENTS) return;
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  LocalPlayerState& rec = g_localPlayerStates[n];
  std::memcpy(static_cast<void*>(&rec.ps), &ps, sizeof(PlayerState));
  rec.held = true;
}

bool LChan_CopyLocalPlayerState(int32_t n, PlayerState* out) {
  if (n < 0 || n >= LCHAN_MAX_CLIENTS || !out) return false;
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  const LocalPlayerState& rec = g_localPlayerStates[n];
  if (!rec.held) return false;
  std::memcpy(static_cast<void*>(out), &rec.ps, sizeof(PlayerState));
  return true;
}

void LChan_DropLocalPlayerState(int32_t n) {
  if (n < 0 || n >= LCHAN_MAX_CLIENTS) return;
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  // Zeroes the state along with the held mark, so copies fail until a new state is set.
  std::memset(static_cast<void*>(&g_localPlayerStates[n]), 0, sizeof(LocalPlayerState));
}

// ---- the reliable-command hand-over ------------------------------------------------------

void LChan_HandOverReliableCommands(int32_t clientNum, const ReliableCommandQueue& queue) {
  ReliableSlot* slot = reliableOf(clientNum);
  if (!slot) return;
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  // The whole queue is copied, so the sender may go on changing its own. A queue not yet taken is
  // replaced, not added to.
  std::memcpy(static_cast<void*>(&slot->queue), &queue, sizeof(ReliableCommandQueue));
  slot->fresh = true;
}

bool LChan_TakeReliableCommands(int32_t clientNum, ReliableCommandQueue* out) {
  ReliableSlot* slot = reliableOf(clientNum);
  if (!slot || !out) return false;
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  if (!slot->fresh) return false;
  std::memcpy(static_cast<void*>(out), &slot->queue, sizeof(ReliableCommandQueue));
  slot->fresh = false;
  return true;
}

// Copies like the take but leaves the fresh mark, so a later take still gets the same queue.
bool LChan_PeekReliableCommands(int32_t clientNum, ReliableCommandQueue* out) {
  ReliableSlot* slot = reliableOf(clientNum);
  if (!slot || !out) return false;
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  if (!slot->fresh) return false;
  std::memcpy(static_cast<void*>(out), &slot->queue, sizeof(ReliableCommandQueue));
  return true;
}

void LChan_DropReliableCommands(int32_t clientNum) {
  ReliableSlot* slot = reliableOf(clientNum);
  if (!slot) return;
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  // Clearing the mark is enough: the old bytes remain, but both readers test it before they copy.
  slot->fresh = false;
}

// ---- the configstring table ----------------------------------------------------------------

void LChan_PublishConfigstrings(const uint32_t* table) {
  if (!table) return;
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  // The size comes from the destination, so the caller's table must hold at least
  // LCHAN_CONFIGSTRINGS entries.
  std::memcpy(g_configstrings.table, table, sizeof(g_configstrings.table));
  g_configstrings.fresh = true;
}

bool LChan_TakeConfigstrings(uint32_t (&out)[LCHAN_CONFIGSTRINGS]) {
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  // A table is handed out once per publish; a second take without a new one returns false and
  // leaves out as it was.
  if (!g_configstrings.fresh) return false;
  std::memcpy(out, g_configstrings.table, sizeof(g_configstrings.table));
  g_configstrings.fresh = false;
  return true;
}

void LChan_DropConfigstrings() {
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  // Withdraws a table that was published but not taken; the next publish makes one available
  // again.
  g_configstrings.fresh = false;
}
