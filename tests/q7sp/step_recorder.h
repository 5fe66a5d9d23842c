// Records the steps the application's tables run, as "table/step", for the
// tests of their order: the names are those of the rules' steps, so what
// the test expects holds whichever implementation a subsystem has.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "q7sp/steps.h"

class StepRecorder {
 public:
  StepRecorder() {
    current() = this;
    Com_SetStepTrace(trace);
  }
  ~StepRecorder() {
    Com_SetStepTrace(nullptr);
    current() = nullptr;
  }
  StepRecorder(const StepRecorder&) = delete;
  StepRecorder& operator=(const StepRecorder&) = delete;

  // The steps of one table, in the order they ran.
  std::vector<std::string> of(const std::string& table) const {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<std::string> steps;
    for (const Entry& e : entries_)
      if (e.table == table) steps.push_back(e.step);
    return steps;
  }
  // Every step, as "table/step".
  std::vector<std::string> all() const {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<std::string> steps;
    for (const Entry& e : entries_) steps.push_back(e.table + "/" + e.step);
    return steps;
  }
  bool ran(const std::string& table, const std::string& step) const {
    for (const std::string& s : of(table))
      if (s == step) return true;
    return false;
  }
  void clear() {
    std::lock_guard<std::mutex> hold(lock_);
    entries_.clear();
  }

 private:
  struct Entry {
    std::string table;
    std::string step;
  };
  static StepRecorder*& current() {
    static StepRecorder* recorder = nullptr;
    return recorder;
  }
  static void trace(const char* table, const char* step) {
    StepRecorder* r = current();
    if (!r) return;
    std::lock_guard<std::mutex> hold(r->lock_);
    r->entries_.push_back({table, step});
  }
  mutable std::mutex lock_;
  std::vector<Entry> entries_;
};
