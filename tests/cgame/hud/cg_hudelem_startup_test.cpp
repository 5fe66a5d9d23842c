// Hud elements through the engine's real start-up on the built-in test
// level: elements filled into the player's table on the server reach the
// client in its snapshots; a value element with the label "&&1 left" is
// queued as the one text "3 left" centred where its alignments put it and
// rasterised into the presented frame; a waypoint on an actor behind the
// player is pinned to the bottom border with its pointer turned down; a
// world text on a bone of an actor's model stands at the bone's point moved
// by its offset in the world, not by screen pixels or lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../cg_level_frames.h"
#include "cgame/cg_handoff.h"
#include "cgame/cg_snapshot.h"
#include "cgame/hud/cg_hudelem.h"
#include "cgame/hud/cg_waypoints.h"
#include "client/cl_public.h"
#include "client/cl_scrplace.h"
#include "game/g_entity.h"
#include "game/g_hudelem.h"
#include "game/g_public.h"
#include "game/g_sentry.h"
#include "platform/shim/d3d11/d3d11.h"
#include "q7sp/test_engine.h"
#include "renderer/r_backend.h"
#include "server/sv_public.h"
#include "support/renderer/test_2d_frame.h"
#include "../../renderer/device/r_frame_probe.h"
#include "database/db_public.h"
#include "database/records/db_records.h"
#include "ff_zone.h"
#include "level_writer.h"
#include "xmodel_builder.h"
#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "cgame/cg_tags.h"

namespace {

constexpr int32_t LABEL = 7;
constexpr int32_t ICON = 9;

HudElem valueElem() {
  HudElem e{};
  e.type = HE_TYPE_VALUE;
  e.targetEntNum = HE_TARGET_NONE;
  e.targetTag = HE_TAG_NONE;
  e.fontScale = 1.5f;
  std::memset(e.color, 255, sizeof(e.color));
  e.label = LABEL;
  e.value = 3.0f;
  // Centred on the screen's centre, 100 units from the top.
  e.alignOrg = (1 << 2) | 0;
  e.alignScreen = (SCRPLACE_CENTER << 4) | SCRPLACE_LEFT;
  e.y = 100.0f;
  return e;
}

// A zone holding the waypoint's icon (a material of the 2D path alone) and
// its language zone.
void writeZone(const std::filesystem::path& path, FFZone& zone) {
  FFWriteOptions options;
  options.compression = FFCompression::BLOCKS_LZ4;
  const std::vector<uint8_t> bytes = zone.write(options);
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
void loadIconZone(const std::filesystem::path& install) {
  FFZone zone("hudelem_icons");
  Material* m = zone.make<Material>();
  m->info.name = zone.keep("hud_waypoint_test");
  zone.addAsset(ASSET_TYPE_MATERIAL, m);
  writeZone(install / "zone" / "hudelem_icons.ff", zone);
  FFZone language("eng_hudelem_icons");
  writeZone(install / "zone" / "english" / "eng_hudelem_icons.ff", language);
  const XZoneInfo info{"hudelem_icons", DB_ZONE_FLAG_10 | DB_ZONE_NO_COMPANIONS, 0};
  DB_LoadZones(&info, 1, DB_LOAD_SYNC);
}

std::vector<Test2DDraw> textsOf(const std::vector<Test2DDraw>& draws, const std::string& text) {
  std::vector<Test2DDraw> out;
  for (const Test2DDraw& d : draws)
    if (d.isText() && d.text.text == text) out.push_back(d);
  return out;
}

// The presented frame's pixels inside a box (colour bits only).
std::vector<uint32_t> boxPixels(const float* box) {
  ShimD3DFrame f;
  std::vector<uint32_t> out;
  if (!ShimD3D_LastFrame(&f) || f.color.empty()) return out;
  for (int32_t y = std::max(0, int32_t(box[1])); y < std::min(int32_t(f.colorHeight), int32_t(box[3])); ++y)
    for (int32_t x = std::max(0, int32_t(box[0])); x < std::min(int32_t(f.colorWidth), int32_t(box[2])); ++x) {
      uint32_t v;
      std::memcpy(&v, f.color.data() + (size_t(y) * f.colorWidth + x) * 4, 4);
      out.push_back(v & 0x00FFFFFFu);
    }
  return out;
}

TEST(HudElemStartup, ElementsFilledOnTheServerAreDrawnFromTheSnapshot) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    loadIconZone(install.path());
    ASSERT_NO_FATAL_FAILURE(CgTest_SpawnTestLevel());
    const GameEntity* player = G_GetEntity(0);
    for (int32_t i = 0; i < 100 && !(player->inUse && player->client); ++i)
      ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    ASSERT_TRUE(player->inUse && player->client);

    // The text element, with its label as the server sends it.
    SV_WaitServer();
    G_SetConfigstring(CS_HUDELEM_STRINGS + LABEL, "&&1 left");
    GameHudElem* table = G_GetHudElems(0);
    ASSERT_NE(table, nullptr);
    table[0].elem = valueElem();
    table[0].serverWord = 0xFFFFFFFFu;
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(3));
    const ClientGameState* cgs = CG_GetClientGameState(0);
    ASSERT_TRUE(cgs->snap);
    EXPECT_EQ(cgs->snap->hudElems[0].type, HE_TYPE_VALUE) << "the snapshot carried the table";
    EXPECT_EQ(cgs->snap->hudElems[1].type, HE_TYPE_FREE);
    R_SyncRenderThread();
    const std::vector<Test2DDraw> texts = textsOf(Test2DExecutedDraws(), "3 left");
    ASSERT_EQ(texts.size(), 1u) << "one text, the value in the label's place";
    CgHudElemLayout layout;
    ASSERT_TRUE(CG_LayoutHudElem(0, &cgs->snap->hudElems[0], 1, &layout));
    int32_t width = 0, height = 0;
    CL_GetScreenDimensions(&width, &height, nullptr);
    EXPECT_NEAR(texts[0].text.x + layout.width * 0.5f, width * 0.5f, 1.0f) << "centred by its alignments";
    const float top = ScrPlace_ApplyY(ScrPlace_GetFullScreenPlacement(), 100.0f, SCRPLACE_LEFT);
    EXPECT_NEAR(texts[0].text.y, std::floor(top + 0.5f) + layout.lineHeight, 1.0f);
    const float box[4] = {texts[0].text.x, top, texts[0].text.x + layout.width, top + layout.lineHeight};
    // The box in the next presented frames (the render thread may be a
    // few frames behind the frame the text was queued in).
    std::vector<std::vector<uint32_t>> withText;
    for (int32_t i = 0; i < 4; ++i) {
      ASSERT_NO_FATAL_FAILURE(runPresentedFrames(1));
      withText.push_back(boxPixels(box));
      ASSERT_FALSE(withText.back().empty());
    }

    // A waypoint on an actor behind the player, below the eye.
    SV_WaitServer();
    GameEntity* actor = G_Spawn();
    const int32_t num = int32_t(actor - G_GetEntity(0));
    actor->s.number = int16_t(num);
    actor->s.eType = 13;
    const float at[3] = {player->currentOrigin[0] - 400.0f, player->currentOrigin[1],
                         player->currentOrigin[2] - 300.0f};
    G_SetOrigin(actor, at);
    actor->s.pos.trType = TR_STATIONARY;
    std::memcpy(actor->s.pos.trBase, at, sizeof(at));
    G_LinkEntity(actor);
    G_SetConfigstring(CS_HUDELEM_MATERIALS + ICON, "hud_waypoint_test");
    HudElem w{};
    w.type = HE_TYPE_WAYPOINT;
    w.targetEntNum = int16_t(num);
    w.targetTag = HE_TAG_NONE;
    std::memset(w.color, 255, sizeof(w.color));
    w.materialIndex = ICON;
    w.flags = HE_FLAG_WAYPOINT_PIN_TO_EDGE;
    w.sort = 1.0f;
    table[1].elem = w;
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(3));
    ASSERT_TRUE(CG_GetEntity(num)->inUse) << "the actor reached the client";
    R_SyncRenderThread();
    const Material* icon = R_RegisterMaterial("hud_waypoint_test", 7);
    const Material* pointerMaterial = R_RegisterMaterial(CG_WAYPOINT_POINTER_MATERIAL, 7);
    ASSERT_NE(icon, nullptr) << "the icon's zone is loaded";
    ASSERT_TRUE(Material_IsUiOnly(icon)) << "the waypoint's icon draws in 2D";
    const ScreenPlacement* full = ScrPlace_GetFullScreenPlacement();
    const float sx = full->scaleToReal[0];
    // The pointer by its size, the icon by its square size (the writer
    // stores an unrotated picture as a plain one).
    std::vector<Test2DDraw> pointers, icons;
    for (const Test2DDraw& d : Test2DExecutedDraws()) {
      if (d.type != RC_STRETCH_PIC_ROTATE && d.type != RC_STRETCH_PIC) continue;
      if (std::fabs(d.rect[2] - 25.0f * sx) < 0.5f && std::fabs(d.rect[3] - 12.0f * full->scaleToReal[1]) < 0.5f)
        pointers.push_back(d);
      else if (std::fabs(d.rect[2] - 36.0f * sx) < 0.5f && std::fabs(d.rect[3] - 36.0f * full->scaleToReal[1]) < 0.5f)
        icons.push_back(d);
    }
    ASSERT_EQ(pointers.size(), 1u) << "the pointer";
    ASSERT_EQ(icons.size(), 1u) << "the icon";
    const Test2DDraw& pointer = pointers[0];
    const Test2DDraw& drawn = icons[0];
    EXPECT_EQ(drawn.material, R_Material2D(icon));
    EXPECT_EQ(pointer.material, R_Material2D(pointerMaterial));
    const float sy = full->scaleToReal[1];
    const float avg = (full->scaleToReal[0] + sy) * 0.5f;
    const float bottom = float(height) - (sy * 15.0f + sy * 12.0f * 0.5f + avg * 30.0f);
    EXPECT_NEAR(drawn.rect[1] + drawn.rect[3] * 0.5f, bottom, 1.0f) << "pinned to the bottom border";
    EXPECT_NEAR(drawn.rect[0] + drawn.rect[2] * 0.5f, width * 0.5f, 2.0f);
    EXPECT_NEAR(pointer.angle, 180.0f, 2.0f) << "the pointer turned towards the actor";
    EXPECT_GT(pointer.rect[1], drawn.rect[1]) << "beyond the icon, towards the point";

    // A world text on a bone of a second actor's model, in front of the
    // player: x, y and z offset the bone's point in the world and are no
    // screen offsets or lines.
    SV_WaitServer();
    table[1] = GameHudElem{};
    XModelBuilder models;
    XModel* model = models.model("hudelem_actor", {"tag_origin", "j_spine", "j_head"});
    const float spine[3] = {0, 0, 30}, head[3] = {0, 0, 20};
    XModelBuilder::setLocalPose(model, 1, spine);
    XModelBuilder::setLocalPose(model, 2, head);
    XModelBuilder::computeBasePose(model);
    GameEntity* front = G_Spawn();
    const int32_t frontNum = int32_t(front - G_GetEntity(0));
    front->s.number = int16_t(frontNum);
    front->s.eType = 13;
    const float ahead[3] = {player->currentOrigin[0] + 300.0f, player->currentOrigin[1] + 40.0f,
                            player->currentOrigin[2]};
    G_SetOrigin(front, ahead);
    front->s.pos.trType = TR_STATIONARY;
    std::memcpy(front->s.pos.trBase, ahead, sizeof(ahead));
    G_LinkEntity(front);
    DObjModelEntry entry{model, 0, 0};
    ASSERT_NE(Com_ClientDObjCreate(&entry, 1, nullptr, frontNum), nullptr);
    G_SetConfigstring(CS_HUDELEM_STRINGS + LABEL + 1, "tagged");
    HudElem tagged{};
    tagged.type = HE_TYPE_TEXT;
    tagged.text = LABEL + 1;
    tagged.fontScale = 1.0f;
    std::memset(tagged.color, 255, sizeof(tagged.color));
    tagged.flags = HE_FLAG_POSITION_IN_WORLD;
    tagged.targetEntNum = int16_t(frontNum);
    tagged.targetTag = 2;
    tagged.x = 0.0f, tagged.y = 50.0f, tagged.z = -2.0f;
    table[2].elem = tagged;
    table[1].elem = valueElem();
    table[1].elem.sort = -1.0f;
    table[0] = GameHudElem{};
    table[0].elem = valueElem();
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(3));
    ASSERT_TRUE(CG_GetEntity(frontNum)->inUse);
    R_SyncRenderThread();
    const std::vector<Test2DDraw> taggedTexts = textsOf(Test2DExecutedDraws(), "tagged");
    ASSERT_EQ(taggedTexts.size(), 1u);
    float bone[3];
    ASSERT_TRUE(CG_GetEntityTagPos(0, frontNum, "j_head", bone));
    const float point[3] = {bone[0], bone[1] + 50.0f, bone[2] - 2.0f};
    float screen[2];
    ASSERT_TRUE(CG_HudElemProject(0, point, screen));
    CgHudElemLayout taggedLayout;
    ASSERT_TRUE(CG_LayoutHudElem(0, &CG_GetClientGameState(0)->snap->hudElems[2], 1, &taggedLayout));
    EXPECT_NEAR(taggedTexts[0].text.x, screen[0], 1.0f) << "the bone's point plus the world offset";
    EXPECT_NEAR(taggedTexts[0].text.y, screen[1] + taggedLayout.lineHeight, 1.0f);

    SV_WaitServer();
    G_ClearHudElems();
    G_FreeEntity(front);
    G_FreeEntity(actor);
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(2));
    EXPECT_EQ(CG_GetClientGameState(0)->snap->hudElems[0].type, HE_TYPE_FREE);
    // The same box once frames without the text were presented: a frame
    // that held the text differs there.
    ASSERT_NO_FATAL_FAILURE(runPresentedFrames(4));
    const std::vector<uint32_t> without = boxPixels(box);
    int32_t differ = 0;
    for (const std::vector<uint32_t>& frame : withText) {
      ASSERT_EQ(without.size(), frame.size());
      for (size_t i = 0; i < without.size(); ++i) differ += without[i] != frame[i];
    }
    EXPECT_GT(differ, 0) << "the text was rasterised";
  });
}

}  // namespace
