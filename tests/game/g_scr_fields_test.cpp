// Entity code fields seen through script objects: reads through the class
// getter, stores through the setter, fields the class does not have, arrays
// in code fields, read-only classes, and the lookups between entity records
// and their script objects.
#include "game/g_scr_fields.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "game/g_entity.h"
#include "script/scr_vm_test.h"

namespace {

// Canonical names the tests give the entity fields ("origin" takes the
// fixed name the vector-field reader uses).
uint32_t canonicalOf(uint32_t fieldIndex) {
  // Apart from origin, a name is 5000 plus the row index, so row 3 becomes 5003. With fewer than
  // 1000 rows these stay clear of the 6000, 7000 to 7003 and 9999 used further down.
  return std::strcmp(G_GetEntityField(fieldIndex).name, "origin") == 0 ? SCR_FIXED_VECTOR_FIELD_NAME
                                                                        : 5000 + fieldIndex;
}

// Compares the exact text row by row. A miss records a failure but does not end the test: the
// caller carries on with row 0, so later mismatches may only follow from the missing name.
uint32_t fieldNamed(const char* name) {
  for (uint32_t i = 0; i < G_GetEntityFieldCount(); ++i)
    if (std::strcmp(G_GetEntityField(i).name, name) == 0) return i;
  ADD_FAILURE() << "no entity field " << name;
  return 0;
}

constexpr uint32_t PATHNODE_TARGETNAME = 6000;

// Registers the entity and path node fields and sets up entity 12 with known values, which the
// tests compare against: health 75, origin (1, 2, 3) and a set targetname. Fields such as
// classname and target are not set here.
class EntityFieldTest : public ScrVmTest {
 protected:
  void SetUp() override {
    ScrVmTest::SetUp();
    G_InitEntities();
    Scr_AllocClassArrays(SCR_CLASS_ENTITY);
    Scr_AllocClassArrays(SCR_CLASS_PATHNODE);
    // The row index goes in as the field's index, and Scr_FindClassField gives the same number
    // back. The class arrays have to be allocated before fields are added to them.
    for (uint32_t i = 0; i < G_GetEntityFieldCount(); ++i) {
      const ScrString name = ScrString_Intern(G_GetEntityField(i).name, 0);
      Scr_AddClassField(SCR_CLASS_ENTITY, name, canonicalOf(i), i);
      ScrString_RemoveRefToString(name);  // the fields object holds its own
    }
    const ScrString tn = ScrString_Intern("targetname", 0);
    Scr_AddClassField(SCR_CLASS_PATHNODE, tn, PATHNODE_TARGETNAME, 0);
    ScrString_RemoveRefToString(tn);

    ent = G_InitEntity(12);
    ent->health = 75;
    ent->origin[0] = 1;
    ent->origin[1] = 2;
    ent->origin[2] = 3;
    // ScrString_Find only looks a text up, so this has to come after the registration above, whose
    // fields keep the string alive.
    ScrString_Set(&ent->targetname, ScrString_Find("targetname"));  // any live string
    object = Scr_GetEntityId(12, SCR_CLASS_ENTITY);
  }
  // Undoes SetUp in an order that matters: the entities are reset and their dead objects freed
  // while the class arrays still exist, and expectNothingLeft runs before the base class tears
  // down.
  void TearDown() override {
    G_InitEntities();
    Scr_FreeDeadEntities();
    Scr_FreeClassArrays(SCR_CLASS_ENTITY);
    Scr_FreeClassArrays(SCR_CLASS_PATHNODE);
    expectNothingLeft();
    ScrVmTest::TearDown();
  }

  // The caller owns the result: a string or vector must be given back with Scr_RemoveRefToValue or
  // its reference stays behind, while an integer needs no release.
  ScrValue read(const char* field) { return Scr_EvalFieldValue(object, canonicalOf(fieldNamed(field))); }

  // A script's "entity.field = value".
  void store(ScrVariableName name, const ScrValue& value) {
    // For a code field this is 0, and passing that 0 on is what sends the value to the class
    // setter instead of a variable. The value's own reference is used up by a store that succeeds.
    const uint32_t var = Scr_GetFieldVariable(object, name);
    Scr_SetVariableFieldValue(object, var, value);
  }

  GameEntity* ent = nullptr;
  uint32_t object = 0;
};

TEST_F(EntityFieldTest, CodeFieldsAreReadThroughTheClassGetter) {
  const ScrValue health = read("health");
  EXPECT_EQ(health.type, VAR_INTEGER);
  EXPECT_EQ(health.u.intValue, 75);
  const ScrValue origin = read("origin");
  ASSERT_EQ(origin.type, VAR_VECTOR);
  EXPECT_EQ(origin.u.vectorValue[2], 3.0f);
  Scr_RemoveRefToValue(origin);
  const ScrValue targetname = read("targetname");
  ASSERT_EQ(targetname.type, VAR_STRING);
  EXPECT_STREQ(ScrString_GetText(targetname.u.stringValue), "targetname");
  Scr_RemoveRefToValue(targetname);
  EXPECT_EQ(read("classname").type, VAR_UNDEFINED) << "an empty string field";
  float v[3] = {};
  // No field name is passed here. The call finds origin only because canonicalOf registered it
  // under the fixed vector name.
  EXPECT_TRUE(Scr_GetFixedVectorField(object, v));
  EXPECT_EQ(v[1], 2.0f);
  EXPECT_EQ(Scr_GetStackDepth(), 0u) << "the getter's value never stays on the stack";
  EXPECT_EQ(Scr_FindFirstChild(object), 0u) << "reads create no variables";
}

TEST_F(EntityFieldTest, CodeFieldsAreStoredThroughTheClassSetter) {
  const ScrVariableName health = canonicalOf(fieldNamed("health"));
  EXPECT_EQ(Scr_GetFieldVariable(object, health), 0u) << "a code field has no variable";
  store(health, Scr_IntValue(40));
  EXPECT_EQ(ent->health, 40);
  store(canonicalOf(fieldNamed("target")), ScrTest_String("next_door"));
  EXPECT_STREQ(ScrString_GetText(ent->target), "next_door");
  EXPECT_EQ(ScrString_GetRefCount(ent->target), 1u) << "the record holds the only reference";
  store(canonicalOf(fieldNamed("origin")), ScrTest_Vector(7, 8, 9));
  EXPECT_EQ(ent->origin[0], 7.0f);
  // A store that missed the setter would show up here as a child variable of the object, hiding
  // the entity's real field.
  EXPECT_EQ(Scr_FindFirstChild(object), 0u);
  EXPECT_EQ(Scr_GetStackDepth(), 0u);
}

TEST_F(EntityFieldTest, FieldsTheClassLacksBecomeScriptVariables) {
  // SetUp registers no field under this number, so neither the getter nor the setter of the class
  // can answer for it.
  const ScrVariableName custom = 9999;
  store(custom, Scr_IntValue(5));
  const uint32_t var = Scr_FindVariable(object, custom);
  ASSERT_NE(var, 0u);
  const ScrValue v = Scr_EvalFieldValue(object, custom);
  EXPECT_EQ(v.u.intValue, 5);
  EXPECT_EQ(Scr_GetFieldVariable(object, custom), var) << "found as a variable from now on";
}

TEST_F(EntityFieldTest, FieldsAreFoundByText) {
  EXPECT_EQ(Scr_FindClassField(SCR_CLASS_ENTITY, "health"), int32_t(fieldNamed("health")));
  EXPECT_EQ(Scr_FindClassField(SCR_CLASS_ENTITY, ScrString_GetText(ScrString_Find("origin"))),
            int32_t(fieldNamed("origin")));
  EXPECT_EQ(Scr_FindClassField(SCR_CLASS_ENTITY, "no_such_field"), -1);
  // The fixture allocates no arrays for this class, so the lookup has to cope with a class that
  // was never set up, not just with an unknown name.
  EXPECT_EQ(Scr_FindClassField(SCR_CLASS_HUDELEM, "health"), -1) << "class without fields";
}

TEST_F(EntityFieldTest, OnlyAnUndefinedCodeFieldMayBecomeAnArray) {
  // classname is empty: the array becomes a script variable of that name.
  const ScrVariableName classname = canonicalOf(fieldNamed("classname"));
  // This lookup must come right before Scr_EvalArrayRef, which is given no field name: the array
  // ends up under classname because the name carries over from here.
  EXPECT_EQ(Scr_GetFieldVariable(object, classname), 0u);
  const uint32_t array = Scr_EvalArrayRef(object, 0);
  ASSERT_NE(array, 0u);
  EXPECT_EQ(Scr_GetObjectType(array), VAR_ARRAY);
  const uint32_t var = Scr_FindVariable(object, classname);
  ASSERT_NE(var, 0u);
  // The variable holds the very array that was returned, so elements written through the reference
  // are seen by later reads of the field.
  EXPECT_EQ(Scr_GetVariableValueAddress(object, var)->pointerValue, array);

  // A field the getter answers is not writable as an array.
  for (const char* field : {"health", "origin", "targetname"}) {
    SCOPED_TRACE(field);
    EXPECT_EQ(Scr_GetFieldVariable(object, canonicalOf(fieldNamed(field))), 0u);
    // Again the preceding lookup decides which field is meant. All three fields have a value from
    // SetUp, so the getter's answer is defined and the array reference must fail.
    EXPECT_TRUE(ScrTest_RaisesScriptError([] { Scr_EvalArrayRef(0, 0); }));
  }
  EXPECT_EQ(Scr_GetStackDepth(), 0u);
}

TEST_F(EntityFieldTest, WrongKindsForASetterAreScriptErrorsThatLeaveTheStackClean) {
  const ScrVariableName health = canonicalOf(fieldNamed("health"));
  // Serves as a marker below the setter's argument. After the error the depth must be 1 with 1234
  // on top: a leftover argument would make it 2, one pop too many 0.
  Scr_AddInt(1234);  // something the interpreter has on the stack
  Scr_ClearPushedCount();
  // The callbacks handed to ScrTest_RaisesScriptError capture nothing, so their inputs travel
  // through statics.
  static ScrVariableName s_health;
  s_health = health;
  static uint32_t s_object;
  s_object = object;
  // On an unwind the value stays the caller's (the interpreter pops it).
  static ScrValue s_value;
  s_value = ScrTest_String("x");
  EXPECT_TRUE(ScrTest_RaisesScriptError([] { Scr_SetEntityFieldValue(s_object, s_health, s_value); }));
  EXPECT_EQ(ScrString_GetRefCount(s_value.u.stringValue), 1u) << "the setter's argument was released";
  Scr_RemoveRefToValue(s_value);
  EXPECT_EQ(Scr_GetStackDepth(), 1u);
  EXPECT_EQ(Scr_GetTopValue().u.intValue, 1234);
  EXPECT_EQ(ent->health, 75);
  Scr_PopValue();
  // Dropping the test's reference removed the text altogether, so the failed store kept no hidden
  // reference to it.
  EXPECT_EQ(ScrString_Find("x"), 0u);
  // Floats are no integers either; with no script running the store goes on
  // with 0, which the health setter refuses: the health stays.
  store(health, Scr_FloatValue(2.5f));
  EXPECT_EQ(ent->health, 75);
  store(health, Scr_IntValue(30));
  EXPECT_EQ(ent->health, 30);
  EXPECT_EQ(ent->maxhealth, 30) << "a health set by script is the maxhealth too";
}

TEST_F(EntityFieldTest, PathNodeFieldsAreReadOnly) {
  const uint32_t node = Scr_GetEntityId(3, SCR_CLASS_PATHNODE);
  static uint32_t s_node;
  s_node = node;
  EXPECT_TRUE(ScrTest_RaisesScriptError(
      [] { Scr_SetEntityFieldValue(s_node, PATHNODE_TARGETNAME, Scr_IntValue(1)); }));
  EXPECT_EQ(Scr_FindFirstChild(node), 0u);
  EXPECT_EQ(Scr_EvalFieldValue(node, PATHNODE_TARGETNAME).type, VAR_UNDEFINED);
}

TEST_F(EntityFieldTest, EntityArgumentsAndResults) {
  Scr_AddEntity(ent);
  Scr_AddStruct();
  Scr_ClearPushedCount();
  // Arguments count back from the last one pushed: the struct is argument 0 and the entity, pushed
  // first, is argument 1.
  Scr_SetArgCount(2);
  EXPECT_EQ(Scr_GetEntity(1), ent);
  EXPECT_TRUE(ScrTest_RaisesScriptError([] { Scr_GetEntity(0); }));
  // The same bad argument without the error catcher around it returns null instead of unwinding,
  // so callers still have to handle a null entity.
  EXPECT_EQ(Scr_GetEntity(0), nullptr);
  Scr_ClearOutParams();
  // MAX_GENTITIES is one past the last valid number, so it is the first that must be refused.
  EXPECT_EQ(G_GetEntity(MAX_GENTITIES), nullptr);
  EXPECT_EQ(G_GetEntity(ENTITYNUM_WORLD)->number, ENTITYNUM_WORLD);
}

TEST_F(EntityFieldTest, FreedEntitiesLeaveDeadObjects) {
  // The extra reference keeps the object's id valid after G_FreeEntity, so its type and fields can
  // still be examined. It is dropped at the end, and only then must the object be free.
  Scr_AddRefToObject(object);  // a script keeps the entity
  // Gives the object a child variable, so that the empty child list after Scr_FreeDeadEntities
  // proves something was cleared.
  Scr_SetVariableValue(object, Scr_GetVariable(object, 9999), Scr_IntValue(1));
  G_FreeEntity(ent);
  EXPECT_EQ(ent->inUse, 0);
  EXPECT_EQ(ent->number, 12);
  EXPECT_EQ(Scr_GetObjectType(object), VAR_DEAD_ENTITY);
  Scr_AddObject(object);
  Scr_ClearPushedCount();
  Scr_SetArgCount(1);
  EXPECT_TRUE(ScrTest_RaisesScriptError([] { Scr_GetEntity(0); })) << "a dead entity is no entity";
  Scr_ClearOutParams();
  EXPECT_EQ(Scr_EvalFieldValue(object, canonicalOf(fieldNamed("health"))).type, VAR_UNDEFINED);
  Scr_FreeDeadEntities();
  EXPECT_EQ(Scr_FindFirstChild(object), 0u);
  Scr_RemoveRefToObject(object);
  EXPECT_TRUE(Scr_IsObjectFree(object));
}

}  // namespace

namespace {

// The tables the other records' code installs, recording the row asked for.
struct SelectorLog {
  const char* table;
  uint32_t row;
  int32_t stored;
};
// Each hook call overwrites the whole log. A test resets it first, so a null table afterwards
// means that no hook ran.
SelectorLog selectorLog;

// One instance per table, since a plain function pointer carries no state. The pushed result
// encodes both table and row: table 2 with row 5 gives 205.
template <int N>
void selectorGet(GameEntity*, uint32_t row) {
  static const char* const NAMES[] = {"", "sentient", "actor", "client", "vehicle"};
  selectorLog = {NAMES[N], row, 0};
  Scr_AddInt(N * 100 + int32_t(row));
}
// Reads the stored value as argument 0, and returning true reports the field as taken, so no
// script variable is made for it.
template <int N>
bool selectorSet(GameEntity*, uint32_t row) {
  static const char* const NAMES[] = {"", "sentient", "actor", "client", "vehicle"};
  selectorLog = {NAMES[N], row, Scr_GetInt(0)};
  return true;
}

class EntityFieldSelectorTest : public EntityFieldTest {
 protected:
  void SetUp() override {
    EntityFieldTest::SetUp();
    const EntityFieldTableHooks tables[] = {{selectorGet<1>, selectorSet<1>},
                                            {selectorGet<2>, selectorSet<2>},
                                            {selectorGet<3>, selectorSet<3>},
                                            {selectorGet<4>, selectorSet<4>}};
    // Must keep the order of the tables above: entry i belongs to the hooks instantiated with i +
    // 1, and the expected results rely on that.
    const uint32_t selectors[] = {FIELD_SELECTOR_SENTIENT, FIELD_SELECTOR_ACTOR, FIELD_SELECTOR_CLIENT,
                                  FIELD_SELECTOR_VEHICLE};
    for (int i = 0; i < 4; ++i) {
      G_SetEntityFieldTable(selectors[i], &tables[i]);
      const std::string text = std::string("selected_") + std::to_string(i);
      const ScrString name = ScrString_Intern(text.c_str(), 0);
      // The field index packs the selector bits together with row 5. The hooks log a plain 5, so
      // the selector is stripped before they are called.
      Scr_AddClassField(SCR_CLASS_ENTITY, name, 7000 + uint32_t(i), selectors[i] | 5);
      ScrString_RemoveRefToString(name);
    }
  }
  void TearDown() override {
    for (uint32_t s : {FIELD_SELECTOR_SENTIENT, FIELD_SELECTOR_ACTOR, FIELD_SELECTOR_CLIENT, FIELD_SELECTOR_VEHICLE})
      G_SetEntityFieldTable(s, nullptr);
    EntityFieldTest::TearDown();
  }
};

TEST_F(EntityFieldSelectorTest, AFieldReachesTheTableItsSelectorBitsNameWhenTheEntityHasThatRecord) {
  // The hooks never look at the entity, so plain ints can serve as records: what counts is whether
  // the pointer is set. They are static because the entity still points at them during TearDown.
  static int sentient, actor, vehicle;
  static GameClient client;
  const struct {
    const char* table;
    std::function<void(GameEntity*)> give;
  } cases[] = {
      {"sentient", [](GameEntity* e) { e->sentient = reinterpret_cast<Sentient*>(&sentient); }},
      {"actor", [](GameEntity* e) { e->actor = reinterpret_cast<Actor*>(&actor); }},
      {"client", [](GameEntity* e) { e->client = &client; }},
      {"vehicle", [](GameEntity* e) { e->vehicle = reinterpret_cast<Vehicle*>(&vehicle); }},
  };
  // Records given in earlier passes stay in place, so the actor field must still read undefined on
  // an entity that already has a sentient.
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(cases[i].table);
    const ScrVariableName name = 7000 + uint32_t(i);
    selectorLog = {};
    EXPECT_EQ(Scr_EvalFieldValue(object, name).type, VAR_UNDEFINED) << "the entity lacks the record";
    EXPECT_EQ(selectorLog.table, nullptr);
    cases[i].give(ent);
    const ScrValue v = Scr_EvalFieldValue(object, name);
    ASSERT_EQ(v.type, VAR_INTEGER);
    EXPECT_EQ(v.u.intValue, (i + 1) * 100 + 5) << "row 5 of its table";
    EXPECT_STREQ(selectorLog.table, cases[i].table);
    store(name, Scr_IntValue(40 + i));
    EXPECT_STREQ(selectorLog.table, cases[i].table);
    EXPECT_EQ(selectorLog.row, 5u);
    EXPECT_EQ(selectorLog.stored, 40 + i);
    EXPECT_EQ(Scr_FindFirstChild(object), 0u) << "the table took it: no script variable";
  }
  EXPECT_EQ(read("health").u.intValue, 75) << "selector 0 stays the entity's own table";
}

TEST_F(EntityFieldTest, AnInstalledPathNodeRowAnswersItsFieldsAndTakesWhatItAccepts) {
  // The getter mixes both arguments into its result: node 3 with field index 0 gives 3 * 10 + 0 =
  // 30. The setter's false means the field was refused, which becomes a script error.
  const ClassFieldHooks row{[](uint32_t entnum, uint32_t index) { Scr_AddInt(int32_t(entnum * 10 + index)); },
                            [](uint32_t, uint32_t) { return false; }};
  G_SetClassFieldHooks(SCR_CLASS_PATHNODE, &row);
  const uint32_t node = Scr_GetEntityId(3, SCR_CLASS_PATHNODE);
  const ScrValue v = Scr_EvalFieldValue(node, PATHNODE_TARGETNAME);
  EXPECT_EQ(v.type, VAR_INTEGER);
  EXPECT_EQ(v.u.intValue, 30);
  static uint32_t s_node;
  s_node = node;
  EXPECT_TRUE(ScrTest_RaisesScriptError(
      [] { Scr_SetEntityFieldValue(s_node, PATHNODE_TARGETNAME, Scr_IntValue(1)); }))
      << "a field the row refuses stays read-only";
  // The hooks apply to the whole class, so they are taken out before the test ends. Without them
  // the field reads undefined again.
  G_SetClassFieldHooks(SCR_CLASS_PATHNODE, nullptr);
  EXPECT_EQ(Scr_EvalFieldValue(node, PATHNODE_TARGETNAME).type, VAR_UNDEFINED);
}

}  // namespace
