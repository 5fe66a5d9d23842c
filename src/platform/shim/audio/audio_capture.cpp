// The capture device: a sound card that exists only for tests and for
// listening to the engine's output. It claims the format a script gives,
// keeps a log of every write and, when asked through the environment, a WAV
// file of what it received.
//
// Locks: a device's own lock is taken before the capture's globals' lock,
// never the other way round.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "platform/shim/audio/audio_local.h"

namespace {

// The state shared by capture devices and the test controls. Install replaces script, stats and
// log but leaves wavCount and lastWavPath, so WAV names keep counting up across tests. An open
// copies the script; from then on a device follows its own copy, apart from padding, which
// SetPadding pushes to devices already open.
struct CaptureGlobals {
  std::mutex lock;
  bool installed;
  bool openFails;
  ShimAudioCaptureScript script;
  ShimAudioCaptureStats stats;
  std::deque<ShimAudioCapturePeriod> log;
  uint32_t wavCount;  // opens that wrote a WAV file, for their names
  std::string lastWavPath;
};
// Built once, on the first call, with the default script already in place, so an open before any
// Install has a format it can serve. The object is not deleted, so a device closed late during
// process exit still finds it.
CaptureGlobals& globals() {
  static CaptureGlobals* g = [] {
    auto* c = new CaptureGlobals{};
    c->script = ShimAudioCapture_DefaultScript();
    return c;
  }();
  return *g;
}

// One open's private part, made by captureOpen and freed by captureClose. queue counts frames
// only; the samples themselves go to the WAV file and the log.
struct CaptureDevice {
  ShimAudioCaptureScript script;
  AudioPacedQueue queue;  // what was written and has not been consumed
  uint64_t writes;
  std::FILE* wav;
  uint64_t wavDataBytes;
};

CaptureDevice* impl(ShimAudioDevice* device) { return static_cast<CaptureDevice*>(device->impl); }

// Two sample layouts pass: 32-bit float and 16-bit integer. A script asking for 24-bit integers,
// no frames or too many channels makes captureOpen count a failed open.
bool scriptServed(const ShimAudioCaptureScript& s) {
  const bool bitsServed = s.isFloat ? s.bitsPerSample == 32 : s.bitsPerSample == 16;
  return bitsServed && s.rate > 0 && s.channels >= 1 && s.channels <= SHIM_AUDIO_MAX_CHANNELS && s.bufferFrames > 0;
}

// ---- WAV files ------------------------------------------------------------

void putLittle(uint8_t* out, uint32_t value, int bytes) {
  // Lowest byte first whatever the host's order: 48000 is 0xBB80, so four bytes come out as 80 BB
  // 00 00.
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

constexpr uint32_t WAV_HEADER_SIZE = 44;
constexpr uint16_t WAV_FORMAT_PCM = 1;
constexpr uint16_t WAV_FORMAT_FLOAT = 3;

// The RIFF header of a file holding dataBytes of samples.
void writeWavHeader(std::FILE* f, const ShimAudioFormat& format, uint64_t dataBytes) {
  const uint32_t sampleBytes = AudioSampleBytes(format.sampleKind);
  const uint32_t blockAlign = sampleBytes * static_cast<uint32_t>(format.channels);
  // The size fields have 32 bits, so a longer recording is capped at 0xFFFFFFD3 data bytes. The
  // RIFF size below, data + 36, then comes to 0xFFFFFFF7 and does not wrap.
  const uint32_t data = dataBytes > 0xFFFFFFFFull - WAV_HEADER_SIZE ? 0xFFFFFFFFu - WAV_HEADER_SIZE
                                                                     : static_cast<uint32_t>(dataBytes);
  uint8_t h[WAV_HEADER_SIZE];
  std::memcpy(h + 0, "RIFF", 4);
  putLittle(h + 4, data + WAV_HEADER_SIZE - 8, 4);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  putLittle(h + 16, 16, 4);
  putLittle(h + 20, format.sampleKind == SHIM_AUDIO_SAMPLE_FLOAT32 ? WAV_FORMAT_FLOAT : WAV_FORMAT_PCM, 2);
  putLittle(h + 22, static_cast<uint32_t>(format.channels), 2);
  putLittle(h + 24, static_cast<uint32_t>(format.rate), 4);
  // Bytes per second: float stereo has a blockAlign of 8, which at 48000 Hz gives 384000.
  putLittle(h + 28, static_cast<uint32_t>(format.rate) * blockAlign, 4);
  putLittle(h + 32, blockAlign, 2);
  putLittle(h + 34, sampleBytes * 8, 2);
  std::memcpy(h + 36, "data", 4);
  putLittle(h + 40, data, 4);
  // The header is written over the old one in place. The file position is left just behind it, at
  // byte 44, so whoever appends samples next must seek to the end first.
  std::fseek(f, 0, SEEK_SET);
  std::fwrite(h, 1, sizeof(h), f);
}

// Opens the WAV file of this open when the environment names a folder.
std::FILE* openWav(const ShimAudioFormat& format) {
  const char* folder = std::getenv(SHIM_AUDIO_CAPTURE_DIR_ENV);
  if (!folder || !folder[0]) return nullptr;
  CaptureGlobals& g = globals();
  std::string path;
  {
    std::lock_guard<std::mutex> hold(g.lock);
    // The number is taken under the lock, so two opens cannot share a name; the first file is
    // capture0.wav. It is spent even when fopen then fails. The file itself is opened with the
    // lock released.
    path = std::string(folder) + "/capture" + std::to_string(g.wavCount++) + ".wav";
  }
  std::FILE* f = std::fopen(path.c_str(), "w+b");
  if (!f) return nullptr;
  writeWavHeader(f, format, 0);
  std::fflush(f);
  std::lock_guard<std::mutex> hold(g.lock);
  g.lastWavPath = path;
  return f;
}

// ---- the backend ----------------------------------------------------------

bool captureOpen(ShimAudioDevice* device) {
  CaptureGlobals& g = globals();
  ShimAudioCaptureScript script;
  {
    std::lock_guard<std::mutex> hold(g.lock);
    script = g.script;
    // Refused before anything is allocated: device->impl stays as it was and openNow is not
    // raised, so a failed open needs no close.
    if (g.openFails || !scriptServed(script)) {
      ++g.stats.failedOpens;
      return false;
    }
    ++g.stats.opens;
    ++g.stats.openNow;
  }
  auto* c = new CaptureDevice{};
  c->script = script;
  c->queue.start(AudioClock::now());
  device->format = ShimAudioFormat{script.rate, script.channels,
                                   script.isFloat ? SHIM_AUDIO_SAMPLE_FLOAT32 : SHIM_AUDIO_SAMPLE_INT16,
                                   script.bufferFrames};
  // The first silent fill takes the whole buffer (beside the padding); it
  // is the device's own, so it is neither logged nor recorded.
  if (script.pacing == SHIM_AUDIO_CAPTURE_PACE_CLOCK)
    c->queue.queued = script.bufferFrames > script.padding ? script.bufferFrames - script.padding : 0;
  c->wav = openWav(device->format);
  device->impl = c;
  return true;
}

void captureClose(ShimAudioDevice* device) {
  CaptureDevice* c = impl(device);
  if (c->wav) {
    // The last header is written from wavDataBytes while the device still has its format; c is
    // deleted only after the file is closed.
    writeWavHeader(c->wav, device->format, c->wavDataBytes);
    std::fclose(c->wav);
  }
  delete c;
  CaptureGlobals& g = globals();
  std::lock_guard<std::mutex> hold(g.lock);
  ++g.stats.closes;
  // Install carries openNow over, so a device opened before it is still counted down here. The
  // test for zero keeps the unsigned count from wrapping.
  if (g.stats.openNow) --g.stats.openNow;
}

uint32_t captureFreeFrames(ShimAudioDevice* device) {
  CaptureDevice* c = impl(device);
  const ShimAudioCaptureScript& s = c->script;
  // Padding takes room in every pacing mode, queued frames in all but PACE_NONE. With a buffer of
  // 960, padding 160 and 700 queued, 100 frames are free; if the padding grows past the buffer the
  // answer is 0, not a wrapped difference.
  uint64_t used = s.padding;
  if (s.pacing == SHIM_AUDIO_CAPTURE_PACE_CLOCK) c->queue.advance(s.rate, AudioClock::now());
  if (s.pacing != SHIM_AUDIO_CAPTURE_PACE_NONE) used += c->queue.queued;
  return used >= s.bufferFrames ? 0u : static_cast<uint32_t>(s.bufferFrames - used);
}

bool captureWrite(ShimAudioDevice* device, const void* frames, uint32_t frameCount) {
  CaptureDevice* c = impl(device);
  // All or nothing: a write larger than the room changes no count, file or log. The question also
  // advances a clock-paced queue to now, so the room is up to date.
  if (captureFreeFrames(device) < frameCount) return false;
  const ShimAudioFormat& f = device->format;
  const size_t sampleCount = static_cast<size_t>(frameCount) * static_cast<size_t>(f.channels);
  const size_t bytes = sampleCount * AudioSampleBytes(f.sampleKind);
  if (c->wav) {
    // The header rewrite after the previous write left the position at byte 44; without this seek
    // the new samples would overwrite the first ones.
    std::fseek(c->wav, 0, SEEK_END);
    std::fwrite(frames, 1, bytes, c->wav);
    c->wavDataBytes += bytes;
    // The header always tells the size so far: a run that ends without
    // closing still leaves a file that plays.
    writeWavHeader(c->wav, f, c->wavDataBytes);
    std::fflush(c->wav);
  }
  if (c->script.pacing != SHIM_AUDIO_CAPTURE_PACE_NONE) c->queue.queued += frameCount;
  const uint64_t index = c->writes++;

  CaptureGlobals& g = globals();
  std::lock_guard<std::mutex> hold(g.lock);
  ++g.stats.writes;
  g.stats.frames += frameCount;
  // The totals above count even when nothing is logged. With a limit of 1000, the write after the
  // thousandth drops the oldest period first; its index still tells where it stood in the device's
  // writes.
  if (c->script.logLimit == 0) return true;
  while (g.log.size() >= c->script.logLimit) g.log.pop_front();
  ShimAudioCapturePeriod& p = g.log.emplace_back();
  p.index = index;
  p.frames = frameCount;
  p.samples.resize(sampleCount);
  if (f.sampleKind == SHIM_AUDIO_SAMPLE_FLOAT32) {
    std::memcpy(p.samples.data(), frames, bytes);
  } else {
    const auto* in = static_cast<const int16_t*>(frames);
    // Integer samples are logged as floats on a scale where 32767 is exactly 1.0; -32768 therefore
    // comes out slightly below -1.0.
    for (size_t i = 0; i < sampleCount; ++i) p.samples[i] = static_cast<float>(in[i]) / 32767.0f;
  }
  return true;
}

AudioClock::time_point captureSpaceAt(ShimAudioDevice* device, uint32_t frames) {
  CaptureDevice* c = impl(device);
  const ShimAudioCaptureScript& s = c->script;
  // More than the buffer can hold beside its padding would wait for ever on the clock. Passing
  // this test also proves padding <= bufferFrames, which the subtraction below relies on.
  if (static_cast<uint64_t>(frames) + s.padding > s.bufferFrames) return AudioClock::time_point::max();
  if (s.pacing != SHIM_AUDIO_CAPTURE_PACE_CLOCK) {
    // Room appears only when the test consumes or changes the padding,
    // and both wake the waiter.
    return AudioClock::time_point::max();
  }
  // With a buffer of 960, padding 160 and 700 queued, 100 of the 800 usable frames are free, so a
  // wait for 480 ends once 380 more have left the queue. The min keeps free at zero when raised
  // padding leaves less room than is queued.
  const uint64_t free = s.bufferFrames - s.padding - std::min<uint64_t>(c->queue.queued, s.bufferFrames - s.padding);
  return c->queue.whenConsumed(s.rate, frames > free ? frames - free : 0);
}

}  // namespace

const AudioBackend AUDIO_CAPTURE_BACKEND = {
    .open = captureOpen,
    .close = captureClose,
    .freeFrames = captureFreeFrames,
    .write = captureWrite,
    .spaceAt = captureSpaceAt,
    .wait = nullptr,
    .wake = nullptr,
};

// ===========================================================================
// Test controls
// ===========================================================================

ShimAudioCaptureScript ShimAudioCapture_DefaultScript() {
  ShimAudioCaptureScript s{};
  s.rate = 48000;
  s.channels = 2;
  s.bitsPerSample = 32;
  s.isFloat = true;
  // Whole frames per millisecond, 48, times the layer's least buffer length; the division comes
  // first and is exact at this rate.
  s.bufferFrames = 48000 / 1000 * SHIM_AUDIO_MIN_BUFFER_MS;
  s.pacing = SHIM_AUDIO_CAPTURE_PACE_CLOCK;
  s.padding = 0;
  s.logLimit = 1000;
  return s;
}

void ShimAudioCapture_Install(const ShimAudioCaptureScript& script) {
  CaptureGlobals& g = globals();
  std::lock_guard<std::mutex> hold(g.lock);
  g.installed = true;
  g.openFails = false;
  g.script = script;
  // Devices still open across an Install will close later, so their count outlives the reset of
  // the other totals.
  const uint32_t openNow = g.stats.openNow;
  g.stats = ShimAudioCaptureStats{};
  g.stats.openNow = openNow;
  g.log.clear();
}

void ShimAudioCapture_Uninstall() {
  CaptureGlobals& g = globals();
  std::lock_guard<std::mutex> hold(g.lock);
  g.installed = false;
  g.openFails = false;
  g.script = ShimAudioCapture_DefaultScript();
}

bool ShimAudioCapture_IsInstalled() {
  CaptureGlobals& g = globals();
  std::lock_guard<std::mutex> hold(g.lock);
  return g.installed;
}

void ShimAudioCapture_SetPadding(uint32_t frames) {
  {
    CaptureGlobals& g = globals();
    std::lock_guard<std::mutex> hold(g.lock);
    g.script.padding = frames;
  }
  // Called after the globals' lock is released: this takes each device's lock, and the order is
  // device first. Devices opened from now on read the padding from the script, those already open
  // are given it here.
  Audio_ForEachOpenDevice(
      SHIM_AUDIO_KIND_CAPTURE,
      [](ShimAudioDevice* device, void* arg) {
        impl(device)->script.padding = *static_cast<uint32_t*>(arg);
        device->changed.notify_all();
      },
      &frames);
}

void ShimAudioCapture_Consume(uint32_t frames) {
  Audio_ForEachOpenDevice(
      SHIM_AUDIO_KIND_CAPTURE,
      [](ShimAudioDevice* device, void* arg) {
        const uint32_t n = *static_cast<uint32_t*>(arg);
        AudioPacedQueue& q = impl(device)->queue;
        // Consuming more than is queued empties the queue rather than wrapping the count: 500
        // asked of 300 leaves 0.
        q.queued = n >= q.queued ? 0 : q.queued - n;
        device->changed.notify_all();
      },
      &frames);
}

void ShimAudioCapture_InjectDefaultChange(const ShimAudioCaptureScript& next) {
  {
    CaptureGlobals& g = globals();
    std::lock_guard<std::mutex> hold(g.lock);
    g.script = next;
  }
  Audio_ForEachOpenDevice(
      SHIM_AUDIO_KIND_CAPTURE,
      [](ShimAudioDevice* device, void*) {
        // A lost device is left alone. Any other keeps running on its own copy of the script; the
        // new format takes effect at the next open.
        if (device->lost) return;
        device->changePending = true;
        device->changed.notify_all();
      },
      nullptr);
}

void ShimAudioCapture_SetOpenFails(bool fail) {
  CaptureGlobals& g = globals();
  std::lock_guard<std::mutex> hold(g.lock);
  g.openFails = fail;
}

ShimAudioCaptureStats ShimAudioCapture_GetStats() {
  CaptureGlobals& g = globals();
  std::lock_guard<std::mutex> hold(g.lock);
  return g.stats;
}

std::vector<ShimAudioCapturePeriod> ShimAudioCapture_TakeLog() {
  CaptureGlobals& g = globals();
  std::lock_guard<std::mutex> hold(g.lock);
  // The periods are moved, so their sample storage is handed over without a copy. The emptied
  // shells stay in the deque until the clear below.
  std::vector<ShimAudioCapturePeriod> out(std::make_move_iterator(g.log.begin()),
                                          std::make_move_iterator(g.log.end()));
  g.log.clear();
  return out;
}

const char* ShimAudioCapture_LastWavPath() {
  CaptureGlobals& g = globals();
  std::lock_guard<std::mutex> hold(g.lock);
  // The text stays until the next open with a WAV file replaces it.
  static thread_local std::string copy;
  // Each thread gets its own copy, so the pointer returned does not look into the shared string
  // that an open on another thread may be assigning.
  copy = g.lastWavPath;
  return copy.c_str();
}
