// Game entities: the fixed array of entity records the server game keeps,
// found by entity number, their handler rows, and taking and freeing them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "anim/dobj_pool.h"
#include "bgame/bg_entity_state.h"
#include "bgame/bg_player_state.h"
#include "collision/cm_contents.h"
#include "script/scr_stringlist.h"

// Entity numbers 0 to 3997 are entities, ENTITYNUM_WORLD the world,
// ENTITYNUM_NONE none (bgame/bg_player_state.h).

struct TagInfo;
struct Actor;
struct Sentient;
struct Vehicle;
struct TurretInfo;
struct XAnimTree;
struct ScriptedAnimRecord;

// Entity types: the first byte of the record, named by G_GetEntityTypeName.
inline constexpr uint8_t ET_GENERAL = 0;
inline constexpr uint8_t ET_ITEM = 2;
inline constexpr uint8_t ET_INVISIBLE = 4;
inline constexpr uint8_t ET_SCRIPTMOVER = 5;
inline constexpr uint8_t ET_SOUND_BLEND = 6;
inline constexpr uint8_t ET_PRIMARY_LIGHT = 7;
inline constexpr uint8_t ET_TURRET = 8;
// ET_VEHICLE .. ET_ACTOR_SPAWNER (9 to 14): bgame/bg_entity_state.h.
inline constexpr uint8_t ET_ACTOR_CORPSE = 15;
inline constexpr uint8_t ET_COUNT = 16;
// An event entity's type is ET_EVENTS plus its event.
inline constexpr uint8_t ET_EVENTS = 16;
// "ET_GENERAL" .. "ET_ACTOR_CORPSE"; "ET_EVENTS" for event entities.
const char* G_GetEntityTypeName(uint8_t eType);

// A 16-bit reference to an entity: its number + 1, 0 for none.
using EntHandle = uint16_t;
struct GameEntity;
void EntHandle_SetEnt(EntHandle* handle, const GameEntity* ent);
// The entity a handle refers to, or null.
GameEntity* EntHandle_GetEnt(EntHandle handle);

// Vision-set kinds every client and the level remember.
inline constexpr int32_t VISION_SET_KIND_COUNT = 8;
inline constexpr int32_t VISION_SET_NAME_SIZE = 64;

// How far a linked player's view may turn from the reference angles:
// limits (pitch minimum, yaw minimum, pitch maximum, yaw maximum, degrees)
// blending toward goal limits.
struct GClientViewClamp {
  float blend;
  float limits[4];
  float goalLimits[4];
  float referenceAngles[3];
};

// What the link builtins keep on a player beside his state's link-flag word
// and view clamp: the link-style bytes and view fraction, the timing of the
// arc blend (seconds; start in level seconds), the second arc set (0..180,
// pairs 1 3 and 2 4) and its current copies, the motion offsets, the
// blend into a timed link (start placement, velocity and view orientation
// as a unit quaternion, times in seconds) and the streaming origin.
struct GClientLinkRecord {
  uint8_t styleFirst;
  uint8_t styleA;
  uint8_t styleB;
  uint8_t styleC;
  uint8_t styleD;
  uint8_t blendActive;
  uint16_t blendStateValue;  // the player state's value when the blend began
  float viewFraction;
  float arcBlendTime;
  float arcBlendAccel;
  float arcBlendDecel;
  float arcBlendStart;
  float arcBlendState[2];
  float secondaryArcs[4];
  float secondaryArcsCurrent[4];
  float motionTestPair[2];  // both at most 170 for motion offsets
  float motionAmplitude;
  float motionPeriod;
  float motionPeriodStep;
  float blendOrigin[3];
  float blendVelocity[3];
  float blendOrientation[4];
  float blendTime;
  float blendAccel;
  float blendDecel;
  float blendStart;
  float streamingOrigin[3];
  uint8_t streamingOriginSet;
  uint8_t stateFlags;  // LINK_STATE_*
  // The parent of an absolute link (ENTITYNUM_NONE: none).
  uint16_t absoluteParentNum = static_cast<uint16_t>(ENTITYNUM_NONE);
};
// GClientLinkRecord::stateFlags: the view fraction of the link is in force.
inline constexpr uint8_t LINK_STATE_VIEW_FRACTION = 0x4;

// A model entity hung on a player's view or one of his tags, placed every
// frame from his view (G_UpdatePlayerLinkedModels).
struct PlayerLinkedModel {
  float originOffset[3];
  float anglesOffset[3];  // pitch, yaw, roll in the parent frame
  ScrString tag;          // "tag_origin": the player's view
  uint16_t entityNum;
  uint8_t flags;  // PLM_*
  uint8_t pad;
};
inline constexpr int32_t GCLIENT_MAX_LINKED_MODELS = 4;
inline constexpr int32_t GCLIENT_CARRIED_WEAPON_MODELS = 3;
// GameEntity::missileGuidanceFlags: a guided flight, the target an entity,
// two phase bits of the flight code, and the script-set bit A.
inline constexpr uint32_t MISSILE_GUIDANCE_GUIDED = 0x2;
inline constexpr uint32_t MISSILE_GUIDANCE_TARGET_ENTITY = 0x4;
inline constexpr uint32_t MISSILE_GUIDANCE_FLAG_A = 0x400;
// PlayerLinkedModel::flags: a script flag, the parent frame's pitch, yaw
// and roll dropped, and the two origin variants.
inline constexpr uint8_t PLM_FLAG_1 = 0x1;
inline constexpr uint8_t PLM_DROP_PITCH = 0x2;
inline constexpr uint8_t PLM_DROP_YAW = 0x4;
inline constexpr uint8_t PLM_DROP_ROLL = 0x8;
inline constexpr uint8_t PLM_FLAG_10 = 0x10;
inline constexpr uint8_t PLM_FLAG_20 = 0x20;

// The server's record of a player: its player state and the command the
// last movement applied.
struct GameClient {
  PlayerState ps;
  UserCmd lastCmd;
  int32_t shieldWeaponGiven;  // set when a shield-type weapon is given
  uint8_t traceFlags;         // GCLIENT_TRACE_*: how the server's traces treat the player
  // The vision sets last applied, by kind: transition time (ms), name.
  int32_t visionTransitionMs[VISION_SET_KIND_COUNT];
  char visionName[VISION_SET_KIND_COUNT][VISION_SET_NAME_SIZE];
  // Riding a vehicle (the vehicle code writes these; see g_entity_link.h).
  uint16_t vehicleEntNum = static_cast<uint16_t>(ENTITYNUM_NONE);
  uint8_t vehicleViewByte;  // the ridden vehicle's view is in use
  uint8_t type8ViewByte;    // the UGV's own view is in use
  int32_t vehicleViewValue;
  EntHandle turretHandle;   // the turret the player uses (0 none)
  GClientViewClamp viewClamp;
  uint32_t vehicleType;     // the ridden vehicle's type
  float storedPitch;        // the view kept while riding
  float storedYaw;
  uint32_t stanceFlags;
  int32_t screenEffect;  // the current screen effect (0 none)
  // Models placed on the player's view each frame, in link order.
  uint8_t linkedModelCount;
  PlayerLinkedModel linkedModels[GCLIENT_MAX_LINKED_MODELS];
  // The weapons whose world models the player wears as attachments: 0 on
  // "tag_weapon_left", 1 on "tag_shield_back", 2 (the riot shield) on
  // "tag_inhand"; 0 none.
  uint32_t carriedWeaponModels[GCLIENT_CARRIED_WEAPON_MODELS];
  // What the flag, prompt and icon builtins set for the client: the third
  // flag word, the forced prompt (a hint-string index while active) and the
  // player's state icon and its style byte.
  uint32_t flags3;
  uint8_t forcedHintActive;
  uint8_t forcedHintString;
  uint8_t stateIcon;
  uint8_t stateIconStyle;
  // The scripted view-model animation asked to follow the current one.
  uint8_t scriptedAnimNext;
  uint8_t scriptPad[3];
  GClientLinkRecord link;
  // The icons of the action slots ("primaryoffhand", "secondaryoffhand",
  // "actionslot1" .. "actionslot4"): material-name indices, 0 none.
  uint16_t actionSlotIcons[6];
  // What the script state methods keep for the client think: the entity
  // whose angles the think copies each frame (ENTITYNUM_NONE: zero angles)
  // and the copy, a reset mark the next think consumes, a float a script
  // stored, the two movement values (forward and right, -1 .. 1) the think
  // records from each command, and the use state (non-zero while the
  // player uses the entity of turretHandle).
  uint16_t angleReferenceEntNum = static_cast<uint16_t>(ENTITYNUM_NONE);
  uint8_t angleReferenceReset;
  uint8_t useState;
  float angleReferenceAngles[3];
  float scriptStateFloat;
  float moveVector[2];
};

// Bits of a player's flag words the game tests. This is the one table of
// the players' flag bits (PF_, PF2_, PF3_) and of the entities' third flag
// word (FL3_): tools/numspace/check_number_spaces.sh fails on a definition
// of such a name anywhere else.
// The flag word (PlayerState::eFlags) the vehicle and turret code test.
inline constexpr uint32_t PF_IN_VEHICLE = 0x100000;
inline constexpr uint32_t PF_TURRET_IN_USE = 0x1000;
inline constexpr uint32_t PF_TURRET_IN_USE_2 = 0x2000;
inline constexpr uint32_t PF_VEHICLE_UPDATED = 0x1000000;   // written by the vehicle player updates
inline constexpr uint32_t PF_VEHICLE_INPUT_IGNORED = 0x2000000;
// Bits of the second flag word (PlayerState::otherFlags).
inline constexpr uint32_t PF2_VEHICLE_INPUT_BLOCKED = 0xC00;
// Bits of the third flag word (GameClient::flags3): the flag methods' bits
// by number, the motion offsets of a link, the mark a new tracked entity
// clears, and the push that also acts in the air (SetPlayerPush).
inline constexpr uint32_t PF3_BIT3 = 0x8;
inline constexpr uint32_t PF3_BIT4 = 0x10;
inline constexpr uint32_t PF3_BIT5 = 0x20;
inline constexpr uint32_t PF3_BIT10 = 0x400;
inline constexpr uint32_t PF3_BIT11 = 0x800;
inline constexpr uint32_t PF3_BIT13 = 0x2000;
inline constexpr uint32_t PF3_MOTION_OFFSETS = 0x400000;
inline constexpr uint32_t PF3_TRACKING_CLEARED = 0x800000;
inline constexpr uint32_t PF3_PUSH_IN_AIR = 0x1000000;
// Bits of the button word (UserCmd::buttons).
inline constexpr uint32_t BUTTON_ATTACK_BIT = 0x1;
inline constexpr uint32_t BUTTON_VIEW_TOGGLE = 0x4;
inline constexpr uint32_t BUTTON_UP = 0x800;

// Bit of GameClient::traceFlags: the server's entity traces pass through
// the player.
inline constexpr uint8_t GCLIENT_TRACE_NONE = 0x2;

// Bit of GameEntity::linkFlags: the entity is linked into the world.
inline constexpr uint8_t ENT_LINKED = 0x4;

// Bits of GameEntity::flags the game code tests. This is the one table of
// the entity flags (FL_, FL2_, FL3_): tools/numspace/check_number_spaces.sh
// fails on a definition of such a name anywhere else.
inline constexpr uint32_t FL_BLOCKS_PATHS = 0x100;             // the entity blocks path links
inline constexpr uint32_t FL_BLOCKS_PATHS_AT_START = 0x200;    // from the level's start on
inline constexpr uint32_t FL_PATHS_RECONNECTED = 0x400;        // its blocked links were given back
inline constexpr uint32_t FL_STEER_REQUEST_MASK = 0xC000000;   // bits 26 and 27: steering requests
inline constexpr uint32_t FL_VEHICLE_AIM_TARGET = 0x1000000;   // a vehicle aims at it
inline constexpr uint32_t FL_OBSTACLE = 0x400;
inline constexpr uint32_t FL_NO_PHYSICS = 0x1000;
inline constexpr uint32_t FL_TURRET_ACTOR_USER = 0x8000000;
// The AI leaves the entity alone (no target).
inline constexpr uint32_t FL_NOTARGET = 0x4;
// The damage-trigger methods' bit.
inline constexpr uint32_t FL_DAMAGE_TRIGGER_14 = 0x4000;
// A script animation change is held back while FL_NO_PHYSICS's bit is set
// (the animation methods read it so), and marked once made.
inline constexpr uint32_t FL_ANIM_CHANGE_BLOCKED = FL_NO_PHYSICS;
inline constexpr uint32_t FL_ANIM_CHANGED = 0x10000;
// A body that follows its ground entity by itself (no link).
inline constexpr uint32_t FL_FOLLOWS_GROUND = 0x100000;
// What a live actor carries and its corpse drops: the bit of
// FL_TURRET_ACTOR_USER.
inline constexpr uint32_t FL_ACTOR_ONLY = FL_TURRET_ACTOR_USER;
// A parent with this flag does not let its rider keep a mantle.
inline constexpr uint32_t FL_PARENT_ENDS_MANTLE = 0x80000000u;
// Bits the scripts' methods set and clear by number.
inline constexpr uint32_t FL_SCRIPT_BIT40 = 0x40;
inline constexpr uint32_t FL_SCRIPT_BIT80000 = 0x80000;
// Bits of GameEntity::flags2: the entity disconnected path links that its
// end must restore; damage protection; LinkTo may link the entity; and the
// bits the scripts set and clear by number.
inline constexpr uint32_t FL2_PATH_LINKS_DISCONNECTED = 0x100;
inline constexpr uint32_t FL2_DAMAGE_PROTECTION_A = 0x1;
inline constexpr uint32_t FL2_DAMAGE_PROTECTION_B = 0x2;
inline constexpr uint32_t FL2_LINKABLE = 0x800;
inline constexpr uint32_t FL2_SCRIPT_BIT15 = 0x8000;
inline constexpr uint32_t FL2_BIT19 = 0x80000;
inline constexpr uint32_t FL2_SCRIPT_BIT20 = 0x100000;
// Bits of GameEntity::flags3: the missile and vehicle setters' bits, and a
// player who shows his carried weapon models as attachments.
inline constexpr uint32_t FL3_CARRIED_WEAPON_MODELS = 0x100;
inline constexpr uint32_t FL3_MISSILE_B = 0x400;
inline constexpr uint32_t FL3_VEHICLE_BIT16 = 0x10000;


// Models an entity carries besides its own.
inline constexpr int32_t MAX_MODEL_ATTACHMENTS = 25;
struct EntityAttachment {
  uint16_t modelIndex;  // 0: slot free
  uint8_t ignoreCollision;
  uint8_t pad;
  ScrString tagName;  // one reference
};

// What a vehicle entity's networked state carries besides EntityState.
struct EntityVehicleState {
  uint32_t eFlags2;      // second flag word (VEH_EFLAGS2_* of the vehicle library)
  int32_t vehicleIndex;  // definition index x 64 + slot
  int32_t team;
  float bodyPitch;
  float bodyRoll;
  float steerAngle;
  float turretPitch;
  float turretYaw;
  int32_t suspension;  // thousandths of the definition's suspension travel
  float speedValue;    // inches per second a script stored for the client
};

// A weapon an item entity carries with its rounds: the clip of each hand
// (the second only when dualClip is set) and the stock.
struct GameItemWeapon {
  uint32_t weapon;  // 0: the record is empty
  int32_t clip;
  int32_t secondClip;
  int32_t stock;
  uint8_t dualClip;
  uint8_t pad[3];
};
inline constexpr int32_t GITEM_WEAPON_RECORDS = 2;

inline constexpr int32_t GENT_ATTACHED_WEAPON_SLOTS = 4;

struct GameEntity {
  uint8_t eType;  // first byte: the entity type the shared code reads
  uint8_t inUse;
  uint16_t number;
  ScrString classname;   // each string field holds one reference
  ScrString targetname;
  ScrString target;
  uint32_t spawnflags;
  float origin[3];
  float angles[3];
  int32_t health;
  int32_t maxhealth;
  // Placement and collision.
  float currentOrigin[3];
  float currentAngles[3];
  const TagInfo* tagInfo;  // non-null while linked to a tag
  // Read by the collision model's entity sectors too: what the entity is
  // made of (and, below, its box in the world).
  uint32_t contents;
  uint32_t clipmask;  // the mask of the entity's own movement traces
  uint8_t linkFlags;
  uint8_t playerTraceSkip;  // the player's traces pass through the entity
  // The entity it stands on (ENTITYNUM_NONE for none): a player's after each
  // move. The shared code reads it through the record at the entity
  // state's place (ENTITY_RECORD_GROUND_ENTITY_OFFSET).
  uint16_t groundEntityNum;
  uint16_t ownerNum;         // the referenced entity, ENTITYNUM_NONE for none
  uint16_t bulletIgnoreNum;  // bullet traces put it into both ignore slots
  float absMidPoint[3];      // the box in the world: midpoint and half size
  float absHalfSize[3];
  uint32_t collisionModel;  // brush model of the collision map, 0 for none
  bounds box;               // centre offset and half sizes around currentOrigin
  GameClient* client;       // players only

  // ---- kinds and handlers ----
  uint8_t handler;      // row of the entity handler table (EntityHandlerId)
  uint8_t solid;        // SOLID_*
  uint8_t species;      // actors
  uint8_t physicsKind;
  uint8_t soundFlags;
  uint8_t cursorHint;
  uint8_t hintString;
  uint8_t stateIcon;
  uint8_t surfaceType;
  uint8_t hasOwner;
  uint8_t teleported;  // the placement jumped: the client does not interpolate
  uint8_t pad0;
  uint16_t modelIndex;
  uint16_t lookAtEntNum;
  uint16_t loopSound;
  EntHandle pickerHandle; // who picked a grenade up
  EntHandle parent;       // the entity this one is linked to
  ScrString codeClassname;
  uint32_t eFlags;
  uint32_t flags;
  uint32_t flags2;
  uint32_t flags3;
  int32_t nextthink;    // level time (ms) of the next think; 0 none
  int32_t explodeTime;  // grenades
  uint32_t missileGuidanceFlags;  // missiles: how the flight is steered (MISSILE_GUIDANCE_*)
  int32_t lastSpawnTime;  // spawners
  int32_t freeTime;       // level time the record was freed
  uint32_t weapon;        // packed weapon value
  Trajectory pos;
  Trajectory apos;
  float eyeOffset[3];  // local to the entity's placement
  float attached[3];
  float lightColor[3];
  float lightIntensity;
  uint8_t lightRgba[4];  // the light's colour as scripts set it (red, green, blue, alpha)
  uint8_t useFlags;      // bit 0: a player may not use the entity (SetUseEnabled)
  uint32_t weaponModelWeapon;  // the weapon a weapon-model entity shows (SetWeaponModel)
  EntityAttachment attachments[MAX_MODEL_ATTACHMENTS];
  Actor* actor;
  Sentient* sentient;
  Vehicle* vehicle;
  TurretInfo* turret;
  ScriptedAnimRecord* scripted;
  XAnimTree* animTree;

  // ---- The server world's fields: how the entity is linked into the
  // entity sectors (server/sv_world.h); solid, flags and the trajectories
  // above also feed its traces and physics proxy.
  uint8_t svFlags;        // SVF_*
  // Non-zero: only the clients whose bits (1 << client number) are set are
  // sent the entity.
  uint32_t singleClientMask;
  uint32_t packedBounds;  // written at link: half x | (bottom + 1) << 8 | (top + 32) << 16
  // Turrets (game/g_turret.h): the turret's user (entity number + 1, 0 none)
  // and whether an actor mans it (1).
  uint16_t turretOwner;
  uint8_t aiUser;
  // What the turret builtins keep on a turret entity beside its record: a
  // script flag byte, two entity numbers (ENTITYNUM_NONE none), the level
  // time (ms) of its pending spin event and the spin fraction the event
  // carries (1/65535 units).
  uint8_t turretEntityFlag;
  uint32_t turretEntityNums[2];
  int32_t turretEventTime;
  uint16_t turretEventFraction;
  // The networked state the snapshot copies to the client.
  EntityState s;
  // ---- script and damage state ----
  uint8_t takeDamage;
  uint8_t active;
  uint8_t pad2[2];
  ScrString name;  // one reference
  int32_t count;
  int32_t spawnTime;  // level time the entity spawned
  // ---- Vehicle entities (the vehicle library writes these).
  EntityVehicleState vehState;
  // ---- Items (ET_ITEM): the weapons lying there, base mode and alternate.
  GameItemWeapon itemWeapons[GITEM_WEAPON_RECORDS];
  // ---- Script-set state the client reads: the style byte beside the
  // state icon, a use trigger's script flag, a missile's guidance target
  // (the entity, the offset added to its position, the position itself)
  // and attack mode (MISSILE_ATTACK_*), and a script mover's reference
  // entity number.
  uint8_t stateIconStyle;
  uint8_t useTriggerFlag;
  EntHandle missileTargetEnt;
  float missileTargetOffset[3];
  float missileTargetPos[3];
  uint32_t missileAttackMode;
  int32_t moverRefEntity;
  // ---- Single-player script state: a spawner's team number (SetSpawnerTeam),
  // set once a script killed the entity (Kill), and set by a gravity launch.
  int32_t spawnerTeam;
  uint8_t killed;
  uint8_t launched;
  // The weapons a script hung on the entity (SetAttachedWeapons): weapon 0
  // for an empty slot, each tag one reference (0 none).
  uint32_t attachedWeapons[GENT_ATTACHED_WEAPON_SLOTS];
  ScrString attachedWeaponTags[GENT_ATTACHED_WEAPON_SLOTS];
  // ---- A primary light's script state (radius, cosines of the cone's half
  // angles, shadow state 0 normal / 1 force_off / 2 force_on, percent
  // 0..100) and the limits of its map definition the setters keep it within.
  float lightRadius;
  float lightCosHalfFovOuter;
  float lightCosHalfFovInner;
  int32_t lightShadowState;
  uint8_t lightPercent;
  // Where a ragdoll start from an impact was hit (hit-location index), and
  // bit 0 set by SetRenderFlag.
  uint8_t ragdollHitLoc;
  uint8_t renderFlags;
  uint8_t pad3;
  float ragdollImpact[3];
  float lightDefMaxRadius;
  float lightDefCosHalfFovOuter;
  float lightDefCosHalfFovInner;
  // A sound-blend entity's two aliases (sound-alias indices) and the
  // fraction between them.
  uint16_t soundBlendAliases[2];
  float soundBlendFraction;
  // The two script strings of SetEntityStrings (one reference each).
  ScrString scriptString;
  ScrString scriptLocString;
  // The body that moves a simulated entity (physicsKind
  // PHYSICS_KIND_SIMULATED) in the server's physics world, 0 for none
  // (game/g_physics_object.h).
  uint64_t physicsBody;
};

// GameEntity::physicsKind while the physics system moves the entity (its
// contents bit is CONTENTS_PHYSICS_OBJECT).
inline constexpr uint8_t PHYSICS_KIND_SIMULATED = 4;

// GameEntity::solid.
inline constexpr uint8_t SOLID_BOX = 0;         // the box (traced as its upright capsule)
inline constexpr uint8_t SOLID_CYLINDER = 1;    // an upright cylinder of the box's half x and z
inline constexpr uint8_t SOLID_BRUSHMODEL = 3;  // the brush model collisionModel names
inline constexpr uint8_t SOLID_MODEL = 4;       // a model's collision (collisionModel) with hit boxes
// GameEntity::svFlags.
inline constexpr uint8_t SVF_NOCLIENT = 0x1;          // not sent to clients
inline constexpr uint8_t SVF_ACTOR_HITBOXES = 0x2;    // point traces test the actor's hit volumes
inline constexpr uint8_t SVF_MODEL_HITBOXES = 0x4;    // point traces test the model's collision surfaces
inline constexpr uint8_t SVF_RADIUS_BOX = 0x10;       // the hit-box test box is the model's radius
// GameEntity::flags: entity traces that hit it carry surface flag 0x1000.
inline constexpr uint32_t FL_MARK_TRACE_HITS = 0x10;

static_assert(offsetof(GameEntity, number) == DOBJ_GAME_ENTITY_NUMBER_OFFSET,
              "the animation module finds an entity's server DObj by the record's number");
static_assert(offsetof(GameEntity, eType) == 0 &&
                  offsetof(GameEntity, groundEntityNum) == ENTITY_RECORD_GROUND_ENTITY_OFFSET,
              "the shared code reads game entities as it reads entity states");

// ---- entity handlers ----------------------------------------------------

// One row per entity kind; a null member does nothing.
struct EntityHandler {
  void (*think)(GameEntity* self);
  void (*reached)(GameEntity* self);
  void (*blocked)(GameEntity* self, GameEntity* other);
  void (*touch)(GameEntity* self, GameEntity* other, int32_t touched);
  void (*use)(GameEntity* self, GameEntity* other, GameEntity* activator);
  void (*pain)(GameEntity* self, GameEntity* attacker, int32_t damage, const float* point, int32_t mod,
               const float* dir, int32_t hitLoc, uint32_t weapon);
  void (*die)(GameEntity* self, GameEntity* inflictor, GameEntity* attacker, int32_t damage, int32_t mod,
              uint32_t weapon, const float* dir, int32_t hitLoc);
  void (*entInfo)(GameEntity* self, float* source);
  void (*controller)(const GameEntity* self, int32_t* partBits);
};

enum EntityHandlerId : uint8_t {
  ENT_HANDLER_NULL = 0,
  ENT_HANDLER_ACTOR = 1,  // live actors
  ENT_HANDLER_ACTOR_CORPSE = 2,
  ENT_HANDLER_VEHICLE_NEW = 8,  // a vehicle before its first think
  ENT_HANDLER_VEHICLE = 9,
  ENT_HANDLER_VEHICLE_FREED = 10,  // a released vehicle: no handler in any slot, and it cannot be set
  ENT_HANDLER_COUNT = 11,
};
// The row of a handler id (the null row for ids out of range).
const EntityHandler* G_GetEntityHandler(uint8_t id);
// Replaces a row (the actor code installs rows 1 and 2 when it starts);
// null clears it. Ids out of range are ignored.
void G_SetEntityHandler(uint8_t id, const EntityHandler* row);

// What freeing an entity asks of the AI code, which installs the row when
// it starts; a null member does nothing.
struct GEntityFreeHooks {
  void (*restorePathLinks)(GameEntity* ent);  // for flags2 FL2_PATH_LINKS_DISCONNECTED
  void (*actorFree)(Actor* actor);
  void (*sentientFree)(Sentient* sentient);
  void (*corpseRelease)(GameEntity* ent);     // type ET_ACTOR_CORPSE
  void (*removeEventListener)(GameEntity* ent);
  void (*vehicleFree)(GameEntity* ent);
};
void G_SetEntityFreeHooks(const GEntityFreeHooks* hooks);  // null: none

// ---- the entity array -----------------------------------------------------

// Every record free, numbered; strings the records held are released.
void G_InitEntities();
// One past the highest entity number G_InitEntity took since the array was
// reset; every entity in use lies below it.
uint32_t G_GetEntityCount();
// The record of an entity number, or null outside the array.
GameEntity* G_GetEntity(uint32_t entnum);
// Marks the record in use (fields cleared, no referenced entity).
GameEntity* G_InitEntity(uint32_t entnum);

// The clients' entities come first: G_Spawn takes numbers from here on.
inline constexpr uint32_t G_MAX_CLIENTS = 1;
// A freed record is taken again only once this long has passed, so that a
// client still showing the old entity does not see it jump.
inline constexpr int32_t G_ENTITY_REUSE_DELAY_MS = 1000;
// A free, initialised entity: the lowest free number (past the clients)
// freed long enough ago, else the lowest free one, else a new number.
// Fatal error code 1 "G_Spawn: no free entities" when all are in use.
GameEntity* G_Spawn();
// Ends the entity: "entitydeleted" while scripts run, unlinked from the
// world, its children unlinked, its path links restored, its actor,
// sentient and vehicle given back, a corpse's slot released, the AI event
// listeners forgotten, its script object becomes a dead entity, its strings
// are released and the record is free again.
void G_FreeEntity(GameEntity* ent);

// Places the entity's angles, stationary (the angle trajectory too).
void G_SetAngle(GameEntity* ent, const float* angles);

// ---- script objects ------------------------------------------------------

// The game entity an argument of the running builtin refers to; anything
// but an entity object of class 0 is a script error (null).
GameEntity* Scr_GetEntity(uint32_t index);
// Pushes the entity's script object.
void Scr_AddEntity(const GameEntity* ent);
// Starts the function (a handle of the installed program) as a thread on
// the entity with the pushed arguments; returns the thread, holding one
// reference for the caller (Scr_FreeThread).
uint32_t Scr_ExecEntThread(const GameEntity* ent, uint32_t functionHandle, uint32_t argCount);
