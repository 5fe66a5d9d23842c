// Message boxes, their localized texts, fatal boxes and the marker file.
#include "platform/win/sys_messages.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/com_startup.h"
#include "core/error.h"
#include "core/memory/thread_storage.h"
#include "platform/shim/win32/process.h"
#include "platform/shim/win32/window.h"
#include "platform/win/sys_threads.h"

namespace {

// The module's string resources for English: 3 holds the language's name,
// 4 onward the key and text pairs, each followed by the separator. A long
// table is spread over several resources; the loader appends them in order.
constexpr const char* RESOURCE_LANGUAGE_NAME = "english";
// Each entry is a run of key, separator, text, separator. The closing separator matters because
// the loader joins the entries without adding anything: without it, the last text of one would run
// into the first key of the next. The doubled backslash leaves a backslash and an n in the string,
// which finishResult later turns into a line end.
constexpr const char* MESSAGE_RESOURCES[] = {
    // resource 4
    "CONFIGURE_UPDATED_TITLE!##!Recommended Settings Updated!##!"
    "CONFIGURE_UPDATED_BODY!##!The recommended settings have been updated since the last time you ran "
    "Corvane: Solvaris.\\nWould you like the game to configure itself optimally with these new "
    "settings?\\n\\nThis is recommended for most people.  It will change your system settings but not your "
    "controls.!##!"
    "LOW_MEMORY_BODY!##!It looks like you are low on virtual memory.\\nThis can cause the game to run slowly "
    "and it may stop completely.\\nIt is highly recommended that you close some programs before running "
    "Corvane: Solvaris.\\n\\nDo you want to run Corvane: Solvaris anyway?!##!"
    "LOW_MEMORY_TITLE!##!Low Memory!##!"
    "COLORDEPTH_WARN_BODY!##!It is highly unlikely that a correct windowed display can be\\ninitialized with "
    "the current desktop display depth.  Select\\n'OK' to try anyway.  Press 'Cancel' if you wish to "
    "quit.!##!"
    "COLORDEPTH_WARN_TITLE!##!Low Desktop Color Depth!##!",
    // resource 5
    "COMPUTER_CHANGE_BODY!##!Your computer appears to have changed since the last time you ran Corvane: "
    "Solvaris.\\nWould you like the game to configure itself optimally for your new hardware?\\n\\nThis is "
    "recommended for most people.\\nIt will change your system settings but not your controls.!##!"
    "COMPUTER_CHANGE_TITLE!##!Set Optimal Settings?!##!"
    "DISK_FULL_BODY!##!Corvane: Solvaris couldn't write a file.  The hard drive is probably full.!##!"
    "DISK_FULL_TITLE!##!File Write Error!##!"
    "IMPROPER_QUIT_BODY!##!It appears that Corvane: Solvaris did not quit properly the last time it "
    "ran.\\nDo you want to run the game in safe mode?\\n\\nThis is recommended for most people.\\nIt will "
    "change your system settings but not your controls.!##!"
    "IMPROPER_QUIT_TITLE!##!Run In Safe Mode?!##!"
    "ERROR!##!Fatal Error!##!"
    "NO_STEAM!##!Steam must be running to play this game.!##!",
    // resource 6
    "OUT_OF_MEM_BODY!##!Out of memory error.  You are probably low on hard disk space.!##!"
    "OUT_OF_MEM_TITLE!##!Out of memory error!##!"
    "UNABLE_LOAD_DLL_BODY!##!Unable to load a DLL.  Possibly due to low memory, insufficient hard drive "
    "space, or missing DLL files.!##!"
    "DIRECTX_INIT_TITLE!##!DirectX Error!##!"
    "DIRECTX_INIT_BODY!##!DirectX encountered an unrecoverable error.\\n\\nCheck the readme for possible "
    "solutions.!##!"
    "COULDNT_START_PROCESS!##!Could not start process!##!"
    "MINSPEC_CPU!##!Your CPU does not meet the minimum specification for running Corvane: Solvaris.!##!"
    "MINSPEC_RAM_WARN!##!Your system memory (RAM) does not meet the minimum specification for running "
    "Corvane: Solvaris.\\n\\nThis can cause the game to run slowly and it may stop completely.\\n\\nDo you "
    "want to run anyway?!##!",
};

// Longest text handed out (4095 characters), and line ends widen it.
constexpr int32_t LOCALIZED_TEXT_MAX = 4095;
constexpr int32_t RESULT_BUFFER_SIZE = 2 * LOCALIZED_TEXT_MAX + 2;
constexpr int32_t RESULT_RING = 4;
constexpr size_t MARKER_PATH_SIZE = 256;

// loaded is either null or points at localizedMessages in this same object. Null alone marks the
// texts as absent; the buffer may still hold old ones.
struct MessagesState {
  int32_t messageBoxMode = MESSAGE_BOX_UNDECIDED;
  char localizedMessages[LOCALIZED_MESSAGES_SIZE] = {};
  const char* loaded = nullptr;
  int32_t languageIndex = 0;
  char markerFilePath[MARKER_PATH_SIZE] = {};
};
MessagesState g_msg;

struct ResultBuffers {
  char text[RESULT_RING][RESULT_BUFFER_SIZE];
};
// Held by pointer, so a thread's own storage carries only the pointer and not the four buffers of
// 8192 bytes. They are freed when the thread ends, so a returned text must not outlive its thread.
thread_local std::unique_ptr<ResultBuffers> t_results;
thread_local int32_t t_resultIndex = 0;

// The index moves before use: a thread's first text goes to slot 1, then 2, 3, 0, and the fifth
// overwrites the first. A box's body and title can therefore be fetched in one call expression.
char* nextResult() {
  t_resultIndex = (t_resultIndex + 1) % RESULT_RING;
  return Mem_ThreadStorage(t_results).text[t_resultIndex];
}

// Copies text into a result buffer, turning each "\n" pair into CR LF.
const char* finishResult(const char* text, size_t length) {
  char* out = nextResult();
  size_t o = 0;
  // Each turn writes at most two characters and leaves room for the terminator: o is at most 8189
  // here, so at most 8191 afterwards, the last index.
  for (size_t i = 0; i < length && o + 2 < RESULT_BUFFER_SIZE; ++i) {
    if (text[i] == '\\' && i + 1 < length && text[i + 1] == 'n') {
      out[o++] = '\r';
      out[o++] = '\n';
      ++i;
    } else {
      out[o++] = text[i];
    }
  }
  out[o] = '\0';
  return out;
}

// The comparison stops at the end of hay, so a needle longer than the rest simply fails. An empty
// hay matches nothing.
bool containsNoCase(const char* hay, const char* needle) {
  const size_t n = std::strlen(needle);
  for (; *hay; ++hay)
    if (strncasecmp(hay, needle, n) == 0) return true;
  return false;
}

// Decides once, at the first box. A mode already set by Sys_SetUnattended stays, and a missing
// command line settles on attended for good.
void decideMode() {
  if (g_msg.messageBoxMode != MESSAGE_BOX_UNDECIDED) return;
  const char* line = Com_GetCommandLine();
  g_msg.messageBoxMode =
      (line && containsNoCase(line, "+unattended")) ? MESSAGE_BOX_UNATTENDED : MESSAGE_BOX_ATTENDED;
}

// A second thread that fails meanwhile blocks on the section, so one box shows and one exit runs.
// In unattended mode the box returns at once and the process still exits.
[[noreturn]] void fatalBox(const char* text, const char* title) {
  Sys_EnterCriticalSection(CRITSECT_FATAL_MESSAGE_BOX);  // never left
  Sys_MessageBox(nullptr, text, title, SHIM_MB_ICONERROR, SHIM_IDOK);
  ShimProcess_Exit(-1);
}

}  // namespace

bool Sys_InitLocalizedMessages(int32_t* outLanguage) {
  g_msg.loaded = nullptr;
  char* buf = g_msg.localizedMessages;
  size_t used = 0;
  for (const char* res : MESSAGE_RESOURCES) {
    const size_t n = std::strlen(res);
    if (n == 0) break;
    // Takes what fits, keeping one byte for the terminator. With 5000 used and a piece of 1500,
    // 999 are copied; used is then 5999 and later pieces add nothing.
    const size_t take = n < LOCALIZED_MESSAGES_SIZE - 1 - used ? n : LOCALIZED_MESSAGES_SIZE - 1 - used;
    std::memcpy(buf + used, res, take);
    used += take;
  }
  buf[used] = '\0';
  if (used == 0) return false;
  g_msg.loaded = buf;
  // The language's index in the localization tables; the English table is
  // the only one built in, at index 0.
  (void)RESOURCE_LANGUAGE_NAME;
  g_msg.languageIndex = 0;
  if (outLanguage) *outLanguage = g_msg.languageIndex;
  return true;
}

// Walks the pairs from the start, so the first of two equal keys wins. Keys are case-sensitive,
// and key must not be null.
const char* Sys_LocalizedMessage(const char* key) {
  const char* name = key;
  // The table stores its keys without the prefix: "WIN_ERROR" is looked up as "ERROR".
  if (std::strncmp(name, "WIN_", 4) == 0) name += 4;
  const size_t keyLen = std::strlen(name);
  const size_t sepLen = std::strlen(LOCALIZED_SEPARATOR);
  if (g_msg.loaded && keyLen > 0) {
    const char* p = g_msg.loaded;
    while (*p) {
      const char* keyEnd = std::strstr(p, LOCALIZED_SEPARATOR);
      if (!keyEnd) break;
      const char* text = keyEnd + sepLen;
      const char* textEnd = std::strstr(text, LOCALIZED_SEPARATOR);
      // A last text whose separator was cut off by the buffer's end runs to the terminator.
      const size_t textLen = textEnd ? static_cast<size_t>(textEnd - text) : std::strlen(text);
      // The lengths must agree first, or "DISK_FULL" (9) would match the start of "DISK_FULL_BODY"
      // (14).
      if (static_cast<size_t>(keyEnd - p) == keyLen && std::strncmp(p, name, keyLen) == 0) {
        return finishResult(text, textLen < LOCALIZED_TEXT_MAX ? textLen : LOCALIZED_TEXT_MAX);
      }
      if (!textEnd) break;
      p = textEnd + sepLen;
    }
  }
  // Uses key rather than name, so the prefix shows. This too is a copy in the ring, not the
  // caller's pointer.
  const size_t len = std::strlen(key);
  return finishResult(key, len < LOCALIZED_TEXT_MAX ? len : LOCALIZED_TEXT_MAX);
}

void Sys_ClearLocalizedMessages() { g_msg.loaded = nullptr; }
bool Sys_AreLocalizedMessagesLoaded() { return g_msg.loaded != nullptr; }

// The owner has no effect. Null texts show as empty, titles are cut to 255 characters and bodies
// to 2047.
int32_t Sys_MessageBox(ShimWindow* owner, const char* text, const char* title, uint32_t flags,
                       int32_t defaultResult) {
  (void)owner;
  decideMode();
  if (g_msg.messageBoxMode == MESSAGE_BOX_UNATTENDED) return defaultResult;
  char shortTitle[256];
  char shortText[2048];
  std::snprintf(shortTitle, sizeof(shortTitle), "%s", title ? title : "");
  std::snprintf(shortText, sizeof(shortText), "%s", text ? text : "");
  return ShimMsgBox_Show(shortText, shortTitle, flags | SHIM_MB_SYSTEMMODAL, defaultResult);
}

int32_t Sys_MessageBoxActive(const char* text, const char* title, uint32_t flags, int32_t defaultResult) {
  return Sys_MessageBox(ShimWnd_GetActive(), text, title, flags, defaultResult);
}

void Sys_SetUnattended() { g_msg.messageBoxMode = MESSAGE_BOX_UNATTENDED; }
int32_t Sys_GetMessageBoxMode() { return g_msg.messageBoxMode; }

// Also works before the texts are loaded: the box then shows the keys.
void Sys_DirectXFatal() {
  fatalBox(Sys_LocalizedMessage("WIN_DIRECTX_INIT_BODY"), Sys_LocalizedMessage("WIN_DIRECTX_INIT_TITLE"));
}

void Sys_DiskFullFatal() {
  fatalBox(Sys_LocalizedMessage("WIN_DISK_FULL_BODY"), Sys_LocalizedMessage("WIN_DISK_FULL_TITLE"));
}

// The code follows the text in brackets: 8 ends the message with "(8)".
void Sys_OutOfMemError(int32_t code) {
  char text[1024];
  std::snprintf(text, sizeof(text), "%s (%d)", Sys_LocalizedMessage("WIN_OUT_OF_MEM_BODY"), code);
  fatalBox(text, Sys_LocalizedMessage("WIN_OUT_OF_MEM_TITLE"));
}

bool Sys_AllowsDuplicateInstance(const char* commandLine) {
  if (!commandLine || strncasecmp(commandLine, "allowdupe", 9) != 0) return false;
  // Nine characters matched, so index 9 is at worst the terminator. "allowdupe +x" passes;
  // "allowdupes" does not.
  return static_cast<signed char>(commandLine[9]) <= 32;
}

void Sys_SetMarkerFilePath(const char* path) {
  std::snprintf(g_msg.markerFilePath, sizeof(g_msg.markerFilePath), "%s", path ? path : "");
}
const char* Sys_GetMarkerFilePath() { return g_msg.markerFilePath; }

int32_t Sys_CheckSingleInstance() {
  if (!g_msg.markerFilePath[0]) return 1;
  bool improperQuit = false;
  const uint32_t self = ShimProcess_Id();
  uint32_t pid = 0;
  if (ShimProcess_ReadIdFile(g_msg.markerFilePath, &pid)) {
    if (pid != self) {
      // Leaves the file untouched, so it keeps the running instance's id.
      if (ShimProcess_IsRunning(pid)) return 0;
      improperQuit = true;
    } else {
      // A previous run that got our id and never deleted its file.
      improperQuit = true;
    }
  }
  // Written before the question, so another start made while the box is open already finds this
  // process's id.
  if (!ShimProcess_WriteIdFile(g_msg.markerFilePath, self)) Sys_DiskFullFatal();
  if (improperQuit) {
    // Unattended, the answer is no: the game starts normally, without safe mode.
    const int32_t answer = Sys_MessageBoxActive(Sys_LocalizedMessage("WIN_IMPROPER_QUIT_BODY"),
                                                Sys_LocalizedMessage("WIN_IMPROPER_QUIT_TITLE"),
                                                SHIM_MB_YESNOCANCEL | SHIM_MB_ICONWARNING, SHIM_IDNO);
    if (answer == SHIM_IDYES) {
      Com_RequestSafeMode();
      return 1;
    }
    // The file keeps this process's id on this path.
    if (answer == SHIM_IDCANCEL) return 0;
  }
  return 1;
}

// Does not look at whose id the file holds, so after a refusal because of another instance it
// would remove that one's marker.
void Sys_DeleteMarkerFile() {
  if (g_msg.markerFilePath[0]) ShimProcess_DeleteFile(g_msg.markerFilePath);
}

// The next box reads the command line again; result buffers already handed out are unaffected.
void Sys_ResetMessagesForTest() { g_msg = MessagesState{}; }
