// What the ragdoll tests and the benchmark share: the engine services under
// physics with the client worlds made, the ragdoll settings and commands,
// and owners: a client entity with a model of a bone chain along x
// (bone i at 10 * i), whose skeleton is the engine's stand-in (the base pose
// placed at the entity).
#pragma once

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "anim/xmodel_fields.h"
#include "database/records/db_records.h"
#include "cgame/cg_physics_hooks.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_standin.h"
#include "collision/cm_public.h"
#include "core/com_dvars.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "physics/engine/phys_collision.h"
#include "physics/engine/phys_local.h"
#include "physics/engine/phys_object.h"
#include "physics/engine/phys_world.h"
#include "physics/ragdoll/ragdoll.h"
#include "physics/ragdoll/ragdoll_local.h"
#include "physics/ragdoll/ragdoll_skel.h"
#include "test_map_builder.h"
#include "xmodel_builder.h"

inline constexpr float RAGDOLL_TEST_BONE_SPACING = 10.0f;

class RagdollEnv {
 public:
  void start() {
    CmTest_StartEngine();
    Dvar_Init();
    Com_RegisterDvars();
    Cmd_Init();
    DObjInit();
    Com_InitDObjs();
    CG_ClearEntities();
    CG_SetClientGameTime(0, 0);
    CG_InstallPhysicsHooks();  // what the client game's start-up installs
    Phys_Init();
    Phys_CreateClientWorlds();
    std::memset(&g_ragdoll, 0, sizeof(g_ragdoll));
    Ragdoll_RegisterDvars();
    Ragdoll_AddCommands();
    for (int32_t d = 0; d < RAGDOLL_DEF_COUNT; ++d) Ragdoll_ClearDef(d);
    Ragdoll_SetSkelHooks(nullptr);
  }
  void stop() {
    for (int32_t h = 1; h <= RAGDOLL_MAX_INSTANCES; ++h)
      while (Ragdoll_FromHandle(h)->refCount) Ragdoll_Release(h);
    Ragdoll_Shutdown(0);
    Ragdoll_RemoveCommands();
    Phys_WaitForWorkerCmds();
    Phys_Shutdown();
    Com_ShutdownDObjs();
    DObjShutdown();
    CG_ClearEntities();
    CG_SetClientGameTime(0, 0);
    Cmd_ClearAll();
    Dvar_Shutdown();
    CmTest_StopEngine();
  }

  static void run(const std::string& line) { Cmd_ExecuteSingleCommand(0, 0, line.c_str()); }
  static void setFloat(const char* name, float v) { Dvar_SetFloat(Dvar_FindVar(name), v); }
  static void setInt(const char* name, int32_t v) { Dvar_SetInt(Dvar_FindVar(name), v); }

  // A chain definition: bone i follows "j_b<i>" to "j_b<i+1>" as a capsule
  // along x, child of bone i - 1, each jointed by a hinge.
  static void chainDef(int32_t def, int32_t bones, float mass = 10.0f) {
    for (int32_t i = 0; i < bones; ++i) {
      char line[160];
      std::snprintf(line, sizeof(line), "ragdoll_bone %d j_b%d j_b%d 2 0.5 %g 0.5 %d 0 cap 0 -1", def, i, i + 1,
                    static_cast<double>(mass), i - 1);
      run(line);
    }
    for (int32_t i = 1; i < bones; ++i) run("ragdoll_joint " + std::to_string(def) + " " + std::to_string(i) + " hinge");
  }

  // A client entity at the origin holding a model of `bones` + 1 chain
  // bones "j_b0" ... along x.
  DObj* owner(int32_t entityNum, int32_t bones, const float* origin) {
    std::vector<std::string> names;
    for (int32_t i = 0; i <= bones; ++i) names.push_back("j_b" + std::to_string(i));
    XModel* model = models_.model("ragdoll_owner_" + std::to_string(entityNum), names);
    for (int32_t i = 0; i <= bones; ++i) model->baseMat[i].values[4] = RAGDOLL_TEST_BONE_SPACING * static_cast<float>(i);
    DObjModelEntry entry{model, 0, 0};
    DObj* obj = Com_ClientDObjCreate(&entry, 1, nullptr, entityNum);
    ClientEntity* cent = CG_GetEntity(entityNum);
    std::memcpy(cent->lerpOrigin, origin, sizeof(cent->lerpOrigin));
    std::memset(cent->lerpAngles, 0, sizeof(cent->lerpAngles));
    cent->inUse = 1;
    return obj;
  }

  // A floor whose top is at height z in the ragdoll world (the world's
  // geometry comes from the physics world map, not the collision map).
  static void floorAt(float z, float half = 4096.0f) {
    const PhysBounds b = {{0.0f, 0.0f, z - 16.0f}, {half, half, 16.0f}};
    Phys_ObjAddBox(PHYS_ID_RAGDOLLS, Phys_GetGroundBody(PHYS_ID_RAGDOLLS), &b, false);
  }

  static void moveOwner(int32_t entityNum, const float* origin) {
    std::memcpy(CG_GetEntity(entityNum)->lerpOrigin, origin, sizeof(float) * 3);
  }

  // One client frame of msec; the queued ragdoll-world step is run unless
  // the test reads what the frame set before any step.
  static void frame(uint32_t msec = 50, bool step = true) {
    Ragdoll_SetFrameMsec(msec);
    Ragdoll_Frame(0);
    if (step) Phys_WaitForWorkerCmds();
  }

 private:
  XModelBuilder models_;
};
