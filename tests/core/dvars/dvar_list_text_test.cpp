// Listed-dvar settings files: a set of dvars written as "name \"value\""
// lines and read back, as the renderer keeps its tuned sun settings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/dvars/dvar.h"
#include "dvar_test_env.h"

namespace {

class DvarListTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DvarTestEnv_Begin();
    RegisterSunDvars();
  }
  void TearDown() override { DvarTestEnv_End(); }

  // The sun settings as the renderer registers them.
  static void RegisterSunDvars() {
    Dvar_RegisterString("r_sunsprite_shader", "sun", 0);
    Dvar_RegisterFloat("r_sunsprite_size", 16, 0, 1000, 0);
    Dvar_RegisterString("r_sunflare_shader", "sun_flare", 0);
    Dvar_RegisterFloat("r_sunflare_min_size", 0, 0, 10000, 0);
    Dvar_RegisterFloat("r_sunflare_min_angle", 45, 0, 90, 0);
    Dvar_RegisterFloat("r_sunflare_max_size", 2500, 0, 10000, 0);
    Dvar_RegisterFloat("r_sunflare_max_angle", 2, 0, 90, 0);
    Dvar_RegisterFloat("r_sunflare_max_alpha", 1, 0, 1, 0);
    Dvar_RegisterFloat("r_sunflare_fadein", 1, 0, 60, 0);
    Dvar_RegisterFloat("r_sunflare_fadeout", 1, 0, 60, 0);
    Dvar_RegisterFloat("r_sunblind_min_angle", 30, 0, 90, 0);
    Dvar_RegisterFloat("r_sunblind_max_angle", 5, 0, 90, 0);
    Dvar_RegisterFloat("r_sunblind_max_darken", 0.75f, 0, 1, 0);
    Dvar_RegisterFloat("r_sunblind_fadein", 0.5f, 0, 60, 0);
    Dvar_RegisterFloat("r_sunblind_fadeout", 3, 0, 60, 0);
    Dvar_RegisterFloat("r_sunglare_min_angle", 30, 0, 90, 0);
    Dvar_RegisterFloat("r_sunglare_max_angle", 5, 0, 90, 0);
    Dvar_RegisterFloat("r_sunglare_max_lighten", 0.75f, 0, 1, 0);
    Dvar_RegisterFloat("r_sunglare_fadein", 0.5f, 0, 60, 0);
    Dvar_RegisterFloat("r_sunglare_fadeout", 3, 0, 60, 0);
    Dvar_RegisterVec3("r_sun_fx_position", 0, 0, 0, -360, 360, 0);
  }
};

const char* const kSunNames[] = {
    "r_sunsprite_shader",   "r_sunsprite_size",      "r_sunflare_shader",     "r_sunflare_min_size",
    "r_sunflare_min_angle", "r_sunflare_max_size",   "r_sunflare_max_angle",  "r_sunflare_max_alpha",
    "r_sunflare_fadein",    "r_sunflare_fadeout",    "r_sunblind_min_angle",  "r_sunblind_max_angle",
    "r_sunblind_max_darken", "r_sunblind_fadein",    "r_sunblind_fadeout",    "r_sunglare_min_angle",
    "r_sunglare_max_angle", "r_sunglare_max_lighten", "r_sunglare_fadein",    "r_sunglare_fadeout",
    "r_sun_fx_position",
};
constexpr int32_t kSunCount = static_cast<int32_t>(sizeof(kSunNames) / sizeof(kSunNames[0]));
static_assert(kSunCount == 21);
constexpr size_t kSunFileSize = 8192;

TEST_F(DvarListTextTest, SunSettingsRoundTripThroughText) {
  // Tuned values, every one away from its default, so a line lost on either
  // side shows as a default coming back.
  Dvar_SetStringByName("r_sunsprite_shader", "sun_tuned");
  Dvar_SetStringByName("r_sunflare_shader", "flare with blanks");
  for (int32_t i = 0; i < kSunCount; ++i) {
    const dvar* record = Dvar_FindVar(kSunNames[i]);
    ASSERT_NE(record, nullptr) << kSunNames[i];
    if (record->type == DVAR_TYPE_FLOAT) Dvar_SetFloatByName(kSunNames[i], record->domain.value.max / 2 + 0.25f);
  }
  Dvar_SetFromStringByName("r_sun_fx_position", "-45 120.5 7");

  std::vector<std::string> expected;
  for (int32_t i = 0; i < kSunCount; ++i) expected.emplace_back(Dvar_GetValueStringByName(kSunNames[i]));

  char text[kSunFileSize];
  ASSERT_NE(Dvar_WriteListToText(kSunNames, kSunCount, text, sizeof(text)), 0);
  // One line per dvar, in list order, in the file's "name \"value\"" form.
  std::string lines;
  for (int32_t i = 0; i < kSunCount; ++i) lines += std::string(kSunNames[i]) + " \"" + expected[i] + "\"\n";
  EXPECT_EQ(std::string(text), lines);

  for (int32_t i = 0; i < kSunCount; ++i) Dvar_Reset(Dvar_FindVar(kSunNames[i]), DVAR_SOURCE_CODE);
  EXPECT_STREQ(Dvar_GetStringByName("r_sunsprite_shader"), "sun");
  ASSERT_NE(Dvar_SetListFromText(kSunNames, kSunCount, text, "sun/test.sun"), 0);
  for (int32_t i = 0; i < kSunCount; ++i) EXPECT_EQ(Dvar_GetValueStringByName(kSunNames[i]), expected[i]) << kSunNames[i];
}

TEST_F(DvarListTextTest, WriteReportsATextThatDoesNotFit) {
  // Shader names near the value text limit, and the sun list given four
  // times over: eight long lines pass the file's 8192 bytes.
  const std::string longName(DVAR_TEXT_BUFFER - 24, 'x');
  Dvar_SetStringByName("r_sunsprite_shader", longName.c_str());
  Dvar_SetStringByName("r_sunflare_shader", longName.c_str());
  ASSERT_EQ(std::strlen(Dvar_GetStringByName("r_sunflare_shader")), longName.size());
  std::vector<const char*> names;
  for (int repeat = 0; repeat < 4; ++repeat) names.insert(names.end(), kSunNames, kSunNames + kSunCount);
  const auto count = static_cast<int32_t>(names.size());
  {
    // Once over, the list fits.
    std::vector<char> text(kSunFileSize);
    EXPECT_NE(Dvar_WriteListToText(kSunNames, kSunCount, text.data(), kSunFileSize), 0);
  }
  std::vector<char> text(kSunFileSize + 64, '#');
  EXPECT_EQ(Dvar_WriteListToText(names.data(), count, text.data(), kSunFileSize), 0);
  // Nothing is written past the size given, the text stays terminated and
  // ends on a whole line.
  for (size_t i = kSunFileSize; i < text.size(); ++i) ASSERT_EQ(text[i], '#');
  const size_t length = strnlen(text.data(), kSunFileSize);
  ASSERT_LT(length, kSunFileSize);
  if (length > 0) {
    EXPECT_EQ(text[length - 1], '\n');
  }
  // No room at all: nothing fits, nothing is written.
  char none = '#';
  EXPECT_EQ(Dvar_WriteListToText(kSunNames, kSunCount, &none, 0), 0);
  EXPECT_EQ(none, '#');
}

TEST_F(DvarListTextTest, ReadsWhatItCanOfFlawedText) {
  struct Case {
    const char* what;
    const char* text;
    bool ok;                   // every listed dvar found
    const char* shader;        // r_sunsprite_shader afterwards
    const char* size;          // r_sunsprite_size afterwards
  };
  static const char* const kNames[] = {"r_sunsprite_shader", "r_sunsprite_size"};
  const Case cases[] = {
      {"both lines", "r_sunsprite_shader \"a\"\nr_sunsprite_size \"20\"\n", true, "a", "20"},
      {"no final line break", "r_sunsprite_shader \"a\"\nr_sunsprite_size \"20\"", true, "a", "20"},
      {"missing closing quote", "r_sunsprite_size \"20\"\nr_sunsprite_shader \"abc", true, "abc", "20"},
      {"name outside the list skipped", "r_other \"1\"\nr_sunsprite_size 30\n", false, "sun", "30"},
      {"value outside the domain refused", "r_sunsprite_size \"5000\"\n", false, "sun", "16"},
      {"empty text", "", false, "sun", "16"},
      {"names compared without case", "R_SUNSPRITE_SIZE 7\nr_sunsprite_SHADER b\n", true, "b", "7"},
  };
  for (const Case& c : cases) {
    Dvar_SetStringByName("r_sunsprite_shader", "changed");
    Dvar_SetFloatByName("r_sunsprite_size", 99);
    // An exact-size copy, so reading past the text shows under the sanitizers.
    std::vector<char> text(c.text, c.text + std::strlen(c.text) + 1);
    EXPECT_EQ(Dvar_SetListFromText(kNames, 2, text.data(), "sun/case.sun") != 0, c.ok) << c.what;
    EXPECT_STREQ(Dvar_GetStringByName("r_sunsprite_shader"), c.shader) << c.what;
    EXPECT_STREQ(Dvar_GetValueStringByName("r_sunsprite_size"), c.size) << c.what;
  }
  // An over-long value is cut to the value text limit, never overrun.
  std::string longLine = "r_sunsprite_shader \"" + std::string(3 * DVAR_TEXT_BUFFER, 'y') + "\"\n";
  Dvar_SetListFromText(kNames, 2, longLine.c_str(), "sun/long.sun");
  EXPECT_LT(std::strlen(Dvar_GetStringByName("r_sunsprite_shader")), static_cast<size_t>(DVAR_TEXT_BUFFER));
}

}  // namespace
