// The renderer's console commands and the sun settings files.
#include "renderer/front/r_commands.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/files/fs.h"
#include "core/print.h"
#include "renderer/back/post/r_sun.h"
#include "renderer/device/r_device_steps.h"
#include "renderer/device/r_image_registry.h"
#include "renderer/front/r_world.h"

namespace {

// Both the writer and the reader are handed this table, so its order is the order of the saved
// file. Keep the number of names equal to R_SUN_DVAR_COUNT: a shorter list still compiles and
// leaves null names at the end.
constexpr const char* SUN_DVARS[R_SUN_DVAR_COUNT] = {
    "r_sunsprite_shader",   "r_sunsprite_size",     "r_sunflare_shader",     "r_sunflare_min_size",
    "r_sunflare_min_angle", "r_sunflare_max_size",  "r_sunflare_max_angle",  "r_sunflare_max_alpha",
    "r_sunflare_fadein",    "r_sunflare_fadeout",   "r_sunblind_min_angle",  "r_sunblind_max_angle",
    "r_sunblind_max_darken", "r_sunblind_fadein",   "r_sunblind_fadeout",    "r_sunglare_min_angle",
    "r_sunglare_max_angle", "r_sunglare_max_lighten", "r_sunglare_fadein",   "r_sunglare_fadeout",
    "r_sun_fx_position",
};

CmdFunction g_imageListCmd;
CmdFunction g_loadSunCmd;
CmdFunction g_saveSunCmd;
std::atomic<bool (*)(int32_t)> g_inGame{nullptr};
std::atomic<uint32_t> g_sunLoads{0};

// The pointer is read once into a local, so the test and the call use the same gate even if
// R_SetSunCommandGate stores another one in between. Without a gate the answer is false.
bool inGame() {
  const auto gate = g_inGame.load();
  return gate && gate(0);
}

}  // namespace

const char* const* R_GetSunDvarNames() { return SUN_DVARS; }

void R_SetSunCommandGate(bool (*gate)(int32_t)) { g_inGame.store(gate); }

void R_RegisterCommands() {
  Cmd_AddCommand("imagelist", R_ImageList_f, &g_imageListCmd);
  Cmd_AddCommand("r_loadsun", R_LoadSun_f, &g_loadSunCmd);
  Cmd_AddCommand("r_savesun", R_SaveSun_f, &g_saveSunCmd);
}

void R_UnregisterCommands() {
  // Two of these names belong to no command of this program: removing an
  // absent name does nothing.
  for (const char* name : {"r_applyPicmip", "imagelist", "reloadmaterialtextures", "r_loadsun", "r_savesun"})
    Cmd_RemoveCommand(name);
}

bool R_SunFileName(const char* mapName, char* out, int32_t size) {
  // Two dots anywhere refuse the name, so "a..b" fails as well as "..".
  if (!mapName || !*mapName || std::strstr(mapName, "..") || std::strpbrk(mapName, "/\\:")) return false;
  const int n = std::snprintf(out, size_t(size), "sun/%s.sun", mapName);
  // snprintf returns the length the whole text needs, so a cut-off name shows as n >= size. With
  // the 256 bytes R_SaveSunSettings passes, "sun/" and ".sun" take 8, which leaves at most 247
  // characters for the map name.
  return n > 0 && n < size;
}

bool R_SaveSunSettings(const char* mapName) {
  char name[256];
  if (!R_SunFileName(mapName, name, sizeof(name))) {
    Com_PrintError(0, "r_savesun: no usable map name\n");
    return false;
  }
  char text[R_SUN_FILE_BUFFER_BYTES];
  text[0] = 0;
  // The whole text is built in memory first, so settings that do not fit end the save before
  // FS_WriteFile is reached.
  if (!Dvar_WriteListToText(SUN_DVARS, R_SUN_DVAR_COUNT, text, sizeof(text))) {
    Com_PrintError(0, "r_savesun: the sun settings do not fit in %d bytes\n", R_SUN_FILE_BUFFER_BYTES);
    return false;
  }
  if (!FS_WriteFile(name, text, int64_t(std::strlen(text)))) {
    Com_PrintError(0, "r_savesun: could not write '%s'\n", name);
    return false;
  }
  Com_Printf(0, "Saved sun settings to '%s'\n", name);
  return true;
}

bool R_LoadSunSettingsFromText(const char* text, const char* fileName) {
  if (!text) return false;
  const bool complete = Dvar_SetListFromText(SUN_DVARS, R_SUN_DVAR_COUNT, text, fileName) != 0;
  // A partial text only brings a warning and a false result; the load counter still goes up. A
  // null text is the one case that leaves it alone.
  if (!complete) Com_PrintWarning(0, "'%s' does not set every sun setting\n", fileName ? fileName : "");
  // The backend takes the new values at its next sun set-up.
  g_sunLoads.fetch_add(1);
  return complete;
}

uint32_t R_GetSunSettingsLoadCount() { return g_sunLoads.load(); }

// Both take the file's name as their one argument ("sun/<name>.sun");
// any other count of arguments does nothing.
void R_SaveSun_f() {
  if (!inGame() || Cmd_Argc() != 2) return;
  R_WriteSunFile(Cmd_Argv(1));
}

void R_LoadSun_f() {
  // Loading asks for more than saving does: cheats must be on and a world present, since the
  // world's own sun settings are passed to the loader.
  if (!inGame() || Cmd_Argc() != 2 || !Dvar_GetBoolByName("sv_cheats") || !R_GetWorld()) return;
  R_LoadSunFile(Cmd_Argv(1), R_GetWorldSunSettings());
}
