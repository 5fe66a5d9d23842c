// The script side of the single-player save: the commit of a written save
// and its queries; the precache builtins of models, map overlays, shell
// shocks and the digital distortion; the slow-motion ramp; model bone and
// animation-tree questions; the console-window print; and the placeholder
// rows whose bodies check their argument counts or return a constant.
#include <cstdint>
#include <cstring>
#include <string>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "anim/xanim.h"
#include "anim/xanim_actor_services.h"
#include "anim/xmodel.h"
#include "bgame/bg_shock.h"
#include "core/com_frame.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/text/com_string.h"
#include "core/text/localize.h"
#include "database/db_record_hooks.h"
#include "database/records/db_records.h"
#include "game/builtins/gscr_pure_local.h"
#include "game/builtins/gscr_shared.h"
#include "game/builtins/gscr_sp.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_configstrings.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "game/g_models.h"
#include "game/g_public.h"
#include "game/g_save.h"
#include "platform/win/sys_console.h"
#include "renderer/r_public.h"
#include "script/scr_stack.h"
#include "script/scr_stringlist.h"

using gscr::fail;

namespace {

// A commit within this long of the last counts as recent.
constexpr int32_t SAVED_RECENTLY_MS = 2000;
// Asks the clients to load what the digital distortion needs.
constexpr int32_t CS_DIGITAL_DISTORT = 2426;

bool whileSpawning(const char* builtin) {
  return G_IsSpawning() || fail(va("%s must be called before any wait statements in the level script", builtin));
}

// The script's id argument as the header's word.
uint32_t saveIdArg() { return static_cast<uint32_t>(Scr_GetInt(0)); }

// The bone name of index `bone` of the model (over all parts of a
// composite); 0 when the bone has no name.
ScrString boneName(const XModel* model, int32_t bone) {
  if (!(model->flags & XMODEL_FLAG_COMPOSITE)) return model->boneNames ? model->boneNames[bone] : 0;
  for (uint32_t p = 0; p < model->numParts; ++p) {
    const XModel* part = model->parts[p];
    if (!part) continue;
    if (bone < part->numBones) return part->boneNames ? part->boneNames[bone] : 0;
    bone -= part->numBones;
  }
  return 0;
}

}  // namespace

// ======== saves ========

void GScr_IsSaveSizeOk(ScrEntRef, uint32_t) {
  const SaveGameRecord* save = SaveGame_GetBuffer(SAVE_BUFFER_CURRENT);
  Scr_AddInt(save->memFile.failed ? 0 : 1);
}

void GScr_WasSavedRecently(ScrEntRef, uint32_t) {
  Scr_AddInt(G_GetTime() - SaveGame_GetLastCommitTime() < SAVED_RECENTLY_MS ? 1 : 0);
}

void GScr_CommitSave(ScrEntRef, uint32_t) {
  const uint32_t id = saveIdArg();
  // The game already committed this one by itself.
  if (SaveGame_GetSelfCommitMark()) {
    SaveGame_SetSelfCommitMark(false);
    return;
  }
  const SaveGameRecord* current = SaveGame_GetBuffer(SAVE_BUFFER_CURRENT);
  if (current->state != SAVE_BUFFER_WRITTEN) {
    // Nothing waits: the save may already be the committed one.
    const SaveGameRecord* committed = SaveGame_GetBuffer(SAVE_BUFFER_LAST_COMMITTED);
    if (committed->header.saveId != id && committed->header.saveId != 0) {
      fail(va("CommitSave: save %u is neither pending nor the last committed save", id));
      return;
    }
    if (committed->quiet) return;
    GScr_NotifyChyronMessage(Loc_LocalizeTextMessage("EXE_GAMESAVED", "game message", 0), -1);
    return;
  }
  if (current->header.saveId != id) {
    fail(va("CommitSave: save %u is not the pending save %u", id, current->header.saveId));
    return;
  }
  if (!SaveGame_Commit()) fail("CommitSave: the save could not be written");
}

void GScr_IsSavePendingCommit(ScrEntRef, uint32_t) {
  const uint32_t id = saveIdArg();
  if (SaveGame_GetSelfCommitMark()) {
    Scr_AddInt(0);
    return;
  }
  const SaveGameRecord* current = SaveGame_GetBuffer(SAVE_BUFFER_CURRENT);
  Scr_AddInt(current->state == SAVE_BUFFER_WRITTEN && current->header.saveId == id ? 1 : 0);
}

// ======== precache ========

void GScr_PrecacheModel(ScrEntRef, uint32_t) {
  if (!whileSpawning("precacheModel")) return;
  const char* name = Scr_GetString(0);
  if (!name || !name[0]) {
    fail("precacheModel: the model name is empty");
    return;
  }
  G_ModelIndex(name);
}

void GScr_PrecacheMapOverlay(ScrEntRef, uint32_t) {
  if (!whileSpawning("precacheMapOverlay")) return;
  const char* name = Scr_GetString(0);
  if (!name || !name[0]) return;
  G_FindConfigstringIndex(name, CS_MAP_OVERLAYS, G_ConfigstringEntries(MAX_MAP_OVERLAYS), true, "map overlay");
}

void GScr_PrecacheShellShock(ScrEntRef, uint32_t) {
  if (!whileSpawning("precacheShellShock")) return;
  const std::string name = Scr_GetString(0);
  const int32_t index =
      G_FindConfigstringIndex(name.c_str(), CS_SHELLSHOCKS, G_ConfigstringEntries(MAX_SHELLSHOCKS), true, "shell shock");
  if (!BG_LoadShockFile(name.c_str()))
    Com_Error(ERR_DROP, "\x1f" "couldn't find shell shock '%s' -- see console\n", name.c_str());
  if (index > 0) BG_SetShockParamsFromDvars(BG_GetShockParams(index));
}

void GScr_PrecacheDigitalDistort(ScrEntRef, uint32_t) {
  if (!whileSpawning("precacheDigitalDistort")) return;
  G_SetConfigstring(CS_DIGITAL_DISTORT, "1");
}

// ======== slow motion ========

void GScr_SetSlowMotion(ScrEntRef, uint32_t) {
  const uint32_t count = Scr_GetNumParam();
  if (!gscr::countAtLeast(1, "USAGE: SetSlowMotion( <start>, [end], [seconds] )")) return;
  const float start = Scr_GetFloat(0);
  const float end = count > 1 ? Scr_GetFloat(1) : 1.0f;
  const float seconds = count > 2 ? Scr_GetFloat(2) : 1.0f;
  const int32_t ms = gscr::saturatedInt(seconds * 1000.0f);
  if (Com_IsCoopSession()) {
    if (dvar* scale = Dvar_FindVar("com_timescale")) Dvar_SetFloat(scale, end);
    return;
  }
  // Equal start and end values end the ramp at the frame's next step
  // instead of dividing by their difference.
  Com_StartSlowMotionTransition(start, end, ms);
}

// ======== models and animation ========

void GScr_GetNumParts(ScrEntRef, uint32_t) {
  if (!gscr::countIs(1, "USAGE: GetNumParts( <model> )")) return;
  const XModel* model = R_RegisterModel(Scr_GetString(0));
  Scr_AddInt(model ? XModelNumBones(model) : 0);
}

void GScr_GetPartName(ScrEntRef, uint32_t) {
  if (!gscr::countIs(2, "USAGE: GetPartName( <model>, <index> )")) return;
  const std::string name = Scr_GetString(0);
  const XModel* model = R_RegisterModel(name.c_str());
  const int32_t index = Scr_GetInt(1);
  const int32_t count = model ? XModelNumBones(model) : 0;
  if (index < 0 || index >= count) {
    fail(va("GetPartName: index %d is outside the %d bones of '%s'", index, count, name.c_str()));
    return;
  }
  const ScrString bone = boneName(model, index);
  if (!bone) {
    fail(va("GetPartName: bone %d of '%s' has no name", index, name.c_str()));
    return;
  }
  Scr_AddConstString(bone);
}

void GScr_GetAnimDebugInfo(ScrEntRef self, uint32_t) {
  const GameEntity* ent = GetEntity(self);
  if (!ent) return;
  Scr_MakeArray();
  const DObj* obj = Com_GetServerDObjForEnt(ent);
  if (!obj) {
    Scr_AddString("NO_DOBJ");
    Scr_AddArray();
    return;
  }
  const XAnimTree* tree = obj->tree;
  if (!tree || !tree->anims || !tree->infoRoot) {
    Scr_AddString("NO TREE");
    Scr_AddArray();
    return;
  }
  XAnimDebugWalk(obj, tree);
}

// ======== console ========

void GScr_PrintToConsoleWindow(ScrEntRef, uint32_t) {
  std::string text;
  const uint32_t count = Scr_GetNumParam();
  for (uint32_t i = 0; i < count; ++i) text += Scr_GetDebugString(i);
  text += '\n';
  Sys_ConsoleWindowPrint(text.c_str());
}

// ======== placeholders ========

void GScr_AcceptOneToThreeArgs(ScrEntRef, uint32_t) {
  const uint32_t count = Scr_GetNumParam();
  if (count < 1 || count > 3) fail("this function takes one to three arguments");
}

void GScr_AcceptOneArg(ScrEntRef, uint32_t) { gscr::countIs(1, "this function takes one argument"); }
void GScr_ReturnOne(ScrEntRef, uint32_t) { Scr_AddInt(1); }
void GScr_ReturnZero(ScrEntRef, uint32_t) { Scr_AddInt(0); }
void GScr_ReturnZeroMethod(ScrEntRef, uint32_t) { Scr_AddInt(0); }
void GScr_IgnoreArgs(ScrEntRef, uint32_t) {}
