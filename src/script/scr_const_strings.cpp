// The script constant strings' table.
#include "script/scr_const_strings.h"

#include <cstring>
#include <iterator>

#include "script/scr_memorytree.h"

// One included list is expanded twice, as the struct's fields and as the rows here, so each text
// stays paired with its field and one loop fills them all.
ScrConstStrings scr_const;

namespace {

struct ConstStringDef {
  const char* text;
  // A pointer to member rather than an address; it is applied to scr_const when the strings are
  // made.
  ScrString ScrConstStrings::*slot;
};

constexpr ConstStringDef CONST_STRINGS[] = {
#define SCR_CONST_STRING(field, text) {text, &ScrConstStrings::field},
#include "script/scr_const_strings.inc"
#undef SCR_CONST_STRING
};
static_assert(std::size(CONST_STRINGS) == SCR_CONST_STRING_COUNT, "every constant string has a row");

}  // namespace

void Scr_MakeConstStrings() {
  // The size counts the terminating zero, so "0" is interned with size 2.
  for (const ConstStringDef& def : CONST_STRINGS)
    scr_const.*def.slot = ScrString_InternOfSize(def.text, SCR_USER_CONST,
                                                 static_cast<uint32_t>(std::strlen(def.text) + 1), MT_TYPE_STRING);
}

void Scr_ClearConstStrings() { scr_const = ScrConstStrings{}; }

const char* Scr_GetConstStringText(uint32_t index) {
  return index < std::size(CONST_STRINGS) ? CONST_STRINGS[index].text : nullptr;
}
