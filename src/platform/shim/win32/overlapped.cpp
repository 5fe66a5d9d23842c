#include "platform/shim/win32/overlapped.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/shim/win32/event.h"
#include "platform/shim/win32/paths.h"

// A handle is shared by its owner and by the reads in flight on it: the
// descriptor closes when the last of them lets go, so closing a handle under
// a pending read never hands the read a descriptor number reused by another
// file.
struct ShimFile {
  int fd = -1;
  std::atomic<int32_t> refs{1};
};

namespace {

void release(ShimFile* file) {
  if (file->refs.fetch_sub(1) == 1) {
    close(file->fd);
    delete file;
  }
}

// The completions waiting for one issuing thread.
struct ApcQueue {
  std::mutex lock;
  std::condition_variable queued;
  struct Item {
    ShimReadCompletion routine;
    void* context;
    uint32_t error;
    uint32_t bytes;
  };
  std::deque<Item> items;
  // Reads issued by the thread whose completion has not run yet.
  std::atomic<uint32_t> inFlight{0};
};

struct Request {
  ShimFile* file;
  void* buffer;
  uint32_t size;
  uint64_t offset;
  ShimReadCompletion routine;
  void* context;
  std::shared_ptr<ApcQueue> issuer;
};

// The reader thread and its queue. The thread starts with the first read
// and runs until the process ends (it only ever waits on the queue).
struct Reader {
  std::mutex lock;
  std::condition_variable wake;
  // Synchronous reads wait on it while reads are held.
  std::condition_variable released;
  std::deque<Request> requests;
  bool started = false;
  bool hold = false;
  // Test faults.
  uint32_t failSkip = 0;
  uint32_t failCount = 0;
  uint32_t failError = 0;
  ShimFileReadRecord last{};
};
Reader& reader() {
  static Reader* r = new Reader;  // never destroyed: the thread outlives main
  return *r;
}

// The calling thread's queue; reads in flight keep it alive after the
// thread is gone.
std::shared_ptr<ApcQueue>& threadQueue() {
  thread_local std::shared_ptr<ApcQueue> queue = std::make_shared<ApcQueue>();
  return queue;
}

// A positioned read of the whole request (short only at the end of the file).
void perform(const Request& q, uint32_t* error, uint32_t* bytes) {
  uint64_t done = 0;
  while (done < q.size) {
    const ssize_t got = pread(q.file->fd, static_cast<uint8_t*>(q.buffer) + done, q.size - done,
                              static_cast<off_t>(q.offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      *error = SHIM_ERROR_SYSTEM_BASE + static_cast<uint32_t>(errno);
      *bytes = 0;
      return;
    }
    if (got == 0) break;
    done += static_cast<uint64_t>(got);
  }
  if (done == 0 && q.size != 0) {
    *error = SHIM_ERROR_HANDLE_EOF;
    *bytes = 0;
    return;
  }
  *error = 0;
  *bytes = static_cast<uint32_t>(done);
}

// Counts a read the system is about to perform (under the reader's lock);
// true when a test fault fails it instead, with the fault's error code.
bool countRead(Reader& r, uint64_t offset, uint32_t size, uint32_t* failError) {
  r.last = ShimFileReadRecord{offset, size, r.last.count + 1};
  if (!r.failCount) return false;
  if (r.failSkip) {
    --r.failSkip;
    return false;
  }
  --r.failCount;
  *failError = r.failError;
  return true;
}

void readerLoop() {
  Reader& r = reader();
  for (;;) {
    Request q;
    bool fail = false;
    uint32_t failError = 0;
    {
      std::unique_lock<std::mutex> lk(r.lock);
      r.wake.wait(lk, [&] { return !r.hold && !r.requests.empty(); });
      q = std::move(r.requests.front());
      r.requests.pop_front();
      fail = countRead(r, q.offset, q.size, &failError);
    }
    uint32_t error = failError;
    uint32_t bytes = 0;
    if (!fail) perform(q, &error, &bytes);
    release(q.file);
    {
      std::lock_guard<std::mutex> lk(q.issuer->lock);
      q.issuer->items.push_back({q.routine, q.context, error, bytes});
    }
    q.issuer->queued.notify_all();
  }
}

// Runs what is queued for the calling thread; true when anything ran.
bool runCompletions(ApcQueue& queue, std::unique_lock<std::mutex>& lk) {
  if (queue.items.empty()) return false;
  std::deque<ApcQueue::Item> ready;
  ready.swap(queue.items);
  lk.unlock();
  for (const ApcQueue::Item& item : ready) {
    item.routine(item.error, item.bytes, item.context);
    queue.inFlight.fetch_sub(1, std::memory_order_relaxed);
  }
  lk.lock();
  return true;
}

}  // namespace

ShimFile* ShimFile_OpenRead(const char* path) {
  char native[4096];
  if (!path || !ShimPath_ToNative(path, native, sizeof(native))) return SHIM_INVALID_FILE;
  const int fd = open(native, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return SHIM_INVALID_FILE;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return SHIM_INVALID_FILE;
  }
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  auto* file = new ShimFile;
  file->fd = fd;
  return file;
}

void ShimFile_Close(ShimFile* file) {
  if (!file || file == SHIM_INVALID_FILE) return;
  release(file);
}

int ShimFile_Descriptor(const ShimFile* file) {
  if (!file || file == SHIM_INVALID_FILE) return -1;
  return file->fd;
}

bool ShimFile_ReadEx(ShimFile* file, void* buffer, uint32_t size, uint64_t offset, ShimReadCompletion completion,
                     void* context) {
  if (!file || file == SHIM_INVALID_FILE || !completion) return false;
  Reader& r = reader();
  file->refs.fetch_add(1);
  threadQueue()->inFlight.fetch_add(1, std::memory_order_relaxed);
  {
    std::lock_guard<std::mutex> lk(r.lock);
    if (!r.started) {
      std::thread(readerLoop).detach();
      r.started = true;
    }
    r.requests.push_back({file, buffer, size, offset, completion, context, threadQueue()});
  }
  r.wake.notify_one();
  return true;
}

bool ShimFile_Read(ShimFile* file, void* buffer, uint32_t size, uint64_t offset, uint32_t* errorCode,
                   uint32_t* bytesTransferred) {
  if (!file || file == SHIM_INVALID_FILE) return false;
  Reader& r = reader();
  uint32_t error = 0;
  bool fail = false;
  {
    std::unique_lock<std::mutex> lk(r.lock);
    r.released.wait(lk, [&] { return !r.hold; });
    fail = countRead(r, offset, size, &error);
  }
  uint32_t bytes = 0;
  if (!fail) perform(Request{file, buffer, size, offset, nullptr, nullptr, nullptr}, &error, &bytes);
  *errorCode = error;
  *bytesTransferred = bytes;
  return true;
}

bool ShimFile_HasReadsInFlight() { return threadQueue()->inFlight.load(std::memory_order_relaxed) != 0; }

uint32_t ShimThread_SleepEx(uint32_t ms, bool alertable) {
  if (!alertable) {
    if (ms == SHIM_INFINITE) {
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return SHIM_WAIT_TIMEOUT;
  }
  ApcQueue& queue = *threadQueue();
  std::unique_lock<std::mutex> lk(queue.lock);
  auto ready = [&] { return !queue.items.empty(); };
  if (ms == SHIM_INFINITE)
    queue.queued.wait(lk, ready);
  else
    queue.queued.wait_for(lk, std::chrono::milliseconds(ms), ready);
  return runCompletions(queue, lk) ? SHIM_WAIT_IO_COMPLETION : SHIM_WAIT_TIMEOUT;
}

void ShimFile_HoldReadsForTest(bool hold) {
  Reader& r = reader();
  {
    std::lock_guard<std::mutex> lk(r.lock);
    r.hold = hold;
  }
  r.wake.notify_all();
  r.released.notify_all();
}

void ShimFile_FailReadsForTest(uint32_t skip, uint32_t count, uint32_t errorCode) {
  Reader& r = reader();
  std::lock_guard<std::mutex> lk(r.lock);
  r.failSkip = skip;
  r.failCount = count;
  r.failError = errorCode;
}

ShimFileReadRecord ShimFile_LastReadForTest() {
  Reader& r = reader();
  std::lock_guard<std::mutex> lk(r.lock);
  return r.last;
}
