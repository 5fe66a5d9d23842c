// The campaign's unlock table ("sp/unlocktable.csv"): which rows were
// unlocked when the level started, the queue of rows unlocked during it (the
// menus show them as new), and the profile bits the same rows decide.
#pragma once

#include <cstdint>

inline constexpr int32_t UNLOCK_TABLE_MAX_ROWS = 3072;
inline constexpr int32_t UNLOCK_QUEUE_SIZE = 16;
inline constexpr const char* UNLOCK_TABLE_NAME = "sp/unlocktable.csv";

// Per local client.
struct ClientUnlockState {
  uint8_t unlockSeen[UNLOCK_TABLE_MAX_ROWS / 8];
  bool unlockTableLoaded;
  bool unlockRecheckPending;
  int32_t newUnlocks[UNLOCK_QUEUE_SIZE];
  int32_t newUnlockCount;
  uint8_t* playerData;
  int32_t localClientNum;
  int32_t controllerIndex;
  bool unlocksEnabled;
};

ClientUnlockState* CL_GetUnlockState(int32_t localClientNum);  // null for other clients
void CL_InitUnlockTable(int32_t localClientNum);
void CL_QueueNewUnlocks(int32_t localClientNum);
void Profile_SyncUnlocks(int32_t controller);
void Profile_SyncTitleUnlocks(int32_t controller);
void Profile_SyncUnlockBits(int32_t controller);

// The profile's byte-set fields, which the client shell above owns.
struct UnlockProfileHooks {
  void (*setBit)(int32_t controller, int32_t bit, const char* fieldName);
  void (*clearBit)(int32_t controller, int32_t bit, const char* fieldName);
  // Size in bytes of a byte-set field (0 when there is none).
  int32_t (*fieldSize)(const char* fieldName);
};
void CG_SetUnlockProfileHooks(const UnlockProfileHooks* hooks);  // null: none
