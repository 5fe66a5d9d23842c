// The co-op user-command coding: the time step's two forms, the cost of an
// unchanged command, each field alone, the four float codes with the
// writer keeping what the reader rebuilds, random command sequences read
// back bit for bit, and the error of a stream cut before a float code.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/bgame/usercmd_builder.h"
#include "support/expect_error.h"
#include "platform/win/sys_threads.h"
#include "server/sv_coop_usercmd.h"

namespace {

// Checks that a co-op user command coded as a difference from the one before it reads back
// identical, and how many bytes it takes. The round-trip tests change a copy of a previous
// command, write it into a Stream, then rewind the same buffer with reader() and decode it against
// the same previous command. Writing has to be finished before reader() is called, since both
// directions share one MsgBuffer. The buffer works on the array beside it, so a Stream must not be
// copied or moved.
struct Stream {
  uint8_t data[4096];
  MsgBuffer msg;
  Stream() { MSG_Init(&msg, data, sizeof(data)); }
  // Rewinds for reading what was written.
  MsgBuffer* reader() {
    MSG_BeginReading(&msg);
    return &msg;
  }
};

// A previous command with non-zero angles, movement, buttons and weapon, so that a reader which
// starts from zero instead of from the previous values is caught.
UserCmd base() {
  return UserCmdBuilder().time(1000).angles(10.0f, 90.0f).move(40, -20).buttons(0x101).weapon(0x12345).build();
}

bool sameBits(const UserCmd& a, const UserCmd& b) { return std::memcmp(&a, &b, sizeof(UserCmd)) == 0; }

TEST(CoopUsercmd, TheTimeStepTravelsAsAByteUpTo255Ms) {
  struct Case {
    int32_t step;
    int32_t bytes;  // the bit byte and the time
  };
  // The size is one bit byte plus the time: steps 0 to 255 add one byte and make 2, while 256 no
  // longer fits and adds four, making 5. A step of -1 is outside that range, so it takes the long
  // form too.
  const Case cases[] = {{0, 2}, {1, 2}, {255, 2}, {256, 5}, {-1, 5}, {100000, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    const UserCmd prev = base();
    UserCmd cmd = prev;
    cmd.serverTime = prev.serverTime + c.step;
    Stream s;
    MSG_WriteCoopUsercmd(&s.msg, &prev, &cmd);
    EXPECT_EQ(s.msg.overflowed, 0);
    EXPECT_EQ(s.msg.curSize, c.bytes);
    EXPECT_EQ(s.msg.bit, 2) << "the time form's bit and the change bit, in one bit byte";
    UserCmd out{};
    MSG_ReadCoopUsercmd(s.reader(), &prev, &out);
    EXPECT_EQ(s.msg.overflowed, 0);
    EXPECT_TRUE(sameBits(out, cmd));
  }
}

TEST(CoopUsercmd, EachFieldAloneReadsBackAndSignedFieldsStaySigned) {
  struct Case {
    const char* field;
    std::function<void(UserCmd*)> change;
  };
  const Case cases[] = {
      {"pitch", [](UserCmd* c) { c->angles[0] = 0xFFFF; }},
      {"yaw", [](UserCmd* c) { c->angles[1] = 1; }},
      {"roll", [](UserCmd* c) { c->angles[2] = 0x8000; }},
      {"forward", [](UserCmd* c) { c->forwardMove = -127; }},
      {"right", [](UserCmd* c) { c->rightMove = 127; }},
      {"double tap", [](UserCmd* c) { c->doubleTap = 4; }},
      {"fire value", [](UserCmd* c) { c->fireValue = 127; }},
      {"ads value", [](UserCmd* c) { c->adsValue = 1; }},
      {"pitch stick", [](UserCmd* c) { c->pitchMove = -127; }},
      {"yaw stick", [](UserCmd* c) { c->yawMove = 1; }},
      {"client game float", [](UserCmd* c) { c->clientGameValues.values[2] = 300.0f; }},
      {"buttons", [](UserCmd* c) { c->buttons = (1u << COOP_CMD_BUTTON_BITS) - 1; }},
      {"weapon", [](UserCmd* c) { c->weapon = (1u << COOP_CMD_WEAPON_BITS) - 1; }},
      {"offhand", [](UserCmd* c) { c->offhand = 7; }},
      {"melee target", [](UserCmd* c) { c->aimTarget = 17; }},
      {"melee distance", [](UserCmd* c) { c->meleeDistance = 255; }},
      {"steer pitch", [](UserCmd* c) { c->remotePitch = -128; }},
      {"steer yaw", [](UserCmd* c) { c->remoteYaw = -1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    const UserCmd prev = base();
    UserCmd cmd = prev;
    cmd.serverTime += 50;
    c.change(&cmd);
    Stream s;
    MSG_WriteCoopUsercmd(&s.msg, &prev, &cmd);
    UserCmd out{};
    MSG_ReadCoopUsercmd(s.reader(), &prev, &out);
    EXPECT_EQ(s.msg.overflowed, 0);
    EXPECT_TRUE(sameBits(out, cmd));
    // With a step of 50 an unchanged command takes exactly 2 bytes, so a larger size shows that
    // the field itself was sent.
    EXPECT_GT(s.msg.curSize, 2);
  }
  // The client's default target survives the 12 bits.
  const UserCmd zero{};
  UserCmd cmd = UserCmdBuilder().time(5).build();
  // Pins the builder's default first, so that a change of it fails here and is not mistaken for a
  // coding error below.
  ASSERT_EQ(cmd.aimTarget, ENTITYNUM_NONE);
  Stream s;
  MSG_WriteCoopUsercmd(&s.msg, &zero, &cmd);
  UserCmd out{};
  MSG_ReadCoopUsercmd(s.reader(), &zero, &out);
  EXPECT_EQ(out.aimTarget, ENTITYNUM_NONE);
}

// A small change is cut to whole steps, so the value kept can differ from the one asked for. For
// 0.5, 0.5 * 127 = 63.5 is cut to 63 and both sides keep 10 + 63/127, about 10.496. A change of
// 0.005 is less than one step of 1/127, about 0.0079, so code 0 leaves the old value.
TEST(CoopUsercmd, FloatCodesAndTheValueBothSidesKeep) {
  constexpr float P = 10.0f;
  struct Case {
    float change;
    int32_t code;
    float rebuilt;  // what both sides keep
  };
  const Case cases[] = {
      {0.005f, 0, P},
      {1.0f / 127.0f, 1, P + static_cast<float>(static_cast<int32_t>((1.0f / 127.0f) * 127.0f)) / 127.0f},
      {0.5f, 1, P + 63.0f / 127.0f},
      {-0.5f, 1, P - 63.0f / 127.0f},
      {1.0f, 1, P + 127.0f / 127.0f},
      {1.5f, 2, P + 191.0f / COOP_FLOAT_SHORT_SCALE},
      {-256.0f, 2, P + static_cast<float>(static_cast<int16_t>(-256.0f * COOP_FLOAT_SHORT_SCALE)) / COOP_FLOAT_SHORT_SCALE},
      {300.0f, 3, P + 300.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    Stream s;
    const float written = MSG_WriteCoopFloat(&s.msg, P, P + c.change);
    EXPECT_EQ(s.msg.data[0] & 3, c.code);
    // The writer returns the rebuilt value, not the one passed in. The next difference must start
    // from it, or the two sides would drift apart by what the rounding loses.
    EXPECT_EQ(written, c.rebuilt);
    const float read = MSG_ReadCoopFloat(s.reader(), P);
    EXPECT_EQ(s.msg.overflowed, 0);
    EXPECT_EQ(std::memcmp(&read, &written, sizeof(float)), 0);
  }
}

// Random commands: mostly time steps, some fields changed, every value
// within its width.
UserCmd randomNext(std::mt19937* rng, const UserCmd& prev) {
  std::uniform_int_distribution<int32_t> pick(0, 99);
  // Keeps the low n bits of a draw, so bits(8) gives 0 to 255. A width of 32 is handled apart
  // because shifting a 32-bit value by 32 is undefined.
  auto bits = [rng](int32_t n) { return static_cast<uint32_t>((*rng)()) & ((n == 32) ? ~0u : ((1u << n) - 1u)); };
  UserCmd c = prev;
  const int32_t r = pick(*rng);
  // Draws 0 to 79 advance the time by 0 to 255, the range of the short form; the other 20 in 100
  // set an arbitrary 32-bit time, which may also lie before the previous one.
  c.serverTime = r < 80 ? prev.serverTime + static_cast<int32_t>(bits(8)) : static_cast<int32_t>(bits(32));
  if (pick(*rng) < 50) {
    for (int32_t i = 0; i < 3; ++i)
      if (pick(*rng) < 30) c.angles[i] = static_cast<int32_t>(bits(COOP_CMD_ANGLE_BITS));
    if (pick(*rng) < 30) c.forwardMove = static_cast<int8_t>(bits(8));
    if (pick(*rng) < 30) c.rightMove = static_cast<int8_t>(bits(8));
    if (pick(*rng) < 10) c.doubleTap = static_cast<uint8_t>(bits(COOP_CMD_DOUBLE_TAP_BITS));
    if (pick(*rng) < 10) c.fireValue = static_cast<int8_t>(bits(COOP_CMD_UP_DOWN_BITS));
    if (pick(*rng) < 10) c.adsValue = static_cast<int8_t>(bits(COOP_CMD_UP_DOWN_BITS));
    if (pick(*rng) < 10) c.pitchMove = static_cast<int8_t>(bits(8));
    if (pick(*rng) < 10) c.yawMove = static_cast<int8_t>(bits(8));
    // The writer keeps what the reader rebuilds, whatever the step.
    if (pick(*rng) < 10) c.clientGameValues.values[pick(*rng) % 3] = static_cast<float>(pick(*rng));
    if (pick(*rng) < 30) c.buttons = bits(COOP_CMD_BUTTON_BITS);
    if (pick(*rng) < 10) c.weapon = bits(COOP_CMD_WEAPON_BITS);
    if (pick(*rng) < 10) c.offhand = bits(COOP_CMD_WEAPON_BITS);
    if (pick(*rng) < 10) c.aimTarget = static_cast<uint16_t>(bits(COOP_CMD_MELEE_ENT_BITS));
    if (pick(*rng) < 10) c.meleeDistance = static_cast<uint8_t>(bits(8));
    if (pick(*rng) < 10) c.remotePitch = static_cast<int8_t>(bits(8));
    if (pick(*rng) < 10) c.remoteYaw = static_cast<int8_t>(bits(8));
  }
  return c;
}

TEST(CoopUsercmd, RandomSequencesReadBackBitForBit) {
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    // Frames of up to 32 commands, each frame coded from the last command
    // of the one before, as both machines keep it.
    UserCmd writerLast{};
    UserCmd readerLast{};
    for (int32_t frame = 0; frame < 50; ++frame) {
      const int32_t count = 1 + static_cast<int32_t>(rng() % 32);
      Stream s;
      std::vector<UserCmd> sent;
      UserCmd prev = writerLast;
      for (int32_t i = 0; i < count; ++i) {
        UserCmd cmd = randomNext(&rng, prev);
        MSG_WriteCoopUsercmd(&s.msg, &prev, &cmd);
        // Stored after the write, because the writer can replace client game floats in cmd with
        // their rebuilt values. Those are what the reader returns and what the next command is
        // coded from.
        sent.push_back(cmd);
        prev = cmd;
      }
      writerLast = prev;
      ASSERT_EQ(s.msg.overflowed, 0);
      MsgBuffer* r = s.reader();
      for (int32_t i = 0; i < count; ++i) {
        UserCmd out{};
        MSG_ReadCoopUsercmd(r, &readerLast, &out);
        ASSERT_TRUE(sameBits(out, sent[static_cast<size_t>(i)])) << "frame " << frame << " command " << i;
        // The reader goes on from its own output, not from sent, as a separate machine would. The
        // assert above stops at the first mismatch, since later commands would be decoded from a
        // wrong base.
        readerLast = out;
      }
      ASSERT_EQ(r->overflowed, 0);
      // A reader that leaves bytes behind fails here even if all the values matched.
      ASSERT_EQ(r->readCount, s.msg.curSize);
    }
  }
}

TEST(CoopUsercmd, AStreamCutBeforeAFloatCodeRaisesTheCoopPacketError) {
  // The error path unwinds the main thread to its recovery point, here the
  // test.
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  const UserCmd prev{};
  UserCmd cmd = base();
  cmd.buttons = 0x7FFFFFF;
  Stream whole;
  MSG_WriteCoopUsercmd(&whole.msg, &prev, &cmd);
  int32_t errors = 0;
  // Tries each shorter length, from no bytes at all to one byte less than the whole command.
  for (int32_t length = 0; length < whole.msg.curSize; ++length) {
    SCOPED_TRACE(length);
    uint8_t copy[4096];
    std::memcpy(copy, whole.data, static_cast<size_t>(length));
    MsgBuffer cut;
    MSG_Init(&cut, copy, sizeof(copy));
    cut.curSize = length;
    UserCmd out{};
    bool raised = false;
    try {
      MSG_ReadCoopUsercmd(&cut, &prev, &out);
    } catch (const ComErrorUnwind& e) {
      raised = true;
      EXPECT_EQ(e.code, ERR_DROP);
      EXPECT_STREQ(Com_GetErrorText(), "Invalid co-op packet - undefined number in user command");
      Com_ResetErrorState();
      ++errors;
    }
    // Every cut stream reads past its end; the ones cut before the float
    // codes fail on the first of them.
    EXPECT_TRUE(raised || cut.overflowed);
  }
  // The check in the loop also passes on an overflow alone, so this makes sure that at least one
  // cut raised the error.
  EXPECT_GT(errors, 0);
}

}  // namespace
