// Reflection-probe choice on a small world: x > 0 is cell 0, x <= 0 with
// y > 0 cell 1, the rest lies in no cell. Probe 3's volume is the slab
// 39.5 <= x <= 50.5; probe 2 is tagged with lighting state 2; cell 0 lists
// probes 1 and 2, cell 1 probe 4 and probe point 0 (which names probe 1).
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <thread>
#include <vector>

#include "renderer/front/r_cells_static.h"
#include "renderer/front/r_probes.h"
#include "renderer/front/r_world.h"

namespace {

// Builds a small world by hand from the fixture's own arrays, then checks which cell and
// reflection probe a point gets and which damaged tables R_CheckWorld refuses. SetUp links planes,
// nodes, cells and probes into world_; Use validates that world and makes it current, and the
// point queries then answer from it and the global lighting state. The nearest-probe checks pass
// world_.probes straight to the search, so they need no current world. Probe 0 stays a zeroed
// placeholder, because 0 is the answer for "no probe".
class ProbeWorld : public ::testing::Test {
 public:
  void SetUp() override {
    planes_[0] = GfxMapPlane{{1, 0, 0}, 0, 0, {}};
    planes_[1] = GfxMapPlane{{0, 1, 0}, 0, 1, {}};
    planes_[2] = GfxMapPlane{{1, 0, 0}, 50, 0, {}};
    // Plane 3 faces -x, so its inner side -x <= -40 means x >= 40. At x = 39.6 the excess is -39.6
    // + 40 = 0.4, which the half unit of slack still admits.
    planes_[3] = GfxMapPlane{{-1, 0, 0}, -40, 0, {}};
    volumePlanes_[0] = 2;
    volumePlanes_[1] = 3;
    // Stored one below the probe it names: 0 stands for probe 1, and the damaged value 4 further
    // down is reported as probe 5.
    pointProbes_[0] = 0;
    cell0Probes_[0] = 1;
    cell0Probes_[1] = 2;
    cell1Points_[0] = 0;
    volume_ = GfxReflectionProbeVolume{volumePlanes_, 2, 0};
    probes_[1] = probe({100, 0, 0}, 0);
    probes_[2] = probe({10, 0, 0}, 2);
    probes_[3] = probe({45, 1000, 0}, 0);
    // The assignment above replaces the whole record with one that has no volumes, so the volume
    // link has to come after it.
    probes_[3].volumes = &volume_;
    probes_[3].volumeCount = 1;
    probes_[4] = probe({-20, 20, 0}, 0);
    cells_[0].probeCount = 2;
    cells_[0].probes = cell0Probes_;
    cells_[1].probeCount = 1;
    cells_[1].probes = cell1Probes_;
    cells_[1].secondProbeCount = 1;
    cells_[1].secondProbes = cell1Points_;
    world_.cellCount = 2;
    world_.cells = cells_;
    world_.planes = planes_;
    world_.planeCount = 4;
    world_.nodes = nodes_;
    world_.nodeCount = 7;
    world_.probes = GfxWorldProbes{5, probes_, 1, points_, pointProbes_};
    R_SetLightingState(1);
  }
  void TearDown() override {
    // world_ and its arrays die with the fixture, so the renderer must let go of them here.
    R_SetWorld(nullptr);
    R_SetLightingState(0);
  }
  static GfxReflectionProbe probe(std::array<float, 3> origin, uint32_t state) {
    GfxReflectionProbe p{};
    p.origin[0] = origin[0];
    p.origin[1] = origin[1];
    p.origin[2] = origin[2];
    p.lightingState = state;
    return p;
  }
  // A failed check returns from Use alone, before the world is set; the calling test still runs
  // on.
  void Use() {
    char error[128] = "";
    ASSERT_TRUE(R_CheckWorld(&world_, error, sizeof(error))) << error;
    R_SetWorld(&world_);
  }

  GfxMapPlane planes_[4]{};
  // plane 0 splits x; its back (x <= 0) tests plane 1 (y): front cell 1,
  // back no cell.
  const uint16_t nodes_[7] = {3, 3, 1, 4, 3, 2, 0};
  uint16_t volumePlanes_[2] = {2, 3};
  GfxReflectionProbeVolume volume_{};
  GfxReflectionProbe probes_[5]{};
  const float points_[1][3] = {{-5, 5, 0}};
  uint8_t pointProbes_[1] = {0};
  uint8_t cell0Probes_[2] = {1, 2};
  uint8_t cell1Probes_[1] = {4};
  uint8_t cell1Points_[1] = {0};
  GfxCell cells_[2]{};
  GfxWorldFront world_{};
};

TEST_F(ProbeWorld, PointsTakeTheProbeOfTheRule) {
  Use();
  struct Case {
    std::array<float, 3> point;
    int32_t lightingState;
    int32_t cell;
    uint8_t probe;
    const char* why;
  };
  // Squared distances behind the cell 1 rows: from (-30, 30) probe 4 is at 200 and the probe point
  // at 1250; from (-6, 6) they are at 392 and 2. Cell 0 does not list probe 3, so the first two
  // rows also need volumes to be found without the cell's list.
  const Case cases[] = {
      {{45, 0, 0}, 2, 0, 3, "inside the volume beats the nearer eligible probe 2"},
      {{39.6f, 0, 0}, 1, 0, 3, "the volume's planes take half a unit of slack"},
      {{12, 0, 0}, 1, 0, 1, "probe 2 is tagged with state 2 while the state is 1"},
      {{12, 0, 0}, 2, 0, 2, "probe 2 in its own state"},
      {{-30, 30, 0}, 1, 1, 4, "the cell's probe is nearer than its probe point"},
      {{-6, 6, 0}, 1, 1, 1, "the probe point is nearer and names probe 1"},
      {{-5, -5, 0}, 1, -1, 4, "no cell: the nearest eligible probe of the map"},
  };
  for (const Case& c : cases) {
    R_SetLightingState(c.lightingState);
    EXPECT_EQ(R_CellForPoint(c.point.data()), c.cell) << c.why;
    EXPECT_EQ(R_ProbeForPoint(c.point.data()), c.probe) << c.why;
  }
}
TEST_F(ProbeWorld, TheNearestSearchesEdges) {
  const float at[3] = {0, 0, 0};
  // Probes 1 and 4 at the same distance: the lower index.
  probes_[1] = probe({0, 30, 0}, 0);
  probes_[4] = probe({0, -30, 0}, 0);
  EXPECT_EQ(R_NearestProbe(world_.probes, at, 1), 1);
  // Probe 2 of state 2 only while the state is 2; probe 3 has volumes.
  probes_[2] = probe({1, 0, 0}, 2);
  EXPECT_EQ(R_NearestProbe(world_.probes, at, 1), 1);
  EXPECT_EQ(R_NearestProbe(world_.probes, at, 2), 2);
  // Copies only the table record: its pointer still leads to probes_, while world_ keeps its count
  // of 5.
  GfxWorldProbes one = world_.probes;
  one.probeCount = 1;
  EXPECT_EQ(R_NearestProbe(one, at, 1), 0) << "probe 0 alone is no probe";
  for (int32_t i : {1, 2, 4}) probes_[i].lightingState = 5;
  EXPECT_EQ(R_NearestProbe(world_.probes, at, 1), 0) << "none eligible";
  // A cell with nothing listed finds nothing.
  GfxCell empty{};
  EXPECT_EQ(R_ProbeInCell(world_.probes, empty, at, 1), 0);
  // No world: no probe.
  R_SetWorld(nullptr);
  EXPECT_EQ(R_ProbeForPoint(at), 0);
}

TEST_F(ProbeWorld, WorldsWhoseProbeIndicesLeaveTheirTablesAreRefused) {
  struct Case {
    // A plain function pointer cannot capture, so each row gets the fixture as an argument and
    // reaches its members from outside, which works because they are public.
    void (*damage)(ProbeWorld&);
    const char* message;
  };
  const Case cases[] = {
      {[](ProbeWorld& t) { t.volumePlanes_[1] = 4; }, "a volume of probe 3 names plane 4 past the planes"},
      {[](ProbeWorld& t) { t.pointProbes_[0] = 4; }, "probe point 0 names probe 5 past the probes"},
      {[](ProbeWorld& t) { t.cell0Probes_[1] = 5; }, "cell 0 lists probe 5 past the probes"},
      {[](ProbeWorld& t) { t.cell1Points_[0] = 1; }, "cell 1 lists probe point 1 past the points"},
      {[](ProbeWorld& t) { t.probes_[3].volumes = nullptr; }, "probe 3 has no volume records"},
      {[](ProbeWorld& t) { t.world_.probes.probeCount = 300; }, "300 reflection probes (at most 256)"},
  };
  for (const Case& c : cases) {
    // Undoes the damage of the row before. SetUp does not rewrite cell1Probes_, so a new row that
    // damages it needs it restored there as well.
    SetUp();
    c.damage(*this);
    char error[128] = "";
    EXPECT_FALSE(R_CheckWorld(&world_, error, sizeof(error))) << c.message;
    EXPECT_STREQ(error, c.message);
  }
}

// The queries only read the world: eight threads at once answer as one.
TEST_F(ProbeWorld, ThreadsQueryingAtOnceAnswerAsOneThreadDoes) {
  Use();
  R_SetLightingState(2);
  constexpr int32_t POINTS = 20000;
  auto pointOf = [](int32_t i, float* p) {
    // Walks a grid of 200 by 100 points, each once: i = 201 gives x = -99, y = -49. It crosses
    // both cells, the part in no cell and probe 3's slab.
    p[0] = float(i % 200) - 100.0f;
    p[1] = float((i / 200) % 100) - 50.0f;
    p[2] = 0.0f;
  };
  std::vector<uint8_t> expected(POINTS);
  for (int32_t i = 0; i < POINTS; ++i) {
    float p[3];
    pointOf(i, p);
    expected[size_t(i)] = R_ProbeForPoint(p);
  }
  std::vector<std::vector<uint8_t>> got(8, std::vector<uint8_t>(POINTS));
  std::vector<std::thread> threads;
  // Each thread fills its own vector and takes t by value, so the writes need no lock; the results
  // are compared only after every join.
  for (size_t t = 0; t < got.size(); ++t)
    threads.emplace_back([&, t] {
      for (int32_t i = 0; i < POINTS; ++i) {
        float p[3];
        pointOf(i, p);
        got[t][size_t(i)] = R_ProbeForPoint(p);
      }
    });
  for (std::thread& t : threads) t.join();
  for (const std::vector<uint8_t>& g : got) EXPECT_EQ(g, expected);
}

}  // namespace
