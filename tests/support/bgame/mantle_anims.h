// The player mantle animations for tests, made by our own zone writer: the
// 14 climbs and vaults with root motion keyed along +x and the notetracks
// the mantle reads. A zone holding them is loaded through the engine's own
// zone loader, from memory or from the install folder.
//
// Every climb (the "_up" animations) lasts MANTLE_TEST_UP_MS and rises the
// type's height while moving MANTLE_TEST_CLIMB_RUN forward. Every vault of
// types 0 to 5 lasts MANTLE_TEST_OVER_MS and is one motion: the climb up to
// its "ledge" notetrack (at MANTLE_TEST_LEDGE_TIME), then forward
// MANTLE_TEST_VAULT_RUN and down MANTLE_TEST_VAULT_DROP, most of the way
// forward and a little down by its "falling" notetrack. The vault of type 6
// has no "ledge" notetrack: it plays after the climb and only comes down
// (by its drop, 18 unless a test asks otherwise).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bgame/bg_mantle.h"

class FFZone;

inline constexpr int32_t MANTLE_TEST_UP_MS = 600;
inline constexpr int32_t MANTLE_TEST_OVER_MS = 900;
inline constexpr float MANTLE_TEST_LEDGE_TIME = 18.0f / 27.0f;
inline constexpr float MANTLE_TEST_CLIMB_RUN = 16.0f;
inline constexpr float MANTLE_TEST_VAULT_RUN = 24.0f;
inline constexpr float MANTLE_TEST_VAULT_DROP = 18.0f;
// Notetrack times of the climbs.
inline constexpr float MANTLE_TEST_UP_CONTACT = 1.0f / 3.0f;
inline constexpr float MANTLE_TEST_UP_RETURN_PITCH = 0.5f;
inline constexpr float MANTLE_TEST_UP_BEGIN_FIRING = 2.0f / 3.0f;
inline constexpr float MANTLE_TEST_UP_LAND = 5.0f / 6.0f;
// Notetrack times of the one-motion vaults.
inline constexpr float MANTLE_TEST_OVER_CONTACT = 1.0f / 3.0f;
inline constexpr float MANTLE_TEST_OVER_FALLING = 8.0f / 9.0f;
inline constexpr float MANTLE_TEST_OVER_RETURN_PITCH = 7.0f / 9.0f;
inline constexpr float MANTLE_TEST_OVER_LAND = 26.0f / 27.0f;

struct MantleAnimOptions {
  // How far the vault of type 6 (the one without a "ledge" notetrack)
  // comes down, and how far it moves forward.
  float lastVaultDrop = MANTLE_TEST_VAULT_DROP;
  float lastVaultRun = MANTLE_TEST_VAULT_RUN;
  // How far every climb moves forward.
  float climbRun = MANTLE_TEST_CLIMB_RUN;
};

// The name of the zone MantleAnims_Write makes.
inline constexpr const char* MANTLE_TEST_ZONE = "mantle_anims";

// Adds the 14 animations to the zone.
void MantleAnims_AddToZone(FFZone* zone, const MantleAnimOptions& options = MantleAnimOptions());
// A zone holding only them, written as a fast file (blocks compressed as
// the installed zones are).
std::vector<uint8_t> MantleAnims_Write(const std::string& zoneName, const MantleAnimOptions& options = MantleAnimOptions());

// The engine services a zone load from memory runs on (physical memory,
// the scratch stack, the asset pools and zone records, block inflation),
// started over an engine whose main thread, locks, hunk and canonical
// strings run already; Stop unloads what Load loaded and stops them.
void MantleAnims_StartDatabase();
// Loads the bytes as a zone of that name; false (with the engine's error
// text) when the load failed.
bool MantleAnims_Load(const std::vector<uint8_t>& bytes, const std::string& zoneName, std::string* error = nullptr);
void MantleAnims_StopDatabase();

// Writes, into the install folder's zone folder, a zone of that name holding
// the animations' default ("void"), which stands in for a level's
// animations when the level's zone goes, with its empty English language
// zone, and loads it the way zones that level changes keep are loaded.
void MantleAnims_LoadDefaultAnimZone(const std::string& install, const char* name);
