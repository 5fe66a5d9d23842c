// Input: a random "soundtables/sp_defaults.csv" string table: one byte of
// column count (1 to 4), then cell texts separated by '\n' filling the rows
// in order (words from the table's own vocabulary are likelier than noise,
// since the bytes name them by index when they start with 0x01..0x05). The
// health-effect reader must answer the defaults or values of the table's
// rows, never crash or read a cell outside the table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/stringtable.h"
#include "fuzz_engine.h"
#include "sound/snd_public.h"

namespace {

const char* const WORDS[] = {"healthfx_params", "deathsDoorHPCeil", "normalHPChunkSize", "deathsDoorHPChunkSize",
                             ""};

bool isValue(float v, const std::vector<std::string>& cells, float fallback) {
  if (v == fallback) return true;
  for (const std::string& c : cells)
    if (static_cast<float>(std::atof(c.c_str())) == v) return true;
  // Two NaNs never compare equal: a NaN must come from a cell as well.
  if (v != v)
    for (const std::string& c : cells) {
      const float f = static_cast<float>(std::atof(c.c_str()));
      if (f != f) return true;
    }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int32_t columns = 1 + data[0] % 4;
  std::vector<std::string> cells(1);
  for (size_t i = 1; i < size; ++i) {
    const uint8_t b = data[i];
    if (b == '\n') {
      cells.emplace_back();
    } else if (b >= 1 && b <= 5 && cells.back().empty()) {
      cells.back() = WORDS[b - 1];
    } else {
      cells.back().push_back(static_cast<char>(b));
    }
  }
  const int32_t rows = static_cast<int32_t>(cells.size()) / columns;
  cells.resize(static_cast<size_t>(rows * columns));
  // Exactly the table's cells: a read past them is an overrun the
  // sanitizer reports.
  std::vector<StringTableCell> stored(cells.size());
  for (size_t i = 0; i < cells.size(); ++i)
    stored[i] = StringTableCell{cells[i].c_str(), StringTable_HashString(cells[i].c_str()), {}};
  const StringTable table{"soundtables/sp_defaults.csv", columns, rows, stored.empty() ? nullptr : stored.data()};
  const SndHealthFxParams p = SND_ReadHealthFxParams(&table);
  FuzzCheck(isValue(p.deathsDoorHPCeil, cells, SND_HEALTH_FX_DEFAULTS.deathsDoorHPCeil));
  FuzzCheck(isValue(p.normalHPChunkSize, cells, SND_HEALTH_FX_DEFAULTS.normalHPChunkSize));
  FuzzCheck(isValue(p.deathsDoorHPChunkSize, cells, SND_HEALTH_FX_DEFAULTS.deathsDoorHPChunkSize));
  return 0;
}
