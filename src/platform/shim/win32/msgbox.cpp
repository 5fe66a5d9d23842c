/*
 * Answers each box from a queue of scripted results, or with the caller's default once that is
 * empty, and adds it to a history. One lock guards all of it and is held while printing, so boxes
 * from several threads print whole and in history order.
 */
#include "platform/shim/win32/msgbox.h"

#include <cstdio>
#include <deque>
#include <mutex>

namespace {
struct MsgBoxState {
  std::mutex lock;
  std::deque<int32_t> script;
  std::vector<ShimMsgBoxRecord> history;
  bool quiet = false;
};
MsgBoxState g_boxes;
}  // namespace

int32_t ShimMsgBox_Show(const char* text, const char* title, uint32_t flags, int32_t defaultResult) {
  std::lock_guard<std::mutex> lk(g_boxes.lock);
  int32_t result = defaultResult;
  if (!g_boxes.script.empty()) {
    result = g_boxes.script.front();
    g_boxes.script.pop_front();
  }
  if (!g_boxes.quiet) {
    std::fprintf(stderr, "[%s]\n%s\n", title ? title : "", text ? text : "");
    std::fflush(stderr);
  }
  // Recorded even when quiet, with the answer given; a std::string cannot be built from null.
  g_boxes.history.push_back({text ? text : "", title ? title : "", flags, result});
  return result;
}

void ShimMsgBox_ScriptAnswer(int32_t result) {
  std::lock_guard<std::mutex> lk(g_boxes.lock);
  g_boxes.script.push_back(result);
}
void ShimMsgBox_ClearScript() {
  std::lock_guard<std::mutex> lk(g_boxes.lock);
  g_boxes.script.clear();
}
std::vector<ShimMsgBoxRecord> ShimMsgBox_History() {
  std::lock_guard<std::mutex> lk(g_boxes.lock);
  // Returns a copy, which later boxes do not change.
  return g_boxes.history;
}
void ShimMsgBox_ClearHistory() {
  std::lock_guard<std::mutex> lk(g_boxes.lock);
  g_boxes.history.clear();
}
void ShimMsgBox_SetQuiet(bool quiet) {
  std::lock_guard<std::mutex> lk(g_boxes.lock);
  g_boxes.quiet = quiet;
}
