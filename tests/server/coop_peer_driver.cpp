// One co-op machine for the two-process session tests: starts the engine in
// an install folder of its own (with the test level), then runs common
// frames on its virtual clock, 50 ms each, while it takes commands from
// its standard input, one per line, answering each with one line:
//   peer <port>          register the other machine's router port; "ok <index>"
//   advertise <port>     the port the session description names as this
//                        machine's (a relay's, in front of its router)
//   lobby                open a co-op lobby
//   joining <index>      matchmaking joins the session of that machine
//   search <index>       send that machine "coopInviteRequest"
//   launch               launch the session: "coopLaunch", then the own map
//   send <text>          a command line to machine 0 over the reliable channel
//   restart <id> <seed>  "coopRestart" with those values to machine 0
//   state                "state" and key=value pairs
//   play                 "play" and the co-op level's key=value pairs
//   move <fwd> <right>   the local player's command from now on
//   sums <from> <to>     "sums <count> <digest>" of the sync checksums this
//                        machine recorded for the server times in [from, to]
//   set <dvar> <value>   sets a dvar
//   exec <text>          queues a console command line
//   protocol             "protocol <number>": the network protocol
//   gamertag <name>      this machine's player name
//   say <text>           queues a text command of the local client
//   quit
// Its first line is "port <router port>". Replies begin with
// DRIVER_REPLY_MARK; other lines are the engine's console output.
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client/cl_cmd_queue.h"
#include "client/cl_public.h"
#include "client/cl_server_standin.h"
#include "core/com_clock.h"
#include "core/commands/cmd.h"
#include "core/error.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "ff_zone.h"
#include "game/g_entity.h"
#include "game/g_frame.h"
#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"
#include "mantle_anims.h"
#include "net/net.h"
#include "net/net_protocol.h"
#include "online/live_standin.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "server/sv_coop_channel.h"
#include "server/sv_coop_session.h"
#include "server/sv_local.h"
#include "test_map_level.h"

namespace {

constexpr const char* LEVEL = "sv_test_level";
constexpr const char* DRIVER_REPLY_MARK = "@@ ";

void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The level's zone (the mantle animations the game's start needs) and its
// language zone.
void writeLevel(const std::filesystem::path& install) {
  writeFile(install / "zone" / (std::string(LEVEL) + ".ff"), MantleAnims_Write(LEVEL));
  FFZone language(std::string("eng_") + LEVEL);
  FFWriteOptions write;
  write.compression = FFCompression::BLOCKS_LZ4;
  writeFile(install / "zone" / "english" / ("eng_" + std::string(LEVEL) + ".ff"), language.write(write));
}

NetAdr machine(uint32_t index) {
  NetAdr adr{};
  adr.type = NA_IP;
  adr.addrIndex = index;
  Live_FillRegisteredAdr(&adr);
  return adr;
}

// Replies carry a mark: the engine's own console output shares the stream.
void reply(const std::string& line) {
  std::printf("%s%s\n", DRIVER_REPLY_MARK, line.c_str());
  std::fflush(stdout);
}

std::string state() {
  // The server thread's frame wait handles packets under the server lock.
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  const CoopSessionState* s = SV_CoopGetState();
  char text[1024];
  std::snprintf(text, sizeof(text),
                "state coop=%d linked=%d awaitInvitation=%d awaitAccept=%d unacked=%d accepting=%d running=%d "
                "map=%s connection=%d serverId=%u restart=%d seed=%d invitee=%llx restarts=%d launch=%d",
                CL_IsCoopSession() ? 1 : 0, SV_CoopIsLinked() ? 1 : 0, s->awaitingInvitation ? 1 : 0,
                s->awaitingAccept ? 1 : 0, s->acceptUnacknowledged ? 1 : 0, s->acceptingJoiners ? 1 : 0,
                Dvar_GetBoolByName("sv_running") ? 1 : 0, Dvar_GetStringByName("mapname"), CL_GetConnectionState(0),
                SV_GetServerId(), s->restartUnderWay ? 1 : 0, s->levelSeed,
                static_cast<unsigned long long>(s->pendingInvitee), Matchmaking_StandInGetRestartCount(),
                Matchmaking_GetLaunchState());
  // The offered words make a long list: it goes on whole.
  std::string out = std::string(text) + " offered=" + Party_StandInGetOfferedCommands();
  for (int32_t i = 0; i < RELIABLE_CHANNEL_COUNT; ++i) {
    const ReliableChannel* ch = ReliableMsg_GetChannel(i);
    std::snprintf(text, sizeof(text), " channel%d=%d/%d/%u/%u", i, ch->usedBytes, ch->ackedBytes, ch->oldestSequence,
                  ch->nextSequence);
    out += text;
  }
  // The last "coopConnect" taken, its name's blanks as underscores.
  const CoopConnectRecord* c = SV_CoopGetLastConnectRequest();
  std::string name = c->gamertag[0] ? c->gamertag : "-";
  for (char& ch : name)
    if (ch == ' ') ch = '_';
  std::snprintf(text, sizeof(text), " connects=%d joinerProtocol=%u joinerXuid=%llx joinerName=%s", c->count,
                c->protocol, static_cast<unsigned long long>(c->xuid), name.c_str());
  out += text;
  return out + " sent=" + std::to_string(Live_StandInGetSentPacketCount());
}

// The co-op level: loading, frames run with both players' input, the last
// one's time, the checksum comparisons, the pending and the last error,
// each server client's last command and the players' positions (bit for
// bit, as hexadecimal floats).
std::string play() {
  CriticalSectionScope lock(CRITSECT_SERVER_COMMANDS);
  const CoopInputTables* t = SV_CoopGetInputTables();
  char text[1024];
  // The last error, its blanks as underscores (a translated one is a
  // sentence).
  std::string error = Com_GetErrorText()[0] ? Com_GetErrorText() : "-";
  for (char& ch : error)
    if (ch == ' ') ch = '_';
  int32_t unacked = 0;
  for (const CoopSentFrame& f : t->sentFrames) unacked += f.number >= 0 && f.ackTime == -1;
  std::snprintf(text, sizeof(text),
                "play loading=%d frames=%d last=%d compared=%d mismatches=%d pending=%s error=%s localTexts=%d "
                "peerTexts=%d unacked=%d queued=%d",
                SV_CoopIsLoading() ? 1 : 0, t->framesRun, t->lastRunTime, t->checksumsCompared,
                t->checksumMismatches, SV_CoopHasPendingError() ? SV_CoopGetPendingError() : "-",
                error.c_str(), t->localStringsRun, t->peerStringsRun, unacked,
                CL_GetReliableSequence(0) - CL_GetReliableAcknowledge(0));
  std::string out = text;
  for (int32_t c = 0; c < SV_MAX_LOCAL_CLIENTS; ++c) {
    // The last command each server client ran, and where the game's player
    // of that client stands (the game keeps records for G_MAX_CLIENTS).
    const UserCmd& cmd = SV_GetClient(c)->lastUsercmd.cmd;
    std::snprintf(text, sizeof(text), " cmd%d=%d,%d", c, cmd.forwardMove, cmd.rightMove);
    out += text;
    // The last text command it ran, its blanks as underscores.
    std::string last = SV_GetClient(c)->lastClientCommand;
    for (char& ch : last)
      if (ch == ' ') ch = '_';
    out += " text" + std::to_string(c) + "=" + (last.empty() ? "-" : last);
    const GameClient* client = G_GetLocalClient(c);
    if (!client) continue;
    std::snprintf(text, sizeof(text), " p%d=%a,%a,%a", c, client->ps.origin[0], client->ps.origin[1],
                  client->ps.origin[2]);
    out += text;
  }
  return out;
}

// Runs one command line; false for "quit".
bool runCommand(const std::string& line) {
  char word[64] = "";
  char rest[512] = "";
  std::sscanf(line.c_str(), "%63s %511[^\n]", word, rest);
  const std::string w = word;
  if (w == "quit") return false;
  if (w == "peer") {
    reply("ok " + std::to_string(Live_StandInRegisterLoopbackPort(static_cast<uint16_t>(std::atoi(rest)))));
  } else if (w == "advertise") {
    Live_StandInSetAdvertisedPort(static_cast<uint16_t>(std::atoi(rest)));
    reply("ok");
  } else if (w == "lobby") {
    SV_CoopOpenLobby();
    reply("ok");
  } else if (w == "joining") {
    const NetAdr adr = machine(static_cast<uint32_t>(std::atoi(rest)));
    Matchmaking_StandInSetJoining(&adr);
    Matchmaking_StandInSetLaunchState(MATCHMAKING_LAUNCH_JOINING);
    reply("ok");
  } else if (w == "search") {
    SV_CoopStartSearch(machine(static_cast<uint32_t>(std::atoi(rest))));
    reply("ok");
  } else if (w == "launch") {
    SV_CoopSendLaunch();
    CL_StartCoopMap(Dvar_GetStringByName("coop_mapName"));
    reply("ok");
  } else if (w == "send") {
    ReliableMsg_SendString(machine(0), rest);
    ReliableMsg_Frame();
    reply("ok");
  } else if (w == "restart") {
    unsigned id = 0;
    int seed = 0;
    std::sscanf(rest, "%u %d", &id, &seed);
    uint8_t data[32];
    MsgBuffer m;
    MSG_Init(&m, data, sizeof(data));
    MSG_WriteString(&m, "coopRestart");
    MSG_WriteLong(&m, static_cast<int32_t>(id));
    MSG_WriteLong(&m, seed);
    ReliableMsg_SendMsgBuffer(machine(0), &m);
    ReliableMsg_Frame();
    reply("ok");
  } else if (w == "state") {
    reply(state());
  } else if (w == "play") {
    reply(play());
  } else if (w == "move") {
    int forward = 0;
    int right = 0;
    std::sscanf(rest, "%d %d", &forward, &right);
    UserCmd cmd{};
    cmd.forwardMove = static_cast<int8_t>(forward);
    cmd.rightMove = static_cast<int8_t>(right);
    cmd.aimTarget = static_cast<uint16_t>(ENTITYNUM_NONE);
    CL_StandInQueueUserCmd(0, cmd);
    reply("ok");
  } else if (w == "sums") {
    int from = 0;
    int to = 0;
    std::sscanf(rest, "%d %d", &from, &to);
    uint64_t digest = 1469598103934665603ull;
    int count = 0;
    for (int t = from; t <= to; t += 50) {
      int32_t checksum = 0;
      if (!SV_CoopGetRecordedChecksum(t, &checksum)) continue;
      ++count;
      for (int32_t v : {t, checksum}) digest = (digest ^ static_cast<uint32_t>(v)) * 1099511628211ull;
    }
    reply("sums " + std::to_string(count) + " " + std::to_string(digest));
  } else if (w == "set") {
    char name[64] = "";
    char value[256] = "";
    std::sscanf(rest, "%63s %255[^\n]", name, value);
    if (dvar* d = Dvar_FindVar(name)) Dvar_SetFromString(d, value);
    reply("ok");
  } else if (w == "say") {
    CL_AddReliableCommand(0, rest);
    reply("ok");
  } else if (w == "gamertag") {
    Live_StandInSetGamertag(rest);
    reply("ok");
  } else if (w == "protocol") {
    reply("protocol " + std::to_string(Com_GetNetworkProtocol()));
  } else if (w == "exec") {
    Cbuf_AddText(0, (std::string(rest) + "\n").c_str());
    reply("ok");
  } else {
    reply("unknown " + w);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t id = argc > 1 ? std::strtoull(argv[1], nullptr, 16) : 1;
  TestInstallFolder install;
  TestConsoleInput console;
  writeLevel(install.path());
  TestStartEngine();
  MantleAnims_LoadDefaultAnimZone(install.path().string(), "sv_test_common");
  TestLevel_Install();
  Live_StandInSetXuid(id);
  Dvar_SetStringByName("coop_mapName", LEVEL);
  // The clock moves 50 ms a pass however long a pass really takes (under
  // a sanitizer a level load lasts many passes): the time-outs of a lost
  // peer wait long, unless a test sets them.
  Dvar_SetIntByName("coop_maxServerLoadWaitTime", 3600000);
  Dvar_SetIntByName("coop_hosttimeout", 3600000);
  // Past the reliable channel's resend interval from the clock's start.
  ShimClock_AdvanceMs(1000);
  reply("port " + std::to_string(Live_StandInGetRouterPort()));

  std::string pending;
  for (;;) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, 1) == 1) {
      char buffer[1024];
      const ssize_t n = read(STDIN_FILENO, buffer, sizeof(buffer));
      if (n <= 0) break;
      pending.append(buffer, static_cast<size_t>(n));
      size_t end;
      while ((end = pending.find('\n')) != std::string::npos) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (!runCommand(line)) {
          std::fflush(stdout);
          _exit(0);
        }
      }
    }
    ShimClock_AdvanceMs(50);
    Com_Frame();
  }
  _exit(0);
}
