// The test definitions of the player data and the match data, with every
// leaf kind, enums, enum arrays and indexed arrays, the stats groups and
// their reserved ints and class data; the unlock table beside them. The
// same layouts go into a writer-made zone (FFStructuredDef) or straight
// into memory (a set whose names are interned now).
//
// Player data root: rankedData, privateData, coopData, commonData (one
// group struct each), rank (int), unlockedItems (bools named by the item
// enum). A group: flag (bool), level (byte), xp (int), ratio (float),
// delta (short), name (string of 16), favourite (item enum), missions
// (ints named by the mission enum, one of them "15"), scores (4 ints),
// reservedInts {prestige (byte), season (int)}, customClasses and
// privateMatchCustomClasses (2 classes {primary (item enum), perk (int),
// inUse (bool)}).
// Match data root: gamertag (string of 64), connection_id (string of 24),
// kills (int).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ff_zone.h"

// Byte offsets of the player data's leaves the tests look at.
inline constexpr int32_t PDF_GROUP_SIZE = 256;
inline constexpr int32_t PDF_RANKED = 0;
inline constexpr int32_t PDF_PRIVATE = 256;
inline constexpr int32_t PDF_COOP = 512;
inline constexpr int32_t PDF_COMMON = 768;
inline constexpr int32_t PDF_RANK = 1024;
inline constexpr int32_t PDF_UNLOCKED = 1028;
inline constexpr int32_t PDF_SIZE = 1032;
// Within a group.
inline constexpr int32_t PDF_FLAG_BIT = 0;
inline constexpr int32_t PDF_LEVEL = 1;
inline constexpr int32_t PDF_XP = 4;
inline constexpr int32_t PDF_SCORES = 48;
inline constexpr int32_t PDF_MISSIONS = 36;
inline constexpr int32_t PDF_RESERVED = 64;
inline constexpr int32_t PDF_CLASSES = 80;
inline constexpr int32_t PDF_PRIVATE_CLASSES = 112;
inline constexpr int32_t PDF_CLASS_SIZE = 16;

inline constexpr const char* PDF_MATCH_DEF_NAME = "sp/matchdata.def";

FFStructuredDef PlayerDataFixture_Def();
FFStructuredDef PlayerDataFixture_MatchDef();
// Rows of "sp/unlocktable.csv": item, rank needed.
std::vector<std::vector<std::string>> PlayerDataFixture_UnlockRows();

// A definition set built in memory from the layout, its names interned as
// canonical strings (released with it) and sorted as a loaded set is.
class InMemoryDefSet {
 public:
  InMemoryDefSet(const char* name, const FFStructuredDef& def);
  ~InMemoryDefSet();
  InMemoryDefSet(const InMemoryDefSet&) = delete;
  InMemoryDefSet& operator=(const InMemoryDefSet&) = delete;
  const StructuredDataDefSet* get() const { return &set_; }

 private:
  std::string name_;
  StructuredDataDefSet set_{};
  StructuredDataDef def_{};
  std::vector<StructuredDataEnum> enums_;
  std::vector<std::vector<StructuredDataEnumEntry>> entries_;
  std::vector<StructuredDataStruct> structs_;
  std::vector<std::vector<StructuredDataStructProperty>> properties_;
  std::vector<StructuredDataIndexedArray> indexed_;
  std::vector<StructuredDataEnumedArray> enumed_;
  std::vector<ScrString> strings_;
};
