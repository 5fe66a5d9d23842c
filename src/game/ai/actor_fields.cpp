// The actor field table.
#include "game/g_scr_classes.h"
#include "game/ai/actor_fields.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "bgame/bg_helpers.h"
#include "bgame/bg_weapons.h"
#include "core/hook_records.h"
#include "core/text/com_string.h"
#include "game/ai/actor.h"
#include "game/ai/actor_spawn.h"
#include "game/ai/sentient.h"
#include "game/ai/suppression.h"
#include "game/g_configstrings.h"
#include "game/g_combat.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "game/g_public.h"
#include "game/g_scr_fields.h"
#include "script/scr_const_strings.h"
#include "script/scr_load.h"
#include "script/scr_stack.h"
#include "script/scr_variable.h"

namespace {

// Value kinds: the generic ones of the entity field code, and the two
// handle kinds only actors have.
enum FieldKind : int32_t { K_INT, K_BYTE, K_FLOAT, K_STRING, K_VECTOR, K_ENTITY, K_SENTIENT };

// Declared ahead of its definition because the two accessor types below take an ActorField, and
// ActorField in turn holds pointers of those types.
struct ActorField;
using FieldSetter = bool (*)(Actor* a, const ActorField& f);
using FieldGetter = void (*)(Actor* a, const ActorField& f);

// One script-visible field of an actor. A row is found by its index in ACTOR_FIELDS. With both
// accessors null, offset and kind alone decide how the value is read and written. A row with its
// own setter and getter may leave offset at 0, since the generic code is not reached for it.
struct ActorField {
  const char* name;
  // Handed out by Actor_GetScriptFieldKey; the get and set paths here go by row index and do not
  // look at it.
  uint32_t key;  // the number compiled scripts use for the name
  // Byte offset from the start of Actor, made by the O macro. It may reach into a nested struct,
  // as path.endPos does.
  uint32_t offset;
  FieldKind kind;
  // The setters in this table return true even after raising a script error, so true means the
  // write was dealt with, not that the value changed.
  FieldSetter set;  // null: the generic writer of the kind
  FieldGetter get;  // null: the generic reader of the kind
};

// Null until Actor_SetAnimScriptNameReader runs. addScriptName checks it on each read, so "script"
// and "prevscript" read as an empty string before then.
const char* (*g_scriptNameOf)(const AnimScriptRecord*);

// Unchecked view of a member by byte offset: T has to be the member's real type, so a row whose
// kind disagrees with its member would read or overwrite neighbouring bytes.
template <typename T>
T* at(Actor* a, uint32_t offset) {
  return reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(a) + offset);
}

// Maps a kind to the generic entity-field type. K_ENTITY and K_SENTIENT would also fall to the
// vector default, so genericGet and genericSet have to deal with those two before calling this.
ScrFieldType genericType(FieldKind kind) {
  switch (kind) {
    case K_INT: return F_INT;
    case K_BYTE: return F_BYTE;
    case K_FLOAT: return F_FLOAT;
    case K_STRING: return F_STRING;
    default: return F_VECTOR;
  }
}

// Pushes exactly one value in either case. A null entity or one no longer in use becomes
// undefined, so scripts don't receive a freed entity slot.
void addEntity(const GameEntity* ent) {
  if (ent && ent->inUse) Scr_AddEntity(ent);
  else Scr_AddUndefined();
}

// Reads a row that has no getter. The two handle kinds are resolved to an entity first; the rest
// go to the shared field reader with the actor as the base address.
void genericGet(Actor* a, const ActorField& f) {
  switch (f.kind) {
    case K_ENTITY: addEntity(EntHandle_GetEnt(*at<EntHandle>(a, f.offset))); return;
    case K_SENTIENT: {
      // A sentient is shown to scripts as the entity that owns it. An empty handle gives a null
      // sentient, and addEntity then pushes undefined.
      const Sentient* s = SentientHandle_Get(at<SentientHandle>(a, f.offset));
      addEntity(s ? s->ent : nullptr);
      return;
    }
    default: Scr_GetGenericField(a, genericType(f.kind), f.offset);
  }
}

// Writes a row that has no setter, from script argument 0. For both handle kinds, undefined clears
// the handle.
void genericSet(Actor* a, const ActorField& f) {
  switch (f.kind) {
    case K_ENTITY:
      EntHandle_SetEnt(at<EntHandle>(a, f.offset), Scr_GetType(0) == VAR_UNDEFINED ? nullptr : Scr_GetEntity(0));
      return;
    case K_SENTIENT: {
      Sentient* s = nullptr;
      if (Scr_GetType(0) != VAR_UNDEFINED) {
        GameEntity* ent = Scr_GetEntity(0);
        // Leaves the old handle as it is. Only an undefined argument clears it.
        if (!ent) return;
        s = ent->sentient;
        // An entity without a sentient part can't be held by this kind of handle; the error path
        // returns before the handle is touched, so "favoriteenemy" keeps its old value.
        if (!s) {
          Scr_Error("not a sentient");
          return;
        }
      }
      SentientHandle_Set(at<SentientHandle>(a, f.offset), s);
      return;
    }
    default: Scr_SetGenericField(a, genericType(f.kind), f.offset);
  }
}

// ---- setters -----------------------------------------------------------------

bool readOnly(Actor*, const ActorField& f) {
  Scr_Error(va("read-only field %s", f.name));
  return true;
}

// Refuses values below zero and keeps the old one; zero itself is accepted.
bool nonNegativeFloat(Actor* a, const ActorField& f) {
  const float v = Scr_GetFloat(0);
  if (v < 0.0f) {
    Scr_Error(va("%s must be non-negative", f.name));
    return true;
  }
  *at<float>(a, f.offset) = v;
  return true;
}

// Accepts 0 to 1 with both ends included. A value such as 1.2 raises an error instead of being
// clamped, and the old value stays.
bool unitFloat(Actor* a, const ActorField& f) {
  const float v = Scr_GetFloat(0);
  if (v < 0.0f || v > 1.0f) {
    Scr_Error(va("%s must be between 0 and 1", f.name));
    return true;
  }
  *at<float>(a, f.offset) = v;
  return true;
}

// The script gives a plain distance but the member holds its square: writing 16 stores 256. It
// must be paired with squareRoot in the row, or scripts would read 256 back.
bool squaredDistance(Actor* a, const ActorField& f) {
  const float v = Scr_GetFloat(0);
  *at<float>(a, f.offset) = v * v;
  return true;
}
// Undoes squaredDistance on reading, so a stored 256 comes back as 16.
void squareRoot(Actor* a, const ActorField& f) { Scr_AddFloat(std::sqrt(*at<float>(a, f.offset))); }

// A name of a short list written as its index; the names are the list.
bool setByName(const char* const* names, int32_t count, int32_t* out, const char* what) {
  // The comparison is case-sensitive and must match the whole word. On a miss *out is left alone,
  // so callers have to test the result before using it.
  const char* text = Scr_GetString(0);
  for (int32_t i = 0; i < count; ++i)
    if (!std::strcmp(text, names[i])) {
      *out = i;
      return true;
    }
  Scr_Error(va("invalid %s '%s'", what, text));
  return false;
}
// The reverse of setByName: index to word. An index outside the list gives an empty string rather
// than a read past the array.
void addName(const char* const* names, int32_t count, int32_t value) {
  Scr_AddString(value >= 0 && value < count ? names[value] : "");
}

// ---- species ----
constexpr float MECH_HALF_WIDTH = 25.0f;
// Half width for each species except the mech; 15 gives a box 30 units across, against 50 for the
// mech.
constexpr float SPECIES_HALF_WIDTH = 15.0f;

// Changes the species of a live actor and rebuilds what depends on it: the species record, the
// species byte on the entity, and the collision box. An unknown name raises an error before
// anything has been changed.
bool setType(Actor* a, const ActorField&) {
  const int32_t species = Actor_GetSpeciesForName(Scr_GetConstString(0));
  if (species < 0) {
    Scr_Error(va("unknown actor type '%s'", Scr_GetString(0)));
    return true;
  }
  GameEntity* ent = a->ent;
  // The old record has to be released while a->species still holds the old species, since the free
  // call is given both. Assigning the new species first would pair the old record with the wrong
  // species.
  Actor_FreeSpeciesInfo(a->species, a->dogInfo);
  a->species = species;
  a->dogInfo = Actor_AllocSpeciesInfo(species);
  // The handler is an entity number, so a zero would name entity 0. ENTITYNUM_NONE marks that no
  // handler is set. Not every species need have a record, hence the null test.
  if (a->dogInfo) a->dogInfo->handler = static_cast<int32_t>(ENTITYNUM_NONE);
  const float half = species == AI_SPECIES_MECH ? MECH_HALF_WIDTH : SPECIES_HALF_WIDTH;
  // The entity may be absent, so only its copy of the species and box is conditional; the actor's
  // own box below is set either way.
  if (ent) {
    ent->species = static_cast<uint8_t>(species);
    // Midpoint and half sizes, not minimum and maximum: a middle of 36 with a half height of 36
    // spans 0 to 72, so the origin lies at the feet. A mech reaches 25 units to each side.
    ent->box = bounds{{0.0f, 0.0f, 36.0f}, {half, half, 36.0f}};
  }
  // The motion code's copy of the same box. It has to agree with ent->box, so a change to one set
  // of numbers needs the same change in the other.
  a->motion.boxMid[0] = a->motion.boxMid[1] = 0.0f;
  a->motion.boxMid[2] = 36.0f;
  a->motion.boxHalf[0] = a->motion.boxHalf[1] = half;
  a->motion.boxHalf[2] = 36.0f;
  return true;
}
void getType(Actor* a, const ActorField&) { Scr_AddConstString(Actor_GetSpeciesName(a->species)); }

// ---- times and goals ----
bool setPacifistWait(Actor* a, const ActorField&) {
  a->pacifistwait = static_cast<int32_t>(std::floor(Scr_GetFloat(0) * 1000.0f + 0.5f));
  return true;
}
void getPacifistWait(Actor* a, const ActorField&) { Scr_AddFloat(static_cast<float>(a->pacifistwait) / 1000.0f); }

// Negative radii are an error and change nothing, while small non-negative ones are silently
// raised to ACTOR_GOAL_MIN_RADIUS. A script can therefore read back a larger radius than it wrote.
bool setGoalRadius(Actor* a, const ActorField&) {
  const float v = Scr_GetFloat(0);
  if (v < 0.0f) {
    Scr_Error("goalradius must be non-negative");
    return true;
  }
  a->scriptGoal.radius = v < ACTOR_GOAL_MIN_RADIUS ? ACTOR_GOAL_MIN_RADIUS : v;
  return true;
}
void getGoalRadius(Actor* a, const ActorField&) { Scr_AddFloat(a->scriptGoal.radius); }
// Raises low values to ACTOR_GOAL_MIN_HEIGHT, negative ones included, without an error. Swimmers
// are exempt and keep the value exactly as given, so the result depends on the swimmer flag at the
// time of the write.
bool setGoalHeight(Actor* a, const ActorField&) {
  const float v = Scr_GetFloat(0);
  a->scriptGoal.height = !a->motion.swimmer && v < ACTOR_GOAL_MIN_HEIGHT ? ACTOR_GOAL_MIN_HEIGHT : v;
  return true;
}
void getGoalHeight(Actor* a, const ActorField&) { Scr_AddFloat(a->scriptGoal.height); }
// Reads the position from a->goal, whereas the radius and height accessors work on a->scriptGoal.
void getGoalPos(Actor* a, const ActorField&) { Scr_AddVector(a->goal.pos); }

// Clamps to 0 through 200 without raising an error: 250 is stored as 200 and -5 as 0.
bool setPathRandomPercent(Actor* a, const ActorField&) {
  int32_t v = Scr_GetInt(0);
  v = v < 0 ? 0 : (v > 200 ? 200 : v);
  a->path.pathrandompercent = v;
  return true;
}

// Any non-zero number counts as true and is stored as 1.
bool setFixedNode(Actor* a, const ActorField&) {
  a->fixednode = Scr_GetInt(0) != 0;
  // INT32_MIN is the earliest time the type can hold, so the previous reacquire time is dropped.
  // This happens on each write, even when the flag keeps its value.
  a->reacquireTime = INT32_MIN;
  return true;
}

// The end position is only given while the actor has a path; without one scripts get undefined
// instead of whatever endPos still holds.
void getPathGoalPos(Actor* a, const ActorField&) {
  if (Actor_HasPath(a)) Scr_AddVector(a->path.endPos);
  else Scr_AddUndefined();
}
void getLookaheadDir(Actor* a, const ActorField&) { Scr_AddVector(a->path.lookaheadDir); }

// The position and its validity flag are two members that change together. Undefined clears just
// the flag and leaves the old vector in place, which is why the getter has to test the flag before
// reading it.
bool setLastEnemySightPos(Actor* a, const ActorField&) {
  if (Scr_GetType(0) == VAR_UNDEFINED) {
    a->hasLastEnemySightPos = 0;
    return true;
  }
  Scr_GetVector(0, a->lastenemysightpos);
  a->hasLastEnemySightPos = 1;
  return true;
}
void getLastEnemySightPos(Actor* a, const ActorField&) {
  if (a->hasLastEnemySightPos) Scr_AddVector(a->lastenemysightpos);
  else Scr_AddUndefined();
}

// ---- grenades and weapons ----
bool setGrenadeWeapon(Actor* a, const ActorField&) {
  const char* name = Scr_GetString(0);
  // An empty name and "none" both mean no grenade weapon and are stored as 0. They are caught
  // ahead of the lookup because a lookup result of 0 is reported as an unknown weapon.
  if (!name[0] || !std::strcmp(name, "none")) {
    a->grenadeweapon = 0;
    return true;
  }
  const uint32_t weapon = BG_FindWeaponIndexForName(name);
  if (!weapon) {
    Scr_Error(va("unknown grenade weapon '%s'", name));
    return true;
  }
  a->grenadeweapon = static_cast<int32_t>(weapon);
  return true;
}
// Only the index is kept on the actor, so the name is rebuilt into a local buffer on each read.
void getGrenadeWeapon(Actor* a, const ActorField&) {
  char name[1024];
  BG_GetWeaponNameComplete(static_cast<uint32_t>(a->grenadeweapon), false, name, sizeof(name));
  Scr_AddString(name);
}

// ---- modes and levels ----
constexpr const char* COMBAT_MODES[] = {"cover", "no_cover", "ambush", "ambush_nodes_only"};
// Like the other name lists here, this one is stored by position: "combat" is kept as 3.
// Reordering the words changes what the numbers already held in the actor mean, and the counts
// passed along with a list have to match its length.
constexpr const char* ALERT_LEVELS[] = {"asleep", "noncombat", "alert", "combat"};
constexpr int32_t ALERT_LEVEL_COUNT = 4;
constexpr const char* MOVE_MODES[] = {"stop", "stop_soon", "walk", "run"};
constexpr const char* STAIRS_STATES[] = {"none", "up", "down"};
constexpr const char* HEAD_ICON_TEAMS[] = {"none", "axis", "allies"};

// Choosing a mode also overwrites doingambush. An unknown word returns early and leaves both
// members as they were.
bool setCombatMode(Actor* a, const ActorField&) {
  int32_t mode = 0;
  if (!setByName(COMBAT_MODES, 4, &mode, "combat mode")) return true;
  a->combatmode = mode;
  // Relies on the two ambush modes standing last in COMBAT_MODES: "ambush" is 2 and
  // "ambush_nodes_only" is 3, so both set the flag, while "cover" (0) and "no_cover" (1) clear it.
  // A script can still write "doingambush" on its own afterwards.
  a->doingambush = mode >= 2;
  return true;
}
void getCombatMode(Actor* a, const ActorField&) { addName(COMBAT_MODES, 4, a->combatmode); }
// Shares a->alertlevel with setAlertLevelInt, so a level written by name can be read as a number
// and the other way round: "alert" reads as 2 through "alertlevelint".
bool setAlertLevel(Actor* a, const ActorField&) {
  int32_t level = 0;
  if (setByName(ALERT_LEVELS, ALERT_LEVEL_COUNT, &level, "alert level")) a->alertlevel = level;
  return true;
}
void getAlertLevel(Actor* a, const ActorField&) { addName(ALERT_LEVELS, ALERT_LEVEL_COUNT, a->alertlevel); }
// The same word as a number; "alertlevel" indexes its names with it, so
// only the four levels are taken.
bool setAlertLevelInt(Actor* a, const ActorField&) {
  const int32_t level = Scr_GetInt(0);
  if (level < 0 || level >= ALERT_LEVEL_COUNT) {
    Scr_Error(va("alertlevelint %d out of range 0 to %d", level, ALERT_LEVEL_COUNT - 1));
    return true;
  }
  a->alertlevel = level;
  return true;
}
void getMoveMode(Actor* a, const ActorField&) { addName(MOVE_MODES, 4, a->movemode); }
void getStairsState(Actor* a, const ActorField&) { addName(STAIRS_STATES, 3, a->motion.stairsstate); }
void getDamageMod(Actor* a, const ActorField&) { Scr_AddConstString(G_MeansOfDeathName(a->damagemod)); }
// Surface type 0 and anything from SURF_TYPE_COUNT upward read as undefined, which keeps the name
// lookup within its range.
void getGroundType(Actor* a, const ActorField&) {
  if (a->motion.groundtype > 0 && a->motion.groundtype < SURF_TYPE_COUNT)
    Scr_AddString(BG_GetSurfaceTypeName(a->motion.groundtype));
  else Scr_AddUndefined();
}

// Keeps the pose and the prone aim in agreement: the pose may be prone exactly when the prone fade
// is steadily shown. With the aim on, writing any other pose is refused just as prone is with the
// aim off. Scripts therefore have to switch the prone aim first and the pose second.
bool setAnimPose(Actor* a, const ActorField&) {
  const ScrString pose = Scr_GetConstString(0);
  const bool prone = pose == scr_const.prone;
  const bool proneOn = BG_FadeTimerIsShownSteadily(&a->proneFade);
  if (prone != proneOn) {
    Scr_Error(prone ? "anim_pose prone needs the prone aim on" : "anim_pose other than prone needs the prone aim off");
    return true;
  }
  // The member holds a script string, so it is replaced through ScrString_Set and not by plain
  // assignment, which would bypass the handling of the string held before.
  ScrString_Set(&a->anim_pose, pose);
  return true;
}

// ---- the animation script ----
void addScriptName(const AnimScriptRecord* record) {
  Scr_AddString(record && g_scriptNameOf ? g_scriptNameOf(record) : "");
}
void getScript(Actor* a, const ActorField&) { addScriptName(a->script); }
void getPrevScript(Actor* a, const ActorField&) { addScriptName(a->prevscript); }

// ---- head icon ----
bool setHeadIcon(Actor* a, const ActorField&) {
  const char* name = Scr_GetString(0);
  // An empty name removes the icon. Index 0 stands for no icon, both here and in getHeadIcon.
  if (!name[0]) {
    a->headIcon = 0;
    return true;
  }
  // The spawning state is passed to the lookup. An icon that gets no index raises an error and the
  // current icon stays.
  const bool loading = G_IsSpawning();
  const int32_t index =
      G_FindConfigstringIndex(name, CS_HEAD_ICONS, G_ConfigstringEntries(MAX_HEAD_ICONS), loading, "head icon");
  if (!index) {
    Scr_Error(va("head icon '%s' was not registered while the level loaded", name));
    return true;
  }
  a->headIcon = static_cast<uint8_t>(index);
  return true;
}
// The actor keeps only the index; the name is read back from the configstring at CS_HEAD_ICONS
// plus that index. Index 0 is answered first, as it names no icon.
void getHeadIcon(Actor* a, const ActorField&) {
  if (!a->headIcon) {
    Scr_AddString("");
    return;
  }
  char name[256];
  G_GetConfigstring(CS_HEAD_ICONS + a->headIcon, name, sizeof(name));
  Scr_AddString(name);
}
// Works on a local int because setByName writes an int32_t while the member is a byte. The byte is
// assigned only after a match.
bool setHeadIconTeam(Actor* a, const ActorField&) {
  int32_t team = 0;
  if (setByName(HEAD_ICON_TEAMS, 3, &team, "head icon team")) a->headIconTeam = static_cast<uint8_t>(team);
  return true;
}
void getHeadIconTeam(Actor* a, const ActorField&) { addName(HEAD_ICON_TEAMS, 3, a->headIconTeam); }

// ---- body ----
constexpr float STANDING_BASE_HEIGHT = 36.0f;
// Only the value 1 turns swimming on; 2 or -1 turns it off, unlike "fixednode", which takes any
// non-zero number.
bool setSwimmer(Actor* a, const ActorField&) {
  const bool swimmer = Scr_GetInt(0) == 1;
  a->motion.swimmer = swimmer;
  const float base = swimmer ? 0.0f : STANDING_BASE_HEIGHT;
  // Moves the middle of the box, not its size. With the half height of 36 that setType gives, a
  // walker's box spans 0 to 72 above the origin and a swimmer's spans -36 to 36 around it. Both
  // copies of the box are moved so that they stay alike.
  a->motion.boxMid[2] = base;
  if (a->ent) a->ent->box.midPoint[2] = base;
  return true;
}
bool setSpace(Actor* a, const ActorField&) {
  a->motion.space = Scr_GetInt(0) == 1;
  return true;
}
// The species is tested as well as the record, so the handler is read for dogs alone. It is stored
// as an entity number, and addEntity turns an entity that is gone into undefined.
void getDogHandler(Actor* a, const ActorField&) {
  if (a->species != AI_SPECIES_DOG || !a->dogInfo) {
    Scr_AddUndefined();
    return;
  }
  addEntity(G_GetEntity(static_cast<uint32_t>(a->dogInfo->handler)));
}

// ---- the suppression record ----
ActorSuppression* suppressionOf(const Actor* a) { return a->sentient ? Actor_GetSuppression(a->sentient) : nullptr; }
template <int32_t ActorSuppression::*Member>
bool setSuppressionInt(Actor* a, const ActorField&) {
  if (ActorSuppression* s = suppressionOf(a)) s->*Member = Scr_GetInt(0);
  return true;
}
template <int32_t ActorSuppression::*Member>
void getSuppressionInt(Actor* a, const ActorField&) {
  const ActorSuppression* s = suppressionOf(a);
  Scr_AddInt(s ? s->*Member : 0);
}
// Separate from the template above because the meter is a float and has to be pushed as one.
void getSuppressionMeter(Actor* a, const ActorField&) {
  const ActorSuppression* s = suppressionOf(a);
  Scr_AddFloat(s ? s->suppressionmeter : 0.0f);
}

// Turns a member path into a row offset, nested paths such as motion.swimmer included. It is
// undefined again right after the table.
#define O(member) static_cast<uint32_t>(offsetof(Actor, member))

// The position of a row is its identity: Actor_AddScriptFields registers that index, and reads and
// writes come back with it. When adding a row, match the kind to the member's real type unless
// both accessors are custom, and change ACTOR_FIELD_COUNT with it. A null setter makes the field
// writable with no range check. Rows with offset 0 need both a setter and a getter, or the generic
// code would touch the start of Actor.
const ActorField ACTOR_FIELDS[] = {
    {"disableplayeradsloscheck", 0x124, O(disableplayeradsloscheck), K_INT, nullptr, nullptr},
    {"type", 0x4d8, O(species), K_INT, setType, getType},
    {"accuracy", 0xa, O(accuracy), K_FLOAT, nonNegativeFloat, nullptr},
    {"lookforward", 0x25f, O(lookforward), K_VECTOR, readOnly, nullptr},
    {"lookright", 0x260, O(lookright), K_VECTOR, readOnly, nullptr},
    {"lookup", 0x262, O(lookup), K_VECTOR, readOnly, nullptr},
    {"fovcosine", 0x19d, O(fovcosine), K_FLOAT, unitFloat, nullptr},
    {"fovcosinebusy", 0x19e, O(fovcosinebusy), K_FLOAT, unitFloat, nullptr},
    {"fovcosinez", 0x19f, O(fovcosinez), K_FLOAT, unitFloat, nullptr},
    {"upaimlimit", 0x4e0, O(upaimlimit), K_FLOAT, nullptr, nullptr},
    {"downaimlimit", 0x134, O(downaimlimit), K_FLOAT, nullptr, nullptr},
    {"rightaimlimit", 0x37f, O(rightaimlimit), K_FLOAT, nullptr, nullptr},
    {"leftaimlimit", 0x251, O(leftaimlimit), K_FLOAT, nullptr, nullptr},
    {"maxsightdistsqrd", 0x277, O(maxsightdistsqrd), K_FLOAT, nullptr, nullptr},
    {"sightlatency", 0x3c6, O(sightlatency), K_INT, nullptr, nullptr},
    {"ignoreclosefoliage", 0x1fd, O(ignoreclosefoliage), K_BYTE, nullptr, nullptr},
    {"interval", 0x20d, O(interval), K_FLOAT, nullptr, nullptr},
    {"teammovewaittime", 0x4ad, O(teammovewaittime), K_INT, readOnly, nullptr},
    {"damagetaken", 0x102, O(damagetaken), K_INT, readOnly, nullptr},
    {"damagedir", 0xfd, O(damagedir), K_VECTOR, readOnly, nullptr},
    {"damageyaw", 0x104, O(damageyaw), K_INT, readOnly, nullptr},
    {"damagelocation", 0xfe, O(damagelocation), K_STRING, readOnly, nullptr},
    {"damageweapon", 0x103, O(damageweapon), K_STRING, readOnly, nullptr},
    {"damagemod", 0xff, O(damagemod), K_INT, readOnly, getDamageMod},
    {"proneok", 0x34a, O(proneok), K_BYTE, readOnly, nullptr},
    {"walkdistfacingmotion", 0x50f, O(walkdistfacingmotion), K_FLOAT, nullptr, nullptr},
    {"walkdist", 0x50e, O(walkdist), K_FLOAT, nullptr, nullptr},
    {"desiredangle", 0x117, O(desiredangle), K_FLOAT, readOnly, nullptr},
    {"pacifist", 0x2ea, O(pacifist), K_BYTE, nullptr, nullptr},
    {"pacifistwait", 0x2eb, O(pacifistwait), K_INT, setPacifistWait, getPacifistWait},
    {"footstepdetectdist", 0x191, O(footstepdetectdist), K_FLOAT, squaredDistance, squareRoot},
    {"footstepdetectdistwalk", 0x193, O(footstepdetectdistwalk), K_FLOAT, squaredDistance, squareRoot},
    {"footstepdetectdistsprint", 0x192, O(footstepdetectdistsprint), K_FLOAT, squaredDistance, squareRoot},
    {"reactiontargetpos", 0x35c, O(reactiontargetpos), K_VECTOR, readOnly, nullptr},
    {"newenemyreactiondistsq", 0x2b1, O(newenemyreactiondistsq), K_FLOAT, nullptr, nullptr},
    {"ignoreexplosionevents", 0x1fe, O(ignoreexplosionevents), K_BYTE, nullptr, nullptr},
    {"threatsightdelayenabled", 0x4b4, O(threatsightdelayenabled), K_BYTE, nullptr, nullptr},
    {"threatsightdelayfalloff", 0x4b5, O(threatsightdelayfalloff), K_BYTE, nullptr, nullptr},
    {"ignoresuppression", 0x202, 0, K_INT, setSuppressionInt<&ActorSuppression::ignoresuppression>,
     getSuppressionInt<&ActorSuppression::ignoresuppression>},
    {"suppressionwait", 0x422, 0, K_INT, setSuppressionInt<&ActorSuppression::suppressionwait>,
     getSuppressionInt<&ActorSuppression::suppressionwait>},
    {"suppressionduration", 0x41e, 0, K_INT, setSuppressionInt<&ActorSuppression::suppressionduration>,
     getSuppressionInt<&ActorSuppression::suppressionduration>},
    {"suppressionstarttime", 0x420, 0, K_INT, readOnly, getSuppressionInt<&ActorSuppression::suppressionstarttime>},
    {"suppressionmeter", 0x41f, 0, K_FLOAT, readOnly, getSuppressionMeter},
    {"name", 0x2ab, O(name), K_STRING, nullptr, nullptr},
    {"weapon", 0x512, O(weapon), K_STRING, nullptr, nullptr},
    {"dontavoidplayer", 0x131, O(dontavoidplayer), K_INT, nullptr, nullptr},
    {"grenadeawareness", 0x1d4, O(grenadeawareness), K_FLOAT, unitFloat, nullptr},
    {"grenade", 0x1cd, O(grenade), K_ENTITY, readOnly, nullptr},
    {"grenadeweapon", 0x1d6, O(grenadeweapon), K_INT, setGrenadeWeapon, getGrenadeWeapon},
    {"grenadeammo", 0x1d3, O(grenadeammo), K_INT, nullptr, nullptr},
    {"favoriteenemy", 0x17c, O(favoriteenemy), K_SENTIENT, nullptr, nullptr},
    {"highlyawareradius", 0x1f0, O(highlyawareradius), K_FLOAT, nullptr, nullptr},
    {"minpaindamage", 0x285, O(minpaindamage), K_INT, nullptr, nullptr},
    {"allowpain", 0x34, O(allowpain), K_BYTE, nullptr, nullptr},
    {"allowdeath", 0x31, O(allowdeath), K_BYTE, nullptr, nullptr},
    {"delayeddeath", 0x113, O(delayeddeath), K_BYTE, readOnly, nullptr},
    {"diequietly", 0x120, O(diequietly), K_BYTE, nullptr, nullptr},
    {"forceragdollimmediate", 0x197, O(forceragdollimmediate), K_BYTE, nullptr, nullptr},
    {"providecoveringfire", 0x34b, O(providecoveringfire), K_BYTE, nullptr, nullptr},
    {"doingambush", 0x12f, O(doingambush), K_BYTE, nullptr, nullptr},
    {"combatmode", 0xc8, O(combatmode), K_INT, setCombatMode, getCombatMode},
    {"alertlevel", 0x26, O(alertlevel), K_INT, setAlertLevel, getAlertLevel},
    {"alertlevelint", 0x27, O(alertlevel), K_INT, setAlertLevelInt, nullptr},
    {"useable", 0x4e5, O(useable), K_BYTE, nullptr, nullptr},
    {"ignoretriggers", 0x203, O(ignoretriggers), K_BYTE, nullptr, nullptr},
    {"pushable", 0x34f, O(pushable), K_BYTE, nullptr, nullptr},
    {"script_pushable", 0x39f, O(script_pushable), K_BYTE, nullptr, nullptr},
    {"dropweapon", 0x136, O(dropweapon), K_INT, nullptr, nullptr},
    {"drawoncompass", 0x135, O(drawoncompass), K_INT, nullptr, nullptr},
    {"groundtype", 0x1da, 0, K_STRING, readOnly, getGroundType},
    {"anim_pose", 0x44, O(anim_pose), K_STRING, setAnimPose, nullptr},
    {"goalradius", 0x1c7, O(scriptGoal.radius), K_FLOAT, setGoalRadius, getGoalRadius},
    {"goalheight", 0x1c5, O(scriptGoal.height), K_FLOAT, setGoalHeight, getGoalHeight},
    {"goalpos", 0x1c6, O(goal.pos), K_VECTOR, readOnly, getGoalPos},
    {"nodeoffsetpos", 0x2c4, O(nodeoffsetpos), K_VECTOR, readOnly, nullptr},
    {"ignoreforfixednodesafecheck", 0x1ff, O(ignoreforfixednodesafecheck), K_BYTE, nullptr, nullptr},
    {"fixednode", 0x180, O(fixednode), K_BYTE, setFixedNode, nullptr},
    {"fixednodesaferadius", 0x181, O(fixednodesaferadius), K_FLOAT, nonNegativeFloat, nullptr},
    {"pathgoalpos", 0x2fd, O(path.endPos), K_VECTOR, readOnly, getPathGoalPos},
    {"pathrandompercent", 0x2ff, O(path.pathrandompercent), K_INT, setPathRandomPercent, nullptr},
    {"usechokepoints", 0x4e6, O(path.usechokepoints), K_BYTE, nullptr, nullptr},
    {"stopanimdistsq", 0x412, O(path.stopanimdistsq), K_FLOAT, nullptr, nullptr},
    {"lastenemysightpos", 0x24b, O(lastenemysightpos), K_VECTOR, setLastEnemySightPos, getLastEnemySightPos},
    {"pathenemylookahead", 0x2fc, O(pathenemylookahead), K_FLOAT, nullptr, nullptr},
    {"pathenemyfightdist", 0x2fb, O(pathenemyfightdist), K_FLOAT, nullptr, nullptr},
    {"meleeattackdist", 0x27c, O(meleeattackdist), K_FLOAT, nullptr, nullptr},
    {"movemode", 0x2a6, O(movemode), K_STRING, readOnly, getMoveMode},
    {"usecombatscriptatcover", 0x4e7, O(usecombatscriptatcover), K_BYTE, nullptr, nullptr},
    {"safetochangescript", 0x38b, O(safetochangescript), K_BYTE, nullptr, nullptr},
    {"keepclaimednode", 0x233, O(keepclaimednode), K_BYTE, nullptr, nullptr},
    {"keepclaimednodeifvalid", 0x234, O(keepclaimednodeifvalid), K_BYTE, nullptr, nullptr},
    {"keepnodeduringscriptedanim", 0x235, O(keepnodeduringscriptedanim), K_BYTE, nullptr, nullptr},
    {"dodangerreact", 0x128, O(dodangerreact), K_BYTE, nullptr, nullptr},
    {"dangerreactduration", 0x105, O(dangerreactduration), K_INT, nullptr, nullptr},
    {"nododgemove", 0x2c5, O(nododgemove), K_BYTE, nullptr, nullptr},
    {"leanamount", 0x24e, O(leanamount), K_FLOAT, nullptr, nullptr},
    {"pitchamount", 0x317, O(pitchamount), K_FLOAT, nullptr, nullptr},
    {"turnrate", 0x4cb, O(turnrate), K_FLOAT, nullptr, nullptr},
    {"badplaceawareness", 0x6b, O(badplaceawareness), K_FLOAT, unitFloat, nullptr},
    {"damageshield", 0x101, O(damageshield), K_BYTE, nullptr, nullptr},
    {"nogrenadereturnthrow", 0x2c7, O(nogrenadereturnthrow), K_BYTE, nullptr, nullptr},
    {"noattackeraccuracymod", 0x2bd, O(noattackeraccuracymod), K_BYTE, nullptr, nullptr},
    {"frontshieldanglecos", 0x1ac, O(frontshieldanglecos), K_FLOAT, nullptr, nullptr},
    {"lookaheaddir", 0x25c, O(path.lookaheadDir), K_VECTOR, readOnly, getLookaheadDir},
    {"lookaheaddist", 0x25d, O(path.lookaheadDist), K_FLOAT, readOnly, nullptr},
    {"lookaheadhitsstairs", 0x25e, O(path.lookaheadHitsStairs), K_BYTE, readOnly, nullptr},
    {"velocity", 0x4ff, O(motion.velocity), K_VECTOR, readOnly, nullptr},
    {"prevanimdelta", 0x338, O(motion.prevanimdelta), K_VECTOR, readOnly, nullptr},
    {"exposedduration", 0x166, O(exposedduration), K_INT, nullptr, nullptr},
    {"requestarrivalnotify", 0x36c, O(requestarrivalnotify), K_INT, nullptr, nullptr},
    {"scriptedarrivalent", 0x3aa, O(scriptedarrivalent), K_ENTITY, nullptr, nullptr},
    {"goingtoruntopos", 0x1ca, O(goingtoruntopos), K_INT, nullptr, nullptr},
    {"engagemindist", 0x14f, O(engagemindist), K_FLOAT, readOnly, nullptr},
    {"engageminfalloffdist", 0x150, O(engageminfalloffdist), K_FLOAT, readOnly, nullptr},
    {"engagemaxdist", 0x14d, O(engagemaxdist), K_FLOAT, readOnly, nullptr},
    {"engagemaxfalloffdist", 0x14e, O(engagemaxfalloffdist), K_FLOAT, readOnly, nullptr},
    {"finalaccuracy", 0x17d, O(finalaccuracy), K_FLOAT, readOnly, nullptr},
    {"facemotion", 0x178, O(facemotion), K_BYTE, readOnly, nullptr},
    {"gunblockedbywall", 0x1db, O(gunblockedbywall), K_BYTE, readOnly, nullptr},
    {"relativedir", 0x363, O(relativedir), K_BYTE, readOnly, nullptr},
    {"lockorientation", 0x258, O(lockorientation), K_BYTE, nullptr, nullptr},
    {"maxfaceenemydist", 0x274, O(maxfaceenemydist), K_FLOAT, squaredDistance, squareRoot},
    {"stairsstate", 0x3f2, 0, K_STRING, readOnly, getStairsState},
    {"script", 0x391, 0, K_STRING, readOnly, getScript},
    {"prevscript", 0x33a, 0, K_STRING, readOnly, getPrevScript},
    {"headicon", 0x1e4, 0, K_STRING, setHeadIcon, getHeadIcon},
    {"headiconteam", 0x1e5, 0, K_STRING, setHeadIconTeam, getHeadIconTeam},
    {"coversearchinterval", 0xdc, O(coversearchinterval), K_INT, nullptr, nullptr},
    {"canclimbladders", 0x97, O(canclimbladders), K_BYTE, nullptr, nullptr},
    {"canjumppath", 0x98, O(canjumppath), K_FLOAT, nullptr, nullptr},
    {"swimmer", 0x425, O(motion.swimmer), K_BYTE, setSwimmer, nullptr},
    {"space", 0x3d8, O(motion.space), K_BYTE, setSpace, nullptr},
    {"doghandler", 0x12e, 0, K_ENTITY, readOnly, getDogHandler},
    {"sharpturnlookaheaddist", 0x3bf, O(sharpturnlookaheaddist), K_BYTE, nullptr, nullptr},
    {"postsharpturnlookaheaddist", 0x330, O(postsharpturnlookaheaddist), K_BYTE, nullptr, nullptr},
    {"sharpturntooclosetodestdist", 0x3c1, O(sharpturntooclosetodestdist), K_BYTE, nullptr, nullptr},
    {"usepathsmoothingvalues", 0x4ea, O(usepathsmoothingvalues), K_BYTE, nullptr, nullptr},
    {"pathlookaheaddist", 0x2fe, O(pathlookaheaddist), K_FLOAT, nullptr, nullptr},
    {"maxturnspeed", 0x278, O(maxturnspeed), K_FLOAT, nullptr, nullptr},
    {"sharpturn", 0x3be, O(sharpturn), K_FLOAT, nullptr, nullptr},
};
#undef O
// The row checks compare against ACTOR_FIELD_COUNT and not the array's size, so a count larger
// than the table would let them pass an index beyond its end.
static_assert(sizeof(ACTOR_FIELDS) / sizeof(ACTOR_FIELDS[0]) == ACTOR_FIELD_COUNT, "one row per actor field");
// The index is combined with the selector by a bitwise or, so the highest row number must not
// reach into the selector bits. Were the mask 0xFF, rows 0 to 255 would fit and 256 would not.
static_assert(ACTOR_FIELD_COUNT <= FIELD_INDEX_MASK + 1, "rows fit the index bits");

// Entry point for entity field reads. An entity without a live actor still pushes a value,
// undefined, so the reading script finds a result on the stack.
void getField(GameEntity* ent, uint32_t row) {
  if (!ent->actor || !ent->actor->inUse || row >= ACTOR_FIELD_COUNT) {
    Scr_AddUndefined();
    return;
  }
  Actor_GetScriptField(ent->actor, row);
}

// Returns false when there is no live actor to write to; Actor_SetScriptField adds the same answer
// for a row out of range.
bool setField(GameEntity* ent, uint32_t row) {
  if (!ent->actor || !ent->actor->inUse) return false;
  return Actor_SetScriptField(ent->actor, row);
}

}  // namespace

// Makes each row known as a field of the entity class. The name is interned only for the duration
// of one registration, and the reference taken for it is given back at the end of the pass. A null
// canonicalOf means the usual Scr_GetCanonicalName.
void Actor_AddScriptFields(uint32_t (*canonicalOf)(const char* text)) {
  for (uint32_t i = 0; i < ACTOR_FIELD_COUNT; ++i) {
    const ScrString name = ScrString_Intern(ACTOR_FIELDS[i].name, 0);
    const uint32_t canonical =
        canonicalOf ? canonicalOf(ACTOR_FIELDS[i].name) : Scr_GetCanonicalName(ACTOR_FIELDS[i].name);
    // Selector and row index share one number: the selector leads back to the table installed for
    // actors, and the low bits give the row.
    Scr_AddClassField(SCR_CLASS_ENTITY, name, canonical, FIELD_SELECTOR_ACTOR | i);
    ScrString_RemoveRefToString(name);
  }
}

// Picks the row's own getter or the generic reader. The actor is used as given: the test that it
// exists and is in use is made by getField, so direct callers have to see to it themselves.
void Actor_GetScriptField(Actor* actor, uint32_t row) {
  if (row >= ACTOR_FIELD_COUNT) {
    Scr_AddUndefined();
    return;
  }
  const ActorField& f = ACTOR_FIELDS[row];
  if (f.get) f.get(actor, f);
  else genericGet(actor, f);
}

// False comes only from a row out of range. Refused values are reported as script errors by the
// setters, and the generic path returns true whatever genericSet did.
bool Actor_SetScriptField(Actor* actor, uint32_t row) {
  if (row >= ACTOR_FIELD_COUNT) return false;
  const ActorField& f = ACTOR_FIELDS[row];
  if (f.set) return f.set(actor, f);
  genericSet(actor, f);
  return true;
}

// Out-of-range rows give an empty name here and key 0 below, so neither result needs a null test.
const char* Actor_GetScriptFieldName(uint32_t row) { return row < ACTOR_FIELD_COUNT ? ACTOR_FIELDS[row].name : ""; }
uint32_t Actor_GetScriptFieldKey(uint32_t row) { return row < ACTOR_FIELD_COUNT ? ACTOR_FIELDS[row].key : 0; }

void Actor_InstallFieldTable() {
  // Static because its address is handed over and has to stay valid after this function returns.
  static const EntityFieldTableHooks table{getField, setField};
  G_SetEntityFieldTable(FIELD_SELECTOR_ACTOR, &table);
  // Actor_AddScriptFields has a parameter, so it is wrapped in a lambda without captures that
  // calls it with its default argument.
  G_SetEntityFieldRegistrar(FIELD_SELECTOR_ACTOR, [] { Actor_AddScriptFields(); });
}

// Replaces the reader used by "script" and "prevscript". Passing null brings back the empty names.
void Actor_SetAnimScriptNameReader(const char* (*nameOf)(const AnimScriptRecord* record)) { g_scriptNameOf = nameOf; }

namespace {
// Records the name-reader slot under its setter's name; the text, the slot and the parameter name
// nameOf have to follow if the setter is renamed or changes its type.
const HookRecordRegistration ACTOR_SET_ANIM_SCRIPT_NAME_READER_RECORD{
    "Actor_SetAnimScriptNameReader", [] { return hookRecord(&g_scriptNameOf); },
    HOOK_POINTER(decltype(g_scriptNameOf), nameOf, HOOK_USE_NEEDED)};
}  // namespace
