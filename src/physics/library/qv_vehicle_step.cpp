// One step of a wheeled vehicle. Every row acts at a wheel's suspension
// point between the vehicle body and the body the wheel stands on: an
// impulse P there gives the vehicle +P (through its inverse mass, and its
// world inverse inertia at the vehicle lever) and the ground -P. The
// vehicle's velocities gather in local accumulators and are written once at
// the end; a ground body's are read and written back around each wheel, so
// wheels standing on the same body see each other's impulses.
//
// Rows per wheel: a soft suspension row along the vehicle's up axis (a
// spring of the wheel's stiffness and damping about the rest length), and
// forward and side friction rows whose impulses are bounded by the wheel's
// load; per axle of two wheels, an optional soft anti-roll row on the
// difference of the two wheels' suspension speeds.
#include <algorithm>
#include <cmath>

#include "physics/library/qv_body.h"
#include "physics/library/qv_joint_solver.h"
#include "physics/library/qv_vehicle.h"
#include "physics/library/qv_world.h"
#include "physics/library/qv_world_query.h"

namespace {

// The vehicle body's state through the step.
struct Chassis {
  // Linear and angular velocity change with each impulse. The centre, inverse mass and inverse
  // inertia below are read once and hold for the whole step, since the pose does not move until
  // the world step.
  qvVec v, w;
  qvVec center;
  float inverseMass;
  qvMat33 inverseInertia;
};

float clampf(float x, float lo, float hi) { return x < lo ? lo : (x > hi ? hi : x); }

// Not the same as the contact flag: a ray that hits a fixture not attached to a body sets contact
// but leaves this false.
bool hasGround(const qvWheel& wheel) { return qvBody_HandlesDiffer(wheel.groundBody, QV_NULL_HANDLE); }

// The sum of both bodies' inverse masses and angular terms along d.
float rowK(const Chassis& c, const qvWheel& wheel, qvVec d) {
  // Each angular term is (lever x d) . I^-1 (lever x d). With one body of inverse mass 0.001, a
  // lever of 10 at right angles to d and an inverse inertia of 0.00001 about that axis, the sum is
  // 0.001 + 100 x 0.00001 = 0.002.
  const qvVec rv = qvVec_Cross(wheel.vehicleLever, d);
  const qvVec rg = qvVec_Cross(wheel.groundLever, d);
  return c.inverseMass + wheel.groundInverseMass + qvVec_Dot3f(rv, qvMat33_MulVec(c.inverseInertia, rv)) +
         qvVec_Dot3f(rg, qvMat33_MulVec(wheel.groundInverseInertia, rg));
}

// Zero stands for a row that nothing can move: its mass becomes 0 and the row then gives no
// impulse.
float positiveInverse(float k) { return k > 0.0f ? 1.0f / k : 0.0f; }

// The ground body's velocities while one wheel's rows act on it.
struct Ground {
  // A private copy of the body's velocities. It must be written back before another Ground is made
  // for the same body, or the later copy starts from old values and its write-back loses these
  // impulses.
  qvHandle body;
  qvVec v, w;
  explicit Ground(const qvWheel& wheel) : body(wheel.groundBody) {
    v = qvBody_GetLinearVelocity(body);
    w = qvBody_GetAngularVelocity(body);
  }
  void writeBack() const {
    qvBody_SetLinearVelocity(body, v);
    qvBody_SetAngularVelocity(body, w);
  }
};

// Velocity of the vehicle at the suspension point minus that of the ground there. A null g counts
// as ground at rest.
qvVec relativeVelocity(const Chassis& c, const qvWheel& wheel, const Ground* g) {
  const qvVec own = qvVec_Add(c.v, qvVec_Cross(c.w, wheel.vehicleLever));
  if (!g) return own;
  return qvVec_Sub(own, qvVec_Add(g->v, qvVec_Cross(g->w, wheel.groundLever)));
}

void apply(Chassis& c, const qvWheel& wheel, Ground* g, qvVec P) {
  c.v = qvVec_Add(c.v, qvVec_Scale(P, c.inverseMass));
  c.w = qvVec_Add(c.w, qvMat33_MulVec(c.inverseInertia, qvVec_Cross(wheel.vehicleLever, P)));
  if (!g) return;
  g->v = qvVec_Sub(g->v, qvVec_Scale(P, wheel.groundInverseMass));
  g->w = qvVec_Sub(g->w, qvMat33_MulVec(wheel.groundInverseInertia, qvVec_Cross(wheel.groundLever, P)));
}

// An impulse along a wheel's suspension axis, with its ground's velocities
// written at once. Anti-roll acts only through wheels that stand on
// something: a wheel in the air transmits no load.
void applyAlongAxis(Chassis& c, const qvWheel& wheel, float impulse) {
  if (!hasGround(wheel)) return;
  Ground g(wheel);
  apply(c, wheel, &g, qvVec_Scale(wheel.suspensionAxis, impulse));
  g.writeBack();
}

float axisSpeed(const Chassis& c, const qvWheel& wheel) {
  // Zero here matches applyAlongAxis, which does nothing for such a wheel.
  if (!hasGround(wheel)) return 0.0f;
  const Ground g(wheel);
  return qvVec_Dot3f(relativeVelocity(c, wheel, &g), wheel.suspensionAxis);
}

// The ray of one wheel and the rows it gives.
void castWheel(const qvVehicle* v, qvWheel& wheel, Chassis& c, const qvTransform& pose, qvVec U, qvVec F, float h,
               float drive, float brake, float* k) {
  // Step has counted the previous step's contacts before this clears the flag.
  wheel.contact = 0;
  // solveAntiRoll skips axles without an anti-roll row, so a share left from an earlier tuning
  // would otherwise stay in the friction limit.
  wheel.antiRollShare = 0.0f;
  wheel.rayStart = qvVec_Add(qvVec_Add(pose.p, qvQuat_Rotate(pose.q, wheel.attachPoint)), qvVec_Scale(U, wheel.topOffset));
  // Measured from the ray's start. Offset 5, travel 8 and rest length 10 give 5 + max(8, 15) = 20,
  // so the ray reaches past the rest length even when the travel is short.
  const float reach = wheel.topOffset + std::max(wheel.travel, 1.5f * wheel.restLength);
  const qvVec end = qvVec_Sub(wheel.rayStart, qvVec_Scale(U, reach));
  qvWorldRayCastInput input{wheel.rayStart, end, v->rayFilter, 0xFFFFFFFFu};
  qvWorldRayCastResult hit;
  *k = 0.0f;
  if (!qvWorld_RayCast(v->world, v->body, input, &hit)) {
    wheel.contactPoint = end;
    wheel.suspensionLength = wheel.restLength;
    // Suspension and side impulses carry over between steps; clearing them makes a landing wheel
    // start without the load it had before leaving the ground.
    wheel.suspensionImpulse = wheel.forwardImpulse = wheel.sideImpulse = 0.0f;
    wheel.gripFactor = wheel.suspensionSpeed = 0.0f;
    wheel.groundBody = QV_NULL_HANDLE;
    const float limit = brake * h * wheel.inverseRadius;
    wheel.spinRate += clampf(-wheel.spinRate * wheel.inverseSpinInertia, -limit, limit);
    return;
  }

  wheel.contact = 1;
  wheel.contactPoint = hit.point;
  wheel.groundFixture = hit.fixture;
  wheel.groundFeature = hit.featureIndex;
  wheel.groundBody =
      qvFixture_GetAttachment(hit.fixture) == QV_FIXTURE_ON_BODY ? qvFixture_GetBody(hit.fixture) : QV_NULL_HANDLE;
  // Distance below the attach point: with reach 20 and offset 5, a hit at fraction 0.6 gives 7. It
  // is negative when the ground lies above the attach point.
  wheel.suspensionLength = hit.fraction * reach - wheel.topOffset;
  // The point follows the hit while the spring is compressed, but goes no lower than the rest
  // length. With rest length 10 and offset 5, length 7 puts it 12 below the ray's start, and
  // length 13 puts it 15 below.
  wheel.suspensionPoint = qvVec_Sub(
      wheel.rayStart, qvVec_Scale(U, std::min(wheel.suspensionLength, wheel.restLength) + wheel.topOffset));
  if (hasGround(wheel)) {
    wheel.groundInverseMass = qvBody_GetInverseMass(wheel.groundBody);
    wheel.groundInverseInertia =
        qvJoint_WorldInverseInertia(qvBody_GetOrientation(wheel.groundBody), qvBody_GetInverseInertia(wheel.groundBody));
    wheel.groundLever = qvVec_ClearW(qvVec_Sub(wheel.suspensionPoint, qvBody_GetWorldCenter(wheel.groundBody)));
  } else {
    // Zero mass and inertia terms reduce rowK to the vehicle's own part.
    wheel.groundInverseMass = 0.0f;
    wheel.groundInverseInertia = {{qvVec_Zero(), qvVec_Zero(), qvVec_Zero()}};
    wheel.groundLever = qvVec_Zero();
  }
  wheel.suspensionAxis = U;
  const float half = 0.5f * wheel.steeringAngle;
  // Quaternion of a turn by the steering angle about the up axis. An angle of 0 gives the
  // identity, and a positive one turns the wheel towards up x forward.
  const qvVec turn = qvVec_SetW(qvVec_Scale(U, std::sin(half)), std::cos(half));
  wheel.wheelForward = qvVec_ClearW(qvQuat_Rotate(turn, F));
  wheel.wheelSide = qvVec_Cross(U, wheel.wheelForward);
  // rowK reads both levers, so they must be set before the rows below.
  wheel.vehicleLever = qvVec_ClearW(qvVec_Sub(wheel.suspensionPoint, c.center));

  *k = rowK(c, wheel, U);
  // A spring and damper solved as a soft row, with softness 1 / (h (h stiffness + damping)). For
  // stiffness 100, damping 10 and h 0.02, spring is 0.24 and the softness 4.17; a length 3 below
  // rest then gives bias -25, which solveWheel turns into a push along up.
  const float spring = (wheel.stiffness * h + wheel.damping) * h;
  wheel.suspensionSoftness = spring != 0.0f ? 1.0f / spring : 0.0f;
  wheel.suspensionMass = positiveInverse(*k + wheel.suspensionSoftness);
  wheel.suspensionBias = (wheel.suspensionLength - wheel.restLength) * h * wheel.stiffness * wheel.suspensionSoftness;
  wheel.forwardMass = positiveInverse(rowK(c, wheel, wheel.wheelForward));
  wheel.sideMass = positiveInverse(rowK(c, wheel, wheel.wheelSide));
  // The drive starts afresh each step, unlike the suspension and side impulses, which keep their
  // last values.
  wheel.forwardImpulse = h * wheel.driveShare * drive * qvVehicle_DriveSplit(v, &wheel);

  // Warm start. solveWheel applies only changes to the stored impulses, so the stored amounts must
  // already be in the velocities.
  const qvVec P = qvVec_Add(qvVec_Add(qvVec_Scale(U, wheel.suspensionImpulse),
                                      qvVec_Scale(wheel.wheelForward, wheel.forwardImpulse)),
                            qvVec_Scale(wheel.wheelSide, wheel.sideImpulse));
  if (hasGround(wheel)) {
    Ground g(wheel);
    apply(c, wheel, &g, P);
    g.writeBack();
  } else {
    apply(c, wheel, nullptr, P);
  }
}

// Anti-roll rows of the axles of two wheels; the others are cleared.
void prepareAntiRoll(qvVehicle* v, Chassis& c, const float* k, float h) {
  const qvVehicleTuning& t = v->tuning;
  for (int32_t i = 0; i < v->axleCount; ++i) {
    qvVehicleAxle& axle = v->axles[i];
    // solveAntiRoll skips on the same test. Clearing the impulse keeps an old one from returning
    // when the row is switched on again.
    if (axle.wheelCount != 2 || t.antiRollFrequency == 0.0f) {
      axle.antiRollMass = axle.antiRollSoftness = axle.antiRollBias = axle.antiRollImpulse = 0.0f;
      continue;
    }
    qvWheel& w0 = v->wheels[axle.firstWheel];
    qvWheel& w1 = v->wheels[axle.firstWheel + 1];
    // Only touching wheels add to the sum. With neither touching, mass and softness come out 0 and
    // the row does nothing.
    float sum = 0.0f;
    if (w0.contact) sum += k[axle.firstWheel];
    if (w1.contact) sum += k[axle.firstWheel + 1];
    const float m = positiveInverse(sum);
    const float omega = QV_TWO_PI * t.antiRollFrequency;
    // Stiffness and damping are scaled to the effective mass, so the tuning sets a frequency and
    // not a force. At 1 Hz and sum 0.01, m is 100, omega 6.28 and the stiffness about 3948.
    const float stiffness = omega * omega * m;
    axle.antiRollSoftness = positiveInverse(h * (2.0f * m * t.antiRollDampingRatio * omega + h * stiffness));
    const float compression0 = w0.suspensionLength - w0.restLength;
    const float compression1 = w1.suspensionLength - w1.restLength;
    // Positive when the first wheel is the more compressed one. The solver then makes the impulse
    // negative, which lifts the body at the first wheel and pulls it down at the second.
    axle.antiRollBias = (compression1 - compression0) * h * stiffness * axle.antiRollSoftness;
    axle.antiRollMass = positiveInverse(sum + axle.antiRollSoftness);
    // Warm start with last step's impulse. It uses the levers, axes and grounds of both wheels, so
    // it has to follow castWheel for the whole axle.
    applyAlongAxis(c, w0, -axle.antiRollImpulse);
    applyAlongAxis(c, w1, axle.antiRollImpulse);
  }
}

void solveAntiRoll(qvVehicle* v, Chassis& c) {
  for (int32_t i = 0; i < v->axleCount; ++i) {
    qvVehicleAxle& axle = v->axles[i];
    if (axle.wheelCount != 2 || v->tuning.antiRollFrequency == 0.0f) continue;
    qvWheel& w0 = v->wheels[axle.firstWheel];
    qvWheel& w1 = v->wheels[axle.firstWheel + 1];
    // Each call reads its ground anew, so both wheels may stand on the same body.
    const float cdot = axisSpeed(c, w1) - axisSpeed(c, w0);
    const float delta = -(cdot + axle.antiRollBias + axle.antiRollSoftness * axle.antiRollImpulse) * axle.antiRollMass;
    axle.antiRollImpulse += delta;
    applyAlongAxis(c, w0, -delta);
    applyAlongAxis(c, w1, delta);
    // The whole impulse, not the change of this pass: solveWheel adds it to the suspension impulse
    // to get the wheel's load.
    w0.antiRollShare = -axle.antiRollImpulse;
    w1.antiRollShare = axle.antiRollImpulse;
  }
}

// Friction, then the suspension, of one wheel standing on something.
void solveWheel(const qvVehicle* v, qvWheel& wheel, Chassis& c, float h, float brake, float weight) {
  const qvVehicleTuning& t = v->tuning;
  // Taken once and written back at the end; friction and suspension both work on this copy.
  Ground g(wheel);
  float longitudinal = wheel.longitudinalFriction, lateral = wheel.lateralFriction;
  if (v->handbrake) {
    longitudinal *= wheel.steered ? t.handbrakeSteeredLongitudinalGrip : t.handbrakeOtherLongitudinalGrip;
    lateral *= wheel.steered ? t.handbrakeSteeredLateralGrip : t.handbrakeOtherLateralGrip;
  }
  // Both factors are divisors in the ellipse below, so a zero one skips friction altogether.
  if (wheel.contact && longitudinal > 0.0f && lateral > 0.0f) {
    const qvVec rel = relativeVelocity(c, wheel, &g);
    float forward = wheel.forwardImpulse;
    // The brake pushes against the rolling speed by at most brake x h in a pass. Without a brake
    // the forward impulse stays at its drive value, apart from the load limit.
    if (brake > 0.0f)
      forward += clampf(-qvVec_Dot3f(rel, wheel.wheelForward) * wheel.forwardMass, -brake * h, brake * h);
    float side = wheel.sideImpulse - qvVec_Dot3f(rel, wheel.wheelSide) * wheel.sideMass;
    // The floor of a tenth of the static weight leaves a lightly loaded wheel some grip. With
    // weight 1000 and h 0.02 the floor is 2; a suspension impulse of 15 and a share of 3 give a
    // limit of 18.
    const float limit =
        t.staticWeightFriction ? weight * h : std::max(0.1f * h * weight, wheel.suspensionImpulse + wheel.antiRollShare);
    const float ellipse = std::sqrt((side / lateral) * (side / lateral) + (forward / longitudinal) * (forward / longitudinal));
    // Friction factors 1, forward 12, side 16 and limit 10 give ellipse 20 and grip factor 0.5.
    // The factor is a result for the host; the impulses are clamped separately below.
    wheel.gripFactor = ellipse > limit ? limit / ellipse : 1.0f;
    forward = clampf(forward, -limit * longitudinal, limit * longitudinal);
    side = clampf(side, -limit * lateral, limit * lateral);
    // Only the difference from the stored impulses is applied, since those are already in the
    // velocities.
    const qvVec P = qvVec_Add(qvVec_Scale(wheel.wheelForward, forward - wheel.forwardImpulse),
                              qvVec_Scale(wheel.wheelSide, side - wheel.sideImpulse));
    apply(c, wheel, &g, P);
    wheel.forwardImpulse = forward;
    wheel.sideImpulse = side;
  }
  // Measured after friction, so the suspension answers the velocity that friction has just left.
  wheel.suspensionSpeed = qvVec_Dot3f(relativeVelocity(c, wheel, &g), wheel.suspensionAxis);
  // The softness times the impulse so far lets the spring give way: the passes settle where this
  // term, the speed and the bias cancel, not at zero speed.
  const float delta =
      -(wheel.suspensionImpulse * wheel.suspensionSoftness + wheel.suspensionSpeed + wheel.suspensionBias) *
      wheel.suspensionMass;
  wheel.suspensionImpulse += delta;
  apply(c, wheel, &g, qvVec_Scale(wheel.suspensionAxis, delta));
  g.writeBack();
}

}  // namespace

void qvVehicle_Step(qvVehicle* v, float h) {
  if (qvBody_HandlesEqual(v->body, QV_NULL_HANDLE)) return;
  v->timeStep = h;
  const qvVehicleTuning& t = v->tuning;
  const float top = v->boost ? t.boostTopSpeed : t.topSpeed;
  int32_t touching = 0;
  // These are the flags of the previous step; castWheel has yet to cast this step's rays, and the
  // drag below already needs the count.
  for (int32_t i = 0; i < v->wheelCount; ++i) touching += v->wheels[i].contact ? 1 : 0;
  const float contactFraction = v->wheelCount ? static_cast<float>(touching) / static_cast<float>(v->wheelCount) : 0.0f;

  const qvTransform pose{qvBody_GetOrientation(v->body), qvBody_GetPosition(v->body)};
  const float mass = qvBody_GetMass(v->body);
  Chassis c;
  c.center = qvBody_GetWorldCenter(v->body);
  c.inverseMass = qvBody_GetInverseMass(v->body);
  c.inverseInertia = qvJoint_WorldInverseInertia(pose.q, qvBody_GetInverseInertia(v->body));
  c.v = qvBody_GetLinearVelocity(v->body);
  c.w = qvBody_GetAngularVelocity(v->body);
  const qvVec U = qvVec_ClearW(qvQuat_Rotate(pose.q, v->up));
  const qvVec F = qvVec_ClearW(qvQuat_Rotate(pose.q, v->forward));
  const qvVec gravity = qvVec_ClearW(qvVec_Scale(qvWorld_GetGravity(v->world), t.gravityScale));
  const float g = std::sqrt(qvVec_LengthSq3f(gravity));

  // Gravity, drag and downforce.
  c.v = qvVec_Add(c.v, qvVec_Scale(gravity, h));
  // Forward speed after gravity only. The downforce, the drive curve and the steering blend use
  // it, while the choice between driving and braking uses s.
  const float s0 = qvVec_Dot3f(c.v, F);
  // A factor on the velocity, so the speed part grows with the square of speed. At speed 100 with
  // speedDrag 0.01, contactDrag 2 and three of four wheels down, it is 1 + 1.5 = 2.5 and the force
  // is 250.
  const float drag = std::sqrt(qvVec_LengthSq3f(c.v)) * (v->boost ? v->boostSpeedDrag : v->speedDrag) +
                     contactFraction * (v->boost ? v->boostContactDrag : v->contactDrag);
  // Proportional to forward speed and zero in reverse: with a factor of 1, half the top speed
  // presses down with half the weight.
  const float down = top > 0.0f ? std::max(0.0f, s0 / top) * t.downforce * mass * g : 0.0f;
  c.v = qvVec_Add(c.v, qvVec_Scale(qvVec_Add(qvVec_Scale(U, -down), qvVec_Scale(c.v, -drag)), c.inverseMass * h));
  const float s = qvVec_Dot3f(c.v, F);

  const qvVehicleForces forces = qvVehicle_DriveAndBrake(v, s0, s);
  const float weight = mass * g / static_cast<float>(v->wheelCount);
  // The test for zero keeps 0 / 0 out when the top speed is 0 as well.
  const float a = s0 != 0.0f ? std::min(std::fabs(s0) / top, 1.0f) : 0.0f;

  float k[QV_VEHICLE_MAX_WHEELS];
  for (int32_t i = 0; i < v->wheelCount; ++i) {
    qvWheel& wheel = v->wheels[i];
    if (wheel.steered) {
      // Blends the two angles by speed: at half the top speed the defaults give 0.5 x 0.4 + 0.5 x
      // 0.05 = 0.225 rad at full input. Wheels that are not steered keep the 0 from set-up.
      wheel.steeringAngle = ((1.0f - a) * t.steerAtRest + a * t.steerAtTopSpeed) * v->steering;
      if (wheel.steeringInverted) wheel.steeringAngle = -wheel.steeringAngle;
    }
    // The handbrake locks the wheels that are not steered. Drive spin added here lasts only for
    // wheels in the air, as the last loop sets a touching wheel's spin from its rolling speed.
    if (v->handbrake && !wheel.steered)
      wheel.spinRate = 0.0f;
    else
      wheel.spinRate += h * wheel.inverseSpinInertia * forces.drive * wheel.driveShare * wheel.inverseRadius;
    castWheel(v, wheel, c, pose, U, F, h, forces.drive, forces.brake, &k[i]);
  }
  // Waits for all rays, because an anti-roll row needs both wheels of its axle.
  prepareAntiRoll(v, c, k, h);

  for (int32_t it = 0; it < QV_VEHICLE_ITERATIONS; ++it) {
    // Anti-roll goes first in each pass, so the friction limits use its latest share.
    solveAntiRoll(v, c);
    for (int32_t i = 0; i < v->wheelCount; ++i)
      if (hasGround(v->wheels[i])) solveWheel(v, v->wheels[i], c, h, forces.brake, weight);
  }

  // The ground bodies already have their velocities; the vehicle's stay in the accumulators until
  // here.
  qvBody_SetLinearVelocity(v->body, c.v);
  qvBody_SetAngularVelocity(v->body, c.w);
  v->throttleOutput = v->boost ? 1.0f : v->throttle;

  for (int32_t i = 0; i < v->wheelCount; ++i) {
    qvWheel& wheel = v->wheels[i];
    if (v->handbrake && !wheel.steered) {
      wheel.spinRate = 0.0f;
    } else if (wheel.contact) {
      // Without a ground body the rolling speed is the vehicle's own at the suspension point.
      qvVec rel = qvVec_Add(c.v, qvVec_Cross(c.w, wheel.vehicleLever));
      if (hasGround(wheel)) {
        const Ground ground(wheel);
        rel = relativeVelocity(c, wheel, &ground);
      }
      wheel.spinRate = qvVec_Dot3f(rel, F) * wheel.inverseRadius;
    }
    // fmod keeps the sign, so rolling backwards gives negative angles: 6.2 + 0.2 wraps to about
    // 0.117, and -6.4 to about -0.117.
    wheel.rotationAngle = std::fmod(wheel.rotationAngle + wheel.spinRate * h, QV_TWO_PI);
    // A running blend in which the last wheel counts for half: starting from 0, spins 8 and 4 give
    // 4, then 4.
    v->averageSpin = 0.5f * (wheel.spinRate + v->averageSpin);
    v->averageSuspensionSpeed = 0.5f * (wheel.suspensionSpeed + v->averageSuspensionSpeed);
  }
}
