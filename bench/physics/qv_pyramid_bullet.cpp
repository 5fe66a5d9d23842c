// The pyramid of the world-step benchmark in Bullet, for comparison: the
// same boxes (in metres), ground, friction, time step and velocity
// iterations. Bullet has no separate position iterations: it corrects
// penetration with its default split impulses, a pass of its own on
// separate velocities. Its bodies sleep by our rule (below 5 cm/s and
// 5 degrees/s for half a second) in place of its looser defaults, so that
// the times to sleep compare.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <memory>
#include <vector>

#include "qv_pyramid.h"

namespace {

// Builds the box pyramid in a Bullet world and measures its step time, its time to sleep and its
// drift. Each measurement makes its own BtPyramid, which owns the world, shapes and bodies and
// remembers where each box started. The benchmarks register themselves, and the main in
// qv_world_step_bench.cpp picks the step results by name, such as BM_BulletPyramidStep/8, so a
// rename must be made there too.
constexpr float HALF = 0.254f;  // 10 inches
constexpr float GAP = 0.0254f;

class BtPyramid {
 public:
  BtPyramid(bool sleeping, int32_t iterations)
      : iterations_(iterations),
        dispatcher_(&configuration_), world_(&dispatcher_, &broadPhase_, &solver_, &configuration_),
        box_(btVector3(HALF, HALF, HALF)), ground_(btVector3(50.0f, 50.0f, 0.254f)) {
    world_.setGravity(btVector3(0, 0, -PYRAMID_GRAVITY));
    world_.getSolverInfo().m_numIterations = iterations_;
    // Mass 0 makes the slab static; its centre lies one half thickness down, so its top is at z =
    // 0. It stays out of boxes_, so Asleep() and Drift() ignore it.
    add(&ground_, 0.0f, btVector3(0, 0, -0.254f), sleeping);
    for (const PyramidBox& p : PyramidLayout(PYRAMID_BASE)) {
      // Columns are 0.5334 m apart and rows 0.508 m, so layers start just touching: row 0 is
      // centred at z = 0.254, row 1 at 0.762.
      const btVector3 at(p.x * (2.0f * HALF + GAP), 0, HALF + static_cast<float>(p.row) * 2.0f * HALF);
      boxes_.push_back(add(&box_, 1.0f, at, sleeping));
      start_.push_back(at);
    }
  }
  ~BtPyramid() {
    // bodies_ is destroyed before world_, so the world must let go of its raw pointers here.
    for (auto& b : bodies_) world_.removeRigidBody(b.get());
  }
  BtPyramid(const BtPyramid&) = delete;
  BtPyramid& operator=(const BtPyramid&) = delete;

  void Step() {
    // This is a Bullet global, shared by every world in the process.
    gDeactivationTime = PYRAMID_TIME_TO_SLEEP;
    // With 0 substeps Bullet advances exactly one step of the given length, without splitting or
    // accumulating time.
    world_.stepSimulation(PYRAMID_STEP, 0);
  }
  bool Asleep() const {
    for (const btRigidBody* b : boxes_)
      if (b->isActive()) return false;
    return true;
  }
  float Drift() const {
    float worst = 0.0f;
    for (size_t i = 0; i < boxes_.size(); ++i) {
      const float d = (boxes_[i]->getWorldTransform().getOrigin() - start_[i]).length();
      worst = d > worst ? d : worst;
    }
    return worst;
  }

 private:
  btRigidBody* add(btCollisionShape* shape, float mass, const btVector3& at, bool sleeping) {
    btVector3 inertia(0, 0, 0);
    if (mass > 0.0f) shape->calculateLocalInertia(mass, inertia);
    states_.push_back(std::make_unique<btDefaultMotionState>(btTransform(btQuaternion::getIdentity(), at)));
    btRigidBody::btRigidBodyConstructionInfo info(mass, states_.back().get(), shape, inertia);
    // Bullet multiplies the two surfaces' friction, so the square root on each makes a pair come
    // to 0.5.
    info.m_friction = std::sqrt(PYRAMID_FRICTION);
    info.m_linearSleepingThreshold = PYRAMID_SLEEP_SPEED;
    info.m_angularSleepingThreshold = PYRAMID_SLEEP_TURN;
    bodies_.push_back(std::make_unique<btRigidBody>(info));
    btRigidBody* b = bodies_.back().get();
    if (!sleeping) b->setActivationState(DISABLE_DEACTIVATION);
    world_.addRigidBody(b);
    return b;
  }

  int32_t iterations_;
  // The world keeps pointers to the four members above it, so they must be declared before it.
  btDefaultCollisionConfiguration configuration_;
  btCollisionDispatcher dispatcher_;
  btDbvtBroadphase broadPhase_;
  btSequentialImpulseConstraintSolver solver_;
  btDiscreteDynamicsWorld world_;
  btBoxShape box_;
  btBoxShape ground_;
  std::vector<std::unique_ptr<btDefaultMotionState>> states_;
  std::vector<std::unique_ptr<btRigidBody>> bodies_;
  std::vector<btRigidBody*> boxes_;
  std::vector<btVector3> start_;
};

void BM_BulletPyramidStep(benchmark::State& state) {
  BtPyramid scene(false, static_cast<int32_t>(state.range(0)));
  for (int32_t i = 0; i < PYRAMID_WARM_UP_STEPS; ++i) scene.Step();
  for (auto _ : state) scene.Step();
  state.counters["steps_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BulletPyramidStep)->Arg(PYRAMID_VELOCITY_ITERATIONS)->Arg(PYRAMID_MORE_ITERATIONS)->Unit(benchmark::kMillisecond);

void BM_BulletPyramidSettle(benchmark::State& state) {
  for (auto _ : state) {
    // sleptAfter stays -1 if some box is still awake after the last step; sleep at step 90 gives
    // 1.5 s.
    float sleptAfter = -1.0f, drift = 0.0f;
    {
      BtPyramid scene(true, static_cast<int32_t>(state.range(0)));
      for (int32_t i = 1; i <= PYRAMID_SETTLE_STEPS && sleptAfter < 0.0f; ++i) {
        scene.Step();
        if (scene.Asleep()) sleptAfter = static_cast<float>(i) * PYRAMID_STEP;
      }
    }
    {
      // Sleep is off here, since sleeping boxes would stop moving and hide later drift.
      BtPyramid scene(false, static_cast<int32_t>(state.range(0)));
      for (int32_t i = 0; i < PYRAMID_DRIFT_STEPS; ++i) scene.Step();
      drift = scene.Drift();
    }
    state.counters["sleep_s"] = sleptAfter;
    state.counters["drift_10s_mm"] = drift * 1000.0f;
  }
}
BENCHMARK(BM_BulletPyramidSettle)->Arg(PYRAMID_VELOCITY_ITERATIONS)->Arg(PYRAMID_MORE_ITERATIONS)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
