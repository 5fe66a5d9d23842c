// The sound card, through ALSA's "default" playback device: the rate and
// channel count nearest to what the mixer makes, 32-bit float samples or
// else 16-bit integers, a buffer of at least 20 ms in periods of 10 ms. The
// writer waits on the device's poll descriptors and on an event descriptor
// its wakes write to; under-runs are recovered in place, and a device that
// stops answering is reported lost.
#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <vector>

#include "platform/shim/audio/audio_local.h"

namespace {

// What the mixer makes; the device may serve something near it.
constexpr unsigned int WANTED_RATE = 48000;
constexpr unsigned int WANTED_CHANNELS = 2;
constexpr unsigned int PERIOD_US = 10000;
constexpr unsigned int BUFFER_US = 40000;
constexpr unsigned int MIN_BUFFER_US = SHIM_AUDIO_MIN_BUFFER_MS * 1000;

struct AlsaDevice {
  snd_pcm_t* pcm;
  int wakeFd;  // eventfd: a wake from another thread ends a poll
  std::vector<pollfd> fds;  // the device's descriptors, then wakeFd
  uint32_t frameBytes;
};

AlsaDevice* impl(ShimAudioDevice* device) { return static_cast<AlsaDevice*>(device->impl); }

// Without a card the library would explain at length on the error stream
// why "default" does not open; the layer falls back to the null device, so
// the explanation is noise.
void quietErrors(const char*, int, const char*, int, const char*, ...) {}

// The errors after which a device does not come back.
bool errorMeansLost(int err) { return err == -ENODEV || err == -EBADFD || err == -ENOTTY || err == -EIO; }

// Recovers an under-run or a resume from suspension; false when the device
// is gone.
bool recover(snd_pcm_t* pcm, int err) {
  if (errorMeansLost(err)) return false;
  return snd_pcm_recover(pcm, err, 1) >= 0;
}

bool negotiate(snd_pcm_t* pcm, ShimAudioFormat* out) {
  snd_pcm_hw_params_t* hw;
  snd_pcm_hw_params_alloca(&hw);
  if (snd_pcm_hw_params_any(pcm, hw) < 0) return false;
  if (snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0) return false;
  ShimAudioSampleKind kind;
  if (snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_FLOAT_LE) == 0) {
    kind = SHIM_AUDIO_SAMPLE_FLOAT32;
  } else if (snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16_LE) == 0) {
    kind = SHIM_AUDIO_SAMPLE_INT16;
  } else {
    return false;  // neither sample kind the engine writes
  }
  unsigned int channels = WANTED_CHANNELS;
  if (snd_pcm_hw_params_set_channels_near(pcm, hw, &channels) < 0) return false;
  unsigned int rate = WANTED_RATE;
  if (snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, nullptr) < 0) return false;
  unsigned int bufferUs = BUFFER_US;
  if (snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &bufferUs, nullptr) < 0) return false;
  unsigned int periodUs = PERIOD_US;
  snd_pcm_hw_params_set_period_time_near(pcm, hw, &periodUs, nullptr);
  if (snd_pcm_hw_params(pcm, hw) < 0) return false;

  snd_pcm_uframes_t bufferFrames = 0;
  snd_pcm_uframes_t periodFrames = 0;
  snd_pcm_hw_params_get_buffer_size(hw, &bufferFrames);
  snd_pcm_hw_params_get_period_size(hw, &periodFrames, nullptr);
  // Less than 20 ms would not hold a period and the one being mixed.
  if (static_cast<uint64_t>(bufferFrames) * 1000000u < static_cast<uint64_t>(rate) * MIN_BUFFER_US) return false;
  if (channels < 1 || channels > static_cast<unsigned int>(SHIM_AUDIO_MAX_CHANNELS)) return false;

  snd_pcm_sw_params_t* sw;
  snd_pcm_sw_params_alloca(&sw);
  if (snd_pcm_sw_params_current(pcm, sw) < 0) return false;
  // Woken when a period is free; playing once the first fill is in.
  snd_pcm_sw_params_set_avail_min(pcm, sw, periodFrames ? periodFrames : bufferFrames / 2);
  snd_pcm_sw_params_set_start_threshold(pcm, sw, bufferFrames);
  if (snd_pcm_sw_params(pcm, sw) < 0) return false;

  *out = ShimAudioFormat{static_cast<int32_t>(rate), static_cast<int32_t>(channels), kind,
                         static_cast<uint32_t>(bufferFrames)};
  return true;
}

void closeImpl(AlsaDevice* a) {
  if (a->pcm) snd_pcm_close(a->pcm);
  if (a->wakeFd >= 0) close(a->wakeFd);
  delete a;
}

// Writes frames, recovering an under-run once; the frames taken, or -1
// when the device is lost.
int64_t writeFrames(AlsaDevice* a, const void* frames, uint32_t frameCount) {
  const auto* bytes = static_cast<const uint8_t*>(frames);
  uint32_t done = 0;
  bool recovered = false;
  while (done < frameCount) {
    const snd_pcm_sframes_t n = snd_pcm_writei(a->pcm, bytes + static_cast<size_t>(done) * a->frameBytes,
                                               frameCount - done);
    if (n == -EAGAIN) break;  // full: the caller asked for more than was free
    if (n < 0) {
      if (recovered || !recover(a->pcm, static_cast<int>(n))) return errorMeansLost(static_cast<int>(n)) ? -1 : done;
      recovered = true;
      continue;
    }
    done += static_cast<uint32_t>(n);
  }
  return done;
}

bool alsaOpen(ShimAudioDevice* device) {
  static const bool quiet = [] {
    snd_lib_error_set_handler(quietErrors);
    return true;
  }();
  (void)quiet;
  auto* a = new AlsaDevice{nullptr, -1, {}, 0};
  if (snd_pcm_open(&a->pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
    a->pcm = nullptr;
    closeImpl(a);
    return false;
  }
  a->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  const int count = snd_pcm_poll_descriptors_count(a->pcm);
  if (a->wakeFd < 0 || count <= 0 || !negotiate(a->pcm, &device->format)) {
    closeImpl(a);
    return false;
  }
  a->fds.resize(static_cast<size_t>(count) + 1);
  if (snd_pcm_poll_descriptors(a->pcm, a->fds.data(), static_cast<unsigned int>(count)) != count) {
    closeImpl(a);
    return false;
  }
  a->fds[static_cast<size_t>(count)] = pollfd{a->wakeFd, POLLIN, 0};
  a->frameBytes = AudioSampleBytes(device->format.sampleKind) * static_cast<uint32_t>(device->format.channels);
  if (snd_pcm_prepare(a->pcm) < 0) {
    closeImpl(a);
    return false;
  }
  // The first silent fill: the whole buffer, which also starts the device.
  std::vector<uint8_t> silence(static_cast<size_t>(device->format.bufferFrames) * a->frameBytes, 0);
  if (writeFrames(a, silence.data(), device->format.bufferFrames) < 0) {
    closeImpl(a);
    return false;
  }
  device->impl = a;
  return true;
}

void alsaClose(ShimAudioDevice* device) {
  AlsaDevice* a = impl(device);
  snd_pcm_drop(a->pcm);
  closeImpl(a);
}

uint32_t alsaFreeFrames(ShimAudioDevice* device) {
  AlsaDevice* a = impl(device);
  for (int attempt = 0; attempt < 2; ++attempt) {
    const snd_pcm_sframes_t n = snd_pcm_avail_update(a->pcm);
    if (n >= 0) {
      const auto free = static_cast<uint64_t>(n);
      return free > device->format.bufferFrames ? device->format.bufferFrames : static_cast<uint32_t>(free);
    }
    if (!recover(a->pcm, static_cast<int>(n))) break;
  }
  Audio_MarkLost(device);
  return 0;
}

bool alsaWrite(ShimAudioDevice* device, const void* frames, uint32_t frameCount) {
  const int64_t done = writeFrames(impl(device), frames, frameCount);
  if (done < 0) {
    Audio_MarkLost(device);
    return false;
  }
  return done == frameCount;
}

ShimAudioWaitResult alsaWait(ShimAudioDevice* device, uint32_t frames, uint32_t timeoutMs) {
  AlsaDevice* a = impl(device);
  const AudioClock::time_point limit = timeoutMs == SHIM_AUDIO_INFINITE
                                           ? AudioClock::time_point::max()
                                           : AudioClock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(device->lock);
      if (device->disconnectPending || device->changePending) return SHIM_AUDIO_WAIT_EVENT;
      if (device->woken) {
        device->woken = false;
        uint64_t drained;
        while (read(a->wakeFd, &drained, sizeof(drained)) > 0) {
        }
        return SHIM_AUDIO_WAIT_WOKEN;
      }
      if (!device->lost && alsaFreeFrames(device) >= frames) return SHIM_AUDIO_WAIT_SPACE;
      if (device->disconnectPending) return SHIM_AUDIO_WAIT_EVENT;
    }
    int waitMs = -1;
    if (limit != AudioClock::time_point::max()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - AudioClock::now()).count();
      if (left <= 0) return SHIM_AUDIO_WAIT_TIMEOUT;
      waitMs = static_cast<int>(left);
    }
    const int ready = poll(a->fds.data(), a->fds.size(), waitMs);
    if (ready < 0 && errno != EINTR) {
      std::lock_guard<std::mutex> hold(device->lock);
      Audio_MarkLost(device);
      continue;
    }
    if (ready <= 0) continue;
    unsigned short revents = 0;
    const auto pcmFds = static_cast<unsigned int>(a->fds.size() - 1);
    if (snd_pcm_poll_descriptors_revents(a->pcm, a->fds.data(), pcmFds, &revents) < 0 ||
        (revents & (POLLERR | POLLNVAL | POLLHUP))) {
      // An error on the descriptors: an under-run or a suspension to
      // recover from, or the end of the device.
      const snd_pcm_state_t state = snd_pcm_state(a->pcm);
      std::lock_guard<std::mutex> hold(device->lock);
      if (state == SND_PCM_STATE_XRUN) {
        if (!recover(a->pcm, -EPIPE)) Audio_MarkLost(device);
      } else if (state == SND_PCM_STATE_SUSPENDED) {
        if (!recover(a->pcm, -ESTRPIPE)) Audio_MarkLost(device);
      } else if (state == SND_PCM_STATE_DISCONNECTED || (revents & (POLLNVAL | POLLHUP))) {
        Audio_MarkLost(device);
      }
    }
  }
}

void alsaWake(ShimAudioDevice* device) {
  const uint64_t one = 1;
  // A full counter already says "woken".
  if (write(impl(device)->wakeFd, &one, sizeof(one)) < 0) return;
}

}  // namespace

const AudioBackend AUDIO_ALSA_BACKEND = {
    .open = alsaOpen,
    .close = alsaClose,
    .freeFrames = alsaFreeFrames,
    .write = alsaWrite,
    .spaceAt = nullptr,
    .wait = alsaWait,
    .wake = alsaWake,
};
