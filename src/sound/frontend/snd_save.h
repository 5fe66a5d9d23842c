// The sound state of a save game: written straight into the save's sound
// segment; at load the segment's raw bytes are copied into a restore buffer
// and the next sound frame that may run rebuilds the state from them,
// restarting each saved voice through the normal voice start. Main thread.
#pragma once

#include <cstdint>

struct MemFile;

// The sound's part of a save, both ways.
inline constexpr uint32_t SND_RESTORE_BUFFER_SIZE = 0x10000;
// The save's memory-file segment of the sound state.
inline constexpr int32_t SND_SAVE_SEGMENT = 6;

// Writes every block in order into the open segment; more than
// SND_RESTORE_BUFFER_SIZE bytes is the fatal "SND_RESTORE_BUFFER_SIZE
// exceeded when saving, 0x%x out of 0x%x".
void SND_Save(MemFile* file);
// The file stands on the sound segment: when sound is started every voice
// but the music and ambient slots' stream voices stops at once, the
// environment entries 1..4 and every bus filter band are cleared; pausable
// voices pause; then the segment's raw bytes become the pending restore (a
// longer segment is the fatal "SND_RESTORE_BUFFER_SIZE exceeded, 0x%x out
// of 0x%x").
void SND_BeginRestore(MemFile* file);
// Reads the blocks back from a file over the restore buffer (only when
// sound is started).
void SND_Restore(MemFile* file);
// The frame's part: with restore data pending, a memory file over the
// buffer is read (SND_Restore) and the pending data is dropped. True when
// data was applied.
bool SND_ApplyRestoreBuffer();
// Bytes waiting (0: none) and dropping them.
uint32_t SND_GetPendingRestoreSize();
void SND_ClearRestoreBuffer();
