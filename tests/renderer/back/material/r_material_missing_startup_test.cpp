// Start-up refuses content that lacks a built-in material: the install's
// content is the built-in one with "shadowclear" left out, and Com_Init
// ends the process with the missing name (threads).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/error.h"
#include "platform/shim/win32/process.h"
#include "platform/win/sys_messages.h"
#include "q7sp/test_engine.h"
#include "support/test_paths.h"

namespace {

TEST(MaterialsInEngine, ContentWithoutShadowclearStopsTheStart) {
  TestInstallFolder install;
  TestConsoleInput console;
  // The content writer's own output, whole but for the one material.
  const std::string write = Q7Test_TreeDir() + "/tools/mkcontent/q7_mkcontent '" + install.path().string() +
                            "' --leave-out-material shadowclear";
  ASSERT_EQ(std::system(write.c_str()), 0) << write;
  Sys_SetUnattended();
  ShimProcess_SetExitThrows(true);
  EXPECT_THROW(TestStartEngine(), ShimProcessExit);
  ShimProcess_SetExitThrows(false);
  EXPECT_STREQ(Sys_GetFatalMessage(), "Error during initialization:\nCould not find material 'shadowclear'\n");
}

}  // namespace
