// The view model's part models and the alternate-mode release: per hand and
// frame, whether the extra models of the view model changed (the headgear
// shown while night vision darkens the view, the custom attachment models,
// the magazine at "tag_clip", the knife, the hide-reticle-tags flag and the
// weapon's zoom level), which makes the upkeep rebuild the hand; whether a
// melee anim hides the knife blade between its "blade_hide" and
// "blade_show" notetracks; and the release of the weapon's alternate mode.
#pragma once

#include <cstdint>

struct DObj;
struct PlayerState;
struct XModel;

// True when a part model or flag of the hand changed; records the new ones.
bool CG_ViewModelPartsChanged(int32_t localClientNum, int32_t hand);

// Whether the hand shows the weapon's magazine model: a clip with rounds
// for the hand, or a reload that has run longer than the clip-shown delay.
bool CG_ViewModelClipModelShown(int32_t localClientNum, uint32_t weapon, int32_t hand);
// The same decision for a given magazine model and delay (ms).
bool CG_ViewModelClipModelShownFor(const PlayerState* ps, uint32_t weapon, int32_t hand, const XModel* clipModel,
                                   int32_t clipShownDelay);
// The definition's magazine model and its clip-shown delay (ms); null when
// the weapon has none.
const XModel* CG_GetWeaponClipModel(uint32_t weapon, bool alt, int32_t* outClipShownDelay);
// Whether the definition keeps its knife model on outside melee.
bool CG_WeaponKeepsKnifeModel(uint32_t weapon, bool alt);

// During a melee anim (weapon animations 10 to 16) of a weapon with a knife
// model: true under alternate melee, else for the anim times from its
// "blade_hide" to its "blade_show" notetrack. A hide that is not before
// the show raises code 1.
bool ViewmodelKnifeBladeShouldBeHidden(int32_t localClientNum, uint32_t weapon, int32_t hand);
// True when the knife bone's hidden bit on the hand's DObj disagrees with
// the blade decision during a melee anim.
bool CG_ViewModelKnifeStateStale(int32_t localClientNum, uint32_t weapon, int32_t hand);
// Hides or shows every bone of the knife model (by its own bones, not by
// name: the hands carry a "tag_knife_attach" too).
void CG_SetViewModelKnifeHidden(DObj* obj, const XModel* knife, bool hidden);

// Leaves or enters the weapon's alternate mode through the weapon
// selection; false when the weapon state or the weapon forbids it or no
// weapon has an alternate mode.
bool CG_ReleaseWeaponAltMode(int32_t localClientNum);
