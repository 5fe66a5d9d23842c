// Message boxes and their localized texts, the fatal boxes, and the
// single-instance marker file with its improper-quit question.
#pragma once

#include <cstdint>

#include "platform/shim/win32/msgbox.h"

struct ShimWindow;

// Message-box modes.
enum MessageBoxMode : int32_t {
  MESSAGE_BOX_UNDECIDED = 0,
  MESSAGE_BOX_ATTENDED = 1,
  MESSAGE_BOX_UNATTENDED = 2,  // no boxes: each answers its default
};

// Size of the buffer the text resources are loaded into.
inline constexpr int32_t LOCALIZED_MESSAGES_SIZE = 6000;
// The texts' separator between keys and texts.
inline constexpr const char* LOCALIZED_SEPARATOR = "!##!";
// The single-instance marker file, relative to the current folder.
inline constexpr const char* MARKER_FILE_NAME = "__q7Exe";

// Loads the message texts of the user's language; false when they are
// missing. The language's index goes to outLanguage when given.
bool Sys_InitLocalizedMessages(int32_t* outLanguage);
// The text of a "WIN_" key (the prefix is optional); the key itself,
// prefix included, when there is no such text. "\n" in a text becomes a
// carriage return and a line feed. The result stays valid until the same
// thread asks for more texts than it holds (a ring of four).
const char* Sys_LocalizedMessage(const char* key);
void Sys_ClearLocalizedMessages();
bool Sys_AreLocalizedMessagesLoaded();

// A system-modal box; in unattended mode (the command line holds
// "+unattended" anywhere, in any case, or the "unattended" command ran) it
// answers defaultResult without showing anything.
int32_t Sys_MessageBox(ShimWindow* owner, const char* text, const char* title, uint32_t flags,
                       int32_t defaultResult);
int32_t Sys_MessageBoxActive(const char* text, const char* title, uint32_t flags, int32_t defaultResult);
// The "unattended" command.
void Sys_SetUnattended();
int32_t Sys_GetMessageBoxMode();

// Fatal boxes: serialised by critical section 21, then the process exits
// with -1.
[[noreturn]] void Sys_DirectXFatal();
[[noreturn]] void Sys_DiskFullFatal();
[[noreturn]] void Sys_OutOfMemError(int32_t code);

// True when the command line begins with "allowdupe" (any case) followed by
// a character whose signed value is at most 32 (blank, control character,
// end of text, or a byte of 128 or more): the single-instance check is
// skipped.
bool Sys_AllowsDuplicateInstance(const char* commandLine);
// Sets the marker file name (empty: no check; the start-up sets
// MARKER_FILE_NAME unless the command line begins with "allowdupe").
void Sys_SetMarkerFilePath(const char* path);
const char* Sys_GetMarkerFilePath();
// 0: do not start (another instance runs, or the user cancelled the
// safe-mode question); 1: start. Writes this process's id to the file.
int32_t Sys_CheckSingleInstance();
void Sys_DeleteMarkerFile();

// Forgets mode, texts and marker file (tests).
void Sys_ResetMessagesForTest();
