// Broadcast and LAN strings, inside a network namespace of the test's own
// that holds only the loopback interface (a route sends 255.255.255.255 to
// it). Each case runs in a child process that makes the namespace; when one
// cannot be made (no user namespaces here) the case is skipped.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/dvars/dvar.h"
#include "net/net.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"

namespace {

constexpr int CHILD_SKIP = 77;

// A socket bound to ip:port in the namespace.
int bound(const char* ip, uint16_t port) {
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  inet_pton(AF_INET, ip, &sa.sin_addr);
  if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0) return -1;
  return s;
}

std::vector<uint8_t> receive(int s) {
  pollfd p{s, POLLIN, 0};
  if (poll(&p, 1, 1000) != 1) return {};
  std::vector<uint8_t> out(2048);
  const ssize_t n = recv(s, out.data(), out.size(), 0);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

bool writeFile(const char* path, const std::string& text) {
  FILE* f = std::fopen(path, "w");
  if (!f) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

// Runs body in a child inside a fresh namespace holding only lo; body's
// result is the child's exit status (0 passes).
void inNamespace(const std::function<int()>& body) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) _exit(CHILD_SKIP);
    // Root inside the namespace, so that the tools run below keep the
    // rights to set up its loopback interface.
    const std::string uidMap = "0 " + std::to_string(uid) + " 1\n";
    const std::string gidMap = "0 " + std::to_string(gid) + " 1\n";
    if (!writeFile("/proc/self/setgroups", "deny") || !writeFile("/proc/self/uid_map", uidMap) ||
        !writeFile("/proc/self/gid_map", gidMap))
      _exit(CHILD_SKIP);
    if (std::system("ip link set lo up && ip route add 255.255.255.255/32 dev lo") != 0) _exit(CHILD_SKIP);
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    ScrString_Init();
    Dvar_Init();
    _exit(body());
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == CHILD_SKIP) GTEST_SKIP() << "no network namespace can be made here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's check that failed";
}

std::vector<uint8_t> lanBody(const char* text) {
  const size_t n = std::strlen(text) + 1;
  std::vector<uint8_t> b(4 + n, 0xFF);
  std::memcpy(b.data() + 4, text, n);
  return b;
}

TEST(NetLan, LanStringsGoToPort2069WhenNoGamePortIsFree) {
  inNamespace([] {
    // The ten game ports taken: the LAN socket opens instead.
    std::vector<int> held;
    for (int32_t i = 0; i < NET_PORT_TRIES; ++i) held.push_back(bound("127.0.0.1", 27016 + i));
    for (int s : held)
      if (s < 0) return 1;
    const int atPeer = bound("127.0.0.2", NET_LAN_PORT);
    const int atBroadcast = bound("255.255.255.255", NET_LAN_PORT);
    if (atPeer < 0 || atBroadcast < 0) return CHILD_SKIP;
    Dvar_SetStringByName("net_ip", "127.0.0.1");
    Dvar_SetIntByName("net_port", 27016);
    NET_Config(true);
    if (NET_IsUdpSocketOpen() || !NET_IsLanSocketOpen()) return 2;

    NetAdr peer{};
    peer.type = NA_IP;
    const uint8_t ip[4] = {127, 0, 0, 2};
    std::memcpy(peer.ip, ip, 4);
    peer.port = htons(1234);
    if (NET_SendLanString("hello", &peer) != 10) return 3;
    if (peer.port != htons(NET_LAN_PORT)) return 4;
    if (receive(atPeer) != lanBody("hello")) return 5;  // no checksum

    NetAdr all{};
    all.type = NA_BROADCAST;
    if (NET_SendLanString("everyone", &all) != 13) return 6;
    if (receive(atBroadcast) != lanBody("everyone")) return 7;

    // 251 characters fit the 256-byte block with the marker and the zero;
    // 252 do not and nothing is sent.
    const std::string longest(NET_MAX_LAN_TEXT, 'x'), tooLong(NET_MAX_LAN_TEXT + 1, 'x');
    if (NET_SendLanString(longest.c_str(), &peer) != 256) return 8;
    if (receive(atPeer).size() != 256) return 9;
    if (NET_SendLanString(tooLong.c_str(), &peer) != 0) return 10;
    if (!receive(atPeer).empty()) return 11;
    NET_Shutdown();
    return 0;
  });
}

TEST(NetLan, BroadcastPacketsGoOutOnTheUdpSocket) {
  inNamespace([] {
    const int listener = bound("255.255.255.255", 28500);
    if (listener < 0) return CHILD_SKIP;
    Dvar_SetStringByName("net_ip", "localhost");  // any address: only lo exists here
    Dvar_SetIntByName("net_port", 27016);
    NET_Config(true);
    if (!NET_IsUdpSocketOpen()) return 1;
    NetAdr all{};
    all.type = NA_BROADCAST;
    all.port = htons(28500);
    if (!NET_OutOfBandPrint(NS_SERVER, all, "getinfo")) return 2;
    std::vector<uint8_t> body = lanBody("getinfo");
    const uint16_t sum = NET_Checksum(body.data(), static_cast<int32_t>(body.size()));
    body.push_back(static_cast<uint8_t>(sum >> 8));
    body.push_back(static_cast<uint8_t>(sum & 0xFF));
    if (receive(listener) != body) return 3;
    NET_Shutdown();
    // Without a socket a broadcast fails.
    if (NET_OutOfBandPrint(NS_SERVER, all, "getinfo")) return 4;
    return 0;
  });
}

}  // namespace
