// Shell shock.
#include "bgame/bg_shock.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "bgame/bg_dvars.h"
#include "bgame/bg_player_state.h"
#include "core/com_assets.h"
#include "core/memory/scratch_stack.h"
#include "core/text/com_string.h"

// Turns a named shock file into dvar values, and the dvar values into a ShockParams record.
// BG_LoadShockFile reads the text and sets the dvars; BG_SetShockParamsFromDvars then copies the
// screen, view kick, look and movement settings out of them, with times in milliseconds. The dvars
// are one shared staging area, so a record has to be taken before another file is loaded.
// BG_RegisterShockDvars must run before that copy, which reads straight through the dvar pointers.
// Finished records live in a fixed table reached through BG_GetShockParams, which the movement
// test also uses.
ShockDvars shock_dvars;

namespace {

ShockDvars& d = shock_dvars;
constexpr uint32_t F = BG_SHOCK_DVAR_FLAGS;

// A name's position is the integer that ends up in ShockParams::screenType, so reordering the
// names changes what stored values mean. The null ends the list.
constexpr const char* SCREEN_TYPE_NAMES[] = {"blurred", "flashed", "none", nullptr};

// Each row ties a dvar's name, default and limits to the pointer that receives it. The limits
// matter later: the conversion to ShockParams clamps some times again but relies on the range here
// for others.
constexpr BgDvarDef SHOCK_DVARS[] = {
    BG_DvarString("bg_shock_soundLoop", "shellshock_loop", F, &d.bg_shock_soundLoop),
    BG_DvarString("bg_shock_soundLoopSilent", "shellshock_loop_silent", F, &d.bg_shock_soundLoopSilent),
    BG_DvarString("bg_shock_soundEnd", "shellshock_end", F, &d.bg_shock_soundEnd),
    BG_DvarString("bg_shock_soundEndAbort", "shellshock_end_abort", F, &d.bg_shock_soundEndAbort),
    BG_DvarEnum("bg_shock_screenType", SCREEN_TYPE_NAMES, 0, F, &d.bg_shock_screenType),
    BG_DvarFloat("bg_shock_screenBlurBlendTime", 0.4f, 0.0f, 10.0f, F, &d.bg_shock_screenBlurBlendTime),
    BG_DvarFloat("bg_shock_screenBlurBlendFadeTime", 1.0f, 0.0f, 1000.0f, F, &d.bg_shock_screenBlurBlendFadeTime),
    BG_DvarFloat("bg_shock_screenFlashWhiteFadeTime", 0.0f, 0.0f, 1000.0f, F, &d.bg_shock_screenFlashWhiteFadeTime),
    BG_DvarFloat("bg_shock_screenFlashShotFadeTime", 0.0f, 0.0f, 1000.0f, F, &d.bg_shock_screenFlashShotFadeTime),
    BG_DvarFloat("bg_shock_viewKickPeriod", 0.75f, 0.0f, 1000.0f, F, &d.bg_shock_viewKickPeriod),
    BG_DvarFloat("bg_shock_viewKickRadius", 0.05f, 0.0f, 1.0f, F, &d.bg_shock_viewKickRadius),
    BG_DvarFloat("bg_shock_viewKickFadeTime", 3.0f, 0.0f, 1000.0f, F, &d.bg_shock_viewKickFadeTime),
    BG_DvarBool("bg_shock_sound", true, F, &d.bg_shock_sound),
    BG_DvarFloat("bg_shock_soundFadeInTime", 0.25f, 0.0f, 1000.0f, F, &d.bg_shock_soundFadeInTime),
    BG_DvarFloat("bg_shock_soundFadeOutTime", 2.5f, 0.0f, 1000.0f, F, &d.bg_shock_soundFadeOutTime),
    BG_DvarFloat("bg_shock_soundLoopFadeTime", 1.5f, 0.0f, 1000.0f, F, &d.bg_shock_soundLoopFadeTime),
    BG_DvarFloat("bg_shock_soundLoopEndDelay", -3.0f, -10.0f, 1000.0f, F, &d.bg_shock_soundLoopEndDelay),
    BG_DvarString("bg_shock_soundRoomType", "default", F, &d.bg_shock_soundRoomType),
    BG_DvarFloat("bg_shock_soundDryLevel", 1.0f, 0.0f, 1.0f, F, &d.bg_shock_soundDryLevel),
    BG_DvarFloat("bg_shock_soundWetLevel", 0.5f, 0.0f, 1.0f, F, &d.bg_shock_soundWetLevel),
    BG_DvarFloat("bg_shock_soundModEndDelay", 2.0f, -1000.0f, 1000.0f, F, &d.bg_shock_soundModEndDelay),
    BG_DvarString("bg_shock_soundSubmix", "", F, &d.bg_shock_soundSubmix),
    BG_DvarBool("bg_shock_lookControl", true, F, &d.bg_shock_lookControl),
    BG_DvarFloat("bg_shock_lookControl_maxpitchspeed", 90.0f, 0.0f, BG_FLT_MAX, F,
                 &d.bg_shock_lookControl_maxpitchspeed),
    BG_DvarFloat("bg_shock_lookControl_maxyawspeed", 90.0f, 0.0f, BG_FLT_MAX, F, &d.bg_shock_lookControl_maxyawspeed),
    BG_DvarFloat("bg_shock_lookControl_mousesensitivityscale", 0.5f, 0.0f, 2.0f, F,
                 &d.bg_shock_lookControl_mousesensitivityscale),
    BG_DvarFloat("bg_shock_lookControl_fadeTime", 2.0f, 0.001f, 1000.0f, F, &d.bg_shock_lookControl_fadeTime),
    BG_DvarBool("bg_shock_movement", true, F, &d.bg_shock_movement),
};

// The keys of a shock file, in the order they are listed.
constexpr const char* SHOCK_KEYS[] = {
    "bg_shock_screenType",
    "bg_shock_screenBlurBlendTime",
    "bg_shock_screenBlurBlendFadeTime",
    "bg_shock_screenFlashWhiteFadeTime",
    "bg_shock_screenFlashShotFadeTime",
    "bg_shock_viewKickPeriod",
    "bg_shock_viewKickRadius",
    "bg_shock_viewKickFadeTime",
    "bg_shock_soundLoop",
    "bg_shock_soundLoopSilent",
    "bg_shock_soundEnd",
    "bg_shock_soundEndAbort",
    "bg_shock_sound",
    "bg_shock_soundFadeInTime",
    "bg_shock_soundFadeOutTime",
    "bg_shock_soundLoopFadeTime",
    "bg_shock_soundLoopEndDelay",
    "bg_shock_soundRoomType",
    "bg_shock_soundDryLevel",
    "bg_shock_soundWetLevel",
    "bg_shock_soundModEndDelay",
    "bg_shock_soundSubmix",
    "bg_shock_lookControl",
    "bg_shock_lookControl_maxpitchspeed",
    "bg_shock_lookControl_maxyawspeed",
    "bg_shock_lookControl_mousesensitivityscale",
    "bg_shock_lookControl_fadeTime",
    "bg_shock_movement",
};
// Ties both tables to the same count, so a dvar added to one alone fails to build. The names
// themselves are not compared, and a key must be spelled as in SHOCK_DVARS.
static_assert(std::size(SHOCK_KEYS) == SHOCK_KEY_COUNT);
static_assert(std::size(SHOCK_DVARS) == SHOCK_KEY_COUNT);

// Shortest time a fade or blend may take, in seconds.
constexpr float SHOCK_MIN_TIME = 0.001f;

// Static storage, so pointers handed out by BG_GetShockParams stay valid for the whole run.
ShockParams shockParams[SHOCK_PARAMS_COUNT];

// Rounds to the nearest millisecond, so 0.25 becomes 250 and 0.0004 becomes 0. The largest limit
// in the table, 1000 seconds, gives 1000000 and fits easily.
int32_t toMs(float seconds) { return static_cast<int32_t>(std::floor(seconds * 1000.0f + 0.5f)); }

// Gives the scratch block back on every way out, the error's included.
class ScratchBlock {
 public:
  explicit ScratchBlock(uint64_t size) { ScratchStack_Alloc(&block_, size); }
  ~ScratchBlock() { ScratchStack_Free(&block_); }
  // A copy would give the same scratch block back twice.
  ScratchBlock(const ScratchBlock&) = delete;
  ScratchBlock& operator=(const ScratchBlock&) = delete;
  // The pointer is good only while this object lives.
  char* get() const { return static_cast<char*>(ScratchStack_GetPtr(&block_)); }

 private:
  ScratchStackBlock block_{};
};

bool readRawFile(const char* path, char* buffer) {
  const ComAssetHooks& hooks = Com_GetAssetHooks();
  // An uninstalled hook counts as an unreadable file. The buffer must hold SHOCK_FILE_BUFFER_SIZE
  // bytes, since that size is what the hook is told.
  return hooks.readRawFile && hooks.readRawFile(path, buffer, SHOCK_FILE_BUFFER_SIZE) != nullptr;
}

}  // namespace

void BG_RegisterShockDvars() { BG_RegisterDvarTable(SHOCK_DVARS); }

bool BG_LoadShockFile(const char* name) {
  // Declared first so that the text outlives the parse at the end, and is released on each return
  // path.
  ScratchBlock block(SHOCK_FILE_BUFFER_SIZE);
  char* text = block.get();
  char path[SHOCK_PATH_SIZE];
  // A null name is treated as an empty one. A path too long for the buffer is not tried in cut-off
  // form; it goes to the default file instead.
  const bool fits = Com_sprintf(path, sizeof(path), "shock/%s.shock", name ? name : "") >= 0;
  if (!fits || !readRawFile(path, text)) {
    // Overwrites path as well, so the parser is given the name of the file whose text it really
    // receives.
    I_strncpyz(path, SHOCK_DEFAULT_FILE, sizeof(path));
    // With neither file readable the function gives up before touching the dvars, which keep their
    // earlier values.
    if (!readRawFile(path, text)) return false;
  }
  // The default file stands in only for a file that can't be read; when the parser reports
  // failure, that result goes straight to the caller.
  return Dvar_LoadDvarsFromBuffer(SHOCK_KEYS, SHOCK_KEY_COUNT, text, path);
}

void BG_SetShockParamsFromDvars(ShockParams* p) {
  *p = ShockParams{};
  // The lower bound of 0.001 seconds turns a configured 0 into 1 ms, so this time is never stored
  // as 0.
  p->blurBlendFadeTime = toMs(std::max(SHOCK_MIN_TIME, d.bg_shock_screenBlurBlendFadeTime->current.value));
  p->blurBlendTime = toMs(std::max(SHOCK_MIN_TIME, d.bg_shock_screenBlurBlendTime->current.value));
  // The two flash fades have no lower bound, and 0, their default, is stored as 0.
  p->flashWhiteFadeTime = toMs(d.bg_shock_screenFlashWhiteFadeTime->current.value);
  p->flashShotFadeTime = toMs(d.bg_shock_screenFlashShotFadeTime->current.value);
  p->screenType = d.bg_shock_screenType->current.integer;
  p->viewKickFadeTime = toMs(std::max(SHOCK_MIN_TIME, d.bg_shock_viewKickFadeTime->current.value));
  // Periods per millisecond: the default of 0.75 seconds gives 0.001 / 0.75, about 0.00133, so one
  // period completes in 750 ms. The lower bound prevents a division by zero and caps the rate at
  // 1.
  p->viewKickRate = 0.001f / std::max(SHOCK_MIN_TIME, d.bg_shock_viewKickPeriod->current.value);
  p->viewKickRadius = d.bg_shock_viewKickRadius->current.value;
  p->lookControl = d.bg_shock_lookControl->current.enabled;
  // Needs no clamp here because the dvar's own minimum is 0.001 seconds, which rounds to 1 ms.
  p->lookControlFadeTime = toMs(d.bg_shock_lookControl_fadeTime->current.value);
  p->lookControlSensitivityScale = d.bg_shock_lookControl_mousesensitivityscale->current.value;
  p->lookControlMaxPitchSpeed = d.bg_shock_lookControl_maxpitchspeed->current.value;
  p->lookControlMaxYawSpeed = d.bg_shock_lookControl_maxyawspeed->current.value;
  p->movement = d.bg_shock_movement->current.enabled;
}

ShockParams* BG_GetShockParams(int32_t index) {
  // An index below 0 or past the end gets row 0, so the result is never null. Writing through a
  // pointer got with a bad index therefore changes row 0.
  return &shockParams[index >= 0 && index < SHOCK_PARAMS_COUNT ? index : 0];
}

// Reads the flag bg_shock_movement left in the record of the player's shockIndex; an index out of
// range answers for row 0.
bool BG_ShockSlowsMovement(const PlayerState* ps) { return BG_GetShockParams(ps->shockIndex)->movement != 0; }
