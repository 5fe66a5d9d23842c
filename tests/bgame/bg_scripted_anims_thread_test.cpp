// The registered scripted animations while a database thread registers
// them and the main thread reads them: every lookup sees a whole entry (the
// thread sanitizer build runs this test for the lock).
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <string>
#include <thread>

#include "bg_weapon_combat_env.h"
#include "bgame/bg_scripted_anims.h"
#include "core/print.h"

namespace {

class ScriptedAnimThreadTest : public WeaponCombatTest {
 protected:
  void SetUp() override {
    WeaponCombatTest::SetUp();
    BG_ResetScriptedViewmodelAnims();
    Dvar_SetBool(bg_dvars.use_new_sva_system, true);
  }
  void TearDown() override {
    // The table still points at records that were locals of the test, so it is emptied before
    // another test can look anything up.
    BG_ResetScriptedViewmodelAnims();
    WeaponCombatTest::TearDown();
  }
};

TEST_F(ScriptedAnimThreadTest, LookupsWhileTheDatabaseThreadRegistersSeeWholeEntries) {
  constexpr int32_t NAMES = 48;  // past the table's 40: the excess is refused
  constexpr int32_t ROUNDS = 200;
  static const float BLEND[2] = {100.0f, 200.0f};
  std::deque<std::string> names;
  std::deque<XAnim> anims;
  for (int32_t round = 0; round < 2; ++round)
    for (int32_t i = 0; i < NAMES; ++i) {
      names.push_back("vm_thread_" + std::to_string(i));
      XAnim& a = anims.emplace_back();
      a.name = names.back().c_str();
      // Both rounds use the same names but 30 and 31 frames, so each pass keeps replacing entries
      // that the reader may be looking at.
      a.numframes = static_cast<uint16_t>(30 + round);
      a.framerate = 30.0f;
      a.scriptedViewmodel = reinterpret_cast<uint8_t*>(const_cast<float*>(BLEND));
    }
  // The eight names past the fortieth are refused again and again, and their warnings are dropped
  // here.
  Com_SetPrintSink([](int32_t, const char*) {});
  std::atomic<bool> done{false};
  std::thread database([&] {
    for (int32_t r = 0; r < ROUNDS; ++r)
      for (XAnim& a : anims) BG_RegisterScriptedAnimParts(&a);
    done = true;
  });
  int32_t bad = 0;
  PlayerState ps{};
  while (!done) {
    for (int32_t i = 0; i < NAMES; i += 7) {
      const int32_t index = BG_GetScriptedAnimIndex(names[static_cast<size_t>(i)].c_str());
      // Zero means the name is not registered yet or was refused, as i = 42 always is.
      if (index == 0) continue;
      const XAnim* parts = BG_GetScriptedAnimPartsByIndex(index);
      // A replacement keeps its index, so the name must still match when the entry changes between
      // the two lookups.
      if (!parts || parts->name != names[static_cast<size_t>(i)] || !BG_IsScriptedAnimValid(index)) ++bad;
      ps.scriptedAnimIndex = static_cast<uint8_t>(index);
      const int32_t duration = BG_GetScriptedAnimDuration(&ps);
      // 30 frames give 1000 + 50 ms, and 31 give 1033 + 50. Any other value would mix two entries.
      if (duration != 1050 && duration != 1083) ++bad;
      if (BG_GetScriptedAnimBlendTime(index, true) != 0.1f) ++bad;
    }
  }
  // The thread uses the local records and the print sink, so it must end before either goes away.
  database.join();
  Com_SetPrintSink(nullptr);
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(BG_GetRegisteredScriptedAnimCount(), SCRIPTED_VIEWMODEL_ANIM_COUNT);
}

}  // namespace
