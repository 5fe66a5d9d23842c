// The frame words of the local server that both the main thread and the
// server thread read and write. Frame done, the accumulator, the pacing
// deadline and the client display time change together under critical
// section 10. The server's modules and its tests include this header.
#pragma once

#include <atomic>
#include <cstdint>

#include "localchan/lchan.h"

struct SvFrameWords {
  // Game time of the last started frame: the local channel's word, which
  // the client reads to stamp its commands.
  std::atomic<int32_t>& serverTime = LChan_ServerTimeWord();
  std::atomic<int32_t> accumulator;  // common-frame ms toward the next frame
  std::atomic<bool> frameInProgress;
  std::atomic<bool> frameDone;
  std::atomic<bool> resetRequest;
  std::atomic<bool> busy;            // claimed until the snapshot is built
  std::atomic<int32_t> workTime;     // ms of the last cycle
  std::atomic<int32_t> clientWaitTime;
  std::atomic<bool> throttled;
  std::atomic<int32_t> msecUntilNextFrame;
  std::atomic<bool> parkRequest;
  std::atomic<bool> parkAcknowledge;
  std::atomic<int32_t> clientDisplayTime;
  std::atomic<int32_t> snapshotsTaken;  // by SV_WaitForSnapshot, since start-up
  // The server thread's queued saves wait for the main thread to write them
  // (their client part reads the client game's state).
  std::atomic<bool> savesHanded;
  // Whether the first local client's reliable queue holds a backlog, kept by
  // the thread that changes the queue so the main thread's frame scheduler
  // never reads the queue itself.
  std::atomic<bool> reliableBacklogFull;
};
SvFrameWords* SV_FrameWords();
// Every word back to 0 (the server state clears).
void SV_ResetFrameWords();
