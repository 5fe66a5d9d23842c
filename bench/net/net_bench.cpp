// The datagram checksum against a plain reference that adds one 16-bit word
// at a time and folds on every add, and net channel throughput over loopback
// UDP: messages go through Netchan_Transmit, the online layer's router
// socket on 127.0.0.1, NET_GetPacket and Netchan_Process, checksum included.
// Run a Release build: ./q7_net_bench --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "net/net.h"
#include "net/net_chan.h"
#include "online/live_standin.h"

namespace {

// One word at a time, folded at once: the rule as written.
uint16_t refChecksum(const uint8_t* data, int32_t length) {
  uint32_t sum = 0;
  for (int32_t i = 0; i < length; i += 2) {
    const uint32_t word = i + 1 < length ? (data[i] << 8 | data[i + 1]) : data[i];
    sum += word;
    if (sum > 0xFFFF) sum = (sum & 0xFFFF) + 1;
  }
  return static_cast<uint16_t>(~sum);
}

std::vector<uint8_t> bytes(int32_t n) {
  std::vector<uint8_t> v(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 31 + 7);
  return v;
}

void BM_Checksum(benchmark::State& state) {
  const std::vector<uint8_t> body = bytes(static_cast<int32_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(NET_Checksum(body.data(), static_cast<int32_t>(body.size())));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Checksum)->Arg(64)->Arg(1288);

void BM_ChecksumReference(benchmark::State& state) {
  const std::vector<uint8_t> body = bytes(static_cast<int32_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(refChecksum(body.data(), static_cast<int32_t>(body.size())));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ChecksumReference)->Arg(64)->Arg(1288);

// A channel to itself over the router socket: what it sends comes back to
// the same socket and is processed by a second channel.
void BM_ChannelLoopback(benchmark::State& state) {
  Live_StandInResetPacketPath();
  const uint16_t router = Live_StandInGetRouterPort();
  uint32_t own = Live_GetOwnAddressIndex();
  NetAdr self{};
  if (router == 0 || !NET_MakeOnlineAdr(&own, 0, &self)) {
    state.SkipWithError("no loopback socket");
    return;
  }
  std::vector<uint8_t> unsent(NETCHAN_MAX_MESSAGE), txFrag(NETCHAN_MAX_MESSAGE), rxFrag(NETCHAN_MAX_MESSAGE);
  NetChan tx, rx;
  Netchan_Setup(0, &tx, self, 0, unsent.data(), NETCHAN_MAX_MESSAGE, txFrag.data(), NETCHAN_MAX_MESSAGE);
  Netchan_Setup(0, &rx, self, 0, nullptr, 0, rxFrag.data(), NETCHAN_MAX_MESSAGE);
  const int32_t length = static_cast<int32_t>(state.range(0));
  const std::vector<uint8_t> message = bytes(length);
  std::vector<uint8_t> packet(NETCHAN_MAX_MESSAGE + 64);
  int64_t delivered = 0;
  for (auto _ : state) {
    Netchan_Transmit(&tx, length, message.data());
    while (tx.unsentFragments) Netchan_TransmitNextFragment(&tx);
    NetAdr from;
    MsgBuffer msg;
    MSG_Init(&msg, packet.data(), static_cast<int32_t>(packet.size()));
    while (NET_GetPacket(&from, &msg)) {
      if (Netchan_Process(&rx, &msg)) ++delivered;
      MSG_Init(&msg, packet.data(), static_cast<int32_t>(packet.size()));
    }
  }
  state.SetBytesProcessed(delivered * length);
  state.counters["delivered"] = static_cast<double>(delivered);
  Live_StandInResetPacketPath();
}
BENCHMARK(BM_ChannelLoopback)->Arg(1000)->Arg(16384);

}  // namespace

BENCHMARK_MAIN();
