// Input: a run of prints, each a channel byte, a flags byte and a text up
// to the next zero byte, sent through the game-message print path, with a
// draw of every window after each.
//
// The print path never writes past the line being assembled nor past a
// window's rings: every held line is shorter than the 512-byte line, the
// assembled line stays terminated within it, and no window holds more
// lines than its slots.
#include <cstdint>
#include <cstring>
#include <string>

#include "cgame/cg_start.h"
#include "client/cl_console.h"
#include "client/cl_public.h"
#include "core/com_dvars.h"
#include "core/dvars/dvar.h"
#include "core/print.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void discardPrint(int32_t, const char*) {}

void checkWindows() {
  check(std::strlen(Con_GetAssembledLine()) < size_t(CON_MSG_LINE_BYTES));
  for (int32_t w = 0; w < CON_GAME_MSG_WINDOW_COUNT; ++w) {
    const GameMsgWindow* win = Con_GetGameMsgWindow(w);
    check(win->lineCount <= win->lineSlots && win->lineSlots <= CON_MSG_MAX_LINE_SLOTS);
    check(win->textPos < win->textSize);
    for (uint32_t i = 0; i < win->lineCount; ++i) {
      const GameMsgLine& line = win->lines[(win->firstLine + i) % win->lineSlots];
      check(line.textLength < uint32_t(CON_MSG_LINE_BYTES) && line.timeSlot < win->lineSlots);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    Com_SetPrintSink(discardPrint);
    ScrString_Init();
    Dvar_Init();
    Com_RegisterDvars();
    Con_InitChannels();
    Con_InitGameMsgDvars();
    // Every window shows every named channel.
    for (int32_t w = 0; w < CON_GAME_MSG_WINDOW_COUNT; ++w) {
      const std::string name = "con_gameMsgWindow" + std::to_string(w) + "Filter";
      Dvar_SetStringByName(name.c_str(), "*");
    }
    Con_InitFilters();
    return true;
  }();
  (void)ready;
  Con_ClearGameMsgLines(0);
  int32_t time = 1000;
  size_t p = 0;
  while (p + 2 <= size) {
    const int32_t channel = data[p];
    const uint32_t flags = data[p + 1];
    p += 2;
    std::string text;
    while (p < size && data[p] != 0) text.push_back(char(data[p++]));
    ++p;
    time += 37;
    CG_SetTimeFromServer(time);
    Con_PrintToGameMsgWindows(0, channel, text.c_str(), int32_t(flags & 3) * 100, 0, flags);
    checkWindows();
    const float white[4] = {1, 1, 1, 1};
    Con_DrawGameMsgWindow(0, int32_t(flags & 3), 0, 100, 0.25f, 0, 0, nullptr, white, 0, int32_t(channel & 3),
                          int32_t(flags >> 4));
    checkWindows();
  }
  return 0;
}
