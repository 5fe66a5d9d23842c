// Input: lines of text; the first byte of each line picks one of the seven
// ragdoll commands, the rest of the line is its arguments.
//
// Runs arbitrary configuration lines through the ragdoll commands, then
// binds every definition: after every line each definition must keep its
// limits (counts, parents before their bones, joints on existing non-root
// bones, at most three limits with angles in [-pi, pi], lerp times in
// range, self pairs of existing bones), and a bind that succeeds must leave
// every base-lerp bone on an existing bone.
#include <cstdint>
#include <cstring>
#include <string>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "fuzz_engine.h"
#include "physics/ragdoll/ragdoll_local.h"
#include "script/scr_stringlist.h"

namespace {

constexpr const char* COMMANDS[] = {"ragdoll_clear ",  "ragdoll_bone ",     "ragdoll_baselerp_bone ",
                                    "ragdoll_joint ",  "ragdoll_limit ",    "ragdoll_selfpair ",
                                    "ragdoll_hitloc_mapping "};
constexpr float PI_F = 3.14159265f;

void startModules() {
  Cmd_ClearAll();
  Dvar_Shutdown();
  SL_Init();
  Cmd_Init();
  Dvar_Init();
  std::memset(&g_ragdoll, 0, sizeof(g_ragdoll));
  Ragdoll_RegisterDvars();
  Ragdoll_AddCommands();
  for (int32_t d = 0; d < RAGDOLL_DEF_COUNT; ++d) Ragdoll_ClearDef(d);
}

void check(const RagdollDef& def) {
  if (def.boneCount < 0 || def.boneCount > RAGDOLL_MAX_BONES) __builtin_trap();
  if (def.jointCount < 0 || def.jointCount > RAGDOLL_MAX_JOINTS) __builtin_trap();
  if (def.baseLerpBoneCount < 0 || def.baseLerpBoneCount > RAGDOLL_MAX_BASELERP_BONES) __builtin_trap();
  if (def.selfPairCount < 0 || def.selfPairCount > RAGDOLL_MAX_SELF_PAIRS) __builtin_trap();
  for (int32_t i = 0; i < def.boneCount; ++i) {
    const RagdollBoneDef& b = def.bones[i];
    if (b.parent < -1 || b.parent >= i) __builtin_trap();
    if (b.axisIndex < 0 || b.axisIndex > 2 || b.shape < 0 || b.shape >= RAGDOLL_SHAPE_COUNT) __builtin_trap();
    if (!(b.mass > 1e-6f || b.mass < -1e-6f)) __builtin_trap();
    if (std::strlen(b.name) >= RAGDOLL_NAME_SIZE || std::strlen(b.secondName) >= RAGDOLL_NAME_SIZE) __builtin_trap();
  }
  for (int32_t j = 0; j < def.jointCount; ++j) {
    const RagdollJointDef& joint = def.joints[j];
    if (joint.bone == 0 || joint.bone >= def.boneCount || joint.kind > RAGDOLL_JOINT_SWIVEL) __builtin_trap();
    if (joint.limitCount > RAGDOLL_MAX_LIMITS) __builtin_trap();
    for (uint32_t l = 0; l < joint.limitCount; ++l)
      if (!(joint.minAngle[l] >= -PI_F && joint.minAngle[l] <= PI_F && joint.maxAngle[l] >= -PI_F &&
            joint.maxAngle[l] <= PI_F))
        __builtin_trap();
  }
  for (int32_t j = 0; j < def.baseLerpBoneCount; ++j) {
    const int32_t msec = def.baseLerpBones[j].lerpMsec;
    if (msec < RAGDOLL_MIN_LERP_MSEC || msec > RAGDOLL_MAX_LERP_MSEC) __builtin_trap();
  }
  for (int32_t p = 0; p < def.selfPairCount; ++p)
    if (def.selfPairs[p][0] >= def.boneCount || def.selfPairs[p][1] >= def.boneCount) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int inputs = 0;
  static bool started = [] {
    FuzzEngine_Start();
    startModules();
    return true;
  }();
  (void)started;
  // Canonical strings of names bound and released pile up in the table's
  // free lists only; start over now and then all the same.
  if (++inputs % 1024 == 0) startModules();

  const std::string text(reinterpret_cast<const char*>(data), size);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) {
      const uint8_t pick = static_cast<uint8_t>(text[at]);
      std::string line = COMMANDS[pick % std::size(COMMANDS)];
      line.append(text, at + 1, end - at - 1);
      // A line is a single command: separators would start others.
      for (char& c : line)
        if (c == ';' || c == '\r' || c == '\0') c = ' ';
      Cmd_ExecuteSingleCommand(0, 0, line.c_str());
      for (const RagdollDef& def : g_ragdoll.defs) check(def);
    }
    at = end + 1;
  }
  for (int32_t d = 0; d < RAGDOLL_DEF_COUNT; ++d) {
    if (!Ragdoll_BindDef(d)) continue;
    const RagdollDef& def = g_ragdoll.defs[d];
    for (int32_t j = 0; j < def.baseLerpBoneCount; ++j)
      if (def.baseLerpBones[j].boneIndex < 0 || def.baseLerpBones[j].boneIndex >= def.boneCount) __builtin_trap();
  }
  // The next input starts from empty definitions, their names given back.
  for (int32_t d = 0; d < RAGDOLL_DEF_COUNT; ++d) Ragdoll_ClearDef(d);
  return 0;
}
