// The record a subsystem's stand-in keeps of the calls it received, one per
// subsystem: each call's name and its arguments as text, oldest first, at
// most `capacity` of them (the oldest go first). Recording is off until a
// test turns it on, so that the running engine pays one flag test per call.
// Thread-safe.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

struct StandInCall {
  std::string name;
  std::string args;  // the arguments, blank-separated; empty for none
};

class StandInRecorder {
 public:
  explicit StandInRecorder(size_t capacity = 4096) : capacity_(capacity) {}
  StandInRecorder(const StandInRecorder&) = delete;
  StandInRecorder& operator=(const StandInRecorder&) = delete;

  bool enabled() const { return enabled_.load(std::memory_order_relaxed); }
  void enable(bool on) { enabled_.store(on, std::memory_order_relaxed); }
  // Records a call; args is printf-formatted (null: no arguments).
  void record(const char* name, const char* fmt = nullptr, ...) __attribute__((format(printf, 3, 4)));
  std::vector<StandInCall> calls() const;
  // The calls as "name args" (or "name"), oldest first.
  std::vector<std::string> lines() const;
  // The names alone, oldest first.
  std::vector<std::string> names() const;
  void clear();

 private:
  size_t capacity_;
  std::atomic<bool> enabled_{false};
  mutable std::mutex lock_;
  std::vector<StandInCall> calls_;
};
