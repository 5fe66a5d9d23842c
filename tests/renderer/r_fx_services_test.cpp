// The visible fraction's step toward its target: by the frame's share of
// the fade time, at once without a fade time, never past the target.
#include <gtest/gtest.h>

#include "renderer/r_fx_services.h"

namespace {

TEST(StepVisibility, MovesByTheFramesShareOfItsFadeAndStopsAtTheTarget) {
  struct Case {
    float current, target;
    int32_t fadeIn, fadeOut;
    float frameMs, expected;
  };
  const Case cases[] = {
      {0.0f, 1.0f, 200, 100, 50.0f, 0.25f},   // rising: the fade-in time
      {1.0f, 0.0f, 200, 100, 50.0f, 0.5f},    // falling: the fade-out time
      {0.9f, 1.0f, 200, 100, 50.0f, 1.0f},    // not past the target
      {0.1f, 0.0f, 200, 100, 50.0f, 0.0f},
      {0.0f, 1.0f, 0, 100, 50.0f, 1.0f},      // no fade time: at once
      {1.0f, 0.25f, 200, -5, 50.0f, 0.25f},
      {0.5f, 0.5f, 200, 100, 50.0f, 0.5f},    // at the target: kept
      {0.2f, 1.0f, 200, 100, 0.0f, 0.2f},     // no time passed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.current << " -> " << c.target << " in " << c.fadeIn << "/" << c.fadeOut);
    EXPECT_FLOAT_EQ(R_StepVisibility(c.current, c.target, c.fadeIn, c.fadeOut, c.frameMs), c.expected);
  }
}

}  // namespace
