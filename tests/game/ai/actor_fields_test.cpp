// Actor fields seen through an entity's script object: every row written
// and read back the way a script stores and loads it (read-only rows
// refusing and keeping their value), and the special setters at their edge
// values.
#include "game/ai/actor_fields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "game/ai/actor.h"
#include "game/ai/sentient.h"
#include "game/g_configstrings.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "game/g_public.h"
#include "game/g_scr_fields.h"
#include "script/scr_const_strings.h"
#include "script/scr_vm_test.h"
#include "support/expect_error.h"

namespace {

// The test registers row i under the name FIRST_NAME + i, so "type", row 1, is 7001. The helpers
// that read and store must use the same sum or they would reach another row.
constexpr uint32_t FIRST_NAME = 7000;  // canonical names the test gives the rows

// A linear search by text. An unknown name marks the test as failed but does not stop it: the
// caller goes on with row 0, so later mismatches in the same test may only be consequences of the
// misspelt name.
uint32_t rowNamed(const char* name) {
  for (uint32_t i = 0; i < ACTOR_FIELD_COUNT; ++i)
    if (!std::strcmp(Actor_GetScriptFieldName(i), name)) return i;
  ADD_FAILURE() << "no actor field " << name;
  return 0;
}

// The rows scripts may only read.
const std::set<std::string> READ_ONLY = {
    "lookforward",  "lookright",        "lookup",           "teammovewaittime",  "damagetaken",
    "damagedir",    "damageyaw",        "damagelocation",   "damageweapon",      "damagemod",
    "proneok",      "desiredangle",     "reactiontargetpos", "suppressionstarttime", "suppressionmeter",
    "grenade",      "delayeddeath",     "groundtype",       "goalpos",           "nodeoffsetpos",
    "pathgoalpos",  "movemode",         "lookaheaddir",     "lookaheaddist",     "lookaheadhitsstairs",
    "velocity",     "prevanimdelta",    "engagemindist",    "engageminfalloffdist", "engagemaxdist",
    "engagemaxfalloffdist", "finalaccuracy", "facemotion",  "gunblockedbywall",  "relativedir",
    "stairsstate",  "script",           "prevscript",       "doghandler",
};

// Gives each test one actor on entity 12 and reaches its fields only through that entity's script
// object, so a store passes through the same field table and setters as a script's assignment.
// Tests compare this script view with the members of the actor and the entity.
class ActorFieldTest : public ScrVmTest {
 protected:
  void SetUp() override {
    ScrVmTest::SetUp();
    Scr_MakeConstStrings();
    G_InitEntities();
    Sentient_InitGame();
    Actor_RegisterDvars();
    Actor_ClearSlots();
    for (uint32_t c = 0; c < SCR_CLASS_COUNT; ++c) Scr_AllocClassArrays(c);
    G_InstallScrFieldHooks();
    Actor_InstallFieldTable();
    // Called with the text of a row's name, it answers with the number the row is registered
    // under; read() and store() later compute that number again.
    Actor_AddScriptFields([](const char* text) { return FIRST_NAME + rowNamed(text); });
    ent = G_InitEntity(12);
    a = Actor_Alloc();
    s = Sentient_Alloc(0);
    Sentient_Init(s, ent, TEAM_AXIS);
    // Entity, actor and sentient point at each other in both directions. The tests rely on it: a
    // store of "type" through the entity's object has to change the actor and the entity's own
    // species and box.
    ent->actor = a;
    ent->sentient = s;
    a->ent = ent;
    a->sentient = s;
    object = Scr_GetEntityId(12, SCR_CLASS_ENTITY);
  }
  void TearDown() override {
    // Empties the actor selector's slot so that the table installed in SetUp does not outlast the
    // test.
    G_SetEntityFieldTable(FIELD_SELECTOR_ACTOR, nullptr);
    G_InitEntities();
    Actor_ClearSlots();
    Sentient_ClearAll();
    Scr_FreeDeadEntities();
    for (uint32_t c = 0; c < SCR_CLASS_COUNT; ++c) Scr_FreeClassArrays(c);
    Scr_FreeDeadEntities();
    Scr_ClearConstStrings();
    ScrVmTest::TearDown();
  }
  ScrValue read(const char* field) { return Scr_EvalFieldValue(object, FIRST_NAME + rowNamed(field)); }
  // Integer and float rows both come back as float, so one table of expected numbers serves both.
  // Any other type fails the expectation, and the number returned then means nothing.
  float readNumber(const char* field) {
    const ScrValue v = read(field);
    if (v.type == VAR_INTEGER) return static_cast<float>(v.u.intValue);
    EXPECT_EQ(v.type, VAR_FLOAT) << field;
    return v.u.floatValue;
  }
  // The text is copied into the std::string before the value's reference is dropped, because the
  // interned text need not live on after that. A value that is not a string fails the expectation
  // and gives "".
  std::string readText(const char* field) {
    const ScrValue v = read(field);
    EXPECT_TRUE(v.type == VAR_STRING) << field;
    std::string t = v.type == VAR_STRING ? ScrString_GetText(v.u.stringValue) : "";
    Scr_RemoveRefToValue(v);
    return t;
  }
  // A running script's "self.field = value": false when it raised a script
  // error.
  bool store(const char* field, const ScrValue& value) {
    // A refused store arrives as the ScrErrorUnwind exception, and leaving the block ends the
    // running-script scope on both paths. Only that type is caught, so an engine error such as
    // ERR_DROP still passes through to the caller.
    try {
      ScrRunningScript running;
      const uint32_t var = Scr_GetFieldVariable(object, FIRST_NAME + rowNamed(field));
      Scr_SetVariableFieldValue(object, var, value);
    } catch (const ScrErrorUnwind&) {
      return false;
    }
    return true;
  }
  // The type tag and the union member must be set together, since readers choose the member by the
  // tag.
  static ScrValue text(const char* t) {
    ScrValue v = Scr_UndefinedValue();
    v.type = VAR_STRING;
    v.u.stringValue = ScrString_Intern(t, 0);
    return v;
  }

  GameEntity* ent = nullptr;
  Actor* a = nullptr;
  Sentient* s = nullptr;
  uint32_t object = 0;
};

// Pins both ends of the table by name and key. A row added or removed at either end has to be
// matched here, while a duplicate in the middle is caught by the sets below.
TEST_F(ActorFieldTest, TheTableHasItsRowsInOrder) {
  EXPECT_STREQ(Actor_GetScriptFieldName(0), "disableplayeradsloscheck");
  EXPECT_EQ(Actor_GetScriptFieldKey(0), 0x124u);
  EXPECT_STREQ(Actor_GetScriptFieldName(1), "type");
  EXPECT_EQ(Actor_GetScriptFieldKey(1), 0x4d8u);
  EXPECT_STREQ(Actor_GetScriptFieldName(ACTOR_FIELD_COUNT - 1), "sharpturn");
  EXPECT_EQ(Actor_GetScriptFieldKey(ACTOR_FIELD_COUNT - 1), 0x3beu);
  // Each name and key once.
  std::set<std::string> names;
  std::set<uint32_t> keys;
  for (uint32_t i = 0; i < ACTOR_FIELD_COUNT; ++i) {
    names.insert(Actor_GetScriptFieldName(i));
    keys.insert(Actor_GetScriptFieldKey(i));
  }
  // A set drops repeats, so its size equals the row count only when no name and no key occurs
  // twice.
  EXPECT_EQ(names.size(), ACTOR_FIELD_COUNT);
  EXPECT_EQ(keys.size(), ACTOR_FIELD_COUNT);
  // Registered with the entity class under the actor selector.
  EXPECT_EQ(Scr_FindClassField(SCR_CLASS_ENTITY, "goalradius"),
            static_cast<int32_t>(FIELD_SELECTOR_ACTOR | rowNamed("goalradius")));
}

// Every row written once the way a script does: read-only rows refuse and
// keep what they read; the others read back what was written (or their
// floor).
TEST_F(ActorFieldTest, EveryRowIsWrittenAndReadThroughAScript) {
  // Writable rows that take a text, and what they read back.
  const std::map<std::string, std::pair<const char*, const char*>> TEXT_ROWS = {
      {"type", {"civilian", "civilian"}},        {"name", {"Price", "Price"}},
      {"weapon", {"ak47", "ak47"}},              {"anim_pose", {"crouch", "crouch"}},
      {"combatmode", {"no_cover", "no_cover"}},  {"alertlevel", {"alert", "alert"}},
      {"headicon", {"", ""}},                    {"headiconteam", {"allies", "allies"}},
      {"grenadeweapon", {"none", "none"}},
  };
  // Writable rows that keep a floor above the written 1.
  const std::map<std::string, float> FLOORS = {{"goalradius", 4.0f}, {"goalheight", 80.0f}};
  // All rows are stored on the same actor, so earlier stores stay in effect for later ones. This
  // matters where fields depend on each other: goalheight, for instance, has its floor of 80 only
  // while the actor is not a swimmer.
  for (uint32_t i = 0; i < ACTOR_FIELD_COUNT; ++i) {
    const std::string name = Actor_GetScriptFieldName(i);
    SCOPED_TRACE(name);
    const bool readOnly = READ_ONLY.count(name) != 0;
    if (name == "favoriteenemy" || name == "scriptedarrivalent" || name == "grenade" || name == "doghandler") {
      // Entity rows: cleared by undefined, and read as undefined.
      EXPECT_EQ(store(name.c_str(), Scr_UndefinedValue()), !readOnly);
      // Nothing has set these references on a fresh actor, so the read is undefined whether the
      // store was taken or refused.
      EXPECT_EQ(read(name.c_str()).type, VAR_UNDEFINED);
      continue;
    }
    if (name == "lastenemysightpos") {
      const float v[3] = {1.0f, 2.0f, 3.0f};
      ScrValue value = Scr_UndefinedValue();
      value.type = VAR_VECTOR;
      value.u.vectorValue = Scr_AllocVector(v);
      EXPECT_TRUE(store(name.c_str(), value));
      const ScrValue back = read(name.c_str());
      ASSERT_EQ(back.type, VAR_VECTOR);
      EXPECT_EQ(back.u.vectorValue[2], 3.0f);
      Scr_RemoveRefToValue(back);
      continue;
    }
    if (const auto t = TEXT_ROWS.find(name); t != TEXT_ROWS.end()) {
      // A steady prone aim would make the setter refuse "crouch", so it is switched off first.
      if (name == "anim_pose") a->proneFade.active = 0;
      EXPECT_TRUE(store(name.c_str(), text(t->second.first)));
      EXPECT_EQ(readText(name.c_str()), t->second.second);
      continue;
    }
    const ScrValue before = read(name.c_str());
    // The integer 1 goes into float rows too. The type check below then proves that the row keeps
    // its own type instead of taking over that of the stored value.
    const bool taken = store(name.c_str(), Scr_IntValue(1));
    EXPECT_EQ(taken, !readOnly);
    const ScrValue after = read(name.c_str());
    EXPECT_EQ(after.type, before.type);
    // Read-only vectors, strings and undefined values are compared by type alone; only numbers are
    // also compared by value.
    if (readOnly) {
      if (after.type == VAR_INTEGER) {
        EXPECT_EQ(after.u.intValue, before.u.intValue);
      } else if (after.type == VAR_FLOAT) {
        EXPECT_EQ(after.u.floatValue, before.u.floatValue);
      }
    } else {
      const float expected = FLOORS.count(name) ? FLOORS.at(name) : 1.0f;
      const float got = after.type == VAR_INTEGER ? static_cast<float>(after.u.intValue) : after.u.floatValue;
      EXPECT_FLOAT_EQ(got, expected);
    }
    Scr_RemoveRefToValue(before);
    Scr_RemoveRefToValue(after);
  }
}

// The cases run in order on one actor, and a refused store must leave the earlier value. So
// goalradius = -1 reads back 600 from the case before it. Moving a case can change what the next
// one should expect.
TEST_F(ActorFieldTest, NumbersAtTheirEdges) {
  struct Case {
    const char* field;
    float written;
    bool taken;
    float readBack;
  };
  // The goalheight floor applies only to actors that do not swim.
  a->motion.swimmer = 0;
  for (const Case c : {
           // The wait is written in seconds and kept in whole milliseconds: 0.0004 s is 0.4 ms and
           // becomes 0, while 1.2345 s becomes 1235 ms and reads back as 1.235.
           Case{"pacifistwait", 0.0004f, true, 0.0f},
           Case{"pacifistwait", 1.2345f, true, 1.235f},
           Case{"goalradius", 2.0f, true, 4.0f},
           Case{"goalradius", 600.0f, true, 600.0f},
           Case{"goalradius", -1.0f, false, 600.0f},
           Case{"goalheight", 10.0f, true, 80.0f},
           Case{"pathrandompercent", 500.0f, true, 200.0f},
           Case{"pathrandompercent", -5.0f, true, 0.0f},
           Case{"accuracy", -0.1f, false, 1.0f},
           Case{"fovcosine", 1.5f, false, 0.01f},
           Case{"fovcosine", 0.0f, true, 0.0f},
           Case{"badplaceawareness", -0.01f, false, 0.75f},
           Case{"fixednodesaferadius", -3.0f, false, 64.0f},
           Case{"footstepdetectdist", 30.0f, true, 30.0f},
           Case{"maxfaceenemydist", 100.0f, true, 100.0f},
           Case{"alertlevelint", 3.0f, true, 3.0f},
           Case{"alertlevelint", 4.0f, false, 3.0f},
           Case{"alertlevelint", -1.0f, false, 3.0f},
       }) {
    // A refused store can only be recognised against a known old value, so accuracy and fovcosine
    // get one here. For fovcosine this is limited to the refused case.
    if (!std::strcmp(c.field, "accuracy")) a->accuracy = 1.0f;
    if (!std::strcmp(c.field, "fovcosine") && c.taken == false) a->fovcosine = 0.01f;
    const bool isInt = !std::strcmp(c.field, "pathrandompercent") || !std::strcmp(c.field, "alertlevelint");
    const ScrValue v = isInt ? Scr_IntValue(static_cast<int32_t>(c.written)) : Scr_FloatValue(c.written);
    EXPECT_EQ(store(c.field, v), c.taken) << c.field << " = " << c.written;
    // The tolerance hides float noise but not a missing rounding step: 1.2345 and 1.235 differ by
    // 0.0005, five times as much.
    EXPECT_NEAR(readNumber(c.field), c.readBack, 1e-4f) << c.field << " = " << c.written;
  }
  // 30 is kept as 30 * 30 = 900, yet the script reads 30 again, so the getter has to take the
  // root.
  EXPECT_FLOAT_EQ(a->footstepdetectdist, 900.0f) << "stored squared";
  EXPECT_EQ(a->pacifistwait, 1235);
  // The number and the name are two views of one level: 3 is "combat", and the refused 4 and -1
  // did not disturb it.
  EXPECT_EQ(readText("alertlevel"), "combat");
  a->motion.swimmer = 1;
  EXPECT_TRUE(store("goalheight", Scr_FloatValue(10.0f)));
  EXPECT_FLOAT_EQ(readNumber("goalheight"), 10.0f) << "a swimmer has no floor";
}

// Names match exactly, including case: "Combat" is refused although "combat" is a level. Refused
// rows read back the value of the case before them or, for headiconteam and type, what the actor
// started with. An empty grenadeweapon is accepted and reads as "none".
TEST_F(ActorFieldTest, NamedValuesRefuseOtherNames) {
  struct Case {
    const char* field;
    const char* name;
    bool taken;
    const char* readBack;
  };
  for (const Case c : {Case{"combatmode", "ambush", true, "ambush"}, Case{"combatmode", "hide", false, "ambush"},
                       Case{"alertlevel", "asleep", true, "asleep"}, Case{"alertlevel", "Combat", false, "asleep"},
                       Case{"headiconteam", "team3", false, "none"}, Case{"type", "robot", false, "human"},
                       Case{"grenadeweapon", "", true, "none"}, Case{"grenadeweapon", "no_such_grenade", false, "none"}}) {
    EXPECT_EQ(store(c.field, text(c.name)), c.taken) << c.field << " = " << c.name;
    EXPECT_EQ(readText(c.field), c.readBack) << c.field << " = " << c.name;
  }
  EXPECT_EQ(a->doingambush, 1) << "an ambush mode ambushes";
  EXPECT_TRUE(store("combatmode", text("cover")));
  EXPECT_EQ(a->doingambush, 0);
}

TEST_F(ActorFieldTest, TypeTakesAndReturnsTheDogRecord) {
  // The baseline for the pool: becoming a dog must take exactly one record, and becoming anything
  // else must give it back.
  const int32_t free = Actor_GetFreeDogInfoCount();
  EXPECT_TRUE(store("type", text("dog")));
  EXPECT_EQ(a->species, AI_SPECIES_DOG);
  EXPECT_EQ(ent->species, AI_SPECIES_DOG);
  EXPECT_NE(a->dogInfo, nullptr);
  EXPECT_EQ(Actor_GetFreeDogInfoCount(), free - 1);
  EXPECT_TRUE(store("type", text("mech")));
  EXPECT_EQ(a->dogInfo, nullptr);
  EXPECT_EQ(Actor_GetFreeDogInfoCount(), free);
  // The change of species also resizes the entity's box, from a half width of 25 for the mech back
  // to 15 for the human.
  EXPECT_EQ(ent->box.halfSize[0], 25.0f) << "the mech's size";
  EXPECT_TRUE(store("type", text("human")));
  EXPECT_EQ(ent->box.halfSize[0], 15.0f);
  // With every dog record taken the species still changes.
  while (Actor_AllocDogInfo()) {
  }
  // An empty pool does not refuse the store. The result is a dog whose dogInfo is null, so code
  // must not infer a record from the species; the doghandler read below shows the getter coping
  // with that.
  EXPECT_TRUE(store("type", text("dog")));
  EXPECT_EQ(a->species, AI_SPECIES_DOG);
  EXPECT_EQ(a->dogInfo, nullptr);
  EXPECT_EQ(read("doghandler").type, VAR_UNDEFINED);
}

TEST_F(ActorFieldTest, SpecialStoresOfPoseSightSwimmingAndNodes) {
  // "prone" only while the prone aim is steadily on.
  a->proneFade = FadeTimer{};
  EXPECT_FALSE(store("anim_pose", text("prone")));
  EXPECT_TRUE(store("anim_pose", text("stand")));
  a->proneFade.active = 1;
  // The rule works both ways: without the prone aim "prone" is refused, and with it "crouch" is.
  EXPECT_FALSE(store("anim_pose", text("crouch")));
  EXPECT_TRUE(store("anim_pose", text("prone")));
  // A sight position until cleared by undefined.
  EXPECT_EQ(read("lastenemysightpos").type, VAR_UNDEFINED);
  EXPECT_TRUE(store("lastenemysightpos", Scr_UndefinedValue()));
  EXPECT_EQ(a->hasLastEnemySightPos, 0);
  // Swimming moves the standing base; any value but 1 clears it.
  EXPECT_TRUE(store("swimmer", Scr_IntValue(1)));
  // The box is centred on the origin for a swimmer and 36 units above it for a standing actor.
  EXPECT_EQ(ent->box.midPoint[2], 0.0f);
  EXPECT_TRUE(store("swimmer", Scr_IntValue(2)));
  EXPECT_EQ(a->motion.swimmer, 0);
  EXPECT_EQ(ent->box.midPoint[2], 36.0f);
  EXPECT_TRUE(store("space", Scr_IntValue(7)));
  EXPECT_EQ(a->motion.space, 0);
  // A fixed node resets the reacquire time.
  a->reacquireTime = 5000;
  // Unlike swimmer and space, where 2 and 7 end as 0, a 9 here is stored as 1.
  EXPECT_TRUE(store("fixednode", Scr_IntValue(9)));
  EXPECT_EQ(a->fixednode, 1);
  EXPECT_EQ(a->reacquireTime, INT32_MIN);
  // A path reads its end.
  EXPECT_EQ(read("pathgoalpos").type, VAR_UNDEFINED);
  // The getter goes by the point count: with no points the field is undefined, with some it gives
  // endPos.
  a->path.pointCount = 3;
  a->path.endPos[0] = 42.0f;
  const ScrValue end = read("pathgoalpos");
  ASSERT_EQ(end.type, VAR_VECTOR);
  EXPECT_EQ(end.u.vectorValue[0], 42.0f);
  Scr_RemoveRefToValue(end);
  a->damagemod = 10;
  EXPECT_EQ(readText("damagemod"), "MOD_HEAD_SHOT");
}

// The head-icon configstrings of a server that keeps them in a table.
std::map<int32_t, std::string>& configstrings() {
  // The hook lambdas capture nothing, so they share their table through this static. It outlives a
  // single test, which is why the test clears it first.
  static std::map<int32_t, std::string> table;
  return table;
}

TEST_F(ActorFieldTest, HeadIconsRegisterOnlyWhileTheLevelLoads) {
  configstrings().clear();
  GServerHooks hooks{};
  hooks.setConfigstring = [](int32_t index, const char* text) { configstrings()[index] = text; };
  // Indexing the map creates an empty entry for an unused index, so an unset configstring reads as
  // "".
  hooks.getConfigstring = [](int32_t index, char* buffer, int32_t size) {
    std::snprintf(buffer, static_cast<size_t>(size), "%s", configstrings()[index].c_str());
  };
  G_SetServerHooks(&hooks);
  LevelLocals* level = G_GetLevel();
  level->spawning = 1;
  EXPECT_TRUE(store("headicon", text("hud_enemy")));
  EXPECT_EQ(readText("headicon"), "hud_enemy");
  const uint8_t first = a->headIcon;
  EXPECT_TRUE(store("headicon", text("hud_enemy")));
  EXPECT_EQ(a->headIcon, first) << "an existing entry is reused";
  level->spawning = 0;
  // A new name needs a new entry, which is refused once spawning is over, and the actor keeps its
  // old icon. The empty name below is still accepted then.
  EXPECT_FALSE(store("headicon", text("hud_friend"))) << "not registered while loading";
  EXPECT_EQ(readText("headicon"), "hud_enemy");
  EXPECT_TRUE(store("headicon", text("")));
  EXPECT_EQ(readText("headicon"), "");
  // A full block while loading ends the map.
  level->spawning = 1;
  // "hud_enemy" was registered above, so together with these MAX_HEAD_ICONS - 1 names the block
  // has been given MAX_HEAD_ICONS names before the extra one.
  for (int32_t i = 1; i < MAX_HEAD_ICONS; ++i) {
    const std::string name = "icon" + std::to_string(i);
    ASSERT_TRUE(store("headicon", text(name.c_str()))) << name;
  }
  std::string error;
  // A full block is an engine error and not a script error, so it leaves store() as ERR_DROP
  // instead of coming back as false.
  EXPECT_EQ(ExpectComError([&] { store("headicon", text("one_too_many")); }, &error), ERR_DROP);
  EXPECT_NE(error.find("G_FindConfigstringIndex: overflow"), std::string::npos) << error;
  level->spawning = 0;
  G_SetServerHooks(nullptr);
}

}  // namespace
