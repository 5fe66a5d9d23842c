// The local client/server channel. The main thread (the client) writes the
// user commands it builds and the text commands it queues; the server
// thread delivers them to the game once per server frame, publishes its
// game time, which the client stamps on the commands, and the entity
// records of each snapshot it builds, which the client game captures. Every read and write
// of the counters and slots happens under the command lock
// (CRITSECT_SERVER_COMMANDS); what a delivery runs runs outside it, so the
// main thread may keep queuing while a command executes.
#pragma once

#include <atomic>
#include <cstdint>

#include "bgame/bg_entity_state.h"
#include "bgame/bg_player_state.h"
#include "bgame/bg_reliable_commands.h"

inline constexpr int32_t LCHAN_MAX_CLIENTS = 1;
inline constexpr int32_t LCHAN_CMD_BACKUP = 64;
inline constexpr int32_t LCHAN_MAX_DELIVERED_CMDS = 32;
inline constexpr int32_t LCHAN_TEXT_SLOTS = 128;
inline constexpr int32_t LCHAN_TEXT_BYTES = 64;
inline constexpr int32_t LCHAN_TEXT_CHARS = LCHAN_TEXT_BYTES - 1;
static_assert((LCHAN_CMD_BACKUP & (LCHAN_CMD_BACKUP - 1)) == 0, "the ring is indexed by masking");
static_assert((LCHAN_TEXT_SLOTS & (LCHAN_TEXT_SLOTS - 1)) == 0, "the slots are indexed by masking");

// Empties both directions and forgets the server time. The server's
// start-up opens the channel; the client's final shutdown closes it.
void LChan_Init();
void LChan_Shutdown();

// ---- user commands (main thread writes, server thread reads) ---------------------

// Stores the command as the next number in the ring; returns its number
// (0 for a local client the channel has no ring for).
int32_t LChan_QueueUserCmd(int32_t localClientNum, const UserCmd& cmd);
int32_t LChan_GetCmdNumber(int32_t localClientNum);
// The newest command number the server ran.
int32_t LChan_GetLastDeliveredCmd(int32_t localClientNum);
enum LChanCmdRead : int32_t {
  LCHAN_CMD_READ = 0,      // *out holds the command
  LCHAN_CMD_GONE = 1,      // older than the ring, or number 0 or less
  LCHAN_CMD_NOT_MADE = 2,  // newer than the newest command
};
// A copy of command number; *newest (if given) is the newest number.
LChanCmdRead LChan_ReadUserCmd(int32_t localClientNum, int32_t number, UserCmd* out, int32_t* newest = nullptr);
// Zeroes the ring and its counters (the client's reset at a new game).
void LChan_ClearUserCmds(int32_t localClientNum);

// ---- text commands (main thread queues, server thread takes) -----------------------

// Queues at most LCHAN_TEXT_CHARS characters of text. False when the queue
// already holds LCHAN_TEXT_SLOTS undelivered texts (nothing is queued).
bool LChan_QueueText(int32_t localClientNum, const char* text);
// The oldest undelivered text into out (whole, zero-terminated), counted
// delivered; false when none waits.
bool LChan_TakeText(int32_t localClientNum, char (&out)[LCHAN_TEXT_BYTES]);
// Up to max undelivered texts, oldest first; returns how many.
int32_t LChan_TakeTexts(int32_t localClientNum, char (*out)[LCHAN_TEXT_BYTES], int32_t max);
int32_t LChan_GetTextSequence(int32_t localClientNum);     // the newest queued
int32_t LChan_GetTextAcknowledge(int32_t localClientNum);  // the newest delivered
// Copies the text of a queued number; false when it is no longer held.
bool LChan_CopyText(int32_t localClientNum, int32_t sequence, char (&out)[LCHAN_TEXT_BYTES]);
// The other end has the texts up to number: only a number between the
// acknowledge and the sequence moves the acknowledge (returns whether it did).
bool LChan_AcknowledgeTexts(int32_t localClientNum, int32_t number);
void LChan_ClearTexts(int32_t localClientNum);

// ---- the command each server client holds ------------------------------------------

// The newest user command the server holds for each of its clients, which
// the game's think of that client runs. The server thread writes it wherever
// it takes a command (the delivery, the co-op input) and empties it with its
// clients; the game reads it. Under the command lock.
inline constexpr int32_t LCHAN_HELD_CMD_SLOTS = 2;
void LChan_SetHeldUserCmd(int32_t clientNum, const UserCmd& cmd);
// A copy of it; the empty command for a number without a slot.
void LChan_GetHeldUserCmd(int32_t clientNum, UserCmd* out);
void LChan_ClearHeldUserCmds();

// ---- the delivery (server thread) ---------------------------------------------------

// While the local client plays as a co-operative host's client its input
// travels in the session's packets instead: the delivery hands over nothing.
void LChan_SetDeliveryHeld(int32_t localClientNum, bool held);
bool LChan_IsDeliveryHeld(int32_t localClientNum);

// Where the delivery puts what it takes: the game's handler of a text and
// the run of one user command in the client's think (a null member drops
// what it would receive).
struct LChanReceiver {
  void (*clientCommand)(int32_t clientNum, const char* text);
  void (*runUserCmd)(int32_t clientNum, const UserCmd& cmd);
};
// Once per server frame: the queued texts in order, each copied out under
// the lock and run outside it; then the newest (at most 32) user commands
// since the last delivery, oldest first; then the delivered counter moves
// to the newest number read.
void LChan_DeliverCommands(int32_t localClientNum, const LChanReceiver& to);

// ---- the server's game time (server thread writes, any thread reads) ---------------

// The word itself: the server's frame scheduling keeps its game time in it.
std::atomic<int32_t>& LChan_ServerTimeWord();
void LChan_PublishServerTime(int32_t serverTime);
int32_t LChan_GetServerTime();

// ---- the published snapshot's entity records -------------------------------------------

// One record per entity number. The server thread fills the records of a
// snapshot while it builds it, inside its frame; the client game reads them
// in its capture, which waits for a frame in progress to finish first.
// Null for a number outside 0 .. MAX_GENTITIES - 1.
EntityState* LChan_WriteSnapshotEntityState(int32_t entityNum);
const EntityState* LChan_GetSnapshotEntityState(int32_t entityNum);

// The first model of the server's instance of each entity (null: none) and
// whether it changed in the frame being captured, which the client game
// compares with its own instance. Written by the server thread inside its
// frame, like the records; null / false for a number outside the records.
void LChan_PublishSnapshotEntityModel(int32_t entityNum, const void* model, bool changed);
const void* LChan_GetSnapshotEntityModel(int32_t entityNum);
bool LChan_SnapshotEntityModelChanged(int32_t entityNum);

// The time and flags of the server message the client read last, which the
// client game's capture takes (both zero once the client clears its record).
// Under the command lock.
void LChan_PublishSnapshotHeader(uint32_t serverTime, uint32_t snapshotFlags);
void LChan_GetSnapshotHeader(uint32_t* serverTime, uint32_t* snapshotFlags);

// ---- the player-state copy -------------------------------------------------------------

// One slot per server client number. The server publishes a player's state
// with each snapshot it writes; the client takes it when it reads that
// snapshot's message. Both under the command lock.
inline constexpr int32_t LCHAN_PLAYER_STATE_SLOTS = 2;
void LChan_PublishPlayerState(int32_t clientNum, const PlayerState& ps);
// Copies the state published since the last take; false when none waits
// (or for a number without a slot).
bool LChan_TakePlayerState(int32_t clientNum, PlayerState* out);

// The local player's state as the client holds it (the co-op mapping
// already applied: slot 0 is this machine's player). The client's message
// read writes it with each snapshot it reads, its reset writes the zero
// state, and the client game copies it at each capture. Under the command
// lock.
void LChan_SetLocalPlayerState(int32_t localClientNum, const PlayerState& ps);
// Copies the state; false (nothing copied) until the client has written
// one, after LChan_DropLocalPlayerState, or for a number without a record.
bool LChan_CopyLocalPlayerState(int32_t localClientNum, PlayerState* out);
void LChan_DropLocalPlayerState(int32_t localClientNum);

// ---- the reliable-command hand-over -----------------------------------------------------

// One slot per server client number. At the end of each server frame the
// server hands each active local client its reliable queue (and then empties
// its own); the client takes it when it receives that frame's message. Each
// hand-over replaces one not taken yet: a queue holds every command since
// the previous hand-over's acknowledge, so the newest carries all a client
// can still run. Under the command lock.
inline constexpr int32_t LCHAN_RELIABLE_SLOTS = 2;
void LChan_HandOverReliableCommands(int32_t clientNum, const ReliableCommandQueue& queue);
// Copies the queue handed over since the last take and counts it taken;
// false when none waits (or for a number without a slot).
bool LChan_TakeReliableCommands(int32_t clientNum, ReliableCommandQueue* out);
// The same copy without taking it (a level save between the two ends).
bool LChan_PeekReliableCommands(int32_t clientNum, ReliableCommandQueue* out);
// Forgets a hand-over not taken (the server's queue starts over).
void LChan_DropReliableCommands(int32_t clientNum);

// ---- the configstring table ----------------------------------------------------------------

// The server's table of canonical string numbers, published with each
// hand-over while its configstrings are live, for the client's handles
// (which follow it before the commands that name its changes are run). The
// numbers are the server's references: the client takes the table before
// the server's next frame can release one.
inline constexpr int32_t LCHAN_CONFIGSTRINGS = 5472;
void LChan_PublishConfigstrings(const uint32_t* table);
// Copies the table published since the last take; false when none waits.
bool LChan_TakeConfigstrings(uint32_t (&out)[LCHAN_CONFIGSTRINGS]);
void LChan_DropConfigstrings();
