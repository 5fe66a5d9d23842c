// The client game's weapon presentations and the view bob in the engine as
// its own start-up and a map's spawn leave it: the client game's dvar
// registration at the spawn registered the tracer dvars, the console
// changes them, and the bob reads the shared dvars.
#include <gtest/gtest.h>

#include "bgame/bg_weapon_view.h"
#include "cgame/cg_public.h"
#include "cgame/cg_tracers.h"
#include "core/commands/cmd.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "core/text/com_parse.h"
#include "effects/fx_public.h"
#include "effects/fx_standin.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_hardware.h"
#include "platform/win/sys_threads.h"
#include "q7sp/startup.h"
#include "weapon_def_builder.h"
#include "level_writer.h"
#include "server/sv_public.h"
#include "test_level_content.h"
#include <string>
#include "q7sp/test_engine.h"

namespace {

TEST(WeaponFxStartup, TheClientGamesStartRegistersTheTracerDvarsAndTheBobRuns) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
  ASSERT_TRUE(Com_IsInitDone());
  // The client game's dvars come with the map's spawn.
  TestLevel_LoadCommonZone(install.path());
  Cbuf_ExecuteText(0, 0, (std::string("map ") + TEST_LEVEL_NAME + "\n").c_str());
  ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
  SV_WaitServer();

  const dvar* thermal = Dvar_FindVar("tracer_thermalWidthMult");
  const dvar* firstPerson = Dvar_FindVar("tracer_firstPersonMaxWidth");
  ASSERT_NE(thermal, nullptr);
  ASSERT_NE(firstPerson, nullptr);
  EXPECT_EQ(thermal->current.value, 2.0f);
  EXPECT_EQ(firstPerson->current.value, 4.0f);

  // A thermal beam is widened by the console's value.
  Cmd_ExecuteSingleCommand(0, 0, "set tracer_thermalWidthMult 3");
  FX_ClearBeams();
  LocalEntity le{};
  le.width = 1.0f;
  le.textureLength = 10.0f;
  const float start[3] = {0.0f, 0.0f, 0.0f};
  const float end[3] = {100.0f, 0.0f, 0.0f};
  CG_DrawTracerBeam(start, end, &le, true);
  const FxBeamList& beams = *FX_GetBeams();
  ASSERT_EQ(size_t(beams.count), 1u);
  EXPECT_FLOAT_EQ(beams.beams[0].width, 3.0f);

  // The camera's landing dip with the shared dvars start-up registered.
  BgTest_SetWeaponIntField(1, WEAPON_FIELD_WEAPON_TYPE, WEAPTYPE_BULLET);
  PlayerState ps{};
  ps.weapon = 1;
  ps.viewHeightTarget = 60;
  ViewBobState camera{};
  camera.ps = &ps;
  camera.landTime = 100;
  camera.time = 200;
  camera.landPitchScale = 2.0f;
  float angles[3];
  BG_CalculateViewBobAngles(&camera, angles);
  EXPECT_FLOAT_EQ(angles[0], 2.0f);
  });
}

}  // namespace
