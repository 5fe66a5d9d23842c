// Builtin registration, the not-yet-built and empty routines, GetEntity.
#include "game/builtins/scr_builtins.h"

#include <bitset>

#include "core/print.h"
#include "core/text/com_string.h"
#include "game/builtins/g_vehicle_builtins.h"
#include "game/builtins/scr_builtin_routines.h"
#include "game/builtins/scr_builtin_tables.h"
#include "game/ai/actor_fields.h"
#include "game/g_scr_classes.h"
#include "game/g_scr_fields.h"
#include "game/g_entity.h"
#include "script/scr_const_strings.h"
#include "script/scr_load.h"
#include "script/scr_stack.h"
#include "script/scr_stringlist.h"
#include "script/scr_variable.h"

namespace {

// Ids already warned about since the last link.
std::bitset<SCR_BUILTIN_FUNCTION_COUNT + 1> warnedFunctions;
// Method ids start at SCR_BUILTIN_METHOD_BASE, so this set is indexed by id minus that base, while
// warnedFunctions takes the id as it is.
std::bitset<SCR_BUILTIN_METHOD_COUNT> warnedMethods;

// Walks a table from first row to last. Tables whose rows carry no flag
// hand 0 over.
void registerTable(ScrBuiltinTableIndex index, bool passFlag) {
  // Row order matters only where an id occurs twice, since a later registration replaces an
  // earlier one.
  for (const ScrBuiltinDef& def : SCR_BUILTIN_TABLES[index].rows) {
    const int32_t flag = passFlag ? Scr_BuiltinDefFlag(def) : 0;
    // The cast keeps a negative flag's sign through the unsigned parameter: 0xFFFF in bits 16-31
    // is read as -1 and handed over as 0xFFFFFFFF.
    Scr_RegisterBuiltin(def.routine, static_cast<uint32_t>(flag), Scr_BuiltinDefId(def));
  }
}

// Takes the full id, with the method base included, because the range alone decides which warned
// set and which word the message uses.
void notBuilt(uint32_t id) {
  const bool method = id >= SCR_BUILTIN_METHOD_BASE;
  const bool first = method ? !warnedMethods.test(id - SCR_BUILTIN_METHOD_BASE) : !warnedFunctions.test(id);
  if (first) {
    if (method)
      warnedMethods.set(id - SCR_BUILTIN_METHOD_BASE);
    else
      warnedFunctions.set(id);
    const char* name = GScr_GetBuiltinName(id);
    Com_PrintWarning(CON_CHANNEL_DONT_FILTER, "builtin %s 0x%04x%s%s is not built\n", method ? "method" : "function", id,
                     name && *name ? " " : "", name && *name ? name : "");
  }
  // The script error is raised on every call; only the console warning is held to one per id and
  // link.
  Scr_Error();
}

}  // namespace

void GScr_NotBuilt(ScrEntRef, uint32_t id) { notBuilt(id); }
// The VM hands a method routine its index counted from zero, so the base is added back: index 5
// becomes SCR_BUILTIN_METHOD_BASE + 5 and is reported as a method.
void GScr_NotBuiltMethod(ScrEntRef, uint32_t index) { notBuilt(index + SCR_BUILTIN_METHOD_BASE); }
// Unlike the not-built routines this one raises no error, so a script that calls it simply carries
// on.
void GScr_EmptyBody(ScrEntRef, uint32_t) {}

void GScr_RegisterMainFunctions() { registerTable(SCR_TABLE_MAIN_FUNCTIONS, true); }
void GScr_RegisterThreatBiasFunctions() { registerTable(SCR_TABLE_THREAT_BIAS_FUNCTIONS, true); }
void GScr_RegisterObjectiveFunctions() { registerTable(SCR_TABLE_OBJECTIVE_FUNCTIONS, true); }
void GScr_RegisterSpFunctions() { registerTable(SCR_TABLE_SP_FUNCTIONS, true); }
// Passing false means a flag in these rows would be ignored; a table that starts to carry flags
// has to switch to true here.
void GScr_RegisterMainMethods() { registerTable(SCR_TABLE_MAIN_METHODS, false); }
void GScr_RegisterActorMethods() { registerTable(SCR_TABLE_ACTOR_METHODS, false); }
void GScr_RegisterThreatBiasMethods() { registerTable(SCR_TABLE_THREAT_BIAS_METHODS, false); }
void GScr_RegisterAnimMethods() { registerTable(SCR_TABLE_ANIM_METHODS, true); }
void GScr_RegisterPlayerMethods2() { registerTable(SCR_TABLE_PLAYER_METHODS_2, false); }
void GScr_RegisterPlayerMethods() { registerTable(SCR_TABLE_PLAYER_METHODS, true); }
void GScr_RegisterMoverMethods() { registerTable(SCR_TABLE_MOVER_METHODS, false); }
void GScr_RegisterVehicleMethods() { registerTable(SCR_TABLE_VEHICLE_METHODS, false); }
void GScr_RegisterHudElemMethods() { registerTable(SCR_TABLE_HUD_ELEM_METHODS, true); }

void GScr_RegisterBuiltinFunctions() {
  // A new link warns afresh about the routines still missing.
  warnedFunctions.reset();
  GScr_RegisterMainFunctions();
  GScr_RegisterThreatBiasFunctions();
  GScr_RegisterObjectiveFunctions();
  GScr_RegisterSpFunctions();
}

// The order is part of the result: GScr_RegisterVehicleScriptMethods has to run after the vehicle
// table, or the table rows would take their ids back.
void GScr_RegisterBuiltinMethods() {
  // Functions and methods arrive through separate hooks, so each clears its own set.
  warnedMethods.reset();
  GScr_RegisterMainMethods();
  GScr_RegisterActorMethods();
  GScr_RegisterThreatBiasMethods();
  GScr_RegisterAnimMethods();
  GScr_RegisterPlayerMethods2();
  GScr_RegisterPlayerMethods();
  GScr_RegisterMoverMethods();
  GScr_RegisterVehicleMethods();
  GScr_RegisterHudElemMethods();
  registerTable(SCR_TABLE_SP_METHODS, true);
  // The vehicles' own routines replace their table rows by id.
  GScr_RegisterVehicleScriptMethods();
}

// The code fields of the script classes, registered again at every link,
// since canonical names start over with each load.
void GScr_SetupEntityClassFields() { GScr_SetupEntityClasses(); }

// Only stores the three callbacks; nothing is registered until a script link runs them, so this
// has to come before the first link.
void GScr_InstallLoadHooks() {
  ScrLoadHooks hooks{};
  hooks.registerClassFields = GScr_SetupEntityClassFields;
  hooks.registerFunctions = GScr_RegisterBuiltinFunctions;
  hooks.registerMethods = GScr_RegisterBuiltinMethods;
  Scr_SetLoadHooks(hooks);
}

// Callers must test for null, both after a wrong class and for whatever G_GetEntity answers.
GameEntity* GetEntity(ScrEntRef self) {
  if (Scr_EntRefClass(self) != 0) {
    Scr_Error();
    return nullptr;
  }
  return G_GetEntity(Scr_EntRefNum(self));
}

int32_t G_GetTeamFromString(ScrString name) {
  // The position in this array sets the team number: allies sits at index 1 and gives 2.
  // Reordering it would renumber the teams.
  const ScrString teams[] = {scr_const.axis, scr_const.allies, scr_const.team3, scr_const.neutral};
  for (int32_t t = 0; t < 4; ++t)
    if (name == teams[t]) return t + 1;
  Scr_Error(va("unknown team '%s'", ScrString_GetText(name)));
  return 0;
}

GameEntity* GetPlayerEntity(ScrEntRef self) {
  GameEntity* ent = GetEntity(self);
  if (!ent) {
    // For any other class GetEntity has already raised its error, so only a class 0 reference that
    // found nothing is reported here.
    if (Scr_EntRefClass(self) == 0) Scr_Error("no such entity");
    return nullptr;
  }
  if (!ent->client) {
    Scr_Error(va("entity %d is not a player", ent->number));
    return nullptr;
  }
  return ent;
}

// Searches the constant tables and not the VM's registrations, so an id whose routine was replaced
// later still gives its table name. The scan is linear over every row, which suits error messages
// better than per-frame use.
const char* GScr_GetBuiltinName(uint32_t id) {
  for (const ScrBuiltinTable& table : SCR_BUILTIN_TABLES)
    for (size_t i = 0; i < table.rows.size(); ++i)
      if (Scr_BuiltinDefId(table.rows[i]) == id) return table.names[i];
  return nullptr;
}
