// The weapon and player-data builtins in the started engine: after Com_Init
// and the spawn of a writer-made level holding a weapon, the player-data
// definition and the unlock table, the level's script gives the player the
// weapon, switches to it and reads its clip size; the player's next
// commands through the server's player move raise it; a forced "reload"
// runs the reload states; SetPlayerData marks the player's dirty mask and
// its "stats changed" flag.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bgame/bg_dvars.h"
#include "bgame/bg_weapon_states.h"
#include "cgame/cg_standin.h"
#include "cgame/cg_weapon_names.h"
#include "client/cl_cgame_handoff.h"
#include "bgame/bg_weapons.h"
#include "core/dvars/dvar.h"
#include "script/scr_const_strings.h"
#include "script/scr_stringlist.h"
#include "core/common/test_env.h"
#include "database/db_public.h"
#include "database/records/db_records.h"
#include "ff_zone.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "game/g_public.h"
#include "game/g_weapon.h"
#include "builtin_call.h"
#include "level_script_run.h"
#include "online/live_storage.h"
#include "level_writer.h"
#include "player_data_fixture.h"
#include "q7sp/test_engine.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"
#include "server/sv_client.h"
#include "server/sv_public.h"
#include "test_map_builder.h"

namespace {

constexpr uint32_t SWITCH_FIELD = 4500;
constexpr uint32_t CLIP_FIELD = 4501;
constexpr int32_t CLIP_SIZE = 8;
// The definition values GetWeaponDefValue reads: the burst rifle's and its
// alternate mode's.
constexpr int32_t BURST_DAMAGE = 30;
constexpr int32_t LAUNCHER_DAMAGE = 110;

// arm: GiveWeapon, SwitchToWeapon (its
// result kept), WeaponClipSize (kept). reload: ForceWeaponState("reload").
// stats: SetPlayerData("rankedData" group: "xp", 1234).
constexpr const char* LEVEL_SCRIPT = R"(
file maps/sp_h7level
func arm
  CheckArgumentCount
  PushString "h7_rifle"
  PushZero
  InvokeBuiltin1 0x40
  InvokeBuiltinMethod1 0x830E
  PopTop
  PushString "h7_rifle"
  PushZero
  InvokeBuiltin1 0x40
  InvokeBuiltinMethod1 0x8315
  StoreLevelField 4500
  PushString "h7_rifle"
  InvokeBuiltin1 0x1AD
  StoreLevelField 4501
  ReturnNothing
func reload
  CheckArgumentCount
  PushString "reload"
  PushString "h7_rifle"
  PushZero
  InvokeBuiltin1 0x40
  InvokeBuiltinMethod2 0x80F3
  PopTop
  ReturnNothing
func stats
  CheckArgumentCount
  PushU16 1234
  PushString "xp"
  PushZero
  InvokeBuiltin1 0x40
  InvokeBuiltinMethod2 0x8243
  PopTop
  ReturnNothing
)";

int32_t levelInt(uint32_t field) {
  const ScrValue v = Scr_EvalFieldValue(Scr_GetVarPub().levelId, field);
  const int32_t out = v.type == VAR_INTEGER ? v.u.intValue : -1;
  Scr_RemoveRefToValue(v);
  return out;
}

WeaponDef* addWeapon(FFZone& zone, const char* name, int32_t type, int32_t fireType, int32_t inventoryType) {
  WeaponDef* def = zone.make<WeaponDef>();
  def->name = zone.keep(name);
  def->weaponType = type;
  def->fireType = fireType;
  def->inventoryType = inventoryType;
  def->clipSize = CLIP_SIZE;
  def->startAmmo = CLIP_SIZE * 2;
  def->maxAmmo = CLIP_SIZE * 4;
  def->fireTime = 100;
  def->raiseTime = 400;
  // The first raise goes by its own time: without one it ends at the next
  // move, and one common frame may run two game frames' moves, so the case
  // could not see it.
  def->firstRaiseTime = 400;
  def->dropTime = 200;
  def->reloadTime = 600;
  zone.addAsset(ASSET_TYPE_WEAPON, def);
  return def;
}

// The rifle the script arms the player with, and the weapons of the
// query cases: a burst rifle with an alternate mode, a full-auto gun, an
// offhand grenade with an alternate mode, an energy weapon and a pistol
// the player never holds.
void addAssets(FFZone& zone, const char*) {
  // A key the localization lacks shows as itself.
  addWeapon(zone, "h7_rifle", WEAPTYPE_BULLET, WEAPON_FIRETYPE_SINGLESHOT, 0)->text008 = zone.keep("H7 Rifle");
  WeaponDef* burst = addWeapon(zone, "h7_burst", WEAPTYPE_BULLET, WEAPON_FIRETYPE_BURST3, 0);
  burst->altWeaponName = zone.keep("h7_gl");
  burst->damage = BURST_DAMAGE;
  WeaponDef* launcher = addWeapon(zone, "h7_gl", WEAPTYPE_PROJECTILE, WEAPON_FIRETYPE_SINGLESHOT, 3);
  launcher->isAltModeDef = 1;
  launcher->damage = LAUNCHER_DAMAGE;
  addWeapon(zone, "h7_auto", WEAPTYPE_BULLET, WEAPON_FIRETYPE_FULLAUTO, 0);
  WeaponDef* frag = addWeapon(zone, "h7_frag", WEAPTYPE_GRENADE, WEAPON_FIRETYPE_SINGLESHOT, 1);
  frag->offhandClass = 1;
  frag->altWeaponName = zone.keep("h7_frag_alt");
  addWeapon(zone, "h7_frag_alt", WEAPTYPE_GRENADE, WEAPON_FIRETYPE_SINGLESHOT, 1)->isAltModeDef = 1;
  addWeapon(zone, "h7_beam", WEAPTYPE_ENERGY, WEAPON_FIRETYPE_FULLAUTO, 0);
  addWeapon(zone, "h7_pistol", WEAPTYPE_BULLET, WEAPON_FIRETYPE_SINGLESHOT, 0);
  // A silenced gun, a shield-class gun, and a gun with both view models.
  addWeapon(zone, "h7_quiet", WEAPTYPE_BULLET, WEAPON_FIRETYPE_SINGLESHOT, 0)->silenced = 1;
  addWeapon(zone, "h7_guard", WEAPTYPE_BULLET, WEAPON_FIRETYPE_SINGLESHOT, 0)->weaponClass = WEAPCLASS_SHIELD;
  WeaponDef* viewed = addWeapon(zone, "h7_viewed", WEAPTYPE_BULLET, WEAPON_FIRETYPE_SINGLESHOT, 0);
  viewed->viewModels = zone.make<XModel*>(2);
  viewed->viewModels[0] = zone.makeModel("vm_h7_viewed", {"tag_origin"}, nullptr, {});
  viewed->viewModels[1] = zone.makeModel("vm_h7_viewed_alt", {"tag_origin"}, nullptr, {});
  // A gun whose sight attachment carries a second sight.
  WeaponAttachment* sight = zone.make<WeaponAttachment>();
  sight->name = zone.keep("h7sight");
  sight->adsSettings = zone.make<uint32_t>(ATTACHMENT_ADS_SETTING_COUNT);
  WeaponDef* scoped = addWeapon(zone, "h7_scoped", WEAPTYPE_BULLET, WEAPON_FIRETYPE_SINGLESHOT, 0);
  scoped->attachmentCount = 1;
  scoped->attachments = zone.make<WeaponAttachment*>(1);
  scoped->attachments[0] = sight;
  zone.addStructuredData("sp/playerdata.def", {PlayerDataFixture_Def()});
  zone.addStructuredData(PDF_MATCH_DEF_NAME, {PlayerDataFixture_MatchDef()});
}

// Writes and spawns the level and waits for the local player.
GameEntity* spawnLevel(const TestInstallFolder& install) {
  TestLevel_LoadCommonZone(install.path());
  TestMapBuilder map;
  map.addFloor(0.0f, -512.0f, -512.0f, 512.0f, 512.0f);
  map.setEntityString("{\n\"classname\" \"worldspawn\"\n}\n");
  TestLevelContent level;
  level.name = "sp_h7level";
  level.map = &map;
  level.scripts = LEVEL_SCRIPT;
  level.addAssets = addAssets;
  level.stringTables = {{"sp/unlocktable.csv", PlayerDataFixture_UnlockRows()}};
  std::string error;
  EXPECT_TRUE(TestLevel_WriteAndSpawn(install.path(), level, &error)) << error;
  if (!error.empty()) return nullptr;
  GameEntity* player = G_GetEntity(0);
  for (int32_t i = 0; i < 100 && !(player->inUse && player->client); ++i) TestLevel_RunGameFrame();
  EXPECT_TRUE(player->inUse && player->client) << "the local player is in the game";
  // The weapons of the level's zone, as the level's precache would register
  // them while it spawns.
  for (const char* name : {"h7_rifle", "h7_burst", "h7_auto", "h7_frag", "h7_beam", "h7_pistol", "h7_quiet", "h7_guard",
                           "h7_viewed", "h7_scoped"})
    EXPECT_NE(BG_RegisterWeapon(name, nullptr), 0u) << name;
  // Plain weapons link their alternates at the relink that follows.
  BG_RelinkWeaponDefs();
  return player->inUse && player->client ? player : nullptr;
}

void run(const TestInstallFolder& install) {
  GameEntity* player = spawnLevel(install);
  ASSERT_NE(player, nullptr);
  const uint32_t rifle = BG_FindWeaponByName("h7_rifle");
  ASSERT_NE(rifle, 0u);

  ASSERT_TRUE(TestLevel_RunScriptFunction("sp_h7level", "arm"));
  EXPECT_EQ(levelInt(SWITCH_FIELD), 1) << "the weapon is held";
  EXPECT_EQ(levelInt(CLIP_FIELD), CLIP_SIZE);
  const PlayerState& ps = player->client->ps;
  ASSERT_NE(BG_PlayerHasWeapon(&ps, rifle), nullptr);
  EXPECT_EQ(BG_GetClipAmmoForWeapon(&ps, rifle, false, 0), CLIP_SIZE) << "the start rounds fill the clip first";
  EXPECT_EQ(BG_GetAmmoForKey(&ps, BG_GetAmmoIndexForWeapon(rifle, false)), CLIP_SIZE);

  // The switch command reaches the client game, which selects the weapon
  // for the client's next commands (the stand-in client game only records
  // the selection: the test hands it on as the client game would); the
  // server's move of those commands raises it.
  const std::string switchText = "sw " + std::to_string(rifle);
  bool reached = false;
  for (int32_t i = 0; i < 100 && !reached; ++i) {
    TestLevel_RunGameFrame();
    for (const std::string& text : CG_StandInExecutedServerCommands()) reached = reached || text == switchText;
  }
  ASSERT_TRUE(reached) << switchText;
  CL_SetWeaponSelectState(0, rifle, 0, 0);
  bool raised = false;
  for (int32_t i = 0; i < 200 && !(ps.weapon == rifle && raised); ++i) {
    TestLevel_RunGameFrame();
    if (ps.weapon == rifle && ps.weaponHands[0].weaponState == WS_RAISING) raised = true;
  }
  EXPECT_EQ(ps.weapon, rifle);
  EXPECT_TRUE(raised) << "the rifle went through its raise";
  for (int32_t i = 0; i < 200 && ps.weaponHands[0].weaponState != WS_READY; ++i) TestLevel_RunGameFrame();
  ASSERT_EQ(ps.weaponHands[0].weaponState, uint32_t(WS_READY));

  ASSERT_TRUE(TestLevel_RunScriptFunction("sp_h7level", "reload"));
  bool reloading = false;
  for (int32_t i = 0; i < 200 && !reloading; ++i) {
    TestLevel_RunGameFrame();
    reloading = ps.weaponHands[0].weaponState == WS_RELOADING;
  }
  EXPECT_TRUE(reloading) << "the forced reload runs the reload states";

  ServerClient* client = SV_GetClient(0);
  ASSERT_NE(client, nullptr);
  std::memset(client->playerDataDirty, 0, sizeof(client->playerDataDirty));
  client->playerDataChanged = 0;
  ASSERT_TRUE(TestLevel_RunScriptFunction("sp_h7level", "stats"));
  const uint8_t* data = client->playerData + SV_PLAYER_DATA_HEADER;
  int32_t xp = 0;
  std::memcpy(&xp, data + PDF_RANKED + PDF_XP, 4);
  EXPECT_EQ(xp, 1234);
  const int32_t byte = PDF_RANKED + PDF_XP;
  EXPECT_TRUE(client->playerDataDirty[byte / 8] & (1 << (byte % 8))) << "the changed byte is marked";
  EXPECT_TRUE(client->playerDataDirty[(byte + 1) / 8] & (1 << ((byte + 1) % 8)));
  EXPECT_EQ(client->playerDataDirty[(byte + 2) / 8] & (1 << ((byte + 2) % 8)), 0) << "1234 needs two bytes";
  EXPECT_EQ(client->playerDataChanged, 1);
}


// ---------------------------------------------------------------------------
// The cases, called by id on the spawned level's player as a running script
// calls them.
// ---------------------------------------------------------------------------

using A = BuiltinArg;
A I(int32_t v) { return A::Int(v); }
A S(const char* v) { return A::String(v); }
const A PLAYER = A::Entity(0);

enum : uint32_t {
  GET_WEAPON_CAMO_NAME = 0x61, GET_WEAPON_SCOPE_NAME = 0x62, IS_EXPLOSIVE_DAMAGE_MOD = 0x184,
  GET_WEAPON_DEF_VALUE = 0x209,
  WEAPON_CLIP_SIZE = 0x1AD, WEAPON_BURST_COUNT = 0x1B2, WEAPON_CLASS = 0x1B4, WEAPON_INVENTORY_TYPE = 0x1DF,
  WEAPON_ALT_WEAPON_NAME = 0x1E2, SET_SP_MATCH_DATA = 0x2A3, GET_SP_MATCH_DATA = 0x2A4, CLEAR_SP_MATCH_DATA = 0x2A6,
  SET_SP_MATCH_DATA_DEF = 0x2A7,
  FORCE_WEAPON_STATE = 0x80F3, ITEM_WEAPON_SET_AMMO = 0x817E, UNLOCK_ITEM = 0x8221, GET_PLAYER_DATA = 0x8222,
  SET_PLAYER_DATA = 0x8243, GET_CAC_FOR_GROUP = 0x844A, GET_PLAYER_XUID = 0x8528,
  GET_WEAPONS_LIST = 0x82D1, SET_WEAPON_AMMO_CLIP = 0x82F6, GET_WEAPON_AMMO_CLIP = 0x82F8, SET_ACTION_SLOT = 0x8308,
  GET_WEAPONS_LIST_ALL = 0x830B, GIVE_WEAPON = 0x830E, SWITCH_TO_WEAPON = 0x8315, GET_FRACTION_MAX_AMMO = 0x8334,
  GET_WEAPON_FLASH_TAG_NAME = 0x1BF, GET_WEAPON_SLOT_VALUE = 0x83B9, SET_WEAPON_SLOT_A = 0x8344,
  GET_WEAPON_SLOT_A = 0x8345, SET_WEAPON_SLOT_B = 0x8319, GET_WEAPON_SLOT_B = 0x831A, GET_WEAPON_SLOT_C = 0x8313,
  SET_SPREAD_SCALE = 0x8307, IS_DUAL_HAND_ACTIVE = 0x8335, SET_VIEW_MODEL = 0x8343, GET_VIEW_MODEL = 0x82ED,
  GET_CURRENT_VIEW_MODEL = 0x84EB, SET_WEAPON_ALTERNATE_MODEL = 0x845D, GET_WEAPON_DISPLAY_NAME = 0x5D,
  SET_WEAPON_RECORD_BYTE3 = 0x8440, GET_WEAPON_RECORD_BYTE3 = 0x8317,
};

std::vector<std::string> texts(const BuiltinResult& r) {
  std::vector<std::string> out;
  for (const BuiltinResult& e : r.elements) out.push_back(e.text);
  return out;
}
bool contains(const std::vector<std::string>& list, const char* text) {
  for (const std::string& t : list)
    if (t == text) return true;
  return false;
}

std::vector<std::string>& heardNotifies() {
  static std::vector<std::string> heard;
  return heard;
}
void observe(const GameEntity* ent, ScrString name, uint32_t) {
  if (ent && ent->number == 0) heardNotifies().push_back(ScrString_GetText(name));
}

void weaponCases(GameEntity* player) {
  PlayerState& ps = player->client->ps;
  const uint32_t rifle = BG_FindWeaponByName("h7_rifle");
  ASSERT_NE(rifle, 0u);

  // Camouflage: 200 is past the field and gives 0; -1 keeps the name's.
  EXPECT_FALSE(BuiltinCallMethod(GIVE_WEAPON, PLAYER, {S("h7_rifle+camo07"), I(200)}).scriptError);
  EXPECT_FALSE(BuiltinCallMethod(GIVE_WEAPON, PLAYER, {S("h7_auto+camo07"), I(-1)}).scriptError);
  const std::vector<std::string> all = texts(BuiltinCallMethod(GET_WEAPONS_LIST_ALL, PLAYER));
  EXPECT_TRUE(contains(all, "h7_rifle")) << "camo 200 gives camo 0";
  EXPECT_TRUE(contains(all, "h7_auto+camo07")) << "camo -1 keeps the name's";

  // "left" on a weapon held in one hand clears the left clip.
  EXPECT_FALSE(BuiltinCallMethod(SET_WEAPON_AMMO_CLIP, PLAYER, {S("h7_rifle"), I(5), S("left")}).scriptError);
  EXPECT_EQ(BuiltinCallMethod(GET_WEAPON_AMMO_CLIP, PLAYER, {S("h7_rifle"), S("left")}).intValue, 0);
  EXPECT_FALSE(BuiltinCallMethod(SET_WEAPON_AMMO_CLIP, PLAYER, {S("h7_rifle"), I(50)}).scriptError);
  EXPECT_EQ(BuiltinCallMethod(GET_WEAPON_AMMO_CLIP, PLAYER, {S("h7_rifle")}).intValue, CLIP_SIZE)
      << "clamped to the clip size";
  EXPECT_TRUE(BuiltinCallMethod(GET_WEAPON_AMMO_CLIP, PLAYER, {S("h7_rifle"), S("middle")}).scriptError);

  // Action slots: 3 serves the alternate mode only; 5 does not exist.
  EXPECT_TRUE(BuiltinCallMethod(SET_ACTION_SLOT, PLAYER, {I(3), S("weapon"), S("h7_rifle")}).scriptError);
  EXPECT_TRUE(BuiltinCallMethod(SET_ACTION_SLOT, PLAYER, {I(5), S("altmode")}).scriptError);
  EXPECT_FALSE(BuiltinCallMethod(SET_ACTION_SLOT, PLAYER, {I(3), S("AltMode")}).scriptError);
  EXPECT_EQ(ps.actionSlots[2].type, ACTION_SLOT_ALT_WEAPON_TOGGLE);
  EXPECT_FALSE(BuiltinCallMethod(SET_ACTION_SLOT, PLAYER, {I(1), S("weapon"), S("h7_rifle")}).scriptError);
  EXPECT_EQ(ps.actionSlots[0].type, ACTION_SLOT_WEAPON);
  EXPECT_EQ(ps.actionSlots[0].parm, rifle);

  // "primary" lists every held weapon's alternate mode, the offhand's too.
  EXPECT_FALSE(BuiltinCallMethod(GIVE_WEAPON, PLAYER, {S("h7_burst")}).scriptError);
  EXPECT_FALSE(BuiltinCallMethod(GIVE_WEAPON, PLAYER, {S("h7_frag")}).scriptError);
  const std::vector<std::string> primaries = texts(BuiltinCallMethod(GET_WEAPONS_LIST, PLAYER, {S("primary")}));
  EXPECT_TRUE(contains(primaries, "h7_burst"));
  EXPECT_TRUE(contains(primaries, "alt_h7_burst"));
  EXPECT_TRUE(contains(primaries, "alt_h7_frag")) << "the offhand's alternate mode too";
  EXPECT_FALSE(contains(primaries, "h7_frag")) << "the offhand itself is no primary";
  EXPECT_TRUE(BuiltinCallMethod(GET_WEAPONS_LIST, PLAYER, {S("sidearm")}).scriptError);
  EXPECT_TRUE(BuiltinCallMethod(GET_WEAPONS_LIST, PLAYER).scriptError);

  // "NVG_up" drops the offhand-in-use bit; "raise" leaves it.
  ps.weaponFlags |= WF_OFFHAND_IN_USE;
  EXPECT_FALSE(BuiltinCallMethod(FORCE_WEAPON_STATE, PLAYER, {S("h7_rifle"), S("raise")}).scriptError);
  EXPECT_TRUE(ps.weaponFlags & WF_OFFHAND_IN_USE);
  EXPECT_EQ(ps.scriptedWeaponState, uint32_t(WS_RAISING));
  EXPECT_FALSE(BuiltinCallMethod(FORCE_WEAPON_STATE, PLAYER, {S("h7_rifle"), S("NVG_up")}).scriptError);
  EXPECT_FALSE(ps.weaponFlags & WF_OFFHAND_IN_USE);
  EXPECT_TRUE(BuiltinCallMethod(FORCE_WEAPON_STATE, PLAYER, {S("h7_rifle"), S("jump")}).scriptError);
  EXPECT_FALSE(BuiltinCallMethod(0x8499, PLAYER).scriptError) << "ClearForcedWeaponState";
  EXPECT_EQ(ps.scriptedWeaponState, 59u);

  // An energy weapon's fraction is what its heat leaves.
  EXPECT_FALSE(BuiltinCallMethod(GIVE_WEAPON, PLAYER, {S("h7_beam")}).scriptError);
  HeldWeaponState* beam = BG_PlayerHasWeapon(&ps, BG_FindWeaponByName("h7_beam"));
  ASSERT_NE(beam, nullptr);
  beam->heat = 0.25f;
  EXPECT_FLOAT_EQ(BuiltinCallMethod(GET_FRACTION_MAX_AMMO, PLAYER, {S("h7_beam")}).floatValue, 0.75f);
  EXPECT_FLOAT_EQ(BuiltinCallMethod(GET_FRACTION_MAX_AMMO, PLAYER, {S("h7_pistol")}).floatValue, 1.0f);

  // A weapon not held: result 0 and the notify, no error.
  heardNotifies().clear();
  G_SetNotifyObserver(observe);
  const BuiltinResult invalid = BuiltinCallMethod(SWITCH_TO_WEAPON, PLAYER, {S("h7_pistol")});
  G_SetNotifyObserver(nullptr);
  EXPECT_FALSE(invalid.scriptError);
  EXPECT_EQ(invalid.intValue, 0);
  EXPECT_TRUE(contains(heardNotifies(), "weapon_switch_invalid"));

  // The name check, "none", camouflage and scope names.
  EXPECT_EQ(BuiltinCall(WEAPON_CLIP_SIZE, {S("h7_rifle")}).intValue, CLIP_SIZE);
  EXPECT_TRUE(BuiltinCall(WEAPON_CLIP_SIZE, {S("H7_Rifle")}).scriptError) << "the rebuilt name differs in case";
  EXPECT_TRUE(BuiltinCall(WEAPON_CLIP_SIZE, {S("no_such_gun")}).scriptError);
  const BuiltinResult none = BuiltinCall(WEAPON_CLIP_SIZE, {S("NONE")});
  EXPECT_FALSE(none.scriptError);
  EXPECT_EQ(none.intValue, BG_GetClipSize(nullptr, 0, false));
  EXPECT_EQ(BuiltinCall(GET_WEAPON_SCOPE_NAME, {S("h7_rifle+scope12")}).text, "scope12");
  EXPECT_EQ(BuiltinCall(GET_WEAPON_CAMO_NAME, {S("h7_rifle+camo07")}).text, "camo07");
  EXPECT_EQ(BuiltinCall(GET_WEAPON_CAMO_NAME, {S("")}).type, VAR_UNDEFINED) << "the empty name gives nothing";
  EXPECT_EQ(BuiltinCall(IS_EXPLOSIVE_DAMAGE_MOD, {S("MOD_GRENADE_SPLASH")}).intValue, 1);
  EXPECT_EQ(BuiltinCall(IS_EXPLOSIVE_DAMAGE_MOD, {S("MOD_IMPACT")}).intValue, 0);
  EXPECT_EQ(BuiltinCall(IS_EXPLOSIVE_DAMAGE_MOD, {S("MOD_NOTHING")}).intValue, 0);
  EXPECT_EQ(BuiltinCall(WEAPON_BURST_COUNT, {S("h7_burst")}).intValue, 3);
  EXPECT_EQ(BuiltinCall(WEAPON_BURST_COUNT, {S("h7_auto")}).intValue, 0);
  EXPECT_EQ(BuiltinCall(WEAPON_INVENTORY_TYPE, {S("alt_whatever")}).text, "altmode");
  EXPECT_EQ(BuiltinCall(WEAPON_INVENTORY_TYPE, {S("h7_frag")}).text, "offhand");
  EXPECT_EQ(BuiltinCall(WEAPON_ALT_WEAPON_NAME, {S("h7_rifle")}).text, "none");
  EXPECT_EQ(BuiltinCall(WEAPON_ALT_WEAPON_NAME, {S("h7_burst")}).text, "alt_h7_burst");
  EXPECT_EQ(BuiltinCall(WEAPON_CLASS, {S("no_such_gun")}).text, "none");
  EXPECT_EQ(BuiltinCall(GET_WEAPON_DEF_VALUE, {S("h7_burst")}).intValue, BURST_DAMAGE);
  EXPECT_EQ(BuiltinCall(GET_WEAPON_DEF_VALUE, {S("alt_h7_burst")}).intValue, LAUNCHER_DAMAGE)
      << "the alternate mode's definition";
  EXPECT_TRUE(BuiltinCall(GET_WEAPON_DEF_VALUE, {S("H7_Burst")}).scriptError) << "the weapon-name test";
  EXPECT_TRUE(BuiltinCall(GET_WEAPON_DEF_VALUE, {S("no_such_gun")}).scriptError);

  // Flags by one bit each; state queries over the hands' states.
  ps.weaponFlags &= ~(0x80u | 0x10000000u);
  EXPECT_FALSE(BuiltinCallMethod(0x831D, PLAYER).scriptError);
  EXPECT_TRUE(ps.weaponFlags & 0x80);
  EXPECT_FALSE(BuiltinCallMethod(0x831E, PLAYER).scriptError);
  EXPECT_FALSE(ps.weaponFlags & 0x80);
  EXPECT_FALSE(BuiltinCallMethod(0x8458, PLAYER, {I(1)}).scriptError);
  EXPECT_TRUE(ps.weaponFlags & 0x10000000);
  EXPECT_TRUE(BuiltinCallMethod(0x8458, PLAYER).scriptError) << "exactly one int";
  ps.weaponFlags |= WF_OFFHAND_IN_USE;
  EXPECT_EQ(BuiltinCallMethod(0x84E0, PLAYER).intValue, 1);
  const uint32_t saved[2] = {ps.weaponHands[0].weaponState, ps.weaponHands[1].weaponState};
  ps.weaponHands[0].weaponState = 0;
  ps.weaponHands[1].weaponState = 3;
  EXPECT_EQ(BuiltinCallMethod(0x8337, PLAYER).intValue, 1) << "either hand";
  EXPECT_EQ(BuiltinCallMethod(0x812E, PLAYER).intValue, 0);
  ps.weaponHands[0].weaponState = 21;
  EXPECT_EQ(BuiltinCallMethod(0x812C, PLAYER, {I(1)}).intValue, 1);
  ps.weaponHands[0].weaponState = 25;
  EXPECT_EQ(BuiltinCallMethod(0x812C, PLAYER, {I(1)}).intValue, 0);
  EXPECT_EQ(BuiltinCallMethod(0x812C, PLAYER).intValue, 1);
  ps.weaponHands[0].weaponState = saved[0];
  ps.weaponHands[1].weaponState = saved[1];

  // An item's rounds: the clip is held to the clip size; a slot outside
  // the two records is refused, a negative one too.
  GameEntity* item = G_Spawn();
  ASSERT_NE(item, nullptr);
  item->eType = ET_ITEM;
  item->itemWeapons[0].weapon = rifle;
  const A self = A::Entity(item->number);
  EXPECT_FALSE(BuiltinCallMethod(ITEM_WEAPON_SET_AMMO, self, {I(20), I(3)}).scriptError);
  EXPECT_EQ(item->itemWeapons[0].clip, CLIP_SIZE);
  EXPECT_EQ(item->itemWeapons[0].stock, 3);
  EXPECT_TRUE(BuiltinCallMethod(ITEM_WEAPON_SET_AMMO, self, {I(1), I(1), I(1), I(-1)}).scriptError);
  EXPECT_TRUE(BuiltinCallMethod(ITEM_WEAPON_SET_AMMO, self, {I(1), I(1), I(1), I(2)}).scriptError);
  EXPECT_TRUE(BuiltinCallMethod(ITEM_WEAPON_SET_AMMO, self, {I(-1), I(1)}).scriptError);
  EXPECT_EQ(item->itemWeapons[0].clip, CLIP_SIZE) << "refused calls change nothing";
  EXPECT_TRUE(BuiltinCallMethod(ITEM_WEAPON_SET_AMMO, PLAYER, {I(1), I(1)}).scriptError) << "no item";
  G_FreeEntity(item);
}

// The flash tag, the held weapon's float, the offhand slots, the spread
// scale, the second hand and the first-person models.
void slotAndModelCases(GameEntity* player) {
  PlayerState& ps = player->client->ps;
  const uint32_t rifle = BG_FindWeaponByName("h7_rifle");
  const uint32_t frag = BG_FindWeaponByName("h7_frag");
  const uint32_t viewed = BG_FindWeaponByName("h7_viewed");
  ASSERT_NE(viewed, 0u);

  // Display names through the client game's names, cached as a new weapon
  // set makes it; the empty name and "none" give nothing, another name
  // that is no weapon is refused.
  CG_CacheWeaponNames(0);
  EXPECT_EQ(BuiltinCall(GET_WEAPON_DISPLAY_NAME, {S("h7_rifle")}).text, "H7 Rifle");
  EXPECT_EQ(BuiltinCall(GET_WEAPON_DISPLAY_NAME, {S("")}).type, VAR_UNDEFINED);
  EXPECT_EQ(BuiltinCall(GET_WEAPON_DISPLAY_NAME, {S("None")}).type, VAR_UNDEFINED);
  EXPECT_TRUE(BuiltinCall(GET_WEAPON_DISPLAY_NAME, {S("no_such_gun")}).scriptError);

  // Flash tags: a grenade's launcher tag whatever the setting; the silenced
  // tag only while "useTagFlashSilenced" is on; no weapon is refused.
  const bool silencedSetting = bg_dvars.useTagFlashSilenced->current.enabled;
  struct FlashCase {
    const char* weapon;
    bool setting;
    const char* tag;
  };
  for (const FlashCase& c : {FlashCase{"h7_frag", true, "tag_flash_launcher"}, {"h7_quiet", true, "tag_flash_silenced"},
                             {"h7_quiet", false, "tag_flash"}, {"h7_rifle", true, "tag_flash"}}) {
    Dvar_SetBool(bg_dvars.useTagFlashSilenced, c.setting);
    EXPECT_EQ(BuiltinCall(GET_WEAPON_FLASH_TAG_NAME, {S(c.weapon)}).text, c.tag) << c.weapon << " " << c.setting;
  }
  Dvar_SetBool(bg_dvars.useTagFlashSilenced, silencedSetting);
  EXPECT_TRUE(BuiltinCall(GET_WEAPON_FLASH_TAG_NAME, {S("none")}).scriptError);
  EXPECT_TRUE(BuiltinCall(GET_WEAPON_FLASH_TAG_NAME, {S("no_such_gun")}).scriptError);

  // The held weapon's float is its heat; a weapon not held or unknown 0.
  EXPECT_FALSE(BuiltinCallMethod(GIVE_WEAPON, PLAYER, {S("h7_beam")}).scriptError);
  BG_PlayerHasWeapon(&ps, BG_FindWeaponByName("h7_beam"))->heat = 0.25f;
  EXPECT_FLOAT_EQ(BuiltinCallMethod(GET_WEAPON_SLOT_VALUE, PLAYER, {S("h7_beam")}).floatValue, 0.25f);
  EXPECT_FLOAT_EQ(BuiltinCallMethod(GET_WEAPON_SLOT_VALUE, PLAYER, {S("h7_pistol")}).floatValue, 0.0f);
  EXPECT_FALSE(BuiltinCallMethod(GET_WEAPON_SLOT_VALUE, PLAYER, {S("no_such_gun")}).scriptError);

  // Offhand slots: a checked name, "specialty_null" for none, exactly one
  // argument; the slot in use reads the offhand weapon.
  EXPECT_FALSE(BuiltinCallMethod(SET_WEAPON_SLOT_A, PLAYER, {S("h7_frag")}).scriptError);
  EXPECT_EQ(ps.offhandPrimary, frag);
  EXPECT_EQ(BuiltinCallMethod(GET_WEAPON_SLOT_A, PLAYER).text, "h7_frag");
  EXPECT_TRUE(BuiltinCallMethod(SET_WEAPON_SLOT_A, PLAYER, {S("H7_Frag")}).scriptError) << "the name test";
  EXPECT_TRUE(BuiltinCallMethod(SET_WEAPON_SLOT_A, PLAYER, {S("h7_frag"), I(1)}).scriptError);
  EXPECT_EQ(ps.offhandPrimary, frag) << "refused calls change nothing";
  EXPECT_FALSE(BuiltinCallMethod(SET_WEAPON_SLOT_A, PLAYER, {S("specialty_null")}).scriptError);
  EXPECT_EQ(ps.offhandPrimary, 0u);
  EXPECT_EQ(BuiltinCallMethod(GET_WEAPON_SLOT_A, PLAYER).text, "none");
  EXPECT_FALSE(BuiltinCallMethod(SET_WEAPON_SLOT_B, PLAYER, {S("h7_frag")}).scriptError);
  EXPECT_EQ(ps.offhandSecondary, frag);
  EXPECT_EQ(BuiltinCallMethod(GET_WEAPON_SLOT_B, PLAYER).text, "h7_frag");
  ps.offhandWeapon = frag;
  EXPECT_EQ(BuiltinCallMethod(GET_WEAPON_SLOT_C, PLAYER).text, "h7_frag");
  ps.offhandWeapon = 0;
  EXPECT_EQ(BuiltinCallMethod(GET_WEAPON_SLOT_C, PLAYER).text, "none");

  // The spread scale is a share of the full spread.
  EXPECT_FALSE(BuiltinCallMethod(SET_SPREAD_SCALE, PLAYER, {A::Float(0.5f)}).scriptError);
  EXPECT_FLOAT_EQ(ps.spreadFloor, 0.5f);
  EXPECT_TRUE(BuiltinCallMethod(SET_SPREAD_SCALE, PLAYER, {A::Float(1.5f)}).scriptError);
  EXPECT_TRUE(BuiltinCallMethod(SET_SPREAD_SCALE, PLAYER, {A::Float(-0.1f)}).scriptError);
  EXPECT_TRUE(BuiltinCallMethod(SET_SPREAD_SCALE, PLAYER).scriptError);
  EXPECT_FLOAT_EQ(ps.spreadFloor, 0.5f);

  // The second hand counts unless a shield-class gun holds it.
  const uint32_t savedWeapon = ps.weapon;
  const int32_t savedDual = ps.dualWieldActive;
  struct DualCase {
    uint32_t weapon;
    int32_t dual;
    int32_t active;
  };
  for (const DualCase& c : {DualCase{rifle, 1, 1}, {rifle, 0, 0}, {BG_FindWeaponByName("h7_guard"), 1, 0}}) {
    ps.weapon = c.weapon;
    ps.dualWieldActive = c.dual;
    EXPECT_EQ(BuiltinCallMethod(IS_DUAL_HAND_ACTIVE, PLAYER).intValue, c.active) << c.weapon << " " << c.dual;
  }
  ps.dualWieldActive = savedDual;

  // The hands' model by name (one the level holds), and none for the
  // empty name.
  EXPECT_FALSE(BuiltinCallMethod(SET_VIEW_MODEL, PLAYER, {S("vm_h7_viewed")}).scriptError);
  EXPECT_NE(ps.handsModelIndex, 0);
  EXPECT_EQ(BuiltinCallMethod(GET_VIEW_MODEL, PLAYER).text, "vm_h7_viewed");
  EXPECT_FALSE(BuiltinCallMethod(SET_VIEW_MODEL, PLAYER, {S("")}).scriptError);
  EXPECT_EQ(ps.handsModelIndex, 0);
  EXPECT_EQ(BuiltinCallMethod(GET_VIEW_MODEL, PLAYER).text, "");

  // The current weapon's view model follows its alternate-model bit, which
  // only a view model of that index lets a script switch.
  EXPECT_FALSE(BuiltinCallMethod(GIVE_WEAPON, PLAYER, {S("h7_viewed")}).scriptError);
  ps.weapon = viewed;
  EXPECT_EQ(BuiltinCallMethod(GET_CURRENT_VIEW_MODEL, PLAYER).text, "vm_h7_viewed");
  EXPECT_TRUE(BuiltinCallMethod(SET_WEAPON_ALTERNATE_MODEL, PLAYER, {S("h7_viewed"), I(2)}).scriptError);
  EXPECT_TRUE(BuiltinCallMethod(SET_WEAPON_ALTERNATE_MODEL, PLAYER, {S("h7_rifle"), I(1)}).scriptError)
      << "no view model 1";
  EXPECT_TRUE(BuiltinCallMethod(SET_WEAPON_ALTERNATE_MODEL, PLAYER, {S("no_such_gun"), I(0)}).scriptError);
  EXPECT_FALSE(BuiltinCallMethod(SET_WEAPON_ALTERNATE_MODEL, PLAYER, {S("h7_viewed"), I(0)}).scriptError);
  EXPECT_EQ(ps.weapon, viewed) << "the bit already matches";
  EXPECT_FALSE(BuiltinCallMethod(SET_WEAPON_ALTERNATE_MODEL, PLAYER, {S("h7_viewed"), I(1)}).scriptError);
  EXPECT_EQ(ps.weapon, viewed | WEAPON_MODEL_BIT);
  EXPECT_NE(BG_PlayerHasWeapon(&ps, viewed | WEAPON_MODEL_BIT), nullptr) << "the held value carries the bit";
  EXPECT_EQ(BuiltinCallMethod(GET_CURRENT_VIEW_MODEL, PLAYER).text, "vm_h7_viewed_alt");
  ps.weapon = rifle;
  EXPECT_EQ(BuiltinCallMethod(GET_CURRENT_VIEW_MODEL, PLAYER).type, VAR_UNDEFINED) << "a weapon without one";
  ps.weapon = 0;
  EXPECT_EQ(BuiltinCallMethod(GET_CURRENT_VIEW_MODEL, PLAYER).type, VAR_UNDEFINED) << "no weapon";
  ps.weapon = savedWeapon;

  // The hybrid-sight toggle: only a held weapon whose attachments carry a
  // second sight has one to set.
  const char* scoped = "h7_scoped+h7sight";
  EXPECT_FALSE(BuiltinCallMethod(GIVE_WEAPON, PLAYER, {S(scoped)}).scriptError);
  const HeldWeaponState* sighted = BG_PlayerHasWeapon(&ps, G_GetWeaponForName(scoped));
  ASSERT_NE(sighted, nullptr);
  EXPECT_EQ(BuiltinCallMethod(SET_WEAPON_RECORD_BYTE3, PLAYER, {S(scoped), I(5)}).intValue, 1);
  EXPECT_EQ(sighted->hybridToggle, 1);
  EXPECT_EQ(BuiltinCallMethod(GET_WEAPON_RECORD_BYTE3, PLAYER, {S(scoped)}).intValue, 1);
  EXPECT_EQ(BuiltinCallMethod(SET_WEAPON_RECORD_BYTE3, PLAYER, {S(scoped), I(0)}).intValue, 1);
  EXPECT_EQ(BuiltinCallMethod(GET_WEAPON_RECORD_BYTE3, PLAYER, {S(scoped)}).intValue, 0);
  EXPECT_EQ(BuiltinCallMethod(SET_WEAPON_RECORD_BYTE3, PLAYER, {S("h7_rifle"), I(1)}).intValue, 0) << "no second sight";
  EXPECT_EQ(BG_PlayerHasWeapon(&ps, rifle)->hybridToggle, 0);
  EXPECT_EQ(BuiltinCallMethod(SET_WEAPON_RECORD_BYTE3, PLAYER, {S("h7_pistol"), I(1)}).intValue, 0) << "not held";
  EXPECT_TRUE(BuiltinCallMethod(SET_WEAPON_RECORD_BYTE3, PLAYER, {S(scoped)}).scriptError);
  EXPECT_TRUE(BuiltinCallMethod(GET_WEAPON_RECORD_BYTE3, PLAYER, {S(scoped), I(1)}).scriptError);
  EXPECT_TRUE(BuiltinCallMethod(GET_WEAPON_RECORD_BYTE3, PLAYER, {S("H7_Scoped+h7sight")}).scriptError);
}

void playerDataCases() {
  ServerClient* client = SV_GetClient(0);
  ASSERT_NE(client, nullptr);
  uint8_t* data = client->playerData + SV_PLAYER_DATA_HEADER;
  auto get = [](std::vector<A> path) { return BuiltinCallMethod(GET_PLAYER_DATA, PLAYER, path); };
  auto set = [](std::vector<A> path) { return BuiltinCallMethod(SET_PLAYER_DATA, PLAYER, path); };

  // A path that reaches its value early, or runs out before one.
  EXPECT_TRUE(get({S("xp"), S("more")}).scriptError);
  EXPECT_TRUE(get({S("scores")}).scriptError);
  EXPECT_TRUE(get({S("nothing")}).scriptError);
  EXPECT_TRUE(set({S("xp")}).scriptError) << "no value";
  EXPECT_TRUE(set({S("xp"), I(1), I(2)}).scriptError) << "a value too many";

  // A bool written 7 stores true; the same write again changes no byte but
  // still marks the data changed.
  client->playerDataChanged = 0;
  EXPECT_FALSE(set({S("flag"), I(7)}).scriptError);
  EXPECT_EQ(data[PDF_RANKED] & 1, 1);
  EXPECT_EQ(get({S("flag")}).intValue, 1);
  EXPECT_EQ(client->playerDataChanged, 1);
  std::memset(client->playerDataDirty, 0, sizeof(client->playerDataDirty));
  client->playerDataChanged = 0;
  EXPECT_FALSE(set({S("flag"), I(7)}).scriptError);
  EXPECT_EQ(client->playerDataDirty[PDF_RANKED / 8], 0) << "unchanged";
  EXPECT_EQ(client->playerDataChanged, 1);

  // A number names an enum-array element by its text, and indexes an
  // indexed array.
  EXPECT_FALSE(set({S("missions"), I(15), I(99)}).scriptError);
  int32_t value = 0;
  std::memcpy(&value, data + PDF_RANKED + PDF_MISSIONS + 8, 4);
  EXPECT_EQ(value, 99) << "the element named \"15\", the third";
  EXPECT_FALSE(set({S("scores"), I(2), I(77)}).scriptError);
  std::memcpy(&value, data + PDF_RANKED + PDF_SCORES + 8, 4);
  EXPECT_EQ(value, 77) << "index 2";
  EXPECT_TRUE(set({S("scores"), I(4), I(1)}).scriptError) << "past the array";
  EXPECT_EQ(get({S("missions"), S("15")}).intValue, 99);
  EXPECT_FALSE(set({S("favourite"), S("scope")}).scriptError);
  EXPECT_EQ(get({S("favourite")}).text, "scope");
  EXPECT_TRUE(set({S("favourite"), S("cannon")}).scriptError) << "no such enum entry";
  EXPECT_TRUE(set({S("level"), I(300)}).scriptError) << "a byte holds 0 to 255";

  // Class data by its root: "customClasses" reads the ranked group.
  const int32_t perk = 4242;
  std::memcpy(data + PDF_RANKED + PDF_CLASSES + PDF_CLASS_SIZE + 4, &perk, 4);
  EXPECT_EQ(BuiltinCallMethod(GET_CAC_FOR_GROUP, PLAYER, {S("customClasses"), I(1), S("perk")}).intValue, perk);
  EXPECT_TRUE(BuiltinCallMethod(GET_CAC_FOR_GROUP, PLAYER, {S("rankedData"), I(1), S("perk")}).scriptError);

  // Match data: the definition's name in another case changes nothing; a
  // 64-character name is refused.
  EXPECT_FALSE(BuiltinCall(SET_SP_MATCH_DATA_DEF, {S(PDF_MATCH_DEF_NAME)}).scriptError);
  EXPECT_FALSE(BuiltinCall(SET_SP_MATCH_DATA_DEF, {S("SP/MatchData.DEF")}).scriptError);
  EXPECT_FALSE(BuiltinCall(SET_SP_MATCH_DATA, {S("kills"), I(12)}).scriptError);
  EXPECT_EQ(BuiltinCall(GET_SP_MATCH_DATA, {S("kills")}).intValue, 12);
  EXPECT_TRUE(BuiltinCall(SET_SP_MATCH_DATA_DEF, {S("sp/other.def")}).scriptError) << "one is set already";
  EXPECT_FALSE(BuiltinCall(CLEAR_SP_MATCH_DATA).scriptError);
  EXPECT_TRUE(BuiltinCall(GET_SP_MATCH_DATA, {S("kills")}).scriptError) << "no definition after the clear";
  const std::string longName(64, 'm');
  EXPECT_TRUE(BuiltinCall(SET_SP_MATCH_DATA_DEF, {S(longName.c_str())}).scriptError);
  EXPECT_STREQ(MatchData_GetDefName(), "");

  // Offline the player's user id is "0".
  EXPECT_EQ(BuiltinCallMethod(GET_PLAYER_XUID, PLAYER).text, "0");
  EXPECT_TRUE(BuiltinCallMethod(GET_PLAYER_XUID, PLAYER, {I(1)}).scriptError);

  // Unlocks: a name the table lacks gives 2 and changes nothing; a rank
  // gate gives 0; an unlock 1, with its bit set.
  uint8_t before[G_PERSISTENT_DATA_SIZE];
  std::memcpy(before, data, sizeof(before));
  EXPECT_EQ(BuiltinCallMethod(UNLOCK_ITEM, PLAYER, {S("nothing")}).intValue, 2);
  EXPECT_EQ(std::memcmp(before, data, sizeof(before)), 0);
  EXPECT_EQ(BuiltinCallMethod(UNLOCK_ITEM, PLAYER, {S("scope")}).intValue, 0) << "rank 5 needed";
  EXPECT_EQ(BuiltinCallMethod(UNLOCK_ITEM, PLAYER, {S("rifle")}).intValue, 1);
  EXPECT_EQ(data[PDF_UNLOCKED] & 0x2, 0x2) << "the rifle's bit (entry 1)";
}

// The engine starts once per program: the script's road first, then the
// cases on the same level.
void runAll(const TestInstallFolder& install) {
  run(install);
  if (::testing::Test::HasFatalFailure()) return;
  weaponCases(G_GetEntity(0));
  slotAndModelCases(G_GetEntity(0));
  playerDataCases();
}

TEST(WeaponBuiltinsStartup, ALevelScriptArmsThePlayerWhoseMovesRaiseAndReloadTheWeaponAndWritesPlayerData) {
  TestRunInStartedEngine(runAll);
}

}  // namespace
