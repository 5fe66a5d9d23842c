#include "core/math/graph_file.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/math/math_test_engine.h"
#include "core/math/math_test_util.h"
#include "core/text/com_parse.h"

namespace {

// Stands in for the info-string file loader: serves one text and records
// what was asked for.
struct FakeLoader {
  std::string text;
  std::string fileName, fileDesc, ident;
  size_t bufferSize = 0;
};
FakeLoader g_fake;

const char* fakeLoad(const char* fileName, const char* fileDesc, const char* ident, char* buffer, size_t bufferSize) {
  g_fake.fileName = fileName;
  g_fake.fileDesc = fileDesc;
  g_fake.ident = ident;
  g_fake.bufferSize = bufferSize;
  std::strncpy(buffer, g_fake.text.c_str(), bufferSize - 1);
  buffer[bufferSize - 1] = 0;
  return buffer;
}

class GraphFileTest : public ::testing::Test {
 protected:
  void TearDown() override { GraphFloat_SetInfoStringLoader(nullptr); }
  GraphFloat graph_{};
};

std::string knotList(int pairs) {
  std::string s;
  for (int i = 0; i < pairs; ++i) s += std::to_string(i) + " " + std::to_string(i * 2) + "\n";
  return s;
}

}  // namespace

TEST_F(GraphFileTest, ParsesKnotsUpToClosingBrace) {
  GraphFloat_ParseBuffer(&graph_, "3\n0 0\n0.5 1\n1 0.25\n}\n7 7 7 garbage", "aim/curve");
  EXPECT_EQ(graph_.knotCount, 3);
  EXPECT_STREQ(graph_.name, "aim/curve");
  EXPECT_EQ(graph_.knots[1][0], 0.5f);
  EXPECT_EQ(graph_.knots[2][1], 0.25f);
}

TEST_F(GraphFileTest, CommentsAndEndOfTextEndTheList) {
  GraphFloat_ParseBuffer(&graph_, "// a curve\n2 /* knots */ 0 1\n1 3", "c");
  EXPECT_EQ(graph_.knotCount, 2);
  EXPECT_EQ(graph_.knots[1][1], 3.0f);
}

// What a graph file holds by the engine's own token rules: the declared
// count and the knots read through a parse session, or -1 knots when the
// count does not match.
static std::pair<int, std::vector<std::pair<float, float>>> engineReading(const char* text) {
  Com_BeginParseSession("reference");
  const char* cursor = text;
  const int declared = std::atoi(Com_Parse(&cursor));
  std::vector<std::pair<float, float>> knots;
  for (;;) {
    const std::string x = Com_Parse(&cursor);
    if (x.empty() || x[0] == '}') break;
    const std::string y = Com_Parse(&cursor);
    if (y.empty() || y[0] == '}') break;
    knots.emplace_back(std::atof(x.c_str()), std::atof(y.c_str()));
  }
  Com_EndParseSession();
  return {static_cast<int>(knots.size()) == declared ? declared : -1, knots};
}

// Graph texts split as every engine text is: white space is any byte below
// 33 (bytes from 0x80 up included), and a comment mark inside a word is part
// of the word.
TEST_F(GraphFileTest, TextsAreSplitByTheEngineTokenizer) {
  const char* texts[] = {
      "2 0 0 1 1",
      "2 0 0/*x 9 9*/ 1 1",
      "2 0 0 1\x80" "1 7 7",
      "3 0 0 \"0.5\" 2 1\xa0" "3 }",
      "1 4//tail 5\n}",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const auto expected = engineReading(text);
    GraphFloat graph{};
    const bool failed = MathTest_RaisesError([&] { GraphFloat_ParseBuffer(&graph, text, "split.graph"); });
    EXPECT_EQ(Com_GetParseSessionDepth(), 0);  // the file's session is closed either way
    if (expected.first < 0) {
      EXPECT_TRUE(failed);
      continue;
    }
    ASSERT_FALSE(failed);
    ASSERT_EQ(graph.knotCount, expected.first);
    for (int i = 0; i < expected.first; ++i) {
      EXPECT_EQ(graph.knots[i][0], expected.second[static_cast<size_t>(i)].first);
      EXPECT_EQ(graph.knots[i][1], expected.second[static_cast<size_t>(i)].second);
    }
  }
}

TEST_F(GraphFileTest, CountMismatchIsAnError) {
  EXPECT_COM_ERROR(GraphFloat_ParseBuffer(&graph_, ("2\n" + knotList(3)).c_str(), "bad.graph"));
  EXPECT_EQ(MathTest_LastError().code, ERR_DROP);
  EXPECT_EQ(MathTest_LastError().text, "\x1fGraphFloat_ParseBuffer: Error parsing graph file [bad.graph]");
  // A trailing x without its y is not counted.
  EXPECT_COM_ERROR(GraphFloat_ParseBuffer(&graph_, "3\n0 0\n1 1\n2", "odd"));
  GraphFloat_ParseBuffer(&graph_, "2\n0 0\n1 1\n2", "odd");
  EXPECT_EQ(graph_.knotCount, 2);
  GraphFloat_ParseBuffer(&graph_, "2\n0 0\n1 1\n2 }", "odd");
  EXPECT_EQ(graph_.knotCount, 2);
}

TEST_F(GraphFileTest, TooManyKnotsIsAnErrorAtThe33rd) {
  EXPECT_COM_ERROR(GraphFloat_ParseBuffer(&graph_, ("33\n" + knotList(33)).c_str(), "big"));
  EXPECT_EQ(MathTest_LastError().text,
            "\x1fGraphFloat_ParseBuffer: File [big] has too many knots.  Max is [32]\n");
  EXPECT_EQ(Com_GetParseSessionDepth(), 0);  // the error unwound through the file's session
  GraphFloat_ParseBuffer(&graph_, ("32\n" + knotList(32)).c_str(), "full");
  EXPECT_EQ(graph_.knotCount, 32);
}

TEST_F(GraphFileTest, NameIsCutTo63Characters) {
  const std::string longName(100, 'n');
  GraphFloat_ParseBuffer(&graph_, "0", longName.c_str());
  EXPECT_EQ(std::strlen(graph_.name), 63u);
}

TEST_F(GraphFileTest, LoadUsesTheInfoStringLoaderAndStoresScale) {
  g_fake.text = "3 0 0 1 10 2 0 }";
  std::memset(&graph_, 0x5A, sizeof(graph_));
  GraphFloat_SetInfoStringLoader(fakeLoad);
  GraphFloat_Load(&graph_, "vehicles/steer.graph", 2.0f);
  EXPECT_EQ(g_fake.fileName, "vehicles/steer.graph");
  EXPECT_EQ(g_fake.fileDesc, "graph");
  EXPECT_EQ(g_fake.ident, "GRAPH_FLOAT_FILE");
  EXPECT_EQ(g_fake.bufferSize, GRAPH_FLOAT_FILE_BUFFER_SIZE);
  EXPECT_EQ(graph_.knotCount, 3);
  EXPECT_EQ(graph_.scale, 2.0f);
  EXPECT_EQ(graph_.knots[3][0], 0.0f);  // the record was cleared first
  EXPECT_FLOAT_EQ(GraphFloat_GetValue(&graph_, 0.5f), 10.0f);
  EXPECT_FLOAT_EQ(GraphFloat_GetValue(&graph_, 1.5f), 10.0f);
  EXPECT_FLOAT_EQ(GraphFloat_GetValue(&graph_, -1.0f), -20.0f);  // first segment extended
  EXPECT_FLOAT_EQ(GraphFloat_GetValue(&graph_, 3.0f), -2.0f);    // beyond the last knot
}

TEST_F(GraphFileTest, LoadWithoutALoaderIsAnError) {
  EXPECT_COM_ERROR(GraphFloat_Load(&graph_, "x.graph", 1.0f));
  EXPECT_EQ(MathTest_LastError().code, ERR_DROP);
}

TEST_F(GraphFileTest, OneKnotSamplesAsMinusScale) {
  GraphFloat_ParseBuffer(&graph_, "1 5 5", "one");
  graph_.scale = 3.0f;
  EXPECT_EQ(GraphFloat_GetValue(&graph_, 5.0f), -3.0f);
}
