// Set-up of wheeled vehicles: the default record, the wheels built from a
// definition, the tuning, and the drive curve and drive split the step uses.
#include "physics/library/qv_vehicle.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "physics/library/qv_body.h"
#include "physics/library/qv_world.h"

namespace {

// Speeds are in length units per second: with an inch as the unit, topSpeed is 55.56 m/s, or 200
// km/h. The zeros of antiRollFrequency and driveSplit switch those two features off. The
// designated initialisers must keep the order of the struct's fields.
constexpr qvVehicleTuning DEFAULT_TUNING = {
    .steerAtTopSpeed = 0.05f,
    .steerAtRest = 0.4f,
    .antiRollDampingRatio = 0.7f,
    .unused3 = 364.53818f,
    .unused4 = 546.80707f,
    .topSpeed = 2187.2283f,
    .boostTopSpeed = 2296.5747f,
    .handbrakeSteeredLongitudinalGrip = 1.0f,
    .handbrakeSteeredLateralGrip = 1.0f,
    .handbrakeOtherLongitudinalGrip = 0.1f,
    .handbrakeOtherLateralGrip = 0.1f,
    .handbrakeBrake = 0.02f,
    .driveKnee = 0.45f,
    .unused13 = -0.75f,
    .unused14 = 0.0f,
    .brakeFactor = 0.8f,
    .coastingBrake = 0.5f,
    .driveSplit = 0.0f,
    .downforce = 1.0f,
    .antiRollFrequency = 0.0f,
    .gravityScale = 1.0f,
    .staticWeightFriction = 0,
    .pad = {0, 0, 0},
};

// Init relies on these counts: it writes axles and wheels into fixed arrays without checking them
// again.
bool refused(const qvVehicleDef& def) {
  if (qvVec_Dot3f(def.up, def.forward) > QV_VEHICLE_AXIS_TOLERANCE) return true;
  if (def.axleCount < 1 || def.axleCount > QV_VEHICLE_MAX_AXLES || !def.axles) return true;
  int32_t wheels = 0;
  for (int32_t i = 0; i < def.axleCount; ++i) {
    const int32_t n = def.axles[i].wheelCount;
    if (n < 1 || n > QV_VEHICLE_WHEELS_PER_AXLE) return true;
    wheels += n;
  }
  return wheels > QV_VEHICLE_MAX_WHEELS;
}

// Clearing the whole record drops the contacts, spin and impulses of an earlier set-up, so the
// first step starts its rows from zero. The null handles must be set after it. driveShare holds
// the raw weight until Init normalises it.
void fillWheel(qvWheel* w, const qvWheelDef& d, float restLength) {
  std::memset(static_cast<void*>(w), 0, sizeof(*w));
  w->attachPoint = qvVec_ClearW(d.attachPoint);
  w->radius = d.radius;
  w->inverseRadius = d.radius > 0.0f ? 1.0f / d.radius : 0.0f;
  w->driveShare = d.driveWeight;
  w->restLength = restLength;
  // A wheel without a radius has no spin to drive (and no NaN in it).
  w->inverseSpinInertia = d.radius > 0.0f ? 1.0f / (5.0f * d.radius * d.radius) : 0.0f;
  w->topOffset = d.topOffset;
  w->travel = d.travel;
  w->stiffness = d.stiffness;
  w->damping = d.damping;
  w->lateralFriction = d.lateralFriction;
  w->longitudinalFriction = d.longitudinalFriction;
  w->steered = d.steered;
  w->steeringInverted = d.steeringInverted;
  w->side = d.side;
  w->suspensionLength = restLength;
  w->groundBody = w->groundFixture = QV_NULL_HANDLE;
}

// Middle and half range of a set of projections.
struct Range {
  // The reversed start values make the first add set both ends. Projections -30 and 50 give middle
  // 10 and half range 40.
  float low = QV_FLT_MAX, high = -QV_FLT_MAX;
  void add(float v) {
    if (v < low) low = v;
    if (v > high) high = v;
  }
  float middle() const { return 0.5f * (low + high); }
  float half() const { return 0.5f * (high - low); }
};

}  // namespace

// Needed before Init, which does not set the host's drive and drag fields or the averages.
void qvVehicle_Construct(qvVehicle* v) {
  std::memset(static_cast<void*>(v), 0, sizeof(*v));
  v->world = QV_VEHICLE_NO_WORLD;
  v->rayFilter = {0xFFFFFFFFu, 0xFFFFFFFFu, 0};
  v->body = QV_NULL_HANDLE;
  v->tuning = DEFAULT_TUNING;
  for (qvWheel& w : v->wheels) w.groundBody = w.groundFixture = QV_NULL_HANDLE;
}

void qvVehicle_Init(qvVehicle* v, const qvVehicleDef& def, const qvVehicleTuning& tuning) {
  // The reset comes before the check, so a refused definition also makes a vehicle that was
  // running inert: its body is null and Step returns at once.
  v->world = QV_VEHICLE_NO_WORLD;
  v->axleCount = v->wheelCount = 0;
  v->body = QV_NULL_HANDLE;
  v->throttle = v->reverse = v->steering = 0.0f;
  v->handbrake = v->boost = 0;
  v->throttleOutput = 0.0f;
  v->world = qvHandle_World(def.body);
  v->rayFilter = def.rayFilter;
  v->up = qvVec_ClearW(def.up);
  v->forward = qvVec_ClearW(def.forward);
  if (refused(def)) return;

  v->body = def.body;
  qvBody_SetSleepingAllowed(def.body, 0);
  // Step adds gravity itself, scaled by the tuning; with the body's own scale left on, gravity
  // would count twice.
  qvBody_SetGravityScale(def.body, 0.0f);

  // Read from the argument, because v->tuning is stored only at the end. A later SetTuning with
  // another gravityScale leaves the rest lengths as they are.
  const float g = std::sqrt(qvVec_LengthSq3f(qvVec_Scale(qvWorld_GetGravity(v->world), tuning.gravityScale)));
  const float mass = qvBody_GetMass(def.body);
  // Counted ahead of the loop: every rest length needs the final number of wheels, while
  // v->wheelCount is still growing.
  int32_t total = 0;
  for (int32_t i = 0; i < def.axleCount; ++i) total += def.axles[i].wheelCount;

  for (int32_t i = 0; i < def.axleCount; ++i) {
    const qvAxleDef& axle = def.axles[i];
    qvVehicleAxle& a = v->axles[i];
    a = {v->wheelCount, axle.wheelCount, 0.0f, 0.0f, 0.0f, 0.0f};
    for (int32_t k = 0; k < axle.wheelCount; ++k) {
      const qvWheelDef& d = axle.wheels[k];
      // The compression at which equal springs together carry the weight: mass x g of 400000,
      // stiffness 10000 and four wheels give 10.
      fillWheel(&v->wheels[v->wheelCount++], d, mass * g / d.stiffness / static_cast<float>(total));
    }
  }
  v->axleCount = def.axleCount;

  // The same order of factors as wheelSide in the step: up along z and forward along x give side
  // along y.
  const qvVec side = qvVec_Cross(v->up, v->forward);
  Range across, along, height;
  for (int32_t i = 0; i < v->wheelCount; ++i) {
    across.add(qvVec_Dot3f(v->wheels[i].attachPoint, side));
    along.add(qvVec_Dot3f(v->wheels[i].attachPoint, v->forward));
  }
  // Height comes from the body's box, not from the wheels. Range sorts the two projections, so an
  // up axis along a negative direction works too.
  const qvAABB bounds = qvBody_GetLocalBounds(def.body);
  height.add(qvVec_Dot3f(bounds.lower, v->up));
  height.add(qvVec_Dot3f(bounds.upper, v->up));
  v->layoutCenter = qvVec_Set(across.middle(), height.middle(), along.middle());
  v->layoutHalfExtents = qvVec_Set(across.half(), height.half(), along.half());

  float weights = 0.0f;
  for (int32_t i = 0; i < v->wheelCount; ++i) weights += v->wheels[i].driveShare;
  // Weights 1, 1, 0, 0 become shares 0.5, 0.5, 0, 0. When the sum is not positive, no wheel is
  // driven.
  for (int32_t i = 0; i < v->wheelCount; ++i)
    v->wheels[i].driveShare = weights > 0.0f ? v->wheels[i].driveShare / weights : 0.0f;

  // Must come last: SetTuning ignores a vehicle whose body is null or which has no wheels yet.
  qvVehicle_SetTuning(v, tuning);
}

void qvVehicle_SetTuning(qvVehicle* v, const qvVehicleTuning& tuning) {
  if (qvBody_HandlesEqual(v->body, QV_NULL_HANDLE) || v->wheelCount == 0) return;
  v->tuning = tuning;
}

float qvVehicle_DriveForceCurve(float x, float top, float peak, float knee) {
  const float k = knee * top;
  // Example with top 100, knee 0.5 and peak 10: k is 50 and w is 62.5, so speed 100 gives 10 - 6.4
  // = 3.6, and the force reaches zero at 112.5. Beyond that the parabola is negative and the last
  // line holds it at 0.
  if (x <= k) return peak;
  const float w = 1.25f * (top - k);
  const float f = peak - peak / (w * w) * (x - k) * (x - k);
  return f < 0.0f ? 0.0f : (f > peak ? peak : f);
}

qvVehicleForces qvVehicle_DriveAndBrake(const qvVehicle* v, float s0, float s) {
  const qvVehicleTuning& t = v->tuning;
  const float speed = std::fabs(s0);
  const float weight = qvBody_GetMass(v->body) *
                       std::sqrt(qvVec_LengthSq3f(qvVec_Scale(qvWorld_GetGravity(v->world), t.gravityScale))) /
                       static_cast<float>(v->wheelCount);
  qvVehicleForces f{0.0f, 0.0f};
  // Boost comes first and ignores throttle and reverse, so it neither scales with the pedal nor
  // turns into a brake.
  if (v->boost) {
    f.drive = qvVehicle_DriveForceCurve(speed, t.boostTopSpeed, v->boostDriveForce, t.driveKnee);
  } else if (v->throttle > 0.0f) {
    // With the default factors, throttle 0.5 against the motion gives 0.4, below the coasting
    // brake, so 0.5 of the wheel's weight is used.
    if (s < -QV_VEHICLE_REVERSE_BRAKE_SPEED)
      f.brake = std::max(v->throttle * t.brakeFactor, t.coastingBrake) * weight;
    else
      f.drive = qvVehicle_DriveForceCurve(speed, t.topSpeed, v->driveForce, t.driveKnee) * v->throttle;
  } else if (v->reverse > 0.0f) {
    if (s >= QV_VEHICLE_REVERSE_BRAKE_SPEED)
      f.brake = std::max(v->reverse * t.brakeFactor, t.coastingBrake) * weight;
    else
      f.drive = -qvVehicle_DriveForceCurve(speed, t.topSpeed, v->driveForce, t.driveKnee) * v->reverse;
  } else {
    f.brake = t.coastingBrake * weight;
  }
  // Replaces the brake chosen above instead of adding to it, and leaves the drive in place.
  if (v->handbrake) f.brake = t.handbrakeBrake * weight;
  return f;
}

float qvVehicle_DriveSplit(const qvVehicle* v, const qvWheel* w) {
  // The two sides add up to 2, so wheels of equal share keep their total drive: split 0.2 and
  // steering 0.5 give 0.9 and 1.1.
  if (w->side == 0) return 1.0f - v->tuning.driveSplit * v->steering;
  if (w->side == 1) return 1.0f + v->tuning.driveSplit * v->steering;
  return 1.0f;
}
