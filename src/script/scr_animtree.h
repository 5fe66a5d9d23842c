// Anim trees for scripts: what the argument readers need of the trees the
// script loader builds (their count, their animation sets and the names of
// their animations).
#pragma once

#include <cstdint>

struct XAnimTree;

// Built trees of the script program (user 1), numbered from 1.
uint32_t Scr_GetAnimTreeCount();
// The animation set of tree `index` (1 to the count), or null.
const XAnimTree* Scr_GetAnimTreeSet(uint32_t index);
// The name of an animation value's animation, or null when its tree is not
// built.
const char* Scr_GetAnimName(uint32_t anim);
