// The process's database thread for fuzz targets that load zones, one for
// every input as in the engine: the fatal paths take locks for good on the
// thread that fails, which only that thread may take again.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/win/sys_threads.h"

class FuzzDatabaseThread {
 public:
  static FuzzDatabaseThread& get() {
    static FuzzDatabaseThread* thread = new FuzzDatabaseThread;  // lives as long as the process
    return *thread;
  }
  // Runs the job on the database thread and waits for its end.
  void run(const std::function<void()>& job) {
    std::unique_lock<std::mutex> lock(mutex_);
    job_ = &job;
    done_ = false;
    wake_.notify_all();
    wake_.wait(lock, [this] { return done_; });
  }

 private:
  FuzzDatabaseThread() {
    std::thread([this] { Sys_RunAsThreadSlot(THREAD_CONTEXT_DATABASE, [this] { serve(); }); }).detach();
  }
  [[noreturn]] void serve() {
    for (;;) {
      const std::function<void()>* job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return job_ != nullptr; });
        job = job_;
      }
      (*job)();
      std::lock_guard<std::mutex> lock(mutex_);
      job_ = nullptr;
      done_ = true;
      wake_.notify_all();
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  const std::function<void()>* job_ = nullptr;
  bool done_ = false;
};
