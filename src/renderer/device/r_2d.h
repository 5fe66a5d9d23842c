// 2D render commands: the writing side of the frame's render command list.
// The HUD, console and menus append commands; the render thread executes
// the list later. Every command starts with a RenderCmdHeader and commands
// follow each other without gaps.
//
// Space rule: types below R_CMD_FIRST_DRAWING_TYPE (the reserve class) may
// use the whole capacity; drawing types may not touch the last
// R_CMD_RESERVE_BYTES, so the end-of-list and state commands always fit, and
// no command but the end of list takes the last RC_END_OF_LIST_SIZE bytes. A
// request that does not fit writes nothing, leaves the last command null,
// and the drawing is skipped.
#pragma once

#include <cstddef>
#include <cstdint>

#include "renderer/device/r_font.h"

struct GfxBackEndData;
struct GfxCmdList;
struct Material;

// ---------------------------------------------------------------------------
// Command kinds and sizes
// ---------------------------------------------------------------------------

// (Types 0, 6, 10-13, 15-18 and 20 are RenderCmdType in r_cmd_decode.h.)
inline constexpr uint8_t RC_HUD_LIGHTING = 2;
inline constexpr uint8_t RC_CLIENT_VIEW = 3;
inline constexpr uint8_t RC_CLIENT_VIEW_RECT = 4;
inline constexpr uint8_t RC_FRAME_END_MARK = 5;
inline constexpr uint8_t RC_SET_SCISSOR = 8;
inline constexpr uint8_t RC_RESET_SCISSOR = 9;
inline constexpr uint8_t RC_CLIENT_VIEW_PASS = 22;
inline constexpr uint8_t RC_CLIENT_VIEW_FACTORS = 23;
inline constexpr uint8_t RC_BACKEND_CALL = 24;
inline constexpr uint8_t RC_QUAD_BATCH = 25;
inline constexpr uint8_t RC_BACKEND_ARRAYS = 26;
inline constexpr uint8_t RC_SET_CODE_CONSTANT = 27;
inline constexpr uint8_t RC_SET_PASS = 28;

inline constexpr uint16_t RC_END_OF_LIST_SIZE = 4;
inline constexpr uint16_t RC_HUD_LIGHTING_SIZE = 136;
inline constexpr uint16_t RC_CLIENT_VIEW_SIZE = 8;
inline constexpr uint16_t RC_CLIENT_VIEW_RECT_SIZE = 24;
inline constexpr uint16_t RC_FRAME_END_MARK_SIZE = 4;
inline constexpr uint16_t RC_SET_SCISSOR_SIZE = 12;
inline constexpr uint16_t RC_RESET_SCISSOR_SIZE = 4;
inline constexpr uint16_t RC_CLIENT_VIEW_PASS_SIZE = 28;
inline constexpr uint16_t RC_CLIENT_VIEW_FACTORS_SIZE = 32;
inline constexpr uint16_t RC_QUAD_BATCH_HEADER_SIZE = 8;
inline constexpr uint16_t RC_QUAD_BATCH_RECORD_SIZE = 32;
inline constexpr uint16_t RC_SET_CODE_CONSTANT_SIZE = 24;
inline constexpr uint16_t RC_SET_PASS_SIZE = 8;
// A batch stays below 0x10000 bytes (its u16 size) and 32768 quads (its
// count is read back as signed 16-bit).
inline constexpr uint32_t RC_QUAD_BATCH_MAX_BYTES = 0x10000;
inline constexpr int32_t RC_QUAD_BATCH_MAX_QUADS = 32768;
// A text command's size field is 16 bits: the longest text that fits.
inline constexpr uint32_t RC_DRAW_TEXT_MAX_LENGTH = 0xFFFC - 172 - 1;

// Header category byte: 0x80 | category while one is active; 0x40 marks
// commands of the post-blur forms.
inline constexpr uint8_t RC_CATEGORY_ACTIVE = 0x80;
inline constexpr uint8_t RC_CATEGORY_POST_BLUR = 0x40;

// Text render flags.
inline constexpr uint32_t TEXT_RENDERFLAG_FORCEMONOSPACE = 0x1;
inline constexpr uint32_t TEXT_RENDERFLAG_CURSOR = 0x2;
inline constexpr uint32_t TEXT_RENDERFLAG_DROPSHADOW = 0x4;
inline constexpr uint32_t TEXT_RENDERFLAG_DROPSHADOW_EXTRA = 0x8;
inline constexpr uint32_t TEXT_RENDERFLAG_GLOW = 0x30;
inline constexpr uint32_t TEXT_RENDERFLAG_FX = 0xC0;
inline constexpr uint32_t TEXT_RENDERFLAG_UI_GLOW = 0x100;
inline constexpr uint32_t TEXT_RENDERFLAG_UI_HIGHLIGHT = 0x200;
inline constexpr uint32_t TEXT_RENDERFLAG_OUTLINE = 0x400;
inline constexpr uint32_t TEXT_RENDERFLAG_OUTLINE_EXTRA = 0xC00;
inline constexpr uint32_t TEXT_RENDERFLAG_DROP_OFFSET = 0x1000;
inline constexpr uint32_t TEXT_RENDERFLAG_EXTRA_PARAM = 0x2000;
inline constexpr uint32_t TEXT_RENDERFLAG_TRANSFORM = 0x6000;
inline constexpr uint32_t TEXT_RENDERFLAG_STYLE_0x100 = 0x10000;

// ---------------------------------------------------------------------------
// Space, header and accounting
// ---------------------------------------------------------------------------

// Space for a command of `type` and `bytes` (a multiple of 4, at most
// 0xFFFC) with its header written and its payload zeroed, charged to the
// active accounting category; null when the space rule refuses it (the last
// command is then null too) or outside a frame.
void* R_GetCommandBuffer(uint8_t type, uint32_t bytes);
// Grows the last command by `bytes` (a multiple of 4) keeping its content;
// returns where the added bytes go, or null (the list is left as it was,
// its last command null) when it does not fit.
void* R_ExtendLastCommand(uint32_t bytes);

// The accounting categories: a stack of at most two (further pushes are
// ignored), six per-category records of commands and drawing weight.
inline constexpr int32_t R_CMD_CATEGORY_STACK_DEPTH = 2;
inline constexpr int32_t R_CMD_CATEGORY_COUNT = 6;
struct GfxCmdCategoryStack {
  int32_t categories[R_CMD_CATEGORY_STACK_DEPTH];
  int32_t count;
};
struct GfxCmdCategoryRecord {
  uint32_t commands;
  uint32_t weight;
};
GfxCmdCategoryStack* R_GetCmdCategoryStack();
void R_PushCmdCategory(int32_t category);
void R_PopCmdCategory();
// The active category, -1 when none.
int32_t R_CmdCategoryStackTop();
void R_ChargeCmdCategory(int32_t category, uint32_t weight);
const GfxCmdCategoryRecord* R_GetCmdCategoryRecord(int32_t category);
// The drawing weight of a command type: 1 for 6, 10-21 and 24-26.
uint32_t R_CmdTypeWeight(uint8_t type);
// Clears the stack and the records (a frame's 2D state).
void R_ResetCmdCategories();

// Colours as the list stores them: R, G, B, A bytes of x * 255 + 0.5
// clamped; no colour is opaque white.
void R_ColorToRgba8(const float* color, uint8_t* out);
// Angles as the list stores them: reduced to [0, 360).
float R_ReduceAngle(float degrees);
// The material a 2D command draws with: null, a fogged material that is
// not the default, and a material of flag 0x10 become the default.
const Material* R_Material2D(const Material* material);

// ---------------------------------------------------------------------------
// Pictures and quads
// ---------------------------------------------------------------------------

void R_AddCmdDrawStretchPic(float x, float y, float w, float h, float s0, float t0, float s1, float t1,
                            const float* color, const Material* material);
void R_AddCmdDrawStretchPicFlipST(float x, float y, float w, float h, float s0, float t0, float s1, float t1,
                                  const float* color, const Material* material);
void R_AddCmdDrawStretchPicRotate(float x, float y, float w, float h, float s0, float t0, float s1, float t1,
                                  float angle, const float* color, const Material* material);
// rect2: the second texture rectangle (left, top, right, bottom).
void R_AddCmdDrawStretchPicRotateST(float x, float y, float w, float h, float s0, float t0, float s1, float t1,
                                    const float* rect2, float angle, const float* color, const Material* material);
void R_AddCmdDrawQuadPic(const float (*verts)[2], const float* color, const Material* material);
// rect: texture rectangle (left, top, right, bottom).
void R_AddCmdDrawQuadPicEx(const float (*verts)[2], const float* rect, const float* color, const Material* material);
// Four vertices (x, y, s, t).
void R_AddCmdDrawQuadST(const float (*verts)[4], const float* rect, const float* color, const Material* material);
// The same with x and y scaled from display to render size, post-blur form.
void R_AddCmdDrawQuadSTScaled(const float (*verts)[4], const float* rect, const float* color,
                              const Material* material);
void R_AddCmdDrawQuadSTRotate(const float (*verts)[4], const float* centre, const float* scale, const float* rect,
                              float angle, const float* color, const Material* material);
// count records of 32 bytes, merged into the last command when it is a
// batch of the same keys with room.
void R_AddCmdDrawQuadBatch(int32_t count, uint8_t keyA, uint8_t keyB, const void* records);
void R_AddCmdDrawQuadBatchKey2(int32_t count, uint8_t keyA, const void* records);
// Moves a quad's texture rectangle to the material's current atlas cell
// (unchanged for a material without cells).
void R_ApplyMaterialAtlasTexCoords(const Material* material, float* s0, float* t0, float* s1, float* t1);

// ---------------------------------------------------------------------------
// Text
// ---------------------------------------------------------------------------

// maxChars 0 or less draws every character. An empty text without cursor
// (cursorPos below 0) writes nothing. A text longer than
// RC_DRAW_TEXT_MAX_LENGTH bytes is cut at a character boundary.
void R_AddCmdDrawText(const char* text, int32_t maxChars, const Font* font, float x, float y, float xScale,
                      float yScale, float rotation, const float* color, int32_t style, int32_t cursorPos = -1,
                      char cursor = 0);
// Glow colour (alpha 0: none), two letter-effect materials (both, with a
// non-zero start time, for the letter effect), its start time, ms per
// letter, decay start and decay duration.
void R_AddCmdDrawTextWithEffects(const char* text, int32_t maxChars, const Font* font, float x, float y, float xScale,
                                 float yScale, float rotation, const float* color, int32_t style,
                                 const float* glowColor, const Material* fxMaterial, const Material* fxMaterialGlow,
                                 int32_t fxBirthTime, int32_t fxLetterTime, int32_t fxDecayStartTime,
                                 int32_t fxDecayDuration);
// Drop offsets (flag 0x1000 when either is not 0) with the extra parameter.
void R_AddCmdDrawTextWithDropOffset(const char* text, int32_t maxChars, const Font* font, float x, float y,
                                    float xScale, float yScale, float rotation, const float* color, int32_t style,
                                    float dropX, float dropY, float extra);
void R_AddCmdDrawTextWithExtraParam(const char* text, int32_t maxChars, const Font* font, float x, float y,
                                    float xScale, float yScale, float rotation, const float* color, int32_t style,
                                    float extra);
void R_AddCmdDrawTextWithTransform(const char* text, int32_t maxChars, const Font* font, float x, float y,
                                   float xScale, float yScale, float rotation, const float* color, int32_t style,
                                   const float* transform16, float extra);
void R_AddCmdDrawTextUI(const char* text, int32_t maxChars, const Font* font, float x, float y, float xScale,
                        float yScale, float rotation, const float* color, int32_t style, const float* glowColor,
                        bool highlight);
// length bytes of a ring buffer (ringSize a power of two) from start.
void R_AddCmdDrawConsoleText(const char* ring, int32_t ringSize, int32_t start, int32_t length, const Font* font,
                             float x, float y, float xScale, float yScale, const float* color, int32_t style);
void R_AddCmdDrawConsoleTextGlow(const char* ring, int32_t ringSize, int32_t start, int32_t length, const Font* font,
                                 float x, float y, float xScale, float yScale, const float* color, int32_t style,
                                 const float* glowColor);
void R_AddCmdDrawConsoleTextEffects(const char* ring, int32_t ringSize, int32_t start, int32_t length,
                                    const Font* font, float x, float y, float xScale, float yScale,
                                    const float* color, int32_t style, const float* glowColor,
                                    const Material* fxMaterial, const Material* fxMaterialGlow, int32_t fxBirthTime,
                                    int32_t fxLetterTime, int32_t fxDecayStartTime, int32_t fxDecayDuration);
// The render flags a style word gives.
uint32_t R_TextRenderFlagsFromStyle(int32_t style);

// ---------------------------------------------------------------------------
// State commands
// ---------------------------------------------------------------------------

// buffers: 1 depth, 2 stencil, 4 colour.
void R_AddClearScreenCmd(int32_t buffers, const float* color, float depth, uint8_t stencil);
void R_AddSetScissorCmd(int32_t x, int32_t y, int32_t w, int32_t h);
void R_AddSetScissorCmdPostBlur(int32_t x, int32_t y, int32_t w, int32_t h);
void R_AddResetScissorCmd();
void R_AddResetScissorCmdPostBlur();
void R_AddSetPassCmd(uint32_t pass);
void R_AddSetPass0Cmd();
void R_AddSetPass2Cmd();
void R_AddSetPass0CmdPostBlur();
void R_AddSetPass2CmdPostBlur();
void R_AddSetCodeConstantCmd(uint32_t number, float x, float y, float z, uint32_t w);
void R_AddClientViewCmd(uint32_t localClientNum);
void R_AddClientViewRectCmd(const float* rect, uint32_t localClientNum);
void R_AddClientViewPassCmd(int32_t count, const float* rect, uint32_t localClientNum);
void R_AddClientViewFactorsCmd(float first, float second, const float* rect);
// The 132-byte lit-HUD view record, copied whole.
inline constexpr size_t R_HUD_LIGHTING_RECORD_SIZE = 132;
void R_AddHudLightingCmd(const void* record);
void R_AddFrameEndMarkCmd();
void R_AddEndOfListCmd();

// ---------------------------------------------------------------------------
// Frames
// ---------------------------------------------------------------------------

// Main thread, once per frame: counts the frame, begins the backend's frame
// record, decides a refresh from the start-up, world and hold marks, and
// flips the 2D double-buffer index.
void R_BeginFrame();
// The end-of-list command and a cleared 2D state.
void R_EndFrameCommands();
void R_MarkViewCommandsStart();
void R_MarkCommandsEnd();
// The marks R_BeginFrame reads.
void R_SetStartupRefreshMark(bool set);
void R_SetWorldRefreshMark(bool set);
void R_SetRefreshHold(bool held);
// Refreshes R_BeginFrame decided since the start.
uint32_t R_GetRefreshCount();
// The 2D double-buffer index (0 or 1) and the frame's 2D scale.
int32_t R_Get2DBufferIndex();
float R_Get2DScale();
// The first shadow-casting primary light (1 to the world's primary-light
// count) of the frame in *outLight (0 when none).
bool R_FindFirstShadowCastingLight(const GfxBackEndData* frame, int32_t primaryLightCount, int32_t* outLight);
int32_t R_GetFrameViewCount(const GfxBackEndData* frame);
void R_SyncWorkerCmds();

// ---------------------------------------------------------------------------
// Backend execution of types 24 to 26
// ---------------------------------------------------------------------------

// The backend's drawing routines the three handlers call.
struct R2DBackendRoutines {
  void (*callFirst)(const void* cmd);
  void (*callSecond)(const void* cmd);
  void (*quadsFirst)(int32_t count, uint8_t keyA, const void* records, int32_t last);
  void (*quadsSecond)(int32_t count, uint8_t keyA, const void* records);
  void (*arrays)(const void* pointer, uint32_t value, uint8_t byteValue, uint16_t wordValue, int32_t count,
                 const void* a16, const void* a12, const void* a4, const void* a8, const void* a2);
};
void R_Set2DBackendRoutines(const R2DBackendRoutines* routines);
// Each runs the command at *cursor and advances it by the command's size;
// false (cursor unchanged) for a command too short for what it names.
bool RB_ExecuteBackendCallCmd(const uint8_t** cursor);
bool RB_ExecuteQuadBatchCmd(const uint8_t** cursor);
bool RB_ExecuteBackendArraysCmd(const uint8_t** cursor);

