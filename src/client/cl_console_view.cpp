// The drop-down console: the ring of printed lines and its drawing.
#include "client/cl_console_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "client/cl_console.h"
#include "client/cl_main.h"
#include "client/cl_public.h"
#include "client/cl_scrplace.h"
#include "core/com_dvars.h"
#include "core/commands/cmd.h"
#include "core/print.h"
#include "renderer/device/r_2d.h"
#include "renderer/device/r_font.h"

namespace {

constexpr uint32_t RING_MASK = uint32_t(CON_TEXT_RING_BYTES) - 1;
constexpr uint32_t LINE_MASK = uint32_t(CON_MAX_LINES) - 1;

struct ConsoleLine {
  uint32_t start;  // ring position (not yet reduced) of the first byte
  uint32_t length;
};

struct ConsoleRing {
  char text[CON_TEXT_RING_BYTES];
  ConsoleLine lines[CON_MAX_LINES];
  uint32_t firstLine;  // slot of the oldest held line
  uint32_t lineCount;
  uint32_t writePos;   // counts every byte written; reduced by RING_MASK
  uint32_t openStart;  // the line being assembled
  uint32_t openLength;
};

std::mutex g_lock;
ConsoleRing g_ring;
CmdFunction g_toggleRecord;
// Set on the thread that draws while it writes the console's commands: a
// warning the command writers print then does not touch the ring being
// read (it still reaches the print sink).
thread_local bool t_drawing = false;

// The console's colours: a dark blue background under white lines, a
// light rule and the input line in pale yellow.
constexpr float BACKGROUND_COLOR[4] = {0.12f, 0.12f, 0.2f, 0.9f};
constexpr float RULE_COLOR[4] = {0.8f, 0.8f, 0.8f, 1.0f};
constexpr float TEXT_COLOR[4] = {1.0f, 1.0f, 1.0f, 1.0f};
constexpr float INPUT_COLOR[4] = {1.0f, 1.0f, 0.6f, 1.0f};
// Inner margins of the text: 14 pixels beside it (the layout's wrap width
// leaves 28), 12 above and below it (the layout's line count leaves 24).
constexpr float TEXT_MARGIN_X = 14.0f;
constexpr float TEXT_MARGIN_Y = 12.0f;
constexpr float RULE_HEIGHT = 2.0f;
constexpr int32_t FALLBACK_LINE_HEIGHT = 16;
constexpr char INPUT_PROMPT = ']';
constexpr char INPUT_CURSOR = '_';

void dropOldestLine() {
  g_ring.firstLine = (g_ring.firstLine + 1) & LINE_MASK;
  --g_ring.lineCount;
}

void finishLine() {
  if (g_ring.lineCount == uint32_t(CON_MAX_LINES)) dropOldestLine();
  g_ring.lines[(g_ring.firstLine + g_ring.lineCount) & LINE_MASK] = {g_ring.openStart, g_ring.openLength};
  ++g_ring.lineCount;
  g_ring.openStart = g_ring.writePos;
  g_ring.openLength = 0;
}

void appendByte(char c) {
  if (g_ring.openLength == uint32_t(CON_LINE_MAX_BYTES)) finishLine();
  g_ring.text[g_ring.writePos & RING_MASK] = c;
  ++g_ring.writePos;
  ++g_ring.openLength;
  // A held line whose first byte was just overwritten goes (the open line
  // is far shorter than the ring, so it never is).
  while (g_ring.lineCount && g_ring.writePos - g_ring.lines[g_ring.firstLine].start > uint32_t(CON_TEXT_RING_BYTES))
    dropOldestLine();
}

void clearRing() {
  g_ring.firstLine = g_ring.lineCount = 0;
  g_ring.writePos = g_ring.openStart = g_ring.openLength = 0;
}

void consolePrintHook(int32_t channel, const char* text) { Con_ConsolePrint(channel, text); }

// The game-message layout's rectangle (Con_LayoutGameMsg): the view
// placement inset by 4 pixels, or pushed out by 20 under the modified
// debug placement.
bool layout(ConConsoleLayout* out) {
  const ClientStatic* cls = CL_GetStatic();
  if (!cls->consoleFont) return false;
  const float d = com_dvars.cl_modifiedDebugPlacement && com_dvars.cl_modifiedDebugPlacement->current.enabled ? -20.0f
                                                                                                               : 4.0f;
  const ScreenPlacement* view = ScrPlace_GetViewPlacement();
  const float left = std::floor(ScrPlace_ApplyX(view, d, SCRPLACE_LEFT));
  const float top = std::floor(ScrPlace_ApplyY(view, d, SCRPLACE_LEFT));
  const float right = std::floor(ScrPlace_ApplyX(view, -d, SCRPLACE_RIGHT));
  const float bottom = std::floor(ScrPlace_ApplyY(view, -d, SCRPLACE_RIGHT));
  if (right <= left || bottom <= top) return false;
  const int32_t f = cls->consoleFont->pixelHeight > 0 ? cls->consoleFont->pixelHeight : FALLBACK_LINE_HEIGHT;
  // The layout's count, or for a layout not made yet the same rule here.
  int32_t lines = Con_GetConsoleLineCount();
  if (lines <= 0) lines = (int32_t(bottom - top) - 2 * f - 24) / f;
  out->x = left;
  out->y = top;
  out->w = right - left;
  out->h = bottom - top;
  out->textX = left + TEXT_MARGIN_X;
  out->lineHeight = float(f);
  out->visibleLines = std::max(lines, 0);
  out->firstBaseline = top + TEXT_MARGIN_Y + float(f);
  out->ruleY = top + TEXT_MARGIN_Y + float(out->visibleLines * f) + float(f) * 0.5f - RULE_HEIGHT * 0.5f;
  out->inputBaseline = top + TEXT_MARGIN_Y + float((out->visibleLines + 2) * f);
  return true;
}

}  // namespace

void Con_InitConsole() {
  {
    std::lock_guard<std::mutex> hold(g_lock);
    clearRing();
  }
  Cmd_AddCommand("toggleconsole", Con_ToggleConsole_f, &g_toggleRecord);
  Com_SetConsolePrintHook(consolePrintHook);
}

void Con_ShutdownConsole() {
  Com_SetConsolePrintHook(nullptr);
  Cmd_RemoveCommand("toggleconsole");
  std::lock_guard<std::mutex> hold(g_lock);
  clearRing();
}

void Con_ConsolePrint(int32_t channel, const char* text) {
  if (!text || channel == CON_CHANNEL_LOGFILE_ONLY || t_drawing) return;
  std::lock_guard<std::mutex> hold(g_lock);
  for (const char* p = text; *p; ++p) {
    if (*p == '\r') continue;
    if (*p == '\n')
      finishLine();
    else
      appendByte(*p);
  }
}

void Con_ClearConsole() {
  std::lock_guard<std::mutex> hold(g_lock);
  clearRing();
}

void Con_ToggleConsole_f() {
  if (Key_IsCatcherActive(0, KEYCATCH_CONSOLE))
    Key_RemoveCatcher(0, ~KEYCATCH_CONSOLE);
  else
    Key_AddCatcher(0, KEYCATCH_CONSOLE);
}

bool Con_IsConsoleOpen() { return Key_IsCatcherActive(0, KEYCATCH_CONSOLE); }

void Con_DrawConsole() {
  if (!Con_IsConsoleOpen()) return;
  ConConsoleLayout l;
  if (!layout(&l)) return;
  const ClientStatic* cls = CL_GetStatic();
  const Font* font = cls->consoleFont;
  R_AddCmdDrawStretchPic(l.x, l.y, l.w, l.h, 0.0f, 0.0f, 1.0f, 1.0f, BACKGROUND_COLOR, cls->consoleMaterialConsole);
  R_AddCmdDrawStretchPic(l.x, l.ruleY, l.w, RULE_HEIGHT, 0.0f, 0.0f, 1.0f, 1.0f, RULE_COLOR,
                         cls->consoleMaterialWhite);
  {
    std::lock_guard<std::mutex> hold(g_lock);
    // An error that unwinds out of the drawing must not leave the console
    // deaf to the thread's later prints.
    struct DrawingScope {
      DrawingScope() { t_drawing = true; }
      ~DrawingScope() { t_drawing = false; }
    } drawing;
    // The newest lines that fit, oldest at the top, the newest just above
    // the rule.
    const uint32_t shown = std::min(g_ring.lineCount, uint32_t(l.visibleLines));
    const uint32_t skipped = uint32_t(l.visibleLines) - shown;
    for (uint32_t i = 0; i < shown; ++i) {
      const ConsoleLine& line = g_ring.lines[(g_ring.firstLine + g_ring.lineCount - shown + i) & LINE_MASK];
      if (!line.length) continue;
      const float baseline = l.firstBaseline + float(skipped + i) * l.lineHeight;
      R_AddCmdDrawConsoleText(g_ring.text, CON_TEXT_RING_BYTES, int32_t(line.start & RING_MASK), int32_t(line.length),
                              font, l.textX, baseline, 1.0f, 1.0f, TEXT_COLOR, 0);
    }
  }
  // The input line: the prompt, what is typed and the cursor after it.
  const ConsoleInputLine& input = cls->consoleInputLines[0];
  char shown[CL_CONSOLE_INPUT_CHARS + 2];
  shown[0] = INPUT_PROMPT;
  const size_t typed = strnlen(input.text, sizeof(input.text) - 1);
  std::memcpy(shown + 1, input.text, typed);
  shown[typed + 1] = '\0';
  const int32_t cursor = 1 + std::clamp(input.cursor, 0, int32_t(typed));
  R_AddCmdDrawText(shown, 0, font, l.textX, l.inputBaseline, 1.0f, 1.0f, 0.0f, INPUT_COLOR, 0, cursor, INPUT_CURSOR);
}

int32_t Con_GetConsoleHeldLines() {
  std::lock_guard<std::mutex> hold(g_lock);
  return int32_t(g_ring.lineCount);
}

bool Con_GetConsoleLine(int32_t fromNewest, char* out, int32_t size) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (fromNewest < 0 || uint32_t(fromNewest) >= g_ring.lineCount || !out || size <= 0) return false;
  const ConsoleLine& line = g_ring.lines[(g_ring.firstLine + g_ring.lineCount - 1 - uint32_t(fromNewest)) & LINE_MASK];
  const uint32_t n = std::min(line.length, uint32_t(size - 1));
  for (uint32_t i = 0; i < n; ++i) out[i] = g_ring.text[(line.start + i) & RING_MASK];
  out[n] = '\0';
  return true;
}

bool Con_GetConsoleLayout(ConConsoleLayout* out) { return out && layout(out); }
