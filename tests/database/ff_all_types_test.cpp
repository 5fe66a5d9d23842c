// One zone holding an asset of every asset type that loads: written with
// the writer's text form (and its builders for the types with their own
// lines), loaded by tools/ffdump through the engine's loader, which lists
// every one of them in order. Types that no record describes yet, and the
// animation classes (a pool of no records), are left out by name below.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "ff_sound_names.h"
#include "ff_text_records.h"

namespace {

// Not in the zone: animclass has a pool of no records (adding one ends the
// load), and these are described by no record of this build yet.
const std::set<std::string> LEFT_OUT = {"animclass", "gfx_map", "menufile", "menu", "leaderboarddef", "luafile"};

// Types without a loader: their header value is stored as it is and the
// loader hands on no header.
bool hasNoRecord(XAssetType type) {
  return type == ASSET_TYPE_UI_MAP || type == ASSET_TYPE_AITYPE || type == ASSET_TYPE_MPTYPE ||
         type == ASSET_TYPE_CHARACTER || type == ASSET_TYPE_XMODELALIAS;
}

TEST(FFAllTypes, FfdumpListsAnAssetOfEveryTypeThatLoads) {
  FFZone z("all_types");
  FFTextRecords text(z, ".");
  std::string expected;
  for (uint32_t t = 0; t < ASSET_TYPE_COUNT; ++t) {
    const XAssetType type = static_cast<XAssetType>(t);
    const std::string typeName = DB_GetXAssetTypeName(type);
    if (LEFT_OUT.count(typeName)) continue;
    const std::string name = "all_" + typeName;
    if (hasNoRecord(type)) {
      z.writer().addRawAsset(type, 0);
      expected += typeName + " -\n";
      continue;
    }
    switch (type) {
      case ASSET_TYPE_RAWFILE: {
        z.addRawFile(name, "text");
        expected += typeName + " " + name + " 4\n";
        continue;
      }
      case ASSET_TYPE_STRINGTABLE: z.addStringTable(name, {{"a", "b"}}); break;
      case ASSET_TYPE_SCRIPTFILE: z.addScriptFile(name, "main() {}", {}); break;
      case ASSET_TYPE_NETCONSTSTRINGS: z.addNetConstStrings(name, {"one"}); break;
      default:
        ASSERT_TRUE(DB_IsDescribedAssetType(type)) << typeName;
        text.addAsset(typeName, name, "{ }", 1);
        break;
    }
    expected += typeName + " " + name + "\n";
  }
  char dir[] = "/tmp/ff_all_types_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string folder = dir, out = folder + "/all_types.ff", listing = folder + "/listing.txt";
  {
    const std::vector<uint8_t> file = z.write(FFWriteOptions{});
    std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
  }
  const std::string command = std::string(Q7_TOOL_DIR "/ffdump ") + out + " > " + listing + " 2>&1";
  const int status = std::system(command.c_str());
  const std::vector<uint8_t> bytes = FFTest_ReadFile(listing);
  const std::string got(bytes.begin(), bytes.end());
  EXPECT_EQ(status, 0) << got;
  EXPECT_EQ(got, expected);
  for (const std::string& f : {out, listing}) unlink(f.c_str());
  rmdir(dir);
}

}  // namespace
