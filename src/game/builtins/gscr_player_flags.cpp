// Player methods over the player's scripted view-model animation, single
// bits of the player's flag words, and two small client commands.
#include <cstdint>
#include <cstdio>

#include "bgame/bg_player_state.h"
#include "bgame/bg_scripted_anims.h"
#include "core/text/com_string.h"
#include "game/builtins/gscr_pure_local.h"
#include "game/builtins/gscr_world.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "script/scr_stack.h"

using gscr::fail;

namespace {

// The usage text and the error message of GScr_SetDigitalDistort spell out 100 as well, so a
// change here has to be made there too.
constexpr float DISTORT_AMOUNT_MAX = 100.0f;

// The word is taken by reference, so the player's own flags change. For a word of 0xB and bits
// 0x6, on gives 0xF and off gives 0x9; bits outside the mask keep their state.
void setBits(uint32_t& word, uint32_t bits, bool on) {
  if (on)
    word |= bits;
  else
    word &= ~bits;
}

// Bit and direction are fixed at compile time, so the builtins made from this template read no
// script arguments.
template <uint32_t BIT, bool ON>
void thirdWordBit(ScrEntRef self) {
  GameEntity* ent = GetPlayerEntity(self);
  if (ent) setBits(ent->client->flags3, BIT, ON);
}

// The animation argument 0 names (a number, or a name the registered
// animations are searched for); -1 after a script error.
int32_t animArg() {
  int32_t index;
  if (Scr_GetType(0) == VAR_STRING || Scr_GetType(0) == VAR_ISTRING) {
    const char* name = Scr_GetString(0);
    if (!name) return -1;
    index = BG_GetScriptedAnimIndex(name);
  } else {
    index = Scr_GetInt(0);
  }
  // Index 0 is accepted without being registered; any other index must be in range and registered.
  // The range is tested first, so BG_IsScriptedAnimValid is never asked about an index outside it.
  if (index < 0 || index >= SCRIPTED_VIEWMODEL_ANIM_COUNT || (index != 0 && !BG_IsScriptedAnimValid(index))) {
    fail(va("scripted view-model animation %d is not valid", index));
    return -1;
  }
  return index;
}

}  // namespace

void GScr_PlayScriptedViewmodelAnim(ScrEntRef self, uint32_t) {
  GameEntity* ent = GetPlayerEntity(self);
  if (!ent) return;
  const int32_t index = animArg();
  // A negative index means that animArg has already raised the script error. Zero is a valid
  // choice and goes on.
  if (index < 0) return;
  BG_SetScriptedViewmodelAnim(&ent->client->ps, index);
}

void GScr_SetNextScriptedViewmodelAnim(ScrEntRef self, uint32_t) {
  GameEntity* ent = GetPlayerEntity(self);
  if (!ent) return;
  const int32_t index = animArg();
  if (index < 0) return;
  // The index is only stored here, whereas GScr_PlayScriptedViewmodelAnim applies it to the player
  // state. The narrowing relies on SCRIPTED_VIEWMODEL_ANIM_COUNT being at most 256.
  ent->client->scriptedAnimNext = static_cast<uint8_t>(index);
}

void GScr_SetScriptedViewmodelAnimFraction(ScrEntRef self, uint32_t) {
  GameEntity* ent = GetPlayerEntity(self);
  if (!ent) return;
  const float fraction = Scr_GetFloat(0);
  // The negated range test also refuses a NaN, since both comparisons are false for it.
  if (!(fraction >= 0.0f && fraction <= 1.0f)) {
    fail("SetScriptedViewmodelAnimFraction: the fraction must lie in 0 to 1");
    return;
  }
  if (!BG_SetScriptedViewmodelAnimProgress(&ent->client->ps, fraction))
    fail("SetScriptedViewmodelAnimFraction: no scripted view-model animation plays");
}

void GScr_SetPlayerFlagBit5(ScrEntRef self, uint32_t) { thirdWordBit<PF3_BIT5, true>(self); }
void GScr_ClearPlayerFlagBit5(ScrEntRef self, uint32_t) { thirdWordBit<PF3_BIT5, false>(self); }
void GScr_SetPlayerFlagBit3(ScrEntRef self, uint32_t) { thirdWordBit<PF3_BIT3, true>(self); }
void GScr_ClearPlayerFlagBit3(ScrEntRef self, uint32_t) { thirdWordBit<PF3_BIT3, false>(self); }
void GScr_SetPlayerFlagBit4(ScrEntRef self, uint32_t) { thirdWordBit<PF3_BIT4, true>(self); }

void GScr_SetPlayerFlagBits10And11(ScrEntRef self, uint32_t) {
  GameEntity* ent = GetPlayerEntity(self);
  if (!ent) return;
  uint32_t& word = ent->client->flags3;
  if (Scr_GetInt(0)) {
    word |= PF3_BIT10;
    // Bit 11 can be turned on only together with bit 10. Arguments (1) and (1, 0) set bit 10 and
    // leave bit 11 as it was; a first argument of 0 clears both.
    if (Scr_GetNumParam() > 1 && Scr_GetInt(1)) word |= PF3_BIT11;
  } else {
    word &= ~(PF3_BIT10 | PF3_BIT11);
  }
}

void GScr_SetPlayerFlagBit13Off(ScrEntRef self, uint32_t) {
  GameEntity* ent = GetPlayerEntity(self);
  if (!ent) return;
  if (!gscr::countIs(1, "USAGE: <player> SetPlayerFlagBit13Off( <off> )")) return;
  // The argument is inverted: 1 clears the bit and 0 sets it.
  setBits(ent->client->flags3, PF3_BIT13, Scr_GetInt(0) == 0);
}

void GScr_SetWeaponFlagBit29(ScrEntRef self, uint32_t) {
  GameEntity* ent = GetPlayerEntity(self);
  if (ent) setBits(ent->client->ps.weaponFlags, WF_TIMERS_FROZEN, Scr_GetInt(0) != 0);
}

void GScr_SetMovementFlagBit21(ScrEntRef self, uint32_t) {
  GameEntity* ent = GetPlayerEntity(self);
  if (ent) setBits(ent->client->ps.pmFlags, PMF_MECH, Scr_GetInt(0) != 0);
}

void GScr_ResetShellShock(ScrEntRef self, uint32_t) {
  GameEntity* ent = GetPlayerEntity(self);
  if (!ent) return;
  if (!gscr::countIs(0, "USAGE: <player> ResetShellShock()")) return;
  PlayerState& ps = ent->client->ps;
  // Flag, start time and both durations are reset together, so code that looks at just one of them
  // also finds the shock ended.
  ps.pmFlags &= ~PMF_SHELLSHOCK;
  ps.shockStartTime = 0;
  ps.shockDuration[0] = 0;
  ps.shockDuration[1] = 0;
}

void GScr_SetDigitalDistort(ScrEntRef self, uint32_t) {
  GameEntity* ent = GetPlayerEntity(self);
  if (!ent) return;
  if (!gscr::countIs(2, "USAGE: <player> SetDigitalDistort( <intensity 0-1>, <amount 0-100> )")) return;
  const float intensity = Scr_GetFloat(0);
  const float amount = Scr_GetFloat(1);
  if (!(intensity >= 0.0f && intensity <= 1.0f)) {
    fail("SetDigitalDistort: the intensity must lie in 0 to 1");
    return;
  }
  if (!(amount >= 0.0f && amount <= DISTORT_AMOUNT_MAX)) {
    fail("SetDigitalDistort: the amount must lie in 0 to 100");
    return;
  }
  char text[64];
  // With %f an intensity of 0.5 and an amount of 25 give "digitaldistort 0.500000 25.000000". The
  // range checks above also bound the length of the text, which stays well inside the buffer.
  std::snprintf(text, sizeof(text), "digitaldistort %f %f", intensity, amount);
  G_SendServerCommand(ent->number, text);
}

void GScr_EnablePortalGroup(ScrEntRef self, uint32_t) {
  GameEntity* ent = GetEntity(self);
  if (!ent) {
    // Only a reference of class 0 gets the error; one of another class ends the call without a
    // message from here.
    if (Scr_EntRefClass(self) == 0) fail("no such entity");
    return;
  }
  if (!gscr::countIs(1, "USAGE: <entity> EnablePortalGroup( <on> )")) return;
  char text[64];
  std::snprintf(text, sizeof(text), "enablepg %i %i", static_cast<int32_t>(ent->targetname), Scr_GetInt(0));
  // The target -1 sends the command to all clients. The entity is identified in it by the number
  // of its targetname string, not by the text.
  G_SendServerCommand(-1, text);
}
