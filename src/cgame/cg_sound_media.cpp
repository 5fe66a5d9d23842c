// Player and world sound media: the name patterns, their fallbacks and the
// order the map's sound record is filled in.
#include "cgame/cg_sound_media.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "bgame/bg_helpers.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_predicted.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_sound_sets.h"
#include "core/stringtable.h"
#include "sound/frontend/snd_movement.h"
#include "sound/snd_public.h"

namespace {

// Looks up sound aliases by name and keeps the resulting pointers in one static record, which the
// rest of the client game reads through CG_GetSoundMedia. The name tables below drive the filling:
// an entry's position in its table becomes its index in the matching field of the record. Names
// that vary by surface go through surfaceTable, which substitutes a default alias where a surface
// has none of its own, while the others are looked up directly. CG_RegisterSoundMedia empties the
// record, runs each group in turn and finally gives the movement sound code its callbacks.
// CG_ClearSoundMedia drops the pointers again, along with the collision and whizby sets.
CgSoundMedia media;

constexpr int32_t NAME_BUFFER = 256;
constexpr int32_t FLESH_SURFACE = 7;
// Surface tables are indexed by surface type, and the loop in surfaceTable passes the same index
// to BG_GetSurfaceTypeName, so the two counts have to agree.
static_assert(CG_SOUND_SURFACES == SURF_TYPE_COUNT);

// The finder is a parameter because callers need two lookups: one for fallbacks and single names,
// and the loaded-only one where a null result selects a substitute. The format isn't a literal at
// the snprintf call, so the arguments must be matched to it by hand.
template <typename... A>
const SoundAliasList* named(const SoundAliasList* (*find)(const char*), const char* format, A... args) {
  char name[NAME_BUFFER];
  // A name longer than 255 characters is cut but still terminated, so it would be looked up under
  // the shortened name.
  std::snprintf(name, sizeof(name), format, args...);
  return find(name);
}

// Per-surface names with their own fallback pattern ("%s_%s_r" with
// "%s_default_r" and the like).
void surfaceTable(const char* base, const char* suffix, const SoundAliasList** out) {
  // The default is resolved once and shared by the surfaces that lack their own alias. Base
  // "step_run_plr" with suffix "_r" gives "step_run_plr_default_r"; with an empty suffix,
  // "beam_hit" gives "beam_hit_default".
  const SoundAliasList* fallback = named(SND_FindAliasList, "%s_default%s", base, suffix);
  for (int32_t s = 0; s < CG_SOUND_SURFACES; ++s) {
    // The surface name sits between base and suffix, so the foot suffix stays last. A null here
    // means that this surface takes the fallback.
    const SoundAliasList* own = named(SND_FindLoadedAliasList, "%s_%s%s", base, BG_GetSurfaceTypeName(s), suffix);
    out[s] = own ? own : fallback;
  }
}

// N comes from the name table and sets how many rows of out are written, so the destination needs
// at least that many rows.
template <size_t N>
void surfaceTables(const char* const (&bases)[N], CgSurfaceSounds* out) {
  for (size_t i = 0; i < N; ++i) CG_RegisterSurfaceSounds(bases[i], out[i]);
}

// Writes one pointer per name with no check on the destination's size. Here a name that isn't
// found gets no substitute from another name.
void singles(std::span<const char* const> names, const SoundAliasList** out) {
  for (size_t i = 0; i < names.size(); ++i) out[i] = SND_FindAliasList(names[i]);
}

// Order matters in this and the following tables, because readers of the record use the position
// as the index. Surplus names fail to compile, but too few leave null pointers at the end, which
// would then be passed on as names.
constexpr const char* BULLET_IMPACTS[CG_BULLET_IMPACT_COUNT] = {
    "bullet_small",      "bullet_large",      "bullet_ap",      "bulletspray_small",
    "bullet_small_exit", "bullet_large_exit", "bullet_ap_exit", "bulletspray_small_exit"};
constexpr const char* BULLET_FLESH[3] = {"bullet_small", "bullet_large", "bullet_ap"};
constexpr const char* ACTOR_STEPS[CG_ACTOR_STEP_COUNT] = {
    "step_sprint", "step_run",     "step_walk",     "step_crchwalk",     "step_prone",
    "step_prone_drop", "step_prone_stand", "step_scrape", "step_jump", "step_land_lt",
    "step_land_med", "step_land_hv", "step_land_damage"};
// These are kept apart from PLAYER_STEPS because each is registered twice, once per foot, with
// "_r" or "_l" added after the surface name.
constexpr const char* PLAYER_FOOT_STEPS[CG_PLAYER_FOOT_STEP_COUNT] = {
    "step_sprint_plr", "step_run_plr", "step_walk_plr", "step_crchwalk_plr", "step_prone_plr"};
constexpr const char* PLAYER_STEPS[CG_PLAYER_STEP_COUNT] = {
    "step_prone_plr_drop", "step_prone_plr_stand", "step_scrape_plr",   "step_jump_plr",
    "step_land_plr_lt",    "step_land_plr_med",    "step_land_plr_hv", "step_land_plr_dmg"};
// Looked up as single sounds, so the two names ending in "_default" are used literally and aren't
// varied by surface.
constexpr const char* BOOST_JUMP[10] = {
    "npc_boost_jump",       "pc_boost_jump",       "npc_boost_jump_sup",        "pc_boost_jump_sup",
    "npc_boost_slam_start", "pc_boost_slam_start", "gear_rattle_slam_land",     "gear_rattle_plr_slam_land",
    "npc_boost_slam_land_dmg_default", "pc_boost_slam_land_dmg_default"};
constexpr const char* BOOST_SLAM_LAND[4] = {"npc_boost_slam_land", "pc_boost_slam_land", "npc_boost_slam_land_big",
                                           "pc_boost_slam_land_big"};
constexpr const char* BOOST_SLAM_START_SUP[2] = {"npc_boost_slam_start_sup", "pc_boost_slam_start_sup"};
constexpr const char* BOOST_SLAM_LAND_SUP[4] = {"npc_boost_slam_land_sup", "pc_boost_slam_land_sup",
                                               "npc_boost_slam_land_big_sup", "pc_boost_slam_land_big_sup"};
// Npc and player names alternate, but "exo_power_not_ready" at index 8 has no partner. Before it
// the npc entry of a pair has an even index (npc_boost_dodge is 4); after it the index is odd
// (npc_boost_land_lt is 9, its player version 10).
constexpr const char* BOOST_MOVES[25] = {
    "npc_boost_slide",   "pc_boost_slide",    "npc_boost_slide_sup", "pc_boost_slide_sup",
    "npc_boost_dodge",   "pc_boost_dodge",    "npc_boost_dodge_sup", "pc_boost_dodge_sup",
    "exo_power_not_ready", "npc_boost_land_lt", "pc_boost_land_lt",  "npc_boost_land_med",
    "pc_boost_land_med", "npc_boost_land_hvy", "pc_boost_land_hvy",  "npc_boost_land_dmg",
    "pc_boost_land_dmg", "gear_rattle_lt_boost_land", "gear_rattle_plr_lt_boost_land",
    "gear_rattle_med_boost_land", "gear_rattle_plr_med_boost_land", "gear_rattle_hv_boost_land",
    "gear_rattle_plr_hv_boost_land", "gear_rattle_dmg_boost_land", "gear_rattle_plr_dmg_boost_land"};
constexpr const char* BOOST_LAND_SURFACE[4] = {"boost_land_surface_lt", "boost_land_surface_med",
                                              "boost_land_surface_hvy", "boost_land_surface_dmg"};
constexpr const char* GEAR_RATTLE[CG_GEAR_RATTLE_COUNT] = {
    "gear_rattle_sprint",     "gear_rattle_run",          "gear_rattle_walk",        "gear_rattle_crchwalk",
    "gear_rattle_crchrun",    "gear_rattle_crouch_drop",  "gear_rattle_crouch_stand", "gear_rattle_prone",
    "gear_rattle_prone_drop", "gear_rattle_prone_stand",  "gear_rattle_jump",        "gear_rattle_lt_land",
    "gear_rattle_med_land",   "gear_rattle_hv_land",      "gear_rattle_dmg_land",    "gear_rattle_mantle"};
// The moving gaits and prone have a right and a left entry, right first, with the foot already in
// the name. Drops, stands, jumps and landings have a single entry, so a fixed stride of two
// doesn't work across the whole table.
constexpr const char* PLAYER_GEAR_RATTLE[CG_PLAYER_GEAR_RATTLE_COUNT] = {
    "gear_rattle_plr_sprint_r",    "gear_rattle_plr_sprint_l",     "gear_rattle_plr_run_r",
    "gear_rattle_plr_run_l",       "gear_rattle_plr_walk_r",       "gear_rattle_plr_walk_l",
    "gear_rattle_plr_crchwalk_r",  "gear_rattle_plr_crchwalk_l",   "gear_rattle_plr_crchrun_r",
    "gear_rattle_plr_crchrun_l",   "gear_rattle_plr_crouch_drop",  "gear_rattle_plr_crouch_stand",
    "gear_rattle_plr_prone_r",     "gear_rattle_plr_prone_l",      "gear_rattle_plr_prone_drop",
    "gear_rattle_plr_prone_stand", "gear_rattle_plr_jump",         "gear_rattle_plr_lt_land",
    "gear_rattle_plr_med_land",    "gear_rattle_plr_hv_land",      "gear_rattle_plr_dmg_land"};
constexpr const char* WHIZBY_BEAM[CG_WHIZBY_BEAM_SOUND_COUNT] = {
    "whizby_beam_near_L", "whizby_beam_near_R", "whizby_beam_medium_L",
    "whizby_beam_medium_R", "whizby_beam_far_L", "whizby_beam_far_R"};
// The player's name comes first here, while the boost tables put the npc name first. The index
// therefore can't be carried over from one table to another.
constexpr const char* SLIDE_START[2] = {"slide_start_plr", "slide_start_npc"};
constexpr const char* SLIDE_START_RATTLE[2] = {"gear_rattle_slide_start", "gear_rattle_plr_slide_start"};
constexpr const char* SLIDE_EASE_OUT[2] = {"slide_ease_out_plr", "slide_ease_out_npc"};
constexpr const char* SLIDE_EASE_OUT_RATTLE[2] = {"gear_rattle_slide_ease_out", "gear_rattle_plr_slide_ease_out"};
constexpr const char* SLIDE_LOOP[2] = {"slide_loop_plr", "slide_loop_npc"};
constexpr const char* MELEE[CG_MELEE_SOUND_COUNT] = {
    "melee_hit",
    "melee_hit_other",
    "melee_knife_hit_body",
    "melee_knife_hit_other",
    "melee_knife_hit_shield",
    "melee_knife_stab_upper_start_npc",
    "melee_knife_stab_upper_start_plr",
    "melee_knife_stab_lower_start_npc",
    "melee_knife_stab_lower_start_plr",
    "melee_knife_stab_upper_hit_npc",
    "melee_knife_stab_upper_hit_plr",
    "melee_knife_stab_lower_hit_npc",
    "melee_knife_stab_lower_hit_plr"};
constexpr const char* ITEMS[CG_ITEM_SOUND_COUNT] = {
    "item_nightvision_on",   "item_nightvision_off",   "weap_sniper_heartbeat",
    "weap_sniper_breathin",  "weap_sniper_breathout",  "weap_sniper_breathgasp",
    "weap_offhand_select",   "mech_walk_plr",          "mech_run_plr"};

void registerImpacts() {
  // Both rows of nullMaterial are filled from the same base name, so they hold identical pointers.
  CG_RegisterSurfaceSounds("null_material", media.nullMaterial[0]);
  CG_RegisterSurfaceSounds("null_material", media.nullMaterial[1]);
  CG_RegisterSurfaceSounds("bullet_explode", media.bulletExplode);
  media.null = SND_FindAliasList("null");
  surfaceTables(BULLET_IMPACTS, media.bulletImpacts);
}

void registerFlesh() {
  // A scratch result: for the explode and spray sounds just some of the variants are kept, whereas
  // the three plain bullet kinds store the whole set. The second use overwrites the first, so the
  // explode value must be copied out before it.
  CgFleshSounds flesh{};
  CG_ResolveFleshSounds("bullet_explode", &flesh);
  media.bulletExplodeNpc = flesh.npc;
  for (int32_t i = 0; i < 3; ++i) CG_ResolveFleshSounds(BULLET_FLESH[i], &media.bulletFlesh[i]);
  CG_ResolveFleshSounds("bulletspray_small", &flesh);
  media.bulletsprayFleshPlayer = flesh.player;
  media.bulletsprayFleshNpc = flesh.npc;
  media.bulletsprayFleshNpcFatalHead = flesh.npcFatalHead;
}

void registerBreathing() {
  // Levels count from 1 in the alias names and from 0 in the arrays, so
  // "breath_sprint_inhale_lvl1" lands in slot 0.
  for (int32_t level = 1; level <= CG_BREATH_LEVELS; ++level) {
    media.breathSprintInhale[level - 1] = named(SND_FindAliasList, "breath_sprint_inhale_lvl%d", level);
    media.breathSprintExhale[level - 1] = named(SND_FindAliasList, "breath_sprint_exhale_lvl%d", level);
    media.breathNoSprintInhale[level - 1] = named(SND_FindAliasList, "breath_nosprint_inhale_lvl%d", level);
    media.breathNoSprintExhale[level - 1] = named(SND_FindAliasList, "breath_nosprint_exhale_lvl%d", level);
  }
}

}  // namespace

const CgSoundMedia* CG_GetSoundMedia() { return &media; }

// A separate pointer with external linkage, copied from the melee table at registration. It's null
// before registration and after a clear, and it has to be reset together with the record.
const SoundAliasList* cgMeleeDynEntSound = nullptr;

// The record is emptied in place, so a pointer obtained earlier from CG_GetSoundMedia stays valid
// but then reads cleared values. The collision and whizby sets are kept outside the record and
// need their own calls.
void CG_ClearSoundMedia() {
  media = CgSoundMedia{};
  cgMeleeDynEntSound = nullptr;
  CG_ClearCollisionSoundSets();
  CG_ClearWhizbySets();
}

void CG_RegisterSurfaceSounds(const char* base, const SoundAliasList** out) { surfaceTable(base, "", out); }

// Resolves the variants from specific to general. The general ones, player and npc, are settled
// first because later lines fall back on them. There is no default alias here: if neither a
// variant nor the plain flesh name is loaded, the result is null.
void CG_ResolveFleshSounds(const char* base, CgFleshSounds* out) {
  const char* flesh = BG_GetSurfaceTypeName(FLESH_SURFACE);
  const SoundAliasList* plain = named(SND_FindLoadedAliasList, "%s_%s", base, flesh);
  const SoundAliasList* plr = named(SND_FindLoadedAliasList, "%s_%s_plr", base, flesh);
  const SoundAliasList* headPlr = named(SND_FindLoadedAliasList, "%s_%s_head_plr", base, flesh);
  const SoundAliasList* fatalPlr = named(SND_FindLoadedAliasList, "%s_%s_fatal_plr", base, flesh);
  const SoundAliasList* fatalHeadPlr = named(SND_FindLoadedAliasList, "%s_%s_fatal_head_plr", base, flesh);
  const SoundAliasList* npc = named(SND_FindLoadedAliasList, "%s_%s_npc", base, flesh);
  const SoundAliasList* fatalHeadNpc = named(SND_FindLoadedAliasList, "%s_%s_fatal_head_npc", base, flesh);
  out->player = plr ? plr : plain;
  out->playerHead = headPlr ? headPlr : out->player;
  out->playerFatal = fatalPlr ? fatalPlr : out->player;
  // A fatal head hit prefers the fatal sound over the head sound. With only "_head_plr" and
  // "_fatal_plr" loaded, playerHead gets the first and playerFatalHead the second; with only
  // "_head_plr" and the plain name, playerFatalHead gets the plain one.
  out->playerFatalHead = fatalHeadPlr ? fatalHeadPlr : fatalPlr ? fatalPlr : out->player;
  out->npc = npc ? npc : plain;
  out->npcFatalHead = fatalHeadNpc ? fatalHeadNpc : npc ? npc : plain;
}

void CG_LoadMantleTiming() {
  // Clearing first means that a missing table, or one with fewer rows than before, leaves zero
  // times and null aliases rather than values from an earlier load.
  std::memset(media.mantleTimes, 0, sizeof(media.mantleTimes));
  std::memset(media.mantleAliases, 0, sizeof(media.mantleAliases));
  const StringTable* table = nullptr;
  StringTable_GetAsset("sounddata/mantle_timing.csv", &table);
  if (!table) return;
  int32_t rows = StringTable_GetRowCount(table);
  // Rows beyond the arrays' capacity are ignored, which keeps the writes below in bounds.
  if (rows > CG_MANTLE_TIMING_ROWS) rows = CG_MANTLE_TIMING_ROWS;
  for (int32_t row = 0; row < rows; ++row) {
    // Column 0 holds the time and column 1 the alias name. Text that atof can't parse becomes 0.
    media.mantleTimes[row] = float(std::atof(StringTable_GetColumnValueForRow(table, row, 0)));
    media.mantleAliases[row] = SND_FindAliasList(StringTable_GetColumnValueForRow(table, row, 1));
  }
}

const SoundAliasList* CG_GetMantleTimingAlias(int32_t row) {
  return row >= 0 && row < CG_MANTLE_TIMING_ROWS ? media.mantleAliases[row] : nullptr;
}

// An index out of range gives 0, the same as an unfilled row, so the result alone doesn't tell
// whether the row exists.
float CG_GetMantleTimingTime(int32_t row) {
  return row >= 0 && row < CG_MANTLE_TIMING_ROWS ? media.mantleTimes[row] : 0.0f;
}

namespace {

// The local player's speed over the ground (inches per second) from the
// predicted player state.
float localPlayerSpeed(int32_t localClientNum) {
  const PlayerState* ps = CG_GetPredictedPlayerState(localClientNum);
  if (!ps) return 0.0f;
  // Vertical velocity is left out, so falling or jumping adds nothing: a velocity of (30, 40, 500)
  // gives 50.
  return std::sqrt(ps->velocity[0] * ps->velocity[0] + ps->velocity[1] * ps->velocity[1]);
}

// Another entity's positions in the previous and newest snapshots and the
// time between them; false without two snapshots.
bool snapshotPositions(int32_t localClientNum, int32_t entityNum, float* previous, float* next, int32_t* intervalMs) {
  // Both positions are the trajectory bases stored in the entity's current and next states, not
  // positions evaluated at a time. On a false return the outputs are left untouched, which also
  // happens when the entity isn't found. The interval is the difference of the server times, for
  // example 10050 - 10000 = 50, and it's 0 when both pointers name the same snapshot, so a caller
  // must check before dividing by it.
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  const ClientEntity* cent = CG_GetEntity(localClientNum, entityNum);
  if (!cgs || !cgs->prevSnap || !cgs->snap || !cent) return false;
  for (int32_t i = 0; i < 3; ++i) {
    previous[i] = cent->currentState.pos.trBase[i];
    next[i] = cent->nextState.pos.trBase[i];
  }
  *intervalMs = int32_t(cgs->snap->serverTime - cgs->prevSnap->serverTime);
  return true;
}

}  // namespace

void CG_RegisterSoundMedia() {
  // Starting from an empty record lets registration be repeated without keeping pointers from the
  // previous run.
  media = CgSoundMedia{};
  cgMeleeDynEntSound = nullptr;
  registerImpacts();
  registerFlesh();
  CG_RegisterSurfaceSounds("beam_hit", media.beamHit);
  surfaceTables(ACTOR_STEPS, media.actorSteps);
  for (int32_t i = 0; i < CG_PLAYER_FOOT_STEP_COUNT; ++i) {
    // The last index selects the foot: 0 is right, 1 is left.
    surfaceTable(PLAYER_FOOT_STEPS[i], "_r", media.playerFootSteps[i][0]);
    surfaceTable(PLAYER_FOOT_STEPS[i], "_l", media.playerFootSteps[i][1]);
  }
  surfaceTables(PLAYER_STEPS, media.playerSteps);
  singles(BOOST_JUMP, media.boostJump);
  surfaceTables(BOOST_SLAM_LAND, media.boostSlamLand);
  singles(BOOST_SLAM_START_SUP, media.boostSlamStartSup);
  surfaceTables(BOOST_SLAM_LAND_SUP, media.boostSlamLandSup);
  singles(BOOST_MOVES, media.boostMoves);
  surfaceTables(BOOST_LAND_SURFACE, media.boostLandSurface);
  singles(GEAR_RATTLE, media.gearRattle);
  singles(PLAYER_GEAR_RATTLE, media.playerGearRattle);
  // Each mantle slot gets the same alias, so the slots don't differ by row or foot.
  for (const SoundAliasList*& slot : media.playerMantleRattle) slot = SND_FindAliasList("gear_rattle_plr_mantle");
  CG_LoadMantleTiming();
  CG_RegisterCollisionSounds();
  CG_RegisterWhizbySets();
  singles(WHIZBY_BEAM, media.whizbyBeam);
  surfaceTables(SLIDE_START, media.slideStart);
  singles(SLIDE_START_RATTLE, media.slideStartRattle);
  surfaceTables(SLIDE_EASE_OUT, media.slideEaseOut);
  singles(SLIDE_EASE_OUT_RATTLE, media.slideEaseOutRattle);
  surfaceTables(SLIDE_LOOP, media.slideLoop);
  singles(MELEE, media.melee);
  // Must follow the melee lookups above, since it copies an entry they fill; earlier it would copy
  // null from the cleared record.
  cgMeleeDynEntSound = media.melee[CG_MELEE_HIT_OTHER];
  CG_RegisterSurfaceSounds("melee_knife_hit", media.meleeKnifeHit);
  singles(ITEMS, media.items);
  registerBreathing();
  SND_ResetMovementSounds();
  // Movement sounds find their surface tables by the surfaces' names and
  // scale their volume by the mover's speed.
  static constexpr SndMovementHooks MOVEMENT_HOOKS{BG_GetSurfaceTypeName, localPlayerSpeed, snapshotPositions,
                                                   nullptr};
  // The hooks are passed by address, and their static storage keeps that address valid after this
  // function returns. The last hook is left null.
  SND_SetMovementHooks(&MOVEMENT_HOOKS);
}
