/*
 * Describes two structured-data layouts as plain FFStructuredDef values and turns such a value
 * into a live definition set in memory. The layouts refer to their structs, enums and arrays by
 * table index, so the index constants and the order in which the tables are filled have to agree.
 * InMemoryDefSet copies a layout into vectors it owns, interns the names, joins the records with
 * pointers into those vectors and sorts the finished set. Its destructor gives the string
 * references back.
 */
#include "player_data_fixture.h"

#include "script/scr_stringlist.h"

namespace {

// For structs, enums and arrays the index picks a row of the matching table; for strings it is the
// length, as in the 16 of "name". Plain leaves leave it 0.
constexpr StructuredDataType T(uint32_t kind, uint32_t index = 0) { return StructuredDataType{kind, index}; }

enum : uint32_t { ENUM_ITEMS = 0, ENUM_MISSIONS = 1 };
// These follow the order of d.structs in PlayerDataFixture_Def. STRUCT_MATCH is 0 as well because
// the match definition has a struct table of its own.
enum : uint32_t { STRUCT_ROOT = 0, STRUCT_GROUP = 1, STRUCT_RESERVED = 2, STRUCT_CLASS = 3, STRUCT_MATCH = 0 };
enum : uint32_t { ARRAY_SCORES = 0, ARRAY_CLASSES = 1 };
enum : uint32_t { EARRAY_UNLOCKED = 0, EARRAY_MISSIONS = 1 };

}  // namespace

FFStructuredDef PlayerDataFixture_Def() {
  FFStructuredDef d;
  d.version = 7;
  // A name's value is its position in the list, so "scope" is 3 and the mission "15" is 2, not 15.
  d.enums = {{"none", "rifle", "pistol", "scope"}, {"m1", "m2", "15"}};
  FFStructuredStruct root;
  root.properties = {{"rankedData", T(STRUCTURED_DATA_STRUCT, STRUCT_GROUP), PDF_RANKED},
                     {"privateData", T(STRUCTURED_DATA_STRUCT, STRUCT_GROUP), PDF_PRIVATE},
                     {"coopData", T(STRUCTURED_DATA_STRUCT, STRUCT_GROUP), PDF_COOP},
                     {"commonData", T(STRUCTURED_DATA_STRUCT, STRUCT_GROUP), PDF_COMMON},
                     {"rank", T(STRUCTURED_DATA_INT), PDF_RANK},
                     {"unlockedItems", T(STRUCTURED_DATA_ENUM_ARRAY, EARRAY_UNLOCKED), PDF_UNLOCKED}};
  FFStructuredStruct group;
  // Offsets are relative to the group, so "xp" of privateData lies at 256 + 4 = 260.
  group.properties = {{"flag", T(STRUCTURED_DATA_BOOL), PDF_FLAG_BIT},
                      {"level", T(STRUCTURED_DATA_BYTE), PDF_LEVEL},
                      {"xp", T(STRUCTURED_DATA_INT), PDF_XP},
                      {"ratio", T(STRUCTURED_DATA_FLOAT), 8},
                      {"delta", T(STRUCTURED_DATA_SHORT), 12},
                      {"name", T(STRUCTURED_DATA_STRING, 16), 16},
                      {"favourite", T(STRUCTURED_DATA_ENUM, ENUM_ITEMS), 32},
                      {"missions", T(STRUCTURED_DATA_ENUM_ARRAY, EARRAY_MISSIONS), PDF_MISSIONS},
                      {"scores", T(STRUCTURED_DATA_INDEXED_ARRAY, ARRAY_SCORES), PDF_SCORES},
                      {"reservedInts", T(STRUCTURED_DATA_STRUCT, STRUCT_RESERVED), PDF_RESERVED},
                      {"customClasses", T(STRUCTURED_DATA_INDEXED_ARRAY, ARRAY_CLASSES), PDF_CLASSES},
                      {"privateMatchCustomClasses", T(STRUCTURED_DATA_INDEXED_ARRAY, ARRAY_CLASSES),
                       PDF_PRIVATE_CLASSES}};
  FFStructuredStruct reserved;
  reserved.properties = {{"prestige", T(STRUCTURED_DATA_BYTE), 0}, {"season", T(STRUCTURED_DATA_INT), 4}};
  FFStructuredStruct cls;
  // The offset of "inUse" counts bits, unlike its neighbours' byte offsets: bit 64 is byte 8, just
  // past "perk" in bytes 4 to 7 and inside the 16-byte class.
  cls.properties = {{"primary", T(STRUCTURED_DATA_ENUM, ENUM_ITEMS), 0},
                    {"perk", T(STRUCTURED_DATA_INT), 4},
                    {"inUse", T(STRUCTURED_DATA_BOOL), 64}};
  d.structs = {root, group, reserved, cls};
  // Element count, element type, stride. Two classes of 16 bytes fill 80 to 111 of a group, so the
  // private match classes can start at 112.
  d.indexedArrays = {{4, T(STRUCTURED_DATA_INT), 4}, {2, T(STRUCTURED_DATA_STRUCT, STRUCT_CLASS), PDF_CLASS_SIZE}};
  // No count is given here, since the enum supplies it: three missions of 4 bytes fill 36 to 47,
  // right up to the scores at 48.
  d.enumedArrays = {{int32_t(ENUM_ITEMS), T(STRUCTURED_DATA_BOOL), 1},
                    {int32_t(ENUM_MISSIONS), T(STRUCTURED_DATA_INT), 4}};
  d.rootType = T(STRUCTURED_DATA_STRUCT, STRUCT_ROOT);
  d.size = PDF_SIZE;
  return d;
}

FFStructuredDef PlayerDataFixture_MatchDef() {
  FFStructuredDef d;
  d.version = 3;
  FFStructuredStruct root;
  // The fields are packed from byte 8: 8 + 64 = 72, 72 + 24 = 96, and 4 bytes of kills end at the
  // size of 100.
  root.properties = {{"gamertag", T(STRUCTURED_DATA_STRING, 64), 8},
                     {"connection_id", T(STRUCTURED_DATA_STRING, 24), 72},
                     {"kills", T(STRUCTURED_DATA_INT), 96}};
  d.structs = {root};
  d.rootType = T(STRUCTURED_DATA_STRUCT, STRUCT_MATCH);
  d.size = 100;
  return d;
}

std::vector<std::vector<std::string>> PlayerDataFixture_UnlockRows() {
  return {{"rifle", "0"}, {"scope", "5"}};
}

InMemoryDefSet::InMemoryDefSet(const char* name, const FFStructuredDef& in) : name_(name) {
  // Records one entry per call, even for a repeated name, so that the destructor drops as many
  // references as were taken.
  auto intern = [this](const std::string& text) {
    const ScrString s = ScrString_Intern(text.c_str(), 0);
    strings_.push_back(s);
    return s;
  };
  entries_.resize(in.enums.size());
  for (size_t e = 0; e < in.enums.size(); ++e) {
    // The value is stored beside the name, so it does not depend on where sorting leaves the
    // entry.
    for (size_t i = 0; i < in.enums[e].size(); ++i)
      entries_[e].push_back(StructuredDataEnumEntry{intern(in.enums[e][i]), uint16_t(i), {}});
    StructuredDataEnum en{};
    en.entryCount = int32_t(entries_[e].size());
    enums_.push_back(en);
  }
  // Pointers are taken once the vectors have stopped growing, because push_back may move their
  // storage.
  for (size_t e = 0; e < enums_.size(); ++e) enums_[e].entries = entries_[e].data();
  properties_.resize(in.structs.size());
  for (size_t s = 0; s < in.structs.size(); ++s) {
    for (const FFStructuredProperty& p : in.structs[s].properties) {
      StructuredDataStructProperty prop{};
      prop.name = intern(p.name);
      prop.type = p.type;
      prop.offset = p.offset;
      properties_[s].push_back(prop);
    }
    StructuredDataStruct st{};
    st.propertyCount = int32_t(properties_[s].size());
    structs_.push_back(st);
  }
  for (size_t s = 0; s < structs_.size(); ++s) structs_[s].properties = properties_[s].data();
  indexed_ = in.indexedArrays;
  enumed_ = in.enumedArrays;
  def_.version = in.version;
  def_.enumCount = uint32_t(enums_.size());
  def_.enums = enums_.data();
  def_.structCount = uint32_t(structs_.size());
  def_.structs = structs_.data();
  def_.indexedArrayCount = uint32_t(indexed_.size());
  def_.indexedArrays = indexed_.data();
  def_.enumedArrayCount = uint32_t(enumed_.size());
  def_.enumedArrays = enumed_.data();
  def_.rootType = in.rootType;
  def_.size = in.size;
  set_.name = name_.c_str();
  set_.defCount = 1;
  set_.defs = &def_;
  // Sorting comes last, as it needs the set's pointers and counts in place.
  StructuredData_SortDefSet(&set_);
}

InMemoryDefSet::~InMemoryDefSet() {
  for (ScrString s : strings_) ScrString_RemoveRefToString(s);
}
