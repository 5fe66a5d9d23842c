// Stand-in of the sound output until the mixer exists. Start-up opens the
// default audio device and starts the three sound threads: the mix thread
// writes one silent period of 10 ms at a time, at the device's pace, and
// reopens the device when it is lost or the default changes; the decode and
// stream threads wait for work that does not come yet. Shutdown ends the
// threads and closes the device, so that a restart starts them again.
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/print.h"
#include "platform/shim/audio/audio.h"
#include "platform/shim/win32/clock.h"
#include "platform/shim/win32/threads.h"
#include "platform/win/sys_threads.h"
#include "sound/snd_public.h"
#include "sound/snd_standin.h"

namespace {

// The mixer's block: 480 frames at 48000 Hz, whatever rate the device runs.
constexpr int32_t MIX_RATE = 48000;
constexpr int32_t MIX_BLOCK_FRAMES = 480;
// Without a device the mix thread still counts a period every 10 ms.
constexpr uint32_t NO_DEVICE_SLEEP_MS = 10;

struct OutputState {
  // The device: opened by the main thread at start and closed by it at the
  // stop; between them only the mix thread replaces it. `deviceLock`
  // guards the pointer for the wakes of other threads.
  std::mutex deviceLock;
  ShimAudioDevice* device;
  ShimAudioFormat format;
  std::vector<uint8_t> silence;  // one period in the device's format

  std::atomic<uint32_t> running;
  std::atomic<uint32_t> exited;
  std::atomic<uint32_t> periods;
  std::atomic<bool> quitting;  // the decode and stream threads leave
  ShimThread* mixThread;
  ShimThread* decodeThread;
  ShimThread* streamThread;
  bool started;
};
// Never destroyed: a thread still waiting when the process ends must not
// find its state gone.
OutputState& out() {
  static OutputState* s = new OutputState{};
  return *s;
}

uint32_t periodFrames(const ShimAudioFormat& f) {
  return static_cast<uint32_t>(static_cast<int64_t>(f.rate) * MIX_BLOCK_FRAMES / MIX_RATE);
}

// Opens the default device; the caller is the only thread touching it.
bool openDevice() {
  OutputState& o = out();
  ShimAudioFormat format{};
  ShimAudioDevice* device = ShimAudio_OpenDefault(&format);
  if (!device) return false;
  const size_t bytes = static_cast<size_t>(periodFrames(format)) * static_cast<size_t>(format.channels) *
                       (format.sampleKind == SHIM_AUDIO_SAMPLE_INT16 ? 2u : 4u);
  o.silence.assign(bytes, 0);
  std::lock_guard<std::mutex> hold(o.deviceLock);
  o.device = device;
  o.format = format;
  return true;
}

void closeDevice() {
  OutputState& o = out();
  ShimAudioDevice* device;
  {
    std::lock_guard<std::mutex> hold(o.deviceLock);
    device = o.device;
    o.device = nullptr;
  }
  ShimAudio_Close(device);
}

void wakeMixThread() {
  OutputState& o = out();
  std::lock_guard<std::mutex> hold(o.deviceLock);
  if (o.device) ShimAudio_Wake(o.device);
}

void mixThread(uint32_t) {
  OutputState& o = out();
  o.exited.store(0);
  while (o.running.load()) {
    ShimAudioDevice* device = o.device;  // only this thread changes it now
    if (!device && !openDevice()) {
      ShimClock_SleepReal(NO_DEVICE_SLEEP_MS);
      o.periods.fetch_add(1);
      continue;
    }
    device = o.device;
    if (ShimAudio_TakeEvent(device) != SHIM_AUDIO_EVENT_NONE) {
      // Lost or no longer the default: the next pass opens the default.
      closeDevice();
      continue;
    }
    const uint32_t frames = periodFrames(o.format);
    if (ShimAudio_FreeFrames(device) >= frames) {
      ShimAudio_Write(device, o.silence.data(), frames);
      o.periods.fetch_add(1);
      continue;
    }
    ShimAudio_Wait(device, frames, SHIM_AUDIO_INFINITE);
  }
  o.exited.store(1);
  Sys_ForgetSoundMixThread();
}

void decodeThread(uint32_t) {
  while (!out().quitting.load()) Sys_SoundDecodeWait();
}

void streamThread(uint32_t) {
  while (!out().quitting.load()) Sys_StreamWaitRequest();
}

void joinAndForget(ShimThread*& thread, int32_t slot) {
  if (!thread) return;
  ShimThread_Join(thread);
  ShimThread_Close(thread);
  thread = nullptr;
  if (slot != THREAD_CONTEXT_SOUND_MIX) Sys_ForgetThreadSlot(slot);
}

}  // namespace

void SND_StartOutput() {
  OutputState& o = out();
  if (o.started) return;
  o.started = true;
  o.periods.store(0);
  o.quitting.store(false);
  if (!openDevice()) Com_Printf(CON_CHANNEL_SYSTEM, "Sound: no audio device opened; mixing without one\n");
  o.running.store(1);
  Sys_SpawnSoundMixThread(mixThread);
  o.mixThread = Sys_GetThreadHandle(THREAD_CONTEXT_SOUND_MIX);
  Sys_SpawnSoundDecodeThread(decodeThread);
  o.decodeThread = Sys_GetThreadHandle(THREAD_CONTEXT_SOUND_DECODE);
  if (!Sys_IsStreamThreadRunning() && Sys_SpawnStreamThread(streamThread))
    o.streamThread = Sys_GetThreadHandle(THREAD_CONTEXT_STREAM);
}

void SND_StopOutput() {
  OutputState& o = out();
  if (!o.started) return;
  o.running.store(0);
  wakeMixThread();
  joinAndForget(o.mixThread, THREAD_CONTEXT_SOUND_MIX);
  closeDevice();
  o.quitting.store(true);
  Sys_WakeSoundDecode();
  joinAndForget(o.decodeThread, THREAD_CONTEXT_SOUND_DECODE);
  Sys_RequestStream(0);
  joinAndForget(o.streamThread, THREAD_CONTEXT_STREAM);
  o.started = false;
}

bool SND_StandInIsOutputRunning() { return out().started; }
uint32_t SND_StandInGetMixPeriods() { return out().periods.load(); }
bool SND_StandInGetOutputFormat(ShimAudioFormat* format) {
  OutputState& o = out();
  std::lock_guard<std::mutex> hold(o.deviceLock);
  if (!o.device) return false;
  *format = o.format;
  return true;
}
