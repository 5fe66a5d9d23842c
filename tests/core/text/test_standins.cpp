// Test stand-ins for the few platform and core services the text and command
// modules use: the error path, critical sections and thread identity, the
// scratch stack and memory files. The engine's own versions reach the
// renderer, menus and client and so link only with the whole engine; these
// keep the tests of these modules self-contained. Only the behaviour the
// modules rely on is reproduced: Com_Error formats and unwinds, sections are
// recursive locks, the scratch stack is a bump allocator, a memory file is a
// plain byte stream.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/error.h"
#include "core/memory/memfile.h"
#include "core/memory/scratch_stack.h"
#include "platform/win/sys_threads.h"

namespace {
char g_standinErrorText[ERROR_TEXT_SIZE];
}

void Com_Error(int32_t code, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(g_standinErrorText, sizeof(g_standinErrorText), fmt, args);
  va_end(args);
  throw ComErrorUnwind{code};
}

const char* Com_GetErrorText() { return g_standinErrorText; }

void Com_ResetErrorState() { g_standinErrorText[0] = 0; }

void Sys_Error(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::vfprintf(stderr, fmt, args);
  va_end(args);
  std::fputc('\n', stderr);
  std::abort();
}

// ---------------------------------------------------------------------------
// Critical sections and thread identity
// ---------------------------------------------------------------------------

namespace {
std::recursive_mutex g_standinSections[CRITSECT_COUNT];
std::thread::id g_standinMainThread;
}  // namespace

void Sys_InitCriticalSections() {}
void Sys_EnterCriticalSection(int32_t number) { g_standinSections[number].lock(); }
void Sys_LeaveCriticalSection(int32_t number) { g_standinSections[number].unlock(); }
bool Sys_TryEnterCriticalSection(int32_t number) { return g_standinSections[number].try_lock(); }
void Sys_InitMainThread() { g_standinMainThread = std::this_thread::get_id(); }
bool Sys_IsMainThread() { return std::this_thread::get_id() == g_standinMainThread; }
bool Sys_IsRenderThread() { return false; }
bool Sys_IsServerThread() { return false; }
bool Sys_IsDatabaseThread() { return false; }

// ---------------------------------------------------------------------------
// Scratch stack: one end, enough for the tests' nested "exec" blocks
// ---------------------------------------------------------------------------

namespace {
alignas(16) uint8_t g_standinScratch[SCRATCH_STACK_SIZE];
uint64_t g_standinScratchTop;
}  // namespace

void ScratchStack_Init() { g_standinScratchTop = 0; }
void ScratchStack_Alloc(ScratchStackBlock* block, uint64_t size) {
  size = (size + SCRATCH_STACK_GRANULARITY - 1) & ~(SCRATCH_STACK_GRANULARITY - 1);
  if (g_standinScratchTop + size > SCRATCH_STACK_SIZE) Sys_Error("scratch stack stand-in exhausted");
  block->offset = g_standinScratchTop;
  block->size = size;
  g_standinScratchTop += size;
}
void* ScratchStack_GetPtr(const ScratchStackBlock* block) { return g_standinScratch + block->offset; }
void ScratchStack_Free(ScratchStackBlock* block) {
  if (!block->size) return;
  g_standinScratchTop = block->offset;
  block->size = 0;
}
uint64_t ScratchStack_GetTop() { return g_standinScratchTop; }

// ---------------------------------------------------------------------------
// Memory files: an uncompressed byte stream, strings stored with their zero
// ---------------------------------------------------------------------------

namespace {
char g_standinMemString[8192];
}  // namespace

void MemFile_InitForWriting(MemFile* file, uint64_t size, void* buffer, bool, bool) {
  *file = {};
  file->buffer = static_cast<uint8_t*>(buffer);
  file->capacity = size;
  file->size = size;
}
void MemFile_StartSegment(MemFile* file, int32_t index) {
  if (index < 0) file->size = file->position;
}
void MemFile_InitForReading(MemFile* file, uint64_t size, void* buffer, bool) {
  *file = {};
  file->buffer = static_cast<uint8_t*>(buffer);
  file->size = size;
}
void MemFile_MoveToSegment(MemFile*, int32_t) {}
void MemFile_WriteData(MemFile* file, int32_t count, const void* bytes) {
  if (file->position + static_cast<uint64_t>(count) > file->capacity) Sys_Error("memory file stand-in full");
  std::memcpy(file->buffer + file->position, bytes, static_cast<size_t>(count));
  file->position += static_cast<uint64_t>(count);
}
void MemFile_ReadData(MemFile* file, int32_t count, void* bytes) {
  if (file->position + static_cast<uint64_t>(count) > file->size)
    Com_Error(ERR_DROP, "Trying to read corrupted file");
  std::memcpy(bytes, file->buffer + file->position, static_cast<size_t>(count));
  file->position += static_cast<uint64_t>(count);
}
void MemFile_WriteString(MemFile* file, const char* text) {
  MemFile_WriteData(file, static_cast<int32_t>(std::strlen(text) + 1), text);
}
const char* MemFile_ReadString(MemFile* file) {
  size_t length = 0;
  for (; length < sizeof(g_standinMemString) - 1; ++length) {
    MemFile_ReadData(file, 1, &g_standinMemString[length]);
    if (!g_standinMemString[length]) break;
  }
  g_standinMemString[length] = 0;
  return g_standinMemString;
}
