// Reading the render command list: the walk over its commands (each size
// checked against the list) and the fields of the command kinds the 2D
// drawing writes, as the backend and the tests read them.
#pragma once

#include <cstdint>
#include <string>

struct Font;
struct Material;

enum RenderCmdType : uint8_t {
  RC_END_OF_LIST = 0,
  RC_CLEAR_SCREEN = 6,
  RC_STRETCH_PIC = 10,
  RC_STRETCH_PIC_FLIP_ST = 11,
  RC_STRETCH_PIC_ROTATE = 12,
  RC_STRETCH_PIC_ROTATE_ST = 13,
  RC_QUAD_PIC = 15,
  RC_QUAD_PIC_EX = 16,
  RC_QUAD_ST = 17,
  RC_QUAD_ST_ROTATE = 18,
  RC_DRAW_TEXT = 20,
};
// Sizes of the fixed-size kinds; a text command is 172 bytes and its text.
inline constexpr uint16_t RC_CLEAR_SCREEN_SIZE = 28;
inline constexpr uint16_t RC_STRETCH_PIC_SIZE = 56;
inline constexpr uint16_t RC_STRETCH_PIC_ROTATE_ST_SIZE = 72;
inline constexpr uint16_t RC_QUAD_PIC_SIZE = 56;
inline constexpr uint16_t RC_QUAD_PIC_EX_SIZE = 72;
inline constexpr uint16_t RC_QUAD_ST_SIZE = 104;
inline constexpr uint16_t RC_QUAD_ST_ROTATE_SIZE = 120;
inline constexpr uint16_t RC_DRAW_TEXT_FIXED_SIZE = 172;
// Clear flags.
inline constexpr uint8_t RC_CLEAR_DEPTH = 1, RC_CLEAR_STENCIL = 2, RC_CLEAR_COLOR = 4;

struct RenderCmd {
  uint8_t type;
  uint8_t group;
  uint16_t size;
  const uint8_t* bytes;  // the command, header included
};
// The command at *offset of a list of `used` bytes; advances the offset.
// False at the end marker, past the end, or at a command whose size is not
// a multiple of 4 or does not fit (a damaged list ends there).
bool R_NextRenderCmd(const uint8_t* list, uint32_t used, uint32_t* offset, RenderCmd* out);

struct RClearCmd {
  uint8_t flags;
  uint8_t stencil;
  float depth;
  float color[4];
};
// A picture: its material, a quad (four corners in screen pixels, clockwise
// from the top left) with its texture coordinates, and its colour (R, G, B,
// A bytes).
struct RPicCmd {
  const Material* material;
  float corners[4][2];
  float st[4][2];
  uint8_t color[4];
};
struct RTextCmd {
  float x, y, rotation;
  const Font* font;
  float xScale, yScale;
  uint8_t color[4];
  int32_t maxChars;
  uint32_t renderFlags;
  std::string text;
};
bool R_DecodeClearCmd(const RenderCmd& cmd, RClearCmd* out);
// Every picture and quad kind (10-13, 15-18) as one quad.
bool R_DecodePicCmd(const RenderCmd& cmd, RPicCmd* out);
bool R_DecodeTextCmd(const RenderCmd& cmd, RTextCmd* out);
// Angles as the list stores them: reduced to [0, 360).
float R_ReduceCmdAngle(float degrees);
