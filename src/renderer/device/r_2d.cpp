// 2D render commands: space in the frame's command list, the header and its
// accounting category, and the layout of every command kind the 2D drawing
// and the frame operations write.
//
// Invariant: a command is either written whole (header, zeroed payload,
// fields) or not at all; a refused request leaves used, the reserve counter
// and every written byte as they were, with only the last command cleared.
#include "renderer/device/r_2d.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/print.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/frame/r_settings.h"
#include "renderer/device/r_frame_start.h"
#include "renderer/device/r_init.h"
#include "renderer/front/r_warnings.h"
#include "renderer/r_backend.h"
#include "renderer/r_cmd_decode.h"
#include "renderer/r_public.h"
#include "renderer/r_standin_local.h"

namespace {

// Material record offsets the 2D path reads: the flags byte, the technique
// set and, in the set, its technique pointers.
constexpr size_t MATERIAL_FLAGS_OFFSET = 0x0E7;
// A material with this bit set is replaced by the default one in R_Material2D. The quad writers
// that take their material as given do not test it.
constexpr uint8_t MATERIAL_FLAG_NO_2D = 0x10;
constexpr size_t MATERIAL_TECHSET_OFFSET = 0x0F0;
constexpr size_t TECHSET_TECHNIQUES_OFFSET = 0x10;
// These index the set's array of 8-byte technique pointers, so 11 is read at 0x10 + 8 * 11 = 0x68
// and 15 at 0x10 + 8 * 15 = 0x88. A non-null pointer at either place marks the material as fogged.
constexpr int32_t TECHNIQUE_FOG_A = 11;
constexpr int32_t TECHNIQUE_FOG_B = 15;
// Renderer warning for a fogged effect material on text.
constexpr int32_t R_WARN_FOGABLE_2D_TEXT = 72;

// State that outlives a single command: category accounting gathered while a list is filled, the
// double-buffer index, and the marks that decide whether R_BeginFrame counts a refresh. It has no
// lock of its own.
struct TwoDState {
  GfxCmdCategoryStack stack{{-1, -1}, 0};
  // Totals since the last R_ResetCmdCategories. R_EndFrameCommands copies them into the frame data
  // and then clears them.
  GfxCmdCategoryRecord records[R_CMD_CATEGORY_COUNT]{};
  int32_t bufferIndex = 0;
  uint32_t bufferCounter = 0;
  float scale = 1.0f;
  // Starts set, so the first refresh waits for the database to be ready. While it is set,
  // worldMark alone cannot cause a refresh.
  bool startupMark = true;
  bool worldMark = false;
  // Delays a refresh without losing it: the marks stay set while this is true, and the first
  // R_BeginFrame after release acts on them.
  bool hold = false;
  uint32_t refreshes = 0;
  uint32_t frames = 0;
  // Borrowed, not copied: the table has to stay alive for as long as it is set here. Null means
  // the backend commands are stepped over without a call.
  const R2DBackendRoutines* routines = nullptr;
};
TwoDState g_2d;

// Copies the bytes out, so the offset needs no alignment and the record no matching C++ type. The
// record itself must not be null.
template <typename T>
T readAt(const void* record, size_t offset) {
  T v;
  std::memcpy(&v, static_cast<const uint8_t*>(record) + offset, sizeof(T));
  return v;
}
// The type of the argument decides how many bytes are written. Callers therefore cast to uint16_t
// or uint32_t where the field is narrower than, or signed differently from, the value in hand;
// dropping such a cast can overwrite the next field.
template <typename T>
void put(uint8_t* cmd, uint32_t offset, T value) {
  std::memcpy(cmd + offset, &value, sizeof(T));
}
void putFloats(uint8_t* cmd, uint32_t offset, const float* values, int32_t count) {
  std::memcpy(cmd + offset, values, sizeof(float) * size_t(count));
}
// Lets optional vectors be null: their components are then written as 0.
float vx(const float* v, int i) { return v ? v[i] : 0.0f; }

// Until the renderer warnings table is in, the one warning of this module
// goes through here.
void warnFogableText(const Material* material, const char* text) {
  // The material record begins with a pointer to its name. Null names and texts become empty
  // strings before they reach the warning's format arguments.
  const char* name = material ? readAt<const char*>(material, 0) : nullptr;
  R_WarnOncePerFrame(R_WARN_FOGABLE_2D_TEXT, name ? name : "", text ? text : "");
}

const Material* defaultMaterial() { return R_RegisterMaterial("$default", 0); }

// The material must not be null. A material without a technique set counts as unfogged.
bool hasFogTechnique(const Material* material) {
  const uint8_t* set = readAt<const uint8_t*>(material, MATERIAL_TECHSET_OFFSET);
  if (!set) return false;
  return readAt<const void*>(set, TECHSET_TECHNIQUES_OFFSET + 8 * TECHNIQUE_FOG_A) ||
         readAt<const void*>(set, TECHSET_TECHNIQUES_OFFSET + 8 * TECHNIQUE_FOG_B);
}
// Null counts as the default, since the writers put the default material in its place.
bool isDefault(const Material* material) { return !material || material == defaultMaterial(); }

uint8_t* writeCmd(uint8_t type, uint32_t size) { return static_cast<uint8_t*>(R_GetCommandBuffer(type, size)); }

// The three picture types that come here share one size and layout: material at 8, eight floats at
// 16 to 47, colour at 48, angle at 52. The type byte alone tells the backend how to read the
// coordinates.
void writeStretchPic(uint8_t type, float x, float y, float w, float h, float s0, float t0, float s1, float t1,
                     const float* color, const Material* material, float angle) {
  uint8_t* c = writeCmd(type, RC_STRETCH_PIC_SIZE);
  if (!c) return;
  put(c, 8, R_Material2D(material));
  const float values[8] = {x, y, w, h, s0, t0, s1, t1};
  putFloats(c, 16, values, 8);
  R_ColorToRgba8(color, c + 48);
  // For the other two types the angle field keeps the 0 it got when the payload was cleared.
  if (type == RC_STRETCH_PIC_ROTATE) put(c, 52, R_ReduceAngle(angle));
}

// The length of text that fits a text command: cut before a character that
// would cross the limit, never inside one.
size_t fittingTextLength(const char* text, size_t length) {
  if (length <= RC_DRAW_TEXT_MAX_LENGTH) return length;
  // In UTF-8 a byte of the form 10xxxxxx continues a character. text[cut] is the first byte to be
  // dropped, so if it is a continuation, its character began before the cut and the cut moves back
  // to that start. For example, a three-byte character starting one byte before the limit is left
  // out whole, and the text ends one byte short of the limit.
  size_t cut = RC_DRAW_TEXT_MAX_LENGTH;
  while (cut > 0 && (uint8_t(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

// The optional parts of a text command. The defaults describe plain text, so each public function
// sets just the fields it offers and writeTextCmd turns them into flags and payload.
struct TextFields {
  uint32_t flags = 0;
  // Negative means no cursor; 0 is a real position, before the first character.
  int32_t cursorPos = -1;
  char cursor = 0;
  const float* glow = nullptr;
  const Material* fx = nullptr;
  const Material* fxGlow = nullptr;
  int32_t fxBirth = 0, fxLetter = 0, fxDecayStart = 0, fxDecayDuration = 0;
  float dropX = 0.0f, dropY = 0.0f, extra = 0.0f;
  // When set, points to 16 floats, which are copied into the command.
  const float* transform = nullptr;
};

// Writes a text command of `length` bytes of text (copied by copyText) and
// returns it, or null when it is refused.
template <typename Copy>
uint8_t* writeTextCmd(size_t length, Copy copyText, int32_t maxChars, const Font* font, float x, float y,
                      float xScale, float yScale, float rotation, const float* color, int32_t style,
                      const TextFields& f) {
  // Empty text is still written when it has a cursor, so that an empty input field can show one.
  // Without a cursor there is nothing to draw and no space is taken.
  if (!length && f.cursorPos < 0) return nullptr;
  // Room for the text and its terminator, rounded up because R_GetCommandBuffer refuses sizes that
  // are not multiples of 4. Five bytes of text need 5 + 1 = 6 and take 8 after the fixed part.
  const uint32_t size = uint32_t(RC_DRAW_TEXT_FIXED_SIZE + length + 1 + 3) & ~3u;
  uint8_t* c = writeCmd(RC_DRAW_TEXT, size);
  if (!c) return nullptr;
  const float place[3] = {x, y, rotation};
  putFloats(c, 4, place, 3);
  put(c, 16, font);
  put(c, 24, xScale);
  put(c, 28, yScale);
  R_ColorToRgba8(color, c + 44);
  // A count of 0 or less means no limit on the characters drawn.
  put(c, 48, maxChars > 0 ? maxChars : 0x7FFFFFFF);
  // Bits are gathered here and in the blocks below, and stored once they are complete. A block
  // that adds a flag must stay ahead of that store.
  uint32_t flags = R_TextRenderFlagsFromStyle(style) | f.flags;
  if (f.cursorPos >= 0) {
    flags |= TEXT_RENDERFLAG_CURSOR;
    put(c, 56, f.cursorPos);
    c[60] = uint8_t(f.cursor);
  }
  // A glow with zero alpha counts as none. Its colour is cut to a tenth, and its alpha is
  // multiplied by the text's so that the glow fades with the text: text alpha 0.5 and glow alpha
  // 0.8 give 0.4, stored as 102. A null text colour counts as alpha 1, in line with the white that
  // R_ColorToRgba8 writes for it.
  if (f.glow && f.glow[3] != 0.0f) {
    flags |= TEXT_RENDERFLAG_GLOW;
    const float alpha = color ? color[3] : 1.0f;
    const float glow[4] = {f.glow[0] * 0.1f, f.glow[1] * 0.1f, f.glow[2] * 0.1f, alpha * f.glow[3]};
    R_ColorToRgba8(glow, c + 64);
  }
  // The effect needs both materials and a nonzero birth time. If one is missing the text is still
  // written, but without the effect flag and with these fields left at 0.
  if (f.fx && f.fxGlow && f.fxBirth) {
    flags |= TEXT_RENDERFLAG_FX;
    put(c, 68, uint32_t(f.fxBirth));
    put(c, 72, uint32_t(f.fxLetter));
    put(c, 76, uint32_t(f.fxDecayStart));
    put(c, 80, uint32_t(f.fxDecayDuration));
    put(c, 88, f.fx);
    put(c, 96, f.fxGlow);
    put(c, 168, uint32_t(0));
  }
  if (f.flags & TEXT_RENDERFLAG_DROP_OFFSET) {
    put(c, 32, f.dropX);
    put(c, 36, f.dropY);
  }
  // Tests the combined flags, so a style bit would count here too, unlike the drop offset above,
  // which looks at the caller's flags alone.
  if (flags & TEXT_RENDERFLAG_EXTRA_PARAM) put(c, 40, f.extra);
  if (f.transform) putFloats(c, 104, f.transform, 16);
  put(c, 52, flags);
  // The copier must write exactly `length` bytes. The terminator is added here because neither
  // copier supplies one, and a cut text has none at the cut.
  copyText(reinterpret_cast<char*>(c + RC_DRAW_TEXT_FIXED_SIZE));
  c[RC_DRAW_TEXT_FIXED_SIZE + length] = 0;
  return c;
}

// Null text is refused even when a cursor is asked for; an empty string is the way to draw a
// cursor alone.
uint8_t* writeText(const char* text, int32_t maxChars, const Font* font, float x, float y, float xScale,
                   float yScale, float rotation, const float* color, int32_t style, const TextFields& f) {
  if (!text) return nullptr;
  const size_t length = fittingTextLength(text, std::strlen(text));
  // The lambda captures by reference, which holds because writeTextCmd runs it before returning
  // and does not keep it.
  return writeTextCmd(
      length, [&](char* out) { std::memcpy(out, text, length); }, maxChars, font, x, y, xScale, yScale, rotation,
      color, style, f);
}

// Text from a ring buffer, which may wrap past the ring's end and so cannot be copied in one
// piece.
uint8_t* writeRingText(const char* ring, int32_t ringSize, int32_t start, int32_t length, const Font* font, float x,
                       float y, float xScale, float yScale, const float* color, int32_t style, const TextFields& f) {
  // A ring must be a power of two for its index mask to cover it.
  if (!ring || ringSize <= 0 || (ringSize & (ringSize - 1)) || length < 0) return nullptr;
  // The cut follows the same rule as fittingTextLength, but each byte is looked up through the
  // mask. The test n < length in the loop limits the backing up to text that was really shortened:
  // at full length the byte at n lies outside the text and says nothing about its last character.
  size_t n = std::min<size_t>(size_t(length), RC_DRAW_TEXT_MAX_LENGTH);
  // With a ring of 8 the mask is 7, so a start of 6 and a length of 4 read the bytes 6, 7, 0 and
  // 1. A start that has grown past the ring size wraps the same way.
  const uint32_t mask = uint32_t(ringSize - 1);
  while (n > 0 && n < size_t(length) && (uint8_t(ring[(uint32_t(start) + n) & mask]) & 0xC0) == 0x80) --n;
  return writeTextCmd(
      n,
      [&](char* out) {
        for (size_t i = 0; i < n; ++i) out[i] = ring[(uint32_t(start) + i) & mask];
      },
      0x7FFFFFFF, font, x, y, xScale, yScale, 0.0f, color, style, f);
}

// True means the caller must drop the whole text, not just its effect. A null material passes, as
// it merely means no effect, and the default material passes whatever techniques it has. The null
// test has to come first, since hasFogTechnique reads the record.
bool effectMaterialRefused(const Material* m, const char* text) {
  if (!m || isDefault(m) || !hasFogTechnique(m)) return false;
  warnFogableText(m, text);
  return true;
}

// Layout: material at 8, four vertices of four floats at 16 to 79, rect at 80, colour at 96. The
// material is used as given, without the replacements R_Material2D makes; only null becomes the
// default.
void writeQuadST(uint8_t type, uint16_t size, const float (*verts)[4], const float* rect, const float* color,
                 const Material* material) {
  if (!verts) return;
  uint8_t* c = writeCmd(type, size);
  if (!c) return;
  put(c, 8, material ? material : defaultMaterial());
  for (int i = 0; i < 4; ++i) putFloats(c, 16 + 16 * i, verts[i], 4);
  const float r[4] = {vx(rect, 0), vx(rect, 1), vx(rect, 2), vx(rect, 3)};
  putFloats(c, 80, r, 4);
  R_ColorToRgba8(color, c + 96);
}

// Byte offset at which the next command will start, or 0 without a list.
uint32_t listUsed() {
  const GfxCmdList* l = R_GetCommandList();
  return l ? l->used : 0;
}

}  // namespace

// ===========================================================================
// Space, header and accounting
// ===========================================================================

void* R_GetCommandBuffer(uint8_t type, uint32_t bytes) {
  // Both command classes grow from the same end of one list. Types below R_CMD_FIRST_DRAWING_TYPE
  // may use all of it, while drawing types must leave R_CMD_RESERVE_BYTES out of their share, so
  // that heavy drawing cannot crowd out the state and frame commands.
  GfxCmdList* list = R_GetCommandList();
  if (!list) return nullptr;
  GfxCmdList& l = *list;
  const bool reserveClass = type < R_CMD_FIRST_DRAWING_TYPE;
  // The header stores the size in 16 bits and commands stay 4-byte aligned, which makes 0xFFFC the
  // largest size that can be written.
  const bool shaped = bytes >= sizeof(RenderCmdHeader) && bytes <= 0xFFFC && !(bytes & 3);
  // Relies on reserveUsed being part of used: whoever adds bytes to a reserve-class command has to
  // raise both.
  const uint32_t drawingUsed = l.used - l.reserveUsed;
  // Only the end-of-list command may take the list's last bytes: a full list
  // must still end with one, or the render thread walks past its end.
  const uint32_t endRoom = type == RC_END_OF_LIST ? 0 : RC_END_OF_LIST_SIZE;
  // The values are unsigned, so each subtraction comes after a comparison that keeps it from
  // wrapping. For example, with capacity 1000, reserve 100, 850 drawing bytes and 20 reserve-class
  // bytes, a drawing command may take 1000 - 100 - 850 = 50 bytes, while a reserve-class one may
  // take 1000 - 870 = 130 less the end room.
  const bool fits = reserveClass ? l.capacity - l.used >= endRoom && bytes <= l.capacity - l.used - endRoom
                                 : l.capacity >= R_CMD_RESERVE_BYTES + drawingUsed &&
                                       bytes <= l.capacity - R_CMD_RESERVE_BYTES - drawingUsed &&
                                       l.capacity - l.used >= endRoom && bytes <= l.capacity - l.used - endRoom;
  if (!shaped || !fits) {
    // Callers patch or extend lastCmd right after a request. Left in place after a refusal, it
    // would make them change an older, unrelated command.
    l.lastCmd = nullptr;
    return nullptr;
  }
  uint8_t* cmd = l.base + l.used;
  l.used += bytes;
  if (reserveClass) l.reserveUsed += bytes;
  const int32_t category = R_CmdCategoryStackTop();
  // The active bit sets category 0 apart from no category at all, which is stored as 0.
  const RenderCmdHeader h{uint16_t(bytes), type, uint8_t(category >= 0 ? RC_CATEGORY_ACTIVE | category : 0)};
  std::memcpy(cmd, &h, sizeof(h));
  // Writers count on this: fields they skip, and the padding after a text, read as 0.
  std::memset(cmd + sizeof(h), 0, bytes - sizeof(h));
  l.lastCmd = cmd;
  // Charged once the command is in the list, so a refused request adds nothing to the totals.
  if (category >= 0) R_ChargeCmdCategory(category, R_CmdTypeWeight(type));
  return cmd;
}

// Grows the newest command in place and returns the start of the added, zeroed bytes. The caller
// fills them and updates any count kept in the payload; this function changes just the header's
// size.
void* R_ExtendLastCommand(uint32_t bytes) {
  GfxCmdList* list = R_GetCommandList();
  if (!list || !list->lastCmd) return nullptr;
  GfxCmdList& l = *list;
  uint8_t* last = l.lastCmd;
  RenderCmdHeader h;
  std::memcpy(&h, last, sizeof(h));
  // Summed in 32 bits so that a result too large for the 16-bit size field shows up in the test
  // below instead of wrapping.
  const uint32_t grown = uint32_t(h.size) + bytes;
  // Only the newest command can grow in place.
  if (last + h.size != l.base + l.used || (bytes & 3) || grown > 0xFFFC) {
    l.lastCmd = nullptr;
    return nullptr;
  }
  const bool reserveClass = h.type < R_CMD_FIRST_DRAWING_TYPE;
  // The fit is worked out as if the command were taken out and written again at its new size. With
  // 500 bytes used, extending a 100-byte command by 40 gives usedBefore 400, grown 140 and a new
  // used of 540.
  const uint32_t usedBefore = l.used - h.size;
  const uint32_t reserveBefore = reserveClass ? l.reserveUsed - h.size : l.reserveUsed;
  const uint32_t drawingBefore = usedBefore - reserveBefore;
  const uint32_t endRoom = h.type == RC_END_OF_LIST ? 0 : RC_END_OF_LIST_SIZE;
  const bool fits = reserveClass ? l.capacity - usedBefore >= endRoom && grown <= l.capacity - usedBefore - endRoom
                                 : l.capacity >= R_CMD_RESERVE_BYTES + drawingBefore &&
                                       grown <= l.capacity - R_CMD_RESERVE_BYTES - drawingBefore &&
                                       l.capacity - usedBefore >= endRoom && grown <= l.capacity - usedBefore - endRoom;
  if (!fits) {
    // The command stays as it was; only the merge is refused.
    l.lastCmd = nullptr;
    return nullptr;
  }
  l.used = usedBefore + grown;
  if (reserveClass) l.reserveUsed = reserveBefore + grown;
  h.size = uint16_t(grown);
  std::memcpy(last, &h, sizeof(h));
  // Equals the command's old end, as grown - bytes is its former size.
  uint8_t* added = last + grown - bytes;
  std::memset(added, 0, bytes);
  // An extension is charged like a further command, to the category now on top of the stack. The
  // header keeps the category it was first written with.
  const int32_t category = R_CmdCategoryStackTop();
  if (category >= 0) R_ChargeCmdCategory(category, R_CmdTypeWeight(h.type));
  return added;
}

// Hands out the live stack, so changes made through the pointer affect the commands that follow.
GfxCmdCategoryStack* R_GetCmdCategoryStack() { return &g_2d.stack; }
void R_PushCmdCategory(int32_t category) {
  GfxCmdCategoryStack& s = g_2d.stack;
  // A push onto a full stack is ignored. Nesting has to stay within the depth for pushes and pops
  // to pair up.
  if (s.count >= R_CMD_CATEGORY_STACK_DEPTH) return;
  s.categories[s.count++] = category;
}
void R_PopCmdCategory() {
  GfxCmdCategoryStack& s = g_2d.stack;
  // An extra pop on an empty stack does nothing; a freed slot goes back to -1.
  if (s.count > 0) s.categories[--s.count] = -1;
}
int32_t R_CmdCategoryStackTop() {
  const GfxCmdCategoryStack& s = g_2d.stack;
  return s.count > 0 ? s.categories[s.count - 1] : -1;
}
void R_ChargeCmdCategory(int32_t category, uint32_t weight) {
  // Values outside the record table are ignored, which also covers the -1 that stands for no
  // category.
  if (category < 0 || category >= R_CMD_CATEGORY_COUNT) return;
  ++g_2d.records[category].commands;
  g_2d.records[category].weight += weight;
}
const GfxCmdCategoryRecord* R_GetCmdCategoryRecord(int32_t category) {
  return category >= 0 && category < R_CMD_CATEGORY_COUNT ? &g_2d.records[category] : nullptr;
}
uint32_t R_CmdTypeWeight(uint8_t type) {
  // Types with weight 0 still raise the command count in R_ChargeCmdCategory; they just add
  // nothing to the weight.
  return type == RC_CLEAR_SCREEN || (type >= 10 && type <= 21) || (type >= 24 && type <= 26) ? 1u : 0u;
}
void R_ResetCmdCategories() {
  // Emptying the stack as well keeps a push without its pop from carrying over into the next
  // frame's commands.
  g_2d.stack = GfxCmdCategoryStack{{-1, -1}, 0};
  for (GfxCmdCategoryRecord& r : g_2d.records) r = GfxCmdCategoryRecord{};
}

void R_ColorToRgba8(const float* color, uint8_t* out) {
  for (int i = 0; i < 4; ++i) {
    // Adding 0.5 rounds to nearest once the cast truncates: 0.5 becomes 127.5 + 0.5 = 128. A null
    // colour gives opaque white.
    const float v = color ? color[i] * 255.0f + 0.5f : 255.0f;
    // NaN compares false both ways and lands on 0.
    out[i] = v >= 255.0f ? 255 : (v > 0.0f ? uint8_t(v) : 0);
  }
}

float R_ReduceAngle(float degrees) { return R_ReduceCmdAngle(degrees); }

// Chooses the material that is really drawn: the default replaces null, materials flagged against
// 2D use, and fogged ones. The default itself is exempt from the fog test, as replacing it would
// change nothing.
const Material* R_Material2D(const Material* material) {
  if (!material) return defaultMaterial();
  if (readAt<uint8_t>(material, MATERIAL_FLAGS_OFFSET) & MATERIAL_FLAG_NO_2D) return defaultMaterial();
  if (hasFogTechnique(material) && !isDefault(material)) return defaultMaterial();
  return material;
}

// ===========================================================================
// Pictures and quads
// ===========================================================================

void R_AddCmdDrawStretchPic(float x, float y, float w, float h, float s0, float t0, float s1, float t1,
                            const float* color, const Material* material) {
  writeStretchPic(RC_STRETCH_PIC, x, y, w, h, s0, t0, s1, t1, color, material, 0.0f);
}

void R_AddCmdDrawStretchPicFlipST(float x, float y, float w, float h, float s0, float t0, float s1, float t1,
                                  const float* color, const Material* material) {
  writeStretchPic(RC_STRETCH_PIC_FLIP_ST, x, y, w, h, s0, t0, s1, t1, color, material, 0.0f);
}

void R_AddCmdDrawStretchPicRotate(float x, float y, float w, float h, float s0, float t0, float s1, float t1,
                                  float angle, const float* color, const Material* material) {
  writeStretchPic(RC_STRETCH_PIC_ROTATE, x, y, w, h, s0, t0, s1, t1, color, material, angle);
}

void R_AddCmdDrawStretchPicRotateST(float x, float y, float w, float h, float s0, float t0, float s1, float t1,
                                    const float* rect2, float angle, const float* color, const Material* material) {
  // The second rect follows the eight usual values as floats 9 to 12, filling 16 to 63, which
  // moves the colour to 64 and the angle to 68.
  uint8_t* c = writeCmd(RC_STRETCH_PIC_ROTATE_ST, RC_STRETCH_PIC_ROTATE_ST_SIZE);
  if (!c) return;
  put(c, 8, R_Material2D(material));
  const float values[12] = {x, y, w, h, s0, t0, s1, t1, vx(rect2, 0), vx(rect2, 1), vx(rect2, 2), vx(rect2, 3)};
  putFloats(c, 16, values, 12);
  R_ColorToRgba8(color, c + 64);
  put(c, 68, R_ReduceAngle(angle));
}

// Each vertex is two floats, so the four fill 16 to 47, and the command carries no texture
// coordinates.
void R_AddCmdDrawQuadPic(const float (*verts)[2], const float* color, const Material* material) {
  if (!verts) return;
  uint8_t* c = writeCmd(RC_QUAD_PIC, RC_QUAD_PIC_SIZE);
  if (!c) return;
  put(c, 8, material ? material : defaultMaterial());
  for (int i = 0; i < 4; ++i) putFloats(c, 16 + 8 * i, verts[i], 2);
  R_ColorToRgba8(color, c + 48);
}

// Same start as the plain quad; the added rect takes 48 to 63 and pushes the colour to 64. A null
// rect is stored as zeros.
void R_AddCmdDrawQuadPicEx(const float (*verts)[2], const float* rect, const float* color, const Material* material) {
  if (!verts) return;
  uint8_t* c = writeCmd(RC_QUAD_PIC_EX, RC_QUAD_PIC_EX_SIZE);
  if (!c) return;
  put(c, 8, material ? material : defaultMaterial());
  for (int i = 0; i < 4; ++i) putFloats(c, 16 + 8 * i, verts[i], 2);
  const float r[4] = {vx(rect, 0), vx(rect, 1), vx(rect, 2), vx(rect, 3)};
  putFloats(c, 48, r, 4);
  R_ColorToRgba8(color, c + 64);
}

void R_AddCmdDrawQuadST(const float (*verts)[4], const float* rect, const float* color, const Material* material) {
  writeQuadST(RC_QUAD_ST, RC_QUAD_ST_SIZE, verts, rect, color, material);
}

void R_AddCmdDrawQuadSTScaled(const float (*verts)[4], const float* rect, const float* color,
                              const Material* material) {
  if (!verts) return;
  const VidConfig* v = R_GetVidConfig();
  // Converts positions from display to render pixels. With a display width of 1920 and a render
  // width of 1280, an x of 960 becomes 640. A missing configuration or a size of 0 leaves the
  // positions unscaled and avoids dividing by zero.
  const float sx = v && v->displayWidth > 0 ? float(v->renderWidth) / float(v->displayWidth) : 1.0f;
  const float sy = v && v->displayHeight > 0 ? float(v->renderHeight) / float(v->displayHeight) : 1.0f;
  float scaled[4][4];
  for (int i = 0; i < 4; ++i) {
    scaled[i][0] = verts[i][0] * sx, scaled[i][1] = verts[i][1] * sy;
    // The second pair of each vertex does not depend on the resolution and passes unchanged.
    scaled[i][2] = verts[i][2], scaled[i][3] = verts[i][3];
  }
  writeQuadST(RC_QUAD_ST, RC_QUAD_ST_SIZE, scaled, rect, color, material);
  // Replaces the category byte in the header after the write. The accounting has already been
  // charged to the category on the stack and does not change. After a refused write lastCmd is
  // null, so no older command gets marked.
  if (GfxCmdList* l = R_GetCommandList(); l && l->lastCmd) l->lastCmd[3] = RC_CATEGORY_POST_BLUR;
}

void R_AddCmdDrawQuadSTRotate(const float (*verts)[4], const float* centre, const float* scale, const float* rect,
                              float angle, const float* color, const Material* material) {
  if (!verts) return;
  uint8_t* c = writeCmd(RC_QUAD_ST_ROTATE, RC_QUAD_ST_ROTATE_SIZE);
  if (!c) return;
  put(c, 8, material ? material : defaultMaterial());
  for (int i = 0; i < 4; ++i) putFloats(c, 16 + 16 * i, verts[i], 4);
  // The rect's two middle values trade places: {1, 2, 3, 4} is stored as 1, 3, 2, 4.
  const float rest[8] = {vx(centre, 0), vx(centre, 1), vx(scale, 0), vx(scale, 1),
                         vx(rect, 0),   vx(rect, 2),   vx(rect, 1),  vx(rect, 3)};
  putFloats(c, 80, rest, 8);
  R_ColorToRgba8(color, c + 112);
  put(c, 116, R_ReduceAngle(angle));
}

// Joins quads to the previous command when that is a batch with the same two keys, so that a run
// of calls becomes one command. Any other command written in between ends the run, which keeps the
// drawing order.
void R_AddCmdDrawQuadBatch(int32_t count, uint8_t keyA, uint8_t keyB, const void* records) {
  // The limit is exclusive: the largest accepted count is RC_QUAD_BATCH_MAX_QUADS - 1, and the
  // merge below holds the combined count to the same bound.
  if (count <= 0 || count >= RC_QUAD_BATCH_MAX_QUADS || !records) return;
  const uint32_t bytes = uint32_t(count) * RC_QUAD_BATCH_RECORD_SIZE;
  GfxCmdList* l = R_GetCommandList();
  if (!l) return;
  // Byte 2 is the header's type, and 6 and 7 are the keys. The type must be tested first, as in
  // other commands those two bytes hold something else.
  if (uint8_t* last = l->lastCmd; last && last[2] == RC_QUAD_BATCH && last[6] == keyA && last[7] == keyB) {
    const uint16_t size = readAt<uint16_t>(last, 0);
    const int16_t have = readAt<int16_t>(last, 4);
    if (size + bytes < RC_QUAD_BATCH_MAX_BYTES && have + count < RC_QUAD_BATCH_MAX_QUADS) {
      // The count is raised once the records are in place, so a refused extension leaves the old
      // batch whole and drops these quads. Starting a new command instead would need the same
      // bytes plus another header.
      if (uint8_t* added = static_cast<uint8_t*>(R_ExtendLastCommand(bytes))) {
        std::memcpy(added, records, bytes);
        put(last, 4, uint16_t(have + count));
      }
      return;
    }
  }
  if (RC_QUAD_BATCH_HEADER_SIZE + bytes >= RC_QUAD_BATCH_MAX_BYTES) return;
  uint8_t* c = writeCmd(RC_QUAD_BATCH, RC_QUAD_BATCH_HEADER_SIZE + bytes);
  if (!c) return;
  put(c, 4, uint16_t(count));
  c[6] = keyA;
  c[7] = keyB;
  std::memcpy(c + RC_QUAD_BATCH_HEADER_SIZE, records, bytes);
}

void R_AddCmdDrawQuadBatchKey2(int32_t count, uint8_t keyA, const void* records) {
  // A second key of 2 makes RB_ExecuteQuadBatchCmd call quadsSecond instead of quadsFirst.
  R_AddCmdDrawQuadBatch(count, keyA, 2, records);
}

// ===========================================================================
// Text
// ===========================================================================

uint32_t R_TextRenderFlagsFromStyle(int32_t style) {
  // Style bits 2 and 4 are two levels of one setting, as are 8 and 16, and the higher bit wins
  // when both are set. Style 0x86 gives 0xC | 0x1 = 0xD, and style 18 gives 0xC00 | 0x4 = 0xC04.
  uint32_t flags = (style & 4) ? 0xCu : ((style & 2) ? 0x4u : 0u);
  flags |= (style & 16) ? 0xC00u : ((style & 8) ? 0x400u : 0u);
  if (style & 0x80) flags |= 0x1;
  if (style & 0x100) flags |= 0x10000;
  return flags;
}

void R_AddCmdDrawText(const char* text, int32_t maxChars, const Font* font, float x, float y, float xScale,
                      float yScale, float rotation, const float* color, int32_t style, int32_t cursorPos,
                      char cursor) {
  TextFields f;
  f.cursorPos = cursorPos;
  f.cursor = cursor;
  writeText(text, maxChars, font, x, y, xScale, yScale, rotation, color, style, f);
}

void R_AddCmdDrawTextWithEffects(const char* text, int32_t maxChars, const Font* font, float x, float y, float xScale,
                                 float yScale, float rotation, const float* color, int32_t style,
                                 const float* glowColor, const Material* fxMaterial, const Material* fxMaterialGlow,
                                 int32_t fxBirthTime, int32_t fxLetterTime, int32_t fxDecayStartTime,
                                 int32_t fxDecayDuration) {
  // Both materials are checked before anything is written, and a refusal drops the text too. If
  // the first is refused, the second is not looked at and gives no warning.
  if (effectMaterialRefused(fxMaterial, text) || effectMaterialRefused(fxMaterialGlow, text)) return;
  TextFields f;
  f.glow = glowColor;
  f.fx = fxMaterial;
  f.fxGlow = fxMaterialGlow;
  f.fxBirth = fxBirthTime, f.fxLetter = fxLetterTime;
  f.fxDecayStart = fxDecayStartTime, f.fxDecayDuration = fxDecayDuration;
  writeText(text, maxChars, font, x, y, xScale, yScale, rotation, color, style, f);
}

void R_AddCmdDrawTextWithDropOffset(const char* text, int32_t maxChars, const Font* font, float x, float y,
                                    float xScale, float yScale, float rotation, const float* color, int32_t style,
                                    float dropX, float dropY, float extra) {
  TextFields f;
  // The extra parameter is sent even when it is 0, while an offset of zero on both axes leaves its
  // flag off.
  f.flags = TEXT_RENDERFLAG_EXTRA_PARAM | (dropX != 0.0f || dropY != 0.0f ? TEXT_RENDERFLAG_DROP_OFFSET : 0u);
  f.dropX = dropX, f.dropY = dropY, f.extra = extra;
  writeText(text, maxChars, font, x, y, xScale, yScale, rotation, color, style, f);
}

void R_AddCmdDrawTextWithExtraParam(const char* text, int32_t maxChars, const Font* font, float x, float y,
                                    float xScale, float yScale, float rotation, const float* color, int32_t style,
                                    float extra) {
  TextFields f;
  f.flags = TEXT_RENDERFLAG_EXTRA_PARAM;
  f.extra = extra;
  writeText(text, maxChars, font, x, y, xScale, yScale, rotation, color, style, f);
}

void R_AddCmdDrawTextWithTransform(const char* text, int32_t maxChars, const Font* font, float x, float y,
                                   float xScale, float yScale, float rotation, const float* color, int32_t style,
                                   const float* transform16, float extra) {
  // Without a matrix nothing is drawn; there is no fallback to plain text.
  if (!transform16) return;
  TextFields f;
  f.flags = TEXT_RENDERFLAG_TRANSFORM;
  f.transform = transform16;
  f.extra = extra;
  writeText(text, maxChars, font, x, y, xScale, yScale, rotation, color, style, f);
}

void R_AddCmdDrawTextUI(const char* text, int32_t maxChars, const Font* font, float x, float y, float xScale,
                        float yScale, float rotation, const float* color, int32_t style, const float* glowColor,
                        bool highlight) {
  TextFields f;
  // The UI glow flag is set whatever the glow colour is. TEXT_RENDERFLAG_GLOW is a separate bit,
  // which writeTextCmd adds when the colour is there and its alpha is not 0.
  f.flags = TEXT_RENDERFLAG_UI_GLOW | (highlight ? TEXT_RENDERFLAG_UI_HIGHLIGHT : 0u);
  f.glow = glowColor;
  writeText(text, maxChars, font, x, y, xScale, yScale, rotation, color, style, f);
}

void R_AddCmdDrawConsoleText(const char* ring, int32_t ringSize, int32_t start, int32_t length, const Font* font,
                             float x, float y, float xScale, float yScale, const float* color, int32_t style) {
  // Default fields mean no cursor, so a length of 0 writes no command.
  writeRingText(ring, ringSize, start, length, font, x, y, xScale, yScale, color, style, TextFields{});
}

void R_AddCmdDrawConsoleTextGlow(const char* ring, int32_t ringSize, int32_t start, int32_t length, const Font* font,
                                 float x, float y, float xScale, float yScale, const float* color, int32_t style,
                                 const float* glowColor) {
  TextFields f;
  f.flags = TEXT_RENDERFLAG_UI_GLOW;
  f.glow = glowColor;
  writeRingText(ring, ringSize, start, length, font, x, y, xScale, yScale, color, style, f);
}

void R_AddCmdDrawConsoleTextEffects(const char* ring, int32_t ringSize, int32_t start, int32_t length,
                                    const Font* font, float x, float y, float xScale, float yScale,
                                    const float* color, int32_t style, const float* glowColor,
                                    const Material* fxMaterial, const Material* fxMaterialGlow, int32_t fxBirthTime,
                                    int32_t fxLetterTime, int32_t fxDecayStartTime, int32_t fxDecayDuration) {
  // The warning gets an empty text because the ring's contents may wrap and need not be
  // terminated, so they cannot be passed as a string.
  if (effectMaterialRefused(fxMaterial, "") || effectMaterialRefused(fxMaterialGlow, "")) return;
  TextFields f;
  f.flags = TEXT_RENDERFLAG_UI_GLOW;
  f.glow = glowColor;
  f.fx = fxMaterial;
  f.fxGlow = fxMaterialGlow;
  f.fxBirth = fxBirthTime, f.fxLetter = fxLetterTime;
  f.fxDecayStart = fxDecayStartTime, f.fxDecayDuration = fxDecayDuration;
  writeRingText(ring, ringSize, start, length, font, x, y, xScale, yScale, color, style, f);
}

// ===========================================================================
// State commands
// ===========================================================================

void R_AddClearScreenCmd(int32_t buffers, const float* color, float depth, uint8_t stencil) {
  uint8_t* c = writeCmd(RC_CLEAR_SCREEN, RC_CLEAR_SCREEN_SIZE);
  if (!c) return;
  c[4] = uint8_t(buffers);
  c[5] = stencil;
  put(c, 8, depth);
  // A null colour clears to zeros, alpha included, unlike the drawing commands, where null means
  // opaque white.
  const float rgba[4] = {vx(color, 0), vx(color, 1), vx(color, 2), vx(color, 3)};
  putFloats(c, 12, rgba, 4);
}

void R_AddSetScissorCmd(int32_t x, int32_t y, int32_t w, int32_t h) {
  uint8_t* c = writeCmd(RC_SET_SCISSOR, RC_SET_SCISSOR_SIZE);
  if (!c) return;
  // All four values are stored in 16 bits, so the ones that survive unchanged are 0 to 65535; a -1
  // would be read back as 65535.
  put(c, 4, uint16_t(x));
  put(c, 6, uint16_t(y));
  put(c, 8, uint16_t(w));
  put(c, 10, uint16_t(h));
}
namespace {
// Has to run straight after the write it refers to, because it marks whatever command is newest. A
// refused write has cleared lastCmd, and then nothing is marked.
void markPostBlur() {
  if (GfxCmdList* l = R_GetCommandList(); l && l->lastCmd) l->lastCmd[3] = RC_CATEGORY_POST_BLUR;
}
}  // namespace
void R_AddSetScissorCmdPostBlur(int32_t x, int32_t y, int32_t w, int32_t h) {
  R_AddSetScissorCmd(x, y, w, h);
  markPostBlur();
}
void R_AddResetScissorCmd() { writeCmd(RC_RESET_SCISSOR, RC_RESET_SCISSOR_SIZE); }
void R_AddResetScissorCmdPostBlur() {
  R_AddResetScissorCmd();
  markPostBlur();
}
void R_AddSetPassCmd(uint32_t pass) {
  if (uint8_t* c = writeCmd(RC_SET_PASS, RC_SET_PASS_SIZE)) put(c, 4, pass);
}
void R_AddSetPass0Cmd() { R_AddSetPassCmd(0); }
void R_AddSetPass2Cmd() { R_AddSetPassCmd(2); }
void R_AddSetPass0CmdPostBlur() {
  R_AddSetPassCmd(0);
  markPostBlur();
}
void R_AddSetPass2CmdPostBlur() {
  R_AddSetPassCmd(2);
  markPostBlur();
}
// The fourth component is an unsigned integer stored bit for bit, not converted to float like its
// neighbours.
void R_AddSetCodeConstantCmd(uint32_t number, float x, float y, float z, uint32_t w) {
  uint8_t* c = writeCmd(RC_SET_CODE_CONSTANT, RC_SET_CODE_CONSTANT_SIZE);
  if (!c) return;
  put(c, 4, number);
  const float xyz[3] = {x, y, z};
  putFloats(c, 8, xyz, 3);
  put(c, 20, w);
}
void R_AddClientViewCmd(uint32_t localClientNum) {
  if (uint8_t* c = writeCmd(RC_CLIENT_VIEW, RC_CLIENT_VIEW_SIZE)) put(c, 4, localClientNum);
}
void R_AddClientViewRectCmd(const float* rect, uint32_t localClientNum) {
  uint8_t* c = writeCmd(RC_CLIENT_VIEW_RECT, RC_CLIENT_VIEW_RECT_SIZE);
  if (!c) return;
  const float r[4] = {vx(rect, 0), vx(rect, 1), vx(rect, 2), vx(rect, 3)};
  putFloats(c, 4, r, 4);
  put(c, 20, localClientNum);
}
void R_AddClientViewPassCmd(int32_t count, const float* rect, uint32_t localClientNum) {
  // A count below 1 takes no space in the list.
  if (count < 1) return;
  uint8_t* c = writeCmd(RC_CLIENT_VIEW_PASS, RC_CLIENT_VIEW_PASS_SIZE);
  if (!c) return;
  put(c, 4, count);
  const float r[4] = {vx(rect, 0), vx(rect, 1), vx(rect, 2), vx(rect, 3)};
  putFloats(c, 8, r, 4);
  put(c, 24, localClientNum);
}
void R_AddClientViewFactorsCmd(float first, float second, const float* rect) {
  uint8_t* c = writeCmd(RC_CLIENT_VIEW_FACTORS, RC_CLIENT_VIEW_FACTORS_SIZE);
  if (!c) return;
  // The values start at 8, so the four bytes after the header stay 0.
  const float values[6] = {first, second, vx(rect, 0), vx(rect, 1), vx(rect, 2), vx(rect, 3)};
  putFloats(c, 8, values, 6);
}
void R_AddHudLightingCmd(const void* record) {
  if (!record) return;
  // The record is copied in full, so the caller may reuse it after the call. It must be at least
  // R_HUD_LIGHTING_RECORD_SIZE bytes long.
  if (uint8_t* c = writeCmd(RC_HUD_LIGHTING, RC_HUD_LIGHTING_SIZE)) std::memcpy(c + 4, record, R_HUD_LIGHTING_RECORD_SIZE);
}
void R_AddFrameEndMarkCmd() { writeCmd(RC_FRAME_END_MARK, RC_FRAME_END_MARK_SIZE); }
// Can take the end room that R_GetCommandBuffer keeps from the other types, so it still fits after
// the last of them has been refused.
void R_AddEndOfListCmd() { writeCmd(RC_END_OF_LIST, RC_END_OF_LIST_SIZE); }

// ===========================================================================
// Frames
// ===========================================================================

void R_BeginFrame() {
  ++g_2d.frames;
  g_2d.scale = 1.0f;
  R_ResetSceneFrameCounts();
  // The settings the render thread cannot see change under it, applied
  // (with the render thread paused where they need the device) before the
  // frame's world preparation and its frame record; then the materials are
  // sorted before anything of the frame is drawn with the new ones. Both
  // belong to the frames the main thread builds: a loading screen the
  // render thread draws by itself, while the main thread is held in zone
  // loads that hold the locks these take, leaves them to the next of those.
  if (!Sys_IsRenderThread()) {
    R_ApplyRendererDvarChanges();
    R_CheckMaterialSortAtFrameStart();
  }
  R_BeginFrameData();
  // Until the startup refresh has happened, the database being ready is what triggers it; from
  // then on the world mark does. Clearing both marks below means that a world mark set during
  // startup does not cause a second refresh.
  const bool refresh = !g_2d.hold && ((g_2d.startupMark && Sys_IsDatabaseReady()) ||
                                      (!g_2d.startupMark && g_2d.worldMark));
  if (refresh) {
    g_2d.startupMark = false;
    g_2d.worldMark = false;
    ++g_2d.refreshes;
  }
  // Switches between 0 and 1 from one frame to the next.
  g_2d.bufferIndex ^= 1;
  g_2d.bufferCounter = 0;
}

void R_EndFrameCommands() {
  // Written before the totals are copied, so that a category still on the stack is charged for it
  // too. The reset comes last, as it wipes the records read here.
  R_AddEndOfListCmd();
  if (GfxBackEndData* f = R_GetFrameData())
    for (int32_t i = 0; i < R_CMD_CATEGORY_COUNT; ++i) {
      f->ui3dCounts[i][0] = g_2d.records[i].commands;
      f->ui3dCounts[i][1] = g_2d.records[i].weight;
    }
  R_ResetCmdCategories();
}

void R_MarkViewCommandsStart() {
  GfxBackEndData* f = R_GetFrameData();
  // Stores a byte offset into the list, so it has to be called before the view's first command. An
  // index outside the array is ignored.
  if (f && f->viewIndex >= 0 && f->viewIndex < R_MAX_FRAME_VIEWS) f->viewCmdsStart[f->viewIndex] = listUsed();
}
void R_MarkCommandsEnd() {
  // The offset just past the newest command at the time of the call; commands added later lie
  // beyond it.
  if (GfxBackEndData* f = R_GetFrameData()) f->cmdsEnd = listUsed();
}
void R_SetStartupRefreshMark(bool set) { g_2d.startupMark = set; }
void R_SetWorldRefreshMark(bool set) { g_2d.worldMark = set; }
void R_SetRefreshHold(bool held) { g_2d.hold = held; }
uint32_t R_GetRefreshCount() { return g_2d.refreshes; }
int32_t R_Get2DBufferIndex() { return g_2d.bufferIndex; }
float R_Get2DScale() { return g_2d.scale; }

bool R_FindFirstShadowCastingLight(const GfxBackEndData* frame, int32_t primaryLightCount, int32_t* outLight) {
  int32_t found = 0;
  if (frame) {
    const int32_t bits = int32_t(sizeof(frame->shadowCastingLights) * 8);
    // Light 0 is skipped because 0 in the result means none was found. The count is inclusive, and
    // the bit limit keeps the index inside the array when the count is larger. Light 37 is word 1,
    // bit 5.
    for (int32_t i = 1; i <= primaryLightCount && i < bits; ++i)
      if (frame->shadowCastingLights[i / 32] & (1u << (i % 32))) {
        found = i;
        break;
      }
  }
  // Written on failure as well, as 0, so the caller does not keep an old light number.
  if (outLight) *outLight = found;
  return found != 0;
}

int32_t R_GetFrameViewCount(const GfxBackEndData* frame) { return frame ? frame->viewCount : 0; }
void R_SyncWorkerCmds() { R_WaitAllWorkerCmds(); }

// ===========================================================================
// Backend execution of types 24 to 26
// ===========================================================================

void R_Set2DBackendRoutines(const R2DBackendRoutines* routines) { g_2d.routines = routines; }

// On success the cursor moves past the command, whether or not a routine was there to run it. On
// false it stays put, and the caller must not go on reading from it as if the command had been
// consumed.
bool RB_ExecuteBackendCallCmd(const uint8_t** cursor) {
  const uint8_t* c = *cursor;
  const uint16_t size = readAt<uint16_t>(c, 0);
  // Byte 7 is read below, so a shorter command is refused. This also catches a size of 0, with
  // which the cursor would stand still.
  if (size < 8) return false;
  if (const R2DBackendRoutines* r = g_2d.routines) {
    if (c[7] == 2) {
      if (r->callSecond) r->callSecond(c);
    } else if (r->callFirst) {
      r->callFirst(c);
    }
  }
  *cursor = c + size;
  return true;
}

bool RB_ExecuteQuadBatchCmd(const uint8_t** cursor) {
  const uint8_t* c = *cursor;
  const uint16_t size = readAt<uint16_t>(c, 0);
  const int16_t count = readAt<int16_t>(c, 4);
  // The declared count must fit in the command's own size, otherwise the routine would read
  // records out of the commands that follow. Negative counts are refused before the cast to
  // unsigned could turn them into huge ones.
  if (size < RC_QUAD_BATCH_HEADER_SIZE || count < 0 ||
      uint32_t(count) * RC_QUAD_BATCH_RECORD_SIZE > uint32_t(size - RC_QUAD_BATCH_HEADER_SIZE))
    return false;
  if (const R2DBackendRoutines* r = g_2d.routines) {
    if (c[7] == 2) {
      if (r->quadsSecond) r->quadsSecond(count, c[6], c + 8);
    } else if (r->quadsFirst) {
      r->quadsFirst(count, c[6], c + 8, 1);
    }
  }
  *cursor = c + size;
  return true;
}

bool RB_ExecuteBackendArraysCmd(const uint8_t** cursor) {
  const uint8_t* c = *cursor;
  const uint16_t size = readAt<uint16_t>(c, 0);
  if (size < 32) return false;
  const int16_t n = readAt<int16_t>(c, 24);
  // Five arrays follow the 32 fixed bytes, taking 16 + 12 + 4 + 8 + 2 = 42 bytes per element. For
  // n = 10 that is 32 + 420 = 452 bytes.
  if (n < 0 || 32u + uint32_t(n) * (16 + 12 + 4 + 8 + 2) > size) return false;
  // The arrays lie back to back in this order, so each start depends on the one before. For n = 10
  // they begin at 32, 192, 312, 352 and 432. A change to one element size must be made in the size
  // test above as well.
  const uint8_t* a16 = c + 32;
  const uint8_t* a12 = a16 + 16 * n;
  const uint8_t* a4 = a12 + 12 * n;
  const uint8_t* a8 = a4 + 4 * n;
  const uint8_t* a2 = a8 + 8 * n;
  if (const R2DBackendRoutines* r = g_2d.routines; r && r->arrays)
    r->arrays(readAt<const void*>(c, 8), readAt<uint32_t>(c, 16), c[20], readAt<uint16_t>(c, 22), n, a16, a12, a4,
              a8, a2);
  *cursor = c + size;
  return true;
}

