// Fixture of the tests that build script anim trees from writer-made zones:
// the "xanim" assets the leaves bind to are synthetic entries of the
// database, each an entry of that name whose header the binding hands over;
// one script function per (tree, animation) returns the animation's value.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "anim/xanim.h"
#include "scr_zone_fixture.h"

// One script function per (tree, animation): it returns the animation.
inline std::string animSource(const std::vector<std::pair<std::string, std::string>>& refs) {
  std::string s = "file s\n";
  for (size_t i = 0; i < refs.size(); ++i)
    s += "func f" + std::to_string(i) + "\n CheckArgumentCount\n PushAnimation \"" + refs[i].first + "\" \"" +
         refs[i].second + "\"\n ReturnValue\n";
  return s;
}

class ScrAnimTree : public ScrZoneTest {
 protected:
  // The trees are built by the animation module's builders, as XAnimInit
  // installs them.
  void SetUp() override {
    ScrZoneTest::SetUp();
    XAnim_InstallScriptHooks();
  }
  // Unloading the zones gives the synthetic entries' names to the
  // database's string user, which only a database shutdown empties.
  void TearDown() override {
    Scr_ShutdownLoadedScripts();
    unloadZones();
    ScrString_ReleaseUser(SCR_USER_DATABASE);
    ScrZoneTest::TearDown();
  }

  // Builds the trees the references name, from the texts and tables.
  void build(const std::vector<std::pair<std::string, std::string>>& refs,
             const std::map<std::string, std::string>& texts,
             const std::map<std::string, std::vector<std::vector<std::string>>>& tables = {}) {
    addAnimAsset("void");
    addAnimAsset("void_loop", XANIM_FLAG_LOOPING);  // the looping placeholder
    loadScripts(animSource(refs), [&](FFZone& zone) {
      for (const auto& [tree, text] : texts) zone.addRawFile("animtrees/" + tree + ".atr", text);
      for (const auto& [tree, rows] : tables) zone.addStringTable("animtrees/" + tree + "_transitions.csv", rows);
    });
    Scr_BeginLoadScripts();
    ASSERT_NE(Scr_LoadScript("s"), 0u);
    Scr_LoadAnimTrees(ScrTest_AnimAlloc, SCR_ANIM_USER_SCRIPT);
    for (size_t i = 0; i < refs.size(); ++i) handles_.push_back(handle("s", "f" + std::to_string(i)));
    Scr_FreeAnimTrees();
    Scr_EndLoadScripts();
  }

  // A synthetic "xanim" asset of that name, as a zone would bring it (a
  // default copy stands for a missing animation); its header is the entry's.
  void* addAnimAsset(const char* name, uint8_t flags = 0) {
    DBExclusiveScope exclusive;
    XAssetEntry* e = DB_AllocXAssetEntry(ASSET_TYPE_XANIM, 1);
    names_.emplace_back(name);
    DB_SetAssetEntryName(e, names_.back().c_str());
    DB_LinkEntryIntoBucket(e);
    static_cast<XAnim*>(e->header.data)->flags = flags;
    return e->header.data;
  }

  // The animation value the i-th reference's function returns.
  uint32_t value(size_t i) {
    Scr_ExecLevelThreadKeepResult(handles_.at(i), 0);
    const ScrValue v = *Scr_GetArgumentAddress(0);
    Scr_ClearOutParams();
    EXPECT_EQ(v.type, VAR_ANIMATION);
    return v.u.idValue;
  }
  const XAnims* set(uint32_t index = 1) { return Scr_GetAnimTreeSet(index); }
  // The node of the name (the set's index), or -1.
  int32_t node(const char* name, uint32_t tree = 1) {
    const XAnims* s = set(tree);
    for (uint32_t i = 0; s && i < s->size; ++i)
      if (s->entries[i].name && std::string(s->entries[i].name) == name) return int32_t(i);
    return -1;
  }
  std::string parentOf(const char* name) {
    const int32_t n = node(name);
    if (n < 0) return "<none>";
    if (n == 0) return "<root>";
    return set()->entries[set()->entries[n].parent].name;
  }

  std::vector<uint32_t> handles_;
  std::deque<std::string> names_;
};
