// Co-op user-command coding: each command a bit-level delta against the one
// sent before it, so that a command that only moved on in time costs two
// bits and one byte. Both machines of a session keep the last command of
// each other's previous input frame (all zero before the first) and code
// the next frame's commands back to back from it.
//
// One command, given the previous command P and the new one C:
//   time:   1 bit 1 and the difference as a byte when C - P lies in 0..255,
//           else 1 bit 0 and C's time as 32 bits;
//   change: 1 bit, 0 when every other field equals P's (the command ends);
//   fields: in the order angles (16 bits each), forward and right move (8),
//           the double-tap direction (3), the two trigger amounts (7 each),
//           the two stick bytes (8 each), buttons (27), weapon and offhand
//           (30 each), the client game's five values as floats, the aim
//           target (12), the melee distance (8) and the two remote-steer
//           bytes (8 each); an integer is a flag
//           bit, and when it is 1 its low bits; a float is a 2-bit code:
//             0 unchanged (|C - P| < 1/127)
//             1 a byte, (C - P) * 127 truncated    (|C - P| <= 1)
//             2 a 16-bit value, (C - P) * 32767/256 (|C - P| <= 256)
//             3 the float itself.
// The writer keeps in C the float the reader rebuilds, so that both copies
// stay equal bit for bit and later deltas start from the same values.
//
// The analog-input byte and the three location-selection bytes are not
// sent.
#pragma once

#include "bgame/bg_player_state.h"
#include "net/net_msg.h"

// Bits sent of the fields the coding narrows.
inline constexpr int32_t COOP_CMD_ANGLE_BITS = 16;
inline constexpr int32_t COOP_CMD_BUTTON_BITS = 27;
inline constexpr int32_t COOP_CMD_WEAPON_BITS = 30;
inline constexpr int32_t COOP_CMD_DOUBLE_TAP_BITS = 3;
inline constexpr int32_t COOP_CMD_UP_DOWN_BITS = 7;
inline constexpr int32_t COOP_CMD_MELEE_ENT_BITS = 12;
inline constexpr int32_t COOP_CMD_FLOAT_COUNT = 5;
static_assert(ENTITYNUM_NONE < (1u << COOP_CMD_MELEE_ENT_BITS), "the client's default target must survive the coding");

// The float codes' steps: a change below the first is dropped; one byte
// carries changes up to 1.0 in steps of 1/127, 16 bits up to 256 in steps
// of 256/32767.
inline constexpr float COOP_FLOAT_BYTE_SCALE = 127.0f;
inline constexpr float COOP_FLOAT_SHORT_SCALE = 127.99609f;
inline constexpr float COOP_FLOAT_MIN_CHANGE = 1.0f / 127.0f;

// Writes one command against prev. The floats of cmd become the values the
// reader rebuilds (this build's record has none). Writes past the buffer's
// capacity set its overflow flag.
void MSG_WriteCoopUsercmd(MsgBuffer* msg, const UserCmd* prev, UserCmd* cmd);
// Reads one command against prev into out (which may be prev). Reads past
// the end set the overflow flag and give -1 or all-one bits; a float code
// read past the end raises Com_Error code 1 "Invalid co-op packet -
// undefined number in user command".
void MSG_ReadCoopUsercmd(MsgBuffer* msg, const UserCmd* prev, UserCmd* out);
// One float against its previous value; returns the value the reader
// rebuilds.
float MSG_WriteCoopFloat(MsgBuffer* msg, float prev, float value);
float MSG_ReadCoopFloat(MsgBuffer* msg, float prev);
