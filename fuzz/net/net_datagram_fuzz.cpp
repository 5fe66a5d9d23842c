// Input: one byte giving the receive buffer's size (in 16-byte steps, at
// least 4 bytes), then one datagram.
//
// Sends the datagram over loopback UDP to the online layer's router and
// reads it back through Sys_GetPacket, the path every received datagram
// takes: a datagram is accepted only when it fits the buffer, holds its
// checksum and the checksum matches, and then the body is all bytes but the
// last two, at the front of the buffer, with the read cursors at 0.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/dvars/dvar.h"
#include "fuzz_engine.h"
#include "net/net.h"
#include "online/live_standin.h"
#include "script/scr_stringlist.h"

namespace {

int sender = -1;
uint16_t router = 0;

void start() {
  FuzzEngine_Start();
  ScrString_Init();
  Dvar_Init();
  // No UDP socket: every datagram comes through the online layer.
  Dvar_SetBoolByName("net_noudp", true);
  NET_Config(true);
  router = Live_StandInGetRouterPort();
  sender = socket(AF_INET, SOCK_DGRAM, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = false;
  if (!started) {
    start();
    started = true;
  }
  if (size < 1 || router == 0 || sender < 0) return 0;
  const int32_t maxSize = 4 + data[0] * 16;
  const uint8_t* datagram = data + 1;
  const int32_t length = static_cast<int32_t>(size - 1);
  if (length > 60000) return 0;

  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(router);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (sendto(sender, datagram, static_cast<size_t>(length), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)) !=
      length)
    return 0;

  std::vector<uint8_t> block(static_cast<size_t>(maxSize));
  MsgBuffer msg;
  MSG_Init(&msg, block.data(), maxSize);
  NetAdr from{};
  const bool accepted = Sys_GetPacket(&from, &msg);
  const bool fits = length < maxSize;
  const bool sound = length >= 2 && fits &&
                     NET_Checksum(datagram, length - 2) ==
                         static_cast<uint16_t>(datagram[length - 2] << 8 | datagram[length - 1]);
  if (accepted != sound) __builtin_trap();
  if (accepted) {
    if (msg.curSize != length - 2 || msg.readCount != 0 || msg.bit != 0 || msg.overflowed) __builtin_trap();
    if (std::memcmp(block.data(), datagram, static_cast<size_t>(msg.curSize)) != 0) __builtin_trap();
    if (from.type != NA_IP) __builtin_trap();
  }
  // Nothing is left over for the next input.
  while (Sys_GetPacket(&from, &msg)) MSG_Init(&msg, block.data(), maxSize);
  // The sender's one registration stays: the table never fills.
  if (Live_GetOwnAddressIndex() > 1) __builtin_trap();
  return 0;
}
