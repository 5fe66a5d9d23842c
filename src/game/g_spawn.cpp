// The map entity text's parser and the classname table.
//
// The text is a list of blocks "{ "key" "value" ... }". The parser keeps its
// cursor between calls; each block's texts are copied into the caller's
// record, so the record stays valid after the map is gone.
#include "game/g_spawn.h"
#include "game/g_trigger_hurt.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "collision/cm_public.h"
#include "core/error.h"
#include "core/math/math_angles.h"
#include "core/print.h"
#include "core/text/com_parse.h"
#include "core/text/com_string.h"
#include "game/ai/actor_grenade_plan.h"
#include "game/ai/actor_spawn.h"
#include "game/ai/path_node.h"
#include "game/builtins/gscr_sp.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "game/g_models.h"
#include "game/g_public.h"
#include "game/g_sentry.h"
#include "game/g_vehicle_hooks.h"
#include "game/g_combat.h"
#include "game/builtins/gscr_sp.h"
#include "game/g_scr_fields.h"
#include "game/ai/path_node.h"
#include "core/text/com_string.h"
#include "script/scr_variable.h"

namespace {

struct SpawnParser {
  const char* cursor;  // null after the end
  bool started;
};
SpawnParser parser;
// The block of the entity being spawned (G_SpawnString reads it).
const SpawnVars* spawningVars;
// Each entity's type as last recorded (G_CacheEntType).
uint8_t entTypeCache[MAX_GENTITIES];

// The text parser's session of one block, ended however the block ends
// (an error unwinds through it).
struct ParseSession {
  ParseSession() { Com_BeginParseSession("G_ParseSpawnVars"); }
  ~ParseSession() { Com_EndParseSession(); }
  ParseSession(const ParseSession&) = delete;
  ParseSession& operator=(const ParseSession&) = delete;
};

// Copies text into the block's buffer; null when it does not fit.
const char* keepText(SpawnVars* vars, const char* text) {
  const int32_t length = static_cast<int32_t>(std::strlen(text)) + 1;
  if (length > MAX_SPAWN_VARS_CHARS - vars->textUsed) return nullptr;
  char* at = vars->text + vars->textUsed;
  std::memcpy(at, text, static_cast<size_t>(length));
  vars->textUsed += length;
  return at;
}

// ---- the classname table ----------------------------------------------------

void spawnGeneral(GameEntity*, const SpawnVars*) {}

// A script model shows the model its "model" key names (none without one).
void spawnScriptModel(GameEntity* ent, const SpawnVars* vars) {
  ent->eType = ET_SCRIPTMOVER;
  ent->solid = SOLID_MODEL;
  const char* model = G_SpawnVarString(vars, "model", "");
  if (model[0] && model[0] != '*') {
    G_SetModel(ent, model);
    G_DObjUpdate(ent);
  }
}

// A brush model is named "*<index>" by its "model" key.
void spawnBrushModel(GameEntity* ent, const SpawnVars* vars) {
  ent->eType = ET_SCRIPTMOVER;
  const char* model = G_SpawnVarString(vars, "model", "");
  if (model[0] != '*') return;
  const long index = std::strtol(model + 1, nullptr, 10);
  if (index <= 0 || !CM_IsModelIndexValid(static_cast<uint32_t>(index))) return;
  ent->collisionModel = static_cast<uint32_t>(index);
  ent->solid = SOLID_BRUSHMODEL;
  ent->contents = CM_GetModelContents(ent->collisionModel);
  float b[6];
  CM_GetModelBounds(ent->collisionModel, b);
  for (int i = 0; i < 3; ++i) {
    ent->box.midPoint[i] = b[i];
    ent->box.halfSize[i] = b[3 + i];
  }
}

// A mover built from a brush model: its clients draw that brush model
// where the entity stands.
void spawnBrushMover(GameEntity* ent, const SpawnVars* vars) {
  spawnBrushModel(ent, vars);
  if (ent->solid != SOLID_BRUSHMODEL) return;
  ent->s.eType = ET_SCRIPTMOVER;
  ent->s.modelWord = ES_MODEL_WORD_BRUSH;
  // Where the map placed it, until its trajectory changes.
  ent->s.pos = ent->pos;
  ent->s.apos = ent->apos;
  ent->s.index = static_cast<uint16_t>(ent->collisionModel);
}

// Grenade hints keep their origins in the throw planner and go.
void spawnGrenadeHint(GameEntity* ent, const SpawnVars*) { SP_info_grenade_hint(ent); }

// The light's map definition: its largest radius and its cone's outer and
// inner angles (degrees); the script setters keep within them.
void spawnLight(GameEntity* ent, const SpawnVars* vars) {
  ent->eType = ET_PRIMARY_LIGHT;
  GScr_InitPrimaryLight(ent, static_cast<float>(std::atof(G_SpawnVarString(vars, "radius", "250"))),
                        static_cast<float>(std::atof(G_SpawnVarString(vars, "fov_outer", "120"))),
                        static_cast<float>(std::atof(G_SpawnVarString(vars, "fov_inner", "0"))));
}

void spawnTrigger(GameEntity* ent, const SpawnVars* vars) {
  spawnBrushModel(ent, vars);
  ent->eType = ET_GENERAL;
}

void spawnTurret(GameEntity* ent, const SpawnVars* vars) {
  ent->eType = ET_TURRET;
  G_SpawnTurret(ent, G_SpawnVarString(vars, "weaponinfo", ""), 0);
}

// Vehicles and their collision brushes are the vehicle library's (its row);
// without it the entity keeps its kind only.
void spawnVehicle(GameEntity* ent, const SpawnVars* vars) {
  if (!G_VehSpawnVehicle(ent, vars)) ent->eType = ET_VEHICLE;
}
void spawnVehicleCollmap(GameEntity* ent, const SpawnVars* vars) {
  if (!G_VehSpawnCollmap(ent, vars)) ent->eType = ET_VEHICLE_COLLMAP;
}
// Vehicle path nodes take no game entity.
constexpr const char* VEHICLE_NODE_PREFIX = "info_vehicle_node";

// Actors (and, with spawn flag 1, actor spawners); a refused spawn frees
// the entity.
void spawnActor(GameEntity* ent, const SpawnVars*) { Actor_Spawn(ent); }

struct SpawnRow {
  const char* classname;
  void (*spawn)(GameEntity* ent, const SpawnVars* vars);
};
constexpr SpawnRow SPAWN_TABLE[] = {
    {"info_player_start", spawnGeneral},
    {"info_notnull", spawnGeneral},
    {"info_grenade_hint", spawnGrenadeHint},
    {"script_origin", spawnGeneral},
    {"script_model", spawnScriptModel},
    {"script_brushmodel", spawnBrushMover},
    {"light", spawnLight},
    {"trigger_use", spawnTrigger},
    {"trigger_use_touch", spawnTrigger},
    {"trigger_damage", spawnTrigger},
    {"trigger_hurt", G_SpawnHurtTrigger},
    {"misc_turret", spawnTurret},
    {"script_vehicle", spawnVehicle},
    {"script_vehicle_collmap", spawnVehicleCollmap},
};
// Every classname with this prefix is an actor or an actor spawner.
constexpr const char* ACTOR_SPAWNER_PREFIX = "actor_";

const SpawnRow* findSpawnRow(const char* classname) {
  static const SpawnRow actorRow{ACTOR_SPAWNER_PREFIX, spawnActor};
  for (const SpawnRow& row : SPAWN_TABLE)
    if (!std::strcmp(row.classname, classname)) return &row;
  if (Com_IsActorClassname(classname)) return &actorRow;
  return nullptr;
}

void readVector(const char* text, float* out) {
  out[0] = out[1] = out[2] = 0.0f;
  std::sscanf(text, "%f %f %f", &out[0], &out[1], &out[2]);
}

void setStringKey(ScrString* slot, const SpawnVars* vars, const char* key) {
  const char* value = G_SpawnVarString(vars, key, nullptr);
  if (value) ScrString_SetText(slot, value);
}

}  // namespace

void G_ResetSpawnVars() {
  parser.cursor = CM_GetEntityString();
  parser.started = true;
}

void G_ClearSpawnVars(SpawnVars* vars) {
  for (int32_t i = 0; i < vars->count; ++i) ScrString_Set(&vars->vars[i].key, 0);
  vars->count = 0;
  vars->textUsed = 0;
}

bool G_ParseSpawnVars(SpawnVars* vars) {
  G_ClearSpawnVars(vars);
  if (!parser.started) G_ResetSpawnVars();
  if (!parser.cursor) return false;
  const ParseSession session;
  // The parser nulls the cursor at the end of the text; an empty token
  // before that is an empty quoted text.
  const char* token = Com_Parse(&parser.cursor);
  if (!parser.cursor) return false;
  if (std::strcmp(token, "{")) Com_Error(ERR_DROP, "G_ParseSpawnVars: found %s when expecting {", token);
  for (;;) {
    token = Com_Parse(&parser.cursor);
    if (!parser.cursor) Com_Error(ERR_DROP, "G_ParseSpawnVars: EOF without closing brace");
    if (!std::strcmp(token, "}")) break;
    char key[MAX_SPAWN_TOKEN_CHARS];
    std::snprintf(key, sizeof(key), "%s", token);
    token = Com_Parse(&parser.cursor);
    if (!parser.cursor) Com_Error(ERR_DROP, "G_ParseSpawnVars: EOF without closing brace");
    if (!std::strcmp(token, "}")) Com_Error(ERR_DROP, "G_ParseSpawnVars: closing brace without data");
    if (vars->count == MAX_SPAWN_VARS) Com_Error(ERR_DROP, "G_ParseSpawnVars: MAX_SPAWN_VARS");
    const char* value = keepText(vars, token);
    if (!value) Com_Error(ERR_DROP, "G_ParseSpawnVars: MAX_SPAWN_VARS_CHARS");
    SpawnVar& v = vars->vars[vars->count++];
    v.key = ScrString_InternLowercase(key, 0);
    v.value = value;
  }
  return true;
}

const char* G_SpawnVarValue(const SpawnVars* vars, ScrString key, const char* def) {
  for (int32_t i = 0; i < vars->count; ++i)
    if (vars->vars[i].key == key) return vars->vars[i].value;
  return def;
}

const char* G_SpawnVarString(const SpawnVars* vars, const char* key, const char* def) {
  // Keys are held lower-cased: a key the map never named has no string.
  char lower[MAX_SPAWN_TOKEN_CHARS];
  size_t n = 0;
  for (; key[n] && n + 1 < sizeof(lower); ++n) lower[n] = static_cast<char>(std::tolower(static_cast<unsigned char>(key[n])));
  lower[n] = 0;
  const ScrString s = ScrString_Find(lower);
  return s ? G_SpawnVarValue(vars, s, def) : def;
}

namespace {
// The map's sun from the worldspawn keys: its colour scaled by its
// intensity, and its direction from its angles (straight down by default).
void setMapSun(const SpawnVars* vars) {
  float color[3];
  readVector(G_SpawnVarString(vars, "suncolor", "1 1 1"), color);
  const float intensity = static_cast<float>(std::atof(G_SpawnVarString(vars, "sunlight", "1")));
  for (float& c : color) c *= intensity;
  float angles[3];
  readVector(G_SpawnVarString(vars, "sundirection", "90 0 0"), angles);
  float direction[3];
  AngleVectors(angles, direction, nullptr, nullptr);
  GScr_SetMapSun(color, direction);
}
}  // namespace

GameEntity* G_SpawnFromVars(const SpawnVars* vars) {
  struct Current {
    const SpawnVars* saved;
    explicit Current(const SpawnVars* v) : saved(spawningVars) { spawningVars = v; }
    ~Current() { spawningVars = saved; }
  } current(vars);
  const char* classname = G_SpawnVarString(vars, "classname", "");
  if (!std::strcmp(classname, "worldspawn")) {
    GameEntity* world = G_GetEntity(ENTITYNUM_WORLD);
    if (!world->inUse) G_InitEntity(ENTITYNUM_WORLD);
    ScrString_SetText(&world->classname, classname);
    setMapSun(vars);
    return world;
  }
  // Path nodes bind to the level's stored records instead of becoming
  // entities.
  if (!I_strnicmp(classname, PATH_NODE_CLASS_PREFIX, static_cast<int32_t>(std::strlen(PATH_NODE_CLASS_PREFIX)))) {
    Path_SpawnNode(vars);
    return nullptr;
  }
  if (I_stricmpPrefix(classname, VEHICLE_NODE_PREFIX)) {
    G_VehSpawnVehicleNode(vars);
    return nullptr;
  }
  const SpawnRow* row = classname[0] ? findSpawnRow(classname) : nullptr;
  if (!row) {
    Com_DPrintf(CON_CHANNEL_DONT_FILTER, "%s doesn't have a spawn function\n", classname[0] ? classname : "(no classname)");
    return nullptr;
  }
  GameEntity* ent = G_Spawn();
  ent->spawnTime = G_GetLevel()->time;
  ScrString_SetText(&ent->classname, classname);
  setStringKey(&ent->targetname, vars, "targetname");
  setStringKey(&ent->target, vars, "target");
  ent->spawnflags = static_cast<uint32_t>(std::strtoul(G_SpawnVarString(vars, "spawnflags", "0"), nullptr, 10));
  ent->health = static_cast<int32_t>(std::strtol(G_SpawnVarString(vars, "health", "0"), nullptr, 10));
  float v[3];
  readVector(G_SpawnVarString(vars, "origin", "0 0 0"), v);
  G_SetOrigin(ent, v);
  readVector(G_SpawnVarString(vars, "angles", "0 0 0"), v);
  G_SetAngle(ent, v);
  row->spawn(ent, vars);
  if (!ent->inUse) return nullptr;  // the kind refused the entity and freed it
  G_CacheEntType(ent);
  G_LinkEntity(ent);
  return ent;
}

bool G_CallSpawnEntity(GameEntity* ent) {
  const char* classname = ScrString_GetText(ent->classname);
  const SpawnRow* row = classname && classname[0] ? findSpawnRow(classname) : nullptr;
  if (!row) return false;
  SpawnVars vars{};
  row->spawn(ent, &vars);
  if (ent->inUse) {
    G_CacheEntType(ent);
    G_LinkEntity(ent);
  }
  return true;
}

bool G_SpawnString(const char* key, const char* def, const char** out) {
  const char* value = spawningVars && key ? G_SpawnVarString(spawningVars, key, nullptr) : nullptr;
  if (out) *out = value ? value : def;
  return value != nullptr;
}

void G_CopySpawnFields(GameEntity* dest, const GameEntity* src) {
  if (!dest || !src || dest == src) return;
  const uint32_t count = G_GetEntityFieldCount();
  for (uint32_t i = 0; i < count; ++i) {
    const EntityField& f = G_GetEntityField(i);
    uint8_t* to = reinterpret_cast<uint8_t*>(dest) + f.offset;
    const uint8_t* from = reinterpret_cast<const uint8_t*>(src) + f.offset;
    switch (f.type) {
      case F_INT:
      case F_FLOAT: std::memcpy(to, from, 4); break;
      case F_SHORT: std::memcpy(to, from, 2); break;
      case F_BYTE: *to = *from; break;
      case F_VECTOR: std::memcpy(to, from, 12); break;
      case F_STRING: {
        // Each record holds its own reference.
        ScrString value;
        std::memcpy(&value, from, sizeof(value));
        ScrString_Set(reinterpret_cast<ScrString*>(to), value);
        break;
      }
    }
  }
}

void G_CopyScriptVariables(const GameEntity* dest, const GameEntity* src) {
  if (!dest || !src || dest == src) return;
  if (!Scr_FindEntityId(src->number, SCR_CLASS_ENTITY)) return;
  Scr_CopyEntityNum(src->number, dest->number, SCR_CLASS_ENTITY);
}

void G_CacheEntType(const GameEntity* ent) {
  if (ent && ent->number < MAX_GENTITIES) entTypeCache[ent->number] = ent->eType;
}

uint8_t G_GetCachedEntType(uint32_t entnum) { return entnum < MAX_GENTITIES ? entTypeCache[entnum] : 0; }

int32_t G_SpawnEntitiesFromString() {
  LevelLocals* level = G_GetLevel();
  level->spawning = 1;
  G_ResetSpawnVars();
  G_ClearHurtTriggers();
  static SpawnVars vars;  // large: kept off the stack
  int32_t spawned = 0;
  try {
    while (G_ParseSpawnVars(&vars))
      if (G_SpawnFromVars(&vars)) ++spawned;
  } catch (...) {
    G_ClearSpawnVars(&vars);
    level->spawning = 0;
    parser = SpawnParser{};
    throw;
  }
  G_ClearSpawnVars(&vars);
  level->spawning = 0;
  // The cursor would outlive the map's text: the next read starts over.
  parser = SpawnParser{};
  return spawned;
}
