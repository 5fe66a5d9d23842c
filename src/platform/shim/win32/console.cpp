#include "platform/shim/win32/console.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace {

// The reader waits for input and for its wake-up together, and so sleeps
// until one comes. Only when the wake-up could not be made does it look at
// its stop flag this often instead.
constexpr int READER_POLL_MS = 20;

struct ConsoleState {
  std::mutex lock;
  std::deque<std::string> lines;
  std::thread reader;
  std::atomic<bool> stop{false};
  std::atomic<bool> reading{false};
  std::atomic<bool> inputEnded{false};
  std::atomic<ShimConsoleSink> sink{nullptr};
  // Made readable to end the reader's wait (-1: none, the reader polls).
  int wakeFd = -1;
  // A process that returns from main with the reader running (a refused
  // start) stops it here rather than end on a joinable thread.
  ~ConsoleState() { stopReader(); }

  void stopReader() {
    stop.store(true);
    if (wakeFd >= 0) {
      const uint64_t one = 1;
      [[maybe_unused]] const ssize_t n = write(wakeFd, &one, sizeof(one));
    }
    if (reader.joinable()) reader.join();
    if (wakeFd >= 0) close(wakeFd);
    wakeFd = -1;
  }
};
ConsoleState g_con;

// Set from the signal handler: lock-free flags only.
volatile sig_atomic_t g_signalled = 0;
// The stop signal that arrived first, which ends the process should its
// grace period run out.
volatile sig_atomic_t g_stopSignal = 0;
volatile sig_atomic_t g_stopGraceSeconds = SHIM_CONSOLE_STOP_GRACE_SECONDS;

void onStopSignal(int sig) {
  if (!g_signalled) {
    g_stopSignal = sig;
    alarm(static_cast<unsigned>(g_stopGraceSeconds));
  }
  g_signalled = 1;
}

// The grace period after a stop signal is over and the process still runs:
// whatever holds the quit up, the signal now ends the process the default
// way. Only async-signal-safe calls here.
void onStopGraceOver(int) {
  static const char message[] = "The program did not quit in time after a stop signal; ending it.\n";
  [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, message, sizeof(message) - 1);
  const int sig = g_stopSignal ? static_cast<int>(g_stopSignal) : SIGTERM;
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, sig);
  pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(sig);
  _exit(128 + sig);
}

void readerMain(int fd, int wakeFd) {
  std::string partial;
  char buf[512];
  while (!g_con.stop.load()) {
    pollfd p[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    int r = wakeFd >= 0 ? poll(p, 2, -1) : poll(p, 1, READER_POLL_MS);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (r == 0 || p[0].revents == 0) continue;  // a wake-up: the loop looks at the stop flag
    ssize_t n = read(fd, buf, sizeof(buf));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // end of input
    for (ssize_t i = 0; i < n; ++i) {
      char c = buf[i];
      if (c == '\n') {
        if (!partial.empty() && partial.back() == '\r') partial.pop_back();
        std::lock_guard<std::mutex> lk(g_con.lock);
        g_con.lines.push_back(std::move(partial));
        partial.clear();
      } else if (partial.size() < SHIM_CONSOLE_LINE_MAX) {
        partial.push_back(c);
      }
    }
  }
  if (!g_con.stop.load()) {
    // A last line without its line feed still counts.
    if (!partial.empty()) {
      std::lock_guard<std::mutex> lk(g_con.lock);
      g_con.lines.push_back(std::move(partial));
    }
    g_con.inputEnded.store(true);
  }
}

}  // namespace

void ShimConsole_StartInput(int fd) {
  if (g_con.reading.exchange(true)) return;
  g_con.stop.store(false);
  g_con.inputEnded.store(false);
  g_con.wakeFd = eventfd(0, EFD_CLOEXEC);
  g_con.reader = std::thread(readerMain, fd, g_con.wakeFd);
}

void ShimConsole_StopInput() {
  g_con.stopReader();
  g_con.reading.store(false);
  std::lock_guard<std::mutex> lk(g_con.lock);
  g_con.lines.clear();
  g_con.inputEnded.store(false);
  alarm(0);
  g_signalled = 0;
  g_stopSignal = 0;
}

bool ShimConsole_IsReading() { return g_con.reading.load(); }

bool ShimConsole_TakeLine(char* out, size_t size) {
  std::lock_guard<std::mutex> lk(g_con.lock);
  if (g_con.lines.empty() || size == 0) return false;
  const std::string& line = g_con.lines.front();
  size_t n = std::min(line.size(), size - 1);
  std::memcpy(out, line.data(), n);
  out[n] = '\0';
  g_con.lines.pop_front();
  return true;
}

bool ShimConsole_IsClosed() {
  if (g_signalled) return true;
  if (!g_con.inputEnded.load()) return false;
  std::lock_guard<std::mutex> lk(g_con.lock);
  return g_con.lines.empty();
}

void ShimConsole_InstallSignalHandlers() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof(sa));
  sa.sa_handler = onStopSignal;
  // The first signal asks for the orderly quit; a second one ends the
  // process the usual way, should the quit never come.
  sa.sa_flags = SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  struct sigaction over;
  std::memset(&over, 0, sizeof(over));
  over.sa_handler = onStopGraceOver;
  sigemptyset(&over.sa_mask);
  sigaction(SIGALRM, &over, nullptr);
}

void ShimConsole_SetStopGraceSecondsForTest(unsigned seconds) {
  g_stopGraceSeconds = static_cast<sig_atomic_t>(seconds ? seconds : 1);
}

bool ShimConsole_IsInterrupted() { return g_signalled != 0; }

void ShimConsole_SimulateClose() { g_signalled = 1; }

void ShimConsole_Write(const char* text) {
  if (ShimConsoleSink s = g_con.sink.load()) {
    s(text);
    return;
  }
  std::fputs(text, stdout);
  std::fflush(stdout);
}

void ShimConsole_SetOutputSinkForTest(ShimConsoleSink sink) { g_con.sink.store(sink); }
