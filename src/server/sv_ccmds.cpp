// The server's console commands: map, restart, load game and its continue
// forms, next level, difficulty and the last save's commit; and the pending
// load or restart they leave for the server frame.
#include <cstring>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/text/com_string.h"
#include "game/g_frame.h"
#include "game/g_lifecycle.h"
#include "game/g_public.h"
#include "game/g_save.h"
#include "online/live_public.h"
#include "server/sv_local.h"
#include "server/sv_public.h"
#include "sound/snd_public.h"

namespace {

// Binds the console commands to handlers that spawn a map, set the skill, call the game or leave a
// request in ServerStatic. Load and restart handlers fill pendingLoadName, pendingRestart and
// restartArg, and SV_ProcessPendingLoad acts on them: at once when no server runs, otherwise when
// the server frame gets to it. A pending restart is looked at before a pending load, so the load
// handlers clear it. A save of another map than the running one is passed on as a map command,
// which is why SV_Map_f takes save files as well as map names.
constexpr const char* SAVE_HEADER_ERROR = "Unable to extract map string name from save game.";
constexpr const char* SAVE_MISSING_ERROR = "Unable to find save.";
constexpr const char* MEMORY_SAVE_NAME = "dummy";

// A null sv_running counts as not running, so this can be asked before the dvar exists.
bool serverRunning() { return SV_Dvars().sv_running && SV_Dvars().sv_running->current.enabled; }

// A name from a save header becomes a zone name and a map path: it may not
// climb out of the folders it is looked up in, name a drive or be absolute.
bool isSafeSaveName(const char* name) {
  if (name[0] == '/' || name[0] == '\\') return false;
  return !std::strstr(name, "..") && !std::strchr(name, ':');
}

// A header of a save named on the map command: its names must be usable.
void readMapSaveHeader(const char* fileName, SaveHeader* header) {
  if (!SaveGame_ReadHeader(fileName, header)) G_SaveError(2, "%s", SAVE_HEADER_ERROR);
  // Each field is terminated before it is read as a string, since a file may fill it to the last
  // byte.
  header->mapName[sizeof(header->mapName) - 1] = '\0';
  for (auto& zone : header->transientZones) zone[sizeof(zone) - 1] = '\0';
  // The map name must not be empty, but an empty zone is just an unused slot and passes.
  bool safe = header->mapName[0] != '\0' && isSafeSaveName(header->mapName);
  for (const auto& zone : header->transientZones) safe = safe && isSafeSaveName(zone);
  if (!safe) G_SaveError(2, "%s", SAVE_HEADER_ERROR);
}

void restartCommand(int32_t restartArg) {
  SND_FadeLevelSounds(0.0f, 0);
  ServerStatic& svs = *SV_Static();
  // A load name already pending stays in place but loses to this flag.
  svs.pendingRestart = 1;
  svs.restartArg = restartArg;
  if (!serverRunning()) SV_ProcessPendingLoad();
}

void fastRestart_f() { restartCommand(0); }
void mapRestart_f() { restartCommand(1); }
void loadGameContinue_f() { SV_LoadGameContinue(0, false); }
void loadGameContinueMissionFailed_f() { SV_LoadGameContinue(0, true); }
void scriptLoadGameContinue_f() { SV_LoadGameContinue(1, false); }
void difficultyEasy_f() { SV_SetGameSkill(0); }
void difficultyMedium_f() { SV_SetGameSkill(1); }
void difficultyHard_f() { SV_SetGameSkill(2); }
void difficultyFu_f() { SV_SetGameSkill(3); }

// The game decides the change (and checks the next map's name).
void nextLevel_f() { G_NextLevel(); }

// A commit the scripts did not ask for: the mark tells the level script's
// own CommitSave of that save that it has nothing left to do.
void saveGameLastCommit_f() {
  // The mark is set only after a successful commit; a failed one leaves it as it was.
  if (SaveGame_Commit()) SaveGame_SetSelfCommitMark(true);
}

struct MapCommand {
  const char* name;
  xcommand_t handler;
};
// The four map spellings share one handler, which never looks at the name it was called by.
constexpr MapCommand MAP_COMMANDS[] = {
    {"fast_restart", fastRestart_f},
    {"map_restart", mapRestart_f},
    {"map", SV_Map_f},
    {"spmap", SV_Map_f},
    {"devmap", SV_Map_f},
    {"spdevmap", SV_Map_f},
    {"loadgame", SV_LoadGame_f},
    {"loadgame_continue", loadGameContinue_f},
    {"loadgame_continue_missionfailed", loadGameContinueMissionFailed_f},
    {"script_loadgame_continue", scriptLoadGameContinue_f},
    {"nextlevel", nextLevel_f},
    {"difficultyEasy", difficultyEasy_f},
    {"difficultyMedium", difficultyMedium_f},
    {"difficultyHard", difficultyHard_f},
    {"difficultyFu", difficultyFu_f},
    {"savegame_lastcommit", saveGameLastCommit_f},
};
constexpr int32_t MAP_COMMAND_COUNT = static_cast<int32_t>(sizeof(MAP_COMMANDS) / sizeof(MAP_COMMANDS[0]));
// Registration takes these by address. Each command is added twice, so it needs a record in both
// arrays.
CmdFunction g_mainRecords[MAP_COMMAND_COUNT];
CmdFunction g_serverRecords[MAP_COMMAND_COUNT];

}  // namespace

void SV_RegisterMapCommands() {
  ServerStatic& svs = *SV_Static();
  // A second call must not add the same records again.
  if (svs.commandsRegistered) return;
  svs.commandsRegistered = true;
  for (int32_t i = 0; i < MAP_COMMAND_COUNT; ++i) {
    Cmd_AddCommand(MAP_COMMANDS[i].name, Cmd_ServerPlaceholder, &g_mainRecords[i]);
    Cmd_AddServerCommand(MAP_COMMANDS[i].name, MAP_COMMANDS[i].handler, &g_serverRecords[i]);
  }
}

// Replaces a name such as "dvarstring(ui_map)" with the text of the dvar ui_map; a name without
// the word stays as it is.
void SV_ResolveDvarString(char* name, int32_t size) {
  const char* word = std::strstr(name, "dvarstring");
  if (!word) return;
  char inner[SV_MAP_NAME_BYTES] = {};
  if (const char* open = std::strchr(word, '(')) {
    const char* close = std::strchr(open + 1, ')');
    // Without a closing parenthesis the rest of the text is taken. For "(ui_map)" the pointers lie
    // 7 apart, giving length 6.
    const size_t length = close ? static_cast<size_t>(close - open - 1) : std::strlen(open + 1);
    const size_t n = length < sizeof(inner) - 1 ? length : sizeof(inner) - 1;
    std::memcpy(inner, open + 1, n);
    inner[n] = '\0';
  }
  // Without an opening parenthesis inner is empty, and a single character is not looked up either;
  // both fall through to the copy below.
  if (std::strlen(inner) > 1) {
    if (const dvar* d = Dvar_FindVar(inner)) {
      // The dvar's text may be longer than a map name: it is cut, never
      // written past the buffer.
      I_strncpyz(name, Dvar_GetString(d), size);
      return;
    }
  }
  // No dvar was found, so the text between the parentheses becomes the name itself.
  I_strncpyz(name, inner, size);
}

void SV_Map_f() {
  char name[SV_MAP_NAME_BYTES];
  SV_Cmd_ArgvBuffer(1, name, sizeof(name));
  // The ".svg" search below is case-sensitive, so lowering the name lets "X.SVG" count as a save
  // too.
  I_strlwr(name);
  const ServerDvars& d = SV_Dvars();
  // Both are reset first, so a plain map does not inherit the marks of an earlier save load.
  Dvar_SetBool(d.sv_loadingsavegame, false);
  Dvar_SetString(d.sv_savegametransients, "");

  bool isSaveFile = false;
  int32_t loadKind = 0;
  uint32_t saveValue = 1;
  if (std::strstr(name, ".svg")) {
    SaveHeader header;
    readMapSaveHeader(name, &header);
    dvar* campaign = Dvar_FindVar("ui_campaign");
    if (!campaign) campaign = Dvar_RegisterString("ui_campaign", "american", DVAR_SAVEGAME);
    header.campaign[sizeof(header.campaign) - 1] = '\0';
    header.description[sizeof(header.description) - 1] = '\0';
    Dvar_SetString(campaign, header.campaign);
    // 0 for a level-start save, 1 for any other; 1 turns into 3 below when the save lists
    // transient zones.
    loadKind = std::strcmp(header.description, "Start Level Save") != 0 ? 1 : 0;
    // Holds the used zones joined by commas: "a", "" and "b" give "a,b". A zone has at most SIZE -
    // 1 characters, so it fits its share together with a comma.
    char transients[SAVE_TRANSIENT_ZONE_COUNT * SAVE_TRANSIENT_ZONE_SIZE + 2] = {};
    for (const auto& zone : header.transientZones) {
      if (!zone[0]) continue;
      if (transients[0]) I_strncat(transients, sizeof(transients), ",");
      I_strncat(transients, sizeof(transients), zone);
    }
    if (transients[0]) {
      Dvar_SetString(d.sv_savegametransients, transients);
      if (loadKind == 1) loadKind = 3;
    }
    saveValue = header.saveValue;
    Dvar_SetBool(d.sv_loadingsavegame, true);
    // From here on a save runs the same path as a typed map name.
    I_strncpyz(name, header.mapName, sizeof(name));
    isSaveFile = true;
  }
  SV_ResolveDvarString(name, sizeof(name));
  // Done after the dvar is resolved, so that its text gets forward slashes too.
  for (char* c = name; *c; ++c)
    if (*c == '\\' || *c == ':') *c = '/';
  Live_ClearPartyMapRequest();
  SV_SpawnServer(name, isSaveFile, loadKind, 0, saveValue);
}

// Turns "foo" into "save/foo.svg" and "save\foo.svg" into "save/foo.svg". "savegame" has no slash
// after "save", so it becomes "save/savegame.svg".
bool SV_BuildLoadGamePath(const char* arg, char* out, int32_t size) {
  char path[SV_SAVE_NAME_BYTES * 2];
  const bool inSaveFolder = I_strnicmp(arg, "save", 4) == 0 && (arg[4] == '/' || arg[4] == '\\');
  if (inSaveFolder)
    I_strncpyz(path, arg, sizeof(path));
  else
    Com_sprintf(path, sizeof(path), "save/%s", arg);
  const size_t length = std::strlen(path);
  // The length test keeps the suffix pointer from falling before the start of path.
  if (length < 4 || I_stricmp(path + length - 4, ".svg") != 0) I_strncat(path, sizeof(path), ".svg");
  for (char* c = path; *c; ++c)
    if (*c == '\\') *c = '/';
  // A path that was cut above, or does not fit the pending name, loads
  // nothing.
  if (std::strlen(path) >= static_cast<size_t>(size) || std::strlen(path) >= sizeof(path) - 1) {
    out[0] = '\0';
    return false;
  }
  I_strncpyz(out, path, size);
  return true;
}

void SV_LoadGame_f() {
  const char* arg = SV_Cmd_Argv(1);
  if (!arg || !arg[0]) return;
  ServerStatic& svs = *SV_Static();
  // On failure the pending name is already emptied, which also drops an earlier pending load.
  if (!SV_BuildLoadGamePath(arg, svs.pendingLoadName, sizeof(svs.pendingLoadName))) return;
  svs.pendingRestart = 0;
  if (!serverRunning()) SV_ProcessPendingLoad();
}

void SV_LoadGameContinue(int32_t restartArg, bool missionFailed) {
  SND_FadeLevelSounds(0.0f, 0);
  ServerStatic& svs = *SV_Static();
  svs.restartArg = restartArg;
  svs.pendingRestart = 0;
  const char* saveName = SV_UseMemorySave("") ? MEMORY_SAVE_NAME : SaveGame_GetProfileSaveName();
  I_strncpyz(svs.pendingLoadName, saveName, sizeof(svs.pendingLoadName));
  // The save file's version is checked only when no memory save answers to the name.
  if (!SaveGame_GetMemorySaveHeader(svs.pendingLoadName) && !SaveGame_CheckVersion(svs.pendingLoadName)) {
    svs.pendingLoadName[0] = '\0';
    if (!missionFailed) G_SaveError(2, "%s", SAVE_MISSING_ERROR);
    // A failed mission without a save restarts its level instead, without
    // a level-start save.
    svs.pendingRestart = 1;
    svs.restartArg = 0;
    if (!serverRunning()) SV_ProcessPendingLoad();
    return;
  }
  if (!serverRunning() && !SV_ProcessPendingLoad()) G_SaveError(2, "%s", SAVE_MISSING_ERROR);
}

// Returns true once a restart or load is under way, false when nothing is pending or the save
// header cannot be read.
bool SV_ProcessPendingLoad() {
  ServerStatic& svs = *SV_Static();
  if (svs.pendingRestart) {
    SV_MapRestart(false, svs.restartArg);
    return true;
  }
  if (!svs.pendingLoadName[0]) return false;
  char saveName[SV_SAVE_NAME_BYTES];
  I_strncpyz(saveName, svs.pendingLoadName, sizeof(saveName));
  // The request is consumed before the header is read, so an unreadable save is not tried again on
  // the next call.
  svs.pendingLoadName[0] = '\0';

  SaveHeader header;
  if (const SaveHeader* memory = SaveGame_GetMemorySaveHeader(saveName)) {
    header = *memory;
  } else {
    SaveGame_ClearBuffers();
    SaveGame_ResetBuffers();
    if (!SaveGame_ReadHeader(saveName, &header)) return false;
  }
  header.mapName[sizeof(header.mapName) - 1] = '\0';
  G_SetSaveToLoad(saveName);
  SND_StopSounds(0);

  // A save of the running map restarts it in place.
  if (serverRunning() && I_stricmp(header.mapName, Dvar_GetString(SV_Dvars().mapname)) == 0) {
    SV_MapRestart(true, svs.restartArg);
  } else {
    // "map ", the newline and the terminator take 6 bytes, so the longest save name fits in the 8
    // extra.
    char line[SV_SAVE_NAME_BYTES + 8];
    Com_sprintf(line, sizeof(line), "map %s\n", saveName);
    Cbuf_AddText(0, line);
  }
  return true;
}

// The commands pass 0 for easy up to 3; both dvars get the same value.
void SV_SetGameSkill(int32_t skill) {
  Dvar_SetInt(SV_Dvars().g_gameskill, skill);
  Dvar_SetInt(SV_Dvars().g_gameskillPlayer1, skill);
}
