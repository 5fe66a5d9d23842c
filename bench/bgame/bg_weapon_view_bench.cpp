// The view bob and weapon sway of one client frame: the weapon's offset and
// angles while the player runs, turns and aims halfway with a kicking
// spring, and the camera's bob angles while aiming after a landing.
// Run a Release build: ./bgame_weapon_view_bench --benchmark_min_time=1s
#include <benchmark/benchmark.h>

#include "bgame/bg_weapon_view.h"
#include "bgame_test_env.h"

namespace {

// The fixture fills the definition at this index and `ps.weapon` selects it, so both must keep
// using the same number.
constexpr uint32_t GUN = 1;

struct ViewWorld {
  // Both benchmarks share this one player, so the yaw and sway time left by one are still set when
  // the other starts.
  PlayerState ps{};
  ViewWorld() {
    BgTest_StartEngine();
    BgTest_SetWeaponIntField(GUN, WEAPON_FIELD_WEAPON_TYPE, WEAPTYPE_BULLET);
    BgTest_SetWeaponByteField(GUN, WEAPON_FIELD_HAS_ADS_SWAY, 1);
    BgTest_SetWeaponIntField(GUN, WEAPON_FIELD_ADS_VIEW_MODE, 1);
    // These fields are addressed by raw number rather than by a named constant, so a change to the
    // weapon field layout has to be carried over here by hand.
    const struct {
      uint32_t field;
      float value;
    } fields[] = {{1400, 0.5f}, {1412, 2.0f}, {1424, 0.3f}, {1436, 1.0f}, {1520, 10.0f}, {1528, 10.0f},
                  {1540, 10.0f}, {2332, 0.5f}, {2336, 0.5f}, {2404, 20.0f}, {2400, 5.0f}, {2424, 10.0f},
                  {2428, 10.0f}, {2456, 4.0f}, {2460, 8.0f}, {2464, 1.0f}, {2468, 1.0f}, {2472, 0.5f},
                  {2476, 0.5f}, {2480, 2.0f}, {2484, 2.0f}, {2488, 8.0f}, {2548, 1.0f}, {2552, 1.0f},
                  {2556, 1.0f}, {2560, 1.0f}, {2896, 300.0f}, {2900, 60.0f}, {2904, 6.0f}, {2908, 1.0f},
                  {2976, 400.0f}, {2980, 80.0f}, {2984, 8.0f}, {2988, 2.0f}};
    for (const auto& f : fields) BgTest_SetWeaponFloatField(GUN, f.field, f.value);
    ps.weapon = GUN;
    ps.viewHeightTarget = 60;
    ps.speed = 190;
    ps.velocity[0] = 150.0f;
    ps.velocity[1] = 40.0f;
    // A value strictly between 0 and 1 leaves the player partway into the aim, neither fully at
    // the hip nor fully aimed.
    ps.adsFraction = 0.4f;
    ps.breathSwayScale = 1.0f;
  }
};

ViewWorld& world() {
  static ViewWorld w;
  return w;
}

void BM_WeaponPositionRunningAndTurning(benchmark::State& state) {
  PlayerState& ps = world().ps;
  WeaponViewState view{};
  view.ps = &ps;
  // This matches the fixture's velocity: the length of (150, 40) is about 155.2.
  view.speed = 155.0f;
  view.frameTime = 1.0f / 60.0f;
  view.idleScale = 1.0f;
  view.landTime = 1;
  view.landPitchScale = 1.0f;
  int32_t frame = 0;
  for (auto _ : state) {
    ++frame;
    // The mask wraps the cycle into 0..65535: frame 71 gives 64681, and frame 72 gives 65592,
    // which wraps to 56.
    ps.bobCycle = (frame * 911) & 0xFFFF;
    ps.viewAngles[1] = static_cast<float>(frame % 360);
    ps.weaponSwayTime = frame * 16;
    view.time = frame * 16;
    // The view state lives across iterations, so the spring gets a new push on every 32nd frame
    // instead of being left to settle for the whole run.
    if ((frame & 31) == 0) view.springVelocities[0] = 30.0f;
    float offset[3], angles[3];
    BG_CalculateWeaponPosition(0, &view, offset, angles, true);
    benchmark::DoNotOptimize(offset);
    benchmark::DoNotOptimize(angles);
  }
}
BENCHMARK(BM_WeaponPositionRunningAndTurning);

void BM_ViewBobAnglesAiming(benchmark::State& state) {
  PlayerState& ps = world().ps;
  ViewBobState camera{};
  camera.ps = &ps;
  camera.bobSpeed = 155.0f;
  camera.landTime = 1;
  camera.landPitchScale = 1.0f;
  camera.landRollScale = 0.5f;
  camera.idleRate = 1.0f;
  camera.idleScale = 1.0f;
  int32_t frame = 0;
  for (auto _ : state) {
    ++frame;
    ps.bobCycle = (frame * 911) & 0xFFFF;
    // Time loops through 0..599, so the landing at time 1 stays recent however many iterations
    // run. In the weapon benchmark above, time keeps growing instead.
    camera.time = (frame % 600);
    float angles[3];
    BG_CalculateViewBobAngles(&camera, angles);
    benchmark::DoNotOptimize(angles);
  }
}
BENCHMARK(BM_ViewBobAnglesAiming);

}  // namespace

BENCHMARK_MAIN();
