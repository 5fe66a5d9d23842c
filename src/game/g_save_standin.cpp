// Stand-ins of what the save paths ask of systems not built yet (the
// in-memory save, the profile's save name) and the test controls around the
// game's saves.
#include "game/g_save.h"
#include "game/g_save_standin.h"

#include <cstring>
#include <mutex>
#include <string>

#include "core/files/fs.h"

namespace {

// Holds in one object, reached through state(), an in-memory save's name and header, a profile
// save name and the list of save requests, so that tests can set what the game's save code reads
// and see what it handed over. recordRequest fills the list once SaveGame_StandInReset has
// installed it as the observer, so a test resets first and sets its saves afterwards. A reset also
// wipes whatever was set before it.
struct SaveStandIn {
  std::mutex lock;  // the server thread hands saves over too
  std::string memoryName;
  SaveHeader memoryHeader{};
  std::string profileSaveName;
  std::vector<SaveRequest> written;
};
SaveStandIn& state() {
  static SaveStandIn s;
  return s;
}

void recordRequest(const SaveRequest* request) {
  SaveStandIn& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  s.written.push_back(*request);
}

}  // namespace

const SaveHeader* SaveGame_GetMemorySaveHeader(const char* saveName) {
  SaveStandIn& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.memoryName.empty() || !saveName) return nullptr;
  // The name "dummy" matches whichever in-memory save is set; other names must equal the stored
  // one, case included.
  if (std::strcmp(saveName, "dummy") != 0 && s.memoryName != saveName) return nullptr;
  return &s.memoryHeader;
}

const char* SaveGame_GetProfileSaveName() { return state().profileSaveName.c_str(); }

void SaveGame_StandInAddFile(const char* fileName, const SaveHeader& header) {
  FS_WriteFile(fileName, &header, sizeof(header));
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

std::string SaveGame_StandInSaveToLoad() { return G_GetSaveToLoad(); }

void SaveGame_StandInReset() {
  {
    SaveStandIn& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    s.memoryName.clear();
    s.memoryHeader = SaveHeader{};
    s.profileSaveName.clear();
    s.written.clear();
  }
  // The lock is released before these calls into the game, because recordRequest takes the same
  // non-recursive mutex.
  G_SetSaveToLoad(nullptr);
  G_SetSaveRequestObserver(recordRequest);
}
