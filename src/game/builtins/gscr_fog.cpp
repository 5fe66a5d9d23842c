// The fog builtins: each checks its arguments, keeps exponential and
// atmospheric settings in the read-only mirror dvars and sends the client
// one text command. The mirror-only forms write the dvars and send nothing;
// while a saved level is being restored the exponential, water and
// atmospheric forms still write the mirror but send nothing either.
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "core/dvars/dvar.h"
#include "core/math/math_vector.h"
#include "core/text/com_string.h"
#include "game/builtins/gscr_game.h"
#include "game/builtins/gscr_pure_local.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "game/g_public.h"
#include "script/scr_stack.h"

namespace {

using gscr::fail;

// Turns a half distance into an exponential coefficient: at LN2 / 1000 per unit, exp(-coefficient
// * 1000) is one half.
constexpr float LN2 = 0.6931472f;
// Disabled height fog is sent as a coefficient over this distance.
constexpr float NO_HEIGHT_FOG_DISTANCE = 100000.0f;
// Shared by every mirror dvar. Read-only does not stop the Dvar_Set calls below, which are how the
// mirror changes.
constexpr uint32_t MIRROR_FLAGS = DVAR_NO_CONFIG | DVAR_SAVEGAME | DVAR_READ_ONLY;

// Pointers to records the dvar system owns. They are refreshed by bindMirror before each use
// through GScr_SetFog, so don't keep copies of them across calls.
struct FogMirror {
  dvar* color;
  dvar* colorIntensity;
  dvar* startDist;
  dvar* halfDist;
  dvar* maxOpacity;
  dvar* sunEnabled;
  dvar* sunColor;
  dvar* sunColorIntensity;
  dvar* sunDir;
  dvar* sunBeginFadeAngle;
  dvar* sunEndFadeAngle;
  dvar* sunScale;
  dvar* heightEnabled;
  dvar* heightBaseHeight;
  dvar* heightHalfPlaneDistance;
  // Atmospheric fog, in argument order after the enable.
  dvar* atmosEnabled;
  dvar* atmosSunFogColor;
  dvar* atmosHazeColor;
  dvar* atmosHazeStrength;
  dvar* atmosHazeSpread;
  dvar* atmosExtinctionStrength;
  dvar* atmosInScatterStrength;
  dvar* atmosHalfPlaneDistance;
  dvar* atmosStartDistance;
  dvar* atmosDistanceScale;
  dvar* atmosSkyDistance;
  dvar* atmosSkyAngularFalloffEnabled;
  dvar* atmosSkyFalloffStartAngle;
  dvar* atmosSkyFalloffAngleRange;
  dvar* atmosSunDirection;
  dvar* atmosHeightFogEnabled;
  dvar* atmosHeightFogBaseHeight;
  dvar* atmosHeightFogHalfPlaneDistance;
};
FogMirror g_fog;

// The mirror's dvars, registered once at game start with the flags they
// share; the builtins find them by name, so they never hold a record the
// dvar system has since freed.
struct MirrorDvar {
  // Says which FogMirror field the row fills, so one loop can bind dvars of every type.
  dvar* FogMirror::*member;
  const char* name;
  // A lambda without captures, so it fits a plain function pointer while the row keeps its own
  // default and limits.
  dvar* (*registrar)();
};
// Pastes the kind into the name of the register function and passes the default, then the limits,
// then the shared flags. A new mirror dvar needs a FogMirror field and one row below.
#define Q7_FOG_DVAR(field, name, kind, ...) \
  {&FogMirror::field, name, [] { return Dvar_Register##kind(name, __VA_ARGS__, MIRROR_FLAGS); }}
// The largest finite float, used as an upper limit for distances that have no real one.
constexpr float BIG = 3.4028235e38f;
const MirrorDvar MIRROR_DVARS[] = {
    Q7_FOG_DVAR(color, "g_fogColorReadOnly", Color, 1, 0, 0, 1),
    Q7_FOG_DVAR(colorIntensity, "g_fogColorIntensityReadOnly", Float, -8, -8, 23),
    Q7_FOG_DVAR(startDist, "g_fogStartDistReadOnly", Float, 0, 0, BIG),
    Q7_FOG_DVAR(halfDist, "g_fogHalfDistReadOnly", Float, 0.1f, 0, BIG),
    Q7_FOG_DVAR(maxOpacity, "g_fogMaxOpacityReadOnly", Float, 1, 0, 1),
    Q7_FOG_DVAR(sunEnabled, "g_sunFogEnabledReadOnly", Bool, false),
    Q7_FOG_DVAR(sunColor, "g_sunFogColorReadOnly", Color, 1, 0, 0, 1),
    Q7_FOG_DVAR(sunColorIntensity, "g_sunFogColorIntensityReadOnly", Float, -8, -8, 23),
    Q7_FOG_DVAR(sunDir, "g_sunFogDirReadOnly", Vec3, 1, 0, 0, -1, 1),
    Q7_FOG_DVAR(sunBeginFadeAngle, "g_sunFogBeginFadeAngleReadOnly", Float, 0, 0, 180),
    Q7_FOG_DVAR(sunEndFadeAngle, "g_sunFogEndFadeAngleReadOnly", Float, 180, 0, 180),
    Q7_FOG_DVAR(sunScale, "g_sunFogScaleReadOnly", Float, 1, 0, 100),
    Q7_FOG_DVAR(heightEnabled, "g_heightFogEnabledReadOnly", Bool, false),
    Q7_FOG_DVAR(heightBaseHeight, "g_heightFogBaseHeightReadOnly", Float, 0, -10000, 10000),
    Q7_FOG_DVAR(heightHalfPlaneDistance, "g_heightFogHalfPlaneDistanceReadOnly", Float, 1000, 1, 10000),
    Q7_FOG_DVAR(atmosEnabled, "g_atmosFogEnabledReadOnly", Bool, false),
    Q7_FOG_DVAR(atmosSunFogColor, "g_atmosFogSunFogColorReadOnly", ColorVec3, 0.5f, 0.5f, 0.5f, 1),
    Q7_FOG_DVAR(atmosHazeColor, "g_atmosFogHazeColorReadOnly", ColorVec3, 0.5f, 0.5f, 0.5f, 1),
    Q7_FOG_DVAR(atmosHazeStrength, "g_atmosFogHazeStrengthReadOnly", Float, 0.5f, 0, 1),
    Q7_FOG_DVAR(atmosHazeSpread, "g_atmosFogHazeSpreadReadOnly", Float, 0.25f, 0, 1),
    Q7_FOG_DVAR(atmosExtinctionStrength, "g_atmosFogExtinctionStrengthReadOnly", Float, 1, 0, 1),
    Q7_FOG_DVAR(atmosInScatterStrength, "g_atmosFogInScatterStrengthReadOnly", Float, 0, -8, 30),
    Q7_FOG_DVAR(atmosHalfPlaneDistance, "g_atmosFogHalfPlaneDistanceReadOnly", Float, 5000, 1, 300000),
    Q7_FOG_DVAR(atmosStartDistance, "g_atmosFogStartDistanceReadOnly", Float, 0, -1000, 100000),
    Q7_FOG_DVAR(atmosDistanceScale, "g_atmosFogDistanceScaleReadOnly", Float, 1, 0, 10),
    Q7_FOG_DVAR(atmosSkyDistance, "g_atmosFogSkyDistanceReadOnly", Float, 100000, 0, 10000000),
    Q7_FOG_DVAR(atmosSkyAngularFalloffEnabled, "g_atmosFogSkyAngularFalloffEnabledReadOnly", Bool, false),
    Q7_FOG_DVAR(atmosSkyFalloffStartAngle, "g_atmosFogSkyFalloffStartAngleReadOnly", Float, 0, -90, 90),
    Q7_FOG_DVAR(atmosSkyFalloffAngleRange, "g_atmosFogSkyFalloffAngleRangeReadOnly", Float, 90, 0, 720),
    Q7_FOG_DVAR(atmosSunDirection, "g_atmosFogSunDirectionReadOnly", Vec3, 0, 0, 1, -1, 1),
    Q7_FOG_DVAR(atmosHeightFogEnabled, "g_atmosFogHeightFogEnabledReadOnly", Bool, false),
    Q7_FOG_DVAR(atmosHeightFogBaseHeight, "g_atmosFogHeightFogBaseHeightReadOnly", Float, 0, -10000, 10000),
    Q7_FOG_DVAR(atmosHeightFogHalfPlaneDistance, "g_atmosFogHeightFogHalfPlaneDistanceReadOnly", Float, 1000, 1, 10000),
};
#undef Q7_FOG_DVAR

// Binds the mirror to the registered dvars, registering any that are missing.
void bindMirror() {
  for (const MirrorDvar& d : MIRROR_DVARS) {
    dvar* record = Dvar_FindVar(d.name);
    // An existing dvar keeps its value; the registrar, with its default, runs only when the name
    // is not found. Repeated calls therefore do not reset the fog.
    g_fog.*d.member = record ? record : d.registrar();
  }
}

float value(const dvar* d) { return d->current.value; }
bool enabled(const dvar* d) { return d->current.enabled != 0; }

bool restoring() { return G_GetLevel()->startState == G_LEVEL_START_LOADING; }

// Both ends count as inside. NaN fails both comparisons, so callers reject it.
bool inRange(float v, float lo, float hi) { return v >= lo && v <= hi; }

// Which optional groups an exponential or water fog call carries.
struct ExpLayout {
  // The intensities flag adds one argument after the fog colour and, if there is a sun group, one
  // more after the sun colour.
  bool intensities;
  bool sun;
  bool sky;
  bool height;
};

// Works out the layout from the argument count alone, with the transition time counted in. The
// base is 7: two distances, three colour parts, the opacity and the time. Intensity adds 1, a sun
// group 7 (8 with its intensity) and a sky group 3, so 19 is 7 + 1 + 8 + 3. Returns false for a
// count that fits no layout.
bool expLayout(uint32_t n, bool extended, ExpLayout* out) {
  if (extended) {
    // The extended form has intensities, sky and height in both cases: 7 + 1 + 3 + 3 = 14, and a
    // sun makes it 22. The same counts mean other layouts in the plain form, so the flag must be
    // tested first.
    if (n != 14 && n != 22) return false;
    *out = {true, n == 22, true, true};
    return true;
  }
  switch (n) {
    case 7: *out = {false, false, false, false}; return true;
    case 8: *out = {true, false, false, false}; return true;
    case 10:
    // Counts 13, 20 and 22 share the layouts of 10, 17 and 19: the three further arguments are
    // accepted but not read.
    case 13: *out = {false, false, true, false}; return true;
    case 11: *out = {true, false, true, false}; return true;
    case 14: *out = {false, true, false, false}; return true;
    case 16: *out = {true, true, false, false}; return true;
    case 17:
    case 20: *out = {false, true, true, false}; return true;
    case 19:
    case 22: *out = {true, true, true, false}; return true;
    default: return false;
  }
}

// Starts out zeroed in setExpFog, so a group the call leaves out is sent as zeros except where a
// default is set.
struct ExpFog {
  float start, halfway, color[3], intensity, maxOpacity, transition;
  float sunColor[3], sunIntensity, sunDir[3], sunBegin, sunEnd, sunScale;
  float skyIntensity, skyMin, skyMax;
  float heightBase, heightCoefficient;
};

// The last checks, then the command; the mirror stays as written.
void sendExpFog(int32_t clientNum, FogKind kind, const ExpFog& f, bool sun) {
  for (float c : f.color)
    if (!inRange(c, 0.0f, 1.0f)) return void(fail("the fog colour must be in 0..1"));
  // These limits are the same as the domain of the intensity dvars.
  if (!inRange(f.intensity, -8.0f, 23.0f)) return void(fail("the fog colour intensity must be in -8..23"));
  // The negated comparison refuses NaN as well as negative times.
  if (!(f.transition >= 0.0f)) return void(fail("the transition time must not be negative"));
  if (sun) {
    for (float c : f.sunColor)
      if (!inRange(c, 0.0f, 1.0f)) return void(fail("the sun fog colour must be in 0..1"));
    if (!inRange(f.sunIntensity, -8.0f, 23.0f)) return void(fail("the sun colour intensity must be in -8..23"));
    if (!inRange(f.sunBegin, 0.0f, 180.0f) || !inRange(f.sunEnd, 0.0f, 180.0f))
      return void(fail("the sun fade angles must be in 0..180"));
    // Strict, so equal angles fail and the fade has a width above zero.
    if (!(f.sunBegin < f.sunEnd)) return void(fail("the sun fade must begin before it ends"));
    if (!(f.sunScale >= 0.0f)) return void(fail("the sun fog scale must not be negative"));
  }
  // Sits after the checks, so bad arguments still raise their error while a save is loading.
  if (restoring()) return;
  char text[512];
  // Seconds to milliseconds, printed without decimals: 1.5 is sent as 1500.
  const float ms = f.transition * 1000.0f;
  // The 0 or 1 after the time tells whether ten sun values follow: three colour parts, an
  // intensity, three direction parts, two angles and a scale. Sky and height close both forms. The
  // order of the values is the message format, so whatever parses the command must change along
  // with it.
  if (!sun) {
    std::snprintf(text, sizeof(text), "%g %g %g %g %g %g %g %.0f 0 %g %g %g %g %g", f.start, LN2 / f.halfway,
                  f.color[0], f.color[1], f.color[2], f.intensity, f.maxOpacity, ms, f.skyIntensity, f.skyMin,
                  f.skyMax, f.heightBase, f.heightCoefficient);
  } else {
    std::snprintf(text, sizeof(text),
                  "%g %g %g %g %g %g %g %.0f 1 %g %g %g %g %g %g %g %g %g %g %g %g %g %g %g", f.start,
                  LN2 / f.halfway, f.color[0], f.color[1], f.color[2], f.intensity, f.maxOpacity, ms,
                  f.sunColor[0], f.sunColor[1], f.sunColor[2], f.sunIntensity, f.sunDir[0], f.sunDir[1],
                  f.sunDir[2], f.sunBegin, f.sunEnd, f.sunScale, f.skyIntensity, f.skyMin, f.skyMax, f.heightBase,
                  f.heightCoefficient);
  }
  G_SendFogCommand(kind, clientNum, text);
}

// Reads the arguments strictly left to right through arg, so each group must be read in this order
// and skipped when its layout flag is off. Mirror writes are mixed in with the reading: the checks
// before the first write leave the mirror untouched, while a failure in the sky group or in
// sendExpFog leaves it changed.
void setExpFog(int32_t clientNum, FogKind kind, bool mirrorOnly, bool extended) {
  // The mirror-only form has no transition time. Adding one lets both forms share the layout
  // table: 6 arguments there match the layout for 7.
  const uint32_t n = Scr_GetNumParam() + (mirrorOnly ? 1 : 0);
  ExpLayout layout{};
  if (!expLayout(n, extended, &layout)) return void(fail(va("%u is not a fog argument count", n)));
  ExpFog f{};
  uint32_t arg = 0;
  f.start = Scr_GetFloat(arg++);
  // Zero is allowed for the start, but the half distance must be above zero because LN2 is divided
  // by it.
  if (!(f.start >= 0.0f)) return void(fail("startdist must not be negative"));
  f.halfway = Scr_GetFloat(arg++);
  if (!(f.halfway > 0.0f)) return void(fail("halfwaydist must be above 0"));
  for (float& c : f.color) c = Scr_GetFloat(arg++);
  f.intensity = layout.intensities ? Scr_GetFloat(arg++) : 1.0f;
  f.maxOpacity = Scr_GetFloat(arg++);
  if (!inRange(f.maxOpacity, 0.0f, 1.0f)) return void(fail("maxopacity must be in 0..1"));
  f.transition = mirrorOnly ? 0.0f : Scr_GetFloat(arg++);

  // Exponential and water fog replace atmospheric fog, so its enable is cleared in the mirror.
  Dvar_SetBool(g_fog.atmosEnabled, false);
  Dvar_SetColor(g_fog.color, f.color[0], f.color[1], f.color[2], 1.0f);
  Dvar_SetFloat(g_fog.colorIntensity, f.intensity);
  Dvar_SetFloat(g_fog.maxOpacity, f.maxOpacity);
  Dvar_SetFloat(g_fog.startDist, f.start);
  Dvar_SetFloat(g_fog.halfDist, f.halfway);

  if (layout.sun) {
    for (float& c : f.sunColor) c = Scr_GetFloat(arg++);
    f.sunIntensity = layout.intensities ? Scr_GetFloat(arg++) : 1.0f;
    // The sun direction is a single vector argument, unlike the colours, which take three numbers
    // each.
    Scr_GetVector(arg++, f.sunDir);
    f.sunBegin = Scr_GetFloat(arg++);
    f.sunEnd = Scr_GetFloat(arg++);
    f.sunScale = Scr_GetFloat(arg++);
    // Only water fog mirrors its sun: exponential fog leaves the sun mirror.
    if (kind == FOG_KIND_WATER) {
      // Set together with the values below, so a reader of the mirror finds a full sun group
      // whenever the flag is on.
      Dvar_SetBool(g_fog.sunEnabled, true);
      Dvar_SetColor(g_fog.sunColor, f.sunColor[0], f.sunColor[1], f.sunColor[2], 1.0f);
      Dvar_SetFloat(g_fog.sunColorIntensity, f.sunIntensity);
      Dvar_SetVec3(g_fog.sunDir, f.sunDir[0], f.sunDir[1], f.sunDir[2]);
      Dvar_SetFloat(g_fog.sunBeginFadeAngle, f.sunBegin);
      Dvar_SetFloat(g_fog.sunEndFadeAngle, f.sunEnd);
      Dvar_SetFloat(g_fog.sunScale, f.sunScale);
    }
  } else {
    for (int i = 0; i < 3; ++i) f.sunColor[i] = f.color[i];
    f.sunIntensity = f.intensity;
    f.sunScale = 1.0f;
    // Without this, a water fog that has no sun would leave the one from an earlier call enabled.
    if (kind == FOG_KIND_WATER) Dvar_SetBool(g_fog.sunEnabled, false);
  }

  if (layout.sky) {
    f.skyIntensity = Scr_GetFloat(arg++);
    if (!inRange(f.skyIntensity, 0.0f, 1.0f)) return void(fail("skyFogIntensity must be in 0..1"));
    f.skyMin = Scr_GetFloat(arg++);
    if (!inRange(f.skyMin, -90.0f, 180.0f)) return void(fail("skyFogMinAngle must be in -90..180"));
    f.skyMax = Scr_GetFloat(arg++);
    if (!inRange(f.skyMax, -90.0f, 180.0f)) return void(fail("skyFogMaxAngle must be in -90..180"));
  } else {
    // Without a sky group the angles run from 0 to 90 and the intensity stays 0.
    f.skyMax = 90.0f;
  }

  if (layout.height) {
    Dvar_SetBool(g_fog.heightEnabled, Scr_GetInt(arg++) != 0);
    Dvar_SetFloat(g_fog.heightBaseHeight, Scr_GetFloat(arg++));
    Dvar_SetFloat(g_fog.heightHalfPlaneDistance, Scr_GetFloat(arg++));
  } else {
    Dvar_SetBool(g_fog.heightEnabled, false);
  }
  // What is sent is what the mirror now holds, so a height outside a
  // dvar's domain sends the previous value.
  if (enabled(g_fog.heightEnabled)) {
    f.heightBase = value(g_fog.heightBaseHeight);
    // The dvar's lower limit is 1, so this cannot divide by zero. A half distance of 1000 gives
    // about 0.000693.
    f.heightCoefficient = LN2 / value(g_fog.heightHalfPlaneDistance);
  } else {
    // The base height stays 0 and the coefficient becomes about 0.0000069, so the message keeps
    // its shape with height fog off.
    f.heightCoefficient = LN2 / NO_HEIGHT_FOG_DISTANCE;
  }

  // The colour, intensity, time and sun checks live in sendExpFog, so the mirror-only form does
  // not run them.
  if (mirrorOnly) return;
  sendExpFog(clientNum, kind, f, layout.sun);
}

// Both forms take 18 arguments, but the first differs: an enable for the mirror-only form, a
// transition time in seconds for the other. The values go through the mirror first and the command
// is built from what it then holds, so sent and mirrored values agree.
void setAtmosFog(int32_t clientNum, bool mirrorOnly) {
  if (Scr_GetNumParam() != 18) return void(fail("atmospheric fog takes 18 arguments"));
  int32_t ms = 0;
  if (mirrorOnly) {
    Dvar_SetBool(g_fog.atmosEnabled, Scr_GetInt(0) != 0);
  } else {
    Dvar_SetBool(g_fog.atmosEnabled, true);
    // Whole seconds only: 2.5 is 2000 milliseconds.
    const float seconds = Scr_GetFloat(0);
    // Zero, negative and NaN times all become 0, since NaN fails the comparison.
    ms = seconds > 0.0f ? gscr::saturatedInt(std::trunc(seconds)) : 0;
    // Guards the multiplication against overflow: anything above 2147483 seconds is sent as
    // 2147483000 ms.
    ms = ms > INT32_MAX / 1000 ? INT32_MAX / 1000 * 1000 : ms * 1000;
  }
  float v[3];
  Scr_GetVector(1, v);
  Dvar_SetVec3(g_fog.atmosSunFogColor, v[0], v[1], v[2]);
  Scr_GetVector(2, v);
  Dvar_SetVec3(g_fog.atmosHazeColor, v[0], v[1], v[2]);
  Dvar_SetFloat(g_fog.atmosHazeStrength, Scr_GetFloat(3));
  Dvar_SetFloat(g_fog.atmosHazeSpread, Scr_GetFloat(4));
  Dvar_SetFloat(g_fog.atmosExtinctionStrength, Scr_GetFloat(5));
  Dvar_SetFloat(g_fog.atmosInScatterStrength, Scr_GetFloat(6));
  Dvar_SetFloat(g_fog.atmosHalfPlaneDistance, Scr_GetFloat(7));
  Dvar_SetFloat(g_fog.atmosStartDistance, Scr_GetFloat(8));
  Dvar_SetFloat(g_fog.atmosDistanceScale, Scr_GetFloat(9));
  // The sky distance is read as an integer, unlike the other distances here.
  Dvar_SetFloat(g_fog.atmosSkyDistance, static_cast<float>(Scr_GetInt(10)));
  Dvar_SetBool(g_fog.atmosSkyAngularFalloffEnabled, Scr_GetInt(11) != 0);
  Dvar_SetFloat(g_fog.atmosSkyFalloffStartAngle, Scr_GetFloat(12));
  Dvar_SetFloat(g_fog.atmosSkyFalloffAngleRange, Scr_GetFloat(13));
  Scr_GetVector(14, v);
  // Brings each part into the dvar's -1..1 domain: (0, 3, 4) is stored as (0, 0.6, 0.8).
  Vec3Normalize(v);
  Dvar_SetVec3(g_fog.atmosSunDirection, v[0], v[1], v[2]);
  Dvar_SetBool(g_fog.atmosHeightFogEnabled, Scr_GetInt(15) != 0);
  Dvar_SetFloat(g_fog.atmosHeightFogBaseHeight, Scr_GetFloat(16));
  Dvar_SetFloat(g_fog.atmosHeightFogHalfPlaneDistance, Scr_GetFloat(17));
  // Placed after all the mirror writes, so a call during a restore still records its settings.
  if (mirrorOnly || restoring()) return;

  const bool falloff = enabled(g_fog.atmosSkyAngularFalloffEnabled);
  const bool height = enabled(g_fog.atmosHeightFogEnabled);
  // These point into the dvars' own storage, so no dvar may be set between here and the
  // formatting.
  const float* sun = g_fog.atmosSunFogColor->current.vector;
  const float* haze = g_fog.atmosHazeColor->current.vector;
  const float* dir = g_fog.atmosSunDirection->current.vector;
  char text[512];
  std::snprintf(text, sizeof(text),
                "%g %g %.0f %g %g %g %g %g %g %g %g %g %g %g %g %g %g %g %g %g %g %g",
                value(g_fog.atmosStartDistance), LN2 / value(g_fog.atmosHalfPlaneDistance), double(ms), sun[0],
                sun[1], sun[2], haze[0], haze[1], haze[2], value(g_fog.atmosHazeStrength),
                value(g_fog.atmosHazeSpread), value(g_fog.atmosExtinctionStrength),
                value(g_fog.atmosInScatterStrength), value(g_fog.atmosDistanceScale),
                value(g_fog.atmosSkyDistance), falloff ? value(g_fog.atmosSkyFalloffStartAngle) : -90.0f,
                falloff ? value(g_fog.atmosSkyFalloffAngleRange) : 9000.0f, dir[0], dir[1], dir[2],
                height ? value(g_fog.atmosHeightFogBaseHeight) : 0.0f,
                LN2 / (height ? value(g_fog.atmosHeightFogHalfPlaneDistance) : NO_HEIGHT_FOG_DISTANCE));
  G_SendFogCommand(FOG_KIND_ATMOSPHERIC, clientNum, text);
}

// Thermal and night fog go to one player and are never mirrored.
void setOpticsFog(ScrEntRef self, const char* command) {
  const GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  const uint32_t n = Scr_GetNumParam();
  // Colours are vectors here and take one argument each, so the base is 5: time, colour, two
  // distances and opacity. A sun group adds 5 and a sky group 3, while intensities add 1, or 2
  // with a sun. All together that is 5 + 5 + 3 + 2 = 15.
  if (n != 5 && n != 6 && n != 8 && n != 9 && n != 10 && n != 12 && n != 13 && n != 15)
    return void(fail(va("%u is not a %s argument count", n, command)));
  const bool intensities = n == 6 || n == 9 || n == 12 || n == 15;
  const bool sun = n == 10 || n == 12 || n == 13 || n == 15;
  const bool sky = n == 8 || n == 9 || n == 13 || n == 15;
  // As in setExpFog, arg walks the list, so the order of the reads below is the script's argument
  // order.
  uint32_t arg = 0;
  const float transition = Scr_GetFloat(arg++);
  if (!(transition >= 0.0f)) return void(fail("the transition time must not be negative"));
  float color[3];
  Scr_GetVector(arg++, color);
  // Used when the count carries no intensities; the sun intensity has the same default.
  float intensity = 1.0f;
  if (intensities) {
    intensity = Scr_GetFloat(arg++);
    if (!(intensity >= 0.0f)) return void(fail("HDRColorIntensity must not be negative"));
  }
  const float start = Scr_GetFloat(arg++);
  if (!(start >= 0.0f)) return void(fail("startdist must not be negative"));
  const float halfway = Scr_GetFloat(arg++);
  if (!(halfway > 0.0f)) return void(fail("halfwaydist must be above 0"));
  const float maxOpacity = Scr_GetFloat(arg++);
  if (!inRange(maxOpacity, 0.0f, 1.0f)) return void(fail("maxopacity must be in 0..1"));
  float sunColor[3] = {}, sunDir[3] = {}, sunIntensity = 1.0f, sunBegin = 0.0f, sunEnd = 0.0f, sunScale = 0.0f;
  if (sun) {
    Scr_GetVector(arg++, sunColor);
    if (intensities) {
      sunIntensity = Scr_GetFloat(arg++);
      if (!(sunIntensity >= 0.0f)) return void(fail("HDRSunColorIntensity must not be negative"));
    }
    Scr_GetVector(arg++, sunDir);
    sunBegin = Scr_GetFloat(arg++);
    if (!inRange(sunBegin, 0.0f, 180.0f)) return void(fail("sunbeginfadeangle must be in 0..180"));
    sunEnd = Scr_GetFloat(arg++);
    if (!inRange(sunEnd, 0.0f, 180.0f)) return void(fail("sunendfadeangle must be in 0..180"));
    sunScale = Scr_GetFloat(arg++);
    // Limited to 0..1 here, while the sun scale of exponential fog has no upper check.
    if (!inRange(sunScale, 0.0f, 1.0f)) return void(fail("normalfogscale must be in 0..1"));
  }
  // The same defaults as exponential fog without a sky group, sent when the count carries none.
  float skyIntensity = 0.0f, skyMin = 0.0f, skyMax = 90.0f;
  if (sky) {
    skyIntensity = Scr_GetFloat(arg++);
    if (!inRange(skyIntensity, 0.0f, 1.0f)) return void(fail("skyFogIntensity must be in 0..1"));
    skyMin = Scr_GetFloat(arg++);
    if (!inRange(skyMin, -90.0f, 180.0f)) return void(fail("skyFogMinAngle must be in -90..180"));
    skyMax = Scr_GetFloat(arg++);
    if (!inRange(skyMax, -90.0f, 180.0f)) return void(fail("skyFogMaxAngle must be in -90..180"));
  }
  char text[512];
  // The command name leads the text and the time stays in seconds, not milliseconds. The 0 or 1
  // after the opacity tells whether ten sun values come before the three sky values.
  if (!sun) {
    std::snprintf(text, sizeof(text), "%s %f %f %f %f %f %f %f %f 0 %f %f %f", command, transition, color[0],
                  color[1], color[2], intensity, start, LN2 / halfway, maxOpacity, skyIntensity, skyMin, skyMax);
  } else {
    std::snprintf(text, sizeof(text), "%s %f %f %f %f %f %f %f %f 1 %f %f %f %f %f %f %f %f %f %f %f %f %f",
                  command, transition, color[0], color[1], color[2], intensity, start, LN2 / halfway, maxOpacity,
                  sunColor[0], sunColor[1], sunColor[2], sunIntensity, sunDir[0], sunDir[1], sunDir[2], sunBegin,
                  sunEnd, sunScale, skyIntensity, skyMin, skyMax);
  }
  G_SendServerCommand(player->number, text);
}

void clearOpticsFog(ScrEntRef self, const char* command) {
  const GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  if (Scr_GetNumParam() != 0) return void(fail(va("USAGE: <player> %s()", command)));
  // The bare command name is the whole message.
  G_SendServerCommand(player->number, command);
}

// Returns -2 when there is no player, because -1 is what the forms without a player pass on. The
// callers go on only with 0 or more, so a bad player does not turn into a call for -1.
int32_t clientOf(ScrEntRef self) {
  const GameEntity* player = GetPlayerEntity(self);
  return player ? static_cast<int32_t>(player->number) : -2;
}

}  // namespace

// Run at game start so the dvars exist before any script sets fog.
void G_RegisterFogDvars() { bindMirror(); }

// Every fog setter comes through here. Binding again on each call is what keeps the pointers in
// g_fog current. The extended flag has no effect on atmospheric fog.
void GScr_SetFog(int32_t clientNum, const char*, FogKind kind, bool mirrorOnly, bool extended) {
  bindMirror();
  if (kind == FOG_KIND_ATMOSPHERIC) setAtmosFog(clientNum, mirrorOnly);
  else setExpFog(clientNum, kind, mirrorOnly, extended);
}

void GScr_SetExpFog(ScrEntRef, uint32_t) { GScr_SetFog(-1, "SetExpFog", FOG_KIND_EXPONENTIAL, false, false); }
void GScr_SetExpFogExt(ScrEntRef, uint32_t) { GScr_SetFog(-1, "SetExpFogExt", FOG_KIND_EXPONENTIAL, false, true); }
// The forms with DvarsOnly in their name differ in the mirrorOnly flag; they take one argument
// fewer, as there is no transition time.
void GScr_SetExpFogDvarsOnly(ScrEntRef, uint32_t) {
  GScr_SetFog(-1, "SetExpFogDvarsOnly", FOG_KIND_EXPONENTIAL, true, false);
}
void GScr_SetExpFogExtDvarsOnly(ScrEntRef, uint32_t) {
  GScr_SetFog(-1, "SetExpFogExtDvarsOnly", FOG_KIND_EXPONENTIAL, true, true);
}
void GScr_PlayerSetExpFog(ScrEntRef self, uint32_t) {
  const int32_t client = clientOf(self);
  if (client >= 0) GScr_SetFog(client, "PlayerSetExpFog", FOG_KIND_EXPONENTIAL, false, false);
}
void GScr_PlayerSetExpFogExt(ScrEntRef self, uint32_t) {
  const int32_t client = clientOf(self);
  if (client >= 0) GScr_SetFog(client, "PlayerSetExpFogExt", FOG_KIND_EXPONENTIAL, false, true);
}
void GScr_PlayerSetWaterFog(ScrEntRef self, uint32_t) {
  const int32_t client = clientOf(self);
  if (client >= 0) GScr_SetFog(client, "PlayerSetWaterFog", FOG_KIND_WATER, false, false);
}
void GScr_SetAtmosFog(ScrEntRef, uint32_t) { GScr_SetFog(-1, "SetAtmosFog", FOG_KIND_ATMOSPHERIC, false, false); }
// Unlike the exponential pair, this takes the same number of arguments as its sending form.
void GScr_SetAtmosFogDvarsOnly(ScrEntRef, uint32_t) {
  GScr_SetFog(-1, "SetAtmosFogDvarsOnly", FOG_KIND_ATMOSPHERIC, true, false);
}
void GScr_PlayerSetAtmosFog(ScrEntRef self, uint32_t) {
  const int32_t client = clientOf(self);
  if (client >= 0) GScr_SetFog(client, "playersetatmosfog", FOG_KIND_ATMOSPHERIC, false, false);
}

// Sends a lone number under the exponential kind and leaves the mirror as it is.
void GScr_SendFogTime(ScrEntRef, uint32_t) {
  if (Scr_GetNumParam() != 1) return void(fail("USAGE: SendFogTime( <time> )"));
  // Rounds to the nearest millisecond, so 2.5 seconds is 2500 here, where atmospheric fog drops
  // the fraction.
  const int32_t ms = gscr::saturatedInt(std::floor(Scr_GetFloat(0) * 1000.0f + 0.5f));
  G_SendFogCommand(FOG_KIND_EXPONENTIAL, -1, va("%d", ms));
}

// Thermal and night fog share one argument format and differ only in the command name that leads
// the message.
void GScr_SetThermalFog(ScrEntRef self, uint32_t) { setOpticsFog(self, "thermalfog"); }
void GScr_SetNightFog(ScrEntRef self, uint32_t) { setOpticsFog(self, "nightfog"); }
void GScr_ClearThermalFog(ScrEntRef self, uint32_t) { clearOpticsFog(self, "clearthermalfog"); }
void GScr_ClearNightFog(ScrEntRef self, uint32_t) { clearOpticsFog(self, "clearnightfog"); }
