// Offhand weapons: grenades, throwing knives, exo shields and detonated
// charges used without switching the primary weapon, run on hand 0 of the
// weapon state machine (states 17-27): the primary lowers, the offhand comes
// up, is held (a cooking grenade burns its fuse), thrown, and the primary
// comes back up. Also the grenade fuse of a current grenade, the pickup and
// throw-back of a live grenade, the detonation of placed charges and the
// riot-shield placement states (54-56). Like the rest of the machine it works
// only on the Pmove record it is given and takes no lock.
#pragma once

#include <cstdint>

struct BgWeaponStateHooks;
struct PlayerState;
struct Pmove;
struct PmoveLocals;

// The fast-offhand perk: offhand actions take this share of their time
// (truncated to whole ms).
inline constexpr int32_t PERK_FAST_OFFHAND = 19;
inline constexpr float PERK_FAST_OFFHAND_SCALE = 0.65f;
// The primary weapon's quick raise after an exo shield, in ms.
inline constexpr int32_t EXO_SHIELD_RAISE_MS = 250;
// Without a current weapon the offhand still waits this long before it
// comes up, in ms.
inline constexpr int32_t OFFHAND_EMPTY_HANDS_INIT_MS = 100;

// weaponLatchFlags bits.
inline constexpr uint32_t WLF_OFFHAND_TOGGLED_HOLD = 0x1;
inline constexpr uint32_t WLF_EXO_SHIELD_REUSE = 0x2;
// hand 0's handFlags: the offhand button latches.
inline constexpr uint32_t HAND_LATCH_SECONDARY_OFFHAND = 0x2;
inline constexpr uint32_t HAND_LATCH_PRIMARY_OFFHAND = 0x4;

// Fills the offhand module's entries of the machine's hook record: the grenade
// fuse, the offhand start, the cancel and detonation checks, the hold and throw
// check, the finishes of states 17-25 and 54-56 and the full length of the
// held offhand (the lengths other modules know are asked of the entry the
// record held before).
void BG_FillOffhandWeaponHooks(BgWeaponStateHooks* hooks);

// ---------------------------------------------------------------------------
// Neighbouring code the offhand states call: the riot shield's placement
// trace and its model variant (the planting hint) and cleanup, the mech suit's
// offhand rules and the view-model rebuild. By default the riot-shield and
// mech-suit modules' own functions and the player's tables rebuilt for the
// current weapon; tests put their own in.
// ---------------------------------------------------------------------------

struct BgOffhandSeams {
  // Whether the shield can be planted in front of the player.
  bool (*riotShieldDeployTrace)(const PlayerState* ps, float* outPos, float* outAngles, uint8_t handler);
  // Variant 1 shows a spot the shield cannot be planted on; 0 clears it.
  void (*setShieldModelVariant)(PlayerState* ps, int32_t variant);
  void (*resetShieldModelVariants)(PlayerState* ps);
  // Whether an offhand may start; stateCheck adds the suit's state rule.
  bool (*mechOffhandAllowed)(const PlayerState* ps, bool stateCheck);
  // The suit's own choice of offhand when no button was newly pressed: kind 1
  // (primary) or 2 (secondary) with the weapon; false when it chose none.
  bool (*mechOffhandSelect)(const Pmove* pm, int32_t* outKind, uint32_t* outWeapon);
  // Rebuilds the player's view-model tables for the current weapon.
  void (*updateViewModel)(PlayerState* ps, uint8_t handler);
};

// Copies the seams; null entries (or a null record) take the defaults.
void BG_SetOffhandSeams(const BgOffhandSeams* seams);

// ---------------------------------------------------------------------------
// The grenade fuse
// ---------------------------------------------------------------------------

// grenadeFuseScale when positive, else 1.
float BG_GetGrenadeFuseScale(const PlayerState* ps);
// The fuse a grenade starts with when pulled: base fuse / scale, or with a
// hold budget hold budget / scale + base fuse (each quotient truncated).
int32_t BG_GetGrenadeFullFuse(uint32_t weapon, bool useAlt, const PlayerState* ps);
// The base fuse when the weapon has a hold budget (cooking stops there and
// the throw is forced), else 0.
int32_t BG_GetGrenadeForcedReleaseFuse(uint32_t weapon, bool useAlt);
// The fuse a thrown grenade keeps (the server game spawns it with this): the
// base fuse with a hold budget, else what is left times the fuse scale.
int32_t BG_GetThrownGrenadeFuse(uint32_t weapon, bool useAlt, const PlayerState* ps);
// Burns the fuse of a held grenade; true when the pass must end (it went off
// in the hand, or the offhand ended after it did).
bool PM_Weapon_UpdateGrenadeFuse(Pmove* pm, PmoveLocals* pml);

// ---------------------------------------------------------------------------
// The offhand sequence
// ---------------------------------------------------------------------------

// Starts an offhand use on a new press of an offhand button.
void PM_Weapon_CheckOffhand(Pmove* pm);
// Switches to a live grenade in reach when the primary offhand button is
// held; true when it did.
bool PM_Weapon_CheckThrowback(Pmove* pm);
void PM_Weapon_OffhandInit(Pmove* pm);
void PM_Weapon_OffhandPrepare(Pmove* pm);
void PM_Weapon_OffhandHold(Pmove* pm, PmoveLocals* pml);
// While hand 0 holds the offhand: the forced release, the throw on release,
// the cancel and the switch of the held offhand.
void PM_Weapon_CheckOffhandRelease(Pmove* pm, PmoveLocals* pml, bool delayExpired, int32_t hand);
void PM_Weapon_OffhandRelease(Pmove* pm, PmoveLocals* pml);
void PM_Weapon_OffhandThrow(Pmove* pm);
void PM_Weapon_OffhandSwitchHeld(PlayerState* ps);
void PM_Weapon_OffhandPutAway(Pmove* pm);
void PM_Weapon_OffhandShieldDrop(Pmove* pm);
void PM_Weapon_OffhandPostThrow(PlayerState* ps);
void PM_Weapon_OffhandEnd(Pmove* pm);
void PM_Weapon_CheckOffhandCancel(Pmove* pm, PmoveLocals* pml);
void PM_Weapon_CheckDetonate(Pmove* pm);
// Whether the offhand button counts as held (a toggled hold is held until
// attack, use or the button itself is newly pressed, which clears it).
bool PM_Weapon_OffhandButtonHeld(Pmove* pm, uint32_t buttonMask);
// The current weapon is a grenade without the hold-after-throw byte and
// its fire button is held.
bool PM_Weapon_GrenadeFireHeld(const Pmove* pm);

// ---------------------------------------------------------------------------
// Riot shield placement (the ends of states 54, 55 and 56)
// ---------------------------------------------------------------------------

void PM_Weapon_ShieldPlace(Pmove* pm, int32_t hand);
void PM_Weapon_ShieldPlacing(Pmove* pm, int32_t hand);
void PM_Weapon_ShieldDeploy(Pmove* pm, int32_t hand);
