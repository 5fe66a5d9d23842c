// Numbered renderer warnings, each rate-limited on its own: once raised, a
// warning stays quiet for "r_warningRepeatDelay" seconds, counted in
// renderer frames at the frame rate measured when it was raised.
#include "renderer/front/r_warnings.h"

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "core/com_clock.h"
#include "core/dvars/dvar.h"
#include "core/print.h"
#include "renderer/front/r_dvars.h"
#include "renderer/r_public.h"

namespace {

// Several pool limits are printed with the expressions that define them, so
// that a warning names the constant to raise.
const char* const WARNING_FORMATS[R_WARNING_COUNT] = {
    "entity buffer exceeded - not drawing model\n",
    "too many existing models (more than %i)\n",
    "too many existing dobj (more than %i)\n",
    "too many existing brushes (more than %i)\n",
    "too many per client existing models (more than %i)\n",
    "too many existing special models (more than %i)\n",
    "model light cache alloc failed - not drawing model\n",
    "too many scene entities (more than %i)\n",
    "R_MAX_SKINNED_CACHE_VERTICES((1024 * 512)) exceeded - not drawing surface\n",
    "MAX_SCENE_SURFS_SIZE(( 1 << ( 16 + 2 ) )) exceeded - not drawing surface\n",
    "max surface buffer exceeded\n",
    "Portal plane buffer full - flushing\n",
    "GFX_PARTICLE_CLOUD_LIMIT(256) exceeded - not drawing particle cloud\n",
    "MAX_ADDED_DLIGHTS(32) exceeded.\n",
    "MAX_ADDED_SPOTLIGHTS(2) exceeded.\n",
    "Max dynamic light static models (%i) potentially exceeded\n",
    "Too much model lighting used - not drawing static model\n",
    "Too many visible static models (more than %i) - not drawing static model for scene view type %s\n",
    "Too many visible static model materials - not drawing static model\n",
    "Too many visible static model delayed materials - not drawing static model\n",
    "GFX_MAX_SMODEL_PER_CACHE_CELL(4096) exceeded - static model will not cast a shadow\n",
    "Max mark static models collided (%i) potentially exceeded\n",
    "Max mark world brush (%i) exceeded\n",
    "Surf list is full - not drawing geometry\n",
    "Surf list (%i) is full - not drawing geometry - omni light (%g,%g,%g)\n",
    "Surf list (%i) is full - not drawing geometry - spot light (%g,%g,%g)\n",
    "MAX_DRAWSURFS(16384) exceeded - not drawing geometry\n",
    "GFX_CODE_EMISSIVE_SURF_LIMIT((( 2048 * 8 ) / 2)) exceeded - not drawing code mesh\n",
    "GFX_CODE_TRANS_SURF_LIMIT((640 + (( 2048 * 8 ) / 2))) exceeded - not drawing code mesh\n",
    "GFX_GLASS_SURF_LIMIT(768) exceeded - not drawing glass mesh\n",
    "GFX_MARK_SURF_LIMIT((1536 * 4)) exceeded - not drawing mark mesh\n",
    "GFX_SPARK_SURF_LIMIT(64) exceeded - not drawing spark mesh\n",
    "Max scene drawsurfs exceeded from %s (region %d) - not drawing surface\n",
    "Max fx drawsurfs %i exceeded for region %i - not drawing surface\n",
    "non effect material '%s' used for effect (or code geom) '%s'\n",
    "non impact mark material '%s' used for impact mark\n",
    "command buffer overflow - not drawing surface\n",
    "Missing decl '%s' techset '%s' tech '%s' shader '%s' (ignore for debug settings).\n",
    "Max dyn ent refs exceeded\n",
    "Max scene dobj refs (%i) exceeded\n",
    "Max scene model refs (%i) exceeded\n",
    "Max scene brush refs (%i) exceeded\n",
    "GFX_CODE_EMISSIVE_SURF_INDEX_LIMIT(((( 2048 * 8 ) / 2) * 6 * 2)) exceeded\n",
    "GFX_CODE_EMISSIVE_SURF_VERT_LIMIT(((( 2048 * 8 ) / 2) * 4 * 2)) exceeded\n",
    "GFX_CODE_EMISSIVE_SURF_ARGS_LIMIT(256) exceeded\n",
    "GFX_CODE_DECAL_SURF_INDEX_LIMIT(GFX_CODE_DECAL_SURF_INDEX_LIMIT) exceeded\n",
    "GFX_CODE_DECAL_SURF_VERT_LIMIT(GFX_CODE_DECAL_SURF_VERT_LIMIT) exceeded\n",
    "GFX_CODE_DECAL_SURF_ARGS_LIMIT(GFX_CODE_DECAL_SURF_ARGS_LIMIT) exceeded\n",
    "GFX_CODE_EMISSIVE_SURF_LIMIT_SUNSHADOW_PER_CASCADE(2048) exceeded - not drawing code shadow\n",
    "GFX_CODE_EMISSIVE_SHADOW_SURF_INDEX_LIMIT_PER_CASCADE((2048 * 6 * 2)) exceeded\n",
    "GFX_CODE_EMISSIVE_SHADOW_SURF_VERT_LIMIT_PER_CASCADE((2048 * 4 * 2)) exceeded\n",
    "GFX_CODE_EMISSIVE_SHADOW_SURF_ARGS_LIMIT_PER_CASCADE(2048) exceeded\n",
    "GFX_CODE_TRANS_SURF_INDEX_LIMIT(((640 + (( 2048 * 8 ) / 2)) * 6 * 2)) exceeded\n",
    "GFX_CODE_TRANS_SURF_VERT_LIMIT(((640 + (( 2048 * 8 ) / 2)) * 4 * 2)) exceeded\n",
    "GFX_CODE_TRANS_SURF_ARGS_LIMIT(256) exceeded\n",
    "GFX_GLASS_SURF_INDEX_LIMIT((768 * 24)) exceeded\n",
    "GFX_GLASS_SURF_VERT_LIMIT((768 * 11)) exceeded\n",
    "GFX_MARK_SURF_INDEX_LIMIT(((1536 * 4) * 6)) exceeded\n",
    "GFX_MARK_SURF_VERT_LIMIT(((1536 * 4) * 4)) exceeded\n",
    "GFX_SPARK_MESH_VERT_LIMIT(((64 * 96) * 6)) exceeded\n",
    "FX_TRAIL_ELEMS_MAX_PER_TRAIL(( 128 * 2 )) exceeded (%d trail elements)\n",
    "Trail with delay specified - not fully supported\n",
    "Out of debug memory for (%s)\n",
    "FX_SPOT_LIGHT_LIMIT(2) exceeded - not spawning spot light effect\n",
    "FX_EFFECT_LIMIT(2048) exceeded - not spawning fx. (run 'fxDumpActive' to see all active fx).\n",
    "FX_ELEM_LIMIT(( 2048 * 8 )) exceeded - not spawning fx elem\n",
    "FX_BOLT_LIMIT(512) exceeded - not spawning bolted effect\n",
    "worker command size exceeded for %s\n",
    "Invalid or unassigned pre-compiled material index for staticmodel (material '%s' technique '%s' shader '%s')\n",
    "Unknown xmodel shader\n",
    "DYNAMIC_INDEX_BUFFER_SIZE exceeded - speed warning\n",
    "Too many light grid points\n",
    "Fogable material '%s' used for 2D text '%s'\n",
    "Fogable material '%s' used for 2D glyph\n",
    "drawnSampleCount (%d) > occlusionQuerySamples (%d)\n",
    "Max occlusion queries (%i) exceeded\n",
    "Estimated bounds too small for animated dobj '%s' by <%.1f, %.1f, %.1f>\n",
    "Estimated bounds too small for animated dobj '%s' by <%.1f, %.1f, %.1f>\n",
    "Estimated bounds too small for animated dobj '%s' by <%.1f, %.1f, %.1f>\n",
    "GPU Timers may be inaccurate - %s stage\n",
    "Maximum number of physics joints exceeded in world %i. jointCount %d/%d. useCount %d/%d\n",
    "Maximum number of effects reach for the frame.  All other requests will be ignored.\n",
    "Doing a rotated-capsule trace against a brushmodel with terrain.  This doesn't work exactly right.\n",
    "CG_CompassDrawTurrets - CG_PLAYER_COMPASS_SENTRIES - Minimap assets not precached\n",
    "Exceeded dynamic index buffer\n",
    "Exceeded pre tess index buffer\n",
    "Waiting on %s ring buffer\n",
    "Exceeded max pretrigger per frame\n",
    "Exceeded max lightgrid sampling count for FX per frame\n",
    "Ignoring sun light override because not in thermal\n",
    "Light index out of range for heat map mode\n",
    "Maximum number of dynamic vertices per frame\n",
    "GPU is still using CS skinning buffer\n",
    "Maximum visible reactive motion models for the frame.\n",
    "Camera outside Umbra view volume\n",
    "Umbra query out of memory. Tighten occlusion or r_umbraAccurateQueryDistance\n",
    "Internal Umbra failure. Most likely far outside Umbra view volume.\n",
    "Instanced technique %d for material '%s' has %d per-prim args.\n",
    "MAX_SCENE_MOTIONBLUR_SURFS_SIZE((64 * (1024))) exceeded - skipping motionblur surface\n",
    "motionblur work buffer exceeded\n",
    "Too many flare elements.\n",
    "MAX_FLARE_VERTS exceeded.\n",
    "MAX_FLARE_INDICES exceeded.\n",
    "Lightgrid patch list overflow, model lighting will be incorrect.\n",
    "SMALL_SCENE_SURFS_SIZE(SMALL_SCENE_SURFS_SIZE) exceeded - ensure due to next-gen FX only scene\n",
    "Compute command list overflow\n",
    "MDAO Occluder limit exceeded - not adding ellipsoid.\n",
    "Drawsurface prepass is not MTL_PREPASS_NONE. This is probably a badly-imported effect from another game and might crash due to bad data that's now been passed to the renderer. Save out, *reload the editor* then correct this.\n",
    "dfog disabled in fast file.  Remove 'ignore_tech,dfog' from the level csv if you want to use sunDirFog.\n",
    "normal fog disabled in fast file.  Remove 'ignore_tech,normal_fog' from the level csv if you don't want to consistently use sunDirFog.\n",
    "Material override limit of %d exceeded.\n",
    "DOPL limits of %d exceeded, May lose lighting or flickering.\n",
    "After applying DOPL, the OPL count is %d, which can be slower because of the OPL cliff.\n",
    "DOPL is causing the OPL count over %d, we can't handle it, losing lighting, please fix!\n",
    "Tonemap worker is not fast enough - speed warning\n",
};

// Any thread raises warnings; the words are read and written without a
// lock (two threads raising one number in one frame may both print).
std::atomic<uint32_t> g_warningNextFrame[R_WARNING_COUNT];
// Whether the number was raised since the times were cleared: a warning
// never raised prints even in frame 0, which the held-back frame (0 too)
// would otherwise refuse.
std::atomic<bool> g_warningRaised[R_WARNING_COUNT];

// The last measurement, used to turn the repeat delay from seconds into frames. It moves forward
// only when R_GetMeasuredFrameRate is called, so it follows the frames in which someone asks for
// the rate, not each rendered frame. The rate also falls back to 0 after a gap in the calls or
// when the clock runs backwards.
struct FrameRateRecord {
  std::atomic<uint32_t> frame;  // renderer frame of the last measurement, 0 before the first
  std::atomic<uint32_t> msec;   // time of the last measurement
  std::atomic<float> rate;      // frames per second, 0 until measured
};
// Static storage starts as zeros, which is the state R_ResetFrameRateMeasurement restores: frame 0
// marks that there is no earlier time to measure from.
FrameRateRecord g_rate;

}  // namespace

static_assert(sizeof(WARNING_FORMATS) / sizeof(WARNING_FORMATS[0]) == R_WARNING_COUNT);

// R_WarnOncePerFrameV checks the pointer set here and uses its own 5 seconds when it is null. That
// literal matches the default registered here, so change the two together.
void R_RegisterWarningDvars() {
  // The delay is in seconds, from 0 to 30. At 0 a warning still prints at most once in a frame on
  // one thread, because the frame in which it was raised is itself held back.
  rdv.r_warningRepeatDelay = Dvar_RegisterFloat("r_warningRepeatDelay", 5.0f, 0.0f, 30.0f, 0);
}

// Makes each warning print again the next time it is raised. This matters when the frame counter
// starts over: a hold set to frame 413 in the earlier count would otherwise silence the warning up
// to that frame of the new one. The frame-rate record is separate and keeps its values;
// R_ResetFrameRateMeasurement clears that.
void R_ClearWarningTimes() {
  for (std::atomic<uint32_t>& next : g_warningNextFrame) next.store(0, std::memory_order_relaxed);
  for (std::atomic<bool>& raised : g_warningRaised) raised.store(false, std::memory_order_relaxed);
}

// Returns the raw format, with its conversions not filled in, or null when the number is outside
// the table.
const char* R_GetWarningFormat(int32_t number) {
  return number >= 0 && number < R_WARNING_COUNT ? WARNING_FORMATS[number] : nullptr;
}

// Frames per second from the time between two calls in consecutive frames. The first call only
// records a starting point and returns 0; a call in the next frame gives the first real rate. For
// example, calls in frames 100 and 101 that lie 16 ms apart return 0 and then 62.5.
float R_GetMeasuredFrameRate() {
  const uint32_t now = R_GetFrameCount();
  const uint32_t last = g_rate.frame.load(std::memory_order_relaxed);
  // A second call in the same frame must not measure again: the time since the first call is not a
  // frame time and would give a far too high rate.
  if (last == now) return g_rate.rate.load(std::memory_order_relaxed);
  // Frame 0 stands for no measurement yet, so the stored time means nothing and only a baseline is
  // taken. The rate handed back is the stored one, 0 from a fresh or reset record.
  if (last == 0) {
    g_rate.frame.store(now, std::memory_order_relaxed);
    g_rate.msec.store(Sys_Milliseconds(), std::memory_order_relaxed);
    return g_rate.rate.load(std::memory_order_relaxed);
  }
  // Stays 0 unless the previous measurement was made in the frame directly before this one.
  float rate = 0.0f;
  if (last + 1 == now) {
    const uint32_t time = Sys_Milliseconds();
    // The subtraction is done unsigned and then read as signed, so a wrap of the millisecond
    // counter between the two frames still gives the right small difference: from 0xFFFFFFFB to 5
    // is 10 ms.
    int32_t elapsed = int32_t(time - g_rate.msec.load(std::memory_order_relaxed));
    // Frames shorter than the clock's one millisecond step would divide by zero; counting them as
    // 1 ms caps the rate at 1000.
    if (elapsed == 0) elapsed = 1;
    g_rate.msec.store(time, std::memory_order_relaxed);
    // A clock that went backwards gives no usable interval and yields 0, not a negative rate. The
    // new time is already stored, so the next frame measures from it.
    rate = elapsed < 0 ? 0.0f : 1000.0f / float(elapsed);
  }
  // Skipped frames: no rate this frame, and the time kept, so the next one
  // is measured over the longer interval.
  g_rate.frame.store(now, std::memory_order_relaxed);
  g_rate.rate.store(rate, std::memory_order_relaxed);
  return rate;
}

// Returns the record to its starting state. The next call in a nonzero frame takes a baseline
// again, so a rate is available one frame after that at the earliest.
void R_ResetFrameRateMeasurement() {
  g_rate.frame.store(0, std::memory_order_relaxed);
  g_rate.msec.store(0, std::memory_order_relaxed);
  g_rate.rate.store(0.0f, std::memory_order_relaxed);
}

// Returns true when the warning was printed, false when the number is out of range or the warning
// is still held back. The arguments are read only when it prints, and then once; the caller keeps
// the duty to call va_end.
bool R_WarnOncePerFrameV(int32_t number, va_list args) {
  if (number < 0 || number >= R_WARNING_COUNT) return false;
  // Measured before the hold is tested, so warnings that stay quiet still keep the rate current.
  // Measuring only on a print would leave long gaps between calls, and a gap gives a rate of 0.
  const float rate = R_GetMeasuredFrameRate();
  const uint32_t frame = R_GetFrameCount();
  // The stored number is the last quiet frame, hence >= and not >. In frame 0 the first raise
  // passes because the flag is still false; a second one finds the flag set and 0 >= 0, and is
  // held back.
  if (g_warningRaised[number].load(std::memory_order_relaxed) &&
      g_warningNextFrame[number].load(std::memory_order_relaxed) >= frame)
    return false;
  // Longer messages are cut to this size by vsnprintf, which still terminates the text.
  char text[R_WARNING_TEXT_SIZE];
  // The formats are the table's own; the callers pass the arguments each needs.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  vsnprintf(text, sizeof(text), WARNING_FORMATS[number], args);
#pragma GCC diagnostic pop
  const float delay = rdv.r_warningRepeatDelay ? rdv.r_warningRepeatDelay->current.value : 5.0f;
  // At 62.5 frames per second and a delay of 5 this is 312.5, cut to 312 below. Raised in frame
  // 101, the warning is quiet through frame 413 and can print again in 414.
  const float frames = rate * delay;
  // Converting a NaN, an infinity or a negative float to unsigned is undefined, so those count as
  // 0. With 0, as when no rate is known, only the current frame is held back.
  g_warningNextFrame[number].store(frame + uint32_t(std::isfinite(frames) && frames > 0.0f ? frames : 0.0f),
                                   std::memory_order_relaxed);
  g_warningRaised[number].store(true, std::memory_order_relaxed);
  // The finished text goes through "%s" because names inserted into it, such as a material's, may
  // contain percent signs that would be taken as conversions.
  Com_PrintWarning(R_WARNING_CHANNEL, "%s", text);
  return true;
}

// The arguments must match the conversions of the numbered format in count and type; the compiler
// can't check this, since the format is chosen at run time.
bool R_WarnOncePerFrame(int32_t number, ...) {
  va_list args;
  va_start(args, number);
  const bool raised = R_WarnOncePerFrameV(number, args);
  // Reached on both outcomes, as va_start requires a matching va_end in the same function.
  va_end(args);
  return raised;
}

// The last frame in which the warning is held back, not the first in which it may print. 0 is
// returned for a number out of range, for one not raised since the last clear, and also for one
// raised in frame 0 without a known rate.
uint32_t R_GetWarningNextFrame(int32_t number) {
  return number >= 0 && number < R_WARNING_COUNT ? g_warningNextFrame[number].load(std::memory_order_relaxed) : 0;
}
