// The fixture of the client game's server-command tests: a started script
// engine and string list, the command state and the recording services
// cleared, the server and client times set, and commands appended to the
// reliable copy as the server's hand-over leaves them and run through the
// loop.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bgame/bg_reliable_commands.h"
#include "cgame/cg_game_message_hooks.h"
#include "cgame/cg_public.h"
#include "cgame/cg_servercmds.h"
#include "cgame/cg_servercmds_standin.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_standin.h"
#include "cgame/cg_start.h"
#include "core/memory/scratch_stack.h"
#include "online/live_standin.h"
#include "script/scr_stringlist.h"
#include "script/scr_test_engine.h"


inline constexpr int32_t SERVER_TIME = 1000;
inline constexpr int32_t CLIENT_TIME = 1200;

// The game messages' prints, recorded by their window's channel: 2 plain,
// 3 bold.
inline void ServerCommandTest_RecordGameMessage(int32_t lc, int32_t channel, const char* text, int32_t,
                                                uint32_t flags) {
  CG_StandInServerCommandRecorder().record(channel == 3 ? "CG_BoldGameMessage" : "CG_GameMessage", "%d \"%s\" %u",
                                           lc, text, flags);
}
inline const CgGameMessageHooks SERVER_COMMAND_TEST_MESSAGES = [] {
  CgGameMessageHooks h{};
  h.print = ServerCommandTest_RecordGameMessage;
  return h;
}();

class ServerCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CG_SetGameMessageHooks(&SERVER_COMMAND_TEST_MESSAGES);
    ScrTest_StartEngine();
    ScrString_Init();
    // The map start's zone art reads its files through the scratch stack.
    ScratchStack_Init();
    CG_ClearServerCommandState();
    CG_StandInClearExecutedServerCommands();
    recorder().clear();
    recorder().enable(true);
    Live_StandInRecorder().clear();
    Live_StandInRecorder().enable(true);
    CG_SetTimeFromServer(SERVER_TIME);
    ClientGameState* cgs = CG_GetClientGameState(0);
    cgs->time = CLIENT_TIME;
    std::memset(&cgs->predictedPlayerState, 0, sizeof(cgs->predictedPlayerState));
  }
  void TearDown() override {
    recorder().enable(false);
    recorder().clear();
    Live_StandInRecorder().enable(false);
    Live_StandInRecorder().clear();
    CG_ClearServerCommandState();
    CG_StandInClearExecutedServerCommands();
    ScratchStack_Shutdown();
    ScrString_Shutdown();
    ScrTest_StopEngine();
    CG_SetGameMessageHooks(nullptr);
  }
  static StandInRecorder& recorder() { return CG_StandInServerCommandRecorder(); }

  // Appends commands to the copy the way the server's hand-over leaves it.
  static void queue(const std::vector<std::string>& lines) {
    ReliableCommandQueue* q = CG_GetReliableCopy(0);
    for (const std::string& line : lines) {
      const int32_t n = ++q->sequence;
      q->offsets[n & (SV_MAX_RELIABLE_COMMANDS - 1)] = uint32_t(q->used);
      std::memcpy(q->text + q->used, line.c_str(), line.size() + 1);
      q->used += int32_t(line.size() + 1);
    }
  }
  // One command through the loop: what the services (the client game's
  // and the online services') were handed.
  static std::vector<std::string> run(const std::string& line) {
    recorder().clear();
    Live_StandInRecorder().clear();
    queue({line});
    CG_RunServerCommands(0, CG_GetReliableCopy(0)->sequence);
    std::vector<std::string> out = recorder().lines();
    for (const std::string& l : Live_StandInRecorder().lines()) out.push_back(l);
    return out;
  }
};

using Lines = std::vector<std::string>;
