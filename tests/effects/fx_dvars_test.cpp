// The effects' and glass's settings as registered: every one's type,
// default, range and flags, read back from its record.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <cstring>

#include "core/dvars/dvar.h"
#include "effects/fx_dvars.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"
#include "support/effects/fx_test_services.h"

namespace {

// The kind picks the case of the switch below, and with it the fields of the record that are
// compared.
enum Kind : uint8_t { B, I, F, V2, E, S };
// Which fields count depends on the kind. def1 is read for V2 rows alone, and min and max for I, F
// and V2 rows. A bool row has 1 or 0 in def0, and in the E and S rows the default and range are
// fillers that the checks do not read.
struct Row {
  const char* name;
  Kind kind;
  float def0, def1;
  float min, max;
  uint32_t flags;
};

// Float limits are compared exactly, so a row without a practical limit has to hold this very
// value.
constexpr float BIG = FLT_MAX;
// A float cannot hold 2147483647 and rounds it to 2147483648. Casting that back to int32_t would
// overflow, so the integer case recognises this value by comparison and expects INT32_MAX.
constexpr float IMAX = 2147483647.0f;

// In the order of registration.
const Row ROWS[] = {
    {"fx_enable", B, 1, 0, 0, 0, 0x4},
    {"fx_draw", B, 1, 0, 0, 0, 0x4},
    {"fx_draw_spotLight", B, 1, 0, 0, 0, 0x4},
    {"fx_draw_omniLight", B, 1, 0, 0, 0, 0x44},
    {"fx_cull_elem_spawn", B, 1, 0, 0, 0, 0},
    {"fx_cull_elem_draw", B, 1, 0, 0, 0, 0},
    {"fx_flare", B, 1, 0, 0, 0, 0x1},
    {"fx_marks", B, 1, 0, 0, 0, 0x1},
    {"fx_marks_smodels", B, 1, 0, 0, 0, 0x1},
    {"fx_marks_ents", B, 1, 0, 0, 0, 0x1},
    {"fx_marks_nearlimit", I, 5, 0, 0, 1000, 0x1},
    {"fx_freeze", B, 0, 0, 0, 0, 0x4},
    {"fx_debugBolt", F, 0, 0, 0, 1000, 0x4},
    {"fx_count", B, 0, 0, 0, 0, 0x4},
    {"fx_visMinTraceDist", F, 80, 0, 0, 1000, 0x4},
    {"fx_profileSort", E, 0, 0, 0, 0, 0x4},
    {"fx_profileSkip", I, 0, 0, 0, 1000, 0x4},
    {"fx_profileFilter", S, 0, 0, 0, 0, 0x4},
    {"fx_profileFilterElemCountZero", B, 0, 0, 0, 0, 0x4},
    {"fx_profile", I, 0, 0, 0, 1, 0x4},
    {"fx_mark_profile", I, 0, 0, 0, 1, 0x4},
    {"fx_drawClouds", B, 1, 0, 0, 0, 0x4},
    {"fx_deferelem", B, 1, 0, 0, 0, 0x4},
    {"fx_draw_simd", B, 1, 0, 0, 0, 0x4},
    {"fx_killEffectOnRewind", B, 0, 0, 0, 0, 0x4},
    {"fx_alphaThreshold", I, 0, 0, 0, 256, 0x44},
    {"fx_physicsImpactVelocityThreshold", F, 100, 0, 0, BIG, 0x4},
    {"fx_cast_shadow", B, 1, 0, 0, 0, 0x40},
    {"fx_lightGridSampleOffset", F, 0, 0, 0, 500, 0},
    {"fx_showLightGridSampleOffset", B, 0, 0, 0, 0, 0},
    {"glass_break", B, 1, 0, 0, 0, 0x4},
    {"glass_edge_angle", V2, 5, 10, 0, 90, 0x4},
    {"glass_fall_ratio", V2, 1.5f, 3, 0, 100, 0x4},
    {"glass_fall_delay", V2, 0.2f, 0.9f, 0, 30, 0x4},
    {"glass_fx_chance", F, 0.25f, 0, 0, 1, 0x4},
    {"glass_hinge_friction", F, 50, 0, 0, 10000, 0x4},
    {"glass_max_pieces_per_frame", I, 100, 0, 1, IMAX, 0x4},
    {"glass_max_shatter_fx_per_frame", I, 6, 0, 1, IMAX, 0x4},
    {"glass_shard_maxsize", F, 300, 0, 1, BIG, 0x4},
    {"glass_fringe_maxsize", F, 150, 0, 0, 10000, 0x4},
    {"glass_fringe_maxcoverage", F, 0.2f, 0, 0, 1, 0x4},
    {"glass_trace_interval", I, 100, 0, 1, IMAX, 0x4},
    {"glass_physics_chance", F, 0.15f, 0, 0, 1, 0x4},
    {"glass_physics_maxdist", F, 512, 0, 0, BIG, 0x4},
    {"glass_shattered_scale", F, 48, 0, FLT_MIN, BIG, 0x4},
    {"glass_crack_pattern_scale", F, 1, 0, 0, BIG, 0x4},
    {"glass_fall_gravity", F, 800, 0, -BIG, BIG, 0x44},
    {"glass_linear_vel", V2, 200, 400, 0, 10000, 0x44},
    {"glass_angular_vel", V2, 5, 35, 0, 180, 0x44},
    {"glass_simple_duration", I, 5000, 0, 0, 60000, 0x44},
};
// The loop below runs to a literal 50, so a row added or removed has to change both numbers.
static_assert(sizeof(ROWS) / sizeof(ROWS[0]) == 50);

// Each test registers the settings afresh and drops them afterwards, so a value set in one test
// does not reach the next.
class EffectSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    FxTest_StartServices();
  }
  void TearDown() override {
    Dvar_Shutdown();
    // The handles point at records of the system just shut down; clearing them keeps old pointers
    // out of the next test.
    fxDvars = FxDvars{};
  }
};

TEST_F(EffectSettings, EverySettingHasItsTypeDefaultRangeAndFlagsAndItsHandle) {
  // The struct of handles is read as a plain array of pointers, so its fields must stand in the
  // same order as the rows. The size check below shows that it holds 50 pointers' worth and
  // nothing more.
  const dvar* const* handles = reinterpret_cast<const dvar* const*>(&fxDvars);
  static_assert(sizeof(FxDvars) == 50 * sizeof(dvar*));
  for (size_t i = 0; i < 50; ++i) {
    const Row& r = ROWS[i];
    SCOPED_TRACE(r.name);
    const dvar* d = Dvar_FindVar(r.name);
    // This ends the test instead of going on, because the checks after it read through the
    // pointer.
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(handles[i], d) << "the handle in registration order";
    // The low eight bits alone are compared; whatever the record carries above them does not
    // matter here.
    EXPECT_EQ(d->flags & 0xFFu, r.flags);
    switch (r.kind) {
      case B:
        EXPECT_EQ(d->type, DVAR_TYPE_BOOL);
        EXPECT_EQ(d->reset.enabled, r.def0 != 0.0f);
        break;
      case I:
        EXPECT_EQ(d->type, DVAR_TYPE_INT);
        EXPECT_EQ(d->reset.integer, static_cast<int32_t>(r.def0));
        EXPECT_EQ(d->domain.integer.min, static_cast<int32_t>(r.min));
        EXPECT_EQ(d->domain.integer.max, r.max == IMAX ? INT32_MAX : static_cast<int32_t>(r.max));
        break;
      case F:
        EXPECT_EQ(d->type, DVAR_TYPE_FLOAT);
        EXPECT_FLOAT_EQ(d->reset.value, r.def0);
        EXPECT_EQ(d->domain.value.min, r.min);
        EXPECT_EQ(d->domain.value.max, r.max);
        break;
      case V2:
        EXPECT_EQ(d->type, DVAR_TYPE_VEC2);
        EXPECT_FLOAT_EQ(d->reset.vector[0], r.def0);
        EXPECT_FLOAT_EQ(d->reset.vector[1], r.def1);
        // One pair of limits serves both components: glass_edge_angle defaults to 5 and 10, each
        // within 0 to 90.
        EXPECT_EQ(d->domain.vector.min, r.min);
        EXPECT_EQ(d->domain.vector.max, r.max);
        break;
      case E:
        EXPECT_EQ(d->type, DVAR_TYPE_ENUM);
        // The count must hold before strings[3] is read, hence the assertion that stops the test.
        ASSERT_EQ(d->domain.enumeration.stringCount, 4);
        EXPECT_STREQ(d->domain.enumeration.strings[0], "cost");
        EXPECT_STREQ(d->domain.enumeration.strings[3], "active elem count");
        EXPECT_EQ(d->reset.integer, 0);
        break;
      case S:
        EXPECT_EQ(d->type, DVAR_TYPE_STRING);
        EXPECT_STREQ(d->reset.string, "");
        break;
    }
  }
}

// A refused value leaves the old one in place and is not clamped: 257 leaves the alpha threshold
// at its default 0, not at 256. The upper limit itself is accepted.
TEST_F(EffectSettings, ValuesOutsideARangeAreRefused) {
  Dvar_SetIntByName("fx_alphaThreshold", 257);
  EXPECT_EQ(Dvar_GetIntByName("fx_alphaThreshold"), 0);
  Dvar_SetIntByName("fx_alphaThreshold", 256);
  EXPECT_EQ(Dvar_GetIntByName("fx_alphaThreshold"), 256) << "256 culls every element: the threshold is above 1";
  // The lower limit is FLT_MIN, the smallest positive normal float, so zero already lies outside
  // the range.
  Dvar_SetFloatByName("glass_shattered_scale", 0.0f);
  EXPECT_FLOAT_EQ(Dvar_GetFloatByName("glass_shattered_scale"), 48.0f);
}

}  // namespace
