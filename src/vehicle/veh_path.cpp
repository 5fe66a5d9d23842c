// Path positions of vehicles on chains of vehicle path nodes.
#include "vehicle/veh_path.h"

#include <cmath>
#include <cstring>

#include "core/math/math_angles.h"
#include "core/math/math_vector.h"
#include "vehicle/veh_record.h"

namespace {

// Moves a path position along a chain of nodes and keeps its segment, fraction, speed and
// lookahead in agreement. A step aims at a point ahead or behind on the chain, moves towards it,
// then searches from the old node for the segment under the new origin. The locate functions
// differ in walking direction and in their test of a segment, but all finish by setting node,
// fraction, end flag and interpolated values. The attached node copies are refreshed before and
// after such work. The trigger check compares an old position with a new one, so it has to run
// before the old one is overwritten.
constexpr float FRAME_SECONDS = 0.05f;

// Dereferences without a check, so the index must already have passed valid().
const VehicleNode& nodeAt(int32_t index) { return *VehicleNode_Get(index); }
bool valid(int32_t index) { return VehicleNode_Get(index) != nullptr; }

void blankCopy(VehicleNode* copy) { VehicleNode_Clear(copy, -1); }

// The copy of a node taken by its name, when the copy has one.
void refreshCopy(const VehicleNode& named, VehicleNode* copy) {
  if (!named.targetname) return;
  const VehicleNode* node = VehicleNode_Get(VehicleNode_FindByName(named.targetname));
  if (node) VehicleNode_Copy(node, copy);
}
void refreshStart(VehiclePathPos* pos) { refreshCopy(pos->attachedNode, &pos->attachedNode); }
// The lookup uses the name in attachedNode, not the one in the copy being filled, so both copies
// come to describe the same node.
void refreshEnd(VehiclePathPos* pos) { refreshCopy(pos->attachedNode, &pos->attachedNodeAfterStep); }

// Speed and lookahead change linearly along a segment: from speed 100 to 200, fraction 0.25 gives
// 125. A node without a next has nothing to blend with and gives its own values.
void interpolateValues(VehiclePathPos* pos) {
  if (!valid(pos->node)) return;
  const VehicleNode& n = nodeAt(pos->node);
  if (valid(n.next)) {
    const VehicleNode& x = nodeAt(n.next);
    pos->speed = n.speed + (x.speed - n.speed) * pos->fraction;
    pos->lookahead = n.lookahead + (x.lookahead - n.lookahead) * pos->fraction;
  } else {
    pos->speed = n.speed;
    pos->lookahead = n.lookahead;
  }
}

// Touches the end bit alone; other bits of the flag word, such as VEHPATHPOS_FLAG_ANIM_END,
// survive.
void setEnd(VehiclePathPos* pos, bool end) {
  if (end) pos->flags |= VEHPATHPOS_FLAG_END;
  else pos->flags &= uint16_t(~VEHPATHPOS_FLAG_END);
}

// Signed distance of the point from the node along its segment, in world units because dir has
// unit length. Negative means the point lies before the node.
float projectOnSegment(const float* point, const VehicleNode& n) {
  float d[3];
  Vec3Sub(point, n.origin, d);
  return Vec3Dot(d, n.dir);
}

void locateForward(VehiclePathPos* pos) {
  int32_t n = pos->node;
  float fraction = 0.0f;
  // The step limit ends the walk on a closed loop of nodes. With segments of 100 and 50 in a
  // straight line, a point 120 along fails the first (120 > 100), gives t = 20 on the second and
  // so fraction 0.4.
  for (int32_t steps = 0; valid(nodeAt(n).next) && steps <= VehicleNode_Count(); ++steps) {
    const VehicleNode& node = nodeAt(n);
    if (node.length == 0.0f) break;
    const float t = projectOnSegment(pos->origin, node);
    // A point before the segment is held at its node with fraction 0; this walk does not turn
    // back.
    if (t <= 0.0f) break;
    if (t <= node.length) {
      fraction = t / node.length;
      break;
    }
    n = node.next;
  }
  pos->node = int16_t(n);
  pos->fraction = fraction;
  setEnd(pos, !valid(nodeAt(n).next));
  interpolateValues(pos);
}

void locateBackward(VehiclePathPos* pos) {
  int32_t n = pos->node;
  float fraction = 0.0f;
  for (int32_t steps = 0; steps <= VehicleNode_Count(); ++steps) {
    const VehicleNode& node = nodeAt(n);
    if (valid(node.next) && node.length != 0.0f) {
      const float t = projectOnSegment(pos->origin, node);
      if (t > node.length) {
        // The point is past this segment's end, yet the later segment already rejected it as lying
        // before its start. It sits in the gap at the corner, so it is pinned to the end of this
        // segment.
        fraction = 1.0f;
        break;
      }
      if (t > 0.0f) {
        fraction = t / node.length;
        break;
      }
    }
    if (!valid(node.prev)) break;
    n = node.prev;
  }
  pos->node = int16_t(n);
  pos->fraction = fraction;
  // Going backward the path ends at the start of the first node, so a missing prev is not enough:
  // the fraction must be 0 as well.
  setEnd(pos, !valid(nodeAt(n).prev) && fraction == 0.0f);
  interpolateValues(pos);
}

// A point seen from the corner at a node: b is the unit bisector, q the unit direction from the
// point to the bisector line, h the distance to it, and c points across the bisector in the
// direction of travel.
struct CornerFrame {
  float q[3];
  float h;
  float b[3];
  bool straight;
  float c[3];
};

void unitTo(const float* from, const float* to, float* out) {
  Vec3Sub(to, from, out);
  Vec3Normalize(out);
}

// The bisector of the corner at node n and where the point lies from it.
CornerFrame cornerFrame(const float* point, const VehicleNode& n) {
  CornerFrame f{};
  const VehicleNode* p = VehicleNode_Get(n.prev);
  const VehicleNode* x = VehicleNode_Get(n.next);
  float uIn[3] = {}, uOut[3] = {};
  // With one neighbour missing, the direction to it is taken as the exact opposite of the other
  // one. The sum is then zero and a chain end is handled as a straight corner.
  if (p) unitTo(n.origin, p->origin, uIn);
  else if (x) unitTo(x->origin, n.origin, uIn);
  if (x) unitTo(n.origin, x->origin, uOut);
  else if (p) unitTo(p->origin, n.origin, uOut);
  Vec3Add(uIn, uOut, f.b);
  if (Vec3Length(f.b) < 0.00001f) {
    f.straight = true;
    // Opposite directions cancel and leave no bisector; a horizontal perpendicular of the outgoing
    // direction takes its place.
    Vec3Set(f.b, uOut[1], -uOut[0], 0.0f);
  }
  Vec3Normalize(f.b);
  float bxu[3];
  Vec3Cross(f.b, uOut, bxu);
  // The double cross product leaves the part of uOut that is perpendicular to b. For a path
  // arriving along +x and leaving along +y, b is (-0.71, 0.71, 0) and c is (0.5, 0.5, 0).
  Vec3Cross(bxu, f.b, f.c);
  float d[3];
  Vec3Sub(point, n.origin, d);
  const float along = Vec3Dot(f.b, d);
  for (int k = 0; k < 3; ++k) f.q[k] = f.b[k] * along - d[k];
  f.h = Vec3Normalize(f.q);
  return f;
}

void locateCorner(VehiclePathPos* pos) {
  int32_t n = pos->node;
  float fraction = 0.0f;
  for (int32_t steps = 0; valid(nodeAt(n).next) && steps <= VehicleNode_Count(); ++steps) {
    const VehicleNode& node = nodeAt(n);
    if (node.length == 0.0f) break;
    const VehicleNode& next = nodeAt(node.next);
    const CornerFrame fn = cornerFrame(pos->origin, node);
    const CornerFrame fx = cornerFrame(pos->origin, next);
    // While q still points the way c does, the next node's bisector lies ahead and the point
    // belongs to this segment. At a straight corner the distance from the node decides instead.
    const bool inside = fx.straight ? Vec3Distance(pos->origin, node.origin) <= node.length : Vec3Dot(fx.c, fx.q) >= 0.0f;
    if (inside) {
      const float sum = fn.h + fx.h;
      // The fraction is the share of the two bisector distances: 30 from this node's line and 70
      // from the next one's give 0.3. If both are 0 the fraction is 0, which avoids a division by
      // zero.
      fraction = sum > 0.0f ? fn.h / sum : 0.0f;
      break;
    }
    n = node.next;
  }
  pos->node = int16_t(n);
  pos->fraction = fraction;
  setEnd(pos, !valid(nodeAt(n).next));
  interpolateValues(pos);
}

// Backward along the motion m (a unit vector).
void locateAlong(VehiclePathPos* pos, const float* m) {
  int32_t n = pos->node;
  for (int32_t steps = 0; steps <= VehicleNode_Count(); ++steps) {
    const VehicleNode& node = nodeAt(n);
    if (valid(node.next) && node.length != 0.0f) {
      float d[3];
      Vec3Sub(pos->origin, nodeAt(node.next).origin, d);
      // Positive a means the motion has already passed the segment's far node, and positive b that
      // its near node is still to come. With both non-negative the position lies within this
      // segment.
      const float a = Vec3Dot(m, d);
      Vec3Sub(node.origin, pos->origin, d);
      const float b = Vec3Dot(m, d);
      if (a == 0.0f && b == 0.0f) break;
      if (a < 0.0f) {
        if (b > 0.0f) break;
      } else if (b >= 0.0f) {
        float t = projectOnSegment(pos->origin, node) / node.length;
        if (t > 1.0f) t = 1.0f;
        if (t > 0.0f) {
          pos->node = int16_t(n);
          pos->fraction = t;
          setEnd(pos, false);
          interpolateValues(pos);
          return;
        }
        break;
      }
    }
    if (!valid(node.prev)) break;
    n = node.prev;
  }
  pos->node = int16_t(n);
  pos->fraction = 0.0f;
  setEnd(pos, !valid(nodeAt(n).prev));
  interpolateValues(pos);
}

// Runs after the travel direction was written to pos->angles, because a node without the rotate
// flag contributes those angles. Between a rotating and a plain node the pose thus turns gradually
// into the travel direction.
void blendRotation(VehiclePathPos* pos) {
  const VehicleNode& n = nodeAt(pos->node);
  const bool nRotate = (n.flags & VEHNODE_FLAG_ROTATE) != 0;
  if (!valid(n.next)) {
    if (nRotate) Vec3Copy(n.angles, pos->angles);
    return;
  }
  const VehicleNode& x = nodeAt(n.next);
  const bool xRotate = (x.flags & VEHNODE_FLAG_ROTATE) != 0;
  if (!nRotate && !xRotate) return;
  float from[3], to[3];
  Vec3Copy(nRotate ? n.angles : pos->angles, from);
  Vec3Copy(xRotate ? x.angles : pos->angles, to);
  // Wrapping the difference turns the short way: from 170 to -170 the difference is 20, not -340.
  for (int k = 0; k < 3; ++k)
    pos->angles[k] = VehicleNode_Wrap180(from[k] + pos->fraction * VehicleNode_Wrap180(to[k] - from[k]));
}

void trigger(int32_t node, int32_t entnum, bool quiet) {
  if (!quiet) VehicleNode_Trigger(node, entnum);
}

}  // namespace

VehiclePathPos* VEH_GetPathPos(Vehicle* veh) { return reinterpret_cast<VehiclePathPos*>(veh->pathPos); }

void VehPathPos_Reset(VehiclePathPos* pos) {
  std::memset(pos, 0, sizeof(*pos));
  // The memset leaves 0 here, which is a usable node index, so "no path" must be written
  // explicitly.
  pos->node = -1;
  blankCopy(&pos->attachedNode);
  blankCopy(&pos->attachedNodeAfterStep);
}

void VehPathPos_ReleaseCopies(VehiclePathPos* pos) {
  VehicleNode_ReleaseStrings(&pos->attachedNode);
  VehicleNode_ReleaseStrings(&pos->attachedNodeAfterStep);
}

bool VehPathPos_InitAtNode(VehiclePathPos* pos, int32_t index) {
  const VehicleNode* node = VehicleNode_Get(index);
  if (!node || (node->flags & VEHNODE_FLAG_NOTIFY)) return false;
  pos->node = int16_t(index);
  // Clears an end flag left from an earlier path; with it set, the step and place functions would
  // do nothing.
  pos->flags = 0;
  pos->fraction = 0.0f;
  pos->speed = node->speed;
  pos->lookahead = node->lookahead;
  Vec3Copy(node->origin, pos->origin);
  Vec3Copy(node->angles, pos->angles);
  Vec3Copy(node->origin, pos->lookaheadPoint);
  // The old copies' strings go before the copies are blanked, so that no
  // reference is left behind.
  VehPathPos_ReleaseCopies(pos);
  blankCopy(&pos->attachedNode);
  blankCopy(&pos->attachedNodeAfterStep);
  return true;
}

void VehPathPos_InitSegment(VehiclePathPos* pos, int32_t nodeA, int32_t nodeB) {
  VehPathPos_ReleaseCopies(pos);
  blankCopy(&pos->attachedNode);
  blankCopy(&pos->attachedNodeAfterStep);
  const VehicleNode* a = VehicleNode_Get(nodeA);
  const VehicleNode* b = VehicleNode_Get(nodeB);
  if (!a || !b) return;
  VehicleNode_Copy(a, &pos->attachedNode);
  VehicleNode_Copy(a, &pos->attachedNodeAfterStep);
  // The segment runs straight to nodeB whatever node a targets on the chain, so direction and
  // length are computed again for that pair. Only attachedNode gets this link; the other copy
  // keeps the chain's own.
  pos->attachedNode.next = int16_t(nodeB);
  Vec3Sub(b->origin, a->origin, pos->attachedNode.dir);
  pos->attachedNode.length = Vec3Normalize(pos->attachedNode.dir);
}

bool VehPathPos_AtEnd(const VehiclePathPos* pos) { return (pos->flags & VEHPATHPOS_FLAG_END) != 0; }
void VehPathPos_ClearEnd(VehiclePathPos* pos) { pos->flags &= uint16_t(~VEHPATHPOS_FLAG_END); }

void VehPathPos_PointAhead(const VehiclePathPos* pos, float extra, float* out) {
  if (!valid(pos->node)) {
    Vec3Copy(pos->origin, out);
    return;
  }
  int32_t n = pos->node;
  // Distance is measured from the start of the node, hence the part already covered is added.
  // Lookahead 1, speed 100 and fraction 0.75 of a 200 segment give 250: 200 are used up and the
  // point lies 50 into the next segment.
  float d = pos->lookahead * pos->speed + extra + nodeAt(n).length * pos->fraction;
  for (int32_t steps = 0; steps < VehicleNode_Count(); ++steps) {
    const VehicleNode& node = nodeAt(n);
    if (!valid(node.next) || node.length == 0.0f || node.length > d) break;
    d -= node.length;
    n = node.next;
  }
  const VehicleNode& node = nodeAt(n);
  for (int k = 0; k < 3; ++k) out[k] = node.origin[k] + node.dir[k] * d;
}

void VehPathPos_PointBehind(const VehiclePathPos* pos, float extra, float* out) {
  if (!valid(pos->node)) {
    Vec3Copy(pos->origin, out);
    return;
  }
  int32_t n = pos->node;
  // Negative while the point lies before this node. At fraction 0.5 of 100, going back 80 gives
  // -30; a previous segment of 200 turns that into 170 from its start. Without a previous node the
  // point is extended backward along the first segment.
  float d = nodeAt(n).length * pos->fraction - (pos->lookahead * pos->speed + extra);
  for (int32_t steps = 0; d <= 0.0f && steps < VehicleNode_Count(); ++steps) {
    const VehicleNode* prev = VehicleNode_Get(nodeAt(n).prev);
    if (!prev || prev->length == 0.0f) break;
    d += prev->length;
    n = nodeAt(n).prev;
  }
  const VehicleNode& node = nodeAt(n);
  for (int k = 0; k < 3; ++k) out[k] = node.origin[k] + node.dir[k] * d;
}

void VehPathPos_Step(VehiclePathPos* pos, bool reverse) {
  if (VehPathPos_AtEnd(pos) || !valid(pos->node)) return;
  refreshStart(pos);
  float p[3];
  if (reverse) VehPathPos_PointBehind(pos, 0.0f, p);
  else VehPathPos_PointAhead(pos, 0.0f, p);
  Vec3Copy(p, pos->lookaheadPoint);
  float v[3];
  Vec3Sub(p, pos->origin, v);
  // A steering point equal to the origin leaves no direction to move in, so the path counts as
  // finished.
  if (Vec3Length(v) == 0.0f) {
    setEnd(pos, true);
  } else {
    Vec3Normalize(v);
    VecToAngles(v, pos->angles);
    pos->angles[2] = 0.0f;
    for (float& a : pos->angles) a = VehicleNode_Wrap180(a);
    // Uses the path speed found at the old location: 200 units per second move 10 units. The
    // locate call then sets the speed for the following step.
    const float move = pos->speed * FRAME_SECONDS;
    for (int k = 0; k < 3; ++k) pos->origin[k] += v[k] * move;
    if (reverse) locateAlong(pos, v);
    else locateCorner(pos);
    blendRotation(pos);
  }
  refreshEnd(pos);
}

void VehPathPos_Place(VehiclePathPos* pos, const float* origin, const float* angles) {
  if (VehPathPos_AtEnd(pos) || !valid(pos->node)) return;
  refreshStart(pos);
  VehPathPos_PointAhead(pos, 0.0f, pos->lookaheadPoint);
  Vec3Copy(origin, pos->origin);
  Vec3Copy(angles, pos->angles);
  locateForward(pos);
  refreshEnd(pos);
}

// Leaves lookaheadPoint as it was; VehPathPos_UpdateLookahead sets that separately and, unlike
// this function, also works at the end of the path.
void VehPathPos_PlaceAt(VehiclePathPos* pos, const float* origin, const float* angles, bool reverse) {
  if (VehPathPos_AtEnd(pos) || !valid(pos->node)) return;
  refreshStart(pos);
  Vec3Copy(origin, pos->origin);
  Vec3Copy(angles, pos->angles);
  if (reverse) locateBackward(pos);
  else locateForward(pos);
  refreshEnd(pos);
}

void VehPathPos_UpdateLookahead(VehiclePathPos* pos, float extra, bool reverse) {
  if (!valid(pos->node)) return;
  refreshStart(pos);
  if (reverse) VehPathPos_PointBehind(pos, extra, pos->lookaheadPoint);
  else VehPathPos_PointAhead(pos, extra, pos->lookaheadPoint);
  refreshEnd(pos);
}

bool VehPathPos_TriggerCrossed(VehiclePathPos* old, const VehiclePathPos* next, int32_t entnum, int32_t stopNode,
                               bool quiet, bool reverse) {
  if (!valid(old->node) || !valid(next->node)) return false;
  refreshStart(old);
  bool stopped = false;
  if (old->node == next->node) {
    const VehicleNode& n = nodeAt(old->node);
    // Reaching the start of the first node changes no node index, so it has to be detected here to
    // send that node's trigger.
    if (reverse && !valid(n.prev) && old->fraction > 0.0f && next->fraction == 0.0f) trigger(old->node, entnum, quiet);
    if (valid(n.notify)) {
      const float f = VehicleNode_NotifyFraction(old->node);
      // The interval is open at the old fraction and closed at the new one. A notify at 0.5 fires
      // when moving from 0.4 to 0.5 and not again from 0.5 to 0.6.
      const bool crossed = reverse ? (old->fraction > f && f >= next->fraction)
                                   : (f > old->fraction && next->fraction >= f);
      if (crossed) trigger(n.notify, entnum, quiet);
    }
  } else {
    // The passed nodes, nearest first; the notifies go out farthest first.
    int16_t visited[VEHICLE_NODE_MAX];
    int32_t count = 0;
    int32_t n = old->node;
    visited[count++] = int16_t(n);
    if (!reverse) {
      // Going forward the list includes the node arrived at; the backward walk stops short of it,
      // since its origin has not been passed yet. Both stop at a broken link, back at the old node
      // or when the array is full.
      while (n != next->node && count < VEHICLE_NODE_MAX) {
        n = nodeAt(n).next;
        if (!valid(n) || n == old->node) break;
        visited[count++] = int16_t(n);
      }
    } else {
      while (nodeAt(n).prev != next->node && count < VEHICLE_NODE_MAX) {
        n = nodeAt(n).prev;
        if (!valid(n) || n == old->node) break;
        visited[count++] = int16_t(n);
      }
    }
    for (int32_t i = count - 1; i >= 0; --i) {
      const int32_t v = visited[i];
      if (v == stopNode) stopped = true;
      const VehicleNode& node = nodeAt(v);
      if (valid(node.notify)) {
        const float f = VehicleNode_NotifyFraction(v);
        bool fire = true;
        // Only the ends of the stretch need a comparison: the new node's notify must have been
        // reached, and the old node's must not lie behind already. Nodes in between were crossed
        // whole.
        if (!reverse && v == next->node) fire = next->fraction >= f;
        else if (v == old->node) fire = reverse ? old->fraction >= f : f > old->fraction;
        if (fire) trigger(node.notify, entnum, quiet);
      }
      // Going forward, the old node is left out because it was triggered on arrival.
      if (reverse || v != old->node) trigger(v, entnum, quiet);
    }
  }
  refreshEnd(old);
  return stopped;
}
