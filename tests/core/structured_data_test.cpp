// Structured data paths: splitting a path text into its elements.
#include "core/structured_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/scr_test_engine.h"
#include "support/expect_error.h"

namespace {

// Feeds path texts to StructuredData_ParsePath and compares the resulting elements as strings.
// split copies the text into a writable, terminated buffer because the parser takes a mutable
// pointer, and it copies the elements out before that buffer dies. The script engine runs around
// each test, and the failure case needs the error text as well as the code.
class StructuredDataPath : public ::testing::Test {
 protected:
  void SetUp() override { ScrTest_StartEngine(); }
  void TearDown() override { ScrTest_StopEngine(); }

  // The elements of the text, or {"<none>"} when it has none.
  static std::vector<std::string> split(std::string text, int32_t maximum = 8) {
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    // Sixteen slots leave room above the largest maximum passed here, 8.
    char* elements[16];
    int32_t count = -1;
    if (!StructuredData_ParsePath(buffer.data(), elements, maximum, &count)) return {"<none>"};
    return std::vector<std::string>(elements, elements + count);
  }
};

TEST_F(StructuredDataPath, SplitsAtDotsAndBlanksWithBracketedIndices) {
  using V = std::vector<std::string>;
  struct Case {
    const char* text;
    V elements;
  } cases[] = {
      {"stats.weapons.[3].kills", V{"stats", "weapons", "3", "kills"}},
      {"stats.weapons.[3]", V{"stats", "weapons", "3"}},
      {"a b c", V{"a", "b", "c"}},
      {"name.", V{"name"}},
      {"single", V{"single"}},
      {"", V{"<none>"}},
      {".", V{"<none>"}},
      // A bracket inside an element only ends its text there.
      {"list[2].x", V{"list[2", "x"}},
  };
  for (const Case& c : cases) EXPECT_EQ(split(c.text), c.elements) << c.text;
}

TEST_F(StructuredDataPath, MoreElementsThanTheMaximumAreAnIllegalSpecifier) {
  // Three elements fill a maximum of 3 exactly and pass, so the error starts at the fourth.
  EXPECT_EQ(split("a.b.c", 3), (std::vector<std::string>{"a", "b", "c"}));
  std::string text;
  EXPECT_EQ(ExpectComError([] { split("a.b.c.d", 3); }, &text), ERR_FATAL);
  EXPECT_NE(text.find("Illegal specifier"), std::string::npos) << text;
}

}  // namespace
