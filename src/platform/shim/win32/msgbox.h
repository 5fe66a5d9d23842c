// Message boxes in place of the Windows ones. Nothing here ever blocks: a box
// prints its title and text to standard error and answers its default, unless
// a test scripted the answer. Every shown box is recorded for tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Button sets and icons (the Windows flag values).
inline constexpr uint32_t SHIM_MB_OK = 0x0;
inline constexpr uint32_t SHIM_MB_OKCANCEL = 0x1;
inline constexpr uint32_t SHIM_MB_YESNOCANCEL = 0x3;
inline constexpr uint32_t SHIM_MB_YESNO = 0x4;
inline constexpr uint32_t SHIM_MB_ICONERROR = 0x10;
inline constexpr uint32_t SHIM_MB_ICONQUESTION = 0x20;
inline constexpr uint32_t SHIM_MB_ICONWARNING = 0x30;
inline constexpr uint32_t SHIM_MB_ICONINFORMATION = 0x40;
inline constexpr uint32_t SHIM_MB_SYSTEMMODAL = 0x1000;

// Results.
inline constexpr int32_t SHIM_IDOK = 1;
inline constexpr int32_t SHIM_IDCANCEL = 2;
inline constexpr int32_t SHIM_IDYES = 6;
inline constexpr int32_t SHIM_IDNO = 7;

// Shows a box; answers the next scripted answer, else defaultResult.
int32_t ShimMsgBox_Show(const char* text, const char* title, uint32_t flags, int32_t defaultResult);

struct ShimMsgBoxRecord {
  std::string text;
  std::string title;
  uint32_t flags;
  int32_t result;
};

// Tests: queue answers (taken in order, one per box), read and clear what was
// shown, and silence the standard-error copy.
void ShimMsgBox_ScriptAnswer(int32_t result);
void ShimMsgBox_ClearScript();
std::vector<ShimMsgBoxRecord> ShimMsgBox_History();
void ShimMsgBox_ClearHistory();
void ShimMsgBox_SetQuiet(bool quiet);
