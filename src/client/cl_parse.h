// The local client's side of the local server: its ClientActive record (the
// player-state copy and the ring of user commands), the server message
// reader and the fill of the client game's snapshot captures from what the
// server lists.
#pragma once

#include <cstdint>

#include "bgame/bg_player_state.h"
#include "localchan/lchan.h"

struct EntityState;
struct MsgBuffer;
struct ServerSnapshot;
struct SoundObjectRecord;

// The ring of user commands is the local channel's (localchan/lchan.h).
inline constexpr int32_t CL_CMD_BACKUP = LCHAN_CMD_BACKUP;

// The stance key's bookkeeping: the stance before the press and the
// press's frame time (zeroed with the input buttons too).
struct StanceKeyState {
  int32_t previousStance;
  uint32_t stanceKeyTime;
};

// One local client's input, in the order the client keeps them; zeroed when
// the client state is reset. The server's player state is not held here:
// the server thread hands it over while the main thread builds commands, so
// the input code copies it from the local channel under its lock
// (ClInputPlayerState).
struct ClientActive {
  uint8_t adsToggle;  // the latched aim of the aim keys
  // Mouse movement of this and the previous input frame; the slot in use.
  int32_t mouseDx[2];
  int32_t mouseDy[2];
  int32_t mouseIndex;
  uint8_t stanceKeyPending;
  int32_t stance;  // 0 stand, 1 crouch, 2 prone, 3 crouch from the stance key
  StanceKeyState stanceKey;
  // Set by the client game's setters; read when a command is built.
  uint32_t weapon;
  uint32_t offhand;
  uint8_t clientGameFlag;  // gives button 0x400000
  UserCmdClientGameValues clientGameValues;  // copied into every command
  float mouseSensitivityScale;  // zoom; 0 counts as 1
  float pitchSpeedLimit;  // degrees per second, 0 none
  float yawSpeedLimit;
  uint32_t pendingButtons;  // or-ed into the next command, then cleared
  float viewTargetBlend;
  float viewAngles[3];  // the angles the client aims with (degrees)
  float lastMousePitch;  // the mouse's share of the last command
  float lastMouseYaw;
  float lastMouseSpare;  // cleared with them
  uint32_t forcedCmdPending;
  uint32_t forcedButtons;
  uint32_t forcedWeapon;
  uint32_t forcedOffhand;
  // The co-operative client's records: the next record's packet number,
  // the newest user command counted as sent and the base the next one is
  // coded against (all zero before the first).
  int32_t coopPacketNumber;
  int32_t coopLastSentCmdNumber;
  UserCmd coopBaseCmd;
  // What the last server message said.
  int32_t serverTime;  // of the last snapshot read
  uint32_t snapshotFlags;  // the byte the snapshot carried after the time
  uint32_t snapshotSequence;
  int32_t snapshotsRead;
  bool havePlayerState;  // a snapshot's player state was read (under the command lock)
  float viewAngleBase[3];  // the base of a vehicle's view angles (client game)
};
ClientActive* CL_GetClientActive(int32_t localClientNum);  // null but for 0
// The server time of the last snapshot read, taken under the lock the
// server thread writes it under (any thread).
int32_t CL_GetSnapshotServerTime(int32_t localClientNum);

// The player state the server published in the local channel with the
// snapshot being read becomes the client's (the message's reader), and the
// channel's copy of the local player's state, which the client game reads.
void CL_SetPlayerState(int32_t localClientNum, const PlayerState* ps);
// The client's player state goes to the channel as it stands (the client's
// start-up: the client game copies it from its first capture).
void CL_PublishLocalPlayerState(int32_t localClientNum);
// Copies the local player's state as the client last read it from a
// snapshot, under the channel's lock (any thread); the zero state before
// the first, and for a number without a client.
void CL_CopyPlayerState(int32_t localClientNum, PlayerState* out);
// The input code's view of the local player's state (main thread). A
// command build takes one copy when it starts (ClCommandBuildScope) and
// every step of it reads that copy, so one command is built from one state;
// a step run on its own (a key command) copies the state afresh.
class ClCommandBuildScope {
 public:
  explicit ClCommandBuildScope(int32_t localClientNum);
  ~ClCommandBuildScope();
  ClCommandBuildScope(const ClCommandBuildScope&) = delete;
  ClCommandBuildScope& operator=(const ClCommandBuildScope&) = delete;

 private:
  bool opened_;
};
class ClInputPlayerState {
 public:
  explicit ClInputPlayerState(int32_t localClientNum);
  ClInputPlayerState(const ClInputPlayerState&) = delete;
  ClInputPlayerState& operator=(const ClInputPlayerState&) = delete;
  const PlayerState& get() const { return *ps_; }

 private:
  PlayerState scratch_;
  const PlayerState* ps_;
};
// Stores a new user command in the ring (under the commands' lock).
void CL_QueueUserCmd(int32_t localClientNum, const UserCmd& cmd);

// Reads a server message from its start: snapshot items, then the end
// byte. Any other command raises the recoverable (code 1) "\x1f"
// "CL_ParseServerMessage: Illegible server message %d\n", a read past the
// end "\x1f" "CL_ParseServerMessage: read past end of server message";
// nothing after the fault is read.
void CL_ParseServerMessage(MsgBuffer* msg, uint32_t sequence);
// A server message arrived: its time is kept (CL_GetLastPacketTime), it is
// read, then the server frame is captured for the client game.
void CL_PacketEvent(MsgBuffer* msg, uint32_t sequence);

// Forgets the record (the client's reset and the final shutdown).
void CL_ClearClientActive(int32_t localClientNum);
