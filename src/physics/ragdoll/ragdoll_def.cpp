// Ragdoll settings and definitions: the "ragdoll_" dvars, and the console
// commands with which the configuration script builds the three
// definitions (bones, base-lerp bones, joints and their limits, self pairs,
// hit locations), and the binding of a definition's names to canonical
// strings before a ragdoll is made from it.
//
// Commands take the definition index first; an index outside 0 to 2, too
// few arguments or a full table ignores the line. Any change of a
// definition sends the instances that have gone past waiting back to
// waiting, so they rebuild from the new definition.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/text/com_string.h"
#include "physics/ragdoll/ragdoll_local.h"

// Holds null pointers until Ragdoll_RegisterDvars runs. A ragdoll_baselerp_bone line that gives no
// time reads baseLerpTime through it, so registration must come before such a line is executed.
RagdollDvars g_ragdollDvars;

namespace {

// The position in the table is the RagdollShape value. boneCommand compares only as many
// characters as the table name has, so "cylinder" matches "cyl" and "capsule" matches "cap". Order
// matters: "brushmodel" must stand before "brush", whose five letters would match it too.
constexpr const char* SHAPE_NAMES[RAGDOLL_SHAPE_COUNT] = {"n",   "box", "brushmodel", "brush",
                                                          "collmap", "cyl", "cap",        "glass"};
// The position is the RagdollJointKind value that jointCommand stores.
constexpr const char* JOINT_KIND_NAMES[] = {"none", "hinge", "swivel"};
// The position is the index into a definition's hitLocMap, so reordering names changes which
// location a script line maps.
constexpr const char* HITLOC_NAMES[RAGDOLL_HITLOC_COUNT] = {
    "none",           "helmet",          "head",           "neck",           "torso_upper",
    "torso_lower",    "right_arm_upper", "left_arm_upper", "right_arm_lower", "left_arm_lower",
    "right_hand",     "left_hand",       "right_leg_upper", "left_leg_upper", "right_leg_lower",
    "left_leg_lower", "right_foot",      "left_foot",      "gun",            "shield",
    "armor",          "soft"};

constexpr float DEGREES_TO_RADIANS = 0.017453292f;
constexpr float PI = 3.14159265f;

// Text that does not start with a number reads as 0, without an error.
int32_t argInt(int32_t index) { return std::atoi(Cmd_Argv(index)); }
float argFloat(int32_t index) { return static_cast<float>(std::atof(Cmd_Argv(index))); }

// The definition named by argument 1 when the line has `required` arguments
// after the command name; null otherwise.
RagdollDef* commandDef(int32_t required) {
  // Cmd_Argc counts the command name as well, hence the + 1: commandDef(10) wants at least 11
  // words on the line.
  if (Cmd_Argc() < required + 1) return nullptr;
  const int32_t def = argInt(1);
  if (def < 0 || def >= RAGDOLL_DEF_COUNT) return nullptr;
  return &g_ragdoll.defs[def];
}

void copyName(char* out, const char* text) { I_strncpyz(out, text, RAGDOLL_NAME_SIZE); }

// "x", "y", "z", "n", each with an optional leading "-".
bool parseAxis(const char* text, float* out) {
  float sign = 1.0f;
  if (*text == '-') {
    sign = -1.0f;
    ++text;
  }
  static constexpr struct {
    const char* name;
    float v[3];
  } AXES[] = {{"x", {1, 0, 0}}, {"y", {0, 1, 0}}, {"z", {0, 0, 1}}, {"n", {0, 0, 0}}};
  for (const auto& a : AXES) {
    if (I_stricmp(text, a.name) != 0) continue;
    // "-x" gives -1 along x, while "n" stays the zero vector with either sign. When no name
    // matches, out is left unwritten, so the caller must test the result.
    for (int i = 0; i < 3; ++i) out[i] = sign * a.v[i];
    return true;
  }
  return false;
}

// Keeps a limit within half a turn either way: 200 degrees is about 3.49 radians and becomes PI.
float clampAngle(float radians) { return radians < -PI ? -PI : (radians > PI ? PI : radians); }

// ---- the commands ------------------------------------------------------------------

void clearCommand() {
  if (Cmd_Argc() < 2) return;
  const int32_t def = argInt(1);
  if (def < 0 || def >= RAGDOLL_DEF_COUNT) return;
  Ragdoll_ClearDef(def);
  Ragdoll_ResetInstancesOfDefs();
}

void boneCommand() {
  RagdollDef* def = commandDef(10);
  if (!def || def->boneCount >= RAGDOLL_MAX_BONES) return;
  RagdollBoneDef* bone = &def->bones[def->boneCount];
  // The bone is assembled in a local and copied into the table only after the last check, so a
  // refused line leaves both the slot and the count as they were.
  RagdollBoneDef b{};
  copyName(b.name, Cmd_Argv(2));
  copyName(b.secondName, Cmd_Argv(3));
  b.radius = argFloat(4);
  b.centerFraction = argFloat(5);
  b.mass = argFloat(6);
  b.friction = argFloat(7);
  b.parent = argInt(8);
  // A parent must already be defined, so parents precede their children in the table. The first
  // bone meets a count of 0 and can therefore only take -1.
  if (b.parent != -1 && (b.parent < 0 || b.parent >= def->boneCount)) return;
  b.flip = argInt(9) != 0;
  const char* shape = Cmd_Argv(10);
  b.shape = -1;
  for (int32_t s = 0; s < RAGDOLL_SHAPE_COUNT; ++s) {
    if (I_strnicmp(shape, SHAPE_NAMES[s], static_cast<int32_t>(std::strlen(SHAPE_NAMES[s]))) == 0) {
      b.shape = s;
      break;
    }
  }
  if (b.shape < 0) return;
  // These defaults stand for shapes other than cylinder and capsule, which alone read an axis and
  // a length from the line.
  b.length = -1.0f;
  b.axisIndex = 0;
  if (b.shape == RAGDOLL_SHAPE_CYLINDER || b.shape == RAGDOLL_SHAPE_CAPSULE) {
    b.axisIndex = argInt(11);
    if (Cmd_Argc() > 11) b.length = argFloat(12);
  }
  b.category = RAGDOLL_BONE_CATEGORY;
  b.mask = RAGDOLL_BONE_MASK;
  b.sideOffset = argFloat(13);
  // A negative axis index would pick no axis at all: refused like 3 and up.
  if (!(std::fabs(b.mass) > 1e-6f) || b.axisIndex < 0 || b.axisIndex >= 3) return;
  *bone = b;
  ++def->boneCount;
  Ragdoll_ResetInstancesOfDefs();
}

void baseLerpBoneCommand() {
  RagdollDef* def = commandDef(2);
  if (!def || def->baseLerpBoneCount >= RAGDOLL_MAX_BASELERP_BONES) return;
  RagdollBaseLerpBoneDef* bone = &def->baseLerpBones[def->baseLerpBoneCount];
  std::memset(bone, 0, sizeof(*bone));
  copyName(bone->name, Cmd_Argv(2));
  if (Cmd_Argc() > 3) {
    int32_t msec = argInt(3);
    // The time is held in range rather than refused: 50 becomes 100 and 9000 becomes 6000.
    if (msec < RAGDOLL_MIN_LERP_MSEC) msec = RAGDOLL_MIN_LERP_MSEC;
    if (msec > RAGDOLL_MAX_LERP_MSEC) msec = RAGDOLL_MAX_LERP_MSEC;
    bone->lerpMsec = msec;
  } else {
    // The dvar is registered with the same 100 to 6000 range, so its value needs no clamping. It
    // is copied now; a later change of the dvar does not reach bones already defined.
    bone->lerpMsec = g_ragdollDvars.baseLerpTime->current.integer;
  }
  // 0 asks Ragdoll_BindDef to look the bone up by name.
  bone->boneIndex = Cmd_Argc() > 4 ? argInt(4) : 0;
  ++def->baseLerpBoneCount;
}

void jointCommand() {
  RagdollDef* def = commandDef(3);
  if (!def || def->jointCount >= RAGDOLL_MAX_JOINTS) return;
  const uint8_t bone = static_cast<uint8_t>(argInt(2));
  // Bone 0 has no parent to be joined to, and the child must already be defined, so the script
  // lists bones before their joints.
  if (bone == 0 || bone >= def->boneCount) return;
  const char* kindName = Cmd_Argv(3);
  int32_t kind = -1;
  for (int32_t k = 0; k < 3; ++k)
    if (I_stricmp(kindName, JOINT_KIND_NAMES[k]) == 0) kind = k;
  if (kind < 0) return;
  RagdollJointDef* joint = &def->joints[def->jointCount];
  // Leaves limitCount at 0; ragdoll_limit lines then fill the limits in.
  std::memset(joint, 0, sizeof(*joint));
  joint->bone = bone;
  joint->kind = static_cast<uint32_t>(kind);
  ++def->jointCount;
  Ragdoll_ResetInstancesOfDefs();
}

void limitCommand() {
  RagdollDef* def = commandDef(6);
  if (!def || def->jointCount >= RAGDOLL_MAX_JOINTS) return;
  // Joints are numbered from 0 in the order their ragdoll_joint lines were accepted.
  const int32_t index = argInt(2);
  if (index < 0 || index >= def->jointCount) return;
  RagdollJointDef* joint = &def->joints[index];
  if (joint->limitCount >= RAGDOLL_MAX_LIMITS) return;
  float axis[3];
  if (!parseAxis(Cmd_Argv(3), axis)) return;
  // The limit arrays run in parallel: entry l of each describes the same limit, and the count
  // rises only once all are written.
  const uint32_t l = joint->limitCount;
  std::memcpy(joint->limitAxis[l], axis, sizeof(axis));
  joint->limitFriction[l] = argFloat(4);
  joint->minAngle[l] = clampAngle(argFloat(5) * DEGREES_TO_RADIANS);
  joint->maxAngle[l] = clampAngle(argFloat(6) * DEGREES_TO_RADIANS);
  ++joint->limitCount;
  Ragdoll_ResetInstancesOfDefs();
}

void selfPairCommand() {
  RagdollDef* def = commandDef(3);
  if (!def || def->selfPairCount >= RAGDOLL_MAX_SELF_PAIRS) return;
  const int32_t a = argInt(2), b = argInt(3);
  if (a < 0 || a >= def->boneCount || b < 0 || b >= def->boneCount) return;
  // The cast loses nothing, since both indices are below boneCount, which never exceeds 17.
  def->selfPairs[def->selfPairCount][0] = static_cast<uint8_t>(a);
  def->selfPairs[def->selfPairCount][1] = static_cast<uint8_t>(b);
  ++def->selfPairCount;
  Ragdoll_ResetInstancesOfDefs();
}

void hitLocMappingCommand() {
  RagdollDef* def = commandDef(3);
  if (!def) return;
  const char* name = Cmd_Argv(3);
  for (int32_t h = 0; h < RAGDOLL_HITLOC_COUNT; ++h) {
    if (I_stricmp(name, HITLOC_NAMES[h]) == 0) {
      // The bone comes before the location name on the line. A repeated location overwrites the
      // earlier bone, and an unknown name changes nothing.
      def->hitLocMap[h] = argInt(2);
      return;
    }
  }
}

struct CommandEntry {
  const char* name;
  xcommand_t function;
};
// Registration and removal both walk this table, so a command added here is covered by both.
constexpr CommandEntry COMMANDS[] = {
    {"ragdoll_clear", clearCommand},
    {"ragdoll_bone", boneCommand},
    {"ragdoll_baselerp_bone", baseLerpBoneCommand},
    {"ragdoll_joint", jointCommand},
    {"ragdoll_limit", limitCommand},
    {"ragdoll_selfpair", selfPairCommand},
    {"ragdoll_hitloc_mapping", hitLocMappingCommand},
};
// One record per entry of COMMANDS, at the same index. Static storage keeps the addresses given to
// Cmd_AddCommand valid after registration returns.
CmdFunction commandRecords[std::size(COMMANDS)];

// Zeroing the handle makes a second call do nothing, so one reference is never given back twice.
void releaseString(ScrString* s) {
  if (*s) ScrString_RemoveRefToString(*s);
  *s = 0;
}

}  // namespace

void Ragdoll_RegisterDvars() {
  RagdollDvars& d = g_ragdollDvars;
  d.enable = Dvar_RegisterBool("ragdoll_enable", true, 1);
  d.maxLife = Dvar_RegisterInt("ragdoll_max_life", 4500, 0, 2147483647, 64);
  d.maxSimulating = Dvar_RegisterInt("ragdoll_max_simulating", 32, 0, 64, 1);
  d.explodeForce = Dvar_RegisterFloat("ragdoll_explode_force", 18000.0f, 0.0f, 60000.0f, 68);
  d.explodeUpBias = Dvar_RegisterFloat("ragdoll_explode_upbias", 0.8f, 0.0f, 2.0f, 4);
  d.explodingBulletForce = Dvar_RegisterFloat("ragdoll_exploding_bullet_force", 5000.0f, 0.0f, 60000.0f, 4);
  d.explodingBulletUpBias = Dvar_RegisterFloat("ragdoll_exploding_bullet_upbias", 0.8f, 0.0f, 2.0f, 4);
  d.bulletForce = Dvar_RegisterFloat("ragdoll_bullet_force", 500.0f, 0.0f, 10000.0f, 4);
  d.bulletUpBias = Dvar_RegisterFloat("ragdoll_bullet_upbias", 0.5f, 0.0f, 10000.0f, 4);
  d.baseLerpTime = Dvar_RegisterInt("ragdoll_baselerp_time", 1000, 100, 6000, 4);
  d.jointLerpTime = Dvar_RegisterInt("ragdoll_jointlerp_time", 3000, 100, 6000, 4);
  d.rotVelScale = Dvar_RegisterFloat("ragdoll_rotvel_scale", 1.0f, 0.0f, 2000.0f, 4);
  d.jitterScale = Dvar_RegisterFloat("ragdoll_jitter_scale", 1.0f, 0.0f, 10.0f, 4);
  d.selfCollisionScale = Dvar_RegisterFloat("ragdoll_self_collision_scale", 1.2f, 0.1f, 10.0f, 4);
  d.dumpAnims = Dvar_RegisterBool("ragdoll_dump_anims", false, 0);
  d.maxStretchPct = Dvar_RegisterFloat("ragdoll_max_stretch_pct", 10.0f, 0.0f, 200.0f, 0);
  d.stretchIters = Dvar_RegisterInt("ragdoll_stretch_iters", 10, 1, 100, 0);
  d.idleMinVelSq = Dvar_RegisterFloat("ragdoll_idle_min_velsq", 2.0f, 0.0f, 200.0f, 0);
  d.resolvePenetrationBias = Dvar_RegisterFloat("ragdoll_resolve_penetration_bias", 10.0f, 0.0f, 100.0f, 0);
}

void Ragdoll_AddCommands() {
  for (size_t i = 0; i < std::size(COMMANDS); ++i)
    Cmd_AddCommand(COMMANDS[i].name, COMMANDS[i].function, &commandRecords[i]);
}

void Ragdoll_RemoveCommands() {
  for (const CommandEntry& c : COMMANDS) Cmd_RemoveCommand(c.name);
}

void Ragdoll_ReleaseDefStrings(int32_t def) {
  // Walks the whole array, not just boneCount entries; slots without strings hold 0 and are
  // skipped. Base-lerp strings, which come from ScrString_Find, are not released here.
  for (RagdollBoneDef& bone : g_ragdoll.defs[def].bones) {
    releaseString(&bone.nameString);
    releaseString(&bone.secondNameString);
  }
}

void Ragdoll_ClearDef(int32_t def) {
  // Must precede the memset, which would wipe the handles and leave their references held for
  // good. The index is not checked here; callers pass 0 to 2.
  Ragdoll_ReleaseDefStrings(def);
  RagdollDef* d = &g_ragdoll.defs[def];
  std::memset(d, 0, sizeof(*d));
  // Zero is a valid bone index, so the cleared map needs -1 to say that no bone is mapped.
  for (int32_t& bone : d->hitLocMap) bone = -1;
}

bool Ragdoll_BindDef(int32_t def) {
  if (def < 0 || def >= RAGDOLL_DEF_COUNT) return false;
  RagdollDef* d = &g_ragdoll.defs[def];
  if (d->boneCount == 0) return false;
  // Repeat calls end here without touching the strings; Ragdoll_ClearDef zeroes the flag again.
  if (d->bound) return true;
  for (int32_t i = 0; i < d->boneCount; ++i) {
    RagdollBoneDef& bone = d->bones[i];
    const char* names[2] = {bone.name, bone.secondName};
    ScrString* strings[2] = {&bone.nameString, &bone.secondNameString};
    for (int n = 0; n < 2; ++n) {
      // An earlier attempt may have failed halfway and left strings in place. Releasing them first
      // keeps a retry from holding two references for one name.
      releaseString(strings[n]);
      // The handle stays 0, which marks the bone as having no such name.
      if (I_stricmp(names[n], "none") == 0) continue;
      *strings[n] = ScrString_Intern(names[n], 0);
      if (!*strings[n]) return false;
    }
  }
  for (int32_t j = 0; j < d->baseLerpBoneCount; ++j) {
    RagdollBaseLerpBoneDef& lerp = d->baseLerpBones[j];
    // Only looks the name up, so the bones' names are interned first. A name that is not yet a
    // canonical string fails the bind.
    lerp.nameString = ScrString_Find(lerp.name);
    if (!lerp.nameString) return false;
    if (lerp.boneIndex == 0) {
      int32_t found = -1;
      // The first match wins. If bone 3 has this name as its second name, boneIndex becomes 3;
      // with no match the bind fails.
      for (int32_t i = 0; i < d->boneCount && found < 0; ++i)
        if (d->bones[i].secondNameString == lerp.nameString) found = i;
      if (found < 0) return false;
      lerp.boneIndex = found;
    }
    // The index names a pose entry: one past the bones would be read
    // outside them.
    if (lerp.boneIndex < 0 || lerp.boneIndex >= d->boneCount) return false;
  }
  // Set last, so that any failure above leaves the definition unbound and the next call starts
  // over.
  d->bound = 1;
  return true;
}
