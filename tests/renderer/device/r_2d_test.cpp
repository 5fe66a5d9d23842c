// The 2D command writers: the list's space rule and its reserve, the header's
// category byte and the accounting records, the layouts of the command
// kinds, batch merging and splitting, text records and their limits, the
// default-material replacement and the backend's handlers of types 24-26.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "core/calllog.h"
#include "platform/win/sys_threads.h"
#include "renderer/device/r_frame_start.h"
#include "renderer/device/r_2d.h"
#include "renderer/front/r_scene.h"
#include "renderer/r_backend.h"
#include "renderer/r_cmd_decode.h"
#include "renderer/r_public.h"
#include "renderer/r_standin.h"

namespace {

// Command fields are read by byte offset. Copying with memcpy keeps the read valid when the offset
// does not suit T's alignment, and T must match the width of the stored field.
template <typename T>
T at(const uint8_t* p, uint32_t offset) {
  T v;
  std::memcpy(&v, p + offset, sizeof(T));
  return v;
}

// A material record with the bytes the 2D path reads: its flags and a
// technique set whose fog techniques may be present.
struct FakeMaterial {
  // The buffers are aligned to 8 because the bytes are later viewed as a Material and hold
  // pointers. Bytes that the constructor does not set stay zero.
  alignas(8) std::array<uint8_t, 480> record{};
  alignas(8) std::array<uint8_t, 1456> techset{};
  FakeMaterial(uint8_t flags, bool fogged) {
    record[0x0E7] = flags;
    const uint8_t* set = techset.data();
    // The record holds the address of this object's own techset, so a copied FakeMaterial would
    // still point into the object it was copied from. The tests build each one in place and pass
    // its address.
    std::memcpy(record.data() + 0x0F0, &set, sizeof(set));
    if (fogged) {
      const void* technique = this;
      // Slot 11 of the pointer array that starts at 0x10, so byte 0x10 + 88 = 0x68. The object's
      // own address serves merely as a non-null value; there is no technique behind it.
      std::memcpy(techset.data() + 0x10 + 8 * 11, &technique, sizeof(technique));
    }
  }
  // The result can only be given to code that reads the flags byte at 0x0E7 and the technique set
  // at 0x0F0, since everything else in the record is zero.
  const Material* get() const { return reinterpret_cast<const Material*>(record.data()); }
};

// It must outlive each test, because the lookup hands out its address. Being fogged itself, it
// also shows that the replacement works when the default is the material passed in.
FakeMaterial g_default(0, true);  // the default material has fog techniques too
// Any name but "$default" yields null.
Material* lookupMaterial(const char* name) {
  return std::strcmp(name, "$default") == 0 ? const_cast<Material*>(g_default.get()) : nullptr;
}

class TwoDCommands : public ::testing::Test {
 protected:
  // The lookup and the empty category state come before the frame is opened, and the list is
  // fetched last because it belongs to the opened frame. Some tests call this by hand in a loop,
  // always after TearDown, so that begin and end calls stay paired.
  void SetUp() override {
    R_StandInSetMaterialLookup(lookupMaterial);
    R_ResetCmdCategories();
    R_BeginFrameData();
    list = R_GetCommandList();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->used, 0u);
  }
  // The list is closed before its frame data is ended, and the lookup is removed last so that
  // later tests do not see this file's default material.
  void TearDown() override {
    R_EndFrameCommands();
    R_EndFrameData();
    R_ResetCmdCategories();
    R_StandInSetMaterialLookup(nullptr);
  }
  // Walks the list from its start up to the bytes in use. The end-of-list command is not returned,
  // since the walk stops on it.
  std::vector<RenderCmd> commands() const {
    std::vector<RenderCmd> out;
    uint32_t offset = 0;
    RenderCmd c;
    while (R_NextRenderCmd(list->base, list->used, &offset, &c)) out.push_back(c);
    return out;
  }
  // Fills the drawing class until exactly `room` bytes of it are left.
  void leaveDrawingRoom(uint32_t room) {
    // Only drawing bytes count towards the target, so what state commands took from the reserve is
    // subtracted from `used`. `room` has to be a multiple of 4, or the last filler request would
    // be refused.
    const uint32_t target = list->capacity - R_CMD_RESERVE_BYTES - room;
    while (list->used - list->reserveUsed < target) {
      // 0xFFFC is the largest multiple of 4 that a 16-bit size can hold. The last step asks for
      // just the remainder, which makes the fill exact.
      const uint32_t n = std::min<uint32_t>(0xFFFC, target - (list->used - list->reserveUsed));
      // The assertion also ends the loop: a refused request would leave `used` unchanged and the
      // loop would never finish. The filler's bytes after the header are not set, so these
      // commands are for walking over, not for executing.
      ASSERT_NE(R_GetCommandBuffer(21, n), nullptr);
    }
  }
  // Borrowed from the current frame data and fetched anew by each SetUp; a value saved before a
  // TearDown must not be used afterwards.
  GfxCmdList* list = nullptr;
};

const float WHITE[4] = {1, 1, 1, 1};

TEST_F(TwoDCommands, DrawingCommandsLeaveTheReserveToTheEndOfList) {
  struct Case {
    uint32_t room;
    bool accepted;
  };
  // A stretch picture takes 56 bytes, so 56 is the exact fit and 52 is one 4-byte step too few.
  // The refused case runs last because the checks after the loop continue from its list.
  for (const Case c : {Case{56, true}, Case{52, false}}) {
    // The fixture has already opened a frame, so that one is closed before a fresh list is
    // started.
    TearDown();
    SetUp();
    leaveDrawingRoom(c.room);
    const uint32_t used = list->used;
    R_AddCmdDrawStretchPic(1, 2, 3, 4, 0, 0, 1, 1, WHITE, nullptr);
    EXPECT_EQ(list->used, c.accepted ? used + RC_STRETCH_PIC_SIZE : used) << c.room;
    // A refused request leaves lastCmd null, even though filler commands were written before it.
    EXPECT_EQ(list->lastCmd != nullptr, c.accepted) << c.room;
  }
  // With 8192 + 52 bytes left the end-of-list and state commands still fit,
  // up to the whole reserve but the end-of-list's own 4 bytes.
  ASSERT_EQ(list->capacity - list->used, R_CMD_RESERVE_BYTES + 52);
  R_AddEndOfListCmd();
  EXPECT_NE(list->lastCmd, nullptr);
  EXPECT_EQ(list->lastCmd[2], RC_END_OF_LIST);
  // The end command took 4 of the 8192 + 52 bytes, which leaves 8192 + 48. Asking for all of them
  // is refused because nothing would remain for a closing end command; 4 bytes less is accepted
  // and leaves exactly those 4.
  EXPECT_EQ(R_GetCommandBuffer(RC_SET_SCISSOR, R_CMD_RESERVE_BYTES + 48), nullptr);
  EXPECT_NE(R_GetCommandBuffer(RC_SET_SCISSOR, R_CMD_RESERVE_BYTES + 44), nullptr);
  EXPECT_EQ(list->capacity - list->used, uint32_t(RC_END_OF_LIST_SIZE));
  EXPECT_EQ(R_ExtendLastCommand(4), nullptr) << "a grown command may not take the end's room either";
  // Only the end-of-list type may take the last 4 bytes. Once they are gone, even that type is
  // refused.
  EXPECT_NE(R_GetCommandBuffer(RC_END_OF_LIST, 4), nullptr);
  EXPECT_EQ(list->used, list->capacity);
  EXPECT_EQ(R_GetCommandBuffer(RC_END_OF_LIST, 4), nullptr);
  EXPECT_EQ(list->lastCmd, nullptr);
}

// However the list was filled, the frame's end still finds room for its
// end-of-list command, and a walk of the list stops on it at the end.
TEST_F(TwoDCommands, AFullListStillWalksToItsEndMarker) {
  struct Case {
    const char* what;
    uint8_t type;
    uint32_t bytes;
  };
  // The sizes approach the end of the list differently: in the smallest steps, in the largest
  // steps, across both classes, and in steps of 8 that may not land on the boundary.
  for (const Case c : {Case{"state commands of 4 bytes", RC_SET_SCISSOR, 4},
                       Case{"state commands of 0xFFFC bytes", RC_SET_SCISSOR, 0xFFFC},
                       Case{"drawing then state commands", 21, 0x1000},
                       Case{"frame marks of 8 bytes", RC_FRAME_END_MARK, 8}}) {
    TearDown();
    SetUp();
    if (c.type >= R_CMD_FIRST_DRAWING_TYPE)
      while (R_GetCommandBuffer(c.type, c.bytes)) {
      }
    // After a refusal the request shrinks by 4 until even 4 bytes are refused, so no usable gap is
    // left. A drawing type has stopped at the reserve by now, so a state type goes on from there.
    // The bound of 4 also keeps the unsigned counter from wrapping below zero.
    for (uint32_t bytes = c.type >= R_CMD_FIRST_DRAWING_TYPE ? 0xFFFC : c.bytes; bytes >= 4; bytes -= 4)
      while (R_GetCommandBuffer(c.type >= R_CMD_FIRST_DRAWING_TYPE ? RC_SET_SCISSOR : c.type, bytes)) {
      }
    EXPECT_EQ(list->capacity - list->used, uint32_t(RC_END_OF_LIST_SIZE)) << c.what;
    // Closing the frame writes the end command into the 4 bytes kept for it, which makes the list
    // exactly full.
    R_EndFrameCommands();
    ASSERT_EQ(list->used, list->capacity) << c.what;
    uint32_t offset = 0;
    RenderCmd cmd{};
    uint32_t walked = 0;
    while (R_NextRenderCmd(list->base, list->used, &offset, &cmd)) ++walked;
    EXPECT_GT(walked, 1u) << c.what;
    // The offset stays on the end command instead of moving past it, so the next two checks can
    // read that command's type at byte 2 and the low byte of its size at byte 0.
    EXPECT_EQ(offset, list->capacity - RC_END_OF_LIST_SIZE) << c.what << ": the walk stops before the last bytes";
    EXPECT_EQ(list->base[offset + 2], RC_END_OF_LIST) << c.what;
    EXPECT_EQ(list->base[offset], RC_END_OF_LIST_SIZE) << c.what;
  }
}

TEST_F(TwoDCommands, MalformedRequestsWriteNothing) {
  // 0 is smaller than the 4-byte header; 2, 6 and 0xFFFF are not multiples of 4; 0x10000 is a
  // multiple but does not fit the 16-bit size, where it would become 0.
  for (uint32_t bytes : {0u, 2u, 6u, 0x10000u, 0xFFFFu})
    EXPECT_EQ(R_GetCommandBuffer(RC_STRETCH_PIC, bytes), nullptr) << bytes;
  EXPECT_EQ(list->used, 0u);
}

TEST_F(TwoDCommands, TheHeaderCarriesTheActiveCategoryAndItsRecordsCount) {
  R_AddCmdDrawStretchPic(0, 0, 1, 1, 0, 0, 1, 1, WHITE, nullptr);
  R_PushCmdCategory(3);
  R_AddCmdDrawStretchPic(0, 0, 1, 1, 0, 0, 1, 1, WHITE, nullptr);
  R_AddSetPass0Cmd();
  R_PushCmdCategory(5);
  // The ignored push needs no pop of its own: the next pop removes 5 and makes 3 active again.
  R_PushCmdCategory(1);  // beyond two: ignored
  EXPECT_EQ(R_CmdCategoryStackTop(), 5);
  R_AddClearScreenCmd(4, WHITE, 0.0f, 0);
  R_PopCmdCategory();
  // The header gets the post-blur category instead of 0x83, yet the command is still counted under
  // category 3, which is on top of the stack.
  R_AddSetScissorCmdPostBlur(1, 2, 3, 4);
  R_PopCmdCategory();
  EXPECT_EQ(R_CmdCategoryStackTop(), -1);
  const std::vector<RenderCmd> c = commands();
  ASSERT_EQ(c.size(), 5u);
  // A pushed category is stored with the high bit set, so 3 becomes 0x83 and 5 becomes 0x85. A
  // command written with an empty stack has 0.
  const uint8_t groups[5] = {0, 0x83, 0x83, 0x85, RC_CATEGORY_POST_BLUR};
  for (size_t i = 0; i < c.size(); ++i) EXPECT_EQ(c[i].group, groups[i]) << i;
  // The pass and scissor commands weigh nothing; the clear and the picture
  // one each.
  EXPECT_EQ(R_GetCmdCategoryRecord(3)->commands, 3u);
  EXPECT_EQ(R_GetCmdCategoryRecord(3)->weight, 1u);
  EXPECT_EQ(R_GetCmdCategoryRecord(5)->commands, 1u);
  EXPECT_EQ(R_GetCmdCategoryRecord(5)->weight, 1u);
  EXPECT_EQ(R_GetCmdCategoryRecord(1)->commands, 0u);
}

TEST_F(TwoDCommands, AnglesAreStoredReducedToAFullTurn) {
  struct Case {
    float angle, stored;
  };
  const float verts[4][4] = {};
  // 725 loses two turns and leaves 5, -30 gains one and becomes 330, and 360 becomes 0, so the
  // stored range excludes 360 itself.
  for (const Case c : {Case{725, 5}, Case{-30, 330}, Case{360, 0}, Case{0, 0}}) {
    // Both counters are rewound so that the walk sees only this case's three commands, at indexes
    // 0 to 2.
    list->used = 0;
    list->reserveUsed = 0;
    R_AddCmdDrawStretchPicRotate(0, 0, 1, 1, 0, 0, 1, 1, c.angle, WHITE, nullptr);
    R_AddCmdDrawStretchPicRotateST(0, 0, 1, 1, 0, 0, 1, 1, WHITE, c.angle, WHITE, nullptr);
    R_AddCmdDrawQuadSTRotate(verts, WHITE, WHITE, WHITE, c.angle, WHITE, nullptr);
    const std::vector<RenderCmd> cmds = commands();
    ASSERT_EQ(cmds.size(), 3u);
    EXPECT_NEAR(at<float>(cmds[0].bytes, 52), c.stored, 1e-3) << c.angle;
    // The angle is the last field here: byte 68 of a 72-byte command, and byte 116 of the 120-byte
    // quad below.
    EXPECT_NEAR(at<float>(cmds[1].bytes, 68), c.stored, 1e-3) << c.angle;
    EXPECT_NEAR(at<float>(cmds[2].bytes, 116), c.stored, 1e-3) << c.angle;
  }
}

TEST_F(TwoDCommands, PicturesAndQuadsKeepTheirLayouts) {
  // Each channel is clamped and then rounded to a byte: 0.5 * 255 = 127.5 gives 128, and 2.0 gives
  // 255.
  const float color[4] = {1.0f, 0.5f, 0.0f, 2.0f};
  R_AddCmdDrawStretchPic(10, 20, 30, 40, 0.1f, 0.2f, 0.3f, 0.4f, color, g_default.get());
  const float rect2[4] = {5, 6, 7, 8};
  R_AddCmdDrawStretchPicRotateST(1, 2, 3, 4, 0, 0, 1, 1, rect2, 90, nullptr, g_default.get());
  const float verts[4][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
  const float rect[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  R_AddCmdDrawQuadSTRotate(verts, WHITE, WHITE, rect, 0, WHITE, nullptr);
  const std::vector<RenderCmd> c = commands();
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0].size, 56);
  EXPECT_EQ(at<const Material*>(c[0].bytes, 8), g_default.get());
  EXPECT_EQ(at<float>(c[0].bytes, 16), 10.0f);
  // The material at 8 is followed by eight floats from 16 to 47: position, size, then the texture
  // corners. Checking the first and the last of them would show a shift in between.
  EXPECT_EQ(at<float>(c[0].bytes, 44), 0.4f);
  EXPECT_EQ((std::array<uint8_t, 4>{c[0].bytes[48], c[0].bytes[49], c[0].bytes[50], c[0].bytes[51]}),
            (std::array<uint8_t, 4>{255, 128, 0, 255}));
  EXPECT_EQ(c[1].size, 72);
  // The second rectangle takes bytes 48 to 63, which puts the packed colour at 64 and the angle at
  // 68.
  EXPECT_EQ(at<float>(c[1].bytes, 48), 5.0f);
  EXPECT_EQ(at<uint32_t>(c[1].bytes, 64), 0xFFFFFFFFu) << "no colour is opaque white";
  EXPECT_EQ(at<float>(c[1].bytes, 68), 90.0f);
  // The rotating quad's texture rectangle is stored left, right, top, bottom.
  EXPECT_EQ(c[2].size, 120);
  EXPECT_EQ(at<float>(c[2].bytes, 96), 0.1f);
  EXPECT_EQ(at<float>(c[2].bytes, 100), 0.3f);
  EXPECT_EQ(at<float>(c[2].bytes, 104), 0.2f);
  EXPECT_EQ(at<float>(c[2].bytes, 108), 0.4f);
}

TEST_F(TwoDCommands, FoggedAndFlaggedMaterialsDrawAsTheDefault) {
  // One material is refused for its fog technique alone and another for its flag 0x10 alone, so
  // each condition is tested without the other.
  const FakeMaterial plain(0, false), fogged(0, true), flagged(0x10, false);
  struct Case {
    const Material* given;
    const Material* stored;
  };
  for (const Case c : {Case{plain.get(), plain.get()}, Case{fogged.get(), g_default.get()},
                       Case{flagged.get(), g_default.get()}, Case{g_default.get(), g_default.get()},
                       Case{nullptr, g_default.get()}}) {
    list->used = 0;
    R_AddCmdDrawStretchPic(0, 0, 1, 1, 0, 0, 1, 1, WHITE, c.given);
    ASSERT_NE(list->lastCmd, nullptr);
    EXPECT_EQ(at<const Material*>(list->lastCmd, 8), c.stored);
  }
}

TEST_F(TwoDCommands, BatchesOfTheSameKeysMergeUntilTheSizeFieldWouldWrap) {
  // The pattern repeats every 256 bytes, or 8 records. The five records compared below lie within
  // one repeat, so a swapped or doubled record would be noticed.
  std::vector<uint8_t> records(2000 * 32);
  for (size_t i = 0; i < records.size(); ++i) records[i] = uint8_t(i);
  R_AddCmdDrawQuadBatch(3, 7, 1, records.data());
  // 96 bytes is three records, so this batch continues where the first stopped and the merged data
  // must equal the source's first five records.
  R_AddCmdDrawQuadBatch(2, 7, 1, records.data() + 96);
  R_AddCmdDrawQuadBatchKey2(1, 7, records.data());  // other keys: a new batch
  std::vector<RenderCmd> c = commands();
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].size, 8 + 5 * 32);
  EXPECT_EQ(at<uint16_t>(c[0].bytes, 4), 5);
  EXPECT_EQ(std::memcmp(c[0].bytes + 8, records.data(), 5 * 32), 0) << "records appended in order";
  EXPECT_EQ(c[1].bytes[7], 2);

  // 2000 + 50 quads would reach 0x10000 bytes: a second command.
  list->used = 0;
  // 2000 quads take 8 + 64000 = 64008 bytes and 50 more would add 1600, giving 65608, beyond the
  // 16-bit limit of 65535. The whole second batch moves to a new command; it is not divided
  // between the two.
  R_AddCmdDrawQuadBatch(2000, 7, 1, records.data());
  R_AddCmdDrawQuadBatch(50, 7, 1, records.data());
  c = commands();
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(at<uint16_t>(c[0].bytes, 4), 2000);
  EXPECT_EQ(c[0].size, 8 + 2000 * 32);
  EXPECT_EQ(at<uint16_t>(c[1].bytes, 4), 50);
}

TEST_F(TwoDCommands, ARefusedMergeKeepsTheBatchItWouldHaveGrown) {
  std::vector<uint8_t> records(64 * 32, 0xAB);
  // The room is 2104 bytes. The 64 quads take 2056 and leave 48, the first merge takes 32 and
  // leaves 16, and the second merge needs 32. A new batch of 8 + 32 bytes would not fit either.
  leaveDrawingRoom(8 + 64 * 32 + 32 + 16);
  R_AddCmdDrawQuadBatch(64, 1, 1, records.data());
  const uint32_t used = list->used;
  R_AddCmdDrawQuadBatch(1, 1, 1, records.data());  // fits
  R_AddCmdDrawQuadBatch(1, 1, 1, records.data());  // does not
  EXPECT_EQ(list->used, used + 32);
  const std::vector<RenderCmd> c = commands();
  ASSERT_FALSE(c.empty());
  // The refused quad must change neither the count nor the size of the batch, or the walk would
  // run past the bytes in use. The batch is the last command because the filler lies before it.
  EXPECT_EQ(at<uint16_t>(c.back().bytes, 4), 65);
  EXPECT_EQ(c.back().size, 8 + 65 * 32);
}

TEST_F(TwoDCommands, TextRecordsTakeTheirSizeAndFlags) {
  const Font* font = R_RegisterFont("fonts/none", 0);
  struct Case {
    const char* text;
    int32_t cursor;
    int32_t style;
    uint16_t size;  // 0: nothing written
    uint32_t flags;
  };
  // The size is 172 bytes plus the text and its terminator, rounded up to 4: "abc" gives 176
  // exactly, while "abcd" gives 177 and so 180. Empty text is written only when there is a cursor
  // to draw. Style bits add up: 2 gives 0x4, and 6 gives 0xC, which contains it.
  const Case cases[] = {
      {"", -1, 0, 0, 0},           {"", 0, 0, 176, 0x2},          {"a", -1, 0, 176, 0},
      {"abcd", -1, 0, 180, 0},     {"abc", -1, 2, 176, 0x4},      {"abc", -1, 6, 176, 0xC},
      {"abc", -1, 8, 176, 0x400},  {"abc", -1, 24, 176, 0xC00},   {"abc", -1, 0x180, 176, 0x10001},
  };
  for (const Case& c : cases) {
    list->used = 0;
    // Clearing lastCmd as well keeps a command from the previous case from being taken for the
    // latest one after the rewind.
    list->lastCmd = nullptr;
    R_AddCmdDrawText(c.text, 0, font, 1, 2, 1, 1, 0, WHITE, c.style, c.cursor, '_');
    const std::vector<RenderCmd> cmds = commands();
    if (!c.size) {
      EXPECT_TRUE(cmds.empty()) << c.text;
      continue;
    }
    ASSERT_EQ(cmds.size(), 1u) << c.text;
    EXPECT_EQ(cmds[0].size, c.size) << c.text;
    EXPECT_EQ(at<uint32_t>(cmds[0].bytes, 52), c.flags) << c.text << " " << c.style;
    // A character limit of 0 is stored as the largest signed 32-bit value, so readers need no
    // special case for zero.
    EXPECT_EQ(at<uint32_t>(cmds[0].bytes, 48), 0x7FFFFFFFu);
    RTextCmd t;
    ASSERT_TRUE(R_DecodeTextCmd(cmds[0], &t));
    EXPECT_EQ(t.text, c.text);
    EXPECT_EQ(t.font, font);
  }
}

TEST_F(TwoDCommands, AnOverlongTextIsCutAtACharacterBoundary) {
  // 35,000 two-byte characters: 70,000 bytes, more than the size field holds.
  std::string text;
  for (int i = 0; i < 35000; ++i) text += "\xC3\xA9";
  R_AddCmdDrawText(text.c_str(), 0, nullptr, 0, 0, 1, 1, 0, WHITE, 0);
  // Written only to prove that the text command's size is right: with a wrapped size the walk
  // would not arrive at this picture.
  R_AddCmdDrawStretchPic(0, 0, 1, 1, 0, 0, 1, 1, WHITE, nullptr);
  const std::vector<RenderCmd> c = commands();
  ASSERT_EQ(c.size(), 2u) << "the list after the text is intact";
  RTextCmd t;
  ASSERT_TRUE(R_DecodeTextCmd(c[0], &t));
  EXPECT_LE(t.text.size(), RC_DRAW_TEXT_MAX_LENGTH);
  // Together with the line above, this allows the maximum or one byte less, so the cut drops no
  // more than the broken character requires.
  EXPECT_GT(t.text.size(), RC_DRAW_TEXT_MAX_LENGTH - 2);
  EXPECT_EQ(t.text.size() % 2, 0u) << "no character is cut in two";
  EXPECT_EQ(c[0].size, (172 + t.text.size() + 1 + 3) & ~size_t(3));
  EXPECT_EQ(c[1].type, RC_STRETCH_PIC);
}

TEST_F(TwoDCommands, TextEffectsAddTheirFieldsAndAFoggedEffectMaterialRefusesTheText) {
  const FakeMaterial fx(0, false), fxGlow(0, false), fogged(0, true);
  const float glow[4] = {1.0f, 0.5f, 0.0f, 0.5f};
  const float color[4] = {1, 1, 1, 0.5f};
  R_AddCmdDrawTextWithEffects("hi", 0, nullptr, 0, 0, 1, 1, 0, color, 0, glow, fx.get(), fxGlow.get(), 100, 50, 6000,
                              700);
  // A fogged effect material is not replaced by the default as a picture's material is; the whole
  // text is dropped, which is why three calls leave two commands.
  R_AddCmdDrawTextWithEffects("no", 0, nullptr, 0, 0, 1, 1, 0, color, 0, glow, fogged.get(), fxGlow.get(), 100, 50,
                              6000, 700);
  // With zero glow alpha and no glow material, neither effect flag is set, but the text is still
  // written as plain text.
  const float noGlow[4] = {1, 1, 1, 0};
  R_AddCmdDrawTextWithEffects("plain", 0, nullptr, 0, 0, 1, 1, 0, color, 0, noGlow, fx.get(), nullptr, 100, 50, 0, 0);
  const std::vector<RenderCmd> c = commands();
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(at<uint32_t>(c[0].bytes, 52), TEXT_RENDERFLAG_GLOW | TEXT_RENDERFLAG_FX);
  EXPECT_EQ((std::array<uint8_t, 4>{c[0].bytes[64], c[0].bytes[65], c[0].bytes[66], c[0].bytes[67]}),
            (std::array<uint8_t, 4>{26, 13, 0, 64}));
  EXPECT_EQ(at<uint32_t>(c[0].bytes, 68), 100u);
  EXPECT_EQ(at<uint32_t>(c[0].bytes, 80), 700u);
  EXPECT_EQ(at<const Material*>(c[0].bytes, 88), fx.get());
  EXPECT_EQ(at<const Material*>(c[0].bytes, 96), fxGlow.get());
  EXPECT_EQ(at<uint32_t>(c[1].bytes, 52), 0u);
}

TEST_F(TwoDCommands, ConsoleTextIsCopiedAcrossTheRingsEnd) {
  char ring[16];
  std::memset(ring, '.', sizeof(ring));
  std::memcpy(ring, "world!", 6);
  std::memcpy(ring + 12, "hell", 4);
  // Ten characters from index 12: "hell" from 12 to 15, then "world!" from 0 to 5. The dots
  // between them would show up in the result if the copy ran on at the wrong place.
  R_AddCmdDrawConsoleText(ring, 16, 12, 10, nullptr, 0, 0, 1, 1, WHITE, 0);
  R_AddCmdDrawConsoleText(ring, 15, 0, 4, nullptr, 0, 0, 1, 1, WHITE, 0);  // not a power of two
  const std::vector<RenderCmd> c = commands();
  ASSERT_EQ(c.size(), 1u);
  RTextCmd t;
  ASSERT_TRUE(R_DecodeTextCmd(c[0], &t));
  EXPECT_EQ(t.text, "hellworld!");
  EXPECT_EQ(t.maxChars, 0x7FFFFFFF);
  EXPECT_EQ(t.rotation, 0.0f);
}

TEST_F(TwoDCommands, StateCommandsKeepTheirLayouts) {
  R_AddSetScissorCmd(1, 2, 300, 400);
  R_AddSetPass2CmdPostBlur();
  R_AddSetCodeConstantCmd(9, 1, 2, 3, 4);
  const float rect[4] = {0, 0, 640, 480};
  // Seven calls are made but six commands are expected, because this one writes nothing; the
  // indexes below skip it.
  R_AddClientViewPassCmd(0, rect, 0);  // no pass: nothing
  R_AddClientViewPassCmd(2, rect, 1);
  R_AddClientViewFactorsCmd(0.5f, 2.0f, rect);
  uint8_t lighting[R_HUD_LIGHTING_RECORD_SIZE];
  for (size_t i = 0; i < sizeof(lighting); ++i) lighting[i] = uint8_t(i);
  R_AddHudLightingCmd(lighting);
  const std::vector<RenderCmd> c = commands();
  ASSERT_EQ(c.size(), 6u);
  EXPECT_EQ(c[0].size, 12);
  EXPECT_EQ(at<uint16_t>(c[0].bytes, 8), 300);
  EXPECT_EQ(c[1].type, RC_SET_PASS);
  EXPECT_EQ(c[1].group, RC_CATEGORY_POST_BLUR);
  EXPECT_EQ(at<uint32_t>(c[1].bytes, 4), 2u);
  EXPECT_EQ(at<uint32_t>(c[2].bytes, 20), 4u);
  EXPECT_EQ(c[3].size, 28);
  EXPECT_EQ(at<int32_t>(c[3].bytes, 4), 2);
  // The header, the pass number and the four rectangle floats fill bytes 0 to 23, so the last
  // argument is at 24 and the size is 28.
  EXPECT_EQ(at<uint32_t>(c[3].bytes, 24), 1u);
  EXPECT_EQ(at<float>(c[4].bytes, 12), 2.0f);
  EXPECT_EQ(c[5].size, 136);
  EXPECT_EQ(std::memcmp(c[5].bytes + 4, lighting, sizeof(lighting)), 0);
}

TEST(TwoDFrame, AFrameRefreshesOnTheStartUpMarkOnceTheDatabaseIsReadyOrOnTheWorldMark) {
  struct Case {
    bool startup, world, hold, databaseReady;
    bool refreshes;
  };
  // The hold overrides both marks, even with the database ready. The fourth row shows that the
  // world mark does not wait for the database, unlike the start-up mark in the second.
  const Case cases[] = {
      {true, false, false, true, true},   {true, false, false, false, false}, {true, true, true, true, false},
      {false, true, false, false, true},  {false, false, false, true, false},
  };
  for (const Case& c : cases) {
    R_SetStartupRefreshMark(c.startup);
    R_SetWorldRefreshMark(c.world);
    R_SetRefreshHold(c.hold);
    if (c.databaseReady)
      Sys_DatabaseCompleted(false);
    else
      Sys_ClearDatabaseDone();
    const uint32_t before = R_GetRefreshCount();
    const int32_t index = R_Get2DBufferIndex();
    // Pushed before the frame begins, so that the check after the frame's end shows the stack
    // being emptied without a pop.
    R_PushCmdCategory(2);
    R_BeginFrame();
    EXPECT_EQ(R_GetRefreshCount() - before, c.refreshes ? 1u : 0u) << c.startup << c.world << c.hold;
    // Each frame start switches between two buffers, whether or not it refreshes.
    EXPECT_EQ(R_Get2DBufferIndex(), index ^ 1);
    EXPECT_EQ(R_Get2DScale(), 1.0f);
    R_AddCmdDrawStretchPic(0, 0, 1, 1, 0, 0, 1, 1, nullptr, nullptr);
    // The frame's end closes the list and clears the 2D state.
    R_EndFrameCommands();
    EXPECT_EQ(R_CmdCategoryStackTop(), -1);
    EXPECT_EQ(R_GetCmdCategoryRecord(2)->commands, 0u);
    // The closed list can still be read here; it is fetched before the frame data is ended.
    const GfxCmdList* l = R_GetCommandList();
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->lastCmd[2], RC_END_OF_LIST);
    R_EndFrameData();
    if (c.refreshes) {
      // The refresh took both marks.
      R_SetRefreshHold(false);
      // A second frame without new marks must leave the count at one, or the refresh would repeat
      // every frame.
      R_BeginFrame();
      EXPECT_EQ(R_GetRefreshCount() - before, 1u);
      R_EndFrameCommands();
      R_EndFrameData();
    }
  }
  // These settings are global and outlast the test, so it leaves the hold off and the database
  // done.
  R_SetRefreshHold(false);
  Sys_DatabaseCompleted(false);
}

// The HUD's frame-time graph samples each frame record's start, except a
// start made while the record being built already holds a scene view (the
// same frame begun again).
TEST(TwoDFrame, TheFrameTimeSampleIsTakenAtAStartWithNoSceneViewPending) {
  // Static, because the hook is a plain function pointer: a lambda with captures could not be
  // converted to one, and a static needs no capture.
  static int32_t samples;
  samples = 0;
  RClientGameHooks hooks{};
  hooks.recordFrameTime = [] { ++samples; };
  R_SetClientGameHooks(&hooks);
  struct Case {
    const char* what;
    int32_t viewsBeforeRestart;  // -1: the frame is issued, no second start
    int32_t samples;
  };
  // Each row counts the samples of both starts: with no view pending the second start samples
  // again and gives 2, while one or two pending views suppress it and leave 1.
  const Case cases[] = {
      {"a frame start", -1, 1},
      {"begun again before any view", 0, 2},
      {"begun again with a view pending", 1, 1},
      {"begun again with two views pending", 2, 1},
  };
  for (const Case& c : cases) {
    samples = 0;
    R_BeginFrameData();
    if (c.viewsBeforeRestart >= 0) {
      for (int32_t v = 0; v < c.viewsBeforeRestart; ++v) {
        int32_t index = -1;
        R_AllocViewIndex(&index);
        // Indexes counting up from 0 show that the new record really began without views.
        EXPECT_EQ(index, v) << c.what;
      }
      R_BeginFrameData();
    }
    EXPECT_EQ(samples, c.samples) << c.what;
    R_EndFrameCommands();
    R_EndFrameData();
  }
  // Without the client game's row the frame starts all the same.
  R_SetClientGameHooks(nullptr);
  samples = 0;
  R_BeginFrameData();
  R_EndFrameCommands();
  R_EndFrameData();
  EXPECT_EQ(samples, 0);
}

// Changed materials are sorted at the next frame start, before anything of
// the frame is drawn, once the database is done and start-up lets it.
TEST(TwoDFrame, ChangedMaterialsAreSortedAtTheNextFrameStart) {
  struct Case {
    bool changed, databaseReady, blocked;
    bool sorts;
  };
  const Case cases[] = {{true, true, false, true},
                        {true, false, false, false},
                        {true, true, true, false},
                        {false, true, false, false}};
  for (const Case& c : cases) {
    // Nothing pending from before.
    Sys_DatabaseCompleted(false);
    // With the database done and the block off, this check runs any sort left by the previous row,
    // so each row starts with nothing pending.
    R_SetMaterialSortStartupBlock(false);
    R_CheckMaterialSortAtFrameStart();
    if (c.changed) R_InvalidateMaterialSort();
    R_SetMaterialSortStartupBlock(c.blocked);
    if (!c.databaseReady) Sys_ClearDatabaseDone();
    // The log covers only the frame start, so the sort that may have run while clearing the
    // leftovers is not counted.
    CallLog_Clear();
    CallLog_Enable(true);
    R_BeginFrame();
    CallLog_Enable(false);
    const std::vector<std::string> log = CallLog_Entries();
    EXPECT_EQ(std::count(log.begin(), log.end(), "R_SortMaterials"), c.sorts ? 1 : 0)
        << c.changed << c.databaseReady << c.blocked;
    EXPECT_EQ(R_MaterialSortPending(), c.changed && !c.sorts) << "a held-back sort waits for a later frame";
    R_EndFrameCommands();
    R_EndFrameData();
  }
  R_SetMaterialSortStartupBlock(false);
  Sys_DatabaseCompleted(false);
  R_CheckMaterialSortAtFrameStart();
  CallLog_Clear();
}

TEST(TwoDFrame, TheFirstShadowCastingLightIsTheLowestSetBitFromOne) {
  GfxBackEndData frame{};
  int32_t light = -1;
  EXPECT_FALSE(R_FindFirstShadowCastingLight(&frame, 10, &light));
  EXPECT_EQ(light, 0);
  // Bit b of word w is light 32 * w + b. Bit 0 is set to show that it is skipped and that 7 is
  // found instead.
  frame.shadowCastingLights[0] = 0x1u | (1u << 7);  // light 0 is not a primary light
  frame.shadowCastingLights[1] = 1u << 2;            // light 34
  EXPECT_TRUE(R_FindFirstShadowCastingLight(&frame, 10, &light));
  EXPECT_EQ(light, 7);
  frame.shadowCastingLights[0] = 0;
  EXPECT_FALSE(R_FindFirstShadowCastingLight(&frame, 33, &light)) << "beyond the world's count";
  // The count is inclusive: 34 still reaches light 34, while 33 does not. The output pointer may
  // be null when only the answer is wanted.
  EXPECT_TRUE(R_FindFirstShadowCastingLight(&frame, 34, nullptr));
}

// Holds the arguments of the latest routine call. An empty `routine` means that none has run since
// the last reset.
struct Seen {
  std::string routine;
  int32_t count = 0;
  uint8_t key = 0;
  const void* data = nullptr;
  int32_t last = 0;
  const void* arrays[5] = {};
};
Seen g_seen;
// The entries are matched by position, so their order must follow the struct's. Each one replaces
// the whole of g_seen, which removes values from an earlier call. The arrays entry names its
// pointers by element size in bytes: 16, 12, 4, 8 and 2.
const R2DBackendRoutines ROUTINES{
    [](const void* cmd) { g_seen = Seen{"first", 0, 0, cmd}; },
    [](const void* cmd) { g_seen = Seen{"second", 0, 0, cmd}; },
    [](int32_t n, uint8_t key, const void* records, int32_t last) { g_seen = Seen{"quads", n, key, records, last}; },
    [](int32_t n, uint8_t key, const void* records) { g_seen = Seen{"quads2", n, key, records}; },
    [](const void* p, uint32_t, uint8_t, uint16_t, int32_t n, const void* a16, const void* a12, const void* a4,
       const void* a8, const void* a2) { g_seen = Seen{"arrays", n, 0, p, 0, {a16, a12, a4, a8, a2}}; },
};

TEST(TwoDBackend, HandlersOf24To26CallTheirRoutinesAndAdvance) {
  R_Set2DBackendRoutines(&ROUTINES);
  // 32 bytes of header and room for three elements of each array: 16 + 12 + 4 + 8 + 2 = 42 bytes
  // per element, 158 in all. The buffer is reused, so fields set for one command remain for the
  // next.
  alignas(8) uint8_t cmd[32 + 3 * 42] = {};
  const auto run = [&](bool (*handler)(const uint8_t**), uint16_t size) {
    std::memcpy(cmd, &size, 2);
    const uint8_t* cursor = cmd;
    const bool ran = handler(&cursor);
    // A handler that refuses must leave the cursor where it was, and one that runs moves it by the
    // size stored in the header.
    EXPECT_EQ(cursor, ran ? cmd + size : cmd);
    return ran;
  };
  cmd[7] = 2;
  EXPECT_TRUE(run(RB_ExecuteBackendCallCmd, 12));
  EXPECT_EQ(g_seen.routine, "second");
  cmd[7] = 0;
  EXPECT_TRUE(run(RB_ExecuteBackendCallCmd, 12));
  EXPECT_EQ(g_seen.routine, "first");

  const int16_t quads = 3;
  std::memcpy(cmd + 4, &quads, 2);
  cmd[6] = 9;
  EXPECT_TRUE(run(RB_ExecuteQuadBatchCmd, 8 + 3 * 32));
  EXPECT_EQ(g_seen.routine, "quads");
  EXPECT_EQ(g_seen.count, 3);
  EXPECT_EQ(g_seen.key, 9);
  EXPECT_EQ(g_seen.data, cmd + 8);
  EXPECT_EQ(g_seen.last, 1);
  // Byte 7 selects the routine here as well: 0 went to the first quad routine and 2 goes to the
  // second.
  cmd[7] = 2;
  EXPECT_TRUE(run(RB_ExecuteQuadBatchCmd, 8 + 3 * 32));
  EXPECT_EQ(g_seen.routine, "quads2");
  g_seen = Seen{};
  // Three records need 8 + 96 = 104 bytes, but the header now says 72. The routine must not be
  // called, as it would read past the command.
  EXPECT_FALSE(run(RB_ExecuteQuadBatchCmd, 8 + 2 * 32)) << "a count the command does not hold";
  EXPECT_EQ(g_seen.routine, "");

  const int16_t n = 3;
  std::memcpy(cmd + 24, &n, 2);
  EXPECT_TRUE(run(RB_ExecuteBackendArraysCmd, sizeof(cmd)));
  EXPECT_EQ(g_seen.routine, "arrays");
  // The arrays follow each other without padding from byte 32, each three elements long: 48, 36,
  // 12, 24 and finally 6 bytes, ending exactly at 158.
  EXPECT_EQ(g_seen.arrays[0], cmd + 32);
  EXPECT_EQ(g_seen.arrays[1], cmd + 32 + 48);
  EXPECT_EQ(g_seen.arrays[2], cmd + 32 + 48 + 36);
  EXPECT_EQ(g_seen.arrays[3], cmd + 32 + 48 + 36 + 12);
  EXPECT_EQ(g_seen.arrays[4], cmd + 32 + 48 + 36 + 12 + 24);
  // At 154 bytes the last array no longer fits, so the command is refused.
  EXPECT_FALSE(run(RB_ExecuteBackendArraysCmd, sizeof(cmd) - 4));
  R_Set2DBackendRoutines(nullptr);
}

}  // namespace
