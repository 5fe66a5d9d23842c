// The level records and the script classes through the engine's start-up:
// after Com_Init, two spawns of writer-made levels in a row each set up the
// six script classes at their link (objects and fields), and the game's end
// gives back every script object the links made. The level script's
// GetAIArray("axis") lists exactly the spawned axis actors. A send of the
// match data through the command buffer zeroes the scripts' integers, and
// the radius-damage switch spares the player, hurts the actor beside him
// and comes back with a loaded save.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "actor_startup_level.h"
#include "builtin_call.h"
#include "client/cl_public.h"
#include "core/commands/cmd.h"
#include "core/commands/key_commands.h"
#include "core/error.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "game/ai/sentient.h"
#include "game/builtins/gscr_shared.h"
#include "game/builtins/gscr_sp.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "game/g_public.h"
#include "game/g_save.h"
#include "game/g_snapshot.h"
#include "bgame/bg_events.h"
#include "cgame/cg_impact_burst.h"
#include "sound/snd_public.h"
#include "sound/snd_standin.h"
#include "level_script_run.h"
#include "level_writer.h"
#include "map_scripts_builder.h"
#include "online/live_counters.h"
#include "online/live_standin.h"
#include "online/live_storage.h"
#include "online/live_tracker.h"
#include "q7sp/test_engine.h"
#include "script/scr_load.h"
#include "script/scr_stringlist.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"
#include "server/sv_local.h"
#include "server/sv_public.h"
#include "test_map_builder.h"
#include "sound/snd_test_requests.h"

namespace {

using A = BuiltinArg;

// The level-field numbers here must equal the ones the level scripts below write with
// StoreLevelField. "axis" stores its array in 4600, for example, and levelEntityArray(AXIS_FIELD)
// reads it back from there. A number changed on one side alone leaves the test reading a field
// that no script filled.
constexpr uint32_t AXIS_FIELD = 4600;  // the level script's GetAIArray("axis")
constexpr uint32_t BOUND_FIELD = 4602;  // its GetKeyBinding("+attack")
constexpr uint32_t UNBOUND_FIELD = 4603;  // and of a command no key runs
// Builtin numbers as the script text and the direct calls use them. The ones below 0x8000 go
// through BuiltinCall; those from 0x8000 up are methods and go through BuiltinCallMethod, with an
// entity as self.
constexpr uint32_t GET_COMMAND_FROM_KEY = 0x93;
constexpr uint32_t SET_RADIUS_DAMAGE_SPARES_PLAYERS = 0x186;
constexpr uint32_t RADIUS_DAMAGE = 0x185;
constexpr uint32_t SEND_SP_MATCH_DATA = 0x2A5;
constexpr uint32_t SET_MATCH_DATA_INTS = 0x2B8;
constexpr uint32_t SHOW_CHALLENGE_MESSAGE = 0x2AF;
constexpr uint32_t INCREMENT_GLOBAL_COUNTER = 0xFB;
constexpr uint32_t GET_GLOBAL_COUNTER = 0xFC;
constexpr uint32_t LIGHT_RADIUS_FIELD = 4605;  // the level script's GetLightRadius
constexpr uint32_t TRACKED_FIELD = 4606;  // the level script's GetTrackedEntities
constexpr uint32_t GET_TRACKED_ENTITIES = 0x2;
constexpr uint32_t PLAY_LOOP_SOUND = 0x8075;
constexpr uint32_t STOP_SOUNDS_ON_BUS = 0x8028;
constexpr uint32_t SET_SOUND_BLEND = 0x803B;
constexpr uint32_t HAS_SOUND_NOTIFY = 0x8079;
constexpr uint32_t UPDATE_TRACKER_COLUMN = 0x824A;

// Builds the script source for one level. The functions are filed under "maps/" plus the level's
// name, so each level carries its own copy and TestLevel_RunScriptFunction finds them by level and
// function name. They take no arguments and return nothing: what they need comes in through dvars,
// and what they find is left in level fields.
std::string levelScripts(const std::string& name) {
  MapScriptsBuilder scripts(name);
  scripts.function("maps/" + name, "axis",
                   "func axis\n  CheckArgumentCount\n  PushString \"axis\"\n  InvokeBuiltin1 0xD7\n"
                   "  StoreLevelField 4600\n  ReturnNothing\n");
  // The same builtin runs twice, once for a command that gets keys and once for one that has none.
  // The two results go to separate fields so that both can be read after a single run.
  scripts.function("maps/" + name, "keys",
                   "func keys\n  CheckArgumentCount\n  PushString \"+attack\"\n  InvokeBuiltin1 0xDD\n"
                   "  StoreLevelField 4602\n  PushString \"+s81_unbound\"\n  InvokeBuiltin1 0xDD\n"
                   "  StoreLevelField 4603\n  ReturnNothing\n");
  // The map's light, found by the number a dvar holds: a radius within
  // its definition, a cone, and the repeated impact effect's settings.
  scripts.function("maps/" + name, "lights",
                   "func lights\n  CheckArgumentCount\n  PushString \"s81_light\"\n  InvokeBuiltin1 0xD1\n"
                   "  InvokeBuiltin1 0x40\n  StoreLevelField 4604\n"
                   "  PushF32 100\n  LoadLevelField 4604\n  InvokeBuiltinMethod1 0x8046\n  PopTop\n"
                   "  PushF32 60\n  LoadLevelField 4604\n  InvokeBuiltinMethod1 0x8020\n  PopTop\n"
                   "  LoadLevelField 4604\n  InvokeBuiltinMethod0 0x8045\n  StoreLevelField 4605\n"
                   "  PushF32 4\n  PushF32 2\n  PushF32 8\n  PushF32 16\n  PushF32 90\n  PushF32 30\n"
                   "  InvokeBuiltinN 6 0x2B5\n  PopTop\n  ReturnNothing\n");
  // The player tracks the actor a dvar names; the level's list of tracked
  // entities then goes to a level field.
  scripts.function("maps/" + name, "track",
                   "func track\n  CheckArgumentCount\n  PushString \"s81_tracked\"\n  InvokeBuiltin1 0xD1\n"
                   "  InvokeBuiltin1 0x40\n  PushZero\n  InvokeBuiltin1 0x40\n  InvokeBuiltinMethod1 0x83E8\n"
                   "  PopTop\n  InvokeBuiltin0 0x2\n  StoreLevelField 4606\n  ReturnNothing\n");
  // The type names must match the classnames in ENTITY_TEXT without their "actor_" part. Each type
  // sets its own team when it spawns, and that team is what the axis list is checked against.
  scripts.aiType("enemy_rifle", "  PushString \"axis\"\n  StoreSelfField team\n");
  scripts.aiType("ally_smg", "  PushString \"allies\"\n  StoreSelfField team\n");
  return scripts.source();
}

// Two axis riflemen beside the player's start, one ally further off.
constexpr const char* ENTITY_TEXT =
    "{\n\"classname\" \"worldspawn\"\n}\n"
    "{\n\"classname\" \"info_player_start\"\n\"origin\" \"0 0 0\"\n}\n"
    "{\n\"classname\" \"actor_enemy_rifle\"\n\"origin\" \"64 0 0\"\n}\n"
    "{\n\"classname\" \"actor_ally_smg\"\n\"origin\" \"-300 200 0\"\n}\n"
    "{\n\"classname\" \"actor_enemy_rifle\"\n\"origin\" \"300 -200 0\"\n}\n"
    "{\n\"classname\" \"light\"\n\"origin\" \"0 0 128\"\n\"radius\" \"256\"\n\"fov_outer\" \"90\"\n"
    "\"fov_inner\" \"20\"\n}\n";

// The persistent array outlives games by design.
uint32_t objectsBeyondThePersistentArray() {
  // Takes the array off the count only if it exists now. A count from before the first level and
  // one from after the game's end can then be compared, even if the array was created in between.
  const uint32_t persistent = Scr_GetVarPub().persistentVariable;
  const bool holdsArray = persistent && Scr_GetVariableType(0, persistent) == VAR_POINTER;
  return Scr_GetObjectCount() - (holdsArray ? 1u : 0u);
}

// Walks the entity slots upwards, so the numbers come out in ascending order. The comparison with
// the script's array relies on this, as it checks the order as well as the contents.
std::vector<uint32_t> axisActors() {
  std::vector<uint32_t> out;
  for (uint32_t i = 0; i < G_GetEntityCount(); ++i) {
    const GameEntity* ent = G_GetEntity(i);
    if (ent->inUse && ent->actor && ent->sentient && ent->sentient->team == TEAM_AXIS) out.push_back(ent->number);
  }
  return out;
}

// The entity numbers of the level's array field, in element order.
std::vector<uint32_t> levelEntityArray(uint32_t field) {
  // A field that holds no object gives an empty list, and elements that are not entities are left
  // out. A wrong script result therefore shows up as a list that is too short.
  std::vector<uint32_t> out;
  ScrValue v = Scr_EvalFieldValue(Scr_GetVarPub().levelId, field);
  if (v.type != VAR_POINTER) return out;
  const uint32_t array = v.u.pointerValue;
  const uint32_t size = Scr_GetArraySize(array);
  for (uint32_t i = 0; i < size; ++i) {
    // An index without a variable reads as undefined and is skipped by the type check, so a gap in
    // the array does no harm here.
    const uint32_t var = Scr_FindArrayVariable(array, int32_t(i));
    ScrValue e = var ? Scr_GetVariableValue(array, var) : Scr_UndefinedValue();
    if (e.type == VAR_POINTER && Scr_GetObjectType(e.u.pointerValue) == VAR_ENTITY)
      out.push_back(Scr_GetObjectEntityRef(e.u.pointerValue) & 0xFFFF);
    // The element's reference is dropped after its number has been read, and the array's own
    // reference after the loop. A reference kept here could hold an object beyond the game's end,
    // where run counts the objects that are left.
    Scr_RemoveRefToValue(e);
  }
  Scr_RemoveRefToValue(v);
  return out;
}

// A field of the struct in the level's field.
ScrValue structField(uint32_t field, const char* name) {
  // Gives undefined if the level field holds no object, the name is unknown to the scripts, or the
  // struct lacks the field. The caller owns the returned value and must release it if it is of a
  // counted type such as a string.
  ScrValue v = Scr_EvalFieldValue(Scr_GetVarPub().levelId, field);
  ScrValue out = Scr_UndefinedValue();
  if (v.type == VAR_POINTER) {
    const uint32_t canonical = Scr_GetCanonicalName(name);
    const uint32_t var = canonical ? Scr_FindVariable(v.u.pointerValue, canonical) : 0;
    // The field has to be read before the struct's reference is dropped below, since that
    // reference may be the last one.
    if (var) out = Scr_GetVariableValue(v.u.pointerValue, var);
  }
  Scr_RemoveRefToValue(v);
  return out;
}

// Copies the text before releasing the string it came from. A value of another type gives a marker
// text, so a failed comparison shows what happened instead of reading a string that is not there.
std::string structText(uint32_t field, const char* name) {
  const ScrValue v = structField(field, name);
  const std::string text = v.type == VAR_STRING ? ScrString_GetText(v.u.stringValue) : "<not a string>";
  Scr_RemoveRefToValue(v);
  return text;
}

// Checks the objects of every class and then a sample of fields. It is called after each spawn and
// again after the loaded save, and the argument tells in the failure message which of them went
// wrong.
void checkClassesSetUp(const char* when) {
  for (uint32_t c = 0; c < SCR_CLASS_COUNT; ++c) {
    EXPECT_NE(Scr_GetClassFieldsId(c), 0u) << when << " class " << c;
    EXPECT_NE(Scr_GetClassEntityArrayId(c), 0u) << when << " class " << c;
  }
  // A negative result from Scr_FindClassField means the field is missing, while 0 is a valid
  // place. That is why the check below is "at least 0" and not "not 0".
  const std::pair<uint32_t, const char*> fields[] = {
      {SCR_CLASS_ENTITY, "classname"},     {SCR_CLASS_ENTITY, "health"},
      {SCR_CLASS_ENTITY, "goalradius"},    {SCR_CLASS_ENTITY, "threatbias"},
      {SCR_CLASS_PATHNODE, "targetname"},  {SCR_CLASS_PATHNODE, "spawnflags"},
      {SCR_CLASS_VEHICLENODE, "speed"},    {SCR_CLASS_VEHICLENODE, "lookahead"},
      {SCR_CLASS_VEHICLETRACKSEGMENT, "targetname"},
  };
  for (const auto& [classnum, name] : fields)
    EXPECT_GE(Scr_FindClassField(classnum, name), 0) << when << " class " << classnum << " " << name;
}

// Writes the level's zone into the install folder; on failure it returns false and the reason is
// in error. The level only points at the local map builder, so the zone must be written before
// this function returns.
bool writeLevel(const TestInstallFolder& install, const std::string& name, std::string* error) {
  TestMapBuilder map;
  // The floor reaches 512 units each way from the middle, which puts ground under all the actors:
  // the farthest origin coordinate in ENTITY_TEXT is 300.
  map.addFloor(0.0f, -512.0f, -512.0f, 512.0f, 512.0f);
  map.setEntityString(ENTITY_TEXT);
  TestLevelContent level;
  level.name = name;
  level.map = &map;
  level.scripts = levelScripts(name);
  // Each row ties a number to the name scripts use: s81_kills is counter 3 and s81_saves is
  // counter 7. The tracker rows add how repeated reports combine, where an empty kind keeps the
  // latest value. Column 120 is there on purpose, as it lies past 99 and must record nothing.
  level.stringTables = {{"mp/globalcounters.csv", {{"3", "s81_kills"}, {"7", "s81_saves"}}},
                        {"mp/trackercolumns.csv",
                         {{"5", "s81_score", "add"}, {"6", "s81_best", "max"}, {"7", "s81_last", ""},
                          {"120", "s81_wide", "add"}}}};
  return TestLevel_WriteZone(install.path(), level, error);
}

void spawnLevel(const std::string& name) {
  ActorStartup_Frame(10);
  SV_SpawnServer(name.c_str(), false, 0, 0, 1);
  ActorStartup_Frame(10);
}

// The player may enter some frames after the spawn or load, so this runs up to 100 game frames
// until slot 0 is in use and has a client. It returns null if that never happens, and callers must
// check for it.
GameEntity* waitForPlayer() {
  GameEntity* player = G_GetEntity(0);
  for (int32_t i = 0; i < 100 && !(player->inUse && player->client); ++i) TestLevel_RunGameFrame();
  return player->inUse && player->client ? player : nullptr;
}

// The map's light took its definition from its keys at spawn; the level
// script's calls reach the light and, through the client game's start, the
// repeated impact effect. The sound methods act on the level's entities.
void checkLightsAndSounds() {
  GameEntity* light = nullptr;
  for (uint32_t i = 0; i < G_GetEntityCount(); ++i) {
    GameEntity* ent = G_GetEntity(i);
    if (ent->inUse && ent->eType == ET_PRIMARY_LIGHT) light = ent;
  }
  ASSERT_NE(light, nullptr) << "the map's light spawned";
  // The 256 is the light's "radius" key from ENTITY_TEXT. It is the upper limit for the radius the
  // script sets next.
  EXPECT_FLOAT_EQ(light->lightDefMaxRadius, 256.0f);
  // The script function takes no arguments, so the dvar carries the light's entity number to it.
  // The value must be set before the function runs.
  Dvar_RegisterInt("s81_light", 0, 0, 4095, 0);
  Dvar_SetIntByName("s81_light", light->number);
  ASSERT_TRUE(TestLevel_RunScriptFunction("sp_s81_second", "lights"));
  const ScrValue radius = Scr_EvalFieldValue(Scr_GetVarPub().levelId, LIGHT_RADIUS_FIELD);
  EXPECT_EQ(radius.type, VAR_FLOAT);
  // The script asked for 100, which is below the definition's 256 and so is kept as it is. Both
  // the script's own reading and the entity's field must show it.
  EXPECT_FLOAT_EQ(radius.u.floatValue, 100.0f);
  EXPECT_FLOAT_EQ(light->lightRadius, 100.0f);
  // The stored value is the cosine of half the angle: 60 degrees gives cos 30 = 0.8660254. The
  // script passes no inner angle, and the inner cosine ends up 0.001 above the outer one, at
  // 0.8670254.
  EXPECT_NEAR(light->lightCosHalfFovOuter, 0.8660254f, 1e-6) << "60 degrees, inside the definition's 90";
  EXPECT_NEAR(light->lightCosHalfFovInner, 0.8670254f, 1e-6);
  const ImpactBurstSettings* burst = CG_GetImpactBurstSettings();
  ASSERT_NE(burst, nullptr);
  // The script passes 90 before 30 and 4 before 2. Checking the sums, 120 and 6, tests that both
  // ends arrived without fixing which one is stored as the minimum.
  EXPECT_EQ(burst->intervalMax + burst->intervalMin, 120) << "the delay range 30..90";
  EXPECT_EQ(burst->countMin + burst->countMax, 6) << "the second range 2..4";

  // Two lists that differ in the looping flag: s81_loop has it and s81_once does not. The loop
  // method must take the first and refuse the second.
  const SoundAliasList* loop = SndTest_AddAliasList("s81_loop");
  SndTest_SetAliasDistances(loop, SND_FLAG_LOOPING, 0.0f, 100.0f);
  SndTest_AddAliasList("s81_once");
  // The second list names the buses, so s81_bus has index 1. The stop event checked below carries
  // that index plus one, which is 2.
  SndTest_SetMixNames({}, {"master", "s81_bus"});
  const A self = A::Entity(light->number);
  // The refused calls come first, so that the loop sound still being 0 afterwards shows they
  // changed nothing.
  EXPECT_TRUE(BuiltinCallMethod(PLAY_LOOP_SOUND, self, {A::String("s81_once")}).scriptError) << "not looping";
  EXPECT_TRUE(BuiltinCallMethod(PLAY_LOOP_SOUND, self, {A::String("s81_missing")}).scriptError);
  EXPECT_EQ(light->loopSound, 0);
  // Set to a nonzero value beforehand, so that the 0 found after the call proves the method
  // cleared the flags.
  light->soundFlags = 1;
  ASSERT_FALSE(BuiltinCallMethod(PLAY_LOOP_SOUND, self, {A::String("s81_loop")}).scriptError);
  EXPECT_EQ(light->loopSound, G_SoundAliasIndex("s81_loop"));
  EXPECT_NE(light->loopSound, 0);
  EXPECT_EQ(light->soundFlags, 0);
  EXPECT_TRUE(BuiltinCallMethod(STOP_SOUNDS_ON_BUS, self, {A::String("s81_nobus")}).scriptError);
  // Read after the refused call and right before the accepted one, so the increase by one belongs
  // to the accepted call alone.
  const int32_t sequence = light->s.eventSequence;
  ASSERT_FALSE(BuiltinCallMethod(STOP_SOUNDS_ON_BUS, self, {A::String("s81_bus")}).scriptError);
  ASSERT_EQ(light->s.eventSequence, sequence + 1);
  // Events sit in a ring, and a new one is written at the slot of the sequence number before it
  // was raised. The mask works as a remainder only while ES_EVENT_COUNT is a power of two.
  const int32_t slot = sequence & (ES_EVENT_COUNT - 1);
  EXPECT_EQ(light->s.events[slot], EV_STOPSOUNDS);
  EXPECT_EQ(light->s.eventParms[slot], 2u) << "bus index + 1";
  EXPECT_EQ(BuiltinCallMethod(HAS_SOUND_NOTIFY, self).intValue, 0);

  EXPECT_TRUE(BuiltinCallMethod(SET_SOUND_BLEND, self, {A::String("s81_loop"), A::String("s81_once"), A::Float(0.5f)})
                  .scriptError)
      << "not a sound-blend entity";
  // The map has no sound-blend entity, so one is made by hand by setting the type on a fresh
  // entity. The next two calls differ only in the fraction: 1.5 is refused and 0.25 is stored.
  GameEntity* blend = G_Spawn();
  blend->eType = ET_SOUND_BLEND;
  const A blendSelf = A::Entity(blend->number);
  EXPECT_TRUE(
      BuiltinCallMethod(SET_SOUND_BLEND, blendSelf, {A::String("s81_loop"), A::String("s81_once"), A::Float(1.5f)})
          .scriptError);
  ASSERT_FALSE(
      BuiltinCallMethod(SET_SOUND_BLEND, blendSelf, {A::String("s81_loop"), A::String("s81_once"), A::Float(0.25f)})
          .scriptError);
  EXPECT_EQ(blend->soundBlendAliases[0], G_SoundAliasIndex("s81_loop"));
  EXPECT_EQ(blend->soundBlendAliases[1], G_SoundAliasIndex("s81_once"));
  EXPECT_FLOAT_EQ(blend->soundBlendFraction, 0.25f);
  // The entity and the test's sound names are removed again, so the later steps of the same run do
  // not meet them.
  G_FreeEntity(blend);
  SndTest_SetMixNames({}, {});
  SndTest_ClearAliasLists();
}

// The whole run as one sequence in a started engine. Both levels are written before the first
// spawn, and everything after the loop works on sp_s81_second, the level spawned last. The steps
// share engine state, so moving one can change what the following ones find.
void run(const TestInstallFolder& install) {
  TestLevel_LoadCommonZone(install.path());
  std::string error;
  ASSERT_TRUE(writeLevel(install, "sp_s81_first", &error)) << error;
  ASSERT_TRUE(writeLevel(install, "sp_s81_second", &error)) << error;
  // The actors wait without bodies: the AI stays off.
  Dvar_RegisterBool("g_ai", true, DVAR_NO_CONFIG);
  Dvar_SetBoolByName("g_ai", false);
  ActorStartup_Frame(10);
  // Taken before any level has spawned. The last checks compare against it after the game has
  // ended.
  const uint32_t before = objectsBeyondThePersistentArray();

  // The chyron notifies cycle once for the whole run: a new level goes on
  // from where the last one left the cycle.
  int32_t chyron = GScr_GetChyronCounter();
  for (const char* name : {"sp_s81_first", "sp_s81_second"}) {
    spawnLevel(name);
    ASSERT_TRUE(G_GetLevel()->started) << name;
    checkClassesSetUp(name);
    const std::vector<uint32_t> axis = axisActors();
    // Fixing the size at two first keeps the next comparison from passing merely because both
    // lists are empty.
    ASSERT_EQ(axis.size(), 2u) << name;
    ASSERT_TRUE(TestLevel_RunScriptFunction(name, "axis"));
    EXPECT_EQ(levelEntityArray(AXIS_FIELD), axis) << name << ": exactly the axis actors, in slot order";
    // Two messages per level make four steps in a cycle of three. Starting from 0 the counter goes
    // 1, 2 in the first level and 0, 1 in the second, so the run covers both the wrap and the
    // change of level.
    for (int32_t i = 0; i < 2; ++i) {
      ASSERT_FALSE(BuiltinCall(SHOW_CHALLENGE_MESSAGE, {A::IString("S81_CHALLENGE")}).scriptError);
      chyron = (chyron + 1) % 3;
      EXPECT_EQ(GScr_GetChyronCounter(), chyron) << name;
    }
  }

  checkLightsAndSounds();

  // Key bindings of the local player: two keys on "+attack".
  const int32_t attack = Key_GetCommandIndex("+attack");
  // Index 0 is what clears a binding further down, so a usable command must have an index above
  // it.
  ASSERT_GT(attack, 0);
  const int32_t keyF = Key_StringToKeynum("f"), keyG = Key_StringToKeynum("g");
  ASSERT_TRUE(keyF >= 0 && keyG >= 0);
  Key_SetBinding(0, keyF, attack);
  Key_SetBinding(0, keyG, attack);
  // The expected key names come from the engine itself, so the test does not depend on how the
  // names are spelled or which key is listed first.
  char names[2][KEY_NAME_BUFFER_SIZE] = {};
  ASSERT_EQ(Key_GetKeyNamesForCommand(0, "+attack", names), 2);
  ASSERT_TRUE(TestLevel_RunScriptFunction("sp_s81_second", "keys"));
  EXPECT_EQ(structText(BOUND_FIELD, "key1"), names[0]);
  EXPECT_EQ(structText(BOUND_FIELD, "key2"), names[1]);
  const ScrValue count = structField(BOUND_FIELD, "count");
  EXPECT_EQ(count.type, VAR_INTEGER);
  EXPECT_EQ(count.u.intValue, 2);
  EXPECT_EQ(structText(UNBOUND_FIELD, "key1"), "KEY_UNBOUND");
  EXPECT_EQ(structText(UNBOUND_FIELD, "key2"), "KEY_UNBOUND");
  EXPECT_EQ(structField(UNBOUND_FIELD, "count").u.intValue, 0);
  EXPECT_EQ(BuiltinCall(GET_COMMAND_FROM_KEY, {A::String("f")}).text, "+attack");
  EXPECT_EQ(BuiltinCall(GET_COMMAND_FROM_KEY, {A::String("s81_no_such_key")}).text, "");
  // Clearing both bindings also sets up the last check: the key still exists but runs nothing, and
  // the answer is empty just as for an unknown key name.
  Key_SetBinding(0, keyF, 0);
  Key_SetBinding(0, keyG, 0);
  EXPECT_EQ(BuiltinCall(GET_COMMAND_FROM_KEY, {A::String("f")}).text, "");

  // Global counters by the names of the level's table: unknown names give
  // nothing and change nothing, unavailable counters read "0".
  const auto counter = [](const char* name) { return BuiltinCall(GET_GLOBAL_COUNTER, {A::String(name)}).text; };
  EXPECT_EQ(counter("s81_kills"), "0") << "offline: not available";
  GlobalCounter_StandInSetAvailable(true);
  GlobalCounter_StandInSet(3, 40);
  // Counter 3 starts at 40 and gets 2, while the amounts 0 and -4 are ignored, which leaves 42.
  // Counter 7 goes from 0 to 1. None of the calls may raise a script error, not even the one with
  // the unknown name.
  const std::pair<const char*, int32_t> increments[] = {{"s81_kills", 2}, {"s81_kills", 0}, {"s81_kills", -4},
                                                        {"s81_unknown", 5}, {"s81_saves", 1}};
  for (const auto& [name, amount] : increments)
    EXPECT_FALSE(BuiltinCall(INCREMENT_GLOBAL_COUNTER, {A::String(name), A::Int(amount)}).scriptError) << name;
  EXPECT_EQ(counter("s81_kills"), "42") << "amounts below 1 add nothing";
  EXPECT_EQ(counter("s81_saves"), "1");
  EXPECT_EQ(counter("s81_unknown"), "");
  GlobalCounter_StandInSet(7, UINT64_MAX);
  EXPECT_EQ(counter("s81_saves"), "") << "all bits set: no value";
  // One below the "no value" mark is still an ordinary count. Its full 20 digits also show that
  // the counter is printed as an unsigned 64-bit number.
  GlobalCounter_StandInSet(7, 18446744073709551614ull);
  EXPECT_EQ(counter("s81_saves"), "18446744073709551614");
  GlobalCounter_StandInReset();

  // Tracker reports of the player's session user, combined by the column's
  // kind; a player outside the session, a wrong count, an unknown column
  // and one past 99 record nothing.
  {
    GameEntity* player = waitForPlayer();
    ASSERT_NE(player, nullptr);
    const A self = A::Entity(player->number);
    Tracker_StandInReset();
    const auto report = [&](const char* column, int32_t value) {
      return BuiltinCallMethod(UPDATE_TRACKER_COLUMN, self, {A::String(column), A::Int(value)}).scriptError;
    };
    // The report is accepted without an error although the player has no session user yet. The
    // next line makes sure it was not filed under user 0 instead.
    EXPECT_FALSE(report("s81_score", 4));
    EXPECT_FALSE(Tracker_StandInGetPending(5, 0, nullptr)) << "no session user: nothing";
    constexpr uint64_t USER = 0x110000000000081ull;
    Session_StandInSetClientXuid(int32_t(player->number), USER);
    EXPECT_FALSE(BuiltinCallMethod(UPDATE_TRACKER_COLUMN, self, {A::String("s81_score")}).scriptError)
        << "one argument does nothing, without an error";
    struct Report {
      const char* column;
      int32_t value;
    };
    // Each kind gets a pair of reports that tells it apart from the others: add gives 4 + 6 = 10,
    // max keeps 9 over the later 2, and the empty kind ends with the later 2. The last two rows
    // must pass silently and record nothing.
    const Report reports[] = {{"s81_score", 4}, {"s81_score", 6}, {"s81_best", 9}, {"s81_best", 2},
                              {"s81_last", 9}, {"s81_last", 2}, {"s81_wide", 1}, {"s81_unknown", 1}};
    for (const Report& r : reports) EXPECT_FALSE(report(r.column, r.value)) << r.column;
    const std::pair<int32_t, int32_t> pending[] = {{5, 10}, {6, 9}, {7, 2}};
    for (const auto& [column, value] : pending) {
      int32_t got = 0;
      ASSERT_TRUE(Tracker_StandInGetPending(column, USER, &got)) << column;
      EXPECT_EQ(got, value) << column;
    }
    EXPECT_FALSE(Tracker_StandInGetPending(120, USER, nullptr));
    GameEntity* ai = nullptr;
    for (uint32_t i = 0; i < G_GetEntityCount() && !ai; ++i)
      if (G_GetEntity(i)->inUse && G_GetEntity(i)->actor) ai = G_GetEntity(i);
    ASSERT_NE(ai, nullptr);
    // An entity that is no player is a script error, unlike the cases above, which are passed over
    // in silence.
    EXPECT_TRUE(BuiltinCallMethod(UPDATE_TRACKER_COLUMN, A::Entity(ai->number), {A::String("s81_score"), A::Int(1)})
                    .scriptError)
        << "not a player";
    Tracker_StandInReset();
  }

  // A send of the match data ends with its record reset, and the scripts'
  // integers with it.
  std::vector<A> twelve;
  // Fills the integers with 1, 2, 3 and so on, so index 11 must read 12. No value is zero, which
  // lets the zeros after the send prove the reset.
  for (int32_t i = 0; i < MATCH_DATA_INT_COUNT; ++i) twelve.push_back(A::Int(i + 1));
  ASSERT_FALSE(BuiltinCall(SET_MATCH_DATA_INTS, twelve).scriptError);
  EXPECT_EQ(GScr_GetMatchDataInt(11), 12);
  MatchData_SetDefName("mp/s81_matchdata");
  ASSERT_FALSE(BuiltinCall(SEND_SP_MATCH_DATA).scriptError);
  // The count is read after the builtin has returned, so the loop waits for a send that happens in
  // a later frame. It gives up after 10 frames and the check below then fails.
  const int32_t sends = MatchData_StandInGetSendCount();
  for (int32_t i = 0; i < 10 && MatchData_StandInGetSendCount() == sends; ++i) ActorStartup_Frame(50);
  ASSERT_GT(MatchData_StandInGetSendCount(), sends);
  for (int32_t i = 0; i < MATCH_DATA_INT_COUNT; ++i) EXPECT_EQ(GScr_GetMatchDataInt(i), 0) << i;

  // The switch: a blast at the player's feet hurts the actor beside him
  // and not him.
  GameEntity* player = waitForPlayer();
  ASSERT_NE(player, nullptr);
  // Damage is switched on for the player, and for the actor below, so that the player's unchanged
  // health can only come from the switch.
  player->takeDamage = 1;
  const int32_t playerHealth = player->health;
  ASSERT_GT(playerHealth, 0);
  GameEntity* near = nullptr;
  for (uint32_t i = 0; i < G_GetEntityCount(); ++i) {
    GameEntity* ent = G_GetEntity(i);
    // Picks the rifleman placed at x = 64. The other two actors stand at -300 and 300, well
    // outside the range of 32 to 96.
    if (ent->inUse && ent->actor && ent->currentOrigin[0] > 32.0f && ent->currentOrigin[0] < 96.0f) near = ent;
  }
  ASSERT_NE(near, nullptr);
  near->takeDamage = 1;
  // The same arguments serve all three blasts, before and after the load, so the switch is the
  // only thing that differs between them. The point is where the player stood before the save.
  const std::vector<A> blast = {A::Vector(player->currentOrigin[0], player->currentOrigin[1],
                                          player->currentOrigin[2] + 1.0f),
                                A::Float(200.0f), A::Float(20.0f), A::Float(10.0f)};
  ASSERT_FALSE(BuiltinCall(SET_RADIUS_DAMAGE_SPARES_PLAYERS, {A::Int(1)}).scriptError);
  const int32_t actorHealth = near->health;
  ASSERT_FALSE(BuiltinCall(RADIUS_DAMAGE, blast).scriptError);
  EXPECT_EQ(player->health, playerHealth) << "spared";
  EXPECT_LT(near->health, actorHealth) << "the actor beside him is hurt";

  // The level script has the player track the actor beside him: the
  // player's state names it and the level's list holds it.
  Dvar_RegisterInt("s81_tracked", 0, 0, 4095, 0);
  // As with the light, the dvar tells the script which entity to take, and it must hold the number
  // before "track" runs.
  Dvar_SetIntByName("s81_tracked", near->number);
  ASSERT_TRUE(TestLevel_RunScriptFunction("sp_s81_second", "track"));
  EXPECT_EQ(player->client->ps.trackedEntityNum, near->number);
  EXPECT_EQ(levelEntityArray(TRACKED_FIELD), std::vector<uint32_t>{near->number});

  // Saved in that state, the loaded level keeps the player spared and the
  // tracked entity listed.
  ASSERT_GE(SV_QueueSaveRequest("s81_spares", "S81", "", 1, 0, true), 0);
  ASSERT_TRUE(SV_ProcessSaveRequests());
  ASSERT_TRUE(SaveGame_Commit());
  // Switched off after the save was written, so the 1 found after the load can only have come from
  // the save.
  ASSERT_FALSE(BuiltinCall(SET_RADIUS_DAMAGE_SPARES_PLAYERS, {A::Int(0)}).scriptError);
  Cbuf_ExecuteText(0, 0, "loadgame s81_spares\n");
  // Gives the load four frames to finish before any state is read. The empty error text then shows
  // that it did not end in an error.
  for (int32_t i = 0; i < 4; ++i) ActorStartup_Frame(50);
  EXPECT_STREQ(Com_GetErrorText(), "");
  EXPECT_EQ(GScr_GetRadiusDamageSparesPlayers(), 1) << "restored with the level";
  {
    // Asks the builtin again instead of reading the level field, so the answer comes from the
    // restored list and not from the copy the script had stored.
    const BuiltinResult tracked = BuiltinCall(GET_TRACKED_ENTITIES);
    ASSERT_EQ(tracked.elements.size(), 1u) << "the list came back with the level";
    EXPECT_EQ(tracked.elements[0].entnum, near->number);
  }
  checkClassesSetUp("after the load");
  // The player is fetched again and his damage flag and health are taken anew, because the load
  // may have replaced the earlier state.
  player = waitForPlayer();
  ASSERT_NE(player, nullptr);
  player->takeDamage = 1;
  const int32_t loadedHealth = player->health;
  ASSERT_FALSE(BuiltinCall(RADIUS_DAMAGE, blast).scriptError);
  EXPECT_EQ(player->health, loadedHealth) << "still spared after the load";
  // The counter-check for both spared blasts: with the switch off, the same blast does hurt the
  // player, so he was within its reach all along.
  ASSERT_FALSE(BuiltinCall(SET_RADIUS_DAMAGE_SPARES_PLAYERS, {A::Int(0)}).scriptError);
  ASSERT_FALSE(BuiltinCall(RADIUS_DAMAGE, blast).scriptError);
  EXPECT_LT(player->health, loadedHealth) << "the switch off: the player is hurt";

  // The game's end gives back every object the links made.
  SV_ShutdownGameProgs();
  // Two levels and one load later, the count must be back at its value from before the first
  // spawn. The class ids must be 0 again as well, the reverse of what checkClassesSetUp asks for
  // while a level runs.
  EXPECT_EQ(objectsBeyondThePersistentArray(), before);
  for (uint32_t c = 0; c < SCR_CLASS_COUNT; ++c) EXPECT_EQ(Scr_GetClassFieldsId(c), 0u) << c;
}

TEST(SpBuiltinsStartup, LinksSetUpTheScriptClassesAndLevelRecordsFollowSendsAndSaves) {
  TestRunInStartedEngine(run);
}

}  // namespace
