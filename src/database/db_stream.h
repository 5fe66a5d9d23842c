// Streaming's view of the frame: how long the last frame took, which paces
// the stream reads.
#pragma once

#include <cstdint>

void Stream_SetFrameMsec(int32_t msec);
int32_t Stream_GetFrameMsec();

// ======== the database thread's streaming step ========
// (The part reads are not here yet: db_standin.cpp answers the read steps
// as a database without streamed content would.)

// Whether the streaming step has more to read now.
bool DB_StreamHasWork();
// One step of stream reads (the database thread, holding the zone list).
void DB_StreamUpdate();
// After a set of zone loads: the streaming state rebuilt for the loaded
// zones and the parts they need at once read.
void DB_StreamRebuild(bool transient);
void DB_StreamLoadRequiredParts();
// Keeps stream reads out while zones load or their assets change.
void DB_StreamEnterCriticalSection();
void DB_StreamLeaveCriticalSection();
