// Joints and vehicles of the physics library: a chain of 100 links jointed
// end to end, hung from a static anchor and swinging, stepped by the world
// (steps per second, joints solved per second, and the worst joint error
// over ten seconds), for the distance joint and each kind that holds a
// point; and
// a four-wheel vehicle on a static box ground (vehicle steps per second,
// and vehicle plus world steps per second while it drives).
// Run a Release build: ./q7_physics_joint_bench --benchmark_min_time=2
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "physics/library/qv_body.h"
#include "physics/library/qv_fixture.h"
#include "physics/library/qv_joint.h"
#include "physics/library/qv_polytope_builders.h"
#include "physics/library/qv_vehicle.h"
#include "physics/library/qv_world.h"

namespace {

constexpr float STEP = 1.0f / 60.0f;
constexpr int32_t VELOCITY_ITERATIONS = 8;  // the engine's settings
constexpr int32_t POSITION_ITERATIONS = 2;
// The chains also run with more iterations: a hundred links in a row are
// more than eight passes of sequential impulses can hold together once they
// swing, and the worst error shows by how much.
constexpr int32_t MORE_VELOCITY_ITERATIONS = 30;
constexpr int32_t MORE_POSITION_ITERATIONS = 10;
constexpr float SWING = 0.2f;  // radians per second
constexpr int32_t LINKS = 100;
constexpr float LINK = 10.0f;  // length of a link
constexpr float GRAVITY = 386.08858f;

void* heapAlloc(int32_t size, int32_t alignment) {
  const size_t align = alignment < 16 ? 16 : static_cast<size_t>(alignment);
  return std::aligned_alloc(align, (static_cast<size_t>(size) + align - 1) & ~(align - 1));
}

qvWorldDef worldDef() {
  qvWorldDef d;
  std::memset(&d, 0, sizeof(d));
  d.gravity = qvVec_Set(0, 0, -GRAVITY);
  d.bodyCapacity = 256;
  d.fixtureCapacity = 256;
  d.convexContactCapacity = 256;
  d.meshContactCapacity = 16;
  for (uint32_t& c : d.jointCapacities) c = 128;
  d.stackBytes = 4 << 20;
  d.stackEntries = 1024;
  d.treeNodeCapacity = 1024;
  d.moveBufferCapacity = 512;
  d.pairBufferCapacity = 1024;
  return d;
}

qvBodyDef bodyDef(float x, float y, float z, int32_t kind) {
  qvBodyDef d;
  std::memset(&d, 0, sizeof(d));
  d.position = qvVec_Set(x, y, z);
  d.orientation = qvVec_Set(0, 0, 0, 1);
  d.kind = kind;
  d.inertiaScale = 1.0f;
  d.gravityScale = 1.0f;
  d.sleepingAllowed = 1;
  d.active = 1;
  return d;
}

// Links of mass 1 hanging straight down from a static anchor at the origin
// and set swinging at SWING; joint i holds the top of link i
// to the bottom of link i - 1 (the anchor for the first). The distance
// joints hold the links' centres a link apart instead (that kind keeps no
// point, and anchors that meet give it no direction).
class Chain {
 public:
  Chain(uint32_t kind, int32_t velocityIterations, int32_t positionIterations)
      : velocityIterations_(velocityIterations), positionIterations_(positionIterations) {
    world_ = qvWorld_Create(worldDef());
    qvWorld_SetSleepingAllowed(world_, 0);
    qvHandle previous = qvBody_Create(world_, bodyDef(0, 0, 0, QV_BODY_STATIC));
    const float rod = LINK * LINK / 12.0f;
    const qvMat33 inertia{{qvVec_Set(rod, 0, 0), qvVec_Set(0, rod, 0), qvVec_Set(0, 0, 0.1f)}};
    for (int32_t i = 0; i < LINKS; ++i) {
      const float depth = LINK * (static_cast<float>(i) + 0.5f);
      const qvHandle link = qvBody_Create(world_, bodyDef(0, 0, -depth, QV_BODY_DYNAMIC));
      qvBody_SetMassData(link, 1.0f, qvVec_Zero(), inertia);
      qvBody_SetLinearVelocity(link, qvVec_Set(SWING * depth, 0, 0));
      qvBody_SetAngularVelocity(link, qvVec_Set(0, -SWING, 0));
      qvJointDef d;
      std::memset(&d, 0, sizeof(d));
      d.kind = kind;
      d.bodyA = previous;
      d.bodyB = link;
      qvVec a = qvVec_Set(0, 0, i == 0 ? 0.0f : -0.5f * LINK), b = qvVec_Set(0, 0, 0.5f * LINK);
      float length = 0.0f;
      const qvVec hinge = qvVec_Set(-0.70710677f, 0, 0, 0.70710677f);  // frame z along world y
      switch (kind) {
        case QV_JOINT_REVOLUTE:
          d.revolute = {hinge, a, hinge, b, 0, 0, 0, QV_MOTOR_OFF, 0};
          break;
        case QV_JOINT_SHOULDER:
          d.shoulder = {hinge, a, hinge, b, 0, 0, QV_SHOULDER_MAX_CONE, 0, QV_MOTOR_OFF, 0};
          break;
        case QV_JOINT_SPHERICAL:
          d.spherical = {a, b, 0.0f};
          break;
        default:
          a = b = qvVec_Zero();
          length = i == 0 ? 0.5f * LINK : LINK;
          d.distance = {a, b, length};
          break;
      }
      qvJoint_Create(world_, d);
      ends_.push_back({previous, a, link, b, length});
      previous = link;
    }
  }
  ~Chain() { qvWorld_Destroy(world_); }
  Chain(const Chain&) = delete;
  Chain& operator=(const Chain&) = delete;

  void Step() { qvWorld_Step(world_, STEP, velocityIterations_, positionIterations_, 1); }
  // The largest error of any joint: the distance between the points it
  // holds together, less the distance joint's length.
  float WorstGap() const {
    float worst = 0.0f;
    for (const Ends& e : ends_) {
      const qvVec pa = qvVec_Add(qvBody_GetPosition(e.a), qvQuat_Rotate(qvBody_GetOrientation(e.a), e.anchorA));
      const qvVec pb = qvVec_Add(qvBody_GetPosition(e.b), qvQuat_Rotate(qvBody_GetOrientation(e.b), e.anchorB));
      worst = std::fmax(worst, std::fabs(std::sqrt(qvVec_LengthSq3f(qvVec_Sub(pa, pb))) - e.length));
    }
    return worst;
  }

 private:
  struct Ends {
    qvHandle a;
    qvVec anchorA;
    qvHandle b;
    qvVec anchorB;
    float length;
  };
  int32_t velocityIterations_;
  int32_t positionIterations_;
  uint16_t world_;
  std::vector<Ends> ends_;
};

void BM_JointChainStep(benchmark::State& state) {
  qvSetAllocator(&heapAlloc, &std::free);
  const uint32_t kind = static_cast<uint32_t>(state.range(0));
  const bool more = state.range(1) != 0;
  const int32_t vi = more ? MORE_VELOCITY_ITERATIONS : VELOCITY_ITERATIONS;
  const int32_t pi = more ? MORE_POSITION_ITERATIONS : POSITION_ITERATIONS;
  {
    Chain chain(kind, vi, pi);
    for (auto _ : state) chain.Step();
    state.counters["steps_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["joints_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * LINKS, benchmark::Counter::kIsRate);
  }
  {
    // Ten seconds of swinging, outside the timing.
    Chain chain(kind, vi, pi);
    float worst = 0.0f;
    for (int32_t i = 0; i < 600; ++i) {
      chain.Step();
      worst = std::fmax(worst, chain.WorstGap());
    }
    state.counters["worst_error_in"] = worst;
  }
  qvSetAllocator(nullptr, nullptr);
}
BENCHMARK(BM_JointChainStep)
    ->ArgNames({"kind", "more_iterations"})
    ->ArgsProduct({{QV_JOINT_DISTANCE, QV_JOINT_REVOLUTE, QV_JOINT_SHOULDER, QV_JOINT_SPHERICAL}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// A 100 x 60 x 20 box of mass 100 on four sprung wheels, on a static slab.
class Car {
 public:
  Car() {
    world_ = qvWorld_Create(worldDef());
    qvPolytopeData_Init(&ground_);
    qvPolytopeData_SetBoxIdentity(&ground_, qvVec_Set(100000, 100000, 10));
    qvPolytopeData_Init(&chassis_);
    qvPolytopeData_SetBoxIdentity(&chassis_, qvVec_Set(50, 30, 10));
    qvBody_CreateFixture(qvBody_Create(world_, bodyDef(0, 0, -10, QV_BODY_STATIC)), fixture(&ground_));
    body_ = qvBody_Create(world_, bodyDef(0, 0, 25, QV_BODY_DYNAMIC));
    qvBody_CreateFixture(body_, fixture(&chassis_));
    const float m = 100.0f / 12.0f;
    qvBody_SetMassData(body_, 100.0f, qvVec_Zero(),
                       {{qvVec_Set(m * 4000, 0, 0), qvVec_Set(0, m * 10400, 0), qvVec_Set(0, 0, m * 13600)}});
    qvAxleDef axles[2];
    std::memset(axles, 0, sizeof(axles));
    for (int a = 0; a < 2; ++a) {
      axles[a].wheelCount = 2;
      for (int k = 0; k < 2; ++k) {
        qvWheelDef& w = axles[a].wheels[k];
        w.attachPoint = qvVec_Set(a == 0 ? 35.0f : -35.0f, k == 0 ? 25.0f : -25.0f, -15.0f);
        w.radius = 10.0f;
        w.driveWeight = 1.0f;
        w.side = static_cast<uint32_t>(k);
        w.topOffset = 5.0f;
        w.travel = 15.0f;
        w.stiffness = 965.0f;
        w.damping = 200.0f;
        w.lateralFriction = w.longitudinalFriction = 1.0f;
        w.steered = a == 0;
      }
    }
    qvVehicleDef def{qvVec_Set(0, 0, 1), qvVec_Set(1, 0, 0), body_, {0xFFFFFFFFu, 0xFFFFFFFFu, 0}, axles, 2};
    qvVehicle_Construct(&vehicle_);
    qvVehicleTuning tuning = vehicle_.tuning;
    tuning.antiRollFrequency = 2.0f;
    qvVehicle_Init(&vehicle_, def, tuning);
    vehicle_.driveForce = 5000.0f;
  }
  ~Car() {
    qvWorld_Destroy(world_);
    qvPolytopeData_Clear(&ground_);
    qvPolytopeData_Clear(&chassis_);
  }
  Car(const Car&) = delete;
  Car& operator=(const Car&) = delete;

  qvVehicle* Vehicle() { return &vehicle_; }
  void StepVehicle() { qvVehicle_Step(&vehicle_, STEP); }
  void StepWorld() { qvWorld_Step(world_, STEP, VELOCITY_ITERATIONS, POSITION_ITERATIONS, 1); }

 private:
  static qvFixtureDef fixture(const qvPolytopeData* data) {
    qvFixtureDef f;
    std::memset(&f, 0, sizeof(f));
    f.friction = 0.5f;
    f.filter = {1, 0xFFFFFFFFu, 0};
    f.seekPairs = 1;
    f.shapeType = QV_FIXTURE_POLYTOPE;
    f.polytope = {data, qvTransform_Identity(), 1.0f, 1};
    return f;
  }
  uint16_t world_;
  qvPolytopeData ground_;
  qvPolytopeData chassis_;
  qvHandle body_;
  qvVehicle vehicle_;
};

// The vehicle step alone (rays, rows and iterations), the car settled.
void BM_VehicleStep(benchmark::State& state) {
  qvSetAllocator(&heapAlloc, &std::free);
  {
    Car car;
    for (int32_t i = 0; i < 120; ++i) {
      car.StepVehicle();
      car.StepWorld();
    }
    for (auto _ : state) car.StepVehicle();
    state.counters["steps_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  }
  qvSetAllocator(nullptr, nullptr);
}
BENCHMARK(BM_VehicleStep)->Unit(benchmark::kMicrosecond);

// A driving, steering car: the vehicle step and the world step together.
void BM_VehicleDriving(benchmark::State& state) {
  qvSetAllocator(&heapAlloc, &std::free);
  {
    Car car;
    car.Vehicle()->throttle = 1.0f;
    car.Vehicle()->steering = 0.3f;
    for (auto _ : state) {
      car.StepVehicle();
      car.StepWorld();
    }
    state.counters["steps_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  }
  qvSetAllocator(nullptr, nullptr);
}
BENCHMARK(BM_VehicleDriving)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
