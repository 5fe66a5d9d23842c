// Input: the body of a co-op input packet behind its server id (packet
// number, acknowledgements, frames with their user commands and text
// commands), as the peer of a running session sends it.
//
// The engine is started once and plays the built-in test level; the
// session is then the joiner's, so the peer's frames drive the level's
// player. Each input is read by the input reader, and every frame it took
// runs in order of its time: its text commands through the game's client
// commands, its user commands through the player's think. Whatever a peer
// sends, the game keeps its player on finite coordinates and the level
// running; never a crash, an overrun or a hang. A frame the session refuses
// through the recoverable error is an accepted outcome, and so is a command
// that ends the level: it is started again.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <vector>

#include "client/cl_public.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/text/com_parse.h"
#include "fuzz_engine.h"
#include "game/g_entity.h"
#include "game/g_frame.h"
#include "game/g_public.h"
#include "online/live_standin.h"
#include "platform/shim/audio/audio.h"
#include "platform/shim/win32/clock.h"
#include "platform/shim/win32/process.h"
#include "platform/shim/win32/window.h"
#include "platform/win/sys_hardware.h"
#include "platform/win/sys_threads.h"
#include "platform/win/sys_window.h"
#include "q7sp/frame.h"
#include "q7sp/startup.h"
#include "server/sv_coop_frame.h"
#include "server/sv_coop_input.h"
#include "server/sv_coop_session.h"
#include "server/sv_local.h"
#include "server/sv_public.h"

namespace {

constexpr const char* LEVEL = "test_level";

void frame() {
  ShimClock_AdvanceMs(50);
  Com_Frame();
  SV_WaitServer();
}

// The level played alone, then the session the joiner's: the lobby (the
// peer, a registered port nobody reads) owns client 0, the level's player.
void playLevel() {
  CL_SetCoopSession(false);
  SV_CoopReset();
  SV_SpawnServer(LEVEL, false, 0, 0, 1);
  SV_WaitServer();
  for (int32_t i = 0; i < 4; ++i) frame();
  if (!SV_IsInGame()) __builtin_trap();
  NetAdr peer{};
  peer.type = NA_IP;
  peer.addrIndex = static_cast<uint32_t>(Live_StandInRegisterLoopbackPort(9));
  Live_FillRegisteredAdr(&peer);
  CL_SetCoopSession(true);
  CL_GetClientConnection(0)->serverAddress = peer;
  CL_SetupCoopChannel(0, peer);
  if (SV_CoopPeerClientNum() != 0) __builtin_trap();
  // The peer's server client plays, as in a linked session.
  SV_GetClient(0)->coopState = SV_COOP_CONN_ACTIVE;
}

void start() {
  // The engine starts in an install folder of its own; the fuzzer's corpus
  // paths stay relative to where it was started.
  const std::filesystem::path here = std::filesystem::current_path();
  static TestInstallFolder* install = new TestInstallFolder();
  static TestConsoleInput* console = new TestConsoleInput();
  (void)console;
  // The install folder goes with the process (the engine is never shut
  // down, so the folder object is not either).
  static const std::filesystem::path folder = install->path();
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  });
  // As the process entry and the tests start it: the null audio device, and
  // the game window's class registered before the renderer opens the window.
  setenv(SHIM_AUDIO_DEVICE_ENV, "null", 0);
  ShimClock_InstallVirtual(0);
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  Com_InitParseSessions();
  Dvar_Init();
  Sys_DetectHardware();
  if (!ShimWnd_IsClassRegistered(MAIN_WINDOW_CLASS)) Sys_RegisterWindowClass();
  static char cmdLine[] = "";
  Com_Init(cmdLine);
  Com_SetPrintSink(FuzzEngine_DiscardPrint);
  ShimProcess_SetExitThrows(true);
  playLevel();
  std::filesystem::current_path(here);
}

bool finite3(const float* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = (start(), true);
  (void)started;
  if (size > 8192) return 0;
  // Every input is the peer's session from its start: the player has run
  // no command yet, so the frames' commands move it whatever ran before.
  SV_CoopResetInput();
  if (GameClient* player = G_GetLocalClient(0)) player->ps.commandTime = 0;
  std::vector<uint8_t> packet(data, data + size);
  MsgBuffer msg;
  MSG_InitReadOnly(&msg, packet.data(), static_cast<int32_t>(packet.size()));
  MSG_BeginReading(&msg);
  try {
    if (SV_CoopReadInputPacket(&msg)) {
      std::set<int32_t> times;
      for (const CoopReceivedFrame& f : SV_CoopGetInputTables()->receivedFrames)
        if (f.number >= 0) times.insert(f.serverTime);
      for (const int32_t t : times) SV_CoopRunInputFrame(SV_CoopPeerClientNum(), t);
    }
  } catch (const ComErrorUnwind&) {
    // A frame the session refuses (a malformed command) would end the
    // level through the error cleanup; the level itself is left as it was.
    Com_ResetErrorState();
  } catch (const ShimProcessExit&) {
    // A fatal error is a finding.
    __builtin_trap();
  }
  // What the frame's end frees: dvar texts a command replaced.
  Dvar_ReclaimRetiredStrings();
  if (!SV_IsInGame()) {
    playLevel();
    return 0;
  }
  const GameClient* player = G_GetLocalClient(0);
  FuzzCheck(player != nullptr);
  FuzzCheck(finite3(player->ps.origin) && finite3(player->ps.viewAngles) && finite3(player->ps.velocity));
  return 0;
}
