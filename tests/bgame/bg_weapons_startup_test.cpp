// The weapon table in the running engine: after the engine's own start-up
// a map's spawn starts the game, which resets the table ("none" in slot 0)
// and owns it; weapons of the level's zone register by name; a zone loaded
// later brings an alternate weapon, and the database's relink after that
// load links it; the map's end clears the table.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bgame/bg_ammo.h"
#include "bgame/bg_weapons.h"
#include "core/com_weapondefs.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "core/text/com_parse.h"
#include "database/db_public.h"
#include "database/records/db_records.h"
#include "ff_zone.h"
#include "mantle_anims.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_hardware.h"
#include "platform/win/sys_threads.h"
#include "q7sp/shutdown.h"
#include "q7sp/startup.h"
#include "server/sv_public.h"
#include "q7sp/test_engine.h"
#include "test_map_level.h"

namespace {

void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct WeaponSpec {
  const char* name;
  const char* altName;
  bool altModeDef;
};

void writeZone(const std::filesystem::path& install, const std::string& name, std::vector<WeaponSpec> weapons) {
  FFZone zone(name);
  for (const WeaponSpec& spec : weapons) {
    WeaponDef* def = zone.make<WeaponDef>();
    def->name = zone.keep(spec.name);
    if (spec.altName) def->altWeaponName = zone.keep(spec.altName);
    def->isAltModeDef = spec.altModeDef ? 1 : 0;
    def->weaponType = WEAPTYPE_BULLET;
    zone.addAsset(ASSET_TYPE_WEAPON, def);
  }
  FFWriteOptions write;
  write.compression = FFCompression::BLOCKS_LZ4;
  writeFile(install / "zone" / (name + ".ff"), zone.write(write));
  FFZone language("eng_" + name);
  writeFile(install / "zone" / "english" / ("eng_" + name + ".ff"), language.write(write));
}

TEST(WeaponStartup, TheGameResetsTheTableAndTheDatabaseRelinksIt) {
  TestInstallFolder install;
  TestConsoleInput console;
  TestStartEngine();
  ASSERT_TRUE(Com_IsInitDone());
  EXPECT_EQ(BG_GetNumWeapons(), 1u);

  // The animations' default ("void") and the player mantle animations the
  // level start builds its mantle table from, in zones of their own.
  {
    FFZone common("anim_common");
    XAnim* stand = common.make<XAnim>();
    stand->name = common.keep("void");
    stand->numframes = 1;
    stand->framerate = 30.0f;
    common.addAsset(ASSET_TYPE_XANIM, stand);
    FFWriteOptions write;
    write.compression = FFCompression::BLOCKS_LZ4;
    writeFile(install.path() / "zone" / "anim_common.ff", common.write(write));
    FFZone language("eng_anim_common");
    writeFile(install.path() / "zone" / "english" / "eng_anim_common.ff", language.write(write));
    writeFile(install.path() / "zone" / "mantle_anims.ff", MantleAnims_Write("mantle_anims", MantleAnimOptions()));
    FFZone mantleLanguage("eng_mantle_anims");
    writeFile(install.path() / "zone" / "english" / "eng_mantle_anims.ff", mantleLanguage.write(write));
    const XZoneInfo zones[] = {{"anim_common", DB_ZONE_FLAG_10 | DB_ZONE_NO_COMPANIONS, 0},
                               {"mantle_anims", DB_ZONE_FLAG_10 | DB_ZONE_NO_COMPANIONS, 0}};
    DB_LoadZones(zones, 2, DB_LOAD_SYNC);
  }
  writeZone(install.path(), "weapon_level", {{"ak", nullptr, false}, {"rifle_gl", "gl_alt", false}});
  writeZone(install.path(), "weapon_extra", {{"gl_alt", nullptr, true}});

  TestLevel_SpawnMap("weapon_level");
  EXPECT_EQ(Com_GetWeaponDefOwner(), WEAPON_DEF_OWNER_SERVER);
  EXPECT_STREQ(BG_GetWeaponDefName(BG_GetWeaponDef(0, false)), "none");
  EXPECT_EQ(BG_GetAttachmentCombinationCount(), 1);
  const uint32_t ak = BG_RegisterWeapon("ak", nullptr);
  const uint32_t rifle = BG_RegisterWeapon("rifle_gl", nullptr);
  EXPECT_EQ(ak, 1u);
  EXPECT_EQ(rifle, 2u);
  EXPECT_EQ(BG_GetWeaponType(ak, false), WEAPTYPE_BULLET);
  EXPECT_EQ(BG_GetAltWeapon(rifle), 0u) << "a plain weapon links its alternate at the next relink";
  // The game records shield values from now on; a given weapon's clip is
  // keyed by its value, so the movement code sees its rounds.
  EXPECT_NE(BG_GetShieldValueSink(), nullptr);
  {
    PlayerState ps{};
    ASSERT_TRUE(BG_AddWeaponToFirstFreeSlot(&ps, ak));
    ps.weapon = ak;
    EXPECT_TRUE(BG_IsHandClipEmpty(&ps, 0));
    BG_SetClipAmmoForWeapon(&ps, ak, false, 3, 0);
    EXPECT_FALSE(BG_IsHandClipEmpty(&ps, 0));
    EXPECT_EQ(BG_GetTotalAmmo(&ps, ak, false), 3);
  }

  // A zone with the alternate weapon: the load's end relinks the table.
  const XZoneInfo extra{"weapon_extra", DB_ZONE_FLAG_10 | DB_ZONE_NO_COMPANIONS, 0};
  DB_LoadZones(&extra, 1, DB_LOAD_SYNC);
  EXPECT_NE(BG_GetWeaponIndex(BG_GetAltWeapon(rifle)), 0u);
  EXPECT_STREQ(BG_GetWeaponDefName(BG_GetWeaponDef(rifle, true)), "gl_alt");

  Com_ShutdownGame("EXE_SHUTDOWN");
  EXPECT_EQ(BG_GetNumWeapons(), 1u);
  EXPECT_EQ(Com_GetWeaponDefOwner(), 0);
  EXPECT_EQ(BG_GetShieldValueSink(), nullptr);
  ShimClock_UninstallVirtual();
}

}  // namespace
