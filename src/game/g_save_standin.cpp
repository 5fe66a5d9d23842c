// Stand-in of the game's level save: save files are headers a test adds;
// written saves are recorded.
#include "game/g_save.h"
#include "game/g_save_standin.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "core/calllog.h"
#include "core/error.h"

namespace {

struct SaveStandIn {
  std::mutex lock;  // the server thread writes saves too
  std::map<std::string, SaveHeader> files;
  std::string memoryName;
  SaveHeader memoryHeader{};
  std::string profileSaveName;
  std::vector<SaveRequest> written;
  std::string saveToLoad;
  uint32_t nextId;
};
SaveStandIn& state() {
  static SaveStandIn s;
  return s;
}

}  // namespace

bool SaveGame_ReadHeader(const char* fileName, SaveHeader* out) {
  SaveStandIn& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  auto it = s.files.find(fileName ? fileName : "");
  if (it == s.files.end() || it->second.version != SAVE_VERSION) return false;
  if (out) *out = it->second;
  return true;
}

bool SaveGame_CheckVersion(const char* fileName) { return SaveGame_ReadHeader(fileName, nullptr); }

const SaveHeader* SaveGame_GetMemorySaveHeader(const char* saveName) {
  SaveStandIn& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.memoryName.empty() || !saveName) return nullptr;
  if (std::strcmp(saveName, "dummy") != 0 && s.memoryName != saveName) return nullptr;
  return &s.memoryHeader;
}

uint32_t SaveGame_NextId() {
  SaveStandIn& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  return ++s.nextId;
}

void G_WriteSaveRequest(const SaveRequest* request, uint32_t) {
  CallLog_Recordf("G_WriteSaveRequest %s", request->name);
  SaveStandIn& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  s.written.push_back(*request);
}

void G_SetSaveToLoad(const char* saveName) {
  SaveStandIn& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  s.saveToLoad = saveName ? saveName : "";
}

const char* SaveGame_GetProfileSaveName() { return state().profileSaveName.c_str(); }

void SaveGame_ResetBuffers() { CallLog_Record("SaveGame_ResetBuffers"); }
void SaveGame_ResetBufferPointers() { CallLog_Record("SaveGame_ResetBufferPointers"); }
void SaveGame_CancelCommit() { CallLog_Record("SaveGame_CancelCommit"); }

void G_SaveError(int32_t code, const char* fmt, ...) {
  char text[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  if (code == 1) Sys_Error("%s", text);
  Com_Error(ERR_DROP, "%s", text);
  Sys_Error("%s", text);  // not reached: the drop unwinds
}

void SaveGame_StandInAddFile(const char* fileName, const SaveHeader& header) {
  SaveStandIn& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  s.files[fileName] = header;
}

void SaveGame_StandInSetMemorySave(const char* saveName, const SaveHeader& header) {
  SaveStandIn& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  s.memoryName = saveName ? saveName : "";
  s.memoryHeader = header;
}

void SaveGame_StandInSetProfileSaveName(const char* saveName) { state().profileSaveName = saveName ? saveName : ""; }

std::vector<SaveRequest> SaveGame_StandInWritten() {
  SaveStandIn& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.written;
}

std::string SaveGame_StandInSaveToLoad() {
  SaveStandIn& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.saveToLoad;
}

void SaveGame_StandInReset() {
  SaveStandIn& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  s.files.clear();
  s.memoryName.clear();
  s.memoryHeader = SaveHeader{};
  s.profileSaveName.clear();
  s.written.clear();
  s.saveToLoad.clear();
  s.nextId = 0;
}

void SaveGame_CommitCurrent() { CallLog_Record("SaveGame_CommitCurrent"); }
