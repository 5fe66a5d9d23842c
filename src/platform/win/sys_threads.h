// Thread slots, critical sections and thread identity.
#pragma once

#include <cstdint>

// Number of numbered critical sections shared by all threads.
inline constexpr int32_t CRITSECT_COUNT = 154;

void Sys_InitCriticalSections();
void Sys_EnterCriticalSection(int32_t number);
void Sys_LeaveCriticalSection(int32_t number);
bool Sys_TryEnterCriticalSection(int32_t number);

void Sys_InitMainThread();
bool Sys_IsMainThread();
bool Sys_IsRenderThread();
bool Sys_IsServerThread();
bool Sys_IsDatabaseThread();
