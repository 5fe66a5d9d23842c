// Bullet impacts through the engine's real start-up and frame on the
// built-in test level: the player's shots at a wall each play one impact
// effect and sound for the wall's surface, a turret's shots draw a tracer
// every third shot, a shot at a box body in the client's physics world
// pushes it and reaches its scriptable parts, and an impact burst on the
// wall plays the held weapon's impact, its repeats from the frame.
#include "support/effects/fx_pending_requests.h"
#include <gtest/gtest.h>

#include "cg_test_sound_plays.h"

#include <cstring>
#include <string>
#include <vector>

#include "bgame/bg_events.h"
#include "bgame/bg_weapon_fields.h"
#include "cgame/cg_bullet_impacts.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_impact_burst.h"
#include "cgame/cg_event_services.h"
#include "cgame/cg_event_standin.h"
#include "cgame/cg_media.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_sound_media.h"
#include "cgame/cg_standin.h"
#include "cgame/cg_world.h"
#include "collision/cm_public.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "database/records/db_records.h"
#include "effects/fx_standin.h"
#include "game/g_client_services_standin.h"
#include "physics/engine/phys_collision.h"
#include "physics/engine/phys_object.h"
#include "physics/engine/phys_world.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "server/sv_public.h"
#include "weapon_def_builder.h"
#include "level_writer.h"
#include "test_level_content.h"

namespace {

constexpr uint32_t GUN = 1;
constexpr int32_t TURRET = 100;
constexpr int32_t BOX = 101;

char effectSlots[CG_IMPACT_FX_ENTRIES];
char soundSlots[CG_SOUND_SURFACES];

TEST(BulletImpactStartup, WallShotsPlayTheirImpactsATurretDrawsTracersAndAShotPushesTheBox) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    Cbuf_ExecuteText(0, 0, (std::string("map ") + TEST_LEVEL_NAME + "\n").c_str());
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    auto frame = [] {
      ShimClock_AdvanceMs(50);
      Com_Frame();
      ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
    };
    for (int32_t i = 0; i < 10; ++i) ASSERT_NO_FATAL_FAILURE(frame());
    SV_WaitServer();
    const ClientGameState* cgs = CG_GetClientGameState(0);
    ASSERT_TRUE(cgs->snapshotSeen);
    const int32_t player = cgs->predictedPlayerState.clientNum;
    ASSERT_EQ(CG_GetLocalPlayerEntityNum(0), player);

    // The gun: small bullets, a tracer every third shot.
    BgTest_SetWeaponIntField(GUN, WEAPON_FIELD_WEAPON_TYPE, WEAPTYPE_BULLET);
    BgTest_SetWeaponIntField(GUN, WEAPON_FIELD_IMPACT_TYPE, 1);
    alignas(8) static uint8_t tracer[128] = {};
    tracer[0x18] = 3;
    const float speed = 50000.0f;
    std::memcpy(tracer + 0x1C, &speed, sizeof(speed));
    BgTest_Weapons().set(GUN, WEAPON_FIELD_TRACER_A, reinterpret_cast<const TracerDef*>(tracer));

    // Where the player's eye meets the +x wall, and the wall's surface.
    const float eye[3] = {cgs->refdef.origin[0], cgs->refdef.origin[1], cgs->refdef.origin[2]};
    const float far[3] = {eye[0] + 2000.0f, eye[1], eye[2]};
    TraceResult wall{};
    wall.fraction = 1.0f;
    CG_TraceLocational(&wall, eye, far, player, CG_BULLET_CONTENT_MASK);
    ASSERT_LT(wall.fraction, 1.0f) << "the level's wall";
    const int32_t surface = int32_t((wall.surfaceFlags >> 20) & 0x3f);
    float at[3];
    for (int32_t i = 0; i < 3; ++i) at[i] = eye[i] + (far[i] - eye[i]) * wall.fraction;

    // The map's impact table and the surface's sound, in the media the map
    // start filled (the zone carries no effects of its own yet).
    std::vector<ImpactFxRow> rows(CG_IMPACT_FX_ROWS);
    for (int32_t s = 0; s < 53; ++s) rows[0].effects[s] = reinterpret_cast<FxEffectDef*>(&effectSlots[s]);
    ImpactFx table{"", rows.data()};
    CgMedia* media = CG_GetMutableMedia();
    const ImpactFx* zoneTable = media->impactEffects;
    media->impactEffects = &table;
    CgSoundMedia* sounds = const_cast<CgSoundMedia*>(CG_GetSoundMedia());
    const SoundAliasList* zoneSound = sounds->bulletImpacts[CG_IMPACT_BULLET_SMALL][surface];
    sounds->bulletImpacts[CG_IMPACT_BULLET_SMALL][surface] = reinterpret_cast<SoundAliasList*>(&soundSlots[surface]);

    FX_StandInRecorder().clear();
    FX_TestClearPlays();
    FX_StandInRecorder().enable(true);
    CG_EventStandInRecorder().clear();
    CG_EventStandInRecorder().enable(true);
    CgTest_RecordSounds(true);
    CgImpactRequest shot{};
    shot.event = EV_BULLET_HIT;
    shot.shooter = player;
    shot.hitEntity = 3998;
    shot.weapon = GUN;
    uint8_t start[12];
    std::memcpy(start, eye, sizeof(start));
    shot.typeData = start;
    std::memcpy(shot.position, at, sizeof(at));
    std::memcpy(shot.normal, wall.normal, sizeof(wall.normal));
    shot.surface = surface;
    constexpr int32_t SHOTS = 6;
    for (int32_t i = 0; i < SHOTS; ++i) {
      CG_BulletHitEvent(0, &shot);
      ASSERT_NO_FATAL_FAILURE(frame());
    }
    std::vector<std::string> effects;
    for (const StandInCall& c : FX_TestRecordedCalls())
      if (c.name == "FX_PlayOrientedEffectWithMarks") effects.push_back(c.args);
    ASSERT_EQ(effects.size(), size_t(SHOTS)) << "one impact effect per shot";
    char expected[32];
    std::snprintf(expected, sizeof(expected), "%p", static_cast<const void*>(&effectSlots[surface]));
    for (const std::string& e : effects) EXPECT_NE(e.find(expected), std::string::npos) << e;
    std::vector<std::string> played;
    for (const std::string& pick : CgTest_ListPicks()) played.push_back(pick);
    ASSERT_EQ(played.size(), size_t(SHOTS)) << "one impact sound per shot";
    std::snprintf(expected, sizeof(expected), "%p", static_cast<const void*>(&soundSlots[surface]));
    for (const std::string& p : played) EXPECT_NE(p.find(expected), std::string::npos) << p;

    // A turret's shots: a tracer on every third.
    ClientEntity* turret = CG_GetEntity(0, TURRET);
    turret->currentState.eType = CG_ET_TURRET;
    turret->currentState.weapon = GUN;
    turret->tracerCountdown = 3;
    CG_StandInResetWeaponServices();
    CG_StandInSetLocalPlayerEntityNum(player);
    shot.shooter = TURRET;
    for (int32_t i = 0; i < SHOTS; ++i) CG_BulletHitEvent(0, &shot);
    size_t tracers = 0;
    for (const LocalEntity* le : CG_StandInLocalEntities()) tracers += le->kind == LOCAL_ENTITY_TRACER;
    EXPECT_EQ(tracers, size_t(SHOTS / 3));

    // A box body in the client's physics world, linked as a client entity.
    ASSERT_TRUE(Phys_WorldExists(PHYS_ID_CLIENT_ENTS));
    EXPECT_NE(CG_GetEntityPhysicsHooks().modelBulletImpact, nullptr) << "physics pushes the models' parts";
    EXPECT_NE(CG_GetEntityPhysicsHooks().modelExplosion, nullptr);
    static PhysPreset preset{};
    preset.type = 3;
    preset.mass = 10.0f;
    preset.friction = 0.5f;
    preset.contents = 0xFFFFFFFFu;
    preset.bulletForceScale = 1.0f;
    const float boxAt[3] = {eye[0] + 100.0f, eye[1], eye[2]};
    const float identity[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    const float still[3] = {0.0f, 0.0f, 0.0f};
    // The frame queued a run of that world on the physics workers: it ends
    // before the body is made here.
    Phys_WaitForWorkerCmds();
    const PhysObjHandle h = Phys_ObjCreate(PHYS_ID_CLIENT_ENTS, boxAt, identity, still, &preset);
    ASSERT_NE(h, PhysObjHandle{0});
    const PhysBounds bounds = {{0.0f, 0.0f, 0.0f}, {8.0f, 8.0f, 8.0f}};
    Phys_ObjAddBox(PHYS_ID_CLIENT_ENTS, h, &bounds, false);
    ClientEntity* box = CG_GetEntity(0, BOX);
    box->inUse = 1;
    box->flags |= CG_ENT_IN_SNAPSHOT;
    box->currentState.number = BOX;
    box->currentState.eType = CG_ET_SCRIPTMOVER;
    box->currentState.modelWord = 8 | 9 << 8 | 40 << 16;  // the body's 16-unit cube
    std::memcpy(box->lerpOrigin, boxAt, sizeof(boxAt));
    box->physicsHandle = h;
    CG_LinkEntityForCollision(0, BOX);
    // The box is a client scriptable too: the shot reaches its parts.
    Scriptable_StandInSetClientScriptable(BOX, 6, 0, nullptr);
    Scriptable_StandInRecorder().clear();
    Scriptable_StandInRecorder().enable(true);
    shot.shooter = player;
    shot.hitEntity = BOX;
    const float face[3] = {boxAt[0] - 8.0f, boxAt[1], boxAt[2]};
    std::memcpy(shot.position, face, sizeof(face));
    const float back[3] = {-1.0f, 0.0f, 0.0f};
    std::memcpy(shot.normal, back, sizeof(back));
    CG_BulletHitEvent(0, &shot);
    float velocity[3];
    Phys_ObjGetLinearVelocity(PHYS_ID_CLIENT_ENTS, h, velocity);
    EXPECT_GT(velocity[0], 0.0f) << "pushed away from the shooter";
    size_t scriptableHits = 0;
    for (const StandInCall& c : Scriptable_StandInRecorder().calls())
      scriptableHits += c.name == "Scriptable_ClientBulletHit" && c.args.rfind("0 101 ", 0) == 0;
    EXPECT_EQ(scriptableHits, 1u);
    Scriptable_StandInRecorder().enable(false);
    Scriptable_StandInReset();

    // An impact burst on the wall plays the held weapon's impact there, as
    // the shots did.
    FX_StandInRecorder().clear();
    FX_TestClearPlays();
    CG_GetClientGameState(0)->predictedPlayerState.weapon = GUN;
    const float outward[3] = {wall.normal[0], wall.normal[1], wall.normal[2]};
    CG_AddImpactBurst(0, 3998, at, outward, CG_CurrentTime());
    size_t burstEffects = 0;
    std::snprintf(expected, sizeof(expected), "%p", static_cast<const void*>(&effectSlots[0]));
    for (const StandInCall& c : FX_TestRecordedCalls())
      burstEffects += c.name == "FX_PlayOrientedEffectWithMarks" && c.args.find(expected) != std::string::npos;
    EXPECT_EQ(burstEffects, 1u) << "the default surface's effect";
    // A burst of three, 100 ms apart: the client frame plays the repeats
    // (the held weapon is the snapshot's again by then, so the ring shows
    // them rather than the effects).
    CG_SetImpactBurstSettings(101, 100, 0.0f, 0.0f, 3, 3);
    CG_AddImpactBurst(0, 3998, at, outward, CG_CurrentTime());
    auto repeatsLeft = [] {
      int32_t left = 0;
      for (int32_t i = 0; i < CG_IMPACT_BURST_COUNT; ++i) left += CG_GetImpactBurst(i)->repeatsLeft;
      return left;
    };
    EXPECT_EQ(repeatsLeft(), 2);
    for (int32_t i = 0; i < 6; ++i) ASSERT_NO_FATAL_FAILURE(frame());
    SV_WaitServer();
    EXPECT_EQ(repeatsLeft(), 0) << "both repeats played from the frame";
    CG_ResetImpactBursts();

    CG_UnlinkEntityFromCollision(BOX);
    box->inUse = 0;
    box->physicsHandle = 0;
    Phys_WaitForWorkerCmds();
    Phys_ObjDestroy(PHYS_ID_CLIENT_ENTS, h);
    sounds->bulletImpacts[CG_IMPACT_BULLET_SMALL][surface] = zoneSound;
    media->impactEffects = zoneTable;
    FX_StandInRecorder().enable(false);
    CG_EventStandInRecorder().enable(false);
    CgTest_RecordSounds(false);
  });
}

}  // namespace
