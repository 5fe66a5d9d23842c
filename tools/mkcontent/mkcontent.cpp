// q7_mkcontent DIR: writes the built-in test content under DIR, the install
// folder the engine runs from: the zones start-up loads (zone/code_pre_gfx.ff
// and zone/ui.ff with their English language zones), the English
// code_post_gfx zone that marks English installed, and the zones the
// renderer loads at its start (code_post_gfx with the built-in images and
// fonts, common), made by the fast-file writer, and the file-system check file in the game folder DIR/main.
//
// The code zone carries the configuration scripts start-up executes
// ("exec default.cfg" runs the raw file of that name), the recommended
// settings' table "configure.csv" with the "configure.cfg" that resets its
// dvars, the ragdoll definitions' "ragdoll_quillon.cfg", and the defaults
// that stand in for missing raw files, string tables and structured data,
// and for the animations and script files of a level zone that went.
//
// The code zone also carries the defaults of effects and vector fields, and
// what the client game's media registration
// needs at every map start: the tracer "defaulttracer" (drawn with the
// material "tracer_default"), the laser
// "defaultlaser", the zone's impact and surface effect tables (both of the
// empty name), the shock file "shock/test_level.shock" and the client
// game's named effects. (The renderer's material sets are not in it: the
// test level turns none of them on.) It carries the renderer's built-in
// compute shaders and materials, which the renderer's start finds by name
// before any later zone loads (placeholder passes: the code zone loads
// before the renderer has a device).
//
// The English code zone carries the English texts of the message keys the
// engine itself raises, so that errors and notices read as sentences.
//
// The "video/" entries of the code zone choose the loading movie of each
// level and the sound tracks and volumes of the videos.
//
// The test level "test_level" (zone/test_level.ff and its English language
// zone) is a level any "map test_level" spawns: floor, walls, player start,
// its physics world map and its level script.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "builtin_materials.h"
#include "database/records/db_records.h"
#include "ff_zone.h"
#include "scrasm_zone.h"
#include "test_level_content.h"

namespace {

namespace fs = std::filesystem;

// The language of the built-in content: its folder (full name) and the
// prefix of its localized zones (short name).
constexpr const char* LANGUAGE_FOLDER = "english";
constexpr const char* LANGUAGE_PREFIX = "eng";

struct ContentText {
  const char* name;
  const char* text;
};

// The default settings of the test content: a modest frame cap so that an
// idle engine does not spin, and the key and pad bindings a player expects.
constexpr ContentText CODE_RAW_FILES[] = {
    {"default.cfg",
     "// Default settings of the built-in test content.\n"
     "set com_maxfps 60\n"
     "bind ESCAPE \"togglemenu\"\n"
     "bind ` \"toggleconsole\"\n"
     "bind ~ \"toggleconsole\"\n"
     // The pad: the left stick walks, the right one looks, the right
     // trigger fires.
     "bindaxis A_LSTICK_X VA_SIDE\n"
     "bindaxis A_LSTICK_Y VA_FORWARD\n"
     "bindaxis A_RSTICK_X VA_YAW\n"
     "bindaxis A_RSTICK_Y VA_PITCH\n"
     "bindaxis A_RTRIGGER VA_ATTACK MAP_LINEAR\n"},
    {"safemode.cfg",
     "// Settings applied after a run that did not quit properly.\n"
     "set com_maxfps 30\n"},
    // Recommended settings, chosen once at the first start. Every section
    // begins with a line any machine meets (the lowest processor line for
    // either graphics vendor, no video memory, any card), so the engine
    // configures whatever it runs on, including a machine whose graphics
    // card is unknown.
    {"configure.csv",
     "# Processor: the fastest line the machine meets wins. Its speed is the\n"
     "# clock of one core in GHz times the physical cores.\n"
     "cpu ghz,sys mb,cpu cores,gpuIsNVIDIA,r_subdivLimit,r_dof_limit,r_mbLimit,r_ssaoLimit\n"
     "0,128,1,0,0,0,0,0\n"
     "0,128,1,1,0,0,0,0\n"
     "6,2048,2,0,1,1,1,1\n"
     "6,2048,2,1,1,1,1,1\n"
     "12,4096,4,0,2,2,2,2\n"
     "12,4096,4,1,2,2,2,2\n"
     "24,8192,6,0,3,3,3,3\n"
     "24,8192,6,1,3,3,3,3\n"
     "\n"
     "# Video memory in MB: the largest amount the card has wins.\n"
     "vidmem,r_picmip,r_imageQuality,r_texFilterAnisoMax\n"
     "0,3,0,1\n"
     "1024,2,1,4\n"
     "2048,1,2,8\n"
     "4096,0,3,16\n"
     "\n"
     "# Graphics card: the first line whose find string names the card wins.\n"
     "gpu,sm_tileResolution\n"
     "NVIDIA,High\n"
     "Radeon,High\n"
     "Intel,Normal\n"
     "*,Normal\n"},
    {"configure.cfg",
     "// Base values of the recommended settings' dvars, set before a\n"
     "// processor line of configure.csv applies.\n"
     "set r_subdivLimit 0\n"
     "set r_dof_limit 0\n"
     "set r_mbLimit 0\n"
     "set r_ssaoLimit 0\n"
     "set r_picmip 3\n"
     "set r_imageQuality 0\n"
     "set r_texFilterAnisoMax 1\n"
     "set sm_tileResolution Normal\n"},
    // The sound system's DSP buses (a header line, then name, voice limit,
    // policy) and its volume-mod groups (name, level, scale, mix category).
    {"sounddata/dspbuses.csv",
     "name,voice limit,policy\n"
     "default,unlimited,\n"
     "music,4,replaceOldest\n"
     "ui,8,replaceQuieter\n"
     "voice,unlimited,\n"},
    {"sounddata/volumemodgroups.def",
     "# name,level,scale,mix category (submixes change only category 0)\n"
     "default,1,1,0\n"
     "music,1,1,0\n"
     "ui,1,1,2\n"
     "voice,1,1,3\n"},
    // The ragdolls' three definitions: a body of eleven bones, a chain of
    // three and a single box.
    {"ragdoll_quillon.cfg",
     "// Ragdoll definitions of the built-in test content.\n"
     "ragdoll_clear 0\n"
     "ragdoll_bone 0 j_mainroot j_spinelower 7 0.5 12 0.7 -1 0 box\n"
     "ragdoll_bone 0 j_spinelower j_neck 7 0.5 14 0.7 0 0 cap 0 -1\n"
     "ragdoll_bone 0 j_neck j_head 4 0.5 5 0.7 1 0 cap 0 8\n"
     "ragdoll_bone 0 j_shoulder_le j_elbow_le 3 0.5 4 0.7 1 0 cap 0 -1\n"
     "ragdoll_bone 0 j_elbow_le j_wrist_le 3 0.5 3 0.7 3 0 cap 0 -1\n"
     "ragdoll_bone 0 j_shoulder_ri j_elbow_ri 3 0.5 4 0.7 1 1 cap 0 -1\n"
     "ragdoll_bone 0 j_elbow_ri j_wrist_ri 3 0.5 3 0.7 5 1 cap 0 -1\n"
     "ragdoll_bone 0 j_hip_le j_knee_le 4 0.5 8 0.7 0 0 cyl 0 -1\n"
     "ragdoll_bone 0 j_knee_le j_ankle_le 3 0.5 6 0.7 7 0 cyl 0 -1\n"
     "ragdoll_bone 0 j_hip_ri j_knee_ri 4 0.5 8 0.7 0 1 cyl 0 -1\n"
     "ragdoll_bone 0 j_knee_ri j_ankle_ri 3 0.5 6 0.7 9 1 cyl 0 -1\n"
     "ragdoll_joint 0 1 swivel\n"
     "ragdoll_limit 0 0 x 0.5 -20 20\n"
     "ragdoll_limit 0 0 y 0.5 -30 30\n"
     "ragdoll_limit 0 0 z 0.5 -20 40\n"
     "ragdoll_joint 0 2 swivel\n"
     "ragdoll_limit 0 1 x 0.5 -45 45\n"
     "ragdoll_limit 0 1 y 0.5 -40 40\n"
     "ragdoll_limit 0 1 z 0.5 -30 50\n"
     "ragdoll_joint 0 3 swivel\n"
     "ragdoll_limit 0 2 x 0.3 -60 60\n"
     "ragdoll_limit 0 2 y 0.3 -80 60\n"
     "ragdoll_limit 0 2 z 0.3 -80 80\n"
     "ragdoll_joint 0 4 hinge\n"
     "ragdoll_limit 0 3 -z 0.3 0 140\n"
     "ragdoll_joint 0 5 swivel\n"
     "ragdoll_limit 0 4 x 0.3 -60 60\n"
     "ragdoll_limit 0 4 y 0.3 -80 60\n"
     "ragdoll_limit 0 4 z 0.3 -80 80\n"
     "ragdoll_joint 0 6 hinge\n"
     "ragdoll_limit 0 5 -z 0.3 0 140\n"
     "ragdoll_joint 0 7 swivel\n"
     "ragdoll_limit 0 6 x 0.4 -30 30\n"
     "ragdoll_limit 0 6 y 0.4 -90 30\n"
     "ragdoll_limit 0 6 z 0.4 -40 40\n"
     "ragdoll_joint 0 8 hinge\n"
     "ragdoll_limit 0 7 z 0.4 0 130\n"
     "ragdoll_joint 0 9 swivel\n"
     "ragdoll_limit 0 8 x 0.4 -30 30\n"
     "ragdoll_limit 0 8 y 0.4 -90 30\n"
     "ragdoll_limit 0 8 z 0.4 -40 40\n"
     "ragdoll_joint 0 10 hinge\n"
     "ragdoll_limit 0 9 z 0.4 0 130\n"
     "ragdoll_baselerp_bone 0 j_head 800\n"
     "ragdoll_baselerp_bone 0 j_wrist_le\n"
     "ragdoll_baselerp_bone 0 j_wrist_ri\n"
     "ragdoll_selfpair 0 3 7\n"
     "ragdoll_selfpair 0 5 9\n"
     "ragdoll_hitloc_mapping 0 2 head\n"
     "ragdoll_hitloc_mapping 0 2 helmet\n"
     "ragdoll_hitloc_mapping 0 2 neck\n"
     "ragdoll_hitloc_mapping 0 1 torso_upper\n"
     "ragdoll_hitloc_mapping 0 0 torso_lower\n"
     "ragdoll_hitloc_mapping 0 3 left_arm_upper\n"
     "ragdoll_hitloc_mapping 0 4 left_arm_lower\n"
     "ragdoll_hitloc_mapping 0 5 right_arm_upper\n"
     "ragdoll_hitloc_mapping 0 6 right_arm_lower\n"
     "ragdoll_hitloc_mapping 0 7 left_leg_upper\n"
     "ragdoll_hitloc_mapping 0 8 left_leg_lower\n"
     "ragdoll_hitloc_mapping 0 9 right_leg_upper\n"
     "ragdoll_hitloc_mapping 0 10 right_leg_lower\n"
     "ragdoll_clear 1\n"
     "ragdoll_bone 1 j_mainroot j_spinelower 7 0.5 12 0.7 -1 0 box\n"
     "ragdoll_bone 1 j_spinelower j_neck 7 0.5 14 0.7 0 0 cap 0 -1\n"
     "ragdoll_bone 1 j_neck j_head 4 0.5 5 0.7 1 0 cap 0 8\n"
     "ragdoll_joint 1 1 hinge\n"
     "ragdoll_joint 1 2 hinge\n"
     "ragdoll_clear 2\n"
     "ragdoll_bone 2 j_mainroot none 10 0.5 20 0.7 -1 0 box\n"},
    // The defaults of their types: what a lookup of a missing name gets.
    {"codescripts/$default", ""},
    // The loading movie of every level: the test level's own, else the
    // common one.
    {"video/cin_levels.txt",
     "// Names the movie that plays while a level loads.\n"
     "getmapname test_level strcmp ! if\n"
     "  load_test_level play\n"
     "then\n"
     "load_default play\n"},
};

// Every key of a shock file once.
constexpr const char* TEST_SHOCK_FILE =
    "// The built-in content's shell shock.\n"
    "bg_shock_screenType blurred\n"
    "bg_shock_screenBlurBlendTime 0.5\n"
    "bg_shock_screenBlurBlendFadeTime 1\n"
    "bg_shock_screenFlashWhiteFadeTime 0.5\n"
    "bg_shock_screenFlashShotFadeTime 0.5\n"
    "bg_shock_viewKickPeriod 0.75\n"
    "bg_shock_viewKickRadius 0.05\n"
    "bg_shock_viewKickFadeTime 3\n"
    "bg_shock_soundLoop \"\"\n"
    "bg_shock_soundLoopSilent \"\"\n"
    "bg_shock_soundEnd \"\"\n"
    "bg_shock_soundEndAbort \"\"\n"
    "bg_shock_sound 1\n"
    "bg_shock_soundFadeInTime 0.25\n"
    "bg_shock_soundFadeOutTime 2.5\n"
    "bg_shock_soundLoopFadeTime 1.5\n"
    "bg_shock_soundLoopEndDelay -1.5\n"
    "bg_shock_soundRoomType generic\n"
    "bg_shock_soundDryLevel 1\n"
    "bg_shock_soundWetLevel 0.5\n"
    "bg_shock_soundModEndDelay 2\n"
    "bg_shock_soundSubmix \"\"\n"
    "bg_shock_lookControl 1\n"
    "bg_shock_lookControl_maxpitchspeed 90\n"
    "bg_shock_lookControl_maxyawspeed 90\n"
    "bg_shock_lookControl_mousesensitivityscale 0.5\n"
    "bg_shock_lookControl_fadeTime 1.5\n"
    "bg_shock_movement 1\n";

// The client game's named effects: flesh impacts and the riot shield's.
constexpr const char* CLIENT_EFFECTS[] = {
    "vfx/weaponimpact/flesh_impact_noblood", "vfx/weaponimpact/flesh_impact_knife",
    "vfx/weaponimpact/flesh_impact_knife_noblood", "vfx/weaponimpact/riotshield_viewmodel_hit",
    "vfx/weaponimpact/riotshield_damaged_viewmodel_hit", "vfx/blood/blood_on_riotshield",
    "vfx/weaponimpact/riot_shield_dmg"};

// Rows of the impact table and entries of the surface table.
constexpr int32_t IMPACT_FX_ROWS = 19;
constexpr int32_t SURFACE_FX_ENTRIES = 318;

void addClientGameMedia(FFZone& zone) {
  TracerDef* tracer = zone.make<TracerDef>();
  tracer->name = zone.keep("defaulttracer");
  // A beam without a material draws nothing.
  tracer->material = zone.makeMaterial("tracer_default", nullptr, {});
  tracer->frequency = 1;
  tracer->speed = 7500.0f;
  tracer->length = 160.0f;
  tracer->width = 4.0f;
  tracer->textureLength = 160.0f;
  for (int32_t i = 0; i < 20; ++i) tracer->colors[i] = 1.0f;
  zone.addAsset(ASSET_TYPE_TRACER, tracer);
  // The laser every entity without one of the map's lasers draws: a white
  // beam of 1000 units and width 1 (the floats follow the tag name).
  Laser* laser = zone.make<Laser>();
  laser->name = zone.keep("defaultlaser");
  const float looks[] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1000, 1, 0, 0, 0, 1, 0, 0, 0};
  std::memcpy(laser->pad_0x2C, looks, sizeof(looks));
  zone.addAsset(ASSET_TYPE_LASER, laser);
  ImpactFx* impacts = zone.make<ImpactFx>();
  impacts->name = zone.keep("");
  impacts->rows = zone.make<ImpactFxRow>(IMPACT_FX_ROWS);
  zone.addAsset(ASSET_TYPE_IMPACTFX, impacts);
  SurfaceFxTable* surfaces = zone.make<SurfaceFxTable>();
  surfaces->name = zone.keep("");
  surfaces->effects = zone.make<FxEffectDef*>(SURFACE_FX_ENTRIES);
  zone.addAsset(ASSET_TYPE_SURFACEFX, surfaces);
  zone.addRawFile("shock/test_level.shock", TEST_SHOCK_FILE);
  // Aim assist's stick response curves: straight lines, so that a push
  // turns in proportion.
  for (int32_t i = 0; i < 4; ++i)
    zone.addRawFile("aim_assist/view_input_" + std::to_string(i) + ".graph", "GRAPH_FLOAT_FILE2 0 0 1 1");
  for (const char* name : CLIENT_EFFECTS) {
    FxEffectDef* effect = zone.make<FxEffectDef>();
    effect->name = zone.keep(name);
    zone.addAsset(ASSET_TYPE_FX, effect);
  }
}

// What effects fall back on for a name no zone holds: the default effect
// (no elements: it shows nothing), the default vector field (one cell
// that pushes nothing) and the defaults of effect models.
void addEffectDefaults(FFZone& zone) {
  FxEffectDef* missing = zone.make<FxEffectDef>();
  missing->name = zone.keep("vfx/code/missing_fx_vizu");
  zone.addAsset(ASSET_TYPE_FX, missing);
  VectorField* field = zone.make<VectorField>();
  field->name = zone.keep("vectorfields/test");
  field->volumeCount = 1;
  field->volumes = zone.make<VectorFieldVolume>();
  VectorFieldVolume& volume = field->volumes[0];
  volume.xCount = volume.yCount = volume.zCount = 1;
  volume.cells = zone.make<uint32_t>(4);
  for (int i = 0; i < 3; ++i) {
    volume.boundsMin[i] = -64.0f;
    volume.boundsMax[i] = 64.0f;
    volume.cellSize[i] = 128.0f;
    field->extents[i] = 64.0f;
  }
  zone.addAsset(ASSET_TYPE_VECTORFIELD, field);
  // What the models of effect elements fall back on when their zone goes:
  // the default physics preset and the default model (one bone, nothing
  // drawn).
  PhysPreset* preset = zone.make<PhysPreset>();
  preset->name = zone.keep("default");
  preset->mass = 1.0f;
  preset->friction = 0.5f;
  zone.addAsset(ASSET_TYPE_PHYSPRESET, preset);
  zone.addAsset(ASSET_TYPE_XMODEL, zone.makeModel("empty_model", {"tag_origin"}, nullptr, {}));
  // The default level surfaces (none), which a level's model surfaces
  // become when their zone goes.
  zone.addAsset(ASSET_TYPE_XMODELSURFS, zone.makeModelSurfs("empty_model000", 0));
}

// What sounds fall back on: the default alias list ("null", no aliases:
// it plays nothing), the default loaded sound (no data) and the default
// doppler preset ("default": the doppler settings' own defaults).
void addSoundDefaults(FFZone& zone) {
  SoundAliasList* silent = zone.make<SoundAliasList>();
  silent->name = zone.keep("null");
  zone.addAsset(ASSET_TYPE_SOUND, silent);
  LoadedSound* nothing = zone.make<LoadedSound>();
  nothing->name = zone.keep("code/default");
  zone.addAsset(ASSET_TYPE_LOADED_SOUND, nothing);
  DopplerPreset* doppler = zone.make<DopplerPreset>();
  doppler->name = zone.keep("default");
  doppler->speedOfSound = 900.0f;
  doppler->playerVelocityScale = 0.1f;
  doppler->pitchMin = 0.1f;
  doppler->pitchMax = 4.0f;
  doppler->smoothing = 6.0f;
  zone.addAsset(ASSET_TYPE_DOPPLERPRESET, doppler);
  // The reverb the environment falls back on ("default": a small room;
  // the words after the name, 2..17).
  ReverbPreset* reverb = zone.make<ReverbPreset>();
  reverb->name = zone.keep("default");
  const float reverbValues[16] = {0.8f, 0.8f, 1.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f,
                                  0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.5f, 0.5f, 1.0f};
  std::memcpy(reinterpret_cast<uint8_t*>(reverb) + 8, reverbValues, sizeof(reverbValues));
  zone.addAsset(ASSET_TYPE_REVERBPRESET, reverb);
  // The sound defaults table: its filter presets (pain vision cuts the
  // highs of the "default" bus, the mute device the highs of every bus) and
  // its health-effect block (values other than the built-in defaults, so
  // that a start-up shows it read them).
  zone.addStringTable("soundtables/sp_defaults.csv",
                      {{"filter_names", "", "", "", "", ""},
                       {"painvision", "default", "highshelf", "3000", "-12", "1"},
                       {"mute_device", "all", "lowpass", "1500", "0", "1"},
                       {"healthfx_params", "", "", "", "", ""},
                       {"deathsDoorHPCeil", "10", "", "", "", ""},
                       {"normalHPChunkSize", "25", "", "", "", ""},
                       {"deathsDoorHPChunkSize", "2", "", "", "", ""},
                       {"END_OF_FILE", "", "", "", "", ""}});
  // The submixes: "test_duck" halves the music group; "mute_device" (the
  // levels a mute device ducks nearby voices to) halves every group.
  struct Level {
    uint16_t group;
    float level;
  };
  const auto addSubmix = [&zone](const char* name, Level level) {
    SoundSubmix* submix = zone.make<SoundSubmix>();
    submix->name = zone.keep(name);
    submix->entryCount = 1;
    submix->entries = zone.make<SoundSubmixEntry>();
    submix->entries[0].name = zone.keep(name);
    submix->entries[0].group = level.group;
    submix->entries[0].level = level.level;
    submix->entries[0].fadeInMs = 250;
    submix->entries[0].fadeOutMs = 250;
    zone.addAsset(ASSET_TYPE_SOUNDSUBMIX, submix);
  };
  addSubmix("test_duck", {1, 0.5f});
  addSubmix("mute_device", {65534, 0.5f});
}

// What a weapon of a freed level zone falls back on while the weapon table
// still names it: "defaultweapon", a definition with nothing set.
void addWeaponDefaults(FFZone& zone) {
  WeaponDef* weapon = zone.make<WeaponDef>();
  weapon->name = zone.keep("defaultweapon");
  zone.addAsset(ASSET_TYPE_WEAPON, weapon);
}

// What the menus fall back on when a level's menus go: an empty menu and
// an empty menu list.
void addMenuDefaults(FFZone& zone) {
  MenuDef* menu = zone.make<MenuDef>();
  menu->data = zone.make<MenuData>();
  menu->window.name = zone.keep("default_menu");
  zone.addAsset(ASSET_TYPE_MENU, menu);
  MenuFile* list = zone.make<MenuFile>();
  list->name = zone.keep("ui/default.menu");
  zone.addAsset(ASSET_TYPE_MENUFILE, list);
}

// A built-in material the code zone leaves out ("--leave-out-material"):
// content a test starts the engine with to see start-up refuse it.
std::string g_leftOutMaterial;

void addCodeZone(FFZone& zone) {
  for (const ContentText& f : CODE_RAW_FILES) zone.addRawFile(f.name, f.text);
  // The renderer's built-in compute shaders and materials: start-up finds
  // them before any later zone loads.
  TestContent_AddBuiltinMaterials(zone, g_leftOutMaterial);
  addEffectDefaults(zone);
  addSoundDefaults(zone);
  addWeaponDefaults(zone);
  addMenuDefaults(zone);
  zone.addStringTable("mp/defaultStringTable.csv", {{""}});
  addClientGameMedia(zone);
  FFStructuredDef empty;
  empty.rootType = StructuredDataType{STRUCTURED_DATA_STRUCT, 0};
  empty.structs.push_back(FFStructuredStruct{});
  empty.size = 8;
  zone.addStructuredData("mp/defaultStructuredData.def", {empty});
  // The localized strings' default: what an entry of a freed zone falls
  // back to while something still refers to it.
  LocalizeEntry* unknown = zone.make<LocalizeEntry>();
  unknown->value = zone.keep("?");
  unknown->name = zone.keep("CGAME_UNKNOWN");
  zone.addAsset(ASSET_TYPE_LOCALIZE, unknown);
  // What an unloaded level zone leaves referenced falls back on these: the
  // colour tables' default (the identity table), the animations' default
  // and the script files' default (a main that does nothing), so that one
  // level can follow another.
  Clut* identity = zone.make<Clut>();
  identity->name = zone.keep("clut_identity");
  identity->dimension0 = identity->dimension1 = identity->dimension2 = 2;
  identity->table = zone.make<uint8_t>(32);
  for (int32_t i = 0; i < 8; ++i) {
    for (int32_t c = 0; c < 3; ++c) identity->table[i * 4 + c] = uint8_t((i >> c) & 1 ? 255 : 0);
    identity->table[i * 4 + 3] = 255;
  }
  zone.addAsset(ASSET_TYPE_CLUT, identity);
  // The particle simulation animations' default: no frames.
  ParticleSimAnimation* noSim = zone.make<ParticleSimAnimation>();
  noSim->name = zone.keep("default");
  zone.addAsset(ASSET_TYPE_PARTICLESIMANIMATION, noSim);
  XAnim* stand = zone.make<XAnim>();
  stand->name = zone.keep("void");
  stand->numframes = 1;
  stand->framerate = 30.0f;
  zone.addAsset(ASSET_TYPE_XANIM, stand);
  std::vector<ScrAsmScriptFile> files;
  std::string error;
  if (!ScrAsm_AssembleFiles("file $default\nfunc main\n  CheckArgumentCount\n  ReturnNothing\n", &files, &error))
    throw FFWriteError("default script: " + error);
  ScrAsm_AddToZone(zone, files);
  // Levels that skip the stream sync, and levels with transient zones.
  zone.addStringTable("sp/levels_nostreamsync.csv", {{"name"}});
  zone.addStringTable("sp/levels_transient.csv", {{"name"}});
  // The cinematics' tables: the level-selection videos to preload, the
  // videos whose tracks play unmapped, and per language the tracks each
  // speaker position plays and the volumes.
  zone.addStringTable("video/LevelSelectBinks.csv", {{"test_level_select"}});
  zone.addStringTable("video/bink_nonlocalized_audio.csv", {{"tlm_logo"}});
  zone.addStringTable("video/bink_localized_audio_tracks.csv", {{"language_channels", "", "", "", "", ""},
                                                                {"generic", "english", "0", "1", "2", "3"},
                                                                {"end_section", "", "", "", "", ""},
                                                                {"volume_table", "", "", "", "", ""},
                                                                {"generic", "1.0", "", "", "", ""},
                                                                {"end_section", "", "", "", "", ""}});
}

// The English texts of the message keys the engine itself raises (errors,
// pop-up titles, notices, key and HUD labels), so that what reaches the
// console reads as a sentence. A key without a text still prints as the key.
constexpr ContentText ENGLISH_STRINGS[] = {
    {"MENU_ERROR", "Error"},
    {"MENU_NOTICE", "Notice"},
    {"MENU_CONTENT_NOT_AVAILABLE", "The content this needs is not installed: a zone file is missing from the zone folder."},
    {"MENU_SAVEDATA_CORRUPTED", "The saved data is corrupted and cannot be read."},
    {"MENU_CORRUPT_STATS_WARNING_ONLINE", "Your online statistics were corrupted and have been reset."},
    {"MENU_CORRUPT_STATS_WARNING_OFFLINE", "Your statistics were corrupted and have been reset."},
    {"MENU_STATS_WRONG_VERSION_WARNING", "Your statistics come from another version of the game and have been reset."},
    {"MENU_RESETCUSTOMCLASSES", "Your custom classes have been reset."},
    {"MENU_REPORT_OFFENSIVE_SUBMIT", "Thank you: your report of offensive behaviour was sent."},
    {"MENU_REPORT_EXPLOITING_SUBMIT", "Thank you: your report of exploiting was sent."},
    {"MENU_REPORT_CHEATING_SUBMIT", "Thank you: your report of cheating was sent."},
    {"MENU_REPORT_BOOSTING_SUBMIT", "Thank you: your report of boosting was sent."},
    {"GAME_ERR_SAVEGAME_BAD", "The saved game is damaged or was made by another version, and cannot be loaded."},
    {"EXE_ERR_CLIENT_CMD_OVERFLOW", "Too many commands were queued for the server: the game was ended."},
    {"EXE_ERR_COULDNT_CONFIGURE", "Could not choose settings for this machine:"},
    {"EXE_ERR_COULDNT_REGISTER_WINDOW", "Could not create the game window."},
    {"EXE_ERR_COULDNT_OPEN_URL", "Could not open the web address."},
    {"EXE_SERVER_DISCONNECTED", "The server ended the game."},
    {"EXE_DISCONNECTED", "Disconnected."},
    {"EXE_DISCONNECTEDFROMOWNLISTENSERVER", "The game's own server stopped."},
    {"EXE_SERVERISFULL", "The server is full."},
    {"EXE_SERVERRESTARTTIMEWRAP", "The server restarted because its clock ran out."},
    {"EXE_VARNHOLD_DISCONNECT", "The connection to the other player was lost."},
    {"EXE_SHUTDOWN", "The game is shutting down."},
    {"EXE_GAMESAVED", "Game saved."},
    {"COOP_FULL", "The co-operative game is full."},
    {"COOP_WRONGSTATE", "The co-operative game cannot be joined now."},
    {"COOP_CLIENTDROP", "The other player left the co-operative game."},
    {"COOP_WRONGPROTOCOL", "The other player runs another version of the game."},
    {"COOP_WRONGCHECKSUM", "The other player's game content differs from yours."},
    {"COOP_HOST_END_GAME", "The host ended the co-operative game."},
    {"COOP_CLIENT_END_GAME", "The other player ended the co-operative game."},
    {"COOP_END_GAME_NO_NOTICE", "The co-operative game ended."},
    {"XBOXLIVE_SIGNEDOUT", "You were signed out."},
    {"XBOXLIVE_SIGNEDOUTOFLIVE", "You were signed out of the online service."},
    {"XBOXLIVE_SIGNINCHANGED", "The signed-in player changed."},
    {"XBOXLIVE_MUSTLOGIN", "You must sign in to play online."},
    {"XBOXLIVE_MPNOTALLOWED", "This account may not play online."},
    {"XBOXLIVE_LOGGEDOFF", "You were logged off the online service."},
    {"XBOXLIVE_CANTJOINSESSION", "The game could not be joined."},
    {"XBOXLIVE_VOICECHATRESTRICTED", "Voice chat is restricted for this account."},
    {"PLATFORM_STEAM_JOIN_FAIL", "The game could not be joined through the online service."},
    {"PLATFORM_NOMOTD", "No message of the day."},
    {"PLATFORM_VEH_THROTTLE", "Throttle"},
    {"PLATFORM_VEH_BRAKE", "Brake"},
    {"PLATFORM_VEH_FIRE", "Fire"},
    {"PLATFORM_VEH_BOOST", "Boost"},
    {"KEY_UNBOUND", "Unbound"},
};

// The English code zone: the localized strings.
void addEnglishCodeZone(FFZone& zone) {
  for (const ContentText& s : ENGLISH_STRINGS) {
    LocalizeEntry* entry = zone.make<LocalizeEntry>();
    entry->value = zone.keep(s.text);
    entry->name = zone.keep(s.name);
    zone.addAsset(ASSET_TYPE_LOCALIZE, entry);
  }
}

// The fonts the engine registers by name, each 96 ASCII glyphs and a few
// sorted ones laid out on a glyph page of 16 x 8 cells. (The page has no
// material: start-up zones hold none, and the backend draws glyph cells.)
struct ContentFont {
  const char* name;
  int32_t pixelHeight;
};
constexpr ContentFont FONTS[] = {
    {"fonts/consoleFont", 16}, {"fonts/bodyFont", 24},  {"fonts/bodyFontBold", 24},
    {"fonts/titleFont", 32},   {"fonts/ammoFont", 24}, {"fonts/smalldevfont", 16},
};
constexpr uint16_t SORTED_GLYPHS[] = {0xE9, 0xF1, 0xFC, 0x2022};

void addFonts(FFZone& zone) {
  for (const ContentFont& f : FONTS) {
    constexpr int32_t DIRECT = 96, SORTED = int32_t(sizeof(SORTED_GLYPHS) / sizeof(SORTED_GLYPHS[0]));
    Font* font = zone.make<Font>();
    font->name = zone.keep(f.name);
    font->pixelHeight = f.pixelHeight;
    font->glyphCount = DIRECT + SORTED;
    font->glyphs = zone.make<Glyph>(DIRECT + SORTED);
    for (int32_t i = 0; i < DIRECT + SORTED; ++i) {
      Glyph& g = font->glyphs[i];
      g.letter = i < DIRECT ? uint16_t(32 + i) : SORTED_GLYPHS[i - DIRECT];
      g.y0 = int8_t(-f.pixelHeight * 3 / 4);
      g.dx = uint8_t(f.pixelHeight / 2);
      g.pixelWidth = uint8_t(f.pixelHeight / 2);
      g.pixelHeight = uint8_t(f.pixelHeight);
      g.s0 = float(i % 16) / 16.0f, g.t0 = float(i / 16) / 8.0f;
      g.s1 = g.s0 + 1.0f / 16.0f, g.t1 = g.t0 + 1.0f / 8.0f;
    }
    zone.addAsset(ASSET_TYPE_FONT, font);
  }
}

// The client's console materials, registered when its renderer starts: the
// background ("console") and the rule under the text ("white"). Neither has
// a technique or an image: the 2D drawing fills their quads with the
// command's colour. They live in the zone the renderer loads once its
// device exists, as every material must.
void addConsoleMaterials(FFZone& zone) {
  for (const char* name : {"white", "console"}) zone.addAsset(ASSET_TYPE_MATERIAL, zone.makeMaterial(name, nullptr, {}));
  // The type's default, which stands in for a level's materials (its
  // world's surfaces) once the level's zone is freed.
  zone.addAsset(ASSET_TYPE_MATERIAL, zone.makeMaterial("$default", nullptr, {}));
  // The defaults of the technique set, shader and vertex declaration types,
  // which stand in for a level's own once its zone is freed: an empty set,
  // shaders of a few bytes, a declaration of no inputs.
  zone.addAsset(ASSET_TYPE_TECHSET, zone.makeTechSet("default"));
  zone.addAsset(ASSET_TYPE_VERTEXSHADER, zone.makeShader<VertexShader>("transform_only.hlsl", {0x44, 0x58, 0x42, 0x43}));
  zone.addAsset(ASSET_TYPE_PIXELSHADER, zone.makeShader<PixelShader>("default.hlsl", {0x44, 0x58, 0x42, 0x43}));
  zone.addAsset(ASSET_TYPE_VERTEXDECL, zone.makeVertexDecl("pp.7", 0));
}

// The built-in images materials and the backend fall back on, in RGBA8
// (format 28): 1 x 1 plain images, a 1 x 1 x 1 volume, a cube of 1 x 1
// faces and the 4 x 4 identity normal map. None is reduced by picmip.
struct ContentImage {
  const char* name;
  uint8_t mapType;
  uint16_t edge;
  uint8_t texel[4];
};
constexpr uint8_t IMAGE_2D = 3, IMAGE_3D = 4, IMAGE_CUBE = 5;
constexpr uint32_t IMAGE_FORMAT_RGBA8 = 28;
constexpr uint8_t IMAGE_NEVER_PICMIP = 0x02;
constexpr ContentImage BUILTIN_IMAGES[] = {
    {"$white", IMAGE_2D, 1, {0xFF, 0xFF, 0xFF, 0xFF}},
    {"$black", IMAGE_2D, 1, {0x00, 0x00, 0x00, 0xFF}},
    {"$white_lightmap_ycocg", IMAGE_2D, 1, {0xFF, 0x80, 0x80, 0xFF}},
    {"$black_lightmap_ycocg", IMAGE_2D, 1, {0x00, 0x80, 0x80, 0xFF}},
    {"$black_3d", IMAGE_3D, 1, {0x00, 0x00, 0x00, 0xFF}},
    {"$black_cube", IMAGE_CUBE, 1, {0x00, 0x00, 0x00, 0xFF}},
    {"$gray", IMAGE_2D, 1, {0x80, 0x80, 0x80, 0xFF}},
    {"$identitynormalmap", IMAGE_2D, 4, {0x80, 0x80, 0xFF, 0xFF}},
};

void addBuiltinImages(FFZone& zone) {
  for (const ContentImage& b : BUILTIN_IMAGES) {
    const size_t texels = size_t(b.edge) * b.edge * (b.mapType == IMAGE_CUBE ? 6 : 1);
    std::vector<uint8_t> pixels;
    for (size_t i = 0; i < texels; ++i) pixels.insert(pixels.end(), b.texel, b.texel + 4);
    GfxImage* image = zone.makeImage(b.name, pixels);
    image->mapType = b.mapType;
    image->format = IMAGE_FORMAT_RGBA8;
    image->width = image->height = b.edge;
    image->flags = IMAGE_NEVER_PICMIP;
    zone.addAsset(ASSET_TYPE_IMAGE, image);
  }
}

// The zone the renderer loads first once its device exists: the built-in
// images, the fonts of the 2D drawing and the console's materials.
void addPostGfxZone(FFZone& zone) {
  addBuiltinImages(zone);
  addFonts(zone);
  addConsoleMaterials(zone);
}

void addUiZone(FFZone& zone) { zone.addRawFile("ui/readme.txt", "The built-in test content's interface zone.\n"); }

void writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw FFWriteError("cannot write " + path.string());
}

void writeZone(const fs::path& dir, const std::string& name, bool localized, void (*fill)(FFZone&)) {
  const std::string zoneName = localized ? std::string(LANGUAGE_PREFIX) + "_" + name : name;
  FFZone zone(zoneName);
  if (fill) fill(zone);
  FFWriteOptions options;
  options.compression = FFCompression::BLOCKS_LZ4;
  const fs::path folder = localized ? dir / "zone" / LANGUAGE_FOLDER : dir / "zone";
  writeFile(folder / (zoneName + ".ff"), zone.write(options));
}

}  // namespace

int main(int argc, char** argv) {
  // "--leave-out-material NAME" writes the same content without that
  // built-in material.
  if (argc == 4 && std::string(argv[2]) == "--leave-out-material" && argv[3][0] != '\0') {
    g_leftOutMaterial = argv[3];
  } else if (argc != 2) {
    std::fprintf(stderr, "usage: q7_mkcontent DIR [--leave-out-material NAME]\n");
    return 2;
  }
  const fs::path dir = argv[1];
  try {
    writeZone(dir, "code_pre_gfx", false, addCodeZone);
    writeZone(dir, "code_pre_gfx", true, addEnglishCodeZone);
    writeZone(dir, "ui", false, addUiZone);
    writeZone(dir, "ui", true, nullptr);
    // The localized code zone whose presence marks the language installed.
    writeZone(dir, "code_post_gfx", true, nullptr);
    // The zones the renderer loads once its device exists: the built-in
    // images, the fonts and the console's materials of the 2D drawing.
    writeZone(dir, "code_post_gfx", false, addPostGfxZone);
    writeZone(dir, "common", false, nullptr);
    writeZone(dir, "common", true, nullptr);
    std::string error;
    if (!TestLevel_WriteBuiltInLevel(dir, &error)) throw FFWriteError("test level: " + error);
    // The file system refuses to start without this file in the game
    // folder. It is the build's output stamp, so it is written last.
    const std::string check = "// The file system found the game folder.\n";
    writeFile(dir / "main" / "fileSysCheck.cfg", std::vector<uint8_t>(check.begin(), check.end()));
  } catch (const FFWriteError& e) {
    std::fprintf(stderr, "q7_mkcontent: %s\n", e.what());
    return 1;
  }
  return 0;
}
