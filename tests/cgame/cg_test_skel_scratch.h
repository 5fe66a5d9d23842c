// A skeleton scratch the client-game tests hand the client game in place of
// the client's: one block, a frame stamp, an allocation count and a switch
// that exhausts it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "cgame/cg_tags.h"
#include "script/scr_stringlist.h"

struct CgTestSkelScratch {
  alignas(16) uint8_t block[1 << 16];
  uint32_t used = 0;
  uint32_t stamp = 1;
  int32_t allocations = 0;
  bool exhausted = false;

  static CgTestSkelScratch& get() {
    static CgTestSkelScratch scratch;
    return scratch;
  }
  // Installs a fresh scratch (frame stamp 1).
  static void install() {
    get() = CgTestSkelScratch{};
    static const CgSkelHooks hooks{.timeStamp = [] { return get().stamp; },
                                   .alloc = [](uint32_t size) -> void* {
                                     CgTestSkelScratch& s = get();
                                     const uint32_t rounded = (size + 15u) & ~15u;
                                     if (s.exhausted || s.used + rounded > sizeof(s.block)) return nullptr;
                                     ++s.allocations;
                                     void* p = s.block + s.used;
                                     s.used += rounded;
                                     return p;
                                   },
                                   // The tests' frames keep the stamp they set.
                                   .advanceFrame = nullptr};
    CG_SetSkelHooks(&hooks);
  }
  static void remove() { CG_SetSkelHooks(nullptr); }
  // The next frame: a new stamp and the block used from its start.
  static void nextFrame() {
    CgTestSkelScratch& s = get();
    ++s.stamp;
    s.used = 0;
    s.allocations = 0;
  }
};

// A fixture over client models of the test's own: canonical strings (unless
// something already holds them), fresh skeletal objects and the scratch.
class CgSkeletonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ownStrings = !ScrString_IsInitialized();
    if (ownStrings) ScrString_Init();
    DObjInit();
    Com_InitDObjs();
    CgTestSkelScratch::install();
  }
  void TearDown() override {
    CgTestSkelScratch::remove();
    if (ownStrings) ScrString_Shutdown();
  }
  bool ownStrings = false;
};
