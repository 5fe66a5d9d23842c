// Sentient fields seen through an entity's script object: the team by name,
// generic fields of every kind, the read-only fields refusing writes, and
// the node and enemy fields reading as objects.
#include "game/ai/sentient_fields.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "game/ai/ai_entity.h"
#include "game/ai/path_node.h"
#include "game/ai/sentient.h"
#include "game/g_entity.h"
#include "game/g_scr_fields.h"
#include "path_graph_builder.h"
#include "script/scr_vm_test.h"

namespace {

constexpr uint32_t FIRST_NAME = 6000;  // canonical names the test gives the rows

// An unknown name marks the test as failed but does not stop it, so the caller goes on with row 0
// and any later messages concern that first field.
uint32_t rowNamed(const char* name) {
  for (uint32_t i = 0; i < Sentient_GetFieldCount(); ++i)
    if (!std::strcmp(Sentient_GetFieldName(i), name)) return i;
  ADD_FAILURE() << "no sentient field " << name;
  return 0;
}

class SentientFieldTest : public ScrVmTest {
 protected:
  void SetUp() override {
    ScrVmTest::SetUp();
    G_InitEntities();
    Sentient_InitGame();
    for (uint32_t c = 0; c < SCR_CLASS_COUNT; ++c) Scr_AllocClassArrays(c);
    G_InstallScrFieldHooks();
    Sentient_InstallFieldTable();
    // The callback replaces real name lookup: a field's canonical name is 6000 plus its row, so
    // row 3 becomes 6003. read and store build the same sum, and the three must stay in step.
    Sentient_AddFields([](const char* text) { return FIRST_NAME + rowNamed(text); });
    ent = G_InitEntity(12);
    s = Sentient_Alloc(SENTIENT_SCRIPT);
    Sentient_Init(s, ent, TEAM_AXIS);
    object = Scr_GetEntityId(12, SCR_CLASS_ENTITY);
  }
  void TearDown() override {
    Path_SetLevelData(nullptr);
    Sentient_ClearAll();
    G_SetEntityFieldTable(FIELD_SELECTOR_SENTIENT, nullptr);
    G_InitEntities();
    Scr_FreeDeadEntities();
    for (uint32_t c = 0; c < SCR_CLASS_COUNT; ++c) Scr_FreeClassArrays(c);
    Scr_FreeDeadEntities();
    ScrVmTest::TearDown();
  }
  // The caller owns what comes back: strings, vectors and objects are handed to
  // Scr_RemoveRefToValue, while numbers and undefined need no release.
  ScrValue read(const char* field) { return Scr_EvalFieldValue(object, FIRST_NAME + rowNamed(field)); }
  // A running script's "self.field = value": false when it raised a script
  // error.
  bool store(const char* field, const ScrValue& value) {
    try {
      // Declared inside the try block, so a script error destroys it during unwinding, before the
      // handler returns false.
      ScrRunningScript running;
      const uint32_t var = Scr_GetFieldVariable(object, FIRST_NAME + rowNamed(field));
      Scr_SetVariableFieldValue(object, var, value);
    } catch (const ScrErrorUnwind&) {
      return false;
    }
    return true;
  }
  static ScrValue text(const char* t) {
    ScrValue v = Scr_UndefinedValue();
    v.type = VAR_STRING;
    v.u.stringValue = ScrString_Intern(t, 0);
    return v;
  }

  GameEntity* ent = nullptr;
  Sentient* s = nullptr;
  uint32_t object = 0;
};

TEST_F(SentientFieldTest, TheTeamIsWrittenAndReadByName) {
  struct Case {
    const char* name;
    bool taken;
    int32_t team;  // after the write
  };
  // The rows run in order on one sentient. The accepted "axis" comes just before the two refused
  // names, so those must leave TEAM_AXIS standing; "Axis" shows that case matters.
  for (const Case c : {Case{"allies", true, TEAM_ALLIES}, Case{"team3", true, TEAM_THREE},
                       Case{"neutral", true, TEAM_NEUTRAL}, Case{"axis", true, TEAM_AXIS}, Case{"dead", false, TEAM_AXIS},
                       Case{"Axis", false, TEAM_AXIS}}) {
    EXPECT_EQ(store("team", text(c.name)), c.taken) << c.name;
    EXPECT_EQ(s->team, c.team) << c.name;
  }
  // Script cannot write "dead", as the table above shows, so the team is set directly to prove
  // that it still reads by name. TEAM_NONE reads as undefined instead of as a string.
  s->team = TEAM_DEAD;
  const ScrValue v = read("team");
  ASSERT_EQ(v.type, VAR_STRING);
  EXPECT_STREQ(ScrString_GetText(v.u.stringValue), "dead");
  Scr_RemoveRefToValue(v);
  s->team = TEAM_NONE;
  EXPECT_EQ(read("team").type, VAR_UNDEFINED);
}

TEST_F(SentientFieldTest, GenericFieldsOfEveryKindAndTheReadOnlyOnes) {
  EXPECT_TRUE(store("threatbias", Scr_IntValue(-40)));
  EXPECT_EQ(s->threatbias, -40);
  EXPECT_TRUE(store("ignoreme", Scr_IntValue(1)));
  EXPECT_EQ(s->ignoreme, 1u);
  // 0.25 is exact in binary, so the comparison needs no tolerance.
  EXPECT_TRUE(store("attackeraccuracy", Scr_FloatValue(0.25f)));
  EXPECT_EQ(s->attackeraccuracy, 0.25f);
  EXPECT_TRUE(store("onlygoodnearestnodes", Scr_IntValue(1)));
  EXPECT_EQ(s->onlygoodnearestnodes, 1u);
  const ScrValue box = read("avoidanceboundshalfsize");
  ASSERT_EQ(box.type, VAR_VECTOR);
  EXPECT_EQ(box.u.vectorValue[2], 120.0f) << "the default";
  Scr_RemoveRefToValue(box);
  EXPECT_FLOAT_EQ(read("maxvisibledist").u.floatValue, 8192.0f);
  // A refused write raises a script error, which store turns into false. The group index is then
  // checked to be 0, not the 2 that was offered.
  for (const char* field : {"threatbiasgroup", "node", "prevnode", "enemy", "lastattacker"})
    EXPECT_FALSE(store(field, Scr_IntValue(2))) << field << " is read-only";
  EXPECT_EQ(s->threatbiasgroup, 0);
}

TEST_F(SentientFieldTest, NodeAndEnemyFieldsReadAsObjects) {
  EXPECT_EQ(read("node").type, VAR_UNDEFINED);
  EXPECT_EQ(read("enemy").type, VAR_UNDEFINED);
  PathGraphBuilder b;
  b.AddNode(NODE_COVER_STAND, 0, 0, 0);
  PathGraph graph = b.Build("maps/fields.d3dbsp");
  Path_SetLevelData(graph.data());
  // Set directly because the script field refuses writes.
  s->node = Path_NodeByIndex(0);
  ScrValue v = read("node");
  ASSERT_EQ(v.type, VAR_POINTER);
  // The reference joins an index with a class: node 0 is told from entity 0 by SCR_CLASS_PATHNODE
  // alone.
  EXPECT_EQ(Scr_GetObjectEntityRef(v.u.pointerValue), Scr_MakeEntRef(0, SCR_CLASS_PATHNODE));
  Scr_RemoveRefToValue(v);
  s->node = nullptr;
  GameEntity* target = G_InitEntity(20);
  // The target has no sentient of its own, yet the enemy field still reads as its entity object.
  Sentient_SetEnemy(s, target, false);
  v = read("enemy");
  ASSERT_EQ(v.type, VAR_POINTER);
  EXPECT_EQ(Scr_GetObjectEntityRef(v.u.pointerValue), Scr_MakeEntRef(20, SCR_CLASS_ENTITY));
  Scr_RemoveRefToValue(v);
  Sentient_SetEnemy(s, nullptr, false);
  // The graph is local to this test, so the level data is detached before it goes out of scope.
  Path_SetLevelData(nullptr);
}

}  // namespace
