// q7_mkcorpus DIR: writes the seed inputs of the fuzz targets, one folder
// per target under DIR: valid memory files written by the engine's own
// writer (and write scripts for the round trip), dvar texts and save-game
// dvar streams, console and configuration lines, tokenizer texts, info
// strings, fast files (written by tools/ffwrite's writer), script byte code
// (tools/scrasm's seeds), script saves the engine wrote over the restore
// target's program, and map entity texts. Every seed is
// something the engine meets for real, so the fuzzer starts from inputs that
// reach deep into each reader.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "anim/xanim.h"
#include "anim/xanim_expression.h"
#include "bgame/bg_entity_state.h"
#include "bgame/bg_events.h"
#include "bgame/bg_weapons.h"
#include "client/cl_profile.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/memory/memfile.h"
#include "ff_zone.h"
#include "core/print.h"
#include "game/ai/actor.h"
#include "game/ai/badplace.h"
#include "game/ai/path_links.h"
#include "game/ai/path_node.h"
#include "game/g_entity.h"
#include "game/ai/threat_bias.h"
#include "game/g_save.h"
#include "net/net.h"
#include "net/net_chan.h"
#include "net/net_msg.h"
#include "net/net_protocol.h"
#include "online/live_public.h"
#include "server/sv_coop_usercmd.h"
#include "platform/shim/d3d11/d3d11.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"
#include "scrasm.h"
#include "script/scr_program.h"
#include "script/scr_save.h"
#include "script/scr_stack.h"
#include "script/scr_stringlist.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"
#include "server/sv_client.h"
#include "vehicle/veh_physveh.h"
#include "server/sv_client_controls.h"
#include "server/sv_commands.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_start.h"
#include "cgame/cg_vehicle_hud.h"
#include "core/text/com_parse.h"
#include "core/text/info_string.h"
#include "platform/shim/win32/clock.h"
#include "platform/shim/win32/paths.h"
#include "platform/shim/win32/window.h"
#include "platform/shim/audio/audio.h"
#include "platform/win/sys_window.h"
#include "platform/win/sys_console.h"
#include "platform/win/sys_hardware.h"
#include "q7sp/frame.h"
#include "q7sp/startup.h"
#include "server/sv_local.h"
#include "server/sv_public.h"
#include "support/test_paths.h"
#include "test_world.h"
#include "test_world_fuzz.h"
#include "test_world_map.h"

namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<uint8_t>;

class SeedFolder {
 public:
  SeedFolder(const fs::path& root, const char* target) : dir_(root / target) { fs::create_directories(dir_); }
  void add(const Bytes& bytes) {
    char name[32];
    std::snprintf(name, sizeof(name), "seed_%03d", count_++);
    std::ofstream(dir_ / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                       static_cast<std::streamsize>(bytes.size()));
  }
  void add(uint8_t control, const std::string& text) {
    Bytes bytes(text.size() + 1);
    bytes[0] = control;
    std::memcpy(bytes.data() + 1, text.data(), text.size());
    add(bytes);
  }
  int count() const { return count_; }

 private:
  fs::path dir_;
  int count_ = 0;
};

// Builds an input the way the fuzzer's data provider takes it apart: texts
// and raw bytes from the front, numbers from the back (the first number
// taken is the input's last byte).
class ProviderInput {
 public:
  // A text as ConsumeRandomLengthString reads it: a backslash is doubled, and
  // a backslash followed by another byte ends the text.
  ProviderInput& text(const std::string& s) {
    for (char c : s) {
      front_.push_back(static_cast<uint8_t>(c));
      if (c == '\\') front_.push_back('\\');
    }
    front_.push_back('\\');
    front_.push_back('e');
    return *this;
  }
  ProviderInput& bytes(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    front_.insert(front_.end(), p, p + size);
    return *this;
  }
  ProviderInput& i32(int32_t v) { return bytes(&v, sizeof(v)); }
  // A number in [min, max] for a range below 256: one byte from the back.
  ProviderInput& small(int32_t v, int32_t min) {
    back_.push_back(static_cast<uint8_t>(v - min));
    return *this;
  }
  // ConsumeIntegral<int32_t>: four bytes from the back, most significant first.
  ProviderInput& full32(int32_t v) {
    const uint32_t r = static_cast<uint32_t>(v) - static_cast<uint32_t>(INT32_MIN);
    for (int shift = 24; shift >= 0; shift -= 8) back_.push_back(static_cast<uint8_t>(r >> shift));
    return *this;
  }
  // ConsumeFloatingPoint<float>: a choice of half and a 32-bit fraction.
  ProviderInput& anyFloat(uint8_t half, uint32_t fraction) {
    back_.push_back(half);
    for (int shift = 24; shift >= 0; shift -= 8) back_.push_back(static_cast<uint8_t>(fraction >> shift));
    return *this;
  }
  Bytes finish() const {
    Bytes out = front_;
    out.insert(out.end(), back_.rbegin(), back_.rend());
    return out;
  }

 private:
  Bytes front_;
  Bytes back_;
};

// ---------------------------------------------------------------------------
// Memory files
// ---------------------------------------------------------------------------

const char* g_canonical[3];

// What one seed file holds: writes of every kind, in several segments.
void writeContent(MemFile* file, int variant) {
  static const uint8_t zeros[200] = {};
  const uint8_t mixed[] = {1, 0, 0, 0, 0, 7, 7, 0, 9, 0, 0, 0, 5, 6, 7, 8, 9, 10, 0, 0};
  for (int segment = 0; segment < 2 + variant % 3; ++segment) {
    if (segment) MemFile_StartSegment(file, segment);
    MemFile_WriteData(file, sizeof(mixed), mixed);
    MemFile_WriteData(file, 1 + variant * 37 % 200, zeros);
    MemFile_WriteString(file, nullptr);
    MemFile_WriteString(file, "");
    MemFile_WriteString(file, "a plain text of the level save");
    MemFile_WriteString(file, g_canonical[segment % 3]);
    MemFile_WriteString(file, g_canonical[(segment + 1) % 3]);
    MemFile_WriteString(file, g_canonical[segment % 3]);  // remembered: a short code
    Bytes literals(70 + variant);
    for (size_t i = 0; i < literals.size(); ++i) literals[i] = static_cast<uint8_t>(i * 13 + 1);
    MemFile_WriteData(file, static_cast<int32_t>(literals.size()), literals.data());
  }
}

void memoryFiles(const fs::path& root) {
  SeedFolder seeds(root, "memfile_read");
  for (int variant = 0; variant < 6; ++variant) {
    for (int compressed = 0; compressed < 2; ++compressed) {
      Bytes buffer(64 * 1024);
      MemFile file;
      MemFile_InitForWriting(&file, buffer.size(), buffer.data(), false, compressed != 0);
      writeContent(&file, variant);
      MemFile_StartSegment(&file, -1);
      if (file.failed) continue;
      // The reader's walk: bits 1-2 of the control byte.
      Bytes seed(file.size + 1);
      seed[0] = static_cast<uint8_t>(compressed | (variant & 3) << 1);
      std::memcpy(seed.data() + 1, buffer.data(), file.size);
      seeds.add(seed);
    }
  }
  // Round-trip scripts: head bytes of kind (low 3 bits) and length.
  auto head = [](int kind, int n) { return static_cast<uint8_t>(n << 3 | kind); };
  for (int compressed = 0; compressed < 2; ++compressed) {
    const uint8_t script[] = {
        static_cast<uint8_t>(0x80 | compressed),
        head(2, 6), 'o', 'r', 'i', 'g', 'i', 'n',  // a text
        head(0, 5), 3, 0, 0, 4, 5,                  // data
        head(1, 31),                                // 32 zeros
        head(3, 1), head(3, 1),                     // a canonical string twice
        head(4, 0), head(6, 0),                     // null and empty texts
        head(5, 0),                                 // the next segment
        head(3, 2), head(1, 20),
    };
    seeds.add(Bytes(script, script + sizeof(script)));
  }
  std::printf("memfile_read: %d seeds\n", seeds.count());
}

// ---------------------------------------------------------------------------
// Dvar texts
// ---------------------------------------------------------------------------

// Registered dvars of the dvar text target, by their place in its table.
enum FuzzDvar { FZ_BOOL, FZ_INT, FZ_INT_FULL, FZ_FLOAT, FZ_FLOAT_WIDE, FZ_STRING, FZ_ENUM, FZ_VEC2, FZ_VEC3,
                FZ_VEC4, FZ_COLOR, FZ_COLORVEC3, FZ_INT_LATCHED, FZ_DVAR_COUNT };

// The target's steps: 0 text to a value of a type, 1 set a registered dvar,
// 2 a "name value" file, 3 a save-game dvar stream.
ProviderInput& setFromString(ProviderInput& in, FuzzDvar record, int source, const std::string& text, bool reset) {
  in.small(1, 0).small(record, 0).small(source, 0).text(text).small(reset ? 1 : 0, 0);
  return in;
}

void saveStreamPair(ProviderInput& in, const std::string& name, const std::string& value) {
  in.i32(static_cast<int32_t>(name.size())).bytes(name.data(), name.size());
  in.i32(static_cast<int32_t>(value.size())).bytes(value.data(), value.size());
}

void dvarTexts(const fs::path& root) {
  SeedFolder seeds(root, "dvar_text");
  struct Set {
    FuzzDvar record;
    const char* text;
  } sets[] = {
      {FZ_BOOL, "1"},          {FZ_INT, "42"},           {FZ_INT, "-11"},           {FZ_INT_FULL, "2147483647"},
      {FZ_FLOAT, "0.75"},      {FZ_FLOAT_WIDE, "1e38"},  {FZ_STRING, "a string"},   {FZ_ENUM, "high"},
      {FZ_ENUM, "2"},          {FZ_VEC2, "1.5 -2"},      {FZ_VEC3, "1 2 3"},        {FZ_VEC4, "0.1 0.2 0.3 0.4"},
      {FZ_COLOR, "1 0.5 0 1"}, {FZ_COLORVEC3, "2 1 0.5"}, {FZ_INT_LATCHED, "3"},   {FZ_VEC3, "(1, 2, 3)"},
  };
  for (int source = 0; source < 4; ++source) {
    ProviderInput in;
    for (int i = 0; i < 8; ++i) {
      const Set& s = sets[(source * 8 + i) % std::size(sets)];
      setFromString(in, s.record, source, s.text, i == 7);
    }
    seeds.add(in.finish());
  }
  // Texts to values of every type, ints and enums with their domains.
  for (int type = 0; type < 10; ++type) {
    ProviderInput in;
    in.small(0, 0).small(type, 0);
    if (type == 5) {
      in.full32(-100).full32(100);
    } else if (type == 6) {
      in.small(3, 0).text("low").text("medium").text("high");
    } else {
      in.anyFloat(0, 0x40000000u).anyFloat(1, 0x40000000u);
    }
    const char* texts[] = {"1", "0.5", "1 2", "1 2 3", "1 2 3 4", "12", "medium", "text", "1 0 0 1", "0.5 0.5 2"};
    in.text(texts[type]);
    seeds.add(in.finish());
  }
  // A sun file and a save-game stream.
  {
    ProviderInput in;
    in.small(2, 0).small(6, 0).text("fz_int 7\nfz_float \"0.25\"\n// fz_vec3 \"9 9 9\"\nfz_vec3 \"1 2 3\"\n"
                                    "fz_enum medium\nfz_string \"quoted value\"\nfz_color \"0 1 0 1\"\n");
    seeds.add(in.finish());
  }
  {
    ProviderInput in;
    in.small(3, 0);
    saveStreamPair(in, "fz_int", "9");
    saveStreamPair(in, "fz_string", "from a save");
    saveStreamPair(in, "sv_saved_external", "1");
    in.i32(-1);
    seeds.add(in.finish());
  }
  std::printf("dvar_text: %d seeds\n", seeds.count());
}

// ---------------------------------------------------------------------------
// Console lines, tokenizer texts, info strings
// ---------------------------------------------------------------------------

void consoleLines(const fs::path& root) {
  SeedFolder seeds(root, "cbuf_execute");
  const char* lines[] = {
      "set fz_int 7\nseta fz_float 0.25\ntoggle fz_bool\n",
      "seta fz_bool_saved 0;reset fz_vec3;fz_enum high",
      "set fz_string \"a \\\"quoted\\\" value; still the value\"\n",
      "fz_vec3 1 2 3 // a comment\nfz_vec4 /* inline */ 0 0 0 1\n",
      "wait 2;set fz_int 1\nwait\nset fz_int 2\n",
      "p0 set fz_int 3\nP0toggle fz_bool\np1 set fz_int 4\n",
      "togglep fz_enum low medium high\nsetfromdvar fz_string fz_int\n",
      "exec missing.cfg\nexec config.cfg\nunbindall\nbind x \"+attack\"\n",
      "set fz_string_ro changed\nset fz_string_wp changed\nset fz_string_nc changed\n",
      "set new_external_dvar some text\nseta another \"with spaces\"\n",
      "fz_color 1 0.5 0.25 1\r\nfz_colorvec3 2 2 2\r\n",
  };
  for (int mode = 0; mode < 8; ++mode)
    for (const char* line : lines) seeds.add(static_cast<uint8_t>(mode | 8 << 3), line);
  std::printf("cbuf_execute: %d seeds\n", seeds.count());
}

void parseTexts(const fs::path& root) {
  SeedFolder seeds(root, "com_parse");
  const char* texts[] = {
      "// settings\nmenuDef\n{\n  name \"main\" rect 0 0 640 480\n  visible 1 /* shown */\n}\n",
      "name,type,value\nweapon,\"a, quoted\",12\n\"doubled \"\"quote\"\"\",x,\n",
      "a += 1; b -= 2.5e3; if (x >= y && y != z || !w) { c++; d--; }\n",
      "GRAPH_FLOAT_FILE\n3\n0 0\n0.5 1\n1 0.25\n}\n",
      "\"unterminated quote\nnext line\n",
  };
  for (uint8_t control : {0, 1, 2, 4, 8, 12, 16, 32, 3, 6}) {
    for (const char* text : texts) seeds.add(control, text);
  }
  std::printf("com_parse: %d seeds\n", seeds.count());
}

// Preset tables: a control byte (bit 0 applies with a restart, bit 1
// matches a find string instead), then the table.
void presetTables(const fs::path& root) {
  SeedFolder seeds(root, "presets");
  const char* tables[] = {
      ("cpu ghz,sys mb,cpu cores,gpuIsNVIDIA,r_picmip\n0,128,1,0,3\n0,128,1,1,3\n12,4096,4,0,1\n"
       "\nvidmem,r_picmip\n0,3\n2048,1\n\ngpu,sm_tileResolution\nRadeon,High\n*,Normal\n"),
      "# comment\ncpu ghz,sys mb,cpu cores,gpuIsNVIDIA,com_maxfps\n0,0,0,0,\"60\"\n",
      "vidmem,r_picmip\n99999999999,0\n-1,2\n",
      "gpu,r_picmip\n\"GeForce*\",1\n?adeon,2\n*,3\n",
      "cpu ghz,sys mb\n1\n",
  };
  for (uint8_t control : {0, 1}) {
    for (const char* table : tables) seeds.add(control, table);
  }
  const char* matches[][2] = {{"GeForce*", "GeForce GTX 970"}, {"*Radeon*", "AMD Radeon R9"}, {"?ntel", "Intel"},
                              {"", ""}, {"**", "x"}};
  for (const auto& m : matches) {
    std::string both = std::string(m[0]) + '\0' + m[1];
    seeds.add(2, both);
  }
  std::printf("presets: %d seeds\n", seeds.count());
}

void infoStrings(const fs::path& root) {
  SeedFolder seeds(root, "info_string");
  const char* infos[] = {
      "\\name\\player\\rate\\25000\\snaps\\20\\cl_voice\\1",
      "\\text\\some text\\text64\\short\\integer\\12\\value\\0.5\\speed\\10\\milliseconds\\0.7\\model\\m",
      // Every field of the target's table, the counted own type and a type
      // past the table's end among them.
      ("\\text256\\long\\boolean\\1\\boolByte\\0\\milliseconds\\-2.5\\fx\\f\\material\\mc\\alias\\a"
       "\\tracer\\t\\laser\\l\\own\\seven!!\\none\\x\\callback\\cb\\bad\\b"),
      "\\",
      "\\key\\\\empty\\",
  };
  for (const char* info : infos) {
    for (int op = 0; op < 6; ++op) {
      ProviderInput in;
      in.text(info);
      for (int step = 0; step < 4; ++step) {
        in.small((op + step) % 6, 0).text(step % 2 ? "name" : "Rate");
        if ((op + step) % 6 == 2) in.text(step ? "new value" : "with;semicolon\"quote");
      }
      seeds.add(in.finish());
    }
  }
  std::printf("info_string: %d seeds\n", seeds.count());
}

// Objective configstrings, zero-separated, behind the control byte of
// the wrap width and text scale: every key, a spacer, another client's
// record, bad numbers and entity references, a long text.
void objectiveInfos(const fs::path& root) {
  SeedFolder seeds(root, "objectives");
  const std::string sets[] = {
      std::string("\\state\\4\\str\\OBJ_ONE\\org0\\100 200 0\\ring\\1\\icon\\3\\etNum0\\2\\etOfs0\\0 0 64") +
          '\0' + "\\state\\2\\str\\-" + '\0' + "\\state\\3\\str\\done one two three",
      std::string("\\client\\1\\state\\4") + '\0' + "\\state\\5\\str\\failed\\etNum3\\5000" + '\0' +
          "\\state\\4\\org1\\nan inf -inf\\etNum1\\-3",
      "\\state\\1\\str\\" + std::string(1000, 'w'),
      "\\state\\x\\str\\\\org0\\1",
  };
  for (const std::string& set : sets)
    for (uint8_t control : {uint8_t(0x04), uint8_t(0x0C), uint8_t(0x14), uint8_t(0x44)}) seeds.add(control, set);
  std::printf("objectives: %d seeds\n", seeds.count());
}

void discardPrint(int32_t, const char*) {}

// Zones of the renderer's world map (cells, draw buffers, models with and
// without their own vertex data, run-time arrays), menus with handlers,
// expressions and items of the types that carry data, menu files, Lua
// files and leaderboards.
void worldMapAndMenuZones(SeedFolder& seeds) {
  for (FFCompression c : {FFCompression::STORED, FFCompression::BLOCKS_LZ4}) {
    FFZone zone("fuzz");
    GfxImage* image = zone.makeImage("map_img", {1, 2, 3, 4});
    GfxMap* map = zone.make<GfxMap>();
    map->name = zone.keep("maps/fuzz.d3dbsp");
    map->tables.cellCount = 2;
    map->tables.runtime = zone.make<uint32_t>();
    map->cellCounts = zone.make<uint32_t>(2);
    map->cellCounts[1] = 1;
    map->cellLists = zone.make<GfxMapCellList>(2);
    map->cellLists[1].records = zone.make<GfxMapCellRecord>();
    map->cellLists[1].records->valueCount = 2;
    map->cellLists[1].records->values = zone.make<uint16_t>(2);
    map->cells = zone.make<GfxMapCell>(2);
    map->cells[0].probeCount = 2;
    map->cells[0].probes = zone.make<uint8_t>(2);
    map->cellBits = zone.make<uint32_t>();
    map->draw.imageCount = 1;
    map->draw.images = zone.make<GfxImage*>();
    map->draw.images[0] = image;
    map->draw.vertexCount = 1;
    map->draw.vertexBuffer0.data = zone.make<uint8_t>(44);
    map->draw.indexCount = 3;
    map->draw.indices = zone.make<uint16_t>(3);
    map->grid.upperX = 2;
    map->grid.axisValues = zone.make<uint16_t>(3);
    map->layerCount = 2;
    map->layerValues = zone.make<uint32_t>();
    map->surfaceLists = zone.make<GfxMapSurfaceList>(2);
    GfxMapModels& models = map->models;
    models.instanceCount = 2;
    models.lightingViewCount = 1;
    models.instances = zone.make<GfxMapModelInstance>(2);
    models.instances[0].flags = 0x80;
    models.instances[1].model = zone.makeModel("map_model", {"root"}, nullptr, {});
    models.vertexData = zone.make<GfxMapVertexData>(2);
    models.vertexData[0].vertexCount = 1;
    models.vertexData[0].data = zone.make<uint8_t>(20);
    models.lightingViews = zone.make<GfxMapLightingView>();
    models.blobs0 = zone.make<ByteBlobPtr>(2);
    map->shadows.firstCount = 1;
    map->shadows.cellFirst = zone.make<uint32_t>();
    map->occlusionBytes = 16;
    map->occlusionData = zone.make<uint8_t>(16);
    zone.addAsset(ASSET_TYPE_GFX_MAP, map);

    MenuDef* menu = zone.make<MenuDef>();
    menu->window.name = zone.keep("menu");
    menu->data = zone.make<MenuData>();
    MenuExpression* e = menu->data->visibleExp.expression = zone.make<MenuExpression>();
    e->entryCount = 2;
    e->entries = zone.make<MenuExpressionEntry>(2);
    e->entries[0].operand.type = 2;
    e->entries[0].operand.text = zone.keep("dvar");
    e->entries[1].operand.type = 3;
    e->entries[1].operand.expression.expression = zone.make<MenuExpression>();
    menu->data->onOpen.set = zone.make<MenuHandlerSet>();
    menu->data->onOpen.set->handlerCount = 1;
    menu->data->onOpen.set->handlers = zone.make<MenuHandler*>();
    menu->data->onOpen.set->handlers[0] = zone.make<MenuHandler>();
    menu->data->onOpen.set->handlers[0]->script = zone.keep("open x");
    menu->itemCount = 3;
    menu->items = zone.make<ItemDef*>(3);
    menu->items[0] = zone.make<ItemDef>();
    menu->items[0]->type = 6;
    menu->items[0]->ext = zone.make<ItemExtData>();
    menu->items[0]->ext->expression.expression = e;
    menu->items[1] = zone.make<ItemDef>();
    menu->items[1]->type = 12;
    menu->items[1]->stringLists = zone.make<ItemStringLists>();
    menu->items[1]->stringLists->names[0] = zone.keep("n");
    menu->items[2] = zone.make<ItemDef>();
    menu->items[2]->type = 13;
    menu->items[2]->typeText = zone.keep("t");
    MenuFile* file = zone.make<MenuFile>();
    file->name = zone.keep("ui/fuzz.menu");
    file->menuCount = 1;
    file->menus = zone.make<MenuDef*>();
    file->menus[0] = menu;
    zone.addAsset(ASSET_TYPE_MENUFILE, file);
    LuaFile* lua = zone.make<LuaFile>();
    lua->name = zone.keep("ui/lui/fuzz.lua");
    lua->chunkLength = 4;
    lua->chunk = zone.make<uint8_t>(4);
    zone.addAsset(ASSET_TYPE_LUAFILE, lua);
    LeaderboardDef* board = zone.make<LeaderboardDef>();
    board->name = zone.keep("LB_FUZZ");
    board->columnCount = 1;
    board->columns = zone.make<LeaderboardColumn>();
    board->columns->name = zone.keep("col");
    zone.addAsset(ASSET_TYPE_LEADERBOARDDEF, board);
    FFWriteOptions o;
    o.compression = c;
    o.blockSize = 512;
    seeds.add(zone.write(o));
  }
}

// The world-load target's inputs: each grid world's fast file whole,
// stored and compressed (when it fits the runs' input length), and the
// built file undamaged, each with
// walks from the centres of its cells and from outside the grid, the
// dvars off and on.
void worldLoadFiles(const fs::path& root) {
  SeedFolder seeds(root, "r_world_load");
  constexpr size_t LONGEST_INPUT = 8192;
  for (uint32_t which = 0; which < TEST_WORLD_FUZZ_SHAPES; ++which) {
    const TestWorldShape shape = TestWorldFuzz_LoadShape(which);
    const TestWorld world(shape);
    Bytes walks;
    const int32_t cells = shape.cellsX * shape.cellsY;
    for (int32_t k = 0; k < 4; ++k) {
      walks.push_back(k == 3 ? uint8_t(0x0B) : uint8_t(0));  // r_skipPvs, r_portalWalkLimit 2
      std::array<float, 3> eye = world.cellCentre(k % cells);
      if (k == 2) eye = {-1600.0f, 0.0f, 40.0f};  // outside every cell
      for (float c : eye) {
        const auto v = static_cast<uint16_t>(static_cast<int16_t>(c / 0.05f));
        walks.push_back(uint8_t(v));
        walks.push_back(uint8_t(v >> 8));
      }
      const uint16_t turn = k == 1 ? 31416 : 0;  // half a turn: back along the row
      walks.push_back(uint8_t(turn));
      walks.push_back(uint8_t(turn >> 8));
    }
    Bytes built{uint8_t(which << 1), 0};
    built.insert(built.end(), walks.begin(), walks.end());
    seeds.add(built);
    for (const bool compressed : {false, true}) {
      const Bytes file = TestWorld_WriteMapZone(shape, "fuzz", TEST_WORLD_FUZZ_MAP, compressed);
      std::printf("r_world_load: world %u, %zu bytes%s\n", which, file.size(), compressed ? " (compressed)" : "");
      if (3 + file.size() + walks.size() > LONGEST_INPUT) continue;
      Bytes whole{1, uint8_t(file.size()), uint8_t(file.size() >> 8)};
      whole.insert(whole.end(), file.begin(), file.end());
      whole.insert(whole.end(), walks.begin(), walks.end());
      seeds.add(whole);
    }
  }
  std::printf("r_world_load: %d seeds\n", seeds.count());
}

// Fast files of every compression, each a small zone of every text and
// data record kind, and zones of the asset record families, for the zone
// loader.
void zoneFiles(const fs::path& root) {
  SeedFolder seeds(root, "zone_load");
  worldMapAndMenuZones(seeds);
  for (FFCompression c : {FFCompression::ZLIB, FFCompression::STORED, FFCompression::BLOCKS_ZLIB,
                          FFCompression::BLOCKS_LZ4}) {
    FFZone zone("fuzz");
    zone.addRawFile("maps/a.cfg", "set a 1\nbind x \"say hi\"\n");
    zone.addStringTable("sp/t.csv", {{"a", "bb", "ccc"}, {"", "a", "q,uoted"}});
    zone.addScriptFile("scripts/s.gsc", "main() { wait 1; }\n", {1, 2, 3, 4});
    FFStructuredDef def;
    def.enums = {{"alpha", "beta"}};
    def.structs = {{{{"health", {1, 0}, 0}, {"name", {3, 16}, 4}}}};
    def.indexedArrays = {StructuredDataIndexedArray{5, {1, 0}, 4}};
    zone.addStructuredData("sp/d.def", {def});
    zone.addNetConstStrings("ncs", {"one", "two"});
    zone.setAlias(true);
    RawFile* again = zone.addRawFile("maps/b.cfg", "set b 2\n");
    zone.listAgain(ASSET_TYPE_RAWFILE, again);
    FFWriteOptions o;
    o.compression = c;
    o.blockSize = 200;
    o.blocksPerSegment = 2;
    seeds.add(zone.write(o));
  }
  // Zones of a render-state table, whose depth-stencil words, blend keys and
  // constant-buffer sizes go to the renderer's state pools: every bit set,
  // the depth-bias bits alone, blend factors past the table, sizes of 0, 1,
  // the largest buffer, one past it and one that wraps when rounded.
  for (FFCompression c : {FFCompression::STORED, FFCompression::BLOCKS_LZ4}) {
    FFZone zone("fuzz");
    zone.writer().scriptString("x");
    zone.writer().setRenderStates(4, 3, 6, 2, 1);
    zone.writer().setRenderStateWords(0, {0xFFFFFFFFu, 0xFFFFFFFFu, 0x30u, 0u, 0u, 0u, 0x0000FFC1u, 0x0000FFFFu});
    zone.writer().setRenderStateWords(1, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0x0F000F0Fu, 0u, 0x07777777u,
                                          0x0F000765u, 0x0F000765u, 0x0F000765u});
    zone.writer().setRenderStateWords(2, {0u, 1u, 0xFFFFFFFFu, 65537u, 65536u, 0xFFFFFFF1u});
    zone.writer().setRenderStateWords(3, {256u, 256u});
    zone.writer().setRenderStateWords(4, {0x80000000u});
    zone.addRawFile("maps/a.cfg", "set a 1\n");
    FFWriteOptions o;
    o.compression = c;
    o.blockSize = 256;
    seeds.add(zone.write(o));
  }
  // And zones of the material, image, model, animation and physics records,
  // so that the fuzzer starts inside their loaders too.
  for (FFCompression c : {FFCompression::STORED, FFCompression::BLOCKS_LZ4}) {
    FFZone zone("fuzz");
    GfxImage* image = zone.makeImage("img", {1, 2, 3, 4, 5, 6, 7, 8});
    Technique* t = zone.makeTechnique("t", 1);
    t->passes[0].vertexShader = zone.makeShader<VertexShader>("vs", {1, 2, 3, 4});
    t->passes[0].pixelShader = zone.makeShader<PixelShader>("ps", {5, 6, 7, 8});
    t->passes[0].vertexDecl = zone.makeVertexDecl("decl", 2);
    t->passes[0].argCountA = 1;
    t->passes[0].args = zone.make<PassArgument>();
    t->passes[0].args->kind = 4;
    t->passes[0].args->literal = zone.make<float>(4);
    TechSet* set = zone.makeTechSet("ts");
    set->techniques[0] = t;
    Material* material = zone.makeMaterial("mc", set, {image, nullptr});
    WaterGrid* grid = zone.make<WaterGrid>();
    grid->width = grid->height = 2;
    grid->heights = zone.make<float>(4);
    grid->image = image;
    material->textures[1].semantic = 11;
    material->textures[1].waterGrid = grid;
    zone.addAsset(ASSET_TYPE_MATERIAL, material);
    XModelSurfs* surfs = zone.makeModelSurfs("surfs", 1);
    zone.fillSurface(&surfs->surfs[0], 4, 2);
    surfs->surfs[0].subdivLevelCount = 1;
    surfs->surfs[0].subdiv = zone.make<XSurfaceSubdiv>();
    surfs->surfs[0].subdiv->levels = zone.make<XSurfaceSubdivLevel>();
    XModel* model = zone.makeModel("mdl", {"root", "a"}, surfs, {material});
    model->numParts = 1;
    model->parts = zone.make<XModel*>();
    model->parts[0] = zone.makeModel("part", {"root"}, nullptr, {});
    zone.addAsset(ASSET_TYPE_XMODEL, model);
    XAnim* anim = zone.make<XAnim>();
    anim->name = zone.keep("anim");
    anim->numframes = 260;
    anim->indexCount = 2;
    anim->indices16 = zone.make<uint16_t>(2);
    anim->deltaPart = zone.make<XAnimDeltaPart>();
    anim->deltaPart->trans = zone.makeDeltaTrans(2, true, false, true);
    zone.addAsset(ASSET_TYPE_XANIM, anim);
    Laser* laser = zone.make<Laser>();
    laser->name = zone.keep("laser");
    laser->material = material;
    zone.addAsset(ASSET_TYPE_LASER, laser);
    PhysCollmap* collmap = zone.make<PhysCollmap>();
    collmap->name = zone.keep("collmap");
    collmap->geomCount = 1;
    collmap->geoms = zone.make<qvPolytopeData*>();
    collmap->geoms[0] = zone.make<qvPolytopeData>();
    zone.addAsset(ASSET_TYPE_PHYS_COLLMAP, collmap);
    FFWriteOptions o;
    o.compression = c;
    o.blockSize = 512;
    seeds.add(zone.write(o));
  }
  // Zones of the effect and sound records, whose members name effects and
  // sounds by text (with the defaults a missing name falls back to), and
  // one of an animation class, which loads and is then refused.
  for (FFCompression c : {FFCompression::STORED, FFCompression::BLOCKS_LZ4}) {
    FFZone zone("fuzz");
    auto effect = [&zone](const char* name, int32_t elements) {
      FxEffectDef* fx = zone.make<FxEffectDef>();
      fx->name = zone.keep(name);
      fx->elemDefCountLooping = elements;
      fx->elemDefs = zone.make<FxElemDef>(static_cast<size_t>(elements));
      return fx;
    };
    auto aliasList = [&zone](const char* name, uint8_t aliases) {
      SoundAliasList* list = zone.make<SoundAliasList>();
      list->name = zone.keep(name);
      list->count = aliases;
      list->head = aliases ? zone.make<SoundAlias>(aliases) : nullptr;
      return list;
    };
    zone.addAsset(ASSET_TYPE_FX, effect("vfx/code/missing_fx_vizu", 0));
    zone.addAsset(ASSET_TYPE_SOUND, aliasList("null", 0));
    Material* material = zone.makeMaterial("mc", nullptr, {});
    ParticleSimAnimation* psa = zone.make<ParticleSimAnimation>();
    psa->name = zone.keep("psa");
    psa->material = material;
    psa->firstCount = 1;
    psa->firstTable = zone.make<ParticleSimFirstEntry>();
    // Playable: 8 frames a second for 1 s, two frames of the one particle,
    // one colour, sorted back to front.
    {
      const float timing[2] = {8.0f, 1.0f};
      std::memcpy(reinterpret_cast<uint8_t*>(psa) + 16, timing, sizeof(timing));
      reinterpret_cast<uint8_t*>(psa)[69] = 1;
      psa->secondCount = 2;
      psa->secondTable = zone.make<ParticleSimSecondEntry>(2);
      const uint32_t frame[2] = {0, 1};
      for (uint32_t f = 0; f < 2; ++f) std::memcpy(psa->secondTable[f].data, frame, sizeof(frame));
      psa->thirdCount = 1;
      psa->thirdTable = zone.make<ParticleSimThirdEntry>();
      const float white[4] = {1, 1, 1, 1};
      std::memcpy(psa->thirdTable[0].data, white, sizeof(white));
    }
    zone.addAsset(ASSET_TYPE_PARTICLESIMANIMATION, psa);
    FxEffectDef* fx = effect("fx", 4);
    FxElemDef* e = fx->elemDefs;
    e[0].elemType = 5;
    e[0].visual.material = material;
    e[0].velSamples = zone.make<FxFirstSample>();
    e[0].mesh = zone.make<FxElementMesh>();
    e[0].mesh->indexCount = 3;
    e[0].mesh->indices = zone.make<uint16_t>(3);
    e[1].elemType = 7;
    e[1].visual.particleSim = psa;
    e[1].linkedEffects[0] = fx;
    e[1].linkedEffects[1] = effect("fx_elsewhere", 0);
    e[1].extraByte = zone.make<uint8_t>();
    e[2].elemType = 15;
    e[2].visualCount = 1;
    e[2].markVisuals = zone.make<FxMarkVisual>();
    e[2].markVisuals->material = material;
    e[3].elemType = 16;
    e[3].visualCount = 2;
    e[3].visualArray = zone.make<FxVisual>(2);
    e[3].visualArray[1].effect = fx;
    e[3].curves = zone.make<FxElementCurves>();
    zone.addAsset(ASSET_TYPE_FX, fx);
    ImpactFx* impact = zone.make<ImpactFx>();
    impact->name = zone.keep("impact");
    impact->rows = zone.make<ImpactFxRow>(19);
    impact->rows[1].moreEffects[2] = fx;
    zone.addAsset(ASSET_TYPE_IMPACTFX, impact);
    SoundAliasList* list = aliasList("snd", 1);
    SoundAlias& alias = list->head[0];
    alias.aliasName = list->name;
    alias.soundFile = zone.make<SoundFile>();
    alias.soundFile->type = 3;
    LoadedSound* loaded = zone.make<LoadedSound>();
    loaded->name = zone.keep("ls");
    loaded->data.size = 4;
    loaded->data.data = zone.make<uint8_t>(4);
    alias.soundFile->loadedStream.loadedSound = loaded;
    alias.soundFile->loadedStream.stream.names.first = zone.keep("dir");
    SndCurve* curve = zone.make<SndCurve>();
    curve->name = zone.keep("curve");
    alias.volumeFalloffCurve = curve;
    alias.speakerMap = zone.make<SpeakerMap>();
    zone.addAsset(ASSET_TYPE_SOUND, list);
    EquipSndTable* table = zone.make<EquipSndTable>();
    table->name = zone.keep("equip");
    table->countA = 1;
    table->countB = 1;
    table->countC = 2;
    table->firstGrid = zone.make<EquipSndGridRow>();
    table->firstGrid->cells = zone.make<EquipSndGridCell>();
    table->firstGrid->cells->entries = zone.make<EquipSndGridEntry>(2);
    table->defaultRow = zone.make<EquipSndPair>(2);
    table->defaultRow[0] = {list, aliasList("snd_elsewhere", 0)};
    table->defaultRow[1] = {nullptr, list};
    table->blocks = zone.make<EquipSndBlock>();
    zone.addAsset(ASSET_TYPE_EQUIPSNDTABLE, table);
    FFWriteOptions o;
    o.compression = c;
    o.blockSize = 512;
    seeds.add(zone.write(o));
  }
  // A zone of alias lists the zone loader's target picks from: each pick
  // mode, weights, a shuffled list longer than the bag, chance gates and a
  // list split into sub-lists (one of them naming aliases past the list).
  {
    FFZone zone("fuzz");
    struct PickList {
      const char* name;
      uint8_t count;
      uint8_t pickMode;
      uint8_t percentage;
      bool subLists;
    };
    const PickList pickLists[] = {{"pick_held", 3, 0, 100, false},    {"pick_once", 2, 1, 50, false},
                                  {"pick_sequence", 4, 2, 100, false}, {"pick_shuffle", 9, 3, 100, false},
                                  {"pick_never", 2, 0, 0, false},      {"pick_sub", 5, 3, 100, true}};
    for (const PickList& l : pickLists) {
      SoundAliasList* list = zone.make<SoundAliasList>();
      list->name = zone.keep(l.name);
      list->count = l.count;
      list->head = zone.make<SoundAlias>(l.count);
      for (uint8_t i = 0; i < l.count; ++i) {
        SoundAlias& a = list->head[i];
        a.aliasName = list->name;
        a.pickMode = l.pickMode;
        a.playbackPercentage = l.percentage;
        a.probability = 0.25f * static_cast<float>(i + 1);
        a.sequence = static_cast<uint8_t>(l.count - i);
        if (l.subLists) a.flags = SND_FLAG_SUBLISTS;
      }
      if (l.subLists) {
        list->subListCount = 3;
        list->subLists = zone.make<SndSubList>(3);
        list->subLists[0] = {0, 2};
        list->subLists[1] = {2, 3};
        list->subLists[2] = {4, 4};
      }
      zone.addAsset(ASSET_TYPE_SOUND, list);
    }
    seeds.add(zone.write({}));
  }
  // And zones of weapons, attachments, tracers, vehicles, tracks,
  // scriptables, vector fields, surface effects and skeleton scripts, with
  // the alias lists and the effect they name (and the defaults).
  for (FFCompression c : {FFCompression::STORED, FFCompression::BLOCKS_LZ4}) {
    FFZone zone("fuzz");
    SoundAliasList* nullList = zone.makeSoundName("null");
    zone.addAsset(ASSET_TYPE_SOUND, nullList);
    FxEffectDef* missingFx = zone.make<FxEffectDef>();
    missingFx->name = zone.keep("vfx/code/missing_fx_vizu");
    zone.addAsset(ASSET_TYPE_FX, missingFx);
    WeaponAttachment* attachment = zone.make<WeaponAttachment>();
    attachment->name = zone.keep("att");
    attachment->worldModels = zone.make<XModel*>(2);
    attachment->overrideCount = 2;
    attachment->overrideFieldIds = zone.make<uint16_t>(2);
    attachment->overrides = zone.make<WeaponAttachmentField>(2);
    attachment->overrides[0].fieldType = 3;
    attachment->overrides[0].text = zone.keep("_alt");
    attachment->overrides[1].fieldType = 5;
    attachment->chargeSettings = zone.make<uint32_t>(7);
    WeaponDef* weapon = zone.make<WeaponDef>();
    weapon->name = zone.keep("weapon");
    weapon->viewModels = zone.make<XModel*>(2);
    weapon->viewModels[0] = zone.makeModel("vm", {"root", "tag_flash"}, nullptr, {});
    weapon->anims = zone.make<XAnim*>(180);
    XAnim* anim = zone.make<XAnim>();
    anim->name = zone.keep("fire");
    weapon->anims[5] = anim;
    weapon->hideTags = zone.make<ScrString>(32);
    weapon->hideTags[0] = zone.scriptString("tag_scope");
    weapon->attachmentCount = 1;
    weapon->attachments = zone.make<WeaponAttachment*>(1);
    weapon->attachments[0] = attachment;
    weapon->animOverrideCount = 1;
    weapon->animOverrides = zone.make<WeaponAnimPair>();
    weapon->animOverrides->anim = anim;
    weapon->attachmentPairCount = 1;
    weapon->attachmentPairs = zone.make<ScrStringTablePair>();
    weapon->attachmentPairs->first = zone.make<ScrString>(36);
    weapon->soundList388 = zone.make<SoundName>(53);
    TracerDef* tracer = zone.make<TracerDef>();
    tracer->name = zone.keep("tracer");
    weapon->tracerA = tracer;
    weapon->soundSet = zone.make<WeaponSoundSet>();
    weapon->soundSet->sounds[0] = zone.makeSoundName("wpn_fire");
    weapon->sounds[0] = nullList;
    weapon->sounds[1] = zone.makeSoundName("wpn_fire");
    weapon->flashEffects[0] = missingFx;
    weapon->entryCountC10 = 1;
    weapon->entriesBF0 = zone.make<uint32_t>(2);
    weapon->textBE8 = zone.keep("text");
    zone.addAsset(ASSET_TYPE_WEAPON, weapon);
    VehicleDef* vehicle = zone.make<VehicleDef>();
    vehicle->name = zone.keep("vehicle");
    vehicle->weapon = weapon;
    vehicle->phys.massProperties = zone.make<float>(9);
    vehicle->phys.graphName = zone.keep("graph");
    vehicle->names5C4[0] = zone.scriptString("tag_turret");
    zone.addAsset(ASSET_TYPE_VEHICLE, vehicle);
    VehicleTrack* track = zone.make<VehicleTrack>();
    track->name = zone.keep("track");
    track->segmentCount = 2;
    track->segments = zone.make<VehicleTrackSegment>(2);
    for (int i = 0; i < 2; ++i) {
      VehicleTrackSegment& s = track->segments[i];
      s.sectorCount = 1;
      s.sectors = zone.make<VehicleTrackSector>();
      s.sectors->extraCount = 1;
      s.sectors->extras = zone.make<uint32_t>(3);
      s.nextSegmentCount = 1;
      s.nextSegments = zone.make<VehicleTrackSegmentLink>();
      s.nextSegments->segment = &track->segments[1 - i];
    }
    VehicleTrackSegment* spur = zone.make<VehicleTrackSegment>();
    spur->prevSegmentCount = 1;
    spur->prevSegments = zone.make<VehicleTrackSegmentLink>();
    spur->prevSegments->segment = &track->segments[0];
    track->segments[0].prevSegmentCount = 1;
    track->segments[0].prevSegments = zone.make<VehicleTrackSegmentLink>();
    track->segments[0].prevSegments->segment = spur;
    zone.addAsset(ASSET_TYPE_VEHICLE_TRACK, track);
    ScriptableDef* scriptable = zone.make<ScriptableDef>();
    scriptable->name = zone.keep("scriptable");
    scriptable->partCount = 1;
    scriptable->parts = zone.make<ScriptablePart>();
    scriptable->parts->stateCount = 1;
    scriptable->parts->states = zone.make<ScriptableState>();
    scriptable->parts->states->eventCount = 4;
    ScriptableEventDef* events = zone.make<ScriptableEventDef>(4);
    events[0].type = 0;
    events[0].model = weapon->viewModels[0];
    events[1].type = 1;
    events[1].effect.tag = zone.scriptString("tag_fx");
    events[2].type = 4;
    events[2].text = zone.keep("event");
    events[3].type = 8;
    events[3].textAt18.text = zone.keep("event18");
    scriptable->parts->states->events = events;
    scriptable->notetrackCount = 1;
    scriptable->notetracks = zone.make<ScriptableNotetrack>();
    zone.addAsset(ASSET_TYPE_SCRIPTABLE, scriptable);
    VectorField* field = zone.make<VectorField>();
    field->name = zone.keep("vf");
    field->volumeCount = 1;
    field->volumes = zone.make<VectorFieldVolume>();
    field->volumes->xCount = field->volumes->yCount = field->volumes->zCount = 2;
    field->volumes->cells = zone.make<uint32_t>(32);
    zone.addAsset(ASSET_TYPE_VECTORFIELD, field);
    SurfaceFxTable* surfaceFx = zone.make<SurfaceFxTable>();
    surfaceFx->name = zone.keep("default");
    surfaceFx->effects = zone.make<FxEffectDef*>(318);
    zone.addAsset(ASSET_TYPE_SURFACEFX, surfaceFx);
    SkeletonScript* skeleton = zone.make<SkeletonScript>();
    skeleton->name = zone.keep("skel");
    skeleton->boneSet.nameCount = 1;
    skeleton->boneSet.names = zone.make<ScrString>(1);
    skeleton->boneSet.names[0] = zone.scriptString("j_bone");
    skeleton->valueCount = 2;
    skeleton->values = zone.make<uint32_t>(2);
    zone.addAsset(ASSET_TYPE_SKELETONSCRIPT, skeleton);
    FFWriteOptions o;
    o.compression = c;
    o.blockSize = 512;
    seeds.add(zone.write(o));
  }
  {
    FFZone zone("fuzz");
    AnimClass* a = zone.make<AnimClass>();
    a->name = zone.keep("ac");
    a->states = zone.make<AnimClassStates>();
    a->states->stateCount = 1;
    a->states->states = zone.make<AnimClassState>();
    a->states->states->pairCount = 1;
    a->states->states->pairs = zone.make<AnimClassNamePair>();
    a->states->states->pairs->first = zone.scriptString("p");
    a->states->states->runtime = zone.make<uint64_t>();
    a->firstCount = 1;
    a->firstNames = zone.make<ScrString>();
    a->firstNames[0] = zone.scriptString("n");
    zone.addAsset(ASSET_TYPE_ANIMCLASS, a);
    FFWriteOptions o;
    o.compression = FFCompression::STORED;
    seeds.add(zone.write(o));
  }
  // And zones of the per-map records: a collision map (its geometry named
  // again by a model through its alias slot, run-time dynamic-entity
  // arrays), map entities, AI paths with nested trees, added entities, the
  // common world, glass and an effect map.
  for (FFCompression c : {FFCompression::STORED, FFCompression::BLOCKS_LZ4}) {
    FFZone zone("fuzz");
    SoundAliasList* nullList = zone.makeSoundName("null");
    zone.addAsset(ASSET_TYPE_SOUND, nullList);
    ColMap* map = zone.make<ColMap>();
    map->name = zone.keep("map");
    map->world.planeCount = 2;
    map->world.planes = zone.make<CmPlane>(2);
    map->world.leafBrushNodeCount = 2;
    map->world.leafBrushNodes = zone.make<CmBrushTreeNode>(2);
    map->world.leafBrushNodes[0].brushCount = 1;
    map->world.leafBrushNodes[0].data.brushes = zone.make<uint16_t>();
    map->world.leafBrushNodes[1].brushCount = -1;
    map->world.brushCount = 1;
    map->world.brushes = zone.make<CmBrush>();
    map->world.brushSideCount = 1;
    map->world.brushSides = zone.make<CmBrushSide>();
    map->world.brushes[0].sides = map->world.brushSides;
    map->world.triangleCount = 2;
    map->world.triangleIndices = zone.make<uint16_t>(6);
    map->world.triangleEdgeWalkable = zone.make<uint8_t>(CM_WalkableBitBytes(2));
    map->world.partitionCount = 1;
    map->world.partitions = zone.make<CmTrianglePartition>();
    map->world.staticModelCount = 1;
    map->world.staticModels = zone.make<CmStaticModel>();
    map->world.staticModels[0].model = zone.makeModel("static", {"root"}, nullptr, {});
    map->geometry = &map->world;
    map->modelCount = 2;
    map->models = zone.make<CModel>(2);
    map->models[0].geometry = &map->world;
    map->nodeCount = 1;
    map->nodes = zone.make<CmNode>();
    map->nodes[0].plane = map->world.planes;
    map->dynEntCount0 = 2;
    map->dynEntDefs0 = zone.make<ColMapModelEntry>(2);
    map->dynEntPoses0 = zone.make<uint8_t>(72);
    map->dynEntColls0 = zone.make<uint8_t>(40);
    map->reservedEntityNameCount = 1;
    map->reservedEntityNames = zone.make<uint32_t>();
    map->reservedEntityNames[0] = zone.scriptString("reserved");
    MapEnts* ents = zone.make<MapEnts>();
    ents->name = zone.keep("ents");
    ents->entityStringLength = 2;
    ents->entityString = reinterpret_cast<char*>(zone.keepBytes({'{', '}'}));
    ents->triggers.modelCount = 1;
    ents->triggers.models = zone.make<CmTriggerModel>();
    MapEntsEntryData* entry = reinterpret_cast<MapEntsEntryData*>(ents->entryData);
    entry->tables.modelCount = 1;
    entry->tables.models = zone.make<uint8_t>(8);
    entry->shortsA[2] = zone.make<uint16_t>();
    map->mapEnts = ents;
    zone.addAsset(ASSET_TYPE_COL_MAP_SP, map);
    PathData* paths = zone.make<PathData>();
    paths->name = zone.keep("paths");
    paths->nodeCount = 1;
    paths->nodes = zone.make<PathNode>();
    paths->nodes[0].names[0] = zone.scriptString("node");
    paths->nodes[0].name38 = zone.scriptString("node38");
    paths->treeCount = 2;
    paths->trees = zone.make<PathNodeTree>(2);
    PathNodeTree* leaf = zone.make<PathNodeTree>();
    leaf->axis = -1;
    leaf->leaf.nodeCount = 1;
    leaf->leaf.nodes = zone.make<uint16_t>();
    paths->trees[0].children[0] = leaf;
    paths->trees[1].children[1] = leaf;
    paths->texts[0] = zone.keep("text");
    zone.addAsset(ASSET_TYPE_AIPATHS, paths);
    AddonMapEnts* addon = zone.make<AddonMapEnts>();
    addon->name = zone.keep("addon");
    addon->geometry = zone.make<CollisionGeometry>();
    addon->modelCount = 1;
    addon->models = zone.make<CModel>();
    addon->models[0].geometry = addon->geometry;
    addon->physModels = zone.make<uint8_t>(96);
    zone.addAsset(ASSET_TYPE_ADDON_MAP_ENTS, addon);
    ComMap* com = zone.make<ComMap>();
    com->name = zone.keep("com");
    com->primaryLightCount = 1;
    com->primaryLights = zone.make<ComMapEntry>();
    com->primaryLights[0].defName = zone.keep("light");
    zone.addAsset(ASSET_TYPE_COM_MAP, com);
    GlassMap* glass = zone.make<GlassMap>();
    glass->name = zone.keep("glass");
    glass->data = zone.make<GlassMapData>();
    glass->data->entryCount = 1;
    glass->data->entries = zone.make<GlassMapEntry>();
    glass->data->entries[0].scriptName = zone.scriptString("glass_script");
    zone.addAsset(ASSET_TYPE_GLASS_MAP, glass);
    FxMap* fx = zone.make<FxMap>();
    fx->name = zone.keep("fxmap");
    fx->data.entryCount = 1;
    fx->data.entries = zone.make<FxMapEntry>();
    fx->data.entries[0].sounds[0] = nullList;
    fx->data.pieceCount = 3;
    fx->data.pieceStates = zone.make<uint8_t>(96);
    fx->data.pieceFlags = zone.make<uint8_t>(16);
    fx->data.recordCount = 1;
    fx->data.recordIndices = zone.make<uint16_t>();
    zone.addAsset(ASSET_TYPE_FX_MAP, fx);
    FFWriteOptions o;
    o.compression = c;
    o.blockSize = 512;
    seeds.add(zone.write(o));
  }
  std::printf("zone_load: %d seeds\n", seeds.count());
}

// The interpreter target's programs, from the script assembler.
void scriptPrograms(const fs::path& root) {
  SeedFolder seeds(root, "scr_interpreter");
  for (const Bytes& seed : ScrAsm_FuzzSeeds()) seeds.add(seed);
  std::printf("scr_interpreter: %d seeds\n", seeds.count());
}

void recordBuiltin(ScrEntRef, uint32_t) {}

// The bytes of a written memory file as its reader gives them back.
Bytes logicalBytes(Bytes& buffer, uint64_t size) {
  MemFile f;
  MemFile_InitForReading(&f, size, buffer.data(), false);
  Bytes out;
  for (;;) {
    uint8_t b;
    try {
      MemFile_ReadData(&f, 1, &b);
    } catch (const ComErrorUnwind&) {
      Com_ResetErrorState();
      MemFile_Reset();
      break;
    }
    out.push_back(b);
  }
  return out;
}

// Saves of games over the restore target's program, full and not, before
// and after its threads started waiting.
void scriptSaves(const fs::path& root) {
  SeedFolder seeds(root, "scr_save");
  Dvar_Init();
  Scr_InitVariables();
  Scr_Init();
  Scr_ClearBuiltins();
  Scr_RegisterBuiltin(recordBuiltin, 0, 1);
  ScrAsmImage image;
  if (!ScrAsm_Assemble(ScrAsm_SaveFuzzProgram(), &image, nullptr)) return;
  ScrAsm_PatchStrings(&image, [](const std::string& text) { return ScrString_Intern(text.c_str(), SCR_USER_CONST); });
  std::vector<ScrProgramFunction> functions;
  for (const ScrAsmFunction& f : image.functions) functions.push_back({f.offset, f.size});
  Scr_SetProgram(image.code.data(), uint32_t(image.code.size()), functions.data(), uint32_t(functions.size()));
  for (int frames = -1; frames < 4; ++frames) {
    for (uint32_t c = 0; c < SCR_CLASS_COUNT; ++c) Scr_AllocClassArrays(c);
    Scr_InitSystem();
    Scr_AllocPersistentArray();
    Scr_AddInt(frames);
    Scr_SetObjectVariable(Scr_GetVarPub().levelId, 100);
    if (frames >= 0) Scr_FreeThread(Scr_ExecThread(image.functionOffset("main"), 0));
    for (int i = 0; i < frames; ++i) {
      Scr_RunCurrentThreads();
      Scr_IncTime();
    }
    for (int full = 0; full < 2; ++full) {
      Bytes buffer(1 << 20);
      MemFile file;
      MemFile_InitForWriting(&file, buffer.size(), buffer.data(), true, false);
      Scr_PrepareSave(full != 0);
      Scr_NumberRootQueues(full != 0);
      Scr_SaveVariables(&file, full != 0);
      MemFile_StartSegment(&file, -1);
      Bytes seed{uint8_t(full)};
      const Bytes bytes = logicalBytes(buffer, file.size);
      seed.insert(seed.end(), bytes.begin(), bytes.end());
      seeds.add(seed);
    }
    Scr_FreeGameVariables();
    for (uint32_t c = 0; c < SCR_CLASS_COUNT; ++c) Scr_FreeClassArrays(c);
  }
  // A save that is not full whose object 1 is an entity (number 0x3f1e,
  // class 2) and whose file ends inside object 2, just after its header
  // referred to the entity: its refusal once took the entity number for an
  // object id.
  seeds.add(Bytes{0x00, 0x1C, 0x00, 0x10, 0x00, 0xA8, 0x1E, 0x3F, 0x02, 0x00, 0x00, 0x00, 0x1C});
  Scr_ClearProgram();
  Scr_Shutdown();
  std::printf("scr_save: %d seeds\n", seeds.count());
}

// Damaged server-world saves: a scene byte, a flags byte (bit 0 cuts the
// save at the last patch), then (u32 offset, XOR byte) patches aimed at the
// world record, the slot links, the pool words, the body count and the
// descriptions, the entity list and the second phase of the three scenes
// the target saves (an empty world, three boxes, a box between proxies).
void physicsSaves(const fs::path& root) {
  SeedFolder seeds(root, "phys_save");
  constexpr uint32_t RECORD = 1696, SLOTS = RECORD + 4, POOL = SLOTS + 1599 * 6, COUNT = POOL + 12 + 48 + 1 + 4;
  constexpr uint32_t DESCS = COUNT + 4;
  struct Patch {
    uint32_t offset;
    uint8_t bits;
  };
  auto seed = [&](uint8_t scene, uint8_t flags, std::initializer_list<Patch> patches) {
    Bytes bytes{scene, flags};
    for (const Patch& p : patches) {
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(p.offset >> (8 * i)));
      bytes.push_back(p.bits);
    }
    seeds.add(bytes);
  };
  for (uint8_t scene = 0; scene < 3; ++scene) {
    const uint32_t bodies = scene == 0 ? 0 : 3;
    const uint32_t entities = DESCS + bodies * 232;
    seed(scene, 0, {});
    seed(scene, 0, {{0, 0x01}});                  // library world index
    seed(scene, 0, {{4, 0x02}});                  // ground body
    seed(scene, 0, {{56, 0x80}});                 // jitter count
    seed(scene, 0, {{576, 0x01}});                // water count
    seed(scene, 0, {{SLOTS + 2, 0x7F}});          // a free link
    seed(scene, 0, {{POOL, 0x10}, {POOL + 8, 0xFF}});  // free head, high water
    seed(scene, 0, {{COUNT, 0x40}});              // body count
    seed(scene, 0, {{COUNT + 1, 0x06}});          // a count at the capacity
    seed(scene, 0, {{DESCS, 0x03}});              // a body kind
    seed(scene, 0, {{DESCS + 7, 0x7F}});          // a non-finite origin
    seed(scene, 0, {{entities, 0x01}});           // the entity list
    seed(scene, 0, {{entities + 4, 0x08}});       // an entity's body slot
    seed(scene, 0, {{entities + 8, 0x07}});       // an entity's kind
    seed(scene, 0, {{entities + 12, 0x30}});      // the second phase
    seed(scene, 0, {{entities + 60, 0xFF}, {entities + 100, 0x01}});
    seed(scene, 1, {{entities + 40, 0}});         // cut in the second phase
    seed(scene, 1, {{SLOTS + 600, 0}});           // cut among the slots
  }
  // A flipped contact link in the box-between-proxies scene: the lists it
  // made once sent the step's island search round a cycle.
  seed(2, 0, {{0x3261, 0x06}});
  std::printf("phys_save: %d seeds\n", seeds.count());
}

// fuzz_physveh_load: a flags byte (bit 0: cut at the last patch), then
// patches (u32 offset, XOR byte) on a physics vehicle's save section.
void physicsVehicleSaves(const fs::path& root) {
  SeedFolder seeds(root, "physveh_load");
  struct Patch {
    uint32_t offset;
    uint8_t bits;
  };
  auto seed = [&](uint8_t flags, std::initializer_list<Patch> patches) {
    Bytes bytes{flags};
    for (const Patch& p : patches) {
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(p.offset >> (8 * i)));
      bytes.push_back(p.bits);
    }
    seeds.add(bytes);
  };
  auto at = [](size_t offset) { return static_cast<uint32_t>(offset); };
  const uint32_t wheels = at(offsetof(PhysVehicle, wheels));
  seed(0, {});
  seed(0, {{at(PHYSVEH_RECORD_SIZE), 0x05}});                      // the body's save number
  seed(0, {{at(PHYSVEH_RECORD_SIZE + 3), 0x80}});
  seed(0, {{at(offsetof(PhysVehicle, modelIndex)), 0x02}});         // a model the level lacks
  seed(0, {{at(offsetof(PhysVehicle, entnum) + 1), 0x80}});         // a negative entity
  seed(0, {{at(offsetof(PhysVehicle, wheelsTouching)), 0x40}});
  seed(0, {{at(offsetof(PhysVehicle, flags)), 0x24}});              // free body, frozen
  seed(0, {{at(offsetof(PhysVehicle, flags)), 0x88}});              // held, player-driven
  seed(0, {{at(offsetof(PhysVehicle, sim) + offsetof(PhysVehSim, wheelCount)), 0x7F}});  // the simulation's count
  seed(0, {{wheels + 3, 0x7F}});                                    // a non-finite wheel
  seed(0, {{wheels + 16, 0x02}});                                   // a present byte of 3
  seed(0, {{wheels + 40 + 16, 0x01}, {wheels + 60 + 16, 0x01}});    // back wheels gone: no layout
  seed(1, {{at(offsetof(PhysVehicle, flags)), 0}});                 // cut inside the record
  seed(1, {{at(PHYSVEH_RECORD_SIZE + 2), 0}});                      // cut inside the number
  std::printf("physveh_load: %d seeds\n", seeds.count());
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// Animation, weapon, text, ragdoll, script-variable and physics inputs
// ---------------------------------------------------------------------------

void appendWord(Bytes& out, uint32_t word) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(word >> shift));
}

uint32_t floatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

// Bone expressions: every operation, each fault, and programs that fill the
// stack to its last value and one past it.
void animExpressions(const fs::path& root) {
  SeedFolder seeds(root, "xanim_expression");
  auto program = [](uint8_t registers, const std::vector<uint32_t>& words) {
    Bytes out{registers};
    for (uint8_t r = 0; r < registers; ++r) appendWord(out, floatBits(0.25f * float(r + 1)));
    for (uint32_t w : words) appendWord(out, w);
    return out;
  };
  const uint32_t half = floatBits(0.5f), two = floatBits(2.0f);
  // Each binary and unary operation on two pushed values, stored back.
  for (uint32_t op = XEXPR_NEGATE; op <= XEXPR_LAST; ++op)
    seeds.add(program(4, {XEXPR_PUSH_REGISTER, 0, XEXPR_PUSH_CONSTANT, op == XEXPR_DIVIDE ? two : half, op,
                          XEXPR_STORE_REGISTER, 3, XEXPR_END}));
  seeds.add(program(2, {XEXPR_PUSH_REGISTER, 1, XEXPR_SIN, XEXPR_PUSH_REGISTER, 0, XEXPR_POWER, XEXPR_ABS, 99,
                        XEXPR_FRACTION, XEXPR_STORE_REGISTER, 0, XEXPR_END}));
  seeds.add(program(1, {XEXPR_ADD, XEXPR_END}));                        // underflow
  seeds.add(program(1, {XEXPR_PUSH_REGISTER, 5, XEXPR_END}));           // a register past the block
  seeds.add(program(1, {XEXPR_PUSH_CONSTANT}));                         // a missing operand
  seeds.add(program(0, {XEXPR_PUSH_CONSTANT, half, XEXPR_NEGATE}));     // no end
  seeds.add(program(32, {XEXPR_END, XEXPR_STORE_REGISTER, 0}));         // stops at its first word
  // The stack's last value, then one more.
  for (uint32_t extra = 0; extra < 2; ++extra) {
    std::vector<uint32_t> words;
    for (uint32_t i = 0; i < XEXPR_STACK_SIZE + extra; ++i) {
      words.push_back(i % 2 ? XEXPR_PUSH_CONSTANT : XEXPR_PUSH_REGISTER);
      words.push_back(i % 2 ? floatBits(float(i)) : i % 3);
    }
    for (uint32_t i = 1; i < XEXPR_STACK_SIZE; ++i) words.push_back(i % 2 ? XEXPR_ADD : XEXPR_MULTIPLY);
    words.push_back(XEXPR_STORE_REGISTER);
    words.push_back(2);
    words.push_back(XEXPR_END);
    seeds.add(program(3, words));
  }
  std::printf("xanim_expression: %d seeds\n", seeds.count());
}

// Saved anim trees of the load target's table (entries 0 root, 1 blend of 4
// and 5, 2 loopsync of 6 and 7, 3 a leaf with two variants and three
// notetracks), in pre-order, as whole memory files, plain and compressed.
void animTreeSaves(const fs::path& root) {
  SeedFolder seeds(root, "xanim_load");
  struct Record {
    uint16_t anim;
    uint8_t variant;
    int16_t cursor;
    uint16_t notifyAnim, notifyId;
    const char* notifyName;
    float time, weight;
  };
  const std::vector<std::vector<Record>> trees = {
      {{0, 0, -1, 0, 0, nullptr, 0, 1}, {1, 0, -1, 0, 0, nullptr, 0, 1}, {4, 0, -1, 0, 0, nullptr, 0.5f, 0.7f},
       {5, 0, -1, 0, 0, nullptr, 0.1f, 0.3f}},
      {{0, 0, -1, 0, 0, nullptr, 0, 1}, {2, 0, -1, 0, 0, nullptr, 0, 1}, {6, 0, -1, 0, 0, nullptr, 0.25f, 1},
       {7, 0, -1, 0, 0, nullptr, 0.25f, 0.5f}, {3, 2, 1, 3, 7, "notify", 0.4f, 1}},
      {{3, 1, 3, 3, 1, "end", 0.9f, 1}, {3, 3, 9, 0, 0, nullptr, 0, 1}},  // a variant past the chain
      {{8, 0, -1, 0, 0, nullptr, 0, 1}},                                   // an entry past the table
  };
  for (const auto& records : trees) {
    for (int compressed = 0; compressed < 2; ++compressed) {
      Bytes buffer(16 * 1024);
      MemFile file;
      MemFile_InitForWriting(&file, buffer.size(), buffer.data(), false, compressed != 0);
      for (const Record& r : records) {
        MemFile_WriteData(&file, 2, &r.anim);
        MemFile_WriteData(&file, 1, &r.variant);
        MemFile_WriteData(&file, 2, &r.cursor);
        MemFile_WriteData(&file, 2, &r.notifyAnim);
        MemFile_WriteData(&file, 2, &r.notifyId);
        MemFile_WriteString(&file, r.notifyName);
        XAnimPlayback state{};
        state.currentAnimTime = r.time;
        state.oldTime = r.time;
        state.goalTime = 0.2f;
        state.goalWeight = r.weight;
        state.weight = r.weight;
        state.rate = 1.0f;
        state.weightSet = 1;
        MemFile_WriteData(&file, int32_t(sizeof(state)), &state);
      }
      const uint16_t end = XANIM_SAVE_END;
      MemFile_WriteData(&file, 2, &end);
      MemFile_StartSegment(&file, -1);
      if (file.failed) continue;
      Bytes seed{static_cast<uint8_t>(0x80 | compressed)};
      seed.insert(seed.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(file.size));
      seeds.add(seed);
    }
  }
  std::printf("xanim_load: %d seeds\n", seeds.count());
}

// Weapon names with attachment overrides of every field pick and operation,
// and an empty combination save.
void weaponDefs(const fs::path& root) {
  SeedFolder seeds(root, "weapon_defs");
  struct Raw {
    uint16_t fieldPick;
    uint8_t attachment, element, operation, pad;
    uint16_t textPick;
    float value;
  };
  static_assert(sizeof(Raw) == 12);
  for (const std::string name : {"gun", "gun_att0", "gun_att1_att2_att3", "att4_gun+att5", ""}) {
    Bytes seed{1};
    for (char c : name) seed.push_back(static_cast<uint8_t>(c));
    seed.push_back(0);
    for (uint16_t pick = 0; pick < 6; ++pick) {
      for (uint8_t op = 0; op < 5; ++op) {
        const Raw raw{pick, static_cast<uint8_t>((pick + op) % 6), static_cast<uint8_t>(op % 4), op, 0,
                      static_cast<uint16_t>(pick + op), 0.5f + float(op)};
        const auto* p = reinterpret_cast<const uint8_t*>(&raw);
        seed.insert(seed.end(), p, p + sizeof(raw));
      }
    }
    seeds.add(seed);
  }
  Bytes buffer(4096);
  MemFile file;
  MemFile_InitForWriting(&file, buffer.size(), buffer.data(), false, false);
  BG_ResetAttachmentCombinations();
  BG_SaveAttachmentCombinations(&file);
  MemFile_StartSegment(&file, -1);
  if (!file.failed) {
    Bytes seed{0};
    seed.insert(seed.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(file.size));
    seeds.add(seed);
  }
  std::printf("weapon_defs: %d seeds\n", seeds.count());
}

// Messages with references, parameters, slots, colour codes and UTF-8 in
// every mode the target runs.
void localizeTexts(const fs::path& root) {
  SeedFolder seeds(root, "localize");
  // Pieces after 0x1E are references, after 0x1F literal, after 0x16
  // parameters; the target's table has A1, A2, AB, AC and AD.
  const char* texts[] = {"plain text",
                         "\x1e" "A1" "\x16" "first",
                         "\x1e" "A2" "\x16" "a" "\x16" "b" "\x16" "c",
                         "\x1e" "AB" "\x1e" "AC" "\x16" "&&1",
                         "&&1 &&2 &&3 &&4 &&9",
                         "^1red ^7white \xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
                         "\x16\x1e\x1f" " broken \xc3 \xe2\x82 \xf0\x9f",
                         "\x1e" "missing" "\x1f" "literal" "\x16" "x",
                         "\x1f" "literal start" "\x1e" "AD" "\x16" "\x1e" "A1"};
  for (const char* text : texts)
    for (uint8_t control = 0; control < 4; ++control) seeds.add(control, text);
  seeds.add(0, std::string(1100, 'x'));
  std::printf("localize: %d seeds\n", seeds.count());
}

// Ragdoll definitions as a configuration file holds them, a line per command;
// the first byte of a line picks the command in the target's order (clear,
// bone, base-lerp bone, joint, limit, self pair, hit-location mapping).
void ragdollLines(const fs::path& root) {
  SeedFolder seeds(root, "ragdoll_commands");
  const std::vector<std::vector<std::string>> files = {
      {"\x01" "0 j_pelvis j_spine 5 0.5 10 0.5 -1 0 box", "\x01" "0 j_spine j_neck 5 0.5 10 0.5 0 0 cap 1",
       "\x01" "0 j_neck j_head 3 0.25 10 0.5 1 0 CYL 2 12.5 1.5", "\x03" "0 1 hinge", "\x03" "0 2 swivel",
       "\x04" "0 0 -z 0.7 -270 45", "\x04" "0 0 x 0.1 -30 400", "\x04" "0 1 Y 0 0 0", "\x02" "0 j_spine 50",
       "\x02" "0 j_head 9000 3", "\x05" "0 0 2", "\x06" "0 1 TORSO_UPPER", "\x06" "0 2 head"},
      {"\x01" "1 j_a j_b 5 0.5 10 0.5 -1 0 box", "\x01" "1 j_b none 5 0.5 0 0.6 0 0 box",
       "\x01" "1 j_c j_d 5 0.5 10 0.6 3 0 cap 3", "\x03" "1 0 ball", "\x03" "1 257 hinge", "\x04" "1 0 n 0 0 0",
       "\x02" "1 j_never_made", "\x05" "1 0 9", "\x00" "1", "\x01" "1 j_a j_b 5 0.5 10 0.5 -1 0 box",
       "\x02" "1 j_b 200 5"},
      {"\x01" "2 a_bone_name_longer_than_nineteen j_b 3 0.25 10 0.5 -1 0 CYL 2 12.5 1.5",
       "\x01" "3 j_x none 2 0.5 10 0.5 0 0 box", "\x01" "-1 j_a j_b 5 0.5 10 0.6 -1 0 box", "\x03" "2 1 None",
       "\x04" "2 -1 --x 0 0 0", "\x06" "2 2 elbow"},
  };
  for (const auto& lines : files) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    seeds.add(Bytes(text.begin(), text.end()));
  }
  std::string many;
  for (int i = 0; i < 70; ++i)
    many += "\x01" "0 j_" + std::to_string(i) + " j_" + std::to_string(i + 1) + " 2 0.5 10 0.5 " +
            std::to_string(i - 1) + " 0 box\n";
  for (int i = 1; i < 40; ++i) many += "\x03" "0 " + std::to_string(i) + " hinge\n";
  seeds.add(Bytes(many.begin(), many.end()));
  std::printf("ragdoll_commands: %d seeds\n", seeds.count());
}

// Operations on script objects: the opcode byte's low part (mod 9) picks the
// operation and its high bits the kind of value stored.
void scriptVariables(const fs::path& root) {
  SeedFolder seeds(root, "scr_variable");
  // The smallest opcode byte of an operation whose value kind (the bits
  // above shift, mod 5) is kind.
  auto opcode = [](int operation, int shift, int kind) {
    for (int b = 0; b < 256; ++b)
      if (b % 9 == operation && (b >> shift) % 5 == kind) return static_cast<uint8_t>(b);
    return static_cast<uint8_t>(operation);
  };
  auto op = [](Bytes& out, uint8_t code, uint8_t a, uint8_t b) { out.insert(out.end(), {code, a, b}); };
  {
    // A struct and an array holding values of every kind, then aliases,
    // copies, removals and dropped references.
    Bytes s;
    op(s, 0, 0, 0);
    op(s, 1, 0, 0);
    for (int kind = 0; kind < 5; ++kind) {
      op(s, opcode(2, 4, kind), 0, static_cast<uint8_t>(kind));
      op(s, opcode(2, 4, kind), 1, static_cast<uint8_t>(kind + 8));
      op(s, opcode(4, 3, kind), 0, static_cast<uint8_t>(kind + 1));
    }
    op(s, 3, 1, 0);
    op(s, 8, 1, 0);
    op(s, 5, 0, 1);
    op(s, 6, 1, 2);
    op(s, 6, 0, 3);
    op(s, 7, 2, 0);
    op(s, 7, 0, 0);
    seeds.add(s);
  }
  {
    // Objects that refer to each other and to themselves: a cycle only the
    // unreachable-struct sweep breaks.
    Bytes s;
    op(s, 0, 0, 0);
    op(s, 0, 0, 0);
    op(s, opcode(2, 4, 3), 0, 1);
    op(s, opcode(2, 4, 3), 1, 0);
    op(s, opcode(2, 4, 3), 0, 2);
    seeds.add(s);
  }
  {
    // Copy on write: an array shared by two holders, written through one.
    Bytes s;
    op(s, 1, 0, 0);
    op(s, opcode(2, 4, 0), 0, 1);
    op(s, 3, 0, 0);
    op(s, opcode(2, 4, 1), 0, 2);
    op(s, 8, 0, 0);
    op(s, opcode(4, 3, 2), 2, 3);
    op(s, 0, 0, 0);
    op(s, opcode(4, 3, 1), 3, 4);
    op(s, 5, 3, 0);
    seeds.add(s);
  }
  std::printf("scr_variable: %d seeds\n", seeds.count());
}

// The stream-built targets (collision maps, physics meshes and worlds,
// animation poses) read bytes front to back and zeros past the end: seeds
// of several lengths and byte patterns, every mode byte and, for the world,
// every operation in turn.
// Messages written by the engine's message writers, each with the reader
// operations that read it back (the target's input: op count, ops, bytes),
// followed by a variant whose readers are shifted by one kind.
void messageReads(const fs::path& root) {
  SeedFolder seeds(root, "net_msg_read");
  auto add = [&](const Bytes& ops, void (*write)(MsgBuffer*)) {
    uint8_t buffer[512];
    MsgBuffer msg;
    MSG_Init(&msg, buffer, sizeof(buffer));
    write(&msg);
    for (int shifted = 0; shifted < 2; ++shifted) {
      Bytes input{static_cast<uint8_t>(ops.size())};
      for (uint8_t op : ops) input.push_back(shifted ? static_cast<uint8_t>((op & 0xF0) | ((op + 1) & 15)) : op);
      input.insert(input.end(), buffer, buffer + msg.curSize);
      seeds.add(input);
    }
  };
  // Bytes and a long, then bit fields of 3, 6 and 32 bits, then a byte.
  add({0x00, 0x02, 0x00, 0x35, 0x65, 0xF6, 0x00}, [](MsgBuffer* m) {
    MSG_WriteByte(m, 0);
    MSG_WriteLong(m, 123450);
    MSG_WriteByte(m, 0);
    MSG_WriteBits(m, 5, 3);
    MSG_WriteBits(m, 0x2A, 6);
    MSG_WriteBits(m, 0x12345, 32);
    MSG_WriteByte(m, 1);
  });
  // A connectionless command: FF FF FF FF, then the command line.
  add({0x02, 0xF8, 0xF7, 0xF7}, [](MsgBuffer* m) {
    MSG_WriteLong(m, -1);
    MSG_WriteString(m, "coopConnect 1 \\name\\player%1\n");
    MSG_WriteString(m, "tail");
  });
  // Every fixed-width item and interleaved bits, then a rewind and a re-aim.
  add({0x01, 0x03, 0x04, 0x15, 0x00, 0x25, 0x15, 0xA9, 0x35, 0x0A, 0x01, 0x3B, 0x35}, [](MsgBuffer* m) {
    MSG_WriteShort(m, -1234);
    MSG_WriteFloat(m, 0.5f);
    MSG_WriteInt64(m, 0x0102030405060708LL);
    MSG_WriteBit1(m);
    MSG_WriteByte(m, 200);
    MSG_WriteBits(m, 3, 2);
    MSG_WriteBits(m, 1, 1);
    MSG_WriteData(m, "0123456789ABCDEFGHIJ", 20);
    MSG_WriteBits(m, 7, 3);
  });
}

// Server messages as the local server writes a snapshot (command, time,
// flags, glass bits, end), after the byte telling the target's client how
// many glass bits to read; and reliable command queues
// the server built, in the order a level save stores them (used, sequence,
// acknowledge, the pending commands' offsets, the used text).
void serverMessages(const fs::path& root) {
  SeedFolder messages(root, "cl_server_message");
  for (int32_t glassBits : {0, 5, 31}) {
    uint8_t buffer[64];
    MsgBuffer msg;
    MSG_Init(&msg, buffer, sizeof(buffer));
    for (int32_t snapshot = 0; snapshot < (glassBits == 5 ? 2 : 1); ++snapshot) {
      MSG_WriteByte(&msg, 0);
      MSG_WriteLong(&msg, 50 * (snapshot + 1));
      MSG_WriteByte(&msg, 0);
      if (glassBits) MSG_WriteBits(&msg, 0x15, glassBits);
    }
    MSG_WriteByte(&msg, 1);
    Bytes seed{static_cast<uint8_t>(glassBits)};
    seed.insert(seed.end(), buffer, buffer + msg.curSize);
    messages.add(seed);
  }
  // The end alone, and an operation the reader refuses.
  messages.add(Bytes{0, 1});
  messages.add(Bytes{0, 2});

  SeedFolder queues(root, "sv_reliable_load");
  SV_StandInResetClients();
  ServerClient* client = SV_GetClient(0);
  client->state = SV_CLIENT_ACTIVE;
  auto add = [&] {
    const ReliableCommandQueue& q = client->reliable;
    Bytes out;
    auto put = [&](const void* p, size_t n) { out.insert(out.end(), (const uint8_t*)p, (const uint8_t*)p + n); };
    put(&q.used, 4);
    put(&q.sequence, 4);
    put(&q.acknowledge, 4);
    for (int32_t n = q.acknowledge + 1; n <= q.sequence; ++n) put(&q.offsets[n & (SV_MAX_RELIABLE_COMMANDS - 1)], 4);
    put(q.text, size_t(q.used));
    queues.add(out);
  };
  add();
  SV_GameSendServerCommand(0, "cs 12 maps/test_level");
  SV_GameSendServerCommand(0, "print \"100% done\"");
  add();
  SV_HandOverReliableCommands();
  SV_GameSendServerCommand(0, "hud_drawHUD 1");
  add();
  SV_StandInResetClients();
}

// Stream files: opens of packed ranges (inside, across the end of and
// beyond the packs) and of loose names (known, unknown, leaving the sound
// folders), each followed by reads at and off the sector boundaries.
void streamFileInputs(const fs::path& root) {
  SeedFolder seeds(root, "stream_file");
  auto u32 = [](Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto read = [&](Bytes& out, uint32_t offset, uint32_t size) {
    out.push_back(2);
    u32(out, offset);
    for (int i = 0; i < 3; ++i) out.push_back(static_cast<uint8_t>(size >> (8 * i)));
  };
  const struct {
    uint8_t localized, pack;
    uint32_t offset, length;
  } ranges[] = {{0, 1, 0, 150000}, {0, 1, 100, 5000}, {0, 2, 4096, 32768}, {0, 3, 70000, 10}, {1, 1, 5, 69995}};
  for (const auto& r : ranges) {
    Bytes seed{static_cast<uint8_t>(r.localized << 2), r.pack};
    u32(seed, r.offset);
    u32(seed, r.length);
    for (uint32_t offset : {0u, 100u, 4096u, r.length - 10})
      read(seed, offset, 40000);
    seed.push_back(3);
    seeds.add(seed);
  }
  for (const char* name : {"vo\\a", "vo/a", "vo\\c", "..\\escape", "vo\\..\\..\\escape", "\\vo\\a", "C:\\a"}) {
    for (uint8_t localized : {0, 1}) {
      Bytes seed{static_cast<uint8_t>(1 | (localized << 2)), static_cast<uint8_t>(std::strlen(name))};
      seed.insert(seed.end(), name, name + std::strlen(name));
      read(seed, 0, 9000);
      read(seed, 8000, 5000);
      seeds.add(seed);
    }
  }
  std::printf("stream_file: %d seeds\n", seeds.count());
}

void streamInputs(const fs::path& root) {
  auto pattern = [](size_t size, uint32_t multiplier, uint32_t offset) {
    Bytes out(size);
    for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>((i * multiplier + offset) >> 1);
    return out;
  };
  SeedFolder map(root, "collision_map");
  for (size_t size : {64u, 512u, 4096u})
    for (uint32_t m : {3u, 29u, 131u}) map.add(pattern(size, m, size));
  map.add(Bytes(256, 1));
  SeedFolder mesh(root, "physics_mesh");
  for (uint8_t mode = 0; mode < 4; ++mode) {
    for (size_t size : {96u, 1024u}) {
      Bytes seed = pattern(size, 7u + mode * 12u, mode);
      seed[0] = mode;
      mesh.add(seed);
    }
  }
  SeedFolder world(root, "physics_world");
  for (uint32_t m : {5u, 17u}) {
    Bytes seed = pattern(16, m, 0);  // the height field
    for (int round = 0; round < 2; ++round) {
      for (uint8_t op = 0; op < 24; ++op) {
        seed.push_back(op);
        const Bytes args = pattern(8, m + op, round);
        seed.insert(seed.end(), args.begin(), args.end());
      }
    }
    world.add(seed);
  }
  SeedFolder pose(root, "xanim_pose");
  for (size_t size : {64u, 600u, 3000u}) {
    Bytes seed = pattern(size, 11, 0);
    const float weights[2] = {0.5f, 0.25f};
    std::memcpy(seed.data(), weights, sizeof(weights));
    pose.add(seed);
  }
  std::printf("stream inputs: %d + %d + %d + %d seeds\n", map.count(), mesh.count(), world.count(), pose.count());
}

}  // namespace

// The shared game code's tables and shock files: the shapes a level's
// content has, and the edges its loaders guard (indices outside the table,
// more rows than it holds, ranges written backwards).
void levelContent(const fs::path& root) {
  SeedFolder sva(root, "sva_table");
  for (const char* text : {"1,vm_short,0.25\n2,vm_long,0.5\n", "1,vm_short,0.1,0.2\n1,vm_long,0.3,0.4\n",
                           "0,vm_empty,0.0005,0.0005\n39,vm_long,65.6,-1\n", "40,vm_short,1\n-1,vm_long,1\n",
                           "7,missing,abc,1e30\n"})
    sva.add(Bytes(text, text + std::strlen(text)));
  std::string many;
  for (int i = 0; i < 45; ++i) many += std::to_string(i % 41) + ",vm_short,0.1\n";
  sva.add(Bytes(many.begin(), many.end()));

  SeedFolder shock(root, "shock_file");
  const char* keys[] = {"bg_shock_screenType blurred", "bg_shock_screenBlurBlendTime 0.4",
                        "bg_shock_screenBlurBlendFadeTime 1", "bg_shock_screenFlashWhiteFadeTime 0",
                        "bg_shock_screenFlashShotFadeTime 0", "bg_shock_viewKickPeriod 0.75",
                        "bg_shock_viewKickRadius 0.05", "bg_shock_viewKickFadeTime 3",
                        "bg_shock_soundLoop shellshock_loop", "bg_shock_soundLoopSilent shellshock_loop_silent",
                        "bg_shock_soundEnd shellshock_end", "bg_shock_soundEndAbort shellshock_end_abort",
                        "bg_shock_sound 1", "bg_shock_soundFadeInTime 0.25", "bg_shock_soundFadeOutTime 2.5",
                        "bg_shock_soundLoopFadeTime 1.5", "bg_shock_soundLoopEndDelay -3",
                        "bg_shock_soundRoomType \"big hall\"", "bg_shock_soundDryLevel 1",
                        "bg_shock_soundWetLevel 0.5", "bg_shock_soundModEndDelay 2", "bg_shock_soundSubmix \"\"",
                        "bg_shock_lookControl 1", "bg_shock_lookControl_maxpitchspeed 90",
                        "bg_shock_lookControl_maxyawspeed 90", "bg_shock_lookControl_mousesensitivityscale 0.5",
                        "bg_shock_lookControl_fadeTime 2", "bg_shock_movement 1"};
  std::string full = "// shock file\n";
  for (const char* k : keys) full += std::string(k) + "\n";
  for (uint8_t control : {0, 1}) {
    shock.add(control, full);
    shock.add(control, full.substr(0, full.size() / 2));
    shock.add(control, "bg_shock_viewKickPeriod 0\nbg_shock_screenBlurBlendTime 0\nbg_shock_screenType flashy\n");
    shock.add(control, "/* block */ bg_shock_sound\n0\nBG_SHOCK_MOVEMENT 0 trailing words\n");
  }

  SeedFolder omnvar(root, "omnvar_table");
  for (const char* text :
       {"ui_ranged,1,,,,i,15,10,20\nui_open,,1,,,i,-3,20,10\nui_hex,,,,,i,17,0,0x10\nui_neg,,,,,i,-8,-20,-5\n",
        "ui_player,,,,,p,3\nui_flag,1,1,,,b,true\nui_on,,,,,b,1\nui_speed,,,,,f,2.5\nui_timer,,,,,t,1500\n",
        "ui_twice,,,,,t,10\nui_twice,,,,,t,20\n,,,,,i,1\nui_bad,,,,,x,1\n"})
    omnvar.add(Bytes(text, text + std::strlen(text)));
  std::string big;
  for (int i = 0; i < 340; ++i) big += "ui_v" + std::to_string(i) + ",,,,,i," + std::to_string(i) + "\n";
  omnvar.add(Bytes(big.begin(), big.end()));
  std::printf("level content: %d + %d + %d seeds\n", sva.count(), shock.count(), omnvar.count());
}

namespace {

// fuzz_save_fields: a good save header (reader 0) and a good record of the
// fuzz target's layout (reader 1): entity 5, a string, handle of entity 3,
// segment 2 and a second string, then the two texts as plain strings.
void gameSaves(const fs::path& root) {
  SeedFolder seeds(root, "save_fields");
  SaveHeader h{};
  h.saveVersion = SAVE_VERSION;
  std::strcpy(h.mapName, "village");
  std::strcpy(h.campaign, "american");
  std::strcpy(h.description, "Start Level Save");
  std::strcpy(h.transientZones[0], "village_tr");
  Bytes header{0};
  header.insert(header.end(), reinterpret_cast<const uint8_t*>(&h), reinterpret_cast<const uint8_t*>(&h) + sizeof(h));
  seeds.add(header);
  h.saveVersion = SAVE_VERSION - 1;
  std::memcpy(header.data() + 1, &h, sizeof(h));
  seeds.add(header);

  // Record: entity (8), name (4), handle (4), segment (8), second (4),
  // plain (12): 40 bytes.
  Bytes rec(40, 0);
  auto put = [&](size_t at, uint64_t v, int width) {
    for (int i = 0; i < width; ++i) rec[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  };
  put(0, 6, 8);   // entity 5
  put(8, 1, 4);   // a string follows
  put(12, 4, 4);  // entity 3 + 1
  put(16, 2, 8);  // segment 2
  put(24, 1, 4);
  Bytes record{1};
  record.insert(record.end(), rec.begin(), rec.end());
  for (const char* text : {"tag_flash", "allies"}) {
    record.push_back(MEMFILE_CODE_PLAIN);
    record.push_back(0);
    record.insert(record.end(), text, text + std::strlen(text) + 1);
  }
  seeds.add(record);
  std::printf("save_fields: %d seeds\n", seeds.count());
}

// fuzz_threat_bias: a block of two groups (group 1 named "squad", a bias
// and an ignored pair) with group indexes 1 and 2 after it, and the same
// block claiming 17 groups.
void threatBias(const fs::path& root) {
  SeedFolder seeds(root, "threat_bias");
  Bytes block(1092, 0);
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) block[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  };
  put(4, 1);                         // group 1's name follows
  put(64 + (1 * 16 + 0) * 4, 500);   // bias[1][0]
  put(64 + (0 * 16 + 1) * 4, 0x80000000u);  // group 0 ignored by group 1
  put(1088, 2);
  for (uint32_t count : {2u, 17u}) {
    put(1088, count);
    Bytes seed = block;
    const char* name = "squad";
    seed.insert(seed.end(), name, name + std::strlen(name) + 1);
    for (uint32_t group : {1u, 2u})
      for (int i = 0; i < 4; ++i) seed.push_back(static_cast<uint8_t>(group >> (8 * i)));
    seeds.add(seed);
  }
  std::printf("threat_bias: %d seeds\n", seeds.count());
}

// fuzz_aipaths: a square of four linked nodes with its visibility byte and
// a kd-tree of one split on x over two leaves (the layout is the target's);
// the second seed also lists one of the leaves as a dynamic tree.
void aiPaths(const fs::path& root) {
  SeedFolder seeds(root, "aipaths");
  for (uint8_t dynamic = 0; dynamic < 2; ++dynamic) {
    Bytes b;
    auto u16 = [&](uint16_t v) {
      b.push_back(uint8_t(v));
      b.push_back(uint8_t(v >> 8));
    };
    u16(4);
    u16(1);
    b.insert(b.end(), {3, 0, dynamic});
    struct Node {
      uint8_t kind;
      int8_t x, y;
      uint16_t links[2];
    };
    for (const Node n : {Node{1, -4, -4, {1, 2}}, Node{1, 4, -4, {0, 3}}, Node{2, -4, 4, {0, 3}}, Node{1, 4, 4, {1, 2}}}) {
      b.insert(b.end(), {n.kind, 2, 0xFF, 0xFF, uint8_t(n.x), uint8_t(n.y), 0, 0});
      u16(n.links[0]);
      u16(n.links[1]);
    }
    b.push_back(0x3F);
    b.insert(b.end(), {0, 0, 1, 2, 0});
    b.insert(b.end(), {0xFF, 0, 0xFF, 0xFF, 2});
    u16(0);
    u16(2);
    b.insert(b.end(), {0xFF, 0, 0xFF, 0xFF, 2});
    u16(1);
    u16(3);
    if (dynamic) b.insert(b.end(), {1, 1});
    seeds.add(b);
  }
  std::printf("aipaths: %d seeds\n", seeds.count());
}

// fuzz_path_search: a square of four nodes whose corner 0 begins a
// traversal to corner 3 (kinds 17 and 18 named by one name), then one
// search of each wrapper from corner 0 to corner 3 with negotiation.
void pathSearch(const fs::path& root) {
  SeedFolder seeds(root, "path_search");
  Bytes b;
  b.push_back(4);
  struct Node {
    uint8_t kind;
    int8_t x, y;
    uint8_t target, name;
    uint8_t links[2];
  };
  for (const Node n : {Node{17, -4, -4, 1, 0, {1, 3}}, Node{1, 4, -4, 0, 0, {0, 2}}, Node{1, -4, 4, 0, 0, {1, 3}},
                       Node{18, 4, 4, 0, 1, {0, 2}}}) {
    b.insert(b.end(), {n.kind, 0, uint8_t(n.x), uint8_t(n.y), 0, n.target, n.name, 2});
    for (uint8_t l : n.links) b.insert(b.end(), {l, 64, 0});
  }
  for (uint8_t wrapper = 0; wrapper < 5; ++wrapper) b.insert(b.end(), {wrapper, 0, 3, 1, 0x4B, 16});
  seeds.add(b);
  std::printf("path_search: %d seeds\n", seeds.count());
}

// fuzz_profile_settings: both settings files of a filled profile (control
// byte 0: the options file, 1: the progress file), a header without
// entries, and one entry of each type. fuzz_coop_summary: the summary of
// that profile and of a default one.
void profileFiles(const fs::path& root) {
  SeedFolder settings(root, "profile_settings");
  GamerProfile p;
  GamerProfile_SetDefaults(&p);
  p.viewSensitivity = 2.5f;
  std::strcpy(p.clanPrefix, "ABC");
  std::strcpy(p.saveGameRecord, "save_village");
  p.titleUnlocked[3] = 0x81;
  p.sp_upgradePurchased[1] = 0x40;
  for (SettingsFileKind kind : {SETTINGS_C, SETTINGS_S}) {
    SettingsSlot* slots = kind == SETTINGS_C ? p.settingsC : p.settingsS;
    uint8_t* data = kind == SETTINGS_C ? p.settingsCData : p.settingsSData;
    Settings_Fill(Settings_GetMapping(kind), SETTINGS_SLOT_COUNT, slots, data, &p);
    Bytes file(SETTINGS_FILE_MAX);
    file.resize(static_cast<size_t>(Settings_Write(slots, data, file.data(), SETTINGS_FILE_MAX)));
    Bytes seed{static_cast<uint8_t>(kind)};
    seed.insert(seed.end(), file.begin(), file.end());
    settings.add(seed);
    seed.resize(13);  // the header alone
    settings.add(seed);
  }
  SeedFolder summary(root, "coop_summary");
  for (int32_t round = 0; round < 2; ++round) {
    uint8_t buffer[512];
    MsgBuffer msg;
    MSG_Init(&msg, buffer, sizeof(buffer));
    *GamerProfile_GetForController(0) = p;
    if (round) GamerProfile_SetDefaults(GamerProfile_GetForController(0));
    GamerProfile_WriteCoopSummary(&msg, 0);
    summary.add(Bytes(buffer, buffer + msg.curSize));
  }
  std::printf("profile_settings: %d seeds, coop_summary: %d seeds\n", settings.count(), summary.count());
}

// fuzz_cinlevels: level lists that choose by map name and dvar, nest their
// "if"s, use every word, and reach each of the four faults.
void cinLevelPrograms(const fs::path& root) {
  SeedFolder seeds(root, "cinlevels");
  const char* programs[] = {
      "getmapname sp_fuzz strcmp ! if\n  fuzz_load play\nthen\ndefault_load play\n",
      "fuzz_movie getdvar dup strcat play",
      "0 if 1 if inner play then outer play then 3 4 > 5 * 2 - 7 == ! swap drop play",
      "a b c d e f g h",
      "1 +",
      "0 if never play",
      "abc abd strcmp getmapname strcat",
  };
  for (const char* p : programs) seeds.add(Bytes(p, p + std::strlen(p)));
  std::printf("cinlevels: %d seeds\n", seeds.count());
}


// fuzz_gscr_string: one seed per string and string-table builtin, each a
// call with sound arguments (call byte: the builtin's place in the target's
// list, argument count, then kind byte and payload per argument).
void gscrStringCalls(const fs::path& root) {
  SeedFolder seeds(root, "gscr_string");
  const auto text = [](Bytes& out, const char* t) {
    out.push_back(3);
    const uint16_t length = uint16_t(std::strlen(t));
    out.push_back(uint8_t(length));
    out.push_back(uint8_t(length >> 8));
    out.insert(out.end(), t, t + length);
  };
  const auto integer = [](Bytes& out, int32_t v) {
    out.push_back(0);
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(uint32_t(v) >> (8 * i)));
  };
  struct Call {
    uint8_t which;
    std::vector<const char*> texts;  // first the texts, then the integers
    std::vector<int32_t> ints;
  };
  const Call calls[] = {
      {0, {"abcdef", "cd"}, {}},   {1, {"abc", "bc"}, {}},      {2, {"abcdef"}, {2, 4}}, {3, {"ABC def"}, {}},
      {4, {",,a,,b,", ","}, {}},   {5, {"ABC", "abc"}, {}},     {12, {"12abc"}, {}},     {13, {"2.5x"}, {}},
      // The table queries by name and by row, the dvar reads (a dvar the
      // target registers, and defaults), LoadFX and PrecacheString.
      {14, {"fz/t.csv"}, {}},      {15, {"fz/t.csv"}, {}},      {16, {"fz/t.csv"}, {2, 0}},
      {17, {"fz/t.csv"}, {1, 1}},  {18, {"fz/t.csv"}, {}},      {19, {"fz_vec", "dflt"}, {}},
      {20, {"fz_none", "12abc"}, {}}, {21, {"fz_none", "2.5x"}, {}}, {22, {"fz_vec"}, {}},
      {22, {"fz_none", "4 5 6"}, {}}, {23, {"smoke/puff"}, {}}, {24, {"plain text"}, {}},
  };
  for (const Call& c : calls) {
    Bytes b{c.which, uint8_t(c.texts.size() + c.ints.size())};
    for (const char* t : c.texts) text(b, t);
    for (int32_t v : c.ints) integer(b, v);
    seeds.add(b);
  }
  // The table calls: (table, column, value, column, ...) in argument order.
  {
    Bytes b{6, 4};
    text(b, "fz/t.csv"), integer(b, 0), text(b, "x"), integer(b, 1);
    seeds.add(b);
    Bytes i{7, 4};
    text(i, "fz/t.csv"), integer(i, 0), text(i, "k"), integer(i, 1);
    seeds.add(i);
    Bytes r{8, 4};
    text(r, "fz/t.csv"), integer(r, 0), text(r, "x"), integer(r, 4);
    seeds.add(r);
    Bytes s{9, 6};
    text(s, "fz/t.csv"), integer(s, 0), text(s, "k"), integer(s, 1), text(s, "grp_b"), text(s, "sec_;grp_");
    seeds.add(s);
    Bytes g{10, 3};
    text(g, "fz/t.csv"), text(g, "sec_a"), text(g, "sec_;grp_");
    seeds.add(g);
    Bytes n{11, 6};
    text(n, "fz/t.csv"), integer(n, 0), text(n, "x"), integer(n, 1), integer(n, 3), integer(n, 7);
    seeds.add(n);
  }
  std::printf("gscr_string: %d seeds\n", seeds.count());
}

// fuzz_gscr_entity: every builtin of the target's list once with no
// arguments on the player, and calls with sound arguments (call byte: the
// builtin's place in the target's list, the self byte, the argument count,
// then kind byte and payload per argument).
void gscrEntityCalls(const fs::path& root) {
  SeedFolder seeds(root, "gscr_entity");
  constexpr uint8_t ID_COUNT = 136;
  for (uint8_t which = 0; which < ID_COUNT; ++which) seeds.add(Bytes{which, 0, 0});
  const auto text = [](Bytes& out, const char* t) {
    out.push_back(3);
    const uint16_t length = uint16_t(std::strlen(t));
    out.push_back(uint8_t(length));
    out.push_back(uint8_t(length >> 8));
    out.insert(out.end(), t, t + length);
  };
  const auto number = [](Bytes& out, float v) {
    out.push_back(1);
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(bits >> (8 * i)));
  };
  const auto entity = [](Bytes& out, uint8_t which) {
    out.push_back(5);
    out.push_back(which);
  };
  // EnableFocus on the player; SetVisionSetNightForPlayer; SetClientDvar.
  Bytes focus{0, 0, 4};
  number(focus, 10), number(focus, 20), number(focus, 3), number(focus, 0.25f);
  seeds.add(focus);
  Bytes night{10, 0, 2};
  text(night, "night"), number(night, 0.0004f);
  seeds.add(night);
  Bytes dvar{33, 0, 2};
  text(dvar, "cg_fov"), text(dvar, "80");
  seeds.add(dvar);
  // The origin (1) allows links, links to the mover (3), the light's colour.
  Bytes link{83, 1, 0, 62, 1, 2};
  entity(link, 3), text(link, "");
  seeds.add(link);
  Bytes colour{77, 2, 1, 2};
  for (float v : {2.0f, 0.0f, -1.0f}) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    for (int i = 0; i < 4; ++i) colour.push_back(uint8_t(bits >> (8 * i)));
  }
  seeds.add(colour);
  // The player tracks the mover (3); the level's list then holds it, and
  // the mover's delete (a call on the mover) takes it out again.
  seeds.add(Bytes{135, 0, 1, 5, 3, 134, 0, 0, 61, 3, 0, 134, 0, 0});
  std::printf("gscr_entity: %d seeds\n", seeds.count());
}

}  // namespace

// The network layer's received paths: datagrams with their checksum (and
// broken ones), channel packets as the channel writes them (whole messages,
// fragments of a split message, a repeat), and relay handshakes.
void networkPackets(const fs::path& root) {
  auto datagram = [](const Bytes& body) {
    Bytes d = body;
    const uint16_t sum = NET_Checksum(body.data(), static_cast<int32_t>(body.size()));
    d.push_back(static_cast<uint8_t>(sum >> 8));
    d.push_back(static_cast<uint8_t>(sum & 0xFF));
    return d;
  };
  {
    SeedFolder seeds(root, "net_datagram");
    // The buffer size byte, the path byte (0 the online router, 1 the UDP
    // socket, 2 the relay; bit 6 a stranger, bit 7 the session takes it),
    // then the datagram; a relayed one carries the relay's header for the
    // sender the online layer knows (10.1.2.3:4000) or another.
    const Bytes bodies[] = {{}, {0x01}, {0x01, 0x02}, {0xFF, 0xFF, 0xFF, 0xFF, 'h', 'i', 0}, Bytes(200, 0xAB)};
    const Bytes knownHeader = {0, 0, 0, 1, 10, 1, 2, 3, 0x0F, 0xA0};
    const Bytes otherHeader = {0, 0, 0, 1, 10, 9, 8, 7, 0x12, 0x34};
    for (const Bytes& body : bodies) {
      for (uint8_t size : {uint8_t{4}, uint8_t{64}}) {
        for (uint8_t path : {uint8_t{0}, uint8_t{1}, uint8_t{0x41}, uint8_t{0xC0}, uint8_t{2}, uint8_t{0x82}}) {
          Bytes framed = body;
          if ((path & 0x3F) == 2) framed.insert(framed.begin(), (path & 0x80) ? otherHeader.begin() : knownHeader.begin(),
                                                (path & 0x80) ? otherHeader.end() : knownHeader.end());
          Bytes input{size, path};
          const Bytes d = datagram(framed);
          input.insert(input.end(), d.begin(), d.end());
          seeds.add(input);
          input.back() ^= 1;  // a wrong checksum
          seeds.add(input);
        }
      }
    }
    std::printf("net_datagram: %d seeds\n", seeds.count());
  }
  {
    SeedFolder seeds(root, "net_chan_process");
    // Packets of one message of length bytes with the given sequence, as
    // the channel sends them.
    auto packets = [](int32_t sequence, int32_t length) {
      std::vector<Bytes> out;
      Bytes message(static_cast<size_t>(length));
      for (int32_t i = 0; i < length; ++i) message[i] = static_cast<uint8_t>(i * 13);
      uint8_t buffer[NETCHAN_PACKET_BUFFER];
      MsgBuffer msg;
      if (length < NETCHAN_FRAGMENT_SIZE) {
        MSG_Init(&msg, buffer, sizeof(buffer));
        MSG_WriteLong(&msg, sequence);
        MSG_WriteData(&msg, message.data(), length);
        out.emplace_back(buffer, buffer + msg.curSize);
        return out;
      }
      for (int32_t start = 0;; start += NETCHAN_FRAGMENT_SIZE) {
        const int32_t n = std::min(NETCHAN_FRAGMENT_SIZE, length - start);
        MSG_Init(&msg, buffer, sizeof(buffer));
        MSG_WriteLong(&msg, static_cast<int32_t>(static_cast<uint32_t>(sequence) | NETCHAN_FRAGMENT_BIT));
        MSG_WriteLong(&msg, start);
        MSG_WriteShort(&msg, n);
        MSG_WriteData(&msg, message.data() + start, n);
        out.emplace_back(buffer, buffer + msg.curSize);
        if (n < NETCHAN_FRAGMENT_SIZE) break;
      }
      return out;
    };
    auto input = [](uint8_t size, const std::vector<Bytes>& list) {
      Bytes in{size};
      for (const Bytes& p : list) {
        in.push_back(static_cast<uint8_t>(p.size() & 0xFF));
        in.push_back(static_cast<uint8_t>(p.size() >> 8));
        in.insert(in.end(), p.begin(), p.end());
      }
      return in;
    };
    std::vector<Bytes> whole = packets(1, 20);
    const std::vector<Bytes> next = packets(4, 5);
    whole.insert(whole.end(), next.begin(), next.end());
    whole.push_back(next[0]);  // a repeat
    seeds.add(input(2, whole));
    seeds.add(input(60, packets(2, 3000)));
    seeds.add(input(30, packets(3, 1246)));
    seeds.add(input(1, packets(1, 2000)));  // too big for msg
    std::printf("net_chan_process: %d seeds\n", seeds.count());
  }
  {
    SeedFolder seeds(root, "net_relay_reply");
    auto handshake = [](const std::vector<Bytes>& replies, const std::string& user, const std::string& pass) {
      Bytes in;
      for (const Bytes& r : replies) {
        in.push_back(static_cast<uint8_t>(r.size()));
        in.insert(in.end(), r.begin(), r.end());
      }
      in.push_back(static_cast<uint8_t>(user.size()));
      in.insert(in.end(), user.begin(), user.end());
      in.insert(in.end(), pass.begin(), pass.end());
      return in;
    };
    const Bytes associate = {5, 0, 0, 1, 127, 0, 0, 1, 0x69, 0x87};
    seeds.add(handshake({{5, 0}, associate}, "", ""));
    seeds.add(handshake({{5, 2}, {1, 0}, associate}, "user", "secret"));
    seeds.add(handshake({{5, 2}, {1, 1}}, "user", "bad"));
    seeds.add(handshake({{5, 0}, {5, 0, 0, 1}}, "", ""));
    seeds.add(handshake({{5, 2}, {1, 0}, associate}, std::string(40, 'u'), std::string(30, 'p')));
    std::printf("net_relay_reply: %d seeds\n", seeds.count());
  }
}

// Map entity texts: the world and the classname table's kinds with the
// common keys, an empty value, an unknown classname, and the edges of the
// parser (a block at its pair limit, a missing closing brace).
void mapEntityTexts(const fs::path& root) {
  SeedFolder seeds(root, "spawn_vars");
  const char* texts[] = {
      "{\n\"classname\" \"worldspawn\"\n}\n"
      "{\n\"classname\" \"script_origin\"\n\"targetname\" \"spot\"\n\"origin\" \"10 20 30\"\n}\n",
      "{\n\"classname\" \"script_model\"\n\"model\" \"com_barrel\"\n\"angles\" \"0 90 0\"\n"
      "\"spawnflags\" \"3\"\n\"script_noteworthy\" \"\"\n}\n",
      "{\n\"classname\" \"script_brushmodel\"\n\"model\" \"*1\"\n}\n"
      "{\n\"classname\" \"trigger_use\"\n\"model\" \"*2\"\n}\n",
      "{\n\"classname\" \"actor_enemy_rifle\"\n\"target\" \"node_1\"\n\"health\" \"150\"\n}\n"
      "{\n\"classname\" \"misc_turret\"\n\"weaponinfo\" \"turret_mg\"\n}\n"
      "{\n\"classname\" \"no_such_kind\"\n}\n",
      "{\n\"ClassName\" \"LIGHT\"\n\"_color\" \"1 0.5 0\"\n",
      "{\n\"classname\"\n}\n",
  };
  for (const char* text : texts) seeds.add(Bytes(text, text + std::strlen(text)));
  std::string full = "{\n";
  for (int i = 0; i < 64; ++i) full += "\"key" + std::to_string(i) + "\" \"v\"\n";
  full += "}\n";
  seeds.add(Bytes(full.begin(), full.end()));
  std::printf("map entity texts: %d seeds\n", seeds.count());
}

// fuzz_actor_save: the logical bytes of a fresh human's and a dog's record
// as Actor_Save writes them (slot, converted record, the dog's record).
void actorSaves(const fs::path& root) {
  SeedFolder seeds(root, "actor_save");
  for (int32_t species : {AI_SPECIES_HUMAN, AI_SPECIES_DOG}) {
    Actor_ClearSlots();
    Actor* a = Actor_Alloc();
    a->species = species;
    a->dogInfo = Actor_AllocSpeciesInfo(species);
    Bytes file(0x10000);
    MemFile f;
    MemFile_InitForWriting(&f, file.size(), file.data(), true, false);
    Actor_Save(a, &f);
    MemFile_StartSegment(&f, -1);
    file.resize(f.size);
    Bytes logical(sizeof(int32_t) + ACTOR_SAVED_SIZE + (a->dogInfo ? sizeof(ActorDogInfo) : 0));
    MemFile r;
    MemFile_InitForReading(&r, file.size(), file.data(), false);
    MemFile_ReadData(&r, static_cast<int32_t>(logical.size()), logical.data());
    MemFile_MoveToSegment(&r, -1);
    seeds.add(logical);
  }
  Actor_ClearSlots();
  std::printf("actor_save: %d seeds\n", seeds.count());
}

// fuzz_level_body: the logical bytes of a level body over a level without
// path nodes: no node groups, two threat-bias groups with a bias and an
// ignore, and an arc badplace.
void levelBodies(const fs::path& root) {
  SeedFolder seeds(root, "level_body");
  G_InitEntities();
  Path_ClearDisconnects();
  for (int variant = 0; variant < 2; ++variant) {
    ThreatBias_Init();
    BadPlace_ClearAll();
    if (variant == 1) {
      ThreatBias_CreateGroup(ScrString_InternConst("snipers"));
      ThreatBias_CreateGroup(ScrString_InternConst("convoy"));
      ThreatBias_Set(1, 2, 250);
      ThreatBias_SetIgnore(2, 1);
      const BadPlaceArc arc{{64.0f, 0.0f, 0.0f}, 100.0f, 50.0f, 0.0f, 90.0f};
      BadPlace_AddArc(ScrString_InternConst("mortar"), 5000, 0x2, 0, arc);
    }
    Bytes file(0x20000);
    MemFile f;
    MemFile_InitForWriting(&f, file.size(), file.data(), true, false);
    G_WriteLevelBody(&f);
    MemFile_StartSegment(&f, -1);
    file.resize(f.size);
    const Bytes logical = logicalBytes(file, file.size());
    seeds.add(logical);
  }
  BadPlace_ClearAll();
  ThreatBias_Clear();
  std::printf("level_body: %d seeds\n", seeds.count());
}

// fuzz_link_restore: a kind byte (0 node groups, 1 badplaces) before the
// logical bytes of a save made on the fuzzer's level, a ring of eight nodes
// with entities 1..3 in use: no group and two disconnected node pairs; no
// badplace, and an arc with a brush on entity 2.
void linkRestores(const fs::path& root) {
  SeedFolder seeds(root, "link_restore");
  constexpr uint32_t NODES = 8;
  static PathNode nodes[NODES]{};
  static PathLink links[NODES][3]{};
  static PathData data{};
  data.name = "fuzz_links";
  data.nodeCount = NODES;
  data.nodes = nodes;
  for (uint32_t i = 0; i < NODES; ++i) {
    PathNode& n = nodes[i];
    n.type = NODE_PATH;
    n.origin[0] = float(i) * 64.0f;
    n.overlapNodes[0] = n.overlapNodes[1] = -1;
    n.linkCount = 3;
    const uint16_t targets[3] = {uint16_t((i + 1) % NODES), uint16_t((i + NODES - 1) % NODES), uint16_t(i ? 0 : 4)};
    for (uint32_t l = 0; l < 3; ++l) links[i][l] = PathLink{1.0f, targets[l], 0, {0, 0}, {0, 0, 0}};
    n.links = reinterpret_cast<uint8_t*>(links[i]);
  }
  G_InitEntities();
  Path_SetLevelData(&data);
  for (uint32_t e = 1; e <= 3; ++e) G_InitEntity(e)->box = bounds{{0, 0, 0}, {20, 20, 20}};
  auto add = [&](uint8_t kind, void (*save)(MemFile*)) {
    Bytes file(0x10000);
    MemFile f;
    MemFile_InitForWriting(&f, file.size(), file.data(), true, false);
    save(&f);
    MemFile_StartSegment(&f, -1);
    Bytes seed{kind};
    const Bytes logical = logicalBytes(file, f.size);
    seed.insert(seed.end(), logical.begin(), logical.end());
    seeds.add(seed);
  };
  for (int variant = 0; variant < 2; ++variant) {
    Path_ClearDisconnects();
    Path_ResetLinks();
    if (variant == 1) {
      Path_DisconnectLinksTo(&nodes[3], &nodes[2]);
      Path_DisconnectLinksTo(&nodes[5], nullptr);
    }
    add(0, Path_SaveDisconnects);
  }
  for (int variant = 0; variant < 2; ++variant) {
    BadPlace_ClearAll();
    if (variant == 1) {
      const BadPlaceArc arc{{64.0f, 0.0f, 0.0f}, 100.0f, 50.0f, 0.0f, 90.0f};
      BadPlace_AddArc(ScrString_InternConst("mortar"), 5000, 0x2, 0, arc);
      BadPlace_AddBrush(ScrString_InternConst("wall"), -1, 0x4, 0, G_GetEntity(2));
    }
    add(1, BadPlace_Save);
  }
  BadPlace_ClearAll();
  Path_ClearDisconnects();
  Path_SetLevelData(nullptr);
  std::printf("link_restore: %d seeds\n", seeds.count());
}

// Entity events: a count byte, raw entity states, then effect-on-tag lines,
// a blank line and rumble lines, as the dispatch fuzzer takes them apart.
void entityEventSeeds(const fs::path& root) {
  SeedFolder seeds(root, "entity_events");
  auto stateBytes = [](const EntityState& s) {
    Bytes out(sizeof(s));
    std::memcpy(out.data(), &s, sizeof(s));
    return out;
  };
  auto seed = [&](const std::vector<EntityState>& states, const std::string& tail) {
    Bytes out{uint8_t(states.size() - 1)};
    for (const EntityState& s : states) {
      const Bytes b = stateBytes(s);
      out.insert(out.end(), b.begin(), b.end());
    }
    out.insert(out.end(), tail.begin(), tail.end());
    seeds.add(out);
  };
  {
    // A ring of footsteps, landings and a sound on a general entity.
    EntityState s{};
    const uint32_t events[4] = {EV_FOOTSTEP_WALK, EV_LANDING_HEAVY, EV_SOUND_ALIAS, EV_LANDING_PAIN};
    const uint32_t parms[4] = {7u | (1u << 6), 3u | (12u << 6), 12u, (40u << 6) | (1u << 13)};
    for (int32_t i = 0; i < 4; ++i) BG_AddEntityStateEvent(events[i], parms[i], &s);
    seed({s}, "");
  }
  {
    // A relative grenade explosion beside the entity it rides on.
    EntityState e{};
    e.eType = uint8_t(16 + EV_GRENADE_EXPLODE);
    e.otherEntityNum = 2;
    e.weapon = 5;
    const uint16_t relative = 1;
    std::memcpy(e.typeData + 28, &relative, sizeof(relative));
    EntityState mover{};
    mover.eType = 5;
    mover.apos.trBase[1] = 90.0f;
    seed({e, mover}, "");
  }
  {
    // Effects on tags and rumbles by configstring.
    EntityState s{};
    BG_AddEntityStateEvent(EV_PLAY_FX_ON_TAG, 0, &s);
    BG_AddEntityStateEvent(EV_PLAY_FX_ON_TAG_FOR_CLIENTS, 1, &s);
    BG_AddEntityStateEvent(EV_PLAY_RUMBLE_ON_ENT, 1, &s);
    BG_AddEntityStateEvent(EV_KILL_FX_ON_TAG, 2, &s);
    seed({s}, "012tag_origin\n00004tag_flash\n7\n\ndamage_heavy\n");
  }
  {
    // A missile, a turret, a primary light and a brush mover.
    EntityState missile{};
    missile.eType = 3;
    EntityState turret{};
    turret.eType = 8;
    EntityState light{};
    light.eType = 7;
    light.typeData[0] = 255;
    EntityState mover{};
    mover.eType = 5;
    mover.modelWord = ES_MODEL_WORD_BRUSH;
    mover.index = 1;
    seed({missile, turret, light, mover}, "");
  }
  std::printf("entity_events: %d seeds\n", seeds.count());
}

// The client game's server commands: every word it knows, each with the
// arguments its handler reads, then edge lines (blanks, raw "gm" text,
// indexes at and past their ranges, zeros, capitals, "disconnect").
void serverCommandSeeds(const fs::path& root) {
  SeedFolder seeds(root, "server_commands");
  const char* words[] = {
      "cp", "gm", "gmb", "obj_update", "obj_complete", "obj_failed", "opendeadscreen", "closedeadscreen",
      "openvictoryscreen", "gamesavestart", "gamesaved", "gamesavefailed", "print", "O", "sw", "offhand",
      "scr_blur", "clear_blur", "scr_fade", "time_slow", "slowaim", "watersheeting", "addviewmodel",
      "clearviewmodels", "hidepartvm", "unhidepartvm", "showViewModel", "hideViewModel", "ret_lock_on",
      "phys_grav", "phys_wakeup", "physjit", "upscore", "upleaderboards", "give_achievement", "setwfx",
      "rendercmd", "enablepg", "set_turret_fov", "set_lerp_fov", "set_lerp_fov_scale", "digitaldistort",
      "set_hud_dyn", "remapstage", "vm_mat_scr", "setclientdvar", "setwatcheddvar", "openmenu", "closemenu",
      "popupopen", "popupclose", "menu_show_notify", "splash", "luinotifyevent", "luiopenmenu", "cs",
      "eqtable", "occlusiontable", "reverbtable", "timescaletable", "volmodtable", "whizbytable", "s", "as",
      "ls", "ls_stop", "checksound", "snd_fade", "level_snd_fade", "snd_time", "snd_trace", "snd_timereset",
      "mu_play", "mu_stop", "foley", "playdamb", "stopdamb", "addsubmix", "clearsubmix", "clearallsubmixes",
      "blendsubmix", "makestickysubmix", "makeunstickysubmix", "cwepctxt", "enablecontext", "disablecontext",
      "addmutedevice", "removemutedevice", "eq", "eqbands", "deactivateeq", "eqLerp", "painvisioneq",
      "occlusion", "deactocc", "deactallocc", "reverb", "deactivatereverb", "setvolmod", "enablezoom",
      "disablezoom", "enablefocus", "disablefocus", "whizbyoffset", "whizbyprobs", "whizbyspreads",
      "whizbyradii", "setctaudzone", "setctaudzonelerp", "setctaudzonepartial", "clrctaudzone", "fog",
      "atmosfog", "wfog", "thermalfog", "nightfog", "clearthermalfog", "clearnightfog", "visionset_stage",
      "visionset_script", "visionset_script_slerp", "visionset_night", "visionset_missilecam",
      "visionset_thermal", "visionset_pain", "visionset_water", "visionset_overdrive", "lightset", "clut",
      "setvsovrd", "N", "transient",
  };
  std::string all;
  for (const char* word : words) {
    const std::string line = std::string(word) + " 1 2 3 4 5 6 7 8\n";
    seeds.add(Bytes(line.begin(), line.end()));
    all += line;
    if (all.size() > 3000) {
      seeds.add(Bytes(all.begin(), all.end()));
      all.clear();
    }
  }
  if (!all.empty()) seeds.add(Bytes(all.begin(), all.end()));
  const char* edges[] = {
      "\n   \nprint a b c\nO 1 2\n",
      "gm  two blanks\ngm\ngmb\ngmb x\n",
      "cs 2432 model_a\ncs 5296 tag_a\naddviewmodel 1 1 1 2 3 4 5 6\nhidepartvm 1\n",
      "addviewmodel 1024 0\naddviewmodel -1 -1\nhidepartvm 177\nunhidepartvm -2147483648\n",
      "phys_grav 0 0 0\nphys_grav 1 2\nphys_wakeup 1 2 3 0\nset_lerp_fov 80 0\n",
      "setclientdvar HUD_DRAWHUD 0\nsetclientdvar cg_fov 90\nsw 99999999999\n",
      "cp \"a quoted centre print\"\ndisconnect\ncp after\n",
      "N 10 Z0A\nN\ntransient LOAD a\nluinotifyevent 1 2147483648\n",
      "Cp x\ncpx y\nDISCONNECT\n\"quoted word\" 1\n",
      "cs 5136 popup_a\nopenmenu\nopenmenu 1\npopupopen 1\npopupopen 1 x\npopupclose\nclosemenu 40\n",
      "cs 5471 last\ncs 5472 past\ncs -1 before\ncs 6 2 rest kept\ncs 5 1 2 3\n",
      "N 10 Z O 0A FF\nN 8187 FFFF\nN -1 Z\nN 1 0a\nN 1 Z 2 F\nN 1\n",
      "splash 7 1 2\nmenu_show_notify 0\nmenu_show_notify 0\nluinotifyevent 0 0\nluiopenmenu 99999\n",
      "cs 5135 ..\\x\ncs 5140 a/b\ntransient unload x\ntransient bogus\n",
      "cs 2421 90\ncs 2422 map_mtl 0 0 0 800\ncs 2422\ncs 2423 thermal_mtl\ncs 2423\n",
      "addsubmix 1\naddsubmix 1 2 3 4\naddsubmix 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25\n",
      "addmutedevice 1 2 3 4\naddmutedevice 1 2 3\nscr_blur 100 2 0 1\nscr_blur\n",
      "cs 5358 tag_last\ncs 5359 past_tags\naddviewmodel 1 63\naddviewmodel 1 64\nclearviewmodels\n",
  };
  for (const char* edge : edges) seeds.add(Bytes(edge, edge + std::strlen(edge)));
  std::printf("server_commands: %d seeds\n", seeds.count());
}

// Co-op: user-command streams the writer made; each session command's
// fields as a peer writes them, behind a state byte and the handler's
// number; connectionless packets of the dispatcher: plain commands, "RM"
// packets with those commands as records, and "RA".
void coopSeeds(const fs::path& root) {
  auto bytesOf = [](const MsgBuffer& m) { return Bytes(m.data, m.data + m.curSize); };
  {
    SeedFolder seeds(root, "coop_usercmd");
    uint8_t data[2048];
    for (int32_t variant = 0; variant < 4; ++variant) {
      MsgBuffer m;
      MSG_Init(&m, data, sizeof(data));
      UserCmd prev{};
      for (int32_t i = 0; i < 8; ++i) {
        UserCmd c = prev;
        c.serverTime += variant == 3 ? 300 : 50;
        if (variant >= 1) c.angles[1] = (c.angles[1] + 97 * i) & 0xFFFF;
        if (variant >= 2) {
          c.forwardMove = static_cast<int8_t>(127 - 40 * i);
          c.buttons ^= 1u << i;
          c.aimTarget = static_cast<uint16_t>(ENTITYNUM_NONE);
        }
        MSG_WriteCoopUsercmd(&m, &prev, &c);
        prev = c;
      }
      seeds.add(bytesOf(m));
    }
    std::printf("coop_usercmd: %d seeds\n", seeds.count());
  }
  // The fields of each command, in the handlers' order of the command
  // fuzz target: launch, invite request, invitation, connect, accept,
  // reject, searched reject, accept ack.
  std::vector<Bytes> fields(8);
  std::vector<std::string> words{"coopLaunch", "coopInviteRequest", "coopInvitation", "coopConnect",
                                 "coopAccept", "coopReject COOP_FULL", "coopSearchedReject COOP_FULL",
                                 "coopAcceptAck"};
  uint8_t data[2048];
  const uint8_t block[LIVE_SESSION_BLOCK_SIZE] = {127, 0, 0, 1, 0x69, 0x87};
  for (int32_t h = 0; h < 8; ++h) {
    MsgBuffer m;
    MSG_Init(&m, data, sizeof(data));
    switch (h) {
      case 0:
        MSG_WriteByte(&m, 1);
        MSG_WriteString(&m, "sv_test_level");
        MSG_WriteLong(&m, 16);
        MSG_WriteString(&m, "");
        MSG_WriteLong(&m, 1234);
        MSG_WriteByte(&m, 0);
        MSG_WriteByte(&m, 2);
        MSG_WriteByte(&m, 1);
        for (int32_t i = 0; i < 4; ++i) MSG_WriteByte(&m, i);
        MSG_WriteBit1(&m);
        MSG_WriteByte(&m, 2);
        break;
      case 1:
      case 3:
        MSG_WriteLong(&m, static_cast<int32_t>(Com_GetNetworkProtocol()));
        MSG_WriteLong(&m, 0);
        MSG_WriteInt64(&m, 0x200);
        MSG_WriteString(&m, "Player");
        if (h == 3) MSG_WriteLong(&m, 0);
        break;
      case 2:
        MSG_WriteInt64(&m, 0x100);
        MSG_WriteData(&m, block, sizeof(block));
        MSG_WriteInt64(&m, 0x100);
        MSG_WriteString(&m, "Host");
        MSG_WriteShort(&m, 0);
        break;
      case 4:
        MSG_WriteByte(&m, 0);
        MSG_WriteByte(&m, 1);
        MSG_WriteString(&m, "sv_test_level");
        MSG_WriteLong(&m, 16);
        MSG_WriteByte(&m, 1);
        MSG_WriteByte(&m, 1);
        MSG_WriteLong(&m, 1000);
        MSG_WriteLong(&m, 2000);
        for (int32_t i = 0; i < 4; ++i) MSG_WriteByte(&m, 0);
        MSG_WriteBit0(&m);
        MSG_WriteLong(&m, 0);
        MSG_WriteLong(&m, 1);
        MSG_WriteString(&m, "card");
        MSG_WriteByte(&m, 1);
        MSG_WriteString(&m, "");
        MSG_WriteInt64(&m, 0x100);
        MSG_WriteData(&m, block, sizeof(block));
        MSG_WriteInt64(&m, 0x100);
        MSG_WriteString(&m, "Host");
        MSG_WriteShort(&m, 0);
        break;
      case 7:
        MSG_WriteInt64(&m, 0x200);
        MSG_WriteLong(&m, 1000);
        MSG_WriteLong(&m, 2000);
        MSG_WriteLong(&m, 1);
        MSG_WriteString(&m, "card");
        break;
      default: break;
    }
    fields[static_cast<size_t>(h)] = bytesOf(m);
  }
  {
    SeedFolder seeds(root, "coop_command");
    // State bytes: co-op mode with a lobby, waiting for an invitation,
    // waiting for an accept (a launch comes from the host being joined).
    // Each command once from the machine the state names and once from
    // another (the handler byte's high bit).
    const uint8_t states[8] = {0x09, 0x03, 0x05, 0x03, 0x09, 0x09, 0x05, 0x03};
    for (const uint8_t other : {uint8_t{0}, uint8_t{0x80}}) {
      for (int32_t h = 0; h < 8; ++h) {
        Bytes b{states[h], static_cast<uint8_t>(h | other)};
        b.insert(b.end(), fields[static_cast<size_t>(h)].begin(), fields[static_cast<size_t>(h)].end());
        seeds.add(b);
      }
    }
    std::printf("coop_command: %d seeds\n", seeds.count());
  }
  {
    SeedFolder seeds(root, "coop_packet");
    const uint8_t states[8] = {0x09, 0x03, 0x05, 0x03, 0x09, 0x09, 0x05, 0x03};
    auto message = [&](int32_t h) {
      Bytes b(words[static_cast<size_t>(h)].begin(), words[static_cast<size_t>(h)].end());
      b.push_back(0);
      b.insert(b.end(), fields[static_cast<size_t>(h)].begin(), fields[static_cast<size_t>(h)].end());
      return b;
    };
    for (int32_t h = 0; h < 8; ++h) {
      Bytes plain{states[h]};
      const Bytes msg = message(h);
      plain.insert(plain.end(), msg.begin(), msg.end());
      seeds.add(plain);
      // The same as a record of an "RM" packet, behind an "exe_check".
      Bytes rm{states[h], 'R', 'M', 0};
      const Bytes check{'e', 'x', 'e', '_', 'c', 'h', 'e', 'c', 'k', 0};
      uint8_t sequence = static_cast<uint8_t>(h);
      for (const Bytes* record : {&check, &msg}) {
        rm.push_back(sequence++);
        const uint32_t n = static_cast<uint32_t>(record->size());
        for (int32_t i = 0; i < 4; ++i) rm.push_back(static_cast<uint8_t>(n >> (8 * i)));
        rm.insert(rm.end(), record->begin(), record->end());
      }
      seeds.add(rm);
    }
    seeds.add(Bytes{0x01, 'R', 'A', 0, 0});
    for (const char* line : {"chkint -1", "openport", "coopDis bye", "coopLoaded", "exe_check", "x joinParty", "SP",
                             "coop"})
      seeds.add(0x01, std::string(line) + '\0');
    std::printf("coop_packet: %d seeds\n", seeds.count());
  }
  {
    // Input packets behind the server id: a packet number, acknowledgements
    // and frames of coded commands and client command strings.
    SeedFolder seeds(root, "coop_input");
    auto put32 = [](Bytes* b, int32_t v) {
      for (int32_t i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    };
    for (int32_t frames = 0; frames <= 3; ++frames) {
      Bytes b;
      put32(&b, 1 + frames);
      b.push_back(2);
      put32(&b, 0);
      put32(&b, 1);
      b.push_back(static_cast<uint8_t>(frames));
      UserCmd prev{};
      for (int32_t f = 0; f < frames; ++f) {
        uint8_t data[64];
        MsgBuffer d;
        MSG_Init(&d, data, sizeof(data));
        UserCmd cmd{};
        cmd.serverTime = 400 + 50 * f;
        cmd.forwardMove = static_cast<int8_t>(20 * f);
        MSG_WriteCoopUsercmd(&d, &prev, &cmd);
        prev = cmd;
        put32(&b, 2 + f);
        put32(&b, 400 + 50 * f);
        put32(&b, 1000 + f);
        b.push_back(static_cast<uint8_t>(d.curSize));
        b.push_back(0);
        b.push_back(1);
        b.push_back(f == 1 ? 1 : 0);
        b.insert(b.end(), data, data + d.curSize);
        if (f == 1) {
          const char text[] = "n +attack";
          b.insert(b.end(), text, text + sizeof(text));
        }
      }
      seeds.add(b);
    }
    std::printf("coop_input: %d seeds\n", seeds.count());
  }
  {
    // Player-data chunks and their acknowledgements, in each exchange state.
    SeedFolder seeds(root, "coop_stats");
    for (uint8_t state : {0x00, 0x01, 0x02}) {
      for (int32_t k : {0, 6, 7}) {
        Bytes b{state, 's', 't', 'a', 't', 's', 0, static_cast<uint8_t>(k)};
        const int32_t n = k == 6 ? 752 : 1240;
        for (int32_t i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(i));
        seeds.add(b);
      }
      seeds.add(state, "statsAck 0");
      seeds.add(state, "statsAck 12");
    }
    std::printf("coop_stats: %d seeds\n", seeds.count());
  }
}

// ---------------------------------------------------------------------------
// Texts of the new parsers: anim trees, graph files, command lines
// ---------------------------------------------------------------------------

void animTreeTexts(const fs::path& root) {
  SeedFolder seeds(root, "scr_animtree");
  // The flags byte: bit 7 keeps every animation, bits 0-6 the names game
  // code references (root, idle, walk, run, stand, crouch, fire/reload).
  const char* const texts[] = {
      "idle\n",
      "root\n{\n  idle\n  walk\n  run\n}\n",
      "root\n{\n  stand : loopsync\n  {\n    idle\n    walk\n  }\n  crouch : nonloopsync complete\n  {\n    run\n  }\n}\n",
      "root\n{\n  fire : additive\n  {\n    reload\n  }\n  idle\n}\n",
      "root\n{\n  stand\n  {\n    crouch\n    {\n      idle\n    }\n  }\n  walk\n}\n",
      "// a comment\nroot\n{\n  idle // the idle\n  walk\n}\n",
  };
  for (const char* text : texts) {
    for (uint8_t flags : {uint8_t{0x01}, uint8_t{0x0F}, uint8_t{0x80}, uint8_t{0x7F}}) seeds.add(flags, text);
  }
  std::printf("scr_animtree: %d seeds\n", seeds.count());
}

void graphTexts(const fs::path& root) {
  SeedFolder seeds(root, "graph_file");
  // The text after the header word, as the vehicles' and the view's graph
  // files hold it.
  const char* const texts[] = {
      "2 0 1 1 1",
      "4\n0 0\n0.25 0.5\n0.75 0.9\n1 1\n}",
      "3 0 0 0.5 1 1 0 }",
      "1 0 1",
      ("32 0 0 1 1 2 2 3 3 4 4 5 5 6 6 7 7 8 8 9 9 10 10 11 11 12 12 13 13 14 14 15 15 16 16 17 17 18 18 19 19 "
       "20 20 21 21 22 22 23 23 24 24 25 25 26 26 27 27 28 28 29 29 30 30 31 31"),
      "0",
      "2 -1e30 0 1e30 1",
  };
  for (const char* text : texts) seeds.add(Bytes(text, text + std::strlen(text)));
  std::printf("graph_file: %d seeds\n", seeds.count());
}

void commandLines(const fs::path& root) {
  SeedFolder seeds(root, "command_line");
  std::string many;
  for (int i = 0; i < 31; ++i) many += "+set x" + std::to_string(i) + " 1 ";
  const std::string texts[] = {
      "",
      "+connect_lobby 109775240917183246",
      "+set r_fullscreen 0 +connect_lobby 1234",
      "+connect_lobby 1;exec x/config.cfg",
      "+connect_lobby 1\rexec x",
      "connect_lobby 2;seta a 1+connect_lobby 3",
      "+safe +dvar_restart +exec autoexec.cfg +map test_level",
      many + "+connect_lobby 5\nquit",
  };
  for (const std::string& text : texts) seeds.add(Bytes(text.begin(), text.end()));
  std::printf("command_line: %d seeds\n", seeds.count());
}

// ---------------------------------------------------------------------------
// The whole-file level restore and the peer's frames in the game
// ---------------------------------------------------------------------------

void levelRestorePatches(const fs::path& root) {
  SeedFolder seeds(root, "level_restore");
  // The flags byte (bit 0 cuts the file at the last patch, bit 1 starts
  // from the plain body), then patches of a u32 offset and a byte XORed
  // there: none, the header's words (map checksum, save id, body size, the
  // compressed flag), and into the body.
  auto patch = [](Bytes* b, uint32_t offset, uint8_t value) {
    for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(offset >> (8 * i)));
    b->push_back(value);
  };
  for (uint8_t flags : {uint8_t{0}, uint8_t{2}}) {
    seeds.add(Bytes{flags});
    for (uint32_t at : {4u, 12u, 20u, 24u, 1280u + 9u, 1280u + 200u, 1280u + 1200u}) {
      Bytes b{flags};
      patch(&b, at, 0x01);
      seeds.add(b);
      Bytes c{static_cast<uint8_t>(flags | 1)};
      patch(&c, at + 64, 0x80);
      seeds.add(c);
    }
  }
  std::printf("level_restore: %d seeds\n", seeds.count());
}

void coopFrames(const fs::path& root) {
  SeedFolder seeds(root, "coop_frames");
  auto put32 = [](Bytes* b, int32_t v) {
    for (int32_t i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
  };
  // Input packets behind the server id: packet number, no acknowledgement,
  // frames past the level's first 250 ms with user commands (moves, turns,
  // buttons, weapons) and text commands.
  const char* const texts[] = {"", "say hello", "n +attack", "give all", "kill", "notarget", "setviewpos 0 0 64 0"};
  int32_t number = 1;
  for (int32_t frames = 1; frames <= 4; ++frames) {
    for (const char* text : texts) {
      Bytes b;
      put32(&b, number++);
      b.push_back(0);
      b.push_back(static_cast<uint8_t>(frames));
      UserCmd prev{};
      for (int32_t f = 0; f < frames; ++f) {
        uint8_t data[256];
        MsgBuffer d;
        MSG_Init(&d, data, sizeof(data));
        const int32_t commands = 1 + f % 3;
        for (int32_t c = 0; c < commands; ++c) {
          UserCmd cmd{};
          cmd.serverTime = 300 + 50 * f;
          cmd.forwardMove = static_cast<int8_t>(127 - 40 * c);
          cmd.rightMove = static_cast<int8_t>(f * 30 - 60);
          cmd.angles[1] = 1000 * (f + c);
          cmd.buttons = static_cast<uint32_t>(1u << ((f + c) % 8));
          cmd.aimTarget = static_cast<uint16_t>(ENTITYNUM_NONE);
          MSG_WriteCoopUsercmd(&d, &prev, &cmd);
          prev = cmd;
        }
        const bool withText = *text && f == frames - 1;
        put32(&b, f);
        put32(&b, 300 + 50 * f);
        put32(&b, 0);
        b.push_back(static_cast<uint8_t>(d.curSize & 0xFF));
        b.push_back(static_cast<uint8_t>(d.curSize >> 8));
        b.push_back(static_cast<uint8_t>(commands));
        b.push_back(withText ? 1 : 0);
        b.insert(b.end(), data, data + d.curSize);
        if (withText) b.insert(b.end(), text, text + std::strlen(text) + 1);
      }
      seeds.add(b);
    }
  }
  std::printf("coop_frames: %d seeds\n", seeds.count());
}

// ---------------------------------------------------------------------------
// The test level played: its save's client part, its client entities and
// vehicle HUD targets on its entities
// ---------------------------------------------------------------------------

// Bytes in the memory file's record coding (the fuzz targets' FuzzSave_Expand
// reads it): a head below 64 for that many plus one literals, or head / 64
// literals (1 to 3) followed by head % 64 + 1 zeros.
Bytes recordCoded(const Bytes& plain) {
  Bytes out;
  for (size_t i = 0; i < plain.size();) {
    size_t literals = 1;
    while (literals < 3 && i + literals < plain.size() && plain[i + literals] != 0) ++literals;
    size_t zeros = 0;
    while (zeros < 64 && i + literals + zeros < plain.size() && plain[i + literals + zeros] == 0) ++zeros;
    if (zeros > 0) {
      out.push_back(static_cast<uint8_t>(64 * literals + zeros - 1));
      out.insert(out.end(), plain.begin() + static_cast<long>(i), plain.begin() + static_cast<long>(i + literals));
      i += literals + zeros;
      continue;
    }
    size_t run = 1;
    while (run < 64 && i + run < plain.size() && plain[i + run] != 0) ++run;
    out.push_back(static_cast<uint8_t>(run - 1));
    out.insert(out.end(), plain.begin() + static_cast<long>(i), plain.begin() + static_cast<long>(i + run));
    i += run;
  }
  return out;
}

// The logical bytes of one segment of a memory file.
Bytes segmentBytes(const uint8_t* buffer, uint64_t size, bool compressed, int32_t segment) {
  Bytes out;
  MemFile f;
  try {
    MemFile_InitForReading(&f, size, const_cast<uint8_t*>(buffer), compressed);
    MemFile_MoveToSegment(&f, segment);
    for (;;) {
      uint8_t b;
      MemFile_ReadData(&f, 1, &b);
      out.push_back(b);
    }
  } catch (const ComErrorUnwind&) {
    Com_ResetErrorState();
  }
  MemFile_Reset();
  return out;
}

void levelFrame() {
  ShimClock_AdvanceMs(50);
  Com_Frame();
  SV_WaitServer();
}

// Runs in a process of its own: the engine starts in a fresh install of the
// built-in content, plays the test level and writes what it saved.
void playTestLevel(const fs::path& root) {
  std::string pattern = (fs::temp_directory_path() / "q7_corpus_XXXXXX").string();
  if (!mkdtemp(pattern.data())) return;
  const fs::path install = pattern;
  fs::create_directories(install / "main");
  std::ofstream(install / "main" / "fileSysCheck.cfg") << "// corpus install\n";
  fs::create_directories(install / "players2");
  std::ofstream(install / "players2" / "config.cfg") << "seta net_noudp 1\n";
  std::error_code ec;
  fs::copy(fs::path(Q7_CONTENT_DIR) / "zone", install / "zone", fs::copy_options::recursive, ec);
  const fs::path here = fs::current_path();
  fs::current_path(install);
  // The stream packs are opened beside the executable, as the released
  // program finds them: here that is the install.
  ShimPath_SetExecutablePathForTest((install / "q7_mkcorpus").c_str());
  int console[2];
  if (pipe(console) == 0) Sys_SetConsoleInputFd(console[0]);
  // Started as the process entry starts it: no sound card, the window's
  // class registered before the renderer opens the window.
  setenv(SHIM_AUDIO_DEVICE_ENV, "null", 0);
  ShimClock_InstallVirtual(0);
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  Sys_SetUnattended();
  Com_InitParseSessions();
  Dvar_Init();
  Sys_DetectHardware();
  if (!ShimWnd_IsClassRegistered(MAIN_WINDOW_CLASS)) Sys_RegisterWindowClass();
  static char cmdLine[] = "";
  Com_Init(cmdLine);
  Com_SetPrintSink(discardPrint);
  SV_SpawnServer("test_level", false, 0, 0, 1);
  SV_WaitServer();
  for (int32_t i = 0; i < 20; ++i) levelFrame();
  fs::current_path(here);

  {
    SeedFolder seeds(root, "entities_load");
    for (int32_t round = 0; round < 3; ++round) {
      Bytes buffer(1 << 20);
      MemFile f;
      MemFile_InitForWriting(&f, buffer.size(), buffer.data(), true, false);
      CG_SaveEntities(&f);
      MemFile_StartSegment(&f, -1);
      seeds.add(segmentBytes(buffer.data(), f.size, false, 0));
      for (int32_t i = 0; i < 10; ++i) levelFrame();
    }
    std::printf("entities_load: %d seeds\n", seeds.count());
  }
  {
    SeedFolder seeds(root, "save_restore");
    for (int32_t round = 0; round < 2; ++round) {
      if (SV_QueueSaveRequest("corpus", "Corpus", "", 1, 0, true) < 0 || !SV_ProcessSaveRequests()) break;
      const SaveGameRecord* save = SaveGame_GetBuffer(SAVE_BUFFER_CURRENT);
      if (save->state != SAVE_BUFFER_WRITTEN) break;
      const bool compressed = save->header.compressed != 0;
      Bytes sound = segmentBytes(save->memFile.buffer, save->header.bodySize, compressed, CG_SAVE_SEGMENT_SOUND);
      const Bytes client = segmentBytes(save->memFile.buffer, save->header.bodySize, compressed, CG_SAVE_SEGMENT_CLIENT);
      // The first byte splits the expanded rest: size * byte / 255 goes to
      // the sound part. Zeros after the sound part (which its reader leaves)
      // make a split that lands exactly on its end. The rest is record coded.
      const size_t least = sound.size();
      for (size_t soundSize = least; soundSize < least + 4096; ++soundSize) {
        int32_t split = -1;
        for (int32_t b = 0; b < 256 && split < 0; ++b)
          if (static_cast<size_t>(b) * (soundSize + client.size()) / 255 == soundSize) split = b;
        if (split < 0) continue;
        sound.resize(soundSize, 0);
        Bytes plain = sound;
        plain.insert(plain.end(), client.begin(), client.end());
        Bytes seed{static_cast<uint8_t>(split)};
        const Bytes coded = recordCoded(plain);
        seed.insert(seed.end(), coded.begin(), coded.end());
        seeds.add(seed);
        break;
      }
      SaveGame_CancelCommit();
      for (int32_t i = 0; i < 10; ++i) levelFrame();
    }
    std::printf("save_restore: %d seeds\n", seeds.count());
  }
  {
    SeedFolder seeds(root, "vehicle_hud_target");
    // Targets on the level's entities as the server lists them.
    int32_t index = 0;
    for (uint32_t e = 0; e < G_GetEntityCount() && index < 6; ++e) {
      const GameEntity* ent = G_GetEntity(e);
      if (!ent->inUse) continue;
      char info[1024] = "";
      Info_SetValueForKey(info, "ent", std::to_string(e).c_str());
      Info_SetValueForKey(info, "offs", "0 0 32");
      Info_SetValueForKey(info, "mat", "1");
      Info_SetValueForKey(info, "offmat", "2");
      if (index % 2) Info_SetValueForKey(info, "entradius", "24.5");
      Info_SetValueForKey(info, "minsize", "8");
      Info_SetValueForKey(info, "maxsize", "64");
      Info_SetValueForKey(info, "delay", "250 1500 2000 300");
      if (index % 3 != 2) Info_SetValueForKey(info, "color", "255 128 0");
      Info_SetValueForKey(info, "flags", std::to_string((VEH_TARGET_ADS_ONLY | VEH_TARGET_OWN_COLOR) << (index % 2)).c_str());
      seeds.add(static_cast<uint8_t>(index * 7), info);
      ++index;
    }
    std::printf("vehicle_hud_target: %d seeds\n", seeds.count());
  }
  std::fflush(stdout);
  fs::remove_all(install, ec);
}

// The test level's seeds come from a process of their own, made before this
// one starts anything: the engine it starts is its own.
void testLevelSeeds(const fs::path& root) {
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    playTestLevel(root);
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    std::fprintf(stderr, "the test level's seeds were not written\n");
}

// ---------------------------------------------------------------------------
// The recording graphics device's programs
// ---------------------------------------------------------------------------

// A program of the device target: a step byte (its value modulo 12 picks
// the call), then the call's fields in the order the target reads them
// (a clang build reads a call's arguments left to right): little-endian
// words (a field below a limit is the word itself) and single bytes.
class DeviceProgram {
 public:
  DeviceProgram& step(uint8_t op) { return byte(op); }
  DeviceProgram& word(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  DeviceProgram& byte(uint8_t v) {
    bytes_.push_back(v);
    return *this;
  }
  // A coordinate in [-2, 2] as the target's reals are read: thousandths.
  DeviceProgram& real(float v) { return word(static_cast<uint32_t>(static_cast<int32_t>(v * 1000.0f) + 2000)); }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

enum DeviceStep : uint8_t {
  DEV_BUFFER, DEV_TEXTURE2D, DEV_TEXTURE3D, DEV_VIEW, DEV_MAP, DEV_UPDATE, DEV_COPY, DEV_DRAW, DEV_CLEAR, DEV_QUERY,
  DEV_RELEASE_VIEW, DEV_RELEASE_RESOURCE,
};

DeviceProgram& texture2D(DeviceProgram& p, uint32_t w, uint32_t h, uint32_t mips, uint32_t usage, uint32_t bind,
                         uint32_t cpu) {
  return p.step(DEV_TEXTURE2D).word(w).word(h).word(mips).word(1).word(DXGI_FORMAT_R8G8B8A8_UNORM).word(0).word(0)
      .word(usage).word(bind).word(cpu).word(0);
}

DeviceProgram& triangles(DeviceProgram& p, uint32_t count, uint32_t view, bool depth, bool blend) {
  p.step(DEV_DRAW).word(count - 1);
  for (uint32_t i = 0; i < 3 * count; ++i) {
    const float x = (i % 3 == 1) ? 0.9f : -0.8f + 0.1f * static_cast<float>(i % 5);
    const float y = (i % 3 == 2) ? 0.9f : -0.7f;
    p.real(x).real(y).real(0.25f + 0.05f * static_cast<float>(i % 4)).word(21);  // w = 0.05 + 21 / 25
    p.real(static_cast<float>(i % 2)).real(static_cast<float>(i % 3) * 0.5f);
    p.byte(static_cast<uint8_t>(40 * i)).byte(200).byte(static_cast<uint8_t>(255 - 30 * i)).byte(i % 2 ? 128 : 255);
  }
  return p.word(view).byte(depth ? 1 : 0).word(D3D11_COMPARISON_LESS - 1).byte(blend ? 1 : 0);
}

void deviceCalls(const fs::path& root) {
  SeedFolder seeds(root, "d3d11_calls");
  {
    // A picture drawn textured, depth-tested and blended, then cleared,
    // with a query issued between.
    DeviceProgram p;
    texture2D(p, 16, 16, 1, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0);
    p.step(DEV_VIEW).word(0).word(0).word(0).word(0).word(0).word(0).byte(0);
    triangles(p, 2, 0, true, true);
    p.step(DEV_QUERY).word(D3D11_QUERY_OCCLUSION);
    triangles(p, 1, 0, false, false);
    p.step(DEV_CLEAR).real(0.2f).real(0.4f).real(0.6f).real(1.0f).word(D3D11_CLEAR_DEPTH).word(2).byte(0);
    p.step(DEV_RELEASE_VIEW).word(0).step(DEV_RELEASE_RESOURCE).word(0);
    seeds.add(p.bytes());
  }
  {
    // A dynamic vertex buffer mapped for writing, a default one updated,
    // and a copy between them.
    DeviceProgram p;
    p.step(DEV_BUFFER).word(1024).word(D3D11_USAGE_DYNAMIC).word(D3D11_BIND_VERTEX_BUFFER)
        .word(D3D11_CPU_ACCESS_WRITE).word(0).word(0).byte(0);
    p.step(DEV_BUFFER).word(1024).word(D3D11_USAGE_DEFAULT).word(D3D11_BIND_VERTEX_BUFFER).word(0).word(0).word(0)
        .byte(1);
    p.step(DEV_MAP).word(0).word(0).word(D3D11_MAP_WRITE_DISCARD).byte(0x5A);
    p.step(DEV_UPDATE).word(1).word(16).word(0).word(512).word(1).word(0).byte(1);  // bytes 16 to 512
    p.step(DEV_COPY).word(1).word(0).byte(1);
    p.step(DEV_MAP).word(0).word(0).word(D3D11_MAP_READ).byte(0);  // refused: no read access
    seeds.add(p.bytes());
  }
  {
    // A mipmapped texture, a staging copy of it mapped for reading, a
    // region copied, and a volume texture beside them.
    DeviceProgram p;
    texture2D(p, 32, 32, 3, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET, 0);
    texture2D(p, 32, 32, 3, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ);
    p.step(DEV_UPDATE).word(0).word(0).word(0).word(8).word(8).word(1).byte(1);  // 8 x 8 texels of mip 1
    p.step(DEV_COPY).word(1).word(0).byte(1);
    p.step(DEV_MAP).word(1).word(1).word(D3D11_MAP_READ).byte(0);
    p.step(DEV_COPY).word(1).word(0).byte(0).word(0).word(0).word(8).word(8).word(0).word(2).word(2).word(0).byte(1);
    p.step(DEV_TEXTURE3D).word(8).word(8).word(4).word(1).word(DXGI_FORMAT_R8G8B8A8_UNORM).word(D3D11_USAGE_DEFAULT)
        .word(D3D11_BIND_SHADER_RESOURCE).word(0).word(0);
    p.step(DEV_VIEW).word(2).word(0).word(0).word(0).word(0).word(0).byte(0);
    triangles(p, 3, 0, true, false);
    seeds.add(p.bytes());
  }
  std::printf("d3d11_calls: %d seeds\n", seeds.count());
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  testLevelSeeds(argv[1]);
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  Sys_SetUnattended();
  Com_SetPrintSink(discardPrint);
  ScrString_Init();
  const char* canonical[] = {"targetname", "weapon_name", "script_noteworthy"};
  for (int i = 0; i < 3; ++i) g_canonical[i] = ScrString_GetText(ScrString_Intern(canonical[i], SCR_USER_CONST));
  const fs::path root = argv[1];
  memoryFiles(root);
  dvarTexts(root);
  consoleLines(root);
  parseTexts(root);
  presetTables(root);
  infoStrings(root);
  objectiveInfos(root);
  zoneFiles(root);
  worldLoadFiles(root);
  scriptPrograms(root);
  scriptSaves(root);
  physicsSaves(root);
  physicsVehicleSaves(root);
  gameSaves(root);
  threatBias(root);
  aiPaths(root);
  pathSearch(root);
  actorSaves(root);
  levelBodies(root);
  linkRestores(root);
  levelContent(root);
  animExpressions(root);
  animTreeSaves(root);
  weaponDefs(root);
  localizeTexts(root);
  ragdollLines(root);
  scriptVariables(root);
  streamInputs(root);
  streamFileInputs(root);
  messageReads(root);
  networkPackets(root);
  serverMessages(root);
  gscrStringCalls(root);
  gscrEntityCalls(root);
  mapEntityTexts(root);
  profileFiles(root);
  cinLevelPrograms(root);
  coopSeeds(root);
  entityEventSeeds(root);
  serverCommandSeeds(root);
  animTreeTexts(root);
  graphTexts(root);
  commandLines(root);
  levelRestorePatches(root);
  coopFrames(root);
  deviceCalls(root);
  return 0;
}
