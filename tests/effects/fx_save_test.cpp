// The effect system in a save game, on the main thread: the pools come back
// region by region with definitions rebound by name, pending requests are
// effects in the save, spark fountains are simulated again, physics
// elements are made again (and a changed physics flag is fatal), effects
// without a definition are reclaimed, and saves that do not fit the pools
// are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/dvars/dvar.h"
#include "core/memory/memfile.h"
#include "effects/fx_defs.h"
#include "effects/fx_dvars.h"
#include "effects/fx_frame.h"
#include "effects/fx_physics_hooks.h"
#include "effects/fx_public.h"
#include "effects/fx_system.h"
#include "platform/shim/win32/process.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"
#include "renderer/front/r_warnings.h"
#include "script/scr_stringlist.h"
#include "support/expect_error.h"

namespace {

// The loaded definitions: what the database would list and find.
std::vector<const FxEffectDef*> g_loaded;
// findDef hands this out for a name that is not loaded, so an effect bound to it shows that its
// definition was not found.
FxEffectDef g_missing{};
// Never returns null: the first match by name in g_loaded, or g_missing when there is none.
const FxEffectDef* findDef(const char* name) {
  for (const FxEffectDef* d : g_loaded)
    if (std::strcmp(d->name, name) == 0) return d;
  return &g_missing;
}
// Definitions outside g_loaded, such as unlisted, are not reported, which is how a save comes to
// hold an effect with no entry in its definition table.
void enumerateDefs(void (*fn)(const FxEffectDef*, void*), void* argument) {
  for (const FxEffectDef* d : g_loaded) fn(d, argument);
}
const FxEffectDefSource SOURCE{findDef, enumerateDefs};

// The physics world: an object's description is its handle and 28 words.
struct PhysCalls {
  int32_t loads = 0;
  int32_t restoreCollisions = 0;
  // Starts at 500 so that a remade object differs from the 42 that physicsElem() stores before the
  // save.
  uint64_t nextHandle = 500;
} g_phys;
// The 232 bytes are the 8-byte handle and 28 words of 8 bytes, here left zero.
void objSave(int32_t, uint64_t handle, MemFile* file) {
  uint8_t bytes[232] = {};
  std::memcpy(bytes, &handle, 8);
  MemFile_WriteData(file, sizeof(bytes), bytes);
}
// Must read the same 232 bytes that objSave wrote, or whatever follows in the stream would be
// misread. The old handle is ignored and a new one is given out, 500 first.
uint64_t objLoad(int32_t, MemFile* file) {
  uint8_t bytes[232];
  MemFile_ReadData(file, sizeof(bytes), bytes);
  ++g_phys.loads;
  return g_phys.nextHandle++;
}
void objSetModelCollision(const XModel*, int32_t, uint64_t, int32_t flag) { g_phys.restoreCollisions += flag == 1; }
void objDestroy(int32_t, uint64_t) {}

// Runs a full save into a 16 MiB buffer and returns only the bytes used. f.size is read after the
// call with -1, once the last segment is done.
std::vector<uint8_t> saveEffects() {
  std::vector<uint8_t> buffer(1 << 24);
  MemFile f;
  MemFile_InitForWriting(&f, buffer.size(), buffer.data(), true, false);
  FX_SaveSystem(0, &f);
  MemFile_StartSegment(&f, -1);
  buffer.resize(f.size);
  return buffer;
}

// Takes its own copy of the bytes, since the reader wants a writable buffer and the caller's save
// is const.
void restoreEffects(std::vector<uint8_t> bytes) {
  MemFile f;
  MemFile_InitForReading(&f, bytes.size(), bytes.data(), false);
  // A refused save leaves FX_RestoreSystem by an exception, as process exit throws here; the
  // destructor resets the memory file on that path as well as on return.
  struct End {
    ~End() { MemFile_Reset(); }
  } end;
  FX_RestoreSystem(0, &f);
  MemFile_MoveToSegment(&f, -1);
}

class EffectsSave : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    Sys_SetUnattended();
    ShimProcess_SetExitThrows(true);
    if (!ScrString_IsInitialized()) ScrString_Init();
  }
  static void TearDownTestSuite() { ShimProcess_SetExitThrows(false); }
  void SetUp() override {
    Dvar_Init();
    FX_RegisterDvars();
    FX_ResetWarningCounts();
    R_ClearWarningTimes();
    FX_SetEffectDefSource(&SOURCE);
    FxPhysicsHooks hooks{};
    hooks.objSave = objSave;
    hooks.objLoad = objLoad;
    hooks.objSetModelCollision = objSetModelCollision;
    hooks.objDestroy = objDestroy;
    FX_SetPhysicsHooks(&hooks);
    g_phys = PhysCalls{};
    FX_InitSystem(0);
    system = FX_GetSystem(0);
    for (FxEffectDef* d : {&smoke, &debris, &unlisted}) std::memset(d, 0, sizeof(*d));
    g_missing = FxEffectDef{};
    g_missing.name = "vfx/code/missing_fx_vizu";
    smoke.name = "smoke";
    debris.name = "debris";
    unlisted.name = "unlisted";
    std::memset(elemDefs, 0, sizeof(elemDefs));
    // debris has one one-shot model element simulated by physics, while smoke has no element
    // definitions.
    elemDefs[0].elemType = FX_ELEM_TYPE_MODEL;
    elemDefs[0].flags = FX_ELEM_USE_MODEL_PHYSICS;
    elemDefs[0].visualCount = 1;
    elemDefs[0].visual.model = reinterpret_cast<XModel*>(&modelStandIn);
    debris.elemDefs = elemDefs;
    debris.elemDefCountOneShot = 1;
    g_loaded = {&smoke, &debris};
  }
  void TearDown() override {
    // The system goes down while the hooks are still set, as elements may still hold physics
    // objects.
    FX_ShutdownSystem(0);
    FX_SetPhysicsHooks(nullptr);
    FX_SetEffectDefSource(nullptr);
    Dvar_Shutdown();
    fxDvars = FxDvars{};
  }
  // Returns null when no effect can be allocated. The effect is set up before it is published, so
  // that a half-filled one is not taken for active.
  FxEffect* start(const FxEffectDef* d, int32_t msec = 100) {
    FxEffect* effect = FX_AllocEffect(system);
    if (!effect) return nullptr;
    FX_SetupNewEffect(system, effect, d, msec, nullptr, 7);
    FX_PublishNewEffects(system);
    return effect;
  }
  // A physics model element in list 1.
  FxElem* physicsElem(FxEffect* effect) {
    const uint32_t handle = FX_AllocElem(system, effect, 1, 0, 100);
    FxElem* elem = FX_ElemFromHandle(system, handle);
    elem->physObject = 42;
    return elem;
  }
  FxSystem* system = nullptr;
  FxEffectDef smoke{}, debris{}, unlisted{};
  FxElemDef elemDefs[1];
  uint64_t modelStandIn = 0;
};

TEST_F(EffectsSave, TwentyEffectsComeBackRegionByRegionWithTheirDefinitions) {
  for (int32_t i = 0; i < 20; ++i) {
    // Alternating definitions put the binding by name to the test: even numbers are debris, odd
    // ones smoke.
    FxEffect* e = start(i % 2 ? &smoke : &debris, 100 + i);
    ASSERT_NE(e, nullptr);
    e->frameNow.origin[0] = float(i * 10);
    FX_AllocElem(system, e, 0, 0, 100 + i);
  }
  FxSystemBuffers* buffers = FX_GetSystemBuffers(0);
  // Byte copies of the pools, taken before the save, because FX_InitSystem and the restore both
  // work on the live pools in place.
  const std::vector<uint8_t> effects(reinterpret_cast<uint8_t*>(buffers->effects),
                                     reinterpret_cast<uint8_t*>(buffers->effects) + sizeof(buffers->effects));
  const std::vector<uint8_t> elems(reinterpret_cast<uint8_t*>(buffers->elems),
                                   reinterpret_cast<uint8_t*>(buffers->elems) + sizeof(buffers->elems));
  const std::vector<uint8_t> next(reinterpret_cast<uint8_t*>(buffers->elemNext),
                                  reinterpret_cast<uint8_t*>(buffers->elemNext) + sizeof(buffers->elemNext));
  const int32_t msecNow = system->msecNow = 4321;
  const std::vector<uint8_t> save = saveEffects();
  FX_InitSystem(0);
  // Shows that the pools were emptied, so the 20 effects below can come only from the save.
  ASSERT_EQ(FX_LiveEffectCount(system), 0);
  restoreEffects(save);
  EXPECT_EQ(FX_LiveEffectCount(system), 20);
  EXPECT_EQ(system->msecNow, msecNow);
  // Effects hold definition pointers, so equal bytes also mean that def points at the same address
  // as before.
  EXPECT_EQ(std::memcmp(buffers->effects, effects.data(), effects.size()), 0) << "the same definitions bound again";
  EXPECT_EQ(std::memcmp(buffers->elems, elems.data(), elems.size()), 0) << "physics objects aside, none here";
  EXPECT_EQ(std::memcmp(buffers->elemNext, next.data(), next.size()), 0);
  EXPECT_EQ(system->effects, buffers->effects) << "pool pointers are this process's";
  EXPECT_EQ(system->lockWord, &FX_GetFrameData(0)->lockWord.value);
}

TEST_F(EffectsSave, PendingRequestsAreEffectsInTheSave) {
  const float origin[3] = {1, 2, 3};
  const float axis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  smoke.msecLoopingLife = 1000;  // lives on without elements
  // These calls only queue requests; the effects are created when saveEffects() runs.
  for (int32_t i = 0; i < 3; ++i) FX_PlayOrientedEffect(0, &smoke, 100, origin, axis);
  const std::vector<uint8_t> save = saveEffects();
  EXPECT_EQ(FX_LiveEffectCount(system), 3) << "created by the save's flush";
  EXPECT_EQ(FX_PopPendingRequest(system), nullptr) << "the save flushed them";
  FX_InitSystem(0);
  restoreEffects(save);
  EXPECT_EQ(FX_LiveEffectCount(system), 3);
  EXPECT_EQ(FX_PopPendingRequest(system), nullptr);
}

TEST_F(EffectsSave, SparkFountainsAreSimulatedAgainWithoutTheirBlocks) {
  FxEffect* e = start(&smoke);
  const uint32_t state = FX_AllocSparkFountainState(system, 2);
  ASSERT_NE(state, FX_HANDLE_NONE);
  e->firstSparkFountainState = state;
  FxSystemBuffers* buffers = FX_GetSystemBuffers(0);
  buffers->sparkFountainStates[state].simulated = 1;
  const uint32_t links[2] = {buffers->sparkFountainBlocks[10].nextFree, buffers->sparkFountainBlocks[200].nextFree};
  const std::vector<uint8_t> save = saveEffects();
  // Marks the blocks after the save. What the save holds is written back over the 0xAB, and what
  // it does not hold keeps that value. FX_InitSystem is left out here, as it could disturb the
  // marks.
  std::memset(buffers->sparkFountainBlocks, 0xAB, sizeof(buffers->sparkFountainBlocks));
  restoreEffects(save);
  EXPECT_EQ(buffers->sparkFountainStates[state].simulated, 0) << "its particles are simulated again";
  EXPECT_EQ(buffers->sparkFountainBlocks[10].nextFree, links[0]);
  EXPECT_EQ(buffers->sparkFountainBlocks[200].nextFree, links[1]);
  // Skips nextFree, the first four bytes of a block, which the restore does write.
  const uint8_t* rest = reinterpret_cast<const uint8_t*>(&buffers->sparkFountainBlocks[10]) + 4;
  EXPECT_EQ(rest[0], 0xAB) << "the particles are not in the save";
}

TEST_F(EffectsSave, PhysicsElementsAreMadeAgainAndAChangedFlagIsFatal) {
  struct Case {
    const char* what;
    bool physicsAtSave;
    bool physicsAtLoad;
    const char* fatal;  // null: loads
  } cases[] = {
      {"unchanged", true, true, nullptr},
      {"lost its physics flag", true, false, "changed an effect to not use physics"},
      {"gained its physics flag", false, true, "changed an effect to use physics"},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh system, as a fatal restore can stop part way.
    FX_InitSystem(0);
    g_phys = PhysCalls{};
    elemDefs[0].flags = c.physicsAtSave ? FX_ELEM_USE_MODEL_PHYSICS : 0;
    FxEffect* e = start(&debris);
    FxElem* elem = physicsElem(e);
    const std::vector<uint8_t> save = saveEffects();
    // Only the definition changes between save and load; the saved bytes still describe the
    // element as it was.
    elemDefs[0].flags = c.physicsAtLoad ? FX_ELEM_USE_MODEL_PHYSICS : 0;
    if (!c.fatal) {
      restoreEffects(save);
      EXPECT_EQ(g_phys.loads, 1) << c.what;
      EXPECT_EQ(g_phys.restoreCollisions, 1) << c.what << ": the model's collision, flag 1";
      // elem is still valid because the restore refills the same pool slot; its 42 has become 500.
      EXPECT_EQ(elem->physObject, 500u) << c.what << ": the new world's object";
    } else {
      const std::string text = ExpectFatalError([&] { restoreEffects(save); });
      EXPECT_NE(text.find(c.fatal), std::string::npos) << c.what << ": " << text;
      MemFile_Reset();
    }
  }
}

TEST_F(EffectsSave, EffectsWithoutADefinitionAreReclaimedAndUnloadedOnesTakeTheDefault) {
  FxEffect* kept = start(&smoke);
  FxEffect* orphan = start(&unlisted);
  FX_AllocElem(system, orphan, 0, 0, 100);
  FX_AllocElem(system, orphan, 0, 0, 100);
  FxEffect* unloaded = start(&debris);
  // Compared after the restore: freeing the orphan's two elements moves the head of the free list.
  const uint32_t freeBefore = system->firstFreeElem;
  const std::vector<uint8_t> save = saveEffects();
  // The debris definition is unloaded before the load.
  g_loaded = {&smoke};
  restoreEffects(save);
  EXPECT_EQ(FX_LiveEffectCount(system), 2) << "the effect with no definition in the table is gone";
  EXPECT_EQ(kept->def, &smoke);
  // debris was listed at save time, so its name is in the table but no longer found, and findDef
  // gives g_missing. The orphan has no table entry and is dropped instead.
  EXPECT_EQ(unloaded->def, &g_missing);
  EXPECT_NE(system->firstFreeElem, freeBefore) << "its elements went back to the pool";
  (void)orphan;
}

TEST_F(EffectsSave, ABusyLockAndStateOutsideThePoolsAreRefused) {
  start(&smoke);
  const std::vector<uint8_t> good = saveEffects();
  // A ticket taken and never served.
  FX_TakeTicket(system->lockWord);
  EXPECT_EQ(ExpectFatalError([&] { restoreEffects(good); }), "Invalid save file");
  MemFile_Reset();
  // The second case needs a new system, since the taken ticket would bring the first refusal
  // again.
  FX_InitSystem(0);
  // A ring entry that is no effect's handle.
  start(&smoke);
  // Saving accepts the bad entry; the refusal comes from the restore.
  system->effectRing[5] = 5;
  const std::vector<uint8_t> bad = saveEffects();
  FX_InitSystem(0);
  EXPECT_NE(ExpectFatalError([&] { restoreEffects(bad); }).find("SAVEGAME_BAD"), std::string::npos);
  MemFile_Reset();
}

}  // namespace
