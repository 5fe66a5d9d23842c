// Provisional thread layer: numbered recursive locks and main-thread identity.
#include "platform/win/sys_threads.h"

#include <mutex>
#include <thread>

namespace {
std::recursive_mutex g_sections[CRITSECT_COUNT];
std::thread::id g_mainThread;
}  // namespace

void Sys_InitCriticalSections() {}
void Sys_EnterCriticalSection(int32_t n) { g_sections[n].lock(); }
void Sys_LeaveCriticalSection(int32_t n) { g_sections[n].unlock(); }
bool Sys_TryEnterCriticalSection(int32_t n) { return g_sections[n].try_lock(); }
void Sys_InitMainThread() { g_mainThread = std::this_thread::get_id(); }
bool Sys_IsMainThread() { return std::this_thread::get_id() == g_mainThread; }
bool Sys_IsRenderThread() { return false; }
bool Sys_IsServerThread() { return false; }
bool Sys_IsDatabaseThread() { return false; }
