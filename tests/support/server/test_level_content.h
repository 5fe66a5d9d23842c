// The engine's built-in test level, "test_level": a floor of 1024 x 1024
// units with its top at z = 0, four walls 128 units high around it and a
// player start at (0, 0, 0) facing +x; its physics world map gives physics
// world 103 the same floor and walls. The built-in level adds an actor
// spawner at (-300, 300), three path nodes from there along y = 300 to the
// goal node "test_goal" at (300, 300), and a brush-model mover "test_door"
// at (300, -300, 0). Its level script "maps/test_level" plays the level: main
// waits for the player, plays "test_beep" and four times "test_shuffle" on
// him, spawns the actor,
// sends it to the goal node and waits for its "goal" (a minute at most:
// without animations nothing walks it), slides the door 128 units up over
// 16 frames and waits for the door's "door_open", plays "test_beep3d" on
// the door, and sets the level flag
// "flag_test_door_open"; each step is written with PrintToConsoleWindow and
// notified on the level as "test_level_step" with its text. The level's load
// also loads the effect "fx/test_sprite" and starts a thread that plays it
// at TEST_LEVEL_PLAY_FX_ORIGIN in the game frame after the dvar
// TEST_LEVEL_PLAY_FX_DVAR was set (and clears the dvar). Two helper
// threads the tests start: one waits half a second and sets a level field,
// one waits one game frame after another for ever. tools/mkcontent writes
// it into the built-in content, so every install the tests make and the
// engine started by scripts/run can "map test_level".
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "database/db_file.h"
#include "test_light_grid.h"

class FFZone;
class TestMapBuilder;

inline constexpr char TEST_LEVEL_NAME[] = "test_level";

// Half the floor's side; the walls stand just outside it.
inline constexpr float TEST_LEVEL_HALF_SIZE = 512.0f;
inline constexpr float TEST_LEVEL_WALL_HEIGHT = 128.0f;
inline constexpr uint32_t TEST_LEVEL_CHECKSUM = 0x7e57u;

// The level field "waitHalfSecond" sets to 1 once its wait is over.
inline constexpr uint32_t TEST_LEVEL_WAITED_FIELD = 4301;
// The level script file and its functions.
inline constexpr char TEST_LEVEL_SCRIPT_FILE[] = "maps/test_level";
inline constexpr char TEST_LEVEL_WAIT_FUNCTION[] = "waitHalfSecond";
inline constexpr char TEST_LEVEL_WAIT_LOOP_FUNCTION[] = "waitEveryFrame";
// The played level: the level notify of its steps, the texts main gives
// it in their order, the goal node, the door and its rise, and the flag.
inline constexpr char TEST_LEVEL_STEP_NOTIFY[] = "test_level_step";
inline constexpr const char* TEST_LEVEL_STEPS[] = {
    "main runs, waiting for the player",
    "the player is here",
    "played test_beep and test_shuffle four times",
    "spawned the actor",
    "sent the actor to the goal node",
    "the actor reached the goal node",
    "opening the door",
    "the door is open, test_beep3d played on it",
    "set the level flag flag_test_door_open",
};
// The step main writes in place of the goal's when the actor's minute ran out.
inline constexpr char TEST_LEVEL_STEP_LATE[] = "the actor did not reach the goal node in time";
inline constexpr char TEST_LEVEL_GOAL_NODE[] = "test_goal";
inline constexpr float TEST_LEVEL_GOAL[3] = {300.0f, 300.0f, 0.0f};
inline constexpr float TEST_LEVEL_SPAWNER[3] = {-300.0f, 300.0f, 1.0f};
inline constexpr char TEST_LEVEL_DOOR[] = "test_door";
inline constexpr float TEST_LEVEL_DOOR_START[3] = {300.0f, -300.0f, 0.0f};
inline constexpr float TEST_LEVEL_DOOR_RISE = 128.0f;
// The door is brush model TEST_LEVEL_DOOR_BRUSH ("*1", a script_brushmodel)
// of the collision map and of the renderer world: the box
// TEST_LEVEL_DOOR_BOX (minimum, maximum) around its origin.
inline constexpr uint32_t TEST_LEVEL_DOOR_BRUSH = 1;
inline constexpr float TEST_LEVEL_DOOR_BOX[6] = {-8.0f, -32.0f, 0.0f, 8.0f, 32.0f, 96.0f};
inline constexpr char TEST_LEVEL_FLAG_FIELD[] = "flag_test_door_open";

// The level's collision map: floor, walls and the entity string.
void TestLevel_DescribeMap(TestMapBuilder* map);
// The glass brushes of the level's two panes (see TEST_LEVEL_GLASS_PANES).
void TestLevel_AddGlassBrushes(TestMapBuilder* map);
// The level's "phys_worldmap" under the map's file name bspName: one brush
// model (the world) of five box pieces, the floor slab and the walls.
void TestLevel_AddPhysicsWorld(FFZone* zone, const char* bspName);
// The level's sound alias lists: "test_beep" (2D) and "test_beep3d" (3D),
// each one alias of a loaded 16-bit mono sound of 4800 frames at 48000 Hz
// (a 1-kHz tone at a quarter of full scale),
// and "test_shuffle" (four such 2D aliases, shuffled).
inline constexpr char TEST_LEVEL_BEEP[] = "test_beep";
inline constexpr char TEST_LEVEL_BEEP_3D[] = "test_beep3d";
inline constexpr char TEST_LEVEL_SHUFFLE[] = "test_shuffle";
// Looping 2D aliases: "test_music" (the tone, on the "music" bus and group,
// streamed: three seconds of it as FLAC in blocks of 1024 frames, with a
// seek table and the frames' size, in the stream pack "soundfile1.pak")
// and "test_noise" (white noise at half scale, on the "default" bus).
inline constexpr char TEST_LEVEL_MUSIC[] = "test_music";
inline constexpr char TEST_LEVEL_SOUND_PACK[] = "soundfile1.pak";
inline constexpr uint16_t TEST_LEVEL_MUSIC_PACK = 1;
inline constexpr uint64_t TEST_LEVEL_MUSIC_PACK_OFFSET = 4096;
inline constexpr uint32_t TEST_LEVEL_MUSIC_MS = 3000;
// The music's FLAC file, and the stream pack that holds it at its offset.
const std::vector<uint8_t>& TestLevel_MusicFlac();
std::vector<uint8_t> TestLevel_SoundPack();
// "test_loop": a looping 2D streamed alias of half a second of a 500-Hz
// tone (FLAC as the music's, under one stream chunk of 0x20000 bytes) in
// the same pack, at the first multiple of 4096 after the music.
inline constexpr char TEST_LEVEL_LOOP[] = "test_loop";
inline constexpr uint32_t TEST_LEVEL_LOOP_MS = 500;
const std::vector<uint8_t>& TestLevel_LoopFlac();
uint64_t TestLevel_LoopPackOffset();
// Set to 1, the level script plays "test_music" as the level's music
// (PlayMusic); set to 2, it stops the music (StopMusic); either way it sets
// the dvar back to 0.
inline constexpr char TEST_LEVEL_PLAY_MUSIC_DVAR[] = "test_level_play_music";
inline constexpr char TEST_LEVEL_NOISE[] = "test_noise";
// "test_tone3d_long": one 3D alias of two seconds of the same tone; and the
// reverb preset "test_hall" (early size 4, late size 8).
inline constexpr char TEST_LEVEL_TONE_3D_LONG[] = "test_tone3d_long";
inline constexpr char TEST_LEVEL_REVERB_HALL[] = "test_hall";
// The local player's right- and left-foot walking steps on surfaces
// without their own sound: the 3D beep.
inline constexpr char TEST_LEVEL_STEP_WALK[] = "step_walk_plr_default_r";
inline constexpr char TEST_LEVEL_STEP_WALK_LEFT[] = "step_walk_plr_default_l";
// "test_loop3d": the beep as a looping 3D loaded sound.
inline constexpr char TEST_LEVEL_LOOP_3D[] = "test_loop3d";
void TestLevel_AddSoundAliases(FFZone* zone);
// The level's effects: "fx/test_sprite" (three looping billboard sprite
// definitions, each spawning every 100 ms, 10 times, within 8 units of the
// effect; a visual-state graph of one sample; pushed by vector fields within
// 64 units), "fx/test_empty" (no
// elements), "fx/test_physics" (one model element simulated as a physics
// object; its model "test_fx_physics_model" has the preset
// "test_fx_physics_preset") and "fx/test_sparks" (one spark fountain of 64
// particles).
inline constexpr char TEST_LEVEL_FX_SPRITE[] = "fx/test_sprite";
inline constexpr int32_t TEST_LEVEL_FX_SPRITE_ELEMS = 3;
inline constexpr int32_t TEST_LEVEL_FX_SPRITE_INTERVAL = 100;
inline constexpr int32_t TEST_LEVEL_FX_SPRITE_LOOPS = 10;
inline constexpr char TEST_LEVEL_FX_EMPTY[] = "fx/test_empty";
inline constexpr char TEST_LEVEL_FX_PHYSICS[] = "fx/test_physics";
inline constexpr char TEST_LEVEL_FX_SPARKS[] = "fx/test_sparks";
inline constexpr char TEST_LEVEL_FX_PHYS_MODEL[] = "test_fx_physics_model";
inline constexpr char TEST_LEVEL_FX_PHYS_PRESET[] = "test_fx_physics_preset";
inline constexpr char TEST_LEVEL_PLAY_FX_DVAR[] = "test_level_play_fx";
// "fx/test_bolted": one billboard spawning every 100 ms in the effect's own
// frame for TEST_LEVEL_FX_BOLTED_LIFE ms, each living 200 ms: played on an
// entity it follows the entity until it is stopped.
inline constexpr char TEST_LEVEL_FX_BOLTED[] = "fx/test_bolted";
inline constexpr int32_t TEST_LEVEL_FX_BOLTED_LIFE = 600000;
// "fx/test_fall": one colliding sprite under gravity that dies on touch
// with the impact effect "fx/test_fall_impact"; the level plays it at
// TEST_LEVEL_FALL_ORIGIN (64 units above the floor) when the dvar
// "test_level_play_fall" is set. "vectorfields/test_wind": one aligned
// velocity volume of 2 x 2 x 2 cells, [-32, 32] on each axis, every cell
// TEST_LEVEL_WIND; "fx/test_wind" places it with one element living 10 s.
inline constexpr char TEST_LEVEL_FX_FALL[] = "fx/test_fall";
inline constexpr char TEST_LEVEL_FX_FALL_IMPACT[] = "fx/test_fall_impact";
inline constexpr char TEST_LEVEL_PLAY_FALL_DVAR[] = "test_level_play_fall";
inline constexpr float TEST_LEVEL_FALL_ORIGIN[3] = {0.0f, 0.0f, 64.0f};
inline constexpr char TEST_LEVEL_VECTOR_FIELD[] = "vectorfields/test_wind";
inline constexpr char TEST_LEVEL_FX_WIND[] = "fx/test_wind";
inline constexpr float TEST_LEVEL_WIND[3] = {40.0f, 0.0f, 0.0f};
inline constexpr float TEST_LEVEL_WIND_HALF_SIZE = 32.0f;
// Set to 1, the level starts TEST_LEVEL_WAITERS threads of the wait loop
// (TEST_LEVEL_WAIT_LOOP_FUNCTION) and sets it back to 0.
inline constexpr char TEST_LEVEL_WAITERS_DVAR[] = "test_level_waiters";
inline constexpr int32_t TEST_LEVEL_WAITERS = 16;
inline constexpr float TEST_LEVEL_PLAY_FX_ORIGIN[3] = {10.0f, 20.0f, 30.0f};
// "fx/test_decal": one decal element of radius 8 whose visual is the pair
// of materials "test_decal_world" (world) and "test_decal_model" (models),
// fading in over 2 and out over 4 units of 125 ms. The level plays it at
// TEST_LEVEL_DECAL_ORIGIN facing -x, 4 units off the inside of the +x wall
// (x = 512), when the dvar "test_level_play_decal" is set.
inline constexpr char TEST_LEVEL_FX_DECAL[] = "fx/test_decal";
inline constexpr char TEST_LEVEL_DECAL_WORLD_MATERIAL[] = "test_decal_world";
inline constexpr char TEST_LEVEL_DECAL_MODEL_MATERIAL[] = "test_decal_model";
inline constexpr char TEST_LEVEL_PLAY_DECAL_DVAR[] = "test_level_play_decal";
inline constexpr float TEST_LEVEL_DECAL_ORIGIN[3] = {508.0f, 0.0f, 64.0f};
inline constexpr float TEST_LEVEL_DECAL_RADIUS = 8.0f;
inline constexpr uint8_t TEST_LEVEL_DECAL_FADE_IN = 2;
inline constexpr uint8_t TEST_LEVEL_DECAL_FADE_OUT = 4;
// The effects the scene takes instead of code-mesh geometry, each one
// element living TEST_LEVEL_LIGHT_FX_LIFE ms: "fx/test_flare" (an emissive
// lens flare of TEST_LEVEL_FLARE_WIDTH at the screen centre, material
// "test_fx_flare"), "fx/test_light" (an omni light of radius
// TEST_LEVEL_OMNI_RADIUS and colour TEST_LEVEL_OMNI_COLOR whose intensity
// is the exposure, and a model element of "test_fx_light_model") and
// "fx/test_spot" (a spot light of radius TEST_LEVEL_SPOT_RADIUS). The level
// plays the three at TEST_LEVEL_LIGHTS_ORIGIN, before the player's view at
// the start, when the dvar "test_level_play_lights" is set.
inline constexpr char TEST_LEVEL_FX_FLARE[] = "fx/test_flare";
inline constexpr char TEST_LEVEL_FX_LIGHT[] = "fx/test_light";
inline constexpr char TEST_LEVEL_FX_SPOT[] = "fx/test_spot";
inline constexpr char TEST_LEVEL_FLARE_MATERIAL[] = "test_fx_flare";
inline constexpr char TEST_LEVEL_FX_LIGHT_MODEL[] = "test_fx_light_model";
inline constexpr char TEST_LEVEL_PLAY_LIGHTS_DVAR[] = "test_level_play_lights";
// When the dvar "test_level_set_fog" is set, the level script clears it and
// sets the level's exponential fog with SetExpFog: starting at
// TEST_LEVEL_FOG_START, half opaque at TEST_LEVEL_FOG_HALF_DISTANCE, grey,
// fully opaque at its end, at once.
inline constexpr char TEST_LEVEL_SET_FOG_DVAR[] = "test_level_set_fog";
inline constexpr float TEST_LEVEL_FOG_START = 20000.0f;
inline constexpr float TEST_LEVEL_FOG_HALF_DISTANCE = 200000.0f;
inline constexpr int32_t TEST_LEVEL_LIGHT_FX_LIFE = 60000;
inline constexpr float TEST_LEVEL_FLARE_WIDTH = 4.0f;
inline constexpr float TEST_LEVEL_OMNI_RADIUS = 96.0f;
inline constexpr float TEST_LEVEL_OMNI_COLOR[3] = {0.5f, 0.25f, 1.0f};
inline constexpr float TEST_LEVEL_SPOT_RADIUS = 128.0f;
inline constexpr float TEST_LEVEL_LIGHTS_ORIGIN[3] = {256.0f, 0.0f, 60.0f};
void TestLevel_AddEffects(FFZone* zone);
// The level's two dynamic entities (model list of its collision map): a
// destructible crate TEST_LEVEL_CRATE_MODEL of health TEST_LEVEL_CRATE_HEALTH
// standing on the floor at TEST_LEVEL_CRATE_ORIGIN, which breaks with the
// effect TEST_LEVEL_FX_CRATE_BREAK (one model element: the broken crate
// TEST_LEVEL_CRATE_BROKEN_MODEL where the crate stood), and a physics
// barrel TEST_LEVEL_BARREL_MODEL ("clutter", preset
// TEST_LEVEL_DYNENT_PRESET) at TEST_LEVEL_BARREL_ORIGIN. Both models are
// boxes of TEST_LEVEL_DYNENT_HALF_SIZE around their origins.
inline constexpr char TEST_LEVEL_CRATE_MODEL[] = "test_dynent_crate";
inline constexpr char TEST_LEVEL_CRATE_BROKEN_MODEL[] = "test_dynent_crate_broken";
inline constexpr char TEST_LEVEL_FX_CRATE_BREAK[] = "fx/test_crate_break";
inline constexpr char TEST_LEVEL_BARREL_MODEL[] = "test_dynent_barrel";
inline constexpr char TEST_LEVEL_DYNENT_PRESET[] = "test_dynent_preset";
inline constexpr uint16_t TEST_LEVEL_CRATE_HEALTH = 50;
inline constexpr float TEST_LEVEL_DYNENT_HALF_SIZE = 12.0f;
inline constexpr float TEST_LEVEL_CRATE_ORIGIN[3] = {200.0f, 150.0f, 12.0f};
inline constexpr float TEST_LEVEL_BARREL_ORIGIN[3] = {200.0f, -150.0f, 12.5f};
inline constexpr uint16_t TEST_LEVEL_CRATE_DYNENT = 0;
inline constexpr uint16_t TEST_LEVEL_BARREL_DYNENT = 1;
struct ColMap;
void TestLevel_AddDynEnts(FFZone* zone, ColMap* map);
// The map's volume table: record 0 alone, with the light exposure the
// effects start the level at.
inline constexpr float TEST_LEVEL_MAP_EXPOSURE = 0.75f;
void TestLevel_AddVolumeRecords(FFZone* zone, ColMap* map);
// Effects drawn beside code-mesh quads, all with the material
// "test_fx_drawn": "fx/test_trail" (one trail of a two-vertex ribbon
// profile, an element every 20 ms and every 2 units moved, each living
// 1 s), "fx/test_cloud" (one cloud element living 10 s) and "fx/test_sim"
// (one element playing "test_sim_animation": 8 frames at 8 per second of
// TEST_LEVEL_SIM_PARTICLES particles each, sorted back to front) and
// "fx/test_shadow_caster" (one billboard living 10 s that also draws into
// the sun's shadow cascades, with the material "test_fx_shadow").
inline constexpr char TEST_LEVEL_FX_DRAWN_MATERIAL[] = "test_fx_drawn";
inline constexpr char TEST_LEVEL_FX_SHADOW_MATERIAL[] = "test_fx_shadow";
inline constexpr char TEST_LEVEL_FX_SHADOW_CASTER[] = "fx/test_shadow_caster";
inline constexpr char TEST_LEVEL_FX_TRAIL[] = "fx/test_trail";
inline constexpr char TEST_LEVEL_FX_CLOUD[] = "fx/test_cloud";
inline constexpr char TEST_LEVEL_FX_SIM[] = "fx/test_sim";
inline constexpr char TEST_LEVEL_SIM_ANIMATION[] = "test_sim_animation";
inline constexpr int32_t TEST_LEVEL_SIM_FRAMES = 8;
inline constexpr int32_t TEST_LEVEL_SIM_PARTICLES = 40;
void TestLevel_AddDrawnEffects(FFZone* zone);
// The level's images, in RGBA8 (format 28): "test_level_plain" (4 x 4, one
// mip level) and "test_level_mipped" (8 x 8 with its full chain of four
// levels, each level's texels the level's number).
inline constexpr char TEST_LEVEL_IMAGE_PLAIN[] = "test_level_plain";
inline constexpr char TEST_LEVEL_IMAGE_MIPPED[] = "test_level_mipped";
// And a water image (category 5, 16 x 16, format 61, one level).
inline constexpr char TEST_LEVEL_IMAGE_WATER[] = "test_level_water";
// And the water material "test_level_water_material": one texture entry of
// semantic 11 (its name hash TEST_LEVEL_WATER_TEXTURE_HASH) whose 16 x 16
// wave spectrum builds the water image; every fifth texel is inactive.
inline constexpr char TEST_LEVEL_WATER_MATERIAL[] = "test_level_water_material";
inline constexpr uint32_t TEST_LEVEL_WATER_TEXTURE_HASH = 0x57A7E200u;
inline constexpr uint32_t TEST_LEVEL_WATER_SIZE = 16;
void TestLevel_AddImages(FFZone* zone);
// Streamed images (RGBA8, stream kind 2, each 1 x 1 in the fast file until
// its parts arrive): TEST_LEVEL_STREAMED_A and TEST_LEVEL_STREAMED_B in the
// motion tracker's friendly-ping material (which the client game asks the
// streamer for while the player holds the tracker), TEST_LEVEL_STREAMED_C in
// TEST_LEVEL_STREAMED_MATERIAL, which nothing asks for by itself. The
// tracker's images have TEST_LEVEL_STREAMED_LEVELS parts in the image pack
// TEST_LEVEL_IMAGE_PACK, the third image one fewer
// (TEST_LEVEL_STREAMED_C_LEVELS): part l is TestLevel_StreamedEdge(l) square with
// 4 + l mips; part 0 holds its whole chain, every later part its new top mip
// alone, each texel of part l holding TestLevel_StreamedTexel(image, l).
inline constexpr char TEST_LEVEL_STREAMED_A[] = "test_level_streamed_a";
inline constexpr char TEST_LEVEL_STREAMED_B[] = "test_level_streamed_b";
inline constexpr char TEST_LEVEL_STREAMED_C[] = "test_level_streamed_c";
inline constexpr char TEST_LEVEL_TRACKER_FRIENDLY_MATERIAL[] = "cb_motiontracker3d_ping_friendly";
inline constexpr char TEST_LEVEL_STREAMED_MATERIAL[] = "test_level_streamed";
inline constexpr char TEST_LEVEL_IMAGE_PACK[] = "imagefile7.pak";
inline constexpr uint16_t TEST_LEVEL_IMAGE_PACK_NUMBER = 7;
inline constexpr int32_t TEST_LEVEL_STREAMED_LEVELS = 4;
inline constexpr int32_t TEST_LEVEL_STREAMED_C_LEVELS = 3;
inline constexpr uint16_t TestLevel_StreamedEdge(int32_t level) { return static_cast<uint16_t>(8u << level); }
// Bytes of parts 0 to level together: the level's whole mip chain.
inline constexpr uint32_t TestLevel_StreamedLevelBytes(int32_t level) {
  uint32_t bytes = 0;
  for (uint32_t edge = TestLevel_StreamedEdge(level); edge; edge /= 2) bytes += edge * edge * 4;
  return bytes;
}
inline constexpr uint8_t TestLevel_StreamedTexel(int32_t image, int32_t level) {
  return static_cast<uint8_t>(0x10 * (image + 1) + level);
}
// The images' stream records (in the order the zone holds the images) and
// the pack they point into.
std::vector<XStreamRecord> TestLevel_StreamedImageRecords();
std::vector<uint8_t> TestLevel_ImagePack();
void TestLevel_AddStreamedImages(FFZone* zone);
// A material whose technique (index TEST_LEVEL_PASS_TECHNIQUE) has one
// pass: a vertex shader reading the position (register 0) and the depth
// (register 5) through the declaration TEST_LEVEL_PASS_DECL, so the load
// makes its input layouts for vertex formats 8 and 9 alone; a pixel
// shader; a per-object code constant (CONST_SRC_CODE_GAMETIME at register
// 0) and a stable code sampler (pixel slot 1).
inline constexpr char TEST_LEVEL_PASS_MATERIAL[] = "test_level_pass";
inline constexpr char TEST_LEVEL_PASS_DECL[] = "test_level_pass.decl";
inline constexpr char TEST_LEVEL_PASS_VS[] = "test_level_pass_vs";
inline constexpr uint32_t TEST_LEVEL_PASS_TECHNIQUE = 0;
void TestLevel_AddPassMaterial(FFZone* zone);
// The player's rifle "test_rifle": a single-shot gun whose crosshair is
// four "test_rifle_crosshair" pieces of TEST_LEVEL_RIFLE_PIECE_SIZE around a
// "test_rifle_crosshair_center" dot, spreading from TEST_LEVEL_RIFLE_SPREAD_MIN
// to TEST_LEVEL_RIFLE_SPREAD_MAX degrees of hip spread in every stance. Set
// to 1, the dvar TEST_LEVEL_GIVE_RIFLE_DVAR makes the level give the player
// the rifle and switch to it at once (and sets the dvar back to 0); the
// level's load registers the rifle but never arms him on its own.
inline constexpr char TEST_LEVEL_RIFLE[] = "test_rifle";
inline constexpr char TEST_LEVEL_RIFLE_CROSSHAIR[] = "test_rifle_crosshair";
inline constexpr char TEST_LEVEL_RIFLE_CROSSHAIR_CENTER[] = "test_rifle_crosshair_center";
// Its HUD icon; its action slot prints its ammunition.
inline constexpr char TEST_LEVEL_RIFLE_HUD_ICON[] = "test_rifle_hud_icon";
inline constexpr float TEST_LEVEL_RIFLE_PIECE_SIZE = 16.0f;
inline constexpr float TEST_LEVEL_RIFLE_SPREAD_MIN = 2.0f;
inline constexpr float TEST_LEVEL_RIFLE_SPREAD_MAX = 10.0f;
inline constexpr char TEST_LEVEL_GIVE_RIFLE_DVAR[] = "test_level_give_rifle";
void TestLevel_AddRifle(FFZone* zone);
// The level's automatic weapon "test_smg": full automatic fire, one shot
// every TEST_LEVEL_SMG_FIRE_TIME ms, its fire sound the 3D beep. The level's
// load registers it; the tests arm their soldiers with it.
inline constexpr char TEST_LEVEL_SMG[] = "test_smg";
inline constexpr int32_t TEST_LEVEL_SMG_FIRE_TIME = 100;
void TestLevel_AddAutomaticWeapon(FFZone* zone);
// The player's motion-tracker weapon "test_tracker": its arms
// TEST_LEVEL_TRACKER_HANDS carry the tracker's screen, the three tags
// "tag_screen_tl", "tag_screen_bl" and "tag_screen_br" in a square of
// TEST_LEVEL_TRACKER_SCREEN_SIZE units TEST_LEVEL_TRACKER_SCREEN_AHEAD units
// in front of the arms' origin, beside "tag_weapon" where its view model
// TEST_LEVEL_TRACKER_VIEW sits; a one-second idle anim. Set to 1, the dvar
// TEST_LEVEL_GIVE_TRACKER_DVAR makes the level give the player the tracker
// and switch to it at once (and sets the dvar back to 0).
inline constexpr char TEST_LEVEL_TRACKER[] = "test_tracker";
inline constexpr char TEST_LEVEL_TRACKER_HANDS[] = "test_tracker_hands";
inline constexpr char TEST_LEVEL_TRACKER_VIEW[] = "test_tracker_view";
inline constexpr char TEST_LEVEL_TRACKER_IDLE[] = "test_tracker_idle";
inline constexpr float TEST_LEVEL_TRACKER_SCREEN_SIZE = 4.0f;
inline constexpr float TEST_LEVEL_TRACKER_SCREEN_AHEAD = 10.0f;
inline constexpr char TEST_LEVEL_GIVE_TRACKER_DVAR[] = "test_level_give_tracker";
void TestLevel_AddMotionTrackerWeapon(FFZone* zone);
// The player's plain weapon with a drawn view model, "test_carbine": its
// arms TEST_LEVEL_CARBINE_HANDS (no surfaces, "tag_weapon" at their
// origin) hold TEST_LEVEL_CARBINE_VIEW, one surface on the static models'
// opaque material (camera region 0); a one-second idle anim. Set to 1, the
// dvar TEST_LEVEL_GIVE_CARBINE_DVAR makes the level give the player the
// carbine and switch to it at once (and sets the dvar back to 0). The
// level's actor wears TEST_LEVEL_ACTOR_MODEL (one surface on the same
// material, a box of 12 x 12 x 12 standing on its origin, radius
// TEST_LEVEL_ACTOR_MODEL_RADIUS; the surface is a quad on the box's face
// x = TEST_LEVEL_ACTOR_FRONT_X, normal +x, y -6..6, z 0..12, one triangle
// list with its collision tree, carried by the model's one bone), which its type's script sets on it when
// the dvar TEST_LEVEL_ACTOR_MODEL_DVAR is 1 at its spawn (else the actor has
// no body, as the level's play expects). Set to 1 once the actor is spawned, the dvar
// TEST_LEVEL_PLACE_ACTOR_DVAR makes the level teleport the actor to
// TEST_LEVEL_ACTOR_IN_VIEW, inside the renderer world's third cell before
// the player's view; set to 2, to TEST_LEVEL_ACTOR_BEHIND_WALL in the last
// cell, behind the interior wall at x = 320 beside its opening, where the
// player at his start sees no part of the cube of the model's radius around
// the actor's origin through the openings (the line from his eye past the
// opening's edge at y = 32 stays below y = 37 in that cube's x range)
// (and sets the dvar back to 0). Both models are added with the renderer
// world.
inline constexpr char TEST_LEVEL_CARBINE[] = "test_carbine";
inline constexpr char TEST_LEVEL_CARBINE_HANDS[] = "test_carbine_hands";
inline constexpr char TEST_LEVEL_CARBINE_VIEW[] = "test_carbine_view";
inline constexpr char TEST_LEVEL_CARBINE_IDLE[] = "test_carbine_idle";
inline constexpr char TEST_LEVEL_GIVE_CARBINE_DVAR[] = "test_level_give_carbine";
inline constexpr char TEST_LEVEL_ACTOR_MODEL[] = "test_actor_model";
inline constexpr char TEST_LEVEL_ACTOR_MODEL_DVAR[] = "test_level_actor_model";
inline constexpr char TEST_LEVEL_PLACE_ACTOR_DVAR[] = "test_level_place_actor";
inline constexpr float TEST_LEVEL_ACTOR_IN_VIEW[3] = {250.0f, 0.0f, 1.0f};
inline constexpr float TEST_LEVEL_ACTOR_BEHIND_WALL[3] = {350.0f, 58.0f, 1.0f};
inline constexpr float TEST_LEVEL_ACTOR_MODEL_RADIUS = 16.0f;
inline constexpr float TEST_LEVEL_ACTOR_FRONT_X = 6.0f;
// The actor's body has a material of its own, TEST_LEVEL_ACTOR_MATERIAL
// (drawn as the static models' opaque one, camera region 0), whose
// technique set holds a one-pass technique for the omni-light kind
// TEST_LEVEL_LIGHT_TECHNIQUE and the shadow-map caster kind
// TEST_LEVEL_SHADOW_TECHNIQUE: a dynamic light lists its surface.
inline constexpr char TEST_LEVEL_ACTOR_MATERIAL[] = "test_actor_model_mtl";
inline constexpr uint32_t TEST_LEVEL_LIGHT_TECHNIQUE = 38;
inline constexpr uint32_t TEST_LEVEL_SHADOW_TECHNIQUE = 6;
struct Material;
void TestLevel_AddCarbineAndActorModel(FFZone* zone, Material* material);
// The level's controller rumbles, precached by its load: "test_rumble"
// (0.5 s on the player alone) and "test_rumble_long" (60 s, broadcast
// within 512 units, fading with distance), both driving both motors from
// the one graph "test_rumble_ramp" that falls from 1 at the start to 0 at
// the end (the rumble files "rumble/test_rumble", "rumble/test_rumble_long"
// and "rumble/test_rumble_ramp").
inline constexpr char TEST_LEVEL_RUMBLE[] = "test_rumble";
inline constexpr char TEST_LEVEL_RUMBLE_LONG[] = "test_rumble_long";
inline constexpr char TEST_LEVEL_RUMBLE_GRAPH[] = "test_rumble_ramp";
inline constexpr float TEST_LEVEL_RUMBLE_SECONDS = 0.5f;
inline constexpr float TEST_LEVEL_RUMBLE_LONG_SECONDS = 60.0f;
inline constexpr float TEST_LEVEL_RUMBLE_LONG_RANGE = 512.0f;
void TestLevel_AddRumbles(FFZone* zone);
// The level's renderer world (its "gfx_map" under the map's file name
// bspName): four cells of 128 units in a row along +x from x = -64 (the
// player start in cell 0 faces down the row), joined by three openings in
// their walls, floors and walls on the opaque material
// TEST_LEVEL_WORLD_OPAQUE and a translucent pane in each opening on
// TEST_LEVEL_WORLD_GLASS, one sun primary light. Each cell carries
// TEST_LEVEL_WORLD_STATIC_MODELS_PER_CELL static models in a grid on its floor (the
// cell's first one tagged with lighting state TEST_LEVEL_WORLD_TAGGED_STATE),
// a bounding-box tree of its surfaces and models and an eye volume of its
// box; the map has rows for TEST_LEVEL_WORLD_DYN_MODELS dynamic models and
// TEST_LEVEL_WORLD_DYN_BRUSHES dynamic brushes.
inline constexpr int32_t TEST_LEVEL_WORLD_STATIC_MODELS_PER_CELL = 12;
// The first cells hold one static model more: 50 in all.
inline constexpr int32_t TEST_LEVEL_WORLD_EXTRA_STATIC_MODEL_CELLS = 2;
inline constexpr int32_t TEST_LEVEL_WORLD_STATIC_MODELS = 50;
// The static models are drawn as TEST_LEVEL_WORLD_STATIC_MODEL_KINDS models
// in turn (model k: static models k, k + 5, ...); model k's one surface has
// a material of camera region k (0 opaque, 1 subsurface scattering, 2
// outlined opaque, 3 translucent, 4 obstruct).
inline constexpr int32_t TEST_LEVEL_WORLD_STATIC_MODEL_KINDS = 5;
// The static models of model TEST_LEVEL_SHADOW_STATIC_MODEL_KIND cast
// shadows (their material's shadow flag): those that reach the spot light
// cast into its shadow.
inline constexpr int32_t TEST_LEVEL_SHADOW_STATIC_MODEL_KIND = 2;
// Static model TEST_LEVEL_REACTIVE_BUSH (in cell 1, above (112, 16),
// raised TEST_LEVEL_REACTIVE_BUSH_LIFT units off the floor to eye height)
// is a reactive bush: its model TEST_LEVEL_REACTIVE_BUSH_MODEL draws
// as the model of its kind and adds a bone TEST_LEVEL_REACTIVE_BUSH_TOP
// units up, with reactive factors 1 and a reactive extent of
// TEST_LEVEL_REACTIVE_BUSH_EXTENT.
inline constexpr int32_t TEST_LEVEL_REACTIVE_BUSH = 22;
inline constexpr char TEST_LEVEL_REACTIVE_BUSH_MODEL[] = "test_level_bush";
inline constexpr float TEST_LEVEL_REACTIVE_BUSH_TOP = 30.0f;
inline constexpr float TEST_LEVEL_REACTIVE_BUSH_EXTENT = 20.0f;
inline constexpr float TEST_LEVEL_REACTIVE_BUSH_LIFT = 48.0f;
// Static model TEST_LEVEL_CACHE_LIT_STATIC_MODEL (in cell 1, in the
// start's view) is lit through the model-lighting cache (draw-record flag
// 0x40), so drawing it takes a static slot of the cache.
inline constexpr int32_t TEST_LEVEL_CACHE_LIT_STATIC_MODEL = 18;
// Model TEST_LEVEL_SUBDIV_MODEL_KIND's surface carries one subdivision
// level of TEST_LEVEL_SUBDIV_PATCHES regular patches (with cones, face,
// edge, vertex and transition points) and a subdivision cache of
// TEST_LEVEL_SUBDIV_CACHE_BYTES bytes, so it is drawn as a subdivision
// surface.
inline constexpr int32_t TEST_LEVEL_SUBDIV_MODEL_KIND = 0;
// The static models of model TEST_LEVEL_DRAWN_STATIC_MODEL_KIND draw in the
// camera's lists (lists 0 and 1): their surface's material,
// TEST_LEVEL_DRAWN_STATIC_MODEL_MATERIAL (the animated models keep the
// kind's first material, which draws nothing), has a lit technique of the
// world's shaders whose pass has static-model layout
// TEST_LEVEL_DRAWN_STATIC_MODEL_LAYOUT (the precompiled constants bound at
// vertex slot 0). With "r_subdiv" off they are drawn from the plain mesh,
// one indexed draw an instance.
inline constexpr int32_t TEST_LEVEL_DRAWN_STATIC_MODEL_KIND = 0;
inline constexpr char TEST_LEVEL_DRAWN_STATIC_MODEL_MATERIAL[] = "test_level_smodel_0_drawn_mtl";
inline constexpr uint8_t TEST_LEVEL_DRAWN_STATIC_MODEL_LAYOUT = 1;
inline constexpr char TEST_LEVEL_SUBDIV_MODEL[] = "test_level_smodel_0";
inline constexpr uint32_t TEST_LEVEL_SUBDIV_PATCHES = 2;
inline constexpr uint32_t TEST_LEVEL_SUBDIV_CACHE_BYTES = 256;
inline constexpr uint32_t TEST_LEVEL_WORLD_TAGGED_STATE = 2;
inline constexpr uint32_t TEST_LEVEL_WORLD_DYN_MODELS = 8;
inline constexpr uint32_t TEST_LEVEL_WORLD_DYN_BRUSHES = 4;
inline constexpr char TEST_LEVEL_WORLD_OPAQUE[] = "test_level_wall";
inline constexpr char TEST_LEVEL_WORLD_GLASS[] = "test_level_glass";
inline constexpr int32_t TEST_LEVEL_WORLD_CELLS = 4;
// The level's breakable glass (its "fx_map" under the map's file name): two
// panes of one definition facing +x, pane 0 of 64 x 64 units in the
// opening at x = 64 and pane 1 of 32 x 96 in the one at x = 192, each a
// four-vertex outline; TEST_LEVEL_GLASS_SLOTS slots share
// TEST_LEVEL_GLASS_GEO_UNITS units of geometry. Added with the renderer
// world, with the game's "glass_map" of the same two panes. Written with
// them (TestLevel_WriteBuiltInLevelWithGlassBrushes), the collision map has
// a glass brush of each (pieces 0 and 1, TEST_LEVEL_GLASS_HALF_THICKNESS
// either side of the pane), so the server's traces meet the panes that
// stand; the plain level leaves the player's way forward open.
inline constexpr uint32_t TEST_LEVEL_GLASS_PANES = 2;
inline constexpr float TEST_LEVEL_GLASS_HALF_THICKNESS = 0.5f;
// The definition's image-streaming scales of its intact and shattered
// material (both TEST_LEVEL_WORLD_GLASS).
inline constexpr float TEST_LEVEL_GLASS_STREAM_SCALE[2] = {0.5f, 96.0f};
inline constexpr uint32_t TEST_LEVEL_GLASS_SLOTS = 256;
inline constexpr uint32_t TEST_LEVEL_GLASS_GEO_UNITS = 4096;
inline constexpr float TEST_LEVEL_GLASS_PANE_SIZE[2][2] = {{64.0f, 64.0f}, {32.0f, 96.0f}};
inline constexpr float TEST_LEVEL_GLASS_PANE_ORIGIN[2][3] = {{64.0f, 0.0f, 40.0f}, {192.0f, 0.0f, 56.0f}};
// The level's primary lights (its "com_map" beside the "gfx_map"): light 1
// the sun from this direction (towards the sun), lighting every floor;
// light 2 a dynamic spot light above cell 1, shining down.
inline constexpr float TEST_LEVEL_SUN_DIRECTION[3] = {0.48f, 0.36f, 0.8f};
inline constexpr uint32_t TEST_LEVEL_SPOT_LIGHT = 2;
// The spot light's one influence volume: the slab between these world x,
// open along every other axis. The lit cell lies in it from just past its
// wall to the first cell; the first cell and that wall lie outside.
inline constexpr float TEST_LEVEL_SPOT_VOLUME_X[2] = {66.0f, 510.0f};
inline constexpr float TEST_LEVEL_WORLD_CELL_SIZE = 128.0f;
// The world's portal group: the opening between cells 1 and 2, both ways.
inline constexpr char TEST_LEVEL_PORTAL_GROUP[] = "test_level_door";
// The world's light grid: layer 0 a tree over every grid cell of the box
// TEST_LEVEL_LIGHT_GRID_MIN .. _MAX (cell coordinates, both ends in), the
// cell's entry TestLevel_LightGridEntry; layer 1 a second tree over the
// cells of the first opening's corner (TEST_LEVEL_LIGHT_GRID_LAYER1_*),
// entries from TEST_LEVEL_LIGHT_GRID_LAYER1_BASE up; layer 2 none.
inline constexpr uint16_t TEST_LEVEL_LIGHT_GRID_MIN[3] = {4092, 4092, 2047};
inline constexpr uint16_t TEST_LEVEL_LIGHT_GRID_MAX[3] = {4111, 4099, 2050};
inline constexpr uint16_t TEST_LEVEL_LIGHT_GRID_LAYER1_MIN[3] = {4094, 4094, 2048};
inline constexpr uint16_t TEST_LEVEL_LIGHT_GRID_LAYER1_MAX[3] = {4097, 4097, 2048};
inline constexpr uint32_t TEST_LEVEL_LIGHT_GRID_LAYER1_BASE = 1000;
// The world's reflection probes: probe 1 above the player's start, every
// cell listing it; probe 2 above cell 2 with one volume, the half-space
// x <= 64 (one of the BSP's planes), which holds the player's start.
inline constexpr float TEST_LEVEL_PROBE_ORIGIN[2][3] = {{0.0f, 0.0f, 40.0f}, {256.0f, 0.0f, 40.0f}};
inline constexpr uint8_t TEST_LEVEL_NEAR_PROBE = 1;
inline constexpr uint8_t TEST_LEVEL_VOLUME_PROBE = 2;
inline constexpr float TEST_LEVEL_PROBE_VOLUME_X = 64.0f;
uint32_t TestLevel_LightGridEntry(uint32_t layer, uint32_t x, uint32_t y, uint32_t z);
// The cells a layer's tree holds, with their entries, sub-entries (light
// sets 1 and 2 by column) and flags (3).
std::vector<TestLightGridCell> TestLevel_LightGridCells(uint32_t layer);
// The level's animated model: the load spawns a script model of
// TEST_LEVEL_ANIM_MODEL at TEST_LEVEL_ANIM_MODEL_ORIGIN (kept in the level
// field TEST_LEVEL_ANIM_MODEL_FIELD), gives it the anim tree
// TEST_LEVEL_ANIM_TREE ("animtrees/test_level_anim.atr") and plays the
// looping TEST_LEVEL_ANIM_LOOP on it: one second of 30 frames turning its
// second bone TEST_LEVEL_ANIM_BONE once around z. The model's two bones
// ("tag_origin" and the turning one, TEST_LEVEL_ANIM_BONE_HEIGHT up) carry
// two surfaces: surface 0 skinned on the processor (two one-bone and two
// two-bone vertices) on the static models' opaque material (camera region
// 0), surface 1 drawn with the turning bone's transform on their
// translucent one (region 3). Added with the renderer world, whose load
// describes the model's surfaces.
inline constexpr char TEST_LEVEL_ANIM_MODEL[] = "test_level_anim_model";
// A placed model of the scene: set to 1, the dvar
// TEST_LEVEL_PLACE_INSTANCE_MODEL_DVAR makes the level spawn a script model
// of TEST_LEVEL_INSTANCE_MODEL (no anim tree) at TEST_LEVEL_INSTANCE_MODEL_ORIGIN
// before the player's view (and sets the dvar back to 0). Its one surface
// (a quad, a box of 4 around its origin) carries the drawn static models'
// material. Added with the renderer world.
inline constexpr char TEST_LEVEL_INSTANCE_MODEL[] = "test_level_instance_model";
inline constexpr char TEST_LEVEL_PLACE_INSTANCE_MODEL_DVAR[] = "test_level_place_instance_model";
inline constexpr float TEST_LEVEL_INSTANCE_MODEL_ORIGIN[3] = {240.0f, 0.0f, 20.0f};
// A gun's model without an anim tree: set to 1, the dvar
// TEST_LEVEL_PLACE_TURRET_MODEL_DVAR makes the level spawn a script model
// of TEST_LEVEL_TURRET_MODEL at TEST_LEVEL_TURRET_MODEL_ORIGIN before the
// player's view (and sets the dvar back to 0). Its bones are a turret's
// (TEST_LEVEL_TURRET_MODEL_BONES: the root, then the aim, animated aim,
// pivot and flash tags, each a child of the root at its own offset,
// unturned). Added with the renderer world.
inline constexpr char TEST_LEVEL_TURRET_MODEL[] = "test_level_turret_model";
inline constexpr char TEST_LEVEL_PLACE_TURRET_MODEL_DVAR[] = "test_level_place_turret_model";
inline constexpr float TEST_LEVEL_TURRET_MODEL_ORIGIN[3] = {200.0f, 0.0f, 20.0f};
inline constexpr const char* TEST_LEVEL_TURRET_MODEL_BONES[5] = {"tag_origin", "tag_aim", "tag_aim_animated",
                                                                 "tag_aim_pivot", "tag_flash"};
inline constexpr char TEST_LEVEL_ANIM_TREE[] = "test_level_anim";
inline constexpr char TEST_LEVEL_ANIM_LOOP[] = "test_level_anim_loop";
inline constexpr char TEST_LEVEL_ANIM_BONE[] = "j_turn";
inline constexpr char TEST_LEVEL_ANIM_MODEL_FIELD[] = "test_anim_model";
inline constexpr float TEST_LEVEL_ANIM_MODEL_ORIGIN[3] = {120.0f, 0.0f, 0.0f};
inline constexpr float TEST_LEVEL_ANIM_BONE_HEIGHT = 32.0f;
inline constexpr int32_t TEST_LEVEL_ANIM_FRAMES = 30;
inline constexpr int32_t TEST_LEVEL_ANIM_CPU_VERTICES = 4;
struct Material;
void TestLevel_AddAnimatedModel(FFZone* zone, Material* opaque, Material* translucent);
// The technique slots the world's two materials fill with their lit
// technique: the lit techniques of every light combination, plain and
// alternate.
inline constexpr uint32_t TEST_LEVEL_WORLD_LIT_FIRST = 13;
inline constexpr uint32_t TEST_LEVEL_WORLD_LIT_LAST = 36;
void TestLevel_AddRendererWorld(FFZone* zone, const char* bspName);
// The same world in memory, for tests that compare against it.
struct TestWorldShape;
TestWorldShape TestLevel_RendererWorldShape();
// The HUD menu list "ui/hud.txt" the level carries when written with it
// (TestLevel_WriteBuiltInLevelWithHudMenu): one menu TEST_LEVEL_HUD_MENU of
// owner-drawn items (type 8), item i with the owner-draw number
// TEST_LEVEL_HUD_ITEMS[i] in the rectangle TestLevel_HudItemRect(i) (left
// and top aligned, alignment codes 0), white, font style 0, text scale 0.5.
// Next to the player start stands a use trigger TEST_LEVEL_USE_TRIGGER.
inline constexpr char TEST_LEVEL_HUD_MENU[] = "test_level_hud";
// The second row holds the compass: its background, the player arrow and
// the soldiers, the objective icons, the tickertape with its markers, the
// distance to the nearest objective, the objective list and the upgrade
// challenges, then the centre print.
inline constexpr int32_t TEST_LEVEL_HUD_ITEMS[] = {5, 20, 72, 118, 170, 171, 172, 173, 174, 151, 150, 153,
                                                   152, 145, 164, 100, 195, 90};
inline constexpr int32_t TEST_LEVEL_HUD_ITEM_COUNT = int32_t(sizeof(TEST_LEVEL_HUD_ITEMS) / sizeof(int32_t));
struct TestLevelHudRect {
  float x, y, w, h;
};
inline constexpr TestLevelHudRect TestLevel_HudItemRect(int32_t i) {
  return i < 9 ? TestLevelHudRect{20.0f + 64.0f * float(i), 400.0f, 48.0f, 32.0f}
               : TestLevelHudRect{20.0f + 64.0f * float(i - 9), 320.0f, 64.0f, 64.0f};
}
// The level's player data definition "sp/playerdata.def" (8188 bytes: the
// version words, then the stats group "commonData" holding the int arrays
// "upgradeChallengeStage" and "upgradeChallengeProgress" of
// TEST_LEVEL_CHALLENGE_SLOTS each) and the table
// "sp/upgrade_challenges.csv": id, reference, name, description, then the
// targets of stages 0 and 1.
inline constexpr int32_t TEST_LEVEL_CHALLENGE_SLOTS = 32;
inline constexpr int32_t TEST_LEVEL_CHALLENGE_GROUP_AT = 8;  // the group's byte offset
inline constexpr int32_t TEST_LEVEL_CHALLENGE_PROGRESS_AT = TEST_LEVEL_CHALLENGE_GROUP_AT + 4 * TEST_LEVEL_CHALLENGE_SLOTS;
struct FFStructuredDef;
FFStructuredDef TestLevel_PlayerDataDef();
std::vector<std::vector<std::string>> TestLevel_UpgradeChallengeRows();
void TestLevel_AddPlayerData(FFZone* zone);
inline constexpr char TEST_LEVEL_USE_TRIGGER[] = "test_use_trigger";
inline constexpr float TEST_LEVEL_USE_TRIGGER_ORIGIN[3] = {48.0f, 0.0f, 0.0f};
// Away from the player start stands a hurt trigger TEST_LEVEL_HURT_TRIGGER: a
// cylinder of radius 32 and height 64 that hurts a player who takes damage
// by TEST_LEVEL_HURT_DAMAGE once a second.
inline constexpr char TEST_LEVEL_HURT_TRIGGER[] = "test_hurt_trigger";
inline constexpr float TEST_LEVEL_HURT_TRIGGER_ORIGIN[3] = {0.0f, -200.0f, 0.0f};
inline constexpr int32_t TEST_LEVEL_HURT_DAMAGE = 20;
void TestLevel_AddHudMenu(FFZone* zone);
// The level's colour tables and light sets: the level's own colour table
// TEST_LEVEL_COLOR_LUT ("clut_" + the level's name) and the thermal view's
// TEST_LEVEL_THERMAL_LUT (2 x 2 x 2 entries each), and the level's light-set
// table "maps/createart/test_level_lightsets_hdr.csv" with the one set
// TEST_LEVEL_THERMAL_SET, whose settings below differ from the renderer's
// defaults (every other setting keeps its dvar's value; no blend times).
inline constexpr char TEST_LEVEL_COLOR_LUT[] = "clut_test_level";
inline constexpr char TEST_LEVEL_THERMAL_LUT[] = "clut_thermal";
inline constexpr char TEST_LEVEL_THERMAL_SET[] = "thermal";
inline constexpr bool TEST_LEVEL_THERMAL_SUN_ENABLE = false;
inline constexpr float TEST_LEVEL_THERMAL_DIFFUSE_SCALE = 2.0f;
inline constexpr float TEST_LEVEL_THERMAL_TONEMAP_EXPOSURE = 3.0f;
inline constexpr float TEST_LEVEL_THERMAL_SSAO_STRENGTH = 0.5f;
void TestLevel_AddColorTablesAndLightSets(FFZone* zone);
// The level script's assembler source.
const char* TestLevel_ScriptSource();

// Writes the level's zone and its English language zone into install's
// "zone" folder. False with the reason when it could not be written.
bool TestLevel_WriteBuiltInLevel(const std::filesystem::path& install, std::string* error);
// The same level with its HUD menu list (every frame then paints it: the
// software device's 2D pass makes long frame runs slower).
bool TestLevel_WriteBuiltInLevelWithHudMenu(const std::filesystem::path& install, std::string* error);
// The same level with the glass brushes of its panes in the collision map.
bool TestLevel_WriteBuiltInLevelWithGlassBrushes(const std::filesystem::path& install, std::string* error);
