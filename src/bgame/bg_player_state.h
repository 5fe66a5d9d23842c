// The player's state, one frame of movement input and the trace shape: the
// records that the server game keeps and the client game predicts, and that
// the shared movement and weapon code read and write alike on both sides.
//
// Both sides must reach byte-identical states from the same input, and the
// states are compared and copied whole, so every record here has explicit
// padding only: the compiler is told to refuse any hole it would add.
#pragma once

#include <cstddef>
#include <cstdint>

struct XAnim;

// ---------------------------------------------------------------------------
// Entity numbers shared by every side
// ---------------------------------------------------------------------------

inline constexpr uint32_t MAX_GENTITIES = 4000;
inline constexpr uint32_t ENTITYNUM_WORLD = 3998;  // standing on, or hitting, the world
inline constexpr uint32_t ENTITYNUM_NONE = 3999;   // no entity (airborne, no target)

// ---------------------------------------------------------------------------
// Command buttons (UserCmd::buttons)
// ---------------------------------------------------------------------------

inline constexpr uint32_t BUTTON_ATTACK = 0x1;
inline constexpr uint32_t BUTTON_SPRINT = 0x2;        // also the dodge button
inline constexpr uint32_t BUTTON_MELEE = 0x4;
inline constexpr uint32_t BUTTON_USE = 0x8;
inline constexpr uint32_t BUTTON_RELOAD = 0x10;
inline constexpr uint32_t BUTTON_USE_RELOAD = 0x20;
inline constexpr uint32_t BUTTON_PRONE = 0x100;
inline constexpr uint32_t BUTTON_CROUCH = 0x200;
inline constexpr uint32_t BUTTON_JUMP = 0x400;
inline constexpr uint32_t BUTTON_ADS = 0x800;
inline constexpr uint32_t BUTTON_STANCE_HELD = 0x1000;
inline constexpr uint32_t BUTTON_HOLD_BREATH = 0x2000;
inline constexpr uint32_t BUTTON_OFFHAND_PRIMARY = 0x4000;
inline constexpr uint32_t BUTTON_OFFHAND_SECONDARY = 0x8000;
inline constexpr uint32_t BUTTON_NIGHT_VISION = 0x40000;
inline constexpr uint32_t BUTTON_SECOND_FIRE = 0x80000;
inline constexpr uint32_t BUTTON_LOCK_VIEW = 0x100000;
inline constexpr uint32_t BUTTON_OFFHAND_CANCEL = 0x200000;
inline constexpr uint32_t BUTTON_ALT_MODE_TOGGLE = 0x400000;
inline constexpr uint32_t BUTTON_AIM_TOGGLE = 0x1000000;
inline constexpr uint32_t BUTTON_SLIDE = 0x2000000;
inline constexpr uint32_t BUTTON_SWAPPED_TRIGGERS = 0x4000000;

// ---------------------------------------------------------------------------
// Movement types (PlayerState::pmType): 5 and above count as dead, 1 and 6
// as linked; 4 is unused and takes the normal path.
// ---------------------------------------------------------------------------

enum PmType : uint8_t {
  PM_NORMAL = 0,
  PM_NORMAL_LINKED = 1,
  PM_NOCLIP = 2,
  PM_UFO = 3,
  PM_DEAD = 5,
  PM_DEAD_LINKED = 6,
};

// ---------------------------------------------------------------------------
// Movement flags (PlayerState::pmFlags)
// ---------------------------------------------------------------------------
// This header is the one table of the movement, entity, other and weapon
// flags (PMF_, EF_, POF_, WF_, and the client game's CG_EF_ and CG_WF_
// names of them): tools/numspace/check_number_spaces.sh fails on a
// definition of such a name anywhere else.

inline constexpr uint32_t PMF_PRONE = 0x1;
inline constexpr uint32_t PMF_DUCKED = 0x2;
inline constexpr uint32_t PMF_MANTLE = 0x4;
inline constexpr uint32_t PMF_LADDER = 0x8;
inline constexpr uint32_t PMF_ADS = 0x10;
inline constexpr uint32_t PMF_BACKWARDS = 0x20;
inline constexpr uint32_t PMF_AIM_WALK = 0x40;
inline constexpr uint32_t PMF_TIME_LAND = 0x80;
inline constexpr uint32_t PMF_TIME_KNOCKBACK = 0x100;
inline constexpr uint32_t PMF_PRONE_MOVE_BLOCKED = 0x200;
inline constexpr uint32_t PMF_WAIT_BUTTON_RELEASE = 0x400;
inline constexpr uint32_t PMF_FROZEN = 0x800;
inline constexpr uint32_t PMF_LADDER_FALL = 0x1000;
inline constexpr uint32_t PMF_JUMPING = 0x2000;
inline constexpr uint32_t PMF_SPRINT = 0x4000;
inline constexpr uint32_t PMF_SHELLSHOCK = 0x8000;
inline constexpr uint32_t PMF_MELEE_CHARGE = 0x10000;
inline constexpr uint32_t PMF_NO_SPRINT = 0x20000;
inline constexpr uint32_t PMF_NO_JUMP = 0x40000;
inline constexpr uint32_t PMF_CONTROLS_LOCKED = 0x80000;
inline constexpr uint32_t PMF_SLIDE = 0x100000;
inline constexpr uint32_t PMF_MECH = 0x200000;
inline constexpr uint32_t PMF_SWIM = 0x400000;
inline constexpr uint32_t PMF_STAND_DISALLOWED = 0x800000;
inline constexpr uint32_t PMF_CROUCH_DISALLOWED = 0x1000000;
inline constexpr uint32_t PMF_PRONE_DISALLOWED = 0x2000000;
inline constexpr uint32_t PMF_MELEE_REFUSED = 0x8000000;
inline constexpr uint32_t PMF_NO_FIRE = 0x10000000;
inline constexpr uint32_t PMF_LADDER_DISABLED = 0x20000000;
inline constexpr uint32_t PMF_NO_MANTLE = 0x40000000;
// A player a mover carries in the client game's prediction is left where
// he is while this bit (bit 4, the bit of PMF_ADS) is set.
inline constexpr uint32_t PMF_NOT_CARRIED = PMF_ADS;
// Movement flags under which a held weapon may not be switched, and under
// which the action slots are refused.
inline constexpr uint32_t PMF_SWITCH_REFUSED = PMF_WAIT_BUTTON_RELEASE | PMF_FROZEN;
inline constexpr uint32_t PMF_SLOTS_REFUSED = PMF_WAIT_BUTTON_RELEASE | PMF_FROZEN;
// The stances in which aim assist takes no melee distance.
inline constexpr uint32_t PMF_NO_MELEE_DISTANCE = PMF_PRONE | PMF_DUCKED | PMF_JUMPING;
// The view model's fire animations are held back (movement bits 11 and 28).
inline constexpr uint32_t PMF_FIRE_SUPPRESSED = PMF_FROZEN | PMF_NO_FIRE;

// Entity flags (GameEntity::eFlags and the entity state's; a player's are
// PlayerState::eFlags, the second flag word of the game client). Some bits
// mean one thing on one kind of entity and another on another: the names
// of such a bit say so, one line each.
// Toggled at each teleport so that the client does not blend the move; the
// scripts' flag methods flip it too.
inline constexpr uint32_t EF_TELEPORT_BIT = 0x2;
inline constexpr uint32_t EF_CROUCHING = 0x4;
inline constexpr uint32_t EF_PRONE = 0x8;
// On a turret or a vehicle's weapon: the two bits are always tested
// together (aiming, spread, view model, tracers, stance).
inline constexpr uint32_t EF_TURRET_OR_VEHICLE_WEAPON = 0x3000;
// In a vehicle seat (the view roll stays level; weapons are refused unless
// EF_STANCE_LINKED is set too).
inline constexpr uint32_t EF_VEHICLE_SEAT = 0x100000;
// Firing, set by the frame's firing step; the sprint drop after a jump
// reads it too (a firing sprinter's drop is shortened).
inline constexpr uint32_t EF_FIRING = 0x400000;
inline constexpr uint32_t EF_STANCE_LINKED = 0x2000000;
// Using an entity's weapon: on a turret or a vehicle's weapon, or in a seat.
inline constexpr uint32_t EF_USES_ENTITY_WEAPON = EF_TURRET_OR_VEHICLE_WEAPON | EF_VEHICLE_SEAT;
// Hidden (the visibility methods); the same bit on a missile is the flag its
// guidance methods set (SetMissileFlagA), and on the player it keeps the
// friend-or-foe box from the HUD.
inline constexpr uint32_t EF_HIDDEN = 0x20;
inline constexpr uint32_t EF_MISSILE_FLAG_A = EF_HIDDEN;
inline constexpr uint32_t EF_NO_FOF_BOX = EF_HIDDEN;
// An entity's laser is on (the client draws it).
inline constexpr uint32_t EF_LASER = 0x10000;
inline constexpr uint32_t EF_RENDER_HINT = 0x40000;
// The bit of EF_VEHICLE_SEAT on other entities: one the physics system moves
// (a script's physics launch sets it), and a brush mover linked to another.
inline constexpr uint32_t EF_PHYSICS_SIMULATED = EF_VEHICLE_SEAT;
inline constexpr uint32_t EF_BRUSH_MOVER_LINKED = EF_VEHICLE_SEAT;
// A mover whose angle change a carried player does not take.
inline constexpr uint32_t EF_MOVER_NO_ANGLE_CARRY = 0x800000;
// Bits the scripts' flag methods set and clear by number (what they do
// belongs to the client parts that read them): the visibility and flag
// methods' bits 7, 8, 9 and 26, and the entity-flag methods' bits.
inline constexpr uint32_t EF_SCRIPT_BIT7 = 0x80;
inline constexpr uint32_t EF_SCRIPT_BIT8 = 0x100;
inline constexpr uint32_t EF_SCRIPT_BIT9 = 0x200;
inline constexpr uint32_t EF_SCRIPT_BIT26 = 0x4000000;
inline constexpr uint32_t EF_BIT4 = 0x10;
inline constexpr uint32_t EF_BIT10 = 0x400;
inline constexpr uint32_t EF_BIT11 = 0x800;
inline constexpr uint32_t EF_BIT14 = 0x4000;
inline constexpr uint32_t EF_BIT16 = 0x10000;  // with the state icon (the bit of EF_LASER)
inline constexpr uint32_t EF_BIT21 = 0x200000;
inline constexpr uint32_t EF_BIT27 = 0x8000000;
inline constexpr uint32_t EF_BIT28 = 0x10000000;
// What the client game reads of those bits and of the others: a brush model
// that is not solid; trace hits on the entity marked (bit 4); an aim-assist
// target (bit 14); a HUD record kept for the entity (bit 21).
inline constexpr uint32_t EF_BRUSH_NOT_SOLID = 0x1;
inline constexpr uint32_t EF_MARK_HITS = EF_BIT4;
inline constexpr uint32_t EF_AIM_TARGET = EF_BIT14;
inline constexpr uint32_t EF_HUD_RECORD = EF_BIT21;
// The render flags the client game gives a model take bits 6-11 as they
// are, and read bits 17 and 18 (the render hint), and the lighting variant
// of bits 27 and 28.
inline constexpr uint32_t EF_RENDER_KEPT_BITS = 0xFC0;
inline constexpr uint32_t EF_RENDER_BIT17 = 0x20000;
inline constexpr uint32_t EF_RENDER_BIT18 = EF_RENDER_HINT;
inline constexpr uint32_t EF_LIGHTING_VARIANT = EF_BIT27;
inline constexpr uint32_t EF_LIGHTING_VARIANT_EXTRA = EF_BIT28;

// Other flags (PlayerState::otherFlags) that movement and the weapon code
// read.
inline constexpr uint32_t POF_REMOTE_MISSILE = 0x2;  // steering a projectile
inline constexpr uint32_t POF_HOLDS_BALL = 0x4;      // a ball is held
inline constexpr uint32_t POF_THERMAL = 0x8;
// The special state: the view model hides its reticle tags, thermal is off.
inline constexpr uint32_t POF_HIDE_RETICLE_TAGS = 0x400;
inline constexpr uint32_t POF_UNDER_EMP = 0x800;
// Never airborne (ground tests treat the player as standing); the stance
// rules read the same bit as the reduced posture (prone, eye height 22).
inline constexpr uint32_t POF_NEVER_AIRBORNE = 0x1000;
// No quick drop, and raises use the alternative raise animation where the
// player's table has it.
inline constexpr uint32_t POF_ALT_RAISE_NO_QUICK_DROP = 0x10000;
// The view is pulled toward PlayerState::viewTarget.
inline constexpr uint32_t POF_VIEW_TARGET = 0x400000;
inline constexpr uint32_t POF_ON_PLATFORM = 0x800000;
inline constexpr uint32_t POF_PUSH_IN_AIR = 0x1000000;
inline constexpr uint32_t POF_TRACE_OPTION = 0x2000000;  // the second option byte of every movement trace
// The HUD shows the used entity's text while it is set, and the view
// linked to an entity's tag sets it (LinkViewToTag, UnlinkView): the bit
// of POF_REMOTE_MISSILE.
inline constexpr uint32_t POF_USED_ENTITY_TEXT = POF_REMOTE_MISSILE;
inline constexpr uint32_t POF_VIEW_LINKED_TO_TAG = POF_REMOTE_MISSILE;
// The vehicles the mouse steers: by the view, or directly.
inline constexpr uint32_t POF_MOUSE_STEERS_VEHICLE = 0x80000;
inline constexpr uint32_t POF_MOUSE_STEERS_DIRECT = 0x200000;

// Link flags (PlayerState::linkFlags).
inline constexpr uint16_t LINK_FREE_VIEW = 0x1;
inline constexpr uint16_t LINK_VIEW_FOLLOWS = 0x4;   // clears buttons 0x406 and the move input
inline constexpr uint16_t LINK_TURRET_ROLL = 0x20;
inline constexpr uint16_t LINK_KEEP_VELOCITY = 0x40;
inline constexpr uint16_t LINK_SEAT_ROLL = 0x80;
inline constexpr uint16_t LINK_TAG_AIRBORNE = 0x100;

// Weapon flags (PlayerState::weaponFlags).
inline constexpr uint32_t WF_RELOAD_REQUESTED = 0x1;
inline constexpr uint32_t WF_OFFHAND_IN_USE = 0x2;
inline constexpr uint32_t WF_NIGHT_VISION = 0x40;
inline constexpr uint32_t WF_WEAPONS_PUT_AWAY = 0x80;  // no switch, raise or offhand
inline constexpr uint32_t WF_ALT_MODE = 0x4000;
inline constexpr uint32_t WF_ALT_TOGGLE = 0x20000;  // flips with each alternate-mode toggle
// The player takes no weapon it does not hold yet (it may still take
// ammunition by touching).
inline constexpr uint32_t WF_NEW_WEAPON_PICKUPS_REFUSED = 0x8000;
inline constexpr uint32_t WF_VENTING_HEAT = 0x40000;
inline constexpr uint32_t WF_OFFHAND_MELEE = 0x100000;  // a melee started from the offhand
// The weapon state machine's own.
inline constexpr uint32_t WF_BREATH_HELD = 0x4;
inline constexpr uint32_t WF_FIRING_DISABLED = 0x8;
// The HUD shows the player's name in the hostile colours.
inline constexpr uint32_t WF_HOSTILE_NAME = 0x10;
inline constexpr uint32_t WF_DOUBLE_BARREL_SECOND_HELD = 0x100;
inline constexpr uint32_t WF_HIT_REACT_REQUESTED = 0x2000;
inline constexpr uint32_t WF_NO_AUTO_RELOAD = 0x10000;
inline constexpr uint32_t WF_SECOND_BUTTON_SHOT = 0x800000;
inline constexpr uint32_t WF_RAISE_PENDING = 0x8000000;  // bit 27, cleared when a raise ends
// An immediate switch raises at once: the bit of WF_RAISE_PENDING.
inline constexpr uint32_t WF_IMMEDIATE_SWITCH = WF_RAISE_PENDING;
inline constexpr uint32_t WF_TIMERS_FROZEN = 0x20000000;
// The offhands: refused while the mech suit does not allow them; the
// secondary ones alone.
inline constexpr uint32_t WF_OFFHAND_REFUSED = 0x1000;
inline constexpr uint32_t WF_SECONDARY_OFFHAND_REFUSED = 0x200000;
inline constexpr uint32_t WF_OFFHAND_REFUSALS = WF_WEAPONS_PUT_AWAY | WF_OFFHAND_REFUSED;
// Aiming down the sights.
inline constexpr uint32_t WF_ADS_REFUSED = 0x20;
inline constexpr uint32_t WF_ADS_TOGGLE_HELD = 0x10000000;
inline constexpr uint32_t WF_RELOADS_REFUSED = 0x400000;
// A scripted weapon action is pending or running (the scripts' forced
// weapon state).
inline constexpr uint32_t WF_SCRIPTED_ACTION = 0x2000000;
inline constexpr uint32_t WF_MELEE_ALTERNATE_FORCED = 0x80000000u;
// The kick: the shot's pitch kick five times as strong (a double barrel's
// both-barrels shot), kickScalePercent scaling it, and the alternate ADS-in
// time and rate.
inline constexpr uint32_t WF_KICK_PITCH_BOOST = 0x200;
inline constexpr uint32_t WF_KICK_SCALED = 0x400;
inline constexpr uint32_t WF_ADS_IN_ALT = 0x80000;
// The weapon may not be switched (bit 11); the action slots are refused
// while it or WF_WEAPONS_PUT_AWAY is set.
inline constexpr uint32_t WF_SWITCH_LOCKED = 0x800;
inline constexpr uint32_t WF_SLOTS_REFUSED = WF_WEAPONS_PUT_AWAY | WF_SWITCH_LOCKED;

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wpadded"

// A trace shape relative to the traced point.
struct bounds {
  float midPoint[3];
  float halfSize[3];
};
static_assert(sizeof(bounds) == 24);

// The five values the client game sets each frame and every command carries
// unchanged.
struct UserCmdClientGameValues {
  float values[3];
  uint32_t words[2];
};
static_assert(sizeof(UserCmdClientGameValues) == 20);

// One frame of one player's input, sixteen words. The client input fills
// it; movement rewrites serverTime to each slice's end.
struct UserCmd {
  int32_t serverTime;
  uint32_t buttons;
  int32_t angles[3];  // absolute pitch, yaw, roll in 65536ths of a turn
  uint32_t weapon;
  uint32_t offhand;
  int8_t forwardMove;  // -127..127, negative backwards
  int8_t rightMove;    // -127..127, positive right
  uint8_t doubleTap;   // 0 none, 1 forward, 2 back, 3 left, 4 right
  // Analog trigger amounts 0..127 (the pad's triggers or the held fraction
  // of attack and throw); free flight reads them as up and down.
  int8_t fireValue;
  int8_t adsValue;
  int8_t pitchMove;  // the pad's look axes, or the mouse steering a vehicle
  int8_t yawMove;
  uint8_t analogInput;  // 1 when a pad amount of this command is non-zero
  UserCmdClientGameValues clientGameValues;
  uint16_t aimTarget;  // aim assist's (and the melee charge's) entity, ENTITYNUM_NONE for none
  uint8_t meleeDistance;
  uint8_t selectX;  // location selection
  uint8_t selectY;
  uint8_t selectAngle;
  int8_t remotePitch;  // remote-control and remote-missile steering
  int8_t remoteYaw;
};
static_assert(sizeof(UserCmd) == 64);
static_assert(offsetof(UserCmd, forwardMove) == 28);
static_assert(offsetof(UserCmd, clientGameValues) == 36);
static_assert(offsetof(UserCmd, aimTarget) == 56);
static_assert(offsetof(UserCmd, remotePitch) == 62);

// One queued event and its parameter.
struct PlayerEvent {
  uint32_t event;
  uint32_t parm;
};

// The number of events a ring holds; the slot of an event is its sequence
// number AND (PS_EVENT_COUNT - 1).
inline constexpr int32_t PS_EVENT_COUNT = 4;
static_assert((PS_EVENT_COUNT & (PS_EVENT_COUNT - 1)) == 0, "event slots are taken by masking");

struct MantleState {
  float yaw;
  int32_t pitchReturnTarget;  // pitch + player_view_pitch_up, 0..255; 255 none
  int32_t type;
  uint32_t flags;
  int32_t startTime;
  float startOrigin[3];
  uint32_t flags2;
  uint32_t rateIndex;
  uint32_t startToLedgeH;
  uint32_t ledgeToOverH;
  uint32_t startToLedgeV;
  uint32_t ledgeToOverV;
};
static_assert(sizeof(MantleState) == 56);

// One hand of the weapon state machine (hand 0 the right or only hand).
struct WeaponHandState {
  uint32_t weaponAnim;  // bits 0-10 the animation, 0x800 the toggle bit
  int32_t weaponTime;
  int32_t weaponDelay;
  int32_t kickWindowTime;
  uint32_t weaponState;
  uint32_t handFlags;
  int32_t shotCount;
};
static_assert(sizeof(WeaponHandState) == 28);

// Per carried weapon, parallel to heldWeapons.
struct HeldWeaponState {
  uint8_t raisedBefore;
  uint8_t dualUse;
  uint8_t altModeLastUsed;
  uint8_t hybridToggle;
  uint8_t marks[2];  // per hand; BG_GetHeldWeaponHandFlag reads them
  uint8_t reloadAlternate;
  uint8_t adsModeToggle;
  uint8_t chargePlaced;
  uint8_t pad[3];
  float heat;
  int32_t overheatPenaltyTime;  // 1 or more: overheated
};
static_assert(sizeof(HeldWeaponState) == 20);
static_assert(offsetof(HeldWeaponState, marks) == 4, "the hand bytes follow the record's first word");

// An ammunition or clip key; {0, 0} marks a free table entry.
struct AmmoKey {
  uint32_t index;
  uint8_t alt;
  uint8_t pad[3];
};

struct AmmoEntry {
  AmmoKey key;
  int32_t count;
};

struct ClipEntry {
  AmmoKey key;
  int32_t count[2];   // per hand
  int32_t charge[2];  // per hand
};

// One entity carried with the view (a held prop, a part of the weapon): its
// placement is an offset and angles from a tag of the view, or from the view
// itself, interpolated between snapshots on the client.
struct ViewLinkedEntity {
  float offset[3];
  float angles[3];  // degrees
  uint32_t tag;     // canonical string of the tag; the empty string: the view itself
  uint16_t entityNum;
  uint16_t linkFlags;  // VLE_*
};
static_assert(sizeof(ViewLinkedEntity) == 32);
static_assert(offsetof(ViewLinkedEntity, entityNum) == 28);
// ViewLinkedEntity::linkFlags: the parent's pitch, yaw and roll left out, the
// height raised by the view's water-line offset, the carrier of the water
// transition effects.
inline constexpr uint16_t VLE_NO_PARENT_PITCH = 0x2;
inline constexpr uint16_t VLE_NO_PARENT_YAW = 0x4;
inline constexpr uint16_t VLE_NO_PARENT_ROLL = 0x8;
inline constexpr uint16_t VLE_WATERLINE_OFFSET = 0x10;
inline constexpr uint16_t VLE_WATER_EFFECTS = 0x20;
inline constexpr int32_t MAX_VIEW_LINKED_ENTITIES = 8;

// One of the four d-pad slots, filled by the server: its kind and a value
// (a weapon for a weapon slot).
struct PlayerActionSlot {
  uint32_t type;  // ACTION_SLOT_*
  uint32_t parm;
};
static_assert(sizeof(PlayerActionSlot) == 8);
inline constexpr uint32_t ACTION_SLOT_NONE = 0;
inline constexpr uint32_t ACTION_SLOT_WEAPON = 1;
inline constexpr uint32_t ACTION_SLOT_ALT_WEAPON_TOGGLE = 2;
inline constexpr uint32_t ACTION_SLOT_NIGHT_VISION = 3;
inline constexpr int32_t ACTION_SLOT_COUNT = 4;

// The lens that scripts force on the view and on the view model.
struct PlayerScriptLens {
  float viewModelDofStart;
  float viewModelDofEnd;
  int32_t physicalMode;  // non-zero: the physical lens below replaces the view's own
  float fStop;
  float focusDistance;
  float focusSpeed;
  float apertureSpeed;
  float viewModelFStop;
  float viewModelFocusDistance;
};
static_assert(sizeof(PlayerScriptLens) == 36);

// The target marker the HUD draws over a tracked entity or a point.
struct PlayerViewTarget {
  float angles[2];
  float offsetRange[2];
  float convergenceRate;
  float maxSpeed;
  float blendTime;
};
static_assert(sizeof(PlayerViewTarget) == 28);

struct PlayerTargetIndicator {
  uint32_t flags;  // TARGET_INDICATOR_*
  uint16_t entityNum;
  uint8_t pad[2];
  float point[3];
};
static_assert(sizeof(PlayerTargetIndicator) == 20);
inline constexpr uint32_t TARGET_INDICATOR_ACTIVE = 0x1;
inline constexpr uint32_t TARGET_INDICATOR_LOCKED = 0x2;
inline constexpr uint32_t TARGET_INDICATOR_KIND_MASK = 0x1C;  // bits 2-4
inline constexpr uint32_t TARGET_INDICATOR_POINT = 0x40;

// PlayerState::damageFlags: the last hit stuns.
inline constexpr uint8_t PS_DAMAGE_STUN = 0x1;
// PlayerState::damageYaw and damagePitch both at this: a hit from nowhere.
inline constexpr uint8_t PS_DAMAGE_NO_DIRECTION = 255;

inline constexpr int32_t MAX_HELD_WEAPONS = 15;
inline constexpr int32_t WEAPON_HAND_COUNT = 2;
inline constexpr int32_t WEAPON_ANIM_TABLE_COUNT = 4;
inline constexpr int32_t WEAPON_ANIM_COUNT = 180;
inline constexpr int32_t PERK_SLOT_COUNT = 9;
inline constexpr int32_t PERK_WORD_COUNT = 2;

struct PlayerState {
  int8_t clientNum;
  uint8_t pmType;  // PmType
  uint8_t shockIndex;
  uint8_t damageYaw;
  uint8_t damageCount;
  uint8_t meleeChargeDist;
  // The last hit's pitch (a byte of a turn like damageYaw; both 255: the
  // hit had no direction) and a counter the server steps with every hit.
  uint8_t damagePitch;
  uint8_t damageEvent;
  uint32_t meleeResult;
  uint16_t throwbackEntityNum;
  uint16_t groundEntityNum;  // ENTITYNUM_WORLD, an entity, or ENTITYNUM_NONE (airborne)
  uint16_t throwbackCandidateEntityNum;
  uint16_t meleeChargeEnt;
  int16_t groundRefEntityNum;
  uint16_t linkFlags;
  int16_t gravity;
  uint8_t damageFlags;  // PS_DAMAGE_*
  uint8_t pad1;
  uint32_t stepUpDisabled;
  int16_t speed;
  // The use prompt the server shows the player (cursorHint 0: none): the
  // entity it is about, ENTITYNUM_NONE for none.
  uint16_t cursorHintEntity;
  int32_t meleeChargeTime;
  int32_t commandTime;
  int32_t pmTime;
  uint32_t pmFlags;
  uint32_t eFlags;
  uint32_t otherFlags;
  int32_t foliageSoundTime;
  int32_t grenadeTimeLeft;
  int32_t throwbackFuseTime;
  int32_t jumpTime;
  float jumpOriginZ;
  int32_t bobCycle;
  float bobSpeedScale;
  float origin[3];
  float velocity[3];
  float deltaAngles[3];
  float ladderNormal[3];
  uint32_t throwbackWeapon;
  int32_t eventSequence;
  PlayerEvent events[PS_EVENT_COUNT];
  int32_t eventSequenceSent;
  int32_t adsFullTime;
  int32_t unpredictableEventSequence;
  int32_t unpredictableEventSequenceSent;
  PlayerEvent unpredictableEvents[PS_EVENT_COUNT];
  float viewAngles[3];
  uint8_t viewHeightLerpStart;
  // The prompt's kind (1 no icon, 2 activate, 3 health, 4 friendly, from 5
  // on a weapon or icon), its hint-string index (configstring 204 + index)
  // and whether it draws arrows.
  uint8_t cursorHint;
  uint8_t cursorHintString;
  uint8_t cursorHintArrow;
  int32_t viewHeightTarget;
  float viewHeightCurrent;
  int32_t viewHeightLerpTime;
  int32_t viewHeightLerpTarget;
  int32_t viewHeightLerpDown;
  float linkViewCenter[2];
  float linkViewClamp[2];
  int32_t boostFallDamagePercent;
  float proneDirection;
  float proneBodyPitch;
  float proneViewPitch;
  float linkAngles[3];
  float savedViewAngles[3];
  float groundTiltAngles[3];
  int32_t vehicleType;
  int32_t inputLock;
  uint32_t sprintButtonUpRequired;
  uint32_t sprintExhausted;
  int32_t sprintStartTime;
  int32_t sprintEndTime;
  int32_t sprintBudget;
  float breathSwayScale;
  int32_t breathHoldTime;
  float moveSpeedScale;
  float grenadeFuseScale;
  MantleState mantle;
  uint8_t slideFlags;
  uint8_t pad4[3];
  int32_t slideTime;
  int32_t powerSlideTime;
  int32_t dodgeEndTime;
  float dodgeYaw;
  int32_t dodgeEnergy;
  uint32_t dodgeFlags;
  uint32_t dodgeDirection;
  uint32_t dodgeButtonUpRequired;
  uint32_t dodgeButtonHeldOnGround;
  uint32_t highJumpFlags;
  float highJumpAccelTime;
  float highJumpBoostTime;
  int32_t slamPitch;
  float slamYaw;
  int32_t slamEndTime;
  int32_t slamStartTime;
  uint32_t weaponLatchFlags;
  int32_t exoNotReadyTime;
  WeaponHandState weaponHands[WEAPON_HAND_COUNT];
  uint32_t heldWeapons[MAX_HELD_WEAPONS];
  HeldWeaponState heldWeaponStates[MAX_HELD_WEAPONS];
  uint32_t offhandWeapon;
  uint32_t offhandPrimary;
  uint32_t offhandSecondary;
  uint32_t weapon;
  uint32_t weaponFlags;
  float adsFraction;
  float adsFractionPrev;
  float aimSpreadScale;
  int32_t adsHoldEndTime;
  int32_t spreadOverrideValue;
  int32_t spreadOverrideMode;
  float spreadFloor;
  uint8_t scriptedAnimIndex;
  uint8_t barrelSpinAnim;
  uint8_t pad5[2];
  int32_t dualWieldActive;
  AmmoEntry ammo[MAX_HELD_WEAPONS];
  ClipEntry clips[MAX_HELD_WEAPONS];
  int32_t weaponSwayTime;
  int32_t swimCombatTime;
  float swimWeaponFraction;
  uint32_t swimForwardState;
  int32_t swimForwardTime;
  uint32_t scriptedWeapon;
  uint32_t scriptedWeaponState;
  uint32_t scriptedPrevWeapon;
  // How far a hit kicks the view, on top of the kick dvars (1 unless the
  // game changes it).
  float damageViewKickScale;
  // Right hand normal and alternate, left hand normal and alternate.
  const XAnim* weaponAnimTables[WEAPON_ANIM_TABLE_COUNT][WEAPON_ANIM_COUNT];
  uint32_t perkBits[PERK_WORD_COUNT];
  int32_t chargeTime;
  int32_t kickScalePercent;
  int32_t scriptHoldEndTime;
  float pushVelocity[3];
  uint32_t movementSoundEvent;
  uint32_t movementSoundSurface;
  uint32_t scuffFoot;
  int32_t proneFootstepTime;
  int32_t proneEventTime;
  int32_t crouchEventTime;
  float scuffYaw;
  int32_t scuffCooldown;
  int32_t scuffYawTimer;
  uint8_t perkSlots[PERK_SLOT_COUNT];  // perk number per slot, 0 empty
  uint8_t pad7[3];
  // The client's view of the player: the shock playing (shockIndex is its
  // slot), the hands' model and the view's camera tag, the script lens, the
  // target marker, the d-pad slots and the entities carried with the view.
  int32_t shockStartTime;
  uint16_t shockDuration[2];  // ms: the shock and its fade
  uint16_t handsModelIndex;   // model configstring index, 0 none
  uint16_t cameraTagIndex;    // canonical-string slot of the tag the view follows, 0 none
  PlayerScriptLens scriptLens;
  PlayerTargetIndicator targetIndicator;
  PlayerActionSlot actionSlots[ACTION_SLOT_COUNT];
  uint8_t viewLinkedEntityCount;
  // How the view of a used turret moves: 2 adds the turret weapon's sway.
  uint8_t turretViewMode;
  // The entity a script has the player track (ENTITYNUM_NONE: none); a
  // weapon the player drops is parented to it.
  uint16_t trackedEntityNum;
  ViewLinkedEntity viewLinkedEntities[MAX_VIEW_LINKED_ENTITIES];
  // The entities the client's view follows: the one the view is linked to
  // and the remote missile it steers (ENTITYNUM_NONE: none), and the yaw a
  // dead player's view turns to (degrees).
  uint16_t linkedEntityNum;
  uint16_t missileEntityNum;
  int32_t deathYaw;
  // A turn the view takes on top of the view angles (degrees; all zero:
  // none).
  float extraViewAngles[3];
  // The view target (under POF_VIEW_TARGET): the angles the view is pulled
  // to (pitch, yaw), how far the stick may still turn it from them per axis
  // (degrees), the pull's rate, the largest correction speed and the time
  // the pull takes to blend in and out (seconds).
  PlayerViewTarget viewTarget;
};

#pragma GCC diagnostic pop

// Offsets the other records of this header fix; anything else in the
// player state follows from its field order.
static_assert(offsetof(PlayerState, meleeResult) == 8);
static_assert(offsetof(PlayerState, commandTime) == 40);
static_assert(offsetof(PlayerState, origin) == 88);
static_assert(offsetof(PlayerState, events) == 144);
static_assert(offsetof(PlayerState, viewAngles) == 224);
static_assert(offsetof(PlayerState, mantle) == 372);
static_assert(offsetof(PlayerState, weaponHands) == 504);
static_assert(offsetof(PlayerState, weaponAnimTables) == 1552);
static_assert(offsetof(PlayerState, perkSlots) == 7380);
static_assert(offsetof(PlayerState, shockStartTime) == 7392);
static_assert(offsetof(PlayerState, scriptLens) == 7404);
static_assert(offsetof(PlayerState, targetIndicator) == 7440);
static_assert(offsetof(PlayerState, actionSlots) == 7460);
static_assert(offsetof(PlayerState, viewLinkedEntityCount) == 7492);
static_assert(offsetof(PlayerState, viewLinkedEntities) == 7496);
static_assert(offsetof(PlayerState, linkedEntityNum) == 7752);
static_assert(offsetof(PlayerState, deathYaw) == 7756);
static_assert(offsetof(PlayerState, extraViewAngles) == 7760);
static_assert(offsetof(PlayerState, viewTarget) == 7772);
static_assert(sizeof(PlayerState) == 7800);
