// The stored shaping graph "SND-db": its knots lie on y = x^3 and the value
// between two knots is on the line joining them.
#include <gtest/gtest.h>

#include <cstring>

#include "core/math/graph_file.h"
#include "sound/snd_public.h"

TEST(SoundDbGraph, TheStoredGraphIsTheCubeAtThirtyTwoKnots) {
  const GraphFloat* g = SND_GetDbGraph();
  ASSERT_NE(g, nullptr);
  EXPECT_STREQ(g->name, "SND-db");
  EXPECT_EQ(g->knotCount, 32);
  EXPECT_EQ(g->scale, 1.0f);
  for (int i = 0; i < 32; ++i) {
    const float x = static_cast<float>(i) / 31.0f;
    EXPECT_FLOAT_EQ(GraphFloat_GetValue(g, x), x * x * x) << i;
  }
  // Half way between knots 15 and 16: the mean of their cubes.
  const float a = 15.0f / 31.0f, b = 16.0f / 31.0f;
  EXPECT_NEAR(GraphFloat_GetValue(g, 0.5f * (a + b)), 0.5f * (a * a * a + b * b * b), 1e-6f);
  EXPECT_EQ(GraphFloat_GetValue(g, 0.0f), 0.0f);
  EXPECT_FLOAT_EQ(GraphFloat_GetValue(g, 1.0f), 1.0f);
}
