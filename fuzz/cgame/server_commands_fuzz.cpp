// Input: text lines (split at line breaks, at most 1023 bytes each) that
// become one hand-over of reliable server commands for the local client;
// the client game runs them all through its dispatcher with the recording
// services, the menus' and the Lua interface's recorders and the stats
// buffer of controller 0. "disconnect", a refused "setclientdvar", a "cs"
// index outside the table, a malformed stats delta and an unknown transient
// sub-command raise the engine's recoverable error, which ends that run;
// nothing else may fail, overrun or loop, every command runs at most once,
// and a stats delta that fails leaves the persistent data as it was. The
// HUD frame drawn after the commands keeps what "scr_fade", "scr_blur",
// "clear_blur", "time_slow" and "menu_show_notify" set within its ranges.
// Seeds: tools/mkcorpus; words: server_commands.dict.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "bgame/bg_reliable_commands.h"
#include "cgame/cg_public.h"
#include "cgame/cg_servercmds.h"
#include "cgame/cg_servercmds_standin.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_standin.h"
#include "cgame/cg_start.h"
#include "cgame/hud/cg_hud.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/com_stats.h"
#include "core/error.h"
#include "fuzz_engine.h"
#include "online/live_profile.h"
#include "online/live_public.h"
#include "script/scr_stringlist.h"
#include "ui/ui_public.h"

namespace {

constexpr size_t MAX_LINE = 1023;


// Appends one command as the server's hand-over leaves it; false when the
// copy's text block is full.
bool queue(ReliableCommandQueue* q, const std::string& line) {
  if (q->sequence - q->acknowledge >= SV_MAX_RELIABLE_COMMANDS) return false;
  if (size_t(q->used) + line.size() + 1 > size_t(SV_RELIABLE_TEXT_BYTES)) return false;
  const int32_t n = ++q->sequence;
  q->offsets[n & (SV_MAX_RELIABLE_COMMANDS - 1)] = uint32_t(q->used);
  std::memcpy(q->text + q->used, line.c_str(), line.size() + 1);
  q->used += int32_t(line.size() + 1);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    FuzzEngine_Start();
    ScrString_Init();
    Dvar_RegisterBool("hud_drawHUD", true, 0);
    CG_StandInServerCommandRecorder().enable(false);
    // The menus' start-up installs the client game's menu requests.
    LUI_InitMemory();
    if (LiveStorageStats* stats = LiveStorage_GetStats(0)) stats->statsFetched = 1;
    return true;
  }();
  (void)started;
  if (size > 8192) return 0;
  CG_ClearServerCommandState();
  CG_StandInClearExecutedServerCommands();
  ReliableCommandQueue* q = CG_GetReliableCopy(0);
  std::string line;
  for (size_t i = 0; i <= size; ++i) {
    if (i == size || data[i] == '\n') {
      if (!queue(q, line)) break;
      line.clear();
    } else if (data[i] != 0 && line.size() < MAX_LINE) {
      line += char(data[i]);
    }
  }
  const int32_t argcBefore = Cmd_Argc();
  // The player state's sequence may name commands that have not arrived.
  const int32_t target = q->sequence + (size ? data[0] % 3 : 0);
  // One command at a time, so that a failed stats delta can be told from
  // the commands before it.
  static uint8_t before[STATS_DATA_SIZE];
  const uint8_t* persistent = LiveStorage_GetPersistentData(0);
  for (int32_t pass = 0; pass <= SV_MAX_RELIABLE_COMMANDS && q->acknowledge < q->sequence; ++pass) {
    const int32_t number = q->acknowledge + 1;
    const char* text = q->text + q->offsets[number & (SV_MAX_RELIABLE_COMMANDS - 1)];
    const bool delta = text[0] == 'N' && (text[1] == '\0' || text[1] == ' ');
    if (persistent) std::memcpy(before, persistent, sizeof(before));
    try {
      CG_RunServerCommands(0, number == q->sequence ? target : number);
    } catch (const ComErrorUnwind&) {
      Com_ResetErrorState();
      if (delta && persistent) FuzzCheck(std::memcmp(before, persistent, sizeof(before)) == 0);
    }
    FuzzCheck(Cmd_Argc() == argcBefore);
  }
  FuzzCheck(q->acknowledge == q->sequence);
  try {
    CG_Draw2D(0);
  } catch (const ComErrorUnwind&) {
    FuzzCheck(false);
  }
  const CgHudFrameState* hud = CG_GetHudFrameState(0);
  FuzzCheck(hud->fade.targetAlpha >= 0.0f && hud->fade.targetAlpha <= 1.0f);
  FuzzCheck(hud->fade.currentAlpha >= 0.0f && hud->fade.currentAlpha <= 1.0f);
  FuzzCheck(std::isfinite(hud->blur.targetBlur));
  const CgSlowMotion* slow = CG_GetSlowMotion();
  FuzzCheck(slow->startScale >= 0.0f && slow->startScale <= 100.0f && slow->endScale >= 0.0f &&
            slow->endScale <= 100.0f);
  for (int32_t i = 0; i < CG_FLASH_ELEMENT_COUNT; ++i) FuzzCheck(hud->flashState[i] <= 1 && hud->flashForced[i] <= 1);
  FuzzCheck(CG_StandInExecutedServerCommands().size() <= size_t(SV_MAX_RELIABLE_COMMANDS));
  return 0;
}
