// The fog, vision and light server commands.
#include "cgame/cg_fogcmds.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "cgame/cg_fogsets.h"
#include "cgame/cg_lightsets.h"
#include "cgame/cg_nightvision.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_vision.h"
#include "cgame/cg_zoneart.h"
#include "cgame/hud/cg_colorlut.h"
#include "cgame/hud/cg_lightset_slots.h"
#include "core/commands/cmd.h"
#include "renderer/r_public.h"

namespace {

// Carries out the fog, vision, lightset and colour table server commands for one local client.
// CG_FogVisionServerCommand picks a handler by the command word, and the handlers read numbers by
// argument position, so they must run while that command is still the tokenized one. Fog commands
// fill a GfxFogBlock, whose words hold floats, packed colours or integer flags, and pass it to a
// renderer fog slot or to the night and thermal overrides. CG_ServerFogCommand also keeps its fade
// times in the client's ZoneArtState, where CG_IsScriptFogActive finds the active flag.
int32_t argInt(int32_t i) {
  const long long v = std::strtoll(Cmd_Argv(i), nullptr, 10);
  // Clamped rather than cut to 32 bits: "3000000000" reads as 2147483647, not as a negative
  // number.
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
}
float argFloat(int32_t i) { return float(std::strtod(Cmd_Argv(i), nullptr)); }

// A client without a game state counts as being at time 0.
int32_t clientTime(int32_t lc) {
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  return cgs ? cgs->time : 0;
}

// Turns a VisionFogSet field into its word index in GfxFogBlock::values, so the fields named this
// way share one layout between the set and the block.
#define WORD(field) CG_FogWordOf(offsetof(VisionFogSet, field))

void setFloat(GfxFogBlock* b, int32_t word, float v) { b->values[word] = v; }
// A flag is stored as the integer 0 or 1 in its word, not as the float 1.0, so it must not go
// through setFloat.
void setFlag(GfxFogBlock* b, int32_t word, bool on) { CG_SetFogBlockWord(b, word, on ? 1u : 0u); }
void setVec(GfxFogBlock* b, int32_t word, int32_t firstArg) {
  for (int32_t k = 0; k < 3; ++k) b->values[word + k] = argFloat(firstArg + k);
}
// Three colour arguments go into one word as bytes, with alpha at full.
void packArgs(GfxFogBlock* b, int32_t word, int32_t firstArg) {
  CG_SetFogBlockWord(b, word, CG_PackFogColor(argFloat(firstArg), argFloat(firstArg + 1), argFloat(firstArg + 2), 1.0f));
}

// "nightfog" and "thermalfog": intensities are present only with 12 or 22
// arguments after the word.
void parseOverrideFog(GfxFogBlock* b, float* seconds, bool thermal) {
  *b = GfxFogBlock{};
  // The count tells the four layouts apart: 11 arguments without sun or 20 with it, and 12 or 22
  // once the intensities are added (one for the fog colour, one more for the sun colour).
  const int32_t n = Cmd_Argc() - 1;
  const bool intensities = n == 12 || n == 22;
  *seconds = argFloat(1);
  packArgs(b, FOG_WORD_COLOR, 2);
  // From here p is the last argument already used, so the next one is p + 1. Any field added to
  // the layout has to move p as well, or all later fields shift.
  int32_t p = 4;
  if (intensities) {
    setFloat(b, WORD(hdrColorIntensity), argFloat(5));
    p = 5;
  } else {
    setFloat(b, WORD(hdrColorIntensity), -8.0f);
  }
  setFloat(b, WORD(startDist), argFloat(p + 1));
  p += 1;
  setFloat(b, FOG_WORD_DENSITY, argFloat(p + 1));
  setFloat(b, WORD(maxOpacity), argFloat(p + 2));
  // With intensities the sun flag is argument 9, without them argument 8.
  const bool sun = argInt(p + 3) != 0;
  setFlag(b, WORD(sunFogEnabled), sun);
  p += 3;
  if (sun) {
    packArgs(b, FOG_WORD_SUN_COLOR, p + 1);
    if (intensities) {
      setFloat(b, WORD(hdrSunColorIntensity), argFloat(p + 4));
      p += 4;
    } else {
      setFloat(b, WORD(hdrSunColorIntensity), -8.0f);
      p += 3;
    }
    // The sun block ends at p + 6: direction in three arguments, two fade angles, then the scale.
    // With intensities p is 13 here and becomes 19, which leaves 20 to 22 for the sky.
    setVec(b, WORD(sunDir), p + 1);
    setFloat(b, WORD(sunBeginFadeAngle), argFloat(p + 4));
    setFloat(b, WORD(sunEndFadeAngle), argFloat(p + 5));
    setFloat(b, WORD(normalFogScale), argFloat(p + 6));
    p += 6;
  } else {
    // Without sun the two kinds differ: night fog gets opaque black at intensity -8, thermal fog
    // gets black with zero alpha at intensity 1.
    CG_SetFogBlockWord(b, FOG_WORD_SUN_COLOR, CG_PackFogColor(0.0f, 0.0f, 0.0f, thermal ? 0.0f : 1.0f));
    setFloat(b, WORD(hdrSunColorIntensity), thermal ? 1.0f : -8.0f);
    for (int32_t k = 0; k < 3; ++k) setFloat(b, WORD(sunDir) + k, 0.0f);
    setFloat(b, WORD(sunBeginFadeAngle), 0.0f);
    setFloat(b, WORD(sunEndFadeAngle), 0.0f);
    setFloat(b, WORD(normalFogScale), 0.0f);
  }
  setFloat(b, WORD(skyFogIntensity), argFloat(p + 1));
  setFloat(b, WORD(skyFogMinAngle), argFloat(p + 2));
  setFloat(b, WORD(skyFogMaxAngle), argFloat(p + 3));
  setFloat(b, WORD(heightFogBaseHeight), 0.0f);
  setFloat(b, FOG_WORD_HEIGHT_DENSITY, 100000.0f);
}

void wfog(int32_t lc) {
  GfxFogBlock block = GfxFogBlock{};
  // Starts from the fog now in the slot, so the atmospheric fields, which this form does not
  // carry, keep their values.
  if (const GfxFogBlock* current = R_GetFogSlot(lc, R_FOG_SLOT_UNDERWATER)) block = *current;
  int32_t ms = 0;
  // The parsed time is not used: the block is set without a blend. A command without argument 2
  // leaves the slot as it was.
  if (CG_ParseFogArgs(&block, &ms)) R_SetFogSlot(lc, &block, R_FOG_SLOT_UNDERWATER);
}

// "a" selects by name, "b" sets an override and "c" goes back to the base set. The last two also
// clear the noted selection by passing null. Another letter does nothing.
void lightset(int32_t lc) {
  const char* letter = Cmd_Argv(1);
  if (std::strcmp(letter, "a") == 0) {
    CG_SelectLightsetByName(lc, Cmd_Argv(2));
  } else if (std::strcmp(letter, "b") == 0) {
    CG_UseOverrideLightSet(lc, Cmd_Argv(2), argInt(3));
    CG_NoteLightsetSelected(lc, nullptr);
  } else if (std::strcmp(letter, "c") == 0) {
    CG_UseBaseLightSet(lc, argInt(2));
    CG_NoteLightsetSelected(lc, nullptr);
  }
}

// Here the number comes before the name, the reverse of the "b" form of lightset.
void clut(int32_t lc) {
  const char* letter = Cmd_Argv(1);
  if (std::strcmp(letter, "a") == 0)
    CG_SetBaseColorLUT(lc, Cmd_Argv(3), argInt(2));
  else if (std::strcmp(letter, "b") == 0)
    CG_SetOverrideColorLUT(lc, Cmd_Argv(3), argInt(2));
  else if (std::strcmp(letter, "c") == 0)
    CG_UseBaseColorLUT(lc, argInt(2));
}

// Pairs a command word with the vision slot it drives; these words share one argument form, a name
// and a number.
struct SlotWord {
  const char* word;
  int32_t slot;
};
constexpr SlotWord SLOT_WORDS[] = {
    {"visionset_night", VISION_SLOT_NIGHT},   {"visionset_missilecam", VISION_SLOT_MISSILE_CAMERA},
    {"visionset_thermal", VISION_SLOT_THERMAL}, {"visionset_pain", VISION_SLOT_PAIN},
    {"visionset_water", VISION_SLOT_WATER},   {"visionset_overdrive", VISION_SLOT_OVERDRIVE},
};

}  // namespace

bool CG_ParseFogArgs(GfxFogBlock* b, int32_t* ms) {
  // Written before the check below, so the block's start distance changes even when the result is
  // false. Callers here work on a copy and drop it in that case.
  setFloat(b, WORD(startDist), argFloat(1));
  if (Cmd_Argc() <= 2 || !Cmd_Argv(2)[0]) return false;
  // The layout follows the command's own word, so "fog" and "wfog" share this branch.
  if (std::strcmp(Cmd_Argv(0), "atmosfog") != 0) {
    setFlag(b, WORD(atmosFogEnabled), false);
    setFloat(b, FOG_WORD_DENSITY, argFloat(2));
    packArgs(b, FOG_WORD_COLOR, 3);
    setFloat(b, WORD(hdrColorIntensity), argFloat(6));
    setFloat(b, WORD(maxOpacity), argFloat(7));
    *ms = argInt(8);
    const bool sun = argInt(9) != 0;
    setFlag(b, WORD(sunFogEnabled), sun);
    // k is the last argument used before the sky fields: 9 without sun, so they start at 10, and
    // 19 with sun, so they start at 20.
    int32_t k = 9;
    if (sun) {
      packArgs(b, FOG_WORD_SUN_COLOR, 10);
      setFloat(b, WORD(hdrSunColorIntensity), argFloat(13));
      setVec(b, WORD(sunDir), 14);
      setFloat(b, WORD(sunBeginFadeAngle), argFloat(17));
      setFloat(b, WORD(sunEndFadeAngle), argFloat(18));
      setFloat(b, WORD(normalFogScale), argFloat(19));
      k = 19;
    } else {
      // Without sun the sun colour and intensity repeat those of the fog, and the colour must
      // already be packed above for this copy to work.
      CG_SetFogBlockWord(b, FOG_WORD_SUN_COLOR, CG_FogBlockWord(b, FOG_WORD_COLOR));
      setFloat(b, WORD(hdrSunColorIntensity), b->values[WORD(hdrColorIntensity)]);
      for (int32_t i = 0; i < 3; ++i) setFloat(b, WORD(sunDir) + i, 0.0f);
      setFloat(b, WORD(sunBeginFadeAngle), 0.0f);
      setFloat(b, WORD(sunEndFadeAngle), 0.0f);
      setFloat(b, WORD(normalFogScale), 1.0f);
    }
    setFloat(b, WORD(skyFogIntensity), argFloat(k + 1));
    setFloat(b, WORD(skyFogMinAngle), argFloat(k + 2));
    setFloat(b, WORD(skyFogMaxAngle), argFloat(k + 3));
    setFloat(b, WORD(heightFogBaseHeight), argFloat(k + 4));
    setFloat(b, FOG_WORD_HEIGHT_DENSITY, argFloat(k + 5));
    return true;
  }
  setFlag(b, WORD(atmosFogEnabled), true);
  // Argument 1 was already stored as the plain start distance; this form stores it a second time
  // for the atmospheric fog.
  setFloat(b, WORD(atmosFogStartDistance), argFloat(1));
  setFloat(b, FOG_WORD_ATMOS_DENSITY, argFloat(2));
  *ms = argInt(3);
  packArgs(b, FOG_WORD_ATMOS_SUN_COLOR, 4);
  packArgs(b, FOG_WORD_HAZE_COLOR, 7);
  setFloat(b, WORD(atmosFogHazeStrength), argFloat(10));
  setFloat(b, WORD(atmosFogHazeSpread), argFloat(11));
  setFloat(b, WORD(atmosFogExtinctionStrength), argFloat(12));
  setFloat(b, WORD(atmosFogInScatterStrength), argFloat(13));
  setFloat(b, WORD(atmosFogDistanceScale), argFloat(14));
  setFloat(b, WORD(atmosFogSkyDistance), argFloat(15));
  setFloat(b, WORD(atmosFogSkyFalloffStartAngle), argFloat(16));
  setFloat(b, WORD(atmosFogSkyFalloffAngleRange), argFloat(17));
  float dir[3] = {argFloat(18), argFloat(19), argFloat(20)};
  const float len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
  // A zero direction stays zero instead of being divided by its length.
  if (len > 0.0f)
    for (float& x : dir) x /= len;
  for (int32_t i = 0; i < 3; ++i) setFloat(b, WORD(atmosFogSunDirection) + i, dir[i]);
  setFloat(b, WORD(atmosFogHeightFogBaseHeight), argFloat(21));
  setFloat(b, FOG_WORD_ATMOS_HEIGHT_DENSITY, argFloat(22));
  return true;
}

void CG_ServerFogCommand(int32_t lc) {
  ZoneArtState* st = CG_GetZoneArtState(lc);
  if (!st) return;
  const int32_t now = clientTime(lc);
  GfxFogBlock block = GfxFogBlock{};
  // The current override fog is the base, so a "fog" command keeps the atmospheric values and
  // "atmosfog" keeps the plain ones.
  if (const GfxFogBlock* current = R_GetFogSlot(lc, R_FOG_SLOT_OVERRIDE)) block = *current;
  int32_t ms = 0;
  if (!CG_ParseFogArgs(&block, &ms)) {
    // A fade-out of the script fog over argument 1's ms.
    st->scriptFogActive = 0;
    st->atmosFogStart = now;
    st->atmosFogEnd = int32_t(int64_t(now) + argInt(1));
    return;
  }
  R_SetFogSlot(lc, &block, R_FOG_SLOT_OVERRIDE);
  // Fog that is already on just blends to the new values; the fade times stay untouched.
  if (st->scriptFogActive) {
    R_BlendFogSlot(lc, R_FOG_SLOT_OVERRIDE, now, ms);
    return;
  }
  st->scriptFogActive = 1;
  // The fade-out has not finished. f is the share of the fog still left: a fade from 1000 to 3000
  // gives 0.75 at time 1500.
  if (st->atmosFogEnd > now) {
    const double span = double(st->atmosFogEnd) - double(st->atmosFogStart);
    const double f = span > 0.0 ? 1.0 - (double(now) - double(st->atmosFogStart)) / span : 0.0;
    // At f = 1 the fade-out has only just begun, and the formula below would divide by zero.
    if (f == 1.0) {
      R_BlendFogSlot(lc, R_FOG_SLOT_OVERRIDE, now, ms);
      return;
    }
    // The fog comes back from where the fade-out had reached.
    const double end = double(now) + ms;
    // Solves (now - start) / (end - start) = f for start, so the fade-in begins at the share
    // already reached. With now 1500, ms 1000 and f 0.75, end is 2500 and start is -1500: 3000 /
    // 4000 = 0.75.
    const double start = std::floor((end * f - now) / (f - 1.0) + 0.5);
    st->atmosFogEnd = int32_t(end);
    st->atmosFogStart = int32_t(start);
    R_BlendFogSlot(lc, R_FOG_SLOT_OVERRIDE, now, ms);
    return;
  }
  // No fade-out is running, so the time goes into the fade times and the slot blend gets 0.
  st->atmosFogStart = now;
  st->atmosFogEnd = int32_t(int64_t(now) + ms);
  R_BlendFogSlot(lc, R_FOG_SLOT_OVERRIDE, now, 0);
}

bool CG_IsScriptFogActive(int32_t lc) {
  const ZoneArtState* st = CG_GetZoneArtState(lc);
  return st && st->scriptFogActive;
}

// True means the word belongs to this group, not that its command had an effect.
bool CG_FogVisionServerCommand(int32_t lc, const char* word) {
  if (!word) return false;
  auto is = [&](const char* w) { return std::strcmp(word, w) == 0; };
  if (is("fog") || is("atmosfog")) {
    CG_ServerFogCommand(lc);
  } else if (is("wfog")) {
    wfog(lc);
  } else if (is("nightfog") || is("thermalfog")) {
    // Left unset here because parseOverrideFog clears the block before it fills it.
    GfxFogBlock block;
    float seconds = 0.0f;
    const bool thermal = is("thermalfog");
    parseOverrideFog(&block, &seconds, thermal);
    if (thermal)
      CG_SetThermalFog(lc, seconds, &block);
    else
      CG_SetNightFog(lc, seconds, &block);
  } else if (is("clearnightfog")) {
    CG_ClearNightFog(lc);
  } else if (is("clearthermalfog")) {
    CG_ClearThermalFog(lc);
  } else if (is("visionset_stage")) {
    CG_SetVisionStage(lc, argInt(1), argInt(2));
  } else if (is("visionset_script")) {
    CG_VisionScriptCommand(lc, Cmd_Argv(1), argInt(2));
  } else if (is("visionset_script_slerp")) {
    // The slerp share arrives in ten-thousandths: 2500 becomes 0.25.
    CG_VisionScriptSlerpCommand(lc, Cmd_Argv(1), Cmd_Argv(2), float(argInt(3)) / 10000.0f);
  } else if (is("lightset")) {
    lightset(lc);
  } else if (is("clut")) {
    clut(lc);
  } else if (is("setvsovrd")) {
    // Needs exactly two arguments; with another count the command is still claimed but does
    // nothing.
    if (Cmd_Argc() == 3) CG_SetScriptFogZone(lc, Cmd_Argv(1), argFloat(2));
  } else {
    for (const SlotWord& s : SLOT_WORDS) {
      if (!is(s.word)) continue;
      CG_VisionSlotCommand(lc, s.slot, Cmd_Argv(1), argInt(2));
      return true;
    }
    return false;
  }
  return true;
}
