/*
 * Walks a packed list of variable-size render commands and turns the clear, picture and text kinds
 * into plain structs. R_NextRenderCmd yields a view that points into the list, and the caller
 * hands it to the decoder for its type. Each decoder checks the type and its own minimum size
 * again, since the walk only knows the header. The list bytes must stay alive while a view is in
 * use.
 */
#include "renderer/r_cmd_decode.h"

#include <cmath>
#include <cstring>

namespace {

// Copies the bytes out because command sizes are only multiples of 4, so an 8-byte pointer field
// can sit at an address unfit for a direct load.
template <typename T>
T at(const uint8_t* p, uint32_t offset) {
  T v;
  std::memcpy(&v, p + offset, sizeof(T));
  return v;
}

// Turns the corners about the quad's centre and leaves st with its corner. With y growing
// downward, 90 degrees takes (cx + 1, cy) to (cx, cy + 1), clockwise on screen.
void rotate(RPicCmd* p, float degrees) {
  if (degrees == 0.0f) return;
  const float a = degrees * 3.14159265358979f / 180.0f;
  const float c = std::cos(a), s = std::sin(a);
  const float cx = (p->corners[0][0] + p->corners[2][0]) * 0.5f, cy = (p->corners[0][1] + p->corners[2][1]) * 0.5f;
  for (auto& corner : p->corners) {
    const float dx = corner[0] - cx, dy = corner[1] - cy;
    corner[0] = cx + dx * c - dy * s;
    corner[1] = cy + dx * s + dy * c;
  }
}

void rectangle(RPicCmd* p, float x, float y, float w, float h, float s0, float t0, float s1, float t1) {
  const float xs[4] = {x, x + w, x + w, x}, ys[4] = {y, y, y + h, y + h};
  const float ss[4] = {s0, s1, s1, s0}, ts[4] = {t0, t0, t1, t1};
  for (int i = 0; i < 4; ++i) {
    p->corners[i][0] = xs[i], p->corners[i][1] = ys[i];
    p->st[i][0] = ss[i], p->st[i][1] = ts[i];
  }
}

}  // namespace

bool R_NextRenderCmd(const uint8_t* list, uint32_t used, uint32_t* offset, RenderCmd* out) {
  if (!list || *offset + 4 > used) return false;
  const uint8_t* p = list + *offset;
  const uint16_t size = at<uint16_t>(p, 0);
  const uint8_t type = p[2];
  // Failing here leaves offset and out untouched, so another call gives the same answer. The floor
  // of 4 keeps a zero size from stalling the walk.
  if (type == RC_END_OF_LIST || size < 4 || (size & 3) || *offset + size > used) return false;
  *out = RenderCmd{type, p[3], size, p};
  *offset += size;
  return true;
}

float R_ReduceCmdAngle(float degrees) {
  const float a = degrees / 360.0f;
  // For -90, a is -0.25 and its floor -1, which gives 0.75 * 360 = 270.
  float r = (a - std::floor(a)) * 360.0f;
  // A tiny negative angle can round up to exactly 360 above; this makes it 0.
  if (r >= 360.0f) r -= 360.0f;
  return r;
}

bool R_DecodeClearCmd(const RenderCmd& cmd, RClearCmd* out) {
  if (cmd.type != RC_CLEAR_SCREEN || cmd.size < RC_CLEAR_SCREEN_SIZE) return false;
  out->flags = cmd.bytes[4];
  out->stencil = cmd.bytes[5];
  out->depth = at<float>(cmd.bytes, 8);
  for (int i = 0; i < 4; ++i) out->color[i] = at<float>(cmd.bytes, 12 + 4 * i);
  return true;
}

bool R_DecodePicCmd(const RenderCmd& cmd, RPicCmd* out) {
  const uint8_t* b = cmd.bytes;
  *out = RPicCmd{};
  out->material = at<const Material*>(b, 8);
  uint32_t colorAt;
  switch (cmd.type) {
    case RC_STRETCH_PIC:
    case RC_STRETCH_PIC_FLIP_ST:
    case RC_STRETCH_PIC_ROTATE: {
      if (cmd.size < RC_STRETCH_PIC_SIZE) return false;
      rectangle(out, at<float>(b, 16), at<float>(b, 20), at<float>(b, 24), at<float>(b, 28), at<float>(b, 32),
                at<float>(b, 36), at<float>(b, 40), at<float>(b, 44));
      // Swapping s and t transposes the image: corners (0,0) (1,0) (1,1) (0,1) become (0,0) (0,1)
      // (1,1) (1,0).
      if (cmd.type == RC_STRETCH_PIC_FLIP_ST)
        for (auto& st : out->st) std::swap(st[0], st[1]);
      if (cmd.type == RC_STRETCH_PIC_ROTATE) rotate(out, at<float>(b, 52));
      colorAt = 48;
      break;
    }
    case RC_STRETCH_PIC_ROTATE_ST:
      if (cmd.size < RC_STRETCH_PIC_ROTATE_ST_SIZE) return false;
      rectangle(out, at<float>(b, 16), at<float>(b, 20), at<float>(b, 24), at<float>(b, 28), at<float>(b, 32),
                at<float>(b, 36), at<float>(b, 40), at<float>(b, 44));
      rotate(out, at<float>(b, 68));
      colorAt = 64;
      break;
    case RC_QUAD_PIC:
    case RC_QUAD_PIC_EX: {
      if (cmd.size < (cmd.type == RC_QUAD_PIC ? RC_QUAD_PIC_SIZE : RC_QUAD_PIC_EX_SIZE)) return false;
      // Order is s0, t0, s1, t1. The plain kind carries no rectangle and so shows the whole
      // texture.
      float rect[4] = {0, 0, 1, 1};
      if (cmd.type == RC_QUAD_PIC_EX)
        for (int i = 0; i < 4; ++i) rect[i] = at<float>(b, 48 + 4 * i);
      const float ss[4] = {rect[0], rect[2], rect[2], rect[0]}, ts[4] = {rect[1], rect[1], rect[3], rect[3]};
      for (int i = 0; i < 4; ++i) {
        out->corners[i][0] = at<float>(b, 16 + 8 * i), out->corners[i][1] = at<float>(b, 20 + 8 * i);
        out->st[i][0] = ss[i], out->st[i][1] = ts[i];
      }
      colorAt = cmd.type == RC_QUAD_PIC ? 48 : 64;
      break;
    }
    case RC_QUAD_ST:
    case RC_QUAD_ST_ROTATE:
      if (cmd.size < (cmd.type == RC_QUAD_ST ? RC_QUAD_ST_SIZE : RC_QUAD_ST_ROTATE_SIZE)) return false;
      for (int i = 0; i < 4; ++i) {
        out->corners[i][0] = at<float>(b, 16 + 16 * i), out->corners[i][1] = at<float>(b, 20 + 16 * i);
        out->st[i][0] = at<float>(b, 24 + 16 * i), out->st[i][1] = at<float>(b, 28 + 16 * i);
      }
      colorAt = cmd.type == RC_QUAD_ST ? 96 : 112;
      break;
    default:
      return false;
  }
  std::memcpy(out->color, b + colorAt, 4);
  return true;
}

bool R_DecodeTextCmd(const RenderCmd& cmd, RTextCmd* out) {
  if (cmd.type != RC_DRAW_TEXT || cmd.size <= RC_DRAW_TEXT_FIXED_SIZE) return false;
  const uint8_t* b = cmd.bytes;
  out->x = at<float>(b, 4);
  out->y = at<float>(b, 8);
  out->rotation = at<float>(b, 12);
  out->font = at<const Font*>(b, 16);
  out->xScale = at<float>(b, 24);
  out->yScale = at<float>(b, 28);
  std::memcpy(out->color, b + 44, 4);
  out->maxChars = at<int32_t>(b, 48);
  out->renderFlags = at<uint32_t>(b, 52);
  const char* text = reinterpret_cast<const char*>(b + RC_DRAW_TEXT_FIXED_SIZE);
  // The text ends at its terminator or at the command's end, whichever comes first: a size of 180
  // allows at most 8 characters.
  out->text.assign(text, strnlen(text, cmd.size - RC_DRAW_TEXT_FIXED_SIZE));
  return true;
}
