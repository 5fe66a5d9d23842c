// Co-op user-command coding: writer and reader of one command, the float
// codes.
#include "server/sv_coop_usercmd.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/error.h"

namespace {

// The values go on the wire as they stand, and two bits hold exactly 0..3. A renumbering or a
// fifth code would have to reach the writer, the reader and the peer's build together.
enum FloatCode : int32_t {
  FLOAT_UNCHANGED = 0,
  FLOAT_BYTE = 1,
  FLOAT_SHORT = 2,
  FLOAT_FULL = 3,
};
constexpr int32_t FLOAT_CODE_BITS = 2;
// Each range times its scale just fills the signed type that carries it: 1.0 * 127 is 127 for an
// int8_t, and 256 * 127.99609 is 32767 for an int16_t. Raising a range without lowering its scale
// would wrap the step and flip its sign.
constexpr float FLOAT_BYTE_RANGE = 1.0f;
constexpr float FLOAT_SHORT_RANGE = 256.0f;
constexpr int32_t TIME_BYTE_MAX = 255;
constexpr int32_t BYTE_BITS = 8;

// The fields after the change bit, in stream order. The client game's five
// words travel as floats, compared by their bits.
bool sameFields(const UserCmd& a, const UserCmd& b) {
  // Every field MSG_WriteCoopUsercmd sends behind the change bit has to be compared here. One left
  // out would be lost whenever it alone changed, because the command would end at the change bit.
  return a.angles[0] == b.angles[0] && a.angles[1] == b.angles[1] && a.angles[2] == b.angles[2] &&
         a.forwardMove == b.forwardMove && a.rightMove == b.rightMove &&
         a.doubleTap == b.doubleTap && a.fireValue == b.fireValue && a.adsValue == b.adsValue &&
         a.pitchMove == b.pitchMove && a.yawMove == b.yawMove &&
         a.buttons == b.buttons && a.weapon == b.weapon && a.offhand == b.offhand &&
         std::memcmp(&a.clientGameValues, &b.clientGameValues, sizeof(a.clientGameValues)) == 0 &&
         a.aimTarget == b.aimTarget && a.meleeDistance == b.meleeDistance &&
         a.remotePitch == b.remotePitch && a.remoteYaw == b.remoteYaw;
}

// The client game's values as the five floats of the stream.
static_assert(sizeof(UserCmdClientGameValues) == COOP_CMD_FLOAT_COUNT * sizeof(float));
// The bytes are copied rather than read through a float pointer, so any bit pattern of the integer
// or float words passes without breaking the aliasing rules. i must lie in 0..4; it is not
// checked.
float floatAt(const UserCmd& c, int32_t i) {
  float f;
  std::memcpy(&f, reinterpret_cast<const unsigned char*>(&c.clientGameValues) + i * sizeof(float), sizeof(f));
  return f;
}
void setFloatAt(UserCmd* c, int32_t i, float f) {
  std::memcpy(reinterpret_cast<unsigned char*>(&c->clientGameValues) + i * sizeof(float), &f, sizeof(f));
}

// Compares the whole words but sends only the low `bits` of the new value. The reader has to call
// readField with the same width at the same point of the stream.
void writeField(MsgBuffer* msg, uint32_t prev, uint32_t value, int32_t bits) {
  if (prev == value) {
    MSG_WriteBit0(msg);
    return;
  }
  MSG_WriteBit1(msg);
  MSG_WriteBits(msg, static_cast<int32_t>(value), bits);
}

// The field's new bits when its flag is set, else prev. Zero-extended: the
// caller's narrowing cast keeps the pattern, so signed bytes come back
// signed.
uint32_t readField(MsgBuffer* msg, uint32_t prev, int32_t bits) {
  // An unchanged field returns prev whole, including bits above the sent width. A flag read past
  // the end is not zero, so such a field counts as changed.
  if (!MSG_ReadBits(msg, 1)) return prev;
  return static_cast<uint32_t>(MSG_ReadBits(msg, bits));
}

// Goes through uint8_t so that -1 becomes 255 and not 0xFFFFFFFF; an 8-bit field then has no bits
// above those sent.
uint32_t u8(int8_t v) { return static_cast<uint8_t>(v); }

}  // namespace

// The change is measured from the value the reader holds, not from the writer's last input, so
// dropped small changes add up until they are sent. From prev 0, an input of 0.005 is dropped and
// 0 returned; a following 0.010 then exceeds 1/127 and goes out as step 1. This works only if the
// caller stores the returned value.
float MSG_WriteCoopFloat(MsgBuffer* msg, float prev, float value) {
  const float delta = value - prev;
  const float size = std::fabs(delta);
  if (size < COOP_FLOAT_MIN_CHANGE) {
    MSG_WriteBits(msg, FLOAT_UNCHANGED, FLOAT_CODE_BITS);
    return prev;
  }
  if (size <= FLOAT_BYTE_RANGE) {
    // The cast truncates toward zero: a change of 0.5 gives 63.5, is sent as 63 and rebuilt as
    // 63/127, about 0.496.
    const int32_t step = static_cast<int32_t>(delta * COOP_FLOAT_BYTE_SCALE);
    MSG_WriteBits(msg, FLOAT_BYTE, FLOAT_CODE_BITS);
    MSG_WriteByte(msg, step);
    // The same casts and division as in MSG_ReadCoopFloat, so both sides get the same rounding. A
    // change to either expression has to be made in both.
    return prev + static_cast<float>(static_cast<int8_t>(step)) / COOP_FLOAT_BYTE_SCALE;
  }
  if (size <= FLOAT_SHORT_RANGE) {
    // A change of 10.3 gives 1318.36, is sent as 1318 and rebuilt as about 10.297.
    const int32_t step = static_cast<int32_t>(delta * COOP_FLOAT_SHORT_SCALE);
    MSG_WriteBits(msg, FLOAT_SHORT, FLOAT_CODE_BITS);
    MSG_WriteShort(msg, step);
    return prev + static_cast<float>(static_cast<int16_t>(step)) / COOP_FLOAT_SHORT_SCALE;
  }
  // Changes over 256 end here, and so do NaN and infinite differences, since every comparison
  // above is false for them. The value travels exactly, so it is returned as it is.
  MSG_WriteBits(msg, FLOAT_FULL, FLOAT_CODE_BITS);
  MSG_WriteFloat(msg, value);
  return value;
}

float MSG_ReadCoopFloat(MsgBuffer* msg, float prev) {
  switch (MSG_ReadBits(msg, FLOAT_CODE_BITS)) {
    case FLOAT_UNCHANGED: return prev;
    // The int8_t cast brings the sign back: a byte of 193 is -63 and gives prev - 63/127.
    case FLOAT_BYTE: return prev + static_cast<float>(static_cast<int8_t>(MSG_ReadByte(msg))) / COOP_FLOAT_BYTE_SCALE;
    case FLOAT_SHORT:
      return prev + static_cast<float>(static_cast<int16_t>(MSG_ReadShort(msg))) / COOP_FLOAT_SHORT_SCALE;
    case FLOAT_FULL: return MSG_ReadFloat(msg);
    default:
      // Only a read past the end gives a code outside 0..3.
      Com_Error(ERR_DROP, "Invalid co-op packet - undefined number in user command");
  }
}

void MSG_WriteCoopUsercmd(MsgBuffer* msg, const UserCmd* prev, UserCmd* cmd) {
  // Unsigned subtraction makes a step back in time a huge number, so one test covers both ends of
  // 0..255. From 1000 to 1050 the step is 50 and fits the byte; from 1000 to 990 it is 4294967286
  // and the full time is sent.
  const uint32_t step = static_cast<uint32_t>(cmd->serverTime) - static_cast<uint32_t>(prev->serverTime);
  if (step <= static_cast<uint32_t>(TIME_BYTE_MAX)) {
    MSG_WriteBit1(msg);
    MSG_WriteByte(msg, static_cast<int32_t>(step));
  } else {
    MSG_WriteBit0(msg);
    MSG_WriteLong(msg, cmd->serverTime);
  }
  // On this early way out the floats already equal prev's bit for bit, so cmd needs no rebuilt
  // values.
  if (sameFields(*prev, *cmd)) {
    MSG_WriteBit0(msg);
    return;
  }
  // From here each integer costs at least its flag and each float its 2-bit code, 27 bits in all
  // even when a single field changed. The order and widths of these calls are the format, and
  // MSG_ReadCoopUsercmd repeats them one by one.
  MSG_WriteBit1(msg);
  for (int32_t i = 0; i < 3; ++i)
    writeField(msg, static_cast<uint32_t>(prev->angles[i]), static_cast<uint32_t>(cmd->angles[i]), COOP_CMD_ANGLE_BITS);
  writeField(msg, u8(prev->forwardMove), u8(cmd->forwardMove), BYTE_BITS);
  writeField(msg, u8(prev->rightMove), u8(cmd->rightMove), BYTE_BITS);
  writeField(msg, prev->doubleTap, cmd->doubleTap, COOP_CMD_DOUBLE_TAP_BITS);
  writeField(msg, u8(prev->fireValue), u8(cmd->fireValue), COOP_CMD_UP_DOWN_BITS);
  writeField(msg, u8(prev->adsValue), u8(cmd->adsValue), COOP_CMD_UP_DOWN_BITS);
  writeField(msg, u8(prev->pitchMove), u8(cmd->pitchMove), BYTE_BITS);
  writeField(msg, u8(prev->yawMove), u8(cmd->yawMove), BYTE_BITS);
  writeField(msg, prev->buttons, cmd->buttons, COOP_CMD_BUTTON_BITS);
  writeField(msg, prev->weapon, cmd->weapon, COOP_CMD_WEAPON_BITS);
  writeField(msg, prev->offhand, cmd->offhand, COOP_CMD_WEAPON_BITS);
  // The writer keeps what the reader will rebuild, so both copies agree.
  for (int32_t i = 0; i < COOP_CMD_FLOAT_COUNT; ++i)
    setFloatAt(cmd, i, MSG_WriteCoopFloat(msg, floatAt(*prev, i), floatAt(*cmd, i)));
  writeField(msg, prev->aimTarget, cmd->aimTarget, COOP_CMD_MELEE_ENT_BITS);
  writeField(msg, prev->meleeDistance, cmd->meleeDistance, BYTE_BITS);
  writeField(msg, u8(prev->remotePitch), u8(cmd->remotePitch), BYTE_BITS);
  writeField(msg, u8(prev->remoteYaw), u8(cmd->remoteYaw), BYTE_BITS);
}

void MSG_ReadCoopUsercmd(MsgBuffer* msg, const UserCmd* prev, UserCmd* out) {
  // Work goes on in a copy, so out may be prev, and out stays untouched when a bad float code
  // raises the error. The copy also carries over from prev the fields that are not sent.
  UserCmd c = *prev;
  if (MSG_ReadBits(msg, 1) == 1)
    c.serverTime = static_cast<int32_t>(static_cast<uint32_t>(prev->serverTime) +
                                        static_cast<uint32_t>(MSG_ReadByte(msg) & 0xFF));
  else
    c.serverTime = MSG_ReadLong(msg);
  if (MSG_ReadBits(msg, 1) != 1) {
    *out = c;
    return;
  }
  // A changed angle comes back zero-extended: -1 is sent as 0xFFFF and read as 65535, the same low
  // 16 bits.
  for (int32_t i = 0; i < 3; ++i)
    c.angles[i] = static_cast<int32_t>(readField(msg, static_cast<uint32_t>(c.angles[i]), COOP_CMD_ANGLE_BITS));
  c.forwardMove = static_cast<int8_t>(readField(msg, u8(c.forwardMove), BYTE_BITS));
  c.rightMove = static_cast<int8_t>(readField(msg, u8(c.rightMove), BYTE_BITS));
  c.doubleTap = static_cast<uint8_t>(readField(msg, c.doubleTap, COOP_CMD_DOUBLE_TAP_BITS));
  c.fireValue = static_cast<int8_t>(readField(msg, u8(c.fireValue), COOP_CMD_UP_DOWN_BITS));
  c.adsValue = static_cast<int8_t>(readField(msg, u8(c.adsValue), COOP_CMD_UP_DOWN_BITS));
  c.pitchMove = static_cast<int8_t>(readField(msg, u8(c.pitchMove), BYTE_BITS));
  c.yawMove = static_cast<int8_t>(readField(msg, u8(c.yawMove), BYTE_BITS));
  c.buttons = readField(msg, c.buttons, COOP_CMD_BUTTON_BITS);
  c.weapon = readField(msg, c.weapon, COOP_CMD_WEAPON_BITS);
  c.offhand = readField(msg, c.offhand, COOP_CMD_WEAPON_BITS);
  // floatAt(c, i) is still prev's value at this point, because c started as a copy of prev and
  // each float is replaced only after it was read.
  for (int32_t i = 0; i < COOP_CMD_FLOAT_COUNT; ++i) setFloatAt(&c, i, MSG_ReadCoopFloat(msg, floatAt(c, i)));
  c.aimTarget = static_cast<uint16_t>(readField(msg, c.aimTarget, COOP_CMD_MELEE_ENT_BITS));
  c.meleeDistance = static_cast<uint8_t>(readField(msg, c.meleeDistance, BYTE_BITS));
  c.remotePitch = static_cast<int8_t>(readField(msg, u8(c.remotePitch), BYTE_BITS));
  c.remoteYaw = static_cast<int8_t>(readField(msg, u8(c.remoteYaw), BYTE_BITS));
  *out = c;
}
