// Input: the text of a vision file (a terminated copy of the bytes, as the
// raw-file read hands it over).
//
// The parser always succeeds, never reads past the terminator and leaves
// every bool field 0 or 1; parsing the same text again from the defaults
// gives the same record, and a second parse over the first leaves it as it
// was (the first valid line of every key has already won).
#include <cstdint>
#include <cstring>
#include <vector>

#include "cgame/cg_vision.h"
#include "fuzz_engine.h"

namespace {


// Field by field through the table (the padding is not compared; floats
// by their bits, so a NaN equals itself).
bool same(const VisionSet& a, const VisionSet& b) {
  const uint32_t sizes[] = {1, 4, 12, 4};
  for (const VisionFieldDef& f : CG_GetVisionFieldTable())
    if (std::memcmp(reinterpret_cast<const uint8_t*>(&a) + f.offset, reinterpret_cast<const uint8_t*>(&b) + f.offset,
                    sizes[f.type]) != 0)
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzEngine_StartOnce();
  if (size > VISION_FILE_SCRATCH_BYTES - 1) return 0;
  // Exactly the text and its terminator: a read past it is an overrun.
  std::vector<char> text(data, data + size);
  text.push_back('\0');

  VisionSet first;
  CG_InitVisionSet(&first);
  FuzzCheck(CG_ParseVisionText(text.data(), "vision/fuzz.vision", &first));
  for (const VisionFieldDef& f : CG_GetVisionFieldTable()) {
    if (f.type != VISION_FIELD_BOOL) continue;
    uint8_t b = 0;
    std::memcpy(&b, reinterpret_cast<const uint8_t*>(&first) + f.offset, 1);
    FuzzCheck(b <= 1);
  }
  VisionSet again;
  CG_InitVisionSet(&again);
  CG_ParseVisionText(text.data(), "vision/fuzz.vision", &again);
  FuzzCheck(same(first, again));
  CG_ParseVisionText(text.data(), "vision/fuzz.vision", &again);
  FuzzCheck(same(first, again));
  return 0;
}
