// Frame records: the store of the last presented frames, the replay that
// gives a draw's state, and the frame pictures (PNG through libpng).
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>

#include "platform/shim/d3d11/d3d11_local.h"

namespace shimd3d {

namespace {

// The lock guards the frames, the keep count and the picture settings. The counter is atomic and
// is used without the lock, so numbering a frame never waits for a reader that is copying frames.
struct FrameStore {
  std::mutex lock;
  // Oldest at the front, newest at the back.
  std::deque<StoredFrame> frames;
  uint32_t keep = 4;
  std::atomic<uint64_t> presented{0};
  // The layer's own pictures.
  bool pngRead = false;
  // Empty means that no pictures are wanted.
  std::string pngFolder;
  uint32_t pngEvery = 60;
};
// The layer's module states are never destroyed: a render thread may
// still present while the process ends (a test that leaves the engine
// running), and must not find them torn down under it.
FrameStore& store() {
  static FrameStore* s = new FrameStore;
  return *s;
}

// Call with the lock held. The environment is read once, on first need, and not at all if
// ShimD3D_SetFramePngOutput came first, because that also sets pngRead.
void readPngEnvironment(FrameStore& s) {
  if (s.pngRead) return;
  s.pngRead = true;
  if (const char* folder = std::getenv(SHIM_D3D_PNG_DIR_ENV)) s.pngFolder = folder;
  if (const char* every = std::getenv(SHIM_D3D_PNG_EVERY_ENV)) {
    // Text that is not a number gives 0 here, which leaves the default interval in place.
    const long n = std::strtol(every, nullptr, 10);
    if (n > 0) s.pngEvery = uint32_t(n);
  }
}

}  // namespace

// Adds the newest frame and drops the oldest ones beyond the keep count. The first one dropped is
// moved to *dropped if the caller passed a place for it, and the result says whether that
// happened. With four kept and four stored, the fifth call hands back the first frame.
bool storeFrame(StoredFrame&& frame, StoredFrame* dropped) {
  FrameStore& s = store();
  std::lock_guard<std::mutex> hold(s.lock);
  s.frames.push_back(std::move(frame));
  bool gave = false;
  while (s.frames.size() > s.keep) {
    if (dropped && !gave) {
      *dropped = std::move(s.frames.front());
      gave = true;
    }
    s.frames.pop_front();
  }
  return gave;
}

std::atomic<bool> g_callLog{true};

// Most of a record's fields are usually zero for a given call, so a record that fits goes into a
// small PackedCall. One that does not is kept whole in wide_, with a packed entry pointing to it.
// Both kinds take a place in calls_, which keeps the order of the calls.
void CallStream::add(const ShimD3DCallRecord& r) {
  // The floats pack only as +0.0: all their bits clear.
  uint32_t floatBits[6];
  // The copy below takes every float of the record; a changed number of floats has to be matched
  // here and in the test of the bits.
  static_assert(sizeof(floatBits) == sizeof(r.f));
  std::memcpy(floatBits, r.f, sizeof(floatBits));
  const uint32_t anyFloat =
      floatBits[0] | floatBits[1] | floatBits[2] | floatBits[3] | floatBits[4] | floatBits[5];
  // Draws go wide here because expand takes the a of a packed draw as an index into the draw list.
  // The other tests reject values that the packed fields cannot hold, and b and c share one field,
  // so at most one of them may be non-zero.
  const bool packs = r.op != SHIM_D3D_OP_DRAW && r.stage <= PACKED_STAGE_MASK && r.slot <= 0xFFFF &&
                     !(r.object2 | r.d | r.draw | anyFloat) && (!r.c || !r.b);
  const uint8_t deferred = r.deferred ? PACKED_DEFERRED : 0;
  if (packs) {
    if (size_ == capacity_) grow();
    // Tells expand that the shared field holds c. With b = 0 and c = 7 it stores 7 and sets the
    // flag; with b = 5 and c = 6 the record goes wide.
    const uint8_t cInB = r.c ? PACKED_C_IN_B : 0;
    calls_[size_++] = PackedCall{uint8_t(r.op), uint8_t(r.stage | deferred | cInB), uint16_t(r.slot), r.object, r.a,
                                 r.c ? r.c : r.b};
    return;
  }
  if (size_ == capacity_) grow();
  // The index is the size of wide_ before the record is pushed, so this line must come before the
  // push_back.
  calls_[size_++] = PackedCall{uint8_t(r.op), uint8_t(PACKED_WIDE | deferred), 0, 0, uint32_t(wide_.size()), 0};
  wide_.push_back(r);
}

// Doubles the room, starting at 1024 entries, so adding stays cheap on average. The copy is
// skipped while empty, when there is no old array to read from.
void CallStream::grow() {
  const size_t capacity = std::max<size_t>(capacity_ * 2, 1024);
  std::unique_ptr<PackedCall[]> calls(new PackedCall[capacity]);
  if (size_) std::memcpy(calls.get(), calls_.get(), size_ * sizeof(PackedCall));
  calls_ = std::move(calls);
  capacity_ = capacity;
}

// Turns the packed entries back into full records, in call order. The draws must be those of the
// same frame, since packed draws refer to them by index.
void CallStream::expand(const std::vector<ShimD3DDrawRecord>& draws, std::vector<ShimD3DCallRecord>* out) const {
  out->clear();
  out->reserve(size_);
  for (size_t i = 0; i < size_; ++i) {
    const PackedCall& p = calls_[i];
    ShimD3DCallRecord& r = out->emplace_back();
    if (p.flags & PACKED_WIDE) {
      r = wide_[p.a];
    } else {
      r = ShimD3DCallRecord{};
      r.op = ShimD3DOp(p.op);
      r.stage = uint8_t(p.flags & PACKED_STAGE_MASK);
      r.slot = p.slot;
      r.object = p.object;
      r.a = p.a;
      if (p.flags & PACKED_C_IN_B) r.c = p.b;
      else r.b = p.b;
      // A packed draw holds only its index; its numbers come from the draw record. The bound check
      // avoids a read past the list, and a draw beyond it keeps the bare index in a.
      if (r.op == SHIM_D3D_OP_DRAW && p.a < draws.size()) {
        const ShimD3DDrawRecord& d = draws[p.a];
        r.a = d.count;
        r.b = d.instances;
        r.c = d.start;
        // The base vertex may be negative; its bits are carried through the unsigned field.
        r.d = uint32_t(d.baseVertex);
        r.draw = p.a;
      }
    }
    r.deferred = (p.flags & PACKED_DEFERRED) ? 1 : 0;
  }
}

// Makes a full copy for the caller, expanding calls and cleared pictures. It changes the stored
// frame on the way, so the store's lock must be held, as both callers do.
ShimD3DFrame publicFrame(StoredFrame& stored) {
  // The depth draws deferred on the picture are drawn the first time the
  // frame is read, into the stored picture, which later reads copy.
  if (const DeferredDepth draws = std::move(stored.depthDraws)) {
    // Emptied so that a later read of the same frame does not draw the list a second time.
    stored.depthDraws.reset();
    ShimD3DFrame& kept = stored.frame;
    if (stored.depthFillSize) {
      fillPicture(kept.depthWidth, kept.depthHeight, kept.depthFormat, stored.depthFill, stored.depthFillSize,
                  &kept.depth);
      // The fill is now part of the stored texels. Were the size left set, the last fill below
      // would wipe out the draws just made.
      stored.depthFillSize = 0;
    }
    const uint32_t tb = formatInfo(kept.depthFormat).bytes;
    // Draws only into a picture of exactly the expected size, so that the row pitch passed on fits
    // the buffer. The product is taken in 64 bits to avoid overflow.
    if (tb && kept.depth.size() == uint64_t(kept.depthWidth) * kept.depthHeight * tb)
      drawDeferredDepth(*draws, kept.depth.data(), kept.depthWidth * tb, kept.depthWidth, kept.depthHeight);
  }
  // Copied after the depth draws so that the copy has them. The colour fill further down goes only
  // into the copy, and the stored frame keeps its short form.
  ShimD3DFrame f = stored.frame;
  stored.calls.expand(f.draws, &f.calls);
  if (stored.colorFillSize)
    fillPicture(f.colorWidth, f.colorHeight, f.colorFormat, stored.colorFill, stored.colorFillSize, &f.color);
  if (stored.depthFillSize)
    fillPicture(f.depthWidth, f.depthHeight, f.depthFormat, stored.depthFill, stored.depthFillSize, &f.depth);
  return f;
}

// Returns the count before the increment, so the first frame is number 0.
uint64_t nextFrameNumber() { return store().presented.fetch_add(1); }

// Says whether this frame is to be written and gives its path without an extension, which
// ShimD3D_WriteFramePngs adds. With an interval of 60, frames 0, 60 and 120 are wanted, and the
// last gets the name frame_000120.
bool framePngWanted(uint64_t number, std::string* base) {
  FrameStore& s = store();
  std::lock_guard<std::mutex> hold(s.lock);
  readPngEnvironment(s);
  if (s.pngFolder.empty() || number % s.pngEvery) return false;
  char name[64];
  std::snprintf(name, sizeof(name), "/frame_%06llu", static_cast<unsigned long long>(number));
  *base = s.pngFolder + name;
  return true;
}

}  // namespace shimd3d

using namespace shimd3d;

uint64_t ShimD3D_PresentedFrameCount() { return store().presented.load(); }

// Oldest first. The frames are copied under the lock, so storeFrame on another thread waits until
// this is done.
std::vector<ShimD3DFrame> ShimD3D_RecentFrames() {
  FrameStore& s = store();
  std::lock_guard<std::mutex> hold(s.lock);
  std::vector<ShimD3DFrame> out;
  out.reserve(s.frames.size());
  for (StoredFrame& f : s.frames) out.push_back(publicFrame(f));
  return out;
}

bool ShimD3D_LastFrame(ShimD3DFrame* out) {
  FrameStore& s = store();
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.frames.empty()) return false;
  // With a null out the call only tells whether a frame is stored, and copies nothing.
  if (out) *out = publicFrame(s.frames.back());
  return true;
}

void ShimD3D_SetFramesKept(uint32_t keep) {
  FrameStore& s = store();
  std::lock_guard<std::mutex> hold(s.lock);
  // At least one frame is kept, so that ShimD3D_LastFrame still works after a request for 0.
  s.keep = std::max(1u, keep);
  while (s.frames.size() > s.keep) s.frames.pop_front();
}

void ShimD3D_SetDepthDrawsDeferred(bool on) { g_deferDepthDraws.store(on, std::memory_order_relaxed); }
ShimD3DDepthDrawCounts ShimD3D_DepthDrawCounts() {
  // Two separate loads: while another thread draws, the pair may not belong to the same moment.
  return {g_depthDrawsDeferred.load(std::memory_order_relaxed), g_depthDrawsDrawnLate.load(std::memory_order_relaxed)};
}

void ShimD3D_SetCallLog(bool on) { g_callLog.store(on, std::memory_order_relaxed); }
bool ShimD3D_CallLogOn() { return callLogOn(); }

// Drops the stored frames only; the numbering of presented frames goes on.
void ShimD3D_ClearFrames() {
  FrameStore& s = store();
  std::lock_guard<std::mutex> hold(s.lock);
  s.frames.clear();
}

// Replays the calls recorded before the draw on top of the state at the start of the frame. If the
// draw's call is 17, calls 0 to 16 are applied and the draw itself is not. On false, *out is left
// alone.
bool ShimD3D_DrawState(const ShimD3DFrame& frame, uint32_t draw, ShimD3DPipelineState* out) {
  if (draw >= frame.draws.size() || !out) return false;
  *out = frame.startState;
  const uint32_t until = frame.draws[draw].call;
  for (uint32_t i = 0; i < until && i < frame.calls.size(); ++i) applyToPublicState(frame.calls[i], out);
  return true;
}

void ShimD3D_SetFramePngOutput(const char* folder, uint32_t every) {
  FrameStore& s = store();
  std::lock_guard<std::mutex> hold(s.lock);
  // Marks the environment as read, so that it cannot override this setting later.
  s.pngRead = true;
  s.pngFolder = folder ? folder : "";
  // framePngWanted divides by this, so 0 falls back to 60.
  s.pngEvery = every ? every : 60;
}

// ---------------------------------------------------------------------------
// Pictures
// ---------------------------------------------------------------------------

namespace {

// RGBA bytes of the texels, or empty when the format cannot be shown;
// opaque ones for a presented image, whose alpha the screen does not show.
std::vector<uint8_t> toRgba(uint32_t width, uint32_t height, DXGI_FORMAT format, const std::vector<uint8_t>& texels,
                            bool opaque) {
  const uint32_t tb = formatInfo(format).bytes;
  // In 64 bits, because width * height may exceed 32 bits before the size check sees it.
  const uint64_t count = uint64_t(width) * height;
  if (!tb || texels.size() < count * tb) return {};
  std::vector<uint8_t> rgba(count * 4);
  // Typeless and view-only members of the depth families count too, so their texels go through
  // decodeDepth.
  const bool depth = formatIsDepth(format) || formatFamilyIsDepth(format);
  if (depth) {
    // Grey from the nearest (white) to the farthest (black) value found.
    std::vector<float> d(count);
    float lo = 1e30f, hi = -1e30f;
    for (uint64_t i = 0; i < count; ++i) {
      if (!decodeDepth(format, texels.data() + i * tb, &d[i], nullptr)) return {};
      lo = std::min(lo, d[i]);
      hi = std::max(hi, d[i]);
    }
    // When all depths are equal the span would be 0; with 1 the division is defined and the
    // picture comes out white.
    const float span = hi > lo ? hi - lo : 1.0f;
    for (uint64_t i = 0; i < count; ++i) {
      // With depths from 0 to 1, 0 gives 255, 0.5 gives 128 and 1 gives 0. Stretching to the range
      // found makes small differences visible, but greys of two pictures cannot be compared.
      const uint8_t g = uint8_t(255.0f - (d[i] - lo) / span * 255.0f + 0.5f);
      rgba[i * 4] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = g;
      rgba[i * 4 + 3] = 255;
    }
    return rgba;
  }
  float c[4];
  for (uint64_t i = 0; i < count; ++i) {
    if (!decodeTexel(format, texels.data() + i * tb, c)) return {};
    for (int k = 0; k < 4; ++k) rgba[i * 4 + k] = uint8_t(std::clamp(c[k], 0.0f, 1.0f) * 255.0f + 0.5f);
    if (opaque) rgba[i * 4 + 3] = 255;
  }
  return rgba;
}

bool writePng(const char* path, uint32_t width, uint32_t height, DXGI_FORMAT format, const std::vector<uint8_t>& texels,
              bool opaque) {
  if (!path || !width || !height) return false;
  // Converted before the file is opened, so a format that cannot be shown leaves no empty file
  // behind. It also comes before setjmp, so no error jump skips its destructor.
  const std::vector<uint8_t> rgba = toRgba(width, height, format, texels, opaque);
  if (rgba.empty()) return false;
  FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Volatile because it is changed after setjmp, and a plain local's value could be lost when
  // libpng jumps back.
  volatile bool ok = png && info;
  // With no error handlers given, libpng reports an error by jumping back to this point. The
  // writing is then skipped, but the clean-up below still runs.
  if (ok && setjmp(png_jmpbuf(png))) ok = false;
  if (ok) {
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; ++y)
      png_write_row(png, const_cast<png_bytep>(rgba.data() + uint64_t(y) * width * 4));
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  // The file is closed first, whatever ok says, and a failed close counts as a failure since it
  // may be the last buffered bytes that could not be written.
  return std::fclose(file) == 0 && ok;
}

}  // namespace

bool ShimD3D_WritePng(const char* path, uint32_t width, uint32_t height, DXGI_FORMAT format,
                      const std::vector<uint8_t>& texels) {
  return writePng(path, width, height, format, texels, false);
}

// True if at least one picture was written. The write stands on the left of the || so that a
// finished colour picture does not keep the depth one from being written. Empty pictures are
// skipped.
bool ShimD3D_WriteFramePngs(const ShimD3DFrame& frame, const char* base) {
  if (!base) return false;
  bool any = false;
  if (!frame.color.empty())
    any = writePng((std::string(base) + ".png").c_str(), frame.colorWidth, frame.colorHeight, frame.colorFormat,
                   frame.color, true) ||
          any;
  if (!frame.depth.empty())
    any = ShimD3D_WritePng((std::string(base) + "_depth.png").c_str(), frame.depthWidth, frame.depthHeight,
                           frame.depthFormat, frame.depth) ||
          any;
  return any;
}
