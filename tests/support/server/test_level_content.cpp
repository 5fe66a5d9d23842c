// The built-in test level's content, written by the level writer.
#include "test_level_content.h"

#include <array>
#include <climits>
#include <cmath>

#include "anim/xanim.h"
#include "anim/xmodel.h"
#include "anim/xmodel_fields.h"
#include "anim/xsurface_collision.h"
#include "bgame/bg_player_state.h"
#include "bgame/bg_weapon_defs.h"
#include "collision/cm_contents.h"
#include "collision/cm_public.h"
#include "core/com_world.h"
#include "cgame/cg_crosshair.h"
#include "test_world.h"
#include "test_world_map.h"
#include "renderer/front/r_smodel_lists.h"

#include "database/db_asset_types.h"
#include "database/records/db_records.h"
#include "effects/fx_draw.h"
#include "effects/fx_flare.h"
#include "effects/glass/fx_glass.h"
#include "renderer/front/r_added_lights.h"
#include "database/db_image_stream.h"
#include "ff_pack.h"
#include "ff_zone.h"
#include "level_writer.h"
#include "physics/engine/phys_collision.h"
#include "physics/library/qv_polytope_builders.h"
#include "sound/frontend/snd_alias.h"
#include "sound/frontend/snd_records.h"
#include "path_graph_builder.h"
#include "snd_flac_fixture.h"
#include "test_map_builder.h"

#include <cstdio>
#include <fstream>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr float H = TEST_LEVEL_HALF_SIZE;
constexpr float W = TEST_LEVEL_WALL_HEIGHT;
constexpr float THICK = 16.0f;

// The walls as minimum and maximum corners, standing on the floor.
constexpr float WALLS[4][6] = {
    {-H - THICK, -H - THICK, 0.0f, -H, H + THICK, W},
    {H, -H - THICK, 0.0f, H + THICK, H + THICK, W},
    {-H, -H - THICK, 0.0f, H, -H, W},
    {-H, H, 0.0f, H, H + THICK, W},
};

constexpr const char* ENTITY_STRING =
    "{\n\"classname\" \"worldspawn\"\n}\n"
    "{\n\"classname\" \"info_player_start\"\n\"origin\" \"0 0 0\"\n\"angle\" \"0\"\n}\n";

// What the built-in level adds to the map: the spawner of its actor, the
// door and the entities of the path nodes (in the path data's order), the
// use trigger and the hurt trigger. The
// spawn numbers them after the player (0) and the player start (1): the
// spawner is entity 2, the door entity 3, which the level script names so.
constexpr const char* PLAYED_ENTITIES =
    "{\n\"classname\" \"actor_ally_spawner\"\n\"spawnflags\" \"1\"\n\"count\" \"1\"\n"
    "\"targetname\" \"test_spawner\"\n\"origin\" \"-300 300 1\"\n}\n"
    "{\n\"classname\" \"script_brushmodel\"\n\"targetname\" \"test_door\"\n\"model\" \"*1\"\n"
    "\"origin\" \"300 -300 0\"\n}\n"
    "{\n\"classname\" \"node_pathnode\"\n\"origin\" \"-300 300 0\"\n}\n"
    "{\n\"classname\" \"node_pathnode\"\n\"origin\" \"0 300 0\"\n}\n"
    "{\n\"classname\" \"node_pathnode\"\n\"origin\" \"300 300 0\"\n}\n"
    "{\n\"classname\" \"trigger_use\"\n\"targetname\" \"test_use_trigger\"\n\"origin\" \"48 0 0\"\n}\n"
    "{\n\"classname\" \"trigger_hurt\"\n\"targetname\" \"test_hurt_trigger\"\n\"origin\" \"0 -200 0\"\n"
    "\"radius\" \"32\"\n\"height\" \"64\"\n\"dmg\" \"20\"\n}\n";

// The level script. main writes a line at each step with
// PrintToConsoleWindow (into the console window, when there is one, and
// from the main thread only: the first step runs while the map command
// spawns the level, the others in the server's frames), keeps the step's
// text in the dvar "test_level_step" (typed at the console, it shows how
// far the level got) and tells each step on the level as
// "test_level_step" with its text. The helpers waitHalfSecond and waitEveryFrame are started
// by the tests (waitEveryFrame also 16 at a time when the dvar "test_level_waiters" is set).
constexpr const char* LEVEL_SCRIPT = R"(
file maps/test_level
; The label the level's load starts.
func 619
  CheckArgumentCount
  PushString "fx/test_sprite"
  InvokeBuiltin1 0x14C
  StoreLevelField test_sprite_fx
  PushString "fx/test_fall"
  InvokeBuiltin1 0x14C
  StoreLevelField test_fall_fx
  PushString "fx/test_decal"
  InvokeBuiltin1 0x14C
  StoreLevelField test_decal_fx
  PushString "fx/test_flare"
  InvokeBuiltin1 0x14C
  StoreLevelField test_flare_fx
  PushString "fx/test_light"
  InvokeBuiltin1 0x14C
  StoreLevelField test_light_fx
  PushString "fx/test_spot"
  InvokeBuiltin1 0x14C
  StoreLevelField test_spot_fx
  PushString "test_rifle"
  InvokeBuiltin1 0x145
  PopTop
  PushString "test_smg"
  InvokeBuiltin1 0x145
  PopTop
  PushString "test_tracker"
  InvokeBuiltin1 0x145
  PopTop
  PushString "test_carbine"
  InvokeBuiltin1 0x145
  PopTop
  PushString "test_rumble"
  InvokeBuiltin1 0x149
  PopTop
  PushString "test_rumble_long"
  InvokeBuiltin1 0x149
  PopTop
  SpawnThread playFxOnRequest 0
  PopTop
  SpawnThread playFallOnRequest 0
  PopTop
  SpawnThread playDecalOnRequest 0
  PopTop
  SpawnThread playLightsOnRequest 0
  PopTop
  SpawnThread setFogOnRequest 0
  PopTop
  SpawnThread startWaitersOnRequest 0
  PopTop
  SpawnThread giveRifleOnRequest 0
  PopTop
  SpawnThread giveTrackerOnRequest 0
  PopTop
  SpawnThread giveCarbineOnRequest 0
  PopTop
  SpawnThread placeActorOnRequest 0
  PopTop
  SpawnThread placeInstanceModelOnRequest 0
  PopTop
  SpawnThread placeTurretModelOnRequest 0
  PopTop
  SpawnThread playMusicOnRequest 0
  PopTop
  PushVectorConstant 120 0 0
  PushString "script_model"
  InvokeBuiltin2 0x66
  StoreLevelField test_anim_model
  PushString "test_level_anim_model"
  LoadLevelField test_anim_model
  InvokeBuiltinMethod1 0x80B1
  PopTop
  PushAnimTreeIndex "test_level_anim"
  LoadLevelField test_anim_model
  InvokeBuiltinMethod1 0x8115
  PopTop
  PushAnimation "test_level_anim" "test_level_anim_loop"
  LoadLevelField test_anim_model
  InvokeBuiltinMethod1 0x814B
  PopTop
  InvokeLocalNoArgs main
  PopTop
  ReturnNothing

func main
  DeclareLocal 0
  DeclareLocal 1
  DeclareLocal 2
  DeclareLocal 3
  DeclareLocal 4
  CheckArgumentCount
  MarkArguments
  PushString "main runs, waiting for the player"
  InvokeLocal step
  PopTop
waitPlayer:
  PushZero
  InvokeBuiltin1 0x40
  StoreLocal0
  LoadLocal0
  InvokeBuiltin1 0x2F
  BranchIfTrue @player
  PushF32 0.05
  WaitSeconds
  BranchBack @waitPlayer
player:
  MarkArguments
  PushString "the player is here"
  InvokeLocal step
  PopTop
  PushString "test_beep_done"
  PushString "test_beep"
  LoadLocal0
  InvokeBuiltinMethod2 0x809A
  PopTop
  PushZero
  StoreLocal 4
shuffle:
  LoadLocal4
  PushU8 4
  CompareLess
  BranchIfFalse @shuffled
  PushString "test_shuffle_done"
  PushString "test_shuffle"
  LoadLocal0
  InvokeBuiltinMethod2 0x809A
  PopTop
  LoadLocal4
  PushU8 1
  Add
  StoreLocal 4
  BranchBack @shuffle
shuffled:
  MarkArguments
  PushString "played test_beep and test_shuffle four times"
  InvokeLocal step
  PopTop
  PushZero
  InvokeBuiltin0 0xD8
  LoadElement
  StoreLocal 1
  LoadLocal1
  InvokeBuiltinMethod0 0x8094
  StoreLocal 2
  LoadLocal2
  StoreLevelField test_actor
  MarkArguments
  PushString "spawned the actor"
  InvokeLocal step
  PopTop
  PushString "targetname"
  PushString "test_goal"
  InvokeBuiltin2 0xC0
  LoadLocal2
  InvokeBuiltinMethod1 0x81A5
  PopTop
  MarkArguments
  PushString "sent the actor to the goal node"
  InvokeLocal step
  PopTop
  LoadLocal2
  SpawnMethodThread watchGoal 0
  PopTop
  SpawnThread walkTimeout 0
  PopTop
  PushString "test_walk_over"
  PushLevel
  WaitForNotify
  StoreOrUndefineLocal 3
  DropArguments
  LoadLocal3
  PushString "goal"
  CompareEqual
  BranchIfFalse @late
  MarkArguments
  PushString "the actor reached the goal node"
  InvokeLocal step
  PopTop
  BranchLong @door
late:
  MarkArguments
  PushString "the actor did not reach the goal node in time"
  InvokeLocal step
  PopTop
door:
  PushU8 3
  InvokeBuiltin1 0x40
  StoreLocal 1
  LoadLocal1
  SpawnMethodThread openDoor 0
  PopTop
  MarkArguments
  PushString "opening the door"
  InvokeLocal step
  PopTop
  PushString "door_open"
  LoadLocal1
  WaitForNotify
  DropArguments
  PushString "test_beep3d_done"
  PushString "test_beep3d"
  LoadLocal1
  InvokeBuiltinMethod2 0x809A
  PopTop
  MarkArguments
  PushString "the door is open, test_beep3d played on it"
  InvokeLocal step
  PopTop
  PushU8 1
  StoreLevelField flag_test_door_open
  MarkArguments
  PushString "set the level flag flag_test_door_open"
  InvokeLocal step
  PopTop
  ReturnNothing

; Writes "test_level: <what>" and tells the step on the level.
func step
  DeclareParameter 0
  CheckArgumentCount
  LoadLocal0
  PushString "test_level: "
  InvokeBuiltin2 0x2B6
  PopTop
  LoadLocal0
  PushString "test_level_step"
  InvokeBuiltin2 0x34
  PopTop
  MarkArguments
  LoadLocal0
  PushString "test_level_step"
  PushLevel
  SendNotify
  ReturnNothing

; The actor (self) at its goal.
func watchGoal
  CheckArgumentCount
  PushString "goal"
  PushSelf
  WaitForNotify
  DropArguments
  MarkArguments
  PushString "goal"
  PushString "test_walk_over"
  PushLevel
  SendNotify
  ReturnNothing

; The actor walks by its animations; a level whose actor has none (or is
; gone) goes on after a minute without it. A thread of its own, not the
; actor's, so that it outlives the actor.
func walkTimeout
  CheckArgumentCount
  PushF32 60
  WaitSeconds
  MarkArguments
  PushString "timeout"
  PushString "test_walk_over"
  PushLevel
  SendNotify
  ReturnNothing

; The door (self) slides 128 units up over 16 frames, then tells it.
func openDoor
  DeclareLocal 0
  CheckArgumentCount
  PushZero
  StoreLocal0
rise:
  LoadLocal0
  PushU8 16
  CompareLess
  BranchIfFalse @open
  PushVectorConstant 0 0 8
  LoadSelfField origin
  Add
  StoreSelfField origin
  PushF32 0.05
  WaitSeconds
  LoadLocal0
  PushU8 1
  Add
  StoreLocal0
  BranchBack @rise
open:
  MarkArguments
  PushString "door_open"
  PushSelf
  SendNotify
  ReturnNothing

; Each game frame: when the dvar "test_level_play_fx" is set, clears it and
; plays "fx/test_sprite" at (10, 20, 30).
func playFxOnRequest
  CheckArgumentCount
poll:
  PushF32 0.05
  WaitSeconds
  PushString "test_level_play_fx"
  InvokeBuiltin1 0x3A
  BranchIfTrue @play
  BranchBack @poll
play:
  PushString "0"
  PushString "test_level_play_fx"
  InvokeBuiltin2 0x34
  PopTop
  PushVectorConstant 10 20 30
  LoadLevelField test_sprite_fx
  InvokeBuiltin2 0x14D
  PopTop
  BranchBack @poll

; The level's music on request: "test_level_play_music" 1 plays "test_music"
; (PlayMusic), 2 stops it (StopMusic); the dvar goes back to 0.
func playMusicOnRequest
  CheckArgumentCount
poll:
  PushF32 0.05
  WaitSeconds
  PushString "test_level_play_music"
  InvokeBuiltin1 0x3A
  BranchIfTrue @asked
  BranchBack @poll
asked:
  PushString "test_level_play_music"
  InvokeBuiltin1 0x3A
  PushU8 2
  CompareEqual
  BranchIfTrue @stop
  PushString "test_music"
  InvokeBuiltin1 0x73
  PopTop
  BranchLong @done
stop:
  InvokeBuiltin0 0x74
  PopTop
done:
  PushString "0"
  PushString "test_level_play_music"
  InvokeBuiltin2 0x34
  PopTop
  BranchBack @poll

; The same for "test_level_play_fall": plays "fx/test_fall" 64 units above
; the floor.
func playFallOnRequest
  CheckArgumentCount
poll:
  PushF32 0.05
  WaitSeconds
  PushString "test_level_play_fall"
  InvokeBuiltin1 0x3A
  BranchIfTrue @play
  BranchBack @poll
play:
  PushString "0"
  PushString "test_level_play_fall"
  InvokeBuiltin2 0x34
  PopTop
  PushVectorConstant 0 0 64
  LoadLevelField test_fall_fx
  InvokeBuiltin2 0x14D
  PopTop
  BranchBack @poll

; The same for "test_level_play_decal": plays "fx/test_decal" facing -x,
; 4 units off the inside of the +x wall.
func playDecalOnRequest
  CheckArgumentCount
poll:
  PushF32 0.05
  WaitSeconds
  PushString "test_level_play_decal"
  InvokeBuiltin1 0x3A
  BranchIfTrue @play
  BranchBack @poll
play:
  PushString "0"
  PushString "test_level_play_decal"
  InvokeBuiltin2 0x34
  PopTop
  PushVectorConstant -1 0 0
  PushVectorConstant 508 0 64
  LoadLevelField test_decal_fx
  InvokeBuiltin3 0x14D
  PopTop
  BranchBack @poll

; The same for "test_level_play_lights": plays "fx/test_flare",
; "fx/test_light" and "fx/test_spot" at 256 0 60, before the player's view at
; the start.
func playLightsOnRequest
  CheckArgumentCount
poll:
  PushF32 0.05
  WaitSeconds
  PushString "test_level_play_lights"
  InvokeBuiltin1 0x3A
  BranchIfTrue @play
  BranchBack @poll
play:
  PushString "0"
  PushString "test_level_play_lights"
  InvokeBuiltin2 0x34
  PopTop
  PushVectorConstant 256 0 60
  LoadLevelField test_flare_fx
  InvokeBuiltin2 0x14D
  PopTop
  PushVectorConstant 256 0 60
  LoadLevelField test_light_fx
  InvokeBuiltin2 0x14D
  PopTop
  PushVectorConstant 256 0 60
  LoadLevelField test_spot_fx
  InvokeBuiltin2 0x14D
  PopTop
  BranchBack @poll

; Every 50 ms: when the dvar "test_level_set_fog" is set, clears it and
; gives the level its exponential fog: SetExpFog(start 20000, halfway
; 200000, grey 0.5, opacity 1, at once) (TEST_LEVEL_FOG_START and
; TEST_LEVEL_FOG_HALF_DISTANCE).
func setFogOnRequest
  CheckArgumentCount
poll:
  PushF32 0.05
  WaitSeconds
  PushString "test_level_set_fog"
  InvokeBuiltin1 0x3A
  BranchIfTrue @set
  BranchBack @poll
set:
  PushString "0"
  PushString "test_level_set_fog"
  InvokeBuiltin2 0x34
  PopTop
  PushF32 0
  PushF32 1
  PushF32 0.5
  PushF32 0.5
  PushF32 0.5
  PushF32 200000
  PushF32 20000
  InvokeBuiltinN 7 0x17E
  PopTop
  BranchBack @poll

; Each game frame: when the dvar "test_level_give_rifle" is set, clears it,
; gives the player "test_rifle" and switches to it at once.
func giveRifleOnRequest
  DeclareLocal 0
  CheckArgumentCount
poll:
  PushF32 0.05
  WaitSeconds
  PushString "test_level_give_rifle"
  InvokeBuiltin1 0x3A
  BranchIfTrue @give
  BranchBack @poll
give:
  PushString "0"
  PushString "test_level_give_rifle"
  InvokeBuiltin2 0x34
  PopTop
  PushZero
  InvokeBuiltin1 0x40
  StoreLocal0
  PushString "test_rifle"
  LoadLocal0
  InvokeBuiltinMethod1 0x830E
  PopTop
  PushString "test_rifle"
  LoadLocal0
  InvokeBuiltinMethod1 0x8316
  PopTop
  BranchBack @poll

; Each game frame: when the dvar "test_level_give_tracker" is set, clears
; it, gives the player "test_tracker" and switches to it at once.
func giveTrackerOnRequest
  DeclareLocal 0
  CheckArgumentCount
poll:
  PushF32 0.05
  WaitSeconds
  PushString "test_level_give_tracker"
  InvokeBuiltin1 0x3A
  BranchIfTrue @give
  BranchBack @poll
give:
  PushString "0"
  PushString "test_level_give_tracker"
  InvokeBuiltin2 0x34
  PopTop
  PushZero
  InvokeBuiltin1 0x40
  StoreLocal0
  PushString "test_tracker"
  LoadLocal0
  InvokeBuiltinMethod1 0x830E
  PopTop
  PushString "test_tracker"
  LoadLocal0
  InvokeBuiltinMethod1 0x8316
  PopTop
  BranchBack @poll

; Each game frame: when the dvar "test_level_give_carbine" is set, clears
; it, gives the player "test_carbine" and switches to it at once.
func giveCarbineOnRequest
  DeclareLocal 0
  CheckArgumentCount
poll:
  PushF32 0.05
  WaitSeconds
  PushString "test_level_give_carbine"
  InvokeBuiltin1 0x3A
  BranchIfTrue @give
  BranchBack @poll
give:
  PushString "0"
  PushString "test_level_give_carbine"
  InvokeBuiltin2 0x34
  PopTop
  PushZero
  InvokeBuiltin1 0x40
  StoreLocal0
  PushString "test_carbine"
  LoadLocal0
  InvokeBuiltinMethod1 0x830E
  PopTop
  PushString "test_carbine"
  LoadLocal0
  InvokeBuiltinMethod1 0x8316
  PopTop
  BranchBack @poll

; Each game frame: when the dvar "test_level_place_actor" is set (the level's
; actor spawned), clears it and teleports the actor into the renderer
; world's cells: set to 2, behind the wall between the last two cells, out
; of the player's sight; else before the player's view.
; Every 50 ms: when the dvar "test_level_place_instance_model" is set,
; clears it and spawns a script model of "test_level_instance_model" (no
; anim tree: a placed model of the scene) before the player's view.
func placeInstanceModelOnRequest
  CheckArgumentCount
poll:
  PushF32 0.05
  WaitSeconds
  PushString "test_level_place_instance_model"
  InvokeBuiltin1 0x3A
  BranchIfTrue @place
  BranchBack @poll
place:
  PushString "0"
  PushString "test_level_place_instance_model"
  InvokeBuiltin2 0x34
  PopTop
  PushVectorConstant 240 0 20
  PushString "script_model"
  InvokeBuiltin2 0x66
  StoreLevelField test_instance_model
  PushString "test_level_instance_model"
  LoadLevelField test_instance_model
  InvokeBuiltinMethod1 0x80B1
  PopTop
  BranchBack @poll

; Every 50 ms: when the dvar "test_level_place_turret_model" is set, clears
; it and spawns a script model of "test_level_turret_model" (a gun's bones,
; no anim tree) before the player's view.
func placeTurretModelOnRequest
  CheckArgumentCount
poll:
  PushF32 0.05
  WaitSeconds
  PushString "test_level_place_turret_model"
  InvokeBuiltin1 0x3A
  BranchIfTrue @place
  BranchBack @poll
place:
  PushString "0"
  PushString "test_level_place_turret_model"
  InvokeBuiltin2 0x34
  PopTop
  PushVectorConstant 200 0 20
  PushString "script_model"
  InvokeBuiltin2 0x66
  StoreLevelField test_turret_model
  PushString "test_level_turret_model"
  LoadLevelField test_turret_model
  InvokeBuiltinMethod1 0x80B1
  PopTop
  BranchBack @poll

func placeActorOnRequest
  DeclareLocal 0
  CheckArgumentCount
poll:
  PushF32 0.05
  WaitSeconds
  PushString "test_level_place_actor"
  InvokeBuiltin1 0x3A
  BranchIfTrue @place
  BranchBack @poll
place:
  PushString "test_level_place_actor"
  InvokeBuiltin1 0x3A
  StoreLocal0
  PushString "0"
  PushString "test_level_place_actor"
  InvokeBuiltin2 0x34
  PopTop
  LoadLocal0
  PushU8 2
  CompareEqual
  BranchIfTrue @behind
  PushVectorConstant 250 0 1
  LoadLevelField test_actor
  InvokeBuiltinMethod1 0x81C6
  PopTop
  BranchBack @poll
behind:
  PushVectorConstant 350 58 1
  LoadLevelField test_actor
  InvokeBuiltinMethod1 0x81C6
  PopTop
  BranchBack @poll

func waitHalfSecond
  CheckArgumentCount
  PushF32 0.5
  WaitSeconds
  PushU8 1
  StoreLevelField 4301
  ReturnNothing

func waitEveryFrame
  CheckArgumentCount
top:
  PushF32 0.05
  WaitSeconds
  BranchBack @top

; Each game frame: when the dvar "test_level_waiters" is set, clears it and
; starts 16 threads of waitEveryFrame (the server frame's benchmark).
func startWaitersOnRequest
  DeclareLocal 0
  CheckArgumentCount
poll:
  PushF32 0.05
  WaitSeconds
  PushString "test_level_waiters"
  InvokeBuiltin1 0x3A
  BranchIfTrue @start
  BranchBack @poll
start:
  PushString "0"
  PushString "test_level_waiters"
  InvokeBuiltin2 0x34
  PopTop
  PushZero
  StoreLocal0
more:
  LoadLocal0
  PushU8 16
  CompareLess
  BranchIfFalse @started
  SpawnThread waitEveryFrame 0
  PopTop
  LoadLocal0
  PushU8 1
  Add
  StoreLocal0
  BranchBack @more
started:
  BranchBack @poll

file aitype/ally_spawner
; The actor is on the player's side and keeps a tight goal; it wears
; "test_actor_model" when the dvar "test_level_actor_model" is set (else it
; has no body).
func 619
  CheckArgumentCount
  PushString "allies"
  StoreSelfField team
  PushString "test_level_actor_model"
  InvokeBuiltin1 0x3A
  BranchIfFalse @bare
  PushString "test_actor_model"
  PushSelf
  InvokeBuiltinMethod1 0x80B1
  PopTop
bare:
  PushU8 16
  StoreSelfField goalradius
  ReturnNothing
func 817
  CheckArgumentCount
  ReturnNothing
func 986
  CheckArgumentCount
  ReturnNothing
)";

// A box piece of the physics world (category 1, no breakable part), its
// arrays in the zone's memory.
void boxPiece(FFZone* zone, qvPolytopeData* out, const float* center, const float* half) {
  qvPolytopeData hull;
  qvPolytopeData_Init(&hull);
  qvPolytopeData_SetBox(&hull, {qvVec_Set(0, 0, 0, 1), qvVec_Set(center[0], center[1], center[2])},
                        qvVec_Set(half[0], half[1], half[2]));
  std::memcpy(out, &hull, sizeof(*out));
  out->vertices = zone->make<qvVec>(static_cast<size_t>(hull.vertexCount));
  out->planes = zone->make<qvVec>(static_cast<size_t>(hull.faceCount));
  out->halfEdges = zone->make<qvHalfEdge>(static_cast<size_t>(hull.halfEdgeCount));
  out->faceStarts = zone->make<uint8_t>(static_cast<size_t>(hull.faceCount));
  std::memcpy(out->vertices, hull.vertices, sizeof(qvVec) * static_cast<size_t>(hull.vertexCount));
  std::memcpy(out->planes, hull.planes, sizeof(qvVec) * static_cast<size_t>(hull.faceCount));
  std::memcpy(out->halfEdges, hull.halfEdges, sizeof(qvHalfEdge) * static_cast<size_t>(hull.halfEdgeCount));
  std::memcpy(out->faceStarts, hull.faceStarts, static_cast<size_t>(hull.faceCount));
  out->faceMaterials = nullptr;
  out->vertexMaterials = nullptr;
  out->tag = 1;
  out->subTag = 0;
  qvPolytopeData_Clear(&hull);
}

}  // namespace

void TestLevel_DescribeMap(TestMapBuilder* map) {
  map->setChecksum(TEST_LEVEL_CHECKSUM);
  map->setEntityString(ENTITY_STRING);
  map->addFloor(0.0f, -H - THICK, -H - THICK, H + THICK, H + THICK);
  for (const auto& wall : WALLS) map->addBox(wall, wall + 3);
  // The door: brush model 1, a slab around its origin.
  map->beginModel();
  map->addBox(TEST_LEVEL_DOOR_BOX, TEST_LEVEL_DOOR_BOX + 3);
  map->endModel();
}

void TestLevel_AddGlassBrushes(TestMapBuilder* map) {
  // Pieces 0 and 1 as thick as the client's panes, standing across +x (a
  // pane's width runs along y, its height along z).
  for (uint16_t i = 0; i < TEST_LEVEL_GLASS_PANES; ++i) {
    const float* o = TEST_LEVEL_GLASS_PANE_ORIGIN[i];
    const float h = TEST_LEVEL_GLASS_PANE_SIZE[i][0] * 0.5f, w = TEST_LEVEL_GLASS_PANE_SIZE[i][1] * 0.5f;
    const float mins[3] = {o[0] - TEST_LEVEL_GLASS_HALF_THICKNESS, o[1] - w, o[2] - h};
    const float maxs[3] = {o[0] + TEST_LEVEL_GLASS_HALF_THICKNESS, o[1] + w, o[2] + h};
    map->addGlass(mins, maxs, i);
  }
}

void TestLevel_AddPhysicsWorld(FFZone* zone, const char* bspName) {
  constexpr uint32_t PIECES = 5;
  PhysWorldMap* world = zone->make<PhysWorldMap>();
  world->name = zone->keep(bspName);
  world->polytopeCount = PIECES;
  world->polytopes = zone->make<qvPolytopeData>(PIECES);
  const float slabCenter[3] = {0.0f, 0.0f, -THICK};
  const float slabHalf[3] = {H + THICK, H + THICK, THICK};
  boxPiece(zone, &world->polytopes[0], slabCenter, slabHalf);
  for (uint32_t i = 0; i < 4; ++i) {
    float center[3], half[3];
    for (int k = 0; k < 3; ++k) {
      center[k] = (WALLS[i][k] + WALLS[i][3 + k]) * 0.5f;
      half[k] = (WALLS[i][3 + k] - WALLS[i][k]) * 0.5f;
    }
    boxPiece(zone, &world->polytopes[1 + i], center, half);
  }
  // One brush model per collision model: the map has only the world.
  const PhysBrushModelRec worldModel{0, static_cast<uint16_t>(PIECES), -1};
  world->modelCount = 1;
  world->models = zone->make<uint8_t>(sizeof(worldModel));
  std::memcpy(world->models, &worldModel, sizeof(worldModel));
  zone->addAsset(ASSET_TYPE_PHYS_WORLDMAP, world);
}

const std::vector<uint8_t>& TestLevel_MusicFlac() {
  static const std::vector<uint8_t> bytes = [] {
    snd_flac_fixture::Options o;
    o.channels = 1;
    o.rate = 48000;
    o.frames = 48 * TEST_LEVEL_MUSIC_MS;
    o.blockSize = 1024;
    std::vector<int16_t> pcm(o.frames);
    for (uint32_t i = 0; i < o.frames; ++i)
      pcm[i] = static_cast<int16_t>(8192.0 * std::sin(2.0 * 3.14159265358979323846 * 1000.0 * i / 48000.0));
    return snd_flac_fixture::Encode(o, pcm).bytes;
  }();
  return bytes;
}

const std::vector<uint8_t>& TestLevel_LoopFlac() {
  static const std::vector<uint8_t> bytes = [] {
    snd_flac_fixture::Options o;
    o.channels = 1;
    o.rate = 48000;
    o.frames = 48 * TEST_LEVEL_LOOP_MS;
    o.blockSize = 1024;
    std::vector<int16_t> pcm(o.frames);
    for (uint32_t i = 0; i < o.frames; ++i)
      pcm[i] = static_cast<int16_t>(8192.0 * std::sin(2.0 * 3.14159265358979323846 * 500.0 * i / 48000.0));
    return snd_flac_fixture::Encode(o, pcm).bytes;
  }();
  return bytes;
}

uint64_t TestLevel_LoopPackOffset() {
  return (TEST_LEVEL_MUSIC_PACK_OFFSET + TestLevel_MusicFlac().size() + 4095) / 4096 * 4096;
}

std::vector<uint8_t> TestLevel_SoundPack() {
  std::vector<uint8_t> pack(TEST_LEVEL_MUSIC_PACK_OFFSET, 0);
  const std::vector<uint8_t>& music = TestLevel_MusicFlac();
  pack.insert(pack.end(), music.begin(), music.end());
  pack.resize(TestLevel_LoopPackOffset(), 0);
  const std::vector<uint8_t>& loop = TestLevel_LoopFlac();
  pack.insert(pack.end(), loop.begin(), loop.end());
  return pack;
}

void TestLevel_AddSoundAliases(FFZone* zone) {
  // One loaded sound the aliases share: 100 ms of a 1-kHz tone at a
  // quarter of full scale, so that a test listening to the device hears it.
  constexpr uint32_t FRAMES = 4800, BYTES = FRAMES * 2;
  LoadedSound* sound = zone->make<LoadedSound>();
  sound->name = zone->keep("test_beep_sound");
  sound->data.size = BYTES;
  sound->data.data = zone->make<uint8_t>(BYTES);
  for (uint32_t i = 0; i < FRAMES; ++i) {
    const int16_t v = static_cast<int16_t>(8192.0 * std::sin(2.0 * 3.14159265358979323846 * 1000.0 * i / 48000.0));
    std::memcpy(sound->data.data + 2 * i, &v, sizeof(v));
  }
  SndSoundInfo info{};
  info.rate = 48000;
  info.dataSize = BYTES;
  info.frames = FRAMES;
  info.channels = 1;
  info.bits = 16;
  info.blockSize = 2;
  info.format = 1;
  std::memcpy(reinterpret_cast<uint8_t*>(sound) + LOADED_SOUND_INFO_OFFSET, &info, sizeof(info));
  zone->addAsset(ASSET_TYPE_LOADED_SOUND, sound);
  struct List {
    const char* name;
    uint8_t count;
    uint32_t flags;
    uint8_t pickMode;
  };
  // The long tone: two seconds of the same 1-kHz tone, long enough to live
  // on in a virtual voice and come back.
  constexpr uint32_t LONG_FRAMES = 96000, LONG_BYTES = LONG_FRAMES * 2;
  LoadedSound* longSound = zone->make<LoadedSound>();
  longSound->name = zone->keep("test_tone_long_sound");
  longSound->data.size = LONG_BYTES;
  longSound->data.data = zone->make<uint8_t>(LONG_BYTES);
  for (uint32_t i = 0; i < LONG_FRAMES; ++i) {
    const int16_t v = static_cast<int16_t>(8192.0 * std::sin(2.0 * 3.14159265358979323846 * 1000.0 * i / 48000.0));
    std::memcpy(longSound->data.data + 2 * i, &v, sizeof(v));
  }
  info.dataSize = LONG_BYTES;
  info.frames = LONG_FRAMES;
  std::memcpy(reinterpret_cast<uint8_t*>(longSound) + LOADED_SOUND_INFO_OFFSET, &info, sizeof(info));
  zone->addAsset(ASSET_TYPE_LOADED_SOUND, longSound);
  const List lists[] = {{TEST_LEVEL_BEEP, 1, SND_FLAG_2D, 0},
                        {TEST_LEVEL_BEEP_3D, 1, 0, 0},
                        {TEST_LEVEL_SHUFFLE, 4, SND_FLAG_2D, SND_PICK_SHUFFLE},
                        {TEST_LEVEL_TONE_3D_LONG, 1, 0, 0},
                        {TEST_LEVEL_STEP_WALK, 1, 0, 0},
                        {TEST_LEVEL_STEP_WALK_LEFT, 1, 0, 0},
                        {TEST_LEVEL_LOOP_3D, 1, SND_FLAG_LOOPING, 0}};
  for (const List& l : lists) {
    SoundAliasList* list = zone->make<SoundAliasList>();
    list->name = zone->keep(l.name);
    list->count = l.count;
    list->head = zone->make<SoundAlias>(l.count);
    for (uint8_t i = 0; i < l.count; ++i) {
      SoundAlias& a = list->head[i];
      a.aliasName = list->name;
      a.soundFile = zone->make<SoundFile>();
      a.soundFile->type = SND_FILE_LOADED;
      a.soundFile->exists = 1;
      a.soundFile->loadedSound = std::strcmp(l.name, TEST_LEVEL_TONE_3D_LONG) == 0 ? longSound : sound;
      a.poly = SND_POLY_UNLIMITED;
      a.priority = 1;
      a.volMin = a.volMax = 0.75f;
      a.pitchMin = a.pitchMax = 1.0f;
      a.distMax = 2000.0f;
      // Heard at full level wherever it is placed (no smart-pan cut).
      a.smartpanAttenuation3d = 1.0f;
      a.flags = l.flags;
      a.playbackPercentage = 100;
      a.probability = 1.0f;
      a.pickMode = l.pickMode;
      a.masterThreshold = 1.0f;
    }
    zone->addAsset(ASSET_TYPE_SOUND, list);
  }
  // The looping 2D voices the mix tests listen to: "test_music" (the tone on
  // the "music" bus and volume-mod group, streamed from the level's stream
  // pack), "test_noise" (white noise on the "default" bus) and "test_loop"
  // (a short tone streamed from the same pack, on the "default" bus).
  LoadedSound* noise = zone->make<LoadedSound>();
  noise->name = zone->keep("test_noise_sound");
  noise->data.size = BYTES;
  noise->data.data = zone->make<uint8_t>(BYTES);
  uint32_t seed = 12345;
  for (uint32_t i = 0; i < FRAMES; ++i) {
    seed = seed * 214013u + 2531011u;
    const int16_t v = static_cast<int16_t>(static_cast<int32_t>((seed >> 16) & 0x7FFF) - 16384);
    std::memcpy(noise->data.data + 2 * i, &v, sizeof(v));
  }
  info.dataSize = BYTES;  // the noise is as long as the beep, not the long tone
  info.frames = FRAMES;
  std::memcpy(reinterpret_cast<uint8_t*>(noise) + LOADED_SOUND_INFO_OFFSET, &info, sizeof(info));
  zone->addAsset(ASSET_TYPE_LOADED_SOUND, noise);
  struct Loop {
    const char* name;
    LoadedSound* sound;
    uint8_t bus;
    int16_t group;
  };
  const Loop loops[] = {
      {TEST_LEVEL_MUSIC, nullptr, 1, 1}, {TEST_LEVEL_NOISE, noise, 0, 0}, {TEST_LEVEL_LOOP, nullptr, 0, 0}};
  for (const Loop& l : loops) {
    SoundAliasList* list = zone->make<SoundAliasList>();
    list->name = zone->keep(l.name);
    list->count = 1;
    list->head = zone->make<SoundAlias>();
    SoundAlias& a = list->head[0];
    a.aliasName = list->name;
    a.soundFile = zone->make<SoundFile>();
    a.soundFile->exists = 1;
    if (l.sound) {
      a.soundFile->type = SND_FILE_LOADED;
      a.soundFile->loadedSound = l.sound;
    } else {
      a.soundFile->type = SND_FILE_STREAMED;
      const bool music = std::strcmp(l.name, TEST_LEVEL_MUSIC) == 0;
      a.soundFile->stream.packIndex = TEST_LEVEL_MUSIC_PACK;
      a.soundFile->stream.range.offset = music ? TEST_LEVEL_MUSIC_PACK_OFFSET : TestLevel_LoopPackOffset();
      a.soundFile->stream.range.size = music ? TestLevel_MusicFlac().size() : TestLevel_LoopFlac().size();
      a.soundFile->streamLengthMs = music ? TEST_LEVEL_MUSIC_MS : TEST_LEVEL_LOOP_MS;
    }
    a.poly = SND_POLY_UNLIMITED;
    a.priority = 1;
    a.dspBusIndex = l.bus;
    a.volModIndex = l.group;
    a.volMin = a.volMax = 0.75f;
    a.pitchMin = a.pitchMax = 1.0f;
    a.distMax = 2000.0f;
    a.smartpanAttenuation3d = 1.0f;
    a.flags = SND_FLAG_2D | SND_FLAG_LOOPING;
    if (!l.sound) a.flags |= SND_LOAD_TYPE_STREAMED << SND_FLAG_LOAD_TYPE_SHIFT;
    a.playbackPercentage = 100;
    a.probability = 1.0f;
    a.masterThreshold = 1.0f;
    zone->addAsset(ASSET_TYPE_SOUND, list);
  }
  // "test_hall": a large, long reverb (the preset's words 2..17 after its
  // name).
  ReverbPreset* hall = zone->make<ReverbPreset>();
  hall->name = zone->keep(TEST_LEVEL_REVERB_HALL);
  const float hallValues[16] = {0.9f, 0.9f, 1.0f, 1.5f, 0.0f, 1.0f, 0.1f, 0.2f,
                                0.1f, 0.2f, 0.0f, 0.0f, 4.0f, 8.0f, 0.5f, 1.0f};
  std::memcpy(reinterpret_cast<uint8_t*>(hall) + 8, hallValues, sizeof(hallValues));
  zone->addAsset(ASSET_TYPE_REVERBPRESET, hall);
}

namespace {
// The zone whose effects material was made, and the material: the drawn
// effects and the spark fountain share it.
const FFZone* g_drawnMaterialZone = nullptr;
Material* g_drawnMaterial = nullptr;
// The fountain's effects make it; the drawn effects written next into the
// same zone take it over (and forget it: a later zone may sit at the same
// address).
Material* makeDrawnMaterial(FFZone* zone) {
  g_drawnMaterial = zone->makeMaterial(TEST_LEVEL_FX_DRAWN_MATERIAL, nullptr, {});
  g_drawnMaterialZone = zone;
  return g_drawnMaterial;
}
// The shadow caster's element, waiting in its zone for the pass material.
FxElemDef* g_shadowCasterElem = nullptr;
const FFZone* g_shadowCasterZone = nullptr;
Material* takeDrawnMaterial(FFZone* zone) {
  Material* m = g_drawnMaterialZone == zone && g_drawnMaterial ? g_drawnMaterial : makeDrawnMaterial(zone);
  g_drawnMaterialZone = nullptr;
  g_drawnMaterial = nullptr;
  return m;
}
}  // namespace

void TestLevel_AddEffects(FFZone* zone) {
  FxElemVisStateSample state{};
  for (float& c : state.a.color) c = 1.0f;
  state.a.width = state.a.height = state.a.scale = 8.0f;
  // A definition with a graph of one velocity and one visual-state sample.
  const auto plainElem = [&](FxElemDef& elem, uint8_t type) {
    elem.elemType = type;
    elem.visualCount = 1;
    elem.velSamples = zone->make<FxFirstSample>();
    elem.visSamples = zone->make<FxSecondSample>();
    std::memcpy(elem.visSamples, &state, sizeof(state));
  };
  FxEffectDef* sprite = zone->make<FxEffectDef>();
  sprite->name = zone->keep(TEST_LEVEL_FX_SPRITE);
  sprite->elemDefCountLooping = TEST_LEVEL_FX_SPRITE_ELEMS;
  sprite->elemDefs = zone->make<FxElemDef>(TEST_LEVEL_FX_SPRITE_ELEMS);
  for (int32_t i = 0; i < TEST_LEVEL_FX_SPRITE_ELEMS; ++i) {
    FxElemDef& elem = sprite->elemDefs[i];
    plainElem(elem, FX_ELEM_TYPE_SPRITE_BILLBOARD);
    elem.spawn = {TEST_LEVEL_FX_SPRITE_INTERVAL, TEST_LEVEL_FX_SPRITE_LOOPS};
    elem.lifeSpanMsec = {500, 0};
    // Each billboard starts somewhere in a 16-unit box around the effect.
    for (FxFloatRange& axis : elem.spawnOrigin) axis = {-8.0f, 16.0f};
    elem.seedOffset = static_cast<uint32_t>(i) * 1000u;
    // Vector fields near the effect push them.
    elem.flags |= FX_ELEM_USE_VECTOR_FIELDS;
  }
  sprite->flags |= FX_DEF_VECTOR_FIELDS;
  sprite->vectorFieldRadius = 64.0f;
  zone->addAsset(ASSET_TYPE_FX, sprite);
  FxEffectDef* empty = zone->make<FxEffectDef>();
  empty->name = zone->keep(TEST_LEVEL_FX_EMPTY);
  zone->addAsset(ASSET_TYPE_FX, empty);
  FxEffectDef* bolted = zone->make<FxEffectDef>();
  bolted->name = zone->keep(TEST_LEVEL_FX_BOLTED);
  bolted->msecLoopingLife = TEST_LEVEL_FX_BOLTED_LIFE;
  bolted->elemDefCountLooping = 1;
  bolted->elemDefs = zone->make<FxElemDef>();
  plainElem(bolted->elemDefs[0], FX_ELEM_TYPE_SPRITE_BILLBOARD);
  bolted->elemDefs[0].flags = FX_ELEM_RUN_RELATIVE_TO_EFFECT;
  bolted->elemDefs[0].spawn = {100, INT32_MAX};  // every 100 ms, no loop count
  bolted->elemDefs[0].lifeSpanMsec = {200, 0};
  zone->addAsset(ASSET_TYPE_FX, bolted);

  // A model element simulated as a physics object: its model carries a
  // physics preset and an 8-unit box of bounds.
  PhysPreset* preset = zone->make<PhysPreset>();
  preset->name = zone->keep(TEST_LEVEL_FX_PHYS_PRESET);
  preset->mass = 1.0f;
  preset->bounce = 0.3f;
  preset->friction = 0.5f;
  preset->bulletForceScale = 1.0f;
  // What a physics object collides with: without it a body falls through
  // the level.
  preset->contents = MASK_PHYSICS;
  zone->addAsset(ASSET_TYPE_PHYSPRESET, preset);
  XModel* model = zone->makeModel(TEST_LEVEL_FX_PHYS_MODEL, {"root"}, nullptr, {});
  model->physPreset = preset;
  const XModelBounds bounds{{0.0f, 0.0f, 0.0f}, {4.0f, 4.0f, 4.0f}};
  XModelWriteField(model, XMODEL_BOUNDS_OFFSET, bounds);
  zone->addAsset(ASSET_TYPE_XMODEL, model);
  FxEffectDef* physics = zone->make<FxEffectDef>();
  physics->name = zone->keep(TEST_LEVEL_FX_PHYSICS);
  physics->elemDefCountOneShot = 1;
  physics->elemDefs = zone->make<FxElemDef>();
  plainElem(physics->elemDefs[0], FX_ELEM_TYPE_MODEL);
  physics->elemDefs[0].flags = FX_ELEM_USE_MODEL_PHYSICS;
  physics->elemDefs[0].spawn = {1, 0};
  physics->elemDefs[0].lifeSpanMsec = {2000, 0};
  physics->elemDefs[0].visual.model = model;
  zone->addAsset(ASSET_TYPE_FX, physics);

  // One spark fountain of one 64-particle block.
  FxEffectDef* sparks = zone->make<FxEffectDef>();
  sparks->name = zone->keep(TEST_LEVEL_FX_SPARKS);
  sparks->elemDefCountOneShot = 1;
  sparks->elemDefs = zone->make<FxElemDef>();
  FxElemDef& fountain = sparks->elemDefs[0];
  plainElem(fountain, FX_ELEM_TYPE_SPARK_FOUNTAIN);
  fountain.visual.material = makeDrawnMaterial(zone);
  fountain.spawn = {64, 0};
  fountain.lifeSpanMsec = {1000, 0};
  fountain.extra52 = zone->make<uint8_t>(52);
  // Gravity, bounce, spread; a spark every 5 ms with a 30 ms streak; speeds
  // and launch spread; 64 particles drawn.
  const float launch[] = {-0.0008f, 0.5f, 0.2f, 5.0f, 30.0f, 0, 0, 0.1f, 0.3f, 0.5f};
  std::memcpy(fountain.extra52, launch, sizeof(launch));
  const int32_t drawnParticles = 64;
  std::memcpy(fountain.extra52 + 44, &drawnParticles, sizeof(drawnParticles));
  zone->addAsset(ASSET_TYPE_FX, sparks);

  // One colliding sprite under gravity that dies on touch and plays an
  // impact effect (an empty effect) where it hits.
  FxEffectDef* fallImpact = zone->make<FxEffectDef>();
  fallImpact->name = zone->keep(TEST_LEVEL_FX_FALL_IMPACT);
  zone->addAsset(ASSET_TYPE_FX, fallImpact);
  FxEffectDef* fall = zone->make<FxEffectDef>();
  fall->name = zone->keep(TEST_LEVEL_FX_FALL);
  fall->elemDefCountOneShot = 1;
  fall->elemDefs = zone->make<FxElemDef>();
  FxElemDef& faller = fall->elemDefs[0];
  plainElem(faller, FX_ELEM_TYPE_SPRITE_BILLBOARD);
  faller.flags = FX_ELEM_USE_COLLISION | FX_ELEM_HAS_GRAVITY | FX_ELEM_DIE_ON_TOUCH;
  faller.spawn = {1, 0};
  faller.lifeSpanMsec = {3000, 0};
  faller.gravity = {1.0f, 0.0f};
  faller.linkedEffects[FX_LINKED_EFFECT_ON_IMPACT] = fallImpact;
  zone->addAsset(ASSET_TYPE_FX, fall);

  // One decal: its world and model materials, fading in and out.
  FxEffectDef* decal = zone->make<FxEffectDef>();
  decal->name = zone->keep(TEST_LEVEL_FX_DECAL);
  decal->elemDefCountOneShot = 1;
  decal->elemDefs = zone->make<FxElemDef>();
  FxElemDef& mark = decal->elemDefs[0];
  plainElem(mark, FX_ELEM_TYPE_DECAL);
  mark.spawn = {1, 0};
  mark.lifeSpanMsec = {100, 0};
  mark.markVisuals = zone->make<FxMarkVisual>();
  mark.markVisuals->material = zone->makeMaterial(TEST_LEVEL_DECAL_WORLD_MATERIAL, nullptr, {});
  mark.markVisuals->secondMaterial = zone->makeMaterial(TEST_LEVEL_DECAL_MODEL_MATERIAL, nullptr, {});
  mark.markBytes[0] = TEST_LEVEL_DECAL_FADE_IN;
  mark.markBytes[1] = TEST_LEVEL_DECAL_FADE_OUT;
  zone->addAsset(ASSET_TYPE_FX, decal);

  // A velocity field of one aligned volume of 2 x 2 x 2 cells, each
  // pushing along TEST_LEVEL_WIND.
  VectorField* wind = zone->make<VectorField>();
  wind->name = zone->keep(TEST_LEVEL_VECTOR_FIELD);
  wind->volumeCount = 1;
  wind->volumes = zone->make<VectorFieldVolume>();
  VectorFieldVolume& volume = wind->volumes[0];
  volume.xCount = volume.yCount = volume.zCount = 2;
  volume.kind = VECTOR_FIELD_KIND_VELOCITY;
  volume.cells = zone->make<uint32_t>(2 * 2 * 2 * 4);
  for (int32_t c = 0; c < 8; ++c) std::memcpy(&volume.cells[c * 4], TEST_LEVEL_WIND, sizeof(TEST_LEVEL_WIND));
  for (int32_t i = 0; i < 3; ++i) {
    volume.boundsMin[i] = -TEST_LEVEL_WIND_HALF_SIZE;
    volume.boundsMax[i] = TEST_LEVEL_WIND_HALF_SIZE;
    volume.cellSize[i] = TEST_LEVEL_WIND_HALF_SIZE;
    wind->extents[i] = TEST_LEVEL_WIND_HALF_SIZE;
  }
  zone->addAsset(ASSET_TYPE_VECTORFIELD, wind);
  // The effect that places it: one vector-field element living 10 s.
  FxEffectDef* windFx = zone->make<FxEffectDef>();
  windFx->name = zone->keep(TEST_LEVEL_FX_WIND);
  windFx->elemDefCountOneShot = 1;
  windFx->elemDefs = zone->make<FxElemDef>();
  FxElemDef& placer = windFx->elemDefs[0];
  plainElem(placer, FX_ELEM_TYPE_VECTOR_FIELD);
  placer.spawn = {1, 0};
  placer.lifeSpanMsec = {10000, 0};
  placer.visual.text = zone->keep("test_wind");
  // Strength 1 all its life (the first half's alpha).
  FxElemVisStateSample* strength = reinterpret_cast<FxElemVisStateSample*>(placer.visSamples);
  strength->a.color[3] = 1.0f;
  strength->b.color[3] = 1.0f;
  strength->a.scale = 1.0f;
  zone->addAsset(ASSET_TYPE_FX, windFx);

  // The scene's effects: a flare, an omni light with a model, a spot light.
  FxElemVisStateSample lit{};
  for (FxElemVisualState* half : {&lit.a, &lit.b}) {
    for (int32_t c = 0; c < 3; ++c) half->color[c] = TEST_LEVEL_OMNI_COLOR[c];
    half->color[3] = 1.0f;
    for (float& m : half->lightingMultipliers) m = 1.0f;
  }
  lit.a.width = lit.a.height = TEST_LEVEL_OMNI_RADIUS;
  // The intensity factor scale × 1000 / 0.00064516 is 1: the light's
  // colour is the definition's times the exposure.
  lit.a.scale = 0.00064516f / 1000.0f;
  const auto sceneElem = [&](FxElemDef& elem, uint8_t type) {
    elem.elemType = type;
    elem.visualCount = 1;
    elem.spawn = {1, 0};
    elem.lifeSpanMsec = {TEST_LEVEL_LIGHT_FX_LIFE, 0};
    elem.velSamples = zone->make<FxFirstSample>();
    elem.visSamples = zone->make<FxSecondSample>();
    std::memcpy(elem.visSamples, &lit, sizeof(lit));
  };
  FxEffectDef* flare = zone->make<FxEffectDef>();
  flare->name = zone->keep(TEST_LEVEL_FX_FLARE);
  flare->flags = FX_DEF_EMISSIVE;
  flare->elemDefCountOneShot = 1;
  flare->elemDefs = zone->make<FxElemDef>();
  FxElemDef& lens = flare->elemDefs[0];
  sceneElem(lens, FX_ELEM_TYPE_FLARE);
  lens.flags2 = FX_ELEM2_EMISSIVE_A;
  lens.visual.material = zone->makeMaterial(TEST_LEVEL_FLARE_MATERIAL, nullptr, {});
  reinterpret_cast<FxElemVisStateSample*>(lens.visSamples)->a.width = 1.0f;
  reinterpret_cast<FxElemVisStateSample*>(lens.visSamples)->a.height = 1.0f;
  FxFlareDef lensBlock{};
  lensBlock.screenScale = 1.0f;
  lensBlock.widthCentre = lensBlock.heightCentre = TEST_LEVEL_FLARE_WIDTH;
  lens.curves = reinterpret_cast<FxElementCurves*>(zone->make<uint8_t>(sizeof(FxFlareDef)));
  std::memcpy(lens.curves, &lensBlock, sizeof(lensBlock));
  zone->addAsset(ASSET_TYPE_FX, flare);

  XModel* lightModel = zone->makeModel(TEST_LEVEL_FX_LIGHT_MODEL, {"root"}, nullptr, {});
  // One level of detail without surfaces, seen from any distance: the
  // renderer adds an effect's model only at a level it has.
  lightModel->numLods = 1;
  lightModel->lodInfo[0].dist = 1.0e6f;
  const XModelBounds lightModelBounds{{0.0f, 0.0f, 0.0f}, {4.0f, 4.0f, 4.0f}};
  XModelWriteField(lightModel, XMODEL_BOUNDS_OFFSET, lightModelBounds);
  zone->addAsset(ASSET_TYPE_XMODEL, lightModel);
  FxEffectDef* light = zone->make<FxEffectDef>();
  light->name = zone->keep(TEST_LEVEL_FX_LIGHT);
  light->elemDefCountOneShot = 2;
  light->elemDefs = zone->make<FxElemDef>(2);
  sceneElem(light->elemDefs[0], FX_ELEM_TYPE_OMNI_LIGHT);
  const GfxOmniLightParams omniBlock{1.0f, 1.0f, {0.0f, 0.0f}};
  light->elemDefs[0].extra16 = zone->make<uint8_t>(sizeof(omniBlock));
  std::memcpy(light->elemDefs[0].extra16, &omniBlock, sizeof(omniBlock));
  sceneElem(light->elemDefs[1], FX_ELEM_TYPE_MODEL);
  reinterpret_cast<FxElemVisStateSample*>(light->elemDefs[1].visSamples)->a.scale = 1.0f;
  light->elemDefs[1].visual.model = lightModel;
  zone->addAsset(ASSET_TYPE_FX, light);

  FxEffectDef* spot = zone->make<FxEffectDef>();
  spot->name = zone->keep(TEST_LEVEL_FX_SPOT);
  spot->elemDefCountOneShot = 1;
  spot->elemDefs = zone->make<FxElemDef>();
  sceneElem(spot->elemDefs[0], FX_ELEM_TYPE_SPOT_LIGHT);
  FxElemVisStateSample* spotState = reinterpret_cast<FxElemVisStateSample*>(spot->elemDefs[0].visSamples);
  spotState->a.width = TEST_LEVEL_SPOT_RADIUS;
  spotState->a.height = 45.0f;
  spotState->a.scale = 1.0f;
  GfxSpotLightParams spotBlock{};
  spotBlock.outerAngleScale = spotBlock.innerAngleScale = 1.0f;
  spotBlock.radiusScale = 1.0f;
  spotBlock.colorScale = 1.0f;
  spotBlock.maxRadius = 1024.0f;
  spotBlock.exponent = 1;
  spot->elemDefs[0].extra48 = zone->make<uint8_t>(sizeof(spotBlock));
  std::memcpy(spot->elemDefs[0].extra48, &spotBlock, sizeof(spotBlock));
  zone->addAsset(ASSET_TYPE_FX, spot);
}

void TestLevel_AddVolumeRecords(FFZone* zone, ColMap* map) {
  CollisionVolumeRecord* records = zone->make<CollisionVolumeRecord>();
  records[0].mapExposure = TEST_LEVEL_MAP_EXPOSURE;
  map->volumes = reinterpret_cast<uint8_t*>(records);
  map->volumeCount = 1;
}

void TestLevel_AddDynEnts(FFZone* zone, ColMap* map) {
  // The preset: bullets push with scale 1; explosions (whose push is scaled
  // by 12500 for presets of heavy props) with 0.05 (its f32 at 28), so a
  // blast beside the barrel slides it along the floor inside the walls.
  PhysPreset* preset = zone->make<PhysPreset>();
  preset->name = zone->keep(TEST_LEVEL_DYNENT_PRESET);
  preset->mass = 10.0f;
  preset->bounce = 0.1f;
  preset->friction = 0.8f;
  preset->bulletForceScale = 1.0f;
  // What its bodies collide with: the world's solid pieces.
  preset->contents = 1;
  const float explosionScale = 0.05f;
  std::memcpy(reinterpret_cast<uint8_t*>(preset) + 28, &explosionScale, sizeof(explosionScale));
  zone->addAsset(ASSET_TYPE_PHYSPRESET, preset);
  const XModelBounds bounds{{0.0f, 0.0f, 0.0f},
                            {TEST_LEVEL_DYNENT_HALF_SIZE, TEST_LEVEL_DYNENT_HALF_SIZE, TEST_LEVEL_DYNENT_HALF_SIZE}};
  const float radius = TEST_LEVEL_DYNENT_HALF_SIZE * 1.7320508f;
  const uint32_t solid = 1;
  const auto boxModel = [&](const char* name, PhysPreset* withPreset) {
    XModel* model = zone->makeModel(name, {"tag_origin"}, nullptr, {});
    model->physPreset = withPreset;
    XModelWriteField(model, XMODEL_BOUNDS_OFFSET, bounds);
    XModelWriteField(model, XMODEL_RADIUS_OFFSET, radius);
    XModelWriteField(model, XMODEL_CONTENTS_OFFSET, solid);
    zone->addAsset(ASSET_TYPE_XMODEL, model);
    return model;
  };
  XModel* crate = boxModel(TEST_LEVEL_CRATE_MODEL, nullptr);
  XModel* broken = boxModel(TEST_LEVEL_CRATE_BROKEN_MODEL, nullptr);
  XModel* barrel = boxModel(TEST_LEVEL_BARREL_MODEL, preset);
  // The break: the broken crate, for two seconds where the crate stood.
  FxEffectDef* breakFx = zone->make<FxEffectDef>();
  breakFx->name = zone->keep(TEST_LEVEL_FX_CRATE_BREAK);
  breakFx->elemDefCountOneShot = 1;
  breakFx->elemDefs = zone->make<FxElemDef>();
  FxElemDef& piece = breakFx->elemDefs[0];
  piece.elemType = FX_ELEM_TYPE_MODEL;
  piece.visualCount = 1;
  piece.velSamples = zone->make<FxFirstSample>();
  piece.visSamples = zone->make<FxSecondSample>();
  piece.spawn = {1, 0};
  piece.lifeSpanMsec = {2000, 0};
  piece.visual.model = broken;
  zone->addAsset(ASSET_TYPE_FX, breakFx);

  // The definitions as the map stores them (fields by their byte offsets).
  constexpr uint32_t COUNT = 2;
  ColMapModelEntry* defs = zone->make<ColMapModelEntry>(COUNT);
  const auto put = [](ColMapModelEntry* e, size_t offset, const auto& value) {
    std::memcpy(reinterpret_cast<uint8_t*>(e) + offset, &value, sizeof(value));
  };
  const auto place = [&](ColMapModelEntry* e, uint32_t type, const float* origin, XModel* model, uint16_t health) {
    put(e, 0, type);
    const float quat[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    put(e, 4, quat);
    const float at[3] = {origin[0], origin[1], origin[2]};
    put(e, 20, at);
    e->model = model;
    put(e, 46, health);
    put(e, 124, solid);
  };
  place(&defs[TEST_LEVEL_CRATE_DYNENT], 2, TEST_LEVEL_CRATE_ORIGIN, crate, TEST_LEVEL_CRATE_HEALTH);
  defs[TEST_LEVEL_CRATE_DYNENT].effect = breakFx;
  place(&defs[TEST_LEVEL_BARREL_DYNENT], 1, TEST_LEVEL_BARREL_ORIGIN, barrel, 1);
  defs[TEST_LEVEL_BARREL_DYNENT].physPreset = preset;
  map->dynEntCount0 = COUNT;
  map->dynEntDefs0 = defs;
  // The run-time arrays: zeros the loader makes (block 2).
  map->dynEntPoses0 = zone->make<uint8_t>(36 * COUNT);
  map->dynEntClients0 = zone->make<uint8_t>(40 * COUNT);
  map->dynEntColls0 = zone->make<uint8_t>(20 * COUNT);
}

void TestLevel_AddDrawnEffects(FFZone* zone) {
  Material* material = takeDrawnMaterial(zone);
  FxElemVisStateSample state{};
  for (float& c : state.a.color) c = 1.0f;
  state.a.width = state.a.height = state.a.scale = 4.0f;
  const auto drawnElem = [&](FxElemDef& elem, uint8_t type, int32_t lifeMsec) {
    elem.elemType = type;
    elem.visualCount = 1;
    elem.visual.material = material;
    elem.spawn = {1, 0};
    elem.lifeSpanMsec = {lifeMsec, 0};
    elem.velSamples = zone->make<FxFirstSample>();
    elem.visSamples = zone->make<FxSecondSample>();
    std::memcpy(elem.visSamples, &state, sizeof(state));
  };

  // The trail: scroll period 0, a repeat every 16 units, an element every
  // 2 units and every 20 ms, no fade; a flat ribbon of two vertices.
  FxEffectDef* trail = zone->make<FxEffectDef>();
  trail->name = zone->keep(TEST_LEVEL_FX_TRAIL);
  trail->elemDefCountLooping = 1;
  trail->elemDefs = zone->make<FxElemDef>();
  drawnElem(trail->elemDefs[0], FX_ELEM_TYPE_TRAIL, 1000);
  FxElementMesh* mesh = zone->make<FxElementMesh>();
  struct Head {
    int32_t scroll, repeat;
    float perDistance, perRadian, perMsec;
    float fade[2];
  } head{0, 16, 0.5f, 0.0f, 0.05f, {65504.0f, 65504.0f}};
  static_assert(sizeof(Head) == 28);
  std::memcpy(mesh, &head, sizeof(head));
  const float profile[2][8] = {{-1, 0, 0, 1, 0, 0, 0, 1}, {1, 0, 0, 1, 0, 1, 0, 1}};
  mesh->vertexCount = 2;
  mesh->vertices = zone->make<FxMeshVertex>(2);
  std::memcpy(mesh->vertices, profile, sizeof(profile));
  mesh->indexCount = 2;
  mesh->indices = zone->make<uint16_t>(2);
  mesh->indices[0] = 0;
  mesh->indices[1] = 1;
  trail->elemDefs[0].mesh = mesh;
  zone->addAsset(ASSET_TYPE_FX, trail);

  FxEffectDef* cloud = zone->make<FxEffectDef>();
  cloud->name = zone->keep(TEST_LEVEL_FX_CLOUD);
  cloud->elemDefCountOneShot = 1;
  cloud->elemDefs = zone->make<FxElemDef>();
  drawnElem(cloud->elemDefs[0], FX_ELEM_TYPE_CLOUD, 10000);
  zone->addAsset(ASSET_TYPE_FX, cloud);

  // The shadow caster: one billboard living 10 s that also draws into the
  // sun's shadow cascades.
  FxEffectDef* caster = zone->make<FxEffectDef>();
  caster->name = zone->keep(TEST_LEVEL_FX_SHADOW_CASTER);
  caster->flags = FX_DEF_DRAW_IN_SHADOWS;
  caster->elemDefCountOneShot = 1;
  caster->elemDefs = zone->make<FxElemDef>();
  drawnElem(caster->elemDefs[0], FX_ELEM_TYPE_SPRITE_BILLBOARD, 10000);
  caster->elemDefs[0].flags = FX_ELEM_DRAW_IN_SHADOWS;
  // Its quads draw with "test_fx_shadow" (a technique of the shadow lists'
  // type), which the zone gets with the pass material a little later.
  g_shadowCasterElem = &caster->elemDefs[0];
  g_shadowCasterZone = zone;
  zone->addAsset(ASSET_TYPE_FX, caster);

  // The simulation: particles on a line across the view, 10 units apart
  // toward the viewer of the effect's frame, each frame the same 40.
  ParticleSimAnimation* sim = zone->make<ParticleSimAnimation>();
  sim->name = zone->keep(TEST_LEVEL_SIM_ANIMATION);
  sim->material = material;
  uint8_t* raw = reinterpret_cast<uint8_t*>(sim);
  const float fps = 8.0f, duration = 1.0f;
  const float posMin[3] = {-200, -200, -200}, posRange[3] = {400, 400, 400}, sizeRange[2] = {4, 4};
  std::memcpy(raw + 16, &fps, 4);
  std::memcpy(raw + 20, &duration, 4);
  std::memcpy(raw + 28, posMin, sizeof(posMin));
  std::memcpy(raw + 40, posRange, sizeof(posRange));
  std::memcpy(raw + 52, sizeRange, sizeof(sizeRange));
  raw[69] = 1;  // sorted back to front
  sim->secondCount = TEST_LEVEL_SIM_FRAMES;
  sim->firstCount = TEST_LEVEL_SIM_FRAMES * TEST_LEVEL_SIM_PARTICLES;
  sim->thirdCount = 1;
  sim->firstTable = zone->make<ParticleSimFirstEntry>(sim->firstCount);
  sim->secondTable = zone->make<ParticleSimSecondEntry>(sim->secondCount);
  sim->thirdTable = zone->make<ParticleSimThirdEntry>(1);
  const float white[4] = {1, 1, 1, 1};
  std::memcpy(sim->thirdTable[0].data, white, sizeof(white));
  for (uint32_t f = 0; f < sim->secondCount; ++f) {
    const uint32_t frame[2] = {f * TEST_LEVEL_SIM_PARTICLES, TEST_LEVEL_SIM_PARTICLES};
    std::memcpy(sim->secondTable[f].data, frame, sizeof(frame));
    for (int32_t i = 0; i < TEST_LEVEL_SIM_PARTICLES; ++i) {
      // Scattered along x (the order in the frame is not the drawn one).
      const uint16_t x = static_cast<uint16_t>(32768 + ((i * 17) % TEST_LEVEL_SIM_PARTICLES - 20) * 1638);
      const uint16_t words[16] = {x, 32768, 32768, 32768, 32768, 0, 0, uint16_t(i),
                                  x, 32768, 32768, 32768, 32768, 0, 0, 0};
      std::memcpy(sim->firstTable[f * TEST_LEVEL_SIM_PARTICLES + uint32_t(i)].data, words, sizeof(words));
    }
  }
  zone->addAsset(ASSET_TYPE_PARTICLESIMANIMATION, sim);
  FxEffectDef* simFx = zone->make<FxEffectDef>();
  simFx->name = zone->keep(TEST_LEVEL_FX_SIM);
  simFx->elemDefCountOneShot = 1;
  simFx->elemDefs = zone->make<FxElemDef>();
  drawnElem(simFx->elemDefs[0], FX_ELEM_TYPE_PARTICLE_SIM_ANIMATION, 5000);
  simFx->elemDefs[0].visual.particleSim = sim;
  zone->addAsset(ASSET_TYPE_FX, simFx);
}

void TestLevel_AddImages(FFZone* zone) {
  constexpr uint32_t RGBA8 = 28;
  constexpr uint8_t MAP_2D = 3;
  struct Made {
    const char* name;
    uint16_t edge;
    uint8_t levels;
  };
  for (const Made& m : {Made{TEST_LEVEL_IMAGE_PLAIN, 4, 1}, Made{TEST_LEVEL_IMAGE_MIPPED, 8, 4}}) {
    std::vector<uint8_t> pixels;
    for (uint32_t level = 0, edge = m.edge; level < m.levels; ++level, edge = edge > 1 ? edge / 2 : 1)
      pixels.insert(pixels.end(), size_t(edge) * edge * 4, uint8_t(level));
    GfxImage* image = zone->makeImage(m.name, pixels);
    image->mapType = MAP_2D;
    image->format = RGBA8;
    image->width = image->height = m.edge;
    image->levelCount = m.levels;
    zone->addAsset(ASSET_TYPE_IMAGE, image);
  }
  // A water image: its texture is made empty in code (one stored byte), and
  // made again at its size after a device reset.
  constexpr uint32_t R8 = 61;
  constexpr uint8_t WATER_CATEGORY = 5, WATER_SEMANTIC = 11;
  GfxImage* water = zone->makeImage(TEST_LEVEL_IMAGE_WATER, std::vector<uint8_t>(1, 0), WATER_SEMANTIC);
  water->mapType = MAP_2D;
  water->format = R8;
  water->category = WATER_CATEGORY;
  water->width = water->height = 16;
  water->levelCount = 1;
  zone->addAsset(ASSET_TYPE_IMAGE, water);
  // Its material: a spectrum of a few low waves.
  constexpr uint32_t N = TEST_LEVEL_WATER_SIZE;
  WaterGrid* grid = zone->make<WaterGrid>();
  grid->width = grid->height = N;
  grid->heights = zone->make<float>(N * N);
  grid->heightsB = zone->make<float>(N * N);
  grid->extra = zone->make<uint32_t>(N * N);
  for (uint32_t i = 0; i < N * N; ++i) {
    grid->heights[i] = 0.25f + 0.5f * float(i % 3);
    grid->heightsB[i] = 0.75f - 0.25f * float(i % 4);
    const float rate = i % 5 == 0 ? 0.0f : 1.0f + float(i % 7);
    std::memcpy(&grid->extra[i], &rate, sizeof(rate));
  }
  grid->image = water;
  Material* material = zone->makeMaterial(TEST_LEVEL_WATER_MATERIAL, nullptr, {nullptr});
  const uint32_t hash = TEST_LEVEL_WATER_TEXTURE_HASH;
  std::memcpy(material->textures[0].pad_0x0, &hash, sizeof(hash));
  material->textures[0].semantic = WATER_SEMANTIC;
  material->textures[0].waterGrid = grid;
  zone->addAsset(ASSET_TYPE_MATERIAL, material);
}

namespace {

constexpr const char* STREAMED_IMAGES[] = {TEST_LEVEL_STREAMED_A, TEST_LEVEL_STREAMED_B, TEST_LEVEL_STREAMED_C};
constexpr int32_t STREAMED_IMAGE_LEVELS[] = {TEST_LEVEL_STREAMED_LEVELS, TEST_LEVEL_STREAMED_LEVELS,
                                             TEST_LEVEL_STREAMED_C_LEVELS};
constexpr uint64_t STREAMED_PART_ALIGN = 16;

// The bytes part `level` of streamed image `image` stores: the whole chain
// of part 0, or the new top mip of a later part.
std::vector<uint8_t> streamedPartBytes(int32_t image, int32_t level) {
  const uint32_t edge = TestLevel_StreamedEdge(level);
  const uint32_t bytes = level == 0 ? TestLevel_StreamedLevelBytes(0) : edge * edge * 4;
  return std::vector<uint8_t>(bytes, TestLevel_StreamedTexel(image, level));
}

// The pack, and where each part lies in it (image-major, four levels an
// image; a level the image lacks has length 0).
FFPack streamedPack(std::vector<FFPack::Range>* ranges) {
  FFPack pack;
  for (int32_t image = 0; image < int32_t(std::size(STREAMED_IMAGES)); ++image)
    for (int32_t level = 0; level < TEST_LEVEL_STREAMED_LEVELS; ++level) {
      FFPack::Range r{0, 0};
      if (level < STREAMED_IMAGE_LEVELS[image])
        r = pack.add(FF_BlockSegment(streamedPartBytes(image, level)), STREAMED_PART_ALIGN);
      if (ranges) ranges->push_back(r);
    }
  return pack;
}

}  // namespace

std::vector<XStreamRecord> TestLevel_StreamedImageRecords() {
  std::vector<FFPack::Range> ranges;
  streamedPack(&ranges);
  std::vector<XStreamRecord> records;
  for (const FFPack::Range& r : ranges)
    records.push_back(r.length ? XStreamRecord{0, TEST_LEVEL_IMAGE_PACK_NUMBER, 0, r.offset, r.offset + r.length}
                               : XStreamRecord{0, STREAM_FILE_NONE, 0, 0, 0});
  return records;
}

std::vector<uint8_t> TestLevel_ImagePack() { return streamedPack(nullptr).bytes(); }

void TestLevel_AddStreamedImages(FFZone* zone) {
  constexpr uint32_t RGBA8 = 28;
  constexpr uint8_t MAP_2D = 3;
  std::vector<GfxImage*> images;
  for (int32_t i = 0; i < int32_t(std::size(STREAMED_IMAGES)); ++i) {
    const char* name = STREAMED_IMAGES[i];
    // Shown as one texel until its first part is read.
    GfxImage* image = zone->makeImage(name, std::vector<uint8_t>(4, 0x80));
    image->mapType = MAP_2D;
    image->format = RGBA8;
    image->width = image->height = 1;
    image->levelCount = 1;
    image->streamKind = IMAGE_STREAM_REQUIRED_WITHOUT_FILE;
    for (int32_t level = 0; level < STREAMED_IMAGE_LEVELS[i]; ++level) {
      GfxImageStreamPart& part = image->streamParts[level];
      part.width = part.height = TestLevel_StreamedEdge(level);
      part.sizeAndLevels = (uint32_t(4 + level) << 26) | TestLevel_StreamedLevelBytes(level);
    }
    zone->addAsset(ASSET_TYPE_IMAGE, image);
    images.push_back(image);
  }
  zone->addAsset(ASSET_TYPE_MATERIAL, zone->makeMaterial(TEST_LEVEL_TRACKER_FRIENDLY_MATERIAL, nullptr,
                                                         {images[0], images[1]}));
  zone->addAsset(ASSET_TYPE_MATERIAL, zone->makeMaterial(TEST_LEVEL_STREAMED_MATERIAL, nullptr, {images[2]}));
}

void TestLevel_AddPassMaterial(FFZone* zone) {
  VertexShader* vs = zone->makeShader<VertexShader>(TEST_LEVEL_PASS_VS, {0x44, 0x58, 0x42, 0x43, 1, 2, 3, 4});
  PixelShader* ps = zone->makeShader<PixelShader>("test_level_pass_ps", {0x44, 0x58, 0x42, 0x43, 5, 6, 7, 8});
  VertexDecl* decl = zone->makeVertexDecl(TEST_LEVEL_PASS_DECL, 2);
  // Inputs: register, semantic id (0 position, 4 depth), unused.
  const uint8_t inputs[6] = {0, 0, 0, 5, 4, 0};
  std::memcpy(decl->layout.streams, inputs, sizeof(inputs));
  Technique* technique = zone->makeTechnique("test_level_pass_technique", 1);
  TechniquePass& pass = technique->passes[0];
  pass.vertexShader = vs;
  pass.vertexDecl = decl;
  pass.pixelShader = ps;
  pass.argCountA = 0;
  pass.argCountB = 1;
  pass.argCountC = 1;
  pass.args = zone->make<PassArgument>(2);
  // Kind 0 at register 0 of the vertex stage: id 76 (the game time), row
  // 0, one row. Kind 2 at pixel slot 1: code texture 0's sampler.
  const uint8_t perObject[16] = {0, 2, 0, 0, 0, 0, 0, 0, 76, 0, 0, 1};
  const uint8_t stable[16] = {2, 16, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::memcpy(&pass.args[0], perObject, sizeof(perObject));
  std::memcpy(&pass.args[1], stable, sizeof(stable));
  TechSet* set = zone->makeTechSet("test_level_pass_techset");
  set->techniques[TEST_LEVEL_PASS_TECHNIQUE] = technique;
  Material* material = zone->makeMaterial(TEST_LEVEL_PASS_MATERIAL, set, {});
  material->stateBitsCount = 1;
  material->stateBits = zone->make<MaterialStateBits>();
  zone->addAsset(ASSET_TYPE_MATERIAL, material);
  // The shadow caster's material: the pass's shaders on a technique of the
  // same type, reading only what every vertex format has.
  Technique* casterTechnique = zone->makeTechnique("test_fx_shadow_technique", 1);
  casterTechnique->passes[0].vertexShader = vs;
  casterTechnique->passes[0].pixelShader = ps;
  TechSet* casterSet = zone->makeTechSet("test_fx_shadow_techset");
  casterSet->techniques[TEST_LEVEL_PASS_TECHNIQUE] = casterTechnique;
  Material* caster = zone->makeMaterial(TEST_LEVEL_FX_SHADOW_MATERIAL, casterSet, {});
  caster->stateBitsCount = 1;
  caster->stateBits = zone->make<MaterialStateBits>();
  zone->addAsset(ASSET_TYPE_MATERIAL, caster);
  if (g_shadowCasterElem && g_shadowCasterZone == zone) g_shadowCasterElem->visual.material = caster;
  g_shadowCasterElem = nullptr;
  g_shadowCasterZone = nullptr;
}

void TestLevel_AddRumbles(FFZone* zone) {
  zone->addRawFile(std::string("rumble/") + TEST_LEVEL_RUMBLE,
                   "RUMBLE\\duration\\0.5\\range\\0\\fadeWithDistance\\0\\broadcast\\0"
                   "\\highRumbleFile\\test_rumble_ramp\\lowRumbleFile\\test_rumble_ramp");
  zone->addRawFile(std::string("rumble/") + TEST_LEVEL_RUMBLE_LONG,
                   "RUMBLE\\duration\\60\\range\\512\\fadeWithDistance\\1\\broadcast\\1"
                   "\\highRumbleFile\\test_rumble_ramp\\lowRumbleFile\\test_rumble_ramp");
  zone->addRawFile(std::string("rumble/") + TEST_LEVEL_RUMBLE_GRAPH, "RUMBLEGRAPHFILE\n2\n0 1\n1 0\n");
}

void TestLevel_AddRifle(FFZone* zone) {
  WeaponDef* def = zone->make<WeaponDef>();
  def->name = zone->keep(TEST_LEVEL_RIFLE);
  def->ammoCounterClip = 1;  // the HUD counts its stock
  def->hudIcon = zone->makeMaterial(TEST_LEVEL_RIFLE_HUD_ICON, nullptr, {});
  def->actionSlotShowsAmmo = 1;
  def->weaponType = WEAPTYPE_BULLET;
  def->fireType = WEAPON_FIRETYPE_SINGLESHOT;
  def->clipSize = 10;
  def->startAmmo = 20;
  def->maxAmmo = 40;
  def->fireTime = 100;
  def->raiseTime = 400;
  def->dropTime = 200;
  def->reloadTime = 600;
  for (float* spread : {&def->hipSpreadStandMin, &def->hipSpreadDuckedMin, &def->hipSpreadProneMin})
    *spread = TEST_LEVEL_RIFLE_SPREAD_MIN;
  for (float* spread : {&def->hipSpreadStandMax, &def->hipSpreadDuckedMax, &def->hipSpreadProneMax})
    *spread = TEST_LEVEL_RIFLE_SPREAD_MAX;
  def->materials3F8[0] = zone->makeMaterial(TEST_LEVEL_RIFLE_CROSSHAIR, nullptr, {});
  def->materials3F8[1] = zone->makeMaterial(TEST_LEVEL_RIFLE_CROSSHAIR_CENTER, nullptr, {});
  BG_WriteWeaponDefRaw<float>(def, CG_WEAPON_HUD_PIECE_SIZE, TEST_LEVEL_RIFLE_PIECE_SIZE);
  BG_WriteWeaponDefRaw<float>(def, CG_WEAPON_HUD_CENTER_SIZE, TEST_LEVEL_RIFLE_PIECE_SIZE / 2.0f);
  BG_WriteWeaponDefRaw<float>(def, CG_WEAPON_HUD_SPREAD_FACTOR, 1.0f);
  zone->addAsset(ASSET_TYPE_WEAPON, def);
}

void TestLevel_AddAutomaticWeapon(FFZone* zone) {
  WeaponDef* def = zone->make<WeaponDef>();
  def->name = zone->keep(TEST_LEVEL_SMG);
  def->ammoCounterClip = 1;  // the HUD counts its stock
  def->weaponType = WEAPTYPE_BULLET;
  def->fireType = WEAPON_FIRETYPE_FULLAUTO;
  def->clipSize = 30;
  def->startAmmo = 60;
  def->maxAmmo = 120;
  def->fireTime = TEST_LEVEL_SMG_FIRE_TIME;
  def->raiseTime = 400;
  def->dropTime = 200;
  def->reloadTime = 600;
  // Sounds go into the zone by name: this record only names the level's beep.
  SoundAliasList* fire = zone->make<SoundAliasList>();
  fire->name = zone->keep(TEST_LEVEL_BEEP_3D);
  BG_WriteWeaponDefRaw<SoundAliasList*>(def, WEAPON_FIELD_FIRE_SOUND, fire);
  zone->addAsset(ASSET_TYPE_WEAPON, def);
}

namespace {

// A model of the bones, every one after the first a child of the first at
// its offset, unrotated, at scale 1 (with the surfaces and materials given).
XModel* riggedModel(FFZone* zone, const char* name, const std::vector<std::string>& bones,
                    const std::vector<std::array<float, 3>>& offsets, XModelSurfs* surfs = nullptr,
                    const std::vector<Material*>& materials = {}) {
  XModel* model = zone->makeModel(name, bones, surfs, materials);
  for (size_t i = 0; i + 1 < bones.size(); ++i) {
    model->parentList[i] = static_cast<uint8_t>(i + 1);
    model->quats[4 * i + 3] = 32767;
    for (int32_t k = 0; k < 3; ++k) model->trans[3 * i + k] = offsets[i][k];
  }
  for (size_t i = 0; i < bones.size(); ++i) {
    model->baseMat[i].values[3] = 1.0f;  // identity rotation
    model->baseMat[i].values[7] = 2.0f;  // 2 / |q|^2
  }
  XModelWriteField(model, XMODEL_SCALE_OFFSET, 1.0f);
  return model;
}

}  // namespace

void TestLevel_AddMotionTrackerWeapon(FFZone* zone) {
  constexpr float S = TEST_LEVEL_TRACKER_SCREEN_SIZE, A = TEST_LEVEL_TRACKER_SCREEN_AHEAD;
  // Top-left straight above bottom-left, bottom-right to its left: the
  // screen faces the arms.
  XModel* hands = riggedModel(zone, TEST_LEVEL_TRACKER_HANDS,
                              {"tag_origin", "tag_weapon", "tag_screen_tl", "tag_screen_bl", "tag_screen_br"},
                              {{{0.0f, 0.0f, 0.0f}}, {{A, 0.0f, S}}, {{A, 0.0f, 0.0f}}, {{A, -S, 0.0f}}});
  XModel* view = riggedModel(zone, TEST_LEVEL_TRACKER_VIEW, {"tag_origin"}, {});
  zone->addAsset(ASSET_TYPE_XMODEL, hands);
  zone->addAsset(ASSET_TYPE_XMODEL, view);
  XAnim* idle = zone->make<XAnim>();
  idle->name = zone->keep(TEST_LEVEL_TRACKER_IDLE);
  idle->numframes = 30;
  idle->framerate = 30.0f;
  idle->frequency = 1.0f;
  zone->addAsset(ASSET_TYPE_XANIM, idle);

  WeaponDef* def = zone->make<WeaponDef>();
  def->name = zone->keep(TEST_LEVEL_TRACKER);
  def->ammoCounterClip = 1;  // the HUD counts its stock
  def->weaponType = WEAPTYPE_BULLET;
  def->fireType = WEAPON_FIRETYPE_SINGLESHOT;
  def->clipSize = 10;
  def->startAmmo = 20;
  def->maxAmmo = 40;
  def->fireTime = 100;
  def->raiseTime = 400;
  def->dropTime = 200;
  def->reloadTime = 600;
  XModel** views = zone->make<XModel*>(2);
  views[0] = views[1] = view;
  BG_WriteWeaponDefRaw<XModel**>(def, WEAPON_FIELD_VIEW_MODELS, views);
  BG_WriteWeaponDefRaw<XModel*>(def, WEAPON_FIELD_HANDS_MODEL, hands);
  XAnim** anims = zone->make<XAnim*>(WEAPON_ANIM_COUNT);
  anims[1] = idle;
  BG_WriteWeaponDefRaw<XAnim**>(def, WEAPON_FIELD_ANIMS, anims);
  zone->addAsset(ASSET_TYPE_WEAPON, def);
}

namespace {

// A one-bone model whose single surface (a quad of fillSurface's) carries
// the material, drawn at every distance.
XModel* drawnModel(FFZone* zone, const char* name, Material* material, const XModelBounds& bounds,
                   float radius) {
  XModelSurfs* surfs = zone->makeModelSurfs(std::string(name) + "_surfs", 1);
  zone->fillSurface(&surfs->surfs[0], 4, 2);
  // The surface's part is the one bone (most significant bit first): an
  // animated model draws the surfaces of the parts its pose holds.
  constexpr size_t PART_BITS_OFFSET = 0xDC;  // in the surface record, the eight part words
  const uint32_t parts[8] = {0x80000000u};
  std::memcpy(reinterpret_cast<uint8_t*>(&surfs->surfs[0]) + PART_BITS_OFFSET, parts, sizeof(parts));
  surfs->partBits[0] = parts[0];
  zone->addAsset(ASSET_TYPE_XMODELSURFS, surfs);
  XModel* model = zone->makeModel(name, {"tag_origin"}, surfs, {material});
  std::memcpy(model->lodInfo[0].partBits, surfs->partBits, sizeof(surfs->partBits));
  model->baseMat[0].values[3] = 1.0f;  // identity rotation
  model->baseMat[0].values[7] = 2.0f;  // 2 / |q|^2
  model->lodInfo[0].dist = 1.0e6f;
  XModelWriteField(model, XMODEL_SCALE_OFFSET, 1.0f);
  XModelWriteField(model, XMODEL_BOUNDS_OFFSET, bounds);
  XModelWriteField(model, XMODEL_RADIUS_OFFSET, radius);
  zone->addAsset(ASSET_TYPE_XMODEL, model);
  return model;
}

// The actor's front: its surface's quad made the model's face x = 6
// (normal +x, y -6..6, z 0..12), one triangle list over both triangles with
// a one-leaf collision tree, so that what asks for the surface's triangles
// near a box (impact marks) finds them.
void giveActorAFront(FFZone* zone, XModel* model) {
  XSurface* surf = &model->lodInfo[0].modelSurfs->surfs[0];
  const float x = TEST_LEVEL_ACTOR_FRONT_X;
  const float corners[4][3] = {{x, -6.0f, 0.0f}, {x, 6.0f, 0.0f}, {x, 6.0f, 12.0f}, {x, -6.0f, 12.0f}};
  const uint32_t normalPlusX = 0xC0000000u | (1023u << 0) | (512u << 10) | (512u << 20);
  for (int v = 0; v < 4; ++v) {
    std::memcpy(surf->verts[v].data + XSURFACE_VERTEX_POSITION_OFFSET, corners[v], sizeof(corners[v]));
    std::memcpy(surf->verts[v].data + XSURFACE_VERTEX_NORMAL_OFFSET, &normalPlusX, sizeof(normalPlusX));
  }
  // Wound as the engine's front faces are: (c0 - c1) x (c2 - c1) is +x.
  const uint16_t indices[6] = {0, 2, 1, 0, 3, 2};
  std::memcpy(surf->triIndices, indices, sizeof(indices));
  surf->sectionCount = 1;
  surf->sections = zone->make<XSurfaceSection>(1);
  XSurfaceSetTriList(&surf->sections[0], XSurfaceTriList{0, 2, 0, 4});
  XSurfaceSectionData* data = zone->make<XSurfaceSectionData>(1);
  // Quantised space: x stays (a flat box), y and z span 0..65000.
  XSurfaceSetCollisionHead(data, XSurfaceCollisionHead{{-x, 6.0f, 0.0f}, {1.0f, 65000.0f / 12.0f, 65000.0f / 12.0f}});
  const XSurfaceCollisionNode leaf{{0, 0, 0}, {0, 65000, 65000}, uint16_t(XSURFACE_LEAF_FLAG + 1), 0};
  data->entryCount = 1;
  data->entries = zone->make<uint8_t>(sizeof(leaf));
  std::memcpy(data->entries, &leaf, sizeof(leaf));
  data->valueCount = 1;
  data->values = zone->make<uint16_t>(1);
  data->values[0] = XSURFACE_LEAF_FLAG;  // triangles 0 and 1
  surf->sections[0].data = data;
}

// The actor's material: drawn as the static models' opaque one, with a light
// and a shadow technique (one pass each, on the pass material's shaders'
// forms) so that dynamic lights list its surfaces.
Material* actorMaterial(FFZone* zone) {
  VertexShader* vs = zone->makeShader<VertexShader>("test_actor_light_vs", {0x44, 0x58, 0x42, 0x43, 9, 10, 11, 12});
  PixelShader* ps = zone->makeShader<PixelShader>("test_actor_light_ps", {0x44, 0x58, 0x42, 0x43, 13, 14, 15, 16});
  VertexDecl* decl = zone->makeVertexDecl("test_actor_light.decl", 1);
  const uint8_t inputs[3] = {0, 0, 0};  // register 0: the position
  std::memcpy(decl->layout.streams, inputs, sizeof(inputs));
  TechSet* set = zone->makeTechSet("test_actor_model_techset");
  for (const uint32_t kind : {TEST_LEVEL_LIGHT_TECHNIQUE, TEST_LEVEL_SHADOW_TECHNIQUE}) {
    Technique* technique = zone->makeTechnique("test_actor_technique_" + std::to_string(kind), 1);
    technique->passes[0].vertexShader = vs;
    technique->passes[0].vertexDecl = decl;
    technique->passes[0].pixelShader = ps;
    set->techniques[kind] = technique;
  }
  Material* material = zone->makeMaterial(TEST_LEVEL_ACTOR_MATERIAL, set, {});
  material->stateBitsCount = 1;
  material->stateBits = zone->make<MaterialStateBits>();
  TestWorld_SetMaterialSort(material, TEST_WORLD_OPAQUE_SORT);
  TestWorld_SetMaterialCameraRegion(material, 0);
  return material;
}

}  // namespace

void TestLevel_AddCarbineAndActorModel(FFZone* zone, Material* material) {
  // The arms carry no surface of their own; the gun sits on "tag_weapon".
  XModel* hands = riggedModel(zone, TEST_LEVEL_CARBINE_HANDS, {"tag_origin", "tag_weapon"}, {{{0.0f, 0.0f, 0.0f}}});
  zone->addAsset(ASSET_TYPE_XMODEL, hands);
  XModel* view = drawnModel(zone, TEST_LEVEL_CARBINE_VIEW, material, XModelBounds{{8.0f, 0.0f, 0.0f}, {8.0f, 2.0f, 2.0f}},
                            9.0f);
  XAnim* idle = zone->make<XAnim>();
  idle->name = zone->keep(TEST_LEVEL_CARBINE_IDLE);
  idle->numframes = 30;
  idle->framerate = 30.0f;
  idle->frequency = 1.0f;
  zone->addAsset(ASSET_TYPE_XANIM, idle);

  WeaponDef* def = zone->make<WeaponDef>();
  def->name = zone->keep(TEST_LEVEL_CARBINE);
  def->ammoCounterClip = 1;  // the HUD counts its stock
  def->weaponType = WEAPTYPE_BULLET;
  def->fireType = WEAPON_FIRETYPE_SINGLESHOT;
  def->clipSize = 10;
  def->startAmmo = 20;
  def->maxAmmo = 40;
  def->fireTime = 100;
  def->raiseTime = 400;
  def->dropTime = 200;
  def->reloadTime = 600;
  XModel** views = zone->make<XModel*>(2);
  views[0] = views[1] = view;
  BG_WriteWeaponDefRaw<XModel**>(def, WEAPON_FIELD_VIEW_MODELS, views);
  BG_WriteWeaponDefRaw<XModel*>(def, WEAPON_FIELD_HANDS_MODEL, hands);
  XAnim** anims = zone->make<XAnim*>(WEAPON_ANIM_COUNT);
  anims[1] = idle;
  BG_WriteWeaponDefRaw<XAnim**>(def, WEAPON_FIELD_ANIMS, anims);
  zone->addAsset(ASSET_TYPE_WEAPON, def);

  // The actor's body: a small box standing on its origin, its radius (the
  // half size of the renderer's cull box around the origin) small enough
  // for that box to fit behind the wall out of the player's sight.
  giveActorAFront(zone, drawnModel(zone, TEST_LEVEL_ACTOR_MODEL, actorMaterial(zone),
                                   XModelBounds{{0.0f, 0.0f, 6.0f}, {6.0f, 6.0f, 6.0f}}, TEST_LEVEL_ACTOR_MODEL_RADIUS));
}

TestWorldShape TestLevel_RendererWorldShape() {
  TestWorldShape shape;
  shape.cellsX = TEST_LEVEL_WORLD_CELLS;
  shape.cellsY = 1;
  shape.cellSize = TEST_LEVEL_WORLD_CELL_SIZE;
  shape.height = TEST_LEVEL_WALL_HEIGHT;
  shape.origin[0] = -0.5f * TEST_LEVEL_WORLD_CELL_SIZE;
  shape.origin[1] = -0.5f * TEST_LEVEL_WORLD_CELL_SIZE;
  shape.origin[2] = 0.0f;
  // The cells' static geometry: nine static models on each floor, the first
  // of each cell shown only in lighting state 2, each cell's tree and eye
  // volume, and the dynamic-entity rows.
  shape.staticModelsPerCell = TEST_LEVEL_WORLD_STATIC_MODELS_PER_CELL;
  shape.extraStaticModelCells = TEST_LEVEL_WORLD_EXTRA_STATIC_MODEL_CELLS;
  shape.taggedEvery = TEST_LEVEL_WORLD_STATIC_MODELS_PER_CELL;
  shape.taggedState = TEST_LEVEL_WORLD_TAGGED_STATE;
  shape.dynModels = TEST_LEVEL_WORLD_DYN_MODELS;
  shape.dynBrushes = TEST_LEVEL_WORLD_DYN_BRUSHES;
  // The sun lights every floor; one dynamic spot light shines down into
  // the second cell.
  shape.sun = true;
  shape.sunDirection[0] = TEST_LEVEL_SUN_DIRECTION[0];
  shape.sunDirection[1] = TEST_LEVEL_SUN_DIRECTION[1];
  shape.sunDirection[2] = TEST_LEVEL_SUN_DIRECTION[2];
  shape.spotLights = 1;
  shape.spotLightSets = true;
  // The door's brush model (model 1), drawn where its entity stands.
  shape.brushModelBoxes.push_back({TEST_LEVEL_DOOR_BOX[0], TEST_LEVEL_DOOR_BOX[1], TEST_LEVEL_DOOR_BOX[2],
                                   TEST_LEVEL_DOOR_BOX[3], TEST_LEVEL_DOOR_BOX[4], TEST_LEVEL_DOOR_BOX[5]});
  return shape;
}

namespace {

// The level's "fx_map": two panes facing +x (the pane normal, the third
// axis row, is the quaternion's z axis turned onto x).
void addGlassEffects(FFZone* zone, const char* bspName, Material* glassMaterial) {
  FxMap* fm = zone->make<FxMap>();
  fm->name = zone->keep(bspName);
  FxMapData& d = fm->data;
  d.entryCount = 1;
  d.entries = zone->make<FxMapEntry>();
  GlassPieceDef* def = reinterpret_cast<GlassPieceDef*>(d.entries);
  def->halfThickness = TEST_LEVEL_GLASS_HALF_THICKNESS;
  def->texMatrix[0] = def->texMatrix[3] = 1.0f / 64.0f;
  def->crackRingCount = 3;
  def->intactStreamScale = TEST_LEVEL_GLASS_STREAM_SCALE[0];
  def->shatteredStreamScale = TEST_LEVEL_GLASS_STREAM_SCALE[1];
  d.entries[0].material = glassMaterial;
  // Cracked panes and shards draw with the same material.
  d.entries[0].materialBroken = glassMaterial;
  constexpr uint32_t words = (TEST_LEVEL_GLASS_SLOTS + 31) / 32;
  d.pieceCount = TEST_LEVEL_GLASS_SLOTS;
  d.groupCount = words;
  d.groupWidth = TEST_LEVEL_WORLD_CELLS;
  d.cellCount = TEST_LEVEL_GLASS_GEO_UNITS;
  d.valueCount = 4 * TEST_LEVEL_GLASS_PANES;
  // The run-time arrays are sized from the counts by the loader.
  d.pieceStates = zone->make<uint8_t>(TEST_LEVEL_GLASS_SLOTS * 32);
  d.pieceMotion = zone->make<uint8_t>(TEST_LEVEL_GLASS_SLOTS * 32);
  d.piecePlaces = zone->make<uint8_t>(TEST_LEVEL_GLASS_SLOTS * 48);
  d.cells = zone->make<uint32_t>(TEST_LEVEL_GLASS_GEO_UNITS);
  d.groups = zone->make<uint32_t>(words);
  d.groupCells = zone->make<uint32_t>(words * TEST_LEVEL_WORLD_CELLS);
  d.pieceFlags = zone->make<uint8_t>(TEST_LEVEL_GLASS_SLOTS);
  d.pieceCenters = zone->make<uint8_t>(TEST_LEVEL_GLASS_SLOTS * 12);
  d.pieceWords = zone->make<uint32_t>(TEST_LEVEL_GLASS_SLOTS);
  d.recordCount = TEST_LEVEL_GLASS_PANES;
  d.recordIndices = zone->make<uint16_t>(TEST_LEVEL_GLASS_PANES);
  d.values = zone->make<uint32_t>(4 * TEST_LEVEL_GLASS_PANES);
  d.records = zone->make<uint8_t>(sizeof(GlassPiece) * TEST_LEVEL_GLASS_PANES);
  GlassPiece* panes = reinterpret_cast<GlassPiece*>(d.records);
  for (uint32_t i = 0; i < TEST_LEVEL_GLASS_PANES; ++i) {
    const float hx = TEST_LEVEL_GLASS_PANE_SIZE[i][0] * 0.5f, hy = TEST_LEVEL_GLASS_PANE_SIZE[i][1] * 0.5f;
    GlassPiece& p = panes[i];
    p.place.orientation[1] = p.place.orientation[3] = 0.70710678f;
    for (int k = 0; k < 3; ++k) p.place.origin[k] = TEST_LEVEL_GLASS_PANE_ORIGIN[i][k];
    p.place.radius = std::sqrt(hx * hx + hy * hy);
    p.area = 2.0f * TEST_LEVEL_GLASS_PANE_SIZE[i][0] * TEST_LEVEL_GLASS_PANE_SIZE[i][1];
    p.outlineCount = 4;
    p.supportMask = 0xf0000000u;
    const int32_t x = int32_t(hx * 32.0f), y = int32_t(hy * 32.0f);
    const int32_t corners[4][2] = {{-x, -y}, {x, -y}, {x, y}, {-x, y}};
    for (int k = 0; k < 4; ++k) d.values[4 * i + k] = Glass_PackPoint(corners[k][0], corners[k][1]);
  }
  zone->addAsset(ASSET_TYPE_FX_MAP, fm);
}

// The game's panes: the client's panes at the same places, so what the
// server breaks is what the client's glass shatters.
void addServerGlass(FFZone* zone, const char* bspName) {
  GlassMap* map = zone->make<GlassMap>();
  map->name = zone->keep(bspName);
  map->data = zone->make<GlassMapData>();
  map->data->pieceCount = TEST_LEVEL_GLASS_PANES;
  map->data->pieces = zone->make<uint8_t>(12 * TEST_LEVEL_GLASS_PANES);
  std::memcpy(map->data->pieces, TEST_LEVEL_GLASS_PANE_ORIGIN, 12 * TEST_LEVEL_GLASS_PANES);
  zone->addAsset(ASSET_TYPE_GLASS_MAP, map);
}

// One subdivision level of TEST_LEVEL_SUBDIV_PATCHES regular patches with
// face, edge, vertex and transition points, and a cache.
void addSubdivision(FFZone* zone, XSurface* surface) {
  auto filled = [zone](size_t bytes, uint8_t seed) {
    uint8_t* p = zone->make<uint8_t>(bytes);
    for (size_t i = 0; i < bytes; ++i) p[i] = uint8_t(seed + i);
    return p;
  };
  surface->subdivLevelCount = 1;
  surface->subdiv = zone->make<XSurfaceSubdiv>();
  surface->subdiv->cache.size = TEST_LEVEL_SUBDIV_CACHE_BYTES;
  XSurfaceSubdivLevel* level = zone->make<XSurfaceSubdivLevel>();
  if (surface->sectionCount) level->sectionRegions = filled(16u * surface->sectionCount, 1);
  level->regularPatchCount = TEST_LEVEL_SUBDIV_PATCHES;
  level->regularPatchIndices = filled(32u * TEST_LEVEL_SUBDIV_PATCHES, 2);
  level->regularPatchFlags = zone->make<uint32_t>(TEST_LEVEL_SUBDIV_PATCHES);
  level->regularPatchCones = filled(32u * TEST_LEVEL_SUBDIV_PATCHES, 3);
  level->faceCount = 1;
  level->faceIndices = filled(12, 4);
  level->facePointBytes = 16;
  level->facePoints = filled(16, 5);
  level->edgePointCount = 2;
  level->edgePoints = filled(16, 6);
  level->vertexPointBytes = 16;
  level->vertexPoints = filled(16, 7);
  level->transitionPointCount = 1;
  level->transitionPoints = zone->make<uint32_t>(1);
  surface->subdiv->levels = level;
}

}  // namespace

uint32_t TestLevel_LightGridEntry(uint32_t layer, uint32_t x, uint32_t y, uint32_t z) {
  const uint16_t* lo = layer == 0 ? TEST_LEVEL_LIGHT_GRID_MIN : TEST_LEVEL_LIGHT_GRID_LAYER1_MIN;
  const uint16_t* hi = layer == 0 ? TEST_LEVEL_LIGHT_GRID_MAX : TEST_LEVEL_LIGHT_GRID_LAYER1_MAX;
  if (layer > 1 || x < lo[0] || y < lo[1] || z < lo[2] || x > hi[0] || y > hi[1] || z > hi[2]) return 0;
  const uint32_t nx = hi[0] - lo[0] + 1u, ny = hi[1] - lo[1] + 1u;
  const uint32_t index = (x - lo[0]) + nx * ((y - lo[1]) + ny * (z - lo[2]));
  return (layer == 0 ? 1u : TEST_LEVEL_LIGHT_GRID_LAYER1_BASE) + index;
}

std::vector<TestLightGridCell> TestLevel_LightGridCells(uint32_t layer) {
  std::vector<TestLightGridCell> cells;
  if (layer > 1) return cells;
  const uint16_t* lo = layer == 0 ? TEST_LEVEL_LIGHT_GRID_MIN : TEST_LEVEL_LIGHT_GRID_LAYER1_MIN;
  const uint16_t* hi = layer == 0 ? TEST_LEVEL_LIGHT_GRID_MAX : TEST_LEVEL_LIGHT_GRID_LAYER1_MAX;
  for (uint32_t z = lo[2]; z <= hi[2]; ++z)
    for (uint32_t y = lo[1]; y <= hi[1]; ++y)
      for (uint32_t x = lo[0]; x <= hi[0]; ++x)
        cells.push_back(TestLightGridCell{uint16_t(x), uint16_t(y), uint16_t(z), TestLevel_LightGridEntry(layer, x, y, z),
                                          uint16_t(1 + x % 2), 3});
  return cells;
}

void TestLevel_AddAnimatedModel(FFZone* zone, Material* opaque, Material* translucent) {
  XModelSurfs* surfs = zone->makeModelSurfs(std::string(TEST_LEVEL_ANIM_MODEL) + "_surfs", 2);
  // Surface 0 is skinned on the processor: its first two vertices follow
  // one bone each, the other two blend both bones; its parts are both
  // bones. Surface 1 is drawn with the turning bone's transform.
  constexpr uint32_t PART_BITS[2] = {0xC0000000u, 0x40000000u};
  constexpr size_t PART_BITS_OFFSET = 0xDC;  // in the surface record, the eight part words
  const float corners[4][3] = {{0.0f, -8.0f, 0.0f}, {0.0f, 8.0f, 0.0f}, {0.0f, -8.0f, 48.0f}, {0.0f, 8.0f, 48.0f}};
  for (int32_t i = 0; i < 2; ++i) {
    XSurface& surf = surfs->surfs[i];
    zone->fillSurface(&surf, TEST_LEVEL_ANIM_CPU_VERTICES, 2);
    for (int32_t v = 0; v < TEST_LEVEL_ANIM_CPU_VERTICES; ++v)
      std::memcpy(surf.verts[v].data, corners[v], sizeof(corners[v]));
    uint32_t parts[8] = {PART_BITS[i]};
    std::memcpy(reinterpret_cast<uint8_t*>(&surf) + PART_BITS_OFFSET, parts, sizeof(parts));
  }
  XSurface& skinned = surfs->surfs[0];
  skinned.flags = 0x4;
  skinned.blendVertCount0 = 2;
  skinned.blendVertCount1 = 2;
  // Bones by their matrix records' byte offsets (64 bytes a bone); a
  // two-bone vertex names its second bone with its weight of 65536.
  skinned.blendVertsInfo = zone->make<uint16_t>(8);
  const uint16_t blend[8] = {0, 64, 0, 64, 32768, 64, 0, 16384};
  std::memcpy(skinned.blendVertsInfo, blend, sizeof(blend));
  surfs->partBits[0] = PART_BITS[0] | PART_BITS[1];
  zone->addAsset(ASSET_TYPE_XMODELSURFS, surfs);

  XModel* model = zone->makeModel(TEST_LEVEL_ANIM_MODEL, {"tag_origin", TEST_LEVEL_ANIM_BONE}, surfs,
                                  {opaque, translucent});
  model->parentList[0] = 1;
  model->quats[3] = 32767;
  model->trans[2] = TEST_LEVEL_ANIM_BONE_HEIGHT;
  for (int32_t b = 0; b < 2; ++b) {
    model->baseMat[b].values[3] = 1.0f;  // identity rotation
    model->baseMat[b].values[7] = 2.0f;  // 2 / |q|^2
  }
  model->baseMat[1].values[6] = TEST_LEVEL_ANIM_BONE_HEIGHT;
  model->lodInfo[0].dist = 1.0e6f;
  std::memcpy(model->lodInfo[0].partBits, surfs->partBits, sizeof(surfs->partBits));
  XModelWriteField(model, XMODEL_SCALE_OFFSET, 1.0f);
  const XModelBounds bounds{{0.0f, 0.0f, 24.0f}, {16.0f, 16.0f, 24.0f}};
  XModelWriteField(model, XMODEL_BOUNDS_OFFSET, bounds);
  XModelWriteField(model, XMODEL_RADIUS_OFFSET, 40.0f);
  zone->addAsset(ASSET_TYPE_XMODEL, model);

  // The loop: key k of 30 turns the bone k / 30 of the way around z (key
  // 30 is key 0 again); no translation.
  XAnim* loop = zone->make<XAnim>();
  loop->name = zone->keep(TEST_LEVEL_ANIM_LOOP);
  loop->numframes = TEST_LEVEL_ANIM_FRAMES;
  loop->framerate = float(TEST_LEVEL_ANIM_FRAMES);
  loop->frequency = 1.0f;
  loop->flags = XANIM_FLAG_LOOPING;
  loop->boneCount = 1;
  loop->names = zone->make<ScrString>(1);
  loop->names[0] = zone->scriptString(TEST_LEVEL_ANIM_BONE);
  loop->partCounts[XANIM_PART_QUAT] = 1;
  loop->partCounts[XANIM_PART_NO_TRANS] = 1;
  constexpr int32_t KEYS = TEST_LEVEL_ANIM_FRAMES + 1;
  // The key table: the last key's number in the short stream, each key's
  // frame in the byte stream, then the bone of the untranslated part.
  loop->dataShortCount = 1;
  loop->dataShort = zone->make<int16_t>(1);
  loop->dataShort[0] = int16_t(KEYS - 1);
  loop->dataByteCount = uint16_t(KEYS + 1);
  loop->dataByte = zone->make<uint8_t>(size_t(KEYS + 1));
  for (int32_t k = 0; k < KEYS; ++k) loop->dataByte[k] = uint8_t(k);
  loop->dataByte[KEYS] = 0;
  loop->randomDataShortCount = uint32_t(4 * KEYS);
  loop->randomDataShort = zone->make<int16_t>(size_t(4 * KEYS));
  for (int32_t k = 0; k < KEYS; ++k) {
    const double half = 3.14159265358979 * double(k) / double(TEST_LEVEL_ANIM_FRAMES);
    loop->randomDataShort[4 * k + 2] = int16_t(std::lround(32767.0 * std::sin(half)));
    loop->randomDataShort[4 * k + 3] = int16_t(std::lround(32767.0 * std::cos(half)));
  }
  zone->addAsset(ASSET_TYPE_XANIM, loop);
  zone->addRawFile(std::string("animtrees/") + TEST_LEVEL_ANIM_TREE + ".atr", std::string(TEST_LEVEL_ANIM_LOOP) + "\n");
}

void TestLevel_AddRendererWorld(FFZone* zone, const char* bspName) {
  TestWorld world(TestLevel_RendererWorldShape());
  // The light grid's two layers (the world record copies them).
  TestLightGridTree gridTrees[2];
  for (uint32_t layer = 0; layer < 2; ++layer) {
    TestLightGrid_Encode(TestLevel_LightGridCells(layer), uint8_t(1 + layer), &gridTrees[layer]);
    world.front()->lightGridTrees[layer] = gridTrees[layer].tree;
  }
  // The world's materials draw lit: one technique, with a shader pair of
  // the level's own, in every lit slot (each light combination and the
  // alternate lighting's), so the camera's lists draw the world's runs.
  VertexShader* worldVs = zone->makeShader<VertexShader>("test_level_world_vs", {0x44, 0x58, 0x42, 0x43, 9, 10, 11, 12});
  PixelShader* worldPs = zone->makeShader<PixelShader>("test_level_world_ps", {0x44, 0x58, 0x42, 0x43, 13, 14, 15, 16});
  // Its shader reads the position alone (register 0), which every vertex
  // format carries.
  VertexDecl* worldDecl = zone->makeVertexDecl("test_level_world.decl", 1);
  const uint8_t worldInputs[3] = {0, 0, 0};
  std::memcpy(worldDecl->layout.streams, worldInputs, sizeof(worldInputs));
  Technique* worldLit = zone->makeTechnique("test_level_world_lit", 1);
  worldLit->passes[0].vertexDecl = worldDecl;
  worldLit->passes[0].vertexShader = worldVs;
  worldLit->passes[0].pixelShader = worldPs;
  TechSet* worldSet = zone->makeTechSet("test_level_world_techset");
  for (uint32_t t = TEST_LEVEL_WORLD_LIT_FIRST; t <= TEST_LEVEL_WORLD_LIT_LAST; ++t) worldSet->techniques[t] = worldLit;
  Material* opaque = zone->makeMaterial(TEST_LEVEL_WORLD_OPAQUE, worldSet, {});
  // The level's walls and floors cast shadows: the spot light's shadow
  // gathers those in its cone.
  TestWorld_SetMaterialCastsShadow(opaque);
  Material* glass = zone->makeMaterial(TEST_LEVEL_WORLD_GLASS, worldSet, {});
  // One state-bits record each, which every technique's pass takes.
  for (Material* m : {opaque, glass}) {
    m->stateBitsCount = 1;
    m->stateBits = zone->make<MaterialStateBits>();
  }
  // The materials go inline with the map (not listed: the level's zone
  // carries no default material to stand in for them once it is freed).
  // The static models' five models, one surface each, in the camera
  // regions 0 to 4 (never past their distance), inline with the map.
  // Model TEST_LEVEL_DRAWN_STATIC_MODEL_KIND's surface draws in the
  // camera's lit lists: a technique of the world's shaders in every lit
  // slot, whose pass binds the static models' precompiled constants. The
  // other kinds' materials, and the animated models', have none.
  Technique* smodelLit = zone->makeTechnique("test_level_smodel_lit", 1);
  smodelLit->passes[0].vertexDecl = worldDecl;
  smodelLit->passes[0].vertexShader = worldVs;
  smodelLit->passes[0].pixelShader = worldPs;
  // The pass's static-model layout byte.
  constexpr size_t PASS_LAYOUT_OFFSET = 0x28;
  static_assert(sizeof(smodelLit->passes[0]) == 72);
  reinterpret_cast<uint8_t*>(&smodelLit->passes[0])[PASS_LAYOUT_OFFSET] = TEST_LEVEL_DRAWN_STATIC_MODEL_LAYOUT;
  TechSet* smodelSet = zone->makeTechSet("test_level_smodel_techset");
  for (uint32_t t = TEST_LEVEL_WORLD_LIT_FIRST; t <= TEST_LEVEL_WORLD_LIT_LAST; ++t) smodelSet->techniques[t] = smodelLit;
  std::vector<XModel*> models;
  std::vector<Material*> kindMaterials;
  Material* drawnMaterial = nullptr;
  for (int32_t k = 0; k < TEST_LEVEL_WORLD_STATIC_MODEL_KINDS; ++k) {
    const std::string name = "test_level_smodel_" + std::to_string(k);
    Material* material = zone->makeMaterial(name + "_mtl", nullptr, {});
    kindMaterials.push_back(material);
    Material* drawn = material;
    if (k == TEST_LEVEL_DRAWN_STATIC_MODEL_KIND) {
      drawn = zone->makeMaterial(TEST_LEVEL_DRAWN_STATIC_MODEL_MATERIAL, smodelSet, {});
      drawn->stateBitsCount = 1;
      drawn->stateBits = zone->make<MaterialStateBits>();
      drawnMaterial = drawn;
    }
    for (Material* m : {material, drawn}) {
      TestWorld_SetMaterialSort(m, k == 3 ? TEST_WORLD_TRANSLUCENT_SORT : TEST_WORLD_OPAQUE_SORT);
      TestWorld_SetMaterialCameraRegion(m, static_cast<uint8_t>(k));
    }
    if (k == TEST_LEVEL_SHADOW_STATIC_MODEL_KIND) TestWorld_SetMaterialCastsShadow(material);
    XModelSurfs* surfs = zone->makeModelSurfs(name + "_surfs", 1);
    zone->fillSurface(&surfs->surfs[0], 4, 2);
    if (k == TEST_LEVEL_SUBDIV_MODEL_KIND) addSubdivision(zone, &surfs->surfs[0]);
    zone->addAsset(ASSET_TYPE_XMODELSURFS, surfs);
    XModel* model = zone->makeModel(name, {"tag_origin"}, surfs, {drawn});
    model->baseMat[0].values[3] = 1.0f;
    model->baseMat[0].values[7] = 2.0f;
    model->lodInfo[0].dist = 1.0e6f;
    XModelWriteField(model, XMODEL_SCALE_OFFSET, 1.0f);
    models.push_back(model);
  }
  TestLevel_AddAnimatedModel(zone, kindMaterials[0], kindMaterials[3]);
  TestLevel_AddCarbineAndActorModel(zone, kindMaterials[0]);
  drawnModel(zone, TEST_LEVEL_INSTANCE_MODEL, drawnMaterial, XModelBounds{{0.0f, 0.0f, 0.0f}, {2.0f, 2.0f, 2.0f}},
             3.5f);
  {
    const std::vector<std::string> bones(std::begin(TEST_LEVEL_TURRET_MODEL_BONES),
                                         std::end(TEST_LEVEL_TURRET_MODEL_BONES));
    // One surface on the root, drawn as the placed model's is.
    XModelSurfs* surfs = zone->makeModelSurfs(std::string(TEST_LEVEL_TURRET_MODEL) + "_surfs", 1);
    zone->fillSurface(&surfs->surfs[0], 4, 2);
    constexpr size_t PART_BITS_OFFSET = 0xDC;  // in the surface record, the eight part words
    const uint32_t parts[8] = {0x80000000u};
    std::memcpy(reinterpret_cast<uint8_t*>(&surfs->surfs[0]) + PART_BITS_OFFSET, parts, sizeof(parts));
    surfs->partBits[0] = parts[0];
    zone->addAsset(ASSET_TYPE_XMODELSURFS, surfs);
    XModel* gun = riggedModel(zone, TEST_LEVEL_TURRET_MODEL, bones,
                              {{{8.0f, 0.0f, 4.0f}}, {{8.0f, 0.0f, 6.0f}}, {{0.0f, 0.0f, 2.0f}}, {{16.0f, 0.0f, 4.0f}}},
                              surfs, {drawnMaterial});
    std::memcpy(gun->lodInfo[0].partBits, surfs->partBits, sizeof(surfs->partBits));
    gun->lodInfo[0].dist = 1.0e6f;
    XModelWriteField(gun, XMODEL_BOUNDS_OFFSET, XModelBounds{{8.0f, 0.0f, 4.0f}, {10.0f, 4.0f, 4.0f}});
    XModelWriteField(gun, XMODEL_RADIUS_OFFSET, 12.0f);
    zone->addAsset(ASSET_TYPE_XMODEL, gun);
  }
  static_assert(TEST_LEVEL_WORLD_STATIC_MODELS == TEST_LEVEL_WORLD_CELLS * TEST_LEVEL_WORLD_STATIC_MODELS_PER_CELL +
                                                      TEST_LEVEL_WORLD_EXTRA_STATIC_MODEL_CELLS);
  // The portal group a door's target name switches.
  GfxPortalGroupPair doorPairs[2]{};
  GfxPortalGroup door{};
  for (int32_t side = 0; side < 2; ++side) {
    const int32_t from = 1 + side, to = 2 - side;
    GfxPortal* portal = world.portalBetween(from, to);
    if (!portal) continue;
    doorPairs[door.pairCount++] =
        GfxPortalGroupPair{uint16_t(from), uint16_t(portal - world.cells()[size_t(from)].portals)};
  }
  door.name = TEST_LEVEL_PORTAL_GROUP;
  door.pairs = doorPairs;
  world.front()->portalGroups = &door;
  world.front()->portalGroupCount = 1;
  // The reflection probes: probe 0 stands for none.
  GfxWorldFront& front = *world.front();
  uint16_t volumePlane = 0;
  for (uint32_t k = 0; k < front.planeCount; ++k)
    if (front.planes[k].normal[0] == 1.0f && front.planes[k].dist == TEST_LEVEL_PROBE_VOLUME_X)
      volumePlane = uint16_t(k);
  const GfxReflectionProbeVolume volume{&volumePlane, 1, 0};
  GfxReflectionProbe probes[3]{};
  for (int32_t i = 0; i < 2; ++i)
    std::memcpy(probes[1 + i].origin, TEST_LEVEL_PROBE_ORIGIN[i], sizeof(probes[1 + i].origin));
  probes[TEST_LEVEL_VOLUME_PROBE].volumes = &volume;
  probes[TEST_LEVEL_VOLUME_PROBE].volumeCount = 1;
  front.probes = GfxWorldProbes{3, probes, 0, nullptr, nullptr};
  uint8_t cellProbe = TEST_LEVEL_NEAR_PROBE;
  for (int32_t c = 0; c < TEST_LEVEL_WORLD_CELLS; ++c) {
    world.cells()[size_t(c)].probeCount = 1;
    world.cells()[size_t(c)].probes = &cellProbe;
  }
  // The spot light's one influence volume: the x slab of the header's
  // range, every other slab wide open.
  std::vector<GfxWorldPrimaryLight> spotLimited = world.primaryLights();
  GfxLightVolume spotVolume{};
  for (int32_t a = 0; a < 9; ++a) spotVolume.halfWidths[a] = 1.0e5f;
  spotVolume.centres[0] = 0.5f * (TEST_LEVEL_SPOT_VOLUME_X[0] + TEST_LEVEL_SPOT_VOLUME_X[1]) -
                          spotLimited[TEST_LEVEL_SPOT_LIGHT].origin[0];
  spotVolume.halfWidths[0] = 0.5f * (TEST_LEVEL_SPOT_VOLUME_X[1] - TEST_LEVEL_SPOT_VOLUME_X[0]);
  spotLimited[TEST_LEVEL_SPOT_LIGHT].volumes = &spotVolume;
  spotLimited[TEST_LEVEL_SPOT_LIGHT].volumeCount = 1;
  front.primaryLights = spotLimited.data();
  GfxMap* map = TestWorld_WriteMap(world, zone, bspName, opaque, glass, models);
  front.primaryLights = world.primaryLights().data();
  // One static model is a reactive bush: the model of its kind (the same
  // surfaces and material) with a second bone up its middle and reactive
  // data.
  {
    const int32_t kind = TEST_LEVEL_REACTIVE_BUSH % TEST_LEVEL_WORLD_STATIC_MODEL_KINDS;
    const XModel* like = models[size_t(kind)];
    Material* material = like->materialHandles[0];
    XModel* bush = zone->makeModel(TEST_LEVEL_REACTIVE_BUSH_MODEL, {"tag_origin", "j_bush_top"},
                                   like->lodInfo[0].modelSurfs, {material});
    for (int32_t b = 0; b < 2; ++b) {
      bush->baseMat[b].values[3] = 1.0f;
      bush->baseMat[b].values[7] = 2.0f;
    }
    bush->baseMat[1].values[6] = TEST_LEVEL_REACTIVE_BUSH_TOP;
    bush->lodInfo[0].dist = 1.0e6f;
    XModelWriteField(bush, XMODEL_SCALE_OFFSET, 1.0f);
    bush->reactive = zone->make<float>(8);
    for (int32_t k = 0; k < 4; ++k) bush->reactive[k] = 1.0f;
    for (int32_t k = 4; k < 7; ++k) bush->reactive[k] = TEST_LEVEL_REACTIVE_BUSH_EXTENT;
    GfxMapModelInstance& inst = map->models.instances[TEST_LEVEL_REACTIVE_BUSH];
    static_assert(offsetof(GfxStaticModelDrawInst, model) == 56);
    std::memcpy(reinterpret_cast<uint8_t*>(&inst) + offsetof(GfxStaticModelDrawInst, model), &bush, sizeof(bush));
    // It hangs at eye height (origin and bounds), where the camera sees it.
    float z;
    std::memcpy(&z, reinterpret_cast<uint8_t*>(&inst) + offsetof(GfxStaticModelDrawInst, origin) + 8, sizeof(z));
    z += TEST_LEVEL_REACTIVE_BUSH_LIFT;
    std::memcpy(reinterpret_cast<uint8_t*>(&inst) + offsetof(GfxStaticModelDrawInst, origin) + 8, &z, sizeof(z));
    static_assert(sizeof(GfxStaticModelBounds) == 9 * sizeof(uint32_t));
    std::memcpy(&map->models.instanceNines[9 * TEST_LEVEL_REACTIVE_BUSH + 2], &z, sizeof(z));
  }
  {
    GfxMapModelInstance& inst = map->models.instances[TEST_LEVEL_CACHE_LIT_STATIC_MODEL];
    uint16_t flags;
    std::memcpy(&flags, reinterpret_cast<uint8_t*>(&inst) + offsetof(GfxStaticModelDrawInst, flags), sizeof(flags));
    flags |= SMODEL_FLAG_LIGHTING_A;
    std::memcpy(reinterpret_cast<uint8_t*>(&inst) + offsetof(GfxStaticModelDrawInst, flags), &flags, sizeof(flags));
  }
  zone->addAsset(ASSET_TYPE_GFX_MAP, map);
  addGlassEffects(zone, bspName, glass);
  addServerGlass(zone, bspName);
  world.front()->portalGroups = nullptr;
  world.front()->portalGroupCount = 0;
  // The map's common world: the same primary lights (light 0 none).
  const std::vector<GfxWorldPrimaryLight>& lights = world.primaryLights();
  ComMap* com = zone->make<ComMap>();
  com->name = zone->keep(bspName);
  com->primaryLightCount = static_cast<uint32_t>(lights.size());
  com->primaryLights = zone->make<ComMapEntry>(lights.size());
  for (size_t i = 0; i < lights.size(); ++i) {
    ComPrimaryLight entry{};
    entry.type = lights[i].type;
    std::memcpy(entry.color, lights[i].color, sizeof(entry.color));
    std::memcpy(entry.direction, lights[i].dir, sizeof(entry.direction));
    std::memcpy(entry.origin, lights[i].origin, sizeof(entry.origin));
    entry.radius = lights[i].radius;
    entry.coneCosine = lights[i].coneCos;
    entry.coneCosineInner = std::min(1.0f, lights[i].coneCos + 0.1f);
    entry.wideningCosine = 1.0f;
    entry.inverseSquare = 1;
    entry.exponent = 1;
    entry.cookie[4] = entry.cookie[5] = 1.0f;  // diffuse and specular w
    // The spot light casts shadows: the front end gives it a shadow map.
    entry.dynamicShadow = lights[i].type == R_WORLD_LIGHT_SPOT ? 1 : 0;
    static_assert(sizeof(ComPrimaryLight) == sizeof(ComMapEntry));
    std::memcpy(static_cast<void*>(&com->primaryLights[i]), &entry, offsetof(ComPrimaryLight, defName));
  }
  // The light-set records: four light numbers, a count, a pad byte.
  const std::vector<GfxLightSet>& sets = world.lightSets();
  com->recordCount = static_cast<uint32_t>(sets.size());
  com->records = sets.empty() ? nullptr : zone->make<uint8_t>(10 * sets.size());
  for (size_t r = 0; r < sets.size(); ++r) {
    std::memcpy(com->records + 10 * r, sets[r].lights, sizeof(sets[r].lights));
    com->records[10 * r + 8] = sets[r].count;
  }
  zone->addAsset(ASSET_TYPE_COM_MAP, com);
}

void TestLevel_AddColorTablesAndLightSets(FFZone* zone) {
  for (const char* name : {TEST_LEVEL_COLOR_LUT, TEST_LEVEL_THERMAL_LUT}) {
    constexpr uint32_t SIDE = 2, BYTES = SIDE * SIDE * SIDE * 4;
    Clut* clut = zone->make<Clut>();
    clut->name = zone->keep(name);
    clut->dimension0 = clut->dimension1 = clut->dimension2 = SIDE;
    clut->table = zone->make<uint8_t>(BYTES);
    // Told apart by their first byte.
    for (uint32_t i = 0; i < BYTES; ++i) clut->table[i] = uint8_t(name == TEST_LEVEL_COLOR_LUT ? i : 255 - i);
    zone->addAsset(ASSET_TYPE_CLUT, clut);
  }
  auto text = [](float v) {
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "%g", v);
    return std::string(buffer);
  };
  zone->addStringTable("maps/createart/test_level_lightsets_hdr.csv",
                       {{"name", "sunenable", "diffusecolorscale", "tonemapexposure", "ssaostrength"},
                        {TEST_LEVEL_THERMAL_SET, TEST_LEVEL_THERMAL_SUN_ENABLE ? "1" : "0",
                         text(TEST_LEVEL_THERMAL_DIFFUSE_SCALE), text(TEST_LEVEL_THERMAL_TONEMAP_EXPOSURE),
                         text(TEST_LEVEL_THERMAL_SSAO_STRENGTH)}});
}

const char* TestLevel_ScriptSource() { return LEVEL_SCRIPT; }

FFStructuredDef TestLevel_PlayerDataDef() {
  FFStructuredDef def;
  def.version = 1;
  def.rootType = StructuredDataType{STRUCTURED_DATA_STRUCT, 0};
  def.size = 8188;
  def.indexedArrays.push_back(
      StructuredDataIndexedArray{TEST_LEVEL_CHALLENGE_SLOTS, StructuredDataType{STRUCTURED_DATA_INT, 0}, 4});
  const StructuredDataType array{STRUCTURED_DATA_INDEXED_ARRAY, 0};
  FFStructuredStruct root;
  root.properties.push_back(
      FFStructuredProperty{"commonData", StructuredDataType{STRUCTURED_DATA_STRUCT, 1}, TEST_LEVEL_CHALLENGE_GROUP_AT});
  FFStructuredStruct group;
  group.properties.push_back(FFStructuredProperty{"upgradeChallengeStage", array, 0});
  group.properties.push_back(FFStructuredProperty{"upgradeChallengeProgress", array,
                                                  uint32_t(TEST_LEVEL_CHALLENGE_PROGRESS_AT -
                                                           TEST_LEVEL_CHALLENGE_GROUP_AT)});
  def.structs.push_back(root);
  def.structs.push_back(group);
  return def;
}

std::vector<std::vector<std::string>> TestLevel_UpgradeChallengeRows() {
  return {
      {"0", "ch_marksman", "CHALLENGE_MARKSMAN", "CHALLENGE_MARKSMAN_DESC", "10", "25"},
      {"3", "ch_runner", "CHALLENGE_RUNNER", "CHALLENGE_RUNNER_DESC", "5", "15"},
  };
}

void TestLevel_AddPlayerData(FFZone* zone) {
  zone->addStructuredData("sp/playerdata.def", {TestLevel_PlayerDataDef()});
  zone->addStringTable("sp/upgrade_challenges.csv", TestLevel_UpgradeChallengeRows());
}

void TestLevel_AddHudMenu(FFZone* zone) {
  // Fields of the window and the item as the menu records store them.
  constexpr size_t RECT_AT = 0x08, OWNER_DRAW_AT = 0x40, FORE_COLOR_AT = 0x58, TEXT_SCALE_AT = 0xE0;
  constexpr uint32_t ITEM_TYPE_OWNER_DRAW = 8;
  MenuDef* menu = zone->make<MenuDef>();
  menu->data = zone->make<MenuData>();
  menu->window.name = zone->keep(TEST_LEVEL_HUD_MENU);
  const float menuRect[4] = {0.0f, 0.0f, 640.0f, 480.0f};
  std::memcpy(reinterpret_cast<uint8_t*>(&menu->window) + RECT_AT, menuRect, sizeof(menuRect));
  menu->itemCount = TEST_LEVEL_HUD_ITEM_COUNT;
  menu->items = zone->make<ItemDef*>(TEST_LEVEL_HUD_ITEM_COUNT);
  for (int32_t i = 0; i < TEST_LEVEL_HUD_ITEM_COUNT; ++i) {
    ItemDef* item = zone->make<ItemDef>();
    item->window.name = zone->keep(("test_hud_item_" + std::to_string(TEST_LEVEL_HUD_ITEMS[i])).c_str());
    const TestLevelHudRect r = TestLevel_HudItemRect(i);
    const float rect[4] = {r.x, r.y, r.w, r.h};
    std::memcpy(reinterpret_cast<uint8_t*>(&item->window) + RECT_AT, rect, sizeof(rect));
    std::memcpy(reinterpret_cast<uint8_t*>(&item->window) + OWNER_DRAW_AT, &TEST_LEVEL_HUD_ITEMS[i], 4);
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    std::memcpy(reinterpret_cast<uint8_t*>(&item->window) + FORE_COLOR_AT, white, sizeof(white));
    const float scale = 0.5f;
    std::memcpy(reinterpret_cast<uint8_t*>(item) + TEXT_SCALE_AT, &scale, sizeof(scale));
    item->type = ITEM_TYPE_OWNER_DRAW;
    menu->items[i] = item;
  }
  MenuFile* file = zone->make<MenuFile>();
  file->name = zone->keep("ui/hud.txt");
  file->menuCount = 1;
  file->menus = zone->make<MenuDef*>(1);
  file->menus[0] = menu;
  zone->addAsset(ASSET_TYPE_MENUFILE, file);
}

namespace {

bool writeBuiltInLevel(const std::filesystem::path& install, std::string* error, bool withHudMenu,
                       bool withGlassBrushes = false) {
  TestMapBuilder map;
  TestLevel_DescribeMap(&map);
  if (withGlassBrushes) TestLevel_AddGlassBrushes(&map);
  const std::string entities = std::string(ENTITY_STRING) + PLAYED_ENTITIES;
  map.setEntityString(entities.c_str());
  // The actor's way: from its spawner along the north wall to the goal node.
  PathGraphBuilder graph;
  for (const float x : {-300.0f, 0.0f, 300.0f}) graph.AddNode(NODE_PATH, x, 300.0f, 0.0f);
  graph.LinkBoth(0, 1).LinkBoth(1, 2);
  graph.SetName(0, PATH_NAME_TARGETNAME, "test_start");
  graph.SetName(2, PATH_NAME_TARGETNAME, TEST_LEVEL_GOAL_NODE);
  TestLevelContent content;
  content.name = TEST_LEVEL_NAME;
  content.map = &map;
  content.pathGraph = &graph;
  content.scripts = LEVEL_SCRIPT;
  content.streamRecords = TestLevel_StreamedImageRecords();
  static bool hudMenu;
  hudMenu = withHudMenu;
  content.addToMap = [](FFZone& zone, CollisionMap* built) {
    TestLevel_AddDynEnts(&zone, built);
    TestLevel_AddVolumeRecords(&zone, built);
  };
  content.addAssets = [](FFZone& zone, const char* bspName) {
    TestLevel_AddPhysicsWorld(&zone, bspName);
    TestLevel_AddSoundAliases(&zone);
    TestLevel_AddEffects(&zone);
    TestLevel_AddDrawnEffects(&zone);
    TestLevel_AddImages(&zone);
    TestLevel_AddStreamedImages(&zone);
    TestLevel_AddPassMaterial(&zone);
    TestLevel_AddRifle(&zone);
    TestLevel_AddAutomaticWeapon(&zone);
    TestLevel_AddMotionTrackerWeapon(&zone);
    TestLevel_AddRumbles(&zone);
    // A render-state table: two depth-stencil pairs, one blend triple and
    // a constant-buffer size of each class, which the renderer registers
    // under the level zone's technique slot.
    zone.writer().setRenderStates(2, 1, 1, 1, 1);
    TestLevel_AddRendererWorld(&zone, bspName);
    TestLevel_AddColorTablesAndLightSets(&zone);
    TestLevel_AddPlayerData(&zone);
    if (hudMenu) TestLevel_AddHudMenu(&zone);
  };
  if (!TestLevel_WriteZone(install, content, error)) return false;
  // The stream packs lie in the zone folder, where the engine started from
  // this install finds them.
  const std::pair<const char*, std::vector<uint8_t>> packs[] = {{TEST_LEVEL_SOUND_PACK, TestLevel_SoundPack()},
                                                                {TEST_LEVEL_IMAGE_PACK, TestLevel_ImagePack()}};
  for (const auto& [name, pack] : packs) {
    std::ofstream out(install / "zone" / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(pack.data()), static_cast<std::streamsize>(pack.size()));
    if (!out) {
      if (error) *error = std::string("cannot write ") + name;
      return false;
    }
  }
  return true;
}

}  // namespace

bool TestLevel_WriteBuiltInLevel(const std::filesystem::path& install, std::string* error) {
  return writeBuiltInLevel(install, error, false);
}

bool TestLevel_WriteBuiltInLevelWithHudMenu(const std::filesystem::path& install, std::string* error) {
  return writeBuiltInLevel(install, error, true);
}

bool TestLevel_WriteBuiltInLevelWithGlassBrushes(const std::filesystem::path& install, std::string* error) {
  return writeBuiltInLevel(install, error, false, true);
}
