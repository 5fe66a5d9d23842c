// Loopback sockets for network tests: a UDP socket on 127.0.0.1 that sends
// and waits for datagrams, and the datagram form the network layer sends
// (body + checksum, high byte first).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "net/net.h"

class TestUdpSocket {
 public:
  // port 0: any free port.
  explicit TestUdpSocket(uint16_t port = 0) {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sa = loopback(port);
    ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0;
    socklen_t len = sizeof(sa);
    if (ok_ && getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) == 0) port_ = ntohs(sa.sin_port);
  }
  ~TestUdpSocket() {
    if (fd_ >= 0) close(fd_);
  }
  TestUdpSocket(const TestUdpSocket&) = delete;
  TestUdpSocket& operator=(const TestUdpSocket&) = delete;

  bool ok() const { return ok_; }
  uint16_t port() const { return port_; }

  bool sendTo(uint16_t port, const std::vector<uint8_t>& bytes) const {
    sockaddr_in sa = loopback(port);
    return sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) ==
           static_cast<ssize_t>(bytes.size());
  }
  // The next datagram within timeoutMs (empty and false when none came);
  // *fromPort its sender's port.
  bool receive(std::vector<uint8_t>* out, int timeoutMs = 1000, uint16_t* fromPort = nullptr) const {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) != 1) return false;
    out->resize(65536);
    sockaddr_in sa{};
    socklen_t len = sizeof(sa);
    const ssize_t n = recvfrom(fd_, out->data(), out->size(), 0, reinterpret_cast<sockaddr*>(&sa), &len);
    if (n < 0) return false;
    out->resize(static_cast<size_t>(n));
    if (fromPort) *fromPort = ntohs(sa.sin_port);
    return true;
  }

  static sockaddr_in loopback(uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return sa;
  }

 private:
  int fd_ = -1;
  bool ok_ = false;
  uint16_t port_ = 0;
};

// The first port from `from` on that begins a run of `count` ports all free
// on 127.0.0.1 (each one bound and given back), or 0 when none is. Tests
// that need fixed ports take their run here, so that they pass beside a
// running engine or another program holding the usual ports.
inline uint16_t TestFreePortRun(int32_t count, uint16_t from) {
  for (uint32_t base = from; base + static_cast<uint32_t>(count) <= 65535; ++base) {
    int32_t free = 0;
    while (free < count) {
      TestUdpSocket probe(static_cast<uint16_t>(base + static_cast<uint32_t>(free)));
      if (!probe.ok()) break;
      ++free;
    }
    if (free == count) return static_cast<uint16_t>(base);
    base += static_cast<uint32_t>(free);  // the taken port ends every run through it
  }
  return 0;
}

// body + its checksum, high byte first.
inline std::vector<uint8_t> TestDatagram(const std::vector<uint8_t>& body) {
  std::vector<uint8_t> d = body;
  const uint16_t sum = NET_Checksum(body.data(), static_cast<int32_t>(body.size()));
  d.push_back(static_cast<uint8_t>(sum >> 8));
  d.push_back(static_cast<uint8_t>(sum & 0xFF));
  return d;
}
