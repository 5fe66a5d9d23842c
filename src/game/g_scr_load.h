// The scripts a level links before it starts: the code scripts, the AI
// state scripts ("animscripts") of each species the map places, the level
// script, the AI-type scripts, the turret animscripts and the traversal
// scripts of path nodes, and where their function handles are kept.
//
// The load is two walks over one and the same sequence of (script, label)
// pairs. The first walk runs while the scripts link and records each
// handle in a list (0 when missing); the second runs once everything is
// linked, takes the entries back in the same order, stores them and stops
// the map where a required one is 0. G_LoadScriptsForLevel owns the list
// and checks that both walks took the same number of entries.
#pragma once

#include <cstdint>

#include "game/ai/actor.h"
#include "script/scr_stringlist.h"

struct XAnims;

// Entries of the handle list one level load uses.
inline constexpr int32_t SCR_FUNCTION_LIST_SIZE = 1024;

struct ScrFunctionList {
  int32_t maxSize;  // first walk: capacity; second walk: entries written
  int32_t count;
  uint32_t* list;
};

// Fixed canonical label ids the loaded scripts are asked for.
inline constexpr uint32_t SCR_LABEL_MAIN = 619;          // every script's first label
inline constexpr uint32_t SCR_LABEL_STATE_END = 320;     // a state script's end function
inline constexpr uint32_t SCR_LABEL_SCRIPTED = 521;      // "animscripts/scripted"
inline constexpr uint32_t SCR_LABEL_AITYPE_MAIN = 817;   // an AI type's main script
inline constexpr uint32_t SCR_LABEL_AITYPE_SPAWNER = 986;
inline constexpr uint32_t SCR_LABEL_STRUCT_SETUP = 522;  // "codescripts/struct"
inline constexpr uint32_t SCR_LABEL_STRUCT_CREATE = 221;
inline constexpr uint32_t SCR_LABEL_MESSAGE = 184;       // "codescripts/message"

struct AnimScriptRecord {
  uint32_t main;   // handle of SCR_LABEL_MAIN
  uint32_t end;    // handle of SCR_LABEL_STATE_END, 0 when none
  ScrString name;  // the state's name (one reference)
};
static_assert(sizeof(AnimScriptRecord) == 12);

enum AnimScriptState : int32_t {
  ANIMSCRIPT_COMBAT, ANIMSCRIPT_COVER_ARRIVAL, ANIMSCRIPT_COVER_CROUCH, ANIMSCRIPT_COVER_LEFT,
  ANIMSCRIPT_COVER_PRONE, ANIMSCRIPT_COVER_RIGHT, ANIMSCRIPT_COVER_STAND, ANIMSCRIPT_COVER_SWIM_LEFT,
  ANIMSCRIPT_COVER_SWIM_RIGHT, ANIMSCRIPT_COVER_SWIM_UP, ANIMSCRIPT_COVER_MULTI, ANIMSCRIPT_DEATH,
  ANIMSCRIPT_GRENADE_RETURN_THROW, ANIMSCRIPT_INIT, ANIMSCRIPT_PAIN, ANIMSCRIPT_MOVE, ANIMSCRIPT_SCRIPTED,
  ANIMSCRIPT_STOP, ANIMSCRIPT_GRENADE_COWER, ANIMSCRIPT_FLASHED, ANIMSCRIPT_REACTIONS,
  ANIMSCRIPT_STATE_COUNT
};
static_assert(ANIMSCRIPT_STATE_COUNT == 21);
// One turret entry per weapon definition index.
inline constexpr int32_t ANIMSCRIPT_TURRET_COUNT = 360;

struct AnimScriptSet {
  AnimScriptRecord states[ANIMSCRIPT_STATE_COUNT];
  AnimScriptRecord turrets[ANIMSCRIPT_TURRET_COUNT];
};

enum AnimScriptSetId : int32_t {
  ANIMSCRIPT_SET_DEFAULT = 0,
  ANIMSCRIPT_SET_DOG = 1,
  ANIMSCRIPT_SET_CIVILIAN = 2,
  ANIMSCRIPT_SET_SCRIPTABLE = 3,
  ANIMSCRIPT_SET_COUNT = 4,
};

// The game's script data: zeroed by the game's start, refilled by each
// level load. Handles stay valid until the next load replaces the program.
struct GScrData {
  uint32_t levelScript;   // the level script's main, 0 for none
  uint32_t scriptedAnim;  // "animscripts/scripted"
  const XAnims* genericHumanTree;  // "generic_human", required of a level with scripts
  AnimScriptSet sets[ANIMSCRIPT_SET_COUNT];
  uint32_t deleteThread;
  uint32_t structSetupThread;
  uint32_t structCreator;
  uint32_t messageThread;
};

// The scripts of one AI type (what the classname "actor_<type>" names).
struct AITypeScripts {
  uint32_t spawn;    // SCR_LABEL_MAIN: runs on each actor of the type
  uint32_t main;     // SCR_LABEL_AITYPE_MAIN: a level thread per restart
  uint32_t spawner;  // SCR_LABEL_AITYPE_SPAWNER: runs on each spawner
  uint32_t restartCount;
};
// AI types one level may name: more than the handle list holds (three
// entries each), so the list's own limit is the one a level meets.
inline constexpr int32_t MAX_AI_TYPES = 512;
// Distinct traversal animscripts one level may name.
inline constexpr int32_t MAX_TRAVERSE_SCRIPTS = 256;
// Actor species (AI_SPECIES_COUNT of the actor record): the species set
// table has one entry each.

const GScrData* GScr_GetData();
// The state scripts of an actor species (0 human and 4 mech: the default
// set; 1 dog, 2 civilian, 3 scriptable); null outside 0..4 or before a load.
const AnimScriptSet* GScr_GetSpeciesSet(int32_t species);
// The scripts of an AI type by name (any case), or null.
AITypeScripts* GScr_FindAITypeScripts(const char* aiType);
// The traversal script's handle by animscript name (any case), 0 for none.
uint32_t GScr_FindTraverseScript(const char* name);
// Releases the records' names and zeroes everything (game start and end).
void GScr_ClearScriptData();

// The two walks (exposed for the tests that drive a walk alone; the level
// load runs both). The first opens the link (Scr_BeginLoadScripts) and
// records entries; the second takes them, stores them and stops the map
// (recoverable error code 1) at a missing required entry or when the list
// runs past maxSize, then ends the link.
void GScr_LoadScripts(const char* mapName, ScrFunctionList* functions);
void GScr_SetScripts(ScrFunctionList* functions);

// The level's script load on a loaded map: both walks over a list of
// SCR_FUNCTION_LIST_SIZE entries and the count check ("Script function
// count mismatch"), then the "generic_human" anim tree, without which the
// map ends ("Could not find animation tree '%s'"). A level whose zones
// carry no code scripts (no "scriptfile" "1341") links nothing and runs
// without scripts. Returns whether scripts were linked.
bool G_LoadScriptsForLevel(const char* mapName);
// Lets the actor code find each AI type's spawn script among the level's
// (the game's start-up installs it once).
void GScr_InstallActorTypeHooks();
// The actor code reads the names of the script sets' records and saves a
// record by its number: 1 + its place among the records of the sets in set
// order (each set's state records, then its turret records); 0 is none.
// The game's start-up installs both.
void GScr_InstallAnimScriptHooks();
uint32_t GScr_AnimScriptNumber(const AnimScriptRecord* record);
const AnimScriptRecord* GScr_AnimScriptByNumber(uint32_t number);
// Starts the level script's main as a thread on the level object when the
// level has one; the thread runs until it first waits.
void GScr_RunLevelScriptMain();
