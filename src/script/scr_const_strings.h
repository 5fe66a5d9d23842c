// The script constant strings: canonical strings made at start-up and again
// at every game start (each game's end releases them), so that the code
// that meets these names (bone and tag names, notetracks, notifies, field
// names, player-data keys) compares and passes them by number. The table belongs to the script VM, so that every module above
// it reads the numbers; the builtin library's start-up step makes them
// (Scr_InitConstStrings).
#pragma once

#include "script/scr_stringlist.h"

// One field per text, each named after it (characters a name cannot hold
// become '_', none starts or ends with one; "" is `emptystring`, "0" is
// `_0`, "<custom>" is `custom`). "j_head" and "tag_inhand"
// stand twice in the list; their second fields are `j_head_2` and
// `tag_inhand_2` and hold the same numbers.
struct ScrConstStrings {
#define SCR_CONST_STRING(field, text) ScrString field;
#include "script/scr_const_strings.inc"
#undef SCR_CONST_STRING
};
inline constexpr uint32_t SCR_CONST_STRING_COUNT = 952;
static_assert(sizeof(ScrConstStrings) == SCR_CONST_STRING_COUNT * sizeof(ScrString));
// All zero until Scr_MakeConstStrings has run.
extern ScrConstStrings scr_const;

// Makes every constant string in list order (each held by the engine's
// constant user with memory type MT_TYPE_STRING, so releasing that user
// frees them). Safe to call again: the same numbers come back and no
// reference is added; after the user was released the strings are made
// again, possibly with other numbers, so no code keeps a number across
// games.
void Scr_MakeConstStrings();
// Clears the table (the strings themselves go with their user).
void Scr_ClearConstStrings();
// The text of row `index` of the list (null past its end), for the code and
// tests that walk the table.
const char* Scr_GetConstStringText(uint32_t index);
