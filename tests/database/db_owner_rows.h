// The rows the subsystems above the database install in their own start-up
// (the scripted animations, the collision model's tables, the scriptable
// tables, the streaming tables' model queries and the interface's zone
// memory), installed as start-up installs them for the tests that run the
// database without the rest of the engine.
#pragma once

#include "anim/anim_public.h"
#include "bgame/bg_scripted_anims.h"
#include "collision/cm_public.h"
#include "game/g_public.h"
#include "ui/ui_public.h"

inline void DBTest_InstallOwnerRows() {
  BG_InstallDatabaseHooks();
  CM_InstallDatabaseHooks();
  G_InstallDatabaseHooks();
  XModel_InstallStreamHooks();
  LUI_InitMemory();
}
