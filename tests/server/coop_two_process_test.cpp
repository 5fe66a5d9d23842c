// A co-op session between two engine processes on 127.0.0.1, each started
// from its own install folder by the peer driver (coop_peer_driver.cpp) and
// registered with the other's router address: invitation, connection,
// acceptance and its acknowledgement, launch onto the test level through
// the server's "map" command, the executable checks and the restart rules;
// two machines inviting each other at once; the level played in step, also
// through a forwarder that spoils datagrams; and the players' text commands
// run once on both machines though a packet carrying them is lost.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>
#include <sstream>
#include <string>

#include "support/test_paths.h"

extern char** environ;

namespace {

constexpr const char* REPLY_MARK = "@@ ";

// One driver process and its command pipes.
class Machine {
 public:
  explicit Machine(const char* id) {
    // A machine that died must not take the test with it.
    signal(SIGPIPE, SIG_IGN);
    int in[2];
    int out[2];
    ok_ = pipe(in) == 0 && pipe(out) == 0;
    if (!ok_) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string driver = Q7Test_TreeDir() + "/" COOP_PEER_DRIVER;
    char* args[] = {const_cast<char*>(driver.c_str()), const_cast<char*>(id), nullptr};
    ok_ = posix_spawn(&pid_, driver.c_str(), &actions, nullptr, args, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
  }
  ~Machine() {
    if (toChild_ >= 0) {
      const char quit[] = "quit\n";
      (void)!write(toChild_, quit, sizeof(quit) - 1);
      close(toChild_);
    }
    if (pid_ > 0) {
      // Ends by itself on "quit"; a stuck one is stopped.
      for (int i = 0; i < 200; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
          pid_ = -1;
          break;
        }
        usleep(10000);
      }
      if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
      }
    }
    if (fromChild_ >= 0) close(fromChild_);
  }
  bool ok() const { return ok_; }
  // Ends the process at once, as a crash or a pulled cable would.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    close(toChild_);
    toChild_ = -1;
  }

  // The next reply within timeoutMs ("" when none); the engine's console
  // lines between replies are skipped.
  std::string line(int timeoutMs = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      const size_t nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string l = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        if (l.rfind(REPLY_MARK, 0) == 0) return l.substr(std::strlen(REPLY_MARK));
        console_.push_back(std::move(l));
        if (console_.size() > CONSOLE_LINES_KEPT) console_.pop_front();
        continue;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return "";
      pollfd p{fromChild_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) != 1) return "";
      char chunk[4096];
      const ssize_t n = read(fromChild_, chunk, sizeof(chunk));
      if (n <= 0) return "";
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }
  // The engine's last console lines, for a failure's message.
  std::string console() const {
    std::string all;
    for (const std::string& l : console_) all += "  | " + l + "\n";
    return all;
  }
  std::string command(const std::string& text) {
    const std::string l = text + "\n";
    if (write(toChild_, l.data(), l.size()) != static_cast<ssize_t>(l.size())) return "";
    return line();
  }
  std::map<std::string, std::string> state(const char* what = "state") {
    std::map<std::string, std::string> values;
    std::istringstream in(command(what));
    std::string item;
    in >> item;
    while (in >> item) {
      const size_t eq = item.find('=');
      if (eq != std::string::npos) values[item.substr(0, eq)] = item.substr(eq + 1);
    }
    return values;
  }
  // Polls the state until pred holds or timeoutMs passed. The bound only
  // ends a run that went wrong: two engine processes on a loaded machine
  // (under a sanitizer, say) may take many seconds to link.
  template <typename Pred>
  bool waitFor(Pred pred, int timeoutMs = 60000, const char* what = "state") {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      if (pred(state(what))) return true;
      usleep(20000);
    }
    return false;
  }

 private:
  bool ok_ = false;
  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
  std::string buffer_;
  static constexpr size_t CONSOLE_LINES_KEPT = 60;
  std::deque<std::string> console_;
};

// Starts both, registers each with the other (each is the other's
// machine 0).
void introduce(Machine& a, Machine& b) {
  const std::string pa = a.line(20000);
  const std::string pb = b.line(20000);
  ASSERT_EQ(pa.rfind("port ", 0), 0u) << pa;
  ASSERT_EQ(pb.rfind("port ", 0), 0u) << pb;
  ASSERT_EQ(a.command("peer " + pb.substr(5)), "ok 0");
  ASSERT_EQ(b.command("peer " + pa.substr(5)), "ok 0");
}

bool contains(const std::string& list, const std::string& word) {
  std::istringstream in(list);
  std::string item;
  while (std::getline(in, item, ','))
    if (item == word) return true;
  return false;
}

TEST(CoopTwoProcesses, InviteConnectAcceptLaunchAndTheChecks) {
  Machine lobby("100");
  Machine joiner("200");
  ASSERT_TRUE(lobby.ok() && joiner.ok());
  introduce(lobby, joiner);

  ASSERT_EQ(lobby.command("lobby"), "ok");
  ASSERT_EQ(joiner.command("search 0"), "ok");
  // Invitation, the join of the lobby's session, "coopConnect", acceptance
  // and its acknowledgement.
  EXPECT_TRUE(joiner.waitFor([](auto s) {
    return s["linked"] == "1" && s["coop"] == "1" && s["awaitInvitation"] == "0" && s["awaitAccept"] == "0";
  }));
  EXPECT_TRUE(lobby.waitFor([](auto s) { return s["linked"] == "1" && s["unacked"] == "0"; }));
  EXPECT_EQ(lobby.state()["invitee"], "200");

  // The launch spawns the test level on both through "map".
  ASSERT_EQ(lobby.command("launch"), "ok");
  for (Machine* m : {&lobby, &joiner})
    EXPECT_TRUE(m->waitFor([](auto s) { return s["running"] == "1" && s["map"] == "sv_test_level"; }));

  // "exe_check" is answered "SP", a request to join a party
  // "exe_check_fail"; both reach the lobby's dispatcher.
  ASSERT_EQ(lobby.command("send exe_check"), "ok");
  EXPECT_TRUE(lobby.waitFor([](auto s) { return contains(s["offered"], "SP"); }));
  ASSERT_EQ(lobby.command("send joinParty now"), "ok");
  EXPECT_TRUE(lobby.waitFor([](auto s) { return contains(s["offered"], "exe_check_fail"); }));

  // A restart naming another server id changes nothing; the joiner's own id
  // restarts it from the seed sent, which the restart moves on by 1000; a
  // second restart meanwhile is ignored.
  const std::string joinerId = joiner.state()["serverId"];
  const std::string restartedId = std::to_string(std::stoul(joinerId) + 1);
  ASSERT_EQ(lobby.command("restart 12345 7"), "ok");
  ASSERT_EQ(lobby.command("restart " + joinerId + " 9"), "ok");
  EXPECT_TRUE(joiner.waitFor([&](auto s) { return s["serverId"] == restartedId; }))
      << lobby.command("play") << "\n"
      << joiner.command("play") << "\nthe lobby's console:\n"
      << lobby.console() << "the joiner's console:\n"
      << joiner.console();
  EXPECT_EQ(joiner.state()["seed"], "1009");
  // The joiner's restart tells the lobby in turn, which restarts from the
  // same seed.
  EXPECT_TRUE(lobby.waitFor([&](auto s) { return s["serverId"] == restartedId && s["seed"] == "1009"; }));
  // The old id names neither machine's level any more.
  ASSERT_EQ(lobby.command("restart " + joinerId + " 10"), "ok");
  ASSERT_EQ(lobby.command("send exe_check"), "ok");
  // The later message arrived, so the restart before it did too.
  // Both load the level again meanwhile: this may take a while on a busy
  // machine, and a reply whose acknowledgement the reload outran may come
  // a second time, so the wait asks for at least the second reply.
  EXPECT_TRUE(lobby.waitFor(
      [](auto s) {
        std::istringstream in(s["offered"]);
        std::string item;
        int sp = 0;
        while (std::getline(in, item, ',')) sp += item == "SP";
        return sp >= 2;
      },
      45000))
      << lobby.command("state") << "\n"
      << lobby.command("play") << "\n"
      << joiner.command("state") << "\n"
      << joiner.command("play") << "\nthe lobby's console:\n"
      << lobby.console() << "the joiner's console:\n"
      << joiner.console();
  EXPECT_EQ(joiner.state()["seed"], "1009");
  EXPECT_EQ(joiner.state()["serverId"], restartedId);
}

// The console's road: machine A opens its private lobby with
// "startPrivateListen", machine B names A's address with "connect": B
// sends one "coopConnect" and A takes it with B's protocol, XUID and name.
TEST(CoopTwoProcesses, ConnectByAddressReachesAPrivateListenHostOnce) {
  Machine host("100");
  Machine joiner("2a0");
  ASSERT_TRUE(host.ok() && joiner.ok());
  const std::string hostPort = host.line(20000);
  ASSERT_EQ(joiner.line(20000).rfind("port ", 0), 0u);
  ASSERT_EQ(hostPort.rfind("port ", 0), 0u) << hostPort;
  ASSERT_EQ(joiner.command("gamertag Second Player"), "ok");
  const std::string protocol = joiner.command("protocol");
  ASSERT_EQ(protocol.rfind("protocol ", 0), 0u) << protocol;

  ASSERT_EQ(host.command("exec startPrivateListen"), "ok");
  ASSERT_EQ(joiner.command("exec connect 127.0.0.1:" + hostPort.substr(5)), "ok");
  // The joiner queues one reliable message, the request. Its channels are
  // read while the request waits for the host: once the host's answer is
  // taken the joiner may leave the attempt and reset its channels, so a
  // read after the host's count is a race on a slow machine.
  const auto queuedMessages = [](std::map<std::string, std::string> b) {
    int queued = 0;
    for (const auto& [key, value] : b) {
      if (key.rfind("channel", 0) != 0) continue;
      queued += std::atoi(value.substr(value.rfind('/') + 1).c_str());
    }
    return queued;
  };
  int queued = 0;
  EXPECT_TRUE(joiner.waitFor([&](auto b) { return (queued = queuedMessages(b)) != 0; })) << joiner.console();
  EXPECT_EQ(queued, 1) << "one request sent";
  // The channel may hand a resend of it over again until its
  // acknowledgement is back, so the host counts at least one delivery,
  // each with the same identity.
  EXPECT_TRUE(host.waitFor([](auto s) { return s["connects"] != "0"; })) << host.console();
  std::map<std::string, std::string> s = host.state();
  EXPECT_GE(std::atoi(s["connects"].c_str()), 1);
  EXPECT_EQ(s["joinerProtocol"], protocol.substr(9));
  EXPECT_EQ(s["joinerXuid"], "2a0");
  EXPECT_EQ(s["joinerName"], "Second_Player");
}

TEST(CoopTwoProcesses, OfTwoMachinesInvitingEachOtherOnlyTheSmallerIdInvites) {
  Machine small("100");
  Machine large("200");
  ASSERT_TRUE(small.ok() && large.ok());
  introduce(small, large);
  // Both open a lobby, each one's matchmaking joins the other's session,
  // and both ask for an invitation at once.
  for (Machine* m : {&small, &large}) {
    ASSERT_EQ(m->command("lobby"), "ok");
    ASSERT_EQ(m->command("joining 0"), "ok");
  }
  ASSERT_EQ(small.command("search 0"), "ok");
  ASSERT_EQ(large.command("search 0"), "ok");
  // The larger refuses and is invited; the smaller, refused, starts its
  // search again and accepts the larger.
  EXPECT_TRUE(large.waitFor([](auto s) { return s["linked"] == "1" && s["awaitAccept"] == "0"; }));
  EXPECT_TRUE(small.waitFor([](auto s) { return s["linked"] == "1" && s["unacked"] == "0"; }))
      << small.command("state") << "\n" << small.console() << "\n" << large.command("state") << "\n" << large.console();
  EXPECT_EQ(small.state()["restarts"], "1");
  EXPECT_EQ(large.state()["restarts"], "0");
  EXPECT_EQ(small.state()["invitee"], "200");
}

// ---------------------------------------------------------------------------
// Playing the level together
// ---------------------------------------------------------------------------

struct Position {
  float v[3];
};
Position position(const std::string& text) {
  Position p{};
  std::istringstream in(text);
  std::string item;
  for (int i = 0; i < 3 && std::getline(in, item, ','); ++i) p.v[i] = std::strtof(item.c_str(), nullptr);
  return p;
}
float distance(const Position& a, const Position& b) {
  float d = 0;
  for (int i = 0; i < 3; ++i) d += (a.v[i] - b.v[i]) * (a.v[i] - b.v[i]);
  return std::sqrt(d);
}
int number(const std::map<std::string, std::string>& s, const char* key) {
  const auto it = s.find(key);
  return it == s.end() ? 0 : std::atoi(it->second.c_str());
}

// Both machines launched onto the test level and linked.
void launch(Machine& lobby, Machine& joiner) {
  introduce(lobby, joiner);
  ASSERT_EQ(lobby.command("lobby"), "ok");
  ASSERT_EQ(joiner.command("search 0"), "ok");
  ASSERT_TRUE(lobby.waitFor([](auto s) { return s["linked"] == "1" && s["unacked"] == "0"; }));
  ASSERT_TRUE(joiner.waitFor([](auto s) { return s["linked"] == "1" && s["awaitAccept"] == "0"; }));
  ASSERT_EQ(lobby.command("launch"), "ok");
}

// The sync checksums both recorded for the last frames both made.
void expectSameChecksums(Machine& a, Machine& b, int frames) {
  auto sa = a.state("play");
  auto sb = b.state("play");
  const int last = std::min(number(sa, "last"), number(sb, "last"));
  const std::string range = std::to_string(last - (frames - 1) * 50) + " " + std::to_string(last);
  const std::string sumsA = a.command("sums " + range);
  const std::string sumsB = b.command("sums " + range);
  EXPECT_EQ(sumsA.rfind("sums " + std::to_string(frames) + " ", 0), 0u) << sumsA;
  EXPECT_EQ(sumsA, sumsB);
  EXPECT_EQ(sa["mismatches"], "0");
  EXPECT_EQ(sb["mismatches"], "0");
}

TEST(CoopTwoProcesses, BothRunTheLevelInStepEachWithTheOthersInput) {
  Machine lobby("100");
  Machine joiner("200");
  ASSERT_TRUE(lobby.ok() && joiner.ok());
  launch(lobby, joiner);
  // The loading wait ends with both players' data exchanged.
  for (Machine* m : {&lobby, &joiner})
    ASSERT_TRUE(m->waitFor([](auto s) { return s["loading"] == "0" && number(s, "frames") > 0; }, 60000, "play"));
  auto start = lobby.state("play");
  const Position start0 = position(start["p0"]);
  // The lobby's player walks forward, the joiner's sideways.
  ASSERT_EQ(lobby.command("move 127 0"), "ok");
  ASSERT_EQ(joiner.command("move 0 127"), "ok");
  for (Machine* m : {&lobby, &joiner})
    ASSERT_TRUE(m->waitFor([](auto s) { return number(s, "frames") >= 2000; }, 120000, "play"));
  expectSameChecksums(lobby, joiner, 2000);
  EXPECT_GE(number(lobby.state("play"), "compared"), 2000);
  // Each machine runs both players' commands: its own and the other's.
  for (Machine* m : {&lobby, &joiner}) {
    auto s = m->state("play");
    EXPECT_EQ(s["cmd0"], "127,0");
    EXPECT_EQ(s["cmd1"], "0,127");
  }

  // Standing still, both machines come to the same place bit for bit.
  ASSERT_EQ(lobby.command("move 0 0"), "ok");
  ASSERT_EQ(joiner.command("move 0 0"), "ok");
  const int stopAt = number(lobby.state("play"), "frames") + 100;
  for (Machine* m : {&lobby, &joiner})
    ASSERT_TRUE(m->waitFor([&](auto s) { return number(s, "frames") >= stopAt; }, 60000, "play"));
  auto endL = lobby.state("play");
  auto endJ = joiner.state("play");
  ASSERT_FALSE(endL["p0"].empty());
  EXPECT_EQ(endL["p0"], endJ["p0"]);
  EXPECT_EQ(endL["cmd1"], "0,0");
  const Position p0 = position(endL["p0"]);
  EXPECT_GT(distance(p0, start0), 64.0f) << "the lobby's player walked";
  EXPECT_GT(std::fabs(p0.v[0] - start0.v[0]), std::fabs(p0.v[1] - start0.v[1])) << "forward, along x";

  // A restart of the lobby's level restarts the joiner's, and both go on
  // in step from the new seed.
  ASSERT_EQ(lobby.command("move 127 0"), "ok");
  ASSERT_EQ(lobby.command("exec fast_restart"), "ok");
  for (Machine* m : {&lobby, &joiner})
    ASSERT_TRUE(m->waitFor([](auto s) { return number(s, "frames") >= 300 && s["loading"] == "0"; }, 60000,
                           "play"));
  expectSameChecksums(lobby, joiner, 300);

  // The joiner's machine dies: after the time-out the lobby's game ends
  // with the peer dropped.
  ASSERT_EQ(lobby.command("set coop_hosttimeout 2000"), "ok");
  joiner.kill();
  EXPECT_TRUE(lobby.waitFor(
      [](auto s) {
        // The built-in English zone translates the key.
        return s["error"].find("COOP_CLIENTDROP") != std::string::npos ||
               s["error"].find("The_other_player_left_the_co-operative_game.") != std::string::npos;
      },
      60000, "play"));
}

// ---------------------------------------------------------------------------
// The soak: the pair through a forwarder that spoils some datagrams
// ---------------------------------------------------------------------------

// Two UDP sockets on 127.0.0.1, one facing each machine; whatever one
// machine sends to its socket goes on to the other machine's router from
// the other socket. Of every hundred datagrams about five are spoiled:
// dropped, sent twice, or held back and sent after the next one.
class Forwarder {
 public:
  // spoilPer300: of every 300 datagrams about this many are dropped, as
  // many sent twice and as many held back (0: none spoiled at random).
  explicit Forwarder(uint32_t seed, uint32_t spoilPer300 = 5) : random_(seed), spoil_(spoilPer300) {
    for (Side& side : sides_) {
      side.fd = socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in sa = loopback(0);
      bind(side.fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
      socklen_t len = sizeof(sa);
      getsockname(side.fd, reinterpret_cast<sockaddr*>(&sa), &len);
      side.port = ntohs(sa.sin_port);
    }
  }
  ~Forwarder() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (Side& side : sides_) close(side.fd);
  }
  // The port machine i sends to, and where its router listens.
  uint16_t port(int i) const { return sides_[i].port; }
  void start(uint16_t router0, uint16_t router1) {
    sides_[0].router = router0;
    sides_[1].router = router1;
    thread_ = std::thread([this] { run(); });
  }
  int spoiled() const { return spoiled_.load(); }
  int forwarded() const { return forwarded_.load(); }
  // Drops the first datagram machine i sends that holds these bytes, and
  // counts the ones that hold them after it.
  void dropFirstWith(int i, const std::string& bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    dropSide_ = i;
    dropBytes_ = bytes;
  }
  int droppedWith() const { return droppedWith_.load(); }
  int forwardedWithAfterDrop() const { return forwardedWith_.load(); }

 private:
  struct Side {
    int fd = -1;
    uint16_t port = 0;
    uint16_t router = 0;
    std::vector<uint8_t> held;
    std::chrono::steady_clock::time_point heldSince;
  };
  static sockaddr_in loopback(uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return sa;
  }
  // From the side 1 - from faces, to the router of that other machine.
  void send(int from, const std::vector<uint8_t>& d) {
    Side& out = sides_[1 - from];
    sockaddr_in sa = loopback(out.router);
    sendto(out.fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
    ++forwarded_;
  }
  void run() {
    std::vector<uint8_t> d(65536);
    while (!stop_) {
      pollfd p[2] = {{sides_[0].fd, POLLIN, 0}, {sides_[1].fd, POLLIN, 0}};
      poll(p, 2, 5);
      for (int i = 0; i < 2; ++i) {
        Side& side = sides_[i];
        // A held datagram goes out late even when nothing follows it.
        if (!side.held.empty() && std::chrono::steady_clock::now() - side.heldSince > std::chrono::milliseconds(20)) {
          send(i, side.held);
          side.held.clear();
        }
        if (!(p[i].revents & POLLIN)) continue;
        const ssize_t n = recv(side.fd, d.data(), d.size(), 0);
        if (n <= 0) continue;
        const std::vector<uint8_t> datagram(d.begin(), d.begin() + n);
        if (holdsDropBytes(i, datagram)) {
          if (droppedWith_.load() == 0) {
            ++droppedWith_;
            continue;
          }
          ++forwardedWith_;
        }
        const uint32_t roll = spoil_ == 0 ? 300 : random_() % 300;
        if (roll < spoil_) {
          ++spoiled_;  // dropped
        } else if (roll < 2 * spoil_) {
          ++spoiled_;  // twice
          send(i, datagram);
          send(i, datagram);
        } else if (roll < 3 * spoil_ && side.held.empty()) {
          ++spoiled_;  // after the next one
          side.held = datagram;
          side.heldSince = std::chrono::steady_clock::now();
        } else {
          send(i, datagram);
          if (!side.held.empty()) {
            send(i, side.held);
            side.held.clear();
          }
        }
      }
    }
  }
  bool holdsDropBytes(int i, const std::vector<uint8_t>& datagram) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (i != dropSide_ || dropBytes_.empty()) return false;
    return std::search(datagram.begin(), datagram.end(), dropBytes_.begin(), dropBytes_.end()) != datagram.end();
  }
  Side sides_[2];
  std::mt19937 random_;
  uint32_t spoil_;
  std::mutex mutex_;
  int dropSide_ = -1;
  std::string dropBytes_;
  std::atomic<int> droppedWith_{0};
  std::atomic<int> forwardedWith_{0};
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> spoiled_{0};
  std::atomic<int> forwarded_{0};
};

// Frames of the soak: a short run by default; Q7_COOP_SOAK_FRAMES asks for
// the long one (20000). The run also ends when its time is spent, so a
// loaded machine makes it shorter, not failed.
int soakFrames() {
  const char* env = std::getenv("Q7_COOP_SOAK_FRAMES");
  const int frames = env ? std::atoi(env) : 0;
  return frames > 0 ? frames : 3000;
}

// Both machines linked through the forwarder and launched onto the level.
void launchThrough(Forwarder& forwarder, Machine& lobby, Machine& joiner) {
  const std::string pa = lobby.line(20000);
  const std::string pb = joiner.line(20000);
  ASSERT_EQ(pa.rfind("port ", 0), 0u) << pa;
  ASSERT_EQ(pb.rfind("port ", 0), 0u) << pb;
  forwarder.start(static_cast<uint16_t>(std::stoi(pa.substr(5))), static_cast<uint16_t>(std::stoi(pb.substr(5))));
  // Each machine knows the other as the forwarder's socket facing it.
  ASSERT_EQ(lobby.command("peer " + std::to_string(forwarder.port(0))), "ok 0");
  ASSERT_EQ(joiner.command("peer " + std::to_string(forwarder.port(1))), "ok 0");
  // The session description names the forwarder too, or the joiner would
  // reach the lobby's router straight and the soak would spoil nothing.
  ASSERT_EQ(lobby.command("advertise " + std::to_string(forwarder.port(1))), "ok");
  ASSERT_EQ(joiner.command("advertise " + std::to_string(forwarder.port(0))), "ok");
  ASSERT_EQ(lobby.command("lobby"), "ok");
  ASSERT_EQ(joiner.command("search 0"), "ok");
  ASSERT_TRUE(lobby.waitFor([](auto s) { return s["linked"] == "1" && s["unacked"] == "0"; }));
  ASSERT_TRUE(joiner.waitFor([](auto s) { return s["linked"] == "1" && s["awaitAccept"] == "0"; }));
  ASSERT_EQ(lobby.command("launch"), "ok");
}

TEST(CoopTwoProcesses, ThroughAForwarderThatSpoilsDatagramsTheyStayInStep) {
  Machine lobby("100");
  Machine joiner("200");
  ASSERT_TRUE(lobby.ok() && joiner.ok());
  Forwarder forwarder(1234);
  launchThrough(forwarder, lobby, joiner);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  ASSERT_EQ(lobby.command("move 127 20"), "ok");
  ASSERT_EQ(joiner.command("move -60 127"), "ok");
  // The loading first, as in the run without the forwarder: a machine
  // still loading the level on a loaded machine may not answer within a
  // reply's time.
  for (Machine* m : {&lobby, &joiner})
    ASSERT_TRUE(m->waitFor([](auto s) { return s["loading"] == "0" && number(s, "frames") > 0; }, 60000, "play"));
  const int frames = soakFrames();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(180);
  int ran = 0;
  std::string last;
  while (std::chrono::steady_clock::now() < until) {
    auto a = lobby.state("play");
    auto b = joiner.state("play");
    // A machine too busy to answer in time answers later; every question
    // here is the same, so a late answer still answers the next.
    if (a.empty() || b.empty()) continue;
    last = "lobby: " + lobby.command("play") + "\njoiner: " + joiner.command("play");
    // A session that ended stops the run: the checks below tell why.
    if (a["pending"] != "-" || a["error"] != "-" || b["pending"] != "-" || b["error"] != "-") break;
    ran = std::min(number(a, "frames"), number(b, "frames"));
    if (ran >= frames) break;
    usleep(100000);
  }
  // However far the time let them go, both came well past the loading.
  ASSERT_GE(ran, std::min(frames, 1000)) << last;
  // The history holds the last 4096 frames; both recorded the same sums,
  // and every frame's checksum was compared on the way.
  expectSameChecksums(lobby, joiner, std::min(ran, 4000));
  for (Machine* m : {&lobby, &joiner}) EXPECT_GE(number(m->state("play"), "compared"), ran);
  std::printf("soak: %d frames in step, %d of %d datagrams spoiled\n", ran, forwarder.spoiled(), forwarder.forwarded());
  // Every frame's input went through the forwarder, and some was spoiled.
  EXPECT_GT(forwarder.forwarded(), ran);
  EXPECT_GT(forwarder.spoiled(), ran / 100);
  for (Machine* m : {&lobby, &joiner}) {
    auto s = m->state("play");
    EXPECT_EQ(s["pending"], "-");
    EXPECT_EQ(s["error"], "-");
  }
}

// The text commands each machine's client queues go with its input frames:
// both machines run them once, at the same frame, as that player's. The
// first of the joiner's packets with its first text is dropped on the way;
// the frame goes again in the next packet until the lobby acknowledges it.
TEST(CoopTwoProcesses, TextCommandsRunOnceOnBothMachinesThoughAPacketIsLost) {
  Machine lobby("100");
  Machine joiner("200");
  ASSERT_TRUE(lobby.ok() && joiner.ok());
  Forwarder forwarder(99, 0);
  launchThrough(forwarder, lobby, joiner);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  for (Machine* m : {&lobby, &joiner})
    ASSERT_TRUE(m->waitFor([](auto s) { return s["loading"] == "0" && number(s, "frames") > 0; }, 60000, "play"));
  forwarder.dropFirstWith(1, std::string("n 1", 4));
  for (const char* text : {"n 1", "n 2", "n 3"}) ASSERT_EQ(joiner.command(std::string("say ") + text), "ok");
  ASSERT_EQ(lobby.command("say n 4"), "ok");

  auto ran = [](int local, int peer) {
    return [=](auto s) { return number(s, "localTexts") >= local && number(s, "peerTexts") >= peer; };
  };
  ASSERT_TRUE(joiner.waitFor(ran(3, 1), 60000, "play")) << joiner.command("play");
  ASSERT_TRUE(lobby.waitFor(ran(1, 3), 60000, "play")) << lobby.command("play");
  EXPECT_EQ(forwarder.droppedWith(), 1);
  EXPECT_GE(forwarder.forwardedWithAfterDrop(), 1) << "the frame went again";

  // Long past the frames that carried them (each frame entry is reused
  // only once the peer acknowledged it), every text ran once on each
  // machine, the lobby's player's and the joiner's in their order.
  const int until = number(joiner.state("play"), "frames") + 60;
  for (Machine* m : {&lobby, &joiner})
    ASSERT_TRUE(m->waitFor([&](auto s) { return number(s, "frames") >= until; }, 60000, "play"));
  auto l = lobby.state("play");
  auto j = joiner.state("play");
  EXPECT_EQ(number(l, "localTexts"), 1);
  EXPECT_EQ(number(l, "peerTexts"), 3);
  EXPECT_EQ(number(j, "localTexts"), 3);
  EXPECT_EQ(number(j, "peerTexts"), 1);
  for (auto* s : {&l, &j}) {
    EXPECT_EQ((*s)["text0"], "n_4");
    EXPECT_EQ((*s)["text1"], "n_3");
    EXPECT_EQ((*s)["queued"], "0");
    // A frame entry unacknowledged when its turn came again would have
    // ended the session.
    EXPECT_EQ((*s)["pending"], "-");
    EXPECT_EQ((*s)["error"], "-");
    EXPECT_EQ((*s)["mismatches"], "0");
  }
}

}  // namespace
