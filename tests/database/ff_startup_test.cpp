// The fast-file loader in the engine as its own start-up leaves it: a zone
// written by the writer loads, and "exec" runs a configuration script the
// zone carries as a raw file.
#include <gtest/gtest.h>

#include "core/commands/cmd.h"
#include "q7sp/startup.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "core/text/com_parse.h"
#include "database/db_file.h"
#include "database/db_lookup.h"
#include "ff_zone.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_hardware.h"
#include "platform/win/sys_threads.h"
#include "q7sp/test_engine.h"

namespace {

TEST(FFStartup, AZoneLoadedAfterStartUpServesItsConfigScripts) {
  TestInstallFolder install;
  TestConsoleInput console;
  TestStartEngine();

  FFZone zone("wired");
  zone.addRawFile("wired.cfg", "set ff_wired 1\n");
  FFWriteOptions o;
  o.compression = FFCompression::BLOCKS_LZ4;
  const std::vector<uint8_t> bytes = zone.write(o);
  XZoneFile file{};
  file.fd = -1;
  file.memory = bytes.data();
  file.memoryLength = bytes.size();
  std::snprintf(file.name, sizeof(file.name), "wired");
  const uint16_t index = DB_LoadZoneFile(&file, DB_ZONE_LEVEL);
  ASSERT_NE(index, 0);
  EXPECT_TRUE(DB_AssetExists(ASSET_TYPE_RAWFILE, "wired.cfg"));

  Cbuf_AddText(0, "exec wired\n");
  Cbuf_Execute(0, 0);
  ASSERT_NE(Dvar_FindVar("ff_wired"), nullptr);
  EXPECT_STREQ(Dvar_GetStringByName("ff_wired"), "1");
  DB_UnloadZoneFile(index);
  ShimClock_UninstallVirtual();
}

}  // namespace
