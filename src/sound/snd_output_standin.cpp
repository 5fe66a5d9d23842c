// Stand-in of the stream service until it exists: the stream thread starts
// with the output and waits for work that does not come yet; the stream
// buffers are nothing. Also the test queries of the output that the tests
// of the stand-in era read.
#include <atomic>

#include "platform/shim/win32/threads.h"
#include "platform/win/sys_threads.h"
#include "sound/output/snd_output.h"
#include "sound/snd_public.h"
#include "sound/snd_standin.h"

namespace {

struct StreamStandIn {
  std::atomic<bool> quitting;
  ShimThread* streamThread;
};
StreamStandIn g_decode{};

void streamThread(uint32_t) {
  while (!g_decode.quitting.load()) Sys_StreamWaitRequest();
}

void joinAndForget(ShimThread*& thread, int32_t slot) {
  if (!thread) return;
  ShimThread_Join(thread);
  ShimThread_Close(thread);
  thread = nullptr;
  Sys_ForgetThreadSlot(slot);
}

}  // namespace

void SND_StreamBuffersInit() {}
void SND_StreamBuffersFree() {}

void SND_StartStreamThread() {
  g_decode.quitting.store(false);
  if (!Sys_IsStreamThreadRunning() && Sys_SpawnStreamThread(streamThread))
    g_decode.streamThread = Sys_GetThreadHandle(THREAD_CONTEXT_STREAM);
}

void SND_FlushStreamThread() {
  g_decode.quitting.store(true);
  Sys_RequestStream(0);
  joinAndForget(g_decode.streamThread, THREAD_CONTEXT_STREAM);
}

bool SND_StandInIsOutputRunning() { return SND_IsOutputRunning(); }
uint32_t SND_StandInGetMixPeriods() { return SND_GetMixPeriodCount(); }
bool SND_StandInGetOutputFormat(ShimAudioFormat* format) { return SND_GetOutputDeviceFormat(format); }
