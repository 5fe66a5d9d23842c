// Spline_RegisterDvars against the real dvar registry.
#include <gtest/gtest.h>

#include "core/dvars/dvar.h"
#include "core/math/math_test_engine.h"
#include "core/math/spline.h"
#include "script/scr_stringlist.h"

namespace {

// The string list comes up before the dvar registry and the registry goes down before the script
// strings are cleared, so the registry lives wholly within their lifetime.
class SplineDvars : public ::testing::Test {
 protected:
  void SetUp() override {
    SL_Init();
    Dvar_Init();
  }
  void TearDown() override {
    Dvar_Shutdown();
    ScrString_ClearUserState();
  }
};

TEST_F(SplineDvars, RegistersTheFourDebugDvars) {
  // Dvar_Init may leave dvars of its own in the registry, so the test measures growth, not a
  // total.
  const int32_t before = Dvar_GetCount();
  Spline_RegisterDvars();
  EXPECT_EQ(Dvar_GetCount(), before + 4);
  const char* bools[] = {"cSplineDebugRender", "cSplineDebugRenderData", "cSplineDebugRenderCorridor"};
  for (const char* name : bools) {
    SCOPED_TRACE(name);
    const dvar* d = Dvar_FindVar(name);
    // ASSERT leaves the test on a null result, so the reads of d below are not reached.
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->name, name);
    EXPECT_EQ(d->type, DVAR_TYPE_BOOL);
    EXPECT_EQ(d->current.enabled, 0);
    EXPECT_EQ(d->reset.enabled, 0);
    EXPECT_EQ(d->flags, 0xC4u);
  }
  const dvar* id = Dvar_FindVar("cSplineDebugRenderSplineId");
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(id->type, DVAR_TYPE_INT);
  EXPECT_EQ(id->current.integer, 0);
  EXPECT_EQ(id->reset.integer, 0);
  EXPECT_EQ(id->domain.integer.min, 0);
  EXPECT_EQ(id->domain.integer.max, 2048);
  EXPECT_EQ(id->flags, 0xC4u);
}

}  // namespace
