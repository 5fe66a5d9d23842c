// The level's script sets: two walks over one sequence of (script, label)
// pairs.
//
// Invariant: both walks step through exactly the same pairs in the same
// order. Every step below is written once and asks the walk's mode only for
// what it does with an entry (record it, or take and store it), so the
// sequence cannot drift between the walks; the level load's count check
// then catches a list that overflowed.
#include "game/g_scr_load.h"

#include <cstdio>
#include <cstring>

#include "bgame/bg_weapon_defs.h"
#include "bgame/bg_weapon_fields.h"
#include "bgame/bg_weapons.h"
#include "core/error.h"
#include "core/memory/hunk.h"
#include "core/print.h"
#include "core/text/com_string.h"
#include "database/db_lookup.h"
#include "game/ai/actor.h"
#include "game/ai/actor_fields.h"
#include "game/ai/actor_types.h"
#include "game/ai/node_scripts.h"
#include "game/ai/path_node.h"
#include "game/g_spawn.h"
#include "script/scr_animtree.h"
#include "script/scr_load.h"
#include "script/scr_vm.h"

namespace {

// Links the scripts a level needs and keeps the function handles found in them.
// G_LoadScriptsForLevel clears g_load, runs the first walk, which links each script and appends
// its handles to a flat list, loads the animation trees, then rewinds the list for the second
// walk. That walk takes the handles back by position and stores them in g_load, in the path nodes
// and in the cover tables. The lookups further down read g_load, so they find nothing until the
// second walk has run.
constexpr int32_t SCRIPT_NAME_SIZE = 64;
// These three are the names the scripts are loaded by; codeScripts pairs each with a readable path
// that is used only in error messages.
constexpr const char* CODE_SCRIPT_DELETE = "1341";
constexpr const char* CODE_SCRIPT_STRUCT = "1342";
constexpr const char* CODE_SCRIPT_MESSAGE = "1343";
constexpr const char* GENERIC_HUMAN_TREE = "generic_human";

// The default set's states in load order, which differs from the slot
// order: cover_multi loads right after cover_stand but its slot follows the
// three swim states.
constexpr const char* DEFAULT_STATE_NAMES[] = {
    "combat", "cover_arrival", "cover_crouch", "cover_left", "cover_prone", "cover_right", "cover_stand",
    "cover_multi", "cover_swim_left", "cover_swim_right", "cover_swim_up", "death", "grenade_return_throw",
    "init", "pain", "move", "scripted", "stop", "grenade_cower", "flashed", "reactions"};
// Compares the counts only. The names must also agree with SLOT_NAMES, because slotOf finds a
// state's slot by its text.
static_assert(sizeof(DEFAULT_STATE_NAMES) / sizeof(DEFAULT_STATE_NAMES[0]) == ANIMSCRIPT_STATE_COUNT);
// The slot names, in slot order.
constexpr const char* SLOT_NAMES[ANIMSCRIPT_STATE_COUNT] = {
    "combat", "cover_arrival", "cover_crouch", "cover_left", "cover_prone", "cover_right", "cover_stand",
    "cover_swim_left", "cover_swim_right", "cover_swim_up", "cover_multi", "death", "grenade_return_throw",
    "init", "pain", "move", "scripted", "stop", "grenade_cower", "flashed", "reactions"};

struct SpeciesScript {
  const char* script;  // file "animscripts/<dir>/<script>"
  int32_t slot;
};
// The order here is the load order, while the slot says where the record goes. States without a
// row, such as the dogs' cover_crouch, keep the zeroed record left by GScr_ClearScriptData.
constexpr SpeciesScript DOG_SCRIPTS[] = {
    {"dog_combat", ANIMSCRIPT_COMBAT}, {"dog_cover_arrival", ANIMSCRIPT_COVER_ARRIVAL},
    {"dog_death", ANIMSCRIPT_DEATH},   {"dog_init", ANIMSCRIPT_INIT},
    {"dog_pain", ANIMSCRIPT_PAIN},     {"dog_move", ANIMSCRIPT_MOVE},
    {"dog_scripted", ANIMSCRIPT_SCRIPTED}, {"dog_stop", ANIMSCRIPT_STOP},
    {"dog_flashed", ANIMSCRIPT_FLASHED},   {"dog_reactions", ANIMSCRIPT_REACTIONS},
};
constexpr SpeciesScript CIVILIAN_SCRIPTS[] = {
    {"civilian_combat", ANIMSCRIPT_COMBAT},
    {"civilian_cover_arrival", ANIMSCRIPT_COVER_ARRIVAL},
    {"civilian_cover_crouch", ANIMSCRIPT_COVER_CROUCH},
    {"civilian_cover_prone", ANIMSCRIPT_COVER_PRONE},
    {"civilian_cover_stand", ANIMSCRIPT_COVER_STAND},
    {"civilian_cover_left", ANIMSCRIPT_COVER_LEFT},
    {"civilian_cover_right", ANIMSCRIPT_COVER_RIGHT},
    {"civilian_death", ANIMSCRIPT_DEATH},
    {"civilian_grenade_response", ANIMSCRIPT_GRENADE_COWER},
    {"civilian_init", ANIMSCRIPT_INIT},
    {"civilian_pain", ANIMSCRIPT_PAIN},
    {"civilian_move", ANIMSCRIPT_MOVE},
    {"civilian_scripted", ANIMSCRIPT_SCRIPTED},
    {"civilian_stop", ANIMSCRIPT_STOP},
    {"civilian_flashed", ANIMSCRIPT_FLASHED},
    {"civilian_reactions", ANIMSCRIPT_REACTIONS},
};
constexpr SpeciesScript SCRIPTABLE_SCRIPTS[] = {
    {"scriptable_combat", ANIMSCRIPT_COMBAT}, {"scriptable_death", ANIMSCRIPT_DEATH},
    {"scriptable_init", ANIMSCRIPT_INIT},     {"scriptable_pain", ANIMSCRIPT_PAIN},
    {"scriptable_move", ANIMSCRIPT_MOVE},     {"scriptable_scripted", ANIMSCRIPT_SCRIPTED},
    {"scriptable_stop", ANIMSCRIPT_STOP},     {"scriptable_flashed", ANIMSCRIPT_FLASHED},
    {"scriptable_reactions", ANIMSCRIPT_REACTIONS},
};
struct SpeciesSetDesc {
  int32_t set;
  const char* directory;
  const SpeciesScript* scripts;
  int32_t count;
};
// Must stay in the same order as SPECIES_SET_MARKERS: aiType uses one index for both arrays.
constexpr SpeciesSetDesc SPECIES_SETS[] = {
    {ANIMSCRIPT_SET_DOG, "dog", DOG_SCRIPTS, int32_t(sizeof(DOG_SCRIPTS) / sizeof(DOG_SCRIPTS[0]))},
    {ANIMSCRIPT_SET_CIVILIAN, "civilian", CIVILIAN_SCRIPTS,
     int32_t(sizeof(CIVILIAN_SCRIPTS) / sizeof(CIVILIAN_SCRIPTS[0]))},
    {ANIMSCRIPT_SET_SCRIPTABLE, "scriptable", SCRIPTABLE_SCRIPTS,
     int32_t(sizeof(SCRIPTABLE_SCRIPTS) / sizeof(SCRIPTABLE_SCRIPTS[0]))},
};
// The substring of an AI type's name that brings in each species set.
constexpr const char* SPECIES_SET_MARKERS[] = {"dog", "civilian_", "scr"};

struct NamedAIType {
  char name[SCRIPT_NAME_SIZE];
  AITypeScripts scripts;
};
struct NamedTraverse {
  char name[SCRIPT_NAME_SIZE];
  uint32_t handle;
};

// GScr_ClearScriptData wipes this with memset, so each member must be plain data for which all
// zero bytes mean empty.
struct ScriptLoadState {
  GScrData data;
  const AnimScriptSet* speciesSets[AI_SPECIES_COUNT];
  NamedAIType aiTypes[MAX_AI_TYPES];
  int32_t aiTypeCount;
  NamedTraverse traverses[MAX_TRAVERSE_SCRIPTS];
  int32_t traverseCount;
};
ScriptLoadState g_load;
// The map the first walk was given; the second walk's level-script step
// reads it.
char g_walkMap[SCRIPT_NAME_SIZE];
// The handle list of one level load (the load is not reentrant).
uint32_t g_functionList[SCR_FUNCTION_LIST_SIZE];

// What one walk remembers while it runs: the names it has seen (the first
// walk's "seen" sets; the second walk keeps the records in g_load).
struct WalkSeen {
  char aiTypes[MAX_AI_TYPES][SCRIPT_NAME_SIZE];
  int32_t aiTypeCount;
  char traverses[MAX_TRAVERSE_SCRIPTS][SCRIPT_NAME_SIZE];
  int32_t traverseCount;
  bool setLoaded[ANIMSCRIPT_SET_COUNT];
};

enum class Walk { Load, Set };

// The state of one walk. functions->count is the write position in the first walk and the read
// position in the second, so an entry has no key other than its place in the list.
struct Walker {
  Walk walk;
  ScrFunctionList* functions;
  WalkSeen* seen;

  // ---- first walk: recording ----
  void record(uint32_t handle) {
    if (functions->count < functions->maxSize) functions->list[functions->count++] = handle;
  }
  // One entry: the label's handle when the script links, else 0. Returns
  // it (0 also when the list is full).
  uint32_t loadEntry(const char* file, uint32_t label) {
    // Tested before the script is linked: once the list is full, nothing more is loaded or
    // recorded, and the second walk then runs out of entries in take().
    if (functions->count >= functions->maxSize) return 0;
    // A script or label that is not found still records a 0, which holds its place so that the
    // entries after it line up.
    const uint32_t handle = Scr_LoadScript(file) ? Scr_GetFunctionHandle(file, label) : 0;
    record(handle);
    return handle;
  }

  // ---- second walk: taking ----
  uint32_t take() {
    if (functions->count >= functions->maxSize)
      Com_Error(ERR_DROP, "CODE ERROR: GScr_SetScriptAndLabel: functions->maxSize exceeded");
    return functions->list[functions->count++];
  }
  uint32_t takeRequired(const char* file) {
    // A 0 recorded by the first walk is reported here, so a missing label ends the load in the
    // second walk and not when it is first met.
    const uint32_t handle = take();
    if (!handle) Com_Error(ERR_DROP, "\x1f" "Could not find label in script '%s'", file);
    return handle;
  }

  // A required script label (code scripts, "animscripts/scripted", AI
  // types, traversals): recorded, or taken and checked.
  uint32_t requiredLabel(const char* loadFile, const char* messageFile, uint32_t label) {
    // The first walk's 0 is a placeholder and not a result; callers store the returned value only
    // when the walk is Walk::Set.
    if (walk == Walk::Load) {
      loadEntry(loadFile, label);
      return 0;
    }
    return takeRequired(messageFile);
  }

  // A state script: label 619, then label 320 only when 619 was found.
  void stateScript(const char* loadFile, const char* messageFile, AnimScriptRecord* out, const char* name) {
    if (walk == Walk::Load) {
      // A found main label makes two entries, a missing one makes a single 0. The second walk
      // stops at that 0 in takeRequired, so it never takes an end entry that was not recorded.
      if (loadEntry(loadFile, SCR_LABEL_MAIN)) loadEntry(loadFile, SCR_LABEL_STATE_END);
      return;
    }
    out->main = takeRequired(messageFile);
    // The end label is optional, so 0 is accepted here.
    out->end = take();
    // Gives up the name the record held before it takes the reference that ScrString_Intern
    // returns; overwriting it directly would leak the old one.
    ScrString_Set(&out->name, 0);
    out->name = ScrString_Intern(name, 0);
  }
};

void formatName(char* out, const char* format, const char* a, const char* b = nullptr) {
  // snprintf returns the full length without the terminator, so 63 characters fit and 64 is an
  // error. With the "aitype/" prefix of 7, a type name may have 56. For a format with one %s, the
  // extra argument is ignored.
  if (std::snprintf(out, SCRIPT_NAME_SIZE, format, a, b) >= SCRIPT_NAME_SIZE)
    Com_Error(ERR_DROP, "\x1f" "script name too long: '%s'", a);
}

// Finds part anywhere in text, ignoring case, by comparing at each position: "Ally_Dog" contains
// "dog" at its sixth character.
bool stristr(const char* text, const char* part) {
  const size_t n = std::strlen(part);
  for (; *text; ++text)
    if (!I_strnicmp(text, part, static_cast<int32_t>(n))) return true;
  return false;
}

// ---- the steps -------------------------------------------------------------

void codeScripts(Walker& w) {
  GScrData& d = g_load.data;
  const uint32_t del = w.requiredLabel(CODE_SCRIPT_DELETE, "codescripts/delete", SCR_LABEL_MAIN);
  // The struct script is asked for two labels and so makes two list entries; swapping these two
  // calls would have to be done for both walks at once.
  const uint32_t setup = w.requiredLabel(CODE_SCRIPT_STRUCT, "codescripts/struct", SCR_LABEL_STRUCT_SETUP);
  const uint32_t create = w.requiredLabel(CODE_SCRIPT_STRUCT, "codescripts/struct", SCR_LABEL_STRUCT_CREATE);
  const uint32_t message = w.requiredLabel(CODE_SCRIPT_MESSAGE, "codescripts/message", SCR_LABEL_MESSAGE);
  // In the first walk the four values are all 0, so storing them is left to the second.
  if (w.walk == Walk::Set) {
    d.deleteThread = del;
    d.structSetupThread = setup;
    d.structCreator = create;
    d.messageThread = message;
  }
}

// Turns a state name into its place in SLOT_NAMES: cover_multi is the eighth to load but goes to
// slot 10. The result is used directly as an array index, so each loaded state needs an entry
// there.
int32_t slotOf(const char* state) {
  for (int32_t s = 0; s < ANIMSCRIPT_STATE_COUNT; ++s)
    if (!std::strcmp(SLOT_NAMES[s], state)) return s;
  return -1;
}

void defaultAnimScripts(Walker& w) {
  AnimScriptSet& set = g_load.data.sets[ANIMSCRIPT_SET_DEFAULT];
  char file[SCRIPT_NAME_SIZE];
  for (const char* state : DEFAULT_STATE_NAMES) {
    formatName(file, "animscripts/%s", state);
    w.stateScript(file, file, &set.states[slotOf(state)], state);
  }
  const uint32_t scripted = w.requiredLabel("animscripts/scripted", "animscripts/scripted", SCR_LABEL_SCRIPTED);
  if (w.walk == Walk::Set) {
    g_load.data.scriptedAnim = scripted;
    const AnimScriptSet* sets = g_load.data.sets;
    // GScr_GetSpeciesSet reads this table. Species 0 and 4 share the default set; the other sets
    // are pointed at even if no entity brings them in, and their records are then zero.
    g_load.speciesSets[0] = &sets[ANIMSCRIPT_SET_DEFAULT];
    g_load.speciesSets[1] = &sets[ANIMSCRIPT_SET_DOG];
    g_load.speciesSets[2] = &sets[ANIMSCRIPT_SET_CIVILIAN];
    g_load.speciesSets[3] = &sets[ANIMSCRIPT_SET_SCRIPTABLE];
    g_load.speciesSets[4] = &sets[ANIMSCRIPT_SET_DEFAULT];
    // The cover scripts by node type follow the sets (the civilian set's
    // records fill in during the entity walk; the tables point at them).
    Actor_RebuildNodeScriptTables(&sets[ANIMSCRIPT_SET_DEFAULT], &sets[ANIMSCRIPT_SET_CIVILIAN]);
  }
}

// Both slash styles and either letter case count, so "MP\\name" is a multiplayer map too.
bool isMultiplayerMap(const char* mapName) { return !I_strnicmp(mapName, "mp/", 3) || !I_strnicmp(mapName, "mp\\", 3); }

void levelScript(Walker& w, const char* mapName) {
  // Both walks see the same g_walkMap and leave here together, so a multiplayer map adds no entry
  // and takes none.
  if (isMultiplayerMap(mapName)) return;
  char file[SCRIPT_NAME_SIZE];
  formatName(file, "maps/%s", mapName);
  if (w.walk == Walk::Load) {
    w.loadEntry(file, SCR_LABEL_MAIN);
    return;
  }
  g_load.data.levelScript = w.take();  // optional: 0 leaves the level without one
}

void speciesSet(Walker& w, const SpeciesSetDesc& desc) {
  // Loads a set once per walk, however many AI types ask for it. The flags belong to the walk, so
  // the second walk meets the set at the same entity as the first.
  if (w.seen->setLoaded[desc.set]) return;
  w.seen->setLoaded[desc.set] = true;
  AnimScriptSet& set = g_load.data.sets[desc.set];
  char file[SCRIPT_NAME_SIZE];
  for (int32_t i = 0; i < desc.count; ++i) {
    const SpeciesScript& s = desc.scripts[i];
    formatName(file, "animscripts/%s/%s", desc.directory, s.script);
    // The civilians' cover-arrival record keeps the default set's state
    // name, which scripts compare against; a missing label is reported
    // under the file that was actually loaded.
    if (desc.set == ANIMSCRIPT_SET_CIVILIAN && s.slot == ANIMSCRIPT_COVER_ARRIVAL) {
      w.stateScript(file, file, &set.states[s.slot], "cover_arrival");
    } else {
      w.stateScript(file, file, &set.states[s.slot], s.script);
    }
  }
}

// Answers whether the name was met before and, if not, adds it. Case is ignored, so "Ally" and
// "ally" are one entry under the first spelling. Only a new name can hit the limit; a repeated one
// still returns true when the array is full.
bool seenName(char (*names)[SCRIPT_NAME_SIZE], int32_t* count, int32_t max, const char* name, const char* what) {
  for (int32_t i = 0; i < *count; ++i)
    if (!I_stricmp(names[i], name)) return true;
  if (*count >= max) Com_Error(ERR_DROP, "\x1f" "more than %d %s in the level", max, what);
  I_strncpyz(names[(*count)++], name, SCRIPT_NAME_SIZE);
  return false;
}

void aiType(Walker& w, const char* type) {
  // A name whose file name does not fit ends the map before anything
  // keeps a cut-off copy of it.
  char file[SCRIPT_NAME_SIZE];
  formatName(file, "aitype/%s", type);
  if (seenName(w.seen->aiTypes, &w.seen->aiTypeCount, MAX_AI_TYPES, type, "AI types")) return;
  // A type can bring in more than one set: a name holding both "dog" and "civilian_" loads the dog
  // set, then the civilian one. Set entries come before the type's own three, and both walks
  // depend on that order.
  for (int32_t s = 0; s < 3; ++s)
    if (stristr(type, SPECIES_SET_MARKERS[s])) speciesSet(w, SPECIES_SETS[s]);
  // One file gives three entries, in the order main, AI type main, spawner; each of them must
  // exist.
  const uint32_t spawn = w.requiredLabel(file, file, SCR_LABEL_MAIN);
  const uint32_t main = w.requiredLabel(file, file, SCR_LABEL_AITYPE_MAIN);
  const uint32_t spawner = w.requiredLabel(file, file, SCR_LABEL_AITYPE_SPAWNER);
  if (w.walk == Walk::Set) {
    // A record is added only for a name new to this walk, so the MAX_AI_TYPES limit in seenName
    // also bounds this array, provided g_load was cleared before the walk.
    NamedAIType& rec = g_load.aiTypes[g_load.aiTypeCount++];
    I_strncpyz(rec.name, type, sizeof(rec.name));
    rec.scripts = AITypeScripts{spawn, main, spawner, 0};
  }
}

bool isTurretClass(const char* classname) {
  for (const char* prefix : {"misc_mg42", "misc_turret"}) {
    const size_t n = std::strlen(prefix);
    // The prefix must end the name or be followed by an underscore: "misc_turret" and
    // "misc_turret_x" match, "misc_turrets" does not.
    if (!I_strnicmp(classname, prefix, static_cast<int32_t>(n)) && (classname[n] == 0 || classname[n] == '_'))
      return true;
  }
  return false;
}

// Weapon definitions carry no animscript name yet: every turret is one
// without an animscript.
const char* turretAnimScript(const WeaponDef*) { return ""; }

void turret(Walker& w, const SpawnVars* vars, const char* classname) {
  const char* weaponName = G_SpawnVarString(vars, "weaponinfo", "");
  // Index 0 stands for no weapon, so an absent weaponinfo key and an unknown weapon name both end
  // with a null def.
  const uint32_t index = weaponName[0] ? BG_FindWeaponIndexForName(weaponName) : 0;
  const WeaponDef* def = index ? BG_GetWeaponDef(index, false) : nullptr;
  const bool isTurret = def && BG_ReadWeaponDefRaw<int32_t>(def, WEAPON_FIELD_WEAPON_CLASS) == WEAPCLASS_TURRET;
  const char* anim = def ? turretAnimScript(def) : "";
  char file[SCRIPT_NAME_SIZE];
  // The first walk passes over a turret with a missing or wrong weapon without a word; the second
  // walk raises the error for it below.
  if (w.walk == Walk::Load) {
    if (isTurret && anim[0]) {
      formatName(file, "animscripts/%s", anim);
      w.stateScript(file, file, nullptr, anim);
    }
    return;
  }
  if (!def) Com_Error(ERR_DROP, "could not find weapon info '%s' for %s", weaponName, classname);
  if (!isTurret) Com_Error(ERR_DROP, "weapClass in weapon info '%s' for %s must be 'turret'", weaponName, classname);
  if (index >= static_cast<uint32_t>(ANIMSCRIPT_TURRET_COUNT)) return;
  AnimScriptRecord& rec = g_load.data.sets[ANIMSCRIPT_SET_DEFAULT].turrets[index];
  if (!anim[0]) {
    // A turret without an animscript has no list entries, so its handles are set to 0 and nothing
    // is taken.
    rec.main = rec.end = 0;
    return;
  }
  formatName(file, "animscripts/%s", anim);
  w.stateScript(file, file, &rec, anim);
}

void entities(Walker& w) {
  static SpawnVars vars;  // large: kept off the stack
  // Each walk reads the map's entities from the first one, so both meet them in the same order.
  G_ResetSpawnVars();
  bool any = false;
  try {
    while (G_ParseSpawnVars(&vars)) {
      any = true;
      const char* classname = G_SpawnVarString(&vars, "classname", "");
      // The type is what follows the six characters of "actor_": "actor_ally_dog" gives
      // "ally_dog".
      if (!I_strnicmp(classname, "actor_", 6)) aiType(w, classname + 6);
      else if (isTurretClass(classname)) turret(w, &vars, classname);
    }
  } catch (...) {
    // vars is static, so an error thrown while an entity is handled would leave its contents and
    // the read position behind for the next load. Both are reset before the error goes on.
    G_ClearSpawnVars(&vars);
    G_ResetSpawnVars();
    throw;
  }
  G_ClearSpawnVars(&vars);
  // The spawn that follows reads the map from its first entity.
  G_ResetSpawnVars();
  if (!any)
    Com_Error(ERR_DROP, w.walk == Walk::Load ? "\x1f" "GScr_LoadScriptsAndAnimsForEntities: no entities"
                                             : "\x1f" "GScr_SetScriptsAndAnimsForEntities: no entities");
}

// One bit per node type, at the position of its enum value: a type valued 5 would be bit 0x20.
constexpr uint32_t TRAVERSAL_KINDS = (1u << NODE_NEGOTIATION_BEGIN) | (1u << NODE_NEGOTIATION_BEGIN_3D) |
                                     (1u << NODE_JUMP) | (1u << NODE_JUMP_ATTACK);

void traverseScripts(Walker& w) {
  const uint32_t count = Path_NodeCount();
  for (uint32_t i = 0; i < count; ++i) {
    PathNode* node = Path_NodeByIndex(i);
    if (!node || !Path_NodeIsKind(node, TRAVERSAL_KINDS)) continue;
    const char* anim = node->names[PATH_NAME_ANIMSCRIPT] ? ScrString_GetText(node->names[PATH_NAME_ANIMSCRIPT]) : "";
    if (!anim[0]) {
      // A traversal node without an animscript is turned into NODE_ERROR, except a jump or
      // jump-attack node that has a targetname. Such nodes make no list entry in either walk, and
      // the type changes only in the second.
      if (w.walk == Walk::Set && !((node->type == NODE_JUMP || node->type == NODE_JUMP_ATTACK) &&
                                   node->names[PATH_NAME_TARGETNAME]))
        node->type = NODE_ERROR;
      continue;
    }
    char file[SCRIPT_NAME_SIZE];
    formatName(file, "animscripts/traverse/%s", anim);
    if (w.walk == Walk::Load) {
      // Nodes that share a traversal script make one entry between them, at the first node that
      // names it.
      if (!seenName(w.seen->traverses, &w.seen->traverseCount, MAX_TRAVERSE_SCRIPTS, anim, "traversal scripts"))
        w.loadEntry(file, SCR_LABEL_MAIN);
      continue;
    }
    // Finds a script already taken for an earlier node, so only the first node using it takes an
    // entry. The lookup ignores case just as seenName does, which keeps the two walks in step.
    uint32_t handle = GScr_FindTraverseScript(anim);
    if (!handle) {
      handle = w.takeRequired(file);
      if (g_load.traverseCount >= MAX_TRAVERSE_SCRIPTS)
        Com_Error(ERR_DROP, "\x1f" "more than %d traversal scripts in the level", MAX_TRAVERSE_SCRIPTS);
      NamedTraverse& t = g_load.traverses[g_load.traverseCount++];
      I_strncpyz(t.name, anim, sizeof(t.name));
      t.handle = handle;
    }
    node->traverseScript = handle;
  }
}

// Drops the string reference held by each state and turret record and leaves the names at 0.
void releaseSetNames() {
  for (AnimScriptSet& set : g_load.data.sets) {
    for (AnimScriptRecord& r : set.states) ScrString_Set(&r.name, 0);
    for (AnimScriptRecord& r : set.turrets) ScrString_Set(&r.name, 0);
  }
}

}  // namespace

const GScrData* GScr_GetData() { return &g_load.data; }

const AnimScriptSet* GScr_GetSpeciesSet(int32_t species) {
  // A valid species also gives null while g_load is cleared, since the pointers are filled in by
  // the second walk.
  if (species < 0 || species >= AI_SPECIES_COUNT) return nullptr;
  return g_load.speciesSets[species];
}

// The pointer leads into g_load and lets the caller change the record; the next
// GScr_ClearScriptData wipes what it points at.
AITypeScripts* GScr_FindAITypeScripts(const char* aiType) {
  for (int32_t i = 0; i < g_load.aiTypeCount; ++i)
    if (!I_stricmp(g_load.aiTypes[i].name, aiType)) return &g_load.aiTypes[i].scripts;
  return nullptr;
}

uint32_t GScr_FindTraverseScript(const char* name) {
  for (int32_t i = 0; i < g_load.traverseCount; ++i)
    if (!I_stricmp(g_load.traverses[i].name, name)) return g_load.traverses[i].handle;
  return 0;
}

void GScr_ClearScriptData() {
  // The names must be released before the memset, which would erase the only handles to them. The
  // test skips this when there is no string system to release them to.
  if (ScrString_IsInitialized()) releaseSetNames();
  std::memset(&g_load, 0, sizeof(g_load));
  Actor_ClearNodeScriptTables();
}

void GScr_LoadScripts(const char* mapName, ScrFunctionList* functions) {
  static WalkSeen seen;
  // The object is static, so names and set flags of the previous level must be wiped, or their
  // scripts would be skipped in this one.
  seen = WalkSeen{};
  Walker w{Walk::Load, functions, &seen};
  // A name cut to 63 characters cannot load a wrong level script: with "maps/" in front it is 68
  // long and formatName stops the load.
  I_strncpyz(g_walkMap, mapName ? mapName : "", sizeof(g_walkMap));
  // Opens the script load that GScr_SetScripts closes, so the two functions are called as a pair,
  // in that order.
  Scr_BeginLoadScripts();
  codeScripts(w);
  defaultAnimScripts(w);
  levelScript(w, g_walkMap);
  entities(w);
  traverseScripts(w);
}

// Starts taking at functions->count, so the caller must have set it back to 0. The steps must be
// the same as in GScr_LoadScripts, in the same order.
void GScr_SetScripts(ScrFunctionList* functions) {
  static WalkSeen seen;
  seen = WalkSeen{};
  Walker w{Walk::Set, functions, &seen};
  codeScripts(w);
  defaultAnimScripts(w);
  levelScript(w, g_walkMap);
  entities(w);
  traverseScripts(w);
  Scr_FreeAnimTrees();
  Scr_EndLoadScripts();
}

bool G_LoadScriptsForLevel(const char* mapName) {
  // Comes before the asset check, so a level that runs without scripts does not keep the handles
  // of the level before it.
  GScr_ClearScriptData();
  if (!mapName) mapName = "";
  if (!DB_AssetExists(ASSET_TYPE_SCRIPTFILE, CODE_SCRIPT_DELETE)) {
    Com_DPrintf(CON_CHANNEL_DONT_FILTER, "G_LoadScriptsForLevel: no code scripts; '%s' runs without scripts\n", mapName);
    return false;
  }
  ScrFunctionList functions{SCR_FUNCTION_LIST_SIZE, 0, g_functionList};
  GScr_LoadScripts(mapName, &functions);
  // Has to run between the walks: by now the first one has linked the scripts, and the second ends
  // by freeing the tree loading state and closing the load.
  Scr_LoadAnimTrees(Hunk_AllocLow, SCR_ANIM_USER_SCRIPT);
  const int32_t written = functions.count;
  // The entries written become the new limit. If 100 were written, taking a 101st raises the error
  // in take(), and taking 99 fails the comparison below.
  functions.maxSize = written;
  functions.count = 0;
  GScr_SetScripts(&functions);
  if (functions.count != written) Com_Error(ERR_DROP, "Script function count mismatch");
  // Every human-like actor animates in this tree; the state scripts name it.
  const XAnims* human = Scr_FindAnimTree(GENERIC_HUMAN_TREE);
  if (!human) Com_Error(ERR_DROP, "\x1f" "Could not find animation tree '%s'", GENERIC_HUMAN_TREE);
  g_load.data.genericHumanTree = human;
  return true;
}

void GScr_InstallActorTypeHooks() {
  // Gives the handle of the AI type's main label, or 0 for a type that the level's entities did
  // not name.
  const ActorTypeScriptHooks hooks{[](const char* type) -> uint32_t {
    const AITypeScripts* scripts = GScr_FindAITypeScripts(type);
    return scripts ? scripts->spawn : 0u;
  }};
  Actor_SetTypeScriptHooks(&hooks);
}

namespace {

// The records of every set as one array: a set is its state records and
// then its turret records, with nothing between them.
constexpr uint32_t ANIMSCRIPT_RECORDS_PER_SET = ANIMSCRIPT_STATE_COUNT + ANIMSCRIPT_TURRET_COUNT;
// Numbering records across sets relies on pointer steps from the first one, so padding or an extra
// member in AnimScriptSet would break it; this assertion stops the build in that case.
static_assert(sizeof(AnimScriptSet) == sizeof(AnimScriptRecord) * ANIMSCRIPT_RECORDS_PER_SET);
constexpr uint32_t ANIMSCRIPT_RECORD_COUNT = ANIMSCRIPT_RECORDS_PER_SET * ANIMSCRIPT_SET_COUNT;

const AnimScriptRecord* firstSetRecord() { return g_load.data.sets[0].states; }

}  // namespace

// Turns a record's address into its position plus one, which does not depend on where g_load lies
// in memory. With 21 states per set, the first set's states are 1 to 21 and its first turret
// record is 22. Null or a pointer outside the sets gives 0.
uint32_t GScr_AnimScriptNumber(const AnimScriptRecord* record) {
  const AnimScriptRecord* first = firstSetRecord();
  if (!record || record < first || record >= first + ANIMSCRIPT_RECORD_COUNT) return 0;
  return static_cast<uint32_t>(record - first) + 1;
}

const AnimScriptRecord* GScr_AnimScriptByNumber(uint32_t number) {
  // Reverses GScr_AnimScriptNumber: 0 means no record, and the last valid number is the record
  // count itself because counting starts at 1.
  if (number == 0 || number > ANIMSCRIPT_RECORD_COUNT) return nullptr;
  return firstSetRecord() + (number - 1);
}

void GScr_InstallAnimScriptHooks() {
  Actor_SetAnimScriptNameReader(
      [](const AnimScriptRecord* record) { return record->name ? ScrString_GetText(record->name) : ""; });
  static const ActorScriptSaveHooks save{GScr_AnimScriptNumber, GScr_AnimScriptByNumber};
  Actor_SetScriptSaveHooks(&save);
}

void GScr_RunLevelScriptMain() {
  const uint32_t main = g_load.data.levelScript;
  // The handle is 0 for a multiplayer map, for a level whose script was not found and when no
  // scripts were loaded; none of these is an error.
  if (!main || !Scr_IsSystemActive()) return;
  Scr_FreeThread(Scr_ExecThread(main, 0));
}
