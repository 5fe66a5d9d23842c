// Animation root-motion and notetrack queries, path-node link cutting and
// badplaces: the builtins check and convert their arguments and hand the
// work to the animation system, the path graph and the badplace table.
#include "game/builtins/gscr_nav.h"

#include <cmath>
#include <cstdint>

#include "anim/xanim.h"
#include "anim/xanim_delta.h"
#include "anim/xanim_notify.h"
#include "core/math/math_angles.h"
#include "core/math/math_quat.h"
#include "core/text/com_string.h"
#include "game/ai/badplace.h"
#include "game/ai/path_links.h"
#include "game/ai/path_node.h"
#include "game/builtins/gscr_pure_local.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_entity.h"
#include "script/scr_animtree.h"
#include "script/scr_const_strings.h"
#include "script/scr_stack.h"

using gscr::fail;

namespace {

// Contents that let an entity without the path-blocking bit take it.
constexpr uint32_t PATH_BLOCKING_CONTENTS = 0x2820011;
// Teams a badplace keeps out when the call names none: axis, allies, team3.
constexpr uint32_t BADPLACE_DEFAULT_TEAMS = 14;
// Bits 1 to 4. Bit 0 stays clear in these masks because team number 0 is not accepted as a team.
constexpr uint32_t TEAMS_ALL = 30;
// Bits 1 and 3, which are axis and team3 in the default mask above.
constexpr uint32_t TEAMS_BAD_GUYS = 10;
constexpr float RAD_TO_DEG = 57.295776f;

struct AnimRef {
  const XAnims* anims;
  uint32_t index;
};

// A script animation packs its tree in the high 16 bits and its index within the tree in the low
// 16: 0x00030012 is animation 18 of tree 3. The index means nothing without its tree, so a null
// tree set is an error.
bool animArg(uint32_t arg, AnimRef* out) {
  const uint32_t packed = Scr_GetAnim(arg, nullptr);
  out->anims = Scr_GetAnimTreeSet(packed >> 16);
  out->index = packed & 0xFFFFu;
  return out->anims != nullptr || fail("the animation's tree is gone");
}

bool fractionArg(uint32_t arg, float* out) {
  *out = Scr_GetFloat(arg);
  // Written as a test for being inside the range, so a NaN, which fails both comparisons, is
  // refused too.
  return (*out >= 0.0f && *out <= 1.0f) || fail(va("animation point %g is outside 0 to 1", double(*out)));
}

// The animation and the two playback points of the delta queries.
bool deltaArgs(AnimRef* anim, float* start, float* end) {
  if (!gscr::countAtLeast(1, "USAGE: GetMoveDelta( <animation>, [<start>], [<end>] )")) return false;
  if (!animArg(0, anim)) return false;
  *start = 0.0f;
  *end = 1.0f;
  // Missing points keep the defaults, the whole animation. With two arguments only the start is
  // read.
  const uint32_t count = Scr_GetNumParam();
  if (count >= 3 && !fractionArg(2, end)) return false;
  return count < 2 || fractionArg(1, start);
}

void fullDelta(const AnimRef& anim, float start, float end, float* rotation, float* translation) {
  XAnimGetRelDelta(anim.anims, anim.index, rotation, translation, start, end);
  // An all-zero quaternion is no rotation at all and cannot be normalised, so it becomes the
  // identity (0, 0, 0, 1) before a caller converts it to axes.
  if (rotation[0] == 0.0f && rotation[1] == 0.0f && rotation[2] == 0.0f && rotation[3] == 0.0f) rotation[3] = 1.0f;
}

// Argument 0: "" names no badplace.
ScrString badplaceName() { return Scr_GetString(0)[0] ? Scr_GetConstString(0) : 0; }

// Origin, radius and height (arguments 2 to 4) of a cylinder or an arc.
BadPlaceArc cylinderArgs() {
  // The yaw fields are left at zero here; each caller sets them before adding the shape. The
  // script gives the full height, so 100 is stored as a half height of 50.
  BadPlaceArc shape{};
  Scr_GetVector(2, shape.origin);
  shape.radius = Scr_GetFloat(3);
  shape.halfHeight = Scr_GetFloat(4) * 0.5f;
  return shape;
}

// Rounds up so that a tiny positive time does not become 0, which would mean lasting until
// deleted: 0.0004 s is 0.4 ms and gives 1. The saturating conversion covers times too large for an
// int.
int32_t durationMs(uint32_t arg) { return gscr::saturatedInt(std::ceil(Scr_GetFloat(arg) * 1000.0f)); }

// `first` is the index of the first team argument, just behind the shape's own arguments: 3 for a
// brush, 5 for a cylinder, 8 for an arc.
uint32_t teamsOrDefault(uint32_t first) {
  const uint32_t mask = GScr_TeamMaskFromArgs(first);
  return mask ? mask : BADPLACE_DEFAULT_TEAMS;
}

void addArc(ScrString name, int32_t duration, uint32_t teams, const BadPlaceArc& shape) {
  if (!BadPlace_AddArc(name, duration, teams, 0, shape)) fail("no badplace can be added (64 in use, or unnamed and lasting)");
}

// Wraps an angle into [0, 360).
float wrapDegrees(float x) {
  const float turns = x * 0.0027777778f;
  // Taking the floor also handles negative angles: -90 is -0.25 turns, less a floor of -1 leaves
  // 0.75, which is 270.
  float wrapped = (turns - std::floor(turns)) * 360.0f;
  // A tiny negative angle can round to a full turn in the subtraction above, giving exactly 360;
  // this brings it back to 0.
  if (wrapped >= 360.0f) wrapped -= 360.0f;
  return wrapped;
}

struct NodePair {
  PathNode* a;
  PathNode* b;
  bool oneWay;
};

bool nodePairArgs(NodePair* pair) {
  const uint32_t count = Scr_GetNumParam();
  if (count < 2 || count > 3) return fail("USAGE: DisconnectNodePair( <node>, <node>, [<one way>] )");
  pair->a = Scr_GetPathnode(0);
  pair->b = Scr_GetPathnode(1);
  if (!pair->a || !pair->b) return false;
  // The third argument is read only when it was passed; without it the call works in both
  // directions.
  pair->oneWay = count == 3 && Scr_GetInt(2) != 0;
  return true;
}

// Accepts only a reference of class 2 and takes its number as the node's index. Null means an
// error was raised and the caller does nothing.
PathNode* selfNode(ScrEntRef self) {
  if (Scr_EntRefClass(self) != 2) {
    Scr_Error();
    return nullptr;
  }
  PathNode* node = Path_NodeByIndex(Scr_EntRefNum(self));
  if (!node) fail("no such path node");
  return node;
}

// The entity of a paths method, once it may block paths.
GameEntity* pathBlocker(ScrEntRef self) {
  GameEntity* ent = GetEntity(self);
  // A null entity goes straight back to the caller, which skips it. An entity that already has the
  // flag passes without the checks below, so these run only until it has been accepted once.
  if (!ent || (ent->flags2 & FL2_PATH_LINKS_DISCONNECTED)) return ent;
  if (ent->codeClassname == scr_const.script_brushmodel || !(ent->contents & PATH_BLOCKING_CONTENTS)) {
    fail(va("entity %d cannot disconnect paths", ent->number));
    return nullptr;
  }
  ent->flags2 |= FL2_PATH_LINKS_DISCONNECTED;
  return ent;
}

}  // namespace

// ---- animation queries ----

void GScr_GetMoveDelta(ScrEntRef, uint32_t) {
  AnimRef anim;
  float start, end;
  if (!deltaArgs(&anim, &start, &end)) return;
  float rotation[4], translation[3];
  fullDelta(anim, start, end, rotation, translation);
  Scr_AddVector(translation);
}

void GScr_GetAngleDelta(ScrEntRef, uint32_t) {
  AnimRef anim;
  float start, end;
  if (!deltaArgs(&anim, &start, &end)) return;
  float rotation[2], translation[3];
  XAnimGetRelDelta2D(anim.anims, anim.index, rotation, translation, start, end);
  float z = rotation[0], w = rotation[1];
  // Without this the division below would be by zero when the animation has no rotation.
  if (z == 0.0f && w == 0.0f) w = 1.0f;
  // Dividing by the squared length makes the result independent of the quaternion's scale. The two
  // atan2 arguments are the sine and cosine of the yaw: z = w = 1 gives s = 1, sine 1 and cosine
  // 0, so 90 degrees.
  const float s = 2.0f / (z * z + w * w);
  Scr_AddFloat(std::atan2(z * w * s, 1.0f - z * z * s) * RAD_TO_DEG);
}

void GScr_GetAngleDelta3D(ScrEntRef, uint32_t) {
  AnimRef anim;
  float start, end;
  if (!deltaArgs(&anim, &start, &end)) return;
  float rotation[4], translation[3];
  fullDelta(anim, start, end, rotation, translation);
  Axis axis;
  QuatToAxis(rotation, axis);
  float angles[3];
  AxisToAngles(axis, angles);
  Scr_AddVector(angles);
}

void GScr_GetAnimLength(ScrEntRef, uint32_t) {
  AnimRef anim;
  if (!animArg(0, &anim)) return;
  // The leaf test comes before the length is asked for, since a blend node has none to give.
  if (!XAnimIsLeaf(anim.anims, anim.index)) return void(fail("the animation is a blend node and has no length"));
  Scr_AddFloat(XAnimGetLength(anim.anims, anim.index));
}

void GScr_HasNotetrack(ScrEntRef, uint32_t) {
  AnimRef anim;
  if (!animArg(0, &anim)) return;
  const ScrString name = Scr_GetConstString(1);
  Scr_AddInt(XAnimGetNotetrackTime(anim.anims, anim.index, name) >= 0.0f ? 1 : 0);
}

void GScr_GetNotetrackTimes(ScrEntRef, uint32_t) {
  AnimRef anim;
  if (!animArg(0, &anim)) return;
  const ScrString name = Scr_GetConstString(1);
  // The array is made before the times are pushed, so that they have an array to go into.
  Scr_MakeArray();
  XAnimPushNotetrackTimes(anim.anims, anim.index, name);
}

// ---- path-node links ----

void GScr_DisconnectNodePair(ScrEntRef, uint32_t) {
  NodePair pair;
  if (!nodePairArgs(&pair)) return;
  // The first argument is the node the links lead to, the second the node they come from, so this
  // cuts A's links to B and the next line B's links to A.
  Path_DisconnectLinksTo(pair.b, pair.a);
  if (!pair.oneWay) Path_DisconnectLinksTo(pair.a, pair.b);
}

void GScr_ConnectNodePair(ScrEntRef, uint32_t) {
  NodePair pair;
  if (!nodePairArgs(&pair)) return;
  // The same argument order as in GScr_DisconnectNodePair; it must stay so for a one-way cut to be
  // undone by the same call.
  Path_RestoreLinksTo(pair.b, pair.a);
  if (!pair.oneWay) Path_RestoreLinksTo(pair.a, pair.b);
}

void GScr_DisconnectNode(ScrEntRef self, uint32_t) {
  // A null source stands for no particular node, so the links into this node are cut whichever
  // neighbour they come from.
  if (PathNode* node = selfNode(self)) Path_DisconnectLinksTo(node, nullptr);
}

void GScr_ConnectNode(ScrEntRef self, uint32_t) {
  if (PathNode* node = selfNode(self)) Path_RestoreLinksTo(node, nullptr);
}

void GScr_DisconnectPaths(ScrEntRef self, uint32_t) {
  if (GameEntity* ent = pathBlocker(self)) Path_DisconnectEntityPaths(ent);
}

void GScr_ConnectPaths(ScrEntRef self, uint32_t) {
  if (GameEntity* ent = pathBlocker(self)) Path_ConnectEntityPaths(ent);
}

// ---- badplaces ----

uint32_t GScr_TeamMaskFromArgs(uint32_t first) {
  uint32_t mask = 0;
  for (uint32_t arg = first; arg < Scr_GetNumParam(); ++arg) {
    const ScrString team = Scr_GetConstString(arg);
    // Ends the list at once, so arguments after "all" are not even looked at.
    if (team == scr_const.all) return mask | TEAMS_ALL;
    if (team == scr_const.bad_guys) {
      mask |= TEAMS_BAD_GUYS;
      continue;
    }
    const int32_t number = G_GetTeamFromString(team);
    if (number == 0) return 0;
    // Bits add up over the arguments: team number 2 gives 4, and "bad_guys" after it makes 4 | 10
    // = 14.
    mask |= 1u << number;
  }
  return mask;
}

void GScr_AddBadPlaceCylinder(ScrEntRef, uint32_t) {
  if (!gscr::countAtLeast(5, "USAGE: AddBadPlaceCylinder( <name>, <duration>, <origin>, <radius>, <height>, [<team>...] )"))
    return;
  const ScrString name = badplaceName();
  const int32_t duration = durationMs(1);
  BadPlaceArc shape = cylinderArgs();
  // A cylinder is an arc over the full circle. The end stays at 360 and is not wrapped, because
  // wrapping would turn it into 0, equal to the start.
  shape.startYaw = 0.0f;
  shape.endYaw = 360.0f;
  addArc(name, duration, teamsOrDefault(5), shape);
}

void GScr_AddBadPlaceArc(ScrEntRef, uint32_t) {
  if (!gscr::countAtLeast(8, "USAGE: AddBadPlaceArc( <name>, <duration>, <origin>, <radius>, <height>, <direction>, "
                             "<right angle>, <left angle>, [<team>...] )"))
    return;
  const ScrString name = badplaceName();
  const int32_t duration = durationMs(1);
  BadPlaceArc shape = cylinderArgs();
  float direction[3];
  Scr_GetVector(5, direction);
  const float yaw = VecToYaw(direction);
  const float start = yaw - Scr_GetFloat(6);
  // Subtracting a negative angle puts the start beyond the direction, which is how a wrong sign
  // shows up here; the left angle is tested the same way below.
  if (start > yaw) return void(fail("the right angle of a badplace arc is negative"));
  const float end = yaw + Scr_GetFloat(7);
  if (end < yaw) return void(fail("the left angle of a badplace arc is negative"));
  // Tested before wrapping, since afterwards a full circle can no longer be told from an empty
  // arc.
  if (end - start >= 360.0f) {
    shape.startYaw = 0.0f;
    shape.endYaw = 360.0f;
  } else {
    // The wrapped start may be larger than the end when the arc crosses 0: yaw 10 with 30 to the
    // right and 45 to the left runs from -20 to 55 and is stored as 340 to 55.
    shape.startYaw = wrapDegrees(start);
    shape.endYaw = wrapDegrees(end);
  }
  addArc(name, duration, teamsOrDefault(8), shape);
}

void GScr_AddBadPlaceBrush(ScrEntRef, uint32_t) {
  if (!gscr::countAtLeast(3, "USAGE: AddBadPlaceBrush( <name>, <duration>, <entity>, [<team>...] )")) return;
  const ScrString name = badplaceName();
  const int32_t duration = durationMs(1);
  GameEntity* ent = Scr_GetEntity(2);
  // Leaves before the teams are read or anything is added.
  if (!ent) return;
  const uint32_t teams = teamsOrDefault(3);
  if (!BadPlace_AddBrush(name, duration, teams, 0, ent)) fail("no badplace can be added (64 in use, or unnamed and lasting)");
}

void GScr_DeleteBadPlace(ScrEntRef, uint32_t) {
  if (!gscr::countIs(1, "USAGE: DeleteBadPlace( <name> )")) return;
  // An empty name stands for an unnamed badplace in the add calls, so it cannot pick one out for
  // removal.
  if (!Scr_GetString(0)[0]) return void(fail("DeleteBadPlace needs a name"));
  BadPlace_RemoveByName(Scr_GetConstString(0));
}
