// The view model's anim tables, the weapon anim rates and the weapon and
// attachment display names, on the database tests' engine with weapons and
// attachments of a test zone and small writer-made anims.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "anim/dobj.h"
#include "bgame/bg_weapons.h"
#include "cgame/cg_start.h"
#include "cgame/cg_viewmodel_info.h"
#include "cgame/cg_weapon_names.h"
#include "renderer/r_public.h"
#include "script/scr_stringlist.h"
#include "support/expect_error.h"
#include "weapon_test_env.h"
#include "xanim_builder.h"
#include "xmodel_builder.h"

namespace {

// Fixture for weapons whose anim lists and models are made by hand. A test describes one with
// viewWeapon or weapon, gets its index from registerWeapon, lets CG_RegisterWeapon or
// CG_UpdateViewModelWeaponAnims build the tables, and reads them from CG_GetViewModelInfo(0). The
// display name and custom attachment fixtures below build on it.
class ViewModelWeapons : public WeaponTest {
 protected:
  void SetUp() override {
    WeaponTest::SetUp();
    CG_ClearViewModelInfo(0);
    CG_ClearWeaponNames();
    idle_ = anims_.anim("vm_idle", 30);
    reload_ = anims_.anim("vm_reload", 30);
    // Put into the test zone as an asset because no weapon list names it. The turret test expects
    // this anim in the slots its list leaves empty.
    level_->addRecord(ASSET_TYPE_XANIM, anims_.anim("void", 2));
    hands_ = models_.model("vm_hands", {"tag_weapon", "j_elbow_ri"});
    view_ = models_.model("vm_rifle", {"tag_origin", "tag_clip"});
  }
  void TearDown() override {
    // The info points at anims and models owned by this fixture, so it is emptied while they still
    // exist.
    CG_ClearViewModelInfo(0);
    CG_ClearWeaponNames();
    WeaponTest::TearDown();
  }

  // A 180-entry anim list the test keeps alive.
  const XAnim** list(std::vector<std::pair<int32_t, XAnim*>> entries) {
    // The definition stores the raw address returned here. The deque keeps earlier lists in place
    // when a test asks for another.
    auto& l = lists_.emplace_back(WEAPON_ANIM_COUNT, nullptr);
    for (const auto& [slot, anim] : entries) l[size_t(slot)] = anim;
    return l.data();
  }
  // Takes a finished builder: fields set after this call come too late for the registration. The
  // index returned is what the CG_ calls expect.
  uint32_t registerWeapon(WeaponDefBuilder& builder) {
    add(builder);
    const uint32_t index = BG_RegisterWeapon(BG_GetWeaponDefName(builder.def()), nullptr);
    BG_RelinkWeaponDefs();
    return index;
  }
  // Adds view and hands models to a plain weapon. With both present a missing idle anim is an
  // error; a weapon made with weapon() alone just gets no tables.
  WeaponDefBuilder& viewWeapon(const char* name) {
    WeaponDefBuilder& w = weapon(name).fullAuto();
    viewModelTables_.push_back({view_, view_});
    w.set<XModel* const*>(WEAPON_FIELD_VIEW_MODELS, viewModelTables_.back().data());
    return w.set<XModel*>(WEAPON_FIELD_HANDS_MODEL, hands_);
  }

  XAnimBuilder anims_;
  XModelBuilder models_;
  std::deque<std::vector<const XAnim*>> lists_;
  std::deque<std::vector<XModel*>> viewModelTables_;
  XAnim* idle_ = nullptr;
  XAnim* reload_ = nullptr;
  XModel* hands_ = nullptr;
  XModel* view_ = nullptr;
};

// A node's union holds either its anim or its children, so the anim is read only when there are no
// children. Null therefore means a group node or a leaf without an anim.
const XAnim* leafAnim(const CgWeaponAnimTable& t, uint32_t node) {
  return t.entries[node].numChildren ? nullptr : t.entries[node].u.parts;
}

TEST_F(ViewModelWeapons, EverySlotMissingFromTheListPlaysTheIdleAnim) {
  const uint32_t rifle =
      registerWeapon(viewWeapon("rifle").set(WEAPON_FIELD_ANIMS, list({{1, idle_}, {24, reload_}, {133, reload_}})));
  PlayerState ps{};
  CG_RegisterWeapon(&ps, rifle);
  const CgWeaponAnimTable& t = CG_GetViewModelInfo(0)->tables[0];
  ASSERT_EQ(t.size, uint32_t(CG_WEAPON_ANIM_NODES));
  // The root's 180 children start at node 1, so in this table a slot number is also a node number.
  EXPECT_EQ(t.entries[0].numChildren, 180);
  EXPECT_EQ(t.entries[0].u.animParent.firstChild, 1);
  for (uint32_t slot = 1; slot <= 131; ++slot)
    EXPECT_EQ(leafAnim(t, slot), slot == 24 ? reload_ : idle_) << slot;
  // Additive groups: their own leaf, else the idle; each group node additive.
  EXPECT_EQ(leafAnim(t, 133), reload_);
  // Slot 179 isn't in the list, so its leaf falls back to the idle like an ordinary slot.
  EXPECT_EQ(leafAnim(t, 179), idle_);
  for (const ViewModelAdditiveGroup& g : CG_VIEWMODEL_ADDITIVE_GROUP_TABLE) {
    EXPECT_EQ(t.entries[g.node].numChildren, 1) << g.name;
    EXPECT_EQ(t.entries[g.node].u.animParent.flags, XANIM_NODE_ADDITIVE) << g.name;
  }
  // The jump and landing nodes keep the later row's child only.
  EXPECT_EQ(t.entries[148].u.animParent.firstChild, 150);
  EXPECT_EQ(t.entries[151].u.animParent.firstChild, 153);
  // The child skipped by firstChild still names its parent: node 148 leads to 150, but 149 points
  // back to 148. Walking down and walking up give different answers here.
  EXPECT_EQ(t.entries[149].parent, 148);
  EXPECT_EQ(t.entries[152].parent, 151);
  // The last node is never given an anim.
  EXPECT_EQ(leafAnim(t, 180), nullptr);
  // No dual-wield list: both second-hand tables are empty.
  EXPECT_EQ(CG_GetViewModelInfo(0)->tables[2].size, 0u);
  EXPECT_EQ(CG_GetViewModelInfo(0)->tables[4].size, 0u);
}

TEST_F(ViewModelWeapons, ATurretWithoutSlotOneOrThreeGetsTheVoidAnim) {
  struct Case {
    const char* name;
    bool hasIdle;
    bool hasThree;
  };
  // Each case fills one more of the two slots a turret uses, so each fallback is seen alone and
  // together.
  const Case cases[] = {{"turret_bare", false, false}, {"turret_idle", true, false}, {"turret_both", true, true}};
  for (const Case& c : cases) {
    std::vector<std::pair<int32_t, XAnim*>> entries;
    if (c.hasIdle) entries.push_back({1, idle_});
    if (c.hasThree) entries.push_back({3, reload_});
    const uint32_t turret = registerWeapon(
        weapon(c.name).set<int32_t>(WEAPON_FIELD_WEAPON_CLASS, WEAPCLASS_TURRET).set(WEAPON_FIELD_ANIMS, list(entries)));
    CG_RegisterWeapon(nullptr, turret);
    const CgViewModelInfo* info = CG_GetViewModelInfo(0);
    // The same small tree has to appear in the turret's own table and in table 0: a root with two
    // leaves, list slot 1 at node 1 and list slot 3 at node 2.
    for (const CgWeaponAnimTable* t : {&info->tables[CG_VIEWMODEL_TABLE_TURRET], &info->tables[0]}) {
      EXPECT_EQ(t->entries[0].numChildren, 2) << c.name;
      // Compared by name, since the void anim is found through the database. For turret_idle, leaf
      // 1 is vm_idle and leaf 2 is void.
      EXPECT_STREQ(leafAnim(*t, 1)->name, c.hasIdle ? "vm_idle" : "void") << c.name;
      EXPECT_STREQ(leafAnim(*t, 2)->name, c.hasThree ? "vm_reload" : "void") << c.name;
    }
    EXPECT_EQ(info->turretWeapon, turret);
  }
}

TEST_F(ViewModelWeapons, AWeaponWithViewAndHandsModelsButNoIdleAnimEndsTheMap) {
  // The list has a reload in slot 24 but nothing in slot 1, the idle's slot.
  const uint32_t broken = registerWeapon(viewWeapon("broken_gun").set(WEAPON_FIELD_ANIMS, list({{24, reload_}})));
  std::string text;
  EXPECT_EQ(ExpectComError([&] { CG_RegisterWeapon(nullptr, broken); }, &text), ERR_DROP);
  // The literal is split after the escape because C is a hex digit: written as one string, the C
  // of CG_ would be read as part of \x1f.
  EXPECT_EQ(text, "\x1f" "CG_RegisterWeapon: No idle anim specified for [broken_gun]");

  // Without a view model nothing is built and nothing raised.
  const uint32_t bare = registerWeapon(weapon("bare_gun").fullAuto().set(WEAPON_FIELD_ANIMS, list({{24, reload_}})));
  CG_RegisterWeapon(nullptr, bare);
  EXPECT_EQ(CG_GetViewModelInfo(0)->tables[0].size, 0u);
}

TEST_F(ViewModelWeapons, BuiltTablesAreKeptForTheSameWeaponAndItsAlternateToggle) {
  const uint32_t rifle = registerWeapon(viewWeapon("rifle").set(WEAPON_FIELD_ANIMS, list({{1, idle_}})));
  CgViewModelInfo* info = CG_GetViewModelInfo(0);
  PlayerState ps{};
  ps.weapon = rifle;
  // The previous weapon is 0, so this call builds the tables that the steps below must leave
  // alone.
  CG_UpdateViewModelWeaponAnims(0, &ps, 0, rifle, info, false);
  ASSERT_EQ(info->builtWeapon, rifle);
  EXPECT_EQ(info->handsModel, hands_);
  // A mark a rebuild would overwrite.
  info->tables[0].name = "kept";
  // Differs from the rifle by one bit, so a plain comparison of indices would take it for another
  // weapon.
  const uint32_t other = rifle | WEAPON_MODEL_BIT;
  struct Step {
    uint32_t prev;
    uint32_t weapon;
    uint32_t flags;
  };
  // The same weapon, the switch to the alternate with its toggle flag, and the way back with no
  // flag set. None of the three may rebuild.
  const Step steps[] = {{rifle, rifle, 0}, {rifle, other, WF_ALT_TOGGLE}, {other, rifle, 0}};
  for (const Step& s : steps) {
    ps.weaponFlags = s.flags;
    CG_UpdateViewModelWeaponAnims(0, &ps, s.prev, s.weapon, info, false);
    EXPECT_STREQ(info->tables[0].name, "kept") << s.weapon;
  }
  // Forced: rebuilt.
  CG_UpdateViewModelWeaponAnims(0, &ps, rifle, rifle, info, true);
  EXPECT_STRNE(info->tables[0].name, "kept");
}

TEST_F(ViewModelWeapons, AnimRatesFollowTheDefinitionsActionTimes) {
  // 30 frames at 30 per second: 1000 ms.
  const uint32_t rifle = registerWeapon(viewWeapon("rifle")
                                            .set(WEAPON_FIELD_ANIMS, list({{1, idle_}}))
                                            .set<int32_t>(WEAPON_FIELD_RELOAD_TIME, 500)
                                            .set<int32_t>(WEAPON_FIELD_FIRE_DELAY_PREPARE, 0)
                                            .set<int32_t>(WEAPON_FIELD_RECHAMBER_ANIM_TIME, 250));
  PlayerState ps{};
  CG_RegisterWeapon(&ps, rifle);
  const XAnims* anims = CG_GetViewModelInfo(0)->tables[0].anims();
  // The rates below are anim length over action time, so the length is pinned first: 1000 / 500
  // gives 2 for the reload slots and 1000 / 250 gives 4 for slot 6.
  ASSERT_EQ(XAnimGetLengthMsec(anims, 1), 1000u);
  struct Case {
    int32_t slot;
    bool slot6Time;
    float rate;
  };
  // A slot without an action time plays at its natural rate of 1, while a time of 0 gives rate 0
  // instead of a division by zero. Slot 6 uses its time only when the last argument is true.
  const Case cases[] = {
      {2, false, 1.0f},   // no action time
      {4, false, 0.0f},   // a time of 0
      {24, false, 2.0f},  // the reload's time for the three reload slots
      {28, false, 2.0f},
      {6, false, 1.0f},   // slot 6 only when asked
      {6, true, 4.0f},
      {130, false, 1.0f},
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(CG_GetWeaponAnimRate(&ps, rifle, false, false, anims, c.slot, 1, c.slot6Time), c.rate) << c.slot;
}

// ---------------------------------------------------------------------------
// Names

class WeaponDisplayNames : public ViewModelWeapons {
 protected:
  const WeaponAttachment* named(const char* name, uint32_t type, const char* key) {
    AttachmentBuilder& a = attachment(name, type);
    // An entry is added even without a key. The attachment points into this string, and the deque
    // keeps it from moving when more are named.
    keys_.emplace_back(key ? key : "");
    a.get()->text08 = key ? keys_.back().c_str() : nullptr;
    return add(a);
  }
  // The size may be at most 128, the length of the local buffer. The result is copied into a
  // std::string before that buffer goes away.
  std::string display(uint32_t weapon, int32_t size = 128) {
    char buffer[128];
    return CG_GetWeaponDisplayName(weapon, false, buffer, size);
  }
  std::deque<std::string> keys_;
};

TEST_F(WeaponDisplayNames, TheBaseNameTakesOneAttachmentNameOrTheCustomText) {
  const WeaponAttachment* grip = named("grip", 0, "ATT_GRIP");
  const WeaponAttachment* silencer = named("silencer", 2, "ATT_SILENCER");
  const WeaponAttachment* kit = named("camokit", ATTACHMENT_TYPE_LEADING, "ATT_KIT");
  const uint32_t ak = registerWeapon(
      weapon("ak").fullAuto().text(WEAPON_FIELD_DISPLAY_NAME, "WEAPON_AK").attachments({grip, silencer, kit}));
  // Called after the weapon and its attachments are registered, so their names are there to be
  // cached.
  CG_CacheWeaponNames(0);
  struct Case {
    const char* list;
    const char* expected;
  };
  // One ordinary attachment is added to the weapon's name and two become the custom text. The
  // leading type takes the place of the weapon's name and isn't counted with the others, so
  // camokit with grip still shows ATT_GRIP.
  const Case cases[] = {
      {"", "WEAPON_AK"},
      {" grip", "WEAPON_AK ATT_GRIP"},
      {" grip silencer", "WEAPON_AK WEAPON_CUSTOM_ATTACHMENT"},
      {" camokit", "ATT_KIT"},
      {" camokit grip", "ATT_KIT ATT_GRIP"},
  };
  for (const Case& c : cases) {
    // An empty list means combination 0 and is not looked up. The other lists begin with a space,
    // the form passed to BG_GetAttachmentCombination.
    const int32_t combo = *c.list ? BG_GetAttachmentCombination(c.list, 0, nullptr) : 0;
    EXPECT_EQ(display(BG_MakeWeapon(ak, 0, 0, uint32_t(combo))), c.expected) << c.list;
  }
  EXPECT_EQ(display(0), "");
}

TEST_F(WeaponDisplayNames, SmallBuffersGetOnlyWhatFitsAndSizeZeroNothing) {
  const uint32_t ak = registerWeapon(weapon("ak").fullAuto().text(WEAPON_FIELD_DISPLAY_NAME, "WEAPON_AK"));
  CG_CacheWeaponNames(0);
  char buffer[8];
  std::memset(buffer, 'x', sizeof(buffer));
  // Starts one byte in, so a write just before the buffer would show as well as one past its size.
  CG_GetWeaponDisplayName(ak, false, buffer + 1, 0);
  EXPECT_EQ(std::string(buffer, sizeof(buffer)), "xxxxxxxx") << "nothing written for size 0";
  CG_GetWeaponDisplayName(ak, false, buffer + 1, 1);
  EXPECT_EQ(buffer[0], 'x');
  EXPECT_EQ(buffer[1], '\0');
  EXPECT_EQ(buffer[2], 'x');
  // Size counts the terminator: 4 leaves room for three letters.
  CG_GetWeaponDisplayName(ak, false, buffer, 4);
  EXPECT_STREQ(buffer, "WEA");
}

TEST_F(WeaponDisplayNames, AnAttachmentLoadedLaterIsIndexedOnItsFirstLookup) {
  const WeaponAttachment* grip = named("grip", 0, "ATT_GRIP");
  EXPECT_STREQ(CG_GetAttachmentDisplayName(grip), "ATT_GRIP");
  const WeaponAttachment* later = named("scope_x", 0, nullptr);
  // Asking for the index doesn't assign one. The attachment gets it when its display name is first
  // asked for, as the checks after that show.
  EXPECT_EQ(CG_GetAttachmentNameIndex(later), 0);
  EXPECT_STREQ(CG_GetAttachmentDisplayName(later), "scope_x") << "no key: its own name";
  EXPECT_NE(CG_GetAttachmentNameIndex(later), 0);
  EXPECT_NE(CG_GetAttachmentNameIndex(grip), 0);
  EXPECT_EQ(CG_GetAttachmentDisplayName(nullptr), nullptr);
}

TEST_F(WeaponDisplayNames, AFullAttachmentPoolIsIndexedWithinTheNameTable) {
  // The database holds at most as many attachments as the name table (its
  // default takes one place): every one gets its own index up to 128.
  std::vector<const WeaponAttachment*> all;
  for (int32_t i = 0; i < CG_MAX_ATTACHMENT_NAMES - 1; ++i) {
    const std::string name = "att" + std::to_string(i);
    all.push_back(named(name.c_str(), 0, nullptr));
  }
  // Indices start at 1 and may reach CG_MAX_ATTACHMENT_NAMES itself, so one extra entry is needed;
  // entry 0 stays unused.
  std::vector<bool> seen(CG_MAX_ATTACHMENT_NAMES + 1, false);
  for (const WeaponAttachment* a : all) {
    // The name lookup comes first because it is what gives the attachment its index.
    EXPECT_STREQ(CG_GetAttachmentDisplayName(a), a->name);
    const int32_t index = CG_GetAttachmentNameIndex(a);
    // ASSERT on both limits, since the index is used to address seen right after.
    ASSERT_GE(index, 1) << a->name;
    ASSERT_LE(index, CG_MAX_ATTACHMENT_NAMES) << a->name;
    EXPECT_FALSE(seen[size_t(index)]) << a->name;
    seen[size_t(index)] = true;
  }
}

// ---------------------------------------------------------------------------
// Glue models and custom attachment slots

// The renderer finds the test's models by name; any other name is missing.
std::map<std::string, XModel*> g_testModels;
// A null result stands for a model that isn't loaded. The source is built from a plain function,
// so the models have to be in a global map and not in the fixture.
XModel* findTestModel(const char* name) {
  const auto it = g_testModels.find(name);
  return it == g_testModels.end() ? nullptr : it->second;
}
const RModelSource TEST_MODELS{findTestModel};

// Adds a renderer model source to the weapon fixture. Models made with known can be found by name,
// glue models and configstring models alike, and slots then borrow the glue models by renaming
// their bones.
class CustomAttachments : public ViewModelWeapons {
 protected:
  void SetUp() override {
    ViewModelWeapons::SetUp();
    g_testModels.clear();
    R_SetModelSource(&TEST_MODELS);
    CG_ResetCustomAttachments(0);
  }
  void TearDown() override {
    // The reset writes the saved bone names back into borrowed glue models, so it has to run while
    // those models still exist.
    CG_ResetCustomAttachments(0);
    // The table's handles must not outlive this test's string list.
    CG_ReleaseConfigstrings();
    R_SetModelSource(nullptr);
    g_testModels.clear();
    ViewModelWeapons::TearDown();
  }
  XModel* known(const char* name, const std::vector<std::string>& bones) {
    XModel* m = models_.model(name, bones);
    g_testModels[name] = m;
    return m;
  }
  // Model configstring i names the model.
  void modelConfigstring(int32_t index, const char* name) { CG_SetConfigstring(2431 + index, name); }
  // Reads the name the bone has at this moment, so a borrowed glue model shows its replacement
  // name.
  static std::string bone(const XModel* m, int32_t i) { return ScrString_GetText(m->boneNames[i]); }
};

TEST_F(CustomAttachments, GlueModelsKeepTheirBonesAndLendTheirNumberedReplacementPair) {
  std::vector<XModel*> glue;
  for (int32_t i = 0; i < CG_GLUE_MODELS; ++i) {
    char name[16];
    std::snprintf(name, sizeof(name), "tag_glue%02d", i);
    // Glue 3 is missing and glue 4 has one bone only: neither can carry.
    glue.push_back(i == 3 ? nullptr : known(name, i == 4 ? std::vector<std::string>{"tag_origin"}
                                                         : std::vector<std::string>{"tag_origin", "tag_glue"}));
  }
  // Looks the glue models up by name, so it comes after all of them are known.
  CG_RegisterGlueModels(0);
  struct Case {
    int32_t index;
    bool usable;
    const char* replacement;
  };
  // The replacement's two digits are the glue model's own index. 3 and 4 are the unusable ones, 0
  // and 15 the first and last checked.
  const Case cases[] = {{0, true, "custom_attach_00"}, {3, false, nullptr}, {4, false, nullptr},
                        {9, true, "custom_attach_09"}, {15, true, "custom_attach_15"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    const CgGlueModel* g = CG_GetGlueModel(c.index);
    ASSERT_NE(g, nullptr);
    // An unusable glue model still has an entry; its null model is the sign not to use it.
    EXPECT_EQ(g->model != nullptr, c.usable);
    if (!c.usable) continue;
    EXPECT_EQ(g->model, glue[size_t(c.index)]);
    EXPECT_STREQ(ScrString_GetText(g->savedBones[1]), "tag_glue");
    EXPECT_STREQ(ScrString_GetText(g->replacementBones[0]), "");
    EXPECT_STREQ(ScrString_GetText(g->replacementBones[1]), c.replacement);
  }
  EXPECT_EQ(CG_GetGlueModel(-1), nullptr);
  EXPECT_EQ(CG_GetGlueModel(CG_GLUE_MODELS), nullptr);

  // A slot borrows glue 9 (its bones renamed); the reset gives them back
  // and forgets the glue models, so a second reset touches nothing.
  XModel* borrowed = glue[9];
  // Does by hand what a slot does when it borrows a glue model, so the reset is tested without
  // attachment parts.
  borrowed->boneNames[0] = CG_GetGlueModel(9)->replacementBones[0];
  borrowed->boneNames[1] = CG_GetGlueModel(9)->replacementBones[1];
  CG_ResetCustomAttachments(0);
  EXPECT_EQ(bone(borrowed, 0), "tag_origin");
  EXPECT_EQ(bone(borrowed, 1), "tag_glue");
  EXPECT_EQ(CG_GetGlueModel(9)->model, nullptr);
  // The first reset dropped the entry's model pointer, so a name given later has to survive the
  // second one.
  borrowed->boneNames[1] = ScrString_InternConst("renamed_later");
  CG_ResetCustomAttachments(0);
  EXPECT_EQ(bone(borrowed, 1), "renamed_later");
}

TEST_F(CustomAttachments, ADefaultModelStandingInForAMissingGlueModelIsNeverUsed) {
  // A renderer answering every name with its default object.
  static XModel* fallback = nullptr;
  // Static so that the captureless lambda can reach it. It has two bones like a usable glue model,
  // so counting bones would not turn it away.
  fallback = known("defaultobject", {"tag_origin", "tag_default"});
  static const RModelSource ANY{[](const char*) { return fallback; }};
  R_SetModelSource(&ANY);
  CG_RegisterGlueModels(0);
  for (int32_t i = 0; i < CG_GLUE_MODELS; ++i) EXPECT_EQ(CG_GetGlueModel(i)->model, nullptr) << i;
  CG_ResetCustomAttachments(0);
  EXPECT_EQ(bone(fallback, 1), "tag_default");
}

TEST_F(CustomAttachments, SlotsTakeTheConfigstringModelAndAScreenModelSetsTheScreenFlag) {
  XModel* scope = known("vm_scope", {"tag_origin"});
  XModel* screen = known("vm_tablet", {"tag_origin", "tag_screen_tl"});
  modelConfigstring(1, "vm_scope");
  modelConfigstring(2, "vm_tablet");
  modelConfigstring(3, "vm_not_loaded");
  modelConfigstring(4, "");
  struct Case {
    int32_t modelIndex;
    const char* tag;
    int32_t countAfter;
    const XModel* model;
    bool screenAfter;
  };
  // A model no zone holds still takes its slot; an empty model name or tag
  // text adds nothing.
  const Case cases[] = {{1, "tag_weapon", 1, scope, false},  {3, "tag_weapon", 2, nullptr, false},
                        {4, "tag_weapon", 2, nullptr, false}, {1, "", 2, nullptr, false},
                        {2, "tag_weapon", 3, screen, true},   {1, "tag_weapon", 4, scope, true}};
  const CgCustomAttachments* c = CG_GetCustomAttachments(0);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.modelIndex);
    CG_AddCustomAttachment(0, k.modelIndex, k.tag, nullptr, nullptr);
    // ASSERT, because count - 1 is used as a slot index below.
    ASSERT_EQ(c->count, k.countAfter);
    // Once a screen model is added the flag stays up: the last case adds the plain scope and the
    // flag is still true.
    EXPECT_EQ(CG_CustomAttachmentHasScreen(0), k.screenAfter);
    if (!k.model) continue;
    EXPECT_EQ(c->slots[c->count - 1].model, k.model);
    EXPECT_EQ(CG_GetCustomAttachmentModel(0, c->count - 1), k.model);
  }
  EXPECT_EQ(CG_GetCustomAttachmentModel(0, c->count), nullptr) << "past the slots in use";
  EXPECT_EQ(CG_GetCustomAttachments(1), nullptr);
  CG_AddCustomAttachment(1, 1, "tag_weapon", nullptr, nullptr);
  EXPECT_EQ(c->count, 4) << "only the local client has slots";

  // Clearing drops the slots, the view model's copy of their models and the
  // screen that went with them.
  CG_GetViewModelInfo(0)->customModels[3] = screen;
  CG_ClearCustomAttachments(0);
  EXPECT_EQ(c->count, 0);
  EXPECT_EQ(c->slots[3].model, nullptr);
  EXPECT_EQ(CG_GetViewModelInfo(0)->customModels[3], nullptr);
  EXPECT_FALSE(CG_CustomAttachmentHasScreen(0));
}

TEST_F(CustomAttachments, TheKthSlotWithAModelBorrowsGlueModelKForItsTwoParts) {
  std::vector<XModel*> glue;
  for (int32_t i = 0; i < CG_GLUE_MODELS; ++i) {
    char name[16];
    std::snprintf(name, sizeof(name), "tag_glue%02d", i);
    glue.push_back(known(name, {"tag_origin", "tag_glue"}));
  }
  CG_RegisterGlueModels(0);
  // The parent tags are names the scripts know.
  ScrString_InternConst("tag_weapon");
  // Second parent tag. The parts built below are attached by these names.
  ScrString_InternConst("tag_flash");
  XModel* sight = known("vm_sight", {"tag_origin"});
  XModel* lamp = known("vm_lamp", {"tag_origin"});
  modelConfigstring(1, "vm_sight");
  modelConfigstring(2, "vm_lamp");
  modelConfigstring(3, "vm_not_loaded");
  const float offset[3] = {1, 2, 3};
  const float yaw90[3] = {0, 90, 0};
  CG_AddCustomAttachment(0, 3, "tag_weapon", nullptr, nullptr);  // no model: borrows nothing
  // This is slot 1 but the first with a model, so it borrows glue model 0: the count runs over
  // models, not slots.
  CG_AddCustomAttachment(0, 1, "tag_weapon", offset, yaw90);
  CG_AddCustomAttachment(0, 2, "tag_flash", nullptr, nullptr);

  DObjModelEntry parts[8] = {};
  // Two slots with a model give two parts each, and the slot without one gives none.
  ASSERT_EQ(CG_BuildCustomAttachmentParts(0, parts, 8), 4);
  struct Case {
    const XModel* model;
    const char* tag;
  };
  // Each pair is a chain: the glue model hangs from the slot's parent tag and the attachment from
  // the glue's renamed second bone. The number in that bone name keeps the two chains apart.
  const Case cases[] = {{glue[0], "tag_weapon"}, {sight, "custom_attach_00"}, {glue[1], "tag_flash"},
                        {lamp, "custom_attach_01"}};
  for (int32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(parts[i].model, cases[i].model);
    EXPECT_STREQ(ScrString_GetText(parts[i].attachName), cases[i].tag);
    EXPECT_EQ(parts[i].ignoreCollision, 1);
  }
  EXPECT_EQ(bone(glue[0], 1), "custom_attach_00");
  EXPECT_EQ(bone(glue[2], 1), "tag_glue") << "a glue model no slot borrows keeps its bones";
  // Glue 0's second bone stands at the slot's offset, turned by its yaw.
  EXPECT_FLOAT_EQ(glue[0]->trans[1], 2.0f);
  EXPECT_EQ(glue[0]->quats[0], 0);
  // A yaw of 90 degrees is a quaternion with sine and cosine of 45, 0.70711 each. Stored as 16-bit
  // integers, 0.70711 * 32767 is about 23169.8, so a difference of 2 allows for rounding.
  EXPECT_NEAR(glue[0]->quats[2], 23169, 2);
  EXPECT_NEAR(glue[0]->quats[3], 23169, 2);
  // There is room for three parts, but the second pair needs two and only one place is left, so it
  // is dropped whole.
  EXPECT_EQ(CG_BuildCustomAttachmentParts(0, parts, 3), 2) << "a pair never splits at the list's end";

  CG_ResetCustomAttachments(0);
  EXPECT_EQ(bone(glue[0], 0), "tag_origin");
  EXPECT_EQ(bone(glue[0], 1), "tag_glue");
  // The reset has removed the slots along with the borrowed names, so there is nothing left to
  // build.
  EXPECT_EQ(CG_BuildCustomAttachmentParts(0, parts, 8), 0);
}

}  // namespace
