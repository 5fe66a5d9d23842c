// Reliable server commands: text lines ("cs %i %s", "print" and the game's
// many commands) queued for a local client and handed over with every
// snapshot, and the queue's part of the level save.
//
// Written by the server thread during game frames and by the main thread
// only while the server thread is parked; the hand-over runs on the server
// thread while the client does not read its copy.
#pragma once

#include <cstdint>

struct MemFile;
struct ServerClient;

// Longest formatted command text, terminator included.
inline constexpr int32_t SV_MAX_SERVER_COMMAND_CHARS = 16384;

// Whether local client clientNum takes commands: its index is below the
// number of local clients.
bool SV_IsClientActiveForCommands(int32_t clientNum);

// Formats the command (cut to SV_MAX_SERVER_COMMAND_CHARS - 1 characters)
// and queues it for the client, or with a null client for every local
// client that is active (state 4) and takes commands.
void SV_SendServerCommand(ServerClient* client, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Queues text for the client; dropped when the client takes no commands.
// Every "%" is stored as ".". A 129th pending command raises the
// recoverable error "Server command overflow", a text that does not fit the
// queue's bytes "Reliable command buffer overflow"; either leaves the queue
// as it was.
void SV_AddServerCommand(ServerClient* client, const char* text);
// The game's entry: clientNum -1 sends to every client, otherwise to that
// local client (a number outside the records is dropped).
void SV_GameSendServerCommand(int32_t clientNum, const char* text);
// Zeroes used, sequence and acknowledge (the text is left: used 0 frees it).
void SV_ClearReliableCounters(ServerClient* client);
// Publishes the client's backlog for SV_ReliableBacklogFull after a change of
// its queue made outside this module.
void SV_NoteReliableBacklog(const ServerClient* client);
// Zeroes the counters of every local client record.
void SV_ClearAllReliableCounters();

// The hand-over of a snapshot: each local client that takes commands copies
// its pending commands (CL_TakeReliableCommands); then every local client's
// queue is emptied (used 0, acknowledge = sequence).
void SV_HandOverReliableCommands();

// Offered every console command no list knows while a game may run (the
// command executor's game-command hook): the game handles none, so false.
bool SV_GameCommand();

// The level save's part: client 0's pending commands. Nothing happens
// without a local client. When every command has been handed over, the
// client's copy is saved instead, so commands it has not executed yet
// survive.
void SV_SaveReliableCommands(MemFile* file);
// Reads the queue back into client 0 and tells the client its copy is
// executed up to the saved acknowledge, so the rest is handed over again. A
// queue that cannot be right (too many bytes or commands, an offset outside
// the text, a text not terminated) fails the load with the recoverable
// error "SV_LoadReliableCommands: corrupt reliable command queue" and
// leaves the queue as it was.
void SV_LoadReliableCommands(MemFile* file);
