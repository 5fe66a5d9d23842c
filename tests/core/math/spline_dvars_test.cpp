// Spline_RegisterDvars against a recording stand-in of the two dvar
// registrations it calls (the dvar registry is its own module).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dvars/dvar.h"
#include "core/math/spline.h"

namespace {

struct Registration {
  std::string name;
  char type;
  int value, min, max;
  uint32_t flags;
};
std::vector<Registration> g_registrations;
dvar g_record{};

}  // namespace

dvar* Dvar_RegisterBool(const char* name, bool value, uint32_t flags) {
  g_registrations.push_back({name, 'b', value ? 1 : 0, 0, 1, flags});
  return &g_record;
}

dvar* Dvar_RegisterInt(const char* name, int32_t value, int32_t min, int32_t max, uint32_t flags) {
  g_registrations.push_back({name, 'i', value, min, max, flags});
  return &g_record;
}

TEST(SplineDvars, RegistersTheFourDebugDvars) {
  g_registrations.clear();
  Spline_RegisterDvars();
  ASSERT_EQ(g_registrations.size(), 4u);
  const char* bools[] = {"cSplineDebugRender", "cSplineDebugRenderData", "cSplineDebugRenderCorridor"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(g_registrations[i].name, bools[i]);
    EXPECT_EQ(g_registrations[i].type, 'b');
    EXPECT_EQ(g_registrations[i].value, 0);
    EXPECT_EQ(g_registrations[i].flags, 0xC4u);
  }
  EXPECT_EQ(g_registrations[3].name, "cSplineDebugRenderSplineId");
  EXPECT_EQ(g_registrations[3].type, 'i');
  EXPECT_EQ(g_registrations[3].value, 0);
  EXPECT_EQ(g_registrations[3].min, 0);
  EXPECT_EQ(g_registrations[3].max, 2048);
  EXPECT_EQ(g_registrations[3].flags, 0xC4u);
}
