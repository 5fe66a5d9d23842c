// The co-op user-command coding over one million commands: a player's
// input as it moves (each command 50 ms on, the view turning most frames,
// movement and buttons changing now and then), written back to back in
// input frames of 8 commands and read back. Beside it the plain copy of
// the whole records, the cost floor of moving the commands at all, and the
// bytes each way takes.
// Run a Release build: ./server_coop_usercmd_bench --benchmark_min_time=1
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "server/sv_coop_usercmd.h"

namespace {

constexpr int32_t COMMANDS = 1'000'000;
constexpr int32_t FRAME_COMMANDS = 8;
// Room for a frame of commands whatever they change.
constexpr int32_t FRAME_BYTES = FRAME_COMMANDS * 64;

const std::vector<UserCmd>& commands() {
  static const std::vector<UserCmd> cmds = [] {
    std::vector<UserCmd> v(COMMANDS);
    std::mt19937 rng(7);
    UserCmd c{};
    c.aimTarget = static_cast<uint16_t>(ENTITYNUM_NONE);
    for (UserCmd& out : v) {
      c.serverTime += 50;
      const uint32_t r = rng();
      if (r % 4 != 0) c.angles[1] = (c.angles[1] + static_cast<int32_t>(r % 200) - 100) & 0xFFFF;
      if (r % 8 == 0) c.angles[0] = (c.angles[0] + static_cast<int32_t>((r >> 8) % 60) - 30) & 0xFFFF;
      if (r % 16 == 0) c.forwardMove = static_cast<int8_t>(((r >> 12) % 3) * 127 - 127);
      if (r % 32 == 0) c.rightMove = static_cast<int8_t>(((r >> 16) % 3) * 127 - 127);
      if (r % 64 == 0) c.buttons ^= 1u << ((r >> 20) % 27);
      out = c;
    }
    return v;
  }();
  return cmds;
}

void BM_CoopUsercmdWriteRead(benchmark::State& state) {
  const std::vector<UserCmd>& cmds = commands();
  std::vector<UserCmd> sent(cmds);
  uint8_t frame[FRAME_BYTES];
  int64_t bytes = 0;
  for (auto _ : state) {
    UserCmd writerLast{};
    UserCmd readerLast{};
    bytes = 0;
    for (int32_t at = 0; at < COMMANDS; at += FRAME_COMMANDS) {
      MsgBuffer msg;
      MSG_Init(&msg, frame, sizeof(frame));
      for (int32_t i = 0; i < FRAME_COMMANDS; ++i) {
        MSG_WriteCoopUsercmd(&msg, &writerLast, &sent[static_cast<size_t>(at + i)]);
        writerLast = sent[static_cast<size_t>(at + i)];
      }
      bytes += msg.curSize;
      MSG_BeginReading(&msg);
      for (int32_t i = 0; i < FRAME_COMMANDS; ++i) {
        UserCmd out;
        MSG_ReadCoopUsercmd(&msg, &readerLast, &out);
        readerLast = out;
      }
      benchmark::DoNotOptimize(readerLast);
    }
    if (std::memcmp(&readerLast, &cmds.back(), sizeof(UserCmd)) != 0) state.SkipWithError("read back differs");
  }
  state.SetItemsProcessed(state.iterations() * COMMANDS);
  state.counters["bytes_per_cmd"] = static_cast<double>(bytes) / COMMANDS;
}
BENCHMARK(BM_CoopUsercmdWriteRead)->Unit(benchmark::kMillisecond);

// The whole records copied into the frame and out again.
void BM_PlainRecordCopy(benchmark::State& state) {
  const std::vector<UserCmd>& cmds = commands();
  uint8_t frame[FRAME_COMMANDS * sizeof(UserCmd)];
  for (auto _ : state) {
    UserCmd last{};
    for (int32_t at = 0; at < COMMANDS; at += FRAME_COMMANDS) {
      std::memcpy(frame, &cmds[static_cast<size_t>(at)], sizeof(frame));
      benchmark::ClobberMemory();
      for (int32_t i = 0; i < FRAME_COMMANDS; ++i) std::memcpy(&last, frame + i * sizeof(UserCmd), sizeof(UserCmd));
      benchmark::DoNotOptimize(last);
    }
  }
  state.SetItemsProcessed(state.iterations() * COMMANDS);
  state.counters["bytes_per_cmd"] = static_cast<double>(sizeof(UserCmd));
}
BENCHMARK(BM_PlainRecordCopy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
