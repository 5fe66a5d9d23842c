// Input: the bytes of a save game's game-message windows and channel
// registry, read back through the restore.
//
// A restore either takes the data or stops with "GAME_ERR_SAVEGAME_BAD"
// through the fatal path; what it takes leaves every index inside the
// windows' rings and every channel name terminated, so the next print and
// draw stay inside them.
#include <cstdint>
#include <cstring>
#include <string>

#include "cgame/cg_start.h"
#include "client/cl_console.h"
#include "client/cl_public.h"
#include "core/com_dvars.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/memory/memfile.h"
#include "core/print.h"
#include "platform/shim/win32/process.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void discardPrint(int32_t, const char*) {}

const uint8_t* g_data;
size_t g_size;
size_t g_pos;

void readInput(MemFile* file, int32_t count, void* bytes) {
  if (count < 0 || g_pos + size_t(count) > g_size) {
    file->failed = 1;
    return;
  }
  std::memcpy(bytes, g_data + g_pos, size_t(count));
  g_pos += size_t(count);
}

void checkWindows() {
  for (int32_t w = 0; w < CON_GAME_MSG_WINDOW_COUNT; ++w) {
    const GameMsgWindow* win = Con_GetGameMsgWindow(w);
    check(win->lineCount <= win->lineSlots && win->firstLine < win->lineSlots && win->timeSlot < win->lineSlots);
    check(win->textPos < win->textSize);
  }
  for (int32_t c = 0; c < CON_MAX_CHANNELS; ++c) check(std::strlen(Con_GetChannelName(c)) <= 32);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    Sys_SetUnattended();
    Com_SetPrintSink(discardPrint);
    ScrString_Init();
    Dvar_Init();
    Com_RegisterDvars();
    Con_InitGameMsgDvars();
    ShimProcess_SetExitThrows(true);
    return true;
  }();
  (void)ready;
  Con_InitChannels();
  Con_ClearGameMsgLines(0);
  g_data = data;
  g_size = size;
  g_pos = 0;
  MemFile file{};
  file.byteFunc = readInput;
  try {
    Con_SaveRestoreGameMsgWindows(&file);
    file.failed = 0;
    Con_RestoreChannels(&file);
  } catch (const ShimProcessExit&) {
    check(std::string(Sys_GetFatalMessage()).find("GAME_ERR_SAVEGAME_BAD") != std::string::npos);
    Com_ResetErrorState();
    Sys_ClearThreadsSuspendedForTest();
  }
  checkWindows();
  CG_SetTimeFromServer(500);
  Con_PrintToGameMsgWindows(0, CON_CHANNEL_GAMENOTIFY, "after the restore\n", 0, 0, 0);
  const float white[4] = {1, 1, 1, 1};
  for (int32_t w = 0; w < CON_GAME_MSG_WINDOW_COUNT; ++w)
    for (int32_t mode = 0; mode < 4; ++mode) Con_DrawGameMsgWindow(0, w, 0, 100, 0.25f, 0, 0, nullptr, white, 0, mode, 0);
  checkWindows();
  return 0;
}
