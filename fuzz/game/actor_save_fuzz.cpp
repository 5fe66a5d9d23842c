// Input: the logical bytes of a memory file holding one actor record as a
// level save writes it (slot number, record through the field list, the
// dog's record). A good seed is the save of a fresh actor of our rig.
//
// The record is either loaded into its slot with every value the state
// machine indexes with in range (stack levels, state ids, queue count and
// kinds, species) and its links resolved, or refused through the engine's
// recoverable error as corrupt data with its slot free and the count
// unchanged; never a crash or an overrun.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/memory/memfile.h"
#include "fuzz_engine.h"
#include "fuzz_save.h"
#include "game/ai/actor.h"
#include "game/ai/actor_state.h"
#include "game/g_entity.h"
#include "script/scr_const_strings.h"
#include "script/scr_stringlist.h"

namespace {

bool validState(int32_t s) { return s > AI_STATE_NONE && s < AI_STATE_COUNT; }

void checkLoaded(const Actor* a) {
  if (!a || !a->inUse || Actor_GetInUseCount() != 1) std::abort();
  if (a->species < 0 || a->species >= AI_SPECIES_COUNT) std::abort();
  if (a->stateLevel >= uint32_t(ACTOR_STATE_STACK_SIZE) || a->simulatedStateLevel >= uint32_t(ACTOR_STATE_STACK_SIZE))
    std::abort();
  if (a->transitionCount > uint32_t(ACTOR_MAX_TRANSITIONS)) std::abort();
  for (uint32_t l = 0; l <= a->stateLevel; ++l)
    if (!validState(a->stateStack[l])) std::abort();
  for (uint32_t l = 0; l <= a->simulatedStateLevel; ++l)
    if (!validState(a->simulatedStateStack[l])) std::abort();
  for (const ActorWeaponDrop& d : a->weaponDrops)
    if (d.state != WEAPON_DROP_FREE) std::abort();
  if (a->dogInfo && a->species != AI_SPECIES_DOG) std::abort();
  if (a->ent && G_GetEntity(a->ent->number) != a->ent) std::abort();
  for (ScrString s : {a->name, a->weapon, a->anim_pose})
    if (s && !ScrString_GetText(s)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = false;
  if (!started) {
    FuzzEngine_Start();
    ScrString_Init();
    Scr_MakeConstStrings();
    G_InitEntities();
    Actor_RegisterDvars();
    started = true;
  }
  Actor_ClearSlots();
  std::vector<uint8_t> file = FuzzSave_Image(data, size);
  try {
    MemFile f;
    MemFile_InitForReading(&f, file.size(), file.data(), false);
    const Actor* a = Actor_Load(&f);
    MemFile_MoveToSegment(&f, -1);
    checkLoaded(a);
    // The loaded record's queue runs without leaving its arrays.
    Actor_ProcessTransitions(const_cast<Actor*>(a));
  } catch (const ComErrorUnwind& e) {
    const std::string text = Com_GetErrorText();
    Com_ResetErrorState();
    MemFile_Reset();
    const bool corrupt = text.rfind("Actor_Load: corrupt actor data", 0) == 0 || text.rfind("ReadField:", 0) == 0 ||
                         text == "Trying to read corrupted file" || text == "MENU_SAVEDATA_CORRUPTED";
    if (e.code != ERR_DROP || !corrupt) std::abort();
    if (Actor_GetInUseCount() != 0) std::abort();
  }
  Actor_ShutdownLevel();
  return 0;
}
