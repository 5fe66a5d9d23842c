// Input: a string table: the first two bytes give its rows and columns
// (1 to 16 each); every further byte either names one of the lightset
// columns (so headers match) or adds text to the current cell, and a zero
// byte moves to the next cell. The cells are stored the way the
// string-table code keeps them (text and hash).
//
// The reader never writes past the records it is given, stops at the
// capacity, and every name it copies ends within its 64 characters.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cgame/cg_lightsets.h"
#include "core/stringtable.h"
#include "fuzz_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzEngine_StartOnce();
  if (size < 3) return 0;
  const int32_t rows = 1 + data[0] % 16;
  const int32_t columns = 1 + data[1] % 16;
  const int32_t capacity = data[2] % 8;
  std::vector<std::string> texts(size_t(rows * columns));
  size_t cell = 0;
  for (size_t i = 3; i < size && cell < texts.size(); ++i) {
    const uint8_t b = data[i];
    if (b == 0) {
      ++cell;
    } else if (b >= 0xa0 && b - 0xa0 < LIGHTSET_COLUMN_COUNT) {
      texts[cell] += CG_GetLightsetColumns()[b - 0xa0].name;
    } else {
      texts[cell].push_back(char(b));
    }
  }
  std::vector<StringTableCell> cells;
  for (const std::string& t : texts) cells.push_back(StringTableCell{t.c_str(), StringTable_HashString(t.c_str()), {}});
  StringTable table{"fuzz.csv", columns, rows, cells.data()};
  // One record more than the capacity, marked, to catch a write past it.
  std::vector<Lightset> records(size_t(capacity) + 1);
  std::memset(&records[size_t(capacity)], 0x5a, sizeof(Lightset));
  int32_t count = 0;
  CG_ParseLightsetTable(&table, capacity, records.data(), &count);
  FuzzCheck(count >= 0 && count <= capacity);
  const uint8_t* guard = reinterpret_cast<const uint8_t*>(&records[size_t(capacity)]);
  for (size_t i = 0; i < sizeof(Lightset); ++i) FuzzCheck(guard[i] == 0x5a);
  for (int32_t i = 0; i < count; ++i) FuzzCheck(std::memchr(records[size_t(i)].name, '\0', LIGHTSET_NAME_SIZE) != nullptr);
  return 0;
}
