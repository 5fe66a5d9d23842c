// Stand-ins for what the memory module calls beside it, so that its tests
// (and its fuzz target) run the module alone: the engine's real error path,
// thread layer, renderer and script strings reach into nearly every
// subsystem. Each keeps the contract the module relies on:
//  - Com_Error formats the text and unwinds with ComErrorUnwind;
//  - Sys_Error and Sys_OutOfMemError print their message on standard error
//    and end the process (death tests read it there);
//  - Sys_RunAsThreadSlot runs a function on a fresh thread that counts as
//    that thread slot;
//  - script strings are texts in one arena, numbered by their 16-byte unit.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <thread>
#include <unordered_map>

#include "core/error.h"
#include "core/files/fs.h"
#include "core/print.h"
#include "core/text/com_string.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"
#include "renderer/r_public.h"
#include "script/scr_stringlist.h"

namespace {

// Shared by all threads and overwritten by the next Com_Error, so the text must be read or copied
// before then.
char g_errorText[ERROR_TEXT_SIZE];
PrintSink g_sink;
// A default id matches no running thread, so Sys_IsMainThread is false everywhere until
// Sys_InitMainThread is called.
std::thread::id g_mainThread;
// One value per thread; it stays -1 unless Sys_RunAsThreadSlot started the thread.
thread_local int32_t t_slot = -1;
uint64_t g_rangeTotal;

// Strings start on multiples of this size, so a string's number is its arena offset divided by 16:
// offset 48 is string 3.
constexpr uint32_t STRING_UNIT = 16;
char g_stringArena[1 << 20];
uint32_t g_stringArenaUsed = STRING_UNIT;  // unit 0 is no string
std::unordered_map<std::string, ScrString> g_stringByText;
// The user bits that hold each string, next to the reference counts below.
std::unordered_map<ScrString, uint32_t> g_stringUsers;
std::unordered_map<ScrString, uint32_t> g_stringRefs;

// Text that does not fit the buffer is cut. Without a sink it goes to standard output.
void emit(int32_t channel, const char* fmt, va_list ap) {
  char text[MAXPRINTMSG];
  std::vsnprintf(text, sizeof(text), fmt, ap);
  if (g_sink)
    g_sink(channel, text);
  else
    std::fputs(text, stdout);
}

}  // namespace

// ---- error path and printing ---------------------------------------------------------

void Com_Error(int32_t code, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(g_errorText, sizeof(g_errorText), fmt, ap);
  va_end(ap);
  // The exception carries just the code, so the text must already be in the shared buffer.
  throw ComErrorUnwind{code};
}

const char* Com_GetErrorText() { return g_errorText; }

void Sys_Error(const char* fmt, ...) {
  char text[ERROR_TEXT_SIZE];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  std::fprintf(stderr, "Sys_Error: %s\n", text);
  // A death test needs a non-zero exit status as well as the message.
  std::exit(1);
}

void Sys_OutOfMemError(int32_t code) {
  std::fprintf(stderr, "WIN_OUT_OF_MEM_BODY (%d)\n", code);
  std::exit(-1);
}

// A variadic function cannot pass its arguments on to another one directly, so each generated
// function hands emit a va_list.
#define Q7_STANDIN_PRINT(name)                  \
  void name(int32_t channel, const char* fmt, ...) { \
    va_list ap;                                 \
    va_start(ap, fmt);                          \
    emit(channel, fmt, ap);                     \
    va_end(ap);                                 \
  }
Q7_STANDIN_PRINT(Com_Printf)
Q7_STANDIN_PRINT(Com_PrintWarning)
Q7_STANDIN_PRINT(Com_PrintError)
Q7_STANDIN_PRINT(Com_DPrintf)
#undef Q7_STANDIN_PRINT

void Com_SetPrintSink(PrintSink sink) { g_sink = sink; }

// ---- threads ----------------------------------------------------------------------------

void Sys_InitMainThread() { g_mainThread = std::this_thread::get_id(); }
bool Sys_IsMainThread() { return std::this_thread::get_id() == g_mainThread; }
bool Sys_IsRenderThread() { return t_slot == THREAD_CONTEXT_BACKEND; }
bool Sys_IsServerThread() { return t_slot == THREAD_CONTEXT_SERVER; }
bool Sys_IsDatabaseThread() { return t_slot == THREAD_CONTEXT_DATABASE; }

// No priority is changed; the record is filled so that it holds defined values.
void Sys_TempPriorityBegin(TempPriority* record) {
  record->thread = nullptr;
  record->savedPriority = 0;
}
void Sys_TempPriorityEnd(TempPriority*) {}

// Blocks until fn has finished on the new thread. An exception that left a thread's function would
// end the process, so it is caught there and thrown again on the caller's thread, where a test can
// see a Com_Error.
void Sys_RunAsThreadSlot(int32_t slot, const std::function<void()>& fn) {
  std::exception_ptr error;
  std::thread thread([&] {
    // Set inside the new thread because the variable is thread-local.
    t_slot = slot;
    try {
      fn();
    } catch (...) {
      error = std::current_exception();
    }
  });
  thread.join();
  // Read after the join, so the new thread can no longer be writing it.
  if (error) std::rethrow_exception(error);
}

// ---- file names and text ---------------------------------------------------------------

uint32_t FS_HashFileName(const char* name, int32_t size) {
  int32_t hash = 0;
  // Stops at the first dot, so names that differ after it share a hash.
  for (int32_t i = 0; name[i] && name[i] != '.'; ++i) {
    int32_t c = static_cast<signed char>(name[i]);
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    if (c == '\\') c = '/';
    // Added as unsigned, so a long name wraps round instead of overflowing a signed integer.
    hash = static_cast<int32_t>(static_cast<uint32_t>(hash) + static_cast<uint32_t>(c * (119 + i)));
  }
  // For "ab" the sum is 97 * 119 + 98 * 120 = 23303; folding in 23303 >> 10 = 22 gives 23313, and
  // a size of 1024 leaves 785. The mask needs a size that is a power of two.
  hash = hash ^ (hash >> 10) ^ (hash >> 20);
  return static_cast<uint32_t>(hash & (size - 1));
}

int32_t I_stricmp(const char* a, const char* b) {
  // Folds ASCII letters alone and compares unsigned bytes; a text that ends first sorts first.
  for (;; ++a, ++b) {
    int ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
    if (ca >= 'A' && ca <= 'Z') ca += 'a' - 'A';
    if (cb >= 'A' && cb <= 'Z') cb += 'a' - 'A';
    if (ca != cb) return ca < cb ? -1 : 1;
    if (!ca) return 0;
  }
}

// ---- renderer --------------------------------------------------------------------------

int32_t R_PopAllRenderThreadUpdates() { return 0; }
void R_PushRenderThreadUpdates(int32_t) {}
// Ranges add up and nothing here takes them off again, so a caller should compare totals before
// and after.
void R_AddMemoryRange(uint8_t* start, uint8_t* end) { g_rangeTotal += static_cast<uint64_t>(end - start); }
uint64_t R_GetMemoryRangeTotal() { return g_rangeTotal; }

// ---- script strings --------------------------------------------------------------------

void ScrString_Init() {
  // The counts go with the texts because numbering restarts at 1, and a new string would otherwise
  // inherit an old one's users.
  g_stringByText.clear();
  g_stringUsers.clear();
  g_stringRefs.clear();
  g_stringArenaUsed = STRING_UNIT;
}

ScrString ScrString_Intern(const char* text, uint32_t user) {
  auto found = g_stringByText.find(text);
  ScrString n;
  if (found == g_stringByText.end()) {
    size_t length = std::strlen(text) + 1;
    // The extra unit leaves room for rounding the length up to a multiple of 16 below.
    if (g_stringArenaUsed + length + STRING_UNIT > sizeof(g_stringArena)) {
      std::fprintf(stderr, "stand-in script string memory is full\n");
      std::abort();
    }
    n = g_stringArenaUsed / STRING_UNIT;
    std::memcpy(g_stringArena + g_stringArenaUsed, text, length);
    // "abc" takes 4 bytes with its terminator and advances 16; 17 bytes advance 32.
    g_stringArenaUsed += static_cast<uint32_t>((length + STRING_UNIT - 1) / STRING_UNIT * STRING_UNIT);
    g_stringByText[text] = n;
  } else {
    n = found->second;
  }
  // A user bit counts once per string however often it interns the text, while user 0 adds a
  // reference on each call.
  if (!user || !(g_stringUsers[n] & user)) ++g_stringRefs[n];
  g_stringUsers[n] |= user;
  return n;
}

const char* ScrString_GetText(ScrString n) { return n ? g_stringArena + n * STRING_UNIT : nullptr; }

ScrString ScrString_FromText(const char* text) {
  // The division drops the remainder, so a pointer within a string's first 16 bytes gives its
  // number too.
  return static_cast<ScrString>((text - g_stringArena) / STRING_UNIT);
}

bool ScrString_IsInMemory(const void* text) {
  const char* p = static_cast<const char*>(text);
  return p >= g_stringArena && p < g_stringArena + sizeof(g_stringArena);
}

void ScrString_ReleaseUser(uint32_t user) {
  for (auto& [n, users] : g_stringUsers) {
    // Strings this user does not hold keep their count. A string that drops to zero keeps its text
    // and number.
    if (!(users & user)) continue;
    users &= ~user;
    --g_stringRefs[n];
  }
}

// Looking up an unknown number adds a zero entry to the map.
uint32_t ScrString_GetRefCount(ScrString n) { return g_stringRefs[n]; }
uint32_t ScrString_GetUserBits(ScrString n) { return g_stringUsers[n]; }
