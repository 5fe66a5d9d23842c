// One zone holding an asset of every asset type that loads: written with
// the writer's text form (and its builders for the types with their own
// lines), loaded by tools/ffdump through the engine's loader, which lists
// every one of them in order. The animation classes (a pool of no records)
// are left out of that zone; a zone that lists one last is listed up to it
// and ends in the pool's limit. The engine's loader also reads a zone of
// every type and finds each asset.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "ff_sound_names.h"
#include "ff_text_records.h"

namespace {

// Not in the zone: animclass has a pool of no records (adding one ends the
// load).
const std::set<std::string> LEFT_OUT = {"animclass"};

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
  const std::string command = FFTest_ToolPath("ffdump") + " " + out + " > " + listing + " 2>&1";
  const int status = std::system(command.c_str());
  const std::vector<uint8_t> bytes = FFTest_ReadFile(listing);
  const std::string got(bytes.begin(), bytes.end());
  EXPECT_EQ(status, 0) << got;
  EXPECT_EQ(got, expected);
  for (const std::string& f : {out, listing}) unlink(f.c_str());
  rmdir(dir);
}

std::string nameOf(uint32_t type) { return std::string("all_") + DB_GetXAssetTypeName(type); }

// An asset of the type: built by the zone's builders where a type has
// one, else its header zeroed with only its name set.
void addAssetOfType(FFZone& z, XAssetType type) {
  const std::string name = nameOf(type);
  switch (type) {
    case ASSET_TYPE_RAWFILE: z.addRawFile(name, "text\n"); return;
    case ASSET_TYPE_STRINGTABLE: z.addStringTable(name, {{"a", "b"}}); return;
    case ASSET_TYPE_SCRIPTFILE: z.addScriptFile(name, "main() {}\n", {1, 2}); return;
    case ASSET_TYPE_STRUCTUREDDATADEF: z.addStructuredData(name, {FFStructuredDef{}}); return;
    case ASSET_TYPE_NETCONSTSTRINGS: z.addNetConstStrings(name, {"one"}); return;
    case ASSET_TYPE_IMAGE: z.addAsset(type, z.makeImage(name, {1, 2, 3, 4})); return;
    case ASSET_TYPE_MATERIAL: z.addAsset(type, z.makeMaterial(name, nullptr, {})); return;
    case ASSET_TYPE_TECHSET: z.addAsset(type, z.makeTechSet(name)); return;
    case ASSET_TYPE_VERTEXDECL: z.addAsset(type, z.makeVertexDecl(name, 1)); return;
    case ASSET_TYPE_XMODEL: z.addAsset(type, z.makeModel(name, {"tag_origin"}, nullptr, {})); return;
    case ASSET_TYPE_XMODELSURFS: z.addAsset(type, z.makeModelSurfs(name, 0)); return;
    default: break;
  }
  if (hasNoRecord(type)) {
    z.writer().addRawAsset(type, 0);
    return;
  }
  void* header = z.make<uint8_t>(DB_GetAssetTypeSize(type));
  DB_SetXAssetHeaderName(type, header, z.keep(name));
  z.addAsset(type, header);
}

// The types the zone holds: every type with a loader in this build, and
// the types that have none.
std::vector<XAssetType> loadableTypes() {
  std::vector<XAssetType> types;
  for (uint32_t t = 0; t < ASSET_TYPE_COUNT; ++t) {
    const XAssetType type = static_cast<XAssetType>(t);
    if (type != ASSET_TYPE_ANIMCLASS && (DB_IsDescribedAssetType(type) || hasNoRecord(type))) types.push_back(type);
  }
  return types;
}

std::vector<uint8_t> allTypesZone(bool withAnimClass) {
  FFZone z("all_types");
  for (XAssetType type : loadableTypes()) addAssetOfType(z, type);
  if (withAnimClass) addAssetOfType(z, ASSET_TYPE_ANIMCLASS);
  FFWriteOptions o;
  o.compression = FFCompression::BLOCKS_LZ4;
  return z.write(o);
}

class FFAllTypesLoad : public FFTest {};

TEST_F(FFAllTypesLoad, AZoneOfEveryTypeLoadsAndFindsEachAsset) {
  const std::vector<XAssetType> types = loadableTypes();
  // Every type but the animation class, whose pool is empty.
  EXPECT_EQ(types.size(), ASSET_TYPE_COUNT - 1);
  const FFLoad r = load(allTypesZone(false), "all_types");
  ASSERT_FALSE(r.failed) << r.error;
  for (XAssetType type : types) {
    SCOPED_TRACE(DB_GetXAssetTypeName(type));
    // Loaded but never kept, or listed without a loader.
    if (type == ASSET_TYPE_NETCONSTSTRINGS || hasNoRecord(type)) continue;
    EXPECT_TRUE(DB_FindAssetHeader(type, nameOf(type).c_str(), false).data);
  }
}

TEST_F(FFAllTypesLoad, FfdumpListsEveryTypeUpToTheAnimationClass) {
  char dir[] = "/tmp/ff_all_types_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string folder = dir, file = folder + "/all_types.ff", listing = folder + "/listing.txt",
                    errors = folder + "/errors.txt";
  const std::vector<uint8_t> bytes = allTypesZone(true);
  {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  const int status =
      std::system((FFTest_ToolPath("ffdump") + " " + file + " > " + listing + " 2> " + errors).c_str());
  // The animation class ends the load with its pool's limit.
  EXPECT_NE(status, 0);
  const std::vector<uint8_t> text = FFTest_ReadFile(listing);
  const std::vector<uint8_t> error = FFTest_ReadFile(errors);
  EXPECT_EQ(std::string(error.begin(), error.end()).rfind("ffdump: Exceeded limit of 0 'animclass' assets.", 0), 0u);
  std::istringstream lines(std::string(text.begin(), text.end()));
  std::set<std::string> listed;
  std::string line;
  while (std::getline(lines, line)) {
    // "<type> <name>" (a raw file's inflated length after it).
    std::istringstream words(line);
    std::string typeName, name;
    words >> typeName >> name;
    listed.insert(typeName);
    if (name != "-") {
      EXPECT_EQ(name, "all_" + typeName);
    }
  }
  for (XAssetType type : loadableTypes()) EXPECT_TRUE(listed.count(DB_GetXAssetTypeName(type))) << DB_GetXAssetTypeName(type);
  EXPECT_EQ(listed.size(), loadableTypes().size());
  for (const std::string& f : {file, listing, errors}) unlink(f.c_str());
  rmdir(dir);
}

}  // namespace
