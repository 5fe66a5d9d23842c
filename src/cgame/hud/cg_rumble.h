// Controller rumble: the rumbles a level registers (configstrings 2390 to
// 2420) are loaded per local client from their info files "rumble/%s" and
// the graph files those name; plays put a rumble on the player, on another
// entity or at a world point; every frame the running rumbles age, are
// mixed into one speed per motor and handed to the client shell's gamepad.
// Main thread.
#pragma once

#include <cstdint>

struct MemFile;

inline constexpr int32_t CG_RUMBLE_GRAPH_COUNT = 64;
inline constexpr int32_t CG_RUMBLE_GRAPH_KNOTS = 16;
inline constexpr int32_t CG_RUMBLE_NAME_SIZE = 64;
// Rumble k (1..31) is configstring CG_CS_RUMBLES + k; slot 0 stays unused.
inline constexpr int32_t CG_RUMBLE_SLOTS = 32;
inline constexpr int32_t CG_CS_RUMBLES = 2389;
inline constexpr int32_t CG_RUMBLE_RECORDS = 32;
inline constexpr int32_t CG_RUMBLE_HISTORY = 4;

enum CgRumbleSource : int32_t { CG_RUMBLE_SOURCE_NONE = 0, CG_RUMBLE_SOURCE_ENTITY = 1, CG_RUMBLE_SOURCE_POINT = 2 };

struct RumbleGraph {
  char name[CG_RUMBLE_NAME_SIZE];
  float knots[CG_RUMBLE_GRAPH_KNOTS][2];  // x (normalised time), y (intensity)
  uint16_t knotCount;  // 0: the slot is free
};

struct RumbleInfo {
  int32_t configstringIndex;  // 0: not loaded
  float duration;             // ms
  float range;                // world units
  const RumbleGraph* highGraph;
  const RumbleGraph* lowGraph;
  int32_t fadeWithDistance;
  int32_t broadcast;
};

struct ActiveRumble {
  const RumbleInfo* info;  // null: free
  int32_t startTime;       // server time; -1 when free
  uint8_t loop;
  int32_t sourceKind;      // CgRumbleSource
  uint8_t scale;           // 0..255
  uint16_t entityNum;
  // The entity's identity value over the last updates (-1: not active).
  int32_t identity[CG_RUMBLE_HISTORY];
  int32_t identityIndex;
  float point[3];
};

struct CgRumbleBlock {
  RumbleGraph graphs[CG_RUMBLE_GRAPH_COUNT];
  RumbleInfo rumbles[CG_RUMBLE_SLOTS];
  ActiveRumble records[CG_RUMBLE_RECORDS];
  int16_t listenerEntity;
  float listenerOrigin[3];
};

// The gamepad motors of the client shell, per local client's controller:
// the mixed speeds (0..1), both motors stopped at once, and the client
// game's shutdown stop of the local client's rumble. The gamepad code
// installs the row at the client's start-up.
struct CgRumbleShellHooks {
  void (*setLowMotor)(int32_t localClientNum, float speed);
  void (*setHighMotor)(int32_t localClientNum, float speed);
  void (*stopMotors)(int32_t controller);
  void (*stopRumble)(int32_t localClientNum);
};
void CG_SetRumbleShellHooks(const CgRumbleShellHooks* hooks);  // null: none
// The shutdown's stop of the local client's rumble (nothing without the row).
void CG_StopControllerRumble(int32_t localClientNum);

// Told of every request the entity events and weapons hand to
// CG_RumbleOp (tests' seam; null: none).
using CgRumbleOpObserver = void (*)(int32_t localClientNum, int32_t kind, const char* name, int32_t entityNum);
void CG_SetRumbleOpObserver(CgRumbleOpObserver observer);

// The local client's block (null outside the local clients).
CgRumbleBlock* CG_GetRumbleBlock(int32_t localClientNum);

// Clears the block and loads every registered rumble; a malformed file
// raises its error (code 1), a rumble that failed to load
// "couldn't register rumble '%s' -- see console".
void CG_RegisterRumbles(int32_t localClientNum);

// Plays by name (a registered configstring text). A name not registered
// raises "Could not play rumble asset ..."; one registered but not loaded
// the "precacheRumble" message. "Player" is the predicted player state's
// client number. Scale outside 0..1 plays at full scale.
void CG_PlayRumbleOnPlayer(int32_t localClientNum, const char* name);
void CG_PlayRumbleOnPlayerScaled(int32_t localClientNum, const char* name, float scale);
void CG_PlayRumbleOnEntity(int32_t localClientNum, const char* name, int32_t entityNum);
void CG_PlayRumbleAtPoint(int32_t localClientNum, const char* name, const float* point);
void CG_PlayLoopRumbleOnPlayer(int32_t localClientNum, const char* name);
void CG_PlayLoopRumbleOnEntity(int32_t localClientNum, const char* name, int32_t entityNum);
void CG_PlayLoopRumbleAtPoint(int32_t localClientNum, const char* name, const float* point);
// Nothing at all when the name is not registered.
void CG_PlayRumbleOnPlayerIfRegistered(int32_t localClientNum, const char* name);

// Frees the first running entity rumble of that name on the entity.
void CG_StopRumble(int32_t localClientNum, int32_t entityNum, const char* name);
// Frees every record and stops controller 0's motors at once.
void CG_StopAllRumbles(int32_t localClientNum);

// The listener the broadcast rumbles are measured from. The frame's form
// takes the predicted player's entity and the view origin.
void CG_SetRumbleListenerAt(int32_t localClientNum, int32_t entityNum, const float* origin);
void CG_SetRumbleListener(int32_t localClientNum);
// Ages the records (identity history, loop restart, one-shot end) and mixes.
void CG_UpdateRumble(int32_t localClientNum);

// The graph at normalised time t: -1 for fewer than 2 knots or a t past
// the last knot.
float CG_RumbleGraphValue(const RumbleGraph* graph, float t);

// The running rumbles in a save game, both directions by the file's mode
// (through the saved record of cg_hudstate.h, whose load refuses an
// out-of-range count, slot or entity).
void CG_ArchiveRumbles(int32_t localClientNum, MemFile* file);
