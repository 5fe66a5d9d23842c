// Input: up to three relay replies, each a 1-byte length and that many
// bytes (the greeting's, the authentication's and the associate reply),
// then a user name byte count n and n bytes of user name and password.
//
// A relay on 127.0.0.1 answers the engine's SOCKS 5 handshake with the
// replies: whatever they hold, the handshake must end (the relay hangs up
// in place of an empty reply and after its last one, so no input waits for
// a time-out), never read or build past its blocks, and the relay becomes
// active only after a well-formed associate reply of at least 10 bytes
// (05 00 .. 01), with the address and port of that reply.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/dvars/dvar.h"
#include "fuzz_engine.h"
#include "net/net.h"
#include "script/scr_stringlist.h"

namespace {

int listener = -1;
uint16_t listenPort = 0;

// The relay: one thread for the whole run, answering each connection with
// the replies of the input that made it. The input waits until its
// connection is over, so the next input's replies are never mixed in.
std::mutex relayMutex;
std::condition_variable relayDone;
std::vector<std::vector<uint8_t>> relayReplies;
uint64_t connectionsServed = 0;

void serve(int c, const std::vector<std::vector<uint8_t>>& replies) {
  for (const std::vector<uint8_t>& reply : replies) {
    uint8_t buf[512];
    pollfd q{c, POLLIN, 0};
    if (poll(&q, 1, 2000) != 1 || recv(c, buf, sizeof(buf), 0) <= 0) break;
    // Nothing to send is a relay that hangs up: the engine's read ends at
    // once rather than waiting for an answer that never comes.
    if (reply.empty()) break;
    send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
  }
}

void relayLoop() {
  for (;;) {
    const int c = accept(listener, nullptr, nullptr);
    if (c < 0) continue;
    std::vector<std::vector<uint8_t>> replies;
    {
      std::lock_guard<std::mutex> lock(relayMutex);
      replies = relayReplies;
    }
    serve(c, replies);
    close(c);
    {
      std::lock_guard<std::mutex> lock(relayMutex);
      ++connectionsServed;
    }
    relayDone.notify_all();
  }
}

void start() {
  FuzzEngine_Start();
  ScrString_Init();
  Dvar_Init();
  listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
  listen(listener, 4);
  socklen_t len = sizeof(sa);
  getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len);
  listenPort = ntohs(sa.sin_port);
  Dvar_SetStringByName("net_ip", "127.0.0.1");
  Dvar_SetIntByName("net_port", 0);  // any free port
  Dvar_SetBoolByName("net_socksEnabled", true);
  Dvar_SetStringByName("net_socksServer", "127.0.0.1");
  Dvar_SetIntByName("net_socksPort", listenPort);
  std::thread(relayLoop).detach();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = false;
  if (!started) {
    start();
    started = true;
  }
  size_t at = 0;
  std::vector<std::vector<uint8_t>> replies;
  for (int32_t i = 0; i < 3 && at < size; ++i) {
    const size_t n = data[at] < size - at - 1 ? data[at] : size - at - 1;
    replies.emplace_back(data + at + 1, data + at + 1 + n);
    at += 1 + n;
  }
  std::string user, password;
  if (at < size) {
    const size_t n = data[at++];
    const std::string rest(reinterpret_cast<const char*>(data + at), size - at);
    const std::string clean = rest.substr(0, rest.find('\0'));
    user = clean.substr(0, n < clean.size() ? n : clean.size());
    password = clean.substr(user.size());
  }
  Dvar_SetStringByName("net_socksUsername", user.c_str());
  Dvar_SetStringByName("net_socksPassword", password.c_str());

  uint64_t served = 0;
  {
    std::lock_guard<std::mutex> lock(relayMutex);
    relayReplies = replies;
    served = connectionsServed;
  }
  NET_Config(true);
  const bool active = NET_IsSocksActive();
  NET_Shutdown();  // the relay connection closes: the relay is done with it
  {
    std::unique_lock<std::mutex> lock(relayMutex);
    relayDone.wait_for(lock, std::chrono::seconds(2), [&] { return connectionsServed != served; });
  }

  // The end of an input as the end of a frame: the texts the user name and
  // password replaced are freed, with no other thread reading them.
  Dvar_ReclaimRetiredStrings();

  if (active) {
    // The associate reply follows the greeting's, or the authentication's
    // when the relay chose user name/password.
    const size_t at = !replies.empty() && replies[0].size() == 2 && replies[0][1] == 2 ? 2 : 1;
    const std::vector<uint8_t>* associate = at < replies.size() ? &replies[at] : nullptr;
    if (!associate || associate->size() < 10 || (*associate)[0] != 5 || (*associate)[1] != 0 ||
        (*associate)[3] != 1)
      __builtin_trap();
  }
  return 0;
}
