#include "core/standin_recorder.h"

#include <cstdarg>
#include <cstdio>

void StandInRecorder::record(const char* name, const char* fmt, ...) {
  if (!enabled()) return;
  StandInCall call;
  call.name = name ? name : "";
  if (fmt) {
    char text[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    call.args = text;
  }
  std::lock_guard<std::mutex> hold(lock_);
  if (capacity_ && calls_.size() >= capacity_) calls_.erase(calls_.begin());
  calls_.push_back(std::move(call));
}

std::vector<StandInCall> StandInRecorder::calls() const {
  std::lock_guard<std::mutex> hold(lock_);
  return calls_;
}

std::vector<std::string> StandInRecorder::lines() const {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<std::string> out;
  out.reserve(calls_.size());
  for (const StandInCall& c : calls_) out.push_back(c.args.empty() ? c.name : c.name + " " + c.args);
  return out;
}

std::vector<std::string> StandInRecorder::names() const {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<std::string> out;
  out.reserve(calls_.size());
  for (const StandInCall& c : calls_) out.push_back(c.name);
  return out;
}

void StandInRecorder::clear() {
  std::lock_guard<std::mutex> hold(lock_);
  calls_.clear();
}
