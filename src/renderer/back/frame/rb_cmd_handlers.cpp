// The backend's handlers of the 2D render commands. Records come from the
// engine's own writers and the walk has checked each size against the
// list; a handler still reads only what its record's size covers, so a
// record too short for its fields draws nothing.
#include "renderer/back/frame/rb_cmd_handlers.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>

#include "renderer/back/draw/r_batch.h"
#include "renderer/back/draw/r_batch_services.h"
#include "renderer/back/draw/r_prim2d.h"
#include "renderer/back/draw/r_target_binding.h"
#include "renderer/back/frame/r_backend_utils.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/back/material/r_material.h"

namespace {

constexpr float DEG_TO_RAD = 0.017453292f;

// Holds the backend 2D time of the last stamp for each slot. It is a plain array with no lock, so
// its reads and writes must stay on the thread that runs the handlers.
std::array<uint32_t, R_CAPTURE_STAMP_SLOTS> g_stamps{};
// A bare counter that orders no other memory, so relaxed access is enough.
std::atomic<uint32_t> g_captures{0};

// Copies the value out byte by byte because record fields need not be aligned: R_SetViewParmsCmd,
// for one, reads an 8-byte pointer at offset 4. It checks no size, so a handler calls covers()
// first for whatever it reads past the size field.
template <typename T>
T field(const uint8_t* cmd, uint32_t offset) {
  T v;
  std::memcpy(&v, cmd + offset, sizeof(v));
  return v;
}
uint16_t cmdSize(const uint8_t* cmd) { return field<uint16_t>(cmd, 0); }
bool covers(const uint8_t* cmd, uint32_t bytes) { return cmdSize(cmd) >= bytes; }

// Takes the record under the cursor and moves the cursor past it.
const uint8_t* take(const uint8_t** cursor) {
  // The cursor moves before any handler tests the record, so a record that is then refused is
  // still stepped over and the walk goes on at the next one.
  const uint8_t* cmd = *cursor;
  *cursor += cmdSize(cmd);
  return cmd;
}

GfxSourceState* source() { return R_GetBatchDrawContext().source; }

// Vertices waiting in the batch were written for the state in force when they were added. A
// handler that is about to change constants, viewport, scissor, view mode or targets draws them
// first, or they would come out under the new state.
void flushIfNeeded() {
  if (R_GetBatchSurface()->vertexCount) R_EndBatchSurface();
}

// The shared appending protocol for quads the handlers write themselves.
GfxBatchVertex* beginQuad(const Material* material) {
  // The room test has to follow the begin, since the begin settles which surface the quad joins.
  // The returned pointer is the first free vertex after a possible restart. The counts do not move
  // yet, so nothing else may append before endQuad().
  R_BeginBatchSurface(material, R_TECHNIQUE_2D);
  GfxBatchSurface* b = R_GetBatchSurface();
  if (!R_BatchHasRoom(b, 4, 6)) R_RestartBatchSurface();
  return b->vertices + b->vertexCount;
}
void endQuad() {
  // Expects the four corners already written at the batch's end, in order around the quad. With 8
  // vertices in the batch the indices are 11, 8, 10 and 10, 8, 9: two triangles sharing the
  // diagonal between corners 0 and 2. The counts rise last, because both offsets above are taken
  // from their old values.
  GfxBatchSurface* b = R_GetBatchSurface();
  const uint16_t n = uint16_t(b->vertexCount);
  const uint16_t idx[6] = {uint16_t(n + 3), n, uint16_t(n + 2), uint16_t(n + 2), n, uint16_t(n + 1)};
  std::memcpy(b->indices + b->indexCount, idx, sizeof(idx));
  b->indexCount += 6;
  b->vertexCount += 4;
}
void writeVertex(GfxBatchVertex* v, float x, float y, float z, float w, float s, float t, uint32_t color) {
  v->xyzw[0] = x, v->xyzw[1] = y, v->xyzw[2] = z, v->xyzw[3] = w;
  v->color = color;
  v->texCoord[0] = s, v->texCoord[1] = t;
  v->normal = R_BATCH_NORMAL_2D;
}

// The eight floats must stay together and in this order, as readPic() fills them with one copy
// that starts at x.
struct PicRecord {
  const Material* material;
  float x, y, w, h, s0, t0, s1, t1;
  uint32_t color;
};
// Reads up to offset 52, so callers check for at least that many bytes.
PicRecord readPic(const uint8_t* cmd) {
  PicRecord p;
  p.material = field<const Material*>(cmd, 8);
  std::memcpy(&p.x, cmd + 16, 8 * sizeof(float));
  p.color = field<uint32_t>(cmd, 48);
  return p;
}

// The record's eight texture-placement floats turned by the angle onto the
// corners of a quad at the given positions.
void rotatedTexQuad(const Material* material, const float (*pos)[4], const float* placement, float degrees,
                    float widthOverHeight, uint32_t color) {
  float st[4][2];
  // Turns the texture coordinates while the positions stay as given. The 2D pixel aspect times the
  // quad's own width over height is what keeps the turned image from shearing on a quad that is
  // not square.
  R_RotatedTexCoords(placement, degrees, source()->aspect2D * widthOverHeight, st);
  GfxBatchVertex* v = beginQuad(material);
  for (int i = 0; i < 4; ++i) writeVertex(v + i, pos[i][0], pos[i][1], pos[i][2], pos[i][3], st[i][0], st[i][1], color);
  endQuad();
}

}  // namespace

namespace {
// The bound target resolved into the saved-screen target (no multi-GPU
// bracket is needed on this platform); null without a device context.
const GfxRenderTarget* captureScreen() {
  // The count rises before the context test, so a call that ends up returning null is counted too.
  g_captures.fetch_add(1, std::memory_order_relaxed);
  GfxDrawContext c = R_GetBatchDrawContext();
  if (!c.device || !c.device->context) return nullptr;
  return R_CaptureSavedScreen(c);
}
}  // namespace

// ---------------------------------------------------------------------------
// Geometry
// ---------------------------------------------------------------------------

void R_ClipScissorRect(const int16_t* vp, const int16_t* r, int16_t* out) {
  // Works in 32 bits, since the sum of two or three 16-bit values can pass the 16-bit range. Each
  // edge is clamped by itself and the size is taken from the clamped edges. Viewport (100, 50,
  // 640, 480) with rect (-10, 20, 700, 100) gives left 100, right 740, top 70 and bottom 170, so
  // the result is (100, 70, 640, 100). A rect wholly to the right of the viewport gets width 0.
  const int32_t vx = vp[0], vy = vp[1], vw = vp[2], vh = vp[3];
  const int32_t left = std::max(vx, std::min(vx + r[0], vx + vw));
  const int32_t top = std::max(vy, std::min(vy + r[1], vy + vh));
  const int32_t right = std::max(vx, std::min(vx + r[0] + r[2], vx + vw));
  const int32_t bottom = std::max(vy, std::min(vy + r[1] + r[3], vy + vh));
  out[0] = int16_t(left);
  out[1] = int16_t(top);
  out[2] = int16_t(uint16_t(uint32_t(right - left) & 0xFFFF));
  out[3] = int16_t(bottom - top);
}

void R_RotatedPicCorners(float x, float y, float w, float h, float degrees, float r, float (*out)[2]) {
  // Each corner is an offset from the centre, turned and added back. The aspect r divides what
  // moves from y into x and multiplies what moves from x into y, so the shape holds when pixels
  // are not square; it must not be 0. A 100 x 50 picture at (0, 0) turned by 90 degrees with r = 1
  // has its centre at (50, 25), and its first corner lands on (75, -25).
  const float hw = w * 0.5f, hh = h * 0.5f;
  const float cx = x + hw, cy = y + hh;
  const float a = degrees * DEG_TO_RAD;
  const float s = std::sin(a), c = std::cos(a);
  const float d[4][2] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
  for (int i = 0; i < 4; ++i) {
    out[i][0] = cx + d[i][0] * c - d[i][1] * s / r;
    out[i][1] = cy + d[i][0] * s * r + d[i][1] * c;
  }
}

void R_RotatedTexCoords(const float* t, float degrees, float k, float (*out)[2]) {
  const float a = degrees * DEG_TO_RAD;
  const float s = std::sin(a), c = std::cos(a);
  // t[0] and t[1] are the centre, t[2] and t[3] the half extents, and t[4] to t[7] shift the
  // edges: t[4] and t[6] count from 0, t[5] and t[7] from 1. With centre 0.5, 0.5, half extents
  // 0.5, edges 0, 1, 0, 1 and k = 1, an angle of 0 gives (0, 0), (1, 0), (1, 1), (0, 1). At 90
  // degrees the first corner becomes (1, 0).
  const float p5 = 1.0f - t[5], p7 = 1.0f - t[7];
  out[0][0] = t[0] + c * (t[4] - k * t[2]) + s * (t[2] - t[6]);
  out[0][1] = t[1] + s * (t[4] - k * t[3]) + c * (t[6] - t[3]);
  out[1][0] = t[0] + c * (k * t[2] - p5) + s * (t[2] - t[6]);
  out[1][1] = t[1] + s * (k * t[3] - p5) + c * (t[6] - t[3]);
  out[2][0] = t[0] + c * (k * t[2] - p5) + s * (p7 - t[2]);
  out[2][1] = t[1] + s * (k * t[3] - p5) + c * (t[3] - p7);
  out[3][0] = t[0] + c * (t[4] - k * t[2]) + s * (p7 - t[2]);
  out[3][1] = t[1] + s * (t[4] - k * t[3]) + c * (t[3] - p7);
}

bool R_ShellShockFadeAlpha(int32_t elapsed, uint32_t duration, uint8_t* alpha) {
  // Negative times are refused before the unsigned comparison, where they would look huge. A
  // duration of 0 fails here for every elapsed time, which keeps the division below from meeting a
  // zero.
  if (elapsed < 0 || uint32_t(elapsed) >= duration) return false;
  // The fade is exponential, from nearly opaque down to one hundredth. With a duration of 1000,
  // elapsed 0 is capped at 0.99 and gives alpha 252, elapsed 250 gives 0.316 and alpha 81, and the
  // last moments give 3.
  const float f = std::min(std::pow(0.01f, float(elapsed) / float(duration)), 0.99f);
  *alpha = uint8_t(std::floor(f * 255.0f + 0.5f));
  return true;
}

bool R_TakeCaptureStamp(uint32_t slot, uint32_t time) {
  if (slot >= R_CAPTURE_STAMP_SLOTS) return false;
  // Due means different, not later: a second request for the same slot at the same time is turned
  // down, while a clock that went back still counts as due. After a reset the stamps are 0, so a
  // request at time 0 is not due.
  const bool due = g_stamps[slot] != time;
  g_stamps[slot] = time;
  return due;
}
uint32_t R_GetCaptureStamp(uint32_t slot) { return slot < R_CAPTURE_STAMP_SLOTS ? g_stamps[slot] : 0; }
uint32_t R_GetScreenCaptureCount() { return g_captures.load(std::memory_order_relaxed); }
void R_ResetCmdHandlers() {
  g_stamps.fill(0);
  g_captures.store(0, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// Handlers
// ---------------------------------------------------------------------------

const uint8_t* R_SetMaterialColorCmd(const uint8_t** cursor) {
  const uint8_t* cmd = take(cursor);
  if (!covers(cmd, 20)) return cmd;
  // Queued vertices must be drawn with the old colour before the constant changes.
  flushIfNeeded();
  GfxSourceState* s = source();
  std::memcpy(s->input.consts[CONST_SRC_CODE_MATERIAL_COLOR], cmd + 4, 4 * sizeof(float));
  // The version step is what marks the constant as changed, so it goes with each direct write into
  // the store.
  R_RaiseConstVersion(s, CONST_SRC_CODE_MATERIAL_COLOR);
  return cmd;
}

namespace {
// Components [first, first + n) of a code vector from floats, one version
// step; the other components keep their values.
void storeParts(GfxSourceState* s, uint32_t id, const uint8_t* from, uint32_t n) {
  std::memcpy(s->input.consts[id], from, n * sizeof(float));
  R_RaiseConstVersion(s, id);
}
}  // namespace

const uint8_t* R_SetLit2DConstantsCmd(const uint8_t** cursor) {
  const uint8_t* cmd = take(cursor);
  if (!covers(cmd, 136)) return cmd;
  GfxSourceState* s = source();
  // The record is packed without gaps: one float at +4, three at +8 and three at +20, which ends
  // at +32 where the first set begins.
  storeParts(s, CONST_SRC_CODE_LIT2D_BLOODSPATTER_FADESHARPNESS, cmd + 4, 1);
  storeParts(s, CONST_SRC_CODE_LIT2D_LIGHTDIRX2, cmd + 8, 3);
  storeParts(s, CONST_SRC_CODE_LIT2D_SPECHALFANGLEDIRX2, cmd + 20, 3);
  // The normal set at +32, the blood-spatter set at +84: ambient (3),
  // diffuse (3), specular and exponent (4), additive (3).
  static constexpr uint32_t SETS[2][4] = {
      {CONST_SRC_CODE_LIT2D_AMBIENTCOLOR, CONST_SRC_CODE_LIT2D_DIFFUSECOLOR,
       CONST_SRC_CODE_LIT2D_SPECCOLOR_SPECEXPONENT, CONST_SRC_CODE_LIT2D_ADDITIVECOLOR},
      {CONST_SRC_CODE_LIT2D_BLOODSPATTER_AMBIENTCOLOR, CONST_SRC_CODE_LIT2D_BLOODSPATTER_DIFFUSECOLOR,
       CONST_SRC_CODE_LIT2D_BLOODSPATTER_SPECCOLOR_SPECEXPONENT, CONST_SRC_CODE_LIT2D_BLOODSPATTER_ADDITIVECOLOR}};
  for (uint32_t set = 0; set < 2; ++set) {
    // A set is 3 + 3 + 4 + 3 = 13 floats, or 52 bytes. The first therefore runs from 32 to 84 and
    // the second from 84 to 136, the size tested at the top.
    const uint8_t* at = cmd + (set ? 84 : 32);
    storeParts(s, SETS[set][0], at, 3);
    storeParts(s, SETS[set][1], at + 12, 3);
    storeParts(s, SETS[set][2], at + 24, 4);
    storeParts(s, SETS[set][3], at + 40, 3);
  }
  return cmd;
}

const uint8_t* R_CaptureScreenCmd(const uint8_t** cursor) {
  const uint8_t* cmd = take(cursor);
  if (!covers(cmd, 8)) return cmd;
  flushIfNeeded();
  // Stamping happens inside the test, so several capture records for one slot at one backend time
  // resolve the screen once.
  if (R_TakeCaptureStamp(field<uint32_t>(cmd, 4), uint32_t(R_GetBackend2DTime()))) captureScreen();
  return cmd;
}

const uint8_t* R_SaveScreenCmd(const uint8_t** cursor) {
  const uint8_t* cmd = take(cursor);
  // No size test is needed here, as nothing beyond the size field is read.
  flushIfNeeded();
  GfxDrawContext c = R_GetBatchDrawContext();
  if (!c.device->context) return cmd;
  const GfxRenderTarget* frameBuffer = R_GetRenderTarget(R_RENDERTARGET_FRAME_BUFFER);
  // The capture resolves whatever target is bound, so the frame buffer has to be bound before it.
  // Without a frame buffer view the current binding is kept and captured instead.
  if (frameBuffer && frameBuffer->colourView) {
    R_SetTargetViewport(c.source, R_RENDERTARGET_FRAME_BUFFER);
    R_SetRenderTarget(c, R_RENDERTARGET_FRAME_BUFFER);
  }
  const GfxRenderTarget* saved = captureScreen();
  // A capture that yields no target passes a null image on.
  R_SwapInTransientSyncBackground(saved ? saved->image : nullptr);
  return cmd;
}

const uint8_t* R_SetViewParmsCmd(const uint8_t** cursor) {
  const uint8_t* cmd = take(cursor);
  if (!covers(cmd, 12)) return cmd;
  flushIfNeeded();
  GfxSourceState* s = source();
  // Keeps the record's pointer rather than a copy of the view, so the view must stay alive for as
  // long as the command state refers to it.
  s->viewInfo = field<const GfxViewInfo*>(cmd, 4);
  s->viewMode = 0;
  // Setting the dirty bit and dropping the set bit makes the viewport be worked out again for the
  // new view instead of reusing the old one.
  s->flags = uint8_t((s->flags | R_SOURCE_FLAG_VIEWPORT_DIRTY) & ~R_SOURCE_FLAG_VIEWPORT_SET);
  return cmd;
}

const uint8_t* R_MarkCaptureCmd(const uint8_t** cursor) {
  const uint8_t* cmd = take(cursor);
  if (!covers(cmd, 24)) return cmd;
  flushIfNeeded();
  // The result is dropped on purpose: the stamp itself is the effect. A later R_CaptureScreenCmd
  // for this slot at the same time finds it taken and does not capture, and R_ShellShockFadeCmd
  // measures its fade from it.
  R_TakeCaptureStamp(field<uint32_t>(cmd, 20), uint32_t(R_GetBackend2DTime()));
  return cmd;
}

const uint8_t* R_ClearCmd(const uint8_t** cursor) {
  const uint8_t* cmd = take(cursor);
  if (!covers(cmd, 28)) return cmd;
  flushIfNeeded();
  GfxDrawContext c = R_GetBatchDrawContext();
  if (!c.device->context) return cmd;
  // A viewport change that is still pending reaches the device before the clear.
  if (c.source->flags & R_SOURCE_FLAG_VIEWPORT_DIRTY) {
    int16_t viewport[4];
    R_GetViewportRect(c.source, viewport);
    R_SetViewport(c.device, viewport);
  }
  float colour[4];
  std::memcpy(colour, cmd + 12, sizeof(colour));
  // The mask byte at +4 is cut down to the three known clear bits, so stray bits in a record have
  // no effect. The byte at +5 and the float at +8 go with it, and the four colour floats end at
  // +28.
  R_ClearBoundTargets(c.device, cmd[4] & (R_CLEAR_DEPTH | R_CLEAR_STENCIL | R_CLEAR_COLOR), colour,
                      field<float>(cmd, 8), cmd[5]);
  return cmd;
}

const uint8_t* R_SetScissorCmd(const uint8_t** cursor) {
  const uint8_t* cmd = take(cursor);
  if (!covers(cmd, 12)) return cmd;
  GfxDrawContext c = R_GetBatchDrawContext();
  flushIfNeeded();
  int16_t rect[4], clipped[4];
  std::memcpy(rect, cmd + 4, sizeof(rect));
  // The viewport is read through the source pointer after the flush, so it is the one in force
  // now. The record's rectangle is relative to it, while the clipped one is in device pixels.
  R_ClipScissorRect(c.source->viewport, rect, clipped);
  if (c.device->context) R_SetScissor(c.device, clipped);
  return cmd;
}

const uint8_t* R_ResetScissorCmd(const uint8_t** cursor) {
  const uint8_t* cmd = take(cursor);
  flushIfNeeded();
  static constexpr int16_t FULL[4] = {0, 0, 8192, 8192};
  GfxDeviceState* d = R_GetBatchDrawContext().device;
  // Compares with the scissor the device state remembers, which saves a redundant call when the
  // full rectangle is already set.
  if (d->context && std::memcmp(d->scissor, FULL, sizeof(FULL)) != 0) R_SetScissor(d, FULL);
  return cmd;
}

const uint8_t* R_StretchPicCmd(const uint8_t** cursor) {
  const uint8_t* cmd = take(cursor);
  if (!covers(cmd, 52)) return cmd;
  const PicRecord p = readPic(cmd);
  R_BatchStretchPic(p.material, p.x, p.y, p.w, p.h, p.s0, p.t0, p.s1, p.t1, p.color);
  return cmd;
}

const uint8_t* R_StretchPicFlippedCmd(const uint8_t** cursor) {
  const uint8_t* cmd = take(cursor);
  if (!covers(cmd, 52)) return cmd;
  const PicRecord p = readPic(cmd);
  R_BatchStretchPicTransposed(p.material, p.x, p.y, p.w, p.h, p.s0, p.t0, p.s1, p.t1, p.color);
  return cmd;
}

const uint8_t* R_RotatedPicCmd(const uint8_t** cursor) {
  const uint8_t* cmd = take(cursor);
  if (!covers(cmd, 56)) return cmd;
  const PicRecord p = readPic(cmd);
  float corners[4][2];
  // Here the positions turn and the texture coordinates stay with their corners.
  // R_RotatedTexCoordPicCmd does the reverse: an upright rectangle whose texture turns inside it.
  R_RotatedPicCorners(p.x, p.y, p.w, p.h, field<float>(cmd, 52), source()->aspect2D, corners);
  const float st[4][2] = {{p.s0, p.t0}, {p.s1, p.t0}, {p.s1, p.t1}, {p.s0, p.t1}};
  GfxBatchVertex* v = beginQuad(p.material);
  for (int i = 0; i < 4; ++i) writeVertex(v + i, corners[i][0], corners[i][1], 0.0f, 1.0f, st[i][0], st[i][1], p.color);
  endQuad();
  return cmd;
}

const uint8_t* R_RotatedTexCoordPicCmd(const uint8_t** cursor) {
  const uint8_t* cmd = take(cursor);
  if (!covers(cmd, 72)) return cmd;
  const auto* material = field<const Material*>(cmd, 8);
  float r[4], t[8];
  std::memcpy(r, cmd + 16, sizeof(r));
  std::memcpy(t, cmd + 32, sizeof(t));
  const float pos[4][4] = {{r[0], r[1], 0, 1}, {r[0] + r[2], r[1], 0, 1}, {r[0] + r[2], r[1] + r[3], 0, 1},
                           {r[0], r[1] + r[3], 0, 1}};
  // A height of 0 gives a ratio of 0 instead of a division by zero; 200 x 100 gives 2.
  rotatedTexQuad(material, pos, t, field<float>(cmd, 68), r[3] != 0.0f ? r[2] / r[3] : 0.0f,
                 field<uint32_t>(cmd, 64));
  return cmd;
}

const uint8_t* R_SkipCmd(const uint8_t** cursor) { return take(cursor); }

const uint8_t* R_StretchPicRecordCmd(const uint8_t** cursor) {
  const uint8_t* cmd = take(cursor);
  if (!covers(cmd, 8 + sizeof(GfxStretchPicRecord) - 4)) return cmd;
  GfxStretchPicRecord rec;
  rec.material = field<const Material*>(cmd, 8);
  std::memcpy(rec.corners, cmd + 16, sizeof(rec.corners));
  // The colour is the last field read and ends at +52. The record's fields are copied one by one
  // because its leading 8 bytes push them away from the structure's own offsets.
  rec.color = field<uint32_t>(cmd, 48);
  R_BatchStretchPicRecord(&rec);
  return cmd;
}

const uint8_t* R_QuadPicCmd(const uint8_t** cursor) {
  const uint8_t* cmd = take(cursor);
  if (!covers(cmd, 68)) return cmd;
  float c[4][2], uv[4];
  std::memcpy(c, cmd + 16, sizeof(c));
  std::memcpy(uv, cmd + 48, sizeof(uv));
  // Two corner pairs of texture coordinates are spread over four corners in the same order around
  // the quad that endQuad() indexes.
  const float st[4][2] = {{uv[0], uv[1]}, {uv[2], uv[1]}, {uv[2], uv[3]}, {uv[0], uv[3]}};
  GfxBatchVertex* v = beginQuad(field<const Material*>(cmd, 8));
  for (int i = 0; i < 4; ++i) writeVertex(v + i, c[i][0], c[i][1], 0.0f, 1.0f, st[i][0], st[i][1], field<uint32_t>(cmd, 64));
  endQuad();
  return cmd;
}

const uint8_t* R_Quad4DPicCmd(const uint8_t** cursor) {
  const uint8_t* cmd = take(cursor);
  if (!covers(cmd, 100)) return cmd;
  const auto* material = field<const Material*>(cmd, 8);
  // A picture whose material still waits for streaming is dropped for this record. The cursor has
  // already moved, so nothing retries it here.
  if (R_MaterialWaitsForStreaming(material)) return cmd;
  float c[4][4], uv[4];
  std::memcpy(c, cmd + 16, sizeof(c));
  std::memcpy(uv, cmd + 80, sizeof(uv));
  const float st[4][2] = {{uv[0], uv[1]}, {uv[2], uv[1]}, {uv[2], uv[3]}, {uv[0], uv[3]}};
  GfxBatchVertex* v = beginQuad(material);
  for (int i = 0; i < 4; ++i)
    writeVertex(v + i, c[i][0], c[i][1], c[i][2], c[i][3], st[i][0], st[i][1], field<uint32_t>(cmd, 96));
  endQuad();
  return cmd;
}

const uint8_t* R_Quad4DRotatedTexCoordCmd(const uint8_t** cursor) {
  const uint8_t* cmd = take(cursor);
  if (!covers(cmd, 120)) return cmd;
  float c[4][4], t[8];
  std::memcpy(c, cmd + 16, sizeof(c));
  std::memcpy(t, cmd + 80, sizeof(t));
  // Width over height comes from the corners: 0 to 1 across, 0 to 2 down. Both differences have
  // the same sign for an upright quad, so (0, 0), (200, 0), (200, 100) gives -200 / -100 = 2. Only
  // x and y count, and a flat quad gets 0.
  const float dy = c[0][1] - c[2][1];
  rotatedTexQuad(field<const Material*>(cmd, 8), c, t, field<float>(cmd, 116),
                 dy != 0.0f ? (c[0][0] - c[1][0]) / dy : 0.0f, field<uint32_t>(cmd, 112));
  return cmd;
}

const uint8_t* R_DrawRectCmd(const uint8_t** cursor) {
  const uint8_t* cmd = take(cursor);
  if (!covers(cmd, 36)) return cmd;
  const auto* material = field<const Material*>(cmd, 8);
  if (!material) return cmd;
  // A rectangle in screen pixels: the command state goes to 2D mode first
  // (what the batch holds is drawn in the mode it was written for).
  if (source()->viewMode != R_VIEW_MODE_2D) flushIfNeeded();
  R_Set2DMode(source());
  R_BatchStretchPic(material, field<float>(cmd, 16), field<float>(cmd, 20), field<float>(cmd, 24),
                    field<float>(cmd, 28), 0.0f, 0.0f, 1.0f, 1.0f, field<uint32_t>(cmd, 32));
  return cmd;
}

const uint8_t* R_DrawQuadListCmd(const uint8_t** cursor) {
  const uint8_t* cmd = take(cursor);
  const uint16_t size = cmdSize(cmd);
  // A record of 52 bytes or fewer has no room for text, and this test also keeps the length given
  // to memchr below from wrapping round.
  if (size <= 52) return cmd;
  // The string fills the rest of the record; one that runs to the record's
  // end without its terminator is not drawn.
  const char* text = reinterpret_cast<const char*>(cmd + 52);
  if (!std::memchr(text, 0, size - 52u)) return cmd;
  const auto* font = field<const Font*>(cmd, 16);
  if (!font) return cmd;
  float origin[3], axisX[3], axisY[3];
  std::memcpy(origin, cmd + 4, sizeof(origin));
  std::memcpy(axisX, cmd + 24, sizeof(axisX));
  std::memcpy(axisY, cmd + 36, sizeof(axisY));
  R_DrawText3D(R_GetBatchDrawContext(), font, text, origin, axisX, axisY, field<uint32_t>(cmd, 48));
  return cmd;
}

namespace {
// The saved-screen image as the feedback code texture, then a picture of
// (viewport width x du, viewport height x dv) with the given material.
void drawFeedback(const char* materialName, float du, float dv, float u0, float v0, uint32_t color) {
  const Material* material = R_FindMaterial(materialName);
  if (!material) return;
  GfxSourceState* s = source();
  const GfxRenderTarget* saved = R_GetRenderTarget(R_RENDERTARGET_SAVED_SCREEN);
  // With no saved screen the slot is set to a null image, so the picture does not keep an image
  // bound earlier.
  R_SetCodeImageTexture(s, TEXTURE_SRC_CODE_FEEDBACK, saved ? saved->image : nullptr,
                        R_CodeTextureDefaultSampler(TEXTURE_SRC_CODE_FEEDBACK));
  int16_t viewport[4];
  R_GetViewportRect(s, viewport);
  // The picture covers the same share of the viewport as of the texture. For 1280 x 720 with du
  // 0.5, dv 1 and u0 0.25 it is 640 x 720 and shows u from 0.25 to 0.75, so the saved screen is
  // not scaled if it matches the viewport's size.
  R_BatchStretchPic(material, 0.0f, 0.0f, float(viewport[2]) * du, float(viewport[3]) * dv, u0, v0, u0 + du, v0 + dv,
                    color);
}
// Rounds to nearest and clamps before the cast, because converting an out-of-range float to a byte
// is undefined. 0.5 gives 128, -1 gives 0 and 2 gives 255.
uint8_t unitByte(float f) { return uint8_t(std::clamp(std::floor(f * 255.0f + 0.5f), 0.0f, 255.0f)); }
}  // namespace

const uint8_t* R_ShellShockFadeCmd(const uint8_t** cursor) {
  const uint8_t* cmd = take(cursor);
  if (!covers(cmd, 28)) return cmd;
  const uint32_t slot = field<uint32_t>(cmd, 24);
  // This guards the direct read of g_stamps two lines down, which has no range test of its own.
  if (slot >= R_CAPTURE_STAMP_SLOTS) return cmd;
  uint8_t alpha;
  // The subtraction is unsigned so it survives a wrap of the clock: stamp 0xFFFFFFF0 and time 0x10
  // give 32. A stamp later than now turns negative and the fade refuses it.
  const int32_t elapsed = int32_t(uint32_t(R_GetBackend2DTime()) - g_stamps[slot]);
  if (!R_ShellShockFadeAlpha(elapsed, field<uint32_t>(cmd, 4), &alpha)) return cmd;
  drawFeedback("shellshock", field<float>(cmd, 16), field<float>(cmd, 20), field<float>(cmd, 8), field<float>(cmd, 12),
               0x00FFFFFFu | uint32_t(alpha) << 24);
  return cmd;
}

const uint8_t* R_FeedbackPicCmd(const uint8_t** cursor) {
  const uint8_t* cmd = take(cursor);
  if (!covers(cmd, 32)) return cmd;
  flushIfNeeded();
  const bool replace = field<uint32_t>(cmd, 4) != 0;
  const uint8_t grey = unitByte(field<float>(cmd, 8));
  // In replace mode the two floats at +8 and +12 are ignored and the picture is opaque white.
  // Otherwise the first fills all three colour bytes and the second the alpha byte on top: 0.5 and
  // 1 give 0xFF808080.
  const uint32_t color = replace ? 0xFFFFFFFFu
                                 : uint32_t(grey) | uint32_t(grey) << 8 | uint32_t(grey) << 16 |
                                       uint32_t(unitByte(field<float>(cmd, 12))) << 24;
  drawFeedback(replace ? "feedbackreplace" : "shellshock_flashed", field<float>(cmd, 24), field<float>(cmd, 28),
               field<float>(cmd, 16), field<float>(cmd, 20), color);
  return cmd;
}

const uint8_t* R_SetCodeConstantCmd(const uint8_t** cursor) {
  const uint8_t* cmd = take(cursor);
  if (!covers(cmd, 24)) return cmd;
  // Ids from 348 on are matrices, from 420 on past the store: refused.
  const uint32_t id = field<uint32_t>(cmd, 4);
  if (id >= R_CMD_CODE_CONSTANT_LIMIT) return cmd;
  float v[4];
  std::memcpy(v, cmd + 8, sizeof(v));
  R_SetCodeConstantVec(source(), id, v);
  return cmd;
}

const uint8_t* R_SetViewModeCmd(const uint8_t** cursor) {
  const uint8_t* cmd = take(cursor);
  if (!covers(cmd, 8)) return cmd;
  flushIfNeeded();
  GfxSourceState* s = source();
  switch (field<uint32_t>(cmd, 4)) {
    case 0: R_Set2DMode(s); break;
    case 1: R_Set3DMode(s); break;
    case 2: R_Set2DDepthMode(s); break;
    // An unknown mode leaves the current one in place, though the batch has been flushed by then.
    default: break;
  }
  return cmd;
}
