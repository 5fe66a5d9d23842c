// The render command list as the backend walks it: the dispatch table by
// command type, the ordinary walk of the 2D step and the group-selecting
// walk of the per-view and UI-panel passes. Commands are written by the
// engine's own writers, yet a damaged header must not hang or overrun the
// walk: it ends there, with one warning.
#include <atomic>
#include <cstring>

#include "core/print.h"
#include "renderer/back/draw/r_batch.h"
#include "renderer/back/draw/r_text.h"
#include "renderer/back/frame/rb_cmd_handlers.h"
#include "renderer/back/frame/rb_frame.h"
#include "renderer/r_shared_records.h"

namespace {

std::atomic<void (*)(const uint8_t*)> g_drawer{nullptr};
std::atomic<uint32_t> g_damagedLists{0};
std::atomic<uint32_t> g_executed[R_RENDER_CMD_SLOTS]{};

uint16_t cmdSize(const uint8_t* cmd) {
  uint16_t size;
  std::memcpy(&size, cmd, sizeof(size));
  return size;
}

// The front end's commands (types 24 to 26): the stand-in drawing of the
// recording device sees them, then the cursor moves on by their size.
void drawAndAdvance(const uint8_t** cursor) {
  if (auto draw = g_drawer.load(std::memory_order_acquire)) draw(*cursor);
  *cursor += cmdSize(*cursor);
}
void advanceOnly(const uint8_t** cursor) { *cursor += cmdSize(*cursor); }

// A backend handler: the stand-in drawing still sees the command, then the
// handler executes it into the surface batch and moves on.
template <const uint8_t* (*Handler)(const uint8_t**)>
void execute(const uint8_t** cursor) {
  if (auto draw = g_drawer.load(std::memory_order_acquire)) draw(*cursor);
  g_executed[(*cursor)[2]].fetch_add(1, std::memory_order_relaxed);
  Handler(cursor);
}

constexpr RenderCmdHandler TABLE[R_RENDER_CMD_SLOTS] = {
    nullptr,
    execute<R_SetMaterialColorCmd>,
    execute<R_SetLit2DConstantsCmd>,
    execute<R_CaptureScreenCmd>,
    execute<R_MarkCaptureCmd>,
    execute<R_SaveScreenCmd>,
    execute<R_ClearCmd>,
    execute<R_SetViewParmsCmd>,
    execute<R_SetScissorCmd>,
    execute<R_ResetScissorCmd>,
    execute<R_StretchPicCmd>,
    execute<R_StretchPicFlippedCmd>,
    execute<R_RotatedPicCmd>,
    execute<R_RotatedTexCoordPicCmd>,
    advanceOnly,
    execute<R_StretchPicRecordCmd>,
    execute<R_QuadPicCmd>,
    execute<R_Quad4DPicCmd>,
    execute<R_Quad4DRotatedTexCoordCmd>,
    execute<R_DrawRectCmd>,
    execute<R_DrawTextCmd>,
    execute<R_DrawQuadListCmd>,
    execute<R_ShellShockFadeCmd>,
    execute<R_FeedbackPicCmd>,
    drawAndAdvance,
    drawAndAdvance,
    drawAndAdvance,
    execute<R_SetCodeConstantCmd>,
    execute<R_SetViewModeCmd>,
};

constexpr const char* NAMES[R_RENDER_CMD_SLOTS] = {
    "",
    "R_SetMaterialColorCmd",
    "R_SetLit2DConstantsCmd",
    "R_CaptureScreenCmd",
    "R_MarkCaptureCmd",
    "R_SaveScreenCmd",
    "R_ClearCmd",
    "R_SetViewParmsCmd",
    "R_SetScissorCmd",
    "R_ResetScissorCmd",
    "R_StretchPicCmd",
    "R_StretchPicFlippedCmd",
    "R_RotatedPicCmd",
    "R_RotatedTexCoordPicCmd",
    "",
    "R_StretchPicRecordCmd",
    "R_QuadPicCmd",
    "R_Quad4DPicCmd",
    "R_Quad4DRotatedTexCoordCmd",
    "R_DrawRectCmd",
    "R_DrawTextCmd",
    "R_DrawQuadListCmd",
    "R_ShellShockFadeCmd",
    "R_FeedbackPicCmd",
    "RB_ExecuteBackendCallCmd",
    "RB_ExecuteQuadBatchCmd",
    "RB_ExecuteBackendArraysCmd",
    "R_SetCodeConstantCmd",
    "R_SetViewModeCmd",
};

// The command under the cursor may be read: its header fits, its size is a
// whole number of words of at least a header, and it ends within the list.
// The end marker needs only its header.
enum class At { Command, End, Damaged };
At look(const uint8_t* cursor, const uint8_t* end) {
  if (cursor > end || size_t(end - cursor) < sizeof(RenderCmdHeader)) return At::Damaged;
  const uint8_t type = cursor[2];
  if (type == 0) return At::End;
  const uint16_t size = cmdSize(cursor);
  if (size < sizeof(RenderCmdHeader) || (size & 3) || size > end - cursor || type >= R_RENDER_CMD_SLOTS ||
      !TABLE[type])
    return At::Damaged;
  return At::Command;
}

void reportDamaged(const uint8_t* first, const uint8_t* cursor) {
  g_damagedLists.fetch_add(1, std::memory_order_relaxed);
  Com_PrintWarning(0, "Render command list damaged at byte %u (type %u, size %u): the rest is skipped\n",
                   uint32_t(cursor - first), uint32_t(cursor[2]), uint32_t(cmdSize(cursor)));
}

// Walks the list: `take(group)` tells whether a command goes to its
// handler; the others are skipped by their size.
template <typename Take>
int32_t walk(RenderCmdList list, Take take) {
  if (!list.first || list.bytes < sizeof(RenderCmdHeader)) return 0;
  const uint8_t* cursor = list.first;
  const uint8_t* const end = list.first + list.bytes;
  int32_t handled = 0;
  for (;;) {
    const At found = look(cursor, end);
    if (found == At::End) break;
    if (found == At::Damaged) {
      if (cursor <= end && size_t(end - cursor) >= sizeof(RenderCmdHeader))
        reportDamaged(list.first, cursor);
      else {
        g_damagedLists.fetch_add(1, std::memory_order_relaxed);
        Com_PrintWarning(0, "Render command list ends without its end marker\n");
      }
      break;
    }
    const uint8_t type = cursor[2];
    const uint8_t group = cursor[3];
    if (!take(group)) {
      cursor += cmdSize(cursor);
      continue;
    }
    const uint8_t* const start = cursor;
    TABLE[type](&cursor);
    // A handler moves on by at least its command (one that reads further
    // data, further); the next look checks where it ended.
    if (cursor < start + cmdSize(start)) cursor = start + cmdSize(start);
    ++handled;
  }
  // What the handlers left in the batch is drawn before the walk returns.
  if (R_GetBatchSurface()->vertexCount && R_GetBatchDrawContext().device->context) R_EndBatchSurface();
  return handled;
}

}  // namespace

const RenderCmdHandler* R_GetRenderCmdTable() { return TABLE; }

const char* R_GetRenderCmdName(uint8_t type) { return type < R_RENDER_CMD_SLOTS ? NAMES[type] : ""; }

void R_SetRenderCmdDrawer(void (*draw)(const uint8_t* cmd)) { g_drawer.store(draw, std::memory_order_release); }

int32_t R_WalkRenderCmds(RenderCmdList list) {
  return walk(list, [](uint8_t group) { return (group & (R_CMD_GROUP_PANEL | R_CMD_GROUP_POST_BLUR)) == 0; });
}

int32_t R_ExecuteCategoryCmds(RenderCmdList list, int32_t panel, bool postBlur) {
  return walk(list, [panel, postBlur](uint8_t group) {
    if (postBlur) return (group & R_CMD_GROUP_POST_BLUR) != 0;
    if (group & R_CMD_GROUP_POST_BLUR) return false;
    if (group & R_CMD_GROUP_PANEL) return panel >= 0 && int32_t(group & R_CMD_GROUP_PANEL_MASK) == panel;
    return panel == -1;
  });
}

bool R_ListHasPostBlurCmds(RenderCmdList list) {
  if (!list.first || list.bytes < sizeof(RenderCmdHeader)) return false;
  const uint8_t* cursor = list.first;
  const uint8_t* const end = list.first + list.bytes;
  while (look(cursor, end) == At::Command) {
    if (cursor[3] & R_CMD_GROUP_POST_BLUR) return true;
    cursor += cmdSize(cursor);
  }
  return false;
}

uint32_t R_GetBackendHandledCmdCount(uint8_t type) {
  return type < R_RENDER_CMD_SLOTS ? g_executed[type].load(std::memory_order_relaxed) : 0;
}

uint32_t R_GetDamagedCmdListCount() { return g_damagedLists.load(std::memory_order_relaxed); }
